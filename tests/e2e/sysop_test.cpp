// Whole sessions as the sysop sees them: the door in tmux at 80 x 25, driven
// with the sysop's keys; a remote caller on a TCP line where one is needed.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/sysop_terminal.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class SysopSession : public E2eDoorTest {
protected:
    void SetUp() override {
        if (!SysopTerminal::available()) GTEST_SKIP() << "needs tmux and bash";
        make_tree("sysop");
        drop_file_ = e2e_write_door_sys(root_ + "/node1", "Jane Caller", 1, 60, 50);
    }
    // A remote session for Jane, with the welcome screen passed.
    void start_remote(SysopTerminal& s) {
        ASSERT_TRUE(s.start_remote({"-D", drop_file_, "-N", "1"})) << s.screen();
        ASSERT_TRUE(s.caller_waits_for("Welcomes you to")) << s.received();
        s.caller_sends(" ");
        ASSERT_TRUE(s.sees("Time: 60 mins")) << s.screen();
    }

    std::string drop_file_;
};

TEST_F(SysopSession, LocalLogInBoxThenTheBoothAndQuit) {
    SysopTerminal s(door_dir_);
    ASSERT_TRUE(s.start_local({"-LOCAL"}));
    ASSERT_TRUE(s.sees("Your name:")) << s.screen();
    EXPECT_NE(s.screen().find("This program has been started in local mode"), std::string::npos) << s.screen();
    s.keys("Enter");
    ASSERT_TRUE(s.sees("Welcomes you to")) << s.screen();
    ASSERT_TRUE(s.sees("Sysop of")) << s.screen();
    s.keys("Space");
    s.keys("q");
    EXPECT_EQ(s.exit_status(), 0) << s.screen();
}

TEST_F(SysopSession, KeypadKeysInApplicationModeTypeWhatTheySay) {
    // Terminals whose keypad is in application mode send ESC O x: the keypad's
    // 1, 2 and Enter here, and the cursor-up key (one minute more).
    SysopTerminal s(door_dir_);
    start_remote(s);
    s.keys("Escape O A");
    ASSERT_TRUE(s.sees("Time: 61 mins")) << s.screen();
    s.caller_sends("E");
    ASSERT_TRUE(s.caller_waits_for("Enter summary for this topic")) << s.received();
    const std::size_t mark = s.received().size();
    s.keys("Escape O q Escape O r Escape O M");
    EXPECT_TRUE(s.caller_waits_for("12\n\r", mark)) << s.received().substr(mark);
    EXPECT_TRUE(s.caller_waits_for("Enter new question to vote on:", mark)) << s.received().substr(mark);
}

TEST_F(SysopSession, AltHHangsUpWithErrorlevelTwo) {
    SysopTerminal s(door_dir_);
    start_remote(s);
    s.keys("M-h");
    EXPECT_EQ(s.exit_status(), 2) << s.screen();
    EXPECT_TRUE(s.caller_line_closed());
}

TEST_F(SysopSession, StatusLinesTimeKeysAndKeyboardOff) {
    SysopTerminal s(door_dir_);
    start_remote(s);
    EXPECT_NE(s.screen().find("Jane Caller of Springfield at 38400 BPS"), std::string::npos) << s.screen();
    s.keys("F9");
    ASSERT_TRUE(s.sees("Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS")) << s.screen();
    // F10 gives the caller's window the whole screen; F1 brings the status line back.
    s.keys("F10");
    for (int i = 0; i < 100 && s.screen().find("[F9]=Help") != std::string::npos; ++i) s.sees("\x01", 50ms);
    EXPECT_EQ(s.screen().find("Alt: [C]hat"), std::string::npos) << s.screen();
    s.keys("F1");
    ASSERT_TRUE(s.sees("Time: 60 mins")) << s.screen();
    s.keys("Up");
    s.keys("Up");
    ASSERT_TRUE(s.sees("Time: 62 mins")) << s.screen();
    s.keys("Down");
    ASSERT_TRUE(s.sees("Time: 61 mins")) << s.screen();

    s.keys("M-k");
    ASSERT_TRUE(s.sees("[Keyboard]")) << s.screen();
    // The caller's Q is thrown away while the keyboard is off.
    s.caller_sends("Q");
    std::size_t mark = s.received().size();
    EXPECT_FALSE(s.caller_waits_for("Returning you to", mark, 1s));
    s.keys("M-k");
    // The caller types only once the sysop's screen shows the keyboard back on.
    for (int i = 0; i < 200 && s.screen().find("[Keyboard]") != std::string::npos; ++i) s.sees("\x01", 50ms);
    ASSERT_EQ(s.screen().find("[Keyboard]"), std::string::npos) << s.screen();
    s.caller_sends("Q");
    EXPECT_TRUE(s.caller_waits_for("Returning you to", mark)) << s.received().substr(mark);
    EXPECT_EQ(s.exit_status(), 0) << s.screen();
}

TEST_F(SysopSession, AltCChatBothWays) {
    SysopTerminal s(door_dir_);
    start_remote(s);
    std::size_t mark = s.received().size();
    s.keys("M-c");
    ASSERT_TRUE(s.caller_waits_for("The system operator has placed you in chat mode", mark)) << s.received();
    s.keys("'hello caller'");
    ASSERT_TRUE(s.caller_waits_for("hello caller", mark)) << s.received().substr(mark);
    s.caller_sends("hi sysop");
    ASSERT_TRUE(s.sees("hi sysop")) << s.screen();
    s.keys("Escape");
    ASSERT_TRUE(s.caller_waits_for("Chat mode ended.", mark)) << s.received().substr(mark);
    s.caller_sends("Q");
    EXPECT_EQ(s.exit_status(), 0) << s.screen();
}

TEST_F(SysopSession, AltLLocksTheCallerOut) {
    SysopTerminal s(door_dir_);
    start_remote(s);
    s.keys("M-l");
    EXPECT_EQ(s.exit_status(), 2) << s.screen();
    EXPECT_TRUE(s.caller_line_closed());
}

}  // namespace
