// The voting booth's state and its spine: the program entry, the welcome
// screen, the main menu and the help screen. One instance of each state
// variable lives for the whole run.
#pragma once

#include <cstdint>

#include "booth/question_file.h"
#include "booth/sysop_settings.h"
#include "booth/voter_file.h"

// The booth's version, shown on the welcome screen.
inline constexpr const char* kBoothVersion = "3.01";

// Number of questions as last counted.
extern std::int16_t question_count;
// The name by which the booth addresses the caller (40 characters and a terminator).
extern char display_name[41];
// The caller's position in the voter file.
extern std::int16_t voter_number;
// The only question record held in memory.
extern QuestionRecord current_question;
// The caller's voter record.
extern VoterRecord current_voter;

// The program entry: starts the session and runs the main menu. It returns
// only when door_exit was told to return (exit_returns): 1 after turning away
// a caller without ANSI, 0 when the menu ended.
int booth_main(int argc, char** argv);
// Shows the welcome screen and waits for a key.
void booth_welcome();
// The main menu loop; returns only when the session has ended without ending the process.
void booth_main_menu();
// Shows the help file and waits for a key.
void booth_help();
// Chooses display_name from the settings' name selector and the caller's names.
void booth_choose_display_name();
// Formats like printf and shows the result unchanged (a backquote typed by a
// caller never turns into a colour code); the result is cut to 511 characters.
void booth_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Waits for any key and returns it in upper case.
char booth_get_upper_key();
