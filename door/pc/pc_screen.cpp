// The sysop's terminal through ncursesw: curses mode opened and restored, the
// console's cells mirrored by a diff of frames, and the keyboard's sequences
// turned into PC key codes. Everything curses-free here is a pure function.
#include "door/pc/pc_screen.h"

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>

#include <langinfo.h>

#include "door/pc/pc_clock.h"
#include "door/pc/pc_os.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::size_t kFrameBytes = kColumns * kRows * 2;
constexpr int kAltWaitMs = 50;  // an Escape followed this soon by a key is Alt with it

// Code page 437 as Unicode, control-code glyphs included.
constexpr std::array<char16_t, 256> kCp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// PC colour number (black, blue, green, cyan, red, magenta, brown, grey) to curses colour.
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Scan codes of the letters A to Z.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

struct ScreenState {
    SCREEN* screen = nullptr;
    bool open = false;
    bool suspended = false;
    bool frame_valid = false;   // previous holds what the terminal shows
    bool cursor_visible = true; // as last set with curs_set
    int cursor_column = -1;     // where the last frame left the cursor
    int cursor_row = -1;
    bool exit_registered = false;
    bool keyboard_drained = false;  // the last read found nothing, so curses holds no bytes
    std::array<std::uint8_t, kFrameBytes> previous{};
    std::uint32_t bells = 0;
};

ScreenState scr;
std::deque<std::uint16_t> injected_keys;

// Draws one cell at (column, row) of the terminal when it lies on it.
void draw_cell(int row, int column, std::uint8_t ch, std::uint8_t attribute) {
    if (row >= LINES || column >= COLS) return;
    wchar_t glyph[2] = {static_cast<wchar_t>(pc_cp437_to_unicode(ch)), L'\0'};
    attr_t attrs = A_NORMAL;
    if (attribute & 0x08) attrs |= A_BOLD;
    if (attribute & 0x80) attrs |= A_BLINK;
    short pair = 0;
    if (has_colors()) {
        const int p = pc_screen_colour_pair(attribute);
        if (p < COLOR_PAIRS) pair = static_cast<short>(p);
    }
    cchar_t cell;
    setcchar(&cell, glyph, attrs, pair, nullptr);
    mvadd_wch(row, column, &cell);
}

// Sets up the colour pairs: pair number from pc_screen_colour_pair.
void init_colours() {
    if (!has_colors()) return;
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 8; ++fg) {
            const int pair = pc_screen_colour_pair(static_cast<std::uint8_t>(bg << 4 | fg));
            if (pair == 0 || pair >= COLOR_PAIRS) continue;
            init_pair(static_cast<short>(pair), kCursesColour[fg], kCursesColour[bg]);
        }
    }
}

// Reads one key from curses, telling Alt (Escape then a key) from a lone Escape.
bool read_terminal_key(PcTermKey* key, bool* alt) {
    wint_t ch = 0;
    int r = wget_wch(stdscr, &ch);
    if (r == ERR) return false;
    *alt = false;
    if (r == OK && ch == 27) {
        wtimeout(stdscr, kAltWaitMs);
        wint_t next = 0;
        int r2 = wget_wch(stdscr, &next);
        nodelay(stdscr, TRUE);
        if (r2 != ERR) {
            *alt = true;
            r = r2;
            ch = next;
        }
    }
    key->is_function_key = r == KEY_CODE_YES;
    key->value = static_cast<std::uint32_t>(ch);
    return true;
}

// True when standard input and output are both terminals.
bool standard_io_is_terminal() { return pc_sys.isatty(0) == 1 && pc_sys.isatty(1) == 1; }

}  // namespace

// A local terminal exists when stdin and stdout are terminals that do not carry the caller's line.
bool pc_screen_available(bool line_on_standard_io) {
    return !line_on_standard_io && standard_io_is_terminal();
}

