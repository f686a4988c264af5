// Status lines and personalities: the screens each personality draws, the
// table that says for each one its name, screens, refreshes and hot keys (its
// status-line function walks its record), the selector and the switch between
// status screens. Every field is written straight into the console's cells at
// its column, so a long value never wraps or scrolls the screen.
#include "door/local/status_line.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "door/local/console.h"
#include "door/pc/pc_clock.h"

namespace {

// Draws the two status rows below the caller's 23-row window and gives the sysop's keys their
// meaning. One status function is current at a time and takes a command number: a screen to draw,
// a refresh, an extra key, install or uninstall. The selector uninstalls the old function,
// installs the new one and then asks for screen 0 through door_set_status_line, which keeps the
// cursor and attribute for the caller. The functions share door_control, reading the caller's data
// from it and writing keys, time and paging state back.
constexpr std::uint8_t kBar = 0x70;        // black on light grey
constexpr std::uint8_t kBlinkBar = 0xF0;   // blinking black on light grey
constexpr std::uint8_t kRaMarker = 0x99;   // blinking bright blue on blue
constexpr std::uint8_t kRaPage = 0x19;     // bright blue on blue
constexpr std::uint8_t kWildcatValue = 0x71;  // blue on light grey
constexpr int kWidth = 80;
constexpr int kTopRow = 24;
constexpr int kBottomRow = 25;

// Key codes.
constexpr std::uint16_t kF1 = 0x3B00, kF2 = 0x3C00, kF4 = 0x3E00, kF5 = 0x3F00, kF7 = 0x4100, kF8 = 0x4200,
                        kF9 = 0x4300, kF10 = 0x4400;
constexpr std::uint16_t kUp = 0x4800, kDown = 0x5000;
constexpr std::uint16_t kAltC = 0x2E00, kAltD = 0x2000, kAltH = 0x2300, kAltJ = 0x2400, kAltK = 0x2500,
                        kAltL = 0x2600, kAltN = 0x3100, kAltX = 0x2D00, kAlt0 = 0x8100;
constexpr std::uint16_t kAlt1 = 0x7800, kAlt9 = 0x8000;
constexpr std::uint16_t kAltF1 = 0x6800, kAltF2 = 0x6900;

constexpr std::array<std::uint16_t, 2> kPcboardExtraKeys = {kAltF2, kAltF1};
// Up and Down are listed here because kWildcatKeys leaves the ordinary time keys at 0, so
// wildcat_extra_key changes the time itself. The codes 0x7800 to 0x8000 are kAlt1 to kAlt9; kAlt0
// is not among them, being the lockout key.
constexpr std::array<std::uint16_t, 14> kWildcatExtraKeys = {
    kF8, kUp, kDown, 0x7800, 0x7900, 0x7A00, 0x7B00, 0x7C00, 0x7D00, 0x7E00, 0x7F00, 0x8000, kF5, kF4,
};

// The hot keys a personality installs.
struct KeySet {
    std::uint16_t hangup, drop, shell, chat, next, lockout, keyboard, time_up, time_down;
    // The position is the number of the screen the key selects: slot 1 holds Alt-H for PCBOARD's
    // help, slot 7 holds F9 for the help of the first two sets. A 0 stands for no key.
    std::array<std::uint16_t, 9> status;
};

constexpr KeySet kStandardKeys = {kAltH, kAltD, kAltJ, kAltC, kAltN, kAltL, kAltK, kUp, kDown,
                                  {kF1, 0, 0, 0, 0, 0, 0, kF9, kF10}};
constexpr KeySet kRemoteAccessKeys = {kAltH, kAltD, kAltJ, kAltC, kAltN, kAltL, kAltK, kUp, kDown,
                                      {kF1, kF2, 0x3D00, kF4, kF5, 0x4000, kF7, kF9, kF10}};
constexpr KeySet kPcboardKeys = {kF8, kAltX, kF5, kF10, kAltN, kF2, kAltK, 0, 0, {0, kAltH, 0, 0, 0, 0, 0, 0, 0}};
constexpr KeySet kWildcatKeys = {0, kF10, kAltD, kF7, kF1, kAlt0, kAltK, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}};

// REMOTEACCESS: the keyboard marker is on the screen.
bool ra_keyboard_marker_shown = false;

// Writes the personality's keys into the kernel's key fields.
void install_keys(const KeySet& keys) {
    // Every field is overwritten, also with zeros, so no key of the previous personality stays
    // behind. The extra hot keys are a separate list that each status function adds to and removes
    // from itself.
    DoorControl& dc = door_control;
    dc.sysop_hangup_key = keys.hangup;
    dc.sysop_drop_key = keys.drop;
    dc.sysop_shell_key = keys.shell;
    dc.sysop_chat_key = keys.chat;
    dc.sysop_next_key = keys.next;
    dc.sysop_lockout_key = keys.lockout;
    dc.sysop_keyboard_key = keys.keyboard;
    dc.sysop_time_up_key = keys.time_up;
    dc.sysop_time_down_key = keys.time_down;
    std::copy(keys.status.begin(), keys.status.end(), dc.status_line_keys);
}

// A field's text, never read past the field.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    // The result owns its characters, so a c_str() taken from it in a call's argument list is good
    // until that call's statement ends, and no longer.
    return std::string(field, field_length(field));
}

// Writes text at (column, row) in attribute, cut at column 80; returns the column after it.
int put(int column, int row, std::string_view text, std::uint8_t attribute = kBar) {
    // Columns count from 1. "Hello!" put at column 76 fills 76 to 80, drops the "!" and returns
    // 81; a further put at 81 draws nothing, so callers can chain the returned column without
    // checking it.
    for (char ch : text) {
        if (column > kWidth) break;
        console_put_cell(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row),
                         static_cast<std::uint8_t>(ch), attribute);
        ++column;
    }
    return column;
}

