// Start-up's private state, the record the command line, the configuration
// reader, the line's choice, EXITINFO.BBS and the exit share with door_init,
// and start-up's fatal messages. A header of its own so that those files need
// not include start-up itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/ground/door_control.h"

// Start-up's private state, one record: door_init owns it, start_up_state.cpp
// defines it and startup_reset_state puts it back whole. Each group names who writes it; the
// rest of the runtime only reads it (tests set parts of it directly).
struct StartUpState {
    // The run of the session: door_init, door_read_config, door_exit, door_fatal_start_up.
    std::uint8_t session_started = 0;       // from the first pass until door_exit
    std::uint8_t config_reading = 0;        // the configuration reader runs
    std::uint8_t start_up_second_pass = 0;  // the reader's door_init call runs the second pass
    bool second_pass_running = false;       // a door_init call from inside the second pass does nothing

    // The command line: door_parse_command_line.
    std::uint8_t command_line_used = 0;         // door_parse_command_line has run
    std::uint16_t command_line_line_flags = 0;  // kLineFlagSpeed, kLineFlagPort
    std::uint8_t command_line_handle_given = 0;  // -HANDLE named the caller's line descriptor

    // What door.cfg (or a custom drop file) replaces: door_read_config; the
    // first pass seeds the two line values from the program's presets.
    std::int16_t config_node = -1;            // node from door.cfg or a custom drop file; -1 none
    std::uint32_t locked_bps = 1;             // speed that replaces the drop file's; 1 none
    std::int16_t forced_port = -1;            // port that replaces the drop file's; -1 none
    char personality_name[33]{};              // Personality keyword of door.cfg
    char start_directory[kDoorPathSize]{};    // directory current when DoorDir was read
    std::uint8_t start_directory_saved = 0;   // start_directory holds a directory to return to

    // The second pass and the final set-up: door_init; door_exit reads them back.
    std::uint8_t multitasker_kind = 0;        // always 0 on Linux
    std::uint32_t session_start_time = 0;     // calendar seconds when the second pass began
    std::int64_t session_start_seconds = 0;   // the same moment on the monotonic clock (pc_seconds)
    std::int16_t time_left_at_start = 0;      // user_time_left before maximum_door_time
    std::uint32_t saved_baud_rate = 0;        // baud_rate before a locked speed replaced it
    std::uint8_t local_prompt_wanted = 0;     // show the local log-in dialogue
    std::uint8_t exit_handler_pending = 1;    // the process-exit handler is not registered yet

    // The program's choice (door_set_program_options): close what the BBS left
    // open, once per process.
    std::uint8_t close_descriptors = 0;
    // A path given too long to use ("" none): door_path_too_long, for the command
    // line and door.cfg.
    std::string path_problem;
};
extern StartUpState start_up;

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

// Notes that a path given where (an option or keyword) is longer than the
// system takes; start-up then stops with a message that says so.
void door_path_too_long(const char* where, std::size_t length);

// Puts every piece of private start-up state back to its value at program load (tests).
void startup_reset_state();
