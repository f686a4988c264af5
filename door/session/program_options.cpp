// The program's choices handed to the runtime in one place, and the routine a
// program takes up to offer the status-line personalities.
#include "door/session/program_options.h"

#include "door/local/status_line.h"
#include "door/session/command_line.h"
#include "door/session/start_up_state.h"

// Every choice is written, so a later call leaves nothing of an earlier one.
void door_set_program_options(const DoorProgramOptions& options) {
    door_control.config_file_hook = options.config_file_hook;
    door_control.personality_setup_hook = options.personality_setup_hook;
    command_line_version_text = options.version_text;
    start_up.close_descriptors = options.close_inherited_descriptors ? 1 : 0;
}

// Run by door_init's first pass when the program asked for the personalities.
void personality_setup() { select_personality_hook = select_personality; }