// Enters curses mode on the sysop's terminal.
bool pc_screen_open() {
    if (scr.open) return true;
    if (!standard_io_is_terminal()) return false;
    // The glyphs need a UTF-8 character set; fall back to C.UTF-8 when the
    // environment names none.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    scr.screen = newterm(nullptr, stdout, stdin);
    if (scr.screen == nullptr) return false;
    set_term(scr.screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    set_escdelay(kAltWaitMs);
    init_colours();
    scr.open = true;
    scr.suspended = false;
    scr.frame_valid = false;
    scr.cursor_visible = true;
    pc_idle_watch(0, true, false);
    if (!scr.exit_registered) {
        scr.exit_registered = std::atexit(pc_screen_close) == 0;
    }
    return true;
}

// Restores the terminal; harmless when already closed.
void pc_screen_close() {
    if (!scr.open) return;
    scr.open = false;
    pc_idle_unwatch(0);
    if (!scr.suspended) {
        curs_set(1);
        endwin();
    }
    scr.suspended = false;
    delscreen(scr.screen);
    scr.screen = nullptr;
    scr.frame_valid = false;
}

// True while curses mode is in force.
bool pc_screen_is_open() { return scr.open && !scr.suspended; }

// Hands the terminal to a program for a while.
void pc_screen_suspend() {
    if (!scr.open || scr.suspended) return;
    def_prog_mode();
    curs_set(1);
    endwin();
    scr.suspended = true;
}

// Takes the terminal back after pc_screen_suspend; the next frame is drawn whole.
void pc_screen_resume() {
    if (!scr.open || !scr.suspended) return;
    reset_prog_mode();
    scr.suspended = false;
    scr.frame_valid = false;
    scr.cursor_visible = true;
    clearok(curscr, TRUE);
}

// Draws the cells that changed since the last frame and places the cursor.
void pc_screen_draw(const std::uint8_t* cells, int cursor_column, int cursor_row, bool cursor_visible) {
    if (!pc_screen_is_open() || cells == nullptr) return;
    // An idle door syncs many times a second; an unchanged frame costs nothing.
    if (scr.frame_valid && cursor_column == scr.cursor_column && cursor_row == scr.cursor_row &&
        std::memcmp(scr.previous.data(), cells, kFrameBytes) == 0 &&
        (cursor_visible && cursor_row < LINES && cursor_column < COLS) == scr.cursor_visible) {
        return;
    }
    scr.cursor_column = cursor_column;
    scr.cursor_row = cursor_row;
    if (!scr.frame_valid) {
        werase(stdscr);
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                const std::uint8_t* cell = cells + (row * kColumns + column) * 2;
                draw_cell(row, column, cell[0], cell[1]);
            }
        }
    } else {
        for (const PcScreenRun& run : pc_screen_diff(scr.previous.data(), cells)) {
            for (int i = 0; i < run.length; ++i) {
                const std::uint8_t* cell = cells + (run.row * kColumns + run.column + i) * 2;
                draw_cell(run.row, run.column + i, cell[0], cell[1]);
            }
        }
    }
    std::memcpy(scr.previous.data(), cells, kFrameBytes);
    scr.frame_valid = true;
    const bool visible = cursor_visible && cursor_row >= 0 && cursor_row < LINES && cursor_column >= 0 &&
                         cursor_column < COLS;
    if (visible != scr.cursor_visible) {
        curs_set(visible ? 1 : 0);
        scr.cursor_visible = visible;
    }
    if (visible) wmove(stdscr, cursor_row, cursor_column);
    wrefresh(stdscr);
}

// Rings the terminal's bell.
void pc_screen_bell() {
    ++scr.bells;
    if (pc_screen_is_open()) beep();
}

// Bells asked for so far.
std::uint32_t pc_screen_bell_count() { return scr.bells; }

// The keyboard's descriptor while the screen is open.
int pc_screen_keyboard_fd() { return pc_screen_is_open() ? 0 : -1; }

// Next local key: injected ones first, then the terminal's.
bool pc_key_poll(std::uint16_t* code) {
    if (code == nullptr) return false;
    if (!injected_keys.empty()) {
        *code = injected_keys.front();
        injected_keys.pop_front();
        return true;
    }
    if (!pc_screen_is_open()) return false;
    // After an idle wait that saw the keyboard quiet, a read would come back empty.
    if (scr.keyboard_drained && pc_idle_quiet(pc_screen_keyboard_fd())) return false;
    PcTermKey key{};
    bool alt = false;
    while (read_terminal_key(&key, &alt)) {
        if (key.is_function_key && key.value == KEY_RESIZE) {
            scr.frame_valid = false;  // redraw everything at the next frame
            continue;
        }
        if (pc_key_decode(key, alt, code)) {
            scr.keyboard_drained = false;
            return true;
        }
    }
    scr.keyboard_drained = true;
    return false;
}

