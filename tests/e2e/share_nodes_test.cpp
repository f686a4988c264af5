// Door nodes on several machines sharing one door directory: run by
// scripts/share-test.sh, which mounts one network volume through several
// clients and names their door directories in VOTARIA_SHARE_DIRS (colon
// separated; skipped without it). Each node's callers vote, add a response and
// create questions for VOTARIA_SHARE_SECONDS, some sessions killed with
// SIGKILL right after their last key; then every acknowledged change must be
// on file, no caller shown a file error, and votaria-admin check clean.
// It runs in real time on purpose: it measures a real share under load.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"

using namespace std::chrono_literals;

namespace {

// Size of one question in question.dat. The offsets used further down are counted from the start
// of such a record.
constexpr std::size_t kRecord = 5209;

// Reads a signed 16-bit number, low byte first: bytes 2C 01 give 300 and FF FF gives -1. The casts
// to uint8_t keep a byte above 7F from spreading its sign into the high half. Both bytes must lie
// inside data.
int field16(const std::string& data, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(data[at]) |
                                     (static_cast<std::uint8_t>(data[at + 1]) << 8));
}

// Cuts a fixed-size field at its first zero byte, so whatever follows in the field is ignored. A
// field without a zero byte is returned whole.
std::string text_at(const std::string& data, std::size_t at, std::size_t size) {
    const std::string field = data.substr(at, size);
    return field.substr(0, field.find('\0'));
}

// Unset and empty both give the fallback, but text that is not a number gives 0, as atoi does.
int env_number(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// What the callers were told was stored, and what may or may not be (a
// session killed right after its last key).
struct Ledger {
    // Taken by the node threads around their changes to the ledger. The test body reads the ledger
    // without it, after all threads have been joined.
    std::mutex lock;
    // For each caller and seeded question, the choices the file may hold.
    std::map<std::pair<std::string, int>, std::set<int>> choices;
    std::map<std::string, int> responses;  // text -> question; acknowledged
    // The maybe sets hold what a killed session had sent but not seen confirmed; such an entry may
    // be on file once or not at all.
    std::set<std::string> maybe_responses;
    std::set<std::string> questions;       // summaries acknowledged
    std::set<std::string> maybe_questions;
    int acknowledged_votes = 0, sessions = 0, killed = 0, file_errors = 0, stuck = 0;
    std::vector<std::string> problems;
};

// Texts by which the booth tells a caller it could not use its files.
bool shows_file_error(const std::string& received) {
    // Searches all the output it is given, so an error that has since left the screen still
    // counts.
    for (const char* text : {"Cannot Find", "cannot be opened", "Stale file handle", "Error Code"})
        if (received.find(text) != std::string::npos) return true;
    return false;
}

// Sends V and answers the topic list's pages until the question prompt shows.
bool to_topic_prompt(CallerTerminal& t) {
    t.send("V");
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        // The short wait lets the loop look for the paging question in between. With one long wait
        // a list of several pages would stand at "More Topics?" until the time ran out.
        if (t.wait_for("Select the topic you would like to vote on.", 500ms)) return true;
        if (t.screen().find("More Topics? (Y,N)") != std::string::npos) {
            t.send("N");
            // Gives the screen time to change, so that the same paging question is not answered
            // twice.
            t.pump(100ms);
        }
    }
    return false;
}

class ShareNodes : public E2eDoorTest {
protected:
    void SetUp() override {
        const char* dirs = std::getenv("VOTARIA_SHARE_DIRS");
        // A skip in SetUp also keeps the test body from running, so clients_ is never empty there
        // because of an unset variable.
        if (dirs == nullptr || *dirs == '\0') GTEST_SKIP() << "VOTARIA_SHARE_DIRS names no share (scripts/share-test.sh)";
        std::stringstream list(dirs);
        for (std::string d; std::getline(list, d, ':');)
            if (!d.empty()) clients_.push_back(d);
        // mkdtemp replaces the X's in place and so needs a buffer it can write to. The drop files
        // live in this local directory and not on the share.
        std::string pattern = "/tmp/votaria-share-XXXXXX";
        root_ = mkdtemp(pattern.data());
        // One call is enough, because the listed directories are views of the same shared one.
        e2e_make_door_dir(clients_[0]);
    }

    // Starts node n on the given client's door directory.
    bool start(CallerTerminal& t, int n, const std::string& dir) {
        // Node numbers are unique across clients, so no two doors share a drop file.
        const std::string node = root_ + "/node" + std::to_string(n);
        e2e_write_door_sys(node, name_of(n), n, 60, 50);
        DoorLaunch launch{e2e_program(), dir, {"-D", node + "/DOOR.SYS", "-N", std::to_string(n)}};
        // Reports failure through its result, and the caller decides: the seeding asserts on it,
        // while a node notes it and tries again.
        if (!t.start(launch) || !t.wait_for("Welcomes you to", 30s)) return false;
        t.send(" ");
        t.pump(100ms);
        return true;
    }

