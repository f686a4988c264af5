// The configuration file (door.cfg by default): keywords one per line with ";"
// comments, an optional description of a custom drop file, and the settings
// that are applied only after the drop file so that they win over it.
#pragma once

#include <cstdint>

#include "door/ground/door_control.h"

// Values held back until the second pass of start-up is over, each with its own
// given flag (start-up reads the two names for a local session).
struct ConfigDeferred {
    bool sysop_name_given;
    char sysop_name[40];
    bool system_name_given;
    char system_name[40];
    bool paging_given;
    std::uint16_t paging_start;
    std::uint16_t paging_end;
    bool inactivity_given;
    std::uint16_t inactivity_timeout;
    bool page_duration_given;
    std::uint8_t page_duration;
    bool door_dir_given;
    char door_dir[kDoorPathSize];  // whole: a cut directory could be another one
};
extern ConfigDeferred config_deferred;

// The configuration reader, installed as config_file_hook: reads the file, runs
// the second pass of start-up, then applies the deferred settings.
void door_read_config();

// Returns to the directory that was current when DoorDir was read, if the
// configuration file changed it, and forgets it (door_exit calls this).
void config_return_to_start_directory();
