// The door's clock and idle wait. Ticks are 55 ms steps of the monotonic clock;
// calendar time is seconds since the epoch. Both come through `pc_clock`, which
// tests replace with a manual clock (tests/support/manual_clock.h).
#pragma once

#include <cstdint>

struct PcClock {
    std::uint32_t (*ticks)();          // 55-ms ticks, rising steadily
    std::int64_t (*now)();             // calendar seconds
    std::int64_t (*now_ms)();          // monotonic milliseconds
    void (*idle)(std::uint32_t max_ms); // give up the processor until a watched descriptor is ready
};

extern PcClock pc_clock;
extern const PcClock pc_clock_real;

// Current tick count.
inline std::uint32_t pc_ticks() { return pc_clock.ticks(); }
// Current calendar time in seconds.
inline std::int64_t pc_time() { return pc_clock.now(); }
// Monotonic milliseconds.
inline std::int64_t pc_now_ms() { return pc_clock.now_ms(); }
// Waits at most max_ms (real clock) or one tick (manual clock) for a watched descriptor.
inline void pc_idle(std::uint32_t max_ms) { pc_clock.idle(max_ms); }

// Waits like pc_idle, but the real clock waits no later than just past the next
// whole second of calendar time: the door's clocks for minutes, status lines and
// inactivity count whole seconds, so nothing it keeps can change before then.
void pc_idle_long(std::uint32_t max_ms);
// Milliseconds from a calendar time (nanoseconds within its second) to just past
// the next whole second.
std::uint32_t pc_ms_to_next_second(long nanoseconds);

// Descriptors that end an idle wait early when they become ready (the caller's
// line, the local keyboard). events are poll() events.
void pc_idle_watch(int fd, short events);
void pc_idle_unwatch(int fd);
void pc_idle_unwatch_all();
// True when the last idle wait watched fd, saw it not ready, and ended less
// than one tick ago: its reader may then skip a look that could only find
// nothing (whatever arrives since is seen by the next wait, within a tick).
bool pc_idle_quiet(int fd);
