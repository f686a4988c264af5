// The kernel on the manual clock: inactivity, the time limit, the sysop's keys
// in their order, the status-line refresh, the caller's line and the guard.
#include "door/kernel/kernel.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "door/pc/pc_process.h"
#include "door/ground/door_control.h"
#include "door/term/input.h"
#include "door/term/report_filter.h"
#include "tests/support/kernel_harness.h"

namespace {

// Each code holds a scan code in the high byte and a character in the low byte. These keys have no
// character and so end in 00, except Escape, whose low byte is 0x1B.
constexpr std::uint16_t kAltH = 0x2300, kAltD = 0x2000, kAltJ = 0x2400, kAltC = 0x2E00, kAltN = 0x3100,
                        kAltL = 0x2600, kAltK = 0x2500, kUp = 0x4800, kDown = 0x5000, kF1 = 0x3B00,
                        kF10 = 0x4400, kEsc = 0x011B;

// The search resumes one position after each hit, so overlapping matches count separately: "aa"
// occurs twice in "aaa".
std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// Both texts are looked up as parts of the output, so the line breaks sent around them don't
// matter here.
const std::string kWarning = "WARNING: Inactivity timeout in 10 seconds";
const std::string kTimedOut = "Maximum user inactivity time has elapsed, please call again.";

// Both limits must be passed, not just reached. With a time-out of 200 the warning is absent at
// 190 idle seconds and present at 191; the session is still open at 200 and ends at 201.
TEST(KernelInactivity, WarnsOnceAt190SecondsAndEndsWithHangUpAfter200) {
    KernelHarness k;
    door_kernel();  // the first run starts the inactivity clock
    k.run_seconds(190);
    EXPECT_EQ(count(k.sent, kWarning), 0u) << "warned with more than 10 seconds left";
    k.run_seconds(1);
    EXPECT_EQ(count(k.sent, kWarning), 1u);
    k.run_seconds(9);
    EXPECT_EQ(count(k.sent, kWarning), 1u) << "the warning repeats within one idle period";
    ASSERT_TRUE(k.exits.empty()) << "ended before 200 seconds had passed";
    k.run_seconds(1);
    ASSERT_EQ(k.exits.size(), 1u);
    // Without custom errorlevels the errorlevel is the kernel reason less one: inactivity is
    // reason 5 and gives 4, time up is 4 and gives 3.
    EXPECT_EQ(k.exits[0].errorlevel, 4);
    EXPECT_TRUE(k.exits[0].hang_up);
    EXPECT_NE(k.sent.find(kTimedOut), std::string::npos) << "the caller is told before the exit";
}

// The byte received at second 195 restarts the idle count and rearms the warning. 190 seconds
// later there is still only the old warning; at 195 the new period has passed its own limit and
// the count becomes 2.
TEST(KernelInactivity, KeyAfterWarningStartsANewIdlePeriodWithItsOwnWarning) {
    KernelHarness k;
    door_kernel();
    k.run_seconds(195);
    ASSERT_EQ(count(k.sent, kWarning), 1u);
    k.received.push_back('x');
    door_kernel();
    // Taking the byte out also empties the queue, and proves that it passed as input before the
    // idle count is judged.
    EXPECT_EQ(k.take_queued(), "x");
    k.run_seconds(190);
    EXPECT_EQ(count(k.sent, kWarning), 1u) << "the caller's key did not clear the warning";
    k.run_seconds(5);
    EXPECT_EQ(count(k.sent, kWarning), 2u);
    EXPECT_TRUE(k.exits.empty());
}

// Neither key at second 100 may restart the idle count. 100 + 101 = 201 seconds is past the limit
// of 200, so the session ends; had either key counted, only 101 idle seconds would have gone by.
TEST(KernelInactivity, SysopHotKeysAndDiscardedCallerKeysDoNotCountAsActivity) {
    KernelHarness k;
    door_kernel();
    k.run_seconds(100);
    // With the caller's keyboard off, a received byte is taken from the line and dropped before it
    // can reach the queue or the idle count.
    door_control.user_keyboard_on = 0;
    k.received.push_back('x');
    k.keys.push_back(kUp);  // a hot key
    door_kernel();
    EXPECT_EQ(k.take_queued(), "") << "a key typed while the keyboard is off reached the door";
    k.run_seconds(101);
    ASSERT_EQ(k.exits.size(), 1u);
    EXPECT_EQ(k.exits[0].errorlevel, 4);
}

// By the end 300 seconds have passed since the start but only 150 since the key, so a session that
// ignored the key would already have ended at 201.
TEST(KernelInactivity, LocalOrdinaryKeyCountsAsActivity) {
    KernelHarness k;
    door_kernel();
    k.run_seconds(150);
    k.keys.push_back(0x1E61);  // 'a'
    door_kernel();
    k.run_seconds(150);
    EXPECT_TRUE(k.exits.empty());
}

// Charges fall at seconds 60, 120, 180 and 240. The checks run at 59, 119, 179, 239 and 299, one
// second short of the next charge, so each step of the loop sees exactly one.
TEST(KernelTime, FourMinutesLeftWarnsAtThreeTwoOneThenEndsWithErrorlevel3) {
    KernelHarness k;
    door_control.user_time_left = 4;
    // A very long time-out keeps the inactivity warning and ending out of tests that run for
    // minutes.
    door_control.inactivity_timeout = 60000;
    door_kernel();
    k.run_seconds(59);
    EXPECT_EQ(door_control.user_time_left, 4) << "charged before the first whole minute";
    for (int left = 3; left >= 1; --left) {
        k.run_seconds(60);
        EXPECT_EQ(door_control.user_time_left, left);
        std::string expected = "\n\rWARNING: You only have " + std::to_string(left) +
                               " minute(s) remaining for this session.\n\r\n\r";
        // Taking the output compares and clears it, so a warning sent twice, or any other text in
        // that minute, would fail here.
        EXPECT_EQ(k.take_sent(), expected);
    }
    EXPECT_TRUE(k.exits.empty());
    k.run_seconds(60);
    EXPECT_EQ(k.take_sent(), "\n\rSorry, you have used up of your time for this session.\n\r\n\r");
    ASSERT_EQ(k.exits.size(), 1u);
    EXPECT_EQ(k.exits[0].errorlevel, 3);
    // Running out of time leaves the line up, unlike inactivity, which asks for a hang-up.
    EXPECT_FALSE(k.exits[0].hang_up);
}

// The charge at second 60 takes 10 down to 9. The warning texts begin at 3 minutes left, so
// nothing is sent to the caller.
TEST(KernelTime, MinuteTickRequestsStatusRefreshAndNoWarningAboveThree) {
    KernelHarness k;
    door_control.user_time_left = 10;
    door_control.inactivity_timeout = 60000;
    door_kernel();
    k.run_seconds(60);
    EXPECT_EQ(door_control.user_time_left, 9);
    EXPECT_EQ(k.sent, "");
}

// A run charges at most one minute and moves the deadline on by 60 seconds. After 185 seconds the
// deadlines 60, 120 and 180 are due, so three runs take 60 down to 57 and the fourth finds the
// next deadline, 240, still ahead.
TEST(KernelTime, MissedMinutesAreChargedOnePerRun) {
    KernelHarness k;
    door_control.inactivity_timeout = 60000;
    door_kernel();
    // This moves the clock without running the kernel, so the minutes pile up instead of being
    // charged as they fall due.
    k.clock.advance_seconds(185);  // three minutes without a kernel run
    door_kernel();
    EXPECT_EQ(door_control.user_time_left, 59);
    door_kernel();
    door_kernel();
    EXPECT_EQ(door_control.user_time_left, 57);
    door_kernel();
    EXPECT_EQ(door_control.user_time_left, 57) << "charged more than the time that passed";
}

// The first charge is due at 60 plus the credit, with a negative credit ignored. A credit of 45
// leaves 60 minutes at second 104 and 59 at second 105; a credit of -30 doesn't bring the charge
// forward to second 30.
TEST(KernelTime, CreditedTimeMovesTheNextChargeAndNothingElse) {
    struct Case {
        std::int64_t credit;
        std::int64_t first_charge;  // seconds after the start
    };
    for (const Case c : {Case{-30, 60}, Case{0, 60}, Case{45, 105}, Case{120, 180}}) {
        KernelHarness k;
        door_control.inactivity_timeout = 60000;
        door_kernel();
        kernel_credit_time(c.credit);
        k.run_seconds(c.first_charge - 1);
        EXPECT_EQ(door_control.user_time_left, 60) << "credit " << c.credit << ": charged early";
        k.run_seconds(1);
        EXPECT_EQ(door_control.user_time_left, 59) << "credit " << c.credit << ": not charged on time";
    }
}

// Only time that really passes may count. Each case runs 30 + 150 = 180 seconds around the step,
// which means three charges and an idle time still under 200; 21 more make 201 and end the
// session.
TEST(KernelTime, WallClockStepsMoveNeitherTheChargeNorTheInactivityEnd) {
    // The forward steps would add charges or end the session early if they counted as elapsed
    // time, and the backward step would hold both deadlines off for two hours.
    for (const std::int64_t step : {7200, -7200, 180, 6000}) {
        KernelHarness k;
        door_control.user_time_left = 60;
        door_control.inactivity_timeout = 200;
        door_kernel();
        k.run_seconds(30);
        k.clock.step_wall_seconds(step);
        k.run_seconds(150);
        EXPECT_TRUE(k.exits.empty()) << "step " << step << ": ended after 180 s of a 200 s time-out";
        EXPECT_EQ(door_control.user_time_left, 57) << "step " << step << ": charged other than 3 minutes for 180 s";
        k.run_seconds(21);
        ASSERT_EQ(k.exits.size(), 1u) << "step " << step << ": inactivity did not end it at 200 s";
        EXPECT_EQ(k.exits[0].errorlevel, 4) << "step " << step;
    }
}

// The limit is tested on every run that gets this far, not just when a minute is charged, so a
// caller who starts with nothing left doesn't get a first minute.
TEST(KernelTime, TimeAlreadyUsedUpEndsAtTheFirstRun) {
    KernelHarness k;
    door_control.user_time_left = 0;
    door_kernel();
    ASSERT_EQ(k.exits.size(), 1u);
    EXPECT_EQ(k.exits[0].errorlevel, 3);
}

// Chat holds the charge off and the minute begins again when it ends. After 300 seconds of chat,
// 59 more charge nothing and 61 charge one minute; the five minutes of chat are not made up later.
TEST(KernelTime, NoMinuteRunsWhileChatIsActive) {
    KernelHarness k;
    door_control.inactivity_timeout = 60000;
    door_control.chat_active = 1;
    door_kernel();
    k.run_seconds(300);
    EXPECT_EQ(door_control.user_time_left, 60);
    door_control.chat_active = 0;
    k.run_seconds(59);
    EXPECT_EQ(door_control.user_time_left, 60) << "the minute after chat did not start afresh";
    k.run_seconds(2);
    EXPECT_EQ(door_control.user_time_left, 59);
}

// One press of a time key: the minutes left before and after it, and whether the same run then
// ends the session.
struct TimeKeyCase {
    std::uint16_t key;
    std::int16_t before;
    std::int16_t after;
    bool ends;
};

// Up stops at 1440 and still redraws there, so the sysop sees that the key was taken. Down from 1
// reaches 0, and the time-up check later in that same run ends the session.
TEST(KernelTimeKeys, StayWithinTheLimitsAndAlwaysRefresh) {
    const TimeKeyCase cases[] = {
        {kUp, 30, 31, false},  {kUp, 1440, 1440, false}, {kUp, 1439, 1440, false},
        {kDown, 30, 29, false}, {kDown, 1, 0, true},
    };
    for (const TimeKeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << std::hex << c.key << std::dec << " from " << c.before);
        KernelHarness k;
        door_control.user_time_left = c.before;
        door_kernel();
        // Clearing here leaves just the redraw caused by the key. The clock doesn't move between
        // the two runs, so no periodic refresh can add another.
        k.status_commands.clear();
        k.keys.push_back(c.key);
        door_kernel();
        EXPECT_EQ(door_control.user_time_left, c.after);
        // A redraw passes 10 plus the number of the screen shown: 10 for screen 0, 12 for screen
        // 2.
        EXPECT_EQ(k.status_commands, std::vector<std::uint8_t>{10}) << "no immediate refresh";
        ASSERT_EQ(k.exits.size(), c.ends ? 1u : 0u);
        if (c.ends) {
            EXPECT_EQ(k.exits[0].errorlevel, 3);
        }
    }
}

