// The sysop's side of an end-to-end test: the real door in tmux at 80 x 25,
// driven with send-keys and read with capture-pane. A remote caller, when
// wanted, is a TCP connection that the door gets as descriptor 5 (-HANDLE 5).
#pragma once

#include <chrono>
#include <string>
#include <vector>

class SysopTerminal {
public:
    // door_dir is the working directory; the tmux server is private to this object.
    explicit SysopTerminal(std::string door_dir);
    ~SysopTerminal();
    SysopTerminal(const SysopTerminal&) = delete;
    SysopTerminal& operator=(const SysopTerminal&) = delete;

    // tmux and bash are there?
    static bool available();

    // Starts `votaria args...` on the sysop's terminal (a local session: add -LOCAL).
    bool start_local(const std::vector<std::string>& args, const std::string& env = "");
    // Starts the door for a remote caller on a socket; the caller side is ours.
    bool start_remote(const std::vector<std::string>& args, const std::string& env = "");

    std::string screen() const;
    bool sees(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // tmux send-keys words, such as "M-h", "F1", "Up", "'text' Enter".
    void keys(const std::string& keys);

    // The caller's side of a remote session.
    void caller_sends(const std::string& bytes);
    bool caller_waits_for(const std::string& text, std::size_t from = 0,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the door closed the caller's line (end of file) within the time-out.
    bool caller_line_closed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    const std::string& received() const { return received_; }

    // The door's process (found by its program and working directory), -1 when none runs.
    int door_pid() const;

    // The door's exit status once it has ended, or -1 within the time-out.
    int exit_status(std::chrono::milliseconds timeout = std::chrono::seconds(15));

private:
    bool launch(const std::string& door_command);
    bool read_caller(int timeout_ms);

    std::string door_dir_, tmux_;
    std::string received_;
    int listener_ = -1, caller_ = -1, port_ = 0;
    bool caller_eof_ = false;
};

// Runs a shell command and returns its standard output.
std::string e2e_run(const std::string& command);
// Single-quotes a word for the shell.
std::string e2e_shell_quote(const std::string& s);
