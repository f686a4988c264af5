// Tests of the local console on its cell buffer: control characters, wrapping
// and scrolling, windows, rectangles, boxes, message boxes and silent mode.
#include "door/local/console.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/pc/pc_screen.h"
#include "door/ground/door_control.h"
#include "tests/support/local_console.h"

namespace {

// Writes through the console_* calls and then compares the character and attribute cells, the
// reported cursor and the return values with exact expectations. Coordinates passed to the console
// are relative to the current window, while row_text, char_at and attribute_at are given screen
// positions, so the two differ once a window starts below row 1. The console, door_control and
// console_allocate are shared global state: a test sets the window, attribute or mode before the
// call that depends on it, and puts a replaced allocator back.
class ConsoleTest : public LocalConsoleTest {};

ConsoleInfo info() {
    ConsoleInfo i{};
    console_get_info(&i);
    return i;
}

// Has the signature of console_allocate, so assigning it makes the next request for memory fail. A
// test that installs it must put a malloc version back, because the pointer is global.
void* failing_allocate(std::size_t) { return nullptr; }

// Fills the whole screen with a recognisable pattern in attribute 0x1E.
void fill_pattern() {
    // console_put_cell counts from the window's corner, so the window is widened first to make row
    // and column equal to screen positions.
    console_set_window(1, 1, 80, 25);
    console_set_scroll(0);
    console_set_attribute(0x1E);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // The letter depends on row + column, so row 1 starts with 'c' and row 2 with 'd'. At
            // a given column all 25 rows differ, because the pattern repeats after 26, and a row
            // moved or copied to the wrong place shows up.
            console_put_cell(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row),
                             static_cast<std::uint8_t>('a' + (row + column) % 26), 0x1E);
        }
    }
    // Leaves scrolling on, attribute 7 and the full-screen window behind, so a test that needs
    // another window or attribute sets it after this call.
    console_set_scroll(1);
    console_set_attribute(7);
}

// One row of the cursor table: the state before the output, the bytes written and the cursor
// expected afterwards. The numbers are plain ints and are narrowed to bytes at the call.
struct CursorCase {
    const char* name;
    int window_bottom;  // window rows 1..window_bottom
    bool scroll;
    int start_column, start_row;
    std::string output;
    int column, row;  // expected cursor, 1-based window-relative
};

// Combines the console fixture with the parameter interface, so each table row runs as its own
// test with the same set-up as the other console tests.
class ConsoleCursorTest : public LocalConsoleTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(ConsoleCursorTest, CursorEndsWhereExpected) {
    const CursorCase& c = GetParam();
    // The window comes before the cursor, because console_goto limits its position to the window
    // in force.
    console_set_window(1, 1, 80, static_cast<std::uint8_t>(c.window_bottom));
    console_set_scroll(c.scroll ? 1 : 0);
    console_goto(static_cast<std::uint8_t>(c.start_column), static_cast<std::uint8_t>(c.start_row));
    console_write(c.output.data(), c.output.size());
    const ConsoleInfo i = info();
    EXPECT_EQ(i.cursor_column, c.column) << c.name;
    EXPECT_EQ(i.cursor_row, c.row) << c.name;
}

