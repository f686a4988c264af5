// The session's end problems: one queue of report lines for standard error,
// held while the local screen is still the door's.
#include "door/session/exit_report.h"

#include <cstdio>
#include <vector>

#include "door/kernel/log_events.h"
#include "door/pc/pc_files.h"
#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

bool holding = false;
std::vector<std::string> held;

// True when standard error reaches the caller: a BBS may hand the line over
// on all three standard descriptors.
bool standard_error_is_callers_line() {
    const DoorControl& dc = door_control;
    const SerialPort* port = dc.serial_port;
    if (port != nullptr && port->is_open) {
        for (int fd : {port->line.read_fd, port->line.write_fd})
            if (fd >= 0 && pc_same_open_file(kStandardError, fd)) return true;
    }
    if (door_remote_session() && dc.line_on_stdio) {
        for (int fd : {kStandardInput, kStandardOutput})
            if (pc_same_open_file(kStandardError, fd)) return true;
    }
    return false;
}

// One report line on standard error.
void write_report(const std::string& text) {
    if (standard_error_is_callers_line()) return;
    std::fprintf(stderr, "%s: %s\n", door_control.program_name, text.c_str());
    std::fflush(stderr);
}

}  // namespace

void door_exit_report(const std::string& text) {
    log_problem(text.c_str());
    if (holding)
        held.push_back(text);
    else
        write_report(text);
}

void exit_report_hold() { holding = true; }

void exit_report_flush() {
    holding = false;
    for (const std::string& text : held) write_report(text);
    held.clear();
}
