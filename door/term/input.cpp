// Keyboard input: the ring of key events that the kernel fills from the
// caller's line and the local keyboard, and the operations that read it while
// keeping the kernel running.
#include "door/term/input.h"

#include <cctype>
#include <new>

#include "door/pc/pc_clock.h"
#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"
#include "door/term/output.h"
#include "door/term/report_filter.h"
#include "door/term/term_services.h"

EventQueue* door_input_queue = nullptr;
std::uint8_t pause_request = 0;

namespace {

constexpr std::uint8_t kDelete = 127;

// Terminal answers in the caller's bytes; reset with each new queue (session).
ReportFilter g_reports;
// A key wait is under way (event_queue_get is waiting).
bool g_waiting_for_key = false;
// door_get_key has just run the kernel: the wait's first turn need not run it again.
bool g_kernel_just_ran = false;

// Monotonic seconds, as the queue stamps its events.
std::uint32_t now_seconds() { return static_cast<std::uint32_t>(pc_seconds()); }

// The ring position after index.
std::uint16_t next_index(const EventQueue* queue, std::uint16_t index) {
    return static_cast<std::uint16_t>((index + 1u) % queue->capacity);
}

// What a key means for a screen file being shown: 'p' pause, 's' stop, 0 nothing.
std::uint8_t pause_meaning(std::uint8_t ch) {
    switch (ch) {
    case 'p': case 'P': return 'p';
    case 's': case 'S': case 0x03: case 0x0B: case 0x18: return 's';
    default: return 0;
    }
}

}  // namespace

// Allocates the record and its events; *queue is nullptr when memory is short.
std::uint16_t event_queue_create(EventQueue** queue, std::uint16_t capacity) {
    if (queue == nullptr) return kQueueMissing;
    *queue = nullptr;
    // A ring needs two slots to hold one event.
    if (capacity < 2) return kQueueFull;
    auto* created = new (std::nothrow) EventQueue{};
    if (created == nullptr) return kQueueFull;
    created->events = new (std::nothrow) InputEvent[capacity]{};
    if (created->events == nullptr) {
        delete created;
        return kQueueFull;
    }
    created->capacity = capacity;
    created->head = 0;
    created->tail = 0;
    created->last_activity = now_seconds();
    report_filter_reset(&g_reports);
    *queue = created;
    return kQueueOk;
}

// Frees both allocations of a queue.
void event_queue_destroy(EventQueue* queue) {
    if (queue == nullptr) return;
    delete[] queue->events;
    delete queue;
}

bool event_queue_pending(const EventQueue* queue) {
    return queue != nullptr && queue->head != queue->tail;
}

bool event_queue_full(const EventQueue* queue) {
    return queue == nullptr || queue->events == nullptr || next_index(queue, queue->head) == queue->tail;
}

// Stamps the activity time, then stores the event unless the ring is full.
std::uint16_t event_queue_put(EventQueue* queue, const InputEvent* event) {
    if (queue == nullptr || event == nullptr || queue->events == nullptr) return kQueueMissing;
    queue->last_activity = now_seconds();
    std::uint16_t next = next_index(queue, queue->head);
    if (next == queue->tail) return kQueueFull;
    queue->events[queue->head] = *event;
    queue->head = next;
    return kQueueOk;
}

// Takes the oldest event; while none waits the kernel runs, with one idle step between runs.
std::uint16_t event_queue_get(EventQueue* queue, InputEvent* event) {
    if (queue == nullptr || event == nullptr || queue->events == nullptr) return kQueueMissing;
    // Chat started from a key wait waits for keys itself: the outer wait goes on after it.
    const bool outer_wait = g_waiting_for_key;
    g_waiting_for_key = true;
    bool kernel_just_ran = g_kernel_just_ran;
    g_kernel_just_ran = false;
    for (;;) {
        // The caller's own pause is no stall of the line.
        serial_stall_restart(door_control.serial_port);
        if (queue->head != queue->tail) break;
        if (!kernel_just_ran) term_run_kernel();
        kernel_just_ran = false;
        if (queue->head != queue->tail) break;
        door_idle_for_key();
    }
    g_waiting_for_key = outer_wait;
    *event = queue->events[queue->tail];
    queue->tail = next_index(queue, queue->tail);
    return kQueueOk;
}

std::uint16_t event_queue_clear(EventQueue* queue) {
    if (queue == nullptr) return kQueueMissing;
    queue->tail = queue->head;
    return kQueueOk;
}

