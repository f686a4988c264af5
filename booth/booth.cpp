// The voting booth's spine: its state, the program entry, the welcome screen,
// the main menu and the help screen.
#include "booth/booth.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "booth/new_question.h"
#include "booth/results.h"
#include "booth/sysop_editor.h"
#include "booth/voting.h"
#include "door/local/status_line.h"
#include "door/session/command_line.h"
#include "door/session/config_file.h"
#include "door/session/door_control.h"
#include "door/session/door_exit.h"
#include "door/session/startup.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/screen_file.h"

std::int16_t question_count = 0;
char display_name[41] = {};
std::int16_t voter_number = 0;
QuestionRecord current_question{};
VoterRecord current_voter{};

namespace {

// The booth's name line for the status line: 79 characters, blank-filled.
constexpr char kProgramNameText[] =
    "Votaria 3.0                                                                    ";
static_assert(sizeof(kProgramNameText) == 80);

// Copies text into a field of size bytes, cutting it so a terminator fits.
void copy_cut(char* field, std::size_t size, const char* text) {
    std::size_t n = 0;
    while (n + 1 < size && text[n] != '\0') {
        field[n] = text[n];
        ++n;
    }
    field[n] = '\0';
}

// True when the caller's level opens the sysop editor.
bool caller_is_sysop() {
    return door_control.user_security >= settings.sysop_editor_security;
}

}  // namespace

// Formats into a 512-byte buffer and shows the text without colour codes.
void booth_print(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    door_disp_str(text);
}

// Waits for a key and raises a letter to upper case.
char booth_get_upper_key() {
    return static_cast<char>(std::toupper(door_get_key(true)));
}

// Picks the alias (A), the real name (R) or nothing, by the sysop's selector.
void booth_choose_display_name() {
    const char selector = static_cast<char>(std::toupper(static_cast<unsigned char>(settings.name_selector)));
    if (selector == 'A') {
        copy_cut(display_name, sizeof display_name, door_control.user_handle);
        if (std::strlen(display_name) < 2) {
            copy_cut(display_name, sizeof display_name, door_control.user_name);
        }
    } else if (selector == 'R') {
        copy_cut(display_name, sizeof display_name, door_control.user_name);
    }
}

// Prepares and starts the session, then runs the booth until the caller leaves.
int booth_main(int argc, char** argv) {
    door_parse_command_line(argc, argv);
    door_control.config_file_hook = door_read_config;
    door_control.personality_setup_hook = personality_setup;
    door_init();
    door_control.program_name_text = kProgramNameText;

    if (door_control.user_ansi == 0) {
        booth_print("Sorry, to use Votaria, you must be using ANSI (color).\n\r");
        booth_print("Press Any Key To Continue\n\r");
        door_get_key(true);
        // The session is closed here with the status the BBS must see (1): the
        // runtime's process-exit handler would report a program that never
        // called door_exit instead.
        door_exit(1, false);
        return 1;
    }

    read_sysop_settings();
    booth_welcome();
    question_count = count_questions();
    booth_choose_display_name();
    find_voter();
    booth_main_menu();
    return 0;
}

// Shows vota1.ans with the BBS name and version over it, then waits for a key.
void booth_welcome() {
    door_send_file("vota1.ans");
    door_set_colour(11, 0);
    door_set_cursor(1, 21);
    booth_print("%.80s Welcomes you to", settings.bbs_name);
    door_set_colour(15, 0);
    door_set_cursor(13, 32);
    booth_print("Version %s", kBoothVersion);
    door_set_colour(3, 0);
    door_set_cursor(21, 20);
    booth_print("          Press Any Key\n\r");
    door_set_cursor(23, 1);
    door_get_key(true);
}

// Shows vota.hlp and waits for a key.
void booth_help() {
    door_send_file("vota.hlp");
    door_get_key(true);
}

// Redraws the menu after every key and runs the chosen dialogue.
void booth_main_menu() {
    for (;;) {
        door_clear_screen();
        door_send_file("votamnu.ans");
        if (caller_is_sysop()) {
            door_set_colour(9, 0);
            door_set_cursor(13, 29);
            booth_print("[ ] -=*=- Sysop Editor");
            door_set_colour(4, 0);
            door_set_cursor(13, 30);
            booth_print("S");
            door_set_cursor(23, 1);
        }
        switch (booth_get_upper_key()) {
        case 'E':
            if (door_control.user_security < settings.add_question_security) {
                booth_print("Sorry, your security level is not high enough to access this function\n\r");
                door_get_key(true);
            } else {
                booth_new_question();
            }
            break;
        case 'H':
            booth_help();
            break;
        case 'Q':
            door_clear_screen();
            save_voter();
            booth_print("Returning you to %.80s", settings.bbs_name);
            door_exit(0, false);
            // door_exit returns only when the runtime is told to (exit_returns).
            return;
        case 'R':
            booth_results_menu();
            break;
        case 'S':
            if (caller_is_sysop()) booth_sysop_menu();
            break;
        case 'V':
            booth_vote();
            break;
        default:
            break;
        }
        if (!session_started) return;  // the session ended and door_exit came back
    }
}
