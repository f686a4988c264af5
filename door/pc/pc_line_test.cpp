// Tests of the descriptor-level line services: how read and write results map
// to the line's state, terminal modes, device settings and the modem calls,
// on real descriptors and with failures injected through pc_sys.
#include "door/pc/pc_line.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/line_ends.h"
#include "tests/support/pc_tables.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the line calls on real socket pairs and pseudo-terminals where those can show the result,
// and through replaced pc_sys entries where a failure, a device or a descriptor number has to be
// made up. A test that replaces an entry declares a PcSysOverride first, so the real calls are
// back once its scope ends. The replacement lambdas capture nothing: what they count or record
// sits in static variables, and the two named failing functions take their errno from g_error.
int g_error = 0;

ssize_t failing_read(int, void*, size_t) {
    errno = g_error;
    return -1;
}
ssize_t failing_write(int, const void*, size_t) {
    errno = g_error;
    return -1;
}

// A full queue (EAGAIN, ENOBUFS) must not look like a hang-up, or a slow caller would be dropped.
// Errors that no later attempt can cure, EBADF and ENOTCONN among them, must end the line.
TEST(PcLineIo, ErrorsMapToWouldBlockOrGone) {
    struct Case {
        int error;
        PcLineStatus status;
    };
    const Case cases[] = {
        {EAGAIN, PcLineStatus::would_block}, {EWOULDBLOCK, PcLineStatus::would_block},
        {ENOBUFS, PcLineStatus::would_block}, {EPIPE, PcLineStatus::gone},
        {ECONNRESET, PcLineStatus::gone},     {EIO, PcLineStatus::gone},
        {EBADF, PcLineStatus::gone},          {ENOTCONN, PcLineStatus::gone},
    };
    PcSysOverride restore;
    pc_sys.read = failing_read;
    pc_sys.write = failing_write;
    char buf[4] = {};
    for (const Case& c : cases) {
        g_error = c.error;
        // Descriptor 5 need not be open, because both replaced entries ignore it and fail at once.
        PcLineIo r = pc_line_read(5, buf, sizeof buf);
        PcLineIo w = pc_line_write(5, buf, sizeof buf);
        EXPECT_EQ(r.status, c.status) << c.error;
        EXPECT_EQ(w.status, c.status) << c.error;
        EXPECT_EQ(r.count, 0u);
        // The errno is compared for `gone` alone, the status for which PcLineIo defines it.
        if (c.status == PcLineStatus::gone) {
            EXPECT_EQ(r.error, c.error);
        }
    }
}

TEST(PcLineIo, EndOfFileIsGoneAndInterruptsAreRetried) {
    SerialTestSockets line = serial_test_socket_pair();
    ASSERT_TRUE(line.door.valid());
    static int interrupts = 0;
    // Set apart from the definition, because a static is initialised once and a repeated run in
    // the same process would start at 0. From 3, the write fails with EINTR three times and the
    // fourth attempt sends both bytes.
    interrupts = 3;
    PcSysOverride restore;
    pc_sys.write = [](int fd, const void* buf, size_t n) -> ssize_t {
        if (interrupts > 0) {
            --interrupts;
            errno = EINTR;
            return -1;
        }
        // Goes through pc_sys_real, since pc_sys.write is this lambda now and would call itself
        // without end.
        return pc_sys_real.write(fd, buf, n);
    };
    PcLineIo w = pc_line_write(line.door.get(), "hi", 2);
    EXPECT_EQ(w.status, PcLineStatus::ok);
    EXPECT_EQ(w.count, 2u);
    EXPECT_EQ(interrupts, 0);
    EXPECT_EQ(serial_test_drain(line.peer.get()), "hi");

    // Nothing is queued for the door at this point, so a read on a blocking descriptor would wait
    // for the peer and hang the test.
    ASSERT_TRUE(pc_line_set_nonblocking(line.door.get()));
    char buf[8];
    EXPECT_EQ(pc_line_read(line.door.get(), buf, sizeof buf).status, PcLineStatus::would_block);
    // A zero-length read moves 0 bytes just as an end of file does, yet it must come back as ok
    // and not as `gone`.
    EXPECT_EQ(pc_line_read(line.door.get(), buf, 0).status, PcLineStatus::ok);
    // The peer has already drained "hi". A socket closed with unread bytes can give ECONNRESET
    // instead of a plain end of file, and the error below would then not be 0.
    line.peer.reset();
    PcLineIo r = pc_line_read(line.door.get(), buf, sizeof buf);
    EXPECT_EQ(r.status, PcLineStatus::gone);
    EXPECT_EQ(r.error, 0);
}

