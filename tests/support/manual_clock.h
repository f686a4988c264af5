// A clock that moves only when a test moves it. Installing one replaces the
// runtime's clock; its idle step advances it by one 55-ms tick so every waiting
// loop still makes progress.
#pragma once

#include <cstdint>

#include "door/pc/pc_clock.h"

class ManualClock {
public:
    // Installs the manual clock at the given calendar time (seconds).
    explicit ManualClock(std::int64_t start_seconds = 1'700'000'000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void advance_ms(std::int64_t ms);
    // Moves the installed manual clock on (for fakes that have no clock at hand).
    static void advance_by(std::int64_t ms);
    void advance_seconds(std::int64_t s) { advance_ms(s * 1000); }
    // Steps the wall clock alone (NTP, a resumed VM): calendar time moves,
    // ticks and monotonic milliseconds do not.
    void step_wall_seconds(std::int64_t s);
    std::int64_t ms() const;
    // Number of idle steps taken since installation.
    std::uint64_t idle_calls() const;
    // Called on every idle step after the clock moved (nullptr for none).
    void on_idle(void (*fn)(void* context), void* context);

private:
    PcClock saved_;
};
