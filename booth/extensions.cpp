// The booth's opt-in extensions, behind the switches of sysop.cfg.
#include "booth/extensions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "booth/booth_log.h"
#include "booth/booth_prompts.h"
#include "booth/file_errors.h"
#include "booth/safe_text.h"
#include "booth/store/question_file.h"
#include "booth/store/question_flags.h"
#include "booth/store/voter_file.h"
#include "door/kernel/log_events.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_log.h"
#include "door/ground/door_control.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"

ExtensionSettings extension_settings{};

namespace {

constexpr int kTextColumns = 60;
constexpr int kBarColumns = 20;
constexpr int kNarrowestBar = 4;

// The number of responses of q, kept within the record's slots.
int responses_of(const QuestionRecord& q) {
    return question_clamp_responses(q.response_count);
}

// True when anything that votes or adds responses differs between a and b.
bool votes_or_responses_differ(const QuestionRecord& a, const QuestionRecord& b) {
    if (a.response_count != b.response_count || a.total_votes != b.total_votes) return true;
    if (std::memcmp(a.vote_count, b.vote_count, sizeof a.vote_count) != 0) return true;
    return std::memcmp(a.voter_choice, b.voter_choice, sizeof a.voter_choice) != 0;
}

// Under the store's lock: a closed question takes no vote and no response,
// whatever this node saw when the caller picked it; nor does one whose time
// or vote count has come, even before a look has stored it closed.
BoothFile refuse_closed_changes(const QuestionRecord& stored, const QuestionRecord& read,
                                const QuestionRecord& changed) {
    if (!question_closed_now(stored, pc_time()) || !votes_or_responses_differ(read, changed)) return BoothFile::ok;
    return BoothFile::closed;
}

// After each read: a question whose time or count has come is closed in the
// file at this first look, under the lock, and the log says why.
void close_when_due(std::int16_t n) {
    const QuestionFlags flags = question_flags_of(current_question);
    if (flags.closed || (flags.close_at == 0 && flags.close_after_votes <= 0)) return;
    if (!question_closed_now(current_question, pc_time())) return;
    ClosedBy by = ClosedBy::open;
    if (question_close_if_due(n, pc_time(), &current_question, &by) != BoothFile::ok) return;
    QuestionFlags closed = flags;
    closed.closed = true;
    question_flags_put(current_question, closed);
    char line[96];
    if (by == ClosedBy::time)
        std::snprintf(line, sizeof line, "question %d closed: its closing time has come", n);
    else if (by == ClosedBy::votes)
        std::snprintf(line, sizeof line, "question %d closed: it has %d votes", n, current_question.total_votes);
    else
        return;  // another node closed it meanwhile, and logged it
    log_text(line);
}

// The topic list's mark after a question's summary.
const char* topic_marks(std::uint8_t* colour_out) {
    if (question_closed_now(current_question, pc_time())) {
        *colour_out = colour::bright_red;
        return " (closed)";
    }
    if (extension_settings.not_voted_marks && voter_number_valid() && caller_choice() == 0) {
        *colour_out = colour::yellow;
        return " (not voted)";
    }
    return nullptr;
}

// Asks when the question closes by itself: a local date and time, then a
// vote count, Enter for none of either; false (nothing to store) after a
// date that does not read, which is said.
bool ask_closing(QuestionFlags* flags) {
    booth_print("\n\rClose at (YYYY-MM-DD HH:MM, [ENTER]=never): \n\r");
    char at[17] = {};
    door_input_str(at, 16, 32, 126);
    std::int64_t when = 0;
    if (at[0] != '\0' && !pc_parse_local_minute(at, &when)) {
        booth_print("That is not a date and time.\n\rPress any key to continue.\n\r");
        door_get_key(true);
        return false;
    }
    booth_print("Close after how many votes ([ENTER]=no limit): \n\r");
    flags->close_at = when;
    flags->close_after_votes = booth_read_number();
    return true;
}

// Prints text and mark in a field of columns, the text shortened on screen
// so the mark fits and the line stays as wide as the others.
void print_marked(const char* text, const char* mark, int columns) {
    const int room = columns - static_cast<int>(std::strlen(mark));
    const int shown = std::min(static_cast<int>(std::strlen(text)), room < 0 ? 0 : room);
    booth_print("%.*s", shown, text);
    door_set_colour(colour::bright_green, colour::black);
    booth_print("%s", mark);
    door_set_colour(colour::bright_white, colour::black);
    booth_print("%*s", columns - shown - static_cast<int>(std::strlen(mark)), "");
}

// Installs the hooks of the extensions the settings switch on.
void install_switched_on() {
    if (!extension_settings.extensions) return;
    question_rewrite_check = refuse_closed_changes;
    question_after_read = close_when_due;
    booth_topic_marks = topic_marks;
}

}  // namespace

