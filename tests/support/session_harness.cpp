// The start-up tests' bench (test code may call the system directly).
#include "tests/support/session_harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "door/local/console.h"
#include "tests/support/child_output.h"
#include "door/serial/serial_port.h"
#include "door/session/config_file.h"
#include "door/session/command_line.h"
#include "door/session/drop_file.h"
#include "door/session/startup.h"
#include "door/term/input.h"

namespace {

// These live at file scope because the replacement calls are plain functions with no harness
// argument. One harness at a time can use them; its constructor empties both.
std::map<std::string, std::string> fake_environment;
int registrations = 0;

// The returned pointer leads into the map's own string, so it lasts only until that variable is
// set again or removed, or the map is cleared.
char* fake_getenv(const char* name) {
    auto it = fake_environment.find(name);
    return it == fake_environment.end() ? nullptr : it->second.data();
}

int no_terminal(int) { return 0; }

// Counts the registration and reports success, but drops the handler, so it never runs when the
// test process exits.
int record_atexit(void (*)()) {
    ++registrations;
    return 0;
}

}  // namespace

SessionHarness::SessionHarness(std::int64_t start_seconds)
    : clock(start_seconds), saved_process_(pc_process_calls), saved_control_(door_control) {
    door_control = DoorControl{};
    status_line_function = nullptr;
    select_personality_hook = nullptr;
    startup_reset_state();
    config_deferred = ConfigDeferred{};
    command_line_config_name[0] = '\0';
    command_line_config_path[0] = '\0';
    fake_environment.clear();
    registrations = 0;
    pc_sys.getenv = fake_getenv;
    pc_sys.isatty = no_terminal;
    pc_process_calls.atexit = record_atexit;
    saved_cwd_ = std::filesystem::current_path().string();
    // Reads the real process environment, not the private one. The flag tells an unset TZ from an
    // empty one, so the destructor can restore either.
    if (const char* tz = std::getenv("TZ")) {
        had_tz_ = true;
        saved_tz_ = tz;
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

// Teardown comes first because it finds the serial port through door_control; restoring the saved
// record earlier would lose that pointer and leak the port.
SessionHarness::~SessionHarness() {
    tear_down_session();
    std::error_code ec;
    // The error_code form keeps a vanished directory from throwing out of the destructor.
    std::filesystem::current_path(saved_cwd_, ec);
    if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    pc_process_calls = saved_process_;
    startup_reset_state();
    door_control = saved_control_;
    status_line_function = nullptr;
    select_personality_hook = nullptr;
    fake_environment.clear();
}

void SessionHarness::set_env(const std::string& name, const std::string& value) { fake_environment[name] = value; }
void SessionHarness::unset_env(const std::string& name) { fake_environment.erase(name); }

// The argument list ends with a null pointer that the count leaves out: two words make four
// entries and a count of 3.
void SessionHarness::parse(const std::vector<std::string>& words) {
    std::vector<const char*> argv{"votaria"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    door_parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
}

// Pointers and the started flag are cleared after release, so the destructor can run this again
// after a test has called it.
void SessionHarness::tear_down_session() {
    if (door_control.serial_port != nullptr) {
        serial_close(door_control.serial_port);
        serial_destroy(door_control.serial_port);
        door_control.serial_port = nullptr;
    }
    if (start_up.session_started) console_shutdown();
    if (door_input_queue != nullptr) {
        event_queue_destroy(door_input_queue);
        door_input_queue = nullptr;
    }
    kept_lines_release();
    start_up.session_started = 0;
}

int SessionHarness::exit_handler_registrations() const { return registrations; }

ChildResult run_in_child(const std::function<void()>& body) {
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    // Text still buffered at the fork would exist in both processes, and the child would flush its
    // copy into the captured output.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        body();
        std::fflush(stdout);
        // Ends the child without running exit handlers or static destructors inherited from the
        // test process. It does not flush stdio either, hence the flush before it.
        _exit(250);
    }
    // While the parent held this write end open, reading the pipe would never reach end of file.
    close(fds[1]);
    result.exit_status = child_output_collect(fds[0], pid, result.out);
    return result;
}
