// The kernel test session and its recording fakes.
#include "tests/support/kernel_harness.h"

#include "door/kernel/chat.h"
#include "door/local/status_line.h"
#include "door/ground/door_control.h"
#include "door/session/door_exit.h"
#include "door/session/startup.h"
#include "door/term/input.h"

// Runs the real kernel in a world the test controls. The service hooks are plain functions, so the
// fakes find their data through one static pointer, and two harnesses must not be alive together.
// Caller bytes and local keys come from the script or from the plain queues, while output, exits,
// shells, status commands and log events are recorded. A test moves the clock, runs the kernel and
// reads those records back.
KernelHarness* KernelHarness::current = nullptr;

namespace {
KernelHarness& h() { return *KernelHarness::current; }

void fake_start() {}
// Called first in every kernel run: a new run may take the next scripted key.
void fake_kernel_start() { h().delivered_this_run = false; }
// The next scripted entry when it comes from the given side and this run has none yet.
bool drip(bool remote, std::uint16_t* code) {
    KernelHarness& k = h();
    // The front entry holds back everything behind it, which keeps the order across both sides.
    // With a local key and then a caller byte scripted, the first run gives the key to the key
    // poll and refuses the receive; the byte comes out in the next run.
    if (k.script.empty() || k.delivered_this_run || k.script.front().remote != remote) return false;
    *code = k.script.front().code;
    k.script.pop_front();
    k.delivered_this_run = true;
    return true;
}
bool fake_carrier() { return h().carrier; }
bool fake_receive(std::uint8_t* byte) {
    std::uint16_t code = 0;
    if (drip(true, &code)) {
        *byte = static_cast<std::uint8_t>(code);
        return true;
    }
    // Reached when the script gives nothing. There is no limit per run here, so a loop can empty
    // this queue in one kernel run.
    if (h().received.empty()) return false;
    *byte = h().received.front();
    h().received.pop_front();
    return true;
}
bool fake_key_poll(std::uint16_t* code) {
    if (drip(false, code)) return true;
    if (h().keys.empty()) return false;
    *code = h().keys.front();
    h().keys.pop_front();
    return true;
}
// Records what door_exit would be given for the reason.
void fake_exit(std::uint8_t reason) {
    // Nothing is ended, so control returns to the kernel; run_seconds looks at this list to know
    // when to stop.
    h().exits.push_back({door_exit_errorlevel(reason), door_exit_reason_hangs_up(reason)});
}
std::int16_t fake_shell(const char* program) {
    h().shells.emplace_back(program);
    // The clock moves before the credit below, so the time spent and the time given back are the
    // same number of seconds.
    h().clock.advance_seconds(h().shell_seconds);
    // What door_spawn does with the time of the sysop's shell.
    if (kernel_in_shell) kernel_credit_time(h().shell_seconds);
    return 0;
}
void fake_status(std::uint8_t command) { h().status_commands.push_back(command); }
// The output length places the event among the texts: with 40 bytes already sent, 40 is stored,
// and whatever is sent after the event starts at index 40.
void record_event(std::uint16_t event) { h().log_calls.push_back({event, h().sent.size()}); }
void record_block(const std::uint8_t* bytes, std::uint16_t length) {
    // Appending by length keeps zero bytes inside a block.
    h().sent.append(reinterpret_cast<const char*>(bytes), length);
}
void record_byte(std::uint8_t byte) { h().sent.push_back(static_cast<char>(byte)); }
bool nothing_pending() { return false; }
void no_purge() {}
// The line's receive buffer is emptied with the queue.
void purge_received() { h().received.clear(); }
}  // namespace

