// Processes: running a program in the foreground of the sysop's terminal,
// the process-exit handler, the termination signals and the process exit.
#pragma once

#include <cstdint>

// Runs path with argv/envp (null-terminated) on the sysop's terminal and waits
// for it: curses is left before and taken back after, descriptors 3 and up are
// not inherited, terminal signals reach the program only. Returns 0 with its
// exit status in *exit_code (128 + signal when killed), or the errno of the
// failure (ENOENT when the program could not be found by exec).
int pc_run_program(const char* path, char* const argv[], char* const envp[], int* exit_code);

// True when path names an existing regular file.
bool pc_is_program_file(const char* path);

// The door's own environment, for passing on.
char** pc_environment();

// Registers fn to run at normal process exit; once per process, false on failure.
bool pc_register_exit_handler(void (*fn)());

// Installs the SIGHUP and SIGTERM/SIGINT/SIGQUIT handlers (they only note the
// signal) and ignores SIGTSTP, SIGTTOU and SIGTTIN.
bool pc_install_signal_handlers();
// A descriptor that becomes readable when SIGTERM or SIGHUP arrives (the
// platform's wait watches it), -1 before the handlers are installed.
int pc_signal_fd();
// Empties it after a wake-up.
void pc_signal_drain();

// The line has gone (SIGHUP seen).
bool pc_hangup_signalled();
// The BBS asked the door to end (SIGTERM, SIGINT or SIGQUIT seen).
bool pc_terminate_signalled();
// Forgets the noted signals (a new session, tests).
void pc_clear_signals();

// Closes every descriptor but standard input, output and error and the keep_count
// numbers in keep: what the BBS left open (its listening socket, its node lock)
// must not reach the door's session or the programs it runs.
void pc_close_inherited_descriptors(const int* keep, int keep_count);

// Ends the process through the normal exit (exit-time handlers run).
[[noreturn]] void pc_exit_process(int status);
// Ends the process at once with status after flushing standard output; for
// exit-time handlers, from which calling exit again is undefined.
[[noreturn]] void pc_exit_now(int status);
