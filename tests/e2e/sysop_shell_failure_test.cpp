// The sysop's shell key when COMSPEC names a program that cannot be run: the
// real door in tmux (the sysop's terminal) with a caller on -HANDLE; the sysop
// is shown what was tried and why it failed, and the session goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/sysop_terminal.h"

namespace fs = std::filesystem;

namespace {

class SysopShellFailure : public E2eDoorTest {
protected:
    void SetUp() override {
        if (!SysopTerminal::available()) GTEST_SKIP() << "needs tmux and bash";
        make_tree("shellfail");
        drop_file_ = e2e_write_door_sys(root_ + "/node1", "Jane Caller", 1, 60, 50);
    }

    std::string drop_file_;
};

TEST_F(SysopShellFailure, AltJWithAMissingComspecTellsTheSysopAndTheSessionGoesOn) {
    SysopTerminal s(door_dir_);
    ASSERT_TRUE(s.start_remote({"-D", drop_file_, "-N", "1"}, "COMSPEC=/nonexistent/command")) << s.screen();
    ASSERT_TRUE(s.caller_waits_for("Welcomes you to")) << s.received();
    s.caller_sends(" ");
    ASSERT_TRUE(s.sees("Time:")) << s.screen();

    std::size_t mark = s.received().size();
    s.keys("M-j");
    EXPECT_TRUE(s.sees("Unable to run /nonexistent/command: No such file or directory")) << s.screen();
    ASSERT_TRUE(s.caller_waits_for("...Thanks for waiting", mark)) << s.received().substr(mark);
    ASSERT_TRUE(s.sees("Time: 60 mins")) << s.screen();

    // The session is the door's again: the caller can still quit.
    std::size_t after = s.received().size();
    s.caller_sends("Q");
    ASSERT_TRUE(s.caller_waits_for("Returning you to", after)) << s.received().substr(after);
    EXPECT_EQ(s.exit_status(), 0) << s.screen();
}

}  // namespace
