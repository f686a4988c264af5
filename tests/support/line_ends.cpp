// Stand-in lines for the line and serial tests (real descriptors made by the test).
#include "tests/support/line_ends.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

// A stream socket pair, both ends close-on-exec.
SerialTestSockets serial_test_socket_pair() {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
    return {PcFd(fds[0]), PcFd(fds[1])};
}

// Opens a pty with a cooked, echoing slave.
SerialTestPty serial_test_pty() {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    struct termios cooked {};
    cooked.c_iflag = ICRNL | IXON;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_cflag = CS8 | CREAD | HUPCL;
    cooked.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE | ECHOK;
    cooked.c_cc[VMIN] = 1;
    cooked.c_cc[VEOF] = 4;
    cfsetispeed(&cooked, B38400);
    cfsetospeed(&cooked, B38400);
    if (::openpty(&master, &slave, name, &cooked, nullptr) != 0) return {};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    return {PcFd(master), PcFd(slave), name};
}

// Saves standard input and output above descriptor 2 and puts the pipes there.
SerialTestStdio::SerialTestStdio() {
    std::fflush(stdout);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    saved_in_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    saved_out_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[0]);
    ::close(out[1]);
    keys.reset(in[1]);
    screen.reset(out[0]);
}

// Puts the original streams back.
SerialTestStdio::~SerialTestStdio() { restore(); }

// Puts the saved descriptors back on 0 and 1, once.
void SerialTestStdio::restore() {
    if (saved_in_ >= 0) {
        ::dup2(saved_in_, STDIN_FILENO);
        ::close(saved_in_);
        saved_in_ = -1;
    }
    if (saved_out_ >= 0) {
        std::fflush(stdout);
        ::dup2(saved_out_, STDOUT_FILENO);
        ::close(saved_out_);
        saved_out_ = -1;
    }
}

// Writes all bytes.
void serial_test_put(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads what is there now.
std::string serial_test_drain(int fd) {
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) break;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// End of file now, without waiting.
bool serial_test_at_end(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char byte = 0;
    return ::read(fd, &byte, 1) == 0;
}

// F_GETFL of fd.
int serial_test_flags(int fd) { return ::fcntl(fd, F_GETFL); }
