// The log component: which configurations keep a log, the lines it writes at
// each hook, and texts of any bytes.
#include "door/kernel/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "door/kernel/log_events.h"
#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "tests/support/temp_dir.h"

namespace {

// The component's hooks, as the composition root installs them.
void install_log_file() {
    // This hook is a field of door_control, so replacing that record drops it and the hooks must
    // be installed again afterwards.
    door_control.log_open_hook = log_file_open;
    log_event_hook = log_file_event;
    log_close_hook = log_file_close;
    log_text_hook = log_file_text;
    log_problem_hook = log_file_text;
}

// Runs each test inside its own temporary directory, so relative log names end up there and a
// directory listing shows whether a log was written.
struct LogFile : testing::Test {
    void SetUp() override {
        door_control = DoorControl{};
        old_dir = pc_getcwd();
        ASSERT_TRUE(pc_chdir(dir.path()));
        install_log_file();
    }
    void TearDown() override {
        // The component's active flag outlives a test; closing clears it. After a test that closed
        // its own log this writes nothing.
        log_file_close(0);
        pc_chdir(old_dir);
        door_control = DoorControl{};
    }
    // The lines of the log, without their stamps and node.
    std::vector<std::string> texts(const std::string& name) {
        std::istringstream in(dir.read(name));
        std::vector<std::string> out;
        const std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+): (.*)$)");
        for (std::string l; std::getline(in, l);) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(l, m, line)) << l;
            // A failed match leaves m empty, so a malformed line is reported above and then left
            // out. Group 1 is the node, group 2 the text.
            if (m.size() == 3) out.push_back(m[2]);
        }
        return out;
    }
    TempDir dir;
    std::string old_dir;
};

TEST_F(LogFile, OnlyAConfiguredAndEnabledNameKeepsALog) {
    struct Case {
        const char* configured;  // nullptr: start-up's default
        bool disabled;
        bool kept;
    } cases[] = {
        {nullptr, false, false},
        {"votaria.log", false, true},
        {"votaria.log", true, false},
    };
    for (const Case& c : cases) {
        // Clears the defaulted flag and the name left by the previous case, either of which would
        // change the next result.
        door_control = DoorControl{};
        install_log_file();
        if (c.configured != nullptr) set_field(door_control.log_file_name, c.configured);
        door_control.log_disabled = c.disabled;
        // Must follow the configured name: with none set, this fills in DOOR.LOG and flags it as
        // defaulted, and log_open then keeps no log.
        log_fill_defaults();
        log_open();
        log_event(kLogEventShellStart);
        log_text("voted on question 1");
        log_close(0);
        std::vector<std::string> names;
        ASSERT_TRUE(pc_list_dir(dir.path(), names));
        EXPECT_EQ(!names.empty(), c.kept) << (c.configured ? c.configured : "default") << c.disabled;
        // Without this, the file from the second case would make the disabled third case look as
        // if it had kept a log.
        for (const std::string& n : names) pc_remove(dir.file(n));
    }
}

TEST_F(LogFile, EveryHookWritesItsLine) {
    set_field(door_control.log_file_name, "sub\\door.log");  // a DOS path value
    // The directory has to exist first; ALogThatCannotBeWrittenIsSkipped shows that logging does
    // not create it.
    std::filesystem::create_directory(dir.file("sub"));
    set_field(door_control.user_name, "Jane Caller");
    door_control.node_number = 3;
    log_fill_defaults();
    log_open();
    log_event(kLogEventShellStart);
    log_event(kLogEventShellEnd);
    log_event(kLogEventChatStart);
    log_event(kLogEventChatEnd);
    log_text("Jane Caller voted on question 2");
    // Read by log_file_close, so it is set before log_close. Reason 4 gives two lines: event text
    // 4 - 2 = 2, then the exit line ending in "time used up".
    door_control.log_exit_reason = 4;  // time used up
    log_close(3);
    EXPECT_EQ(texts("sub/door.log"),
              (std::vector<std::string>{"Jane Caller entering door", "Invoking operating system shell",
                                        "Returning from operating system shell", "Entering sysop chat mode",
                                        "Terminating sysop chat mode", "Jane Caller voted on question 2",
                                        "User's time limit expired, exiting door",
                                        "Exiting door with errorlevel 3 (Jane Caller: time used up)"}));
    EXPECT_NE(dir.read("sub/door.log").find(" node 3: "), std::string::npos);
}

TEST_F(LogFile, TextsOfAnyBytesStayOneSafeLine) {
    // Only the first %s takes the argument; %n, %x and the later %d are copied as they stand.
    EXPECT_EQ(log_file_format("%s%n%x %d", "a"), "a%n%x %d");
    EXPECT_EQ(log_file_format("no format", "a"), "no format");
    EXPECT_EQ(log_file_format("ends in %", "a"), "ends in %");
    // The 15 bytes include a line feed, a carriage return and an escape, each of which becomes
    // '?'. Byte 0x82 stays, because the range check is made on the unsigned value.
    const std::string line = log_file_line(0, 1, std::string("two\nlines\r\x1b[2J\x82", 15));
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_NE(line.find("two?lines??[2J\x82"), std::string::npos) << line;
}

TEST_F(LogFile, ALogThatCannotBeWrittenIsSkipped) {
    // The directory does not exist, so each append fails; write_line drops the result and the
    // calls return normally.
    set_field(door_control.log_file_name, "missing-dir/door.log");
    log_fill_defaults();
    log_open();
    log_text("nothing breaks");
    log_close(0);
    std::vector<std::string> names;
    ASSERT_TRUE(pc_list_dir(dir.path(), names));
    EXPECT_TRUE(names.empty());
}

}  // namespace
