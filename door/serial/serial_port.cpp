// The caller's line: the serial-port object, its rings and operations, and the
// line service routine that moves bytes between the rings and the descriptor.
// Only door/pc/pc_line touches the descriptor; this file keeps the rings, the
// water marks and the waits.
#include "door/serial/serial_port.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "door/pc/pc_clock.h"
#include "door/pc/pc_process.h"
#include "door/serial/line_filter.h"
#include "door/ground/door_control.h"

namespace {

// Standard input and output: the handed-over line when no -HANDLE names one.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
// Bytes read from a filtered line at a time.
constexpr std::size_t kFilterChunk = 1024;
// Filter replies kept while the line takes nothing; later ones are dropped.
constexpr std::size_t kReplyLimit = 16384;
// A line that takes none of the queued bytes for the stall bound counts as
// dropped: a caller who stopped reading must not hold the door (and its exit)
// for good, but Wi-Fi roaming or a TCP back-off must not end the call.
constexpr std::int64_t kStallFloorSeconds = 30;
constexpr std::int64_t kStallWithoutInactivitySeconds = 120;
// How long a pseudo-terminal is given after the last write for its reader to take it.
constexpr std::int64_t kPtyLingerMs = 1000;

constexpr std::array<SerialPortDefaults, 8> kPortDefaults{{
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3},
    {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3},
}};

// A FOSSIL speed and its code.
struct SpeedCode {
    std::uint32_t bps;
    std::uint8_t code;
};
constexpr std::array<SpeedCode, 8> kSpeedCodes{{
    {300, 0x40}, {600, 0x60}, {1200, 0x80}, {2400, 0xA0},
    {4800, 0xC0}, {9600, 0xE0}, {19200, 0x00}, {38400, 0x20},
}};

// Gives a ring its buffer; false when memory is short.
bool ring_allocate(SerialRing* ring, std::int32_t size) {
    ring->buffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!ring->buffer) return false;
    ring->size = size;
    ring->head = ring->tail = ring->count = 0;
    return true;
}

// Empties a ring without releasing it.
void ring_clear(SerialRing* ring) { ring->head = ring->tail = ring->count = 0; }

// True when the line may take more received bytes now.
bool can_receive(const SerialLine& line) {
    if (line.receive.count >= line.receive.size || !line.pending_input.empty()) return false;
    return !(line.cts_flow && line.receive_held);
}

// True when something waits to go out to the line.
bool has_output(const SerialLine& line) {
    return line.transmit.count > 0 || !line.pending_replies.empty();
}

// Room that reading may fill now: up to the ring's size, and with flow control up to the high-water mark.
std::int32_t receive_room(const SerialLine& line) {
    if (line.cts_flow && line.receive_held) return 0;
    std::int32_t room = line.receive.size - line.receive.count;
    if (line.cts_flow) room = std::min(room, line.high_water - line.receive.count);
    return std::max<std::int32_t>(room, 0);
}

// Copies up to n bytes into the ring's free room; the count copied.
std::size_t ring_store(SerialRing* ring, const std::uint8_t* data, std::size_t n) {
    n = std::min(n, static_cast<std::size_t>(ring->size - ring->count));
    std::size_t first = std::min(n, static_cast<std::size_t>(ring->size - ring->head));
    std::memcpy(ring->buffer.get() + ring->head, data, first);
    std::memcpy(ring->buffer.get(), data + first, n - first);
    ring->head = static_cast<std::int32_t>((static_cast<std::size_t>(ring->head) + n) %
                                           static_cast<std::size_t>(ring->size));
    ring->count += static_cast<std::int32_t>(n);
    return n;
}

// Notes the high-water mark after bytes were stored.
void note_high_water(SerialLine* line) {
    if (line->cts_flow && line->receive.count >= line->high_water) line->receive_held = true;
}

// Moves decoded input that did not fit before into the ring; true when none is left.
bool drain_pending_input(SerialLine* line) {
    if (line->pending_input.empty()) return true;
    auto room = static_cast<std::size_t>(receive_room(*line));
    std::size_t stored = ring_store(&line->receive,
                                    reinterpret_cast<const std::uint8_t*>(line->pending_input.data()),
                                    std::min(room, line->pending_input.size()));
    line->pending_input.erase(0, stored);
    note_high_water(line);
    return line->pending_input.empty();
}

