// Tests of the status lines: each personality's screens checked cell by cell on
// rows 24 and 25, the switch between screens with the scroll-up of the caller's
// text, the selector, the hot keys and the extra hot keys.
#include "door/local/status_line.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/kernel/kernel.h"
#include "door/local/console.h"
#include "door/session/startup.h"
#include "tests/support/local_console.h"
#include "tests/support/manual_clock.h"

namespace {

// An 80-column line with texts at 1-based columns.
std::string line_with(std::initializer_list<std::pair<int, std::string>> parts) {
    // Columns are 1-based, as on the screen, so each text goes in at column - 1. It overwrites
    // blanks in place, and the line stays 80 long as long as the text ends by column 80. A text
    // running past that would make the line longer, and a comparison with a screen row would then
    // fail.
    std::string line(80, ' ');
    for (const auto& [column, text] : parts) line.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return line;
}

// Calendar seconds of a UTC date and time.
std::int64_t utc(int year, int month, int day, int hour, int minute) {
    // tm_year counts from 1900 and tm_mon from 0, hence the two subtractions. Seconds stay 0 from
    // the value initialisation. timegm reads the fields as UTC whatever TZ says, where mktime
    // would apply the local zone.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return static_cast<std::int64_t>(timegm(&tm));
}

// Gives each test the same caller, node and time limit, a UTC time zone and a clock at noon on 22
// December 2026. Expected ages and times of day follow from that date, so changing it changes the
// golden rows. Tests alter door_control before they draw and then read the screen cells back.
class StatusLineTest : public LocalConsoleTest {
public:
    void SetUp() override {
        LocalConsoleTest::SetUp();
        // The value is copied into a string because the pointer getenv returns may no longer hold
        // after setenv. had_tz_ keeps "not set" apart from "set to an empty value", which the copy
        // alone cannot show.
        saved_tz_ = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
        had_tz_ = std::getenv("TZ") != nullptr;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library's local time conversion take up the new TZ, so a clock set to
        // 09:05 UTC is also 09:05 local time on the machine running the tests.
        tzset();
        clock_ = std::make_unique<ManualClock>(utc(2026, 12, 22, 12, 0));
        kernel_status_refresh_request = false;
        DoorControl& dc = door_control;
        set_field(dc.user_name, "John Smith");
        set_field(dc.user_location, "Springfield");
        dc.connect_rate = 28800;
        dc.node_number = 2;
        dc.user_security = 100;
        dc.user_time_left = 45;
        dc.user_ansi = 1;
        dc.drop_file_type = 100;
        // The caller's text gets rows 1 to 23, which leaves rows 24 and 25 to the status line.
        console_set_window(1, 1, 80, 23);
    }
    void TearDown() override {
        clock_.reset();
        if (had_tz_) {
            setenv("TZ", saved_tz_.c_str(), 1);
        } else {
            // A variable that did not exist before the test is removed again. Setting it to an
            // empty string would leave a different environment behind.
            unsetenv("TZ");
        }
        tzset();
        LocalConsoleTest::TearDown();
    }