// Only the switched-on extensions install anything.
void booth_extensions_start() {
    booth_extensions_reset();
    // A sysop.cfg that cannot be read has been reported already: all stay off.
    load_extension_settings(extension_settings);
    install_switched_on();
}

// An empty text reads as no settings at all, as a file that cannot be read.
void booth_extensions_start(std::string_view sysop_text) {
    booth_extensions_reset();
    parse_extension_settings(sysop_text, extension_settings);
    install_switched_on();
}

// Back to all off with no hooks.
void booth_extensions_reset() {
    extension_settings = ExtensionSettings{};
    question_rewrite_check = nullptr;
    question_after_read = nullptr;
    booth_topic_marks = nullptr;
}

// Closed only counts with the extensions on.
bool booth_question_closed() {
    return extension_settings.extensions && question_closed_now(current_question, pc_time());
}

// Our short message, then back to the caller of the dialogue.
bool booth_refuse_closed() {
    if (!booth_question_closed()) return false;
    booth_print("\n\rSorry, this question is closed.\n\rPress any key to continue.\n\r");
    door_get_key(true);
    return true;
}

// The sysop sees every result; others as the question's visibility says.
bool booth_extensions_hide_results(std::int16_t n) {
    if (!extension_settings.extensions || booth_caller_is_sysop()) return false;
    const QuestionFlags flags = question_flags_of(current_question);
    // Closing releases the results whatever the visibility: a closed question
    // can take no vote, so "once you have voted" would never come.
    if (question_closed_now(current_question, pc_time())) return false;
    const char* why = nullptr;
    if (flags.visibility == ResultsVisibility::after_voting && caller_choice() == 0)
        why = "The results of this question are shown once you have voted on it.\n\r";
    if (flags.visibility == ResultsVisibility::after_closing && !flags.closed)
        why = "The results of this question are shown once it is closed.\n\r";
    if (why == nullptr) return false;
    door_clear_screen();
    door_set_colour(colour::bright_blue, colour::black);
    booth_print("Question %d\n\r", n);
    door_set_colour(colour::yellow, colour::black);
    booth_print("%.80s\n\r\n\r", safe_text(current_question.question_text).text);
    door_set_colour(colour::bright_red, colour::black);
    booth_print("%s", why);
    door_set_cursor(23, 1);
    door_set_colour(colour::bright_white, colour::black);
    booth_print("Press any key to continue");
    door_get_key(true);
    return true;
}

// The bar takes the end of the 60-column text field, as wide as the longest
// response of the question leaves free (at most 20 columns), so that every
// bar of the question starts in the same column and has the same scale.
bool booth_extensions_result_line(int i, const char* text, std::int16_t votes, int percent) {
    if (!extension_settings.extensions) return false;
    const char* mark = booth_extensions_vote_mark(i);
    if (!extension_settings.result_bars) {
        if (mark == nullptr) return false;
        print_marked(text, mark, kTextColumns);
        booth_print("    %02d    %02d%%\n\r", votes, percent);
        return true;
    }
    int longest = 0;
    for (int i = 1; i <= responses_of(current_question); ++i) {
        const int len = static_cast<int>(strnlen(current_question.response_text[i], kTextColumns));
        if (len > longest) longest = len;
    }
    int width = kTextColumns - longest - 1;
    if (width > kBarColumns) width = kBarColumns;
    if (width < kNarrowestBar) {
        if (mark == nullptr) return false;
        print_marked(text, mark, kTextColumns);
        booth_print("    %02d    %02d%%\n\r", votes, percent);
        return true;
    }
    int filled = percent < 0 ? 0 : percent * width / 100;
    if (filled > width) filled = width;
    const bool blocks = door_control.user_ansi != 0;
    char bar[kBarColumns + 1] = {};
    char track[kBarColumns + 1] = {};
    std::memset(bar, blocks ? '\xDB' : '#', static_cast<std::size_t>(filled));
    std::memset(track, blocks ? '\xB0' : '-', static_cast<std::size_t>(width - filled));

    if (mark != nullptr) print_marked(text, mark, kTextColumns - width);
    else booth_print("%-*.*s", kTextColumns - width, kTextColumns - width, text);
    door_set_colour(colour::yellow, colour::black);
    booth_print("%s", bar);
    door_set_colour(colour::blue, colour::black);
    booth_print("%s", track);
    door_set_colour(colour::bright_white, colour::black);
    booth_print("    %02d    %02d%%\n\r", votes, percent);
    return true;
}

