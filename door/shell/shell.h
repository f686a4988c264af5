// Running a program for the sysop in the middle of a session: the screen is
// saved and restored, the caller's line released and taken back, the time in
// the program not charged while it is the sysop's shell, and the caller's
// keystrokes typed meanwhile discarded. No memory is swapped on this platform.
#pragma once

#include <cstdint>
#include <string>

// Error numbers of the last failed door_spawn.
inline constexpr int kSpawnErrorNotFound = 2;
inline constexpr int kSpawnErrorAccess = 5;    // also: no swap store
inline constexpr int kSpawnErrorNoMemory = 8;
inline constexpr int kSpawnErrorBadMode = 19;
inline constexpr int kSpawnErrorTooLong = 20;
inline constexpr int kSpawnErrorNoExec = 21;   // not a program that can be run

// The error number for an operating-system error of the run.
int spawn_error_from_errno(int err);

// The process-wide error variable of door_spawn.
extern int shell_spawn_error;
// The system's error behind the last failed door_spawn (ENOENT for a program
// that was not found), 0 after a run.
extern int shell_spawn_os_error;
// Kept for the swap settings' sake: never used on this platform.
extern std::uint8_t ems_state;
extern std::uint16_t swap_file_number;

// Runs program (mode 0: wait for it) with args (null-terminated list, or null)
// and env (null-terminated "NAME=value" list, or null for the door's own).
// Returns its exit code, or -1 with shell_spawn_error set.
std::int16_t door_spawn(int mode, const char* program, const char* const* args, const char* const* env);

// Finds program as door_spawn does: the path itself, then PATH when it has no
// directory part. Returns the path found, or "" when none.
std::string shell_find_program(const std::string& program);

// How long the sysop sees that the shell could not be run.
inline constexpr std::uint32_t kShellFailureNoticeMs = 3000;

// The sysop's shell: door_spawn of the command processor with no arguments and
// the door's environment. When it cannot be run the sysop is told on the local
// screen ("Unable to run <program>: <why>", for kShellFailureNoticeMs, not
// charged to the caller) and the log hook hears it; the result is door_spawn's.
std::int16_t door_sysop_shell(const char* program);

// The notice for a command processor door_spawn could not run, from
// shell_spawn_os_error, cut to one line of a message box.
std::string shell_failure_text(const char* program);