// Formats (up to 160 characters) and writes like put.
int putf(int column, int row, std::uint8_t attribute, const char* format, ...) __attribute__((format(printf, 4, 5)));
int putf(int column, int row, std::uint8_t attribute, const char* format, ...) {
    if (format == nullptr) return column;
    char buffer[161];
    va_list args;
    va_start(args, format);
    // n is used only to detect a failed conversion. A text over 160 characters gives a larger n,
    // but the buffer is cut and terminated, and put cuts it again at the screen edge.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return column;
    return put(column, row, buffer, attribute);
}

// Same as putf for a format that is one of the runtime's texts (null draws nothing).
template <typename... Args>
int put_text_format(int column, int row, std::uint8_t attribute, const char* format, Args... args) {
    // The format is not a literal, so the compiler cannot match it to the arguments. Whoever
    // changes one of these texts must keep its conversions in step with the callers: two strings
    // and an unsigned long for the caller line, one int for the minutes.
    if (format == nullptr) return column;
    char buffer[161];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int n = std::snprintf(buffer, sizeof buffer, format, args...);
#pragma GCC diagnostic pop
    if (n < 0) return column;
    return put(column, row, buffer, attribute);
}

// Covers a row with an 80-column template padded with spaces; on row 25 the
// last cell is always a plain space, written directly, so the screen never scrolls.
void fill_row(int row, std::string_view text, std::uint8_t attribute = kBar) {
    // On row 25 the loop stops at column 79, so the 80th character of a template for that row is
    // never drawn. Shorter text is padded, which also wipes whatever the row held before.
    const int width = row == kBottomRow ? kWidth - 1 : kWidth;
    if (row == kBottomRow) console_put_cell(kWidth, kBottomRow, ' ', attribute);
    for (int column = 1; column <= width; ++column) {
        const std::size_t i = static_cast<std::size_t>(column - 1);
        const char ch = i < text.size() ? text[i] : ' ';
        console_put_cell(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row),
                         static_cast<std::uint8_t>(ch), attribute);
    }
}

// fill_row for a text pointer (null gives a blank row).
void fill_row_text(int row, const char* text) { fill_row(row, text != nullptr ? std::string_view(text) : ""); }

// An 80-column template of labels at their columns.
std::string make_template(std::initializer_list<std::pair<int, std::string_view>> labels) {
    // Label columns count from 1 while the string counts from 0: {70, "(Node"} fills indexes 69 to
    // 73. A label running past column 80 is cut, and where two overlap the later one wins.
    std::string row(kWidth, ' ');
    for (const auto& [column, label] : labels) {
        for (std::size_t i = 0; i < label.size() && column - 1 + i < row.size(); ++i) row[column - 1 + i] = label[i];
    }
    return row;
}

// True when value is one of the listed drop-file types.
bool type_in(std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), door_control.drop_file_type) != types.end();
}

// True when an EXITINFO.BBS record filled the extended caller fields.
bool extended() { return door_control.user_info_extended != 0; }

// The local time of day now.
std::tm local_now() {
    std::time_t now = static_cast<std::time_t>(pc_time());
    std::tm tm{};
    // The reentrant call fills the local structure, so the result does not depend on the C
    // library's shared buffer.
    localtime_r(&now, &tm);
    return tm;
}