// Tells the idle wait which line events should wake it; a line whose state
// has not changed since the last call tells it nothing.
void update_watch(SerialPort* port) {
    SerialLine& line = port->line;
    if (line.read_fd < 0) return;
    const bool read = can_receive(line);
    const bool write = has_output(line);
    // Bit 0 read, bit 1 write, bit 2 not watched at all (the line has gone).
    const int wanted = line.gone ? 4 : (read ? 1 : 0) | (write ? 2 : 0);
    if (wanted == line.watched) return;
    line.watched = wanted;
    if (line.gone) {
        pc_idle_unwatch(line.read_fd);
        if (line.write_fd != line.read_fd) pc_idle_unwatch(line.write_fd);
    } else if (line.write_fd == line.read_fd) {
        pc_idle_watch(line.read_fd, read, write);
    } else {
        pc_idle_watch(line.read_fd, read, false);
        pc_idle_watch(line.write_fd, false, write);
    }
}

// The peer has gone: nothing queued can ever be delivered.
void mark_gone(SerialLine* line) {
    line->gone = true;
    ring_clear(&line->transmit);
    line->pending_replies.clear();
}

// The line took bytes: whatever stall there was is over.
void note_progress(SerialLine* line) { line->refusing = false; }

// The line took none of the queued bytes; after the stall bound of that it is dropped.
void note_refusal(SerialLine* line) {
    const std::int64_t now = pc_now_ms();
    if (!line->refusing) {
        line->refusing = true;
        line->refusing_since_ms = now;
    } else if (now - line->refusing_since_ms >= serial_stall_bound_ms()) {
        mark_gone(line);
    }
}

// True when a hang-up or termination signal waits for the kernel: a wait for
// the line then ends at once, since the kernel may be the one waiting.
bool ending_signalled() { return pc_hangup_signalled() || pc_terminate_signalled(); }

// Reads what the descriptor has into the receive ring, up to the room (and,
// with flow control, up to the high-water mark); through the filter when the
// port has one. hung_up: the look before it saw the peer hang up.
void receive_from_line(SerialPort* port, bool hung_up) {
    SerialLine* line = &port->line;
    SerialRing& ring = line->receive;
    if (!drain_pending_input(line)) return;
    while (can_receive(*line)) {
        std::int32_t room = receive_room(*line);
        if (room <= 0) {
            line->receive_held = line->cts_flow;
            break;
        }
        if (port->filter == nullptr) {
            std::int32_t piece = std::min(room, ring.size - ring.head);
            PcLineIo io = pc_line_read(line->read_fd, ring.buffer.get() + ring.head,
                                       static_cast<std::size_t>(piece));
            if (io.status == PcLineStatus::gone) {
                mark_gone(line);
                return;
            }
            if (io.status != PcLineStatus::ok || io.count == 0) return;
            auto got = static_cast<std::int32_t>(io.count);
            ring.head = (ring.head + got) % ring.size;
            ring.count += got;
            line->answer_due = true;
            note_high_water(line);
            // A read that did not fill the room has emptied the descriptor: asking
            // again would only be refused, one system call more for every key.
            // After a hang-up the next read is the end of file that ends the line.
            if (!hung_up && got < piece) {
                line->drained = true;
                return;
            }
            continue;
        }
        std::array<std::uint8_t, kFilterChunk> chunk{};
        std::size_t piece = std::min(static_cast<std::size_t>(room), chunk.size());
        PcLineIo io = pc_line_read(line->read_fd, chunk.data(), piece);
        if (io.status == PcLineStatus::gone) {
            mark_gone(line);
            return;
        }
        if (io.status != PcLineStatus::ok || io.count == 0) return;
        std::string replies;
        line_filter_input(port->filter, chunk.data(), io.count, line->pending_input, replies);
        if (line->pending_replies.size() + replies.size() <= kReplyLimit) line->pending_replies += replies;
        line->answer_due = true;
        if (!drain_pending_input(line)) return;
        if (!hung_up && io.count < piece) {
            line->drained = true;
            return;
        }
    }
}

