// Tests of the caller's line: the port's settings and tables, and the line over
// a socket pair, pipes on standard input/output and a pty standing in for a
// device, with failures injected through pc_sys.
#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "tests/support/pc_tables.h"
#include "door/pc/pc_process.h"
#include "door/serial/line_filter.h"
#include "tests/support/manual_clock.h"
#include "tests/support/serial_line.h"
#include "tests/support/temp_dir.h"

namespace {

// The line's writes may be plain or vectored: a test that makes the line
// refuse them fails both entries with errno set to error.
int g_write_error = 0;
// Both hooks are captureless lambdas, because pc_sys holds plain function pointers, so the error
// travels through g_write_error instead of a capture. The refusal lasts until the caller's
// PcSysOverride goes out of scope; declare one before calling this, or later tests inherit the
// refusing line.
void refuse_line_writes(int error) {
    g_write_error = error;
    pc_sys.write = [](int, const void*, size_t) -> ssize_t {
        // The port tells "not now" (EAGAIN) from a dead line (EPIPE, EIO) by errno alone, so errno
        // has to be set on each call, just before the -1.
        errno = g_write_error;
        return -1;
    };
    pc_sys.writev = [](int, const struct iovec*, int) -> ssize_t {
        errno = g_write_error;
        return -1;
    };
}

// ---------------------------------------------------------------- settings

TEST(SerialSettings, CreationValues) {
    SerialPort* port = nullptr;
    ASSERT_EQ(serial_create(&port), SERIAL_OK);
    SerialTestPortGuard guard{port};
    EXPECT_EQ(port->is_open, 0);
    EXPECT_EQ(port->flow_control, 0x80);
    EXPECT_EQ(port->bps, 0u);
    EXPECT_EQ(port->port_number, 0);
    // The struct's own initialisers leave io_address and irq at 0; 0x3F8 and 4 are port 0's row of
    // the defaults table, which serial_create applies on top.
    EXPECT_EQ(port->io_address, 0x3F8);
    EXPECT_EQ(port->irq, 4);
    EXPECT_EQ(port->line_control, 3);
    EXPECT_EQ(port->receive_buffer_size, 1024);
    EXPECT_EQ(port->transmit_buffer_size, 1024);
    EXPECT_EQ(port->fifo_control, 0x81);
    EXPECT_EQ(port->method, SERIAL_METHOD_AUTOMATIC);
    EXPECT_EQ(port->idle_function, nullptr);
    EXPECT_EQ(port->handle, -1);
    EXPECT_EQ(port->device[0], '\0');
}

TEST(SerialSettings, DefaultsByPortNumber) {
    struct Case {
        std::uint8_t number;
        std::uint16_t address;
        std::uint8_t irq;
    };
    // Ports 0 to 7 have a row of their own. Numbers past the table, here 8 and 200, get address 0
    // with interrupt 3, and address 0 is what later makes opening method 2 without a named device
    // fail with SERIAL_NO_ADDRESS.
    const Case cases[] = {
        {0, 0x3F8, 4},  {1, 0x2F8, 3},  {2, 0x3E8, 4},  {3, 0x2E8, 3}, {4, 0x4220, 3},
        {5, 0x4228, 3}, {6, 0x5220, 3}, {7, 0x5228, 3}, {8, 0, 3},     {200, 0, 3},
    };
    SerialPort* port = nullptr;
    ASSERT_EQ(serial_create(&port), SERIAL_OK);
    SerialTestPortGuard guard{port};
    for (const Case& c : cases) {
        // Values that no row contains go in first, so a row passes only when
        // serial_set_port_number writes both fields. Ports 3 to 8 all expect interrupt 3, and a
        // value left from the row before would otherwise hide a missing store.
        serial_set_address(port, 0x1234);
        serial_set_irq(port, 9);
        ASSERT_EQ(serial_set_port_number(port, c.number), SERIAL_OK);
        EXPECT_EQ(port->port_number, c.number);
        EXPECT_EQ(port->io_address, c.address) << "port " << int(c.number);
        EXPECT_EQ(port->irq, c.irq) << "port " << int(c.number);
    }
}

TEST(SerialSettings, SpeedCodesAndDivisors) {
    struct Case {
        std::uint32_t bps;
        int code;
        std::uint16_t divisor;
    };
    // The two columns are independent: 57600 has divisor 115200 / 57600 = 2 but no speed code.
    // 56000 goes in twice with a remainder, so its divisor is 0; 230400 is above 115200 and gives
    // 0 too; and 0 bps must be caught before the division. The code for 19200 is 0x00, which is
    // why an unknown speed is -1 and not 0.
    const Case cases[] = {
        {300, 0x40, 384},  {600, 0x60, 192}, {1200, 0x80, 96}, {2400, 0xA0, 48},
        {4800, 0xC0, 24},  {9600, 0xE0, 12}, {19200, 0x00, 6}, {38400, 0x20, 3},
        {57600, -1, 2},    {14400, -1, 8},   {115200, -1, 1},  {110, -1, 0},
        {0, -1, 0},        {230400, -1, 0},  {56000, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serial_speed_code(c.bps), c.code) << c.bps;
        EXPECT_EQ(serial_divisor(c.bps), c.divisor) << c.bps;
    }
}

TEST(SerialSettings, SettersStoreTheirValues) {
    SerialPort* port = nullptr;
    ASSERT_EQ(serial_create(&port), SERIAL_OK);
    SerialTestPortGuard guard{port};
    auto idle = [] {};
    EXPECT_EQ(serial_set_address(port, 0x2E8), SERIAL_OK);
    EXPECT_EQ(serial_set_irq(port, 10), SERIAL_OK);
    EXPECT_EQ(serial_set_bps(port, 57600), SERIAL_OK);
    EXPECT_EQ(serial_set_flow_control(port, 0x02), SERIAL_OK);
    EXPECT_EQ(serial_set_receive_buffer(port, 256), SERIAL_OK);
    EXPECT_EQ(serial_set_transmit_buffer(port, 3072), SERIAL_OK);
    EXPECT_EQ(serial_set_fifo(port, 0x41), SERIAL_OK);
    EXPECT_EQ(serial_set_method(port, 2), SERIAL_OK);
    // The unary plus turns the captureless lambda into an ordinary function pointer, the type the
    // field stores and the later comparison needs.
    EXPECT_EQ(serial_set_idle_function(port, +idle), SERIAL_OK);
    EXPECT_EQ(serial_set_handle(port, 7), SERIAL_OK);
    EXPECT_EQ(port->io_address, 0x2E8);
    EXPECT_EQ(port->irq, 10);
    EXPECT_EQ(port->bps, 57600u);
    EXPECT_EQ(port->flow_control, 0x02);
    EXPECT_EQ(port->receive_buffer_size, 256);
    EXPECT_EQ(port->transmit_buffer_size, 3072);
    EXPECT_EQ(port->fifo_control, 0x41);
    EXPECT_EQ(port->idle_function, +idle);
    EXPECT_EQ(port->handle, 7);
    std::uint16_t method = 0;
    EXPECT_EQ(serial_get_method(port, &method), SERIAL_OK);
    EXPECT_EQ(method, 2);

    // A device name longer than the field is cut, never overrun.
    std::string long_name(200, 'd');
    serial_set_device(port, long_name.c_str());
    // The field has 80 bytes, so 79 of the 200 letters are kept and the last byte stays for the
    // closing NUL.
    EXPECT_EQ(std::string(port->device), long_name.substr(0, sizeof port->device - 1));
    serial_set_device(port, nullptr);
    EXPECT_EQ(port->device[0], '\0');
    // -5 is stored as -1, the one value that stands for standard input/output, so a drop file's or
    // command line's negative number cannot be taken for a descriptor.
    serial_set_handle(port, -5);
    EXPECT_EQ(port->handle, -1);
}

TEST(SerialSettings, NullAndClosedPortsAreRefusedQuietly) {
    // Both results start at 0x55 so that the checks for 0 show that a refused call still writes
    // its output. Callers may then read carrier or count without looking at the status first.
    std::uint8_t carrier = 0x55;
    std::uint16_t count = 0x55;
    std::uint8_t byte = 0;
    EXPECT_NE(serial_open(nullptr), SERIAL_OK);
    EXPECT_NE(serial_carrier(nullptr, &carrier), SERIAL_OK);
    EXPECT_EQ(carrier, 0);
    EXPECT_NE(serial_send(nullptr, 'x'), SERIAL_OK);
    serial_service(nullptr);

    SerialPort* port = nullptr;
    ASSERT_EQ(serial_create(&port), SERIAL_OK);
    SerialTestPortGuard guard{port};
    // Never opened: close only clears is_open, and nothing waits or hangs.
    EXPECT_EQ(serial_close(port), SERIAL_OK);
    EXPECT_NE(serial_send_block(port, "abc", 3), SERIAL_OK);
    // This asks to wait (last argument 1). On a closed port no byte can ever come, so the call has
    // to fail at once; a wait here would hang the test.
    EXPECT_NE(serial_receive(port, &byte, 1), SERIAL_OK);
    EXPECT_NE(serial_output_pending(port, &count), SERIAL_OK);
    EXPECT_EQ(count, 0);
    EXPECT_NE(serial_carrier(port, &carrier), SERIAL_OK);
    EXPECT_EQ(carrier, 0);
}

// ---------------------------------------------------------------- opening

TEST(SerialOpen, ResultsForLinesThatCannotBeServed) {
    TempDir dir;
    std::string regular = dir.write("not-a-tty", "x");
    // Opening and closing /dev/null yields a number that is known to be a closed descriptor. The
    // kernel hands out the lowest free number, so nothing that stays open may be opened before the
    // "closed handle" case has run.
    int closed_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(closed_fd);

    struct Case {
        const char* name;
        std::uint16_t method;
        int handle;
        std::uint8_t port_number;
        std::string device;
        std::int16_t receive_size;
        std::uint16_t result;
    };
    // Each row breaks one thing. Port 8 has address 0 and no device name, which gives 6; a named
    // device that is missing or is no terminal gives 7; a dead handle and the unknown method 5
    // both give 1. A ring size of 0 or -3 is refused as lack of memory, before a negative size
    // could turn into a huge unsigned one.
    const Case cases[] = {
        {"port 8 has no address", 2, -1, 8, "", 64, SERIAL_NO_ADDRESS},
        {"missing device", 2, -1, 0, dir.path() + "/ttyNone", 64, SERIAL_NO_UART},
        {"device that is no terminal", 2, -1, 0, regular, 64, SERIAL_NO_UART},
        {"closed handle", 1, closed_fd, 0, "", 64, SERIAL_NO_METHOD},
        {"unknown method", 5, -1, 0, "", 64, SERIAL_NO_METHOD},
        {"ring of no bytes", 1, -1, 0, "", 0, SERIAL_NO_MEMORY},
        {"negative ring size", 1, -1, 0, "", -3, SERIAL_NO_MEMORY},
    };
    for (const Case& c : cases) {
        SerialTestPortGuard guard{serial_test_port(c.handle, c.receive_size)};
        SerialPort* port = guard.port;
        serial_set_port_number(port, c.port_number);
        serial_set_device(port, c.device.c_str());
        serial_set_method(port, c.method);
        EXPECT_EQ(serial_open(port), c.result) << c.name;
        // A failed open must leave the port closed, so that a caller can change the settings and
        // try again without calling serial_close first.
        EXPECT_EQ(port->is_open, 0) << c.name;
    }
}

TEST(SerialOpen, DeviceRefusedForPermissionsIsNoAccess) {
    PcSysOverride restore;
    // The hook answers in place of the system, so the outcome does not depend on the machine
    // having a /dev/ttyS0 or on who runs the tests. A refusal for permissions gives 1, unlike the
    // 7 of a device that does not exist.
    pc_sys.open = [](const char*, int, mode_t) -> int {
        errno = EACCES;
        return -1;
    };
    SerialTestPortGuard guard{serial_test_port(-1)};
    serial_set_device(guard.port, "/dev/ttyS0");
    EXPECT_EQ(serial_open(guard.port), SERIAL_NO_METHOD);
}

TEST(SerialOpen, AutomaticChoiceIsTheHandedOverLineUnlessADeviceIsNamed) {
    SerialTestSockets line = serial_test_socket_pair();
    SerialTestPty pty = serial_test_pty();
    ASSERT_TRUE(line.door.valid());
    ASSERT_TRUE(pty.slave.valid());

    SerialTestPortGuard handed{serial_test_port(line.door.get())};
    serial_set_port_number(handed.port, 0);  // a drop file's COM1 is no reason to open /dev/ttyS0
    // The open replaces the automatic method with the one it chose, and serial_get_method then
    // reports 1 or 2 instead of 0. Later calls depend on that, since pending and waiting counts
    // are reported differently for the two methods.
    ASSERT_EQ(serial_open(handed.port), SERIAL_OK);
    std::uint16_t method = 0;
    serial_get_method(handed.port, &method);
    EXPECT_EQ(method, SERIAL_METHOD_HANDED_OVER);

    SerialTestPortGuard device{serial_test_port(-1)};
    serial_set_device(device.port, pty.slave_name.c_str());
    ASSERT_EQ(serial_open(device.port), SERIAL_OK);
    serial_get_method(device.port, &method);
    EXPECT_EQ(method, SERIAL_METHOD_DEVICE);
}

// ---------------------------------------------------------------- the handed-over line

// A port opened on the door's end of a socket pair.
class HandedOverLine : public ::testing::Test {
protected:
    void SetUp() override {
        line = serial_test_socket_pair();
        ASSERT_TRUE(line.door.valid());
        // Both rings hold 64 bytes. With flow control on, as here, reading stops at 64 * 3 / 4 =
        // 48 bytes and resumes at 64 / 4 = 16; tests that send more than 48 bytes rely on these
        // marks.
        guard.port = serial_test_port(line.door.get(), 64, 64);
        ASSERT_EQ(serial_open(guard.port), SERIAL_OK);
        port = guard.port;
    }