// What a session-ending key must leave behind: the errorlevel, the hang-up choice and the caller's
// security level.
struct EndingKeyCase {
    std::uint16_t key;
    std::uint8_t errorlevel;
    bool hang_up;
    std::uint16_t security_after;
};

// Hang-up and lock-out share a reason and differ only in the security level, which lock-out sets
// to 0. Drop keeps the line up.
TEST(KernelSysopKeys, EndTheSessionWithTheirReason) {
    const EndingKeyCase cases[] = {
        {kAltH, 2, true, 100},
        {kAltL, 2, true, 0},
        {kAltD, 5, false, 100},
    };
    for (const EndingKeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << std::hex << c.key);
        KernelHarness k;
        // The ordinary key behind the ending key must stay unread, because the run stops as soon
        // as the session has ended.
        k.keys = {c.key, 0x1E61};
        door_kernel();
        ASSERT_EQ(k.exits.size(), 1u);
        EXPECT_EQ(k.exits[0].errorlevel, c.errorlevel);
        EXPECT_EQ(k.exits[0].hang_up, c.hang_up);
        EXPECT_EQ(door_control.user_security, c.security_after);
        EXPECT_EQ(k.sent, "") << "the kernel said something to the caller";
        // The exit path may itself wait or write output, and both run the kernel. With the guard
        // still raised such a run returns at once instead of ending the session a second time.
        EXPECT_TRUE(kernel_active) << "the guard must stay raised for the exit path";
        EXPECT_EQ(k.take_queued(), "") << "keys after the exit key were still read";
    }
}

