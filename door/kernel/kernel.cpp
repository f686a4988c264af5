// The door's supervisor: carrier and received bytes, the sysop's keys, the
// status-line refresh, the time limit and inactivity, run from every wait.
#include "door/kernel/kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "door/kernel/chat.h"
#include "door/kernel/log_events.h"
#include "door/local/console.h"
#include "door/local/keyboard.h"
#include "door/local/status_line.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_process.h"
#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"
#include "door/term/input.h"
#include "door/term/output.h"

bool kernel_active = false;
std::int64_t kernel_next_minute = 0;
std::int64_t kernel_next_status_refresh = 0;
bool kernel_status_refresh_request = false;
bool kernel_inactivity_warned = false;
std::uint16_t kernel_inactivity_setting_seen = 0;
bool kernel_in_shell = false;
bool kernel_status_lines_enabled = false;
bool kernel_exited = false;
bool kernel_armed = false;

namespace {
constexpr std::int64_t kStatusRefreshSeconds = 3;
constexpr std::int64_t kMinuteSeconds = 60;
constexpr std::int16_t kMaxTimeLeft = 1440;
constexpr std::uint32_t kKernelIntervalMs = 250;
constexpr std::uint8_t kEscape = 0x1B;
// Bytes taken from the line in one run at most, so a flood cannot hold the kernel.
constexpr int kMaxReceivePerRun = 4096;

// Carrier as the port reports it; a port that cannot tell counts as connected.
bool real_carrier() {
    if (door_control.serial_port == nullptr) return true;
    std::uint8_t carrier = 0;
    if (serial_carrier(door_control.serial_port, &carrier) != 0) return true;
    return carrier != 0;
}

// One byte from the receive buffer without waiting; a run asks right after its
// carrier check, whose look at the line need not be made twice.
bool real_receive(std::uint8_t* byte) {
    if (door_control.serial_port == nullptr) return false;
    return serial_receive_after_carrier(door_control.serial_port, byte) == 0;
}

// True when a hot-key field is set and equals the key.
bool is_key(std::uint16_t field, std::uint16_t code) { return field != 0 && field == code; }

// Sends a text to both screens when it is set.
void send_text(const char* text) {
    if (text != nullptr) door_disp_str(text);
}

// The sysop's shell key: announce, run the command processor, come back.
void run_sysop_shell() {
    log_event(kLogEventShellStart);
    send_text(door_control.text_shell_wait);
    std::string program = kernel_shell_program();
    kernel_in_shell = true;
    if (kernel_services.shell != nullptr) kernel_services.shell(program.c_str());
    kernel_in_shell = false;
    send_text(door_control.text_shell_return);
    log_event(kLogEventShellEnd);
}

// Redraws the changing fields of the status screen in force.
void refresh_status_line(std::int64_t now) {
    kernel_next_status_refresh = now + kStatusRefreshSeconds;
    kernel_status_refresh_request = false;
    if (!kernel_status_lines_enabled || door_control.current_status_line >= kStatusNone) return;
    if (status_line_function == nullptr) return;
    save_local_view();
    console_set_window(1, 1, kConsoleColumns, kConsoleRows);
    console_show_cursor(0);
    status_line_function(static_cast<std::uint8_t>(door_control.current_status_line + 10));
    restore_local_view();
    console_show_cursor(1);
}

// What a run does after the local keyboard.
enum class KeyOutcome { go_on, refresh_now, session_ended };

// Reads the local keyboard and acts on each key in the hot-key order.
KeyOutcome serve_local_keyboard() {
    std::uint16_t code = 0;
    while (kernel_services.key_poll != nullptr && kernel_services.key_poll(&code)) {
        DoorControl& dc = door_control;
        if (is_key(dc.sysop_hangup_key, code)) {
            kernel_exit(kKernelReasonHangup);
            return KeyOutcome::session_ended;
        }
        if (is_key(dc.sysop_drop_key, code)) {
            kernel_exit(kKernelReasonDrop);
            return KeyOutcome::session_ended;
        }
        if (is_key(dc.sysop_shell_key, code)) {
            run_sysop_shell();
            continue;
        }
        if (is_key(dc.sysop_chat_key, code)) {
            if (dc.chat_active) {
                dc.chat_active = 0;
            } else {
                // Chat reads keys itself, so the kernel must be able to run meanwhile.
                kernel_active = false;
                if (kernel_services.chat != nullptr) kernel_services.chat();
                kernel_active = true;
                if (kernel_exited) return KeyOutcome::session_ended;
            }
            continue;
        }
        if (is_key(dc.sysop_next_key, code)) {
            dc.sysop_next = dc.sysop_next ? 0 : 1;
            return KeyOutcome::refresh_now;
        }
        if ((code & 0xFF) == kEscape && dc.chat_active) {
            dc.chat_active = 0;
            continue;
        }
        if (is_key(dc.sysop_lockout_key, code)) {
            dc.user_security = 0;
            kernel_exit(kKernelReasonHangup);
            return KeyOutcome::session_ended;
        }
        if (is_key(dc.sysop_keyboard_key, code)) {
            dc.user_keyboard_on = dc.user_keyboard_on ? 0 : 1;
            return KeyOutcome::refresh_now;
        }
        if (is_key(dc.sysop_time_up_key, code)) {
            if (dc.user_time_left < kMaxTimeLeft) ++dc.user_time_left;
            return KeyOutcome::refresh_now;
        }
        if (is_key(dc.sysop_time_down_key, code)) {
            if (dc.user_time_left > 0) --dc.user_time_left;
            return KeyOutcome::refresh_now;
        }
        bool handled = false;
        for (std::uint8_t i = 0; i < 9 && !handled; ++i) {
            if (is_key(dc.status_line_keys[i], code)) {
                if (i != dc.current_status_line) door_set_status_line(i);
                handled = true;
            }
        }
        std::uint8_t extra_count = dc.extra_hot_key_count <= 16 ? dc.extra_hot_key_count : 16;
        for (std::uint8_t i = 0; i < extra_count && !handled; ++i) {
            if (is_key(dc.extra_hot_keys[i], code)) {
                dc.last_extra_hot_key = code;
                if (status_line_function != nullptr) status_line_function(kStatusExtraKey);
                handled = true;
            }
        }
        if (!handled) queue_local_key(code);
    }
    return KeyOutcome::go_on;
}

// The inactivity and time-limit checks; false when the session was ended.
bool check_time(std::int64_t now) {
    DoorControl& dc = door_control;
    if (door_input_queue != nullptr) {
        // Output the line does not take is no idle caller: the stall bound
        // ends a line that never drains, inactivity waits until it moves.
        if (door_remote_session() && !event_queue_waiting() && serial_line_stalled(dc.serial_port))
            event_queue_touch(door_input_queue);
        if (dc.inactivity_timeout != kernel_inactivity_setting_seen) {
            if (kernel_inactivity_setting_seen == 0) event_queue_touch(door_input_queue);
            kernel_inactivity_setting_seen = dc.inactivity_timeout;
        }
        std::int64_t deadline = static_cast<std::int64_t>(event_queue_last_activity(door_input_queue)) +
                                dc.inactivity_timeout;
        if (deadline < now) {
            send_text(dc.text_inactivity_timeout);
            kernel_exit(kKernelReasonInactivity);
            return false;
        }
        if (deadline < now + dc.inactivity_warning) {
            if (!kernel_inactivity_warned) {
                send_text(dc.text_inactivity_warning);
                kernel_inactivity_warned = true;
            }
        } else {
            kernel_inactivity_warned = false;
        }
    }

    if (dc.chat_active) kernel_next_minute = now + kMinuteSeconds;
    if (now >= kernel_next_minute) {
        kernel_next_minute += kMinuteSeconds;
        kernel_status_refresh_request = true;
        --dc.user_time_left;
        if (dc.user_time_left >= 1 && dc.user_time_left <= 3 && dc.text_time_warning != nullptr) {
            char text[80];
            kernel_format_minutes(text, sizeof text, dc.text_time_warning, dc.user_time_left);
            door_disp_str(text);
        }
    }
    if (dc.user_time_left <= 0) {
        send_text(dc.text_time_up);
        kernel_exit(kKernelReasonTimeUp);
        return false;
    }
    return true;
}
}  // namespace

