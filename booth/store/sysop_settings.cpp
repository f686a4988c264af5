// sysop.cfg: the booth's own settings. Read in text mode as a line-oriented
// reader would: line 1 is the BBS name (80 characters at most, the rest of a
// longer line being line 2), line 2 a reserved text (40 at most), then four
// blank-separated tokens: a reserved number, the two security levels and the
// name selector. Numbers take an automatic base (0x hex, leading 0 octal).
#include "booth/store/sysop_settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "door/pc/pc_files.h"

namespace {

// A cursor over the file's text, read like a C text stream.
struct Reader {
    std::string_view text;
    std::size_t at = 0;

    // Reads a line of at most max characters (the line end is consumed only
    // when it fits); false at end of file.
    bool line(char* out, std::size_t max) {
        if (at >= text.size()) return false;
        std::size_t n = 0;
        while (n < max && at < text.size()) {
            const char c = text[at++];
            if (c == '\n') break;
            out[n++] = c;
        }
        out[n] = '\0';
        return true;
    }

    void skip_blanks() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }

    // Reads a whole number with automatic base; false when none is there.
    bool number(long& value) {
        skip_blanks();
        if (at >= text.size()) return false;
        const std::string rest(text.substr(at, 64));
        char* end = nullptr;
        value = std::strtol(rest.c_str(), &end, 0);
        if (end == rest.c_str()) return false;
        at += static_cast<std::size_t>(end - rest.c_str());
        return true;
    }

    // Reads a word of non-blank characters; false at end of file.
    bool word(std::string& out) {
        skip_blanks();
        if (at >= text.size()) return false;
        const std::size_t from = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        out.assign(text.substr(from, at - from));
        return true;
    }
};

// Reads the values of text (already in text mode) in file order into out; the
// first value that cannot be read and every one after it keep what out holds.
// Where the settings part ends, or npos when it is not whole.
std::size_t read_settings(std::string_view cooked, SysopSettings& out) {
    constexpr std::size_t kNotWhole = std::string_view::npos;
    Reader in{cooked};
    char name[81];
    if (!in.line(name, 80)) return kNotWhole;
    std::memcpy(out.bbs_name, name, sizeof out.bbs_name);
    char reserved_text[41];
    if (!in.line(reserved_text, 40)) return kNotWhole;
    long value = 0;
    if (!in.number(value)) return kNotWhole;  // reserved number
    if (!in.number(value)) return kNotWhole;
    out.sysop_editor_security = static_cast<std::uint16_t>(static_cast<unsigned long>(value));
    if (!in.number(value)) return kNotWhole;
    out.add_question_security = static_cast<std::uint16_t>(static_cast<unsigned long>(value));
    std::string selector;
    if (!in.word(selector)) return kNotWhole;
    // A word of more than one character is neither "A" nor "R".
    out.name_selector = selector.size() == 1 ? selector[0] : '\0';
    return in.at;
}

}  // namespace

void parse_sysop_settings(std::string_view text, SysopSettings& out) {
    read_settings(pc_text_mode(text), out);
}

std::size_t sysop_settings_end(std::string_view cooked) {
    SysopSettings scratch{};
    return read_settings(cooked, scratch);
}

// Reads the whole file first, so a read error leaves the settings untouched.
BoothFile load_sysop_settings(SysopSettings& out, std::string* text) {
    std::string raw;
    if (text != nullptr) text->clear();
    if (!pc_read_file(pc_resolve_name(kSysopSettingsFile), raw)) {
        const int error = errno;
        return booth_file_fail(error == ENOENT ? BoothFile::missing : BoothFile::cannot_read, kSysopSettingsFile,
                               error);
    }
    parse_sysop_settings(raw, out);
    if (text != nullptr) *text = std::move(raw);
    return BoothFile::ok;
}
