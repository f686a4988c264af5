// Tests of the booth's shared prompts: reading sysop.cfg at start, with the
// message a missing file gives, and the topic list's room for marks.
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

// A long mark for every question, as a wider mark than today's would be.
const char* long_mark(std::uint8_t* colour) {
    *colour = 14;
    return " (closed, 12 votes, yours: 3)";
}

// Each listed line keeps clear of column 80, where xterm-like terminals wrap
// and the next echoed digit lands on the mark: the topic gives way, the file keeps it.
TEST(TopicList, AMarkShortensTheTopicOnScreenNeverPastColumn79) {
    BoothUiSession session;
    const std::string topic(50, 'T');
    QuestionRecord q[12];
    for (auto& r : q) r = make_question(topic, "Which?", {"Yes"});
    session.write_questions(q, 12);
    question_count = 12;
    booth_topic_marks = long_mark;
    booth_topic_list();
    booth_topic_marks = nullptr;
    const std::string shown = BoothUiSession::transcript(session.take());
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = shown.find("T", at)) != std::string::npos; ++lines) {
        const std::size_t start = shown.rfind('\r', at) + 1;
        const std::size_t end = shown.find("\n", at);
        std::string line = shown.substr(start, end - start);
        // The transcript's clear and colour marks take no column.
        if (line.rfind("{CLS}", 0) == 0) line.erase(0, 5);
        for (std::size_t b; (b = line.find('[')) != std::string::npos && line.find(']', b) == b + 3;) line.erase(b, 4);
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_NE(line.find("(closed, 12 votes, yours: 3)"), std::string::npos) << line;
        at = end;
    }
    EXPECT_EQ(lines, 12u);
    EXPECT_EQ(std::string(session.stored_question(1).summary), topic);
}

}  // namespace
