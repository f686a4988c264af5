// A session for the kernel's tests: the manual clock, a fresh control record
// with the standard keys and texts, a real input queue, and fakes for the
// caller's line, the local keyboard, the exit, the shell and the status line,
// all recording what the kernel did with them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "door/kernel/kernel.h"
#include "door/term/term_services.h"
#include "tests/support/manual_clock.h"

class KernelHarness {
public:
    KernelHarness();
    ~KernelHarness();
    KernelHarness(const KernelHarness&) = delete;
    KernelHarness& operator=(const KernelHarness&) = delete;

    // One recorded call of the exit.
    struct Exit {
        std::uint8_t errorlevel;
        bool hang_up;
    };
    // A log hook call with how much had been sent to the caller at that moment.
    struct LogCall {
        std::uint16_t event;
        std::size_t sent_before;
    };

    ManualClock clock;
    bool carrier = true;
    std::deque<std::uint8_t> received;        // bytes waiting on the caller's line
    std::deque<std::uint16_t> keys;           // local keys waiting
    std::vector<Exit> exits;
    std::vector<std::string> shells;          // programs the shell key ran
    std::int64_t shell_seconds = 0;           // how long a fake shell run takes
    std::vector<std::uint8_t> status_commands;  // commands the status-line function received
    std::vector<LogCall> log_calls;
    std::string sent;                         // bytes sent to the caller
    // Drip mode: keys and caller bytes from one script, at most one per kernel
    // run, so a loop that reads keys sees them one at a time in this order.
    struct Scripted {
        bool remote;
        std::uint16_t code;  // a local key code, or the caller's byte
    };
    std::deque<Scripted> script;
    bool delivered_this_run = false;

    // Drains the input queue into a string of key bytes (remote flag dropped).
    std::string take_queued();
    // Queued events as (remote, key) pairs, drained.
    std::vector<std::pair<bool, std::uint8_t>> take_events();
    // Advances the clock by seconds, running the kernel once per second.
    void run_seconds(int seconds);
    // Output sent since the last call.
    std::string take_sent();

    static KernelHarness* current;

private:
    KernelServicesOverride kernel_override_;
    TermServicesOverride term_override_;
    std::size_t sent_mark_ = 0;
};
