// Tests of the terminal layer's pure parts: the code page 437 glyph table, the
// key decoder, the frame diff, the colour pairs, the local-terminal decision and
// the injected key queue. Nothing here opens a terminal.
#include "door/pc/pc_screen.h"

#include <array>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pc_tables.h"
#include "door/session/door_control.h"
#include "door/session/startup.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace {

TEST(PcScreenGlyphs, KnownCharactersMapToTheirGlyphs) {
    struct Case {
        std::uint8_t ch;
        char32_t glyph;
    };
    for (const Case& c : {Case{0x01, U'\u263A'}, Case{0x03, U'\u2665'}, Case{0x07, U'\u2022'},
                          Case{0x0A, U'\u25D9'}, Case{0x0D, U'\u266A'}, Case{0x18, U'\u2191'},
                          Case{0x19, U'\u2193'}, Case{0x1B, U'\u2190'}, Case{0x1F, U'\u25BC'}, Case{'A', U'A'},
                          Case{'~', U'~'}, Case{0x7F, U'\u2302'}, Case{0x80, U'\u00C7'}, Case{0x9E, U'\u20A7'},
                          Case{0xB0, U'\u2591'}, Case{0xB1, U'\u2592'}, Case{0xB7, U'\u2556'},
                          Case{0xBA, U'\u2551'}, Case{0xBD, U'\u255C'}, Case{0xC4, U'\u2500'},
                          Case{0xD3, U'\u2559'}, Case{0xD6, U'\u2553'}, Case{0xDB, U'\u2588'},
                          Case{0xE1, U'\u00DF'}, Case{0xE6, U'\u00B5'}, Case{0xF9, U'\u2219'},
                          Case{0xFE, U'\u25A0'}, Case{0xFF, U'\u00A0'}}) {
        EXPECT_EQ(pc_cp437_to_unicode(c.ch), c.glyph) << std::hex << int(c.ch);
    }
}

TEST(PcScreenGlyphs, EveryCharacterHasAPrintableGlyph) {
    std::set<char32_t> seen;
    for (int ch = 1; ch < 256; ++ch) {
        const char32_t glyph = pc_cp437_to_unicode(static_cast<std::uint8_t>(ch));
        EXPECT_GE(glyph, U' ') << ch;                                  // never a control code
        EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << ch;             // nor a C1 control or DEL
        EXPECT_TRUE(seen.insert(glyph).second) << "duplicate glyph for " << ch;
    }
}

TEST(PcScreenGlyphs, UpperHalfRoundTrips) {
    for (int ch = 0x80; ch < 256; ++ch) {
        std::uint8_t back = 0;
        ASSERT_TRUE(pc_unicode_to_cp437(pc_cp437_to_unicode(static_cast<std::uint8_t>(ch)), &back)) << ch;
        EXPECT_EQ(back, ch);
    }
    std::uint8_t out = 0;
    EXPECT_FALSE(pc_unicode_to_cp437(U'\u4E00', &out));
}

struct KeyCase {
    bool function_key;
    std::uint32_t value;
    bool alt;
    std::uint16_t code;
};

std::uint16_t decode(const KeyCase& c, bool* ok) {
    std::uint16_t code = 0xFFFF;
    *ok = pc_key_decode(PcTermKey{c.function_key, c.value}, c.alt, &code);
    return code;
}

