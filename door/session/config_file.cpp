// The configuration file reader. door.cfg is read line by line; each keyword's
// slot in config_keywords decides its effect. A custom drop file is read one
// line per CustomFileLine while the configuration file is read. The reader then
// runs the second pass of start-up and applies what must win over the drop file.
#include "door/session/config_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "door/local/status_line.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "door/session/startup.h"
#include "door/term/colour.h"
#include "door/term/output.h"

ConfigDeferred config_deferred{};

namespace {

// Slots of config_keywords, in table order.
enum ConfigSlot : int {
    kNode = 0, kBbsDir, kDoorDir, kLogFileName, kDisableLogging,
    kSundayPagingHours, kMondayPagingHours, kTuesdayPagingHours, kWednesdayPagingHours,
    kThursdayPagingHours, kFridayPagingHours, kSaturdayPagingHours,
    kMaximumDoorTime, kSysopName, kSystemName, kSwappingDisable, kSwappingDir, kSwappingNoEms,
    kLockedBps, kSerialPort, kCustomFileName, kCustomFileLine, kInactivityTimeout, kPageDuration,
    kChatUserColour, kChatSysopColour, kFileListTitleColour, kFileListNameColour,
    kFileListSizeColour, kFileListDescriptionColour, kFileListOfflineColour, kPersonality,
    kNoFossil, kPortAddress, kPortIrq, kReceiveBuffer, kTransmitBuffer, kPagePromptColour,
    kLocalMode, kPopupMenuTitleColour, kPopupMenuBorderColour, kPopupMenuTextColour,
    kPopupMenuKeyColour, kPopupMenuHighlightColour, kPopupMenuHighKeyColour, kNoFifo,
    kFifoTriggerSize, kDisableDtr, kNoDtrDisable,
    kConfigSlotCount,
    // The Linux addition, matched after the 49 slots.
    kSerialDevice = kConfigSlotCount,
    // Linux BBS lines, matched after SerialDevice.
    kConnect,
    kSocket,
    kTelnet,
    kUtf8,
    kLineStallTimeout,
    // Terminal and text additions, matched after the line keywords.
    kClearScreen,
    kInternationalText,
};
static_assert(kConfigSlotCount == 49);

constexpr std::string_view kSerialDeviceKeyword = "SERIALDEVICE";
// Keywords of the Linux additions after SerialDevice, in slot order from kConnect.
constexpr std::array<std::string_view, 5> kLineKeywords{"CONNECT", "SOCKET", "TELNET", "UTF8", "LINESTALLTIMEOUT"};
// Keywords of the terminal and text additions, in slot order from kClearScreen.
constexpr std::array<std::string_view, 2> kTextKeywords{"CLEARSCREEN", "INTERNATIONALTEXT"};

// Slots of custom_line_keywords.
enum CustomSlot : int {
    kIgnore = 0, kComPort, kFossilPort, kModemBps, kCustomLocalMode, kUserName, kUserFirstName,
    kUserLastName, kAlias, kHoursLeft, kMinutesLeft, kSecondsLeft, kAnsi, kAvatar, kPagePausing,
    kScreenLength, kScreenClearing, kSecurity, kCity, kCustomNode, kCustomSysopName,
    kSysopFirstName, kSysopLastName, kCustomSystemName, kRip,
    kCustomSlotCount,
};
static_assert(kCustomSlotCount == 25);

// Longest configuration line read at once, and longest custom drop-file line kept.
constexpr std::size_t kConfigLineLimit = 256;
constexpr std::size_t kCustomLineLimit = 254;
// Only this much of a keyword counts.
constexpr std::size_t kKeywordLimit = 32;

// Environment variables naming the directories searched after the current one.
constexpr std::array<const char*, 4> kDropFileEnvironment{"RA", "QUICK", "PCB", "BBS"};

// A file read as text, handed out one line at a time.
struct TextFile {
    std::string text;
    std::size_t position = 0;
    bool open = false;
};

// The custom drop file opened by CustomFileName (only while door.cfg is read).
TextFile custom_file;

// Upper case of an ASCII letter; other bytes unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Blank or tab.
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// Decimal digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Opens a text file (names matched without regard to case); false when it
// cannot be read, with the name tried and the system's error when asked for.
bool open_text(const std::string& path, TextFile& file, std::string* tried = nullptr, int* error = nullptr) {
    std::string raw;
    const std::string name = path.empty() ? path : pc_resolve_name(path);
    if (tried != nullptr) *tried = name;
    if (error != nullptr) *error = ENOENT;
    if (name.empty()) return false;
    if (!pc_read_file(name, raw)) {
        if (error != nullptr) *error = errno;
        return false;
    }
    file.text = pc_text_mode(raw);
    file.position = 0;
    file.open = true;
    return true;
}

// Next piece of a file of at most limit bytes, ending after a line feed when one
// comes first; false at the end of the file.
bool next_chunk(TextFile& file, std::size_t limit, std::string_view& chunk) {
    if (!file.open || file.position >= file.text.size()) return false;
    std::string_view rest(file.text);
    rest.remove_prefix(file.position);
    std::size_t length = rest.size() < limit ? rest.size() : limit;
    std::size_t newline = rest.substr(0, length).find('\n');
    if (newline != std::string_view::npos) length = newline + 1;
    chunk = rest.substr(0, length);
    file.position += length;
    return true;
}

// Next line of the custom drop file: at most 254 characters, the rest of a
// longer line skipped, the line feed removed. False at the end of the file.
bool next_custom_line(std::string& line) {
    if (!custom_file.open || custom_file.position >= custom_file.text.size()) return false;
    std::string_view rest(custom_file.text);
    rest.remove_prefix(custom_file.position);
    std::size_t newline = rest.find('\n');
    std::size_t end = newline == std::string_view::npos ? rest.size() : newline;
    line.assign(rest.substr(0, end < kCustomLineLimit ? end : kCustomLineLimit));
    // A NUL ends the text the way it ends a C string.
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    custom_file.position += newline == std::string_view::npos ? rest.size() : newline + 1;
    return true;
}

// Copies at most max_chars characters of text into a field (and never more than it holds).
template <std::size_t N>
void copy_cut(char (&field)[N], std::string_view text, std::size_t max_chars) {
    if (text.size() > max_chars) text = text.substr(0, max_chars);
    set_field(field, text);
}

// Appends a blank and text to a field, keeping at most max_chars characters in all.
template <std::size_t N>
void append_cut(char (&field)[N], std::string_view text, std::size_t max_chars) {
    std::string joined(field, field_length(field));
    joined += ' ';
    joined += text;
    copy_cut(field, joined, max_chars);
}

// A number: the first run of decimal digits, everything before it skipped;
// no digits give 0. The low 32 bits are kept; callers cut to 16 where needed.
std::uint32_t number_value(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && !is_digit(value[i])) ++i;
    std::uint32_t result = 0;
    for (; i < value.size() && is_digit(value[i]); ++i)
        result = result * 10 + static_cast<std::uint32_t>(value[i] - '0');
    return result;
}