    // The same name goes into the drop file and into the ledger's keys, and the test later looks
    // it up in vota.usr.
    static std::string name_of(int n) { return "Share Caller " + std::to_string(n); }

    // One node's callers, session after session, until the deadline.
    void node(int n, const std::string& dir, std::chrono::steady_clock::time_point deadline) {
        // A fixed seed for each node, so its random choices follow the same sequence in every run,
        // while different nodes get different ones. The timing between nodes still varies.
        std::mt19937 random(static_cast<unsigned>(n) * 7919u);
        bool added = false;
        // The deadline is looked at between sessions, so one that has begun is played to its end.
        for (int session = 0; std::chrono::steady_clock::now() < deadline; ++session) {
            CallerTerminal t;
            if (!start(t, n, dir)) {
                note_stuck(n, "the door did not welcome the caller", t);
                continue;
            }
            // A quarter of the sessions are killed right after one of their last keys.
            const int kill_at = random() % 4 == 0 ? static_cast<int>(random() % 4) : -1;
            bool alive = true;
            // Steps 0 and 1 are the votes, 2 is the added response and 3 the new question; -1
            // matches none. If the chosen step does not come up in this session, for instance 3
            // when no question is asked, the session runs on to a normal end.
            auto killed_now = [&](int step) {
                if (step != kill_at) return false;
                // A delay of 0 to 39 ms makes the kill land at different points of the door's work
                // on the files.
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
                ::kill(t.pid(), SIGKILL);
                t.wait_exit(10s);
                alive = false;
                // This guard ends with the lambda, so the caller can take the same mutex again
                // right afterwards; std::mutex must not be locked twice by one thread.
                std::lock_guard<std::mutex> g(ledger_.lock);
                ++ledger_.killed;
                return true;
            };
            for (int q = 1; q <= 2 && alive; ++q) {
                const int r = static_cast<int>(random() % 2) + 1;
                if (!to_topic_prompt(t)) return note_stuck(n, "V", t);
                t.send(std::to_string(q) + "\r");
                // This piece of text is common to the "Your choice" and "New choice" prompts, so
                // first and repeated votes both match.
                if (!t.wait_for("choice, [", 30s)) return note_stuck(n, "the choice prompt", t);
                t.send(std::to_string(r) + "\r");
                if (killed_now(q - 1)) {
                    std::lock_guard<std::mutex> g(ledger_.lock);
                    ledger_.choices[{name_of(n), q}].insert(r);
                    break;
                }
                if (!t.wait_for("Press any key to continue", 30s)) return note_stuck(n, "the vote's end", t);
                t.send(" ");
                t.pump(50ms);
                std::lock_guard<std::mutex> g(ledger_.lock);
                // Assignment and not insertion: an acknowledged vote settles the matter. If
                // earlier sessions had left {1, 2}, an acknowledged 2 leaves just {2}.
                ledger_.choices[{name_of(n), q}] = {r};
                ++ledger_.acknowledged_votes;
            }
            if (alive && !added) {
                // Set before the attempt, so a node tries this once even if the session is killed,
                // and its text can be expected at most once on file.
                added = true;
                // Spreads the additions over the two seeded questions: node 1 adds to question 2,
                // node 2 to question 1.
                const int q = n % 2 + 1;
                const std::string text = "added by node " + std::to_string(n);
                if (!to_topic_prompt(t)) return note_stuck(n, "V", t);
                t.send(std::to_string(q) + "\r");
                if (!t.wait_for("[99]=Add a new response.", 30s)) return note_stuck(n, "the add prompt", t);
                t.send("99\r");
                if (!t.wait_for("Enter new response for question #", 30s)) return note_stuck(n, "the response", t);
                t.send(text + "\r");
                if (!t.wait_for("Is this acceptable", 30s)) return note_stuck(n, "the response's check", t);
                t.send("Y");
                if (killed_now(2)) {
                    std::lock_guard<std::mutex> g(ledger_.lock);
                    ledger_.maybe_responses.insert(text);
                } else {
                    if (!t.wait_for("[ENTER]=No Change", 30s)) return note_stuck(n, "the response's end", t);
                    {
                        // The inner block releases the lock before the next wait. note_stuck takes
                        // the same mutex, so calling it with the lock held would hang the thread.
                        std::lock_guard<std::mutex> g(ledger_.lock);
                        ledger_.responses[text] = q;
                    }
                    // An empty line keeps the vote as it is, so the choice in the ledger stays
                    // valid.
                    t.send("\r");
                    if (!t.wait_for("Press any key to continue", 30s)) return note_stuck(n, "the vote's end", t);
                    t.send(" ");
                    t.pump(50ms);
                }
            }
            if (alive && random() % 3 == 0) {
                // Node and session number make the topic unique, which lets the test treat a
                // second copy on file as an error.
                const std::string topic = "Node " + std::to_string(n) + " asks " + std::to_string(session);
                t.send("E");
                if (!t.wait_for("Enter summary for this topic", 30s)) return note_stuck(n, "E", t);
                t.send(topic + "\rWhich one?\rY");
                if (!t.wait_for("Enter response #1", 30s)) return note_stuck(n, "response 1", t);
                t.send("this\r");
                if (!t.wait_for("Enter response #2", 30s)) return note_stuck(n, "response 2", t);
                t.send("that\r");
                if (!t.wait_for("Enter response #3", 30s)) return note_stuck(n, "response 3", t);
                t.send("\r");
                if (!t.wait_for("Is this acceptable", 30s)) return note_stuck(n, "the question's check", t);
                t.send("Y");
                if (killed_now(3)) {
                    std::lock_guard<std::mutex> g(ledger_.lock);
                    ledger_.maybe_questions.insert(topic);
                } else {
                    // Back at the main menu: the question was stored.
                    if (!to_topic_prompt(t)) return note_stuck(n, "the menu after a new question", t);
                    // An empty line leaves the topic prompt without voting.
                    t.send("\r");
                    t.pump(50ms);
                    std::lock_guard<std::mutex> g(ledger_.lock);
                    ledger_.questions.insert(topic);
                }
            }
            // Held to the end of the session, through the wait for the door's exit. Nothing from
            // here on may call note_stuck.
            std::lock_guard<std::mutex> g(ledger_.lock);
            ++ledger_.sessions;
            if (shows_file_error(t.received())) {
                ++ledger_.file_errors;
                ledger_.problems.push_back(name_of(n) + " was shown a file error:\n" + t.screen());
            }
            if (alive) {
                t.send("Q");
                if (t.wait_exit(30s) != 0) ledger_.problems.push_back(name_of(n) + ": the door did not end cleanly");
            }
        }
    }