// Age text for today.
std::array<char, 4> age_now() {
    const std::tm tm = local_now();
    // tm_mon counts from 0 and tm_year from 1900, while the birthday holds a month from 1 and a
    // two-digit year. For 2025, tm_year is 125 and 25 is passed.
    return status_age_text(tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
}

// True for a decimal digit.
bool digit(char c) { return c >= '0' && c <= '9'; }
// The value of two decimal digits.
int two_digits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// Changes the caller's time by delta minutes without overflowing.
void add_minutes(int delta) {
    // The sum is made in int and clamped before it is narrowed: 32765 plus 5 gives 32770 and is
    // stored as 32767, where a plain 16-bit store would turn it negative.
    const int value = std::clamp(door_control.user_time_left + delta, static_cast<int>(INT16_MIN),
                                 static_cast<int>(INT16_MAX));
    door_control.user_time_left = static_cast<std::int16_t>(value);
}

// After a hot key changed a value: redraw at once.
void refresh_now() {
    // The request goes first, so that it is already pending when the kernel runs. Either service
    // may be unset, and the redraw then waits for whatever else drives it.
    if (status_line_services.request_refresh != nullptr) status_line_services.request_refresh();
    if (status_line_services.run_kernel != nullptr) status_line_services.run_kernel();
}

// ---- STANDARD ----

// STANDARD screen 0: caller, node, security, time and the session flags.
void standard_screen0() {
    const DoorControl& dc = door_control;
    // The template covers the whole row, so it has to come before the fields laid over it; drawn
    // later, it would wipe them.
    fill_row_text(kTopRow, dc.text_status_node);
    put_text_format(1, kTopRow, kBar, dc.text_status_caller, text_of(dc.user_name).c_str(),
                    text_of(dc.user_location).c_str(), static_cast<unsigned long>(dc.connect_rate));
    // Three digits and the bracket fill columns 77 to 80 exactly. A fourth digit would push the
    // bracket off the row, so larger numbers show as a question mark.
    if (dc.node_number >= 1000) {
        put(77, kTopRow, "?]");
    } else {
        putf(77, kTopRow, kBar, "%d]", dc.node_number);
    }
    fill_row_text(kBottomRow, dc.text_status_security_time);
    putf(11, kBottomRow, kBar, "%u", dc.user_security);
    put_text_format(24, kBottomRow, kBar, dc.text_status_minutes, static_cast<int>(dc.user_time_left));
    if (dc.user_ansi) put(40, kBottomRow, "[ANSI]");
    if (dc.user_avatar) put(47, kBottomRow, "[AVT]");
    if (dc.sysop_next && dc.text_status_sysop_next != nullptr) put(35, kBottomRow, dc.text_status_sysop_next);
    if (dc.user_wants_chat && dc.text_status_want_chat != nullptr) {
        put(57, kBottomRow, dc.text_status_want_chat, kBlinkBar);
    }
    if (!dc.user_keyboard_on && dc.text_status_keyboard_off != nullptr) {
        put(58, kTopRow, dc.text_status_keyboard_off, kBlinkBar);
    }
}

// STANDARD refresh of screen 0's changing fields.
void standard_refresh() {
    const DoorControl& dc = door_control;
    put_text_format(24, kBottomRow, kBar, dc.text_status_minutes, static_cast<int>(dc.user_time_left));
    // The fields are chained by the returned column. Five blanks from 35 lead to 40, and seven
    // characters more to 47, the columns standard_screen0 uses for the two flags. The next-call
    // text must therefore also be five wide, or the flags shift at each refresh.
    int column = dc.sysop_next && dc.text_status_sysop_next != nullptr ? put(35, kBottomRow, dc.text_status_sysop_next)
                                                                       : put(35, kBottomRow, "     ");
    column = put(column, kBottomRow, dc.user_ansi ? "[ANSI] " : "       ");
    put(column, kBottomRow, dc.user_avatar ? "[AVT] " : "      ");
    if (dc.user_keyboard_on || dc.text_status_keyboard_off == nullptr) {
        // Ten blanks clear columns 58 to 67 when the notice is off. The notice text must not be
        // wider, or its tail would stay on the screen.
        put(58, kTopRow, "          ");
    } else {
        put(58, kTopRow, dc.text_status_keyboard_off, kBlinkBar);
    }
    if (dc.user_wants_chat && dc.text_status_want_chat != nullptr) {
        put(57, kBottomRow, dc.text_status_want_chat, kBlinkBar);
    } else {
        put(57, kBottomRow, "           ");
    }
}

// STANDARD screen 7: the hot-key help and the program's title line.
void standard_help() {
    fill_row_text(kTopRow, door_control.text_status_help);
    fill_row_text(kBottomRow, door_control.program_name_text);
}

// ---- REMOTEACCESS ----

// REMOTEACCESS paging state at (60,24).
void ra_paging() {
    const DoorControl& dc = door_control;
    // Settings 0 and 1 force paging off or on and are drawn in their own colour; other values
    // follow the paging hours and use the bar's colour. The texts are all ten wide, so a shorter
    // one covers the longer one it replaces.
    if (dc.page_setting == 0) {
        put(60, kTopRow, "(PAGE OFF)", kRaPage);
    } else if (dc.page_setting == 1) {
        put(60, kTopRow, "(PAGE ON) ", kRaPage);
    } else {
        const std::tm tm = local_now();
        const auto minute = static_cast<std::uint16_t>(tm.tm_hour * 60 + tm.tm_min);
        put(60, kTopRow, status_paging_inside(minute, dc.paging_start, dc.paging_end) ? "(PAGE ON) " : "(PAGE OFF)");
    }
}

// REMOTEACCESS time of day at (74,24).
void ra_time_of_day() {
    const std::tm tm = local_now();
    // The precision pads with a zero, so five past nine is 09:05 and the field is five columns
    // wide, 74 to 78.
    putf(74, kTopRow, kBar, "%.2d:%.2d", tm.tm_hour, tm.tm_min);
}

// A date field, drawn only when valid.
void put_date(int column, int row, const char* date) {
    // An invalid date comes back as an empty text, so nothing is drawn and the template's blanks
    // stay.
    const std::array<char, 10> shown = status_format_date(date);
    put(column, row, shown.data());
}

// REMOTEACCESS screen 0: caller, keyboard marker, paging, node, security, time and flags.
void ra_screen0() {
    const DoorControl& dc = door_control;
    fill_row(kTopRow, make_template({{70, "(Node"}}));
    putf(1, kTopRow, kBar, "%s of %s at %lu BPS", text_of(dc.user_name).c_str(), text_of(dc.user_location).c_str(),
         static_cast<unsigned long>(dc.connect_rate));
    if (!dc.user_keyboard_on) {
        put(49, kTopRow, "(Keyboard)", kRaMarker);
        // The flag tells ra_refresh that there is a marker to clear. Without it each refresh would
        // have to blank columns 49 to 58, where a long caller text may stand.
        ra_keyboard_marker_shown = true;
    }
    ra_paging();
    if (dc.node_number >= 1000) {
        put(76, kTopRow, "?)");
    } else {
        putf(76, kTopRow, kBar, "%u)", static_cast<unsigned>(dc.node_number));
    }
    // Row 25 is filled before its values are laid over it, and the widest flag text, from column
    // 57 to 68, stops short of the help label at 70.
    fill_row(kBottomRow, make_template({{1, "Security:"}, {18, "Time:"}, {70, "(F9)=Help"}}));
    putf(11, kBottomRow, kBar, "%u", static_cast<unsigned>(dc.user_security));
    putf(24, kBottomRow, kBar, "%d mins   ", static_cast<int>(dc.user_time_left));
    if (dc.user_ansi) put(42, kBottomRow, "(ANSI)");
    if (dc.user_avatar) put(48, kBottomRow, "(AVT)");
    if (dc.sysop_next) put(53, kBottomRow, "(SN) ");
    if (dc.user_wants_chat) put(57, kBottomRow, "(Wants Chat)", kRaMarker);
}

// REMOTEACCESS refresh of screen 0's changing fields.
void ra_refresh() {
    const DoorControl& dc = door_control;
    // The three trailing blanks cover what a longer number left behind: going from "1000 mins" to
    // "5 mins" leaves three old characters to wipe.
    putf(24, kBottomRow, kBar, "%d mins   ", static_cast<int>(dc.user_time_left));
    // Both choices of each field have the same width, so the chain runs 42, 48, 53, 57 whichever
    // flags are set. These are the columns ra_screen0 uses, and a text of another width would move
    // all fields after it.
    int column = put(42, kBottomRow, dc.user_ansi ? "(ANSI)" : "      ");
    column = put(column, kBottomRow, dc.user_avatar ? "(AVT)" : "     ");
    column = put(column, kBottomRow, dc.sysop_next ? "(SN)" : "    ");
    if (dc.user_wants_chat) {
        put(column, kBottomRow, "(Wants Chat)", kRaMarker);
    } else {
        put(column, kBottomRow, "            ");
    }
    ra_paging();
    if (dc.user_keyboard_on) {
        if (ra_keyboard_marker_shown) {
            put(49, kTopRow, "          ");
            ra_keyboard_marker_shown = false;
        }
    } else {
        put(49, kTopRow, "(Keyboard)", kRaMarker);
        ra_keyboard_marker_shown = true;
    }
}

// REMOTEACCESS screen 1: telephones, calls, age and dates.
void ra_screen1() {
    const DoorControl& dc = door_control;
    fill_row(kTopRow, make_template({{1, "Voice#:"}, {23, "Last Call"}, {35, ":"}, {59, "First Call:"}}));
    fill_row(kBottomRow, make_template({{1, "Data #:"}, {23, "Times Called:"}, {48, "Age:"}, {60, "Birthdate:"}}));
    // The labels are drawn for any drop file, but a value only when the extended record or the
    // drop-file type supplies it. Width and precision of 13 make the number exactly 13 columns, 8
    // to 20: shorter ones are right-aligned, longer ones cut.
    if (extended() || type_in({4, 6, 10})) putf(8, kTopRow, kBar, "%13.13s", text_of(dc.user_home_phone).c_str());
    if (extended() || type_in({6, 10})) putf(8, kBottomRow, kBar, "%13.13s", text_of(dc.user_data_phone).c_str());
    if (extended() || type_in({6, 3, 10})) put_date(37, kTopRow, dc.user_last_call_date);
    if (extended() || type_in({6, 10})) {
        putf(37, kBottomRow, kBar, "%lu", static_cast<unsigned long>(dc.user_times_called));
    }
    // These three fields depend on the drop-file type alone; unlike the ones above, the extended
    // record is not consulted.
    if (type_in({2, 11, 10})) {
        put(53, kBottomRow, age_now().data());
        put_date(71, kTopRow, dc.user_first_call_date);
        put_date(71, kBottomRow, dc.user_birthday);
    }
}

// REMOTEACCESS screen 2: transfers and the caller's flags.
void ra_screen2() {
    const DoorControl& dc = door_control;
    if (extended() || type_in({4, 6, 10})) {
        fill_row(kTopRow, make_template({{1, "Uploads:"}, {25, "Downloads:"}, {50, "Tagged: 0k (0)"}}));
        // This type shows file counts alone; the others show kilobytes with the count in brackets,
        // such as "120k (3)".
        if (dc.drop_file_type == 6) {
            putf(10, kTopRow, kBar, "%lu", static_cast<unsigned long>(dc.user_uploads));
            putf(36, kTopRow, kBar, "%lu", static_cast<unsigned long>(dc.user_downloads));
        } else {
            putf(10, kTopRow, kBar, "%luk (%lu)", static_cast<unsigned long>(dc.user_upload_kbytes),
                 static_cast<unsigned long>(dc.user_uploads));
            putf(36, kTopRow, kBar, "%luk (%lu)", static_cast<unsigned long>(dc.user_download_kbytes),
                 static_cast<unsigned long>(dc.user_downloads));
        }
    } else {
        fill_row(kTopRow, "");
    }
    if (extended()) {
        fill_row(kBottomRow, "Flags: (A):--------  (B):--------  (C):--------  (D):--------");
        // Each column is where a group of eight dashes starts in the template above, 14 apart.
        // Changing the label text means changing these too.
        constexpr std::array<int, 4> kFlagColumns = {12, 26, 40, 54};
        for (int set = 0; set < 4; ++set) {
            char bits[9] = {};
            // Bit 0 is drawn leftmost, so a flag byte of 0x05 shows as X-X-----. The ninth array
            // element stays zero and ends the text.
            for (int bit = 0; bit < 8; ++bit) bits[bit] = (dc.user_flags[set] >> bit) & 1 ? 'X' : '-';
            put(kFlagColumns[static_cast<std::size_t>(set)], kBottomRow, bits);
        }
    } else {
        fill_row(kBottomRow, "");
    }
}

// REMOTEACCESS screen 3: last caller, time of day and the next event.
void ra_screen3() {
    const DoorControl& dc = door_control;
    fill_row(kTopRow, make_template({{68, "(Time"}, {79, ")"}}));
    if (extended()) {
        putf(1, kTopRow, kBar, "Last Caller: %s    Total System Calls: %lu", text_of(dc.last_caller_name).c_str(),
             static_cast<unsigned long>(dc.system_calls));
    }
    // The clock is drawn after the last-caller line, so a long name cannot cover its digits. It
    // fits between "(Time" and the ")" at column 79.
    ra_time_of_day();
    if (extended() || type_in({10})) {
        fill_row(kBottomRow, make_template({{1, "(Printer OFF)"}, {20, "(Local Screen ON )"}, {46, "Next Event"}}));
        // With type 10 the event is shown whatever event_status holds; with the others it must be
        // 1.
        if (dc.event_status == 1 || type_in({10})) {
            putf(57, kBottomRow, kBar, "(%s, errorlevel %u)", text_of(dc.event_start_time).c_str(),
                 static_cast<unsigned>(dc.event_errorlevel[0]));
        } else {
            put(57, kBottomRow, "none, errorlevel 0");
        }
    } else {
        fill_row(kBottomRow, "");
    }
}

// REMOTEACCESS screen 4: messages, credit and handle.
void ra_screen4() {
    const DoorControl& dc = door_control;
    if (extended() || type_in({10})) {
        fill_row(kTopRow, make_template({{1, "Msgs posted"}, {16, ":"}, {28, "Highread :"}, {70, "Group 1"}}));
        putf(18, kTopRow, kBar, "%u", static_cast<unsigned>(dc.user_messages_posted));
        putf(39, kTopRow, kBar, "%lu", static_cast<unsigned long>(dc.user_last_read));
        // This sits inside the outer test, so types 2 and 11 reach it only when the extended
        // record is there.
        if (type_in({2, 11})) putf(76, kTopRow, kBar, "%u", static_cast<unsigned>(dc.user_group));
    } else {
        fill_row(kTopRow, "");
    }
    if (extended() || type_in({3, 10})) {
        fill_row(kBottomRow, make_template({{1, "Credit"}, {16, ":"}, {28, "Handle"}, {37, ":"}}));
        // Only the low 16 bits are shown, as whole units with fixed decimals: 70000 appears as
        // 4464.00.
        if (type_in({1, 2, 11})) putf(18, kBottomRow, kBar, "%u.00", static_cast<unsigned>(dc.user_credit & 0xFFFF));
        if (type_in({3, 2, 11, 10})) put(39, kBottomRow, text_of(dc.user_handle));
    } else {
        fill_row(kBottomRow, "");
    }
}

// REMOTEACCESS screen 5: the caller's comment and chat reason.
void ra_screen5() {
    const DoorControl& dc = door_control;
    fill_row(kTopRow, "");
    fill_row(kBottomRow, "");
    if (type_in({2, 11, 10})) put(1, kTopRow, text_of(dc.user_comment));
    // The bottom row stays blank unless the caller still wants to chat and has given a reason.
    if (dc.user_wants_chat && dc.chat_reason[0] != '\0') {
        putf(1, kBottomRow, kBar, "Chat (%s): %s", text_of(dc.user_name).c_str(), text_of(dc.chat_reason).c_str());
    }
}

// REMOTEACCESS screen 7: the hot-key help.
void ra_screen7() {
    fill_row(kTopRow, "ALT: (C)hat (H)angup (J)Shell (L)ockOut (K)eyboard (N)extOn (D)rop To BBS");
    // Codes 0x18 and 0x19 are the up and down arrows in code page 437. The finished row is 79
    // characters, all that fill_row draws on row 25, so one more character would be lost.
    std::string row(35, ' ');
    row += '\x18';
    row += "-Inc Time ";
    row += '\x19';
    row += "-Dec Time  (F1)-(F7)=Extra Stats";
    fill_row(kBottomRow, row);
}

// ---- PCBOARD ----

// PCBOARD screen 0; Alt-H then selects screen 1.
void pcboard_screen0() {
    DoorControl& dc = door_control;
    fill_row(kTopRow, make_template({{55, "ALT-H=Help"}}));
    fill_row(kBottomRow, "");
    // Both branches return the column after the prefix, which is where the name starts: 11 after
    // "(Local) ", 12 after "(115200) ".
    int column = door_remote_session() ? putf(3, kTopRow, kBar, "(%lu) ", static_cast<unsigned long>(dc.connect_rate))
                                   : put(3, kTopRow, "(Local) ");
    std::string who = text_of(dc.user_name) + " - " + text_of(dc.user_location);
    // At most 42 characters from column 12 end at 53, which leaves a gap before the help label at
    // 55. A longer text would overwrite it.
    if (who.size() > 42) who.resize(42);
    for (char& ch : who) {
        // Only the ASCII letters are changed, whatever the locale; code page 437 letters above 127
        // stay as they are.
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    put(column, kTopRow, who);
    column = put(1, kBottomRow, dc.user_ansi || dc.user_avatar || dc.user_rip ? "G" : "A");
    if (type_in({2, 10, 11})) putf(column, kBottomRow, kBar, " (%s)", text_of(dc.user_first_call_date).c_str());
    // From here the fields follow one another by returned column, so a field that is left out lets
    // the next move left instead of leaving a hole.
    column = putf(15, kBottomRow, kBar, "Sec(0)=%u  ", static_cast<unsigned>(dc.user_security));
    if (extended() || type_in({3, 6, 10})) {
        column = putf(column, kBottomRow, kBar, "Times On=%u  ", static_cast<unsigned>(dc.user_times_called));
    }
    if (extended() || type_in({4, 6, 10})) {
        putf(column, kBottomRow, kBar, "Up:Dn=%lu:%lu", static_cast<unsigned long>(dc.user_uploads),
             static_cast<unsigned long>(dc.user_downloads));
    }
    putf(70, kBottomRow, kBar, "%4d", static_cast<int>(dc.user_time_left));
    // One key toggles two screens: the slot of the screen now shown is emptied and the other one
    // gets Alt-H. pcboard_screen1 does the reverse, so both slots must be written each time.
    dc.status_line_keys[1] = kAltH;
    dc.status_line_keys[0] = 0;
}

// PCBOARD screen 1 (help); Alt-H then selects screen 0.
void pcboard_screen1() {
    fill_row(kTopRow, "  Alt-> N=Next X=DOS F1/F2=Time");
    fill_row(kBottomRow, "  2=LkOut 5=SHELL 8=HngUp 10=Chat");
    door_control.status_line_keys[0] = kAltH;
    door_control.status_line_keys[1] = 0;
}

// PCBOARD Alt-F2 and Alt-F1: more or less time.
void pcboard_extra_key() {
    DoorControl& dc = door_control;
    const int left = dc.user_time_left;
    int delta = 0;
    if (dc.last_extra_hot_key == kAltF2) {
        // Up to 1435 the step is 5, so the result is at most 1440 minutes, one day; above that the
        // key does nothing. Below 5 the step is 1, for example 3 to 4.
        if (left >= 5 && left <= 1435) {
            delta = 5;
        } else if (left < 5) {
            delta = 1;
        }
    } else if (dc.last_extra_hot_key == kAltF1) {
        // Steps of 5 are taken only from 6 upwards, then steps of 1 down to 2, so this key alone
        // never takes the time below 1: 11, 6, 1 or 5, 4, 3, 2, 1.
        if (left > 5) {
            delta = -5;
        } else if (left >= 2) {
            delta = -1;
        }
    }
    // The key is cleared before refresh_now runs the kernel, so that run does not find it still
    // pending.
    dc.last_extra_hot_key = 0;
    if (delta != 0) {
        add_minutes(delta);
        refresh_now();
    }
}

// ---- WILDCAT ----

// WILDCAT refresh: time left, paging, keyboard and next-call markers.
void wildcat_refresh() {
    const DoorControl& dc = door_control;
    putf(74, kBottomRow, kWildcatValue, "%4d", static_cast<int>(dc.user_time_left));
    // The choices have equal widths of 10, 5 and 10, so the fields start at 56, 66 and 71 and the
    // last one ends exactly at column 80.
    int column = put(56, kTopRow, dc.page_setting == 1 ? "Page Bell " : "          ");
    column = put(column, kTopRow, dc.user_keyboard_on ? "Kybd " : "     ");
    put(column, kTopRow, dc.sysop_next ? "Local-Next" : "          ");
}

// WILDCAT screen 0: caller, speed, telephone, age, security, first call, then the refresh.
void wildcat_screen0() {
    const DoorControl& dc = door_control;
    fill_row(kTopRow, make_template({{37, "Baud:"}}));
    fill_row(kBottomRow, make_template({{1, "Phone:"}, {38, "Sec:"}, {64, "Time Left:"}}));
    char name[48];
    std::snprintf(name, sizeof name, "(%s), ", text_of(dc.user_name).c_str());
    // The name is right-aligned in columns 1 to 34: "(Ann Lee), " has 11 characters and gets 23
    // blanks in front. Longer names lose their end, including the bracket and comma.
    putf(1, kTopRow, kWildcatValue, "%34.34s", name);
    putf(43, kTopRow, kWildcatValue, "%lu", static_cast<unsigned long>(dc.connect_rate));
    if (extended() || type_in({4, 6, 10})) put(8, kBottomRow, text_of(dc.user_home_phone), kWildcatValue);
    if (type_in({2, 11, 10})) {
        const int column = put(28, kBottomRow, "Age: ");
        put(column, kBottomRow, age_now().data(), kWildcatValue);
    }
    putf(43, kBottomRow, kWildcatValue, "%u", static_cast<unsigned>(dc.user_security));
    // The length test must come before the characters at 6 and 7 are read. Month and year are
    // taken, so "03-15-94" is shown as 03/94.
    if (type_in({2, 11, 10}) && field_length(dc.user_first_call_date) == 8) {
        const char* date = dc.user_first_call_date;
        const char since[] = {date[0], date[1], '/', date[6], date[7], '\0'};
        const int column = put(49, kBottomRow, "Since: ");
        put(column, kBottomRow, since, kWildcatValue);
    }
    // Filling the rows blanked the changing fields, so they are drawn last, by the same code that
    // later refreshes them.
    wildcat_refresh();
}

// WILDCAT extra keys: paging, chat end, time, and Alt-digits ending the session.
void wildcat_extra_key() {
    DoorControl& dc = door_control;
    const std::uint16_t key = dc.last_extra_hot_key;
    bool changed = false;
    if (key == kF4 || key == kF5) {
        // Only 1 counts as on here: 1 becomes 0, and any other setting, including one that
        // followed the paging hours, becomes 1.
        dc.page_setting = dc.page_setting == 1 ? 0 : 1;
        changed = true;
    } else if (key == kF8) {
        dc.chat_active = 0;
    } else if (key == kUp) {
        // The limit keeps a step of 5 at or below 1440 minutes. Above 1435 the key is used up
        // without a redraw.
        if (dc.user_time_left <= 1435) {
            add_minutes(5);
            changed = true;
        }
    } else if (key == kDown) {
        add_minutes(-5);
        changed = true;
    } else if (key >= kAlt1 && key <= kAlt9 && (key & 0xFF) == 0) {
        // Cleared before the exit service is called, so the key is gone even if that call does not
        // return.
        dc.last_extra_hot_key = 0;
        if (status_line_services.exit != nullptr) status_line_services.exit(2, true);
        return;
    }
    if (changed) refresh_now();
    dc.last_extra_hot_key = 0;
}

// REMOTEACCESS screen 6: both rows blank.
void ra_screen6() {
    fill_row(kTopRow, "");
    fill_row(kBottomRow, "");
}

// PCBOARD refresh: the time left.
void pcboard_refresh() { putf(70, kBottomRow, kBar, "%4d", static_cast<int>(door_control.user_time_left)); }

// What a personality is: its name, the caller's window while it is in force,
// its status-line function, the screens it draws (commands 0-7) and the
// fields it redraws (10-17), null where it draws nothing, the hot keys it
// installs, the extra hot keys it adds and what they do.
struct PersonalityRecord {
    const char* name;  // upper case, at most 32 characters
    std::uint8_t first_row;
    std::uint8_t last_row;
    DoorStatusLineFunction function;
    std::array<void (*)(), 8> screens;
    std::array<void (*)(), 8> refreshes;
    KeySet keys;
    std::span<const std::uint16_t> extra_keys;
    void (*extra_key)();
    // Installing it counts as a personality chosen (the EXITINFO.BBS rewrite
    // then writes the status line back), as when chosen by name.
    bool marks_selected;
};

enum PersonalityIndex : std::uint8_t { kStandard, kRemoteAccess, kWildcat, kPcboard };

// The personalities, in the order select_personality tries their names.
constexpr std::array<PersonalityRecord, 4> kPersonalities = {{
    {.name = "STANDARD",
     .first_row = 1,
     .last_row = 23,
     .function = status_line_standard,
     .screens = {standard_screen0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, standard_help},
     .refreshes = {standard_refresh},
     .keys = kStandardKeys,
     .extra_keys = {},
     .extra_key = nullptr,
     .marks_selected = false},
    {.name = "REMOTEACCESS",
     .first_row = 1,
     .last_row = 23,
     .function = status_line_remoteaccess,
     .screens = {ra_screen0, ra_screen1, ra_screen2, ra_screen3, ra_screen4, ra_screen5, ra_screen6, ra_screen7},
     .refreshes = {ra_refresh, nullptr, nullptr, ra_time_of_day},
     .keys = kRemoteAccessKeys,
     .extra_keys = {},
     .extra_key = nullptr,
     .marks_selected = true},
    {.name = "WILDCAT",
     .first_row = 1,
     .last_row = 23,
     .function = status_line_wildcat,
     .screens = {wildcat_screen0},
     .refreshes = {wildcat_refresh},
     .keys = kWildcatKeys,
     .extra_keys = kWildcatExtraKeys,
     .extra_key = wildcat_extra_key,
     .marks_selected = false},
    {.name = "PCBOARD",
     .first_row = 1,
     .last_row = 23,
     .function = status_line_pcboard,
     .screens = {pcboard_screen0, pcboard_screen1},
     .refreshes = {pcboard_refresh},
     .keys = kPcboardKeys,
     .extra_keys = kPcboardExtraKeys,
     .extra_key = pcboard_extra_key,
     .marks_selected = false},
}};

// Carries out a status-line command for the personality the record describes.
void personality_command(const PersonalityRecord& personality, std::uint8_t command) {
    if (command < personality.screens.size()) {
        if (personality.screens[command] != nullptr) personality.screens[command]();
    } else if (command >= 10 && command < 10 + personality.refreshes.size()) {
        if (personality.refreshes[command - 10] != nullptr) personality.refreshes[command - 10]();
    } else if (command == kStatusInstall) {
        install_keys(personality.keys);
        for (std::uint16_t key : personality.extra_keys) extra_hot_key_add(key);
        if (personality.marks_selected) personality_selected = 1;
    } else if (command == kStatusExtraKey) {
        if (personality.extra_key != nullptr) personality.extra_key();
    } else if (command == kStatusUninstall) {
        for (std::uint16_t key : personality.extra_keys) extra_hot_key_remove(key);
    }
}

}  // namespace

// The services start out null, and the functions above test each one before calling it.
StatusLineServices status_line_services{};

// 255 is outside the table and means no personality yet: it matches no index, and
// select_personality then skips the uninstall call.
std::uint8_t current_personality = 255;
std::uint8_t personality_selected = 0;

// Draws status screen n (0-7) on rows 24 and 25 with the cursor hidden and
// scrolling off, leaving the caller's window as rows 1 to 23.
void draw_screen(std::uint8_t n) {
    console_show_cursor(0);
    console_set_scroll(0);
    // The status function writes in screen coordinates, so both callers open the full 25-row
    // window first. They also put attribute and cursor back afterwards, as this function saves
    // neither.
    if (status_line_function != nullptr) status_line_function(n);
    console_show_cursor(1);
    console_set_scroll(1);
    console_set_window(1, 1, kWidth, 23);
}

// Shows status screen n, keeping the caller's last line in view.
void door_set_status_line(std::uint8_t n) {
    DoorControl& dc = door_control;
    if (n > 8) n = 0;
    // Asking for the screen already shown draws nothing. To draw the same screen again, use
    // door_redraw_status_line.
    if (n == dc.current_status_line) return;
    ConsoleInfo saved{};
    console_get_info(&saved);
    console_set_window(1, 1, kWidth, 25);
    // While the status line is off the caller may write on rows 24 and 25, which are about to be
    // covered. With the cursor on row 25, rows 3 to 25 are moved up to start at row 1 and the
    // cursor goes to row 23, so the newest text stays visible.
    if (dc.current_status_line == kStatusNone) {
        const int row = saved.window_top - 1 + saved.cursor_row;  // screen row of the cursor
        if (row > 23) {
            console_move_rect(1, static_cast<std::uint8_t>(row - 22), kWidth, static_cast<std::uint8_t>(row), 1, 1);
            saved.cursor_row = static_cast<std::uint8_t>(23 - (saved.window_top - 1));
        }
    }
    // Stored before drawing, so the status function already sees the new number while it runs.
    dc.current_status_line = n;
    if (n == kStatusNone) {
        // The corner cell is written on its own and the loop stops at 79, as in fill_row. With the
        // line off, the 25-row window set above stays in force.
        console_put_cell(kWidth, kBottomRow, ' ', 7);
        for (int column = 1; column < kWidth; ++column) {
            console_put_cell(static_cast<std::uint8_t>(column), kBottomRow, ' ', 7);
        }
        for (int column = 1; column <= kWidth; ++column) {
            console_put_cell(static_cast<std::uint8_t>(column), kTopRow, ' ', 7);
        }
    } else {
        draw_screen(n);
    }
    console_set_attribute(saved.attribute);
    console_goto(saved.cursor_column, saved.cursor_row);
}

void door_redraw_status_line() {
    const std::uint8_t n = door_control.current_status_line;
    // Covers the switched-off line as well as the 255 that select_personality stores for a moment.
    if (n >= kStatusNone) return;
    ConsoleInfo saved{};
    console_get_info(&saved);
    console_set_window(1, 1, kWidth, 25);
    draw_screen(n);
    // draw_screen leaves the window at rows 1 to 23, so the caller's own window has to be put
    // back, and before the cursor is placed in it.
    console_set_window(saved.window_left, saved.window_top, saved.window_right, saved.window_bottom);
    console_set_attribute(saved.attribute);
    console_goto(saved.cursor_column, saved.cursor_row);
}

// Installs the named personality and draws its screen 0.
int select_personality(const char* name) {
    DoorControl& dc = door_control;
    if (name == nullptr || name[0] == '\0') {
        dc.error_code = kDoorErrorInvalidArgument;
        return 0;
    }
    char wanted[33];
    std::size_t length = strnlen(name, 32);
    for (std::size_t i = 0; i < length; ++i) {
        wanted[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    }
    wanted[length] = '\0';
    std::size_t index = kPersonalities.size();
    for (std::size_t i = 0; i < kPersonalities.size(); ++i) {
        if (std::strcmp(kPersonalities[i].name, wanted) == 0) {
            index = i;
            break;
        }
    }
    if (index == kPersonalities.size()) {
        dc.error_code = kDoorErrorUnknownPersonality;
        return 0;
    }
    if (index == current_personality) return 1;
    door_set_status_line(kStatusNone);
    if (current_personality < kPersonalities.size()) kPersonalities[current_personality].function(kStatusUninstall);
    current_personality = static_cast<std::uint8_t>(index);
    personality_selected = 1;
    const PersonalityRecord& entry = kPersonalities[index];
    entry.function(kStatusInstall);
    console_set_window(1, static_cast<std::uint8_t>(entry.first_row), kWidth, static_cast<std::uint8_t>(entry.last_row));
    status_line_function = entry.function;
    dc.current_status_line = 255;  // the next switch always draws
    door_set_status_line(0);
    return 1;
}

// Installs the configured personality, else the default or standard status line.
void status_line_start(const char* personality_name) {
    // A result of 0 from the selector, as for an empty or unknown name, leads to the fallback
    // below; the error code it stored is not cleared here.
    if (select_personality_hook != nullptr && select_personality_hook(personality_name)) return;
    status_line_function = door_control.default_status_line_function != nullptr
                               ? door_control.default_status_line_function
                               : status_line_standard;
    // The install command comes before the first screen, so the keys are set when it appears.
    status_line_function(kStatusInstall);
    door_set_status_line(0);
}

// The STANDARD status line.
void status_line_standard(std::uint8_t command) { personality_command(kPersonalities[kStandard], command); }

// The REMOTEACCESS status line.
void status_line_remoteaccess(std::uint8_t command) { personality_command(kPersonalities[kRemoteAccess], command); }

// The WILDCAT status line.
void status_line_wildcat(std::uint8_t command) { personality_command(kPersonalities[kWildcat], command); }

// The PCBOARD status line.
void status_line_pcboard(std::uint8_t command) { personality_command(kPersonalities[kPcboard], command); }

// Adds an extra hot key; a 17th is ignored.
void extra_hot_key_add(std::uint16_t code) {
    DoorControl& dc = door_control;
    // Duplicates are not checked for: the same code added twice takes two slots and needs two
    // removals.
    if (dc.extra_hot_key_count >= 16) return;
    dc.extra_hot_keys[dc.extra_hot_key_count++] = code;
}

void extra_hot_key_remove(std::uint16_t code) {
    DoorControl& dc = door_control;
    // The cap keeps the loop inside the 16 slots even if the stored count were larger.
    const int count = std::min<int>(dc.extra_hot_key_count, 16);
    for (int i = 0; i < count; ++i) {
        if (dc.extra_hot_keys[i] != code) continue;
        // The last key fills the gap, so the order is not kept: removing A from A, B, C leaves C,
        // B. If the match is itself the last one, it is simply zeroed.
        dc.extra_hot_keys[i] = dc.extra_hot_keys[count - 1];
        dc.extra_hot_keys[count - 1] = 0;
        dc.extra_hot_key_count = static_cast<std::uint8_t>(count - 1);
        return;
    }
}

// "DD-Mon-YY" for a valid "MM-DD-YY" date, else an empty text.
std::array<char, 10> status_format_date(const char* date) {
    std::array<char, 10> out{};
    // At most nine bytes are read, enough to tell a text of exactly eight from a longer one.
    if (date == nullptr || strnlen(date, 9) != 8) return out;
    // Positions 2 and 5 are skipped, so any separator is accepted there.
    for (int i : {0, 1, 3, 4, 6, 7}) {
        if (!digit(date[i])) return out;
    }
    const int month = two_digits(date);
    const int day = two_digits(date + 3);
    if (month < 1 || month > 12 || day < 1 || day > 31) return out;
    const char* name = door_control.month_names[month - 1];
    if (name == nullptr) return out;
    // Nine characters and the terminator fill the array exactly, which is why the month name is
    // cut to three. With "Mar" as the third name, "03-15-94" becomes 15-Mar-94.
    std::snprintf(out.data(), out.size(), "%c%c-%.3s-%c%c", date[3], date[4], name, date[6], date[7]);
    return out;
}

// The caller's age from user_birthday, or "?" when it cannot be computed.
std::array<char, 4> status_age_text(int month_now, int day_now, int year_now) {
    std::array<char, 4> out = {'?', '\0', '\0', '\0'};
    const DoorControl& dc = door_control;
    // Other drop-file types give "?" even where a screen asks for the age.
    if (dc.drop_file_type != 10 && dc.drop_file_type != 11) return out;
    const char* b = dc.user_birthday;
    if (field_length(dc.user_birthday) != 8) return out;
    if (!digit(b[0]) || !digit(b[1]) || b[3] < '0' || b[3] > '3' || !digit(b[4]) || !digit(b[6]) || !digit(b[7])) {
        return out;
    }
    const int month = two_digits(b);
    if (month < 1 || month > 12) return out;
    const int day = two_digits(b + 3);
    // Both years have two digits, so a negative difference means the century turned: born in 95
    // and now 25 gives -70, then 30. If this year's birthday is still to come, the next step makes
    // it 29.
    int age = year_now - two_digits(b + 6);
    if (age < 0) age += 100;
    if (month > month_now || (month == month_now && day > day_now)) --age;
    char text[12];
    // The clamp keeps the text to three characters, so the three bytes copied hold all of it and
    // the fourth is free for the terminator.
    std::snprintf(text, sizeof text, "%d", std::clamp(age, -99, 999));
    std::memcpy(out.data(), text, out.size() - 1);
    out[out.size() - 1] = '\0';
    return out;
}

// Inside the paging hours [start, end), wrapping past midnight when start >= end.
bool status_paging_inside(std::uint16_t minute_of_day, std::uint16_t start, std::uint16_t end) {
    // With 480 to 1020, minute 1020 is already outside. With 1320 to 420 the second test applies:
    // 1380 and 60 are inside, 600 is not. Equal times count as the whole day.
    if (start < end) return minute_of_day >= start && minute_of_day < end;
    return minute_of_day >= start || minute_of_day < end;
}
