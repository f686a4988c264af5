// The text drop-file formats' shared parts, private to the drop-file files:
// the line reader with fgets' limits, the kept lines, the rewrite's line
// writer, the field helpers every reader uses and each family's reader and
// rewrite. It stands below drop_file.cpp, which holds the table of formats.
#pragma once

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "door/ground/door_control.h"

// Number and size of the lines kept for the rewrite (each filled with a limit of 80).
inline constexpr std::size_t kKeptLineCount = 25;
inline constexpr std::size_t kKeptLineSize = 81;
extern char (*kept_lines)[kKeptLineSize];     // kKeptLineCount lines, or nullptr

// Parses a decimal number the way drop files are read: blanks, sign, digits.
std::int64_t drop_file_number(std::string_view text);

// drop_file_type of a DOOR32.SYS (not rewritten at exit: no BBS reads it back).
inline constexpr std::uint8_t kDropTypeDoor32 = 12;

// What a DOOR32.SYS said about the line: comm type 0 local or standard
// input/output, 1 serial, 2 telnet (-1: no DOOR32.SYS read), and the line 2
// handle as it is to be used (-1: standard input/output).
extern int drop_file_door32_comm_type;
extern std::int32_t drop_file_door32_handle;

// What the families read that the session uses later.
extern std::uint8_t door_sys_line5_form;      // 0 number, 1 contained N, 2 contained Y
extern std::uint8_t chain_sysop_flag;
extern std::uint8_t chain_cosysop_flag;

namespace drop_format {

// The lines of a file read in text mode, handed out with fgets' limits.
class LineSource {
public:
    explicit LineSource(std::string_view text) : text_(text) {}

    // Reads at most limit - 1 bytes, stopping after a line feed (kept); false at end of file.
    bool read_line(std::string& out, std::size_t limit) {
        out.clear();
        if (pos_ >= text_.size() || limit < 2) return false;
        std::size_t max = limit - 1;
        while (pos_ < text_.size() && out.size() < max) {
            char c = text_[pos_++];
            out.push_back(c);
            if (c == '\n') break;
        }
        return true;
    }

    // True when nothing but blanks and line ends is left.
    bool rest_is_blank() const {
        for (std::size_t i = pos_; i < text_.size(); ++i)
            if (text_[i] != '\n' && text_[i] != ' ' && text_[i] != '\t' && text_[i] != '\r') return false;
        return true;
    }

    // Where reading stands in the text.
    std::size_t position() const { return pos_; }

    // Lines of the text up to at, a line begun there counted whole.
    std::size_t lines_through(std::size_t at) const {
        if (at > text_.size()) at = text_.size();
        std::size_t lines = 0;
        for (std::size_t i = 0; i < at; ++i)
            if (text_[i] == '\n') ++lines;
        if (at > 0 && text_[at - 1] != '\n') ++lines;
        return lines;
    }

