// The end of a door session: time bookkeeping, the drop file written back, the
// line hung up when asked, the local screen handed back, the port closed and
// the process ended with the errorlevel the BBS's batch file reads.
#pragma once

#include <cstdint>
#include <string>

// Why the session ends, as the kernel and the exit handler name it.
enum DoorExitReason : std::uint8_t {
    kExitStartupFailure = 1,
    kExitCarrierLost = 2,
    kExitSysopHangup = 3,
    kExitTimeUp = 4,
    kExitInactivity = 5,
    kExitSysopDrop = 6,
    kExitWithoutDoorExit = 7,
};

// The errorlevel for an exit reason: errorlevels[reason - 1] when
// custom_errorlevels is set, otherwise reason - 1.
std::uint8_t door_exit_errorlevel(std::uint8_t reason);
// True for the reasons that hang up the line (sysop hang-up, inactivity).
bool door_exit_reason_hangs_up(std::uint8_t reason);

// Ends the session and, unless exit_returns is set or the process-exit handler
// is running, the process with the errorlevel.
void door_exit(std::uint8_t errorlevel, bool hang_up);

// The process-exit handler start-up registers: ends a running session as a
// program that never called door_exit (no hang-up).
void door_exit_handler();

// True while door_exit runs (a nested call returns at once).
extern std::uint8_t exit_in_progress;
// Set by the process-exit handler so door_exit does not end the process again.
extern std::uint8_t exiting_from_handler;
