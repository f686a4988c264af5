// The mirror of the console on the sysop's terminal: the 80 x 25 cells are
// compared with the frame drawn before (a pure diff) and only the runs that
// changed are drawn, as glyphs, with the cursor placed after them.
#pragma once

#include <cstdint>
#include <vector>

// A run of cells that differ between two frames.
struct ConsoleRun {
    int row;
    int column;
    int length;
};
// The changed runs of next against previous (both kConsoleBytes-sized frames), row by row.
std::vector<ConsoleRun> console_frame_diff(const std::uint8_t* previous, const std::uint8_t* next);

// Draws on the sysop's terminal what changed in cells since the last mirror
// (everything when the terminal asks for a whole frame) and places the
// cursor (0-based screen position); an unchanged frame costs nothing.
void console_mirror(const std::uint8_t* cells, int cursor_column, int cursor_row, bool cursor_visible);
