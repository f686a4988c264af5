// Results: the selection of one question or all of them, and the results
// screen with vote counts and percentages.
#include "booth/results.h"

#include "booth/booth_prompts.h"
#include "booth/extensions.h"
#include "booth/file_errors.h"
#include "booth/safe_text.h"
#include "booth/store/question_file.h"
#include "booth/store/vote_share.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"

namespace {
void show_results_screen(std::int16_t n);
}  // namespace

// Whole percentage: the quotient in single precision, times 100, truncated.
int results_percentage(std::int16_t votes, std::int16_t total) { return vote_share_percentage(votes, total); }

// Lets the caller pick one question, or all of them, and shows the results.
void booth_results_menu() {
    const std::int16_t n = booth_pick_question(
        [] { booth_print("There are no Topics available!\n\rWhy don't you enter a new topic to vote on."); },
        "Select the topic you would like to view the results for ([ENTER]=All):\n\r");
    if (n < 0) return;
    if (n == 0) {
        // Every question there is now, each once under its number now: a
        // deletion elsewhere meanwhile only shortens the series.
        for (std::int16_t i = 1; i <= question_count; ++i) {
            const BoothFile read = read_question(i);
            if (read == BoothFile::no_record) break;
            if (booth_file_report(BoothFileOp::read, read)) show_results_screen(i);
        }
        return;
    }
    booth_show_results(n);
}

// Reads question n, shows its counts and percentages and waits for a key.
void booth_show_results(std::int16_t n) {
    // Only the question the caller picked (or voted on) is shown under n.
    if (booth_file_report(BoothFileOp::pick, read_listed_question(n))) show_results_screen(n);
}

namespace {

// Shows the results of the question in memory as question n and waits for a key.
void show_results_screen(std::int16_t n) {
    if (booth_extensions_hide_results(n)) return;
    door_clear_screen();
    door_set_colour(colour::bright_blue, colour::black);
    booth_print("Who Asked: ");
    door_set_colour(colour::bright_cyan, colour::black);
    booth_print("%.60s\n\r", safe_text(current_question.author).text);
    door_set_colour(colour::bright_blue, colour::black);
    booth_print("Question %d\n\r", n);
    door_set_colour(colour::yellow, colour::black);
    booth_print("%.80s\n\r", safe_text(current_question.question_text).text);
    door_set_colour(colour::bright_blue, colour::black);
    booth_print("Your Status: ");
    door_set_colour(colour::bright_red, colour::black);
    const std::int16_t choice = caller_choice();
    if (choice == 0) {
        booth_print("You have not voted on this Topic\n\r");
    } else {
        booth_print("You voted for response #%d\n\r", choice);
    }
    door_set_colour(colour::blue, colour::black);
    booth_print("******************************************************************************\n\r");
    door_set_colour(colour::yellow, colour::black);
    booth_print("    Response                                                      VOTES   PCT.\n\r\n\r");
    const int responses = question_clamp_responses(current_question.response_count);
    for (std::int16_t i = 1; i <= responses; ++i) {
        const std::int16_t votes = current_question.vote_count[i];
        door_set_colour(colour::red, colour::black);
        booth_print("%2d. ", i);
        door_set_colour(colour::bright_white, colour::black);
        const int percent = results_percentage(votes, current_question.total_votes);
        const SafeText<61> shown = safe_text(current_question.response_text[i]);
        if (booth_extensions_result_line(i, shown.text, votes, percent)) continue;
        booth_print("%-60.60s    %02d    %02d%%\n\r", shown.text, votes, percent);
    }
    door_set_colour(colour::blue, colour::black);
    booth_print("______________________________________________________________________________\n\r");
    door_set_colour(colour::bright_cyan, colour::black);
    booth_print("\n\r                                                       Total Votes %d\n\r",
                current_question.total_votes);
    door_set_cursor(23, 1);
    door_set_colour(colour::bright_white, colour::black);
    booth_print("Press any key to continue");
    door_get_key(true);
}

}  // namespace
