// A bench for the start-up tests: a fresh control record and start-up state, a
// manual clock, a private environment (TASK, RA, ... without touching the
// process's own), no local terminal, a recorded exit-handler registration, the
// working directory put back, and the session torn down afterwards. Also runs
// code that ends the process in a forked child and returns what it printed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/pc_tables.h"
#include "door/pc/pc_process.h"
#include "door/ground/door_control.h"
#include "tests/support/manual_clock.h"

class SessionHarness {
public:
    explicit SessionHarness(std::int64_t start_seconds = 1'704'283'200);  // Wed 2024-01-03 12:00 UTC
    ~SessionHarness();
    SessionHarness(const SessionHarness&) = delete;
    SessionHarness& operator=(const SessionHarness&) = delete;

    // Sets or removes a variable of the private environment.
    void set_env(const std::string& name, const std::string& value);
    void unset_env(const std::string& name);

    // door_parse_command_line with the words after the program name.
    void parse(const std::vector<std::string>& words);

    // Closes whatever a start-up opened (line, console, queue, kept lines).
    void tear_down_session();

    // Times the exit handler was registered.
    int exit_handler_registrations() const;

    ManualClock clock;

private:
    PcSysOverride sys_;
    PcProcessCalls saved_process_;
    DoorControl saved_control_;
    std::string saved_cwd_;
    std::string saved_tz_;
    bool had_tz_ = false;
};

// What a child process printed on standard output and how it ended.
struct ChildResult {
    std::string out;
    int exit_status = -1;  // -1 when it did not exit normally
};

// Runs body in a forked child with standard output captured; a body that
// returns ends the child with status 250.
ChildResult run_in_child(const std::function<void()>& body);