    // Notes a session that did not get the screen it waited for.
    void note_stuck(int n, const char* what, CallerTerminal& t) {
        // Callers must not hold the lock. After this call a node gives up, except when the door
        // did not start, which it tries again.
        std::lock_guard<std::mutex> g(ledger_.lock);
        ++ledger_.stuck;
        ledger_.problems.push_back(name_of(n) + " waited in vain for " + what + ":\n" + t.screen());
        if (shows_file_error(t.received())) ++ledger_.file_errors;
    }

    std::vector<std::string> clients_;
    Ledger ledger_;
};

// Creates the two questions every node votes on.
void seed(CallerTerminal& t) {
    // The order fixes the numbers: Colour becomes question 1 and Season question 2, and the nodes
    // and the vote check rely on that.
    for (const char* topic : {"Colour", "Season"}) {
        t.send("E");
        ASSERT_TRUE(t.wait_for("Enter summary for this topic", 30s)) << t.screen();
        t.send(std::string(topic) + "\rWhich one?\rY");
        ASSERT_TRUE(t.wait_for("Enter response #1", 30s)) << t.screen();
        t.send("first\r");
        ASSERT_TRUE(t.wait_for("Enter response #2", 30s)) << t.screen();
        t.send("second\r");
        ASSERT_TRUE(t.wait_for("Enter response #3", 30s)) << t.screen();
        t.send("\r");
        ASSERT_TRUE(t.wait_for("Is this acceptable", 30s)) << t.screen();
        t.send("Y");
        t.pump(500ms);
    }
}

