// Colours, cursor and formatted print. A PC attribute becomes the shortest
// ANSI select-graphic-rendition sequence that reaches it from the caller's
// current colour, or an AVATAR attribute code; door_printf reads colour
// phrases between colour-code characters.
#include "door/term/colour.h"

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "door/local/console.h"
#include "door/ground/door_control.h"
#include "door/term/output.h"
#include "door/term/term_services.h"

namespace {

constexpr std::uint8_t kBlink = 0x80;
constexpr std::uint8_t kBright = 0x08;

// PC colour number to ANSI colour number (blue/red and cyan/brown swapped).
constexpr std::array<int, 8> kPcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};

// Colour-word slots 0-11 and what each one does in a phrase.
enum class WordKind { colour, bright, flashing };
struct WordMeaning {
    WordKind kind;
    std::uint8_t colour;
};
constexpr std::array<WordMeaning, 12> kWordMeanings{{
    {WordKind::colour, 0}, {WordKind::colour, 1}, {WordKind::colour, 2}, {WordKind::colour, 3},
    {WordKind::colour, 4}, {WordKind::colour, 5}, {WordKind::colour, 6}, {WordKind::colour, 7},
    {WordKind::colour, 6}, {WordKind::colour, 7}, {WordKind::bright, 0}, {WordKind::flashing, 0},
}};

constexpr std::size_t kWordLimit = 39;
constexpr std::size_t kPrintfBuffer = 512;

// Whether the caller's terminal takes AVATAR codes, and ANSI ones.
bool avatar_terminal() { return door_control.user_avatar != 0; }
bool ansi_terminal() { return door_control.user_ansi != 0; }

// The colour-code character; a control block never set up falls back to the backquote.
char code_char() {
    return door_control.colour_code_char != 0 ? static_cast<char>(door_control.colour_code_char) : '`';
}

// Appends ";n" (or "n" right after the bracket) to an SGR sequence under construction.
void add_parameter(std::string& sequence, int value) {
    if (sequence.size() > 2) sequence += ';';
    sequence += std::to_string(value);
}

// Parses a colour phrase; with stop_at_code it also ends at the colour-code character.
std::uint8_t parse_phrase(const char* text, bool stop_at_code, const char** stopped_at) {
    std::uint8_t attribute = 0x07;
    bool foreground_next = true;
    const char stop = code_char();
    const char* p = text;
    auto ends_phrase = [&](char c) { return c == '\0' || (stop_at_code && c == stop); };
    while (p != nullptr) {
        while (*p == ' ' || *p == '\t') ++p;
        if (ends_phrase(*p)) break;
        std::array<char, kWordLimit + 1> word{};
        std::size_t length = 0;
        while (!ends_phrase(*p) && *p != ' ' && *p != '\t') {
            if (length < kWordLimit) word[length++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
            ++p;
        }
        std::string_view w(word.data(), length);
        for (std::size_t slot = 0; slot < kWordMeanings.size(); ++slot) {
            const char* name = door_control.colour_names[slot];
            if (w != std::string_view(name, field_length(door_control.colour_names[slot]))) continue;
            const WordMeaning& meaning = kWordMeanings[slot];
            switch (meaning.kind) {
            case WordKind::colour:
                if (foreground_next) {
                    attribute = static_cast<std::uint8_t>((attribute & ~0x07) | meaning.colour);
                    foreground_next = false;
                } else {
                    attribute = static_cast<std::uint8_t>((attribute & ~0x70) | (meaning.colour << 4));
                }
                break;
            case WordKind::bright: attribute |= kBright; break;
            case WordKind::flashing: attribute |= kBlink; break;
            }
            break;
        }
    }
    if (stopped_at != nullptr) *stopped_at = p;
    return attribute;
}

// Where a conversion that starts at format[0] == '%' ends (one past its
// conversion character), or nullptr when the characters after the percent sign
// begin no conversion.
const char* conversion_end(const char* format) {
    const char* p = format + 1;
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
    if (*p == '*') {
        ++p;
    } else {
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
        } else {
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        }
    }
    while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) ++p;
    if (*p == '\0' || std::strchr("diouxXeEfFgGaAcspn%", *p) == nullptr) return nullptr;
    return p + 1;
}

// Formats into out (cut to its size) with the rule that a percent sign that
// begins no conversion is copied, with the rest of the format, as it stands.
void format_text(std::array<char, kPrintfBuffer>& out, const char* format, va_list args) {
    const char* bad = nullptr;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            ++p;
            continue;
        }
        const char* end = conversion_end(p);
        if (end == nullptr) {
            bad = p;
            break;
        }
        p = end;
    }
    if (bad == nullptr) {
        std::vsnprintf(out.data(), out.size(), format, args);
        return;
    }
    std::string head(format, static_cast<std::size_t>(bad - format));
    int written = std::vsnprintf(out.data(), out.size(), head.c_str(), args);
    std::size_t used = written < 0 ? 0 : static_cast<std::size_t>(written);
    if (used >= out.size()) return;  // already cut at 511
    std::size_t room = out.size() - 1 - used;
    std::size_t tail = std::strlen(bad);
    if (tail > room) tail = room;
    std::memcpy(out.data() + used, bad, tail);
    out[used + tail] = '\0';
}

}  // namespace

