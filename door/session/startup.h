// Session start-up: door_init in its two passes, the fatal start-up exit and
// the local log-in's field editor. Its state is in start_up_state.h.
#pragma once

#include <cstdint>

#include "door/ground/door_control.h"
#include "door/session/start_up_state.h"

// Starts the session (both passes when no configuration hook is set); does
// nothing while the session runs; ends the process on a fatal error.
void door_init();

// Edits buffer (max_length + 1 bytes) in place at the window-relative (column,
// row) of the local console with keys from the input queue; returns the key
// that ended the edit (13 or 10).
std::uint8_t console_edit_field(std::uint8_t column, std::uint8_t row, char* buffer, std::uint8_t max_length);

// Prints "<program_name>: <message>\n" (and the -HELP hint when the command line
// was parsed) to standard output, and to standard error and the log as the
// sysop may not see standard output, and ends the process with errorlevels[0].
[[noreturn]] void door_fatal_start_up(const char* message);

// True when the caller's line of a remote session is standard input/output:
// no -HANDLE descriptor and no serial device names another.
bool door_line_on_standard_io();
