// The console's mirror: the frame last drawn is kept, the next one is diffed
// against it, and the changed runs go to the terminal as code page 437 glyphs.
#include "door/local/mirror.h"

#include <array>
#include <cstring>

#include "door/local/console.h"
#include "door/pc/pc_screen.h"
#include "door/ground/cp437.h"

namespace {

struct MirrorState {
    std::array<std::uint8_t, kConsoleBytes> previous{};
    int cursor_column = -1;
    int cursor_row = -1;
    bool cursor_visible = false;
    bool valid = false;  // previous holds what the terminal shows
};

MirrorState g_mirror;

// Draws one run of cells from the frame.
void draw_run(const std::uint8_t* cells, int row, int column, int length) {
    std::array<PcScreenCell, kConsoleColumns> run{};
    for (int i = 0; i < length; ++i) {
        const std::uint8_t* cell = cells + (row * kConsoleColumns + column + i) * 2;
        run[static_cast<std::size_t>(i)] = PcScreenCell{cp437_glyph(cell[0]), cell[1]};
    }
    pc_screen_put(row, column, run.data(), length);
}

}  // namespace

std::vector<ConsoleRun> console_frame_diff(const std::uint8_t* previous, const std::uint8_t* next) {
    std::vector<ConsoleRun> runs;
    for (int row = 0; row < kConsoleRows; ++row) {
        int column = 0;
        while (column < kConsoleColumns) {
            auto differs = [&](int c) {
                const std::size_t at = static_cast<std::size_t>(row * kConsoleColumns + c) * 2;
                return previous[at] != next[at] || previous[at + 1] != next[at + 1];
            };
            if (!differs(column)) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < kConsoleColumns && differs(column)) ++column;
            runs.push_back(ConsoleRun{row, start, column - start});
        }
    }
    return runs;
}

void console_mirror(const std::uint8_t* cells, int cursor_column, int cursor_row, bool cursor_visible) {
    if (cells == nullptr || !pc_screen_is_open()) return;
    if (pc_screen_take_whole_frame()) g_mirror.valid = false;
    // An idle door mirrors many times a second; an unchanged frame costs nothing.
    if (g_mirror.valid && cursor_column == g_mirror.cursor_column && cursor_row == g_mirror.cursor_row &&
        cursor_visible == g_mirror.cursor_visible &&
        std::memcmp(g_mirror.previous.data(), cells, kConsoleBytes) == 0) {
        return;
    }
    if (!g_mirror.valid) {
        pc_screen_erase();
        for (int row = 0; row < kConsoleRows; ++row) draw_run(cells, row, 0, kConsoleColumns);
    } else {
        for (const ConsoleRun& run : console_frame_diff(g_mirror.previous.data(), cells))
            draw_run(cells, run.row, run.column, run.length);
    }
    std::memcpy(g_mirror.previous.data(), cells, kConsoleBytes);
    g_mirror.valid = true;
    g_mirror.cursor_column = cursor_column;
    g_mirror.cursor_row = cursor_row;
    g_mirror.cursor_visible = cursor_visible;
    pc_screen_show(cursor_column, cursor_row, cursor_visible);
}