// Only the caller's own choice, and only with the marks on.
const char* booth_extensions_vote_mark(int i) {
    if (!extension_settings.extensions || !extension_settings.your_vote_marks) return nullptr;
    return i >= 1 && caller_choice() == i ? " (your vote)" : nullptr;
}

// Counts the open questions without the caller's vote; closed ones cannot take it.
void booth_extensions_greeting() {
    if (!extension_settings.extensions || !extension_settings.not_voted_marks || !voter_number_valid()) return;
    int waiting = 0;
    for (std::int16_t i = 1; i <= question_count; ++i) {
        if (read_question(i) != BoothFile::ok) continue;
        if (caller_choice() == 0 && !question_closed_now(current_question, pc_time())) ++waiting;
    }
    if (waiting == 0) return;
    door_clear_screen();
    door_set_colour(colour::bright_cyan, colour::black);
    if (waiting == 1) booth_print("There is 1 question you have not voted on yet. Press any key.");
    else booth_print("There are %d questions you have not voted on yet. Press any key.", waiting);
    door_get_key(true);
}

// One line in the editor's columns, telling the question's state.
void booth_extensions_editor_menu() {
    if (!extension_settings.extensions) return;
    const QuestionFlags flags = question_flags_of(current_question);
    booth_print("              %s      V - Results: %s\n\r",
                flags.closed ? "C - Reopen Question" : "C - Close Question ", results_visibility_name(flags.visibility));
    std::string when;
    if (flags.close_at != 0) when = "at " + pc_local_stamp(flags.close_at).substr(0, 16);
    if (flags.close_after_votes > 0)
        when += (when.empty() ? "after " : ", after ") + std::to_string(flags.close_after_votes) + " votes";
    booth_print("              W - Close by itself: %.50s\n\r", when.empty() ? "no" : when.c_str());
}

// C closes or reopens, V steps through always, voted and closed; each is
// stored at once under the lock, on the question the editor holds only (not
// on one that moved into its place), and the record in memory takes the new flags.
bool booth_extensions_editor_key(std::int16_t n, char key, bool* gone) {
    if (!extension_settings.extensions || (key != 'C' && key != 'V' && key != 'W')) return false;
    QuestionFlags flags = question_flags_of(current_question);
    BoothFile stored;
    if (key == 'W') {
        if (!ask_closing(&flags)) return true;
        stored = question_set_closing(n, flags.close_at, flags.close_after_votes, &current_question);
        if (stored == BoothFile::ok)
            booth_log_event("set question %d to close by itself (%s, %d votes)", n,
                            flags.close_at != 0 ? pc_local_stamp(flags.close_at).substr(0, 16).c_str() : "no time",
                            flags.close_after_votes);
    } else if (key == 'C') {
        flags.closed = !flags.closed;
        stored = question_set_closed(n, flags.closed, &current_question);
    } else {
        flags.visibility = static_cast<ResultsVisibility>((static_cast<int>(flags.visibility) + 1) % 3);
        stored = question_set_visibility(n, flags.visibility, &current_question);
    }
    // The record in memory takes the flags as stored (another node may have
    // changed the other one meanwhile).
    if (stored == BoothFile::ok) stored = question_read_flags(n, &flags);
    if (stored == BoothFile::ok) question_flags_put(current_question, flags);
    else booth_file_report(BoothFileOp::rewrite, stored);
    if (gone != nullptr) *gone = stored == BoothFile::moved || stored == BoothFile::no_record;
    return true;
}

// Slot 0 all zeros, switches on or off: a record held before must pass on
// neither its flags nor its creation mark.
void booth_extensions_new_question() {
    std::memset(current_question.response_text[0], 0, sizeof current_question.response_text[0]);
}
