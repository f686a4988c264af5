// The voting booth's spine: the program entry, the welcome screen, the main
// menu and the help screen.
#include "booth/booth.h"

#include <cctype>
#include <cstring>
#include <string>

#include "booth/booth_log.h"
#include "booth/extensions.h"
#include "booth/file_errors.h"
#include "booth/new_question.h"
#include "booth/results.h"
#include "booth/safe_text.h"
#include "booth/sysop_editor.h"
#include "booth/voting.h"
#include "booth/store/voter_lookup.h"
#include "door/kernel/kernel.h"
#include "door/kernel/log_events.h"
#include "door/session/command_line.h"
#include "door/session/config_file.h"
#include "door/ground/door_control.h"
#include "door/session/door_exit.h"
#include "door/session/program_options.h"
#include "door/session/startup.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/screen_file.h"

namespace {

// The booth's name line for the status line: 79 characters, blank-filled.
constexpr char kProgramNameText[] =
    "Votaria 3.0                                                                    ";
static_assert(sizeof(kProgramNameText) == 80);

// One pause of the store's file waits: supervision goes on while the booth
// waits for a file another node holds.
void kernel_and_idle() {
    door_kernel();
    door_idle();
}

}  // namespace

// Picks the alias (A), the real name (R) or nothing, by the sysop's selector.
void booth_choose_display_name() {
    const char selector = static_cast<char>(std::toupper(static_cast<unsigned char>(settings.name_selector)));
    if (selector == 'A') {
        store_copy_text(display_name, sizeof display_name, door_control.user_handle);
        if (std::strlen(display_name) < 2) {
            store_copy_text(display_name, sizeof display_name, door_control.user_name);
        }
    } else if (selector == 'R') {
        store_copy_text(display_name, sizeof display_name, door_control.user_name);
    }
}

// Prepares and starts the session, then runs the booth until the caller leaves.
int booth_main(int argc, char** argv, DoorProgramOptions options) {
    // The booth reads door.cfg and offers the personalities.
    options.config_file_hook = door_read_config;
    options.personality_setup_hook = personality_setup;
    door_set_program_options(options);
    // The store waits and reports through the booth.
    booth_file_wait = kernel_and_idle;
    booth_file_notice = booth_file_notice_shown;
    // A start-up that fails must not look like a normal run to the BBS.
    door_control.errorlevels[0] = 1;
    door_parse_command_line(argc, argv);
    door_init();
    door_control.program_name_text = kProgramNameText;

    if (door_control.user_ansi == 0) {
        booth_print("Sorry, to use Votaria, you must be using ANSI (color).\n\r");
        booth_print("Press Any Key To Continue\n\r");
        door_get_key(true);
        // The session is closed here with the status the BBS must see (1): the
        // runtime's process-exit handler would report a program that never
        // called door_exit instead.
        log_exit_note = "terminal without ANSI";
        door_exit(1, false);
        return 1;
    }

    // One read of sysop.cfg serves the settings and the extensions' switches.
    std::string sysop_text;
    read_sysop_settings(&sysop_text);
    booth_extensions_start(sysop_text);
    booth_welcome();
    booth_file_report(BoothFileOp::count, count_questions(&question_count));
    booth_choose_display_name();
    VoterMatch match = VoterMatch::name;
    booth_file_report(BoothFileOp::find_voter, find_voter(&match));
    if (match == VoterMatch::identity || match == VoterMatch::merged_name)
        booth_log_event("is voter %d, known as %s", voter_number, current_voter.name);
    booth_extensions_greeting();
    booth_main_menu();
    return 0;
}

// Shows vota1.ans with the BBS name and version over it, then waits for a key.
void booth_welcome() {
    door_send_file("vota1.ans");
    door_set_colour(colour::bright_cyan, colour::black);
    door_set_cursor(1, 21);
    booth_print("%.80s Welcomes you to", safe_text(settings.bbs_name).text);
    door_set_colour(colour::bright_white, colour::black);
    door_set_cursor(13, 32);
    booth_print("Version %s", kBoothVersion);
    door_set_colour(colour::cyan, colour::black);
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
        if (booth_caller_is_sysop()) {
            door_set_colour(colour::bright_blue, colour::black);
            door_set_cursor(13, 29);
            booth_print("[ ] -=*=- Sysop Editor");
            door_set_colour(colour::red, colour::black);
            door_set_cursor(13, 30);
            booth_print("S");
            door_set_cursor(23, 1);
        }
        switch (booth_get_upper_key()) {
        case 'E':
            booth_new_question();  // it refuses a caller below the sysop's level for it
            break;
        case 'H':
            booth_help();
            break;
        case 'Q':
            door_clear_screen();
            booth_file_report(BoothFileOp::save_voter, save_voter());
            booth_print("Returning you to %.80s", safe_text(settings.bbs_name).text);
            log_exit_note = "caller quit";
            door_exit(0, false);
            // door_exit returns only when the runtime is told to (exit_returns).
            return;
        case 'R':
            booth_results_menu();
            break;
        case 'S':
            if (booth_caller_is_sysop()) booth_sysop_menu();
            break;
        case 'V':
            booth_vote();
            break;
        default:
            break;
        }
        if (!start_up.session_started) return;  // the session ended and door_exit came back
    }
}
