// Processes: running a program in the foreground of the sysop's terminal, the
// process-exit handler, the termination signals and the process exit.
#include "door/pc/pc_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_os.h"
#include "door/pc/pc_screen.h"

extern char** environ;

namespace {
volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_terminate = 0;
bool g_exit_handler_registered = false;
// The signal pipe: a handler writes a byte so a wait that had not begun yet still ends.
int g_signal_pipe[2] = {-1, -1};

// Adapters so the table has plain function-pointer types.
int real_atexit(void (*fn)()) { return std::atexit(fn); }
void real_exit(int status) { std::exit(status); }
int real_pipe2(int fds[2], int flags) { return ::pipe2(fds, flags); }
int real_pidfd_open(pid_t pid, unsigned flags) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags));
}

// close_range through the system call itself: older C libraries lack the wrapper.
int real_close_range(unsigned first, unsigned last, unsigned flags) {
    return static_cast<int>(::syscall(SYS_close_range, first, last, flags));
}

// How long a program gets to end after the door passed it a hang-up, before it is killed.
constexpr std::int64_t kHangupGraceMs = 2000;
// How often a wait without a way to watch the child looks at it again.
constexpr int kChildLookMs = 250;

// The signal handlers only note the signal; the kernel acts on it at its next run.
void wake_waits() {
    if (g_signal_pipe[1] < 0) return;
    const int saved = errno;
    const char byte = 1;
    ssize_t ignored = ::write(g_signal_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}
// SIGHUP's handler: notes it and wakes the wait.
void note_hangup(int) {
    g_hangup = 1;
    wake_waits();
}
// SIGTERM's handler (SIGINT's and SIGQUIT's too): notes it and wakes the wait.
void note_terminate(int) {
    g_terminate = 1;
    wake_waits();
}

// Makes the signal pipe once, both ends non-blocking and above descriptor 2.
void open_signal_pipe() {
    if (g_signal_pipe[0] >= 0) return;
    int fds[2] = {-1, -1};
    if (pc_process_calls.pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    for (int& fd : fds) {
        if (fd > 2) continue;
        const int moved = pc_sys.fcntl_int(fd, F_DUPFD_CLOEXEC, 3);
        pc_sys.close(fd);
        fd = moved;
    }
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) pc_sys.close(fds[0]);
        if (fds[1] >= 0) pc_sys.close(fds[1]);
        return;
    }
    g_signal_pipe[0] = fds[0];
    g_signal_pipe[1] = fds[1];
}

// Signals the door ignores while the program runs, so that keys typed at the
// terminal (Ctrl-C, Ctrl-\, Ctrl-Z) act on the program alone; one the door
// already handles stays handled (it only notes it), so a BBS's SIGINT still
// ends the session and is passed on to the program.
constexpr std::array<int, 3> kTerminalSignals = {SIGINT, SIGQUIT, SIGTSTP};
// Signals that would stop the door mid-session when sent from outside.
constexpr std::array<int, 3> kStopSignals = {SIGTSTP, SIGTTOU, SIGTTIN};
// Signals the child gets back in their default state before exec.
constexpr std::array<int, 9> kChildDefaultSignals = {SIGINT,  SIGQUIT, SIGTSTP, SIGTERM, SIGHUP,
                                                     SIGPIPE, SIGCHLD, SIGTTOU, SIGTTIN};

// Closes every descriptor from 3 up except keep (in the child, before exec).
void close_inherited(int keep) {
    bool closed = true;
    if (keep > 3) closed = ::syscall(SYS_close_range, 3U, static_cast<unsigned>(keep - 1), 0U) == 0;
    closed = ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0U, 0U) == 0 && closed;
    if (closed) return;
    // A kernel without close_range: close them one by one.
    long limit = ::sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536) limit = 65536;
    for (int fd = 3; fd < limit; ++fd) {
        if (fd != keep) ::close(fd);
    }
}

