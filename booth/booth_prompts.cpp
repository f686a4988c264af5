// The booth's shared state, prompts and topic list.
#include "booth/booth_prompts.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "booth/extensions.h"
#include "booth/file_errors.h"
#include "booth/safe_text.h"
#include "booth/store/question_file.h"
#include "door/ground/door_control.h"
#include "door/kernel/log_events.h"
#include "door/pc/pc_files.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"

const char* (*booth_topic_marks)(std::uint8_t* colour) = nullptr;

namespace {

constexpr int kPageSize = 20;
constexpr int kLastColumn = 79;  // a line that fills column 80 makes some terminals wrap

// The booth's screens, any of which a door directory holds.
constexpr std::array<const char*, 3> kBoothScreens{"vota1.ans", "votamnu.ans", "vota.hlp"};

// A door started where none of its files are (a BBS that starts it in the
// program's own directory): the sysop learns where, and what to set, on
// standard error and in the log; the caller only sees the missing settings.
void tell_sysop_of_the_wrong_directory() {
    for (const char* screen : kBoothScreens)
        if (pc_exists(pc_resolve_name(screen))) return;
    const std::string where = pc_getcwd();
    const std::string text = "Votaria started in " + where +
                             ", which holds neither sysop.cfg nor the booth's screens: set DoorDir in door.cfg,"
                             " or the BBS's start-up directory for the door, to the door directory.";
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    log_text(text.c_str());
}

}  // namespace

// The settings keep their defaults when the file cannot be read.
int read_sysop_settings(std::string* text) {
    const BoothFile status = load_sysop_settings(settings, text);
    if (status == BoothFile::missing) tell_sysop_of_the_wrong_directory();
    return booth_file_report(BoothFileOp::settings, status) ? 0 : 1;
}

// Waits for a key and raises a letter to upper case.
char booth_get_upper_key() {
    return static_cast<char>(std::toupper(door_get_key(true)));
}

// Up to three digits; the value of what was typed, 0 for nothing.
std::int16_t booth_read_number(bool* empty) {
    char entry[4] = {};
    door_input_str(entry, 3, '0', '9');
    if (empty != nullptr) *empty = entry[0] == '\0';
    return static_cast<std::int16_t>(std::atoi(entry));
}

// DEL erases in door_input_str before the range is looked at, so 127 is never kept.
void booth_input_text(char* buffer, int max_length) {
    const bool international = door_control.international_text != 0 && extension_settings.extensions;
    door_input_str(buffer, max_length, 32, international ? 254 : 126);
}

namespace {

// True when there are questions to choose from. Only an empty count is taken
// again (another node may have created one since); the dialogues count afresh anyway.
bool questions_known() {
    if (question_count == 0) booth_file_report(BoothFileOp::count, count_questions(&question_count));
    return question_count != 0;
}

}  // namespace

std::int16_t booth_pick_question(void (*tell_none)(), const char* prompt) {
    door_clear_screen();
    if (!questions_known()) {
        tell_none();
        door_get_key(true);
        return -1;
    }
    booth_file_report(BoothFileOp::count, count_questions(&question_count));
    booth_topic_list();
    door_set_cursor(22, 1);
    door_set_colour(colour::bright_white, colour::black);
    booth_print("%s", prompt);
    const std::int16_t n = booth_read_number();
    if (n != 0 && !booth_question_listed(n)) return -1;
    return n;
}

bool booth_question_listed(long n) {
    if (n >= 1 && n <= question_count) return true;
    booth_print("That is an invalid question number.\n\r");
    door_get_key(true);
    return false;
}

// Lists the questions 20 to a page, asking before each further page.
void booth_topic_list() {
    std::int16_t i = 1;
    for (;;) {
        door_clear_screen();
        for (int listed = 0; listed < kPageSize && i <= question_count; ++listed, ++i) {
            booth_file_report(BoothFileOp::read, read_question(i));
            door_set_colour(colour::bright_white, colour::black);
            booth_print("%d ", i);
            door_set_colour(colour::bright_cyan, colour::black);
            std::uint8_t mark_colour = colour::bright_white;
            const char* mark = booth_topic_marks != nullptr ? booth_topic_marks(&mark_colour) : nullptr;
            if (mark == nullptr || mark[0] == '\0') {
                booth_print("%.50s\n\r", safe_text(current_question.summary).text);
            } else {
                // The topic is shortened on screen (never in the file) so the mark stays within the line.
                const int number_width = i >= 100 ? 4 : (i >= 10 ? 3 : 2);
                int room = kLastColumn - number_width - static_cast<int>(std::strlen(mark));
                if (room > 50) room = 50;
                if (room < 0) room = 0;
                booth_print("%.*s", room, safe_text(current_question.summary).text);
                door_set_colour(mark_colour, colour::black);
                booth_print("%s\n\r", mark);
            }
        }
        door_set_colour(colour::bright_white, colour::black);
        if (i > question_count) return;
        door_set_cursor(22, 1);
        booth_print("More Topics? (Y,N) [ENTER=Y]");
        if (booth_get_upper_key() == 'N') return;
    }
}
