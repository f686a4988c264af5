// The serial tests' stand-in lines (line_ends.h) and a port made on one of
// them with small rings, destroyed when the test ends.
#pragma once

#include <cstdint>

#include "door/serial/serial_port.h"
#include "tests/support/line_ends.h"

// Destroys the port when the test ends, whatever happened.
struct SerialTestPortGuard {
    SerialPort* port = nullptr;
    ~SerialTestPortGuard() {
        if (port != nullptr) serial_destroy(port);
    }
};

// A created port with small rings on the given handle (-1 for standard input/output).
SerialPort* serial_test_port(int handle, std::int16_t receive_size = 64, std::int16_t transmit_size = 64);
