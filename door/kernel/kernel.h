// The door's supervisor: one run watches the caller's line, serves the sysop's
// keys, refreshes the status line and charges the caller's time. It runs from
// every wait and from output; a guard keeps it from nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Why the kernel ends a session; each selects an errorlevel and whether to hang up.
inline constexpr std::uint8_t kKernelReasonCarrierLost = 2;
inline constexpr std::uint8_t kKernelReasonHangup = 3;
inline constexpr std::uint8_t kKernelReasonTimeUp = 4;
inline constexpr std::uint8_t kKernelReasonInactivity = 5;
inline constexpr std::uint8_t kKernelReasonDrop = 6;
// The process was told to terminate: it ends as a program that never closed its session.
inline constexpr std::uint8_t kKernelReasonTerminated = 7;

// Kernel state.
extern bool kernel_active;                          // a run is in progress
extern std::int64_t kernel_next_minute;             // calendar second at which the next minute is charged
extern std::int64_t kernel_next_status_refresh;     // calendar second of the next status-line redraw
extern bool kernel_status_refresh_request;          // redraw the status line at the next run
extern bool kernel_inactivity_warned;               // warning shown for the current idle period
extern std::uint16_t kernel_inactivity_setting_seen;  // inactivity_timeout at the previous run
extern bool kernel_in_shell;                        // the sysop's shell is running
extern bool kernel_status_lines_enabled;            // the periodic refresh may draw
extern bool kernel_exited;                          // kernel_exit has ended the session (until kernel_init)
extern bool kernel_armed;                           // kernel_init has run for this session

// One supervising run; returns at once when a run is already in progress.
void door_kernel();
// Arms the kernel at start-up: first refresh in 3 s, first minute in 60 s.
void kernel_init();
// Ends the session for reason (2 to 6) through door_exit; returns only when door_exit does.
void kernel_exit(std::uint8_t reason);

// Asks for the status line to be redrawn at the next run.
void kernel_request_status_refresh();
// Moves the minute charge on by seconds the caller is not charged for (a
// program run or a notice the sysop reads); seconds <= 0 changes nothing.
void kernel_credit_time(std::int64_t seconds);
// The calendar second at which a run next has something to do: charge a
// minute, redraw the status line, warn of or end inactivity. 0 while the
// kernel is not armed. A waiting door may sleep until then.
std::int64_t kernel_next_deadline();
// The sysop's command processor: COMSPEC, else SHELL, else /bin/sh.
std::string kernel_shell_program();

// What the kernel calls outside its room, in one table so tests can run it
// without a start-up, a serial port or a real exit. The entries below the
// kernel start filled in; the session room installs those above it
// (door_install_services). A null entry is skipped.
struct KernelServices {
    void (*start_session)();                          // door_init when not started
    bool (*carrier)();                                // remote session: carrier present
    bool (*receive)(std::uint8_t* byte);              // one waiting received byte, without waiting
    bool (*key_poll)(std::uint16_t* code);            // one waiting local key
    bool (*local_terminal_gone)();                    // the sysop's terminal hung up
    void (*end_session)(std::uint8_t reason);         // door_exit with the reason's errorlevel and hang-up
    std::int16_t (*shell)(const char* program);       // the sysop's shell run
    void (*chat)();                                   // sysop chat
};
extern KernelServices kernel_services;

// Puts the whole table back when it goes out of scope (tests).
class KernelServicesOverride {
public:
    KernelServicesOverride() : saved_(kernel_services) {}
    ~KernelServicesOverride() { kernel_services = saved_; }
    KernelServicesOverride(const KernelServicesOverride&) = delete;
    KernelServicesOverride& operator=(const KernelServicesOverride&) = delete;

private:
    KernelServices saved_;
};

// Formats a text with one %d (and %%) for the minutes; anything else is kept
// as written. The result is cut to fit size bytes.
void kernel_format_minutes(char* out, std::size_t size, const char* format, int minutes);
