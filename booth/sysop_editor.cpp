// The sysop's maintenance of the booth: the sysop menu, deletion, the question
// editor and the reset that erases every question and voter.
#include "booth/sysop_editor.h"

#include <cstdlib>
#include <cstring>

#include "booth/booth_log.h"
#include "booth/booth_prompts.h"
#include "booth/extensions.h"
#include "booth/file_errors.h"
#include "booth/safe_text.h"
#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "booth/voting.h"
#include "door/kernel/log_events.h"
#include "door/session/door_exit.h"
#include "door/session/startup.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/screen_file.h"

namespace {

// Counts question.dat afresh, as V and R do, so a question another node
// posted meanwhile is listed and can be picked by its number. A file that
// cannot be counted keeps the last count: the list's reads then say why.
void fresh_count() {
    std::int16_t count = 0;
    const BoothFile counted = count_questions(&count);
    if (counted == BoothFile::ok || counted == BoothFile::missing) question_count = count;
}

// Shows the question in memory as the editor lists it; colon tells the
// confirmation screen's "Question %d:" from the editor's "Question %d".
void show_edited_question(std::int16_t n, bool colon) {
    door_clear_screen();
    door_set_colour(colour::green, colour::black);
    booth_print("Topic");
    door_set_colour(colour::yellow, colour::black);
    booth_print(" %.50s\n\r", safe_text(current_question.summary).text);
    door_set_colour(colour::bright_blue, colour::black);
    booth_print(colon ? "Question %d:\n\r%.80s\n\r" : "Question %d\n\r%.80s\n\r", n,
                safe_text(current_question.question_text).text);
    door_set_colour(colour::bright_red, colour::black);
    const int responses = question_clamp_responses(current_question.response_count);
    for (std::int16_t i = 1; i <= responses; ++i) {
        booth_print("%d %.60s\n\r", i, safe_text(current_question.response_text[i]).text);
    }
}

// Shows the changed question and stores it when the sysop answers Y; false
// when the question is no longer there to be edited. response, when not 0,
// is the response retyped (for the log).
bool confirm_edit(std::int16_t n, int response = 0) {
    show_edited_question(n, true);
    door_set_cursor(20, 1);
    door_set_colour(colour::bright_white, colour::black);
    booth_print("Is this OK to save? [Y/N]\n\r");
    if (booth_get_upper_key() != 'Y') return true;
    // A question changed or removed on another node meanwhile has been
    // reported; the editor then stops rather than edit another question.
    const BoothFile saved = rewrite_question(n);
    if (booth_file_report(BoothFileOp::rewrite, saved)) {
        if (response != 0) booth_log_event("edited response %d of question %d", response, n);
        else booth_log_event("edited question %d", n);
    }
    return saved != BoothFile::no_record && saved != BoothFile::moved && saved != BoothFile::not_read;
}

// R with the extensions on: the sysop picks a response and retypes its text;
// its votes stay with it (the merge keeps counts by position). False when
// the question is no longer there to be edited.
bool edit_response(std::int16_t n) {
    booth_print("\n\rWhich response do you want to edit? \n\r");
    const std::int16_t r = booth_read_number();
    if (r < 1 || r > current_question.response_count || r > 15) return true;
    booth_print("\n\rRe-Enter response #%d (Maximum 60 characters): \n\r", r);
    char text[61] = {};
    booth_input_text(text, 60);
    // An empty entry keeps the response: a response without text would look deleted.
    if (text[0] == '\0') return true;
    std::memcpy(current_question.response_text[r], text, sizeof text);
    return confirm_edit(n, r);
}

// With the extensions on, a deletion names the question and asks first; true to go on.
bool confirm_delete(std::int16_t n) {
    if (!extension_settings.extensions) return true;
    if (!booth_file_report(BoothFileOp::pick, read_listed_question(n))) return false;
    booth_print("\n\rDelete question %d, %.50s? (Y/N)\n\r", n, safe_text(current_question.summary).text);
    return booth_get_upper_key() == 'Y';
}

}  // namespace

// Shows SYSMNU.ANS and runs deletion, editing or the reset until another key.
void booth_sysop_menu() {
    door_clear_screen();
    for (;;) {
        door_set_cursor(10, 1);
        door_set_colour(colour::yellow, colour::black);
        door_send_file("SYSMNU.ANS");
        switch (booth_get_upper_key()) {
        case 'D':
            booth_delete_question();
            break;
        case 'E':
            booth_edit_selection();
            break;
        case 'R':
            booth_reset();
            break;
        default:
            return;
        }
        if (!start_up.session_started) return;  // the session ended and door_exit came back
    }
}

