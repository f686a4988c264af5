// The door's command line: options that set the session up before start-up
// (local mode, configuration file, drop-file path, line settings, the caller's
// data). Parsed once, before door_init.
#pragma once

#include <cstddef>

#include "door/ground/door_control.h"

// Buffer that holds the configuration file name given with -C; config_file_name
// then points here.
inline constexpr std::size_t kCommandLineConfigNameSize = 80;
extern char command_line_config_name[kCommandLineConfigNameSize];
// The name given with -C whole; config_file_name points here, so a long name
// is never read cut.
extern char command_line_config_path[kDoorPathSize];
// What --version prints (the program sets it); null prints the runtime's own.
extern const char* command_line_version_text;

// Turns argv[1..argc-1] into DoorControl settings; ends the program for -HELP,
// --help, --version and for an option whose value is missing.
void door_parse_command_line(int argc, const char* const* argv);
