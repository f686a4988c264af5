// Tests of the booth's shared prompts: reading sysop.cfg at start, with the
// message a missing file gives.
#include "booth/booth_prompts.h"

#include <gtest/gtest.h>

#include "tests/support/booth_ui_session.h"

namespace {

TEST(SysopSettingsAtStart, MissingFileShowsTheMessageAndKeepsDefaults) {
    BoothUiSession session;
    session.type(" ");
    EXPECT_EQ(read_sysop_settings(), 1);
    EXPECT_EQ(session.take(), "Cannot open Sysop.cfg file");
    EXPECT_EQ(session.keys_left(), 0u);
    EXPECT_EQ(settings.sysop_editor_security, 200);
    EXPECT_EQ(settings.add_question_security, 0);
    EXPECT_STREQ(settings.bbs_name, "");
}

TEST(SysopSettingsAtStart, ReadsTheFileIntoTheSettings) {
    BoothUiSession session;
    session.dir().write("SYSOP.CFG", "Night Owl\r\n\r\n0\r\n250\r\n10\r\nR\r\n");
    EXPECT_EQ(read_sysop_settings(), 0);
    EXPECT_STREQ(settings.bbs_name, "Night Owl");
    EXPECT_EQ(settings.sysop_editor_security, 250);
    EXPECT_EQ(session.take(), "");
}

}  // namespace
