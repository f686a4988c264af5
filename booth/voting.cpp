// Voting: the vote and change-of-vote dialogues and the caller's own added
// response (option 99).
#include "booth/voting.h"

#include "booth/booth_log.h"
#include "booth/booth_prompts.h"
#include "booth/extensions.h"
#include "booth/file_errors.h"
#include "booth/results.h"
#include "booth/safe_text.h"
#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"

namespace {

constexpr std::int16_t kAddResponse = 99;
constexpr std::int16_t kResponseLimit = 15;  // slots of a question record

// Response count of the record in memory, kept within the record's slots.
std::int16_t listed_responses() {
    const std::int16_t count = current_question.response_count;
    if (count < 0) return 0;
    return count > kResponseLimit ? kResponseLimit : count;
}

// Shows the limit text of a question that already holds 15 responses.
void responses_full() {
    booth_print("Sorry, maximum number of responses for this question already reached\n\r");
    booth_print("\n\rPress any key to continue\n\r");
    door_get_key(true);
}

// Stores the caller's vote on question n and shows its results. When another
// node changed or removed the question meanwhile, the caller has been told and
// nothing was stored, so no results follow.
void store_vote(std::int16_t n, bool changed) {
    const BoothFile stored = rewrite_question(n);
    if (stored == BoothFile::closed) booth_log_event("vote refused: question %d is closed", n);
    if (!booth_file_report(BoothFileOp::rewrite, stored)) return;
    // Which question, never which response.
    booth_log_event(changed ? "changed a vote on question %d" : "voted on question %d", n);
    booth_show_results(n);
}

// Clears the screen and shows question n from memory with its numbered responses;
// a caller's earlier choice, when given, is shown under the author.
void show_question(std::int16_t n, std::int16_t earlier_choice) {
    door_clear_screen();
    door_set_colour(colour::bright_red, colour::black);
    booth_print("Question %d\n\r", n);
    door_set_colour(colour::bright_blue, colour::black);
    booth_print("Summary: ");
    door_set_colour(colour::yellow, colour::black);
    booth_print("%.50s\n\r", safe_text(current_question.summary).text);
    door_set_colour(colour::bright_blue, colour::black);
    booth_print("Author : ");
    door_set_colour(colour::yellow, colour::black);
    booth_print("%.60s\n\r", safe_text(current_question.author).text);
    if (earlier_choice > 0) {
        door_set_colour(colour::red, colour::blinking);
        booth_print("You voted for response #%d\n\r", earlier_choice);
    }
    door_set_colour(colour::blue, colour::black);
    booth_print("******************************************************************************\n\r\n\r");
    door_set_colour(colour::bright_cyan, colour::black);
    booth_print("%.80s\n\r\n\r", safe_text(current_question.question_text).text);
    for (std::int16_t i = 1; i <= listed_responses(); ++i) {
        door_set_colour(colour::bright_white, colour::black);
        booth_print("[%d] ", i);
        door_set_colour(colour::bright_magenta, colour::black);
        const char* mark = booth_extensions_vote_mark(i);
        if (mark == nullptr) {
            booth_print("%.60s\n\r", safe_text(current_question.response_text[i]).text);
        } else {
            booth_print("%.60s", safe_text(current_question.response_text[i]).text);
            door_set_colour(colour::bright_green, colour::black);
            booth_print("%s\n\r", mark);
        }
    }
}

// Tells a caller without a voter slot that the vote cannot be kept.
void refuse_vote() {
    booth_print("\n\rSorry, your vote cannot be recorded.\n\r");
    door_get_key(true);
}

// Shows question n (with the earlier choice old, when there is one) and reads
// the caller's answer until it is a response: 99 adds a response and asks
// again, Enter shows the results. True with the response in *choice; false
// when the dialogue is over.
bool ask_choice(std::int16_t n, std::int16_t old, const char* prompt_with_add, const char* prompt,
                std::int16_t* choice) {
    for (;;) {
        show_question(n, old);
        door_set_cursor(20, 1);
        door_set_colour(colour::bright_white, colour::black);
        booth_print("%s", current_question.others_may_add == 1 ? prompt_with_add : prompt);
        bool empty = false;
        const std::int16_t c = booth_read_number(&empty);
        if (empty) {
            booth_show_results(n);
            return false;
        }
        if (c == kAddResponse) {
            if (current_question.others_may_add != 0) booth_add_response(n);
            if (booth_question_closed()) return false;  // closed meanwhile: the caller was told
            continue;
        }
        if (c < 1 || c > listed_responses()) continue;  // not a response: ask again
        if (!voter_number_valid()) {
            refuse_vote();
            return false;
        }
        *choice = c;
        return true;
    }
}

}  // namespace

