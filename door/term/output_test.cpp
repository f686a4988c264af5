// Tests of the output primitives: pairing of caller and local output, the
// kernel interval, clearing, draining and timers.
#include "door/term/output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "door/local/console.h"
#include "door/pc/pc_process.h"
#include "door/term/colour.h"
#include "tests/support/term_capture.h"

namespace {

using namespace std::string_literals;

// The two output calls treat the local screen differently: door_disp_str draws there in every
// session, while door_disp draws only when local_echo is true. So "xyz" with false in a local
// session goes nowhere.
TEST(DoorDisp, LocalSessionShowsTextLocallyAndSendsNothing) {
    TermCapture bench;
    bench.set_remote(false);
    door_disp_str("abc");
    EXPECT_EQ(bench.row_text(1), "abc");
    door_disp("xyz", 3, false);
    EXPECT_EQ(bench.row_text(1), "abc");
    EXPECT_EQ(bench.sends, 0);
    EXPECT_EQ(bench.line(), "");
}

// The three calls pair the two sides by different routes, so each is checked on both. Only the
// first, with local_echo false, may leave the local row empty.
TEST(DoorDisp, RemoteSessionPairsCallerAndLocalOutput) {
    TermCapture bench;
    bench.set_remote(true);
    door_disp("one", 3, false);
    EXPECT_EQ(bench.take(), "one");
    EXPECT_EQ(bench.row_text(1), "");
    door_disp("two", 3, true);
    door_disp_str("3");
    door_putch('4');
    EXPECT_EQ(bench.take(), "two34");
    EXPECT_EQ(bench.row_text(1), "two34");
}

// door_disp takes its length from the caller and passes a NUL on, while door_disp_str measures
// with strlen and stops at the first one. The s suffix keeps the NUL in the expected value, where
// a plain literal would be cut to "a".
TEST(DoorDisp, EmbeddedNulsReachTheCallerButEndATextString) {
    TermCapture bench;
    bench.set_remote(true);
    door_disp("a\0b", 3, false);
    EXPECT_EQ(bench.take(), "a\0b"s);
    door_disp_str("c\0d");
    EXPECT_EQ(bench.take(), "c");
}

// door_disp makes its kernel test before it looks at the length, so a zero-length call still gives
// a due kernel its run and only then returns without sending or drawing.
TEST(DoorDisp, EmptyOutputStillRunsADueKernel) {
    TermCapture bench;
    bench.set_remote(true);
    door_disp("", 0, true);
    EXPECT_EQ(bench.kernel_runs, 1);
    EXPECT_EQ(bench.sends, 0);
    EXPECT_EQ(bench.row_text(1), "");
}

TEST(DoorDisp, KernelRunsOnlyWhenItsIntervalHasElapsed) {
    TermCapture bench;
    bench.set_remote(true);
    door_disp_str("a");  // before the first run the interval reads as elapsed
    door_disp_str("b");
    door_putch('c');
    door_disp("d", 1, true);
    EXPECT_EQ(bench.kernel_runs, 1);
    bench.clock.advance_ms(300);
    door_disp_str("e");
    EXPECT_EQ(bench.kernel_runs, 2);
}

// The restart stores a marker tick and a length of 250 / 55 = 4 ticks. Output "b" finds the
// marker, stamps the current tick and returns without a run, however much time has passed. The
// kernel is due only when the count exceeds start + 4, so "c" is still too early after 250 ms and
// "d", one tick later, gets the run.
TEST(DoorDisp, TheIntervalARunLeavesCountsFromTheNextOutput) {
    TermCapture bench;
    bench.set_remote(true);
    door_disp_str("a");
    EXPECT_EQ(bench.kernel_runs, 1);
    kernel_interval_restart(250);  // as a run of the real kernel ends
    bench.clock.advance_ms(1000);
    door_disp_str("b");  // the interval starts now, however late the output comes
    EXPECT_EQ(bench.kernel_runs, 1);
    bench.clock.advance_ms(250);
    door_disp_str("c");
    EXPECT_EQ(bench.kernel_runs, 1);
    bench.clock.advance_ms(55);
    door_disp_str("d");
    EXPECT_EQ(bench.kernel_runs, 2);
    EXPECT_EQ(bench.take(), "abcd");
}

// door_disp_str tests the kernel before sending, so the hook sees an empty line. door_putch sends
// first and tests afterwards, so by then the hook sees the "x" as well.
TEST(DoorDisp, KernelRunsBeforeTextButAfterAPutch) {
    TermCapture bench;
    bench.set_remote(true);
    std::string seen_at_kernel;
    bench.on_kernel = [&](TermCapture& b) { seen_at_kernel = b.line(); };
    door_disp_str("text");
    EXPECT_EQ(seen_at_kernel, "");
    bench.clock.advance_ms(300);
    door_putch('x');
    EXPECT_EQ(seen_at_kernel, "textx");
}

// An attribute of -1 means that no colour is in force. With attribute_before at -1 there is
// nothing to send again, so the line ends at the form feed.
struct ClearCase {
    const char* name;
    std::uint8_t ansi, avatar, rip;
    std::int16_t attribute_before;
    std::string expected_line;
    std::int16_t attribute_after;
};

// door_clear_screen sets current_attribute to -1 before it reapplies the remembered colour, so the
// full sequence goes out although the colour has not changed. On the plain text terminal the
// colour cannot be set, and the -1 stays.
TEST(DoorClearScreen, SendsFormFeedAndTheColourInForce) {
    const ClearCase cases[] = {
        {"ansi", 1, 0, 0, 0x1F, "\f\x1b[0;1;37;44m", 0x1F},
        {"avatar", 0, 1, 0, 0x1F, "\f\x16\x01\x1f", 0x1F},
        {"no colour yet", 1, 0, 0, -1, "\f", -1},
        {"rip", 1, 0, 1, -1, "!|*!|w0000270M12\f", -1},
        {"plain text", 0, 0, 0, 0x1F, "\f", -1},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        TermCapture bench;
        bench.set_remote(true);
        door_control.user_ansi = c.ansi;
        door_control.user_avatar = c.avatar;
        door_control.user_rip = c.rip;
        door_disp_str("old text");
        bench.take();
        // The attribute is assigned directly, after take() has emptied the capture, so that only
        // bytes from the clear itself are compared.
        door_control.current_attribute = c.attribute_before;
        door_clear_screen();
        EXPECT_EQ(bench.line(), c.expected_line);
        EXPECT_EQ(door_control.current_attribute, c.attribute_after);
        EXPECT_EQ(bench.row_text(1), "");
        EXPECT_EQ(bench.cursor_column(), 1);
        EXPECT_EQ(bench.cursor_row(), 1);
    }
}

TEST(DoorClearScreen, AUtf8CallersTerminalIsAlsoClearedTheXtermWay) {
    // Terminals of the xterm kind ignore the form feed; a -UTF8 caller is on one.
    TermCapture bench;
    bench.set_remote(true);
    door_control.user_ansi = 1;
    door_control.line_utf8 = 1;
    door_control.current_attribute = 0x1F;
    door_clear_screen();
    EXPECT_EQ(bench.line(), "\f\x1b[2J\x1b[H\x1b[0;1;37;44m");
}

// door_clear_screen sets no error code itself. The 2 comes out of the calls it makes, here with a
// colour of 0x1F to reapply and ANSI off.
TEST(DoorClearScreen, PlainTextTerminalRecordsErrorTwo) {
    TermCapture bench;
    door_control.user_ansi = 0;
    door_control.current_attribute = 0x1F;
    door_clear_screen();
    EXPECT_EQ(door_control.error_code, 2);
}

// The session test comes before the loop, so output that stays pending cannot hold up a local
// session: the clock does not move at all.
TEST(DoorDrainOutput, ReturnsAtOnceInALocalSession) {
    TermCapture bench;
    bench.pending = true;
    door_drain_output(10000);
    EXPECT_EQ(bench.kernel_runs, 0);
    EXPECT_EQ(bench.clock.ms(), 0);
}

// 10000 ms is 181 whole ticks and the timer elapses one tick later, at about 182 * 55 = 10010 ms,
// which the two ticks of margin cover. Each pass sleeps at most a tick and then runs the kernel,
// hence well over 100 runs.
TEST(DoorDrainOutput, GivesUpAfterTheTimeoutWhenTheModemNeverDrains) {
    TermCapture bench;
    bench.set_remote(true);
    bench.pending = true;
    door_drain_output(10000);
    EXPECT_GE(bench.clock.ms(), 10000);
    EXPECT_LE(bench.clock.ms(), 10000 + 2 * 55);
    EXPECT_GT(bench.kernel_runs, 100);
}

TEST(DoorDrainOutput, ReturnsWhenTheBufferEmpties) {
    TermCapture bench;
    bench.set_remote(true);
    bench.pending = true;
    bench.on_kernel = [](TermCapture& b) {
        // The drain tests for pending output at the top of each pass, so clearing the flag in the
        // third run ends it before a fourth.
        if (b.kernel_runs == 3) b.pending = false;
    };
    door_drain_output(10000);
    EXPECT_EQ(bench.kernel_runs, 3);
    EXPECT_LT(bench.clock.ms(), 1000);
}

TEST(DoorDrainOutput, AHangUpOrTerminationSignalEndsTheDrain) {
    struct sigaction old_hup {};
    struct sigaction old_term {};
    ::sigaction(SIGHUP, nullptr, &old_hup);
    ::sigaction(SIGTERM, nullptr, &old_term);
    // The handlers must be in place before any raise, since the default action of both signals
    // would end the test process. They are process-wide, which is why the old ones are saved above
    // and put back at the end.
    ASSERT_TRUE(pc_install_signal_handlers());
    for (int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal);
        TermCapture bench;
        bench.set_remote(true);
        bench.pending = true;
        static int which = 0;
        which = signal;
        bench.on_kernel = [](TermCapture& b) {
            // raise returns only after the handler has run, so the signal is already recorded when
            // the drain tests for it on its next pass.
            if (b.kernel_runs == 2) std::raise(which);
        };
        door_drain_output(10000);
        EXPECT_EQ(bench.kernel_runs, 2);
        EXPECT_LT(bench.clock.ms(), 1000);
        // A signal left recorded would end the SIGTERM drain before its first kernel run.
        pc_clear_signals();
    }
    ::sigaction(SIGHUP, &old_hup, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
}

// Milliseconds are divided by 55 and rounded down, so 54 gives 0 ticks and 250 gives 4. Even a
// timer of length 0 holds until the next tick, because timer_elapsed compares with a strict
// greater-than.
TEST(DoorTimer, LengthIsWholeTicksAndElapsesAfterIt) {
    struct Case {
        std::uint32_t ms;
        std::uint32_t ticks;
    };
    const Case cases[] = {{0, 0}, {54, 0}, {55, 1}, {250, 4}, {10000, 181}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        ManualClock clock;
        DoorTimer timer{};
        timer_start(&timer, c.ms);
        EXPECT_EQ(timer.length_ticks, c.ticks);
        clock.advance_ms(static_cast<std::int64_t>(c.ticks) * 55);
        EXPECT_FALSE(timer_elapsed(&timer)) << "elapses only when the count is past start + length";
        clock.advance_ms(55);
        EXPECT_TRUE(timer_elapsed(&timer));
    }
}

TEST(DoorTimer, TickCountBelowTheStartCountsAsElapsed) {
    ManualClock clock;
    DoorTimer timer{};
    timer_start(&timer, 60000);
    // The start now lies 100 ticks above the count. Without the midnight rule this timer of 1090
    // ticks would hold for more than 1190.
    timer.start_tick += 100;  // as if the count had been reset at midnight
    EXPECT_TRUE(timer_elapsed(&timer));
}

// 1000 ms is 18 ticks and the wait ends on the 19th, at 1045 ms, so rounding down does not shorten
// it here. door_sleep(0) is a single idle call with no timer.
TEST(DoorTimer, WaitAndSleepPassTheTimeWithoutRunningTheKernel) {
    TermCapture bench;
    DoorTimer timer{};
    timer_start(&timer, 1000);
    timer_wait(&timer);
    EXPECT_TRUE(timer_elapsed(&timer));
    const std::int64_t after_wait = bench.clock.ms();
    EXPECT_GE(after_wait, 1000);
    door_sleep(500);
    EXPECT_GE(bench.clock.ms() - after_wait, 500);
    const auto idles = bench.clock.idle_calls();
    door_sleep(0);
    EXPECT_EQ(bench.clock.idle_calls(), idles + 1);
    EXPECT_EQ(bench.kernel_runs, 0);
}

// Window, attribute and cursor are each changed after the save, so a restore that left one out
// would show.
TEST(LocalView, RestorePutsBackWindowAttributeAndCursor) {
    TermCapture bench;
    console_set_window(1, 1, 80, 23);
    console_set_attribute(0x1E);
    console_goto(7, 5);
    save_local_view();
    console_set_window(1, 1, 80, 25);
    console_set_attribute(0x70);
    console_goto(1, 25);
    restore_local_view();
    ConsoleInfo info{};
    console_get_info(&info);
    EXPECT_EQ(info.window_bottom, 23);
    EXPECT_EQ(info.attribute, 0x1E);
    EXPECT_EQ(info.cursor_column, 7);
    EXPECT_EQ(info.cursor_row, 5);
}

}  // namespace

