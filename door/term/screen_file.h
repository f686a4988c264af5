// Screen-file display: a file of terminal text sent unchanged to the caller
// while the same screen is drawn on the local console by our own ANSI and
// AVATAR renderer, with page pausing and the caller's pause and stop keys.
#pragma once

#include <cstddef>

// Shows the named screen file; false when the name is missing or the file cannot be opened.
bool door_send_file(const char* file_name);
// Shows the continue prompt when *pausing; true when the caller chose to stop.
// The non-stop answer clears *pausing.
bool page_pause(bool* pausing);
// Draws length bytes of screen-file text on the local console; sends nothing.
void render_local_line(const char* text, std::size_t length);
// Resets the local renderer's parsers (the saved cursor position is kept).
void render_local_reset();
// Sends the screen-file lines still held for a handed-over line; every other
// output, wait and drain calls it first.
void screen_file_flush();
