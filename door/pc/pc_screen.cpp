// The sysop's terminal through ncursesw: curses mode opened and restored,
// runs of cells drawn, the cursor placed, and the keyboard's sequences read
// into plain key reports (Escape sequences of the keypad's application mode
// included, which some terminals send and their terminfo does not name).
// Where the library is shared (VOTARIA_LOAD_CURSES), it is loaded when a
// screen is first opened: a session without a local terminal never pays for
// binding it and terminfo at start-up.
#include "door/pc/pc_screen.h"

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>

#include "door/pc/pc_clock.h"
#include "door/pc/pc_library.h"
#include "door/pc/pc_os.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace {

// The curses functions and variables the screen uses, reached through one
// table so that the library can be loaded on demand.
#define PC_CURSES_FUNCTIONS(X)                                                                          \
    X(newterm) X(set_term) X(raw) X(noecho) X(nonl) X(intrflush) X(keypad) X(nodelay) X(scrollok)     \
    X(set_escdelay) X(has_colors) X(start_color) X(assume_default_colors) X(init_pair) X(curs_set)     \
    X(endwin) X(delscreen) X(def_prog_mode) X(reset_prog_mode) X(clearok) X(setcchar) X(wmove)         \
    X(wadd_wch) X(werase) X(wrefresh) X(beep) X(wtimeout) X(wget_wch)
#define PC_CURSES_VARIABLES(X) X(stdscr) X(curscr) X(LINES) X(COLS) X(COLOR_PAIRS)

struct CursesCalls {
#define PC_CURSES_FUNCTION(name) decltype(&::name) name = nullptr;
    PC_CURSES_FUNCTIONS(PC_CURSES_FUNCTION)
#undef PC_CURSES_FUNCTION
#define PC_CURSES_VARIABLE(name) decltype(&::name) name = nullptr;
    PC_CURSES_VARIABLES(PC_CURSES_VARIABLE)
#undef PC_CURSES_VARIABLE
};

CursesCalls cs;
bool cs_loaded = false;

#define PC_STRINGIFY_VALUE(x) #x
#define PC_STRINGIFY(x) PC_STRINGIFY_VALUE(x)

// Fills the table: from the library, loaded on first use, or from the linked
// archive. False (and the table left empty) when the library or a name is missing.
bool load_curses() {
    if (cs_loaded) return true;
    CursesCalls calls;
#ifdef VOTARIA_LOAD_CURSES
    void* lib = pc_library_open("libncursesw.so." PC_STRINGIFY(NCURSES_VERSION_MAJOR));
    if (lib == nullptr) return false;
    bool complete = true;
#define PC_CURSES_LOOKUP(name)                                                  \
    calls.name = reinterpret_cast<decltype(calls.name)>(pc_library_symbol(lib, #name)); \
    complete = complete && calls.name != nullptr;
    PC_CURSES_FUNCTIONS(PC_CURSES_LOOKUP)
    PC_CURSES_VARIABLES(PC_CURSES_LOOKUP)
#undef PC_CURSES_LOOKUP
    // The library stays loaded for the process: its screens may outlive a failed lookup here.
    if (!complete) return false;
#else
#define PC_CURSES_LINK(name) calls.name = &::name;
    PC_CURSES_FUNCTIONS(PC_CURSES_LINK)
    PC_CURSES_VARIABLES(PC_CURSES_LINK)
#undef PC_CURSES_LINK
#endif
    cs = calls;
    cs_loaded = true;
    return true;
}

// The standard window of the open screen.
WINDOW* screen_window() { return *cs.stdscr; }

constexpr int kAltWaitMs = 50;  // an Escape followed this soon by a key is Alt with it
constexpr wint_t kEscape = 27;

// PC colour number (black, blue, green, cyan, red, magenta, brown, grey) to curses colour.
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct ScreenState {
    SCREEN* screen = nullptr;
    bool open = false;
    bool suspended = false;
    bool whole_frame = true;    // the terminal may not show the last frame
    bool cursor_visible = true; // as last set with curs_set
    bool exit_registered = false;
    std::uint32_t bells = 0;
    // A key read ahead while telling two Escapes apart.
    bool pushed_back = false;
    int pushed_result = 0;
    wint_t pushed_char = 0;
};

ScreenState scr;

// Sets up the colour pairs: pair number from pc_screen_colour_pair.
void init_colours() {
    if (!cs.has_colors()) return;
    cs.start_color();
    cs.assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 8; ++fg) {
            const int pair = pc_screen_colour_pair(static_cast<std::uint8_t>(bg << 4 | fg));
            if (pair == 0 || pair >= *cs.COLOR_PAIRS) continue;
            cs.init_pair(static_cast<short>(pair), kCursesColour[fg], kCursesColour[bg]);
        }
    }
}

// True when standard input and output are both terminals.
bool standard_io_is_terminal() { return pc_sys.isatty(0) == 1 && pc_sys.isatty(1) == 1; }