KernelHarness::KernelHarness() {
    current = this;
    door_control = DoorControl{};
    DoorControl& dc = door_control;
    dc.baud_rate = 38400;
    dc.user_time_left = 60;
    dc.user_security = 100;
    dc.user_keyboard_on = 1;
    dc.inactivity_timeout = 200;
    dc.inactivity_warning = 10;
    dc.current_attribute = 7;
    dc.current_status_line = 0;
    dc.chat_sysop_colour = 0x0C;
    dc.chat_user_colour = 0x0F;
    dc.sysop_hangup_key = 0x2300;
    dc.sysop_drop_key = 0x2000;
    dc.sysop_shell_key = 0x2400;
    dc.sysop_chat_key = 0x2E00;
    dc.sysop_next_key = 0x3100;
    dc.sysop_lockout_key = 0x2600;
    dc.sysop_keyboard_key = 0x2500;
    dc.sysop_time_up_key = 0x4800;
    dc.sysop_time_down_key = 0x5000;
    const std::uint16_t status_keys[9] = {0x3B00, 0, 0, 0, 0, 0, 0, 0x4300, 0x4400};
    for (int i = 0; i < 9; ++i) dc.status_line_keys[i] = status_keys[i];
    dc.text_shell_wait = "\n\rPlease wait a moment...\n\r";
    dc.text_shell_return = "\n\r...Thanks for waiting\n\r\n\r";
    dc.text_inactivity_warning =
        "\n\rWARNING: Inactivity timeout in 10 seconds, press a key now to remain online.\n\r\n\r";
    dc.text_inactivity_timeout = "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";
    dc.text_time_warning = "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r";
    dc.text_time_up = "\n\rSorry, you have used up of your time for this session.\n\r\n\r";
    dc.text_chat_started = "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
    dc.text_chat_ended = "\n\rChat mode ended.\n\r\n\r";
    start_up.session_started = 1;

    kernel_services.start_session = fake_kernel_start;
    kernel_services.carrier = fake_carrier;
    kernel_services.receive = fake_receive;
    kernel_services.key_poll = fake_key_poll;
    kernel_services.end_session = fake_exit;
    kernel_services.shell = fake_shell;
    kernel_services.chat = door_chat;

    term_services.start_session = fake_start;
    term_services.run_kernel = door_kernel;
    term_services.send_block = record_block;
    term_services.send = record_byte;
    term_services.output_pending = nothing_pending;
    term_services.purge_output = no_purge;
    term_services.purge_input = purge_received;

    status_line_function = fake_status;
    log_event_hook = record_event;

    event_queue_create(&door_input_queue, 128);
    // Comes last, so that whatever it reads or calls is already this test's control record, clock,
    // fakes and queue.
    kernel_init();
}

KernelHarness::~KernelHarness() {
    event_queue_destroy(door_input_queue);
    // take_events tests for this null before it touches the queue.
    door_input_queue = nullptr;
    status_line_function = nullptr;
    log_event_hook = nullptr;
    start_up.session_started = 0;
    kernel_active = false;
    door_control = DoorControl{};
    // From here on a fake that uses h() would dereference null, so the kernel must not run without
    // a harness.
    current = nullptr;
}

std::string KernelHarness::take_queued() {
    std::string keys_out;
    for (auto [remote, key] : take_events()) keys_out.push_back(static_cast<char>(key));
    return keys_out;
}

std::vector<std::pair<bool, std::uint8_t>> KernelHarness::take_events() {
    std::vector<std::pair<bool, std::uint8_t>> out;
    InputEvent event{};
    // Asking for pending events first ends the loop on an empty queue without a get that has
    // nothing to return.
    while (door_input_queue != nullptr && event_queue_pending(door_input_queue) &&
           event_queue_get(door_input_queue, &event) == kQueueOk) {
        out.emplace_back(event.remote != 0, event.key);
    }
    return out;
}

void KernelHarness::run_seconds(int seconds) {
    // The clock moves before each run, so the first run already sees one second gone. An exit in
    // the third of ten runs leaves the clock three seconds on, and an exit still recorded from
    // earlier makes the call do nothing.
    for (int i = 0; i < seconds && exits.empty(); ++i) {
        clock.advance_seconds(1);
        door_kernel();
    }
}

std::string KernelHarness::take_sent() {
    // The text itself is not cut, which keeps the offsets in log_calls valid; only the mark moves.
    // After "ab" was taken and "cd" sent, this returns "cd" and the mark goes from 2 to 4. A test
    // that clears sent by hand leaves the mark beyond its end, and substr then throws.
    std::string out = sent.substr(sent_mark_);
    sent_mark_ = sent.size();
    return out;
}
