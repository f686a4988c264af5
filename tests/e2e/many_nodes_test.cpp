// Sixteen callers on one door directory at once, voting, changing votes and
// adding responses on the same questions: every vote must be counted once.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each byte passes through uint8_t because a signed char of 0x80 or more would otherwise spread
// its sign into the upper bits. Bytes 10 00 (hex) give 16 and FF FF give -1. The caller must make
// sure that at + 1 is inside the record.
std::int16_t field16(const std::string& rec, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(rec[at]) |
                                     (static_cast<std::uint8_t>(rec[at + 1]) << 8));
}

// One question record as the checks need it.
struct Question {
    // The arrays do not share a base: counts[1] belongs to response 1, while texts[0] holds that
    // response's text. choice is indexed by voter number, and the checks take 0 as no vote.
    int total = 0, responses = 0;
    std::array<int, 16> counts{};
    std::vector<std::string> texts;
    std::array<int, 1000> choice{};
};

// Needs a full record of 5209 bytes. The last choice is read at 3201 + 2 * 999 = 5199, just before
// the total at 5201.
Question decode(const std::string& rec) {
    Question q;
    q.total = field16(rec, 5201);
    q.responses = field16(rec, 5203);
    for (int i = 0; i < 16; ++i) q.counts[i] = field16(rec, 1169 + 2 * i);
    // Response texts lie 61 bytes apart: response 1 starts at 142 and response 15 at 996. Each is
    // read up to its first zero byte, and the bound of 16 holds even if the stored number of
    // responses is larger.
    for (int i = 1; i <= q.responses && i < 16; ++i) q.texts.emplace_back(rec.c_str() + 81 + 61 * i);
    for (int v = 0; v < 1000; ++v) q.choice[v] = field16(rec, 3201 + 2 * v);
    return q;
}

class ManyNodes : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("nodes");
    }

    // Starts node n for its own caller.
    void start(CallerTerminal& t, int n) {
        // Each node has its own directory, so callers running at once never share a DOOR.SYS. The
        // letter makes the names differ: node 1 is "Caller NumberB" and node 16 "Caller NumberQ".
        std::string node = root_ + "/node" + std::to_string(n);
        e2e_write_door_sys(node, "Caller Number" + std::string(1, static_cast<char>('A' + n)), n);
        DoorLaunch launch{e2e_program(), door_dir_, {"-D", node + "/DOOR.SYS", "-N", std::to_string(n)}};
        ASSERT_TRUE(t.start(launch));
        ASSERT_TRUE(t.wait_for("Welcomes you to", 20s)) << t.screen();
        t.send(" ");
        t.pump(200ms);
    }

};

// Votes from the main menu and returns to it.
bool vote(CallerTerminal& t, int question, int response, const char* prompt) {
    // Reports a missing prompt by returning false, so calls can be chained with && inside a
    // thread. The prompt tells the cases apart: "Select Your choice" for a first vote, "Select New
    // choice" when the caller already has one.
    t.send("V");
    if (!t.wait_for("Select the topic you would like to vote on.", 20s)) return false;
    t.send(std::to_string(question) + "\r");
    if (!t.wait_for(prompt, 20s)) return false;
    t.send(std::to_string(response) + "\r");
    if (!t.wait_for("Press any key to continue", 20s)) return false;
    t.send(" ");
    t.pump(100ms);
    return true;
}