// A 16-bit number.
std::uint16_t number16(std::string_view value) { return static_cast<std::uint16_t>(number_value(value)); }

// A hexadecimal number read from the first decimal digit or letter A to F on,
// with an optional "0x" there; 0 when there is no such character.
std::uint16_t hex_value(std::string_view value) {
    auto digit_of = [](char c) -> int {
        if (is_digit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::size_t i = 0;
    while (i < value.size() && digit_of(value[i]) < 0) ++i;
    if (i + 2 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X') &&
        digit_of(value[i + 2]) >= 0)
        i += 2;
    std::uint32_t result = 0;
    for (; i < value.size() && digit_of(value[i]) >= 0; ++i)
        result = result * 16 + static_cast<std::uint32_t>(digit_of(value[i]));
    return static_cast<std::uint16_t>(result);
}

// Up to three numbers joined by ":", "." or "," (and ";" in custom lines),
// read from *position on after blanks and tabs; a missing number is 0.
// Returns how many numbers were written.
int time_numbers(std::string_view value, std::size_t* position, std::uint32_t out[3], bool semicolon_joins) {
    std::size_t i = *position;
    while (i < value.size() && is_blank(value[i])) ++i;
    int count = 0;
    while (count < 3) {
        std::uint32_t number = 0;
        for (; i < value.size() && is_digit(value[i]); ++i)
            number = number * 10 + static_cast<std::uint32_t>(value[i] - '0');
        out[count++] = number;
        bool joined = i < value.size() && (value[i] == ':' || value[i] == '.' || value[i] == ',' ||
                                           (semicolon_joins && value[i] == ';'));
        if (!joined || count == 3) break;
        ++i;
    }
    for (int k = count; k < 3; ++k) out[k] = 0;
    *position = i;
    return count;
}

// A time of day in minutes after midnight: hour × 60 + minutes.
std::uint16_t time_value(std::string_view value, std::size_t* position) {
    std::uint32_t numbers[3];
    time_numbers(value, position, numbers, false);
    return static_cast<std::uint16_t>(numbers[0] * 60 + numbers[1]);
}

// True when the first character after blanks and tabs is Y, T, G (any case) or 1.
bool true_value(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && is_blank(value[i])) ++i;
    if (i == value.size()) return false;
    char c = upper(value[i]);
    return c == 'Y' || c == 'T' || c == 'G' || c == '1';
}

// A line in name form: lowered, then each word's first letter raised.
std::string name_form(std::string_view line) {
    char buffer[kCustomLineLimit + 2];
    std::size_t n = line.size() < kCustomLineLimit ? line.size() : kCustomLineLimit;
    std::memcpy(buffer, line.data(), n);
    buffer[n] = '\0';
    capitalise_name(buffer);
    return std::string(buffer);
}

// Adds minutes to user_time_left, kept within its 16-bit range.
void add_time_left(std::int64_t minutes) {
    std::int64_t total = door_control.user_time_left + minutes;
    if (total > INT16_MAX) total = INT16_MAX;
    if (total < INT16_MIN) total = INT16_MIN;
    door_control.user_time_left = static_cast<std::int16_t>(total);
}

// Upper-cases one keyword slot in place.
template <std::size_t N>
void upper_slot(char (&slot)[N]) {
    for (std::size_t i = 0; i < N && slot[i] != '\0'; ++i) slot[i] = upper(slot[i]);
}

// Index of the slot holding word (upper-cased already), or -1.
template <std::size_t Slots, std::size_t N>
int find_slot(const char (&table)[Slots][N], std::string_view word) {
    for (std::size_t s = 0; s < Slots; ++s) {
        std::size_t length = field_length(table[s]);
        if (length != 0 && std::string_view(table[s], length) == word) return static_cast<int>(s);
    }
    return -1;
}

// Looks the custom drop file up as drop files are looked up: the drop-file
// path, the current directory, then the BBS directories of the environment.
bool open_custom_file(std::string_view value) {
    std::string name = pc_dos_path(value);
    if (name.empty()) return false;
    if (name.front() == '/') return open_text(name, custom_file);
    const std::string_view drop_dir = door_path(door_control.drop_file_path, door_control.drop_file_path_whole);
    if (!drop_dir.empty() && open_text(pc_join(pc_dos_path(drop_dir), name), custom_file))
        return true;
    if (open_text(name, custom_file)) return true;
    for (const char* variable : kDropFileEnvironment) {
        const char* dir = pc_getenv(variable);
        if (dir != nullptr && open_text(pc_join(pc_dos_path(dir), name), custom_file)) return true;
    }
    return false;
}

// The starting values of a session described by a custom drop file.
void start_custom_session() {
    DoorControl& dc = door_control;
    dc.drop_file_type = 9;
    dc.user_attribute = 6;
    dc.user_screen_length = 23;
    dc.user_ansi = 1;
    dc.user_rip = 0;
    dc.user_avatar = 0;
    dc.user_page_pausing = 1;
    dc.page_duration = 15;
    dc.user_time_left = 0;
    set_field(dc.user_name, "Unknown User");
    set_field(dc.user_location, "Unknown Location");
    dc.user_security = 1;
}

// Reads the next custom drop-file line as what the custom-line keyword says it holds.
void read_custom_line(std::string_view keyword_value) {
    if (!custom_file.open) return;
    std::string line;
    if (!next_custom_line(line)) return;

    std::string word(keyword_value);
    for (char& c : word) c = upper(c);
    int slot = find_slot(door_control.custom_line_keywords, word);

    DoorControl& dc = door_control;
    std::uint32_t numbers[3];
    std::size_t position = 0;
    switch (slot) {
    case kComPort: dc.port_number = static_cast<std::int16_t>(number16(line) - 1); break;
    case kFossilPort: dc.port_number = static_cast<std::int16_t>(number16(line)); break;
    case kModemBps: dc.baud_rate = number_value(line); break;
    case kCustomLocalMode: if (true_value(line)) dc.baud_rate = 0; break;
    case kUserName:
    case kUserFirstName: copy_cut(dc.user_name, name_form(line), 34); break;
    case kUserLastName: append_cut(dc.user_name, name_form(line), 35); break;
    case kAlias: copy_cut(dc.user_handle, name_form(line), 35); break;
    case kHoursLeft: add_time_left(std::int64_t{number16(line)} * 60); break;
    case kMinutesLeft: {
        int count = time_numbers(line, &position, numbers, true);
        add_time_left(count == 1 ? std::int64_t{numbers[0]} : std::int64_t{numbers[0]} * 60 + numbers[1]);
        break;
    }
    case kSecondsLeft: {
        int count = time_numbers(line, &position, numbers, true);
        std::int64_t minutes = count == 1   ? numbers[0] / 60
                               : count == 2 ? std::int64_t{numbers[0]} + numbers[1] / 60
                                            : std::int64_t{numbers[0]} * 60 + numbers[1] + numbers[2] / 60;
        add_time_left(minutes);
        break;
    }
    case kAnsi: dc.user_ansi = true_value(line) ? 1 : 0; break;
    case kAvatar: dc.user_avatar = true_value(line) ? 1 : 0; break;
    case kPagePausing: dc.user_page_pausing = true_value(line) ? 1 : 0; break;
    case kScreenLength: dc.user_screen_length = number16(line); break;
    case kScreenClearing:
        if (true_value(line)) dc.user_attribute |= 0x02;
        else dc.user_attribute &= static_cast<std::uint8_t>(~0x02);
        break;
    case kSecurity: dc.user_security = number16(line); break;
    case kCity: copy_cut(dc.user_location, name_form(line), 25); break;
    case kCustomNode: start_up.config_node = static_cast<std::int16_t>(number16(line)); break;
    case kCustomSysopName:
    case kSysopFirstName: copy_cut(dc.sysop_name, name_form(line), 38); break;
    case kSysopLastName: append_cut(dc.sysop_name, name_form(line), 39); break;
    case kCustomSystemName: copy_cut(dc.system_name, line, 39); break;
    case kRip: dc.user_rip = true_value(line) ? 1 : 0; break;
    default: break;  // Ignore, or a word that names no slot: the line is discarded
    }
}

// Today's weekday, 0 = Sunday, from the door's clock in local time.
int today_weekday() {
    std::time_t now = static_cast<std::time_t>(pc_time());
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return local.tm_wday;
}

// Today's weekday, taken once when a line first asks: the local time (and
// the time zone file behind it) costs the start-up nothing when no day's
// paging hours are given.
struct Weekday {
    int value = -1;
    int get() {
        if (value < 0) value = today_weekday();
        return value;
    }
};

// DoorDir: the trailing separator goes unless the value is a root.
std::string door_dir_value(std::string_view value) {
    std::string dir(value);
    bool drive_root = dir.size() == 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/');
    bool single = dir.size() == 1 && (dir[0] == '\\' || dir[0] == '/');
    if (!dir.empty() && !drive_root && !single && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

// True when value is word, compared without regard to case.
bool word_is(std::string_view value, std::string_view word) {
    if (value.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upper(value[i]) != word[i]) return false;
    return true;
}

// A keyword that names a colour, and the field it sets.
struct ColourKeyword {
    int slot;
    std::uint8_t DoorControl::*field;
};
constexpr std::array<ColourKeyword, 14> kColourKeywords{{
    {kChatUserColour, &DoorControl::chat_user_colour},
    {kChatSysopColour, &DoorControl::chat_sysop_colour},
    {kFileListTitleColour, &DoorControl::filelist_title_colour},
    {kFileListNameColour, &DoorControl::filelist_name_colour},
    {kFileListSizeColour, &DoorControl::filelist_size_colour},
    {kFileListDescriptionColour, &DoorControl::filelist_description_colour},
    {kFileListOfflineColour, &DoorControl::filelist_offline_colour},
    {kPagePromptColour, &DoorControl::page_prompt_colour},
    {kPopupMenuTitleColour, &DoorControl::popup_title_colour},
    {kPopupMenuBorderColour, &DoorControl::popup_border_colour},
    {kPopupMenuTextColour, &DoorControl::popup_text_colour},
    {kPopupMenuKeyColour, &DoorControl::popup_key_colour},
    {kPopupMenuHighlightColour, &DoorControl::popup_highlight_colour},
    {kPopupMenuHighKeyColour, &DoorControl::popup_highkey_colour},
}};

// A keyword that turns a switch on whatever its value, and the field it sets.
struct SwitchKeyword {
    int slot;
    std::uint8_t DoorControl::*field;
};
constexpr std::array<SwitchKeyword, 8> kSwitchKeywords{{
    {kDisableLogging, &DoorControl::log_disabled},
    {kSwappingDisable, &DoorControl::swapping_disabled},
    {kSwappingNoEms, &DoorControl::swapping_no_ems},
    {kNoFossil, &DoorControl::no_fossil},
    {kLocalMode, &DoorControl::local_login},
    {kNoFifo, &DoorControl::no_fifo},
    {kTelnet, &DoorControl::line_telnet},
    {kUtf8, &DoorControl::line_utf8},
}};

// The keywords that name a path or a device, each kept whole or refused as
// too long. False when the slot is not one of them.
bool apply_path_keyword(int slot, std::string_view value) {
    DoorControl& dc = door_control;
    switch (slot) {
    case kBbsDir:
        if (!door_set_path(dc.drop_file_path, dc.drop_file_path_whole, value, 59))
            door_path_too_long("BBSDir", value.size());
        return true;
    case kDoorDir: {
        std::string cwd = pc_getcwd();
        if (!cwd.empty() && cwd.size() < sizeof start_up.start_directory) {
            set_field(start_up.start_directory, cwd);
            start_up.start_directory_saved = 1;
        }
        const std::string dir = door_dir_value(value);
        if (dir.size() >= sizeof config_deferred.door_dir) door_path_too_long("DoorDir", dir.size());
        set_field(config_deferred.door_dir, dir);
        config_deferred.door_dir_given = true;
        return true;
    }
    case kLogFileName:
        if (!door_set_path(dc.log_file_name, dc.log_file_name_whole, value, 79))
            door_path_too_long("LogFileName", value.size());
        return true;
    case kSerialDevice: {
        const std::string device = pc_dos_path(value);
        if (device.size() >= sizeof dc.serial_device) door_path_too_long("SerialDevice", device.size());
        else set_field(dc.serial_device, device);
        return true;
    }
    default: return false;
    }
}

// The keywords held back until the drop file has been read, so that they win
// over it. False when the slot is not one of them.
bool apply_deferred_keyword(int slot, std::string_view value, Weekday& weekday) {
    ConfigDeferred& deferred = config_deferred;
    switch (slot) {
    case kSundayPagingHours:
    case kMondayPagingHours:
    case kTuesdayPagingHours:
    case kWednesdayPagingHours:
    case kThursdayPagingHours:
    case kFridayPagingHours:
    case kSaturdayPagingHours:
        if (slot - kSundayPagingHours == weekday.get()) {
            std::size_t position = 0;
            deferred.paging_start = time_value(value, &position);
            while (position < value.size() && !is_blank(value[position])) ++position;
            deferred.paging_end = time_value(value, &position);
            deferred.paging_given = true;
        }
        return true;
    case kSysopName:
        copy_cut(deferred.sysop_name, value, 39);
        deferred.sysop_name_given = true;
        return true;
    case kSystemName:
        copy_cut(deferred.system_name, value, 39);
        deferred.system_name_given = true;
        return true;
    case kInactivityTimeout: {
        std::uint16_t seconds = number16(value);
        deferred.inactivity_timeout = static_cast<std::int16_t>(seconds) < 0 ? 0 : seconds;
        deferred.inactivity_given = true;
        return true;
    }
    case kPageDuration:
        deferred.page_duration = static_cast<std::uint8_t>(number_value(value));
        deferred.page_duration_given = true;
        return true;
    default: return false;
    }
}

// The keywords of the caller's line and its port. False when the slot is not one of them.
bool apply_line_keyword(int slot, std::string_view value) {
    DoorControl& dc = door_control;
    switch (slot) {
    case kLockedBps: {
        // 0 would silently turn a remote session into a local one; it locks nothing.
        std::uint32_t speed = number_value(value);
        if (speed != 0) start_up.locked_bps = speed;
        return true;
    }
    case kSerialPort: start_up.forced_port = static_cast<std::int16_t>(number16(value)); return true;
    case kPortAddress: dc.port_address = hex_value(value); return true;
    case kPortIrq: dc.port_irq = static_cast<std::uint8_t>(number_value(value)); return true;
    case kReceiveBuffer: dc.receive_buffer_size = number16(value); return true;
    case kTransmitBuffer: dc.transmit_buffer_size = number16(value); return true;
    case kFifoTriggerSize: dc.fifo_trigger_size = static_cast<std::uint8_t>(number_value(value)); return true;
    case kDisableDtr: copy_cut(dc.dtr_disable_string, value, 39); return true;
    case kNoDtrDisable: dc.option_flags |= 0x0080; return true;
    case kConnect: set_field(dc.line_connect, value); return true;
    case kSocket: set_field(dc.line_socket_path, value); return true;
    case kLineStallTimeout: dc.line_stall_timeout = number16(value); return true;
    default: return false;
    }
}

// The keywords of the session itself: node, time, the custom drop file, the
// personality and the terminal's texts.
void apply_session_keyword(int slot, std::string_view value) {
    DoorControl& dc = door_control;
    switch (slot) {
    case kNode: start_up.config_node = static_cast<std::int16_t>(number16(value)); break;
    case kMaximumDoorTime: dc.maximum_door_time = number16(value); break;
    case kSwappingDir: copy_cut(dc.swapping_dir, value, 79); break;
    case kCustomFileName:
        if (!custom_file.open && !dc.local_login && open_custom_file(value)) start_custom_session();
        break;
    case kCustomFileLine: read_custom_line(value); break;
    case kPersonality: copy_cut(start_up.personality_name, value, 32); break;
    // An unknown value keeps the form feed alone, the design's clear.
    case kClearScreen: dc.clear_screen_ansi = word_is(value, "ANSI") ? 1 : 0; break;
    case kInternationalText:
        dc.international_text = (word_is(value, "ON") || word_is(value, "YES") || word_is(value, "1")) ? 1 : 0;
        break;
    default: break;
    }
}

// Acts on one keyword found in slot (or a Linux addition): a colour or a
// switch from its table, else the keyword's group.
void apply_keyword(int slot, std::string_view value, Weekday& weekday) {
    DoorControl& dc = door_control;
    for (const ColourKeyword& keyword : kColourKeywords) {
        if (keyword.slot != slot) continue;
        dc.*keyword.field = colour_from_name(std::string(value).c_str());
        return;
    }
    for (const SwitchKeyword& keyword : kSwitchKeywords) {
        if (keyword.slot != slot) continue;
        dc.*keyword.field = 1;
        return;
    }
    if (apply_path_keyword(slot, value) || apply_deferred_keyword(slot, value, weekday) ||
        apply_line_keyword(slot, value))
        return;
    apply_session_keyword(slot, value);
}

// True when a chunk's keyword takes a path, whose line is read whole however
// long: a path cut at the line limit would name another file.
bool path_keyword_line(std::string_view chunk) {
    std::size_t i = 0;
    while (i < chunk.size() && is_blank(chunk[i])) ++i;
    std::size_t start = i;
    while (i < chunk.size() && !is_blank(chunk[i]) && chunk[i] != '\n' && chunk[i] != '\r') ++i;
    std::string keyword(chunk.substr(start, i - start));
    if (keyword.size() > kKeywordLimit) keyword.resize(kKeywordLimit);
    for (char& c : keyword) c = upper(c);
    if (keyword == kSerialDeviceKeyword) return true;
    const int slot = find_slot(door_control.config_keywords, keyword);
    return slot == kBbsDir || slot == kDoorDir || slot == kLogFileName || slot == kCustomFileName;
}

// The next line to act on: a piece of at most the line limit, as always, but a
// path keyword's line whole, so its length is known and a long one refused.
bool next_config_line(TextFile& file, std::string_view& chunk) {
    if (!next_chunk(file, kConfigLineLimit, chunk)) return false;
    if (chunk.size() < kConfigLineLimit || chunk.back() == '\n' || !path_keyword_line(chunk)) return true;
    const std::size_t start = file.position - chunk.size();
    const std::size_t newline = file.text.find('\n', file.position);
    file.position = newline == std::string::npos ? file.text.size() : newline + 1;
    chunk = std::string_view(file.text).substr(start, file.position - start);
    return true;
}

// Splits one configuration line into keyword and value and acts on it.
void handle_line(std::string_view chunk, Weekday& weekday,
                 void (*unknown_hook)(const char* keyword, const char* value)) {
    // The line ends at the first CR, LF or ";" (a NUL ends it as it ends a C string).
    std::size_t end = chunk.find_first_of(std::string_view("\r\n;\0", 4));
    std::string_view line = chunk.substr(0, end);

    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) return;
    std::size_t word_start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    std::string keyword(line.substr(word_start, i - word_start));
    if (keyword.size() > kKeywordLimit) keyword.resize(kKeywordLimit);
    for (char& c : keyword) c = upper(c);

    while (i < line.size() && is_blank(line[i])) ++i;
    std::string_view value = line.substr(i);
    while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);

    int slot = find_slot(door_control.config_keywords, keyword);
    if (slot < 0 && keyword == kSerialDeviceKeyword) slot = kSerialDevice;
    for (std::size_t k = 0; slot < 0 && k < kLineKeywords.size(); ++k)
        if (keyword == kLineKeywords[k]) slot = kConnect + static_cast<int>(k);
    for (std::size_t k = 0; slot < 0 && k < kTextKeywords.size(); ++k)
        if (keyword == kTextKeywords[k]) slot = kClearScreen + static_cast<int>(k);
    if (slot >= 0) {
        apply_keyword(slot, value, weekday);
    } else if (unknown_hook != nullptr) {
        std::string value_text(value);
        unknown_hook(keyword.c_str(), value_text.c_str());
    }
}

// Opens the configuration file: the name as given, then (for a DOS name with a
// directory or drive) the part after the last backslash or colon, here. On
// failure *tried and *error say which name failed and why: a file that is there
// but cannot be read wins over one that is missing.
bool open_config(const char* name, TextFile& file, std::string* tried, int* error) {
    if (open_text(name, file, tried, error)) return true;
    std::string_view text(name);
    std::size_t cut = text.find_last_of("\\:");
    if (cut == std::string_view::npos) return false;
    std::string second_tried;
    int second_error = 0;
    if (open_text(std::string(text.substr(cut + 1)), file, &second_tried, &second_error)) return true;
    if (*error == ENOENT) {
        *tried = second_tried;
        *error = second_error;
    }
    return false;
}

// The fatal start-up message of a file or directory: the text, then the name and the cause.
[[noreturn]] void fatal_with_cause(const char* message, const std::string& name, int error) {
    door_fatal_start_up((std::string(message) + "\n" + name + ": " + std::strerror(error)).c_str());
}

}  // namespace