// Named entries, so that a new member cannot shift the others; the session
// room fills the ones left null.
KernelServices kernel_services = {
    .start_session = nullptr,
    .carrier = real_carrier,
    .receive = real_receive,
    .key_poll = console_key_poll,
    .local_terminal_gone = console_terminal_gone,
    .end_session = nullptr,
    .shell = nullptr,
    .chat = door_chat,
};

// One supervising run.
void door_kernel() {
    if (kernel_services.start_session != nullptr) kernel_services.start_session();
    // Output during start-up can reach here before the clocks are set; a run
    // then would charge a minute against a time of 0.
    if (kernel_active || !kernel_armed) return;
    kernel_active = true;
    DoorControl& dc = door_control;

    // A hang-up signal means the line has gone; a termination signal ends the
    // session as a program that never closed it. Both still write the drop file back.
    if (pc_hangup_signalled()) {
        kernel_exit(kKernelReasonCarrierLost);
        return;
    }
    if (pc_terminate_signalled()) {
        kernel_exit(kKernelReasonTerminated);
        return;
    }
    if (door_remote_session()) {
        if (kernel_services.carrier != nullptr && !kernel_services.carrier()) {
            kernel_exit(kKernelReasonCarrierLost);
            return;
        }
        // A byte the queue cannot take stays in the line's receive buffer (its
        // flow control then holds the caller back) until keys are read.
        std::uint8_t byte = 0;
        for (int n = 0; n < kMaxReceivePerRun && kernel_services.receive != nullptr; ++n) {
            if (dc.user_keyboard_on != 0 && event_queue_full(door_input_queue)) break;
            if (!kernel_services.receive(&byte)) break;
            queue_key(byte, true);
        }
        queue_key_flush();
    }

    KeyOutcome outcome = KeyOutcome::go_on;
    if (!dc.silent_mode) outcome = serve_local_keyboard();
    if (outcome == KeyOutcome::session_ended) return;
    // A local session has no one left once the sysop's terminal is gone: it
    // ends as a lost line; a remote caller goes on without a local screen.
    if (!dc.silent_mode && kernel_services.local_terminal_gone != nullptr && kernel_services.local_terminal_gone()) {
        if (!door_remote_session()) {
            kernel_exit(kKernelReasonCarrierLost);
            return;
        }
        console_drop_terminal();
    }

    std::int64_t now = pc_seconds();
    if (outcome == KeyOutcome::refresh_now || now > kernel_next_status_refresh || kernel_status_refresh_request) {
        refresh_status_line(now);
    }

    if (!check_time(now)) return;

    kernel_interval_restart(kKernelIntervalMs);
    kernel_active = false;
}

