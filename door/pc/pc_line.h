// Descriptor-level services for the caller's line: saving and restoring a
// descriptor's flags and terminal mode, raw and device modes, non-blocking
// reads and writes that retry EINTR and say when the peer has gone, modem bits,
// purges, socket shut-down and SIGPIPE. Every call goes through pc_sys so tests
// can make any of them fail.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for a terminal mode (struct termios) without naming the system's type here.
inline constexpr std::size_t kPcLineModeBytes = 64;

// What a descriptor was before the door changed it, put back at close.
struct PcLineSaved {
    int fd = -1;
    bool have_flags = false;
    int flags = 0;
    bool have_mode = false;
    alignas(8) unsigned char mode[kPcLineModeBytes] = {};  // the terminal mode, when have_mode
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
// Takes "hang up on last close" out of a saved device mode, so that putting it
// back and closing the device around the sysop's shell keeps DTR up.
void pc_line_saved_keep_dtr(PcLineSaved* saved);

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
// True when bps is a speed the terminal layer can set.
bool pc_line_standard_speed(std::uint32_t bps);

// Opens a serial device for reading and writing, non-blocking, without making it
// the controlling terminal; the descriptor is never 0 to 2. -1 with *error set.
int pc_line_open_device(const char* path, int* error);
// Closes a descriptor the door opened.
void pc_line_close(int fd);

// Reads at most n bytes without waiting.
PcLineIo pc_line_read(int fd, void* buffer, std::size_t n);
// Writes at most n bytes without waiting.
PcLineIo pc_line_write(int fd, const void* buffer, std::size_t n);
// One piece of a vectored write.
struct PcLinePiece {
    const void* data;
    std::size_t size;
};
// Most pieces one vectored write takes.
inline constexpr std::size_t kPcLineMaxPieces = 8;
// Writes the pieces in order in one call without waiting, as far as fd takes
// them; count is the bytes taken, from the first piece on. Empty pieces are
// skipped; pieces beyond kPcLineMaxPieces wait for the next call.
PcLineIo pc_line_writev(int fd, const PcLinePiece* pieces, std::size_t count);
// What a look at a line's descriptors found, without waiting.
struct PcLineReady {
    bool readable;   // data, or an end of file, waits to be read
    bool writable;   // asked for and room to write
    bool read_gone;  // the read side reports an error, or a hang-up with nothing left to read
    bool write_gone; // a separate write side reports an error or a hang-up
    bool hung_up;    // the read side reports a hang-up (bytes may still wait before it)
};
// Looks at read_fd (and write_fd when it differs; want_write asks about room
// for output) without waiting. False when the look itself failed.
bool pc_line_ready(int read_fd, int write_fd, bool want_write, PcLineReady* ready);

// Raises or lowers DTR (TIOCMBIS/TIOCMBIC).
bool pc_line_set_dtr(int fd, bool raise);
// Reads the carrier-detect bit (TIOCMGET); false when the descriptor has no modem lines.
bool pc_line_carrier(int fd, bool* detected);
// Discards a terminal's queued output (TCOFLUSH).
bool pc_line_flush_output(int fd);
// Bytes a terminal still holds for its far end (TIOCOUTQ), -1 when it cannot say.
int pc_line_unsent(int fd);
// True when fd is the slave side of a pseudo-terminal: its queue always reads
// empty, whether or not the reader on the master side has taken the bytes.
bool pc_line_is_pty(int fd);
// Discards a terminal's received, unread input (TCIFLUSH).
bool pc_line_flush_input(int fd);
// Shuts a socket down in both directions (the hang-up of a socket line).
bool pc_line_shutdown(int fd);

// Ignores SIGPIPE, so a write to a gone peer fails with EPIPE instead of ending the process.
void pc_line_ignore_sigpipe();
