// Descriptor-level services for the caller's line, all through pc_sys: the
// serial layer above calls these and never the system itself.
#include "door/pc/pc_line.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include "door/pc/pc_os.h"
#include "door/pc/pc_process.h"

static_assert(sizeof(struct termios) <= kPcLineModeBytes, "PcLineSaved cannot hold a terminal mode");

namespace {

// A terminal speed and its termios constant.
struct SpeedEntry {
    std::uint32_t bps;
    speed_t constant;
};

constexpr std::array<SpeedEntry, 25> kSpeeds{{
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000},
}};

// Maps a failed read or write to would_block (a transient shortage) or gone.
// EPIPE, ECONNRESET and EIO are the usual hang-ups; any other error cannot get
// better by trying again either, so it counts as the line lost rather than a
// reason to spin.
PcLineIo failed_io(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == ENOMEM)
        return {PcLineStatus::would_block, 0, 0};
    return {PcLineStatus::gone, 0, error};
}

// termios constant for a standard speed.
bool speed_constant(std::uint32_t bps, speed_t* speed) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.bps == bps) {
            *speed = entry.constant;
            return true;
        }
    }
    return false;
}

// tcsetattr retrying EINTR.
bool set_mode(int fd, const struct termios& mode) {
    for (;;) {
        if (pc_sys.tcsetattr(fd, TCSANOW, &mode) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The raw settings common to a handed-over terminal and a device.
void make_raw(struct termios* t) {
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

}  // namespace

bool pc_line_save(int fd, PcLineSaved* saved) {
    *saved = PcLineSaved{};
    saved->fd = fd;
    int flags = pc_sys.fcntl_int(fd, F_GETFL, 0);
    if (flags < 0) return false;
    saved->have_flags = true;
    saved->flags = flags;
    struct termios mode {};
    if (pc_sys.isatty(fd) == 1 && pc_sys.tcgetattr(fd, &mode) == 0) {
        std::memcpy(saved->mode, &mode, sizeof mode);
        saved->have_mode = true;
    }
    return true;
}

// Puts back the recorded mode and flags; TCSANOW so a stalled reader cannot block the exit.
void pc_line_restore(const PcLineSaved* saved) {
    if (saved == nullptr || saved->fd < 0) return;
    if (saved->have_mode) {
        struct termios mode {};
        std::memcpy(&mode, saved->mode, sizeof mode);
        set_mode(saved->fd, mode);
    }
    if (saved->have_flags) pc_sys.fcntl_int(saved->fd, F_SETFL, saved->flags);
}

// Clears HUPCL in the saved mode.
void pc_line_saved_keep_dtr(PcLineSaved* saved) {
    if (saved == nullptr || !saved->have_mode) return;
    struct termios mode {};
    std::memcpy(&mode, saved->mode, sizeof mode);
    mode.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    std::memcpy(saved->mode, &mode, sizeof mode);
}

bool pc_line_is_open(int fd) {
    if (fd < 0) return false;
    struct stat st {};
    return pc_sys.fstat(fd, &st) == 0;
}

bool pc_line_is_terminal(int fd) { return fd >= 0 && pc_sys.isatty(fd) == 1; }

bool pc_line_is_socket(int fd) {
    if (fd < 0) return false;
    struct stat st {};
    return pc_sys.fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Adds O_NONBLOCK to fd's status flags.
bool pc_line_set_nonblocking(int fd) {
    int flags = pc_sys.fcntl_int(fd, F_GETFL, 0);
    if (flags < 0) return false;
    if ((flags & O_NONBLOCK) != 0) return true;
    return pc_sys.fcntl_int(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Raw mode for a handed-over terminal, leaving its speed and character size alone.
bool pc_line_make_raw(int fd) {
    struct termios t {};
    if (pc_sys.tcgetattr(fd, &t) != 0) return false;
    make_raw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    return set_mode(fd, t);
}

// True for a speed of the table.
bool pc_line_standard_speed(std::uint32_t bps) {
    speed_t speed{};
    return speed_constant(bps, &speed);
}

// Raw device mode from UART line-control bits, with the speed when the device takes it.
bool pc_line_configure_device(int fd, const PcLineDeviceSettings& settings) {
    struct termios t {};
    if (pc_sys.tcgetattr(fd, &t) != 0) return false;
    make_raw(&t);
    // Line-control bits 0-1: word length 5 to 8; bit 2: two stop bits; bit 3
    // parity on; bit 4 even parity.
    static constexpr std::array<tcflag_t, 4> kSizes{CS5, CS6, CS7, CS8};
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | HUPCL | CRTSCTS);
    t.c_cflag |= kSizes[settings.line_control & 0x03] | CREAD | CLOCAL;
    if ((settings.line_control & 0x04) != 0) t.c_cflag |= CSTOPB;
    if ((settings.line_control & 0x08) != 0) {
        t.c_cflag |= PARENB;
        if ((settings.line_control & 0x10) == 0) t.c_cflag |= PARODD;
    }
    if (settings.hardware_flow) t.c_cflag |= CRTSCTS;
    struct termios without_speed = t;
    speed_t speed{};
    if (settings.bps != 0 && speed_constant(settings.bps, &speed)) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (set_mode(fd, t)) return true;
        // The device refused the speed: it keeps the one it had.
    }
    return set_mode(fd, without_speed);
}

// Opens a device non-blocking, without becoming its controlling process, above descriptor 2.
int pc_line_open_device(const char* path, int* error) {
    int fd;
    do {
        fd = pc_sys.open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (fd <= 2) {
        int moved = pc_sys.fcntl_int(fd, F_DUPFD_CLOEXEC, 3);
        int saved_errno = errno;
        pc_sys.close(fd);
        if (moved < 0) {
            *error = saved_errno;
            return -1;
        }
        fd = moved;
    }
    *error = 0;
    return fd;
}

void pc_line_close(int fd) {
    if (fd >= 0) pc_sys.close(fd);
}

// One non-blocking read; end of file and the hang-up errors are `gone`.
PcLineIo pc_line_read(int fd, void* buffer, std::size_t n) {
    if (n == 0) return {PcLineStatus::ok, 0, 0};
    for (;;) {
        ssize_t got = pc_sys.read(fd, buffer, n);
        if (got > 0) return {PcLineStatus::ok, static_cast<std::size_t>(got), 0};
        if (got == 0) return {PcLineStatus::gone, 0, 0};
        if (errno == EINTR) continue;
        return failed_io(errno);
    }
}

// One non-blocking write; EPIPE and the hang-up errors are `gone`.
PcLineIo pc_line_write(int fd, const void* buffer, std::size_t n) {
    if (n == 0) return {PcLineStatus::ok, 0, 0};
    for (;;) {
        ssize_t put = pc_sys.write(fd, buffer, n);
        if (put > 0) return {PcLineStatus::ok, static_cast<std::size_t>(put), 0};
        if (put == 0) return {PcLineStatus::would_block, 0, 0};
        if (errno == EINTR) continue;
        return failed_io(errno);
    }
}

// One non-blocking vectored write; the results as for pc_line_write.
PcLineIo pc_line_writev(int fd, const PcLinePiece* pieces, std::size_t count) {
    std::array<iovec, kPcLineMaxPieces> iov{};
    int used = 0;
    for (std::size_t i = 0; i < count && static_cast<std::size_t>(used) < iov.size(); ++i) {
        if (pieces[i].size == 0) continue;
        iov[static_cast<std::size_t>(used++)] = iovec{const_cast<void*>(pieces[i].data), pieces[i].size};
    }
    if (used == 0) return {PcLineStatus::ok, 0, 0};
    for (;;) {
        ssize_t put = pc_sys.writev(fd, iov.data(), used);
        if (put > 0) return {PcLineStatus::ok, static_cast<std::size_t>(put), 0};
        if (put == 0) return {PcLineStatus::would_block, 0, 0};
        if (errno == EINTR) continue;
        return failed_io(errno);
    }
}

// poll with a zero time-out, retrying EINTR, read into the four answers.
bool pc_line_ready(int read_fd, int write_fd, bool want_write, PcLineReady* ready) {
    *ready = PcLineReady{};
    pollfd fds[2] = {{read_fd, POLLIN, 0}, {write_fd, 0, 0}};
    nfds_t count = 1;
    if (write_fd == read_fd) {
        if (want_write) fds[0].events |= POLLOUT;
    } else {
        if (want_write) fds[1].events = POLLOUT;
        count = 2;
    }
    for (;;) {
        for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
        if (pc_sys.poll(fds, count, 0) >= 0) break;
        if (errno != EINTR) return false;
    }
    const short read_events = fds[0].revents;
    const short write_events = count == 2 ? fds[1].revents : fds[0].revents;
    ready->readable = (read_events & (POLLIN | POLLHUP | POLLERR)) != 0;
    // A hang-up with nothing left to read, an error, or a closed descriptor: the peer is gone.
    ready->read_gone = (read_events & (POLLERR | POLLNVAL)) != 0 ||
                       ((read_events & POLLHUP) != 0 && (read_events & POLLIN) == 0);
    ready->write_gone = count == 2 && (write_events & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    ready->hung_up = (read_events & POLLHUP) != 0;
    ready->writable = want_write && (write_events & POLLOUT) != 0;
    return true;
}

// Raises or lowers DTR.
bool pc_line_set_dtr(int fd, bool raise) {
    int bits = TIOCM_DTR;
    return pc_sys.ioctl_int(fd, raise ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

// Reads the carrier-detect bit.
bool pc_line_carrier(int fd, bool* detected) {
    int bits = 0;
    *detected = false;
    if (pc_sys.ioctl_int(fd, TIOCMGET, &bits) != 0) return false;
    *detected = (bits & TIOCM_CAR) != 0;
    return true;
}

bool pc_line_flush_output(int fd) { return pc_sys.tcflush(fd, TCOFLUSH) == 0; }

bool pc_line_flush_input(int fd) { return pc_sys.tcflush(fd, TCIFLUSH) == 0; }

// TIOCOUTQ rather than tcdrain: a line stopped by flow control would make
// tcdrain wait for good, and the exit's wait must have an end.
int pc_line_unsent(int fd) {
    int count = 0;
    if (pc_sys.ioctl_int(fd, TIOCOUTQ, &count) != 0) return -1;
    return count;
}

// Unix 98 pseudo-terminal slaves have majors 136 to 143.
bool pc_line_is_pty(int fd) {
    struct stat st{};
    if (pc_sys.fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// Shuts a socket down both ways.
bool pc_line_shutdown(int fd) { return pc_sys.shutdown(fd, SHUT_RDWR) == 0; }

// Ignores SIGPIPE for the whole process.
void pc_line_ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    pc_process_calls.sigaction(SIGPIPE, &action, nullptr);
}
