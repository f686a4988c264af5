// Tests of stored texts on the caller's screen: hostile bytes in question.dat
// and in the drop file's alias reach the caller as visible substitutes, the
// booth's own colour and cursor codes are the only ones sent, every field
// keeps its width, and what is stored stays as it was.
#include "booth/safe_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "booth/booth.h"
#include "booth/new_question.h"
#include "booth/results.h"
#include "booth/voting.h"
#include "booth/store/voter_lookup.h"
#include "door/ground/door_control.h"
#include "tests/support/booth_ui_session.h"

namespace {

using namespace std::string_literals;

struct HostileCase {
    const char* name;
    std::string stored;  // the bytes in every text field of the record
    std::string shown;   // what the caller sees of them (before a field's cut)
};

const HostileCase kHostile[] = {
    {"title_bell_clear", "\x1b]0;OWNED\x07\x1b[2J", "?]0;OWNED??[2J"},
    {"colour_and_cursor", "Red\x1b[31m\x1b[1;1Hx", "Red?[31m?[1;1Hx"},
    {"avatar", "\x16\x01\x1f" "A\x16\x08\x01\x01" "B\x19Z\x10", "???A????B?Z?"},
    {"bell_del_tab", "Ding\x07\x07 x\x7f\ty", "Ding?? x??y"},
    {"line_controls", "A\x0c" "B\bC\r\nD", "A?B?C??D"},
    {"nul_ends_the_text", "Up\0\x1b[2JHidden"s, "Up"},
    {"backquote_colour_code", "`bright red`Hi`", "`bright red`Hi`"},
    {"code_page_437", "\xb0\xb1\xdb \x9b" "2J \x80\xff", "\xb0\xb1\xdb \x9b" "2J \x80\xff"},
    {"longer_than_any_field", std::string(45, 'x') + "\x1b[2J" + std::string(40, 'y'),
     std::string(45, 'x') + "?[2J" + std::string(40, 'y')},
};

// Names the case in test output.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The first size - 1 bytes of text: what a field of that size can hold.
std::string cut(const std::string& text, std::size_t size) { return text.substr(0, size - 1); }

// The bytes sent without the booth's own colour and cursor sequences; line
// ends and the clear screen's form feed are the only control bytes left.
std::string without_booth_codes(const std::string& sent) {
    std::string out;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\x1b' && i + 1 < sent.size() && sent[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < sent.size() && ((sent[j] >= '0' && sent[j] <= '9') || sent[j] == ';')) ++j;
            if (j < sent.size() && (sent[j] == 'm' || sent[j] == 'H')) {
                i = j;
                continue;
            }
        }
        out += sent[i];
    }
    return out;
}

// The first control byte other than a line end or form feed in text, or -1.
int stray_control(const std::string& text) {
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 32 && c != '\n' && c != '\r' && c != '\x0c') || c == 127) return c;
    }
    return -1;
}

class HostileTextTest : public ::testing::TestWithParam<HostileCase> {};