    // Calls a status-line function as the kernel does: whole-screen window.
    static void command(DoorStatusLineFunction function, std::uint8_t n) {
        // Rows 24 and 25 lie outside the caller's 23-row window, so the window is opened to the
        // full screen for the drawing and closed to 23 rows again afterwards.
        console_set_window(1, 1, 80, 25);
        function(n);
        console_set_window(1, 1, 80, 23);
    }
    // Writes one screen cell whatever the window.
    static void poke(int column, int row, char ch) {
        // The window and cursor are saved first and put back after the write. The window goes back
        // before the cursor, so the saved position is applied under the same window it was read
        // in.
        ConsoleInfo view{};
        console_get_info(&view);
        console_set_window(1, 1, 80, 25);
        console_put_cell(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(ch), 7);
        console_set_window(view.window_left, view.window_top, view.window_right, view.window_bottom);
        console_goto(view.cursor_column, view.cursor_row);
    }
    void set_time_of_day(int hour, int minute) {
        // Assigning straight from make_unique would build the new clock while the old one still
        // lives, and destroy the old one last. The reset keeps their lifetimes apart.
        clock_.reset();  // one manual clock at a time
        clock_ = std::make_unique<ManualClock>(utc(2026, 12, 22, hour, minute));
    }

private:
    std::unique_ptr<ManualClock> clock_;
    std::string saved_tz_;
    bool had_tz_ = false;
};

// ---- STANDARD ----

TEST_F(StatusLineTest, StandardScreenZeroGoldenRows) {
    status_line_start("");
    std::string top = "John Smith of Springfield at 28800 BPS";
    // The caller's text is 38 characters long. Padding it to 69 puts the node field in column 70,
    // and its 11 characters then end exactly in column 80.
    top.resize(69, ' ');
    top += "[Node: 2]  ";
    EXPECT_EQ(row_text(24), top);
    EXPECT_EQ(row_text(25),
              line_with({{1, "Security: 100"}, {18, "Time:"}, {24, "45 mins"}, {40, "[ANSI]"}, {70, "[F9]=Help"}}));
    // 0x70 is black on light grey, the status line's normal colour. The check covers the blanks
    // between the fields too.
    EXPECT_TRUE(row_attribute_is(24, 0x70));
    EXPECT_TRUE(row_attribute_is(25, 0x70));
    EXPECT_EQ(door_control.current_status_line, 0);
    ConsoleInfo info{};
    console_get_info(&info);
    // Drawing needs all 25 rows, but afterwards the window must end at row 23 again, or the
    // caller's text would run over the status line.
    EXPECT_EQ(info.window_bottom, 23);
    EXPECT_TRUE(console_cursor_shown());
}

// 0xF0 is the normal 0x70 with the top bit set, which is the blink bit. The markers for keyboard
// and chat request carry it, and the cells around them keep 0x70.
TEST_F(StatusLineTest, StandardScreenZeroFlagsInBlinkingAttribute) {
    DoorControl& dc = door_control;
    // The marker is shown while the keyboard is off: user_keyboard_on at 0 draws [Keyboard], and 1
    // leaves its ten columns blank.
    dc.user_keyboard_on = 0;
    dc.user_wants_chat = 1;
    dc.sysop_next = 1;
    dc.user_avatar = 1;
    dc.user_ansi = 0;
    status_line_start("");
    EXPECT_EQ(row_text(24, 58, 67), "[Keyboard]");
    EXPECT_TRUE(row_attribute_is(24, 0xF0, 58, 67));
    EXPECT_EQ(attribute_at(57, 24), 0x70);
    EXPECT_EQ(row_text(25, 57, 67), "[Want-Chat]");
    EXPECT_TRUE(row_attribute_is(25, 0xF0, 57, 67));
    EXPECT_EQ(row_text(25, 35, 39), "[SN] ");
    // Without ANSI the field is written as blanks and the AVT field keeps its own column. The
    // fields do not move up to close the gap.
    EXPECT_EQ(row_text(25, 40, 46), "       ");
    EXPECT_EQ(row_text(25, 47, 51), "[AVT]");
}

// Every flag is turned to its opposite between the draw and the refresh, so the refresh has to
// erase what was there as well as draw what is new.
TEST_F(StatusLineTest, StandardRefreshRewritesTheChangingFields) {
    DoorControl& dc = door_control;
    dc.user_keyboard_on = 0;
    dc.user_wants_chat = 1;
    dc.sysop_next = 1;
    status_line_start("");
    dc.user_time_left = 9;
    dc.user_ansi = 0;
    dc.user_avatar = 1;
    dc.user_keyboard_on = 1;
    dc.user_wants_chat = 0;
    dc.sysop_next = 0;
    // Command 10 is the refresh of screen 0, and 10 + n refreshes screen n. It goes through
    // status_line_function, the pointer that status_line_start set.
    command(status_line_function, 10);
    // "9 mins" is one character shorter than "45 mins", so the refresh must also blank the last
    // cell of the old text, or an extra "s" would remain.
    EXPECT_EQ(row_text(25),
              line_with({{1, "Security: 100"}, {18, "Time:"}, {24, "9 mins"}, {47, "[AVT]"}, {70, "[F9]=Help"}}));
    EXPECT_EQ(row_text(24, 58, 67), std::string(10, ' '));
    // Blanking the markers is not enough: their blinking 0xF0 cells must go back to 0x70 as well.
    EXPECT_TRUE(row_attribute_is(24, 0x70));
    EXPECT_TRUE(row_attribute_is(25, 0x70));
}

// The field covers columns 70 to 80. "[Node: 999]" fills these 11 cells exactly, so a fourth digit
// has no room and a question mark stands in for the number.
TEST_F(StatusLineTest, NodeNumbersFromOneThousandShowAQuestionMark) {
    door_control.node_number = 1000;
    command(status_line_standard, 0);
    EXPECT_EQ(row_text(24, 70, 80), "[Node: ?]  ");
    command(status_line_remoteaccess, 0);
    EXPECT_EQ(row_text(24, 70, 80), "(Node ?)   ");
    door_control.node_number = 999;
    command(status_line_standard, 0);
    EXPECT_EQ(row_text(24, 70, 80), "[Node: 999]");
}

TEST_F(StatusLineTest, StandardHelpScreen) {
    status_line_start("");
    door_set_status_line(7);
    // row_text returns the whole row with its trailing blanks, so text_status_help has to be
    // exactly 80 characters long for this to hold.
    EXPECT_EQ(row_text(24), door_control.text_status_help);
    // The program name is shown up to column 79, and column 80 stays blank. substr does not pad,
    // so the comparison also needs program_name_text to be at least 79 characters long.
    EXPECT_EQ(row_text(25, 1, 79), std::string(door_control.program_name_text).substr(0, 79));
    EXPECT_EQ(char_at(80, 25), ' ');
    EXPECT_EQ(door_control.current_status_line, 7);
}

TEST_F(StatusLineTest, RemovingTheStatusLineGivesTheCallerTheWholeScreen) {
    status_line_start("");
    door_set_status_line(8);
    EXPECT_EQ(row_text(24), std::string(80, ' '));
    EXPECT_EQ(row_text(25), std::string(80, ' '));
    // The removed rows must lose the grey background as well as the text. Attribute 0x07 is plain
    // light grey on black.
    EXPECT_TRUE(row_attribute_is(24, 0x07));
    EXPECT_TRUE(row_attribute_is(25, 0x07));
    ConsoleInfo info{};
    console_get_info(&info);
    EXPECT_EQ(info.window_bottom, 25);
    EXPECT_EQ(door_control.current_status_line, 8);
}

// The cursor stands on row 25 and the window will end at row 23, so the screen moves up by 25 - 23
// = 2 rows. Row 3 lands on row 1, row 25 on row 23, and the cursor moves with its line.
TEST_F(StatusLineTest, BringingTheStatusLineBackKeepsTheCallersLastLineInView) {
    status_line_start("");
    door_set_status_line(8);
    console_goto(1, 3);
    console_puts("line three");
    console_goto(1, 25);
    console_set_attribute(0x0B);
    console_puts("last line");
    door_set_status_line(0);
    EXPECT_EQ(row_text(1, 1, 10), "line three");
    EXPECT_EQ(row_text(23, 1, 9), "last line");
    EXPECT_EQ(row_text(24, 1, 10), "John Smith");
    ConsoleInfo info{};
    console_get_info(&info);
    EXPECT_EQ(info.window_bottom, 23);
    EXPECT_EQ(info.cursor_row, 23);
    // Nine letters were written from column 1, so the cursor waits in column 10. Column and colour
    // must survive the drawing, because the caller's next output continues from there.
    EXPECT_EQ(info.cursor_column, 10);
    EXPECT_EQ(info.attribute, 0x0B);
}

// Here the shift is 24 - 23 = 1 row, so it depends on the cursor's row and is not a fixed two
// rows.
TEST_F(StatusLineTest, CursorOnRowTwentyFourScrollsByOneRow) {
    status_line_start("");
    door_set_status_line(8);
    console_goto(1, 2);
    console_puts("row two");
    console_goto(1, 24);
    console_puts("row 24");
    door_set_status_line(0);
    EXPECT_EQ(row_text(1, 1, 7), "row two");
    EXPECT_EQ(row_text(23, 1, 6), "row 24");
    ConsoleInfo info{};
    console_get_info(&info);
    EXPECT_EQ(info.cursor_row, 23);
    EXPECT_EQ(info.cursor_column, 7);
}

// Row 23 is the last row that still fits above the status line, so it marks the limit where no
// scrolling is needed.
TEST_F(StatusLineTest, CursorAboveRowTwentyFourDoesNotScroll) {
    status_line_start("");
    door_set_status_line(8);
    console_goto(1, 23);
    console_puts("stays");
    door_set_status_line(0);
    EXPECT_EQ(row_text(23, 1, 5), "stays");
}

TEST_F(StatusLineTest, TheScreenAlreadyShownIsNotRedrawn) {
    status_line_start("");
    // The mark replaces the first letter of the name. Any redraw of row 24 would write the name
    // over it, so its survival proves that nothing was drawn.
    poke(1, 24, '#');
    door_set_status_line(0);
    EXPECT_EQ(char_at(1, 24), '#');
    door_set_status_line(9);  // out of range means 0
    EXPECT_EQ(char_at(1, 24), '#');
}

TEST_F(StatusLineTest, StandardHasNoScreensOneToSix) {
    status_line_start("");
    // Screen 3 has no content in this personality, so the rows of screen 0 must stay as they were
    // and not be blanked.
    const std::string row24 = row_text(24);
    door_set_status_line(3);
    EXPECT_EQ(row_text(24), row24);
}

// ---- selection ----

TEST_F(StatusLineTest, SelectionByNameInAnyCase) {
    select_personality_hook = select_personality;  // as the program's personality setup does
    status_line_start("RemoteAccess");
    EXPECT_EQ(current_personality, 1);
    EXPECT_EQ(status_line_function, &status_line_remoteaccess);
    EXPECT_EQ(personality_selected, 1);
    EXPECT_EQ(door_control.current_status_line, 0);
    EXPECT_EQ(row_text(24, 70, 74), "(Node");
    // Key codes hold the keyboard scan code in the high byte and 0 in the low byte for keys
    // without a character. 0x3C00 is F2, which calls up screen 1.
    EXPECT_EQ(door_control.status_line_keys[1], 0x3C00);
}

// An empty name and an unknown name set different error codes. No failure may touch the selection:
// the index stays at 255 and the by-name flag at 0.
TEST_F(StatusLineTest, SelectionFailures) {
    door_control.error_code = 0;
    EXPECT_EQ(select_personality(""), 0);
    EXPECT_EQ(door_control.error_code, kDoorErrorInvalidArgument);
    EXPECT_EQ(select_personality(nullptr), 0);
    EXPECT_EQ(select_personality("Maximus"), 0);
    EXPECT_EQ(door_control.error_code, kDoorErrorUnknownPersonality);
    EXPECT_EQ(current_personality, 255);
    EXPECT_EQ(personality_selected, 0);
}

// A wrong name must not leave the sysop without keys or status line. Start-up goes on with the
// standard function, its hang-up key and its screen 0, and the selection does not count as made by
// name.
TEST_F(StatusLineTest, UnknownNameLeavesTheStandardStatusLine) {
    select_personality_hook = select_personality;
    status_line_start("NoSuchBBS");
    EXPECT_EQ(status_line_function, &status_line_standard);
    EXPECT_EQ(door_control.sysop_hangup_key, 0x2300);
    EXPECT_EQ(row_text(24, 70, 75), "[Node:");
    EXPECT_EQ(personality_selected, 0);
}

// A status-line function is a plain function pointer and cannot carry data of its own, so the
// recorder keeps its list at file level. The test clears it before use.
std::vector<std::uint8_t> g_commands;
void recording_status_line(std::uint8_t command) { g_commands.push_back(command); }

TEST_F(StatusLineTest, DefaultStatusLineFunctionWinsOverStandard) {
    g_commands.clear();
    door_control.default_status_line_function = recording_status_line;
    status_line_start("");
    // Install (20) has to come before the first draw (0), so the function has its keys in place
    // when its screen appears. Start-up sends nothing else.
    EXPECT_EQ(g_commands, (std::vector<std::uint8_t>{20, 0}));
}

TEST_F(StatusLineTest, SelectingTheSamePersonalityAgainRedrawsNothing) {
    ASSERT_EQ(select_personality("WILDCAT"), 1);
    poke(1, 24, '#');
    EXPECT_EQ(select_personality("wildcat"), 1);
    EXPECT_EQ(char_at(1, 24), '#');
    // Fourteen is the count after one install. Adding the keys a second time on top of the first
    // would have filled the list to its limit of 16.
    EXPECT_EQ(door_control.extra_hot_key_count, 14);
}

// PCBOARD's 2 keys and WILDCAT's 14 together would just fit the 16 entries, so forgotten keys
// would not be dropped for lack of room. The count and the search for the two old codes catch
// them.
TEST_F(StatusLineTest, SwitchingPersonalitiesSwapsTheExtraHotKeys) {
    ASSERT_EQ(select_personality("PCBOARD"), 1);
    EXPECT_EQ(door_control.extra_hot_key_count, 2);
    ASSERT_EQ(select_personality("WILDCAT"), 1);
    // This is a reference to the live structure, so the count read after the last switch is the
    // new one.
    const DoorControl& dc = door_control;
    EXPECT_EQ(dc.extra_hot_key_count, 14);
    for (int i = 0; i < dc.extra_hot_key_count; ++i) {
        EXPECT_NE(dc.extra_hot_keys[i], 0x6900);
        EXPECT_NE(dc.extra_hot_keys[i], 0x6800);
    }
    ASSERT_EQ(select_personality("standard"), 1);
    EXPECT_EQ(dc.extra_hot_key_count, 0);
}

struct KeyTableCase {
    // The members stand in the order of the initialisers below. A 0 means the personality does not
    // use that key. The nine status entries belong to screens 0 to 7 and to 8, no status line.
    DoorStatusLineFunction function;
    std::uint16_t hangup, drop, shell, chat, next, lockout, keyboard, up, down;
    std::array<std::uint16_t, 9> status;
    std::vector<std::uint16_t> extras;
};

TEST_F(StatusLineTest, EachPersonalityInstallsItsHotKeys) {
    // PCBOARD and WILDCAT leave the two time keys at 0 and take such keys as extra hot keys. Their
    // own functions can then apply their own steps and limits. WILDCAT also has no keys for
    // switching screens.
    const std::vector<KeyTableCase> cases = {
        {status_line_standard, 0x2300, 0x2000, 0x2400, 0x2E00, 0x3100, 0x2600, 0x2500, 0x4800, 0x5000,
         {0x3B00, 0, 0, 0, 0, 0, 0, 0x4300, 0x4400}, {}},
        {status_line_remoteaccess, 0x2300, 0x2000, 0x2400, 0x2E00, 0x3100, 0x2600, 0x2500, 0x4800, 0x5000,
         {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4100, 0x4300, 0x4400}, {}},
        {status_line_pcboard, 0x4200, 0x2D00, 0x3F00, 0x4400, 0x3100, 0x3C00, 0x2500, 0, 0,
         {0, 0x2300, 0, 0, 0, 0, 0, 0, 0}, {0x6900, 0x6800}},
        {status_line_wildcat, 0, 0x4400, 0x2000, 0x4100, 0x3B00, 0x8100, 0x2500, 0, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0x4200, 0x4800, 0x5000, 0x7800, 0x7900, 0x7A00, 0x7B00, 0x7C00, 0x7D00, 0x7E00, 0x7F00, 0x8000, 0x3F00,
          0x3E00}},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const KeyTableCase& c = cases[n];
        DoorControl& dc = door_control;
        // 0xFFFF is a value no case expects. An install that skipped a field would leave it
        // standing, even where the expected value is 0.
        std::fill(std::begin(dc.status_line_keys), std::end(dc.status_line_keys), 0xFFFF);
        dc.sysop_hangup_key = dc.sysop_time_up_key = 0xFFFF;
        dc.extra_hot_key_count = 0;
        c.function(kStatusInstall);
        EXPECT_EQ(dc.sysop_hangup_key, c.hangup) << n;
        EXPECT_EQ(dc.sysop_drop_key, c.drop) << n;
        EXPECT_EQ(dc.sysop_shell_key, c.shell) << n;
        EXPECT_EQ(dc.sysop_chat_key, c.chat) << n;
        EXPECT_EQ(dc.sysop_next_key, c.next) << n;
        EXPECT_EQ(dc.sysop_lockout_key, c.lockout) << n;
        EXPECT_EQ(dc.sysop_keyboard_key, c.keyboard) << n;
        EXPECT_EQ(dc.sysop_time_up_key, c.up) << n;
        EXPECT_EQ(dc.sysop_time_down_key, c.down) << n;
        for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(dc.status_line_keys[i], c.status[i]) << n << " key " << i;
        // The assertion ends the test when the counts differ, before the next loop compares
        // entries that were not installed.
        ASSERT_EQ(dc.extra_hot_key_count, c.extras.size()) << n;
        for (std::size_t i = 0; i < c.extras.size(); ++i) EXPECT_EQ(dc.extra_hot_keys[i], c.extras[i]) << n;
        // Uninstalling must take away exactly the keys the install added, so the list is empty
        // again.
        c.function(kStatusUninstall);
        EXPECT_EQ(dc.extra_hot_key_count, 0) << n;
    }
}

