// The caller's side of an end-to-end test: the real door started as a BBS
// starts it, its line on a pty (standard input/output) or a socketpair
// (-HANDLE), and libvterm as the caller's terminal. Tests assert on what
// libvterm shows, not on raw bytes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

// How the caller's line reaches the door: standard input/output on a pty, a
// socket handed over with -HANDLE, or a serial device (a pty pair standing in
// for the modem line, opened by the door itself).
enum class LineKind { pty_stdio, socket_handle, serial_device };

struct DoorLaunch {
    std::string program;              // path of votaria
    std::string working_dir;          // the door directory
    std::vector<std::string> args;    // after the program name; "{fd}" becomes the socket's number
    LineKind line = LineKind::pty_stdio;
    std::vector<std::string> env;     // extra NAME=value entries
    std::vector<std::string> wrapper; // a command the door is started through (e.g. setpriv and its options)
    std::string error_file;           // where standard error goes ("" = /dev/null)
    bool error_to_line = false;       // standard error is the caller's line too (pty_stdio)
    // pty_stdio: the pty becomes the door's controlling terminal (as a BBS's
    // does); false leaves it an ordinary terminal, so closing it sends no SIGHUP.
    bool controlling_terminal = true;
    // A process group of its own in the test's session (as a BBS's job
    // control gives it), so a stop signal would really stop it.
    bool own_process_group = false;
};

class CallerTerminal {
public:
    CallerTerminal();
    ~CallerTerminal();
    CallerTerminal(const CallerTerminal&) = delete;
    CallerTerminal& operator=(const CallerTerminal&) = delete;

    // For LineKind::serial_device: makes the pty pair first and returns the
    // device path the door is to open ("" on failure).
    std::string make_serial_device();
    // Starts the door; false when it cannot be started.
    bool start(const DoorLaunch& launch);
    // Types bytes as the caller.
    void send(std::string_view bytes);
    // Reads what the door sent until the screen shows text or the time-out passes.
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads for a while without waiting for anything in particular.
    void pump(std::chrono::milliseconds for_how_long);
    // The screen as 25 lines of text (trailing blanks removed).
    std::string screen() const;
    std::string row(int r) const;
    // The character code of one cell (0-based row and column), as the terminal holds it.
    std::uint32_t char_at(int r, int c) const;
    // Every byte the door sent so far.
    const std::string& received() const { return received_; }
    // Waits for the door to end; its exit status, or -1 on time-out (the door is then killed).
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Reads as a BBS's pump that stops the moment the door's process has
    // ended: looks at the process before every read of at most piece bytes
    // (every 10 ms), and reads nothing after. The exit status, or -1 on
    // time-out (the door is then killed).
    int read_until_exit(std::size_t piece, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Closes the caller's end of the line (the caller hangs up).
    void hang_up();
    pid_t pid() const { return pid_; }

private:
    // Reaps the door if it has ended, or kills it once deadline has passed;
    // false while it still runs.
    bool reap_or_kill(std::chrono::steady_clock::time_point deadline);
    void feed(const char* data, std::size_t n);
    bool read_some(int timeout_ms, std::size_t most = 4096);

    VTerm* vt_ = nullptr;
    VTermScreen* vs_ = nullptr;
    int fd_ = -1;
    int device_slave_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    bool exited_ = false;
    bool killed_ = false;  // by reap_or_kill, at its deadline
    std::string received_;
};

// A door directory for a test: the shipped installation's files copied in,
// plus node directories holding drop files.
std::string e2e_make_door_dir(const std::string& root);
// The built program and the shipped data directory (set by CMake).
std::string e2e_program();

// What a run of the door printed on standard output, and its exit status (-1 when it did not exit).
struct E2eRun {
    std::string out;
    std::string err;  // standard error, when the run was asked to keep it
    int status = -1;
};
// Runs the door in dir through wrapper (may be empty; setpriv, for example),
// standard input and error on /dev/null (error kept in E2eRun::err with
// keep_error), a bare environment (PATH, TERM=dumb); extra_fd, when not -1,
// stays open in the door under its own number.
E2eRun e2e_run_door(const std::string& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& wrapper = {}, int extra_fd = -1, bool keep_error = false);
std::string e2e_data_dir();
// The 52 lines of a standard DOOR.SYS for a caller on COM1 at 38400, for tests that change a few.
std::vector<std::string> e2e_door_sys_lines(std::string_view name, int node, int minutes_left = 60,
                                            int security = 50);
// Writes a standard DOOR.SYS for a caller into dir and returns its path.
std::string e2e_write_door_sys(const std::string& dir, std::string_view name, int node,
                               int minutes_left = 60, int security = 50);
