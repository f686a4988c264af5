// The problems of a session's end (a drop file not written back), told to the
// log hook at once and to the sysop on standard error once the local screen
// is given back.
#pragma once

#include <string>

// Reports a problem of the session's end: to the log hook at once, and as
// "<program_name>: <text>" on standard error (held while door_exit has the
// local screen), unless standard error is the caller's line.
void door_exit_report(const std::string& text);

// Holds the standard-error reports from now until exit_report_flush.
void exit_report_hold();

// Writes the held reports and stops holding.
void exit_report_flush();