namespace {

// Reads door.cfg (or the file -C names) line by line; a missing file of the
// default name means none, any other failure is fatal.
void read_config_file() {
    DoorControl& dc = door_control;
    auto unknown_hook = dc.config_unknown_keyword_hook;
    Weekday weekday;
    bool named = dc.config_file_name != nullptr;
    const char* name = named ? dc.config_file_name : "door.cfg";

    TextFile file;
    std::string tried;
    int error = 0;
    if (!open_config(name, file, &tried, &error)) {
        // Only a missing file of the default name means none: one that is there
        // and cannot be read would lose its settings without a word.
        if (named || error != ENOENT) {
            dc.error_code = kDoorErrorFileNotFound;
            fatal_with_cause(kFatalNoConfigFile, tried, error);
        }
    } else {
        for (auto& slot : dc.config_keywords) upper_slot(slot);
        for (auto& slot : dc.custom_line_keywords) upper_slot(slot);
        std::string_view chunk;
        while (next_config_line(file, chunk)) handle_line(chunk, weekday, unknown_hook);
    }
    custom_file = TextFile{};
}

// The settings held back until the drop file has been read, applied now so they win over it.
void apply_deferred_settings() {
    DoorControl& dc = door_control;
    const ConfigDeferred& deferred = config_deferred;
    if (deferred.paging_given) {
        dc.paging_start = deferred.paging_start;
        dc.paging_end = deferred.paging_end;
    }
    if (deferred.inactivity_given && deferred.inactivity_timeout != 0)
        dc.inactivity_timeout = deferred.inactivity_timeout;
    if (deferred.sysop_name_given) set_field(dc.sysop_name, deferred.sysop_name);
    if (deferred.system_name_given) set_field(dc.system_name, deferred.system_name);
    if (deferred.page_duration_given) dc.page_duration = deferred.page_duration;
}

}  // namespace

