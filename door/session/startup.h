// Session start-up: door_init in its two passes, and the private start-up
// state shared by the command line, the configuration reader, the drop-file
// readers and the exit path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/ground/door_control.h"

// Private start-up state (initial values in startup.cpp).
extern std::uint8_t session_started;          // from the first pass until door_exit
extern std::uint8_t config_reading;           // the configuration reader runs
extern std::uint8_t start_up_second_pass;     // the reader's door_init call runs the second pass
extern std::uint8_t command_line_used;        // door_parse_command_line has run
extern std::uint16_t command_line_line_flags; // 0x01 speed given, 0x02 port given
extern std::uint8_t command_line_handle_given; // -HANDLE named the caller's line descriptor
extern std::int16_t config_node;              // node from door.cfg or a custom drop file; -1 none
extern std::uint32_t locked_bps;              // speed that replaces the drop file's; 1 none
extern std::int16_t forced_port;              // port that replaces the drop file's; -1 none
extern std::uint8_t multitasker_kind;         // always 0 on Linux
extern std::uint32_t session_start_time;      // calendar seconds when the second pass began
extern std::int64_t session_start_seconds;    // the same moment on the monotonic clock (pc_seconds)
extern std::int16_t time_left_at_start;       // user_time_left before maximum_door_time
extern std::uint32_t saved_baud_rate;         // baud_rate before a locked speed replaced it
extern std::uint8_t local_prompt_wanted;      // show the local log-in dialogue
extern std::uint8_t exit_handler_pending;     // the process-exit handler is not registered yet
extern char personality_name[33];             // Personality keyword of door.cfg
extern char start_directory[kDoorPathSize];   // directory current when DoorDir was read
extern std::uint8_t start_directory_saved;    // start_directory holds a directory to return to
extern std::uint8_t start_up_close_descriptors; // close what the BBS left open (the program sets it)
extern std::string start_up_path_problem;     // a path given too long to use; "" none

// Bit values of command_line_line_flags.
inline constexpr std::uint16_t kLineFlagSpeed = 0x01;
inline constexpr std::uint16_t kLineFlagPort = 0x02;

// Fatal start-up messages.
inline constexpr const char* kFatalNoMemory = "Insufficient memory available to start up program.";
inline constexpr const char* kFatalNoDropFile = "Unable to read door information (drop) file.";
inline constexpr const char* kFatalNoSerialMethod = "No method of accessing serial port, cannot continue.\n";
inline constexpr const char* kFatalNoSerialAccess = "Unable to access serial port, cannot continue.\n";
inline constexpr const char* kFatalNoConfigFile = "Unable to access configuration file.";
inline constexpr const char* kFatalNoDoorDir = "Unable to change to the door directory.";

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

// Notes that a path given where (an option or keyword) is longer than the
// system takes; start-up then stops with a message that says so.
void door_path_too_long(const char* where, std::size_t length);

// True when the caller's line of a remote session is standard input/output:
// no -HANDLE descriptor and no serial device names another.
bool door_line_on_standard_io();

// Puts every piece of private start-up state back to its value at program load (tests).
void startup_reset_state();
