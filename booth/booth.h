// The voting booth's spine: the program entry, the welcome screen, the main
// menu and the help screen. The booth's state lives in its store
// (booth/store/) and in booth/booth_prompts.h.
#pragma once

#include <cstdint>

#include "booth/booth_prompts.h"
#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "door/session/program_options.h"

// The booth's version, shown on the welcome screen.
inline constexpr const char* kBoothVersion = "3.01";

// The program entry: starts the session and runs the main menu. It returns
// only when door_exit was told to return (exit_returns): 1 after turning away
// a caller without ANSI, 0 when the menu ended. options are the real
// program's choices (its version text, closing what the BBS left open); the
// booth adds door.cfg and the personalities to them.
int booth_main(int argc, char** argv, DoorProgramOptions options = {});
// Shows the welcome screen and waits for a key.
void booth_welcome();
// The main menu loop; returns only when the session has ended without ending the process.
void booth_main_menu();
// Shows the help file and waits for a key.
void booth_help();
// Chooses display_name from the settings' name selector and the caller's names.
void booth_choose_display_name();