// The table is indexed by the reason less one. Drop is reason 6, so it takes element 5, which is
// 15.
TEST(KernelSysopKeys, CustomErrorlevelsAreUsed) {
    KernelHarness k;
    door_control.custom_errorlevels = 1;
    const std::uint8_t levels[7] = {10, 11, 12, 13, 14, 15, 16};
    for (int i = 0; i < 7; ++i) door_control.errorlevels[i] = levels[i];
    k.keys = {kAltD};
    door_kernel();
    ASSERT_EQ(k.exits.size(), 1u);
    EXPECT_EQ(k.exits[0].errorlevel, 15);
}

// A toggle ends key reading for its run, so the 'a' behind it waits for the next one. Pressing the
// same key again puts the setting back.
TEST(KernelSysopKeys, TogglesStopReadingKeysAndRefreshAtOnce) {
    const std::uint16_t toggles[] = {kAltN, kAltK};
    for (std::uint16_t key : toggles) {
        SCOPED_TRACE(testing::Message() << "key " << std::hex << key);
        KernelHarness k;
        door_kernel();
        k.status_commands.clear();
        k.keys = {key, 0x1E61};
        door_kernel();
        EXPECT_EQ(k.status_commands, std::vector<std::uint8_t>{10});
        EXPECT_EQ(k.keys.size(), 1u) << "a key after the toggle was read in the same run";
        if (key == kAltN) {
            EXPECT_EQ(door_control.sysop_next, 1);
        }
        if (key == kAltK) {
            EXPECT_EQ(door_control.user_keyboard_on, 0);
        }
        door_kernel();
        // For the second toggle this also shows that switching the keyboard off affects only the
        // caller: the sysop's local 'a' still reaches the queue.
        EXPECT_EQ(k.take_queued(), "a");
        k.keys = {key};
        door_kernel();
        EXPECT_EQ(door_control.sysop_next, 0);
        EXPECT_EQ(door_control.user_keyboard_on, 1);
    }
}

