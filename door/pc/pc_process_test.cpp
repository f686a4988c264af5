// Running programs on the terminal, the exit handler and the noted signals.
#include "door/pc/pc_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/manual_clock.h"
#include "tests/support/pc_tables.h"

namespace {

// Runs /bin/sh -c script; returns pc_run_program's result and the exit code.
std::pair<int, int> run_sh(const std::string& script) {
    // exec wants non-const pointers and a closing null. The script's pointer stays valid because
    // script outlives the call.
    std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                               nullptr};
    // A value no finished run gives, since pc_run_program sets the code to 0 before it does
    // anything else.
    int code = -1;
    int result = pc_run_program("/bin/sh", argv.data(), pc_environment(), &code);
    return {result, code};
}

// The result tells whether the program could be run, the code how it ended. A signal's number is
// added to 128, so kill -9 gives 137.
TEST(PcRunProgram, ReportsHowTheProgramEnded) {
    struct Case {
        const char* script;
        int code;
    };
    // The stopped shell is seen because the wait also asks for stopped children; it gets SIGCONT
    // and goes on to exit 4.
    const Case cases[] = {
        {"exit 0", 0},
        {"exit 7", 7},
        {"kill -9 $$", 128 + 9},
        {"kill -STOP $$; exit 4", 4},  // stopped from the terminal: continued, not a hang
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto [result, code] = run_sh(c.script);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(code, c.code);
    }
}

// The fork succeeds and only exec fails: the child sends ENOENT through the report pipe and exits
// with 127. The parent returns that errno and sets the code back to 0, so the 127 does not show.
TEST(PcRunProgram, MissingProgramGivesItsErrno) {
    char* argv[] = {const_cast<char*>("nothing"), nullptr};
    int code = -1;
    EXPECT_EQ(pc_run_program("/nonexistent/program", argv, pc_environment(), &code), ENOENT);
    EXPECT_EQ(code, 0);
}

TEST(PcRunProgram, DescriptorsAboveTwoAreNotInherited) {
    int fd = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    // Numbers 0 to 2 are passed on by design, so the test means something only from 3 up.
    ASSERT_GE(fd, 3);
    auto [result, code] = run_sh("test -e /proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, 1) << "the caller's descriptor reached the program";
    // The control: it shows that /proc can be read in the program, so the 1 above means a closed
    // descriptor.
    auto [result_std, code_std] = run_sh("test -e /proc/self/fd/2");
    EXPECT_EQ(code_std, 0) << "the terminal's descriptors must reach it";
}

// Needs SIGINT without the door's own handler, in which case pc_run_program ignores it for the
// length of the run. With note_terminate installed, the interrupt would be passed on to the
// program as a hang-up instead.
TEST(PcRunProgram, TerminalInterruptReachesTheProgramNotTheDoor) {
    // The program sends the interrupt to its parent; the door must survive it.
    auto [result, code] = run_sh("kill -INT $PPID; exit 3");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, 3);
}