TEST(PcKeyDecode, TerminalKeysGiveThePcCodes) {
    const std::vector<KeyCase> cases = {
        {true, static_cast<std::uint32_t>(KEY_F(1)), false, 0x3B00},
        {true, static_cast<std::uint32_t>(KEY_F(9)), false, 0x4300},
        {true, static_cast<std::uint32_t>(KEY_F(10)), false, 0x4400},
        {true, static_cast<std::uint32_t>(KEY_F(1)), true, 0x6800},   // Escape then F1
        {true, static_cast<std::uint32_t>(KEY_F(2)), true, 0x6900},
        {true, static_cast<std::uint32_t>(KEY_F(10)), true, 0x7100},
        {true, static_cast<std::uint32_t>(KEY_F(49)), false, 0x6800},  // xterm's Alt-F1
        {true, static_cast<std::uint32_t>(KEY_F(50)), false, 0x6900},
        {true, static_cast<std::uint32_t>(KEY_UP), false, 0x4800},
        {true, static_cast<std::uint32_t>(KEY_DOWN), false, 0x5000},
        {true, static_cast<std::uint32_t>(KEY_LEFT), false, 0x4B00},
        {true, static_cast<std::uint32_t>(KEY_RIGHT), false, 0x4D00},
        {true, static_cast<std::uint32_t>(KEY_HOME), false, 0x4700},
        {true, static_cast<std::uint32_t>(KEY_END), false, 0x4F00},
        {true, static_cast<std::uint32_t>(KEY_PPAGE), false, 0x4900},
        {true, static_cast<std::uint32_t>(KEY_NPAGE), false, 0x5100},
        {true, static_cast<std::uint32_t>(KEY_IC), false, 0x5200},
        {true, static_cast<std::uint32_t>(KEY_DC), false, 0x5300},
        {true, static_cast<std::uint32_t>(KEY_ENTER), false, 0x1C0D},
        {true, static_cast<std::uint32_t>(KEY_BACKSPACE), false, 0x0E08},
        {false, '\r', false, 0x1C0D},
        {false, '\n', false, 0x1C0D},
        {false, 27, false, 0x011B},
        {false, 127, false, 0x0E08},
        {false, 8, false, 0x0E08},
        {false, '\t', false, 0x0F09},
        {false, 'a', false, 0x0061},
        {false, 'Z', false, 0x005A},
        {false, ' ', false, 0x0020},
        {false, 3, false, 0x0003},           // Ctrl-C is an ordinary key in raw mode
        {false, U'\u00E9', false, 0x0082},   // é is code page 437 82h
        {false, U'\u2591', false, 0x00B0},
        {false, '1', true, 0x7800},
        {false, '5', true, 0x7C00},
        {false, '9', true, 0x8000},
        {false, '0', true, 0x8100},
        {false, 'c', true, 0x2E00},
        {false, 'C', true, 0x2E00},
        {false, '-', true, 0x002D},          // Alt with a key that has no Alt code: the key alone
    };
    for (const KeyCase& c : cases) {
        bool ok = false;
        const std::uint16_t code = decode(c, &ok);
        EXPECT_TRUE(ok) << c.value << (c.alt ? " alt" : "");
        EXPECT_EQ(code, c.code) << std::hex << c.value << (c.alt ? " alt" : "");
    }
}

TEST(PcKeyDecode, AltLettersGiveTheirScanCodes) {
    // Scan codes of the keyboard's letter keys, row by row.
    const std::vector<std::pair<char, std::uint8_t>> letters = {
        {'q', 0x10}, {'w', 0x11}, {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16},
        {'i', 0x17}, {'o', 0x18}, {'p', 0x19}, {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21},
        {'g', 0x22}, {'h', 0x23}, {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {'z', 0x2C}, {'x', 0x2D},
        {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30}, {'n', 0x31}, {'m', 0x32},
    };
    ASSERT_EQ(letters.size(), 26u);
    for (const auto& [letter, scan] : letters) {
        std::uint16_t code = 0;
        ASSERT_TRUE(pc_key_decode(PcTermKey{false, static_cast<std::uint32_t>(letter)}, true, &code));
        EXPECT_EQ(code, scan << 8) << letter;
    }
}

TEST(PcKeyDecode, KeysWithoutAPcCodeAreDropped) {
    std::uint16_t code = 0;
    EXPECT_FALSE(pc_key_decode(PcTermKey{true, static_cast<std::uint32_t>(KEY_MOUSE)}, false, &code));
    EXPECT_FALSE(pc_key_decode(PcTermKey{true, static_cast<std::uint32_t>(KEY_F(11))}, false, &code));
    EXPECT_FALSE(pc_key_decode(PcTermKey{false, U'\u4E00'}, false, &code));
}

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

bool same_runs(const std::vector<PcScreenRun>& a, const std::vector<PcScreenRun>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].row != b[i].row || a[i].column != b[i].column || a[i].length != b[i].length) return false;
    }
    return true;
}

