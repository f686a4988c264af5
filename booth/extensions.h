// The booth's opt-in extensions: closed questions, results shown only after
// voting or closing, marks for the questions a caller has not voted on, and
// result bars. Each dialogue calls in here at one point; with the extensions
// off every function below does nothing and reports "not handled", so every
// screen and every byte written is as the booth has always made them.
#pragma once

#include <cstdint>
#include <string_view>

#include "booth/store/extension_settings.h"

// The switches as read from sysop.cfg at start.
extern ExtensionSettings extension_settings;

// Reads the switches (after read_sysop_settings) and installs the store's and
// the topic list's hooks for the ones that are on.
void booth_extensions_start();
// The same from the text of sysop.cfg as read_sysop_settings read it (empty
// when it could not be read: all stay off), so start-up reads the file once.
void booth_extensions_start(std::string_view sysop_text);
// Forgets the switches and removes the hooks (the state at program start).
void booth_extensions_reset();

// True when the question in memory is closed and the extensions are on.
bool booth_question_closed();
// For a closed question in memory: says so, waits for a key and returns true.
bool booth_refuse_closed();
// Hides question n's results (in memory) from a caller who may not see them
// yet: shows why, waits for a key and returns true.
bool booth_extensions_hide_results(std::int16_t n);
// Prints response i's results line from its text (as shown, made safe):
// with the bars when they are on and fit, with "(your vote)" when it is the
// caller's choice and those marks are on; false (nothing printed) when
// neither applies.
bool booth_extensions_result_line(int i, const char* text, std::int16_t votes, int percent);
// " (your vote)" when response i is the caller's choice and the marks are on; null otherwise.
const char* booth_extensions_vote_mark(int i);
// After the welcome screen: tells a caller how many open questions wait for
// their vote (one line and a key).
void booth_extensions_greeting();
// Prints the question editor's extra line (close, results visibility).
void booth_extensions_editor_menu();
// Acts on an editor key of the extensions for question n; false when it is
// not one. *gone (when given) is set when n no longer holds the question the
// editor has (the sysop has been told; nothing was changed).
bool booth_extensions_editor_key(std::int16_t n, char key, bool* gone = nullptr);
// Gives a question being created in memory a slot 0 of zeros (no flags, no
// mark of the record held before), whatever the switches.
void booth_extensions_new_question();