    // Takes every byte waiting, without waiting.
    std::string receive_all() {
        std::string got;
        std::uint8_t byte = 0;
        while (serial_receive(port, &byte, 0) == SERIAL_OK) got.push_back(static_cast<char>(byte));
        return got;
    }

    std::uint8_t carrier() {
        // 0xEE is neither of the two legal answers, so a serial_carrier that forgot to write its
        // result would fail both the 0x80 and the 0 checks.
        std::uint8_t value = 0xEE;
        serial_carrier(port, &value);
        return value;
    }

    // Members are destroyed in reverse order: the guard goes before the sockets, so the port is
    // still dealing with an open descriptor when it is let go, and the clock outlives both. Keep
    // this order when adding members.
    ManualClock clock;
    SerialTestSockets line;
    SerialTestPortGuard guard;
    SerialPort* port = nullptr;
};

// While a screen file holds its lines, the kernel's checks (carrier, a key
// taken without waiting) read the line once per service interval, not at
// every run; without the hold a check with nothing queued looks at once.
TEST_F(HandedOverLine, HeldOutputMakesTheChecksServeTheLineInBursts) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "not held");
        serial_hold_output(port, held);
        // The manual clock stands still from here on, so the checks below fall into the same
        // service interval until the test moves the time itself.
        serial_service(port);  // the last service is now
        ASSERT_EQ(write(line.peer.get(), "k", 1), 1);
        EXPECT_EQ(carrier(), 0x80);
        std::uint8_t byte = 0;
        // With the hold, neither the carrier check nor this receive reads the descriptor, and the
        // byte stays in the socket. Without it the check has already looked, and the key is in the
        // ring.
        EXPECT_EQ(serial_receive(port, &byte, 0), held ? SERIAL_NOTHING : SERIAL_OK);
        // Five milliseconds are enough to make the next service due, so the interval must not grow
        // beyond that without changing this test.
        clock.advance_ms(5);
        EXPECT_EQ(carrier(), 0x80);
        if (held) {
            EXPECT_EQ(serial_receive(port, &byte, 0), SERIAL_OK);
        }
        EXPECT_EQ(byte, 'k');
        EXPECT_EQ(serial_receive(port, &byte, 0), SERIAL_NOTHING);
    }
    serial_hold_output(port, false);
    serial_hold_output(nullptr, true);  // no port: nothing to tell
}

// Output is served in bursts, but the first block after the caller sent
// something (a key's echo) leaves at once: the caller is waiting for it.
TEST_F(HandedOverLine, TheFirstAnswerToInputLeavesAtOnceTheRestInABurst) {
    // Traced: after a key, "k" leaves inside serial_send_block and "rest" waits for the next
    // service. Without a key nothing is owed to the caller, both blocks wait, and five
    // milliseconds later they leave together as "krest".
    for (bool key_first : {true, false}) {
        SCOPED_TRACE(key_first ? "after a key" : "without a key");
        serial_service(port);  // the last service is now: nothing is due
        if (key_first) {
            serial_test_put(line.peer.get(), "k");
            std::uint8_t byte = 0;
            ASSERT_EQ(serial_receive(port, &byte, 0), SERIAL_OK);
            EXPECT_EQ(byte, 'k');
        }
        ASSERT_EQ(serial_send_block(port, "k", 1), SERIAL_OK);
        EXPECT_EQ(serial_test_drain(line.peer.get()), key_first ? "k" : "");
        ASSERT_EQ(serial_send_block(port, "rest", 4), SERIAL_OK);
        EXPECT_EQ(serial_test_drain(line.peer.get()), "");
        clock.advance_ms(5);
        serial_service(port);
        EXPECT_EQ(serial_test_drain(line.peer.get()), key_first ? "rest" : "krest");
    }
}