// Reads the configuration file, runs the second pass of start-up, then applies
// the settings that must win over the drop file.
void door_read_config() {
    start_up.config_reading = 1;
    config_deferred = ConfigDeferred{};

    // A -C or -D too long to use stops here, before any name is tried.
    if (!start_up.path_problem.empty()) door_fatal_start_up(start_up.path_problem.c_str());
    read_config_file();
    // A path too long to use is never tried cut.
    if (!start_up.path_problem.empty()) door_fatal_start_up(start_up.path_problem.c_str());

    // A door directory that cannot be entered would leave the booth's files
    // made in the BBS's node directory: stop before the session starts.
    // An empty DoorDir names no directory: the door stays where it started.
    std::string door_dir;
    const bool change_dir = config_deferred.door_dir_given && config_deferred.door_dir[0] != '\0';
    if (change_dir) {
        door_dir = pc_resolve_name(pc_dos_path(config_deferred.door_dir));
        int why = 0;
        if (!pc_directory_usable(door_dir, &why)) fatal_with_cause(kFatalNoDoorDir, door_dir, why);
    }

    start_up.config_reading = 0;
    start_up.start_up_second_pass = 1;
    door_init();
    start_up.start_up_second_pass = 0;

    apply_deferred_settings();
    if (change_dir && !pc_chdir(door_dir)) fatal_with_cause(kFatalNoDoorDir, door_dir, errno);
    // The status line was drawn before these settings won; it shows them from now on.
    door_redraw_status_line();
}

// Returns to the directory saved when DoorDir was read, and forgets it.
void config_return_to_start_directory() {
    if (!start_up.start_directory_saved) return;
    pc_chdir(start_up.start_directory);
    start_up.start_directory_saved = 0;
    start_up.start_directory[0] = '\0';
}
