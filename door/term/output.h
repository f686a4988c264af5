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

// Sends length bytes (NULs included) to the caller; also to the local screen when local_echo.
void door_disp(const char* text, std::uint16_t length, bool local_echo);
// Sends NUL-terminated text to the caller and always to the local screen.
void door_disp_str(const char* text);
// Writes one byte to the local screen and the caller.
void door_putch(std::uint8_t ch);
// Clears both screens and re-establishes the colour in force before.
void door_clear_screen();
// Waits until the transmit buffer is empty or timeout_ms has passed, running the kernel.
void door_drain_output(std::uint32_t timeout_ms);

// Starts timer for ms milliseconds (rounded down to whole ticks).
void timer_start(DoorTimer* timer, std::uint32_t ms);
// True when the timer has run out, or the tick count went backwards (midnight).
bool timer_elapsed(const DoorTimer* timer);
// Gives up the processor until the timer has run out.
void timer_wait(const DoorTimer* timer);
// Gives up the processor once (ms 0) or until ms have passed; does not run the kernel.
void door_sleep(std::uint32_t ms);
// Gives up the processor once: mirrors the console, waits at most a tick, serves the line.
void door_idle();
// The same while nothing but a key can move the door on (waiting for a key):
// the wait lasts until the line or the keyboard has something, or until just
// past the next whole second, when the kernel's clocks may next have a duty.
void door_idle_for_key();

// Records the local console's window, attribute and cursor (one saved record).
void save_local_view();
// Puts back what save_local_view recorded.
void restore_local_view();

// Lowers a name, drops one trailing line feed and raises the first letter of each word.
void capitalise_name(char* text);
