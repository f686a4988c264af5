// The door's log as an installation keeps it: a whole session with votes, a
// new and a deleted question and a file error leaves its lines; without
// LogFileName no log appears.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Drives the real door through a terminal as one caller on node 1, then judges the run by the
// files left in the door directory. SetUp must build the tree before anything else, since the
// helpers work with its paths. A test changes door.cfg or lists the directory first, then calls
// start, which ends past the welcome screen, and create_question, which takes over from there. Log
// and directory are read only after wait_exit, when the session has written all it will.
class DoorLog : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("e2e");
    }

    // A failed ASSERT in here or in create_question leaves only the helper; the test itself runs
    // on.
    void start(CallerTerminal& t) {
        const std::string node = root_ + "/node1";
        e2e_write_door_sys(node, "Jane Caller", 1, 60, 255);
        DoorLaunch launch;
        launch.program = e2e_program();
        launch.working_dir = door_dir_;
        launch.args = {"-D", node + "/DOOR.SYS", "-N", "1"};
        ASSERT_TRUE(t.start(launch));
        ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
        t.send(" ");
        t.pump(300ms);
    }

    // One response is typed and the empty Enter at #2 ends the list. For "First" the question text
    // becomes "First?". The response wording is searched for in the log later, so change both
    // together.
    void create_question(CallerTerminal& t, const std::string& summary) {
        t.send("E");
        ASSERT_TRUE(t.wait_for("Enter summary for this topic")) << t.screen();
        t.send(summary + "\r");
        ASSERT_TRUE(t.wait_for("Enter new question to vote on:")) << t.screen();
        t.send(summary + "?\r");
        ASSERT_TRUE(t.wait_for("Do you want others to be able to add responses?")) << t.screen();
        t.send("Y");
        ASSERT_TRUE(t.wait_for("Enter response #1")) << t.screen();
        t.send("secret choice\r");
        ASSERT_TRUE(t.wait_for("Enter response #2")) << t.screen();
        t.send("\r");
        ASSERT_TRUE(t.wait_for("Is this acceptable")) << t.screen();
        t.send("Y");
        t.pump(300ms);
    }

    // Bare names of the top level only; the set makes comparisons independent of directory order.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(door_dir_)) out.insert(e.path().filename().string());
        return out;
    }

};

TEST_F(DoorLog, AWholeSessionLeavesItsLines) {
    {
        // The block closes the stream, so the setting is on disk before the door starts. Appending
        // keeps the existing settings, and the leading newline keeps this one on a line of its
        // own.
        std::ofstream cfg(door_dir_ + "/door.cfg", std::ios::app);
        cfg << "\nLogFileName votaria.log\n";
    }
    CallerTerminal t;
    start(t);
    create_question(t, "First");
    create_question(t, "Second");

    t.send("V");
    ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.")) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("[ENTER]=No")) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("Press any key to continue")) << t.screen();
    t.send(" ");
    t.pump(300ms);

    ASSERT_TRUE(t.wait_for("Sysop Editor")) << t.screen();
    t.send("S");
    t.pump(300ms);
    t.send("D");
    ASSERT_TRUE(t.wait_for("Select the question you want to delete:")) << t.screen();
    t.send("2\r");
    t.pump(500ms);

    // A question file that cannot be opened: the caller sees the short text.
    fs::rename(door_dir_ + "/question.dat", door_dir_ + "/question.keep");
    // A directory under the file's name makes opening it fail with "Is a directory", the reason
    // expected in the log. The rename has to come first, as the name must be free.
    fs::create_directory(door_dir_ + "/question.dat");
    t.send("E");
    ASSERT_TRUE(t.wait_for("Cannot Find Question File")) << t.screen();
    t.send(" ");
    ASSERT_TRUE(t.wait_for("Select the question you want to edit:")) << t.screen();
    t.send("\r");
    t.pump(300ms);
    t.send("X");
    t.pump(300ms);
    t.send("Q");
    EXPECT_EQ(t.wait_exit(), 0);

    std::ifstream in(door_dir_ + "/votaria.log");
    std::vector<std::string> texts;
    // The time varies from run to run, so only its shape is checked; group 1 keeps the text after
    // "node 1: " for the exact comparison.
    const std::regex shape(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 1: (.*)$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        texts.push_back(m[1]);
        EXPECT_EQ(line.find("secret choice"), std::string::npos) << "a chosen response in the log: " << line;
    }
    // Compares order and count too: an extra line fails, and so does a missing log, which leaves
    // texts empty.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Jane Caller entering door",
                         "Jane Caller created question 1",
                         "Jane Caller created question 2",
                         "Jane Caller voted on question 1",
                         "Jane Caller deleted question 2",
                         "File error reading a question: question.dat cannot be opened (Is a directory)",
                         "Exiting door with errorlevel 0 (Jane Caller: caller quit)",
                     }));
}

TEST_F(DoorLog, WithoutLogFileNameNoFileAppears) {
    // Taken before the door starts, so that installed files are not counted as added.
    const std::set<std::string> before = names();
    CallerTerminal t;
    start(t);
    create_question(t, "Only");
    t.send("Q");
    EXPECT_EQ(t.wait_exit(), 0);
    std::set<std::string> added;
    for (const std::string& n : names())
        if (!before.count(n)) added.insert(n);
    EXPECT_EQ(added, (std::set<std::string>{"question.dat", "vota.usr"}));
}

}  // namespace
