// What the booth's dialogues share: the state that only the dialogues use
// (the display name, the sysop's settings), the booth's colours, its printing
// and key prompts, and the paged topic list. Every dialogue builds on this
// file; it calls none of them.
#pragma once

#include <cstdint>

#include "booth/store/sysop_settings.h"

// The PC colours of the booth's texts, as door_set_colour takes them.
namespace colour {
inline constexpr int black = 0;
inline constexpr int blue = 1;
inline constexpr int green = 2;
inline constexpr int cyan = 3;
inline constexpr int red = 4;
inline constexpr int brown = 6;
inline constexpr int bright_blue = 9;
inline constexpr int bright_green = 10;
inline constexpr int bright_cyan = 11;
inline constexpr int bright_red = 12;
inline constexpr int bright_magenta = 13;
inline constexpr int yellow = 14;
inline constexpr int bright_white = 15;
// As a background: black, with the blink bit set.
inline constexpr int blinking = 8;
}  // namespace colour

// The name by which the booth addresses the caller (40 characters and a terminator).
extern char display_name[41];
// The booth's settings as read at start.
extern SysopSettings settings;

// Reads sysop.cfg into settings; 0 when read, 1 when it could not be opened
// (after "Cannot open Sysop.cfg file" and a key).
int read_sysop_settings();

// Formats like printf and shows the result unchanged (a backquote typed by a
// caller never turns into a colour code); the result is cut to 511 characters.
void booth_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Waits for any key and returns it in upper case.
char booth_get_upper_key();
// Reads a number of at most three digits; an empty entry gives 0 (and *empty,
// when given, tells whether Enter came alone).
std::int16_t booth_read_number(bool* empty = nullptr);
// True when there are questions to choose from. A count of 0 is taken again
// first: another node may have created one since it was taken.
bool booth_questions_known();
// Shows "That is an invalid question number." and waits for a key.
void booth_invalid_question_number();
// Lists every question 20 to a page; the last listed record stays in current_question.
void booth_topic_list();
// Prints marks after a listed question's summary (the question in
// current_question); installed by the extensions, null for none.
extern void (*booth_topic_marks)();
