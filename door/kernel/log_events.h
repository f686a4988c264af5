// Hook points for an optional log component (door/kernel/log_file.h fills
// them), the texts and the file name it uses, and the hook through which the
// program above the runtime logs events of its own.
#pragma once

#include <array>
#include <cstdint>

// Event numbers the runtime itself announces.
inline constexpr std::uint16_t kLogEventShellStart = 6;
inline constexpr std::uint16_t kLogEventShellEnd = 7;
inline constexpr std::uint16_t kLogEventChatStart = 9;
inline constexpr std::uint16_t kLogEventChatEnd = 10;

// The default text of every event, indexed by event number.
inline constexpr std::array<const char*, 14> kLogDefaultTexts = {
    "Carrier lost, exiting door",
    "System operator terminating call, exiting door",
    "User's time limit expired, exiting door",
    "User keyboard inactivity time limit exceeded, exiting door",
    "System operator returning user to BBS, exiting door",
    "Exiting door with errorlevel %d",
    "Invoking operating system shell",
    "Returning from operating system shell",
    "User paging system operator",
    "Entering sysop chat mode",
    "Terminating sysop chat mode",
    "%s entering door",
    "Reason for chat: %s",
    "Exiting door",
};

// The log file name a component would use when none is configured.
inline constexpr const char* kLogDefaultFileName = "DOOR.LOG";

// Gives every still-empty log text its default and an empty log_file_name "DOOR.LOG".
void log_fill_defaults();
// Calls log_open_hook when set (last step of start-up).
void log_open();
// Calls log_event_hook with the event when set.
void log_event(std::uint16_t event_number);
// Calls log_close_hook with the errorlevel when set.
void log_close(std::uint8_t errorlevel);
// Calls log_problem_hook with the text of a problem when set.
void log_problem(const char* text);

// Why the program above the runtime ends the session ("caller quit"), for the
// exit line; null: only the kernel's reason, when there is one, is named.
extern const char* log_exit_note;

// Hook for a line of the program's own (a vote, a file error); null when no log is kept.
extern void (*log_text_hook)(const char* text);
// Calls log_text_hook with the text when set.
void log_text(const char* text);
