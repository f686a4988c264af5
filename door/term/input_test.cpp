// Tests of the input queue, the key producers and the reading operations.
#include "door/term/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/manual_clock.h"
#include "tests/support/term_capture.h"

namespace {

using namespace std::string_literals;

// Checks the input queue from the ring up to the reading calls built on it. The ring tests make
// and destroy queues of their own, with a hand-moved clock where time matters. The others go
// through door_input_queue on a TermCapture bench, which counts kernel runs and collects what the
// caller would receive. Keys enter by queue_key, by queue_local_key or as typed line input that a
// kernel run delivers, and leave through event_queue_get or the door_ calls. These share
// pause_request and door_control, so table-driven tests build a new bench for each case.
InputEvent key_event(std::uint8_t key) { return InputEvent{0, 1, key}; }

// One slot stays free to tell a full ring from an empty one, so 128 slots hold 127 events. The
// refused key 200 must not overwrite anything: the drain afterwards still yields 0 to 126 in
// order.
TEST(EventQueue, HoldsOneFewerEventThanItsCapacityInOrder) {
    ManualClock clock;
    EventQueue* queue = nullptr;
    ASSERT_EQ(event_queue_create(&queue, 128), kQueueOk);
    for (int i = 0; i < 127; ++i) {
        InputEvent e = key_event(static_cast<std::uint8_t>(i));
        ASSERT_EQ(event_queue_put(queue, &e), kQueueOk) << i;
    }
    InputEvent extra = key_event(200);
    EXPECT_EQ(event_queue_put(queue, &extra), kQueueFull);
    for (int i = 0; i < 127; ++i) {
        InputEvent e{};
        ASSERT_TRUE(event_queue_pending(queue));
        ASSERT_EQ(event_queue_get(queue, &e), kQueueOk);
        EXPECT_EQ(e.key, i);
    }
    EXPECT_FALSE(event_queue_pending(queue));
    event_queue_destroy(queue);
}

// Three events a round in a ring of four slots move the starting slot on by three each time, so
// ten rounds begin at every slot and cross the end of the array repeatedly.
TEST(EventQueue, WrapsAroundTheRing) {
    ManualClock clock;
    EventQueue* queue = nullptr;
    ASSERT_EQ(event_queue_create(&queue, 4), kQueueOk);
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 3; ++i) {
            InputEvent e = key_event(static_cast<std::uint8_t>(round * 3 + i));
            ASSERT_EQ(event_queue_put(queue, &e), kQueueOk);
        }
        for (int i = 0; i < 3; ++i) {
            InputEvent e{};
            event_queue_get(queue, &e);
            EXPECT_EQ(e.key, round * 3 + i);
        }
    }
    event_queue_destroy(queue);
}

// A refused event still counts as activity. Two slots hold one event, so the second put returns
// kQueueFull, yet the stamp moves from start + 10 to start + 20.
TEST(EventQueue, StampsActivityEvenWhenFull) {
    ManualClock clock(5000);
    const auto start = static_cast<std::uint32_t>(pc_seconds());  // activity is monotonic time
    EventQueue* queue = nullptr;
    ASSERT_EQ(event_queue_create(&queue, 2), kQueueOk);
    EXPECT_EQ(event_queue_last_activity(queue), start);
    clock.advance_seconds(10);
    InputEvent e = key_event('a');
    EXPECT_EQ(event_queue_put(queue, &e), kQueueOk);
    EXPECT_EQ(event_queue_last_activity(queue), start + 10);
    clock.advance_seconds(10);
    EXPECT_EQ(event_queue_put(queue, &e), kQueueFull);
    EXPECT_EQ(event_queue_last_activity(queue), start + 20);
    clock.advance_seconds(5);
    event_queue_touch(queue);
    EXPECT_EQ(event_queue_last_activity(queue), start + 25);
    event_queue_clear(queue);
    EXPECT_FALSE(event_queue_pending(queue));
    event_queue_destroy(queue);
}

TEST(EventQueue, MissingQueueOrEventIsReported) {
    InputEvent e{};
    EXPECT_EQ(event_queue_put(nullptr, &e), kQueueMissing);
    EXPECT_EQ(event_queue_get(nullptr, &e), kQueueMissing);
    EXPECT_EQ(event_queue_clear(nullptr), kQueueMissing);
    EXPECT_EQ(event_queue_touch(nullptr), kQueueMissing);
    EXPECT_EQ(event_queue_create(nullptr, 128), kQueueMissing);
    EXPECT_FALSE(event_queue_pending(nullptr));
    // A non-null starting value proves that a failed create writes nullptr itself. Capacity 1 is
    // refused because the slot kept free would leave no room for events.
    EventQueue* queue = reinterpret_cast<EventQueue*>(1);
    EXPECT_EQ(event_queue_create(&queue, 1), kQueueFull);
    EXPECT_EQ(queue, nullptr);
    event_queue_destroy(nullptr);
}

