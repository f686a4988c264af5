// Output primitives: every byte the door shows goes to the caller's line (in a
// remote session) and to the local console, with the kernel run at most every
// 250 ms of output. Also the tick timers, idle, sleep and the saved local view.
#include "door/term/output.h"

#include <algorithm>
#include <cstring>

#include "door/local/console.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_process.h"
#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/screen_file.h"
#include "door/term/term_services.h"

// Starts elapsed: a start tick above any current count reads as the midnight case.
DoorTimer kernel_interval{0xFFFFFFFFu, 0};

namespace {

// The longest wait for a key: the kernel's deadlines come sooner anyway.
constexpr std::uint32_t kKeyWaitMs = 60'000;

ConsoleInfo g_saved_view{1, 1, 80, 25, 7, 1, 1};

// A start tick that means "starts at the next output"; as a tick it reads as
// the midnight case, so anything else looking at the timer sees it elapsed.
constexpr std::uint32_t kStartsAtNextOutput = 0xFFFFFFFEu;

// Runs the kernel when its interval has run out. The interval a run left
// starts here: a screen file runs the kernel for every line, and reading the
// clock once per line less is a good part of that line's cost.
void kernel_if_due() {
    if (kernel_interval.start_tick == kStartsAtNextOutput) {
        kernel_interval.start_tick = pc_ticks();
        return;
    }
    if (timer_elapsed(&kernel_interval)) term_run_kernel();
}

}  // namespace

void door_disp(const char* text, std::uint16_t length, bool local_echo) {
    term_start_session();
    screen_file_flush();
    kernel_if_due();
    if (text == nullptr || length == 0) return;
    if (door_remote_session()) term_send_block(reinterpret_cast<const std::uint8_t*>(text), length);
    if (local_echo) console_write(text, length);
}

void door_disp_str(const char* text) {
    term_start_session();
    screen_file_flush();
    kernel_if_due();
    if (text == nullptr) return;
    std::size_t length = std::strlen(text);
    // Longer texts go out in pieces a 16-bit count can hold.
    const char* p = text;
    std::size_t left = length;
    while (left > 0 && door_remote_session()) {
        std::uint16_t n = left > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(left);
        term_send_block(reinterpret_cast<const std::uint8_t*>(p), n);
        p += n;
        left -= n;
    }
    if (length > 0) console_puts(text);
}

// Writes one byte to the local screen, then to the caller; the kernel test comes after.
void door_putch(std::uint8_t ch) {
    term_start_session();
    screen_file_flush();
    console_putch(ch);
    if (door_remote_session()) term_send(ch);
    kernel_if_due();
}

// Clears both screens and sends the colour in force again, since the caller's
// terminal may have reset it with the clear.
void door_clear_screen() {
    term_start_session();
    if (door_remote_session()) {
        if (door_control.user_rip) {
            static constexpr char kRipReset[] = "!|*";
            static constexpr char kRipWindow[] = "!|w0000270M12";
            door_disp(kRipReset, 3, false);
            door_disp(kRipWindow, 13, false);
        }
        door_disp("\x0c", 1, false);
        // A -UTF8 caller is on a terminal of the xterm kind, which ignores the
        // form feed (or takes it as a line feed); ClearScreen ansi says so of
        // every caller behind a standard-I/O entry.
        if (door_control.line_utf8 || door_control.clear_screen_ansi) door_disp("\x1b[2J\x1b[H", 7, false);
    }
    console_clear_window();
    std::int16_t remembered = door_control.current_attribute;
    door_control.current_attribute = -1;
    door_set_attrib(remembered);
}

void door_drain_output(std::uint32_t timeout_ms) {
    term_start_session();
    screen_file_flush();
    if (!door_remote_session()) return;
    DoorTimer timer;
    timer_start(&timer, timeout_ms);
    for (;;) {
        if (!term_output_pending()) return;
        if (timer_elapsed(&timer)) return;
        if (pc_hangup_signalled() || pc_terminate_signalled()) return;
        door_sleep(0);
        term_run_kernel();
    }
}

void kernel_interval_restart(std::uint32_t ms) {
    kernel_interval.start_tick = kStartsAtNextOutput;
    kernel_interval.length_ticks = ms / kPcTickMs;
}

void timer_start(DoorTimer* timer, std::uint32_t ms) {
    if (timer == nullptr) return;
    timer->start_tick = pc_ticks();
    timer->length_ticks = ms / kPcTickMs;
}

// True after the timer's length, or when the tick count fell below the start
// (the count was reset at midnight).
bool timer_elapsed(const DoorTimer* timer) {
    if (timer == nullptr) return true;
    std::uint32_t now = pc_ticks();
    if (now < timer->start_tick) return true;
    return static_cast<std::uint64_t>(now) >
           static_cast<std::uint64_t>(timer->start_tick) + timer->length_ticks;
}

void timer_wait(const DoorTimer* timer) {
    while (!timer_elapsed(timer)) door_sleep(0);
}

void door_sleep(std::uint32_t ms) {
    if (ms == 0) {
        door_idle();
        return;
    }
    DoorTimer timer;
    timer_start(&timer, ms);
    while (!timer_elapsed(&timer)) door_idle();
}

// The nearest of the limits; a deadline already due still waits for the next
// whole second, so a kernel that has not moved it yet cannot make the wait spin.
std::uint32_t door_wait_timeout(std::uint32_t max_ms, std::int64_t deadline, std::int64_t now,
                                std::uint32_t ms_to_next_second, bool output_pending) {
    std::uint32_t timeout = max_ms;
    if (output_pending) timeout = std::min(timeout, kPcTickMs);
    if (deadline > 0) {
        const std::int64_t whole_seconds = std::clamp<std::int64_t>(deadline - now - 1, 0, 3600);
        const std::int64_t to_deadline = whole_seconds * 1000 + ms_to_next_second;
        timeout = static_cast<std::uint32_t>(std::min<std::int64_t>(timeout, to_deadline));
    }
    return timeout;
}

// Mirrors the console, waits in the platform's poll, serves the line.
void door_wait(std::uint32_t max_ms) {
    screen_file_flush();
    console_sync();
    // Held caller bytes (a possible lone Escape) want a look again within a tick.
    const bool soon = queue_key_holding() ||
                      (door_control.serial_port != nullptr && serial_output_queued(door_control.serial_port));
    pc_idle(door_wait_timeout(max_ms, term_next_deadline(), pc_seconds(), pc_ms_to_next_second(), soon));
    if (door_control.serial_port != nullptr) serial_service_idle(door_control.serial_port);
}

// One wait of at most a tick.
void door_idle() { door_wait(kPcTickMs); }

// A wait for a key: until input or the kernel's next duty.
void door_idle_for_key() { door_wait(kKeyWaitMs); }

void save_local_view() {
    console_get_info(&g_saved_view);
}

// Puts back the window, attribute and cursor that save_local_view recorded.
void restore_local_view() {
    console_set_window(g_saved_view.window_left, g_saved_view.window_top, g_saved_view.window_right,
                       g_saved_view.window_bottom);
    console_set_attribute(g_saved_view.attribute);
    console_goto(g_saved_view.cursor_column, g_saved_view.cursor_row);
}