// Installing REMOTEACCESS, even as the program's default status line rather
// than by name, counts as a personality chosen, so the EXITINFO.BBS rewrite
// gives the BBS back the status screen in force; the others leave that alone.
TEST_F(StatusLineTest, OnlyRemoteAccessCountsAsChosenWhenInstalledDirectly) {
    struct Case { DoorStatusLineFunction function; std::uint8_t selected; };
    const Case cases[] = {{status_line_standard, 0}, {status_line_remoteaccess, 1}, {status_line_pcboard, 0},
                          {status_line_wildcat, 0}};
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        // The flag is not cleared by a later install, so without this reset the REMOTEACCESS case
        // would make the ones after it look chosen too.
        personality_selected = 0;
        door_control.extra_hot_key_count = 0;
        door_control.default_status_line_function = cases[n].function;
        status_line_start("");
        EXPECT_EQ(personality_selected, cases[n].selected) << n;
        EXPECT_EQ(status_line_function, cases[n].function) << n;
        cases[n].function(kStatusUninstall);
    }
}

TEST_F(StatusLineTest, ExtraHotKeysHoldSixteenAndRemovalMovesTheLast) {
    DoorControl& dc = door_control;
    // The seventeenth key is dropped without an error, and entry 15 still holds key 16.
    for (std::uint16_t k = 1; k <= 17; ++k) extra_hot_key_add(k);
    EXPECT_EQ(dc.extra_hot_key_count, 16);
    EXPECT_EQ(dc.extra_hot_keys[15], 16);
    // Key 3 sits at index 2. The last entry, 16, moves into its place and the count drops to 15,
    // so a removal does not keep the order of the list.
    extra_hot_key_remove(3);
    EXPECT_EQ(dc.extra_hot_key_count, 15);
    EXPECT_EQ(dc.extra_hot_keys[2], 16);
    extra_hot_key_remove(99);  // not there
    EXPECT_EQ(dc.extra_hot_key_count, 15);
}

