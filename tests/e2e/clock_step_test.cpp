// The wall clock stepped in the middle of a session (NTP at boot, a resumed
// VM, the sysop setting the date), under libfaketime with the monotonic clock
// left alone: no inactivity exit, no time limit moved, the time charged that
// of the real time spent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"

using namespace std::chrono_literals;

namespace {

class ClockStep : public E2eDoorTest {
protected:
    void SetUp() override {
        if (e2e_faketime_library().empty()) GTEST_SKIP() << "libfaketime is not installed";
        make_tree("clock");
        offset_file_ = root_ + "/offset";
        set_offset("+0");
    }
    // What libfaketime adds to the wall clock from now on.
    void set_offset(const std::string& offset) { std::ofstream(offset_file_, std::ios::trunc) << offset << "\n"; }

    std::string offset_file_;
};

// Waits real time, about 17 s: a few seconds of a session on each side of the
// steps. The door's clocks cannot be sped up here: libfaketime would have to
// fake the monotonic clock too, and then its steps would move that clock as
// well, which is what the test must leave alone.
TEST_F(ClockStep, StepsOfTwoHoursEitherWayEndNothingAndChargeNothing) {
    std::ofstream(door_dir_ + "/door.cfg", std::ios::app) << "\nInactivityTimeout 60\n";
    const std::string node = root_ + "/node1";
    e2e_write_door_sys(node, "Jane Caller", 1, 60, 50);
    CallerTerminal t;
    DoorLaunch launch;
    launch.program = e2e_program();
    launch.working_dir = door_dir_;
    launch.args = {"-D", node + "/DOOR.SYS", "-N", "1"};
    launch.env = e2e_faketime_env();
    launch.env.insert(launch.env.end(), {"FAKETIME_TIMESTAMP_FILE=" + offset_file_, "FAKETIME_NO_CACHE=1",
                                         "FAKETIME_DONT_FAKE_MONOTONIC=1"});
    ASSERT_TRUE(t.start(launch));
    ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
    t.send(" ");
    t.pump(500ms);
    for (const char* offset : {"+2h", "-2h", "+100m", "+0"}) {
        set_offset(offset);
        t.pump(4s);  // longer than the kernel's 3-second round
        EXPECT_EQ(t.received().find("Maximum user inactivity"), std::string::npos) << offset;
        EXPECT_EQ(t.received().find("minute(s) remaining"), std::string::npos) << offset;
        EXPECT_EQ(t.received().find("used up of your time"), std::string::npos) << offset;
    }
    t.send("Q");
    ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);
    std::ifstream in(node + "/DOOR.SYS", std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Some 17 seconds passed: the caller leaves with the 60 minutes, or 59.
    const bool kept = after.find("\r\n3600\r\n60\r\n") != std::string::npos ||
                      after.find("\r\n3540\r\n59\r\n") != std::string::npos;
    EXPECT_TRUE(kept) << after;
}

}  // namespace