// Writes the filter's replies, the queued bytes and then up to extra_size
// bytes of extra (the rest of a block that did not fit the ring) in one
// vectored write, as far as the descriptor takes them; returns how many bytes
// of extra it took. A descriptor that takes less than everything is full for
// now, so a second call would only be refused.
std::size_t transmit_to_line(SerialLine* line, const std::uint8_t* extra = nullptr, std::size_t extra_size = 0) {
    SerialRing& ring = line->transmit;
    const auto replies = line->pending_replies.size();
    const auto queued = static_cast<std::size_t>(ring.count);
    const auto first = std::min(queued, static_cast<std::size_t>(ring.size - ring.tail));
    const std::size_t total = replies + queued + extra_size;
    if (total == 0) {
        note_progress(line);  // nothing waits: nothing is refused
        return 0;
    }
    const PcLinePiece pieces[] = {
        {line->pending_replies.data(), replies},
        {ring.buffer.get() + ring.tail, first},
        {ring.buffer.get(), queued - first},
        {extra, extra_size},
    };
    line->answer_due = false;
    PcLineIo io = pc_line_writev(line->write_fd, pieces, std::size(pieces));
    if (io.status == PcLineStatus::gone) {
        mark_gone(line);
        return 0;
    }
    if (io.status != PcLineStatus::ok || io.count == 0) {
        note_refusal(line);
        return 0;
    }
    note_progress(line);
    line->last_taken_ms = pc_now_ms();
    std::size_t put = io.count;
    const std::size_t from_replies = std::min(put, replies);
    line->pending_replies.erase(0, from_replies);
    put -= from_replies;
    const std::size_t from_ring = std::min(put, queued);
    ring.tail = static_cast<std::int32_t>((static_cast<std::size_t>(ring.tail) + from_ring) %
                                          static_cast<std::size_t>(ring.size));
    ring.count -= static_cast<std::int32_t>(from_ring);
    // An empty ring starts again at its beginning, so the next burst is one piece.
    if (ring.count == 0) ring.head = ring.tail = 0;
    return put - from_ring;
}

// Gives up the processor until the line can move or a tick has passed, through
// the door's wait when one is installed.
void wait_for_line(SerialPort* port) {
    update_watch(port);
    if (port->wait_function != nullptr)
        port->wait_function();
    else
        pc_idle(kPcTickMs);
    serial_service(port);
}

// Runs the idle function (the kernel); false when it closed the port.
bool run_idle_function(SerialPort* port) {
    if (port->idle_function != nullptr) port->idle_function();
    return port->is_open != 0;
}

// Which way a method-1 line was handed over, and its descriptors.
std::uint16_t open_handed_over(SerialPort* port) {
    SerialLine& line = port->line;
    line.read_fd = port->handle >= 0 ? port->handle : kStandardInput;
    line.write_fd = port->handle >= 0 ? port->handle : kStandardOutput;
    // Save both before changing either: stdin and stdout are often one terminal.
    if (!pc_line_save(line.read_fd, &line.saved_read)) return SERIAL_NO_METHOD;
    if (line.write_fd != line.read_fd && !pc_line_save(line.write_fd, &line.saved_write))
        return SERIAL_NO_METHOD;
    line.is_terminal = pc_line_is_terminal(line.read_fd);
    line.is_socket = pc_line_is_socket(line.write_fd);
    // A BBS pty usually still echoes and collects lines; the caller's keys must arrive one by one.
    if (line.is_terminal) pc_line_make_raw(line.read_fd);
    if (line.write_fd != line.read_fd && pc_line_is_terminal(line.write_fd))
        pc_line_make_raw(line.write_fd);
    const bool read_nonblocking = pc_line_set_nonblocking(line.read_fd);
    line.write_nonblocking =
        line.write_fd == line.read_fd ? read_nonblocking : pc_line_set_nonblocking(line.write_fd);
    line.owns_fd = false;
    line.dtr = true;  // the line is up as it was handed over
    return SERIAL_OK;
}

