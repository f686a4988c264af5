// The sysop's shell in a whole session: the door runs in tmux (the sysop's
// terminal) with the caller on a TCP connection handed over with -HANDLE; the
// sysop presses Alt-J, works in the shell, types exit and the session goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/sysop_terminal.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The command processor named by COMSPEC for each run.
class SysopShell : public E2eDoorTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        if (!SysopTerminal::available() || access(GetParam(), X_OK) != 0) GTEST_SKIP() << "needs tmux and bash";
        make_tree("shell");
        drop_file_ = e2e_write_door_sys(root_ + "/node1", "Jane Caller", 1, 60, 50);
    }

    std::string drop_file_;
};

TEST_P(SysopShell, AltJRunsTheShellAndExitReturnsToTheSession) {
    SysopTerminal s(door_dir_);
    ASSERT_TRUE(s.start_remote({"-D", drop_file_, "-N", "1"}, "COMSPEC=" + std::string(GetParam())))
        << s.screen();
    ASSERT_TRUE(s.caller_waits_for("Welcomes you to")) << s.received();
    s.caller_sends(" ");
    ASSERT_TRUE(s.sees("Time:")) << s.screen();

    std::size_t mark = s.received().size();
    s.keys("M-j");
    ASSERT_TRUE(s.caller_waits_for("Please wait a moment...", mark)) << s.received().substr(mark);
    // The shell answers on the sysop's terminal (the output differs from the typed line).
    s.keys("'echo in-the-$((40+2))' Enter");
    ASSERT_TRUE(s.sees("in-the-42")) << s.screen();

    // The caller's key typed while the sysop is away is thrown away, not a quit.
    s.caller_sends("Q");
    s.keys("exit Enter");

    ASSERT_TRUE(s.caller_waits_for("...Thanks for waiting", mark)) << s.received().substr(mark);
    ASSERT_TRUE(s.sees("Time: 60 mins")) << "the session screen did not come back:\n" << s.screen();
    EXPECT_EQ(s.screen().find("in-the-42"), std::string::npos) << "the shell's screen was not replaced";
    // The sysop's keyboard is the door's again: the time-up key works.
    s.keys("Up");
    EXPECT_TRUE(s.sees("Time: 61 mins")) << s.screen();
    std::size_t after_shell = s.received().size();
    EXPECT_FALSE(s.caller_waits_for("Returning you to", after_shell, 500ms))
        << "a key typed during the shell reached the door";

    s.caller_sends("Q");
    ASSERT_TRUE(s.caller_waits_for("Returning you to", after_shell)) << s.received().substr(after_shell);
    EXPECT_EQ(s.exit_status(), 0) << s.screen();
}

// True when a process runs with exactly this command line.
bool process_running(const std::vector<std::string>& words) {
    std::string wanted;
    for (const std::string& w : words) wanted += w + '\0';
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str() == wanted) return true;
    }
    return false;
}

// The BBS ends the door (SIGTERM) or the line drops (SIGHUP) while the sysop
// is in the shell: the door passes the hang-up to the shell, takes its
// terminal back and ends within 5 s, the drop file written back.
struct SignalCase {
    const char* name;
    int signal;
    int errorlevel;
};

class SysopShellSignal : public E2eDoorTest, public ::testing::WithParamInterface<SignalCase> {
protected:
    void SetUp() override {
        if (!SysopTerminal::available()) GTEST_SKIP() << "needs tmux and bash";
        make_tree("shellsig");
        // The name on line 10, which the rewrite writes in capitals, shows
        // whether the file was written anew.
        drop_file_ = e2e_write_door_sys(root_ + "/node1", "Jane Caller", 1, 60, 50);
    }

    std::string drop_file_;
};

TEST_P(SysopShellSignal, EndsTheSessionWithinFiveSecondsWithTheDropFileWrittenBack) {
    SysopTerminal s(door_dir_);
    ASSERT_TRUE(s.start_remote({"-D", drop_file_, "-N", "1"}, "COMSPEC=/bin/bash")) << s.screen();
    ASSERT_TRUE(s.caller_waits_for("Welcomes you to")) << s.received();
    s.caller_sends(" ");
    ASSERT_TRUE(s.sees("Time:")) << s.screen();
    s.keys("M-j");
    // A shell that ignores the hang-up, running a program in the foreground.
    const std::string seconds = std::to_string(100000 + getpid() % 10000 * 100 + GetParam().signal);
    s.keys("'trap \"\" HUP; echo shell-$((6*7)); sleep " + seconds + "' Enter");
    ASSERT_TRUE(s.sees("shell-42")) << s.screen();
    const int pid = s.door_pid();
    ASSERT_GT(pid, 0);

    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, GetParam().signal), 0);
    EXPECT_EQ(s.exit_status(6s), GetParam().errorlevel) << s.screen();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    std::ifstream in(drop_file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\r\nJANE CALLER\r\n"), std::string::npos) << "the drop file was not written back";
    EXPECT_FALSE(process_running({"sleep", seconds})) << "the shell's program was left running";
}

INSTANTIATE_TEST_SUITE_P(Shells, SysopShell, ::testing::Values("/bin/sh", "/bin/bash"));
INSTANTIATE_TEST_SUITE_P(Signals, SysopShellSignal,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM, 6}, SignalCase{"HangUp", SIGHUP, 1}),
                         [](const ::testing::TestParamInfo<SignalCase>& p) { return std::string(p.param.name); });

}  // namespace