// Topic list, question screen and results of a record whose every text is
// hostile; then a vote, which stores the texts exactly as they were read.
TEST_P(HostileTextTest, ShownAsSubstitutesAndStoredAsRead) {
    const HostileCase& c = GetParam();
    BoothUiSession session;
    QuestionRecord q = make_question(c.stored, c.stored, {c.stored, "Plain"}, c.stored);
    session.write_questions(&q, 1);
    question_count = 1;
    std::strcpy(display_name, "Jane");
    session.type("1\r1\r ");
    booth_vote();
    const std::string sent = session.take();

    const std::string rest = without_booth_codes(sent);
    EXPECT_EQ(stray_control(rest), -1) << c.name;
    EXPECT_EQ(rest.find('\x1b'), std::string::npos) << c.name;

    const std::string screen = BoothUiSession::transcript(sent);
    const std::string summary = cut(c.shown, sizeof q.summary);
    const std::string author = cut(c.shown, sizeof q.author);
    const std::string question = cut(c.shown, sizeof q.question_text);
    const std::string response = cut(c.shown, sizeof q.response_text[1]);
    EXPECT_NE(screen.find("[0F]1 [0B]" + summary + "\n\r"), std::string::npos) << c.name << "\n" << screen;
    EXPECT_NE(screen.find("[09]Summary: [0E]" + summary + "\n\r"), std::string::npos) << c.name;
    EXPECT_NE(screen.find("[09]Author : [0E]" + author + "\n\r[01]"), std::string::npos) << c.name;
    EXPECT_NE(screen.find("[0B]" + question + "\n\r\n\r[0F][1] [0D]" + response + "\n\r"), std::string::npos)
        << c.name;
    EXPECT_NE(screen.find("Who Asked: [0B]" + author + "\n\r"), std::string::npos) << c.name;
    EXPECT_NE(screen.find("[0E]" + question + "\n\r[09]Your Status: "), std::string::npos) << c.name;
    // The response column is 60 wide whatever the text holds.
    std::string padded = response;
    padded.resize(60, ' ');
    EXPECT_NE(screen.find("[04] 1. [0F]" + padded + "    01    100%\n\r"), std::string::npos) << c.name << "\n"
                                                                                                 << screen;
    EXPECT_EQ(session.keys_left(), 0u) << c.name;

    const QuestionRecord stored = session.stored_question(1);
    EXPECT_EQ(std::string(stored.summary), cut(c.stored.c_str(), sizeof q.summary)) << c.name;
    EXPECT_EQ(std::string(stored.author), cut(c.stored.c_str(), sizeof q.author)) << c.name;
    EXPECT_EQ(std::string(stored.question_text), cut(c.stored.c_str(), sizeof q.question_text)) << c.name;
    EXPECT_EQ(std::string(stored.response_text[1]), cut(c.stored.c_str(), sizeof q.response_text[1])) << c.name;
    EXPECT_EQ(stored.vote_count[1], 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Booth, HostileTextTest, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(SafeText, CopyStopsAtTheFieldTheTerminatorOrTheRoom) {
    char out[8];
    safe_text_copy(out, sizeof out, "ab\x1b" "cdefghij", 5);
    EXPECT_STREQ(out, "ab?cd");
    safe_text_copy(out, sizeof out, "ab\x1b" "cdefghij", 100);
    EXPECT_STREQ(out, "ab?cdef");
    safe_text_copy(out, sizeof out, nullptr, 5);
    EXPECT_STREQ(out, "");
    // A field filled to its last byte, with no terminator, is read no further.
    char field[4] = {'\x07', 'x', 'y', 'z'};
    EXPECT_STREQ(safe_text(field).text, "?xy");
}

// An alias with an escape sequence, from the drop file: kept as the author
// of the question the caller creates, shown with substitutes to every caller.
TEST(SafeText, DropFileAliasIsStoredAsItIsAndShownWithSubstitutes) {
    BoothUiSession session;
    const char alias[] = "\x1b]0;OWNED\x07";
    std::strcpy(door_control.user_handle, alias);
    settings.name_selector = 'A';
    booth_choose_display_name();
    session.type("Topic\rQuestion?\rnYes\r\ry");
    booth_new_question();
    std::string sent = session.take();
    EXPECT_EQ(stray_control(without_booth_codes(sent)), -1);
    EXPECT_NE(BoothUiSession::transcript(sent).find("Is this acceptable ?]0;OWNED??\n\r"), std::string::npos);
    ASSERT_EQ(session.stored_question_count(), 1u);
    EXPECT_STREQ(session.stored_question(1).author, alias);

    session.type(" ");
    booth_show_results(1);
    sent = session.take();
    EXPECT_EQ(stray_control(without_booth_codes(sent)), -1);
    EXPECT_NE(BoothUiSession::transcript(sent).find("Who Asked: [0B]?]0;OWNED?\n\r"), std::string::npos);
    EXPECT_EQ(session.keys_left(), 0u);
}

// The BBS name from sysop.cfg on the welcome screen.
TEST(SafeText, BbsNameOnTheWelcomeScreen) {
    BoothUiSession session;
    std::strcpy(settings.bbs_name, "Evil\x1b[2J\x07 BBS");
    session.type(" ");
    booth_welcome();
    const std::string sent = session.take();
    EXPECT_EQ(stray_control(without_booth_codes(sent)), -1);
    EXPECT_NE(BoothUiSession::transcript(sent).find("{1,21}[0B]Evil?[2J? BBS Welcomes you to"), std::string::npos);
}

// A caller who logged in to an empty booth: another node creates a question
// while the caller sits at the main menu, and V and R find it.
TEST(EmptyBooth, QuestionFromAnotherNodeReachesACallerWhoLoggedInToNone) {
    for (const char* key : {"v", "r"}) {
        BoothUiSession session;
        ASSERT_EQ(find_voter(), BoothFile::ok);
        question_count = 0;  // counted at log-in
        session.when_waiting([&session, key] {
            QuestionRecord q = make_question("Made on node B", "Which?", {"This"});
            session.write_questions(&q, 1);
            session.type(std::string(key) + (key[0] == 'v' ? "0\r" : "0\r ") + "q");
        });
        booth_main_menu();
        const std::string screen = session.take_transcript();
        EXPECT_NE(screen.find("1 [0B]Made on node B\n\r"), std::string::npos) << key << "\n" << screen;
        EXPECT_EQ(screen.find("There are no"), std::string::npos) << key;
        EXPECT_EQ(question_count, 1) << key;
        EXPECT_EQ(session.keys_left(), 0u) << key;
    }
}

// Still nothing there: the count is taken again and the booth says so.
TEST(EmptyBooth, NothingCreatedMeanwhileStillSaysSo) {
    BoothUiSession session;
    session.type("  ");
    booth_vote();
    booth_results_menu();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("There are no questions to vote on."), std::string::npos);
    EXPECT_NE(screen.find("There are no Topics available!"), std::string::npos);
    EXPECT_EQ(session.keys_left(), 0u);
}

}  // namespace
