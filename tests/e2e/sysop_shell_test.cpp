// The sysop's shell in a whole session: the door runs in tmux (the sysop's
// terminal) with the caller on a TCP connection handed over with -HANDLE; the
// sysop presses Alt-J, works in the shell, types exit and the session goes on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/caller_terminal.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs a command and returns its standard output.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool have(const char* program) { return run(std::string("command -v ") + program + " 2>/dev/null").size() > 0; }

// Single-quotes a word for the shell.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''"; else out.push_back(c);
    }
    return out + "'";
}

// The command processor named by COMSPEC for each run.
class SysopShell : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!have("tmux") || !have("bash") || access(GetParam(), X_OK) != 0) GTEST_SKIP() << "needs tmux and bash";
        char pattern[] = "/tmp/votaria-shell-XXXXXX";
        root_ = mkdtemp(pattern);
        door_dir_ = e2e_make_door_dir(root_ + "/door");
        e2e_write_door_sys(root_ + "/node1", "Jane Caller", 1, 60, 50);
        tmux_ = "tmux -L votaria-shell-" + std::to_string(getpid()) + " ";

        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener_, 1), 0);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }

    void TearDown() override {
        if (!tmux_.empty()) run(tmux_ + "kill-server 2>/dev/null");
        if (caller_ >= 0) close(caller_);
        if (listener_ >= 0) close(listener_);
        if (!root_.empty()) fs::remove_all(root_);
    }

    // Starts the door in tmux, connected to our listener as descriptor 5.
    bool start() {
        std::string door = "exec 5<>/dev/tcp/127.0.0.1/" + std::to_string(port_) + "; " +
                           "COMSPEC=" + std::string(GetParam()) + " " + shell_quote(e2e_program()) + " -D " +
                           shell_quote(root_ + "/node1/DOOR.SYS") + " -N 1 -HANDLE 5; echo DOOR-EXITED $?; sleep 60";
        std::string command = "cd " + shell_quote(door_dir_) + " && exec bash -c " + shell_quote(door);
        run(tmux_ + "new-session -d -s door -x 80 -y 25 " + shell_quote(command));
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return false;
        caller_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return caller_ >= 0;
    }

    // Reads the caller's line until text has arrived (after from) or the time is up.
    bool caller_waits_for(const std::string& text, std::size_t from = 0,
                          std::chrono::milliseconds timeout = 10s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (received_.find(text, from) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            read_caller(static_cast<int>(left.count()));
        }
        return true;
    }

    // Reads what the door sent for a while.
    void read_caller(int timeout_ms) {
        pollfd p{caller_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return;
        char buf[4096];
        ssize_t n = read(caller_, buf, sizeof buf);
        if (n > 0) received_.append(buf, static_cast<std::size_t>(n));
    }

    std::string sysop_screen() { return run(tmux_ + "capture-pane -p -t door"); }

    // Waits until the sysop's terminal shows text, reading the caller's line meanwhile.
    bool sysop_sees(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (sysop_screen().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            read_caller(100);
        }
        return true;
    }

    void sysop_keys(const std::string& keys) { run(tmux_ + "send-keys -t door " + keys); }
    void caller_sends(const std::string& bytes) { (void)!write(caller_, bytes.data(), bytes.size()); }

    std::string root_, door_dir_, tmux_, received_;
    int listener_ = -1, caller_ = -1, port_ = 0;
};

TEST_P(SysopShell, AltJRunsTheShellAndExitReturnsToTheSession) {
    ASSERT_TRUE(start()) << sysop_screen();
    ASSERT_TRUE(caller_waits_for("Welcomes you to")) << received_;
    caller_sends(" ");
    ASSERT_TRUE(sysop_sees("Time:")) << sysop_screen();

    std::size_t mark = received_.size();
    sysop_keys("M-j");
    ASSERT_TRUE(caller_waits_for("Please wait a moment...", mark)) << received_.substr(mark);
    // The shell answers on the sysop's terminal (the output differs from the typed line).
    sysop_keys("'echo in-the-$((40+2))' Enter");
    ASSERT_TRUE(sysop_sees("in-the-42")) << sysop_screen();

    // The caller's key typed while the sysop is away is thrown away, not a quit.
    caller_sends("Q");
    sysop_keys("exit Enter");

    ASSERT_TRUE(caller_waits_for("...Thanks for waiting", mark)) << received_.substr(mark);
    ASSERT_TRUE(sysop_sees("Time: 60 mins")) << "the session screen did not come back:\n" << sysop_screen();
    EXPECT_EQ(sysop_screen().find("in-the-42"), std::string::npos) << "the shell's screen was not replaced";
    // The sysop's keyboard is the door's again: the time-up key works.
    sysop_keys("Up");
    EXPECT_TRUE(sysop_sees("Time: 61 mins")) << sysop_screen();
    std::size_t after_shell = received_.size();
    read_caller(500);
    EXPECT_EQ(received_.find("Returning you to", after_shell), std::string::npos)
        << "a key typed during the shell reached the door";

    caller_sends("Q");
    ASSERT_TRUE(caller_waits_for("Returning you to", after_shell)) << received_.substr(after_shell);
    EXPECT_TRUE(sysop_sees("DOOR-EXITED 0")) << sysop_screen();
}

INSTANTIATE_TEST_SUITE_P(Shells, SysopShell, ::testing::Values("/bin/sh", "/bin/bash"));

}  // namespace