// Arms the kernel at start-up.
void kernel_init() {
    std::int64_t now = pc_seconds();
    kernel_next_status_refresh = now + kStatusRefreshSeconds;
    kernel_next_minute = now + kMinuteSeconds;
    kernel_active = false;
    kernel_status_lines_enabled = true;
    kernel_status_refresh_request = false;
    kernel_inactivity_warned = false;
    kernel_inactivity_setting_seen = 0;
    kernel_in_shell = false;
    kernel_exited = false;
    kernel_armed = true;
}

// Ends the session for reason; the guard stays raised so the exit path runs no kernel.
void kernel_exit(std::uint8_t reason) {
    kernel_active = true;
    kernel_exited = true;
    kernel_armed = false;
    if (kernel_services.end_session != nullptr) kernel_services.end_session(reason);
}

void kernel_request_status_refresh() { kernel_status_refresh_request = true; }

// Time the caller was not there for moves the minute charge on with it.
void kernel_credit_time(std::int64_t seconds) {
    if (seconds > 0) kernel_next_minute += seconds;
}

// The earliest second at which a run acts: the minute charge (at
// kernel_next_minute), the status refresh (after kernel_next_status_refresh),
// the inactivity warning and end (after their moments), each the first second
// at which its test holds.
std::int64_t kernel_next_deadline() {
    if (!kernel_armed) return 0;
    std::int64_t due = kernel_next_minute;
    due = std::min(due, kernel_next_status_refresh + 1);
    const DoorControl& dc = door_control;
    if (door_input_queue != nullptr) {
        const std::int64_t end = static_cast<std::int64_t>(event_queue_last_activity(door_input_queue)) +
                                 dc.inactivity_timeout;
        if (!kernel_inactivity_warned) due = std::min(due, end - dc.inactivity_warning + 1);
        due = std::min(due, end + 1);
    }
    return due;
}

std::string kernel_shell_program() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* value = pc_getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "/bin/sh";
}

// Formats a text with one %d (and %%) for the minutes.
void kernel_format_minutes(char* out, std::size_t size, const char* format, int minutes) {
    if (size == 0) return;
    std::size_t n = 0;
    bool number_used = false;
    auto put = [&](char c) {
        if (n + 1 < size) out[n++] = c;
    };
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else if (p[0] == '%' && p[1] == 'd' && !number_used) {
            char digits[12];
            std::snprintf(digits, sizeof digits, "%d", minutes);
            for (const char* d = digits; *d != '\0'; ++d) put(*d);
            number_used = true;
            ++p;
        } else {
            put(*p);
        }
    }
    out[n] = '\0';
}
