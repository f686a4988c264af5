// The booth's optional extensions, switched on by keyword lines that follow
// the name-selector line of sysop.cfg (the sixth line in the customary
// layout), where the settings' reader never looks: "Extensions on",
// "NotVotedMarks on", "ResultBars on", "YourVoteMarks on". All are off unless
// a line says so.
#pragma once

#include <string_view>

#include "booth/store/store_support.h"

// The extension switches.
struct ExtensionSettings {
    bool extensions = false;       // closing questions, results visibility; the others need it
    bool not_voted_marks = false;  // marks and a count of the questions the caller has not voted on
    bool result_bars = false;      // a bar beside each result
    bool your_vote_marks = false;  // "(your vote)" beside the caller's own response
};

// Reads the keyword lines of sysop.cfg into out; out keeps what it holds when
// the file cannot be read.
BoothFile load_extension_settings(ExtensionSettings& out);
// Parses the keyword lines of a sysop.cfg's text. Keywords and the values
// "on"/"off" (also "yes"/"no", "1"/"0") are compared without regard to case;
// an unknown keyword or value is ignored. Without a whole settings part
// before them (name, reserved line, three numbers, selector) nothing is read.
void parse_extension_settings(std::string_view text, ExtensionSettings& out);
