// Tests of door_exit: errorlevels, time bookkeeping, the order of its steps,
// the drop file written back, the hang-up, and the process exit itself
// (checked in forked children by their exit status).
#include "door/session/door_exit.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/pc/pc_clock.h"
#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"
#include "door/session/drop_file.h"
#include "door/session/exitinfo.h"
#include "door/session/startup.h"
#include "door/term/input.h"
#include "tests/support/dropfile_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/serial_line.h"
#include "tests/support/session_harness.h"
#include "tests/support/temp_dir.h"

namespace {

// A 31-line DOOR.SYS for node 1 at 19200 bit/s with 60 minutes left.
std::string door_sys(const char* line5 = "19200", int minutes = 60) {
    std::vector<std::string> lines = {
        "COM2:", "38400", "8", "1", line5, "Y", "Y", "Y", "Y", "JOHN SMITH", "Town", "555",
        "556", "PW", "100", "42", "01/02/93", std::to_string(minutes * 60), std::to_string(minutes),
        "GR", "24", "Y", "1", "0", "12/31/99", "17", "Z", "5", "7", "120", "0"};
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Line n (1-based) of a text.
std::string line_of(const std::string& text, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return "<none>";
        ++start;
    }
    std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The session lives in globals, so the fixture resets them on both sides of a test, and start()
// resets them again for tests that loop over several sessions.
class DoorExitTest : public ::testing::Test {
protected:
    void SetUp() override { dropfile_reset_state(); }
    void TearDown() override {
        drop_queue();
        dropfile_reset_state();
        before_seen.clear();
        // log_close_hook is a global outside door_control. Left set, it would run in a later
        // test's door_exit, when hook_dir is null again.
        log_close_hook = nullptr;
        log_seen.clear();
    }

    // A running session read from the given DOOR.SYS, returning instead of exiting.
    void start(const std::string& content) {
        // In the tests that fork, door_exit runs only in the child, so this process still holds
        // the queue of the round before.
        drop_queue();
        dropfile_reset_state();
        dir.write("DOOR.SYS", content);
        set_field(door_control.drop_file_path, dir.path());
        door_control.node_number = 1;
        // A fatal assertion in a helper returns from the helper only; the calling test carries on
        // after start().
        ASSERT_TRUE(drop_file_read());
        // Marked by hand: with 0 here door_exit would call door_init first, and door_exit_handler
        // would do nothing.
        start_up.session_started = 1;
        start_up.session_start_time = static_cast<std::uint32_t>(pc_time());
        // settle_time measures the elapsed time from this value, so tests must advance the clock
        // after start(), not before.
        start_up.session_start_seconds = pc_seconds();
        start_up.time_left_at_start = door_control.user_time_left;
        start_up.saved_baud_rate = door_control.baud_rate;
        // Makes door_exit return after its last step, so the test can inspect the state it left.
        // Tests of the process exit set it back to 0.
        door_control.exit_returns = 1;
        door_control.clear_local_on_exit = 1;
        door_control.text_exiting = "Program is exiting...";
        door_control.text_hanging_up = "Ending call...";
        event_queue_create(&door_input_queue, 16);
    }

    // Frees an input queue that no door_exit in this process destroyed.
    static void drop_queue() {
        event_queue_destroy(door_input_queue);
        door_input_queue = nullptr;
    }

    ManualClock clock;
    TempDir dir;
    DropfileEnv ra{"RA", nullptr}, quick{"QUICK", nullptr}, pcb{"PCB", nullptr}, bbs{"BBS", nullptr};

    // The hooks are lambdas without captures, so they reach the test only through static members.
    static inline std::string before_seen;
    static inline std::string log_seen;
    static inline TempDir* hook_dir = nullptr;
    static inline int nested_result = 0;
};

TEST(DoorExitErrorlevels, BuiltInAndCustom) {
    dropfile_reset_state();
    struct Case { std::uint8_t reason; std::uint8_t built_in; bool hangs_up; };
    const Case cases[] = {{kExitCarrierLost, 1, false}, {kExitSysopHangup, 2, true},
                          {kExitTimeUp, 3, false},      {kExitInactivity, 4, true},
                          {kExitSysopDrop, 5, false},   {kExitWithoutDoorExit, 6, false}};
    for (const Case& c : cases) {
        door_control.custom_errorlevels = 0;
        // Filled while custom_errorlevels is still 0, so the first check also shows that the table
        // is ignored then. Sysop hang-up, reason 3, puts 203 in errorlevels[2] and must first give
        // 2, then 203.
        door_control.errorlevels[c.reason - 1] = 200 + c.reason;
        EXPECT_EQ(door_exit_errorlevel(c.reason), c.built_in);
        door_control.custom_errorlevels = 1;
        EXPECT_EQ(door_exit_errorlevel(c.reason), 200 + c.reason);
        EXPECT_EQ(door_exit_reason_hangs_up(c.reason), c.hangs_up);
    }
    // A plain TEST has no TearDown, so the custom errorlevels are cleared here.
    dropfile_reset_state();
}

TEST_F(DoorExitTest, TimeBookkeeping) {
    struct Case {
        int left_at_start;      // before MaximumDoorTime
        int withheld;
        int left_at_exit;       // as the kernel left it
        int seconds;            // spent in the door
        int expected_left;
        int expected_used_delta;
    };
    // Minutes left become left_at_exit + withheld, and minutes used change by left_at_start -
    // expected_left - whole minutes spent. First row: 20 + 60 = 80, then 90 - 80 - 10 = 0. Second:
    // 60 - 55 - 10 = -5. Fourth: 605 s is 10 minutes, and 60 - 40 - 10 = 10.
    const Case cases[] = {
        {90, 60, 20, 600, 80, 0},    // MaximumDoorTime 30, leaving after 10 minutes
        {60, 0, 55, 600, 55, -5},    // the sysop gave 5 minutes during 10
        {60, 0, 60, 59, 60, 0},      // under a minute counts as none
        {60, 0, 40, 605, 40, 10},    // 10 minutes taken beyond the real time
    };
    for (const Case& c : cases) {
        start(door_sys("19200", c.left_at_start));
        door_control.user_minutes_used = 100;
        start_up.time_left_at_start = static_cast<std::int16_t>(c.left_at_start);
        door_control.time_withheld = static_cast<std::uint16_t>(c.withheld);
        door_control.user_time_left = static_cast<std::int16_t>(c.left_at_exit);
        clock.advance_seconds(c.seconds);
        door_exit(0, false);
        EXPECT_EQ(door_control.user_time_left, c.expected_left);
        EXPECT_EQ(door_control.user_minutes_used, 100 + c.expected_used_delta);
        EXPECT_EQ(line_of(dir.read("DOOR.SYS"), 19), std::to_string(c.expected_left));
        EXPECT_EQ(door_control.time_withheld, 0);  // given back once only
    }
}

TEST_F(DoorExitTest, LockedSpeedIsNotWrittenBack) {
    // DOOR.SYS said 19200 on line 5; LockedBPS ran the port at 38400.
    start(door_sys("19200"));
    door_control.baud_rate = 38400;
    door_exit(0, false);
    std::string out = dir.read("DOOR.SYS");
    EXPECT_EQ(line_of(out, 5), "19200");
    EXPECT_EQ(line_of(out, 1), "COM2:");
    EXPECT_EQ(door_control.baud_rate, 19200u);
}

TEST_F(DoorExitTest, StepsRunInOrder) {
    start(door_sys("19200", 60));
    hook_dir = &dir;
    // The file still says 60 while memory says 50, so each hook can tell whether the rewrite has
    // happened yet.
    door_control.user_time_left = 50;
    door_control.before_exit_hook = [] {
        // After the time bookkeeping, before the rewrite; a nested exit returns at once.
        before_seen = line_of(hook_dir->read("DOOR.SYS"), 19) + "/" +
                      std::to_string(door_control.user_time_left);
        // exit_in_progress is already 1, so neither the 9 nor the hang-up request takes effect;
        // the log hook later sees level 7.
        door_exit(9, true);
        nested_result = start_up.session_started;
    };
    log_close_hook = [](std::uint8_t level) {
        log_seen = std::to_string(level) + "/" + line_of(hook_dir->read("DOOR.SYS"), 19) + "/" +
                   (kept_lines ? "kept" : "released");
    };
    door_exit(7, false);
    EXPECT_EQ(before_seen, "60/50");
    EXPECT_EQ(nested_result, 1);  // the nested call did not close the session
    EXPECT_EQ(log_seen, "7/50/released");
    EXPECT_EQ(start_up.session_started, 0);
    EXPECT_EQ(exit_in_progress, 0);
    EXPECT_EQ(kept_lines, nullptr);
    EXPECT_EQ(door_input_queue, nullptr);
    // dir ends with this test, so the static pointer must not outlive it.
    hook_dir = nullptr;
}

TEST_F(DoorExitTest, LocalSessionWritesComZero) {
    start(door_sys("19200"));
    door_control.baud_rate = 0;
    // Both rates must be 0, because door_exit overwrites baud_rate with the saved one.
    start_up.saved_baud_rate = 0;
    door_exit(0, true);  // a hang-up request in a local session touches no line
    std::string out = dir.read("DOOR.SYS");
    EXPECT_EQ(line_of(out, 1), "COM0:");
    EXPECT_EQ(line_of(out, 5), "0");
}

TEST_F(DoorExitTest, ExitinfoRewrittenWithHangUpFlag) {
    // start() writes a DOOR.SYS, so this session is set up by hand from the other two files.
    dropfile_reset_state();
    std::string record(800, '\0');
    dir.write("EXITINFO.BBS", record);
    dir.write("DORINFO1.DEF", dropfile_lines({"BBS", "JOE", "SYSOP", "COM1", "2400", "0",
                                              "JOHN", "SMITH", "TOWN", "1", "20", "30"}));
    set_field(door_control.drop_file_path, dir.path());
    door_control.node_number = 1;
    ASSERT_TRUE(drop_file_read());
    ASSERT_EQ(door_control.drop_file_type, 8);
    start_up.session_started = 1;
    start_up.session_start_time = static_cast<std::uint32_t>(pc_time());
    start_up.session_start_seconds = pc_seconds();
    start_up.time_left_at_start = door_control.user_time_left;
    start_up.saved_baud_rate = 0;  // no port to hang up
    door_control.exit_returns = 1;
    door_exit(2, true);
    std::string out = dir.read("EXITINFO.BBS");
    ASSERT_EQ(out.size(), 800u);
    // The record was all zero bytes, so this 1 and the name below were written by
    // exitinfo_rewrite, the name taken from DORINFO1.DEF.
    EXPECT_EQ(out[700], 1);
    EXPECT_EQ(out.substr(242, 10), "John Smith");
    EXPECT_EQ(dir.read("DORINFO1.DEF").substr(0, 4), "BBS\n");  // DORINFO is never rewritten
}

TEST_F(DoorExitTest, HangUpDropsTheLine) {
    for (bool hang_up : {false, true}) {
        start(door_sys("19200"));
        // Declared inside the loop so each round has its own pair, which must stay alive until the
        // recv below.
        SerialTestSockets line = serial_test_socket_pair();
        SerialPort* port = serial_test_port(line.door.get());
        ASSERT_NE(port, nullptr);
        serial_set_bps(port, 19200);
        ASSERT_EQ(serial_open(port), SERIAL_OK);
        serial_set_dtr(port, 1);
        // door_exit takes the port from here, then closes and destroys it, so the test must not
        // free it.
        door_control.serial_port = port;
        door_exit(0, hang_up);
        EXPECT_EQ(door_control.serial_port, nullptr);  // closed and released
        char byte;
        // MSG_DONTWAIT keeps the round without a hang-up from blocking. A result of 0 means the
        // other end shut the connection; EAGAIN means it is open with nothing to read.
        ssize_t n = ::recv(line.peer.get(), &byte, 1, MSG_DONTWAIT);
        if (hang_up) {
            EXPECT_EQ(n, 0) << "the caller should see the connection end";
        } else {
            EXPECT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                << "without a hang-up the line stays up for the BBS";
        }
    }
}

TEST_F(DoorExitTest, ProcessEndsWithTheErrorlevel) {
    start(door_sys("19200"));
    // door_exit now really ends the process, so it has to run in a child. The child's memory is
    // lost, and the parent sees only the exit status and the rewritten file.
    door_control.exit_returns = 0;
    ChildResult r = run_in_child([] {
        door_control.user_time_left = 33;
        door_exit(3, false);
    });
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(line_of(dir.read("DOOR.SYS"), 19), "33");
}

TEST_F(DoorExitTest, ProgramEndingWithoutDoorExit) {
    struct Case { bool custom; int status; };
    const Case cases[] = {{false, 6}, {true, 42}};
    for (const Case& c : cases) {
        start(door_sys("19200"));
        door_control.exit_returns = 0;
        door_control.custom_errorlevels = c.custom ? 1 : 0;
        // Index 6 belongs to reason 7, kExitWithoutDoorExit. It is set in both rounds, so the
        // built-in 6 must win while the custom table is off.
        door_control.errorlevels[6] = 42;
        ChildResult r = run_in_child([] {
            // Registered in the child only, so the test program's own exit does not run it.
            std::atexit(door_exit_handler);
            door_control.user_time_left = 21;
            // The handler replaces this 0: door_exit returns because exiting_from_handler is set,
            // and pc_exit_now then ends the process with the errorlevel.
            std::exit(0);  // as a return from main
        });
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(line_of(dir.read("DOOR.SYS"), 19), "21");
    }
    // With the session already closed the handler does nothing.
    drop_queue();
    // The children closed only their own copy of the session; here it is still marked as started
    // until this reset.
    dropfile_reset_state();
    ChildResult r = run_in_child([] {
        std::atexit(door_exit_handler);
        std::exit(4);
    });
    EXPECT_EQ(r.exit_status, 4);
}

}  // namespace
