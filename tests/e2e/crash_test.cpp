// The door killed at random points of many voting sessions running at once on
// one door directory: afterwards question.dat and vota.usr hold whole,
// consistent records, and every vote a caller saw counted is in the file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"
#include "tests/e2e/record_bytes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kQuestionSize = 5209;
constexpr std::size_t kVoterSize = 65;
constexpr int kQuestions = 3;
constexpr int kResponses = 3;

// question.dat layout (little-endian 16-bit integers).
constexpr std::size_t kResponseText = 81, kSummary = 1057, kAuthor = 1108, kVoteCount = 1169,
                      kVoterChoice = 3201, kTotalVotes = 5201, kResponseCount = 5203,
                      kQuestionNumber = 5205, kOthersMayAdd = 5207;


// Questions with no votes yet, as the booth stores them.
std::string fresh_questions() {
    std::string all;
    for (int q = 1; q <= kQuestions; ++q) {
        std::string r(kQuestionSize, '\0');
        put_text(r, 0, "Question number " + std::to_string(q) + "?");
        for (int i = 1; i <= kResponses; ++i) put_text(r, kResponseText + 61 * i, "Answer " + std::to_string(i));
        put_text(r, kSummary, "Topic " + std::to_string(q));
        put_text(r, kAuthor, "Sam Sysop");
        put16(r, kResponseCount, kResponses);
        put16(r, kQuestionNumber, q);
        put16(r, kOthersMayAdd, 0);
        all += r;
    }
    return all;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Where a session is killed.
enum class KillPoint {
    at_welcome,          // before the caller is in the menu
    right_after_vote,    // the vote typed, the results not yet seen
    during_results,      // the caller saw the vote counted
    after_quit_key,      // Q typed: saving the voter record and rewriting DOOR.SYS
    never,               // the session ends normally
};
constexpr KillPoint kKillPoints[] = {KillPoint::at_welcome, KillPoint::right_after_vote,
                                     KillPoint::during_results, KillPoint::after_quit_key, KillPoint::never};

// What the test knows of one caller: per question, the responses the file may hold for them.
struct Caller {
    std::string name;
    std::map<int, std::set<int>> may_hold;  // question -> possible choices (0: has not voted)
    std::map<int, bool> confirmed;          // question -> the last vote was seen counted
};

class CrashTest : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("crash");
        std::ofstream(door_dir_ + "/question.dat", std::ios::binary) << fresh_questions();
    }

    // One session of caller c on node: votes on up to three questions, killed at kill.
    void run_session(Caller& c, int node, KillPoint kill, std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::string node_dir = root_ + "/node" + std::to_string(node);
        e2e_write_door_sys(node_dir, c.name, node, 60, 50);
        CallerTerminal t;
        DoorLaunch launch;
        launch.program = e2e_program();
        launch.working_dir = door_dir_;
        launch.args = {"-D", node_dir + "/DOOR.SYS", "-N", std::to_string(node)};
        ASSERT_TRUE(t.start(launch));
        auto killed = [&] { kill_door(t); };
        if (!t.wait_for("Welcomes you to", 30s)) {
            ADD_FAILURE() << c.name << ": no welcome\n" << t.screen();
            return kill_door(t);
        }
        if (kill == KillPoint::at_welcome) return killed();
        t.send(" ");
        const int votes = 1 + static_cast<int>(rng() % 3);
        const int kill_at_vote = static_cast<int>(rng() % votes);
        for (int v = 0; v < votes; ++v) {
            if (!t.wait_for("Main Menu", 30s)) {
                ADD_FAILURE() << c.name << ": no menu\n" << t.screen();
                return kill_door(t);
            }
            const int q = 1 + static_cast<int>(rng() % kQuestions);
            const int r = 1 + static_cast<int>(rng() % kResponses);
            t.send("V");
            if (!t.wait_for("Select the topic you would like to vote on.", 30s)) {
                ADD_FAILURE() << c.name << ": no topic list\n" << t.screen();
                return kill_door(t);
            }
            t.send(std::to_string(q) + "\r");
            if (!t.wait_for("[ENTER]=No", 30s)) {
                ADD_FAILURE() << c.name << ": no vote prompt\n" << t.screen();
                return kill_door(t);
            }
            t.send(std::to_string(r) + "\r");
            // From here the file may hold the new choice.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                c.may_hold[q].insert(r);
                c.confirmed[q] = false;
            }
            if (kill == KillPoint::right_after_vote && v == kill_at_vote) {
                // A few milliseconds more or less moves the kill through the door's update.
                t.pump(std::chrono::milliseconds(rng() % 12));
                return killed();
            }
            if (!t.wait_for("Total Votes", 30s)) {
                ADD_FAILURE() << c.name << ": no results\n" << t.screen();
                return kill_door(t);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                c.may_hold[q] = {r};  // seen counted: it must be there now
                c.confirmed[q] = true;
            }
            if (kill == KillPoint::during_results && v == kill_at_vote) return killed();
            t.send(" ");
        }
        if (!t.wait_for("Main Menu", 30s)) {
            ADD_FAILURE() << c.name << ": no menu before quitting\n" << t.screen();
            return kill_door(t);
        }
        t.send("Q");
        if (kill == KillPoint::after_quit_key) return killed();
        EXPECT_TRUE(t.wait_for("Returning you to", 30s)) << t.screen();
        EXPECT_EQ(t.wait_exit(30s), 0) << c.name;
    }

    static void kill_door(CallerTerminal& t) {
        if (t.pid() > 0) ::kill(t.pid(), SIGKILL);
        t.wait_exit(30s);
    }

    std::mutex mutex_;
};