// ---- REMOTEACCESS ----

struct PagingCase {
    int hour, minute;
    // Setting 0 is off and 1 is on, whatever the time, both shown in 0x19. Setting 2 follows the
    // paging hours and is shown in the normal 0x70.
    std::uint8_t page_setting;
    const char* shown;
    std::uint8_t attribute;
};

TEST_F(StatusLineTest, RemoteAccessPagingState) {
    // Times are minutes since midnight: 22 * 60 = 1320 and 6 * 60 = 360. The start is larger than
    // the end, so the hours run past midnight.
    door_control.paging_start = 1320;  // 22:00
    door_control.paging_end = 360;     // 06:00
    for (const PagingCase& c : {PagingCase{23, 30, 2, "(PAGE ON) ", 0x70}, PagingCase{5, 59, 2, "(PAGE ON) ", 0x70},
                                PagingCase{6, 0, 2, "(PAGE OFF)", 0x70}, PagingCase{12, 0, 2, "(PAGE OFF)", 0x70},
                                PagingCase{22, 0, 2, "(PAGE ON) ", 0x70}, PagingCase{12, 0, 0, "(PAGE OFF)", 0x19},
                                PagingCase{12, 0, 1, "(PAGE ON) ", 0x19}, PagingCase{23, 30, 0, "(PAGE OFF)", 0x19}}) {
        set_time_of_day(c.hour, c.minute);
        door_control.page_setting = c.page_setting;
        command(status_line_remoteaccess, 0);
        EXPECT_EQ(row_text(24, 60, 69), c.shown) << c.hour << ":" << c.minute << " setting " << int(c.page_setting);
        EXPECT_TRUE(row_attribute_is(24, c.attribute, 60, 69)) << c.hour << ":" << c.minute;
        command(status_line_remoteaccess, 10);  // the refresh shows the same
        EXPECT_EQ(row_text(24, 60, 69), c.shown) << c.hour << ":" << c.minute << " refresh";
    }
}

