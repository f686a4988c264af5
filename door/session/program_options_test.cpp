// Tests of the program's choices handed to the runtime: each reaches its
// place, a later call leaves nothing of an earlier one, and the personality
// setup makes the selector reachable.
#include "door/session/program_options.h"

#include <gtest/gtest.h>

#include "door/local/status_line.h"
#include "door/session/command_line.h"
#include "door/session/config_file.h"
#include "door/session/startup.h"
#include "tests/support/session_harness.h"

namespace {

void other_hook() {}

TEST(ProgramOptions, EachChoiceReachesItsPlaceAndALaterCallReplacesThemAll) {
    SessionHarness bench;
    const char* const saved_version = command_line_version_text;
    door_set_program_options({
        .config_file_hook = door_read_config,
        .personality_setup_hook = personality_setup,
        .version_text = "Program 2.0\n",
        .close_inherited_descriptors = true,
    });
    EXPECT_EQ(door_control.config_file_hook, &door_read_config);
    EXPECT_EQ(door_control.personality_setup_hook, &personality_setup);
    EXPECT_STREQ(command_line_version_text, "Program 2.0\n");
    EXPECT_EQ(start_up.close_descriptors, 1);

    door_set_program_options({.personality_setup_hook = other_hook});
    EXPECT_EQ(door_control.config_file_hook, nullptr);
    EXPECT_EQ(door_control.personality_setup_hook, &other_hook);
    EXPECT_EQ(command_line_version_text, nullptr);
    EXPECT_EQ(start_up.close_descriptors, 0);
    command_line_version_text = saved_version;
}

TEST(ProgramOptions, PersonalitySetupMakesTheSelectorReachable) {
    SessionHarness bench;
    ASSERT_EQ(select_personality_hook, nullptr);
    personality_setup();
    EXPECT_EQ(select_personality_hook, &select_personality);
}

}  // namespace