// Opens and programs the serial device of a method-2 port.
std::uint16_t open_device(SerialPort* port) {
    SerialLine& line = port->line;
    char path[sizeof port->device + 16];
    if (port->device[0] != '\0') {
        std::snprintf(path, sizeof path, "%s", port->device);
    } else {
        // A port without an address has no known device, as a UART without one had.
        if (port->io_address == 0) return SERIAL_NO_ADDRESS;
        std::snprintf(path, sizeof path, "/dev/ttyS%u", static_cast<unsigned>(port->port_number));
    }
    std::snprintf(port->open_tried, sizeof port->open_tried, "%s", path);
    int error = 0;
    int fd = pc_line_open_device(path, &error);
    if (fd < 0) {
        port->open_error = error;
        bool missing = error == ENOENT || error == ENXIO || error == ENODEV || error == ENOTDIR ||
                       error == EIO;
        return missing ? SERIAL_NO_UART : SERIAL_NO_METHOD;
    }
    if (!pc_line_is_terminal(fd)) {
        port->open_error = ENOTTY;
        pc_line_close(fd);
        return SERIAL_NO_UART;
    }
    if (!pc_line_save(fd, &line.saved_read)) {
        port->open_error = errno != 0 ? errno : EIO;
        pc_line_close(fd);
        return SERIAL_NO_UART;
    }
    PcLineDeviceSettings settings;
    settings.bps = port->bps;
    settings.line_control = port->line_control;
    settings.hardware_flow = line.cts_flow;
    if (!pc_line_configure_device(fd, settings)) {
        port->open_error = errno != 0 ? errno : EIO;
        pc_line_restore(&line.saved_read);
        pc_line_close(fd);
        return SERIAL_NO_UART;
    }
    line.read_fd = line.write_fd = fd;
    line.owns_fd = true;
    line.write_nonblocking = true;  // opened O_NONBLOCK
    line.is_terminal = true;
    line.is_socket = false;
    // Opening a tty raises DTR; HUPCL is off so closing leaves it as the door set it.
    line.dtr = true;
    return SERIAL_OK;
}

// Puts the descriptors back and forgets the line.
void release_line(SerialPort* port) {
    SerialLine& line = port->line;
    if (line.read_fd >= 0) {
        pc_idle_forget(line.read_fd);
        if (line.write_fd != line.read_fd) pc_idle_forget(line.write_fd);
    }
    // A device gets its old mode back except HUPCL: closing it around the
    // sysop's shell must not drop DTR and with it the caller.
    if (line.owns_fd) pc_line_saved_keep_dtr(&line.saved_read);
    if (line.saved_write.fd >= 0) pc_line_restore(&line.saved_write);
    if (line.saved_read.fd >= 0) pc_line_restore(&line.saved_read);
    if (line.owns_fd) pc_line_close(line.read_fd);
    line = SerialLine{};
}

}  // namespace

// Defaults by port number; Linux has no BIOS words, so COM1-COM4 take the table values.
SerialPortDefaults serial_port_defaults(std::uint8_t port_number) {
    if (port_number < kPortDefaults.size()) return kPortDefaults[port_number];
    return {0, 3};
}

// FOSSIL speed code for a speed, or -1.
int serial_speed_code(std::uint32_t bps) {
    for (const SpeedCode& entry : kSpeedCodes)
        if (entry.bps == bps) return entry.code;
    return -1;
}

// UART divisor, 0 when the speed does not divide 115200 exactly.
std::uint16_t serial_divisor(std::uint32_t bps) {
    if (bps == 0 || bps > 115200 || 115200 % bps != 0) return 0;
    return static_cast<std::uint16_t>(115200 / bps);
}

// Creates a port with its creation values.
std::uint16_t serial_create(SerialPort** place) {
    if (place == nullptr) return SERIAL_NO_MEMORY;
    *place = new (std::nothrow) SerialPort{};
    if (*place == nullptr) return SERIAL_NO_MEMORY;
    serial_set_port_number(*place, 0);
    return SERIAL_OK;
}

// Sets the port number and its default address and IRQ.
std::uint16_t serial_set_port_number(SerialPort* port, std::uint8_t number) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    SerialPortDefaults defaults = serial_port_defaults(number);
    port->port_number = number;
    port->io_address = defaults.io_address;
    port->irq = defaults.irq;
    return SERIAL_OK;
}

// Sets the base address.
std::uint16_t serial_set_address(SerialPort* port, std::uint16_t address) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->io_address = address;
    return SERIAL_OK;
}

// Sets the interrupt line.
std::uint16_t serial_set_irq(SerialPort* port, std::uint8_t irq) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->irq = irq;
    return SERIAL_OK;
}

// Sets the speed.
std::uint16_t serial_set_bps(SerialPort* port, std::uint32_t bps) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->bps = bps;
    return SERIAL_OK;
}

std::uint16_t serial_set_flow_control(SerialPort* port, std::uint8_t value) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->flow_control = value;
    return SERIAL_OK;
}

std::uint16_t serial_set_receive_buffer(SerialPort* port, std::int16_t size) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->receive_buffer_size = size;
    return SERIAL_OK;
}

std::uint16_t serial_set_transmit_buffer(SerialPort* port, std::int16_t size) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->transmit_buffer_size = size;
    return SERIAL_OK;
}

// Sets the FIFO control value.
std::uint16_t serial_set_fifo(SerialPort* port, std::uint8_t value) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->fifo_control = value;
    return SERIAL_OK;
}