// A key with a character is queued as its low byte. One without, such as Home, becomes two events:
// 0 and then its scan code 0x47.
TEST(KernelSysopKeys, OrdinaryKeysReachTheQueueAsLocalInput) {
    KernelHarness k;
    k.keys = {0x1E61, 0x4700, 0x1C0D};  // 'a', Home (unassigned), Enter
    door_kernel();
    auto events = k.take_events();
    // The first member of a pair is true for input from the caller and false for a local key.
    const std::vector<std::pair<bool, std::uint8_t>> expected = {{false, 'a'}, {false, 0}, {false, 0x47}, {false, 13}};
    EXPECT_EQ(events, expected);
}

// Outside chat Escape is an ordinary key and is queued. During chat it is used up by ending the
// chat, so the door doesn't see it.
TEST(KernelSysopKeys, EscapeEndsChatOnlyWhileChatIsActive) {
    KernelHarness k;
    k.keys = {kEsc};
    door_kernel();
    EXPECT_EQ(k.take_queued(), "\x1b");
    door_control.chat_active = 1;
    k.keys = {kEsc};
    door_kernel();
    EXPECT_EQ(door_control.chat_active, 0);
    EXPECT_EQ(k.take_queued(), "");
}

// Unlike the toggles, ending chat doesn't stop the key loop, so the 'a' is queued in the same run.
TEST(KernelSysopKeys, ChatKeyWhileChatIsActiveEndsIt) {
    KernelHarness k;
    door_control.chat_active = 1;
    k.keys = {kAltC, 0x1E61};
    door_kernel();
    EXPECT_EQ(door_control.chat_active, 0);
    EXPECT_EQ(k.take_queued(), "a") << "the keys after the chat key are read on";
}

