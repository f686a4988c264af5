// The log component: when the configuration names a LogFileName (and
// DisableLogging is not set) it appends one line per event to that file: the
// local date and time, the node and the event's text. Every line is a single
// append, so all nodes can share one file; a log that cannot be written is
// skipped and never stops the session. Without LogFileName nothing is written.
#pragma once

#include <cstdint>
#include <string>

// Open hook: decides whether this session keeps a log, and logs the caller entering.
void log_file_open();
// Event hook: the event's text (shell, chat).
void log_file_event(std::uint16_t event_number);
// Close hook: the reason the kernel ended the session, then the errorlevel.
void log_file_close(std::uint8_t errorlevel);
// Text hook: one line of the program's own.
void log_file_text(const char* text);

// A start-up that failed: each line of its message into the configured log,
// when one is configured (the session's log is not open yet).
void log_file_start_up_failed(const std::string& text);

// True when this session writes a log (after the open hook).
bool log_file_active();
// The file lines go to ("" when no log is kept).
const std::string& log_file_path();

// A log text with its first "%s" or "%d" replaced by arg; nothing else in it
// is taken as a format, so a text of any bytes is safe.
std::string log_file_format(const char* text, const std::string& arg);
// The line written for a text: stamp, node, the text with control bytes
// shown as '?', and a line feed.
std::string log_file_line(std::int64_t seconds, std::uint16_t node, const std::string& text);
