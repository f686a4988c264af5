// The drop-file formats' shared parts that are not inline: the kept lines,
// number parsing, proper case, case-blind name matching and the port line.
#include "door/session/drop_file_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/ground/door_control.h"

char (*kept_lines)[kKeptLineSize] = nullptr;

// Decimal number: blanks, an optional sign, digits up to the first other character.
std::int64_t drop_file_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');  // wraps; low bits kept
        ++i;
    }
    if (negative) value = 0 - value;
    return static_cast<std::int64_t>(value);
}

namespace drop_format {

// Proper case through capitalise_name.
std::string proper(const std::string& s) {
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    capitalise_name(buf.data());
    return std::string(buf.data());
}

// Case-insensitive "text ends with suffix".
bool ends_with_nocase(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size()) return false;
    std::string_view end = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(end[i])) !=
            std::toupper(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

// Case-insensitive "text starts with prefix".
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    return ends_with_nocase(text.substr(0, prefix.size()), prefix);
}

// The port a port line names, 0 for COM1: "COM" and a number (any case, a
// colon or not: "COM1", "COM1:", "COM12") or the number alone ("1"), as the
// formats' writers have it. COM0, 0, a negative number and a line without one
// name no port (-1): a local session.
std::int16_t port_from_line(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    line.remove_prefix(i);
    if (starts_with_nocase(line, "COM")) line.remove_prefix(3);
    std::size_t digit = line.find_first_not_of("+-");
    if (digit == std::string_view::npos || digit > 1 || line[digit] < '0' || line[digit] > '9') return -1;
    std::int64_t number = drop_file_number(line);
    if (number < 1) return -1;
    return static_cast<std::int16_t>(std::min<std::int64_t>(number, INT16_MAX) - 1);
}

}  // namespace drop_format