// Zero means that no key is assigned. Without that rule a key code of 0 would equal the empty
// field and hang up on the caller.
TEST(KernelSysopKeys, HotKeyFieldsLeftAtZeroMatchNothing) {
    KernelHarness k;
    door_control.sysop_hangup_key = 0;
    k.keys = {0x0000};
    door_kernel();
    EXPECT_TRUE(k.exits.empty());
}

// Silent mode leaves local keys where they are instead of reading and dropping them, so both are
// still waiting afterwards.
TEST(KernelSysopKeys, SilentModeReadsNoLocalKeys) {
    KernelHarness k;
    door_control.silent_mode = 1;
    k.keys = {kAltH, 0x1E61};
    door_kernel();
    EXPECT_TRUE(k.exits.empty());
    EXPECT_EQ(k.keys.size(), 2u);
    EXPECT_EQ(k.take_queued(), "");
}

// Only the first extra_hot_key_count entries are compared. A match is stored and reported to the
// status-line function as command 21; 0x6900 sits in the second slot and is queued like any other
// key.
TEST(KernelSysopKeys, ExtraHotKeysGoToThePersonalityWithinTheirCount) {
    KernelHarness k;
    door_control.extra_hot_key_count = 1;
    door_control.extra_hot_keys[0] = 0x6800;
    door_control.extra_hot_keys[1] = 0x6900;  // beyond the count: ordinary
    door_kernel();
    k.status_commands.clear();
    k.keys = {0x6800, 0x6900};
    door_kernel();
    EXPECT_EQ(door_control.last_extra_hot_key, 0x6800);
    EXPECT_EQ(k.status_commands, std::vector<std::uint8_t>{21});
    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    EXPECT_EQ(k.take_queued(), std::string("\0\x69", 2));
}

// The 300 seconds in the shell move the next charge from second 60 to 360. At second 330 nothing
// is due yet and all 60 minutes remain.
TEST(KernelSysopKeys, ShellKeyAnnouncesRunsTheCommandProcessorAndChargesNoTime) {
    KernelHarness k;
    door_control.inactivity_timeout = 60000;
    k.shell_seconds = 300;
    door_kernel();
    k.keys = {kAltJ};
    door_kernel();
    ASSERT_EQ(k.shells.size(), 1u);
    // The expected program is computed the same way as in the kernel, so the test holds whatever
    // COMSPEC and SHELL are set to.
    EXPECT_EQ(k.shells[0], kernel_shell_program());
    EXPECT_FALSE(kernel_in_shell);
    const std::string wait = "\n\rPlease wait a moment...\n\r";
    const std::string back = "\n\r...Thanks for waiting\n\r\n\r";
    EXPECT_EQ(k.sent, wait + back);
    ASSERT_EQ(k.log_calls.size(), 2u);
    EXPECT_EQ(k.log_calls[0].event, 6);
    EXPECT_EQ(k.log_calls[0].sent_before, 0u) << "event 6 comes before the waiting text";
    EXPECT_EQ(k.log_calls[1].event, 7);
    EXPECT_EQ(k.log_calls[1].sent_before, wait.size() + back.size()) << "event 7 comes after the return text";
    k.run_seconds(30);
    EXPECT_EQ(door_control.user_time_left, 60);
}