TEST_F(ShareNodes, EveryAcknowledgedChangeIsOnFile) {
    const int per_client = env_number("VOTARIA_SHARE_NODES", 4);
    const int seconds = env_number("VOTARIA_SHARE_SECONDS", 20);
    {
        // The seeding session has its own block and must have ended before the threads start,
        // since node 1 uses the same drop file again.
        CallerTerminal t;
        ASSERT_TRUE(start(t, 1, clients_[0]));
        seed(t);
        t.send("Q");
        ASSERT_EQ(t.wait_exit(30s), 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> nodes;
    for (std::size_t c = 0; c < clients_.size(); ++c)
        for (int k = 0; k < per_client; ++k) {
            // Numbers run on across clients: with 4 nodes each, the third node of the second
            // client is 1 * 4 + 2 + 1 = 7.
            const int n = static_cast<int>(c) * per_client + k + 1;
            nodes.emplace_back([this, n, c, deadline] { node(n, clients_[c], deadline); });
        }
    for (auto& t : nodes) t.join();

    const std::string data = e2e_read_file(clients_[0] + "/question.dat");
    const std::string voters = e2e_read_file(clients_[0] + "/vota.usr");
    for (std::size_t c = 1; c < clients_.size(); ++c) {
        // What the last writer stored must be visible through each mount, byte for byte.
        EXPECT_EQ(e2e_read_file(clients_[c] + "/question.dat"), data) << "client " << c << " reads another question.dat";
    }
    // These two checks stop the test early, because the offsets below need whole records and both
    // seeded questions.
    ASSERT_EQ(data.size() % kRecord, 0u);
    ASSERT_GE(data.size(), 2 * kRecord);
    std::map<std::string, int> voter_of;
    // vota.usr is read as 65-byte names, and a name's place is the caller's voter number: the one
    // at byte 130 has number 2.
    for (std::size_t at = 0; at + 65 <= voters.size(); at += 65) {
        const std::string name = text_at(voters, at, 65);
        if (name.empty()) continue;
        EXPECT_EQ(voter_of.count(name), 0u) << name << " has two voter numbers";
        voter_of[name] = static_cast<int>(at / 65);
    }
    int lost_votes = 0;
    for (const auto& [key, allowed] : ledger_.choices) {
        const auto it = voter_of.find(key.first);
        // A caller with no voter number, or with one of 1000 or more, counts as 0, no vote on
        // file. Otherwise the choice is a 16-bit number in the question's record: for question 2
        // and voter 3 it is at 5209 + 3201 + 6 = 8416.
        const int choice = it == voter_of.end() || it->second >= 1000
                               ? 0
                               : field16(data, (key.second - 1) * kRecord + 3201 + 2 * it->second);
        if (!allowed.count(choice)) {
            ++lost_votes;
            ADD_FAILURE() << key.first << " on question " << key.second << ": " << choice << " on file";
        }
    }
    std::map<std::string, int> summaries, added;
    for (std::size_t at = 0; at < data.size(); at += kRecord) {
        ++summaries[text_at(data, at + 1057, 51)];
        const int responses = field16(data, at + 5203);
        // Responses count from 1, so the first text is at 81 + 61 = 142. The fifteenth starts at
        // 996 and ends just before 1057, where the summary begins; the limit of 15 keeps a bad
        // count from reading past the texts.
        for (int r = 1; r <= responses && r <= 15; ++r) ++added[text_at(data, at + 81 + 61 * r, 61)];
    }
    int lost_responses = 0, lost_questions = 0;
    for (const auto& [text, q] : ledger_.responses) {
        // Counts the missing ones for the report, while the check below also fails on a duplicate.
        lost_responses += added[text] == 0;
        EXPECT_EQ(added[text], 1) << "response \"" << text << "\"";
    }
    for (const std::string& text : ledger_.maybe_responses) EXPECT_LE(added[text], 1) << "response \"" << text << "\"";
    for (const std::string& topic : ledger_.questions) {
        lost_questions += summaries[topic] == 0;
        EXPECT_EQ(summaries[topic], 1) << "question \"" << topic << "\"";
    }
    for (const std::string& topic : ledger_.maybe_questions) EXPECT_LE(summaries[topic], 1) << "question \"" << topic << "\"";
    EXPECT_EQ(ledger_.file_errors, 0);
    for (const std::string& p : ledger_.problems) ADD_FAILURE() << p;

    // The program's path is a string literal joined to its neighbours at compile time. The quotes
    // keep paths with spaces whole in the shell.
    const int check = std::system(("\"" VOTARIA_ADMIN_PROGRAM "\" -d \"" + clients_[0] + "\" check").c_str());
    // system() returns a wait status and not the exit code, so WIFEXITED has to hold before
    // WEXITSTATUS means anything.
    EXPECT_TRUE(WIFEXITED(check) && WEXITSTATUS(check) == 0) << "votaria-admin check found problems";
    // Printed after failed EXPECT checks as well, since those do not end the test.
    std::printf("share nodes: %zu clients x %d nodes, %d s: %d sessions (%d killed), %d votes, %zu responses and "
                "%zu questions acknowledged; not on file: %d votes, %d responses, %d questions; %d file errors, "
                "%d sessions stuck; check %s\n",
                clients_.size(), per_client, seconds, ledger_.sessions, ledger_.killed, ledger_.acknowledged_votes,
                ledger_.responses.size(), ledger_.questions.size(), lost_votes, lost_responses, lost_questions,
                ledger_.file_errors, ledger_.stuck, WIFEXITED(check) && WEXITSTATUS(check) == 0 ? "clean" : "NOT clean");
}

}  // namespace
