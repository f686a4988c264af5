// What several end-to-end tests share beside the caller's terminal: reading a
// file back, votaria-admin run as the sysop runs it, and the door's clocks
// sped up under libfaketime where a test needs whole minutes of the door's.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/caller_terminal.h"

// Every byte of a file ("" when missing).
std::string e2e_read_file(const std::string& path);

// Starts votaria-admin with args in dir, its standard output and error going
// to admin.out and admin.err beside dir. With a file size limit, the kernel
// kills it (SIGXFSZ) in the middle of the first write that passes that size.
pid_t e2e_start_admin(const std::string& dir, std::vector<std::string> args,
                      rlim_t file_size_limit = RLIM_INFINITY);
// Runs votaria-admin with args in dir to its end: its exit status and
// output. A run that has not ended after 10 s of real time is killed and
// reported as -1: tests look for hangs, and a hang cannot be seen on the
// replaceable clock of another process.
E2eRun e2e_run_admin(const std::string& dir, std::vector<std::string> args);

// Types a key as the caller every 200 ms until the screen shows text or bound
// has passed, so that no inactivity time-out can end the call meanwhile.
void e2e_keep_typing_until(CallerTerminal& t, std::string_view text, std::chrono::milliseconds bound);

// How many times as fast the door's clocks run under e2e_fast_clock_env.
constexpr int kE2eClockSpeedUp = 10;
// libfaketime's library ("" when it is not installed).
std::string e2e_faketime_library();
// The environment that preloads libfaketime into the door; a door built with
// AddressSanitizer is told to accept a library loaded before its runtime.
std::vector<std::string> e2e_faketime_env();
// The environment that runs the door's clocks kE2eClockSpeedUp times as fast
// under libfaketime: the monotonic clock, the wall clock and the time-outs of
// the door's own polls and sleeps alike, so a minute of the door's passes in 6 s.
std::vector<std::string> e2e_fast_clock_env();