// The next character or key code from curses (a pushed-back one first).
int next_input(wint_t* ch, bool wait_briefly) {
    if (scr.pushed_back) {
        scr.pushed_back = false;
        *ch = scr.pushed_char;
        return scr.pushed_result;
    }
    if (wait_briefly) cs.wtimeout(screen_window(), kAltWaitMs);
    const int r = cs.wget_wch(screen_window(), ch);
    if (wait_briefly) cs.nodelay(screen_window(), TRUE);
    return r;
}

// A curses key code as the door's key kind; false for keys the door has no use for.
bool from_curses_key(int k, PcTermKey* key) {
    if (k >= KEY_F(1) && k <= KEY_F(63)) {
        key->kind = PcTermKeyKind::function;
        key->value = static_cast<std::uint32_t>(k - KEY_F(0));
        return true;
    }
    struct Entry {
        int code;
        PcTermKeyKind kind;
    };
    static constexpr Entry kKeys[] = {
        {KEY_UP, PcTermKeyKind::up},          {KEY_DOWN, PcTermKeyKind::down},
        {KEY_LEFT, PcTermKeyKind::left},      {KEY_RIGHT, PcTermKeyKind::right},
        {KEY_HOME, PcTermKeyKind::home},      {KEY_A1, PcTermKeyKind::home},
        {KEY_END, PcTermKeyKind::end},        {KEY_C1, PcTermKeyKind::end},
        {KEY_PPAGE, PcTermKeyKind::page_up},  {KEY_A3, PcTermKeyKind::page_up},
        {KEY_NPAGE, PcTermKeyKind::page_down}, {KEY_C3, PcTermKeyKind::page_down},
        {KEY_IC, PcTermKeyKind::insert},      {KEY_DC, PcTermKeyKind::delete_key},
        {KEY_ENTER, PcTermKeyKind::enter},    {KEY_BACKSPACE, PcTermKeyKind::backspace},
    };
    for (const Entry& e : kKeys) {
        if (e.code == k) {
            key->kind = e.kind;
            key->value = 0;
            return true;
        }
    }
    return false;
}

// The key of the final byte of an SS3 sequence (ESC O x: cursor keys and the
// keypad in application mode); false when it names none.
bool from_ss3(wint_t final, PcTermKey* key) {
    key->value = 0;
    switch (final) {
    case 'A': key->kind = PcTermKeyKind::up; return true;
    case 'B': key->kind = PcTermKeyKind::down; return true;
    case 'C': key->kind = PcTermKeyKind::right; return true;
    case 'D': key->kind = PcTermKeyKind::left; return true;
    case 'H': key->kind = PcTermKeyKind::home; return true;
    case 'F': key->kind = PcTermKeyKind::end; return true;
    case 'M': key->kind = PcTermKeyKind::enter; return true;
    case 'P': case 'Q': case 'R': case 'S':
        key->kind = PcTermKeyKind::function;
        key->value = static_cast<std::uint32_t>(final - 'P' + 1);
        return true;
    default: break;
    }
    // The keypad's digits and signs: ESC O p is 0 ... ESC O y is 9.
    static constexpr char kKeypad[] = "pqrstuvwxyjklmnoX";
    static constexpr char kMeaning[] = "0123456789*+,-./=";
    for (std::size_t i = 0; kKeypad[i] != '\0'; ++i) {
        if (static_cast<wint_t>(kKeypad[i]) == final) {
            key->kind = PcTermKeyKind::character;
            key->value = static_cast<std::uint32_t>(kMeaning[i]);
            return true;
        }
    }
    return false;
}

