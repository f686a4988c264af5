// Descriptors that stand in for the caller's line in the tests of the line's
// services and the serial port: a socket pair, a pipe pair, a pty, and a swap
// of standard input/output, with small helpers to feed and drain the caller's
// end. Only the platform's files: the port itself is in serial_line.h.
#pragma once

#include <string>
#include <string_view>

#include "door/pc/pc_files.h"

// The door's end and the caller's end of a bidirectional line.
struct SerialTestSockets {
    PcFd door;
    PcFd peer;
};
// A connected AF_UNIX stream socket pair.
SerialTestSockets serial_test_socket_pair();

// A pty: the master is the caller's side, the slave the door's.
struct SerialTestPty {
    PcFd master;
    PcFd slave;
    std::string slave_name;
};
// Opens a pty whose slave is in the usual cooked, echoing mode.
SerialTestPty serial_test_pty();

// Puts two pipes on standard input and output for the duration: the test
// writes the caller's keys to `keys` and reads what the door sent from `screen`.
class SerialTestStdio {
public:
    SerialTestStdio();
    ~SerialTestStdio();
    SerialTestStdio(const SerialTestStdio&) = delete;
    SerialTestStdio& operator=(const SerialTestStdio&) = delete;
    // Puts the original standard input and output back (also done by the destructor).
    void restore();
    PcFd keys;    // write end feeding the door's standard input
    PcFd screen;  // read end of the door's standard output

private:
    int saved_in_ = -1;
    int saved_out_ = -1;
};

// Writes all of bytes to fd (the caller typing).
void serial_test_put(int fd, std::string_view bytes);
// Reads everything fd holds right now, without waiting.
std::string serial_test_drain(int fd);
// True when fd reads end of file right now (the other end has shut down), without waiting.
bool serial_test_at_end(int fd);
// The status flags of fd (F_GETFL), -1 when it is not open.
int serial_test_flags(int fd);