// Wrapping happens as soon as column 80 is filled, so 80 characters from column 1 end at column 1
// of the next row, or of the same row after a scroll. Tab stops are at 9, 17 and so on; from 73 or
// 75 the next stop would be 81, past the edge, so the cursor wraps instead.
INSTANTIATE_TEST_SUITE_P(
    Movement, ConsoleCursorTest,
    ::testing::Values(CursorCase{"eighty characters wrap", 23, true, 1, 5, std::string(80, 'x'), 1, 6},
                      CursorCase{"eighty on last row scroll", 23, true, 1, 23, std::string(80, 'x'), 1, 23},
                      CursorCase{"tab at column 75 wraps", 25, true, 75, 3, "\t", 1, 4},
                      CursorCase{"tab at column 73 wraps", 25, true, 73, 3, "\t", 1, 4},
                      CursorCase{"tab at column 1", 25, true, 1, 3, "\t", 9, 3},
                      CursorCase{"tab at column 9", 25, true, 9, 3, "\t", 17, 3},
                      CursorCase{"backspace at column 1", 25, true, 1, 3, "\b", 1, 3},
                      CursorCase{"backspace elsewhere", 25, true, 10, 3, "\b", 9, 3},
                      CursorCase{"line feed keeps column", 25, true, 10, 3, "\n", 10, 4},
                      CursorCase{"carriage return", 25, true, 10, 3, "\r", 1, 3},
                      CursorCase{"bell does not move", 25, true, 10, 3, "\a", 10, 3},
                      CursorCase{"line feed on last row without scroll", 23, false, 5, 23, "\n", 5, 23},
                      CursorCase{"form feed and vertical tab are stored", 25, true, 1, 1, "\x0b\x0c", 3, 1}),
    [](const ::testing::TestParamInfo<CursorCase>& p) {
        // GoogleTest accepts only letters, digits and underscores here, so "tab at column 75
        // wraps" becomes "tab_at_column_75_wraps". Names must still differ from each other after
        // this replacement.
        std::string name = p.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST_F(ConsoleTest, WritingAtLastRowScrollsTheWindowOnly) {
    console_set_window(1, 1, 80, 23);
    console_goto(1, 22);
    console_puts("first");
    console_goto(1, 23);
    console_puts("second");
    console_set_window(1, 1, 80, 25);
    console_goto(1, 24);
    console_puts("status");  // outside the 23-row window: must not move
    console_set_window(1, 1, 80, 23);
    // The 80 characters overwrite "second" completely, and the wrap after the last one scrolls
    // rows 1 to 23. So "first" goes from row 22 to 21, the new line from 23 to 22, and row 23
    // becomes blank.
    console_goto(1, 23);
    const std::string line(80, 'x');
    console_write(line.data(), line.size());
    EXPECT_EQ(row_text(21, 1, 5), "first");
    EXPECT_EQ(row_text(22), line);
    EXPECT_EQ(row_text(23), std::string(80, ' '));
    EXPECT_EQ(row_text(24, 1, 6), "status");
}

TEST_F(ConsoleTest, ScrolledInRowTakesTheCurrentAttribute) {
    console_set_window(1, 3, 80, 5);
    console_set_attribute(0x4F);
    // Row 3 of a window that starts at screen row 3 is screen row 5, the window's last. Each line
    // feed therefore scrolls, and the blank row brought in takes 0x4F instead of the default 7.
    console_goto(1, 3);
    console_puts("\n\n\n");
    EXPECT_TRUE(row_attribute_is(5, 0x4F));
    EXPECT_EQ(row_text(5), std::string(80, ' '));
}

TEST_F(ConsoleTest, WithoutScrollingTheLastRowIsOverwrittenFromColumnOne) {
    console_set_window(1, 1, 80, 23);
    console_set_scroll(0);
    console_goto(1, 23);
    const std::string text = std::string(80, 'A') + "B";
    console_write(text.data(), text.size());
    // The 80th 'A' wraps to column 1 of the same row, since there is no row below and scrolling is
    // off. 'B' then replaces the first 'A' and leaves the cursor at column 2.
    EXPECT_EQ(row_text(23), "B" + std::string(79, 'A'));
    EXPECT_EQ(row_text(22), std::string(80, ' '));
    EXPECT_EQ(info().cursor_column, 2);
    EXPECT_EQ(info().cursor_row, 23);
}

TEST_F(ConsoleTest, BackspaceDoesNotErase) {
    console_goto(1, 2);
    // After "abc" the cursor is at column 4; backspace takes it to 3 without touching the cell,
    // and 'X' then overwrites 'c'.
    console_puts("abc\bX");
    EXPECT_EQ(row_text(2, 1, 3), "abX");
}

TEST_F(ConsoleTest, CharactersCarryTheAttribute) {
    console_set_attribute(0x1F);
    console_goto(5, 7);
    console_puts("Hi");
    EXPECT_EQ(char_at(5, 7), 'H');
    EXPECT_EQ(attribute_at(5, 7), 0x1F);
    EXPECT_EQ(attribute_at(6, 7), 0x1F);
    // The cell just after the text keeps attribute 7: setting an attribute affects later output,
    // not cells already on the screen.
    EXPECT_EQ(attribute_at(7, 7), 0x07);
}

TEST_F(ConsoleTest, BellIsSoundedUnlessSilent) {
    const std::uint32_t before = pc_screen_bell_count();
    console_goto(1, 1);
    console_puts("a\ab");
    EXPECT_EQ(pc_screen_bell_count(), before + 1);
    EXPECT_EQ(row_text(1, 1, 2), "ab");
}

TEST_F(ConsoleTest, SilentModeSoundsNoBellAndWritesTheRest) {
    // The flag has to be set before console_init, which is where the choice between video memory
    // and the private buffer is made.
    door_control.silent_mode = 1;
    ASSERT_EQ(console_init(), kConsoleOk);
    const std::uint32_t before = pc_screen_bell_count();
    console_puts("x\ay");
    EXPECT_EQ(pc_screen_bell_count(), before);
    EXPECT_EQ(row_text(1, 1, 2), "xy");
}

TEST_F(ConsoleTest, SilentModeDrawsIntoAPrivateClearedBuffer) {
    console_goto(1, 1);
    console_puts("visible");
    const std::uint8_t* video = console_cells();
    door_control.silent_mode = 1;
    ASSERT_EQ(console_init(), kConsoleOk);
    EXPECT_NE(console_cells(), video);
    EXPECT_EQ(row_text(1), std::string(80, ' '));
    console_puts("hidden");
    // Shutdown comes while silent mode is still set, so that the private buffer is released before
    // the flag is cleared and the console starts again on video memory.
    console_shutdown();
    door_control.silent_mode = 0;
    ASSERT_EQ(console_init(), kConsoleOk);
    EXPECT_EQ(console_cells(), video);
    // The text written before silent mode is still there, which shows both that "hidden" never
    // reached video memory and that a normal console_init does not clear the screen.
    EXPECT_EQ(row_text(1, 1, 7), "visible");
}

TEST_F(ConsoleTest, SilentModeWithoutMemoryFails) {
    door_control.silent_mode = 1;
    console_allocate = failing_allocate;
    // EXPECT rather than ASSERT matters here: an ASSERT that failed would leave the test before
    // the next line puts the allocator back, and later tests would run without memory.
    EXPECT_EQ(console_init(), kConsoleNoMemory);
    console_allocate = [](std::size_t n) { return std::malloc(n); };
}

TEST_F(ConsoleTest, ClearEolFromColumnOneClearsAllEightyCells) {
    fill_pattern();
    // Set after fill_pattern, which ends with attribute 7; the cleared cells must show 0x30,
    // neither the pattern's 0x1E nor that default.
    console_set_attribute(0x30);
    console_goto(1, 4);
    console_clear_eol();
    EXPECT_EQ(row_text(4), std::string(80, ' '));
    EXPECT_TRUE(row_attribute_is(4, 0x30));
    EXPECT_EQ(info().cursor_column, 1);
    EXPECT_NE(row_text(5, 1, 1), " ");
}

TEST_F(ConsoleTest, ClearEolKeepsTheCellsBeforeTheCursor) {
    fill_pattern();
    const std::string before = row_text(4, 1, 39);
    console_goto(40, 4);
    console_clear_eol();
    EXPECT_EQ(row_text(4, 1, 39), before);
    // Columns 40 to 80 inclusive are 41 cells, so the cell under the cursor is cleared too.
    EXPECT_EQ(row_text(4, 40, 80), std::string(41, ' '));
    EXPECT_EQ(info().cursor_column, 40);
}

TEST_F(ConsoleTest, ClearWindowFillsOnlyTheWindowAndHomesTheCursor) {
    fill_pattern();
    const std::string row24 = row_text(24);
    console_set_window(1, 1, 80, 23);
    console_set_attribute(0x17);
    console_goto(30, 10);
    console_clear_window();
    EXPECT_EQ(row_text(1), std::string(80, ' '));
    EXPECT_EQ(row_text(23), std::string(80, ' '));
    EXPECT_TRUE(row_attribute_is(23, 0x17));
    EXPECT_EQ(row_text(24), row24);
    EXPECT_EQ(info().cursor_column, 1);
    EXPECT_EQ(info().cursor_row, 1);
}

TEST_F(ConsoleTest, SetWindowKeepsTheCursorInsideAndReportsOneBased) {
    console_goto(70, 20);
    // The cursor at row 20 no longer fits in ten rows and is pulled up to row 10, while column 70
    // still fits and is kept.
    console_set_window(1, 1, 80, 10);
    const ConsoleInfo i = info();
    EXPECT_EQ(i.window_left, 1);
    EXPECT_EQ(i.window_top, 1);
    EXPECT_EQ(i.window_right, 80);
    EXPECT_EQ(i.window_bottom, 10);
    EXPECT_EQ(i.cursor_column, 70);
    EXPECT_EQ(i.cursor_row, 10);
}

TEST_F(ConsoleTest, GotoIsLimitedToTheWindow) {
    console_set_window(1, 1, 80, 23);
    // Both ends are tested in one call: column 200 is cut to 80 and row 0 is raised to 1.
    console_goto(200, 0);
    EXPECT_EQ(info().cursor_column, 80);
    EXPECT_EQ(info().cursor_row, 1);
    console_goto(5, 99);
    EXPECT_EQ(info().cursor_row, 23);
}

TEST_F(ConsoleTest, CoordinatesAreRelativeToTheWindow) {
    console_set_window(1, 5, 80, 10);
    console_goto(3, 2);
    console_puts("rel");
    // Window row 2 with the top at screen row 5 is screen row 5 + 2 - 1 = 6.
    EXPECT_EQ(row_text(6, 3, 5), "rel");
}

TEST_F(ConsoleTest, PrintfResultHoldsAtMostEightyCharacters) {
    console_goto(1, 2);
    console_printf("%s", std::string(100, 'z').c_str());
    // The 80 characters that are kept fill row 2 and wrap the cursor to row 3; the 20 that are cut
    // must not appear there.
    EXPECT_EQ(row_text(2), std::string(80, 'z'));
    EXPECT_EQ(row_text(3), std::string(80, ' '));
    EXPECT_EQ(info().cursor_row, 3);
    EXPECT_EQ(info().cursor_column, 1);
}

TEST_F(ConsoleTest, SaveAndRestoreRectRoundTrip) {
    fill_pattern();
    const std::string row3 = row_text(3, 10, 14);
    // Five columns by two rows at two bytes a cell make 20 bytes, so the second row begins at
    // offset 5 * 2 = 10. The caller has to provide a buffer of this size.
    std::vector<std::uint8_t> saved(5 * 2 * 2);
    console_save_rect(10, 3, 14, 4, saved.data());
    EXPECT_EQ(saved[0], char_at(10, 3));
    EXPECT_EQ(saved[1], 0x1E);
    EXPECT_EQ(saved[10], char_at(10, 4));  // second row follows the first
    console_set_window(1, 1, 80, 25);
    console_clear_window();
    console_restore_rect(10, 3, 14, 4, saved.data());
    EXPECT_EQ(row_text(3, 10, 14), row3);
    // The cells on either side stay blank, so the restore wrote just columns 10 to 14.
    EXPECT_EQ(row_text(3, 9, 9), " ");
    EXPECT_EQ(row_text(3, 15, 15), " ");
}

TEST_F(ConsoleTest, MoveRectCopiesToTheNewCorner) {
    fill_pattern();
    const std::string source = row_text(20, 1, 80);
    ASSERT_TRUE(console_move_rect(1, 20, 80, 22, 1, 1));
    EXPECT_EQ(row_text(1), source);
    EXPECT_EQ(row_text(20), source);  // a copy, not a move
}

TEST_F(ConsoleTest, MoveRectRefusesCoordinatesOutsideTheWindow) {
    fill_pattern();
    console_set_window(1, 1, 80, 23);
    const std::string row1 = row_text(1);
    struct Case {
        int l, t, r, b, dl, dt;
    };
    // In order: left below 1, right past 80, bottom past row 23, destination row outside,
    // destination too far right (75 + 10 - 1 = 84), destination too low (four rows from 22 end at
    // 25), and left greater than right. The source can be valid and the call still refused because
    // of where the copy would end.
    for (const Case& c : {Case{0, 1, 10, 2, 1, 1}, Case{1, 1, 81, 2, 1, 1}, Case{1, 20, 80, 24, 1, 1},
                          Case{1, 1, 10, 2, 1, 24}, Case{1, 1, 10, 2, 75, 1}, Case{1, 20, 80, 23, 1, 22},
                          Case{10, 1, 5, 2, 1, 1}}) {
        EXPECT_FALSE(console_move_rect(static_cast<std::uint8_t>(c.l), static_cast<std::uint8_t>(c.t),
                                       static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.b),
                                       static_cast<std::uint8_t>(c.dl), static_cast<std::uint8_t>(c.dt)))
            << c.l << "," << c.t << "," << c.r << "," << c.b << " -> " << c.dl << "," << c.dt;
    }
    EXPECT_EQ(row_text(1), row1);
}

TEST_F(ConsoleTest, MoveRectWithoutMemoryChangesNothing) {
    fill_pattern();
    const std::string row1 = row_text(1);
    console_allocate = failing_allocate;
    // The copy needs temporary memory, and the refusal has to come before any cell is written, so
    // row 1 must keep its pattern.
    EXPECT_FALSE(console_move_rect(1, 5, 80, 6, 1, 1));
    console_allocate = [](std::size_t n) { return std::malloc(n); };
    EXPECT_EQ(row_text(1), row1);
}

TEST_F(ConsoleTest, BoxWithTitleHasTheDocumentedGeometry) {
    fill_pattern();
    ConsoleBox* box = console_box_open(10, 5, 70, 8, 0x1F, "Questions", 0x1E);
    ASSERT_NE(box, nullptr);
    // The inner width is 70 - 10 - 1 = 59. The title with a space on each side takes 11, leaving
    // 48, so 24 lines on each side; the title field covers columns 35 to 45.
    const std::string top = "\xD6" + std::string(24, '\xC4') + " Questions " + std::string(24, '\xC4') + "\xB7";
    EXPECT_EQ(row_text(5, 10, 70), top);
    EXPECT_EQ(attribute_at(10, 5), 0x1F);
    EXPECT_EQ(attribute_at(34, 5), 0x1F);
    EXPECT_EQ(attribute_at(35, 5), 0x1E);  // the space before the title
    EXPECT_EQ(attribute_at(45, 5), 0x1E);  // the space after it
    EXPECT_EQ(attribute_at(46, 5), 0x1F);
    for (int row = 6; row <= 7; ++row) {
        EXPECT_EQ(row_text(row, 10, 70), "\xBA" + std::string(59, ' ') + "\xBA");
        EXPECT_TRUE(row_attribute_is(row, 0x1F, 10, 70));
    }
    EXPECT_EQ(row_text(8, 10, 70), "\xD3" + std::string(59, '\xC4') + "\xBD");
    console_box_close(box);
}

TEST_F(ConsoleTest, BoxTitleRunsPutTheOddLineOnTheRight) {
    ConsoleBox* box = console_box_open(10, 5, 70, 7, 0x1F, "Vote", 0x1F);
    ASSERT_NE(box, nullptr);
    // Inner width 59, title width 6: 26 lines on the left, 27 on the right.
    EXPECT_EQ(row_text(5, 10, 70), "\xD6" + std::string(26, '\xC4') + " Vote " + std::string(27, '\xC4') + "\xB7");
    console_box_close(box);
}

TEST_F(ConsoleTest, BoxCloseRestoresTheArea) {
    fill_pattern();
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(row_text(row));
    ConsoleBox* box = console_box_open(10, 8, 70, 15, 0x19, "", 0x19);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(row_text(8, 10, 70), "\xD6" + std::string(59, '\xC4') + "\xB7");
    console_box_close(box);
    // All 25 rows are compared, so a cell changed outside the box would be noticed as well. These
    // strings hold characters alone, hence the separate attribute check below.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(row_text(row), rows[static_cast<std::size_t>(row - 1)]) << row;
    EXPECT_EQ(attribute_at(10, 8), 0x1E);
}

TEST_F(ConsoleTest, BoxTitleTooLongForTheFrameKeepsTheCorners) {
    fill_pattern();
    const std::uint8_t beyond = char_at(21, 3);
    // Columns 10 to 20 leave 9 inner cells for a 31-character title. It has to be cut so that
    // neither the right corner nor the cell beyond it is overwritten.
    ConsoleBox* box = console_box_open(10, 3, 20, 5, 0x70, "A title far longer than the box", 0x70);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(char_at(10, 3), 0xD6);
    EXPECT_EQ(char_at(20, 3), 0xB7);
    EXPECT_EQ(char_at(21, 3), beyond);
    console_box_close(box);
}

TEST_F(ConsoleTest, BoxWithoutMemoryDrawsNothing) {
    fill_pattern();
    const std::string row5 = row_text(5);
    console_allocate = failing_allocate;
    EXPECT_EQ(console_box_open(10, 5, 70, 8, 0x1F, "T", 0x1F), nullptr);
    console_allocate = [](std::size_t n) { return std::malloc(n); };
    EXPECT_EQ(row_text(5), row5);
}

TEST_F(ConsoleTest, MessageBoxIsCentredAndRestoresTheView) {
    fill_pattern();
    console_set_window(1, 1, 80, 23);
    console_set_attribute(0x0E);
    console_goto(7, 9);
    const std::string row12 = row_text(12);
    ConsoleBox* box = console_message_open("Ending call...");
    ASSERT_NE(box, nullptr);
    // The 14 characters plus a space and a frame cell on each side make 18 columns. (80 - 18) / 2
    // = 31 is used as the 1-based left column, so the box spans 31 to 48 with the text at 33 to
    // 46.
    EXPECT_EQ(char_at(31, 10), 0xD6);
    EXPECT_EQ(char_at(48, 10), 0xB7);
    EXPECT_EQ(char_at(31, 14), 0xD3);
    EXPECT_EQ(char_at(48, 14), 0xBD);
    EXPECT_NE(char_at(30, 12), 0xBA);
    EXPECT_EQ(row_text(12, 31, 48), "\xBA Ending call... \xBA");
    EXPECT_EQ(row_text(12, 33, 46), "Ending call...");
    EXPECT_TRUE(row_attribute_is(12, 0x19, 31, 48));
    EXPECT_FALSE(console_cursor_shown());
    // While the box is still open, attribute and cursor position already read as the caller left
    // them; just the cursor's visibility has changed, and closing the box brings it back.
    ConsoleInfo during = info();
    EXPECT_EQ(during.attribute, 0x0E);
    EXPECT_EQ(during.cursor_column, 7);
    EXPECT_EQ(during.cursor_row, 9);

    console_message_close(box);
    EXPECT_TRUE(console_cursor_shown());
    EXPECT_EQ(row_text(12), row12);
    const ConsoleInfo after = info();
    EXPECT_EQ(after.window_bottom, 23);
    EXPECT_EQ(after.attribute, 0x0E);
    EXPECT_EQ(after.cursor_column, 7);
    EXPECT_EQ(after.cursor_row, 9);
}

TEST_F(ConsoleTest, MessageBoxTextIsCutToSeventyFourCharacters) {
    const std::string text(90, 'm');
    ConsoleBox* box = console_message_open(text.c_str());
    ASSERT_NE(box, nullptr);
    // 74 characters plus 4 for spaces and frame give 78 columns, and (80 - 78) / 2 = 1 puts the
    // box at the first column. The text lies in columns 3 to 76.
    EXPECT_EQ(char_at(1, 10), 0xD6);
    EXPECT_EQ(char_at(78, 10), 0xB7);
    EXPECT_EQ(row_text(12, 3, 76), std::string(74, 'm'));
    EXPECT_EQ(char_at(77, 12), ' ');
    console_message_close(box);
}

TEST_F(ConsoleTest, MessageBoxInSilentModeIsNull) {
    door_control.silent_mode = 1;
    ASSERT_EQ(console_init(), kConsoleOk);
    // Null here is a normal result and not an error, so callers can pass it straight on to
    // console_message_close.
    EXPECT_EQ(console_message_open("Ending call..."), nullptr);
    console_message_close(nullptr);  // nothing happens
    EXPECT_EQ(row_text(12), std::string(80, ' '));
}


TEST_F(ConsoleTest, HiddenCursorStillTracksOutput) {
    console_show_cursor(0);
    EXPECT_FALSE(console_cursor_shown());
    console_goto(1, 3);
    console_puts("abc");
    EXPECT_EQ(info().cursor_column, 4);
    console_show_cursor(1);
    console_puts("d");
    // 'd' lands at column 4 right after "abc", so output made while the cursor was hidden moved
    // the position used once it is shown again.
    EXPECT_EQ(row_text(3, 1, 4), "abcd");
}

TEST_F(ConsoleTest, InitStartsWithTheFullScreenAndNoStatusLine) {
    // Window, attribute, scrolling and status line are all moved away from their starting values,
    // so the checks below prove that console_init resets them.
    console_set_window(1, 1, 80, 23);
    console_set_attribute(0x4E);
    console_set_scroll(0);
    door_control.current_status_line = 0;
    ASSERT_EQ(console_init(), kConsoleOk);
    const ConsoleInfo i = info();
    EXPECT_EQ(i.window_bottom, 25);
    EXPECT_EQ(i.attribute, 7);
    EXPECT_TRUE(console_cursor_shown());
    EXPECT_EQ(door_control.current_status_line, 8);
    console_goto(1, 25);
    const std::string line(80, 'y');
    console_write(line.data(), line.size());  // scrolling is on again
    // The line written on row 25 is found on row 24, which needs a scroll. Had scrolling stayed
    // off, it would still be on row 25.
    EXPECT_EQ(row_text(24), line);
}

}  // namespace