// Sets the access method.
std::uint16_t serial_set_method(SerialPort* port, std::uint16_t method) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->method = method;
    return SERIAL_OK;
}

// Sets the idle function.
std::uint16_t serial_set_idle_function(SerialPort* port, SerialIdleFunction function) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->idle_function = function;
    return SERIAL_OK;
}

// Sets the wait between the turns of the port's loops.
std::uint16_t serial_set_wait_function(SerialPort* port, SerialIdleFunction function) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->wait_function = function;
    return SERIAL_OK;
}

// Names the handed-over descriptor.
std::uint16_t serial_set_handle(SerialPort* port, int fd) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    port->handle = fd < 0 ? -1 : fd;
    return SERIAL_OK;
}

// Names the serial device, cut to the field.
std::uint16_t serial_set_device(SerialPort* port, const char* path) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    std::snprintf(port->device, sizeof port->device, "%s", path != nullptr ? path : "");
    return SERIAL_OK;
}

// Installs (or removes) the port's filter, releasing the one it had.
std::uint16_t serial_set_filter(SerialPort* port, LineFilter* filter) {
    if (port == nullptr) {
        line_filter_destroy(filter);
        return SERIAL_NO_METHOD;
    }
    if (port->filter != filter) line_filter_destroy(port->filter);
    port->filter = filter;
    return SERIAL_OK;
}

std::uint16_t serial_get_method(SerialPort* port, std::uint16_t* method) {
    if (port == nullptr || method == nullptr) return SERIAL_NO_METHOD;
    *method = port->method;
    return SERIAL_OK;
}

// Opens the line by the configured (or automatically chosen) method.
std::uint16_t serial_open(SerialPort* port) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    if (port->is_open) serial_close(port);
    std::uint16_t method = port->method;
    // Automatic: the handed-over line unless a device was configured. A drop
    // file's COM1 is no reason to open /dev/ttyS0: telnet callers have no port.
    if (method == SERIAL_METHOD_AUTOMATIC)
        method = port->device[0] != '\0' ? SERIAL_METHOD_DEVICE : SERIAL_METHOD_HANDED_OVER;
    if (method != SERIAL_METHOD_HANDED_OVER && method != SERIAL_METHOD_DEVICE) return SERIAL_NO_METHOD;

    port->open_tried[0] = '\0';
    port->open_error = 0;
    SerialLine& line = port->line;
    line = SerialLine{};
    line.cts_flow = (port->flow_control & (kSerialFlowDefault | kSerialFlowCtsRts)) != 0;
    // A ring of under one byte cannot be made.
    if (port->receive_buffer_size < 1 || port->transmit_buffer_size < 1) return SERIAL_NO_MEMORY;
    if (!ring_allocate(&line.transmit, port->transmit_buffer_size) ||
        !ring_allocate(&line.receive, port->receive_buffer_size)) {
        line = SerialLine{};
        return SERIAL_NO_MEMORY;
    }
    // At least one byte below the mark, or a tiny ring would never take a byte.
    line.high_water = std::max<std::int32_t>(1, line.receive.size * 3 / 4);
    line.low_water = line.receive.size / 4;

    std::uint16_t result =
        method == SERIAL_METHOD_HANDED_OVER ? open_handed_over(port) : open_device(port);
    if (result != SERIAL_OK) {
        release_line(port);
        return result;
    }
    pc_line_ignore_sigpipe();
    port->method = method;
    port->is_open = 1;
    update_watch(port);
    return SERIAL_OK;
}

// Closes the line: one last attempt to send, then the descriptors as they were.
std::uint16_t serial_close(SerialPort* port) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    if (port->is_open) {
        serial_service(port);
        release_line(port);
    }
    port->is_open = 0;
    return SERIAL_OK;
}

// Releases the object.
std::uint16_t serial_destroy(SerialPort* port) {
    if (port == nullptr) return SERIAL_NO_METHOD;
    serial_close(port);
    line_filter_destroy(port->filter);
    delete port;
    return SERIAL_OK;
}