    // Skips up to and including the next line feed.
    void skip_rest_of_line() {
        while (pos_ < text_.size()) {
            if (text_[pos_++] == '\n') break;
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Byte limit of a field line, and of a line kept for the rewrite.
inline constexpr std::size_t kMainLimit = 255;
inline constexpr std::size_t kKeptLimit = 80;

// Reading state of one file: its lines and the next kept-line slot.
struct Reader {
    LineSource src;
    std::size_t kept_next = 0;
    std::string line;
    // Where the lines the short DOOR.SYS rewrite writes end (the reader reads on).
    std::size_t rewrite_end = std::string::npos;

    explicit Reader(std::string_view text) : src(text) {}

    // Next line with the main limit into `line`; false when the file ended.
    bool next() { return src.read_line(line, kMainLimit); }
    // Next line with a field's own limit.
    bool next(std::size_t limit) { return src.read_line(line, limit); }

    // Reads the next line into a kept-line slot; false when the file ended
    // (the slot is then left empty).
    bool keep() {
        bool ok = src.read_line(line, kKeptLimit);
        if (!ok) line.clear();
        if (kept_lines && kept_next < kKeptLineCount) {
            set_field(kept_lines[kept_next], line);
            ++kept_next;
        }
        return ok;
    }
    // Reads n lines into kept-line slots; false when the file ended first.
    bool keep(int n) {
        for (int i = 0; i < n; ++i)
            if (!keep()) return false;
        return true;
    }
    // The slot filled by the last keep().
    char* last_kept() {
        if (!kept_lines || kept_next == 0) return nullptr;
        return kept_lines[kept_next - 1];
    }
};

// The lines of a rewrite, with the kept lines handed out in slot order.
struct Writer {
    std::string out;
    std::size_t kept_next = 0;

    // A line of text.
    void text(std::string_view s) { out.append(s); out.push_back('\n'); }
    // A line holding a decimal number.
    void number(long long v) { out.append(std::to_string(v)); out.push_back('\n'); }
    // The next kept line, byte for byte with its own line end.
    void kept() {
        if (kept_lines && kept_next < kKeptLineCount)
            out.append(kept_lines[kept_next], strnlen(kept_lines[kept_next], kKeptLineSize));
        ++kept_next;
    }
    // The next n kept lines.
    void kept(int n) {
        for (int i = 0; i < n; ++i) kept();
    }
    // Passes over a kept slot whose line the rewrite writes anew.
    void skip_kept() { ++kept_next; }
};

// ---- Field helpers. ----

// Text up to the first NUL (a line may carry binary junk).
inline std::string_view c_text(const std::string& s) { return std::string_view(s.c_str()); }

// One trailing line feed removed.
inline std::string line_end_removed(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The text ended after its first n characters.
inline std::string cut(std::string s, std::size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// Upper-cased copy.
inline std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A true/false line: true when its first character, upper-cased, is T.
inline std::uint8_t truth(const std::string& line) {
    return !line.empty() && std::toupper(static_cast<unsigned char>(line[0])) == 'T' ? 1 : 0;
}

// First character of a line, or 0 when the line is empty or only a line end.
inline std::uint8_t first_char(const std::string& line) {
    if (line.empty() || line[0] == '\n') return 0;
    return static_cast<std::uint8_t>(line[0]);
}

// Low 16 / 32 / 8 bits of a parsed number.
inline std::uint16_t number16(const std::string& s) { return static_cast<std::uint16_t>(drop_file_number(s)); }
inline std::int16_t i16(const std::string& s) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(drop_file_number(s)));
}
inline std::uint32_t number32(const std::string& s) { return static_cast<std::uint32_t>(drop_file_number(s)); }
inline std::uint8_t number8(const std::string& s) { return static_cast<std::uint8_t>(drop_file_number(s)); }
// The BBS's user number whole; 0 (none) when it is not a positive 32-bit number.
inline std::uint32_t user_number(const std::string& s) {
    const std::int64_t n = drop_file_number(s);
    return n > 0 && n <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(n) : 0;
}

// The text of a field.
template <std::size_t N>
std::string_view field(const char (&f)[N]) { return std::string_view(f, field_length(f)); }

// Upper-cases a field in place.
template <std::size_t N>
void upper_in_place(char (&f)[N]) {
    for (std::size_t i = 0; i < N && f[i]; ++i)
        f[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i])));
}

// Proper case through capitalise_name.
std::string proper(const std::string& s);
// Case-insensitive "text ends with suffix".
bool ends_with_nocase(std::string_view text, std::string_view suffix);
// Case-insensitive "text starts with prefix".
bool starts_with_nocase(std::string_view text, std::string_view prefix);
// The port a port line names, 0 for COM1; -1 (a local session) when it names none.
std::int16_t port_from_line(std::string_view line);

// ---- The formats. Each reader returns false when a required line is missing. ----

// DORINFOn.DEF; keep_type leaves drop_file_type alone (the EXITINFO.BBS companion).
bool read_dorinfo(Reader& r, bool keep_type);
// DORINFOn.DEF as a drop file of its own.
bool read_dorinfo_alone(Reader& r);
// CHAIN.TXT.
bool read_chain(Reader& r);
// CHAIN.TXT's rewrite (drop_file_type 3).
bool rewrite_chain(Writer& w, std::uint8_t type);
// DOOR.SYS, the standard form or the five-line one.
bool read_door_sys(Reader& r);
// DOOR.SYS's rewrite in the form it was read (drop_file_type 6, 7 or 10).
bool rewrite_door_sys(Writer& w, std::uint8_t type);
// SFDOORS.DAT and its sisters.
bool read_sfdoors(Reader& r);
// The SFDOORS.DAT form's rewrite (drop_file_type 4).
bool rewrite_sfdoors(Writer& w, std::uint8_t type);
// CALLINFO.BBS.
bool read_callinfo(Reader& r);
// DOOR32.SYS.
bool read_door32(Reader& r);



}  // namespace drop_format