// The start minute is inside and the end minute is outside. With 1320..360, minute 1410 is inside
// for being past the start, 359 for being before the end, and 720 is neither. For equal start and
// end, 600..600, minute 0 counts as inside.
TEST_F(StatusLineTest, PagingHoursInsideTable) {
    struct Case {
        std::uint16_t minute, start, end;
        bool inside;
    };
    for (const Case& c : {Case{480, 480, 1320, true}, Case{1319, 480, 1320, true}, Case{1320, 480, 1320, false},
                          Case{479, 480, 1320, false}, Case{1410, 1320, 360, true}, Case{359, 1320, 360, true},
                          Case{360, 1320, 360, false}, Case{720, 1320, 360, false}, Case{0, 600, 600, true}}) {
        EXPECT_EQ(status_paging_inside(c.minute, c.start, c.end), c.inside)
            << c.minute << " in " << c.start << ".." << c.end;
    }
}

TEST_F(StatusLineTest, RemoteAccessScreenZeroGoldenRows) {
    DoorControl& dc = door_control;
    dc.page_setting = 1;
    dc.sysop_next = 1;
    dc.user_wants_chat = 1;
    command(status_line_remoteaccess, 0);
    EXPECT_EQ(row_text(24), line_with({{1, "John Smith of Springfield at 28800 BPS"}, {60, "(PAGE ON)"},
                                       {70, "(Node 2)"}}));
    EXPECT_EQ(row_text(25), line_with({{1, "Security: 100"}, {18, "Time:"}, {24, "45 mins"}, {42, "(ANSI)"},
                                       {53, "(SN)"}, {57, "(Wants Chat)"}, {70, "(F9)=Help"}}));
    // 0x99 is the 0x19 of the fixed paging states with the blink bit added. The request covers
    // twelve cells, 57 to 68, and what stands before it keeps 0x70.
    EXPECT_TRUE(row_attribute_is(25, 0x99, 57, 68));
    EXPECT_TRUE(row_attribute_is(25, 0x70, 1, 56));
}

// The marker is drawn, removed and brought back. The last two steps use the refresh alone, so it
// must handle both directions, colour included.
TEST_F(StatusLineTest, RemoteAccessKeyboardMarker) {
    DoorControl& dc = door_control;
    dc.user_keyboard_on = 0;
    command(status_line_remoteaccess, 0);
    EXPECT_EQ(row_text(24, 49, 58), "(Keyboard)");
    EXPECT_TRUE(row_attribute_is(24, 0x99, 49, 58));
    dc.user_keyboard_on = 1;
    command(status_line_remoteaccess, 10);
    EXPECT_EQ(row_text(24, 49, 58), std::string(10, ' '));
    EXPECT_TRUE(row_attribute_is(24, 0x70, 49, 58));
    dc.user_keyboard_on = 0;
    command(status_line_remoteaccess, 10);
    EXPECT_EQ(row_text(24, 49, 58), "(Keyboard)");
}

TEST_F(StatusLineTest, RemoteAccessRefreshFieldsFollowOneAnother) {
    DoorControl& dc = door_control;
    command(status_line_remoteaccess, 0);
    dc.user_ansi = 0;
    dc.user_avatar = 1;
    dc.sysop_next = 1;
    dc.user_time_left = 100;
    command(status_line_remoteaccess, 10);
    // substr(23, 45) cuts columns 24 to 68 out of the 80-column line. (AVT) takes 48 to 52 and
    // (SN) starts right behind it in 53, while the old (ANSI) from column 42 has gone.
    EXPECT_EQ(row_text(25, 24, 68), line_with({{24, "100 mins"}, {48, "(AVT)(SN)"}}).substr(23, 45));
}

TEST_F(StatusLineTest, RemoteAccessScreenOneForAFullDoorSys) {
    DoorControl& dc = door_control;
    // Dates arrive as MM-DD-YY and are shown as DD-Mon-YY. The age comes from the fixture's date:
    // the birthday in June is past on 22 December, so it is 2026 - 1980 = 46.
    dc.drop_file_type = 10;
    set_field(dc.user_home_phone, "555-1234");
    set_field(dc.user_data_phone, "555-9876");
    set_field(dc.user_last_call_date, "12-01-26");
    set_field(dc.user_first_call_date, "01-05-95");
    set_field(dc.user_birthday, "06-15-80");
    dc.user_times_called = 42;
    command(status_line_remoteaccess, 1);
    EXPECT_EQ(row_text(24), line_with({{1, "Voice#:     555-1234"}, {23, "Last Call"}, {35, ": 01-Dec-26"},
                                       {59, "First Call: 05-Jan-95"}}));
    EXPECT_EQ(row_text(25), line_with({{1, "Data #:     555-9876"}, {23, "Times Called: 42"}, {48, "Age: 46"},
                                       {60, "Birthdate: 15-Jun-80"}}));
}