// The child's side of the fork: plain signals, no inherited descriptors, exec;
// on failure the errno goes back through the report pipe.
[[noreturn]] void run_child(const char* path, char* const argv[], char* const envp[], int report_fd) {
    // A process group of its own in the terminal's foreground: the terminal's
    // keys reach the program alone, and a hang-up can be passed to all of it.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTTOU, &ignore, nullptr);
    ::setpgid(0, 0);
    if (::isatty(STDIN_FILENO)) ::tcsetpgrp(STDIN_FILENO, ::getpid());
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : kChildDefaultSignals) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close_inherited(report_fd);
    pc_sys.execve(path, argv, envp);
    int err = errno;
    ssize_t ignored = ::write(report_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

// Makes the door's process group the terminal's foreground again, in case the
// program moved it (a job-control shell that did not give it back).
void take_terminal_back() {
    if (!pc_sys.isatty(STDIN_FILENO)) return;
    pid_t own = pc_process_calls.getpgrp();
    pid_t foreground = pc_process_calls.tcgetpgrp(STDIN_FILENO);
    if (foreground < 0 || foreground == own) return;
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction saved{};
    pc_process_calls.sigaction(SIGTTOU, &ignore, &saved);
    pc_process_calls.tcsetpgrp(STDIN_FILENO, own);
    pc_process_calls.sigaction(SIGTTOU, &saved, nullptr);
}

// Gives the terminal to the child's process group (the child asks for it too;
// whichever comes first wins the race harmlessly).
void give_terminal(pid_t pid) {
    if (!pc_sys.isatty(STDIN_FILENO)) return;
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction saved{};
    pc_process_calls.sigaction(SIGTTOU, &ignore, &saved);
    pc_process_calls.tcsetpgrp(STDIN_FILENO, pid);
    pc_process_calls.sigaction(SIGTTOU, &saved, nullptr);
}

// Waits for the child to end; a child stopped from the terminal is continued.
// When the line hangs up or the BBS ends the door meanwhile, the child's
// process group gets SIGHUP, and SIGKILL after a grace, so the door can end.
int wait_for_child(pid_t pid, int* exit_code) {
    PcFd child(pc_process_calls.pidfd_open(pid, 0));
    bool hung_up = false;
    std::int64_t kill_at = 0;
    // The program's own group, and the job a job-control shell runs in the
    // terminal's foreground: what the terminal's own hang-up would reach.
    std::array<pid_t, 2> groups = {pid, 0};
    auto signal_groups = [&](int sig) {
        for (pid_t group : groups)
            if (group > 0) pc_sys.kill(-group, sig);
    };
    for (;;) {
        int status = 0;
        pid_t got = pc_sys.waitpid(pid, &status, WUNTRACED | WNOHANG);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == pid) {
            if (WIFSTOPPED(status)) {
                pc_sys.kill(pid, SIGCONT);
                continue;
            }
            if (WIFEXITED(status)) {
                *exit_code = WEXITSTATUS(status);
                return 0;
            }
            if (WIFSIGNALED(status)) {
                *exit_code = 128 + WTERMSIG(status);
                return 0;
            }
            continue;
        }
        const std::int64_t now = pc_now_ms();
        if (!hung_up && (pc_hangup_signalled() || pc_terminate_signalled())) {
            hung_up = true;
            if (pc_sys.isatty(STDIN_FILENO)) {
                const pid_t foreground = pc_process_calls.tcgetpgrp(STDIN_FILENO);
                if (foreground > 0 && foreground != pid && foreground != pc_process_calls.getpgrp())
                    groups[1] = foreground;
            }
            signal_groups(SIGHUP);
            signal_groups(SIGCONT);
            kill_at = now + kHangupGraceMs;
        } else if (hung_up && kill_at != 0 && now >= kill_at) {
            signal_groups(SIGKILL);
            kill_at = 0;
        }
        // Sleep until the child changes, a signal comes, or the next look.
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        if (child) fds[count++] = pollfd{child.get(), POLLIN, 0};
        if (pc_signal_fd() >= 0 && !hung_up) fds[count++] = pollfd{pc_signal_fd(), POLLIN, 0};
        // Looks come round anyway: a child stopped from the terminal wakes no descriptor.
        const int timeout = hung_up ? kChildLookMs / 2 : kChildLookMs;
        const int ready = pc_sys.poll(fds.data(), count, timeout);
        if (ready > 0 && count > 0 && fds[count - 1].fd == pc_signal_fd() && (fds[count - 1].revents & POLLIN))
            pc_signal_drain();
    }
}
}  // namespace

const PcProcessCalls pc_process_calls_real = {
    .sigaction = ::sigaction,
    .atexit = real_atexit,
    .exit = real_exit,
    .pipe2 = real_pipe2,
    .tcgetpgrp = ::tcgetpgrp,
    .tcsetpgrp = ::tcsetpgrp,
    .getpgrp = ::getpgrp,
    .setpgid = ::setpgid,
    .pidfd_open = real_pidfd_open,
    .close_range = real_close_range,
};
PcProcessCalls pc_process_calls = pc_process_calls_real;

