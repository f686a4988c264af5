// The sysop's terminal: the only code that talks to ncursesw. It mirrors the
// console's 80 x 25 cells (code page 437 characters drawn as their Unicode
// glyphs, PC attributes as colour pairs) by diffing each frame against the one
// drawn before, and turns the terminal's key sequences into PC 16-bit key codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// True when the door has a local terminal: standard input and output are
// terminals and (line_on_standard_io false) do not carry the caller's line.
bool pc_screen_available(bool line_on_standard_io);
// Enters curses mode on standard input/output; false when they are not a
// terminal or curses fails.
bool pc_screen_open();
// Leaves curses mode and restores the terminal; safe to call any number of
// times, also when never opened.
void pc_screen_close();
// True while curses mode is in force.
bool pc_screen_is_open();
// Leaves curses mode for a program run on the terminal; pc_screen_resume takes
// it back and redraws everything at the next frame.
void pc_screen_suspend();
void pc_screen_resume();

// Draws a frame of 80 x 25 cells (character, attribute) and places the cursor
// (0-based screen column and row); only the cells that changed since the last
// frame are sent. Nothing when the screen is not open.
void pc_screen_draw(const std::uint8_t* cells, int cursor_column, int cursor_row, bool cursor_visible);
// Sounds the terminal's bell (when open) and counts it.
void pc_screen_bell();
// Bells asked for since the process started (tests).
std::uint32_t pc_screen_bell_count();

// The descriptor the local keyboard is read from, -1 when none.
int pc_screen_keyboard_fd();
// Takes the next local key as a PC code; false when none waits. Never blocks
// (beyond the short wait that tells Alt from a lone Escape).
bool pc_key_poll(std::uint16_t* code);
// Queues a key that the next pc_key_poll returns before the terminal's keys.
void pc_key_inject(std::uint16_t code);
// Forgets every injected key (tests).
void pc_key_clear_injected();

// The Unicode code point of a code page 437 character (all 256 have a glyph).
char32_t pc_cp437_to_unicode(std::uint8_t ch);
// The code page 437 character for a code point; false when it has none.
bool pc_unicode_to_cp437(char32_t code_point, std::uint8_t* ch);

// What the terminal gave: a character, or a curses key code (KEY_*).
struct PcTermKey {
    bool is_function_key;   // value is a curses KEY_* code
    std::uint32_t value;    // character code point or KEY_* code
};
// PC key code for a terminal key, alt when it came after a prompt Escape;
// false when the key has no PC code.
bool pc_key_decode(PcTermKey key, bool alt, std::uint16_t* code);

// A run of cells that differ between two frames.
struct PcScreenRun {
    int row;
    int column;
    int length;
};
// The changed runs of next against previous (both kConsoleBytes-sized frames).
std::vector<PcScreenRun> pc_screen_diff(const std::uint8_t* previous, const std::uint8_t* next);

// The curses colour-pair number for a PC attribute's colours (0 for grey on black).
int pc_screen_colour_pair(std::uint8_t attribute);
