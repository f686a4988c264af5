// The log hook points and the defaults a log component would find.
#include "door/kernel/log_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the default filling and the hook calls, both of which work on the global door_control.
// The fixture replaces that record with a fresh one before and after each test, which also resets
// log_open_hook. The event, close and problem hooks are separate pointers, so a test that sets
// them has to clear them itself.
struct LogDefaults : testing::Test {
    void SetUp() override { door_control = DoorControl{}; }
    void TearDown() override { door_control = DoorControl{}; }
};

TEST_F(LogDefaults, ProgramTextIsKeptAndTheOthersGetTheirDefaults) {
    const char* own = "Caller idle, goodbye";
    door_control.log_texts[3] = own;
    log_fill_defaults();
    // Compares pointers, not characters: the program's own text must stay in place, not be swapped
    // for an equal copy.
    EXPECT_EQ(door_control.log_texts[3], own);
    for (std::size_t i = 0; i < 14; ++i) {
        if (i == 3) continue;
        ASSERT_NE(door_control.log_texts[i], nullptr) << i;
        EXPECT_STREQ(door_control.log_texts[i], kLogDefaultTexts[i]) << i;
    }
    EXPECT_STREQ(door_control.log_texts[6], "Invoking operating system shell");
    EXPECT_STREQ(door_control.log_texts[13], "Exiting door");
}

TEST_F(LogDefaults, FileNameDefaultsOnlyWhenEmpty) {
    log_fill_defaults();
    EXPECT_STREQ(door_control.log_file_name, "DOOR.LOG");
    set_field(door_control.log_file_name, "node2.log");
    log_fill_defaults();
    EXPECT_STREQ(door_control.log_file_name, "node2.log");
}

TEST_F(LogDefaults, EmptyHooksWriteNothing) {
    TempDir dir;
    std::string old = pc_getcwd();
    // A relative name such as DOOR.LOG would land in this empty directory, where the listing below
    // would find it.
    ASSERT_TRUE(pc_chdir(dir.path()));
    log_fill_defaults();
    log_open();
    for (std::uint16_t e : {kLogEventShellStart, kLogEventShellEnd, kLogEventChatStart, kLogEventChatEnd}) log_event(e);
    log_problem("nothing to write it to");
    log_close(3);
    std::vector<std::string> names;
    ASSERT_TRUE(pc_list_dir(dir.path(), names));
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(names.empty()) << "a file appeared: " << names.front();
    pc_chdir(old);
}

// The hooks are plain function pointers, so their lambdas cannot capture and record into this
// vector instead.
std::vector<std::string> g_calls;

TEST_F(LogDefaults, HooksReceiveTheirArguments) {
    g_calls.clear();
    door_control.log_open_hook = [] { g_calls.push_back("open"); };
    log_event_hook = [](std::uint16_t e) { g_calls.push_back("event " + std::to_string(e)); };
    log_close_hook = [](std::uint8_t level) { g_calls.push_back("close " + std::to_string(level)); };
    log_open();
    log_problem_hook = [](const char* text) { g_calls.push_back(std::string("problem ") + text); };
    log_event(kLogEventChatStart);
    log_problem("the drop file stayed as it was");
    log_close(4);
    // TearDown resets only door_control; left set, these three would still fire in later tests.
    log_event_hook = nullptr;
    log_close_hook = nullptr;
    log_problem_hook = nullptr;
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"open", "event 9", "problem the drop file stayed as it was", "close 4"}));
}

}  // namespace