TEST(EventQueue, GetRunsTheKernelUntilAnEventArrives) {
    TermCapture bench;
    bench.on_kernel = [](TermCapture& b) {
        // The key arrives during the fifth run. The wait runs the kernel first and idles only if
        // the queue is still empty, which gives five runs with four idle steps between them.
        if (b.kernel_runs == 5) queue_key('k', true);
    };
    InputEvent e{};
    ASSERT_EQ(event_queue_get(door_input_queue, &e), kQueueOk);
    EXPECT_EQ(e.key, 'k');
    EXPECT_EQ(e.remote, 1);
    EXPECT_EQ(bench.kernel_runs, 5);
    EXPECT_EQ(bench.clock.idle_calls(), 4u) << "one idle step between two kernel runs";
}

TEST(QueueKey, PauseAndStopKeysAreNotedAndStayInTheQueue) {
    struct Case {
        std::uint8_t key;
        std::uint8_t request;
    };
    // Ctrl-C, Ctrl-K and Ctrl-X (0x03, 0x0B, 0x18) ask for a stop just as s does, but Ctrl-P
    // (0x10) does not ask for a pause.
    const Case cases[] = {{'p', 'p'}, {'P', 'p'}, {'s', 's'}, {'S', 's'}, {0x03, 's'},
                          {0x0B, 's'}, {0x18, 's'}, {'x', 0},   {0x10, 0},   {'q', 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        TermCapture bench;
        queue_key(c.key, true);
        EXPECT_EQ(pause_request, c.request);
        EXPECT_EQ(door_get_key(false), c.key);
    }
}

TEST(QueueKey, OrdinaryKeysLeaveAPendingRequest) {
    TermCapture bench;
    queue_key('s', true);
    queue_key('a', true);
    EXPECT_EQ(pause_request, 's');
}

// The caller's key is dropped before it has any effect: not queued, no activity stamp, no stop
// request, although 's' would normally set one. Local keys still pass while user_keyboard_on is 0.
TEST(QueueKey, CallerKeysVanishWhileTheKeyboardIsOff) {
    TermCapture bench;
    ManualClock& clock = bench.clock;
    const std::uint32_t before = event_queue_last_activity(door_input_queue);
    clock.advance_seconds(30);
    door_control.user_keyboard_on = 0;
    queue_key('s', true);
    EXPECT_FALSE(event_queue_pending(door_input_queue));
    EXPECT_EQ(pause_request, 0);
    EXPECT_EQ(event_queue_last_activity(door_input_queue), before);
    queue_key('L', false);
    EXPECT_EQ(door_get_key(false), 'L');
    EXPECT_EQ(door_control.last_key_local, 1);
}

TEST(QueueLocalKey, ExtendedKeysArriveAsZeroThenTheScanCode) {
    TermCapture bench;
    // The low byte is the character and the high byte the scan code. A zero low byte makes this
    // two events, 0 and then 0x47 (71); 0x1E61 has a character, so only 0x61 is queued.
    queue_local_key(0x4700);  // Home
    queue_local_key(0x1E61);  // a
    EXPECT_EQ(door_get_key(false), 0);
    EXPECT_EQ(door_control.last_key_local, 1);
    EXPECT_EQ(door_get_key(false), 71);
    EXPECT_EQ(door_get_key(false), 'a');
    // This 0 means nothing was waiting, unlike the first one, which was a queued event. The return
    // value alone cannot tell them apart.
    EXPECT_EQ(door_get_key(false), 0);
    EXPECT_FALSE(event_queue_pending(door_input_queue));
}

TEST(DoorGetKey, RunsTheKernelOnceAndReturnsZeroWhenNotWaiting) {
    TermCapture bench;
    EXPECT_EQ(door_get_key(false), 0);
    EXPECT_EQ(bench.kernel_runs, 1);
    bench.type("r");
    EXPECT_EQ(door_get_key(false), 'r');  // the run before the test delivers it
    EXPECT_EQ(door_control.last_key_local, 0);
}

TEST(DoorGetKey, WaitsForTheNextKey) {
    TermCapture bench;
    bench.on_kernel = [](TermCapture& b) {
        if (b.kernel_runs == 40) queue_key(0xE9, true);
    };
    EXPECT_EQ(door_get_key(true), 0xE9);
    EXPECT_EQ(bench.kernel_runs, 40);
}

// One line-input case: the typed keys and limits, then the text expected in the buffer and the
// exact bytes expected on the caller's line.
struct LineCase {
    const char* name;
    std::string keys;
    int max_length;
    char min_char, max_char;
    std::string text;
    std::string echo;
};

// In the first case x is out of range and 4 exceeds the length of 3, so neither is stored or
// echoed. An erase echoes backspace, space, backspace, and only when there is a character to
// remove.
TEST(DoorInputStr, KeepsKeysInRangeAndWithinTheLength) {
    const LineCase cases[] = {
        {"range and length", "12x34\r", 3, '0', '9', "123", "123\n\r"},
        {"line feed ends too", "ab\n", 5, 'a', 'z', "ab", "ab\n\r"},
        {"backspace erases", "ab\bc\r", 5, 'a', 'z', "ac", "ab\b \bc\n\r"},
        {"backspace on an empty line", "\b\bq\r", 5, 'a', 'z', "q", "q\n\r"},
        {"backspace outside the range", "9\b\r", 5, '0', '9', "", "9\b \b\n\r"},
        // Today's terminals send DEL for Backspace: it erases, and is never kept.
        {"delete erases as backspace does", "abc\x7f\x7fX\r", 5, ' ', '\x7f', "aX", "abc\b \b\b \bX\n\r"},
        {"delete on an empty line", "\x7f" "a\r", 5, ' ', '~', "a", "a\n\r"},
        {"enter alone", "\r", 5, ' ', '~', "", "\n\r"},
        {"room freed by backspace", "abc\bd\r", 3, 'a', 'z', "abd", "abc\b \bd\n\r"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        TermCapture bench;
        bench.set_remote(true);
        bench.type(c.keys);
        char buffer[16];
        // The filler shows that the terminating NUL is written by the call. With max_length 3 it
        // may use bytes 0 to 3, so buffer[4] must still hold '#'.
        std::memset(buffer, '#', sizeof buffer);
        door_input_str(buffer, c.max_length, static_cast<std::uint8_t>(c.min_char),
                       static_cast<std::uint8_t>(c.max_char));
        EXPECT_EQ(std::string(buffer), c.text);
        EXPECT_EQ(buffer[c.max_length + 1], '#') << "nothing written past max_length + 1 bytes";
        EXPECT_EQ(bench.line(), c.echo);
    }
}

TEST(DoorInputStr, HighBytesCompareUnsigned) {
    TermCapture bench;
    // The literal is split so that the a is not read as another hex digit of the escape. It lies
    // below 0x80 and is rejected.
    bench.type("\x80\xff" "a\r");
    char buffer[8] = {};
    door_input_str(buffer, 5, 0x80, 0xFF);
    EXPECT_EQ(std::string(buffer), "\x80\xff");
}

TEST(DoorInputStr, InvalidArgumentsReadNothing) {
    struct Case {
        bool buffer;
        int max_length;
        std::uint8_t min_char, max_char;
    };
    // The last pair is reversed only as unsigned values; as signed chars it would be -16 to 16 and
    // look valid.
    const Case cases[] = {{true, 0, '0', '9'}, {true, -4, '0', '9'}, {false, 5, '0', '9'}, {true, 5, '9', '0'},
                          {true, 5, 0xF0, 0x10}};
    for (const Case& c : cases) {
        TermCapture bench;
        bench.type("1\r");
        char buffer[8] = "keep";
        door_input_str(c.buffer ? buffer : nullptr, c.max_length, c.min_char, c.max_char);
        EXPECT_EQ(door_control.error_code, 3);
        EXPECT_STREQ(buffer, "keep");
        // Zero runs shows that the arguments are refused before any wait for input, with the typed
        // key left unread.
        EXPECT_EQ(bench.kernel_runs, 0);
    }
}

// Keys that match no choice, Enter included, are consumed silently: "xz1q" against YNQ skips three
// keys and returns Q, the capital from the list.
TEST(DoorGetAnswer, MatchesWithoutCaseAndAnswersAsWritten) {
    struct Case {
        const char* choices;
        std::string keys;
        char answer;
    };
    const Case cases[] = {
        {"yn", "Y", 'y'}, {"YN", "y", 'Y'}, {"YNQ", "xz1q", 'Q'}, {"1234", "a5\r3", '3'}, {"=+", "+", '+'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choices);
        TermCapture bench;
        bench.set_remote(true);
        bench.type(c.keys);
        EXPECT_EQ(door_get_answer(c.choices), c.answer);
        EXPECT_EQ(bench.line(), "") << "nothing is echoed";
        EXPECT_FALSE(event_queue_pending(door_input_queue));
    }
}

TEST(DoorClearInput, EmptiesTheQueueAndTheLineThenRunsTheKernel) {
    TermCapture bench;
    bench.set_remote(true);
    queue_key('a', true);
    queue_key('b', true);
    door_clear_input();
    EXPECT_FALSE(event_queue_pending(door_input_queue));
    EXPECT_EQ(bench.purge_input_calls, 1);
    EXPECT_EQ(bench.kernel_runs, 1);
    // Without a remote session there is no line to purge, so the count stays at 1 after the second
    // call.
    bench.set_remote(false);
    door_clear_input();
    EXPECT_EQ(bench.purge_input_calls, 1);
}

}  // namespace
