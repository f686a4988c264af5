// Start-up's private state: the one record and the two functions that write
// it for everyone (a path too long to use, the reset for tests).
#include "door/session/start_up_state.h"

#include <string>

#include "door/local/status_line.h"

StartUpState start_up;

// Keeps the first report: the path that is too long and where it was given.
void door_path_too_long(const char* where, std::size_t length) {
    if (!start_up.path_problem.empty()) return;
    start_up.path_problem = std::string(where) + " names a path of " + std::to_string(length) +
                            " characters; the system takes at most " + std::to_string(kDoorPathSize - 1) + ".";
}

// Puts the private start-up state back to its load-time values.
void startup_reset_state() {
    start_up = StartUpState{};
    // The status line's note of a selection by name is start-up's to clear too.
    personality_selected = 0;
}