// Lists every question and opens the editor on the number typed.
void booth_edit_selection() {
    door_clear_screen();
    fresh_count();
    for (std::int16_t i = 1; i <= question_count; ++i) {
        booth_file_report(BoothFileOp::read, read_question(i));
        door_set_colour(colour::bright_white, colour::black);
        booth_print("%d ", i);
        door_set_colour(colour::bright_green, colour::black);
        booth_print("%.50s\n\r", safe_text(current_question.summary).text);
    }
    door_set_colour(colour::bright_white, colour::black);
    booth_print("\n\rSelect the question you want to edit:\n\r");
    const std::int16_t n = booth_read_number();
    if (n == 0) return;
    if (!booth_question_listed(n)) return;
    booth_question_editor(n);
}

// Lets the sysop change the topic and question or add responses, saving on Y.
void booth_question_editor(std::int16_t n) {
    // After a failed read the record in memory is some other question, and a
    // number another node's deletion moved names another one than the sysop picked.
    if (!booth_file_report(BoothFileOp::pick, read_listed_question(n))) return;
    for (;;) {
        show_edited_question(n, false);
        door_set_cursor(15, 1);
        door_set_colour(colour::green, colour::black);
        booth_print("              T - Edit Topic          A - Add Response\n\r");
        booth_print("              E - Edit Question       R - Edit Response\n\r");
        booth_extensions_editor_menu();
        booth_print("              X - Exit Sysop Editor\n\r\n\r");
        door_set_colour(colour::bright_white, colour::black);
        booth_print("                         Enter your selection:");
        const char key = booth_get_upper_key();
        bool gone = false;
        if (booth_extensions_editor_key(n, key, &gone)) {
            // Another question in its place: the editor stops rather than change it.
            if (gone) return;
            continue;
        }
        switch (key) {
        case 'T':
            booth_print("\n\rRe-Enter Topic for this Question (Maximum 30 characters): \n\r");
            booth_input_text(current_question.summary, 30);
            if (!confirm_edit(n)) return;
            break;
        case 'E':
            booth_print("\n\rRe-Enter the Question to vote on: \n\r");
            booth_input_text(current_question.question_text, 80);
            if (!confirm_edit(n)) return;
            break;
        case 'A':
            booth_add_response(n);
            if (!confirm_edit(n)) return;
            break;
        case 'R':
            if (extension_settings.extensions) {
                if (!edit_response(n)) return;
                break;
            }
            booth_print("\n\rSorry, this hasn't been implemented yet.\n\r");
            door_get_key(true);
            break;
        case 'X':
            return;
        default:
            break;
        }
    }
}

// Removes the question whose number is typed, without asking again.
void booth_delete_question() {
    door_clear_screen();
    fresh_count();
    booth_topic_list();
    door_set_colour(colour::bright_white, colour::black);
    booth_print("\n\rSelect the question you want to delete:\n\r");
    char entry[4] = {};
    door_input_str(entry, 3, 32, 126);
    // Leading blanks, a sign and the leading digits count; anything else gives 0.
    const long n = std::strtol(entry, nullptr, 10);
    if (n == 0) return;
    if (!booth_question_listed(n)) return;
    if (!confirm_delete(static_cast<std::int16_t>(n))) return;
    if (booth_file_report(BoothFileOp::remove, remove_question(static_cast<std::int16_t>(n))))
        booth_log_event("deleted question %ld", n);
}

// On Y deletes the questions and the voter file and ends the session.
void booth_reset() {
    door_clear_screen();
    booth_print("\n\r\n\r\n\r\n\r");
    door_set_colour(colour::red, colour::blinking);
    booth_print("                                 WARNING!");
    door_set_colour(colour::red, colour::black);
    booth_print("\n\r\n\r");
    booth_print("\n\r    This will erase all current data files for questions and users!!!.");
    booth_print("\n\r                Votaria will be completely reset!!! \n\r");
    door_set_colour(colour::bright_red, colour::black);
    booth_print("\n\r                   ARE YOU SURE YOU WANT TO DO THIS?");
    door_set_colour(colour::red, colour::black);
    booth_print("\n\r    Press Y to proceed and reset the door, press any other key to abort.");
    if (booth_get_upper_key() != 'Y') return;

    // What the reset could not delete is not reported: the session ends anyway.
    delete_question_files();
    delete_voter_file();
    booth_log_event("reset the booth: all questions and voters deleted");

    door_clear_screen();
    door_set_colour(colour::bright_magenta, colour::black);
    booth_print("\n\r\n\r\n\r\n\r\n\r\n\r");
    booth_print("\n\r                      Votaria will now exit.");
    booth_print("\n\r          This is necessary so that the door can be re-initialized ");
    booth_print("\n\r                   You may enter again immediately.");
    door_set_colour(colour::bright_white, colour::black);
    booth_print("\n\r\n\r                        Press any key to exit.");
    door_get_key(true);
    booth_print("\n\r             Returning you to %.80s", safe_text(settings.bbs_name).text);
    log_exit_note = "booth reset";
    door_exit(0, false);
}
