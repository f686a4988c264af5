// The sysop's terminal: the only code that talks to ncursesw. It enters and
// leaves curses mode, draws runs of cells (a Unicode glyph and a PC attribute
// each) and places the cursor, and reads the terminal's keys as plain key
// reports; the local console decides what to draw and what a key means.
#pragma once

#include <cstdint>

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
// it back, and the next frame must then be drawn whole.
void pc_screen_suspend();
void pc_screen_resume();

// True when the terminal may not show what was last drawn (just opened,
// resumed or resized): the next frame must be drawn whole. Reading it clears it.
bool pc_screen_take_whole_frame();
// One cell for the terminal.
struct PcScreenCell {
    char32_t glyph;
    std::uint8_t attribute;  // PC text attribute
};
// Draws count cells from (row, column), 0-based; what lies off the terminal is cut.
void pc_screen_put(int row, int column, const PcScreenCell* cells, int count);
// Clears the whole terminal (before a whole frame).
void pc_screen_erase();
// Places the cursor (0-based; hidden when not visible or off the terminal)
// and shows what was drawn.
void pc_screen_show(int cursor_column, int cursor_row, bool cursor_visible);
// Sounds the terminal's bell (when open) and counts it.
void pc_screen_bell();
// Bells asked for since the process started (tests).
std::uint32_t pc_screen_bell_count();

// The descriptor the local keyboard is read from, -1 when none.
int pc_screen_keyboard_fd();

// What the terminal gave for one key.
enum class PcTermKeyKind : std::uint8_t {
    character,  // value: the Unicode character
    function,   // value: n of the function key Fn (xterm reports Alt-Fn as F(48 + n))
    up, down, left, right, home, end, page_up, page_down, insert, delete_key, enter, backspace,
};
struct PcTermKey {
    PcTermKeyKind kind;
    std::uint32_t value;
    bool alt;  // came right after an Escape
};
// Takes the next key the terminal has; false when none waits. Never blocks
// beyond the short wait that tells Alt or a keypad sequence from a lone Escape.
bool pc_key_read(PcTermKey* key);

// The curses colour-pair number for a PC attribute's colours (0 for grey on black).
int pc_screen_colour_pair(std::uint8_t attribute);
