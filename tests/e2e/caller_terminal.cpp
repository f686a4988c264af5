// The end-to-end harness: a pty or socketpair line to the real door and
// libvterm as the caller's terminal. Test code may call the system directly.
#include "tests/e2e/caller_terminal.h"
#include "tests/support/child_output.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

// Starts a door program as a child process and plays its caller: typed bytes go out on the line,
// and what comes back is drawn by libvterm. Whatever is read passes through read_some into feed,
// which keeps the raw bytes and updates the screen that wait_for searches. The child's end can be
// noticed by wait_for as well as by the two exit waits, so they share exited_ and status_, because
// a process can be reaped just once. A serial launch needs make_serial_device before start. The
// free functions at the end prepare a door directory and DOOR.SYS, or run the door without a
// terminal.
CallerTerminal::CallerTerminal() {
    vt_ = vterm_new(25, 80);
    // With UTF-8 off, bytes above 127 are not joined into multibyte sequences.
    vterm_set_utf8(vt_, 0);
    vs_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(vs_, 1);
}

CallerTerminal::~CallerTerminal() {
    // Both tests matter: kill with a pid of -1 would signal every process the user may reach, and
    // a pid already reaped may belong to another process by now.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
    if (device_slave_ >= 0) close(device_slave_);
    vterm_free(vt_);
}

std::string CallerTerminal::make_serial_device() {
    int master = -1;
    char name[256] = {};
    if (openpty(&master, &device_slave_, name, nullptr, nullptr) != 0) return "";
    // This process keeps the slave end open, so the master does not report a hang-up while the
    // door has the device closed. Close-on-exec keeps that extra descriptor out of the door.
    fcntl(device_slave_, F_SETFD, FD_CLOEXEC);
    fd_ = master;
    return name;
}

bool CallerTerminal::start(const DoorLaunch& launch) {
    int child_fd = -1;
    if (launch.line == LineKind::serial_device) {
        if (fd_ < 0) return false;
    } else if (launch.line == LineKind::pty_stdio) {
        int master = -1, slave = -1;
        // Same 25 rows and 80 columns as the libvterm screen, so a door that asks the pty for its
        // size gets what the tests see.
        winsize ws{25, 80, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
        fd_ = master;
        child_fd = slave;
    } else {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
        fd_ = pair[0];
        child_fd = pair[1];
    }
    // Without close-on-exec the door would inherit the caller's end of its own line, and hang_up
    // would not really close it.
    fcntl(fd_, F_SETFD, FD_CLOEXEC);
    // The wrapper's words come first, so args[0] is the wrapper when there is one and the door
    // otherwise. Just an argument that is exactly "{fd}" is replaced: with child_fd 7 it becomes
    // "7".
    std::vector<std::string> args = launch.wrapper;
    args.push_back(launch.program);
    for (const std::string& a : launch.args) args.push_back(a == "{fd}" ? std::to_string(child_fd) : a);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        if (launch.line == LineKind::pty_stdio) {
            if (launch.controlling_terminal) {
                // Only a session leader without a controlling terminal can acquire one, so setsid
                // has to come before TIOCSCTTY.
                setsid();
                ioctl(child_fd, TIOCSCTTY, 0);
            }
            dup2(child_fd, 0);
            dup2(child_fd, 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(launch.error_to_line ? child_fd : devnull, 2);
            if (child_fd > 2) close(child_fd);
        } else if (launch.line == LineKind::serial_device) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        } else {
            // A socket session started without a terminal: no local screen.
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // Comes after the line's own set-up so that a named file wins over error_to_line and
        // /dev/null. If it cannot be opened, the earlier choice stays.
        if (!launch.error_file.empty()) {
            int error_fd = open(launch.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (error_fd >= 0) dup2(error_fd, 2);
        }
        if (launch.own_process_group) setpgid(0, 0);
        if (chdir(launch.working_dir.c_str()) != 0) _exit(127);
        // putenv keeps the pointer it is given, hence the copy, which lives until execv replaces
        // the process.
        for (const std::string& e : launch.env) putenv(strdup(e.c_str()));
        setenv("TERM", "xterm", 0);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers that fork copied from the test process.
        _exit(127);
    }
    // The door must hold the last copy of its end, or the caller's end would never see it close.
    if (child_fd >= 0) close(child_fd);
    return true;
}

void CallerTerminal::send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// A BBS terminal clears the screen on form feed; libvterm treats it as a line feed.
void CallerTerminal::feed(const char* data, std::size_t n) {
    // Stored before translation, so received() still shows the form feed. For "\fHi" it gains 3
    // bytes while libvterm gets 9.
    received_.append(data, n);
    std::string translated;
    translated.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] == '\f') translated += "\x1b[2J\x1b[H";
        else translated += data[i];
    }
    vterm_input_write(vt_, translated.data(), translated.size());
}

// Does one read at most. False covers a time-out, a closed line and a read error alike, so callers
// must look at the process to tell whether the door has ended.
bool CallerTerminal::read_some(int timeout_ms, std::size_t most) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd_, buf, std::min(most, sizeof buf));
    if (n <= 0) return false;
    feed(buf, static_cast<std::size_t>(n));
    return true;
}

bool CallerTerminal::wait_for(std::string_view text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Text already on the screen succeeds without reading. Rows are joined with newlines, so
        // text that wraps onto the next row is not found.
        if (screen().find(text) != std::string::npos) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (!read_some(static_cast<int>(left.count() < 50 ? left.count() : 50))) {
            int status = 0;
            // Saves the status for a later wait_exit. The search goes on, since output may still
            // be waiting in the line.
            if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                status_ = status;
            }
        }
    }
}

