// A caller on a socket (-HANDLE) who stops reading in the middle of a long
// screen, so the door's socket and transmit ring fill up: a pause a flaky
// link survives loses nothing; a line that never drains is ended at the stall
// bound (or by a hang-up or termination signal at once) with the drop file
// written back and the errorlevel for the cause.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The door on one end of a socket pair with small buffers, the test's caller
// on the other; the caller reads only when told to.
class StalledCaller : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("e2e");
        drop_ = e2e_write_door_sys(root_ + "/node1", "Jane Caller", 1);
        // The warning is due a second after the last key: inside the stall.
        std::ofstream(door_dir_ + "/door.cfg", std::ios::app) << "\nInactivityTimeout 11\n";
        std::ofstream help(door_dir_ + "/vota.hlp", std::ios::binary);
        for (int i = 0; i < 4000; ++i) help << "Line " << i << " of a help screen nobody reads to the end\r\n";
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
        if (pidfd_ >= 0) close(pidfd_);
        E2eDoorTest::TearDown();
    }

    // Starts the door with its line on a socket whose buffers hold little;
    // with fast_clock, its clocks run as under e2e_fast_clock_env.
    void start(bool fast_clock = false) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        int small = 4096;
        setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        fd_ = pair[0];
        fcntl(fd_, F_SETFD, FD_CLOEXEC);
        std::string program = e2e_program();
        std::string handle = std::to_string(pair[1]);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            if (chdir(door_dir_.c_str()) != 0) _exit(127);
            setenv("TERM", "xterm", 0);
            if (fast_clock)
                for (const std::string& e : e2e_fast_clock_env()) putenv(strdup(e.c_str()));
            execl(program.c_str(), program.c_str(), "-D", drop_.c_str(), "-N", "1", "-HANDLE", handle.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pair[1]);
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        ASSERT_GE(pidfd_, 0);
    }

    // Reads what the door sends until text has arrived; false after 10 s.
    bool read_until(const std::string& text) {
        auto deadline = Clock::now() + 10s;
        while (got_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return false;
            char buf[4096];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            got_.append(buf, static_cast<std::size_t>(n));
        }
        got_.clear();
        return true;
    }

    // Types as the caller, as far as the door's side takes it.
    void type(const std::string& keys) { (void)!send(fd_, keys.data(), keys.size(), MSG_DONTWAIT | MSG_NOSIGNAL); }

    // Waits up to timeout for the door to end; its errorlevel, or -1 while it still runs.
    int wait_exit(std::chrono::milliseconds timeout) {
        pollfd p{pidfd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return -1;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // To the main menu, then the help screen, non-stop, which the caller stops reading.
    void stop_reading_in_the_help_screen() {
        ASSERT_TRUE(read_until("Welcomes you to"));
        type(" ");
        ASSERT_TRUE(read_until("Main Menu"));
        type("H");
        ASSERT_TRUE(read_until("Continue? [Y/n/=]"));
        type("=");
        // From here on nothing is read; the caller still types a little.
        type("xx");
    }

    std::string drop_;
    std::string got_;
    int fd_ = -1;
    int pidfd_ = -1;
    pid_t pid_ = -1;
};

// The bound is a minute of the door's real clock: the door runs with its
// clocks ten times as fast (libfaketime), so the minute passes in about 6 s.
TEST_F(StalledCaller, ALineThatTakesNothingEndsAtTheBoundAsLostCarrierWithTheDropFileWrittenBack) {
    ASSERT_NE(e2e_faketime_library(), "") << "libfaketime is missing (scripts/deps.sh e2e)";
    // One second of the door's clock, in the test's time.
    constexpr auto door_second = std::chrono::milliseconds(1000 / kE2eClockSpeedUp);
    std::ofstream(door_dir_ + "/door.cfg", std::ios::app) << "\nInactivityTimeout 60\n";
    start(true);
    stop_reading_in_the_help_screen();
    fs::file_time_type before = fs::last_write_time(drop_);
    const auto stalled = Clock::now();
    // Well short of the 120 s a door without the bound's setting would wait.
    EXPECT_EQ(wait_exit(90 * door_second), 1);
    EXPECT_GE(Clock::now() - stalled, 55 * door_second) << "a line that stalls for less than the bound was ended";
    EXPECT_NE(fs::last_write_time(drop_), before);
}

// This test waits real time: the caller's 12-second pause is the point.
TEST_F(StalledCaller, ATwelveSecondPauseInAThreeMegabyteScreenLosesNoLine) {
    constexpr int kLines = 40000;
    {
        std::ofstream help(door_dir_ + "/vota.hlp", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < kLines; ++i) help << "Line " << i << " of a long help screen a caller reads on after a pause in the middle of it\r\n";
    }
    ASSERT_GT(fs::file_size(door_dir_ + "/vota.hlp"), 3'000'000u);
    start();
    stop_reading_in_the_help_screen();
    ASSERT_EQ(wait_exit(12s), -1) << "the door ended during a 12-second pause";
    // Reads on: every line arrives, in order, and the session goes on.
    std::string all;
    const std::string last = "Line " + std::to_string(kLines - 1) + " ";
    auto deadline = Clock::now() + 60s;
    while (all.find(last) == std::string::npos && Clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1) continue;
        char buf[65536];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    // The first page went before the caller's "=" (read by then).
    const std::size_t first_at = all.find("Line ");
    ASSERT_NE(first_at, std::string::npos) << "nothing came after the pause";
    const int first = std::atoi(all.c_str() + first_at + 5);
    EXPECT_LE(first, 30) << "lines between the first page and the pause were lost";
    std::size_t at = 0;
    for (int i = first; i < kLines; ++i) {
        at = all.find("Line " + std::to_string(i) + " of", at);
        ASSERT_NE(at, std::string::npos) << "line " << i << " was lost";
    }
    EXPECT_EQ(wait_exit(1s), -1) << "the session ended after the caller read on";
}

TEST_F(StalledCaller, HangUpAndTerminationEndTheStalledSessionWithinFiveSeconds) {
    struct Case {
        int signal;
        int errorlevel;
    };
    for (const Case& c : {Case{SIGTERM, 6}, Case{SIGHUP, 1}, Case{SIGINT, 6}, Case{SIGQUIT, 6}}) {
        SCOPED_TRACE(c.signal);
        start();
        stop_reading_in_the_help_screen();
        fs::file_time_type before = fs::last_write_time(drop_);
        // The door fills the line and waits for room.
        ASSERT_EQ(wait_exit(2s), -1) << "the door ended before the signal";
        kill(pid_, c.signal);
        EXPECT_EQ(wait_exit(5s), c.errorlevel);
        EXPECT_NE(fs::last_write_time(drop_), before);
        close(fd_);
        fd_ = -1;
        close(pidfd_);
        pidfd_ = -1;
    }
}

}  // namespace
