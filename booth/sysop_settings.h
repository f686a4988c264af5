// sysop.cfg: the booth's own settings (BBS name, the security levels of the
// sysop editor and of question creation, alias or real name).
#pragma once

#include <cstdint>
#include <string_view>

// The settings, with their defaults.
struct SysopSettings {
    char bbs_name[81] = {};
    std::uint16_t sysop_editor_security = 200;
    std::uint16_t add_question_security = 0;
    char name_selector = 0;   // 'A' alias, 'R' real name, anything else: no display name
};

inline constexpr const char* kSysopSettingsFile = "sysop.cfg";

// The booth's settings as read at start.
extern SysopSettings settings;

// Reads sysop.cfg into settings; 0 when read, 1 when it could not be opened
// (after "Cannot open Sysop.cfg file" and a key).
int read_sysop_settings();
// Parses the text of a sysop.cfg (carriage returns before line feeds already dropped
// or not) into out, keeping defaults from the first value that cannot be read.
void parse_sysop_settings(std::string_view text, SysopSettings& out);