TEST(PcLineIo, WritingToAClosedPeerFailsInsteadOfEndingTheProcess) {
    // Has to come before the write: the default action of SIGPIPE would end the test program. The
    // setting holds for the whole process, not just for this test.
    pc_line_ignore_sigpipe();
    SerialTestSockets line = serial_test_socket_pair();
    line.peer.reset();
    PcLineIo w = pc_line_write(line.door.get(), "x", 1);
    EXPECT_EQ(w.status, PcLineStatus::gone);
    EXPECT_EQ(w.error, EPIPE);
}

TEST(PcLineKinds, SocketTerminalAndOpenTests) {
    SerialTestSockets line = serial_test_socket_pair();
    SerialTestPty pty = serial_test_pty();
    ASSERT_TRUE(pty.slave.valid());
    EXPECT_TRUE(pc_line_is_socket(line.door.get()));
    EXPECT_FALSE(pc_line_is_terminal(line.door.get()));
    EXPECT_TRUE(pc_line_is_terminal(pty.slave.get()));
    EXPECT_FALSE(pc_line_is_socket(pty.slave.get()));
    EXPECT_TRUE(pc_line_is_open(pty.slave.get()));
    EXPECT_FALSE(pc_line_is_open(-1));
    // Duplicating and closing at once yields a number that was valid a moment ago, a different
    // case from -1. Nothing may open a descriptor before the check, as it could be given the same
    // number.
    int gone = ::dup(line.door.get());
    ::close(gone);
    EXPECT_FALSE(pc_line_is_open(gone));
}

TEST(PcLineModes, RawThenRestoredPutsBackModeAndFlags) {
    SerialTestPty pty = serial_test_pty();
    ASSERT_TRUE(pty.slave.valid());
    int fd = pty.slave.get();
    struct termios before {};
    ::tcgetattr(fd, &before);
    int flags = serial_test_flags(fd);

    PcLineSaved saved;
    // Saved before the raw and non-blocking calls; taken later, the record would hold the changed
    // state and the restore would put that back.
    ASSERT_TRUE(pc_line_save(fd, &saved));
    EXPECT_TRUE(saved.have_mode);
    ASSERT_TRUE(pc_line_make_raw(fd));
    ASSERT_TRUE(pc_line_set_nonblocking(fd));
    struct termios raw {};
    ::tcgetattr(fd, &raw);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&before));  // the speed is not ours to change

    pc_line_restore(&saved);
    struct termios after {};
    ::tcgetattr(fd, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    // Also shows that the O_NONBLOCK set above is gone again, as the status flags are restored
    // apart from the terminal mode.
    EXPECT_EQ(serial_test_flags(fd), flags);

    // A socket has flags but no terminal mode.
    SerialTestSockets line = serial_test_socket_pair();
    PcLineSaved socket_saved;
    ASSERT_TRUE(pc_line_save(line.door.get(), &socket_saved));
    EXPECT_FALSE(socket_saved.have_mode);
    EXPECT_FALSE(pc_line_save(-1, &socket_saved));
}

