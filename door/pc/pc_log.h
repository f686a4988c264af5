// The platform side of a log file that every node appends to: one line is one
// write() on a descriptor opened with O_APPEND, so lines of several processes
// never mix, and the local date and time that starts each line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends line (its line end included) to the file at path with a single
// write(), creating the file (mode 0666 less the umask) when missing and never
// through a symbolic link. False with errno set when nothing or only part of
// the line was written; a part is cut off again, so a line is whole or absent.
bool pc_append_line(const std::string& path, std::string_view line);

// "YYYY-MM-DD HH:MM:SS" of a calendar second in local time.
std::string pc_local_stamp(std::int64_t seconds);
// The calendar second of "YYYY-MM-DD HH:MM" in local time; false for any
// other shape or a date that does not exist (2027-02-30, 24:00).
bool pc_parse_local_minute(std::string_view text, std::int64_t* seconds);

// The absolute form of a path, against the working directory of now, so a
// later change of directory does not move the file.
std::string pc_absolute_path(const std::string& path);