// Runs path on the sysop's terminal and waits for it.
int pc_run_program(const char* path, char* const argv[], char* const envp[], int* exit_code) {
    *exit_code = 0;
    int report[2] = {-1, -1};
    if (pc_process_calls.pipe2(report, O_CLOEXEC) != 0) return errno;

    pc_screen_suspend();
    std::array<struct sigaction, kTerminalSignals.size()> saved{};
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
        pc_process_calls.sigaction(kTerminalSignals[i], nullptr, &saved[i]);
        if (saved[i].sa_handler != note_terminate) pc_process_calls.sigaction(kTerminalSignals[i], &ignore, nullptr);
    }

    int result = 0;
    pid_t pid = pc_sys.fork();
    if (pid == 0) run_child(path, argv, envp, report[1]);
    pc_sys.close(report[1]);
    if (pid > 0) {
        pc_process_calls.setpgid(pid, pid);
        give_terminal(pid);
    }
    if (pid < 0) {
        result = errno;
    } else {
        int child_errno = 0;
        ssize_t n;
        do {
            n = pc_sys.read(report[0], &child_errno, sizeof child_errno);
        } while (n < 0 && errno == EINTR);
        int wait_result = wait_for_child(pid, exit_code);
        if (n == static_cast<ssize_t>(sizeof child_errno)) {
            result = child_errno != 0 ? child_errno : ENOEXEC;
            *exit_code = 0;
        } else {
            result = wait_result;
        }
    }
    pc_sys.close(report[0]);
    if (pid > 0) take_terminal_back();

    for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
        pc_process_calls.sigaction(kTerminalSignals[i], &saved[i], nullptr);
    }
    pc_screen_resume();
    return result;
}

bool pc_is_program_file(const char* path) {
    struct stat st{};
    if (path == nullptr || path[0] == '\0') return false;
    if (pc_sys.stat(path, &st) != 0) return false;
    return S_ISREG(st.st_mode);
}

char** pc_environment() { return environ; }

bool pc_register_exit_handler(void (*fn)()) {
    if (g_exit_handler_registered) return true;
    if (pc_process_calls.atexit(fn) != 0) return false;
    g_exit_handler_registered = true;
    return true;
}

// Installs the SIGHUP handler and the terminating ones (SIGTERM, SIGINT,
// SIGQUIT); no SA_RESTART, so a wait ends early. The stop signals are
// ignored: a door stopped from outside would hold the caller's line.
bool pc_install_signal_handlers() {
    open_signal_pipe();
    struct sigaction act{};
    sigemptyset(&act.sa_mask);
    act.sa_handler = note_hangup;
    bool ok = pc_process_calls.sigaction(SIGHUP, &act, nullptr) == 0;
    act.sa_handler = note_terminate;
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) ok = pc_process_calls.sigaction(sig, &act, nullptr) == 0 && ok;
    act.sa_handler = SIG_IGN;
    for (int sig : kStopSignals) ok = pc_process_calls.sigaction(sig, &act, nullptr) == 0 && ok;
    return ok;
}

// The read end of the signal pipe, -1 when there is none.
int pc_signal_fd() { return g_signal_pipe[0]; }

// Empties the signal pipe.
void pc_signal_drain() {
    if (g_signal_pipe[0] < 0) return;
    char buf[64];
    while (pc_sys.read(g_signal_pipe[0], buf, sizeof buf) > 0) {
    }
}

bool pc_hangup_signalled() { return g_hangup != 0; }

bool pc_terminate_signalled() { return g_terminate != 0; }

// Forgets the noted signals.
void pc_clear_signals() {
    g_hangup = 0;
    g_terminate = 0;
}

// Ends the process through the normal exit.
void pc_exit_now(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

void pc_exit_process(int status) {
    pc_process_calls.exit(status);
    std::_Exit(status);
}

// Closes descriptors 3 and up but the ones kept: close_range over the gaps,
// else every number /proc/self/fd lists.
void pc_close_inherited_descriptors(const int* keep, int keep_count) {
    std::vector<int> kept;
    for (int i = 0; i < keep_count; ++i)
        if (keep[i] > 2) kept.push_back(keep[i]);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

    bool done = true;
    unsigned first = 3;
    for (int fd : kept) {
        const auto upto = static_cast<unsigned>(fd);
        if (upto > first && pc_process_calls.close_range(first, upto - 1, 0) != 0) done = false;
        first = upto + 1;
    }
    if (done && pc_process_calls.close_range(first, ~0u, 0) == 0) return;

    std::vector<std::string> names;
    if (!pc_list_dir("/proc/self/fd", names)) return;
    for (const std::string& name : names) {
        char* end = nullptr;
        const long fd = std::strtol(name.c_str(), &end, 10);
        if (end == name.c_str() || *end != '\0' || fd <= 2 || fd > INT_MAX) continue;
        if (std::binary_search(kept.begin(), kept.end(), static_cast<int>(fd))) continue;
        // The listing's own descriptor is already closed: EBADF there is harmless.
        pc_sys.close(static_cast<int>(fd));
    }
}