// Lets the caller pick a question and vote on it, or change an earlier vote.
void booth_vote() {
    const std::int16_t n = booth_pick_question(
        [] {
            booth_print("There are no questions to vote on.\n\rWhy don't you create one %.40s?\n\r",
                        safe_text(display_name).text);
        },
        "Select the topic you would like to vote on.\n\r");
    if (n <= 0) return;
    // After a failed read the record in memory is some other question: back to the menu.
    if (!booth_file_report(BoothFileOp::pick, read_listed_question(n))) return;
    if (booth_refuse_closed()) return;
    if (caller_choice() > 0) {
        booth_change_vote(n);
        return;
    }
    std::int16_t c = 0;
    if (!ask_choice(n, 0, "\n\rSelect Your choice, [99]=Add a new response. [ENTER]=No Opinion: ",
                    "\n\rSelect Your choice, [ENTER]=No Opinion: ", &c))
        return;
    current_question.vote_count[c] += 1;
    current_question.total_votes += 1;
    current_question.voter_choice[voter_number] = c;
    current_question.has_voted[voter_number] = 1;
    store_vote(n, false);
}

// Shows the earlier choice and moves the vote to a new response.
void booth_change_vote(std::int16_t n) {
    const std::int16_t old = caller_choice();
    std::int16_t c = 0;
    if (!ask_choice(n, old, "\n\rSelect New choice, [99]=Add a new response. [ENTER]=No Change: ",
                    "\n\rSelect New choice, [ENTER]=No Change: ", &c))
        return;
    current_question.vote_count[c] += 1;
    // A corrupt earlier choice outside the responses has no counter to lower.
    if (old >= 1 && old <= kResponseLimit) current_question.vote_count[old] -= 1;
    current_question.voter_choice[voter_number] = c;
    current_question.has_voted[voter_number] = 1;
    store_vote(n, true);
}

// Asks for one new response, confirms it and stores it at once.
void booth_add_response(std::int16_t n) {
    for (;;) {
        door_clear_screen();
        if (booth_refuse_closed()) return;
        if (current_question.response_count >= kResponseLimit) {
            responses_full();
            return;
        }
        if (current_question.response_count < 0) current_question.response_count = 0;
        const std::int16_t slot = ++current_question.response_count;
        booth_print("\n\rEnter new response for question #%d: \n\r\n\r", n);
        char* text = current_question.response_text[slot];
        booth_input_text(text, 60);
        if (text[0] == '\0') {
            booth_print("ABORTED!!\n\r");
            current_question.response_count -= 1;
            return;
        }
        booth_print("New response:\n\r [%d] %.60s\n\r\n\r", slot, safe_text(current_question.response_text[slot]).text);
        booth_print("Is this acceptable %.40s?\n\r", safe_text(display_name).text);
        if (booth_get_upper_key() != 'N') {
            current_question.vote_count[slot] = 0;
            // When another node filled or changed the question meanwhile, the
            // caller is told and the question is put back in memory.
            const BoothFile stored = rewrite_question(n);
            if (stored == BoothFile::closed) booth_log_event("response refused: question %d is closed", n);
            if (stored == BoothFile::full) booth_log_event("question %d has no room for another response", n);
            if (booth_file_report(BoothFileOp::rewrite, stored))
                booth_log_event("added a response to question %d", n);
            return;
        }
        current_question.response_count -= 1;
    }
}
