// Callers on today's terminals: a long paste reaches the prompt with its
// Enter, DEL erases as Backspace does, and a UTF-8 caller's screen is cleared
// the xterm way. Each starts the real door for one caller on a socket line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ModernTerminal : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("modern");
    }

    // Starts a caller of node 1 on a socket line and passes the welcome screen.
    void start_at_menu(CallerTerminal& t, std::vector<std::string> extra = {}) {
        const std::string drop = e2e_write_door_sys(root_ + "/node1", "Jane Caller", 1);
        DoorLaunch launch{e2e_program(), door_dir_, {"-D", drop, "-N", "1", "-HANDLE", "{fd}"},
                          LineKind::socket_handle};
        launch.args.insert(launch.args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(t.start(launch));
        ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
        t.send(" ");
        t.pump(300ms);
    }

};

TEST_F(ModernTerminal, APastedLineLongerThanTheKeyQueueKeepsItsEnter) {
    CallerTerminal t;
    start_at_menu(t);
    t.send("E");
    ASSERT_TRUE(t.wait_for("Enter summary for this topic")) << t.screen();
    t.send(std::string(300, 'x') + "\r");
    EXPECT_TRUE(t.wait_for("Enter new question to vote on:", 5s)) << t.screen();
}

TEST_F(ModernTerminal, DeleteErasesAtAPrompt) {
    CallerTerminal t;
    start_at_menu(t);
    t.send("E");
    ASSERT_TRUE(t.wait_for("Enter summary for this topic")) << t.screen();
    t.send("abc\x7f\x7fX\r");
    ASSERT_TRUE(t.wait_for("Enter new question to vote on:")) << t.screen();
    t.send("Q?\r");
    ASSERT_TRUE(t.wait_for("Do you want others")) << t.screen();
    t.send("N");
    ASSERT_TRUE(t.wait_for("Enter response #1")) << t.screen();
    t.send("\r");
    ASSERT_TRUE(t.wait_for("Topic: aX")) << t.screen();
    EXPECT_EQ(t.received().find("\x7f"), std::string::npos) << "DEL was echoed to the caller";
}

TEST_F(ModernTerminal, AUtf8CallersScreenIsClearedTheXtermWayToo) {
    CallerTerminal t;
    start_at_menu(t, {"-UTF8"});
    EXPECT_NE(t.received().find("\x0c\x1b[2J\x1b[H"), std::string::npos);
}

}  // namespace
