// Output primitives of the door: what the caller and the sysop see, paired.
// Text is sent exactly as given; the serial transmit ring is the only buffer.
// Also the tick timers, idle and sleep services the other terminal code uses.
#pragma once

#include <cstdint>

// A timer of 55-ms clock ticks.
struct DoorTimer {
    std::uint32_t start_tick;
    std::uint32_t length_ticks;
};

// The kernel's interval timer: the kernel restarts it for 250 ms at the end of
// every run; output operations run the kernel when it has elapsed. It reads as
// elapsed before the first kernel run.
extern DoorTimer kernel_interval;
// Restarts the kernel's interval for ms, counted from the next output
// operation (which reads the clock then instead of the kernel now).
void kernel_interval_restart(std::uint32_t ms);

// Sends length bytes (NULs included) to the caller; also to the local screen when local_echo.
void door_disp(const char* text, std::uint16_t length, bool local_echo);
// Sends NUL-terminated text to the caller and always to the local screen.
void door_disp_str(const char* text);
// Writes one byte to the local screen and the caller.
void door_putch(std::uint8_t ch);
// Clears both screens and re-establishes the colour in force before.
void door_clear_screen();
// Waits until the transmit buffer is empty, timeout_ms has passed or a hang-up
// or termination signal is ending the session, running the kernel.
void door_drain_output(std::uint32_t timeout_ms);

// Starts timer for ms milliseconds (rounded down to whole ticks).
void timer_start(DoorTimer* timer, std::uint32_t ms);
// True when the timer has run out, or the tick count went backwards (midnight).
bool timer_elapsed(const DoorTimer* timer);
// Gives up the processor until the timer has run out.
void timer_wait(const DoorTimer* timer);
// Gives up the processor once (ms 0) or until ms have passed; does not run the kernel.
void door_sleep(std::uint32_t ms);
// The door's one wait: mirrors the console, gives up the processor until the
// line or the keyboard has something, the kernel's nearest deadline has come,
// or max_ms have passed (at most a tick while output waits to be sent), then
// serves the line. Never returns at once without reason, so no loop over it spins.
void door_wait(std::uint32_t max_ms);
// How long door_wait sleeps at most: max_ms, the time to the kernel's
// deadline (the second deadline begins, never less than to the next whole
// second), and one tick while output is pending.
std::uint32_t door_wait_timeout(std::uint32_t max_ms, std::int64_t deadline, std::int64_t now,
                                std::uint32_t ms_to_next_second, bool output_pending);
// Gives up the processor once, at most a tick: door_wait(55).
void door_idle();
// The same while nothing but a key can move the door on (waiting for a key):
// door_wait without a limit of its own.
void door_idle_for_key();

// Records the local console's window, attribute and cursor (one saved record).
void save_local_view();
// Puts back what save_local_view recorded.
void restore_local_view();