TEST(PcRunProgram, SignalDispositionsAreRestoredAfterwards) {
    struct sigaction before{};
    sigaction(SIGINT, nullptr, &before);
    run_sh("exit 0");
    struct sigaction after{};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

// The terminal signals are already ignored when fork is called, so the failing path has to restore
// them too.
TEST(PcRunProgram, ForkFailureIsReportedAndLeavesNoIgnoredSignals) {
    PcSysOverride guard;
    pc_sys.fork = []() -> pid_t {
        errno = EAGAIN;
        return -1;
    };
    struct sigaction before{};
    sigaction(SIGINT, nullptr, &before);
    char* argv[] = {const_cast<char*>("sh"), nullptr};
    int code = -1;
    EXPECT_EQ(pc_run_program("/bin/sh", argv, pc_environment(), &code), EAGAIN);
    struct sigaction after{};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

// The last group given to tcsetpgrp, 0 for no call. It is global because a lambda used as a plain
// function pointer cannot capture.
pid_t g_set_group = 0;

TEST(PcRunProgram, TerminalIsTakenBackWhenTheProgramKeptIt) {
    struct Case {
        pid_t foreground;  // the terminal's foreground group after the program
        pid_t expected_set;
    };
    // The door's own group is 555. With 777 in the foreground it must set 555; with 555 already
    // there it returns before any call.
    const Case cases[] = {{777, 555}, {555, 0}};
    for (const Case& c : cases) {
        PcSysOverride guard;
        PcProcessCalls saved = pc_process_calls;
        // Static, so the tcgetpgrp lambda can read it without a capture.
        static pid_t foreground;
        foreground = c.foreground;
        g_set_group = 0;
        // No child exists, but a positive pid takes the parent's path. The parent then closes the
        // only write end of the report pipe, so its read ends at once with no errno, as after a
        // successful exec.
        pc_sys.fork = []() -> pid_t { return 4242; };
        pc_sys.waitpid = [](pid_t pid, int* status, int) -> pid_t {
            *status = 0;
            // Wipes the 4242 that give_terminal set before the wait.
            g_set_group = 0;  // what counts is what happens after the program
            return pid;
        };
        pc_sys.isatty = [](int) { return 1; };
        pc_process_calls.getpgrp = []() -> pid_t { return 555; };
        pc_process_calls.tcgetpgrp = [](int) -> pid_t { return foreground; };
        pc_process_calls.tcsetpgrp = [](int, pid_t group) {
            g_set_group = group;
            return 0;
        };
        char* argv[] = {const_cast<char*>("sh"), nullptr};
        int code = -1;
        EXPECT_EQ(pc_run_program("/bin/sh", argv, pc_environment(), &code), 0);
        // PcSysOverride covers pc_sys alone, so this table is put back by hand.
        pc_process_calls = saved;
        EXPECT_EQ(g_set_group, c.expected_set);
    }
}

int g_atexit_calls = 0;
void exit_fn() {}

// A failed atexit leaves the registered flag unset, so the second call tries again and the third
// returns early. The flag lasts for the whole process, so no earlier registration may have
// succeeded.
TEST(PcExitHandler, RegisteredOnceAndRetriedAfterAFailure) {
    PcProcessCalls saved = pc_process_calls;
    pc_process_calls.atexit = [](void (*)()) { return -1; };
    EXPECT_FALSE(pc_register_exit_handler(exit_fn));
    pc_process_calls.atexit = [](void (*)()) {
        ++g_atexit_calls;
        return 0;
    };
    EXPECT_TRUE(pc_register_exit_handler(exit_fn));
    EXPECT_TRUE(pc_register_exit_handler(exit_fn));
    EXPECT_EQ(g_atexit_calls, 1);
    pc_process_calls = saved;
}

TEST(PcSignals, HangUpAndTerminationAreNotedNotFatal) {
    // The handlers stay installed after this test, as nothing here puts the old ones back.
    ASSERT_TRUE(pc_install_signal_handlers());
    pc_clear_signals();
    EXPECT_FALSE(pc_hangup_signalled());
    // raise returns only after the handler has run, so the flag can be checked at once.
    std::raise(SIGHUP);
    EXPECT_TRUE(pc_hangup_signalled());
    EXPECT_FALSE(pc_terminate_signalled());
    std::raise(SIGTERM);
    EXPECT_TRUE(pc_terminate_signalled());
    pc_clear_signals();
    EXPECT_FALSE(pc_hangup_signalled());
    EXPECT_FALSE(pc_terminate_signalled());
    for (int sig : {SIGINT, SIGQUIT}) {
        std::raise(sig);
        EXPECT_TRUE(pc_terminate_signalled()) << sig;
        EXPECT_FALSE(pc_hangup_signalled()) << sig;
        pc_clear_signals();
    }
    // Raised in the process itself these would stop the test program.
    for (int sig : {SIGTSTP, SIGTTOU, SIGTTIN}) {
        std::raise(sig);
        struct sigaction now{};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << sig;
    }
}

// pc_run_program leaves SIGINT alone when note_terminate handles it. The wait then sees the flag
// and sends SIGHUP to the program's group, so the shell ends with 129.
TEST(PcRunProgram, AnInterruptFromOutsideDuringTheProgramIsPassedOnAndEndsTheSession) {
    ASSERT_TRUE(pc_install_signal_handlers());
    pc_clear_signals();
    // The BBS interrupts the door while the sysop's program runs.
    auto [result, code] = run_sh("sleep 30 & kill -INT $PPID; wait");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, 128 + SIGHUP);
    EXPECT_TRUE(pc_terminate_signalled());
    struct sigaction now{};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_IGN) << "the door's own handler was not given back";
    pc_clear_signals();
}

// The negative pid in the kill reaches the sleep as well, which shares the shell's group.
TEST(PcRunProgram, AHangUpDuringTheProgramEndsItsWholeProcessGroup) {
    ASSERT_TRUE(pc_install_signal_handlers());
    pc_clear_signals();
    // The shell starts a child of its own and then is told the line has gone.
    auto [result, code] = run_sh("sleep 30 & kill -HUP $PPID; wait");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, 128 + SIGHUP);
    EXPECT_TRUE(pc_hangup_signalled());
    pc_clear_signals();
}

std::vector<std::pair<pid_t, int>> g_kills;