// Reads one key: a lone Escape, Escape then a key (Alt), Escape O x (a
// keypad or cursor key), two Escapes (two keys), or a plain key.
bool read_terminal_key(PcTermKey* key) {
    for (;;) {
        wint_t ch = 0;
        int r = next_input(&ch, false);
        if (r == ERR) return false;
        key->alt = false;
        if (r == OK && ch == kEscape) {
            wint_t next = 0;
            const int r2 = next_input(&next, true);
            if (r2 == OK && next == kEscape) {
                // The second Escape starts over at the next read.
                scr.pushed_back = true;
                scr.pushed_result = r2;
                scr.pushed_char = next;
            } else if (r2 == OK && next == 'O') {
                wint_t final = 0;
                const int r3 = next_input(&final, true);
                if (r3 == OK && from_ss3(final, key)) return true;
                if (r3 != ERR) {
                    scr.pushed_back = true;
                    scr.pushed_result = r3;
                    scr.pushed_char = final;
                }
                key->kind = PcTermKeyKind::character;
                key->value = 'O';
                key->alt = true;
                return true;
            } else if (r2 != ERR) {
                key->alt = true;
                r = r2;
                ch = next;
            }
        }
        if (r == KEY_CODE_YES) {
            const int k = static_cast<int>(ch);
            if (k == KEY_RESIZE) {
                scr.whole_frame = true;
                continue;
            }
            if (!from_curses_key(k, key)) continue;
            return true;
        }
        key->kind = PcTermKeyKind::character;
        key->value = static_cast<std::uint32_t>(ch);
        return true;
    }
}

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
    if (!load_curses()) return false;
    scr.screen = cs.newterm(nullptr, stdout, stdin);
    if (scr.screen == nullptr) return false;
    cs.set_term(scr.screen);
    cs.raw();
    cs.noecho();
    cs.nonl();
    cs.intrflush(screen_window(), FALSE);
    cs.keypad(screen_window(), TRUE);
    cs.nodelay(screen_window(), TRUE);
    cs.scrollok(screen_window(), FALSE);
    cs.set_escdelay(kAltWaitMs);
    init_colours();
    scr.open = true;
    scr.suspended = false;
    scr.whole_frame = true;
    scr.cursor_visible = true;
    scr.pushed_back = false;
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
    pc_idle_forget(0);
    if (!scr.suspended) {
        cs.curs_set(1);
        cs.endwin();
    }
    scr.suspended = false;
    cs.delscreen(scr.screen);
    scr.screen = nullptr;
    scr.whole_frame = true;
}

bool pc_screen_is_open() { return scr.open && !scr.suspended; }

// Hands the terminal to a program for a while.
void pc_screen_suspend() {
    if (!scr.open || scr.suspended) return;
    cs.def_prog_mode();
    cs.curs_set(1);
    cs.endwin();
    scr.suspended = true;
}

// Takes the terminal back after pc_screen_suspend.
void pc_screen_resume() {
    if (!scr.open || !scr.suspended) return;
    cs.reset_prog_mode();
    scr.suspended = false;
    scr.whole_frame = true;
    scr.cursor_visible = true;
    cs.clearok(*cs.curscr, TRUE);
}

bool pc_screen_take_whole_frame() {
    const bool whole = scr.whole_frame;
    scr.whole_frame = false;
    return whole;
}

// Draws a run of cells, each glyph with its attribute's colours, bold for bright and blink for bit 7.
void pc_screen_put(int row, int column, const PcScreenCell* cells, int count) {
    if (!pc_screen_is_open() || cells == nullptr || row < 0 || row >= *cs.LINES) return;
    for (int i = 0; i < count; ++i) {
        const int x = column + i;
        if (x < 0) continue;
        if (x >= *cs.COLS) break;
        const std::uint8_t attribute = cells[i].attribute;
        wchar_t glyph[2] = {static_cast<wchar_t>(cells[i].glyph), L'\0'};
        attr_t attrs = A_NORMAL;
        if (attribute & 0x08) attrs |= A_BOLD;
        if (attribute & 0x80) attrs |= A_BLINK;
        short pair = 0;
        if (cs.has_colors()) {
            const int p = pc_screen_colour_pair(attribute);
            if (p < *cs.COLOR_PAIRS) pair = static_cast<short>(p);
        }
        cchar_t cell;
        cs.setcchar(&cell, glyph, attrs, pair, nullptr);
        if (cs.wmove(screen_window(), row, x) != ERR) cs.wadd_wch(screen_window(), &cell);
    }
}

void pc_screen_erase() {
    if (pc_screen_is_open()) cs.werase(screen_window());
}

// Places or hides the cursor and refreshes the terminal.
void pc_screen_show(int cursor_column, int cursor_row, bool cursor_visible) {
    if (!pc_screen_is_open()) return;
    const bool visible = cursor_visible && cursor_row >= 0 && cursor_row < *cs.LINES && cursor_column >= 0 &&
                         cursor_column < *cs.COLS;
    if (visible != scr.cursor_visible) {
        cs.curs_set(visible ? 1 : 0);
        scr.cursor_visible = visible;
    }
    if (visible) cs.wmove(screen_window(), cursor_row, cursor_column);
    cs.wrefresh(screen_window());
}

// Rings the terminal's bell.
void pc_screen_bell() {
    ++scr.bells;
    if (pc_screen_is_open()) cs.beep();
}

// Bells asked for so far.
std::uint32_t pc_screen_bell_count() { return scr.bells; }

// The keyboard's descriptor while the screen is open.
int pc_screen_keyboard_fd() { return pc_screen_is_open() ? 0 : -1; }

// The next key from the terminal.
bool pc_key_read(PcTermKey* key) {
    if (key == nullptr || !pc_screen_is_open()) return false;
    return read_terminal_key(key);
}

// Colour pair of an attribute: grey on black is pair 0, every other pair 1-63.
int pc_screen_colour_pair(std::uint8_t attribute) {
    const int fg = attribute & 0x07;
    const int bg = (attribute >> 4) & 0x07;
    return bg * 8 + (7 - fg);
}
