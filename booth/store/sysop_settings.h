// sysop.cfg: the booth's own settings (BBS name, the security levels of the
// sysop editor and of question creation, alias or real name), read from the
// file and parsed. The booth keeps the settings it runs with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "booth/store/store_support.h"

// The settings, with their defaults.
struct SysopSettings {
    char bbs_name[81] = {};
    std::uint16_t sysop_editor_security = 200;
    std::uint16_t add_question_security = 0;
    char name_selector = 0;   // 'A' alias, 'R' real name, anything else: no display name
};

inline constexpr const char* kSysopSettingsFile = "sysop.cfg";

// Reads sysop.cfg (its name matched without regard to case) into out; when it
// cannot be opened or read out keeps what it holds. text, when given, receives
// the file as read (empty when it could not be), for the other readers of it.
BoothFile load_sysop_settings(SysopSettings& out, std::string* text = nullptr);
// Parses the text of a sysop.cfg (carriage returns before line feeds already dropped
// or not) into out, keeping defaults from the first value that cannot be read.
void parse_sysop_settings(std::string_view text, SysopSettings& out);
// Where the settings part of text (already read in text mode) ends, just
// after the name selector; npos when the part is not whole.
std::size_t sysop_settings_end(std::string_view cooked);