TEST(PcRunProgram, AProgramThatIgnoresTheHangUpIsKilledAfterTheGrace) {
    ASSERT_TRUE(pc_install_signal_handlers());
    pc_clear_signals();
    // Noted before the run starts, so the first look at the child already passes on the hang-up.
    std::raise(SIGTERM);  // the BBS ends the door while the program runs
    PcSysOverride guard;
    ManualClock clock;
    g_kills.clear();
    pc_sys.fork = []() -> pid_t { return 4243; };
    // A bare signal number as status decodes as death by that signal, giving 128 + 9.
    pc_sys.waitpid = [](pid_t, int* status, int) -> pid_t {
        for (const auto& [pid, sig] : g_kills) {
            if (sig == SIGKILL) {
                *status = SIGKILL;  // ended by the signal
                return 4243;
            }
        }
        return 0;  // still running, whatever else it was sent
    };
    // Recorded only, so no real process group is signalled.
    pc_sys.kill = [](pid_t pid, int sig) {
        g_kills.emplace_back(pid, sig);
        return 0;
    };
    // Each look sleeps its whole time-out, on the manual clock.
    pc_sys.poll = [](struct pollfd*, nfds_t, int timeout) {
        ManualClock::advance_by(timeout);
        return 0;
    };
    char* argv[] = {const_cast<char*>("sh"), nullptr};
    int code = -1;
    EXPECT_EQ(pc_run_program("/bin/sh", argv, pc_environment(), &code), 0);
    EXPECT_EQ(code, 128 + SIGKILL);
    ASSERT_GE(g_kills.size(), 3u);
    // SIGCONT follows SIGHUP so that a stopped program can act on it.
    EXPECT_EQ(g_kills[0], std::make_pair(pid_t{-4243}, SIGHUP));
    EXPECT_EQ(g_kills[1], std::make_pair(pid_t{-4243}, SIGCONT));
    EXPECT_EQ(g_kills.back(), std::make_pair(pid_t{-4243}, SIGKILL));
    // After a hang-up each look sleeps 125 ms, so 16 looks make up the 2000 ms grace. One more
    // sleep follows SIGKILL before the next waitpid, which gives 2125.
    EXPECT_GE(clock.ms(), 2000) << "killed before the grace was over";
    EXPECT_LE(clock.ms(), 2500);
    pc_clear_signals();
}

TEST(PcSignals, InstallReportsAFailure) {
    PcProcessCalls saved = pc_process_calls;
    pc_process_calls.sigaction = [](int, const struct sigaction*, struct sigaction*) { return -1; };
    EXPECT_FALSE(pc_install_signal_handlers());
    pc_process_calls = saved;
}

// What the closing would close, recorded instead of done: the test process
// keeps its own descriptors.
std::vector<std::pair<unsigned, unsigned>> closed_ranges;
std::vector<int> closed_fds;
// Returning 0 reports success, which keeps the fallback over /proc/self/fd from running.
int record_range(unsigned first, unsigned last, unsigned) {
    closed_ranges.emplace_back(first, last);
    return 0;
}
int no_close_range(unsigned, unsigned, unsigned) {
    errno = ENOSYS;
    return -1;
}
int record_close(int fd) {
    closed_fds.push_back(fd);
    return 0;
}

TEST(PcCloseInherited, ClosesAroundTheKeptDescriptors) {
    PcProcessCalls saved = pc_process_calls;
    closed_ranges.clear();
    pc_process_calls.close_range = record_range;
    // The 1 is dropped as a standard descriptor, and the rest become 3, 7, 12 once sorted and
    // without the duplicate. Nothing lies before 3, so the first gap is 4 to 6, and the last range
    // is open-ended from 13.
    const int keep[] = {7, 3, 12, 1, 7};
    pc_close_inherited_descriptors(keep, 5);
    pc_process_calls = saved;
    const std::vector<std::pair<unsigned, unsigned>> expected{{4, 6}, {8, 11}, {13, ~0u}};
    EXPECT_EQ(closed_ranges, expected);
}

// A failing close_range sends the function to the /proc/self/fd listing. Both pipe ends appear
// there, but only the one not kept may be closed.
TEST(PcCloseInherited, WithoutCloseRangeEveryListedDescriptorButTheKeptOnes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    PcProcessCalls saved = pc_process_calls;
    PcSysOverride restore;
    closed_fds.clear();
    pc_process_calls.close_range = no_close_range;
    pc_sys.close = record_close;
    pc_close_inherited_descriptors(&fds[0], 1);
    pc_process_calls = saved;
    EXPECT_EQ(std::count(closed_fds.begin(), closed_fds.end(), fds[0]), 0);
    EXPECT_EQ(std::count(closed_fds.begin(), closed_fds.end(), fds[1]), 1);
    EXPECT_TRUE(std::none_of(closed_fds.begin(), closed_fds.end(), [](int fd) { return fd <= 2; }));
    // The recorded closes did nothing, so both ends are still open.
    close(fds[0]);
    close(fds[1]);
}

TEST(PcExitProcess, EndsWithTheStatus) {
    // The exit happens in a child process of the test framework, so the test program itself goes
    // on.
    EXPECT_EXIT(pc_exit_process(5), testing::ExitedWithCode(5), "");
}

}  // namespace
