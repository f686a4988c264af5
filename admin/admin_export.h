// The booth's results for a bulletin, a script or a web page: plain text,
// a CP437 ANSI bulletin, CSV, JSON or one self-contained HTML page. Only safe
// text leaves: control bytes in stored texts become '?', CP437 becomes UTF-8
// (except in the ANSI bulletin), and CSV, JSON and HTML are quoted or escaped.
#pragma once

#include <string>
#include <vector>

enum class ExportFormat { text, ansi, csv, json, html };

// The format named by a word ("text", "ansi", "csv", "json", "html"); false for any other.
bool admin_export_format(const std::string& word, ExportFormat* format);

// The results of every whole record of question.dat's bytes, or of question
// only (1-based) when it is not 0. hide_unreleased is set when the booth's
// extensions are on: a question whose results callers may not see yet (shown
// after voting or after closing, and not closed) is then left out, its number
// going to *left_out, and a closed question is shown as closed. all (the
// sysop's --all) leaves nothing out.
// CSV cells starting with = + - @, a tab or a carriage return get a leading
// ' so that a spreadsheet shows them as text; raw leaves them for programs.
// The numbers of questions whose counts are damaged (negative, or not adding
// up to the total) go to *damaged.
std::string admin_export(const std::string& questions, ExportFormat format, int only, bool hide_unreleased = false,
                         std::vector<int>* left_out = nullptr, bool all = false, bool raw = false,
                         std::vector<int>* damaged = nullptr);

// A stored text as UTF-8 with control bytes shown as '?'.
std::string admin_safe_utf8(const char* text);
// A stored text as CP437 with control bytes shown as '?'.
std::string admin_safe_cp437(const char* text);