TEST_F(StatusLineTest, BirthdayWithMonthThirteenShowsNoDateAndUnknownAge) {
    DoorControl& dc = door_control;
    dc.drop_file_type = 10;
    set_field(dc.user_birthday, "13-01-80");
    // The bad month affects only the values. Both labels stay in their columns, the date is left
    // empty and the age becomes a question mark.
    command(status_line_remoteaccess, 1);
    EXPECT_EQ(row_text(25, 48, 80), line_with({{48, "Age: ?"}, {60, "Birthdate:"}}).substr(47));
}

TEST_F(StatusLineTest, RemoteAccessScreenOneHidesWhatTheDropFileDidNotGive) {
    DoorControl& dc = door_control;
    dc.drop_file_type = 0;  // DORINFO: nothing extended
    // Phone and birthday are filled in on purpose. The type of drop file decides what is shown,
    // not whether a field holds text, and here even the age's question mark is left out.
    set_field(dc.user_home_phone, "555-1234");
    set_field(dc.user_birthday, "06-15-80");
    command(status_line_remoteaccess, 1);
    EXPECT_EQ(row_text(24), line_with({{1, "Voice#:"}, {23, "Last Call"}, {35, ":"}, {59, "First Call:"}}));
    EXPECT_EQ(row_text(25), line_with({{1, "Data #:"}, {23, "Times Called:"}, {48, "Age:"}, {60, "Birthdate:"}}));
}

TEST_F(StatusLineTest, RemoteAccessScreenTwoFlagsBitByBit) {
    DoorControl& dc = door_control;
    dc.user_info_extended = 1;
    dc.drop_file_type = 2;
    // The lowest bit is the leftmost mark: 0x05 has bits 0 and 2 set and gives X-X-----. 0x80 in
    // the fourth byte is bit 7, the rightmost mark of group D.
    dc.user_flags[0] = 0x05;
    dc.user_flags[3] = 0x80;
    dc.user_uploads = 3;
    dc.user_upload_kbytes = 120;
    command(status_line_remoteaccess, 2);
    EXPECT_EQ(row_text(24, 1, 24), "Uploads: 120k (3)       ");
    EXPECT_EQ(row_text(24, 50, 63), "Tagged: 0k (0)");
    EXPECT_EQ(row_text(25), line_with({{1, "Flags: (A):X-X-----  (B):--------  (C):--------  (D):-------X"}}));
}

TEST_F(StatusLineTest, RemoteAccessScreenThreeEventAndTime) {
    DoorControl& dc = door_control;
    set_time_of_day(9, 5);
    dc.user_info_extended = 1;
    dc.drop_file_type = 1;
    set_field(dc.last_caller_name, "Jane Doe");
    dc.system_calls = 1234;
    dc.event_status = 1;
    set_field(dc.event_start_time, "03:30");
    dc.event_errorlevel[0] = 7;
    command(status_line_remoteaccess, 3);
    EXPECT_EQ(row_text(24), line_with({{1, "Last Caller: Jane Doe    Total System Calls: 1234"}, {68, "(Time 09:05)"}}));
    EXPECT_EQ(row_text(25), line_with({{1, "(Printer OFF)"}, {20, "(Local Screen ON )"}, {46, "Next Event"},
                                       {57, "(03:30, errorlevel 7)"}}));
    set_time_of_day(17, 45);
    // Command 13 refreshes screen 3. The label "(Time " starts in column 68, so the five
    // characters of the time stand in columns 74 to 78.
    command(status_line_remoteaccess, 13);
    EXPECT_EQ(row_text(24, 74, 78), "17:45");
}

TEST_F(StatusLineTest, RemoteAccessHelpScreenHasTheArrows) {
    command(status_line_remoteaccess, 7);
    EXPECT_EQ(row_text(24), line_with({{1, "ALT: (C)hat (H)angup (J)Shell (L)ockOut (K)eyboard (N)extOn (D)rop To BBS"}}));
    // Characters 0x18 and 0x19 are the up and down arrows of the PC character set. They must reach
    // the screen as cells and not be handled as control codes.
    EXPECT_EQ(row_text(25, 36, 36), "\x18");
    EXPECT_EQ(row_text(25, 37, 46), "-Inc Time ");
    EXPECT_EQ(row_text(25, 47, 47), "\x19");
    EXPECT_EQ(row_text(25, 48, 79), "-Dec Time  (F1)-(F7)=Extra Stats");
    EXPECT_EQ(char_at(80, 25), ' ');
}

TEST_F(StatusLineTest, RemoteAccessChatReasonOnScreenFive) {
    DoorControl& dc = door_control;
    dc.drop_file_type = 11;
    set_field(dc.user_comment, "Likes polls");
    dc.user_wants_chat = 1;
    set_field(dc.chat_reason, "question about votes");
    command(status_line_remoteaccess, 5);
    EXPECT_EQ(row_text(24), line_with({{1, "Likes polls"}}));
    EXPECT_EQ(row_text(25), line_with({{1, "Chat (John Smith): question about votes"}}));
}

// ---- dates and ages ----

TEST_F(StatusLineTest, DatesAreShownOnlyWhenValid) {
    struct Case {
        const char* date;
        const char* shown;
    };
    // The accepted form is exactly two digits, dash, two digits, dash, two digits, with month 1 to
    // 12 and day 1 to 31. Short parts, a four-digit year and letters all give an empty text and no
    // partial date.
    for (const Case& c : {Case{"03-15-65", "15-Mar-65"}, Case{"12-31-99", "31-Dec-99"}, Case{"13-01-90", ""},
                          Case{"00-10-90", ""}, Case{"12-32-90", ""}, Case{"12-00-90", ""}, Case{"1-1-90", ""},
                          Case{"ab-cd-ef", ""}, Case{"03-15-1965", ""}, Case{"", ""}}) {
        EXPECT_STREQ(status_format_date(c.date).data(), c.shown) << c.date;
    }
}