std::uint32_t event_queue_last_activity(const EventQueue* queue) {
    return queue != nullptr ? queue->last_activity : 0;
}

std::uint16_t event_queue_touch(EventQueue* queue) {
    if (queue == nullptr) return kQueueMissing;
    queue->last_activity = now_seconds();
    return kQueueOk;
}

// Stores one key and records a pause or stop request.
void store_key(std::uint8_t ch, bool remote) {
    InputEvent event{0, static_cast<std::uint8_t>(remote ? 1 : 0), ch};
    event_queue_put(door_input_queue, &event);
    if (std::uint8_t meaning = pause_meaning(ch); meaning != 0) pause_request = meaning;
}

// Puts a key into the session's queue (the caller's only while the keyboard is
// on, and never the terminal's answers) and records a pause or stop request.
void queue_key(std::uint8_t ch, bool remote) {
    if (remote && door_control.user_keyboard_on == 0) return;
    if (!remote) {
        store_key(ch, false);
        return;
    }
    ReportKeys keys;
    const std::size_t n = report_filter_feed(&g_reports, ch, pc_now_ms(), keys);
    for (std::size_t i = 0; i < n; ++i) store_key(keys[i], true);
}

void queue_key_flush() {
    if (!report_filter_holding(&g_reports)) return;
    ReportKeys keys;
    const std::size_t n = report_filter_flush(&g_reports, pc_now_ms(), keys);
    if (door_control.user_keyboard_on == 0) return;
    for (std::size_t i = 0; i < n; ++i) store_key(keys[i], true);
}

bool queue_key_holding() { return report_filter_holding(&g_reports); }

bool event_queue_waiting() { return g_waiting_for_key; }

// Puts a local PC key code into the queue: its character, or 0 and the scan code.
void queue_local_key(std::uint16_t keycode) {
    const auto character = static_cast<std::uint8_t>(keycode & 0xFF);
    if (character != 0) {
        queue_key(character, false);
        return;
    }
    queue_key(0, false);
    queue_key(static_cast<std::uint8_t>(keycode >> 8), false);
}

// Runs the kernel, then returns the next key (0 at once when not waiting and none waits).
std::uint8_t door_get_key(bool wait) {
    term_start_session();
    term_run_kernel();
    if (door_input_queue == nullptr) {
        // No queue to wait on: give the processor away so a caller's loop cannot spin.
        if (wait) door_sleep(0);
        return 0;
    }
    if (!wait && !event_queue_pending(door_input_queue)) return 0;
    InputEvent event{};
    g_kernel_just_ran = true;
    const std::uint16_t got = event_queue_get(door_input_queue, &event);
    g_kernel_just_ran = false;
    if (got != kQueueOk) return 0;
    door_control.last_key_local = event.remote ? 0 : 1;
    return event.key;
}

// Reads a line with echo: Enter ends it, backspace erases, other keys are kept
// when they lie in min_char..max_char and the line has room.
void door_input_str(char* buffer, int max_length, std::uint8_t min_char, std::uint8_t max_char) {
    term_start_session();
    if (buffer == nullptr || max_length < 1 || min_char > max_char) {
        door_control.error_code = kDoorErrorInvalidArgument;
        return;
    }
    int length = 0;
    for (;;) {
        const std::uint8_t key = door_get_key(true);
        if (key == '\r' || key == '\n') {
            buffer[length] = '\0';
            door_disp_str("\n\r");
            return;
        }
        // Today's terminals send DEL for Backspace: it erases too, and is never kept.
        if (key == '\b' || key == kDelete) {
            if (length > 0) {
                door_disp_str("\b \b");
                --length;
            }
            continue;
        }
        if (key >= min_char && key <= max_char && length < max_length) {
            door_putch(key);
            buffer[length++] = static_cast<char>(key);
        }
    }
}

// Waits for a key among choices (any case) and returns it as written in choices.
char door_get_answer(const char* choices) {
    term_start_session();
    if (choices == nullptr || *choices == '\0') return '\0';
    for (;;) {
        const std::uint8_t key = door_get_key(true);
        const int folded = std::toupper(key);
        for (const char* c = choices; *c != '\0'; ++c) {
            if (std::toupper(static_cast<unsigned char>(*c)) == folded) return *c;
        }
    }
}

void door_clear_input() {
    term_start_session();
    event_queue_clear(door_input_queue);
    if (door_remote_session()) term_purge_input();
    term_run_kernel();
}
