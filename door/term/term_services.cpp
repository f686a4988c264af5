// The terminal room's table of outside services, with the serial port's
// entries filled in; start-up and the kernel are installed from above.
#include "door/term/term_services.h"

#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"

namespace {

// Queues bytes on the open port.
void real_send_block(const std::uint8_t* bytes, std::uint16_t length) {
    if (door_control.serial_port != nullptr) serial_send_block(door_control.serial_port, bytes, length);
}

// Queues one byte on the open port.
void real_send(std::uint8_t byte) {
    if (door_control.serial_port != nullptr) serial_send(door_control.serial_port, byte);
}

// True while bytes wait in the transmit buffer (or the port cannot say).
bool real_output_pending() {
    if (door_control.serial_port == nullptr) return false;
    std::uint16_t pending = 0;
    if (serial_output_pending(door_control.serial_port, &pending) != SERIAL_OK) return false;
    return pending != 0;
}

// Discards unsent output.
void real_purge_output() {
    if (door_control.serial_port != nullptr) serial_purge_output(door_control.serial_port);
}

// Discards received, unread input.
void real_purge_input() {
    if (door_control.serial_port != nullptr) serial_purge_input(door_control.serial_port);
}

}  // namespace

// Named entries, so that a new member cannot shift the others; the session
// room fills the ones left null.
TermServices term_services = {
    .start_session = nullptr,
    .run_kernel = nullptr,
    .send_block = real_send_block,
    .send = real_send,
    .output_pending = real_output_pending,
    .purge_output = real_purge_output,
    .purge_input = real_purge_input,
    .next_deadline = nullptr,
};