// Two-digit years are taken across the century: 26 - 80 = -54, plus 100 gives 46, and one less
// until the birthday is reached, so 14 June gives 45 and 15 June 46. Likewise 5 - 99 gives 6. Drop
// file types 2 and 6 give a question mark even for a good date.
TEST_F(StatusLineTest, AgeFromTheBirthday) {
    struct Case {
        std::uint8_t type;
        const char* birthday;
        int month, day, year;
        const char* age;
    };
    for (const Case& c : {Case{10, "06-15-80", 6, 14, 26, "45"}, Case{10, "06-15-80", 6, 15, 26, "46"},
                          Case{11, "06-15-80", 7, 1, 26, "46"}, Case{11, "06-15-80", 5, 30, 26, "45"},
                          Case{10, "01-01-99", 3, 1, 5, "6"}, Case{2, "06-15-80", 7, 1, 26, "?"},
                          Case{6, "06-15-80", 7, 1, 26, "?"}, Case{10, "13-01-80", 7, 1, 26, "?"},
                          Case{10, "06-45-80", 7, 1, 26, "?"}, Case{10, "06-15-8", 7, 1, 26, "?"},
                          Case{10, "06-15-8x", 7, 1, 26, "?"}}) {
        door_control.drop_file_type = c.type;
        set_field(door_control.user_birthday, c.birthday);
        EXPECT_STREQ(status_age_text(c.month, c.day, c.year).data(), c.age) << int(c.type) << " " << c.birthday;
    }
}

// ---- PCBOARD ----

TEST_F(StatusLineTest, PcboardScreenZeroLocalSession) {
    DoorControl& dc = door_control;
    dc.baud_rate = 0;
    dc.drop_file_type = 6;
    dc.user_times_called = 12;
    dc.user_uploads = 1;
    dc.user_downloads = 9;
    command(status_line_pcboard, 0);
    EXPECT_EQ(row_text(24), line_with({{3, "(Local) JOHN SMITH - SPRINGFIELD"}, {55, "ALT-H=Help"}}));
    EXPECT_EQ(row_text(25), line_with({{1, "G"}, {15, "Sec(0)=100  Times On=12  Up:Dn=1:9"}, {70, "  45"}}));
    // Drawing a screen also sets the key fields. Screen 0 clears its own entry and puts Alt-H on
    // screen 1, so the same key next leads to the other screen.
    EXPECT_EQ(dc.status_line_keys[0], 0);
    EXPECT_EQ(dc.status_line_keys[1], 0x2300);
}

TEST_F(StatusLineTest, PcboardScreenZeroRemoteNameCutToFortyTwo) {
    DoorControl& dc = door_control;
    // A baud_rate other than 0 makes the session remote, but the rate shown is connect_rate, 28800
    // from the fixture.
    dc.baud_rate = 38400;
    dc.user_ansi = 0;
    set_field(dc.user_name, "Bartholomew Quincy Longname-Smythe");
    set_field(dc.user_location, "Llanfairpwllgwyngyll");
    command(status_line_pcboard, 0);
    // Name and place are joined first and cut afterwards. The name takes 34 characters and the
    // dash with its blanks 3, so 5 letters of the place are left. The text follows the 8
    // characters of "(28800) " and covers columns 11 to 52.
    const std::string who = std::string("BARTHOLOMEW QUINCY LONGNAME-SMYTHE - LLANFAIRPWLLGWYNGYLL").substr(0, 42);
    EXPECT_EQ(row_text(24, 3, 10 + 42), "(28800) " + who);
    EXPECT_EQ(row_text(25, 1, 1), "A");
}

TEST_F(StatusLineTest, PcboardAltHTogglesBetweenItsTwoScreens) {
    ASSERT_EQ(select_personality("PCBOARD"), 1);
    EXPECT_EQ(door_control.status_line_keys[1], 0x2300);
    door_set_status_line(1);
    EXPECT_EQ(row_text(24), line_with({{3, "Alt-> N=Next X=DOS F1/F2=Time"}}));
    EXPECT_EQ(row_text(25), line_with({{3, "2=LkOut 5=SHELL 8=HngUp 10=Chat"}}));
    // After the switch the two entries have changed places, which is what makes one key toggle
    // between two screens.
    EXPECT_EQ(door_control.status_line_keys[0], 0x2300);
    EXPECT_EQ(door_control.status_line_keys[1], 0);
}

struct TimeKeyCase {
    std::int16_t before;
    std::uint16_t key;
    std::int16_t after;
};

TEST_F(StatusLineTest, PcboardTimeKeys) {
    // Raising adds 1 below five minutes and 5 from there on, as long as the result stays within
    // 1440, a full day: 1435 works and 1436 stays. Lowering takes 5 off above five minutes, else
    // 1, and stops at 1, so 6 becomes 1 but 5 becomes 4.
    for (const TimeKeyCase& c : {TimeKeyCase{3, 0x6900, 4}, TimeKeyCase{3, 0x6800, 2}, TimeKeyCase{1, 0x6800, 1},
                                 TimeKeyCase{5, 0x6900, 10}, TimeKeyCase{1435, 0x6900, 1440},
                                 TimeKeyCase{1436, 0x6900, 1436}, TimeKeyCase{0, 0x6900, 1}, TimeKeyCase{6, 0x6800, 1},
                                 TimeKeyCase{5, 0x6800, 4}, TimeKeyCase{2, 0x6800, 1}, TimeKeyCase{3, 0x4800, 3}}) {
        door_control.user_time_left = c.before;
        door_control.last_extra_hot_key = c.key;
        kernel_status_refresh_request = false;
        kernel_runs = 0;
        status_line_pcboard(kStatusExtraKey);
        EXPECT_EQ(door_control.user_time_left, c.after) << c.before << " key " << std::hex << c.key;
        // A change asks for a refresh and runs the kernel once so that the new time shows at once.
        // A key at its limit or an unknown key does neither, yet the key is always used up.
        const bool changed = c.before != c.after;
        EXPECT_EQ(kernel_status_refresh_request, changed) << c.before;
        EXPECT_EQ(kernel_runs, changed ? 1 : 0) << c.before;
        EXPECT_EQ(door_control.last_extra_hot_key, 0);
    }
}

// ---- WILDCAT ----

