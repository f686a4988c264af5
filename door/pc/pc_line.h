// Descriptor-level services for the caller's line: saving and restoring a
// descriptor's flags and terminal mode, raw and device modes, non-blocking
// reads and writes that retry EINTR and say when the peer has gone, modem bits,
// purges, socket shut-down and SIGPIPE. Every call goes through pc_sys so tests
// can make any of them fail.
#pragma once

#include <poll.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

// What a descriptor was before the door changed it, put back at close.
struct PcLineSaved {
    int fd = -1;
    bool have_flags = false;
    int flags = 0;
    bool have_mode = false;
    struct termios mode {};
};

// Outcome of one read or write.
enum class PcLineStatus : std::uint8_t {
    ok,           // count bytes moved (count 0 only for a zero-length request)
    would_block,  // nothing can move now
    gone,         // the peer has gone: end of file, hang-up, EPIPE, ECONNRESET, EIO
};

struct PcLineIo {
    PcLineStatus status;
    std::size_t count;
    int error;  // errno of the failure behind `gone`, 0 for end of file
};

// Settings for a serial device.
struct PcLineDeviceSettings {
    std::uint32_t bps = 0;          // 0 or an unsupported speed: keep the device's speed
    std::uint8_t line_control = 3;  // UART line-control bits: word length, stop bits, parity
    bool hardware_flow = true;      // CRTSCTS
};

// Records fd's status flags and (for a terminal) its mode into *saved.
bool pc_line_save(int fd, PcLineSaved* saved);
// Puts back what pc_line_save recorded (immediately, without draining output).
void pc_line_restore(const PcLineSaved* saved);

// True when fd is an open descriptor.
bool pc_line_is_open(int fd);
// True when fd is a terminal.
bool pc_line_is_terminal(int fd);
// True when fd is a socket.
bool pc_line_is_socket(int fd);

// Makes reads and writes on fd return at once.
bool pc_line_set_nonblocking(int fd);
// Raw mode for a handed-over terminal: no echo, no line editing, no signal
// keys, no output processing, 8-bit bytes; the speed is not touched.
bool pc_line_make_raw(int fd);
// Raw device mode: word length, stop bits and parity from line_control, the
// receiver on, modem lines not ignored for flow, CRTSCTS as asked, HUPCL off,
// and the speed when the device supports it (otherwise it keeps its speed).
bool pc_line_configure_device(int fd, const PcLineDeviceSettings& settings);
// termios speed constant for bps, or false when bps is not a standard speed.
bool pc_line_speed_constant(std::uint32_t bps, speed_t* speed);

// Opens a serial device for reading and writing, non-blocking, without making it
// the controlling terminal; the descriptor is never 0 to 2. -1 with *error set.
int pc_line_open_device(const char* path, int* error);
// Closes a descriptor the door opened.
void pc_line_close(int fd);

// Reads at most n bytes without waiting.
PcLineIo pc_line_read(int fd, void* buffer, std::size_t n);
// Writes at most n bytes without waiting.
PcLineIo pc_line_write(int fd, const void* buffer, std::size_t n);
// Polls without waiting; fills revents. False when poll itself failed.
bool pc_line_poll(struct pollfd* fds, nfds_t count);

// Raises or lowers DTR (TIOCMBIS/TIOCMBIC).
bool pc_line_set_dtr(int fd, bool raise);
// Reads the modem bits (TIOCMGET); false when the descriptor has none.
bool pc_line_modem_bits(int fd, int* bits);
// Discards a terminal's queued output (TCOFLUSH) or input (TCIFLUSH).
bool pc_line_flush(int fd, int queue);
// Shuts a socket down in both directions (the hang-up of a socket line).
bool pc_line_shutdown(int fd);

// Ignores SIGPIPE, so a write to a gone peer fails with EPIPE instead of ending the process.
void pc_line_ignore_sigpipe();
