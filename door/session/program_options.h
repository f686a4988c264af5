// What a program built on the runtime chooses before door_init: the optional
// parts of the runtime it takes up (door.cfg, the status-line personalities)
// and what only the program knows. Given once, in one record; what the record
// leaves out stays off.
#pragma once

#include "door/ground/door_control.h"

struct DoorProgramOptions {
    // door_read_config to read door.cfg; null runs without a configuration file.
    DoorHook config_file_hook = nullptr;
    // personality_setup to offer the personalities; null keeps the standard status line.
    DoorHook personality_setup_hook = nullptr;
    // What --version prints; null prints the runtime's own.
    const char* version_text = nullptr;
    // Close what the BBS left open but the caller's line: the real program,
    // not a test that runs the program in-process.
    bool close_inherited_descriptors = false;
};

// Hands the program's choices to the runtime: door_control's config_file_hook
// and personality_setup_hook, the command line's version text and start-up's
// choice of closing inherited descriptors.
void door_set_program_options(const DoorProgramOptions& options);

// The personality setup hook: makes select_personality reachable through select_personality_hook.
void personality_setup();
