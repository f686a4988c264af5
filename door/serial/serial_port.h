// The caller's line: the serial-port object, its receive and transmit rings and
// the operations the runtime uses to talk to the caller's modem. On Linux the
// far side of the rings is a descriptor instead of a UART: method 1 is the line
// the BBS handed over (-HANDLE, else standard input/output), method 2 a serial
// device the door programs itself. serial_service moves the bytes between the
// descriptor and the rings, as the UART interrupt handler did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "door/pc/pc_line.h"

struct LineFilter;

// Called on every turn of a loop that waits for the line (the kernel).
using SerialIdleFunction = void (*)();

// Operation results; every operation returns one of these (0 is success).
enum SerialStatus : std::uint16_t {
    SERIAL_OK = 0,
    SERIAL_NO_METHOD = 1,   // the method cannot be served (or the port is not open)
    SERIAL_NO_MEMORY = 2,   // no memory for the object or the rings
    SERIAL_NOTHING = 3,     // receive without waiting: nothing is waiting
    SERIAL_NO_ADDRESS = 6,  // the port has no address: no device is known for it
    SERIAL_NO_UART = 7,     // nothing usable at the port's address (device)
};

// Access methods (the value of `method` and of door_control.serial_method).
enum SerialMethod : std::uint16_t {
    SERIAL_METHOD_AUTOMATIC = 0,
    SERIAL_METHOD_HANDED_OVER = 1,  // what the FOSSIL driver was
    SERIAL_METHOD_DEVICE = 2,       // what the directly programmed UART was
};

// Flow-control byte values.
inline constexpr std::uint8_t kSerialFlowDefault = 0x80;  // hardware CTS/RTS
inline constexpr std::uint8_t kSerialFlowCtsRts = 0x02;   // the CTS/RTS bit of a FOSSIL value

// A ring of bytes: the reader advances the tail, the writer the head.
struct SerialRing {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::int32_t size = 0;
    std::int32_t head = 0;
    std::int32_t tail = 0;
    std::int32_t count = 0;
};

// The descriptor side of an open port (what was the UART's module-wide state).
struct SerialLine {
    int read_fd = -1;              // where received bytes come from
    int write_fd = -1;             // where queued bytes go
    bool owns_fd = false;          // the door opened the descriptor (device) and closes it
    bool is_socket = false;        // lowering DTR shuts it down
    bool is_terminal = false;      // purges go to the terminal's queues too
    bool gone = false;             // the peer has gone: end of file, hang-up, write error
    bool dtr = false;              // DTR as the door last set it
    bool write_nonblocking = false;  // writes to write_fd return at once: no look before writing
    bool cts_flow = false;         // flow control in effect: reading stops at the high-water mark
    bool receive_held = false;     // above the high-water mark; reading resumes at the low-water mark
    std::int32_t high_water = 0;   // receive size * 3 / 4 (at least 1)
    std::int32_t low_water = 0;    // receive size / 4
    PcLineSaved saved_read{};      // descriptor state put back at close
    PcLineSaved saved_write{};
    SerialRing receive;
    SerialRing transmit;
    // With a filter: decoded input that did not fit the receive ring yet, and
    // the filter's own answers to the caller (telnet refusals), sent before the ring.
    std::string pending_input;
    std::string pending_replies;
    std::int64_t last_service_ms = 0;  // when the line was last served (monotonic ms)
    std::int64_t last_taken_ms = 0;    // when the line last took bytes (monotonic ms)
    bool answer_due = false;            // bytes came in and nothing has gone out since
    bool refusing = false;              // the line has taken none of the queued bytes since...
    std::int64_t refusing_since_ms = 0;  // ...this moment (monotonic ms); dropped after a few seconds
    int watched = -1;  // what the idle wait was last told to watch (-1: nothing yet)
    bool drained = false;          // the last look left nothing in the descriptor
    bool carrier_drained = false;  // ...and it was the carrier check's, with no look since
};