// The low two bits give the word length, bit 2 the second stop bit, bit 3 parity and bit 4 even
// parity. So 0x1B (binary 11011) is 8 bits with even parity, and 0x0A (binary 01010) is 7 bits
// with odd parity, because bit 4 is clear.
TEST(PcLineDevice, LineControlBitsBecomeTermiosSettings) {
    struct Case {
        std::uint8_t line_control;
        tcflag_t size;
        bool two_stop;
        bool parity;
        bool odd;
    };
    const Case cases[] = {
        {0x03, CS8, false, false, false}, {0x07, CS8, true, false, false},
        {0x1B, CS8, false, true, false},  {0x0A, CS7, false, true, true},
        {0x00, CS5, false, false, false},
    };
    // A pty forces CS8 without parity, so the settings are caught on their way in.
    static struct termios applied {};
    PcSysOverride restore;
    pc_sys.tcgetattr = [](int, struct termios* t) {
        *t = termios{};
        // Starts from a mode with parity, two stop bits, flow control and HUPCL on. The 0x03 case
        // thus passes only if the old bits are cleared, not merely if new ones are added.
        t->c_cflag = CS8 | HUPCL | PARENB | CSTOPB | CRTSCTS;
        t->c_lflag = ECHO | ICANON;
        return 0;
    };
    pc_sys.tcsetattr = [](int, int, const struct termios* t) {
        applied = *t;
        return 0;
    };
    for (const Case& c : cases) {
        PcLineDeviceSettings settings;
        settings.line_control = c.line_control;
        // Asked for in the first case only; in the others the CRTSCTS handed in by tcgetattr must
        // be taken out.
        settings.hardware_flow = c.line_control == 0x03;
        ASSERT_TRUE(pc_line_configure_device(7, settings));
        const struct termios& t = applied;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << int(c.line_control);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop) << int(c.line_control);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity) << int(c.line_control);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd) << int(c.line_control);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, settings.hardware_flow) << int(c.line_control);
        EXPECT_EQ(t.c_cflag & HUPCL, 0u);
        // Both bits are absent from the mode handed in, so configuring must have added them.
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
    }
}

TEST(PcLineDevice, SpeedIsSetWhenStandardAndKeptWhenRefused) {
    SerialTestPty pty = serial_test_pty();
    ASSERT_TRUE(pty.slave.valid());
    int fd = pty.slave.get();
    PcLineDeviceSettings settings;
    // Gives the device a known speed first, so that "kept" can be told from "set" in the two later
    // steps.
    settings.bps = 57600;
    ASSERT_TRUE(pc_line_configure_device(fd, settings));
    struct termios t {};
    ::tcgetattr(fd, &t);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));

    settings.bps = 14400;  // no such termios speed: the device keeps 57600
    ASSERT_TRUE(pc_line_configure_device(fd, settings));
    ::tcgetattr(fd, &t);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));

    // A device that refuses a speed it does not support keeps its own.
    PcSysOverride restore;
    pc_sys.tcsetattr = [](int f, int when, const struct termios* mode) {
        // Refuses just the modes that carry B9600, so another attempt with the earlier speed still
        // reaches the real call.
        if (cfgetospeed(mode) == B9600) {
            errno = EINVAL;
            return -1;
        }
        return pc_sys_real.tcsetattr(f, when, mode);
    };
    settings.bps = 9600;
    EXPECT_TRUE(pc_line_configure_device(fd, settings));
    ::tcgetattr(fd, &t);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));

    EXPECT_TRUE(pc_line_standard_speed(115200));
    // 0 means "keep the speed" in the settings, so it is not a speed itself; 56000 has no termios
    // constant.
    EXPECT_FALSE(pc_line_standard_speed(0));
    EXPECT_FALSE(pc_line_standard_speed(56000));
}

TEST(PcLineDevice, OpenedDescriptorNeverLandsOnStandardDescriptors) {
    static std::vector<int> closed;
    static int open_flags = 0;
    closed.clear();
    PcSysOverride restore;
    pc_sys.open = [](const char*, int flags, mode_t) {
        open_flags = flags;
        // Plays a process whose standard output is closed, where open() hands out 1 as the lowest
        // free number.
        return 1;
    };
    pc_sys.fcntl_int = [](int fd, int cmd, int arg) {
        // Answers 42 only to a request for a close-on-exec duplicate numbered 3 or higher; a plain
        // F_DUPFD or a lower minimum fails and shows up in the result.
        return fd == 1 && cmd == F_DUPFD_CLOEXEC && arg == 3 ? 42 : -1;
    };
    pc_sys.close = [](int fd) {
        closed.push_back(fd);
        return 0;
    };
    int error = -1;
    EXPECT_EQ(pc_line_open_device("/dev/ttyS0", &error), 42);
    EXPECT_EQ(error, 0);
    // The low descriptor must be closed once the duplicate exists, or the device would stay open
    // on standard output.
    EXPECT_EQ(closed, std::vector<int>{1});
    EXPECT_NE(open_flags & O_NOCTTY, 0);
    // Without O_NONBLOCK, opening a serial device can wait until carrier appears.
    EXPECT_NE(open_flags & O_NONBLOCK, 0);
    EXPECT_NE(open_flags & O_CLOEXEC, 0);

    pc_sys.open = [](const char*, int, mode_t) {
        errno = ENOENT;
        return -1;
    };
    EXPECT_EQ(pc_line_open_device("/dev/ttyS9", &error), -1);
    EXPECT_EQ(error, ENOENT);
}

