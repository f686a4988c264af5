// Keyboard input: the one queue of key events that the kernel fills from the
// caller's line and the local keyboard, and the operations that read it.
#pragma once

#include <cstdint>

// One key event.
struct InputEvent {
    std::uint16_t reserved;  // always 0
    std::uint8_t remote;     // 1 from the caller's line, 0 from the local keyboard
    std::uint8_t key;
};

// A ring of events; one slot always stays free.
struct EventQueue {
    InputEvent* events;
    std::uint16_t capacity;
    std::uint16_t head;            // where the next event is stored
    std::uint16_t tail;            // the next event to take
    std::uint32_t last_activity;   // monotonic seconds (pc_seconds) of creation or the last stored event
};

// Results of the queue operations.
inline constexpr std::uint16_t kQueueOk = 0;
inline constexpr std::uint16_t kQueueFull = 2;      // full, or out of memory
inline constexpr std::uint16_t kQueueMissing = 8;   // no queue or no event given

// The session's input queue (created at start-up, destroyed at exit).
extern EventQueue* door_input_queue;
// 0, 'p' or 's': the caller asked to pause or stop a screen file.
extern std::uint8_t pause_request;

// Allocates a queue of capacity slots into *queue (nullptr on failure).
std::uint16_t event_queue_create(EventQueue** queue, std::uint16_t capacity);
// Frees a queue made by event_queue_create (nullptr is ignored).
void event_queue_destroy(EventQueue* queue);
// True when an event waits.
bool event_queue_pending(const EventQueue* queue);
// True when the queue can take no more events (or there is none).
bool event_queue_full(const EventQueue* queue);
// Stamps the activity time and stores the event; kQueueFull drops it.
std::uint16_t event_queue_put(EventQueue* queue, const InputEvent* event);
// Takes the oldest event, running the kernel and idling while the queue is empty.
std::uint16_t event_queue_get(EventQueue* queue, InputEvent* event);
// Discards every waiting event.
std::uint16_t event_queue_clear(EventQueue* queue);
// Calendar seconds of the last stored event (or of creation).
std::uint32_t event_queue_last_activity(const EventQueue* queue);
// Sets the activity time to now.
std::uint16_t event_queue_touch(EventQueue* queue);

// Puts one key into the session's queue and notes pause and stop keys.
void queue_key(std::uint8_t ch, bool remote);
// True while a key wait is under way (the door waits on the caller).
bool event_queue_waiting();
// Lets the caller's held bytes go once the line has been quiet long enough (a
// lone Escape); the kernel calls it after taking the line's bytes.
void queue_key_flush();
// True while caller bytes are held back to tell a terminal answer from keys.
bool queue_key_holding();
// Puts a local 16-bit PC key code into the queue (extended keys as 0 then the scan code).
void queue_local_key(std::uint16_t keycode);

// Next key, or 0 at once when wait is false and nothing waits.
std::uint8_t door_get_key(bool wait);
// Reads one line with echo into buffer (max_length + 1 bytes), keeping keys in min_char..max_char.
void door_input_str(char* buffer, int max_length, std::uint8_t min_char, std::uint8_t max_char);
// Waits for one of the characters of choices (any case) and returns it as written there.
char door_get_answer(const char* choices);
// Empties the queue and the line's receive buffer, then runs the kernel once.
void door_clear_input();