namespace {

// Between waits the line is served in bursts, not after every block: a long
// screen then goes out in large writes instead of one system call per line.
// The idle wait watches for room while output is queued, so output still
// leaves at the next wait, at once when a block no longer fits the ring, and
// at the kernel's carrier check once a few milliseconds have passed.
constexpr std::int64_t kServiceIntervalMs = 5;

// Serves the line when its last service is kServiceIntervalMs old.
void serial_service_if_due(SerialPort* port) {
    if (pc_now_ms() - port->line.last_service_ms >= kServiceIntervalMs)
        serial_service(port);
    else
        update_watch(port);
}

// While output is queued (or held above) the line is served in bursts; otherwise look now.
void serve_unless_busy(SerialPort* port) {
    if (port->line.transmit.count == 0 && !port->output_held)
        serial_service_idle(port);
    else
        serial_service_if_due(port);
}

}  // namespace

// Carrier: the peer is there (and on a device DCD is up).
std::uint16_t serial_carrier(SerialPort* port, std::uint8_t* carrier) {
    if (carrier != nullptr) *carrier = 0;
    if (port == nullptr || carrier == nullptr || !port->is_open) return SERIAL_NO_METHOD;
    SerialLine& line = port->line;
    line.drained = false;
    serve_unless_busy(port);
    line.carrier_drained = line.drained;
    bool present = !line.gone && !pc_hangup_signalled();
    if (port->method == SERIAL_METHOD_HANDED_OVER) {
        // With DTR down the door has let go of the line: no carrier until it is raised.
        present = present && line.dtr;
    } else if (present) {
        bool detected = false;
        // A device without modem lines (a pty standing in) has carrier while open.
        if (pc_line_carrier(line.read_fd, &detected)) present = detected;
    }
    *carrier = present ? 0x80 : 0;
    return SERIAL_OK;
}

// Raises or lowers DTR; on a handed-over socket lowering it is the hang-up.
std::uint16_t serial_set_dtr(SerialPort* port, std::uint8_t raise) {
    if (port == nullptr || !port->is_open) return SERIAL_NO_METHOD;
    SerialLine& line = port->line;
    if (port->method == SERIAL_METHOD_DEVICE) {
        pc_line_set_dtr(line.read_fd, raise != 0);
    } else if (raise == 0 && line.is_socket && !line.gone) {
        serial_service(port);  // whatever still fits goes out before the shut-down
        pc_line_shutdown(line.write_fd);
        mark_gone(&line);
        update_watch(port);
    }
    line.dtr = raise != 0;
    return SERIAL_OK;
}

// Bytes still to send.
std::uint16_t serial_output_pending(SerialPort* port, std::uint16_t* pending) {
    if (pending != nullptr) *pending = 0;
    if (port == nullptr || pending == nullptr || !port->is_open) return SERIAL_NO_METHOD;
    serial_service(port);
    std::int32_t count = port->line.transmit.count;
    if (port->method == SERIAL_METHOD_HANDED_OVER)
        *pending = count > 0 ? 0xFFFF : 0;
    else
        *pending = static_cast<std::uint16_t>(count);
    return SERIAL_OK;
}

bool serial_output_queued(const SerialPort* port) {
    return port != nullptr && port->is_open && has_output(port->line);
}

// Bytes received and not yet read.
std::uint16_t serial_input_waiting(SerialPort* port, std::uint16_t* waiting) {
    if (waiting != nullptr) *waiting = 0;
    if (port == nullptr || waiting == nullptr || !port->is_open) return SERIAL_NO_METHOD;
    serial_service(port);
    std::int32_t count = port->line.receive.count;
    if (port->method == SERIAL_METHOD_HANDED_OVER)
        *waiting = count > 0 ? 0xFFFF : 0;
    else
        *waiting = static_cast<std::uint16_t>(count);
    return SERIAL_OK;
}

// Takes one received byte, waiting for one when asked to.
std::uint16_t serial_receive(SerialPort* port, std::uint8_t* byte, std::uint8_t wait) {
    if (port == nullptr || byte == nullptr || !port->is_open) return SERIAL_NO_METHOD;
    SerialRing& ring = port->line.receive;
    // While output is queued the line is served in bursts (the carrier check,
    // the waits, a full ring), not for every byte asked for.
    if (ring.count == 0 && !has_output(port->line) && !port->output_held) serial_service_idle(port);
    if (ring.count == 0 && wait == 0) return SERIAL_NOTHING;
    while (ring.count == 0) {
        // A line whose peer has gone will bring nothing more: waiting would never end.
        if (port->line.gone) return SERIAL_NOTHING;
        if (!run_idle_function(port)) return SERIAL_NO_METHOD;
        // The kernel may be the one waiting: a signal it could not act on ends the wait.
        if (ending_signalled()) return SERIAL_NOTHING;
        serial_service(port);
        if (ring.count != 0) break;
        wait_for_line(port);
    }
    *byte = ring.buffer[static_cast<std::size_t>(ring.tail)];
    ring.tail = (ring.tail + 1) % ring.size;
    --ring.count;
    SerialLine& line = port->line;
    if (line.cts_flow && line.receive_held && ring.count <= line.low_water) {
        line.receive_held = false;
        drain_pending_input(&line);
        update_watch(port);
    } else if (!line.pending_input.empty() && drain_pending_input(&line)) {
        update_watch(port);
    }
    return SERIAL_OK;
}

