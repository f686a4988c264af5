// tmux as the sysop's terminal for end-to-end tests.
#include "tests/e2e/sysop_terminal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/caller_terminal.h"

// Runs the door inside a private tmux server through shell commands and, for a remote session,
// plays the caller over a loopback TCP connection. A start call builds the door's command line and
// launch wraps it so that the exit status ends up as text on the screen. After that the waits
// poll: they capture the screen again and again until the text shows, and meanwhile move the
// caller's bytes into received_, which keeps the door's output flowing.
std::string e2e_run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string e2e_shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A quote can't stand inside single quotes, so the string is closed, an escaped quote
        // added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

namespace {
// Counts the objects of this process; together with the process id it gives each one its own tmux
// socket name.
int g_sessions = 0;
}

SysopTerminal::SysopTerminal(std::string door_dir) : door_dir_(std::move(door_dir)) {
    tmux_ = "tmux -L votaria-sysop-" + std::to_string(getpid()) + "-" + std::to_string(++g_sessions) + " ";
}

SysopTerminal::~SysopTerminal() {
    e2e_run(tmux_ + "kill-server 2>/dev/null");
    if (caller_ >= 0) close(caller_);
    if (listener_ >= 0) close(listener_);
}

bool SysopTerminal::available() {
    return !e2e_run("command -v tmux 2>/dev/null").empty() && !e2e_run("command -v bash 2>/dev/null").empty();
}

bool SysopTerminal::launch(const std::string& door_command) {
    // The marker carries the door's status to exit_status(), and the sleep keeps the pane open so
    // the last screen can still be captured.
    std::string script = door_command + "; echo DOOR-EXITED $?; sleep 120";
    // Quoted twice, as two shells read it: the script here for bash -c, the whole command in
    // launch's call for the shell that runs tmux.
    std::string command = "cd " + e2e_shell_quote(door_dir_) + " && exec bash -c " + e2e_shell_quote(script);
    e2e_run(tmux_ + "new-session -d -s door -x 80 -y 25 " + e2e_shell_quote(command));
    return true;
}

bool SysopTerminal::start_local(const std::vector<std::string>& args, const std::string& env) {
    std::string command = env + " exec " + e2e_shell_quote(e2e_program());
    for (const std::string& a : args) command += " " + e2e_shell_quote(a);
    // The parentheses confine exec to a subshell; without them the door would replace the shell
    // that has to echo the marker.
    return launch("(" + command + ")");
}

bool SysopTerminal::start_remote(const std::vector<std::string>& args, const std::string& env) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    // The port was left 0, so the system picks a free one. Listening must come before launch, or
    // the shell's connection could be refused.
    if (listen(listener_, 1) != 0) return false;
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // bash itself connects through /dev/tcp, and the door inherits descriptor 5. The shell keeps a
    // copy, so the door closing its own does not by itself give the caller end of file.
    std::string command = "exec 5<>/dev/tcp/127.0.0.1/" + std::to_string(port_) + "; " + env + " " +
                          e2e_shell_quote(e2e_program());
    for (const std::string& a : args) command += " " + e2e_shell_quote(a);
    command += " -HANDLE 5";
    launch(command);
    pollfd p{listener_, POLLIN, 0};
    // Bounds the wait to 10 s; accept4 alone would block for good if the shell never connected.
    if (poll(&p, 1, 10000) != 1) return false;
    caller_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return caller_ >= 0;
}

std::string SysopTerminal::screen() const { return e2e_run(tmux_ + "capture-pane -p -t door"); }

bool SysopTerminal::sees(const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (screen().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Reading the caller doubles as the 50 ms pause between captures.
        if (caller_ >= 0) read_caller(50);
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The words go to the shell unquoted, so literal text needs its own quotes, as in 'text' Enter.
void SysopTerminal::keys(const std::string& keys) { e2e_run(tmux_ + "send-keys -t door " + keys); }

void SysopTerminal::caller_sends(const std::string& bytes) {
    if (caller_ >= 0) (void)!write(caller_, bytes.data(), bytes.size());
}

// False means nothing came in time or the line has ended; caller_eof_ tells which. A read error
// counts as the end.
bool SysopTerminal::read_caller(int timeout_ms) {
    if (caller_ < 0 || caller_eof_) return false;
    pollfd p{caller_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    char buf[4096];
    ssize_t n = read(caller_, buf, sizeof buf);
    if (n <= 0) {
        caller_eof_ = true;
        return false;
    }
    received_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool SysopTerminal::caller_waits_for(const std::string& text, std::size_t from, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    // Searches the collected bytes from the given offset, so text split over two reads is still
    // found.
    while (received_.find(text, from) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || caller_eof_) return false;
        read_caller(static_cast<int>(left.count()));
    }
    return true;
}

bool SysopTerminal::caller_line_closed(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!caller_eof_) {
        if (std::chrono::steady_clock::now() > end) return false;
        read_caller(50);
    }
    return true;
}

int SysopTerminal::door_pid() const {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::canonical(e2e_program(), error);
    const std::filesystem::path dir = std::filesystem::canonical(door_dir_, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e;
        // A failed read gives an empty path, which would equal an empty program path; testing e
        // rules that out.
        if (std::filesystem::read_symlink(entry.path() / "exe", e) != program || e) continue;
        if (std::filesystem::read_symlink(entry.path() / "cwd", e) != dir || e) continue;
        return std::stoi(name);
    }
    return -1;
}

int SysopTerminal::exit_status(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string s = screen();
        std::size_t at = s.find("DOOR-EXITED ");
        // 12 is the marker's length: "DOOR-EXITED 2" yields 2.
        if (at != std::string::npos) return std::atoi(s.c_str() + at + 12);
        if (std::chrono::steady_clock::now() > end) return -1;
        if (caller_ >= 0) read_caller(50);
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
