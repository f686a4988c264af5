// A serial port on a stand-in line (see serial_line.h).
#include "tests/support/serial_line.h"

// A created port with small rings on a handle.
SerialPort* serial_test_port(int handle, std::int16_t receive_size, std::int16_t transmit_size) {
    // The caller owns the returned port, normally through SerialTestPortGuard, and gets null when
    // creation fails.
    SerialPort* port = nullptr;
    if (serial_create(&port) != SERIAL_OK) return nullptr;
    serial_set_handle(port, handle);
    serial_set_receive_buffer(port, receive_size);
    serial_set_transmit_buffer(port, transmit_size);
    return port;
}