// A key costs the service one read: a read that does not fill the ring has
// emptied the line. After a hang-up it reads on, to the end of file.
TEST_F(HandedOverLine, AKeyTakesOneReadAndAHangUpIsStillSeen) {
    // The hook cannot capture, so the counter is a static. A static is initialised only once,
    // hence the separate reset to 0 before the part that counts.
    static int reads = 0;
    PcSysOverride restore;
    pc_sys.read = [](int fd, void* buf, size_t n) -> ssize_t {
        ++reads;
        return pc_sys_real.read(fd, buf, n);
    };
    reads = 0;
    serial_test_put(line.peer.get(), "k");
    serial_service(port);
    // One byte came back where the ring had room for many, which proves the socket was empty. A
    // second read would only return EAGAIN and cost a system call for every key.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(carrier(), 0x80);
    EXPECT_EQ(receive_all(), "k");

    serial_test_put(line.peer.get(), "bye");
    line.peer.reset();
    // This one service has to take "bye" and also reach the end of file behind it. A short read
    // alone is not allowed to end the loop once the peer has hung up, or the lost carrier would be
    // noticed a turn late.
    serial_service(port);
    EXPECT_EQ(port->line.receive.count, 3);
    // Setting gone leaves the receive ring alone: the three bytes are still counted and can still
    // be read.
    EXPECT_TRUE(port->line.gone);
    EXPECT_EQ(receive_all(), "bye");
}

// The kernel takes received bytes right after its carrier check. A check whose
// read emptied the line needs no second look before the next wait; one whose
// read filled the ring left bytes behind, and those must still be taken.
TEST_F(HandedOverLine, TheReceiveAfterACarrierCheckLooksAgainOnlyWhenBytesMayBeLeft) {
    static int polls = 0;
    PcSysOverride restore;
    pc_sys.poll = [](struct pollfd* fds, nfds_t n, int timeout) {
        ++polls;
        return pc_sys_real.poll(fds, n, timeout);
    };
    struct Case { const char* name; std::size_t sent; bool looks_again; };
    // One byte is emptied by the carrier's look, so the receives need no poll. Of 100 bytes the
    // look takes 48, the high-water mark of the 64-byte ring, and 52 stay in the socket; the
    // receives must then look again to fetch them.
    const Case cases[] = {
        {"a key", 1, false},
        {"more than the ring holds", 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sent(c.sent, 'x');
        serial_test_put(line.peer.get(), sent);
        EXPECT_EQ(carrier(), 0x80);
        // The carrier check may poll on its own account. Resetting afterwards leaves only the
        // polls made by the receives.
        polls = 0;
        std::string got;
        std::uint8_t byte = 0;
        while (serial_receive_after_carrier(port, &byte) == SERIAL_OK) got.push_back(static_cast<char>(byte));
        EXPECT_EQ(got, sent);
        EXPECT_EQ(polls > 0, c.looks_again) << polls;
    }
    // A key that came after the check is the next look's, not lost.
    EXPECT_EQ(carrier(), 0x80);
    serial_test_put(line.peer.get(), "k");
    std::uint8_t byte = 0;
    // The answer rests on what the carrier check saw, not on the socket, so a fresh key is
    // reported as nothing. The ordinary receives that follow do look, so the delay lasts one turn
    // at most.
    EXPECT_EQ(serial_receive_after_carrier(port, &byte), SERIAL_NOTHING);
    EXPECT_EQ(receive_all(), "k");
    EXPECT_EQ(serial_receive_after_carrier(nullptr, &byte), SERIAL_NO_METHOD);
}

TEST_F(HandedOverLine, EveryByteValuePassesUnchangedBothWays) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // 256 bytes do not fit the 64-byte transmit ring, so the send has to pass bytes on to the
    // socket while it is still queuing. The service turns after it deliver whatever is left in the
    // ring.
    ASSERT_EQ(serial_send_block(port, all.data(), static_cast<std::uint16_t>(all.size())), SERIAL_OK);
    for (int turn = 0; turn < 10; ++turn) serial_service(port);
    EXPECT_EQ(serial_test_drain(line.peer.get()), all);

    // The space after \x03 is needed: a hex escape runs on through every hex digit, and the "ca"
    // of "caller" would become part of it.
    static constexpr char kTyped[] = "\x1b[A\r\n\x00\xff\x03 caller";
    // The explicit length keeps the NUL in the middle of the text; building the string from the
    // pointer alone would stop there.
    std::string typed(kTyped, sizeof kTyped);  // the closing NUL travels too
    serial_test_put(line.peer.get(), typed);
    std::string got;
    for (int turn = 0; turn < 10 && got.size() < typed.size(); ++turn) got += receive_all();
    EXPECT_EQ(got, typed);
}

TEST_F(HandedOverLine, ReportsWaitingAndPendingAsTheDriverDid) {
    std::uint16_t waiting = 1;
    std::uint8_t byte = 0;
    EXPECT_EQ(serial_input_waiting(port, &waiting), SERIAL_OK);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(serial_receive(port, &byte, 0), SERIAL_NOTHING);

    serial_test_put(line.peer.get(), "ab");
    EXPECT_EQ(serial_input_waiting(port, &waiting), SERIAL_OK);
    // Two bytes are waiting, yet a handed-over line answers 0xFFFF: the value is a flag and must
    // not be used as a count. Method 2 reports real counts.
    EXPECT_EQ(waiting, 0xFFFF);
    EXPECT_EQ(receive_all(), "ab");

    std::uint16_t pending = 1;
    serial_send(port, 'z');
    EXPECT_EQ(serial_output_pending(port, &pending), SERIAL_OK);
    EXPECT_EQ(pending, 0);
    {
        PcSysOverride restore;
        refuse_line_writes(EAGAIN);
        serial_send(port, 'y');
        EXPECT_EQ(serial_output_pending(port, &pending), SERIAL_OK);
        EXPECT_EQ(pending, 0xFFFF);
    }
    // Asking for the pending output also serves the line. Writes work again here, so "y" leaves
    // during this very call and the answer drops from 0xFFFF to 0 with no other call between.
    EXPECT_EQ(serial_output_pending(port, &pending), SERIAL_OK);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(serial_test_drain(line.peer.get()), "zy");
}

TEST_F(HandedOverLine, CarrierStaysUntilThePeerCloses) {
    EXPECT_EQ(carrier(), 0x80);
    serial_test_put(line.peer.get(), "bye");
    line.peer.reset();
    // What arrived before the hang-up can still be read.
    EXPECT_EQ(carrier(), 0);
    EXPECT_EQ(receive_all(), "bye");
}

TEST_F(HandedOverLine, WriteAndReadErrorsMeanTheLineIsGone) {
    struct Case {
        const char* name;
        bool on_write;
        int error;
        bool gone;
    };
    // Only EAGAIN leaves the carrier up, in both directions, since it means "not now". The other
    // errors mean that the descriptor will not work again.
    const Case cases[] = {
        {"EPIPE on write", true, EPIPE, true},
        {"ECONNRESET on write", true, ECONNRESET, true},
        {"EIO on write", true, EIO, true},
        {"EAGAIN on write", true, EAGAIN, false},
        {"EIO on read", false, EIO, true},
        {"ECONNRESET on read", false, ECONNRESET, true},
        {"EAGAIN on read", false, EAGAIN, false},
    };
    static int injected = 0;
    for (const Case& c : cases) {
        // Every case gets its own socket pair and port, because a line once marked as gone stays
        // so until it is opened again.
        SerialTestSockets pair = serial_test_socket_pair();
        SerialTestPortGuard local{serial_test_port(pair.door.get())};
        ASSERT_EQ(serial_open(local.port), SERIAL_OK);
        std::uint8_t value = 0;
        {
            PcSysOverride restore;
            injected = c.error;
            if (c.on_write) {
                refuse_line_writes(injected);
                serial_send(local.port, 'x');
            } else {
                serial_test_put(pair.peer.get(), "k");
                pc_sys.read = [](int, void*, size_t) -> ssize_t {
                    errno = injected;
                    return -1;
                };
            }
            // This has to run while the hook is still in place. The send may only have queued its
            // byte, and the failing write or read then happens in the service that the carrier
            // check performs.
            serial_carrier(local.port, &value);
        }
        EXPECT_EQ(value, c.gone ? 0 : 0x80) << c.name;
    }
}

TEST_F(HandedOverLine, InterruptedCallsAreRetried) {
    static int interrupts = 0;
    // Two interruptions are used up within a single serial_receive: the read is repeated on the
    // spot, and the caller sees the byte instead of SERIAL_NOTHING. An interrupted call must not
    // count as an error either, so the carrier stays up.
    interrupts = 2;
    PcSysOverride restore;
    pc_sys.read = [](int fd, void* buf, size_t n) -> ssize_t {
        if (interrupts > 0) {
            --interrupts;
            errno = EINTR;
            return -1;
        }
        return pc_sys_real.read(fd, buf, n);
    };
    serial_test_put(line.peer.get(), "q");
    std::uint8_t byte = 0;
    EXPECT_EQ(serial_receive(port, &byte, 0), SERIAL_OK);
    EXPECT_EQ(byte, 'q');
    EXPECT_EQ(interrupts, 0);
    EXPECT_EQ(carrier(), 0x80);
}

