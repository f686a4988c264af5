// The real clock: ticks and milliseconds from the monotonic clock, calendar
// seconds from time(), and the wait that polls the watched descriptors and the
// signal pipe.
#include "door/pc/pc_clock.h"

#include <poll.h>
#include <time.h>

#include <array>
#include <cerrno>

#include "door/pc/pc_os.h"
#include "door/pc/pc_process.h"

namespace {
constexpr std::size_t kMaxWatched = 8;
std::array<pollfd, kMaxWatched + 1> g_poll{};  // the watched descriptors, then the signal pipe
std::size_t g_watched_count = 0;
// Descriptors a wait saw hang up or fail: never polled again, so a gone
// terminal or line cannot make every wait return at once.
constexpr std::size_t kMaxGone = 8;
std::array<int, kMaxGone> g_gone{};
std::size_t g_gone_count = 0;
// Per watched slot: the last wait saw it quiet; and when that wait ended.
std::array<bool, kMaxWatched> g_quiet{};
// Per watched slot: the last wait saw it readable, and no reader has taken that yet.
std::array<bool, kMaxWatched> g_readable{};
std::int64_t g_quiet_since_ms = 0;
constexpr std::int64_t kQuietValidMs = kPcTickMs;
// A descriptor its reader emptied right after a wait saw it readable, and
// when: trusted as quiet for a millisecond only, since no wait stands behind it.
int g_emptied_fd = -1;
std::int64_t g_emptied_ms = 0;
constexpr std::int64_t kEmptiedValidMs = 1;

// Milliseconds of the monotonic clock.
std::int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The PC's 55 ms ticks, from the monotonic clock.
std::uint32_t real_ticks() { return static_cast<std::uint32_t>(monotonic_ms() / kPcTickMs); }
// Calendar seconds.
std::int64_t real_now() { return static_cast<std::int64_t>(::time(nullptr)); }

// Nanoseconds into the current calendar second.
long real_second_fraction_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_nsec;
}

// Polls the watched descriptors and the signal pipe; a signal that arrives
// before the poll starts still ends it, through the pipe.
bool real_wait(std::uint32_t max_ms) {
    std::size_t count = g_watched_count;
    const int signal_fd = pc_signal_fd();
    if (signal_fd >= 0) g_poll[count++] = pollfd{signal_fd, POLLIN, 0};
    for (std::size_t i = 0; i < count; ++i) g_poll[i].revents = 0;
    int ready = 0;
    if (count == 0) {
        timespec ts{static_cast<time_t>(max_ms / 1000), static_cast<long>(max_ms % 1000) * 1'000'000};
        nanosleep(&ts, nullptr);
    } else {
        ready = pc_sys.poll(g_poll.data(), count, static_cast<int>(max_ms));
    }
    if (signal_fd >= 0 && ready > 0 && (g_poll[count - 1].revents & POLLIN) != 0) pc_signal_drain();
    for (std::size_t i = 0; i < g_watched_count; ++i) {
        g_quiet[i] = ready >= 0 && g_poll[i].revents == 0 && (g_poll[i].events & POLLIN) != 0;
        g_readable[i] = ready > 0 && (g_poll[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == POLLIN;
    }
    g_quiet_since_ms = monotonic_ms();
    g_emptied_fd = -1;
    for (std::size_t i = 0; i < g_watched_count;) {
        if ((g_poll[i].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
            ++i;
            continue;
        }
        const int fd = g_poll[i].fd;
        if (g_gone_count < kMaxGone) g_gone[g_gone_count++] = fd;
        pc_idle_unwatch(fd);
    }
    return true;
}

// True when fd is among the descriptors a wait saw gone.
bool is_gone(int fd) {
    for (std::size_t i = 0; i < g_gone_count; ++i)
        if (g_gone[i] == fd) return true;
    return false;
}

// Forgets that fd went away (its number may now name another file).
void forget_gone(int fd) {
    for (std::size_t i = 0; i < g_gone_count; ++i) {
        if (g_gone[i] == fd) {
            g_gone[i] = g_gone[--g_gone_count];
            return;
        }
    }
}
}  // namespace

const PcClock pc_clock_real = {
    .ticks = real_ticks,
    .now = real_now,
    .now_ms = monotonic_ms,
    .second_fraction_ns = real_second_fraction_ns,
    .wait = real_wait,
};
PcClock pc_clock = pc_clock_real;

void pc_idle(std::uint32_t max_ms) {
    if (!pc_clock.wait(max_ms)) {  // nothing was looked at
        g_quiet.fill(false);
        g_readable.fill(false);
        g_emptied_fd = -1;
    }
}

std::uint32_t pc_ms_to_next_second(long nanoseconds) {
    if (nanoseconds < 0 || nanoseconds >= 1'000'000'000) nanoseconds = 0;
    return static_cast<std::uint32_t>(1000 - nanoseconds / 1'000'000) + 2;
}

std::uint32_t pc_ms_to_next_second() {
    const std::int64_t ms = pc_clock.now_ms();
    return pc_ms_to_next_second(static_cast<long>(((ms % 1000) + 1000) % 1000) * 1'000'000);
}

void pc_idle_watch(int fd, bool read, bool write) {
    if (fd < 0 || is_gone(fd)) return;
    const short events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    for (std::size_t i = 0; i < g_watched_count; ++i) {
        if (g_poll[i].fd == fd) {
            g_poll[i].events = events;
            return;
        }
    }
    if (g_watched_count < kMaxWatched) {
        g_quiet[g_watched_count] = false;
        g_readable[g_watched_count] = false;
        g_poll[g_watched_count++] = pollfd{fd, events, 0};
    }
}

void pc_idle_unwatch(int fd) {
    for (std::size_t i = 0; i < g_watched_count; ++i) {
        if (g_poll[i].fd == fd) {
            --g_watched_count;
            g_poll[i] = g_poll[g_watched_count];
            g_quiet[i] = g_quiet[g_watched_count];
            g_readable[i] = g_readable[g_watched_count];
            return;
        }
    }
}

bool pc_idle_quiet(int fd) {
    for (std::size_t i = 0; i < g_watched_count; ++i) {
        if (g_poll[i].fd != fd) continue;
        if (g_quiet[i]) return monotonic_ms() - g_quiet_since_ms < kQuietValidMs;
        return fd == g_emptied_fd && monotonic_ms() - g_emptied_ms < kEmptiedValidMs;
    }
    return false;
}

void pc_idle_note_emptied(int fd) {
    g_emptied_fd = fd;
    g_emptied_ms = monotonic_ms();
}

bool pc_idle_take_readable(int fd) {
    for (std::size_t i = 0; i < g_watched_count; ++i) {
        if (g_poll[i].fd != fd) continue;
        const bool readable = g_readable[i] && monotonic_ms() - g_quiet_since_ms < kQuietValidMs;
        g_readable[i] = false;
        return readable;
    }
    return false;
}

void pc_idle_unwatch_all() {
    g_watched_count = 0;
    g_gone_count = 0;
}

bool pc_idle_gone(int fd) { return fd >= 0 && is_gone(fd); }

void pc_idle_forget(int fd) {
    pc_idle_unwatch(fd);
    forget_gone(fd);
}
