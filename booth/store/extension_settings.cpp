// The extension keywords of sysop.cfg. The settings part is walked the way
// its reader reads it (two lines, three numbers and a word), so that keyword
// lines begin only where that reader has stopped for good.
#include "booth/store/extension_settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

#include "booth/store/sysop_settings.h"
#include "door/pc/pc_files.h"

namespace {

// True for the blanks and line ends between words.
bool blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Lower-case copy.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The first two blank-separated words of a line.
void split(std::string_view line, std::string& keyword, std::string& value) {
    std::size_t i = 0;
    auto next = [&](std::string& out) {
        while (i < line.size() && blank(line[i])) ++i;
        const std::size_t from = i;
        while (i < line.size() && !blank(line[i])) ++i;
        out = lower(line.substr(from, i - from));
    };
    next(keyword);
    next(value);
}

}  // namespace

// Skips the settings part, then reads one keyword and value per line.
void parse_extension_settings(std::string_view raw, ExtensionSettings& out) {
    const std::string text = pc_text_mode(raw);
    std::size_t at = sysop_settings_end(text);
    if (at == std::string::npos) return;
    // The rest of the selector's line is not a keyword line.
    while (at < text.size() && text[at++] != '\n') {
    }
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string keyword, value;
        split(std::string_view(text).substr(at, end - at), keyword, value);
        at = end + 1;
        bool on = false;
        if (value == "on" || value == "yes" || value == "1") on = true;
        else if (value != "off" && value != "no" && value != "0") continue;
        if (keyword == "extensions") out.extensions = on;
        else if (keyword == "notvotedmarks") out.not_voted_marks = on;
        else if (keyword == "resultbars") out.result_bars = on;
        else if (keyword == "yourvotemarks") out.your_vote_marks = on;
    }
}

// Reads the whole file, then parses it.
BoothFile load_extension_settings(ExtensionSettings& out) {
    std::string raw;
    if (!pc_read_file(pc_resolve_name(kSysopSettingsFile), raw)) {
        const int error = errno;
        return booth_file_fail(error == ENOENT ? BoothFile::missing : BoothFile::cannot_read, kSysopSettingsFile,
                               error);
    }
    parse_extension_settings(raw, out);
    return BoothFile::ok;
}
