// The booth's shared state, prompts and topic list.
#include "booth/booth_prompts.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "booth/file_errors.h"
#include "booth/safe_text.h"
#include "booth/store/question_file.h"
#include "door/kernel/log_events.h"
#include "door/pc/pc_files.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"

void (*booth_topic_marks)() = nullptr;

namespace {

constexpr int kPageSize = 20;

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
int read_sysop_settings() {
    const BoothFile status = load_sysop_settings(settings);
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

// Only an empty count is taken again; the dialogues count afresh anyway.
bool booth_questions_known() {
    if (question_count == 0) booth_file_report(BoothFileOp::count, count_questions(&question_count));
    return question_count != 0;
}

void booth_invalid_question_number() {
    booth_print("That is an invalid question number.\n\r");
    door_get_key(true);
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
            if (booth_topic_marks == nullptr) {
                booth_print("%.50s\n\r", safe_text(current_question.summary).text);
            } else {
                booth_print("%.50s", safe_text(current_question.summary).text);
                booth_topic_marks();
                booth_print("\n\r");
            }
        }
        door_set_colour(colour::bright_white, colour::black);
        if (i > question_count) return;
        door_set_cursor(22, 1);
        booth_print("More Topics? (Y,N) [ENTER=Y]");
        if (booth_get_upper_key() == 'N') return;
    }
}