// The door's signal handlers for one test. They only note signals; the old
// ones go back afterwards so the test program can still be stopped from outside.
struct DoorSignalHandlers {
    struct sigaction old_hup {};
    struct sigaction old_term {};
    bool installed = false;
    // The old handlers are read first, because installing the door's own replaces them and they
    // could not be found again for the destructor.
    DoorSignalHandlers() {
        ::sigaction(SIGHUP, nullptr, &old_hup);
        ::sigaction(SIGTERM, nullptr, &old_term);
        installed = pc_install_signal_handlers();
    }
    // Handlers go back first and the noted signals are cleared last, so a signal noted up to the
    // moment of the change does not show up as a lost carrier in the next test.
    ~DoorSignalHandlers() {
        ::sigaction(SIGHUP, &old_hup, nullptr);
        ::sigaction(SIGTERM, &old_term, nullptr);
        pc_clear_signals();
    }
    // A copy would put the handlers back a second time, at a moment when other ones may be in
    // place.
    DoorSignalHandlers(const DoorSignalHandlers&) = delete;
    DoorSignalHandlers& operator=(const DoorSignalHandlers&) = delete;
};

TEST_F(HandedOverLine, HangupSignalIsLostCarrier) {
    DoorSignalHandlers handlers;
    ASSERT_TRUE(handlers.installed);
    EXPECT_EQ(carrier(), 0x80);
    // std::raise returns only after the handler has run, so the signal is noted before the next
    // check. The socket itself is still connected, which is why the carrier returns once the
    // signal is cleared.
    std::raise(SIGHUP);
    EXPECT_EQ(carrier(), 0);
    pc_clear_signals();
    EXPECT_EQ(carrier(), 0x80);
}

TEST_F(HandedOverLine, LoweringDtrShutsTheSocketDownAfterSendingWhatIsQueued) {
    serial_send_block(port, "last words", 10);
    // Lowering DTR must write out the transmit ring before it shuts the socket down. In the
    // reverse order the ten bytes could no longer be sent, and the caller would miss the goodbye
    // text.
    ASSERT_EQ(serial_set_dtr(port, 0), SERIAL_OK);
    EXPECT_EQ(carrier(), 0);
    EXPECT_EQ(serial_test_drain(line.peer.get()), "last words");
    EXPECT_TRUE(serial_test_at_end(line.peer.get()));  // end of file: the call is over
    serial_set_dtr(port, 1);
    EXPECT_EQ(carrier(), 0);  // a shut socket does not come back
}

TEST_F(HandedOverLine, SendingToAGoneCallerDoesNotHang) {
    line.peer.reset();
    static int idle_runs = 0;
    idle_runs = 0;
    serial_set_idle_function(port, [] { ++idle_runs; });
    std::string big(5000, 'x');
    // The first write fails and marks the line as gone; the rest of the 5000 bytes is then dropped
    // instead of waiting for room in a 64-byte ring. The status is still SERIAL_OK, so a sender
    // learns of the loss from serial_carrier, not from here.
    EXPECT_EQ(serial_send_block(port, big.data(), static_cast<std::uint16_t>(big.size())), SERIAL_OK);
    EXPECT_EQ(serial_send(port, 'y'), SERIAL_OK);
    std::uint16_t pending = 1;
    serial_output_pending(port, &pending);
    EXPECT_EQ(pending, 0);
    // A sender that waited for room on the dead line would run the idle function again and again;
    // a handful of runs is the allowance for noticing the hang-up.
    EXPECT_LT(idle_runs, 5);
}

TEST_F(HandedOverLine, ReceiveWaitsRunningTheIdleFunction) {
    static int runs = 0;
    static int peer_fd = -1;
    runs = 0;
    peer_fd = line.peer.get();
    // The kernel stands in: on its third run the caller types.
    serial_set_idle_function(port, [] {
        if (++runs == 3) serial_test_put(peer_fd, "K");
    });
    std::uint8_t byte = 0;
    EXPECT_EQ(serial_receive(port, &byte, 1), SERIAL_OK);
    EXPECT_EQ(byte, 'K');
    // The key is put on the line during the third run and taken before a fourth, so the line is
    // looked at again after every run of the idle function.
    EXPECT_EQ(runs, 3);
    EXPECT_GE(clock.idle_calls(), 2u);  // it gave up the processor between runs
}

TEST_F(HandedOverLine, ReceiveWaitEndsWhenTheCallerGoesAway) {
    static int runs = 0;
    // The idle function takes no argument, so it reaches the fixture's socket through this static
    // pointer, set anew for each run of the test.
    static PcFd* peer = nullptr;
    runs = 0;
    peer = &line.peer;
    serial_set_idle_function(port, [] {
        if (++runs == 2) peer->reset();
    });
    std::uint8_t byte = 0;
    // Although a wait was asked for, the result can be SERIAL_NOTHING: it means that the wait
    // ended without a byte. Callers must not read the byte on the strength of having asked to
    // wait.
    EXPECT_EQ(serial_receive(port, &byte, 1), SERIAL_NOTHING);
    EXPECT_LE(runs, 3);
}

TEST_F(HandedOverLine, FullTransmitRingRunsTheKernelUntilTheLineTakesBytes) {
    static int runs = 0;
    static bool stalled = true;
    static int refusals = 0;
    runs = 0;
    stalled = true;
    refusals = 0;
    PcSysOverride restore;
    // Both write hooks share one refusal counter, so the limit of 1000 holds whichever entry the
    // port uses.
    pc_sys.write = [](int fd, const void* buf, size_t n) -> ssize_t {
        // The valve turns a wait that never runs the kernel into a failure, not a hang.
        if (stalled && ++refusals < 1000) {
            errno = EAGAIN;
            return -1;
        }
        return pc_sys_real.write(fd, buf, n);
    };
    pc_sys.writev = [](int fd, const struct iovec* iov, int count) -> ssize_t {
        if (stalled && ++refusals < 1000) {
            errno = EAGAIN;
            return -1;
        }
        return pc_sys_real.writev(fd, iov, count);
    };
    serial_set_idle_function(port, [] {
        // The line accepts bytes again only from the fourth run on. The send can therefore finish
        // only if it keeps calling the idle function while the ring is full.
        if (++runs == 4) stalled = false;  // the caller's side starts reading again
    });
    std::string text;
    // Of 150 bytes, 64 fill the ring and 86 have to wait for room. The running alphabet makes a
    // lost or swapped stretch visible in the comparison.
    for (int i = 0; i < 150; ++i) text.push_back(static_cast<char>('a' + i % 26));
    ASSERT_EQ(serial_send_block(port, text.data(), static_cast<std::uint16_t>(text.size())), SERIAL_OK);
    EXPECT_GE(runs, 4);
    for (int turn = 0; turn < 10; ++turn) serial_service(port);
    EXPECT_EQ(serial_test_drain(line.peer.get()), text);

    // A single byte into a full ring waits the same way.
    stalled = true;
    runs = 0;
    refusals = 0;
    std::string fill(64, '#');
    serial_send_block(port, fill.data(), 64);
    // Exactly 64 bytes fit, so a block that fills the ring to the brim must not wait; only the
    // next byte, the 65th, does.
    EXPECT_EQ(runs, 0);
    serial_send(port, '!');
    EXPECT_GE(runs, 4);
    for (int turn = 0; turn < 10; ++turn) serial_service(port);
    EXPECT_EQ(serial_test_drain(line.peer.get()), fill + "!");
}

// A caller who stops reading: the line takes nothing (or a byte now and then)
// while a block waits for room in the full ring.
TEST_F(HandedOverLine, ALineThatTakesNothingForTheBoundIsDropped) {
    struct Case {
        const char* name;
        std::int64_t byte_every_ms;  // 0: the line takes nothing at all
        bool dropped;
    };
    const Case cases[] = {
        {"takes nothing", 0, true},
        {"takes a byte every 12 s", 12000, false},  // a mobile hand-over, again and again
    };
    // door_control is shared by the whole program, so the setting is saved here and put back at
    // the end of the test.
    const std::uint16_t saved_inactivity = door_control.inactivity_timeout;
    // With LineStallTimeout at 0 the inactivity time-out decides, and 60 is above the 30-second
    // minimum, so the bound in this test is 60 seconds.
    door_control.inactivity_timeout = 60;
    door_control.line_stall_timeout = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static std::int64_t every = 0;
        static std::int64_t last_taken = 0;
        static int refusals = 0;
        every = c.byte_every_ms;
        last_taken = clock.ms();
        refusals = 0;
        std::string text;
        // 100 bytes leave 36 without room in the 64-byte ring. At one byte every 12 seconds the
        // slow line needs some seven minutes, many times the bound, and must survive because each
        // accepted byte starts the stall count again.
        for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('A' + i % 26));
        std::int64_t start = clock.ms();
        std::uint16_t result = 0;
        {
            PcSysOverride restore;
            // The valve turns a wait without end into a failure, not a hang.
            pc_sys.writev = [](int fd, const struct iovec* iov, int count) -> ssize_t {
                const bool due = every > 0 && pc_now_ms() - last_taken >= every;
                if (!due && ++refusals < 200000) {
                    errno = EAGAIN;
                    return -1;
                }
                last_taken = pc_now_ms();
                // A vectored write may begin with an empty piece. The byte is taken from the first
                // piece that has any, so the line accepts exactly one byte and the order is kept.
                for (int i = 0; i < count; ++i)
                    if (iov[i].iov_len > 0) return pc_sys_real.write(fd, iov[i].iov_base, 1);
                return 0;
            };
            // Plain writes are refused without being counted, so the pace of the slow line is set
            // by the vectored hook alone.
            pc_sys.write = [](int, const void*, size_t) -> ssize_t {
                errno = EAGAIN;
                return -1;
            };
            result = serial_send_block(port, text.data(), static_cast<std::uint16_t>(text.size()));
        }
        EXPECT_EQ(result, SERIAL_OK);
        EXPECT_LT(refusals, 200000);
        if (c.dropped) {
            EXPECT_EQ(carrier(), 0);
            EXPECT_GE(clock.ms() - start, 60000);
            // The wait looks at the time only between its turns, so the drop may come a little
            // after 60 seconds; 200 ms is the leeway allowed.
            EXPECT_LT(clock.ms() - start, 60200);
            std::uint16_t pending = 1;
            serial_output_pending(port, &pending);
            EXPECT_EQ(pending, 0);  // nothing left for the exit to wait on
        } else {
            EXPECT_EQ(carrier(), 0x80);
            for (int turn = 0; turn < 10; ++turn) serial_service(port);
            EXPECT_EQ(serial_test_drain(line.peer.get()), text);
        }
        // A fresh line for the next case.
        serial_close(port);
        line = serial_test_socket_pair();
        serial_set_handle(port, line.door.get());
        ASSERT_EQ(serial_open(port), SERIAL_OK);
    }
    door_control.inactivity_timeout = saved_inactivity;
}