// Takes one received byte without waiting, right after serial_carrier: an
// empty ring is looked behind only when the carrier's look may have left bytes
// in the descriptor (the kernel would otherwise look twice for every key).
std::uint16_t serial_receive_after_carrier(SerialPort* port, std::uint8_t* byte) {
    if (port == nullptr || byte == nullptr || !port->is_open) return SERIAL_NO_METHOD;
    if (port->line.receive.count == 0 && port->line.carrier_drained) {
        port->line.carrier_drained = false;
        return SERIAL_NOTHING;
    }
    return serial_receive(port, byte, 0);
}

void serial_hold_output(SerialPort* port, bool held) {
    if (port != nullptr) port->output_held = held;
}

// Queues one byte, waiting for room.
std::uint16_t serial_send(SerialPort* port, std::uint8_t byte) {
    return serial_send_block(port, &byte, 1);
}

// Queues a block, waiting for room as often as needed.
std::uint16_t serial_send_block(SerialPort* port, const void* buffer, std::uint16_t length) {
    if (port == nullptr || !port->is_open) return SERIAL_NO_METHOD;
    if (length == 0) return SERIAL_OK;
    if (buffer == nullptr) return SERIAL_NOTHING;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t remaining = length;
    // The ring holds the line's form of the bytes: framed and converted as a whole block.
    std::string line_form;
    if (port->filter != nullptr) {
        line_filter_output(port->filter, bytes, length, line_form);
        bytes = reinterpret_cast<const std::uint8_t*>(line_form.data());
        remaining = line_form.size();
        if (remaining == 0) return SERIAL_OK;
    }
    SerialLine& line = port->line;
    SerialRing& ring = line.transmit;
    for (;;) {
        // Bytes for a caller who has gone are dropped: they can never be delivered.
        if (line.gone) return SERIAL_OK;
        // A block that fits joins the queued ones for the line's next service
        // (the next wait, the kernel's carrier check, a block that does not
        // fit); the first block after a quiet spell goes out now if due.
        if (remaining <= static_cast<std::size_t>(ring.size - ring.count)) {
            const bool was_empty = ring.count == 0;
            ring_store(&ring, bytes, remaining);
            if (was_empty && line.answer_due && line.write_nonblocking) {
                // The first answer to what the caller sent (a key's echo) goes
                // out at once: the caller is waiting for it.
                transmit_to_line(&line);
                update_watch(port);
            } else if (was_empty) {
                serial_service_if_due(port);
            } else {
                update_watch(port);
            }
            return SERIAL_OK;
        }
        // The block does not fit: the queued bytes and the block leave together
        // in one write, as far as the descriptor takes them, and the rest is queued.
        if (line.write_nonblocking) {
            const std::size_t taken = transmit_to_line(&line, bytes, remaining);
            bytes += taken;
            remaining -= taken;
        } else {
            serial_service(port);  // a descriptor that could block is asked before writing
        }
        if (line.gone) return SERIAL_OK;
        const std::size_t stored = ring_store(&ring, bytes, remaining);
        bytes += stored;
        remaining -= stored;
        if (remaining == 0) {
            update_watch(port);
            return SERIAL_OK;
        }
        // The ring is full and the descriptor takes nothing now: wait for room,
        // with the kernel running on every turn. A line that takes nothing for
        // the stall bound is dropped by the service, so the wait has an end.
        if (!run_idle_function(port)) return SERIAL_NO_METHOD;
        // A signal the kernel did not act on (it is the one sending) ends the
        // wait: the rest of the block is given up for the session's end.
        if (ending_signalled()) {
            if (pc_hangup_signalled()) mark_gone(&line);
            update_watch(port);
            return SERIAL_OK;
        }
        serial_service(port);
        if (ring.count < ring.size || line.gone) continue;
        wait_for_line(port);
    }
}