TEST(PcLineModem, DtrAndModemBitsUseTheModemIoctls) {
    struct Call {
        unsigned long request;
        int arg;
    };
    static std::vector<Call> calls;
    calls.clear();
    PcSysOverride restore;
    pc_sys.ioctl_int = [](int, unsigned long request, int* arg) {
        // Records the argument before TIOCMGET overwrites it. For that request the incoming value
        // means nothing, so the test checks only its request code.
        calls.push_back({request, *arg});
        // CTS is set beside carrier, so the answer has to come from masking the carrier bit and
        // not from comparing the whole word.
        if (request == TIOCMGET) *arg = TIOCM_CAR | TIOCM_CTS;
        return 0;
    };
    EXPECT_TRUE(pc_line_set_dtr(9, true));
    EXPECT_TRUE(pc_line_set_dtr(9, false));
    bool carrier = false;
    EXPECT_TRUE(pc_line_carrier(9, &carrier));
    EXPECT_TRUE(carrier);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].request, static_cast<unsigned long>(TIOCMBIS));
    // The mask names DTR alone, since TIOCMBIS and TIOCMBIC change just the bits given and leave
    // RTS as it was.
    EXPECT_EQ(calls[0].arg, TIOCM_DTR);
    EXPECT_EQ(calls[1].request, static_cast<unsigned long>(TIOCMBIC));
    EXPECT_EQ(calls[1].arg, TIOCM_DTR);
    EXPECT_EQ(calls[2].request, static_cast<unsigned long>(TIOCMGET));

    pc_sys.ioctl_int = [](int, unsigned long, int*) {
        errno = ENOTTY;
        return -1;
    };
    EXPECT_FALSE(pc_line_carrier(9, &carrier));
}

TEST(PcLineSocket, ShutdownEndsTheCallForThePeer) {
    SerialTestSockets line = serial_test_socket_pair();
    ASSERT_TRUE(pc_line_shutdown(line.door.get()));
    char buf[2];
    // The peer reads an end of file although the door's descriptor is still open, which closing
    // one copy of a shared socket would not achieve.
    EXPECT_EQ(::read(line.peer.get(), buf, sizeof buf), 0);
    SerialTestPty pty = serial_test_pty();
    EXPECT_FALSE(pc_line_shutdown(pty.slave.get()));
}

TEST(PcLineReady, ReportsReadinessAndHangupWithoutWaiting) {
    SerialTestSockets line = serial_test_socket_pair();
    const int fd = line.door.get();
    PcLineReady ready{};
    ASSERT_TRUE(pc_line_ready(fd, fd, false, &ready));
    EXPECT_FALSE(ready.readable);
    EXPECT_FALSE(ready.writable) << "room to write is reported only when asked for";
    ASSERT_TRUE(pc_line_ready(fd, fd, true, &ready));
    EXPECT_TRUE(ready.writable);
    serial_test_put(line.peer.get(), "a");
    ASSERT_TRUE(pc_line_ready(fd, fd, false, &ready));
    EXPECT_TRUE(ready.readable);
    EXPECT_FALSE(ready.read_gone) << "the byte must be read first";
    char byte;
    // Takes the one waiting byte, so that readable in the last look can come only from the end of
    // file.
    ASSERT_EQ(::read(fd, &byte, 1), 1);
    line.peer.reset();
    ASSERT_TRUE(pc_line_ready(fd, fd, false, &ready));
    EXPECT_TRUE(ready.readable) << "the end of file waits to be read";
}



}  // namespace