// The serial-port object. The first twelve fields are the configured settings,
// in their documented order; `line` is the state of the open line.
struct SerialPort {
    std::uint8_t is_open = 0;
    std::uint8_t flow_control = kSerialFlowDefault;
    std::uint32_t bps = 0;
    std::uint8_t port_number = 0;
    std::uint16_t io_address = 0;
    std::uint8_t irq = 0;
    std::uint8_t line_control = 3;
    std::int16_t receive_buffer_size = 1024;
    std::int16_t transmit_buffer_size = 1024;
    std::uint8_t fifo_control = 0x81;
    std::uint16_t method = SERIAL_METHOD_AUTOMATIC;
    SerialIdleFunction idle_function = nullptr;
    SerialIdleFunction wait_function = nullptr;  // the door's wait between turns; null: a tick's poll

    // Linux additions: which descriptor or device is the line.
    int handle = -1;                // -HANDLE descriptor; -1: standard input/output
    char device[80] = {};           // SerialDevice; empty: /dev/ttyS<port_number>
    LineFilter* filter = nullptr;   // telnet framing / UTF-8 between the rings and the line; owned
    bool output_held = false;       // the caller of the port holds output it sends soon
    SerialLine line;
    // Why the last open of a device failed, for the start-up's message: the
    // path tried and the system's error (0 after an open that did not fail there).
    char open_tried[96] = {};
    int open_error = 0;
};

// Base address and interrupt line that a port number gets by default.
struct SerialPortDefaults {
    std::uint16_t io_address;
    std::uint8_t irq;
};
// Defaults for a port number (COM1-COM4 from the table, since a Linux PC has no BIOS words to read).
SerialPortDefaults serial_port_defaults(std::uint8_t port_number);

// FOSSIL speed code for bps, or -1 when the speed is not in the code table.
int serial_speed_code(std::uint32_t bps);
// UART divisor for bps (115200 / bps), or 0 when it does not divide exactly.
std::uint16_t serial_divisor(std::uint32_t bps);

// Creates a port with the creation values and port 0's defaults; 2 (and *place null) when memory is short.
std::uint16_t serial_create(SerialPort** place);
// Sets port_number, io_address and irq from the defaults table.
std::uint16_t serial_set_port_number(SerialPort* port, std::uint8_t number);
// Sets io_address.
std::uint16_t serial_set_address(SerialPort* port, std::uint16_t address);
// Sets irq.
std::uint16_t serial_set_irq(SerialPort* port, std::uint8_t irq);
// Sets bps (0 leaves the line's speed as it is).
std::uint16_t serial_set_bps(SerialPort* port, std::uint32_t bps);
// Sets flow_control.
std::uint16_t serial_set_flow_control(SerialPort* port, std::uint8_t value);
// Sets the receive ring size used by the next open.
std::uint16_t serial_set_receive_buffer(SerialPort* port, std::int16_t size);
// Sets the transmit ring size used by the next open.
std::uint16_t serial_set_transmit_buffer(SerialPort* port, std::int16_t size);
// Sets fifo_control.
std::uint16_t serial_set_fifo(SerialPort* port, std::uint8_t value);
// Sets method (0 automatic, 1 handed-over line, 2 device).
std::uint16_t serial_set_method(SerialPort* port, std::uint16_t method);
// Sets the function called on every turn of a wait for the line.
std::uint16_t serial_set_idle_function(SerialPort* port, SerialIdleFunction function);
// Sets the wait the port's loops use between turns (the door's one wait).
std::uint16_t serial_set_wait_function(SerialPort* port, SerialIdleFunction function);
// Names the handed-over descriptor (-HANDLE); -1 means standard input/output.
std::uint16_t serial_set_handle(SerialPort* port, int fd);
// Names the serial device (SerialDevice); empty or null means /dev/ttyS<port_number>.
std::uint16_t serial_set_device(SerialPort* port, const char* path);
// Puts a filter (telnet framing, UTF-8) between the rings and the line, from
// now on and across closes; the port owns it and releases it (and any earlier
// one) itself. nullptr removes the filter.
std::uint16_t serial_set_filter(SerialPort* port, LineFilter* filter);
// Reports the method field.
std::uint16_t serial_get_method(SerialPort* port, std::uint16_t* method);