// Discards output not yet sent, in the ring and in a terminal's queue.
std::uint16_t serial_purge_output(SerialPort* port) {
    if (port == nullptr || !port->is_open) return SERIAL_NO_METHOD;
    SerialLine& line = port->line;
    ring_clear(&line.transmit);
    if (line.pending_replies.empty()) note_progress(&line);  // nothing is left to be refused
    if (pc_line_is_terminal(line.write_fd)) pc_line_flush_output(line.write_fd);
    update_watch(port);
    return SERIAL_OK;
}

// Discards input received and not yet read, including what the descriptor holds now.
std::uint16_t serial_purge_input(SerialPort* port) {
    if (port == nullptr || !port->is_open) return SERIAL_NO_METHOD;
    SerialLine& line = port->line;
    if (line.is_terminal) pc_line_flush_input(line.read_fd);
    serial_service(port);  // a socket has no flush: take in what has arrived and drop it too
    ring_clear(&line.receive);
    line.pending_input.clear();
    line.receive_held = false;
    update_watch(port);
    return SERIAL_OK;
}

// The line service routine, unless the idle wait has just seen the line quiet
// with nothing to send: a look then could only find nothing, and an idle door
// would otherwise poll its line several times per wait.
void serial_service_idle(SerialPort* port) {
    if (port == nullptr || !port->is_open) return;
    const SerialLine& line = port->line;
    if (!line.gone && !has_output(line) && can_receive(line) && pc_idle_quiet(line.read_fd)) {
        port->line.drained = true;
        return;
    }
    serial_service(port);
}

// The line service routine: descriptor to receive ring, transmit ring to descriptor.
void serial_service(SerialPort* port) {
    if (port == nullptr || !port->is_open) return;
    SerialLine& line = port->line;
    line.last_service_ms = pc_now_ms();
    line.drained = false;
    line.carrier_drained = false;
    PcLineReady ready{};
    // A non-blocking descriptor says itself, by its write's result, whether it takes bytes.
    const bool ask_write = has_output(line) && !line.write_nonblocking;
    // The wait that just ended saw the line readable: that look need not be
    // made again before the read (one descriptor: nothing else to ask about).
    bool looked = false;
    bool from_wait = false;
    if (!line.gone && !ask_write && line.write_fd == line.read_fd && pc_idle_take_readable(line.read_fd)) {
        ready.readable = true;
        looked = true;
        from_wait = true;
    } else if (!line.gone) {
        looked = pc_line_ready(line.read_fd, line.write_fd, ask_write, &ready);
        if (looked && !ready.readable) line.drained = true;
    }
    if (looked) {
        if (ready.readable) receive_from_line(port, ready.hung_up);
        if (from_wait && line.drained && !line.gone) pc_idle_note_emptied(line.read_fd);
        if (!line.gone && (ready.read_gone || ready.write_gone)) mark_gone(&line);
        if (!line.gone && has_output(line)) {
            if (ready.writable || line.write_nonblocking)
                transmit_to_line(&line);
            else
                note_refusal(&line);
        }
    }
    update_watch(port);
}

std::int64_t serial_stall_bound_ms() {
    const DoorControl& dc = door_control;
    std::int64_t seconds = dc.line_stall_timeout;
    if (seconds == 0) seconds = dc.inactivity_timeout != 0 ? dc.inactivity_timeout : kStallWithoutInactivitySeconds;
    return std::max(seconds, kStallFloorSeconds) * 1000;
}

bool serial_line_stalled(const SerialPort* port) {
    return port != nullptr && port->is_open && !port->line.gone && port->line.refusing;
}

void serial_stall_restart(SerialPort* port) {
    if (port != nullptr && port->line.refusing) port->line.refusing_since_ms = pc_now_ms();
}

void serial_wait_taken(SerialPort* port, std::uint32_t max_ms) {
    if (port == nullptr || !port->is_open) return;
    SerialLine& line = port->line;
    if (!line.is_terminal || line.write_fd < 0) return;
    const bool pty = pc_line_is_pty(line.write_fd);
    const std::int64_t start = pc_now_ms();
    for (;;) {
        if (line.gone || ending_signalled()) return;
        const std::int64_t now = pc_now_ms();
        if (now - start >= static_cast<std::int64_t>(max_ms)) return;
        const int unsent = pc_line_unsent(line.write_fd);
        const bool lingering = pty && line.last_taken_ms != 0 && now - line.last_taken_ms < kPtyLingerMs;
        if (unsent <= 0 && !lingering) return;
        wait_for_line(port);
    }
}
