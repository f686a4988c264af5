// Tests of the console mirror's frame diff.
#include "door/local/mirror.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Checks console_frame_diff on hand-built 80 x 25 frames, two bytes a cell with the character
// first and the attribute second. A blank frame is copied, a few cells are changed in the copy,
// and the runs found are compared field by field with a written-out list.
std::array<std::uint8_t, 4000> blank_frame() {
    std::array<std::uint8_t, 4000> frame{};
    for (std::size_t i = 0; i < frame.size(); i += 2) {
        frame[i] = ' ';
        frame[i + 1] = 7;
    }
    return frame;
}

void set_cell(std::array<std::uint8_t, 4000>& frame, int row, int column, std::uint8_t ch, std::uint8_t attr) {
    frame[static_cast<std::size_t>((row * 80 + column) * 2)] = ch;
    frame[static_cast<std::size_t>((row * 80 + column) * 2 + 1)] = attr;
}

bool same_runs(const std::vector<ConsoleRun>& a, const std::vector<ConsoleRun>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].row != b[i].row || a[i].column != b[i].column || a[i].length != b[i].length) return false;
    }
    return true;
}

TEST(ConsoleFrameDiff, OnlyChangedCellsAreSent) {
    const auto previous = blank_frame();
    // A frame diffed against itself must give no runs at all.
    EXPECT_TRUE(console_frame_diff(previous.data(), previous.data()).empty());

    auto next = previous;
    set_cell(next, 0, 0, 'a', 7);
    set_cell(next, 0, 1, 'b', 7);
    set_cell(next, 0, 2, 'c', 7);      // one run of three
    set_cell(next, 0, 10, ' ', 0x70);  // attribute-only change
    set_cell(next, 24, 79, 'z', 7);    // the very last cell
    set_cell(next, 5, 79, 'e', 7);     // a run does not continue onto the next row
    set_cell(next, 6, 0, 'f', 7);
    // Runs come back by row and then column, so cell (24,79) is last here although it was set
    // before the cells in rows 5 and 6.
    const std::vector<ConsoleRun> expected = {{0, 0, 3}, {0, 10, 1}, {5, 79, 1}, {6, 0, 1}, {24, 79, 1}};
    EXPECT_TRUE(same_runs(console_frame_diff(previous.data(), next.data()), expected));
}

}  // namespace