TEST_F(StatusLineTest, WildcatScreenZeroGoldenRows) {
    DoorControl& dc = door_control;
    dc.user_time_left = 4;
    dc.drop_file_type = 11;
    dc.user_info_extended = 1;
    set_field(dc.user_home_phone, "555-1234");
    set_field(dc.user_birthday, "06-15-80");
    set_field(dc.user_first_call_date, "01-05-95");
    dc.page_setting = 1;
    command(status_line_wildcat, 0);
    // The name field ends in column 34 and is aligned to the right. "(John Smith), " has 14
    // characters, so 20 blanks go before it.
    const std::string name = "(John Smith), ";
    EXPECT_EQ(row_text(24), line_with({{1, std::string(34 - name.size(), ' ') + name}, {37, "Baud: 28800"},
                                       {56, "Page Bell Kybd"}}));
    EXPECT_TRUE(row_attribute_is(24, 0x71, 1, 34));
    EXPECT_TRUE(row_attribute_is(24, 0x70, 35, 42));
    EXPECT_TRUE(row_attribute_is(24, 0x71, 43, 47));
    EXPECT_EQ(row_text(25), line_with({{1, "Phone:"}, {8, "555-1234"}, {28, "Age: 46"}, {38, "Sec: 100"},
                                       {49, "Since: 01/95"}, {64, "Time Left:   4"}}));
    EXPECT_TRUE(row_attribute_is(25, 0x70, 28, 32));
    EXPECT_TRUE(row_attribute_is(25, 0x71, 33, 34));
    EXPECT_TRUE(row_attribute_is(25, 0x70, 49, 55));
    EXPECT_TRUE(row_attribute_is(25, 0x71, 56, 60));
    // Four minutes: the digit in column 77, columns 74 to 76 blank.
    EXPECT_EQ(row_text(25, 74, 77), "   4");
    EXPECT_TRUE(row_attribute_is(25, 0x71, 74, 77));
}

TEST_F(StatusLineTest, WildcatRefreshShowsPagingKeyboardAndNext) {
    DoorControl& dc = door_control;
    command(status_line_wildcat, 0);
    dc.page_setting = 2;
    dc.user_keyboard_on = 0;
    dc.sysop_next = 1;
    dc.user_time_left = 1234;
    command(status_line_wildcat, 10);
    // Page Bell and Kybd are both gone and leave 15 blanks from column 56. Local-Next then fills
    // the last ten columns, 71 to 80.
    EXPECT_EQ(row_text(24, 56, 80), std::string(15, ' ') + "Local-Next");
    EXPECT_EQ(row_text(25, 74, 77), "1234");
}

struct WildcatKeyCase {
    std::uint16_t key;
    // The time is signed because the lowering key can take it below zero.
    std::int16_t time_before, time_after;
    std::uint8_t page_before, page_after;
    bool refresh;
};

// Both time keys move by 5 minutes here. Raising stops where the result would pass 1440, while
// lowering has no floor, so 3 becomes -2. Key 0x3E00 turns paging from on to off and back, and
// 0x3F00 turns setting 2 into 1.
TEST_F(StatusLineTest, WildcatExtraKeys) {
    for (const WildcatKeyCase& c :
         {WildcatKeyCase{0x3E00, 30, 30, 1, 0, true}, WildcatKeyCase{0x3F00, 30, 30, 2, 1, true},
          WildcatKeyCase{0x3E00, 30, 30, 0, 1, true}, WildcatKeyCase{0x4800, 30, 35, 2, 2, true},
          WildcatKeyCase{0x4800, 1436, 1436, 2, 2, false}, WildcatKeyCase{0x4800, 1435, 1440, 2, 2, true},
          WildcatKeyCase{0x5000, 30, 25, 2, 2, true}, WildcatKeyCase{0x5000, 3, -2, 2, 2, true}}) {
        DoorControl& dc = door_control;
        dc.user_time_left = c.time_before;
        dc.page_setting = c.page_before;
        dc.last_extra_hot_key = c.key;
        kernel_status_refresh_request = false;
        kernel_runs = 0;
        status_line_wildcat(kStatusExtraKey);
        EXPECT_EQ(dc.user_time_left, c.time_after) << std::hex << c.key;
        EXPECT_EQ(dc.page_setting, c.page_after) << std::hex << c.key;
        EXPECT_EQ(kernel_status_refresh_request, c.refresh) << std::hex << c.key;
        EXPECT_EQ(kernel_runs, c.refresh ? 1 : 0) << std::hex << c.key;
        EXPECT_EQ(dc.last_extra_hot_key, 0);
    }
    // None of the time and paging keys may end the session.
    EXPECT_TRUE(exits.empty());
}

// F8 ends a chat by clearing chat_active, and the key is marked as used by setting
// last_extra_hot_key to 0.
TEST_F(StatusLineTest, WildcatF8EndsChat) {
    door_control.chat_active = 1;
    door_control.last_extra_hot_key = 0x4200;
    status_line_wildcat(kStatusExtraKey);
    EXPECT_EQ(door_control.chat_active, 0);
    EXPECT_EQ(door_control.last_extra_hot_key, 0);
}

TEST_F(StatusLineTest, WildcatAltDigitsEndTheSessionWithErrorlevelTwo) {
    // These are the first, middle and last of the nine codes 0x7800 to 0x8000 that the install
    // adds for Alt-1 to Alt-9.
    for (std::uint16_t key : {std::uint16_t{0x7800}, std::uint16_t{0x7C00}, std::uint16_t{0x8000}}) {
        exits.clear();
        door_control.last_extra_hot_key = key;
        status_line_wildcat(kStatusExtraKey);
        // Exactly one exit is expected per key, and the assertion guards the reads of exits[0]
        // when there was none.
        ASSERT_EQ(exits.size(), 1u) << std::hex << key;
        EXPECT_EQ(exits[0].errorlevel, 2);
        EXPECT_TRUE(exits[0].hang_up);
        EXPECT_EQ(door_control.last_extra_hot_key, 0);
    }
    exits.clear();
    // 0x8100 comes right after the last Alt digit code, so it checks that the range ends at
    // 0x8000.
    door_control.last_extra_hot_key = 0x8100;  // Alt-0 is the lock-out key, not an extra key
    status_line_wildcat(kStatusExtraKey);
    EXPECT_TRUE(exits.empty());
}

}  // namespace
