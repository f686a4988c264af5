// Tests of the terminal layer's parts that need no terminal: the colour pairs,
// the local-terminal decision and a closed screen. Nothing here opens a terminal.
#include "door/pc/pc_screen.h"

#include <set>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pc_tables.h"

namespace {

TEST(PcScreenColours, PairsAreDistinctAndGreyOnBlackIsTheDefault) {
    EXPECT_EQ(pc_screen_colour_pair(0x07), 0);
    std::set<int> pairs;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 8; ++fg) {
            // The background goes in bits 4 to 6 and the foreground in bits 0 to 2, so bg 1 with
            // fg 7 asks for attribute 0x17.
            const int pair = pc_screen_colour_pair(static_cast<std::uint8_t>(bg << 4 | fg));
            EXPECT_GE(pair, 0);
            EXPECT_LT(pair, 64);
            pairs.insert(pair);
        }
    }
    // With each pair held to 0 through 63, 64 distinct values mean that every number in the range
    // is used exactly once.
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
    // The first and fifth rows hold the same values: a remote line carried elsewhere leaves the
    // terminal as free as a local session does.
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
            // Opening is tried only where it must fail; with both answers true it could go on to
            // enter curses mode on the test's own terminal.
            EXPECT_FALSE(pc_screen_open()) << c.name;
        }
    }
}

TEST(PcScreen, ClosedScreenIsInertAndCloseIsRepeatable) {
    ASSERT_FALSE(pc_screen_is_open());
    pc_screen_close();
    pc_screen_close();
    EXPECT_EQ(pc_screen_keyboard_fd(), -1);
    const PcScreenCell cell{U'x', 7};
    pc_screen_put(0, 0, &cell, 1);  // nothing to draw on
    pc_screen_show(0, 0, true);
    PcTermKey key{};
    EXPECT_FALSE(pc_key_read(&key));
    pc_screen_suspend();
    pc_screen_resume();
    EXPECT_FALSE(pc_screen_is_open());
    const std::uint32_t bells = pc_screen_bell_count();
    pc_screen_bell();
    EXPECT_EQ(pc_screen_bell_count(), bells + 1);
}

// Where curses is loaded on demand, a library that cannot be loaded, or lacks
// one of the names the screen calls, leaves the screen closed: the door goes on
// without a local terminal instead of calling through an empty entry.
#ifdef VOTARIA_LOAD_CURSES
struct LoadCase {
    const char* name;
    bool library_found;
    const char* missing_symbol;  // nullptr: every name resolves
};

const char* g_missing_symbol = nullptr;
bool g_library_found = false;
int g_loads = 0;
#endif

TEST(PcScreenLoad, ScreenStaysClosedWhenCursesCannotBeLoaded) {
#ifndef VOTARIA_LOAD_CURSES
    GTEST_SKIP() << "curses is linked into this build";
#else
    const std::vector<LoadCase> cases = {
        {"library missing", false, nullptr},
        {"a function missing", true, "wget_wch"},
        {"a variable missing", true, "COLOR_PAIRS"},
    };
    PcSysOverride sys;
    pc_sys.isatty = [](int) { return 1; };
    pc_sys.dlopen = [](const char*, int) -> void* {
        ++g_loads;
        return g_library_found ? &g_loads : nullptr;
    };
    pc_sys.dlsym = [](void*, const char* name) -> void* {
        if (g_missing_symbol != nullptr && std::string_view(name) == g_missing_symbol) return nullptr;
        return &g_loads;  // never called: the screen must not open with a name missing
    };
    for (const LoadCase& c : cases) {
        g_library_found = c.library_found;
        g_missing_symbol = c.missing_symbol;
        g_loads = 0;
        EXPECT_FALSE(pc_screen_open()) << c.name;
        EXPECT_EQ(g_loads, 1) << c.name;
        EXPECT_FALSE(pc_screen_is_open()) << c.name;
        EXPECT_EQ(pc_screen_keyboard_fd(), -1) << c.name;
        const PcScreenCell cell{U'x', 7};
        pc_screen_put(0, 0, &cell, 1);
        pc_screen_erase();
        pc_screen_show(0, 0, true);
        pc_screen_close();
    }
#endif
}

}  // namespace