// A refresh comes once its deadline has passed. The first deadline is second 3, so it draws at 4;
// that sets the next to 7, and the second redraw comes at 8.
TEST(KernelStatusLine, RefreshesEveryThreeSecondsOnlyWhileAScreenIsShown) {
    KernelHarness k;
    door_control.current_status_line = 2;
    door_kernel();
    k.run_seconds(3);
    EXPECT_TRUE(k.status_commands.empty()) << "refreshed before 3 seconds were over";
    k.run_seconds(1);
    EXPECT_EQ(k.status_commands, std::vector<std::uint8_t>{12});
    k.run_seconds(3);
    EXPECT_EQ(k.status_commands.size(), 1u);
    k.run_seconds(1);
    EXPECT_EQ(k.status_commands.size(), 2u);

    // Screen 8 suppresses both kinds of redraw, the periodic one and the one asked for through the
    // request flag.
    door_control.current_status_line = 8;
    k.status_commands.clear();
    k.run_seconds(10);
    kernel_status_refresh_request = true;
    door_kernel();
    EXPECT_TRUE(k.status_commands.empty()) << "status line 8 draws nothing";
}

// The run that serves the request also clears it, so one request gives one redraw.
TEST(KernelStatusLine, RequestRefreshesAtTheNextRun) {
    KernelHarness k;
    door_kernel();
    kernel_status_refresh_request = true;
    door_kernel();
    EXPECT_EQ(k.status_commands, std::vector<std::uint8_t>{10});
    EXPECT_FALSE(kernel_status_refresh_request);
}

// The key is still used up as a hot key: it causes no redraw and doesn't fall through to the
// door's input.
TEST(KernelStatusLine, KeyForTheScreenAlreadyShownDoesNothing) {
    KernelHarness k;
    door_control.current_status_line = 0;
    door_kernel();
    k.status_commands.clear();
    k.keys = {kF1};
    door_kernel();
    EXPECT_TRUE(k.status_commands.empty());
    EXPECT_EQ(door_control.current_status_line, 0);
    EXPECT_EQ(k.take_queued(), "");
    k.keys = {kF10};
    door_kernel();
    EXPECT_EQ(door_control.current_status_line, 8);
}

// The Escape could be the start of a terminal's answer, so the first run holds it back while 'h'
// and 'i' go straight to the queue.
TEST(KernelLine, ReceivedBytesReachTheQueueAsCallerInput) {
    KernelHarness k;
    k.received = {'h', 'i', 0x1b};
    door_kernel();
    k.clock.advance_ms(kReportEscapeWaitMs);  // a lone Escape goes on once the line is quiet
    door_kernel();
    const std::vector<std::pair<bool, std::uint8_t>> expected = {{true, 'h'}, {true, 'i'}, {true, 0x1b}};
    EXPECT_EQ(k.take_events(), expected);
}

// The sequence up to its final 'c' is a terminal's reply and is removed; the 7 and Enter behind it
// are typing and must survive. A lone Escape is passed on only after the line has been quiet for
// the wait time.
TEST(KernelLine, ATerminalAnswerReachesNoPromptAndALoneEscapeStillDoes) {
    KernelHarness k;
    for (char c : std::string("\x1b[?1;2c7\r")) k.received.push_back(static_cast<std::uint8_t>(c));
    door_kernel();
    EXPECT_EQ(k.take_queued(), "7\r");
    k.received.push_back(0x1B);
    door_kernel();
    EXPECT_EQ(k.take_queued(), "") << "the Escape went on before the rest of a sequence could come";
    k.clock.advance_ms(kReportEscapeWaitMs);
    door_kernel();
    EXPECT_EQ(k.take_queued(), "\x1b");
}