TEST(PcScreenDiff, OnlyChangedCellsAreSent) {
    const auto previous = blank_frame();
    EXPECT_TRUE(pc_screen_diff(previous.data(), previous.data()).empty());

    auto next = previous;
    set_cell(next, 0, 0, 'a', 7);
    set_cell(next, 0, 1, 'b', 7);
    set_cell(next, 0, 2, 'c', 7);      // one run of three
    set_cell(next, 0, 10, ' ', 0x70);  // attribute-only change
    set_cell(next, 24, 79, 'z', 7);    // the very last cell
    set_cell(next, 5, 79, 'e', 7);     // a run does not continue onto the next row
    set_cell(next, 6, 0, 'f', 7);
    const std::vector<PcScreenRun> expected = {{0, 0, 3}, {0, 10, 1}, {5, 79, 1}, {6, 0, 1}, {24, 79, 1}};
    EXPECT_TRUE(same_runs(pc_screen_diff(previous.data(), next.data()), expected));
}

TEST(PcScreenColours, PairsAreDistinctAndGreyOnBlackIsTheDefault) {
    EXPECT_EQ(pc_screen_colour_pair(0x07), 0);
    std::set<int> pairs;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 8; ++fg) {
            const int pair = pc_screen_colour_pair(static_cast<std::uint8_t>(bg << 4 | fg));
            EXPECT_GE(pair, 0);
            EXPECT_LT(pair, 64);
            pairs.insert(pair);
        }
    }
    EXPECT_EQ(pairs.size(), 64u);
    // Bright and blink are attributes, not colours.
    EXPECT_EQ(pc_screen_colour_pair(0x9F), pc_screen_colour_pair(0x17));
}

struct AvailableCase {
    const char* name;
    bool in_tty, out_tty;
    bool line_on_standard_io;
    bool available;
};

bool g_in_tty = false;
bool g_out_tty = false;

TEST(PcScreenAvailable, DecidesByTerminalsAndTheCallersLine) {
    const std::vector<AvailableCase> cases = {
        {"local on a terminal", true, true, false, true},
        {"local without stdin terminal", false, true, false, false},
        {"local without stdout terminal", true, false, false, false},
        {"remote on stdin/stdout", true, true, true, false},
        {"remote elsewhere, on a terminal", true, true, false, true},
        {"remote elsewhere but no terminal", false, false, false, false},
    };
    PcSysOverride sys;
    pc_sys.isatty = [](int fd) { return (fd == 0 ? g_in_tty : fd == 1 ? g_out_tty : false) ? 1 : 0; };
    for (const AvailableCase& c : cases) {
        g_in_tty = c.in_tty;
        g_out_tty = c.out_tty;
        EXPECT_EQ(pc_screen_available(c.line_on_standard_io), c.available) << c.name;
        // Without a terminal the screen never opens.
        if (!c.in_tty || !c.out_tty) {
            EXPECT_FALSE(pc_screen_open()) << c.name;
        }
    }
}

TEST(PcScreen, ClosedScreenIsInertAndCloseIsRepeatable) {
    ASSERT_FALSE(pc_screen_is_open());
    pc_screen_close();
    pc_screen_close();
    EXPECT_EQ(pc_screen_keyboard_fd(), -1);
    const auto frame = blank_frame();
    pc_screen_draw(frame.data(), 0, 0, true);  // nothing to draw on
    pc_screen_suspend();
    pc_screen_resume();
    EXPECT_FALSE(pc_screen_is_open());
    const std::uint32_t bells = pc_screen_bell_count();
    pc_screen_bell();
    EXPECT_EQ(pc_screen_bell_count(), bells + 1);
}

TEST(PcKeyInject, InjectedKeysComeBackInOrder) {
    pc_key_clear_injected();
    std::uint16_t code = 0;
    EXPECT_FALSE(pc_key_poll(&code));
    pc_key_inject(0x2E00);
    pc_key_inject(0x0061);
    ASSERT_TRUE(pc_key_poll(&code));
    EXPECT_EQ(code, 0x2E00);
    ASSERT_TRUE(pc_key_poll(&code));
    EXPECT_EQ(code, 0x0061);
    EXPECT_FALSE(pc_key_poll(&code));
    pc_key_inject(0x4400);
    pc_key_clear_injected();
    EXPECT_FALSE(pc_key_poll(&code));
}

}  // namespace
