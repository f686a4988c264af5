// Tests of the program entry, the welcome screen, the display-name choice and
// the main menu, driven through a fake remote session that captures what the
// caller receives.
#include "booth/booth.h"
#include "booth/store/voter_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/ground/door_control.h"
#include "door/session/startup.h"
#include "tests/support/booth_ui_session.h"

namespace {

// Runs booth_main with the program name and the given graphics option.
int run_booth_main(const char* graphics = "1") {
    // The argument strings are local writable arrays because argv holds plain char pointers; the
    // count of 3 leaves out the closing null.
    char name[] = "votaria";
    char option[] = "-G";
    std::string value = graphics;
    char* argv[] = {name, option, value.data(), nullptr};
    return booth_main(3, argv);
}

// One row of the table: the selector and handle go in, and expected is the display name that must
// come out.
struct NameCase {
    char selector;
    const char* handle;
    const char* expected;
};

class DisplayNameTest : public ::testing::TestWithParam<NameCase> {};

// Only the selector and the handle are set here, so a result of Jane Doe comes from the name the
// session already gives its caller.
TEST_P(DisplayNameTest, ChosenBySelector) {
    const NameCase c = GetParam();
    BoothUiSession session;
    settings.name_selector = c.selector;
    std::strcpy(door_control.user_handle, c.handle);
    booth_choose_display_name();
    EXPECT_STREQ(display_name, c.expected) << "selector " << c.selector << " handle '" << c.handle << "'";
}

// The selector works in either letter case. A takes a handle of two characters ("Jd") but falls
// back to Jane Doe for one ("J") or none; R ignores the handle; an unknown selector or 0 leaves
// the name empty.
INSTANTIATE_TEST_SUITE_P(Booth, DisplayNameTest,
                         ::testing::Values(NameCase{'A', "Jd", "Jd"}, NameCase{'a', "Zorro", "Zorro"},
                                           NameCase{'A', "J", "Jane Doe"}, NameCase{'a', "", "Jane Doe"},
                                           NameCase{'R', "Zorro", "Jane Doe"}, NameCase{'r', "Zorro", "Jane Doe"},
                                           NameCase{'X', "Zorro", ""}, NameCase{0, "Zorro", ""}));

// In the transcript {row,column} is a cursor move and [0B] a colour in hex, here 11, bright cyan.
// The comparison is exact, so the order of the output counts too.
TEST(Welcome, PositionedTextsOverTheScreenFile) {
    BoothUiSession session;
    session.dir().write("vota1.ans", "WELCOME");
    std::strcpy(settings.bbs_name, "Test BBS");
    session.type(" ");
    booth_welcome();
    EXPECT_EQ(session.take_transcript(),
              "[07]WELCOME{1,21}[0B]Test BBS Welcomes you to{13,32}[0F]Version 3.01"
              "{21,20}[03]          Press Any Key\n\r{23,1}");
    EXPECT_EQ(session.keys_left(), 0u);
}

// Without the screen file its text and its [07] drop out, and the unset BBS name leaves the line
// starting with a space.
TEST(Welcome, MissingScreenFileStillShowsTheTextsAndWaits) {
    BoothUiSession session;
    session.type(" ");
    booth_welcome();
    EXPECT_EQ(session.take_transcript(),
              "{1,21}[0B] Welcomes you to{13,32}[0F]Version 3.01{21,20}[03]          Press Any Key\n\r{23,1}");
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(MainMenu, QuitSavesTheVoterAndEndsTheSession) {
    BoothUiSession session;
    session.dir().write("votamnu.ans", "MAIN");
    std::strcpy(settings.bbs_name, "Test BBS");
    ASSERT_EQ(find_voter(), BoothFile::ok);
    // Drops what has been shown so far, so that the prefix check below starts at the menu's own
    // first output.
    session.take();
    session.type("q");
    booth_main_menu();
    const std::string screen = session.take_transcript();
    // rfind with position 0 matches only at the start of the screen, so nothing may come before
    // the menu.
    EXPECT_EQ(screen.rfind("{CLS}[07]MAIN{CLS}Returning you to Test BBS", 0), 0u) << screen;
    EXPECT_EQ(start_up.session_started, 0);
    // The explicit length 9 keeps the terminator after the eight letters of the name in the
    // comparison.
    EXPECT_EQ(session.dir().read("vota.usr").substr(0, 9), std::string("Jane Doe\0", 9));
}

TEST(MainMenu, LowerCaseKeysAndRedrawAfterEveryKey) {
    BoothUiSession session;
    session.dir().write("votamnu.ans", "MAIN");
    ASSERT_EQ(find_voter(), BoothFile::ok);
    // The menu is drawn before z, before v and before q, which makes three; the space answers the
    // wait after the message about no questions.
    session.type("zv q");
    booth_main_menu();
    const std::string screen = session.take_transcript();
    EXPECT_EQ(count_of(screen, "MAIN"), 3u) << screen;
    EXPECT_NE(screen.find("There are no questions to vote on."), std::string::npos);
    EXPECT_EQ(screen.find("Sysop Editor"), std::string::npos);
    EXPECT_EQ(start_up.session_started, 0);
}

TEST(MainMenu, SecurityBelowTheLevels) {
    BoothUiSession session;
    settings.add_question_security = 50;
    session.dir().write("SYSMNU.ANS", "SYSOP MENU");
    ASSERT_EQ(find_voter(), BoothFile::ok);
    // The s must take no further key: if it waited for one it would swallow the e, and the refusal
    // expected below would not appear. The space answers the wait after that refusal.
    session.type("se q");
    booth_main_menu();
    const std::string screen = session.take_transcript();
    EXPECT_EQ(screen.find("SYSOP MENU"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Sorry, your security level is not high enough to access this function\n\r"),
              std::string::npos);
    EXPECT_EQ(screen.find("Enter summary"), std::string::npos);
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(MainMenu, SysopSeesTheEditorLineAndReachesTheMenu) {
    BoothUiSession session;
    // Exactly the editor's level, which is enough because the check is "at least".
    door_control.user_security = 200;
    session.dir().write("votamnu.ans", "MAIN");
    session.dir().write("SYSMNU.ANS", "SYSOP MENU");
    ASSERT_EQ(find_voter(), BoothFile::ok);
    // The first q leaves the sysop menu, the second quits the booth.
    session.type("sqq");
    booth_main_menu();
    const std::string screen = session.take_transcript();
    // The editor line is laid over the menu screen: its bracket opens at column 29, so the red S
    // at column 30 lands on the blank inside "[ ]".
    EXPECT_EQ(screen.rfind("{CLS}[07]MAIN{13,29}[09][ ] -=*=- Sysop Editor{13,30}[04]S{23,1}", 0), 0u) << screen;
    EXPECT_NE(screen.find("{10,1}[0E]SYSOP MENU"), std::string::npos);
    EXPECT_EQ(start_up.session_started, 0);
}

TEST(MainMenu, HelpShowsTheHelpFileAndWaits) {
    BoothUiSession session;
    session.dir().write("vota.hlp", "HELP TEXT");
    ASSERT_EQ(find_voter(), BoothFile::ok);
    // The space ends the wait after the help text; without that wait it would be just another menu
    // key.
    session.type("h q");
    booth_main_menu();
    EXPECT_NE(session.take_transcript().find("HELP TEXT"), std::string::npos);
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(BoothMain, CallerWithoutAnsiIsTurnedAway) {
    BoothUiSession session;
    // The welcome screen is there to be shown, so the exact transcript below proves that the
    // caller is turned away before it.
    session.dir().write("vota1.ans", "WELCOME");
    session.type(" ");
    EXPECT_EQ(run_booth_main("0"), 1);
    EXPECT_EQ(session.take_transcript(),
              "[07]Sorry, to use Votaria, you must be using ANSI (color).\n\rPress Any Key To Continue\n\r");
    EXPECT_EQ(start_up.session_started, 0);
    // No voter record may be left behind for a caller who never got in.
    EXPECT_FALSE(session.dir().read("vota.usr").size() > 0);
}

TEST(BoothMain, StartsTheBoothAndQuits) {
    BoothUiSession session;
    // The last line, R, is the name selector, which gives the display name Jane Doe checked below.
    session.dir().write("sysop.cfg", "Test BBS\nreserved\n0\n100\n0\nR\n");
    session.dir().write("vota1.ans", "WELCOME");
    session.dir().write("votamnu.ans", "MAIN");
    QuestionRecord q[2] = {make_question("One", "1?", {"A"}), make_question("Two", "2?", {"B"})};
    session.write_questions(q, 2);
    session.type(" q");
    EXPECT_EQ(run_booth_main(), 0);
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("Test BBS Welcomes you to"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Returning you to Test BBS"), std::string::npos);
    // The 11 characters of the name are padded with 68 spaces to a width of 79.
    EXPECT_EQ(std::string(door_control.program_name_text), "Votaria 3.0" + std::string(68, ' '));
    EXPECT_EQ(question_count, 2);
    EXPECT_STREQ(display_name, "Jane Doe");
    EXPECT_EQ(voter_number, 0);
    // One record of 65 bytes: the new caller is the only voter, with number 0.
    EXPECT_EQ(session.dir().read("vota.usr").size(), 65u);
    EXPECT_EQ(start_up.session_started, 0);
}

TEST(BoothMain, MissingSysopCfgUsesTheDefaults) {
    BoothUiSession session;
    // One below the default editor level of 200, which holds when no sysop.cfg is read.
    door_control.user_security = 199;
    // s does nothing below level 200; e is open to every caller (given up at the empty summary).
    session.type("  se\rq");
    // The first space answers the message about the missing file and the second the welcome
    // screen.
    EXPECT_EQ(run_booth_main(), 0);
    const std::string screen = session.take_transcript();
    EXPECT_EQ(screen.rfind("[07]Cannot open Sysop.cfg file{1,21}", 0), 0u) << screen;
    EXPECT_EQ(screen.find("Sysop Editor"), std::string::npos);
    EXPECT_NE(screen.find("Enter summary for this topic"), std::string::npos);
    // With no file read the name selector stays 0, which chooses no name.
    EXPECT_STREQ(display_name, "");
    EXPECT_EQ(session.keys_left(), 0u);
}

}  // namespace