void CallerTerminal::pump(std::chrono::milliseconds for_how_long) {
    auto deadline = std::chrono::steady_clock::now() + for_how_long;
    while (std::chrono::steady_clock::now() < deadline) read_some(20);
}

// The first code point of the cell; 0 for an empty one.
std::uint32_t CallerTerminal::char_at(int r, int c) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vs_, VTermPos{r, c}, &cell);
    return cell.chars[0];
}

std::string CallerTerminal::row(int r) const {
    std::string out;
    for (int c = 0; c < 80; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(vs_, VTermPos{r, c}, &cell);
        std::uint32_t ch = cell.chars[0];
        // One character per cell keeps columns aligned: an empty cell gives a blank, and a code
        // outside 32 to 126 gives '?'.
        out += (ch >= 32 && ch < 127) ? static_cast<char>(ch) : (ch == 0 ? ' ' : '?');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string CallerTerminal::screen() const {
    std::string out;
    for (int r = 0; r < 25; ++r) out += row(r) + "\n";
    return out;
}

bool CallerTerminal::reap_or_kill(std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        killed_ = false;
        status_ = status;
        return true;
    }
    // Checked after waitpid, so a door that has already ended counts as an exit even when the
    // deadline has passed.
    if (std::chrono::steady_clock::now() <= deadline) return false;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
    killed_ = true;
    return true;
}

int CallerTerminal::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exited_) {
        if (reap_or_kill(deadline)) {
            if (killed_) return -1;
            break;
        }
        // Reading while waiting keeps the door from blocking on a full line. The sleep prevents a
        // busy loop when the line is closed and read_some returns at once.
        if (!read_some(20)) usleep(5000);
    }
    // Collects output the door left in the line before it ended.
    while (read_some(0)) {
    }
    // Follows the shell's convention for signals: SIGHUP, number 1, gives 129.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

int CallerTerminal::read_until_exit(std::size_t piece, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exited_) {
        if (reap_or_kill(deadline)) {
            if (killed_) return -1;
            break;
        }
        // The pause after each read sets the pace: a piece of 64 allows about 100 reads a second,
        // so at most some 6400 bytes. Pieces above 4096 are cut to that by read_some.
        if (read_some(10, piece)) usleep(10000);
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

void CallerTerminal::hang_up() {
    if (fd_ >= 0) close(fd_);
    // Makes later reads fail at once and stops the destructor from closing the descriptor again.
    fd_ = -1;
}

std::string e2e_program() { return VOTARIA_PROGRAM; }
std::string e2e_data_dir() { return VOTARIA_DATA_DIR; }

std::string e2e_make_door_dir(const std::string& root) {
    fs::create_directories(root);
    for (const auto& entry : fs::directory_iterator(e2e_data_dir())) {
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), fs::path(root) / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    }
    return root;
}

std::vector<std::string> e2e_door_sys_lines(std::string_view name, int node, int minutes_left, int security) {
    std::string n(name);
    // DOOR.SYS has no labels, so a value is known by its position alone. The time left appears
    // twice in a row, in seconds and in minutes: 60 gives "3600" and then "60".
    return {
        "COM1:", "38400", "8", std::to_string(node), "38400", "Y", "Y", "Y", "Y", n, "Springfield",
        "555-1234", "555-5678", "secret", std::to_string(security), "12", "12/01/26",
        std::to_string(minutes_left * 60), std::to_string(minutes_left), "GR", "23", "N", "", "",
        "12/31/99", "1", "Y", "0", "0", "0", "999", "12/21/26", "C:\\BBS", "C:\\BBS", "Sysop",
        n, "00:00", "Y", "N", "Y", "7", "0", "12/01/26", "00:00", "00:00", "9999", "0", "0", "0",
        "", "0", "0"};
}

std::string e2e_write_door_sys(const std::string& dir, std::string_view name, int node, int minutes_left,
                               int security) {
    fs::create_directories(dir);
    const std::vector<std::string> lines = e2e_door_sys_lines(name, node, minutes_left, security);
    std::string path = dir + "/DOOR.SYS";
    std::ofstream out(path, std::ios::binary);
    for (const std::string& l : lines) out << l << "\r\n";
    return path;
}

E2eRun e2e_run_door(const std::string& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& wrapper, int extra_fd, bool keep_error) {
    E2eRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    // Standard error goes to a file of its own, read after the door ended.
    char error_name[] = "/tmp/votaria-stderr-XXXXXX";
    // With a file instead of a second pipe, there is one stream to drain and the door cannot block
    // on unread error output.
    int error_fd = keep_error ? mkstemp(error_name) : -1;
    std::vector<std::string> words = wrapper;
    words.push_back(e2e_program());
    words.insert(words.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(error_fd >= 0 ? error_fd : null_fd, 2);
        // Descriptor flags belong to each process, so clearing close-on-exec here leaves the
        // test's own copy as it was.
        if (extra_fd >= 0) fcntl(extra_fd, F_SETFD, 0);
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        char path[] = "PATH=/usr/bin:/bin";
        char term[] = "TERM=dumb";
        char* envp[] = {path, term, nullptr};
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    // While this copy of the write end stays open, a reader of the pipe gets no end of file.
    close(fds[1]);
    run.status = child_output_collect(fds[0], pid, run.out);
    if (error_fd >= 0) {
        // Opened anew by name to read from the start, because error_fd shares its offset with the
        // door and stands where the door stopped writing.
        std::ifstream in(error_name, std::ios::binary);
        run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        close(error_fd);
        unlink(error_name);
    }
    return run;
}