// Queued output the line does not take is dropped at the bound, not a second
// before: the inactivity time-out, 120 s without one, LineStallTimeout over
// both, never under 30 s.
TEST_F(HandedOverLine, QueuedOutputIsDroppedOnlyAfterTheBoundWithoutProgress) {
    struct Case {
        std::uint16_t inactivity, stall_setting;
        std::int64_t bound_seconds;
    } cases[] = {
        {60, 0, 60}, {200, 0, 200}, {0, 0, 120}, {10, 0, 30}, {200, 45, 45}, {200, 5, 30}, {0, 600, 600},
    };
    const std::uint16_t saved_inactivity = door_control.inactivity_timeout;
    // The odd rows, traced: {200, 45} gives 45 because the setting beats the longer inactivity
    // time-out; {200, 5} takes 5 from the setting and is then raised to the minimum of 30; {10, 0}
    // is raised from 10 to 30 in the same way.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "inactivity " << c.inactivity << ", LineStallTimeout " << c.stall_setting);
        door_control.inactivity_timeout = c.inactivity;
        door_control.line_stall_timeout = c.stall_setting;
        {
            PcSysOverride restore;
            refuse_line_writes(EAGAIN);
            serial_send_block(port, "menu", 4);
            serial_service(port);  // the first refusal starts the stall
            // The clock has not moved since the first refusal, so for a bound of 60 this stands at
            // 59,000 ms and the line must hold. The next second brings it to exactly 60,000 ms,
            // where it must fall: the bound itself already counts as too long.
            clock.advance_ms(c.bound_seconds * 1000 - 1000);
            serial_service(port);
            EXPECT_EQ(carrier(), 0x80) << "dropped a second before the bound";
            clock.advance_ms(1000);
            serial_service(port);
            EXPECT_EQ(carrier(), 0) << "kept at the bound";
        }
        serial_close(port);
        line = serial_test_socket_pair();
        serial_set_handle(port, line.door.get());
        ASSERT_EQ(serial_open(port), SERIAL_OK);
    }
    door_control.inactivity_timeout = saved_inactivity;
    door_control.line_stall_timeout = 0;
}

