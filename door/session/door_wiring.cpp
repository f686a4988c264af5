// The composition root: fills the service tables of the lower rooms with the
// functions of the rooms above them, and the runtime's log hooks. The lower
// rooms know only the tables and hooks. What the program itself chooses (door.cfg,
// the personalities) it gives in one call, door_set_program_options.
#include "door/session/door_wiring.h"

#include "door/kernel/kernel.h"
#include "door/kernel/log_events.h"
#include "door/kernel/log_file.h"
#include "door/local/status_line.h"
#include "door/ground/door_control.h"
#include "door/session/door_exit.h"
#include "door/session/startup.h"
#include "door/shell/shell.h"
#include "door/term/term_services.h"

namespace {

// Installed before main, so whichever runtime call comes first can start the session.
[[maybe_unused]] const bool g_installed = (door_install_services(), true);

}  // namespace

void door_start_session() {
    if (!start_up.session_started) door_init();
}

void door_exit_for_reason(std::uint8_t reason) {
    // The log tells why the session ended, beside the errorlevel.
    door_control.log_exit_reason = reason;
    door_exit(door_exit_errorlevel(reason), door_exit_reason_hangs_up(reason));
}

// The runtime's own wiring, every entry by name: the tables' upward entries
// (the lower rooms fill their own) and the log component's hooks.
void door_install_services() {
    // Once only: tests replace entries after program start.
    static bool installed = false;
    if (installed) return;
    installed = true;
    term_services.start_session = door_start_session;
    term_services.run_kernel = door_kernel;
    term_services.next_deadline = kernel_next_deadline;

    kernel_services.start_session = door_start_session;
    kernel_services.end_session = door_exit_for_reason;
    kernel_services.shell = door_sysop_shell;

    // Every entry of this table lies above its room.
    status_line_services = {
        .run_kernel = door_kernel,
        .exit = door_exit,
        .request_refresh = kernel_request_status_refresh,
    };

    // The log component keeps a log only when the configuration names one.
    door_control.log_open_hook = log_file_open;
    log_event_hook = log_file_event;
    log_close_hook = log_file_close;
    log_text_hook = log_file_text;
    // The runtime's problems (a drop file left as it was, a shell that failed) go in as lines too.
    log_problem_hook = log_file_text;
}