// A full queue stops the reading, so the rest stays with the line. Of 301 bytes the first run
// takes 127 and leaves 174; the next two runs take 127 and 47.
TEST(KernelLine, BytesTheFullQueueCannotTakeWaitOnTheLine) {
    KernelHarness k;
    // A pasted line of 300 characters and its Enter: the queue holds 127 events.
    const std::string paste = std::string(300, 'p') + "\r";
    k.received.assign(paste.begin(), paste.end());
    door_kernel();
    EXPECT_EQ(k.received.size(), paste.size() - 127) << "bytes were taken that the queue could not hold";
    std::string typed;
    while (typed.size() < paste.size()) {
        const std::string part = k.take_queued();
        // An empty take means that no progress was made. Stopping here also keeps the loop from
        // running forever if bytes were lost.
        ASSERT_FALSE(part.empty()) << "bytes were lost after " << typed.size();
        typed += part;
        door_kernel();
    }
    EXPECT_EQ(typed, paste);
}

// 200 bytes are more than the queue can hold, yet one run takes them all: dropped bytes need no
// room, so a full queue can't block them.
TEST(KernelLine, WithTheCallersKeyboardOffBytesAreStillTakenAndDropped) {
    KernelHarness k;
    door_control.user_keyboard_on = 0;
    k.received.assign(200, 'x');
    door_kernel();
    EXPECT_TRUE(k.received.empty());
    EXPECT_EQ(k.take_queued(), "");
}

// The carrier is checked before the keyboard, and its loss ends the run there. Nothing is sent,
// since nobody is left to read it, and there is no line to hang up.
TEST(KernelLine, CarrierLossEndsSilentlyWithoutHangUp) {
    KernelHarness k;
    door_kernel();
    k.carrier = false;
    k.received = {'x'};
    k.keys = {0x1E61};
    door_kernel();
    ASSERT_EQ(k.exits.size(), 1u);
    EXPECT_EQ(k.exits[0].errorlevel, 1);
    EXPECT_FALSE(k.exits[0].hang_up);
    EXPECT_EQ(k.sent, "");
    EXPECT_EQ(k.keys.size(), 1u) << "the keyboard was read after the carrier had gone";
}

// A baud rate of 0 marks a local session, for which the kernel neither tests the carrier nor reads
// received bytes.
TEST(KernelLine, LocalSessionHasNoCarrierToLose) {
    KernelHarness k;
    door_control.baud_rate = 0;
    k.carrier = false;
    k.received = {'x'};
    door_kernel();
    EXPECT_TRUE(k.exits.empty());
    EXPECT_EQ(k.received.size(), 1u) << "a local session read the line";
}

// The handler only records the signal; the kernel acts on it at its next run. None of them asks
// for a hang-up.
TEST(KernelLine, SignalsEndTheSessionWithTheirErrorlevels) {
    struct Case { int signal; int errorlevel; } cases[] = {
        {SIGHUP, 1},   // the line has gone: as lost carrier
        {SIGTERM, 6},  // told to stop: as a program that never closed its session
        {SIGINT, 6},   // from outside (the door's own terminal keys are raw): as SIGTERM
        {SIGQUIT, 6},
    };
    for (const Case& c : cases) {
        KernelHarness k;
        // The handlers must be in place before the raise, or the default action would kill the
        // test process.
        ASSERT_TRUE(pc_install_signal_handlers());
        std::raise(c.signal);
        door_kernel();
        // The record belongs to the process, not to the harness. It is cleared before the
        // assertions, because a failing ASSERT leaves the test at once and would pass the signal
        // on to later ones.
        pc_clear_signals();
        ASSERT_EQ(k.exits.size(), 1u) << c.signal;
        EXPECT_EQ(k.exits[0].errorlevel, c.errorlevel) << c.signal;
        EXPECT_FALSE(k.exits[0].hang_up) << c.signal;
    }
}

