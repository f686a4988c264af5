// Colours, cursor and formatted print: PC text attributes turned into ANSI or
// AVATAR codes for the caller while the local console takes the same colour,
// and door_printf with colour phrases between two colour-code characters.
#pragma once

#include <cstdint>

// Changes the colour on both screens; -1 means no change.
void door_set_attrib(std::int16_t attribute);
// door_set_attrib with foreground + 16 * background (values not masked).
void door_set_colour(int foreground, int background);
// Moves the caller's and the local cursor (1-based row and column).
void door_set_cursor(int row, int column);
// Parses a colour phrase such as "bright white on blue" into an attribute;
// stopped_at (when given) receives where parsing ended.
std::uint8_t colour_from_name(const char* text, const char** stopped_at = nullptr);
// Formatted print with colour phrases; the result is cut to 511 characters.
void door_printf(const char* format, ...);
