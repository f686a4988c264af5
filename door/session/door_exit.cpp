// door_exit: the one way a session ends. It settles the caller's time, writes
// the drop file back, hangs up when asked, gives the local screen back, closes
// the port and ends the process with the errorlevel. The process-exit handler
// covers a program that ends without calling it.
#include "door/session/door_exit.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "door/kernel/log_events.h"
#include "door/local/console.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_process.h"
#include "door/serial/serial_port.h"
#include "door/session/config_file.h"
#include "door/ground/door_control.h"
#include "door/session/drop_file.h"
#include "door/session/exit_report.h"
#include "door/session/exitinfo.h"
#include "door/session/startup.h"
#include "door/term/input.h"
#include "door/term/output.h"

std::uint8_t exit_in_progress = 0;
std::uint8_t exiting_from_handler = 0;

namespace {

// How long the hang-up lets output drain, and waits for the carrier to drop.
constexpr std::uint32_t kDrainMs = 10000;
constexpr std::int64_t kCarrierWaitSeconds = 5;
// How long the exit waits for a terminal's reader to take the last bytes.
constexpr std::uint32_t kTakenWaitMs = 2000;

// Drops DTR and waits (at most 5 s) for the carrier to go, then raises DTR again.
void hang_up_line(SerialPort* port) {
    door_drain_output(kDrainMs);
    serial_set_dtr(port, 0);
    std::int64_t start = pc_seconds();
    for (;;) {
        std::uint8_t carrier = 0;
        if (serial_carrier(port, &carrier) != 0 || carrier == 0) break;
        if (pc_seconds() > start + kCarrierWaitSeconds) break;
        door_idle();
    }
    serial_set_dtr(port, 1);
}

// Time: the withheld minutes go back (once), and the BBS's minutes-used
// count gains exactly what the door took or gave beyond the real time.
void settle_time() {
    DoorControl& dc = door_control;
    dc.user_time_left = static_cast<std::int16_t>(dc.user_time_left + dc.time_withheld);
    dc.time_withheld = 0;
    std::int64_t elapsed = pc_seconds() - start_up.session_start_seconds;
    if (elapsed < 0) elapsed = 0;
    std::uint32_t minutes = static_cast<std::uint32_t>(elapsed) / 60;
    dc.user_minutes_used = static_cast<std::int16_t>(
        dc.user_minutes_used + (start_up.time_left_at_start - dc.user_time_left - static_cast<std::int32_t>(minutes)));
}

// The local screen back as the sysop had it: the notice gone, the whole
// window in grey, cleared when asked, and the console shut.
void give_back_local_screen(ConsoleBox* notice) {
    console_message_close(notice);
    console_set_window(1, 1, 80, 25);
    console_set_attribute(7);
    if (door_control.clear_local_on_exit)
        console_clear_window();
    else
        console_goto(1, 1);
    console_shutdown();
}

// Closes the caller's line after its last bytes: the goodbye is the caller's,
// and a BBS that stops reading the moment the door has ended must have had it all by then.
void close_line(SerialPort* port, bool hang_up) {
    if (!hang_up) door_drain_output(kDrainMs);
    serial_wait_taken(port, kTakenWaitMs);
    serial_close(port);
    serial_destroy(port);
    door_control.serial_port = nullptr;
}

}  // namespace

// Errorlevel for an exit reason: the configured one or the built-in reason - 1.
std::uint8_t door_exit_errorlevel(std::uint8_t reason) {
    if (reason < 1 || reason > 7) return 0;
    return door_control.custom_errorlevels ? door_control.errorlevels[reason - 1]
                                           : static_cast<std::uint8_t>(reason - 1);
}

// The sysop's hang-up (and lock-out) and the inactivity time-out drop the line.
bool door_exit_reason_hangs_up(std::uint8_t reason) {
    return reason == kExitSysopHangup || reason == kExitInactivity;
}

// Ends the session, step by step in the order the BBS relies on.
void door_exit(std::uint8_t errorlevel, bool hang_up) {
    if (exit_in_progress) return;
    exit_in_progress = 1;
    exit_report_hold();
    if (!start_up.session_started) door_init();

    DoorControl& dc = door_control;
    settle_time();
    dc.baud_rate = start_up.saved_baud_rate;

    if (dc.before_exit_hook) dc.before_exit_hook();

    ConsoleBox* notice = nullptr;
    if (hang_up) {
        if (dc.text_hanging_up) notice = console_message_open(dc.text_hanging_up);
    } else if (dc.text_exiting) {
        notice = console_message_open(dc.text_exiting);
    }

    config_return_to_start_directory();
    if (dc.user_info_extended) exitinfo_rewrite(hang_up);
    drop_file_rewrite();
    kept_lines_release();
    log_close(errorlevel);

    SerialPort* port = dc.serial_port;
    if (door_remote_session() && port != nullptr && hang_up) hang_up_line(port);

    give_back_local_screen(notice);
    // The sysop's terminal is a plain terminal again: the reports can be read there.
    exit_report_flush();

    if (door_remote_session() && port != nullptr) close_line(port, hang_up);
    event_queue_destroy(door_input_queue);
    door_input_queue = nullptr;

    start_up.session_started = 0;
    exit_in_progress = 0;
    if (!dc.exit_returns && !exiting_from_handler) pc_exit_process(errorlevel);
}

// Runs at normal process exit: a session still open ends as reason 7. The
// process is already exiting, so the errorlevel is set by ending it at once
// after stdio is flushed (calling exit again from an exit handler is undefined).
void door_exit_handler() {
    if (!start_up.session_started || exit_in_progress) return;
    exiting_from_handler = 1;
    std::uint8_t errorlevel = door_exit_errorlevel(kExitWithoutDoorExit);
    door_exit(errorlevel, false);
    exiting_from_handler = 0;
    pc_exit_now(errorlevel);
}