// The door waiting for the caller's key (a pause, a prompt) restarts the
// stall: the caller's own pause never counts towards the bound.
TEST_F(HandedOverLine, AKeyWaitRestartsTheStall) {
    const std::uint16_t saved_inactivity = door_control.inactivity_timeout;
    door_control.inactivity_timeout = 60;
    door_control.line_stall_timeout = 0;
    PcSysOverride restore;
    refuse_line_writes(EAGAIN);
    serial_send_block(port, "menu", 4);
    serial_service(port);
    EXPECT_TRUE(serial_line_stalled(port));
    clock.advance_ms(59'000);
    // Without the restart the stall would stand at 59 + 59 = 118 seconds at the next service and
    // the caller would be dropped. With it only the last 59 seconds count, and one second more
    // reaches the bound of 60.
    serial_stall_restart(port);
    clock.advance_ms(59'000);
    serial_service(port);
    EXPECT_EQ(carrier(), 0x80) << "the time in the key wait counted";
    clock.advance_ms(1'000);
    serial_service(port);
    EXPECT_EQ(carrier(), 0);
    EXPECT_FALSE(serial_line_stalled(port)) << "a dropped line is no stall";
    door_control.inactivity_timeout = saved_inactivity;
}

// The kernel may itself be the sender waiting for room: a hang-up or
// termination signal then ends the wait at once.
TEST_F(HandedOverLine, SignalsEndAWaitForRoomAtOnce) {
    DoorSignalHandlers handlers;
    ASSERT_TRUE(handlers.installed);
    struct Case {
        int signal;
        std::uint8_t carrier_after;
    };
    // Termination first: a hang-up leaves the line gone.
    for (const Case& c : {Case{SIGTERM, 0x80}, Case{SIGHUP, 0}}) {
        SCOPED_TRACE(c.signal);
        static int runs = 0;
        // The handler-raising function below cannot capture the loop variable, so the signal
        // number is passed through a static.
        static int which = 0;
        runs = 0;
        which = c.signal;
        // The kernel stand-in is already running, so it does nothing but note the signal's arrival.
        serial_set_idle_function(port, [] {
            if (++runs == 3) std::raise(which);
        });
        PcSysOverride restore;
        refuse_line_writes(EAGAIN);
        // 100 bytes into a 64-byte ring that the line refuses to empty: the send is certainly
        // waiting for room when the signal arrives.
        std::string text(100, 's');
        std::int64_t start = clock.ms();
        EXPECT_EQ(serial_send_block(port, text.data(), static_cast<std::uint16_t>(text.size())), SERIAL_OK);
        // Exactly three runs: after the signal the wait ends without calling the idle function
        // once more, which matters when the kernel itself is the sender.
        EXPECT_EQ(runs, 3);
        EXPECT_LT(clock.ms() - start, 1000);
        // Termination ends the wait but says nothing about the line, so the carrier stays. A
        // hang-up signal does count as a lost caller.
        EXPECT_EQ(carrier(), c.carrier_after);
        std::uint8_t byte = 0;
        EXPECT_EQ(serial_receive(port, &byte, 1), SERIAL_NOTHING);  // a wait for a key ends too
        EXPECT_LT(clock.ms() - start, 1000);
        // The noted signal would cut short the next round's wait, and the bytes left in the ring
        // would change how much room that round finds; both are cleared before going on.
        pc_clear_signals();
        serial_purge_output(port);
    }
}

TEST_F(HandedOverLine, RealStalledReaderFillsTheRingAndDrainsInOrder) {
    // Small socket buffers make the kernel refuse bytes after a few thousand of them. With the
    // default sizes all 60000 might fit without a stall, and the check that the idle function ran
    // would fail.
    int small = 4096;
    ::setsockopt(line.door.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(line.peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    static std::string* received = nullptr;
    static int peer_fd = -1;
    static int runs = 0;
    std::string got;
    received = &got;
    peer_fd = line.peer.get();
    runs = 0;
    serial_set_idle_function(port, [] {
        ++runs;
        *received += serial_test_drain(peer_fd);
    });
    std::string text;
    // 7 has no factor in common with 256, so the pattern passes through all byte values before it
    // repeats. Bytes out of order show up as a mismatch.
    for (int i = 0; i < 60000; ++i) text.push_back(static_cast<char>(i * 7));
    for (std::size_t at = 0; at < text.size(); at += 1000)
        ASSERT_EQ(serial_send_block(port, text.data() + at, 1000), SERIAL_OK);
    for (int turn = 0; turn < 100 && got.size() < text.size(); ++turn) {
        serial_service(port);
        got += serial_test_drain(peer_fd);
    }
    EXPECT_GT(runs, 0);
    // The comparison is made as a plain condition so that a failure prints the two lengths and not
    // 60000 bytes of binary text.
    EXPECT_TRUE(got == text) << "received " << got.size() << " of " << text.size();
}

TEST_F(HandedOverLine, PurgesDiscardQueuedOutputAndUnreadInput) {
    {
        PcSysOverride restore;
        refuse_line_writes(EAGAIN);
        serial_send_block(port, "stale", 5);
        // Purged while the line still refuses, so "stale" can only be in the ring. If any of it
        // survived, the service after the hook is gone would send it ahead of the "+".
        ASSERT_EQ(serial_purge_output(port), SERIAL_OK);
    }
    serial_service(port);
    serial_send(port, '+');
    serial_service(port);
    EXPECT_EQ(serial_test_drain(line.peer.get()), "+");

    serial_test_put(line.peer.get(), "typeahead");
    serial_service(port);
    serial_test_put(line.peer.get(), "more");  // still in the socket, not yet in the ring
    // The nine bytes of "typeahead" sit in the ring and "more" is still in the socket. The purge
    // has to empty both, or the second part would turn up as fresh keys; what arrives later is
    // kept.
    ASSERT_EQ(serial_purge_input(port), SERIAL_OK);
    std::uint8_t byte = 0;
    EXPECT_EQ(serial_receive(port, &byte, 0), SERIAL_NOTHING);
    serial_test_put(line.peer.get(), "n");
    EXPECT_EQ(receive_all(), "n");
}

TEST_F(HandedOverLine, CloseLeavesTheDescriptorOpenAsItWasAndReopens) {
    // The socket pair was made blocking; the open line is not.
    EXPECT_NE(serial_test_flags(line.door.get()) & O_NONBLOCK, 0);
    serial_close(port);
    ASSERT_EQ(port->is_open, 0);
    // Reading the flags gives -1 on a closed descriptor, so this proves that closing the port let
    // go of the line without closing what was handed over.
    ASSERT_NE(serial_test_flags(line.door.get()), -1);  // the BBS's descriptor stays open
    EXPECT_EQ(serial_test_flags(line.door.get()) & O_NONBLOCK, 0);
    // Closed around the sysop's shell and opened again with the same settings.
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    EXPECT_NE(serial_test_flags(line.door.get()) & O_NONBLOCK, 0);
    serial_send(port, 'R');
    EXPECT_EQ(serial_test_drain(line.peer.get()), "R");
    serial_close(port);
    EXPECT_EQ(serial_test_flags(line.door.get()) & O_NONBLOCK, 0);
}

// ---------------------------------------------------------------- water marks

TEST(SerialWaterMarks, FlowControlStopsReadingAtHighAndResumesAtLow) {
    ManualClock clock;
    SerialTestSockets line = serial_test_socket_pair();
    SerialTestPortGuard guard{serial_test_port(line.door.get(), 256, 64)};
    SerialPort* port = guard.port;
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    std::string sent;
    for (int i = 0; i < 400; ++i) sent.push_back(static_cast<char>(i));
    serial_test_put(line.peer.get(), sent);
    // Repeated turns must not creep past the mark: 192 bytes are in the ring and 208 stay in the
    // socket, where the sender's own flow control can see them.
    for (int turn = 0; turn < 5; ++turn) serial_service(port);
    EXPECT_EQ(port->line.receive.count, 192);  // 256 * 3 / 4

    std::string got;
    std::uint8_t byte = 0;
    // Reading down to 65 held bytes does not reopen the line.
    while (port->line.receive.count > 65) {
        ASSERT_EQ(serial_receive(port, &byte, 0), SERIAL_OK);
        got.push_back(static_cast<char>(byte));
    }
    serial_service(port);
    // The ring has room for 191 bytes, but reading stays stopped until the count is down to 64.
    // The gap between the marks keeps the line from stopping and starting at every byte.
    EXPECT_EQ(port->line.receive.count, 65);
    // The read that leaves 64 does.
    ASSERT_EQ(serial_receive(port, &byte, 0), SERIAL_OK);
    got.push_back(static_cast<char>(byte));
    serial_service(port);
    // The 64 bytes held are topped up by 128 to the high-water mark again, leaving 80 of the 400
    // in the socket for the loop below.
    EXPECT_EQ(port->line.receive.count, 192);
    while (serial_receive(port, &byte, 0) == SERIAL_OK) got.push_back(static_cast<char>(byte));
    EXPECT_EQ(got, sent);  // nothing lost, nothing out of order
}

TEST(SerialWaterMarks, WithoutFlowControlTheRingFillsCompletely) {
    ManualClock clock;
    SerialTestSockets line = serial_test_socket_pair();
    SerialTestPortGuard guard{serial_test_port(line.door.get(), 256, 64)};
    SerialPort* port = guard.port;
    // Without flow control the marks play no part: 256 of the 300 bytes go in, and each byte read
    // makes room that the next service fills at once.
    serial_set_flow_control(port, 0);
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    serial_test_put(line.peer.get(), std::string(300, 'f'));
    serial_service(port);
    EXPECT_EQ(port->line.receive.count, 256);
    std::uint8_t byte = 0;
    serial_receive(port, &byte, 0);
    serial_service(port);
    EXPECT_EQ(port->line.receive.count, 256);
}

TEST(SerialWaterMarks, OneByteRingStillReceives) {
    ManualClock clock;
    SerialTestSockets line = serial_test_socket_pair();
    // For a size of 1 the high-water mark works out as 1 * 3 / 4 = 0 and has to be raised to 1; at
    // 0 the line would count as full while empty and nothing would ever be read.
    SerialTestPortGuard guard{serial_test_port(line.door.get(), 1, 1)};
    SerialPort* port = guard.port;
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    serial_test_put(line.peer.get(), "xyz");
    std::string got;
    std::uint8_t byte = 0;
    for (int turn = 0; turn < 10; ++turn)
        if (serial_receive(port, &byte, 0) == SERIAL_OK) got.push_back(static_cast<char>(byte));
    EXPECT_EQ(got, "xyz");
    serial_send_block(port, "abc", 3);
    EXPECT_EQ(serial_test_drain(line.peer.get()), "abc");
}

// ---------------------------------------------------------------- the idle wait

// Records the descriptors the real idle wait would poll.
std::vector<pollfd> g_polled;
int record_poll(struct pollfd* fds, nfds_t n, int) {
    // The array belongs to the idle wait, so its entries are copied while the call runs. Returning
    // 0 means that the time ran out, and the wait then ends with no events.
    g_polled.assign(fds, fds + n);
    return 0;
}

// The events the idle wait watches on fd, or -1 when it does not watch fd.
int watched_events(int fd) {
    g_polled.clear();
    PcSysOverride restore;
    pc_sys.poll = record_poll;
    // The real clock is called directly because a manual one would not reach poll. The wait of 0
    // ms goes through the recording hook and returns at once.
    pc_clock_real.wait(0);
    for (const pollfd& p : g_polled)
        if (p.fd == fd) return p.events;
    return -1;
}

TEST(SerialIdleWatch, TheIdleWaitWakesForInputAndForRoomToSend) {
    // The watch list is shared by the whole program; entries left by earlier tests would otherwise
    // be polled here too.
    pc_idle_unwatch_all();
    SerialTestSockets line = serial_test_socket_pair();
    SerialTestPortGuard guard{serial_test_port(line.door.get(), 8, 8)};
    SerialPort* port = guard.port;
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    int fd = line.door.get();
    EXPECT_EQ(watched_events(fd), POLLIN);
    {
        PcSysOverride restore;
        refuse_line_writes(EAGAIN);
        serial_send(port, 'w');
    }
    // Room to send is watched only while bytes are queued. An idle socket is nearly always
    // writable, so asking for POLLOUT all the time would end every wait at once and keep the
    // processor busy.
    EXPECT_EQ(watched_events(fd), POLLIN | POLLOUT);
    serial_service(port);
    EXPECT_EQ(watched_events(fd), POLLIN);
    // A held ring wakes nobody for input until it is read down.
    serial_test_put(line.peer.get(), "12345678");
    serial_service(port);
    // The 8-byte ring stops at 8 * 3 / 4 = 6, and two bytes stay in the socket. Watching for input
    // now would wake the wait again and again for bytes that may not be read yet.
    EXPECT_EQ(watched_events(fd), 0);
    std::uint8_t byte = 0;
    // Four receives bring the count from 6 down to the low-water mark of 2, which lets reading
    // start again and puts the line back under watch.
    for (int i = 0; i < 4; ++i) serial_receive(port, &byte, 0);
    EXPECT_EQ(watched_events(fd), POLLIN);
    serial_close(port);
    // Closing must also remove the watch: the number may later belong to another open file, and
    // the idle wait would then react to a stranger.
    EXPECT_EQ(watched_events(fd), -1);
}

// ---------------------------------------------------------------- standard input/output

TEST(SerialStdio, WithoutAHandleTheLineIsStandardInputAndOutput) {
    ManualClock clock;
    // The results are kept in variables and checked after the block. Inside it descriptor 1 is the
    // caller's line, and a failure message from the test would go to the caller instead of the
    // terminal.
    std::string screen;
    std::string got;
    int read_fd = -2;
    int write_fd = -2;
    std::uint8_t carrier_before = 0;
    std::uint8_t carrier_after = 0xEE;
    {
        SerialTestStdio stdio;
        SerialTestPortGuard guard{serial_test_port(-1)};
        // A plain condition instead of an assertion, which would print while standard output is
        // still the caller's line. When the open fails, the start values make the checks at the
        // end fail.
        if (serial_open(guard.port) == SERIAL_OK) {
            read_fd = guard.port->line.read_fd;
            write_fd = guard.port->line.write_fd;
            serial_send_block(guard.port, "menu\n\r", 6);
            serial_test_put(stdio.keys.get(), "V");
            std::uint8_t byte = 0;
            while (serial_receive(guard.port, &byte, 0) == SERIAL_OK) got.push_back(static_cast<char>(byte));
            screen = serial_test_drain(stdio.screen.get());
            serial_carrier(guard.port, &carrier_before);
            stdio.keys.reset();  // the BBS side closes the caller's input
            serial_carrier(guard.port, &carrier_after);
            serial_close(guard.port);
        }
    }
    EXPECT_EQ(read_fd, 0);
    EXPECT_EQ(write_fd, 1);
    EXPECT_EQ(screen, "menu\n\r");
    EXPECT_EQ(got, "V");
    EXPECT_EQ(carrier_before, 0x80);
    EXPECT_EQ(carrier_after, 0);
}

TEST(SerialStdio, ACallerWhoStopsReadingOutputIsGone) {
    ManualClock clock;
    std::uint8_t carrier = 0xEE;
    {
        SerialTestStdio stdio;
        SerialTestPortGuard guard{serial_test_port(-1)};
        if (serial_open(guard.port) == SERIAL_OK) {
            stdio.screen.reset();  // nobody reads the door's output any more
            // Only the output side is closed and the input pipe is intact, so the loss can be seen
            // only by the failing write. It is enough to drop the carrier for the whole line.
            serial_send_block(guard.port, "hello", 5);
            serial_carrier(guard.port, &carrier);
        }
    }
    EXPECT_EQ(carrier, 0);  // and the process was not ended by SIGPIPE
}

TEST(SerialStdio, DtrOnAPipeOnlyLetsGoOfTheLineWhileDown) {
    ManualClock clock;
    std::uint8_t down = 0xEE;
    std::uint8_t up = 0xEE;
    std::string screen;
    {
        SerialTestStdio stdio;
        SerialTestPortGuard guard{serial_test_port(-1)};
        if (serial_open(guard.port) == SERIAL_OK) {
            // A pipe has neither modem lines nor a shutdown, so the lowered state is only
            // remembered by the port. That is why raising DTR brings the carrier back here, while
            // a socket stays dead.
            serial_set_dtr(guard.port, 0);
            serial_carrier(guard.port, &down);
            serial_set_dtr(guard.port, 1);
            serial_carrier(guard.port, &up);
            serial_send(guard.port, 'p');
            serial_service(guard.port);  // queued output leaves when the line is next served
            screen = serial_test_drain(stdio.screen.get());
        }
    }
    EXPECT_EQ(down, 0);  // the exit's hang-up wait ends at once
    EXPECT_EQ(up, 0x80);
    EXPECT_EQ(screen, "p");
}

// ---------------------------------------------------------------- a pty handed over

TEST(SerialHandedOverTerminal, RawForTheSessionAndRestoredAtClose) {
    ManualClock clock;
    SerialTestPty pty = serial_test_pty();
    ASSERT_TRUE(pty.slave.valid());
    struct termios before {};
    ASSERT_EQ(::tcgetattr(pty.slave.get(), &before), 0);
    int flags_before = serial_test_flags(pty.slave.get());

    SerialTestPortGuard guard{serial_test_port(pty.slave.get())};
    ASSERT_EQ(serial_open(guard.port), SERIAL_OK);
    struct termios during {};
    ASSERT_EQ(::tcgetattr(pty.slave.get(), &during), 0);
    // ISIG has to be off or the caller's Ctrl-C would raise a signal instead of arriving as byte
    // 3. ICRNL would turn Enter into a line feed, and IXON would swallow Ctrl-S and Ctrl-Q.
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);

    // A key arrives alone, without Enter, and is not echoed back.
    serial_test_put(pty.master.get(), "x");
    std::uint8_t byte = 0;
    std::uint16_t result = SERIAL_NOTHING;
    // The pty may hand the byte over a moment later, in real time that the manual clock does not
    // move. The loop therefore waits on the real clock, and 50 turns keep a lost byte from hanging
    // the test.
    for (int turn = 0; turn < 50 && result != SERIAL_OK; ++turn) {
        result = serial_receive(guard.port, &byte, 0);
        if (result != SERIAL_OK) pc_clock_real.wait(1);
    }
    ASSERT_EQ(result, SERIAL_OK);
    EXPECT_EQ(byte, 'x');
    // "\n" goes out as it is: no carriage return is added.
    serial_send_block(guard.port, "a\nb", 3);
    serial_service(guard.port);
    std::string seen;
    for (int turn = 0; turn < 50 && seen.size() < 3; ++turn) {
        seen += serial_test_drain(pty.master.get());
        if (seen.size() < 3) pc_clock_real.wait(1);
    }
    EXPECT_EQ(seen, "a\nb");

    serial_close(guard.port);
    struct termios after {};
    ASSERT_EQ(::tcgetattr(pty.slave.get(), &after), 0);
    // The flag words are compared with the mode read before the open, since the terminal belongs
    // to the BBS and must be as usable afterwards as before.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(serial_test_flags(pty.slave.get()), flags_before);
}

TEST(SerialHandedOverTerminal, PtyHangupIsLostCarrier) {
    ManualClock clock;
    SerialTestPty pty = serial_test_pty();
    ASSERT_TRUE(pty.slave.valid());
    SerialTestPortGuard guard{serial_test_port(pty.slave.get())};
    ASSERT_EQ(serial_open(guard.port), SERIAL_OK);
    std::uint8_t carrier = 0;
    serial_carrier(guard.port, &carrier);
    EXPECT_EQ(carrier, 0x80);
    pty.master.reset();
    serial_carrier(guard.port, &carrier);
    EXPECT_EQ(carrier, 0);
}

// ---------------------------------------------------------------- the device

// A pty slave standing in for a serial device, opened as method 2 by name.
class DeviceLine : public ::testing::Test {
protected:
    // The port is set up but not opened, so that each test can still choose speed, flow control or
    // hooks. The slave stays open in the test itself, which lets it read the terminal's mode after
    // the door has closed its own descriptor.
    void SetUp() override {
        pty = serial_test_pty();
        ASSERT_TRUE(pty.slave.valid());
        guard.port = serial_test_port(-1, 64, 64);
        port = guard.port;
        serial_set_device(port, pty.slave_name.c_str());
        serial_set_method(port, SERIAL_METHOD_DEVICE);
    }

    // Opens with a recording ioctl in place.
    static int record_ioctl(int fd, unsigned long request, int* arg) {
        calls.push_back({request, arg != nullptr ? *arg : 0});
        // A pty has no modem lines, so these requests are answered from modem_bits or accepted
        // without effect. Everything else goes to the real call, because the open still has to
        // work on the pty.
        if (request == TIOCMGET) {
            *arg = modem_bits;
            return 0;
        }
        if (request == TIOCMBIS || request == TIOCMBIC) return 0;
        return pc_sys_real.ioctl_int(fd, request, arg);
    }

    struct Call {
        unsigned long request;
        int arg;
    };
    static inline std::vector<Call> calls;
    static inline int modem_bits = 0;

    ManualClock clock;
    SerialTestPty pty;
    SerialTestPortGuard guard;
    SerialPort* port = nullptr;
};

TEST_F(DeviceLine, ProgrammedRaw8N1WithHardwareFlowAndNoHangupOnClose) {
    struct termios t {};
    ASSERT_EQ(::tcgetattr(pty.slave.get(), &t), 0);
    ASSERT_NE(t.c_cflag & HUPCL, 0u);  // as a serial port usually starts
    serial_set_bps(port, 19200);
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    ASSERT_EQ(::tcgetattr(port->line.read_fd, &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | HUPCL), 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    // A number above 2 shows that the device did not land on standard input, output or error.
    EXPECT_GT(port->line.read_fd, 2);
    EXPECT_NE(port->line.read_fd, pty.slave.get());  // the door opened its own descriptor

    serial_send_block(port, "\x1b[2J\xb3", 5);
    std::string seen;
    for (int turn = 0; turn < 50 && seen.size() < 5; ++turn) {
        seen += serial_test_drain(pty.master.get());
        if (seen.size() < 5) pc_clock_real.wait(1);
    }
    EXPECT_EQ(seen, "\x1b[2J\xb3");

    int fd = port->line.read_fd;
    serial_close(port);
    // Unlike a handed-over line, this descriptor was opened by the port, so the port has to close
    // it; otherwise one would be lost with each open around a shell.
    EXPECT_EQ(serial_test_flags(fd), -1);  // the door's own descriptor is closed
    // The old mode is back, but without HUPCL: a close must not hang the caller up.
    ASSERT_EQ(::tcgetattr(pty.slave.get(), &t), 0);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
}

TEST_F(DeviceLine, SpeedsTheDeviceCannotTakeLeaveItsSpeed) {
    // 14400 divides the UART clock exactly (divisor 8) but has no terminal speed constant, 330 is
    // no usual speed, and 0 asks for no change. In each case the open succeeds, and the pty keeps
    // its starting speed of 38400.
    const std::uint32_t speeds[] = {14400, 110 * 3, 0};
    for (std::uint32_t bps : speeds) {
        serial_set_bps(port, bps);
        ASSERT_EQ(serial_open(port), SERIAL_OK) << bps;
        struct termios t {};
        ASSERT_EQ(::tcgetattr(port->line.read_fd, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400)) << bps;
        serial_close(port);
    }
    // Without flow control CRTSCTS stays off.
    serial_set_flow_control(port, 0);
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    struct termios t {};
    ASSERT_EQ(::tcgetattr(port->line.read_fd, &t), 0);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
}

TEST_F(DeviceLine, CarrierIsDcdAndDtrUsesTheModemBits) {
    PcSysOverride restore;
    pc_sys.ioctl_int = record_ioctl;
    calls.clear();
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    std::uint8_t carrier = 0xEE;
    // When the device answers for its modem lines, carrier detect alone decides: it counts with
    // DSR beside it, and DSR together with CTS does not make up for it.
    modem_bits = TIOCM_CAR | TIOCM_DSR;
    serial_carrier(port, &carrier);
    EXPECT_EQ(carrier, 0x80);
    modem_bits = TIOCM_DSR | TIOCM_CTS;
    serial_carrier(port, &carrier);
    EXPECT_EQ(carrier, 0);

    // The open may have made requests of its own; clearing here leaves just the two made by
    // serial_set_dtr.
    calls.clear();
    serial_set_dtr(port, 0);
    serial_set_dtr(port, 1);
    ASSERT_EQ(calls.size(), 2u);
    // DTR goes down with the "clear these bits" request and up with the "set these bits" one, each
    // naming DTR only, so RTS and the other lines are not touched.
    EXPECT_EQ(calls[0].request, static_cast<unsigned long>(TIOCMBIC));
    EXPECT_EQ(calls[0].arg, TIOCM_DTR);
    EXPECT_EQ(calls[1].request, static_cast<unsigned long>(TIOCMBIS));
    EXPECT_EQ(calls[1].arg, TIOCM_DTR);
}

TEST_F(DeviceLine, CarrierFallsWhenTheDeviceGoesAway) {
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    std::uint8_t carrier = 0;
    serial_carrier(port, &carrier);
    EXPECT_EQ(carrier, 0x80);  // a pty has no modem lines: carrier while it works
    pty.master.reset();
    serial_carrier(port, &carrier);
    EXPECT_EQ(carrier, 0);
}

TEST_F(DeviceLine, PurgesFlushTheDeviceQueuesAndTheRings) {
    static std::vector<int> flushed;
    flushed.clear();
    PcSysOverride restore;
    pc_sys.tcflush = [](int fd, int queue) {
        flushed.push_back(queue);
        return pc_sys_real.tcflush(fd, queue);
    };
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    std::uint16_t waiting = 0;
    serial_test_put(pty.master.get(), "abc");
    for (int turn = 0; turn < 50 && waiting < 3; ++turn) {
        serial_input_waiting(port, &waiting);
        if (waiting < 3) pc_clock_real.wait(1);
    }
    // The count is exact, in contrast to the 0xFFFF flag of a handed-over line, and the same goes
    // for the five pending bytes at the end.
    EXPECT_EQ(waiting, 3);  // a device counts its bytes
    serial_purge_input(port);
    serial_input_waiting(port, &waiting);
    EXPECT_EQ(waiting, 0);
    serial_purge_output(port);
    // The record was emptied before the open, so the exact list also shows that opening flushes
    // nothing and that each purge touches its own direction only.
    EXPECT_EQ(flushed, (std::vector<int>{TCIFLUSH, TCOFLUSH}));

    refuse_line_writes(EAGAIN);
    serial_send_block(port, "12345", 5);
    std::uint16_t pending = 0;
    serial_output_pending(port, &pending);
    EXPECT_EQ(pending, 5);
}

// ---------------------------------------------------------------- filtered lines

// Takes bytes from the port until want of them came or the line has nothing more.
std::string receive_some(SerialPort* port, std::size_t want) {
    std::string got;
    std::uint8_t byte = 0;
    // An empty answer does not end the loop, because a filter can swallow bytes and leave nothing
    // to deliver on one turn. After 200 tries the text comes back short, and the caller's
    // comparison fails instead of hanging.
    for (int turn = 0; turn < 200 && got.size() < want; ++turn) {
        if (serial_receive(port, &byte, 0) == SERIAL_OK) got.push_back(static_cast<char>(byte));
    }
    return got;
}

TEST(SerialFilter, TelnetFramingOnBothDirectionsOfTheLine) {
    using namespace std::string_literals;
    ManualClock clock;
    SerialTestSockets line = serial_test_socket_pair();
    SerialTestPortGuard guard{serial_test_port(line.door.get(), 64, 64)};
    SerialPort* port = guard.port;
    LineFilter* filter = line_filter_create(true, false);
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(serial_set_filter(port, filter), SERIAL_OK);
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    // The filter may greet the caller with commands of its own; they are taken off the line so
    // that the exact comparisons below see only what the test sends.
    serial_test_drain(line.peer.get());  // whatever the filter says first

    // The literal is split because B is a hex digit and would join the escape. Three bytes go in
    // and four come out: 0xFF starts a command in telnet, so as data it has to be doubled.
    serial_send_block(port, "A\xff" "B", 3);
    EXPECT_EQ(serial_test_drain(line.peer.get()), "A\xff\xff" "B"s);

    // A command in the middle of typing is taken out and refused; CR NUL is CR.
    serial_test_put(line.peer.get(), "h\xff\xfb\x99i\r\0j"s);
    EXPECT_EQ(receive_some(port, 4), "hi\rj");
    serial_service(port);
    std::string replies = serial_test_drain(line.peer.get());
    EXPECT_NE(replies.find("\xff\xfe\x99"s), std::string::npos) << "no refusal of option 0x99";

    // The filter stays with the port across the close around a shell.
    serial_close(port);
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    // A single 0xFF is enough to tell: it leaves doubled only if the filter survived the close and
    // the new open.
    serial_send(port, 0xFF);
    EXPECT_EQ(serial_test_drain(line.peer.get()), "\xff\xff"s);
}

TEST(SerialFilter, Utf8CallerThroughASmallRingLosesNothing) {
    ManualClock clock;
    SerialTestSockets line = serial_test_socket_pair();
    SerialTestPortGuard guard{serial_test_port(line.door.get(), 8, 8)};
    SerialPort* port = guard.port;
    ASSERT_EQ(serial_set_filter(port, line_filter_create(false, true)), SERIAL_OK);
    ASSERT_EQ(serial_open(port), SERIAL_OK);

    // Box drawing goes out as UTF-8, even through an 8-byte ring.
    static int peer_fd = -1;
    static std::string* seen = nullptr;
    std::string got_on_line;
    peer_fd = line.peer.get();
    seen = &got_on_line;
    // Eleven characters grow to 33 bytes on the line, so the sender may have to wait with an
    // 8-byte ring; emptying the far end here collects the output in order in the meantime.
    serial_set_idle_function(port, [] { *seen += serial_test_drain(peer_fd); });
    std::string boxes(10, static_cast<char>(0xB3));
    boxes += static_cast<char>(0xC4);
    serial_send_block(port, boxes.data(), static_cast<std::uint16_t>(boxes.size()));
    serial_service(port);
    got_on_line += serial_test_drain(line.peer.get());
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "\xe2\x94\x82";
    expected += "\xe2\x94\x80";
    EXPECT_EQ(got_on_line, expected);

    // Forty bytes of accented letters arrive as twenty code page 437 bytes, in order.
    std::string typed;
    for (int i = 0; i < 20; ++i) typed += "\xc3\xa9";
    serial_test_put(line.peer.get(), typed);
    // Each two-byte letter becomes the single byte 0x82. The 20 results do not fit the 8-byte
    // receive ring at once, so decoded bytes must be kept aside until the reader makes room.
    EXPECT_EQ(receive_some(port, 20), std::string(20, static_cast<char>(0x82)));
}

TEST(SerialFilter, ReplacingAndRemovingTheFilter) {
    ManualClock clock;
    SerialTestSockets line = serial_test_socket_pair();
    SerialTestPortGuard guard{serial_test_port(line.door.get())};
    SerialPort* port = guard.port;
    ASSERT_EQ(serial_set_filter(port, line_filter_create(false, true)), SERIAL_OK);
    ASSERT_EQ(serial_set_filter(port, line_filter_create(true, false)), SERIAL_OK);  // the first is released
    ASSERT_EQ(serial_open(port), SERIAL_OK);
    serial_test_drain(line.peer.get());
    serial_send(port, 0xB3);
    serial_service(port);
    EXPECT_EQ(serial_test_drain(line.peer.get()), "\xb3");  // telnet only: no UTF-8 now
    // The filter is removed while the line is open and the change applies from the next byte on:
    // 0xFF now leaves single, where the telnet filter would have doubled it.
    ASSERT_EQ(serial_set_filter(port, nullptr), SERIAL_OK);
    serial_send(port, 0xFF);
    serial_service(port);
    EXPECT_EQ(serial_test_drain(line.peer.get()), "\xff");
    // Ownership passes with the call even when it is refused, so a caller must never release a
    // filter after handing it to serial_set_filter.
    EXPECT_NE(serial_set_filter(nullptr, line_filter_create(true, true)), SERIAL_OK);  // released, not leaked
}

}  // namespace
