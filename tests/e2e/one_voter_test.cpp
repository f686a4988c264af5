// One BBS user is one voter whichever of the BBS's entries starts the door:
// the real door run through two entries of one BBS, one after the other, and
// votaria-admin joining what the drop files cannot tell apart.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class OneVoter : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("onevoter");
        node_ = root_ + "/node1";
        fs::create_directories(node_);
        std::ofstream(door_dir_ + "/door.cfg", std::ios::app) << "\nLogFileName votaria.log\n";
    }

    // Writes a drop file into the node directory and returns its path.
    std::string drop(const std::string& name, const std::vector<std::string>& lines, const char* end) {
        const std::string path = node_ + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string& l : lines) out << l << end;
        return path;
    }
    // A DOOR.SYS with the name on line 10, the user number on 26, the alias on 36; LF ends.
    std::string door_sys(const std::string& name, const std::string& number, const std::string& alias) {
        std::vector<std::string> lines = e2e_door_sys_lines(name, 1);
        lines[25] = number;
        lines[35] = alias;
        return drop("DOOR.SYS", lines, "\n");
    }

    // Starts the door on a pty for the drop file at path and passes the welcome screen.
    void start(CallerTerminal& t, const std::string& path) {
        DoorLaunch launch;
        launch.program = e2e_program();
        launch.working_dir = door_dir_;
        launch.args = {"-D", path, "-N", "1"};
        ASSERT_TRUE(t.start(launch));
        ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
        t.send(" ");
        t.pump(300ms);
    }

    void create_question(CallerTerminal& t) {
        t.send("E");
        ASSERT_TRUE(t.wait_for("Enter summary for this topic")) << t.screen();
        t.send("Pets\r");
        ASSERT_TRUE(t.wait_for("Enter new question to vote on:")) << t.screen();
        t.send("Cats or dogs?\r");
        ASSERT_TRUE(t.wait_for("Do you want others to be able to add responses?")) << t.screen();
        t.send("N");
        for (const char* r : {"Cats", "Dogs"}) {
            ASSERT_TRUE(t.wait_for("Enter response #")) << t.screen();
            t.send(std::string(r) + "\r");
            t.pump(100ms);
        }
        ASSERT_TRUE(t.wait_for("Enter response #3")) << t.screen();
        t.send("\r");
        ASSERT_TRUE(t.wait_for("Is this acceptable")) << t.screen();
        t.send("Y");
        t.pump(300ms);
    }

    // Votes on question 1: the prompt shows whether the booth knows this voter's
    // vote; returns after the results, which show the total.
    void vote(CallerTerminal& t, const char* prompt, int response, const char* total) {
        t.send("V");
        ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.")) << t.screen();
        t.send("1\r");
        ASSERT_TRUE(t.wait_for(prompt)) << t.screen();
        t.send(std::to_string(response) + "\r");
        ASSERT_TRUE(t.wait_for(total)) << t.screen();
        t.send(" ");
        t.pump(200ms);
    }

    void quit(CallerTerminal& t) {
        t.send("Q");
        ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
        EXPECT_EQ(t.wait_exit(), 0);
    }

    // Runs votaria-admin in the door directory.
    E2eRun admin(std::vector<std::string> args) { return e2e_run_admin(door_dir_, std::move(args)); }

    std::string node_;
};

// Synchronet: DOOR.SYS in alias mode ("alice", user 2) then DOOR32.SYS (the
// real name, the same user number and alias).
TEST_F(OneVoter, SynchronetsDoorSysAndDoor32EntriesAreOneVoter) {
    {
        CallerTerminal t;
        start(t, door_sys("alice", "2", "alice"));
        create_question(t);
        vote(t, "Select Your choice", 1, "Total Votes 1");
        quit(t);
    }
    {
        CallerTerminal t;
        start(t, drop("DOOR32.SYS", {"2", "-1", "38400", "Synchronet 3.22a", "2", "Alice Caller", "alice", "50",
                                     "60", "1", "1"},
                      "\n"));
        vote(t, "Select New choice", 2, "Total Votes 1");
        quit(t);
    }
    EXPECT_EQ(fs::file_size(door_dir_ + "/vota.usr"), 65u);
    const std::string log = e2e_read_file(door_dir_ + "/votaria.log");
    EXPECT_NE(log.find("node 1: Alice Caller is voter 0, known as Alice\n"), std::string::npos) << log;
    const E2eRun checked = admin({"check"});
    EXPECT_EQ(checked.status, 0) << checked.out;
}

// ENiGMA: DOOR.SYS carries the real name, DORINFO1.DEF the user name as both
// names. Nothing in DORINFO1.DEF tells who it is: two voters, which the
// sysop's tool marks and joins.
TEST_F(OneVoter, EnigmasDorinfoAndDoorSysEntriesAreJoinedByTheSysop) {
    const std::vector<std::string> dorinfo = {"ENiGMA BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0",
                                              "ALICE", "ALICE", "Anytown", "1", "50", "60", "-1"};
    {
        CallerTerminal t;
        start(t, door_sys("Alice Caller", "1", "alice"));
        create_question(t);
        vote(t, "Select Your choice", 1, "Total Votes 1");
        quit(t);
    }
    {
        CallerTerminal t;
        start(t, drop("DORINFO1.DEF", dorinfo, "\r\n"));
        vote(t, "Select Your choice", 2, "Total Votes 2");
        quit(t);
    }
    const E2eRun listed = admin({"voters"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Alice Alice"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("like voter 0 (one's name is the other's alias)"), std::string::npos) << listed.out;

    const std::string before = e2e_read_file(door_dir_ + "/question.dat") + e2e_read_file(door_dir_ + "/vota.usr");
    const E2eRun dry = admin({"voters", "--merge", "0", "1", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("dry run: nothing changed"), std::string::npos) << dry.out;
    EXPECT_EQ(e2e_read_file(door_dir_ + "/question.dat") + e2e_read_file(door_dir_ + "/vota.usr"), before);

    const E2eRun merged = admin({"voters", "--merge", "0", "1"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("0 choice(s) moved, 1 removed"), std::string::npos) << merged.out;
    const E2eRun checked = admin({"check"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_NE(checked.out.find("0 problem(s)"), std::string::npos) << checked.out;

    // The DORINFO1.DEF entry now starts the kept voter, with its vote.
    {
        CallerTerminal t;
        start(t, drop("DORINFO1.DEF", dorinfo, "\r\n"));
        vote(t, "Select New choice", 1, "Total Votes 1");
        quit(t);
    }
    const std::string log = e2e_read_file(door_dir_ + "/votaria.log");
    EXPECT_NE(log.find("Alice Alice is voter 0, known as Alice Caller"), std::string::npos) << log;
}

TEST_F(OneVoter, MergeUsageErrorsChangeNothing) {
    for (std::vector<std::string> bad : {std::vector<std::string>{"voters", "--merge"}, {"voters", "--merge", "1"},
                                         {"voters", "--merge", "a", "1"}, {"voters", "--merge", "1", "1000"},
                                         {"voters", "--merge", "-1", "2"}, {"voters", "--dry-run"},
                                         {"voters", "--merge", "0", "1", "--prune"}}) {
        const E2eRun r = admin(bad);
        EXPECT_EQ(r.status, 2) << bad.back();
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
    }
    const E2eRun none = admin({"voters", "--merge", "0", "1"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("vota.usr: no voter file"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(door_dir_ + "/vota.usr"));
}

}  // namespace