// Changes the colour: AVATAR gets 16h 01h attr, ANSI the full or the short SGR
// form, a plain-text terminal nothing (error 2).
void door_set_attrib(std::int16_t attribute) {
    term_start_session();
    if (attribute == -1) return;
    const std::uint8_t target = static_cast<std::uint8_t>(attribute);
    const std::int16_t current = door_control.current_attribute;
    if (avatar_terminal()) {
        if (target == current) return;
        door_control.current_attribute = target;
        console_set_attribute(target);
        const char code[3] = {0x16, 0x01, static_cast<char>(target)};
        door_disp(code, 3, false);
        return;
    }
    if (!ansi_terminal()) {
        door_control.error_code = kDoorErrorNoTerminal;
        return;
    }
    std::string sequence = "\x1b[";
    const std::uint8_t was = static_cast<std::uint8_t>(current);
    const bool full = current == -1 || ((was & kBlink) && !(target & kBlink)) ||
                      ((was & kBright) && !(target & kBright));
    if (full) {
        add_parameter(sequence, 0);
        if (target & kBlink) add_parameter(sequence, 5);
        if (target & kBright) add_parameter(sequence, 1);
        add_parameter(sequence, 30 + kPcToAnsi[target & 0x07]);
        add_parameter(sequence, 40 + kPcToAnsi[(target >> 4) & 0x07]);
    } else {
        if ((was ^ target) & kBlink) add_parameter(sequence, 5);
        if ((was ^ target) & kBright) add_parameter(sequence, 1);
        if ((was ^ target) & 0x07) add_parameter(sequence, 30 + kPcToAnsi[target & 0x07]);
        if ((was ^ target) & 0x70) add_parameter(sequence, 40 + kPcToAnsi[(target >> 4) & 0x07]);
    }
    if (sequence.size() > 2) {
        sequence += 'm';
        door_disp(sequence.data(), static_cast<std::uint16_t>(sequence.size()), false);
    }
    door_control.current_attribute = target;
    console_set_attribute(target);
}

void door_set_colour(int foreground, int background) {
    door_set_attrib(static_cast<std::int16_t>(foreground + 16 * background));
}

// Moves the caller's cursor and the local one; no upper bound is checked.
void door_set_cursor(int row, int column) {
    term_start_session();
    if (row < 1 || column < 1) {
        door_control.error_code = kDoorErrorInvalidArgument;
        return;
    }
    // The console limits the cursor to its window; larger values only need to stay in a byte.
    const auto local_column = static_cast<std::uint8_t>(column > 255 ? 255 : column);
    const auto local_row = static_cast<std::uint8_t>(row > 255 ? 255 : row);
    if (avatar_terminal()) {
        console_goto(local_column, local_row);
        const char code[4] = {0x16, 0x08, static_cast<char>(row), static_cast<char>(column)};
        door_disp(code, 4, false);
        return;
    }
    if (!ansi_terminal()) {
        door_control.error_code = kDoorErrorNoTerminal;
        return;
    }
    char sequence[32];
    int n = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
    door_disp(sequence, static_cast<std::uint16_t>(n), false);
    console_goto(local_column, local_row);
}

// Parses a colour phrase that ends at the end of the text.
std::uint8_t colour_from_name(const char* text, const char** stopped_at) {
    if (text == nullptr) {
        if (stopped_at != nullptr) *stopped_at = nullptr;
        return 0x07;
    }
    return parse_phrase(text, false, stopped_at);
}

// Formats into the 512-byte buffer and shows the result, acting on colour phrases.
void door_printf(const char* format, ...) {
    term_start_session();
    if (format == nullptr) return;
    static std::array<char, kPrintfBuffer> buffer;
    va_list args;
    va_start(args, format);
    format_text(buffer, format, args);
    va_end(args);

    const char code = code_char();
    const char* text = buffer.data();
    if (std::strchr(text, code) == nullptr) {
        door_disp_str(text);
        return;
    }
    const char* run = text;
    const char* p = text;
    for (;;) {
        if (*p == '\0') {
            door_disp(run, static_cast<std::uint16_t>(p - run), true);
            return;
        }
        if (*p != code) {
            ++p;
            continue;
        }
        door_disp(run, static_cast<std::uint16_t>(p - run), true);
        ++p;
        if (*p == '\0') return;
        const char* end = nullptr;
        std::uint8_t attribute = parse_phrase(p, true, &end);
        door_set_attrib(attribute);
        if (*end == '\0') return;
        p = end + 1;
        if (*p == '\0') return;
        run = p;
    }
}
