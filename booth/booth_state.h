// The booth's shared state (the display name, the sysop's settings, whether
// the caller is the sysop), its colours and its printing: the floor the
// booth's prompts, file-error texts and dialogues stand on.
#pragma once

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

// True when the caller's security level opens the sysop editor.
bool booth_caller_is_sysop();

// Formats like printf and shows the result unchanged (a backquote typed by a
// caller never turns into a colour code); the result is cut to 511 characters.
void booth_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