TEST_F(CrashTest, KilledSessionsLoseNoCountedVoteAndLeaveWholeRecords) {
    constexpr int kCallers = 8;
    constexpr int kRounds = 6;
    // VOTARIA_CRASH_SEED repeats a run that failed.
    const char* seed_text = std::getenv("VOTARIA_CRASH_SEED");
    const std::uint32_t seed = seed_text ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 20261222;
    std::mt19937 rng(seed);
    std::vector<Caller> callers(kCallers);
    for (int i = 0; i < kCallers; ++i) {
        callers[i].name = "Caller " + std::string(1, static_cast<char>('A' + i)) + " Smith";
        for (int q = 1; q <= kQuestions; ++q) callers[i].may_hold[q] = {0};
    }

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        std::vector<std::thread> sessions;
        for (int i = 0; i < kCallers; ++i) {
            const KillPoint kill = kKillPoints[rng() % std::size(kKillPoints)];
            const std::uint32_t session_seed = static_cast<std::uint32_t>(rng());
            sessions.emplace_back([this, &callers, i, kill, session_seed] {
                run_session(callers[i], i + 1, kill, session_seed);
            });
        }
        for (auto& s : sessions) s.join();
        // A later session replays what a killed one left in the journal: look at the
        // files as the next caller would, after one clean session has opened them.
    }
    {
        // One more caller, who only looks: opening question.dat finishes any pending update.
        CallerTerminal t;
        std::string node_dir = root_ + "/node9";
        e2e_write_door_sys(node_dir, "Last Looker", 9, 60, 50);
        DoorLaunch launch;
        launch.program = e2e_program();
        launch.working_dir = door_dir_;
        launch.args = {"-D", node_dir + "/DOOR.SYS", "-N", "9"};
        ASSERT_TRUE(t.start(launch));
        ASSERT_TRUE(t.wait_for("Welcomes you to", 30s)) << t.screen();
        t.send(" ");
        ASSERT_TRUE(t.wait_for("Main Menu", 30s)) << t.screen();
        t.send("R");
        ASSERT_TRUE(t.wait_for("([ENTER]=All)", 30s)) << t.screen();
        t.send("1\r");
        ASSERT_TRUE(t.wait_for("Total Votes", 30s)) << t.screen();
        ::kill(t.pid(), SIGKILL);
        t.wait_exit(30s);
    }

    int confirmed_votes = 0;
    for (const Caller& c : callers)
        for (const auto& [q, seen] : c.confirmed) confirmed_votes += seen ? 1 : 0;
    EXPECT_GT(confirmed_votes, 0) << "no session got as far as a counted vote";
    std::printf("crash test: %d callers' last votes seen counted, %d votes stored\n", confirmed_votes,
                [&] {
                    const std::string q = e2e_read_file(door_dir_ + "/question.dat");
                    int n = 0;
                    for (int i = 0; i < kQuestions && (i + 1) * kQuestionSize <= q.size(); ++i)
                        n += get16(q, i * kQuestionSize + kTotalVotes);
                    return n;
                }());

    const std::string questions = e2e_read_file(door_dir_ + "/question.dat");
    const std::string voters = e2e_read_file(door_dir_ + "/vota.usr");
    ASSERT_EQ(questions.size(), kQuestions * kQuestionSize) << "question.dat is not whole";
    ASSERT_EQ(voters.size() % kVoterSize, 0u) << "vota.usr holds a torn record";

    // Voter numbers by name; every caller at most once.
    std::map<std::string, int> voter_number;
    for (std::size_t k = 0; k < voters.size() / kVoterSize; ++k) {
        std::string name(voters.c_str() + k * kVoterSize);
        EXPECT_EQ(voter_number.count(upper(name)), 0u) << name << " has two voter records";
        voter_number[upper(name)] = static_cast<int>(k);
    }

    for (int q = 1; q <= kQuestions; ++q) {
        SCOPED_TRACE("question " + std::to_string(q));
        const std::string r = questions.substr((q - 1) * kQuestionSize, kQuestionSize);
        EXPECT_EQ(get16(r, kQuestionNumber), q);
        EXPECT_EQ(get16(r, kResponseCount), kResponses);
        // The counts agree with the voters' choices.
        int counted[kResponses + 1] = {};
        int voted = 0;
        for (int v = 0; v < 1000; ++v) {
            const int choice = get16(r, kVoterChoice + 2 * v);
            ASSERT_GE(choice, 0);
            ASSERT_LE(choice, kResponses);
            if (choice != 0) {
                ++counted[choice];
                ++voted;
            }
        }
        for (int i = 1; i <= kResponses; ++i) EXPECT_EQ(get16(r, kVoteCount + 2 * i), counted[i]) << "response " << i;
        EXPECT_EQ(get16(r, kTotalVotes), voted);
        // Every caller's choice is one the sessions could have left; a vote seen counted is there.
        for (const Caller& c : callers) {
            auto it = voter_number.find(upper(c.name));
            const auto& possible = c.may_hold.at(q);
            if (it == voter_number.end()) {
                EXPECT_TRUE(possible.count(0)) << c.name << " saw a vote counted but has no voter record";
                continue;
            }
            const int choice = get16(r, kVoterChoice + 2 * it->second);
            EXPECT_TRUE(possible.count(choice)) << c.name << " holds response " << choice;
        }
    }
}

}  // namespace
