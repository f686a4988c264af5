// The real clock: ticks and milliseconds from the monotonic clock, calendar
// seconds from time(), and an idle wait that polls the watched descriptors.
#include "door/pc/pc_clock.h"

#include <poll.h>
#include <time.h>

#include <array>
#include <cerrno>

#include "door/pc/pc_os.h"

namespace {
constexpr std::size_t kMaxWatched = 8;
std::array<pollfd, kMaxWatched> g_watched{};
std::size_t g_watched_count = 0;
// Per watched slot: the last idle wait saw it quiet; and when that wait ended.
std::array<bool, kMaxWatched> g_quiet{};
std::int64_t g_quiet_since_ms = 0;
constexpr std::int64_t kQuietValidMs = 55;

std::int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::uint32_t real_ticks() { return static_cast<std::uint32_t>(monotonic_ms() / 55); }
std::int64_t real_now() { return static_cast<std::int64_t>(::time(nullptr)); }

// Waits for a watched descriptor or the time-out; a signal simply ends the wait early.
void real_idle(std::uint32_t max_ms) {
    if (g_watched_count == 0) {
        timespec ts{static_cast<time_t>(max_ms / 1000), static_cast<long>(max_ms % 1000) * 1'000'000};
        nanosleep(&ts, nullptr);
        return;
    }
    for (std::size_t i = 0; i < g_watched_count; ++i) g_watched[i].revents = 0;
    int ready = pc_sys.poll(g_watched.data(), g_watched_count, static_cast<int>(max_ms));
    for (std::size_t i = 0; i < g_watched_count; ++i) g_quiet[i] = ready >= 0 && g_watched[i].revents == 0 && (g_watched[i].events & POLLIN) != 0;
    g_quiet_since_ms = monotonic_ms();
}
}  // namespace

const PcClock pc_clock_real = {real_ticks, real_now, monotonic_ms, real_idle};
PcClock pc_clock = pc_clock_real;

std::uint32_t pc_ms_to_next_second(long nanoseconds) {
    if (nanoseconds < 0 || nanoseconds >= 1'000'000'000) nanoseconds = 0;
    return static_cast<std::uint32_t>(1000 - nanoseconds / 1'000'000) + 2;
}

void pc_idle_long(std::uint32_t max_ms) {
    std::uint32_t wait = max_ms;
    if (pc_clock.idle == real_idle) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::uint32_t to_second = pc_ms_to_next_second(ts.tv_nsec);
        if (to_second < wait) wait = to_second;
    }
    pc_clock.idle(wait);
}

void pc_idle_watch(int fd, short events) {
    if (fd < 0) return;
    for (std::size_t i = 0; i < g_watched_count; ++i) {
        if (g_watched[i].fd == fd) {
            g_watched[i].events = events;
            return;
        }
    }
    if (g_watched_count < kMaxWatched) {
        g_quiet[g_watched_count] = false;
        g_watched[g_watched_count++] = pollfd{fd, events, 0};
    }
}

void pc_idle_unwatch(int fd) {
    for (std::size_t i = 0; i < g_watched_count; ++i) {
        if (g_watched[i].fd == fd) {
            --g_watched_count;
            g_watched[i] = g_watched[g_watched_count];
            g_quiet[i] = g_quiet[g_watched_count];
            return;
        }
    }
}

bool pc_idle_quiet(int fd) {
    if (pc_clock.idle != real_idle) return false;  // only the real wait looks at descriptors
    for (std::size_t i = 0; i < g_watched_count; ++i) {
        if (g_watched[i].fd == fd) return g_quiet[i] && monotonic_ms() - g_quiet_since_ms < kQuietValidMs;
    }
    return false;
}

void pc_idle_unwatch_all() { g_watched_count = 0; }

