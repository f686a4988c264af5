// New question: the caller creates a question with up to 12 responses, sees
// it, and stores it; a rejected question opens the editor on the stored copy.
#include "booth/new_question.h"

#include <cstring>

#include "booth/booth_log.h"
#include "booth/booth_prompts.h"
#include "booth/extensions.h"
#include "booth/file_errors.h"
#include "booth/safe_text.h"
#include "booth/store/question_file.h"
#include "booth/sysop_editor.h"
#include "door/ground/door_control.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"

namespace {

// Lower than the 15 responses a record can hold, so a new question keeps at least three free slots
// for responses added later.
constexpr std::int16_t kMaxNewResponses = 12;

// Takes the topic into the record in memory over a blue field and leaves the
// colour at green for what follows; false when it was left empty.
bool ask_summary() {
    door_clear_screen();
    door_set_colour(colour::bright_cyan, colour::black);
    booth_print("Enter summary for this topic (Maximum 50 characters): \n\r");
    door_set_colour(colour::blue, colour::blue);
    booth_print("%49s", "");
    door_set_cursor(2, 1);
    door_set_colour(colour::bright_white, colour::blue);
    booth_input_text(current_question.summary, 50);
    door_set_colour(colour::green, colour::black);
    return current_question.summary[0] != '\0';
}

// Takes the question's text and whether others may add responses; the
// caller's display name becomes its author.
void ask_question_text() {
    booth_print("Enter new question to vote on:\n\r");
    door_set_colour(colour::bright_white, colour::black);
    booth_input_text(current_question.question_text, 80);

    std::memset(current_question.author, 0, sizeof current_question.author);
    std::memcpy(current_question.author, display_name, strnlen(display_name, sizeof display_name - 1));
    current_question.question_number = question_count;

    door_set_colour(colour::green, colour::black);
    booth_print("Do you want others to be able to add responses?\n\r");
    current_question.others_may_add = booth_get_upper_key() == 'Y' ? 1 : 0;
}

// Takes responses until a blank line or the twelfth.
void ask_responses() {
    door_set_colour(colour::brown, colour::black);
    booth_print("Enter responses for this question: [Blank line to Quit]\n\r");
    current_question.response_count = 0;
    for (;;) {
        if (current_question.response_count >= kMaxNewResponses) {
            booth_print("Sorry, the maximum number of responses has already been reached.\n\r");
            booth_print("Press any key to continue.\n\r");
            door_get_key(true);
            return;
        }
        const std::int16_t next = current_question.response_count + 1;
        door_set_colour(colour::bright_cyan, colour::black);
        booth_print("Enter response #%d: \n\r", next);
        door_set_colour(colour::bright_white, colour::black);
        char* text = current_question.response_text[next];
        booth_input_text(text, 60);
        if (text[0] == '\0') return;
        current_question.response_count = next;
    }
}

// Shows the question as entered and asks whether it is acceptable; the key, in upper case.
char ask_acceptable() {
    door_clear_screen();
    door_set_colour(colour::green, colour::black);
    booth_print("Topic: %.50s\n\r", safe_text(current_question.summary).text);
    door_set_colour(colour::bright_blue, colour::black);
    booth_print("Question %d:\n\r%.80s\n\r", question_count, safe_text(current_question.question_text).text);
    door_set_colour(colour::bright_white, colour::black);
    for (std::int16_t i = 1; i <= current_question.response_count; ++i) {
        booth_print("%d %.60s\n\r", i, safe_text(current_question.response_text[i]).text);
    }
    door_set_colour(colour::bright_red, colour::black);
    booth_print("\n\r\n\rIs this acceptable %.40s?\n\r", safe_text(display_name).text);
    return booth_get_upper_key();
}

// With the extensions on, a caller who does not accept the question may drop
// it instead of mending it in the editor; true when it was dropped.
bool discarded() {
    if (!extension_settings.extensions) return false;
    booth_print("Discard this question instead of editing it? (Y/N)\n\r");
    if (booth_get_upper_key() != 'Y') return false;
    question_count -= 1;
    booth_print("The question was discarded.\n\r");
    booth_log_event("discarded a new question");
    return true;
}

// A new question starts without votes.
void clear_votes() {
    current_question.total_votes = 0;
    for (auto& count : current_question.vote_count) count = 0;
    for (auto& flag : current_question.has_voted) flag = 0;
    for (auto& choice : current_question.voter_choice) choice = 0;
}

}  // namespace

// Takes the topic, question and responses, confirms them and appends the question.
void booth_new_question() {
    if (door_control.user_security < settings.add_question_security) {
        booth_print("Sorry, your security level is not high enough to access this function\n\r");
        door_get_key(true);
        return;
    }
    question_count += 1;
    if (!ask_summary()) {
        question_count -= 1;
        return;
    }
    ask_question_text();
    ask_responses();
    const char answer = ask_acceptable();
    if (answer == 'N' && discarded()) return;

    booth_extensions_new_question();
    clear_votes();
    // Another node may have appended meanwhile: the editor opens on the position
    // the question really got.
    std::int16_t stored_at = 0;
    const bool stored = booth_file_report(BoothFileOp::append, append_question(&stored_at));
    if (stored) booth_log_event("created question %d", stored_at);
    if (answer == 'N' && stored) booth_question_editor(stored_at);
}