// Queues a key for the next pc_key_poll.
void pc_key_inject(std::uint16_t code) { injected_keys.push_back(code); }

// Forgets injected keys.
void pc_key_clear_injected() { injected_keys.clear(); }

// Unicode glyph of a code page 437 character.
char32_t pc_cp437_to_unicode(std::uint8_t ch) { return kCp437[ch]; }

// Code page 437 character for a code point: ASCII as is, the upper half by table.
bool pc_unicode_to_cp437(char32_t code_point, std::uint8_t* ch) {
    if (code_point < 0x80) {
        *ch = static_cast<std::uint8_t>(code_point);
        return true;
    }
    for (int i = 0x80; i < 0x100; ++i) {
        if (kCp437[i] == code_point) {
            *ch = static_cast<std::uint8_t>(i);
            return true;
        }
    }
    return false;
}

// PC key code of a terminal key.
bool pc_key_decode(PcTermKey key, bool alt, std::uint16_t* code) {
    if (key.is_function_key) {
        const int k = static_cast<int>(key.value);
        if (k >= KEY_F(1) && k <= KEY_F(10)) {
            const int n = k - KEY_F(1);
            *code = static_cast<std::uint16_t>(((alt ? 0x68 : 0x3B) + n) << 8);
            return true;
        }
        if (k >= KEY_F(49) && k <= KEY_F(58)) {  // xterm reports Alt-Fn as F(48 + n)
            *code = static_cast<std::uint16_t>((0x68 + k - KEY_F(49)) << 8);
            return true;
        }
        switch (k) {
        case KEY_UP: *code = 0x4800; return true;
        case KEY_DOWN: *code = 0x5000; return true;
        case KEY_LEFT: *code = 0x4B00; return true;
        case KEY_RIGHT: *code = 0x4D00; return true;
        case KEY_HOME: case KEY_A1: *code = 0x4700; return true;
        case KEY_END: case KEY_C1: *code = 0x4F00; return true;
        case KEY_PPAGE: case KEY_A3: *code = 0x4900; return true;
        case KEY_NPAGE: case KEY_C3: *code = 0x5100; return true;
        case KEY_IC: *code = 0x5200; return true;
        case KEY_DC: *code = 0x5300; return true;
        case KEY_ENTER: *code = 0x1C0D; return true;
        case KEY_BACKSPACE: *code = 0x0E08; return true;
        default: return false;
        }
    }
    const char32_t c = key.value;
    if (alt) {
        if (c >= 'a' && c <= 'z') {
            *code = static_cast<std::uint16_t>(kLetterScan[c - 'a'] << 8);
            return true;
        }
        if (c >= 'A' && c <= 'Z') {
            *code = static_cast<std::uint16_t>(kLetterScan[c - 'A'] << 8);
            return true;
        }
        if (c >= '1' && c <= '9') {
            *code = static_cast<std::uint16_t>((0x78 + (c - '1')) << 8);
            return true;
        }
        if (c == '0') {
            *code = 0x8100;
            return true;
        }
        // Alt with anything else: the key alone.
    }
    switch (c) {
    case '\r': case '\n': *code = 0x1C0D; return true;
    case 27: *code = 0x011B; return true;
    case 8: case 127: *code = 0x0E08; return true;
    case 9: *code = 0x0F09; return true;
    default: break;
    }
    std::uint8_t ch = 0;
    if (!pc_unicode_to_cp437(c, &ch)) return false;
    *code = ch;
    return true;
}

// Runs of consecutive changed cells, row by row.
std::vector<PcScreenRun> pc_screen_diff(const std::uint8_t* previous, const std::uint8_t* next) {
    std::vector<PcScreenRun> runs;
    for (int row = 0; row < kRows; ++row) {
        int column = 0;
        while (column < kColumns) {
            auto differs = [&](int c) {
                const std::size_t at = static_cast<std::size_t>(row * kColumns + c) * 2;
                return previous[at] != next[at] || previous[at + 1] != next[at + 1];
            };
            if (!differs(column)) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < kColumns && differs(column)) ++column;
            runs.push_back(PcScreenRun{row, start, column - start});
        }
    }
    return runs;
}

// Colour pair of an attribute: grey on black is pair 0, every other pair 1-63.
int pc_screen_colour_pair(std::uint8_t attribute) {
    const int fg = attribute & 0x07;
    const int bg = (attribute >> 4) & 0x07;
    return bg * 8 + (7 - fg);
}
