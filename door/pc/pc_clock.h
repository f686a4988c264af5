// The door's clock and the platform's wait. Ticks are 55 ms steps of the
// monotonic clock; calendar time is seconds since the epoch. Both come through
// `pc_clock`, which tests replace with a manual clock
// (tests/support/manual_clock.h).
#pragma once

#include <cstdint>

// One tick of the PC's clock; the door's shortest wait.
inline constexpr std::uint32_t kPcTickMs = 55;

struct PcClock {
    std::uint32_t (*ticks)();           // kPcTickMs ticks, rising steadily
    std::int64_t (*now)();              // calendar seconds
    std::int64_t (*now_ms)();           // monotonic milliseconds
    long (*second_fraction_ns)();       // nanoseconds since the current calendar second began
    // Gives up the processor for at most max_ms, ending early when a watched
    // descriptor is ready or a signal arrives; true when it looked at the
    // watched descriptors (the manual clock steps one tick and looks at none).
    bool (*wait)(std::uint32_t max_ms);
};

extern PcClock pc_clock;
extern const PcClock pc_clock_real;

// Current tick count.
inline std::uint32_t pc_ticks() { return pc_clock.ticks(); }
// Current calendar time in seconds.
inline std::int64_t pc_time() { return pc_clock.now(); }
// Monotonic milliseconds.
inline std::int64_t pc_now_ms() { return pc_clock.now_ms(); }
// Monotonic seconds: what every duration is measured in, so that a step of
// the wall clock (NTP, a resumed VM, the sysop's date) moves no limit.
inline std::int64_t pc_seconds() { return pc_clock.now_ms() / 1000; }

// The platform's wait: at most max_ms (the manual clock: one tick), until a
// watched descriptor is ready or a signal arrives.
void pc_idle(std::uint32_t max_ms);

// Milliseconds from a calendar time (nanoseconds within its second) to just
// past the next whole second.
std::uint32_t pc_ms_to_next_second(long nanoseconds);
// Milliseconds from now to just past the next whole second of pc_seconds().
std::uint32_t pc_ms_to_next_second();

// Descriptors that end a wait early when they can be read or written (the
// caller's line, the local keyboard).
void pc_idle_watch(int fd, bool read, bool write);
void pc_idle_unwatch(int fd);
void pc_idle_unwatch_all();
// True when a wait saw fd hang up or fail: it is watched no more (watching it
// again does nothing), so a gone descriptor can never make waits return at once.
bool pc_idle_gone(int fd);
// Stops watching fd and forgets that it went away (its owner closed it).
void pc_idle_forget(int fd);
// True when the last wait watched fd for reading, saw it not ready, and ended
// less than one tick ago, or when its reader emptied it less than a millisecond
// ago (pc_idle_note_emptied): the reader may then skip a look that could only
// find nothing (whatever arrives since is seen by the next wait, or look).
bool pc_idle_quiet(int fd);
// True once after a wait that ended less than one tick ago saw fd readable,
// with no hang-up or error: its reader may read at once instead of looking
// first (a read takes what came, and its result shows a hang-up since).
bool pc_idle_take_readable(int fd);
// After pc_idle_take_readable: its reader's read left fd empty. pc_idle_quiet
// then holds for a millisecond (a key's echo), until the next wait.
void pc_idle_note_emptied(int fd);