TEST_F(ManyNodes, SixteenCallersLoseNoVote) {
    {
        // One caller creates both questions and leaves before the crowd arrives. She is node 1 and
        // so has the same name as caller 0 below, which is why the user file ends with 16 records
        // and not 17.
        CallerTerminal t;
        start(t, 1);
        for (const char* topic : {"Colour", "Season"}) {
            t.send("E");
            ASSERT_TRUE(t.wait_for("Enter summary for this topic")) << t.screen();
            // Summary, question and the Y go out in one piece, so the door has to keep typed-ahead
            // keys for the prompts that follow.
            t.send(std::string(topic) + "\rWhich one?\rY");
            ASSERT_TRUE(t.wait_for("Enter response #1")) << t.screen();
            t.send("first\r");
            ASSERT_TRUE(t.wait_for("Enter response #2")) << t.screen();
            t.send("second\r");
            ASSERT_TRUE(t.wait_for("Enter response #3")) << t.screen();
            t.send("\r");
            ASSERT_TRUE(t.wait_for("Is this acceptable")) << t.screen();
            t.send("Y");
            t.pump(300ms);
        }
        t.send("Q");
        ASSERT_EQ(t.wait_exit(), 0);
    }

    constexpr int kNodes = 16;
    // Each thread writes only its own element and the main thread reads them after the joins, so
    // no lock is needed.
    std::array<bool, kNodes> ok{};
    std::vector<std::thread> callers;
    for (int i = 0; i < kNodes; ++i) {
        // The index is captured by value because the loop changes it while earlier threads are
        // running.
        callers.emplace_back([this, i, &ok] {
            CallerTerminal t;
            start(t, i + 1);
            // On question 1 even callers choose response 1 and odd ones response 2, eight each. On
            // question 2 all sixteen choose 1, then the eight even callers move to 2, which again
            // leaves eight on each.
            bool good = vote(t, 1, i % 2 + 1, "Select Your choice") &&
                        vote(t, 2, 1, "Select Your choice") &&
                        (i % 2 == 1 || vote(t, 2, 2, "Select New choice"));
            // Eight callers each add a text of their own to question 1, which takes it from 2
            // responses to 10. After a failed wait the remaining keys are still sent, but good
            // stays false.
            if (good && i < 8) {
                t.send("V");
                good = t.wait_for("Select the topic you would like to vote on.", 20s);
                t.send("1\r");
                good = good && t.wait_for("[99]=Add a new response.", 20s);
                t.send("99\r");
                good = good && t.wait_for("Enter new response for question #1:", 20s);
                t.send("added by " + std::to_string(i) + "\r");
                good = good && t.wait_for("Is this acceptable", 20s);
                t.send("Y");
                good = good && t.wait_for("[ENTER]=No Change", 20s);
                // This caller has already voted here, so the empty answer keeps that vote and the
                // counts expected below stay valid.
                t.send("\r");
                good = good && t.wait_for("Press any key to continue", 20s);
                t.send(" ");
                t.pump(100ms);
            }
            t.send("Q");
            ok[i] = good && t.wait_exit(30s) == 0;
        });
    }
    for (auto& c : callers) c.join();
    for (int i = 0; i < kNodes; ++i) EXPECT_TRUE(ok[i]) << "caller " << i;

    std::ifstream in(door_dir_ + "/question.dat", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Must stop the test on failure, because the two substr calls and decode rely on both records
    // being complete.
    ASSERT_EQ(data.size(), 2u * 5209u);
    Question q1 = decode(data.substr(0, 5209));
    Question q2 = decode(data.substr(5209, 5209));

    EXPECT_EQ(q1.total, kNodes);
    EXPECT_EQ(q1.counts[1], kNodes / 2);
    EXPECT_EQ(q1.counts[2], kNodes / 2);
    EXPECT_EQ(q1.responses, 2 + 8);
    // Skips "first" and "second". A set drops equal texts, so together with the number of
    // responses it shows that no addition overwrote or repeated another.
    std::set<std::string> added(q1.texts.begin() + 2, q1.texts.end());
    EXPECT_EQ(added.size(), 8u) << "an added response was lost or doubled";

    // Question 2 was answered 24 times, 16 first votes and 8 changes, and the total must still be
    // 16.
    EXPECT_EQ(q2.total, kNodes);
    EXPECT_EQ(q2.counts[1], kNodes / 2);
    EXPECT_EQ(q2.counts[2], kNodes / 2);

    // Every voter's choice is recorded under a number of its own.
    int voters1 = 0, voters2 = 0;
    for (int v = 0; v < 1000; ++v) {
        voters1 += q1.choice[v] != 0;
        voters2 += q2.choice[v] != 0;
    }
    EXPECT_EQ(voters1, kNodes);
    EXPECT_EQ(voters2, kNodes);
    std::ifstream users(door_dir_ + "/vota.usr", std::ios::binary);
    std::string u((std::istreambuf_iterator<char>(users)), std::istreambuf_iterator<char>());
    // One record of 65 bytes for each caller: two nodes adding themselves at the same moment must
    // not overwrite each other.
    EXPECT_EQ(u.size(), static_cast<std::size_t>(kNodes) * 65u);
}

}  // namespace