// Opens the line: 0, 1 method cannot be served, 2 no memory, 6 no address, 7 no device.
std::uint16_t serial_open(SerialPort* port);
// Undoes the open: puts the descriptors back as they were; is_open becomes 0.
std::uint16_t serial_close(SerialPort* port);
// Releases the object (closing it first when open).
std::uint16_t serial_destroy(SerialPort* port);

// 0x80 in *carrier while the caller is there, else 0.
std::uint16_t serial_carrier(SerialPort* port, std::uint8_t* carrier);
// Raises (non-zero) or lowers (0) DTR; lowering it on a socket shuts the socket down.
std::uint16_t serial_set_dtr(SerialPort* port, std::uint8_t raise);
// Method 2: bytes in the transmit ring; method 1: 0 when it is empty, else 0xFFFF.
std::uint16_t serial_output_pending(SerialPort* port, std::uint16_t* pending);
// True while bytes wait in the transmit ring or the filter's replies (without
// serving the line).
bool serial_output_queued(const SerialPort* port);
// On a terminal line, waits (at most max_ms) until the far end has taken what
// was written: the terminal's output queue empty, and on a pseudo-terminal,
// whose queue cannot tell, a linger after the last write so a BBS reading the
// master until the door has ended reads it all. Ends at once on a signal.
void serial_wait_taken(SerialPort* port, std::uint32_t max_ms);
// How long a line may take none of the queued bytes before it counts as
// dropped: LineStallTimeout, else the inactivity time-out, else 120 s; never
// under 30 s.
std::int64_t serial_stall_bound_ms();
// True while the line is taking none of the queued bytes (a stall under way).
bool serial_line_stalled(const SerialPort* port);
// Starts a stall under way afresh: while the door waits for the caller's key
// (a pause, a prompt) the inactivity time-out is the bound, not the stall.
void serial_stall_restart(SerialPort* port);
// Method 2: bytes in the receive ring; method 1: 0xFFFF when a byte waits, else 0.
std::uint16_t serial_input_waiting(SerialPort* port, std::uint16_t* waiting);
// Takes one received byte; waits for it unless wait is 0 (then 3 when nothing waits).
std::uint16_t serial_receive(SerialPort* port, std::uint8_t* byte, std::uint8_t wait);
// serial_receive without waiting, for right after serial_carrier: when the ring
// is empty and the carrier's look emptied the descriptor, no second look (3).
std::uint16_t serial_receive_after_carrier(SerialPort* port, std::uint8_t* byte);
// Queues one byte, waiting (running the idle function) while the transmit ring is full.
std::uint16_t serial_send(SerialPort* port, std::uint8_t byte);
// Queues length bytes, waiting (running the idle function) for room as needed.
std::uint16_t serial_send_block(SerialPort* port, const void* buffer, std::uint16_t length);
// Discards output not yet sent.
std::uint16_t serial_purge_output(SerialPort* port);
// Says whether the port's caller holds output back to send it in large blocks
// (a screen file): the kernel's checks then serve the line in bursts, as they
// do while output is queued, instead of polling it at every run.
void serial_hold_output(SerialPort* port, bool held);
// Discards input received and not yet read.
std::uint16_t serial_purge_input(SerialPort* port);

// The line service routine (the UART interrupt handler's place): moves received
// bytes from the descriptor into the receive ring while there is room (and, with
// flow control, until the high-water mark), and queued bytes from the transmit
// ring to the descriptor while it accepts them. Never waits. Called from
// door_idle and from every serial wait; a null or closed port is ignored.
void serial_service(SerialPort* port);
// The line service routine, skipped when the idle wait has just seen the line
// quiet and nothing waits to be sent (used by the idle wait and the kernel's checks).
void serial_service_idle(SerialPort* port);