// A status-line function that tries to run the kernel again from inside a run.
int g_nested_keys_left = -1;
// A plain function pointer can't capture the harness, so the function reaches it through the
// static current pointer and stores how many keys the nested run left.
void nested_status(std::uint8_t) {
    door_kernel();
    g_nested_keys_left = static_cast<int>(KernelHarness::current->keys.size());
}

// The up arrow causes a redraw in the middle of the run, which calls the kernel again. One key
// left means that the nested call read nothing, and 61 minutes that the arrow was served once.
TEST(KernelGuard, NestedRunReturnsAtOnce) {
    KernelHarness k;
    status_line_function = nested_status;
    k.keys = {kUp, 0x1E61};
    door_kernel();
    EXPECT_EQ(g_nested_keys_left, 1) << "the nested run read the keyboard";
    EXPECT_EQ(door_control.user_time_left, 61);
    EXPECT_FALSE(kernel_active);

    // The same guard raised by hand: the received byte stays on the line.
    kernel_active = true;
    k.received = {'x'};
    door_kernel();
    EXPECT_EQ(k.received.size(), 1u);
    // The flag is global, so it has to be lowered again or later runs would return at once.
    kernel_active = false;
}

// Until kernel_init the deadlines mean nothing: with the next minute at 0 a charge would be due
// immediately. The unarmed run also leaves the hang-up key waiting, and the first armed run then
// serves it.
TEST(KernelGuard, RunsBeforeKernelInitDoNothing) {
    KernelHarness k;
    kernel_armed = false;  // as during start-up, before kernel_init
    kernel_next_minute = 0;
    k.keys = {kAltH};
    door_kernel();
    EXPECT_TRUE(k.exits.empty());
    EXPECT_EQ(door_control.user_time_left, 60) << "a minute was charged before the clocks were set";
    kernel_init();
    door_kernel();
    ASSERT_EQ(k.exits.size(), 1u);
    // Once the session has ended, further runs do nothing until kernel_init, so there is still one
    // exit.
    door_kernel();
    EXPECT_EQ(k.exits.size(), 1u) << "the kernel ran on after ending the session";
}

// An empty COMSPEC counts as unset, so the choice moves on to SHELL.
TEST(KernelShellProgram, ComspecThenShellThenBinSh) {
    struct Case {
        const char* comspec;
        const char* shell;
        const char* expected;
    };
    const Case cases[] = {
        {"/usr/bin/comspec", "/bin/bash", "/usr/bin/comspec"},
        {nullptr, "/bin/bash", "/bin/bash"},
        {"", "/bin/bash", "/bin/bash"},
        {nullptr, nullptr, "/bin/sh"},
    };
    // The values are copied because setenv and unsetenv may invalidate the pointers that getenv
    // returned.
    std::string saved_comspec = getenv("COMSPEC") ? getenv("COMSPEC") : "";
    std::string saved_shell = getenv("SHELL") ? getenv("SHELL") : "";
    for (const Case& c : cases) {
        if (c.comspec) setenv("COMSPEC", c.comspec, 1); else unsetenv("COMSPEC");
        if (c.shell) setenv("SHELL", c.shell, 1); else unsetenv("SHELL");
        EXPECT_EQ(kernel_shell_program(), c.expected);
    }
    if (saved_comspec.empty()) unsetenv("COMSPEC"); else setenv("COMSPEC", saved_comspec.c_str(), 1);
    if (saved_shell.empty()) unsetenv("SHELL"); else setenv("SHELL", saved_shell.c_str(), 1);
}

// The text is not handed to printf as a format: %d and %% are replaced, while %s and %n stay as
// written and so read or write no missing argument.
TEST(KernelFormat, MinutesTextIsFormattedSafelyAndCutToFit) {
    char out[80];
    kernel_format_minutes(out, sizeof out, "only %d left, 100%% sure %s %n", 3);
    EXPECT_STREQ(out, "only 3 left, 100% sure %s %n");
    std::string longer(200, 'x');
    kernel_format_minutes(out, sizeof out, (longer + "%d").c_str(), 2);
    // 80 bytes hold 79 characters and the terminating zero; the number beyond the cut is lost.
    EXPECT_EQ(std::string(out), std::string(79, 'x'));
}

}  // namespace