namespace {

// Each row is one call of door_wait_timeout, with now fixed at 1000. to_next_second is the rest of
// the current second in milliseconds.
struct WaitCase {
    const char* name;
    std::uint32_t max_ms;
    std::int64_t deadline;  // the kernel's next duty, calendar seconds (0: none)
    std::uint32_t to_next_second;
    bool output_pending;
    std::uint32_t expected;
};

// The whole seconds before the deadline's own second are added to the rest of the current one: 3 s
// away with 700 ms left gives 2 * 1000 + 700 = 2700. A due or past deadline clamps the whole
// seconds to 0, leaving only that rest, and a deadline of 0 is skipped.
TEST(DoorWait, SleepsUntilTheNearestDeadline) {
    const std::int64_t now = 1000;
    const WaitCase cases[] = {
        {"a tick's wait stays a tick", 55, now + 60, 400, false, 55},
        {"the next minute, 60 s away", 60'000, now + 60, 400, false, 59'400},
        {"the status refresh in 3 s", 60'000, now + 3, 700, false, 2'700},
        {"the inactivity warning next second", 60'000, now + 1, 250, false, 250},
        {"a deadline due now waits for the next second", 60'000, now, 300, false, 300},
        {"a deadline long past never makes it spin", 60'000, now - 100, 1'002, false, 1'002},
        {"no kernel yet: the wait's own limit", 60'000, 0, 500, false, 60'000},
        {"output waiting: at most a tick", 60'000, now + 60, 400, true, 55},
    };
    for (const WaitCase& c : cases)
        EXPECT_EQ(door_wait_timeout(c.max_ms, c.deadline, now, c.to_next_second, c.output_pending), c.expected)
            << c.name;
}

}  // namespace
