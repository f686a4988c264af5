// The manual clock of the tests.
#include "tests/support/manual_clock.h"

namespace {
std::int64_t g_start_seconds = 0;
std::int64_t g_ms = 0;
std::int64_t g_wall_step = 0;  // seconds the wall clock was stepped by, the monotonic one untouched
std::uint64_t g_idle_calls = 0;
void (*g_on_idle)(void*) = nullptr;
void* g_on_idle_context = nullptr;

// Ticks since installation, offset so that a fresh clock is not near zero.
std::uint32_t manual_ticks() { return static_cast<std::uint32_t>(1000 + g_ms / kPcTickMs); }
std::int64_t manual_now() { return g_start_seconds + g_wall_step + g_ms / 1000; }
std::int64_t manual_now_ms() { return 1'000'000 + g_ms; }
long manual_second_fraction_ns() { return static_cast<long>(g_ms % 1000) * 1'000'000; }
// One idle step is one tick; no descriptor is looked at.
bool manual_idle(std::uint32_t) {
    g_ms += kPcTickMs;
    ++g_idle_calls;
    if (g_on_idle) g_on_idle(g_on_idle_context);
    return false;
}
}  // namespace

ManualClock::ManualClock(std::int64_t start_seconds) : saved_(pc_clock) {
    g_start_seconds = start_seconds;
    g_ms = 0;
    g_wall_step = 0;
    g_idle_calls = 0;
    g_on_idle = nullptr;
    g_on_idle_context = nullptr;
    pc_clock = PcClock{.ticks = manual_ticks,
                       .now = manual_now,
                       .now_ms = manual_now_ms,
                       .second_fraction_ns = manual_second_fraction_ns,
                       .wait = manual_idle};
}

ManualClock::~ManualClock() {
    pc_clock = saved_;
    g_on_idle = nullptr;
}

void ManualClock::advance_ms(std::int64_t ms) { g_ms += ms; }
void ManualClock::advance_by(std::int64_t ms) { g_ms += ms; }
void ManualClock::step_wall_seconds(std::int64_t s) { g_wall_step += s; }
std::int64_t ManualClock::ms() const { return g_ms; }
std::uint64_t ManualClock::idle_calls() const { return g_idle_calls; }
void ManualClock::on_idle(void (*fn)(void*), void* context) {
    g_on_idle = fn;
    g_on_idle_context = context;
}
