// Tests of the sysop menu, the question editor, deletion and the reset,
// driven through a fake remote session that captures what the caller receives.
#include "booth/sysop_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "booth/booth.h"
#include "door/session/startup.h"
#include "tests/support/booth_ui_session.h"
#include "tests/support/pc_tables.h"

namespace {

// Three stored questions "One", "Two", "Three" with a vote each on the second.
void store_three(BoothUiSession& session) {
    // Responses count from 1 in a record, as response_text and vote_count are used elsewhere, so
    // question 2 holds B as response 1 and C as response 2.
    QuestionRecord q[3] = {make_question("One", "First?", {"A"}), make_question("Two", "Second?", {"B", "C"}),
                           make_question("Three", "Third?", {"D"})};
    // The number is stored in the record and starts out equal to its 1-based position. After a
    // deletion the two can differ, which some tests below rely on.
    for (int i = 0; i < 3; ++i) q[i].question_number = static_cast<std::int16_t>(i + 1);
    // These three fields must agree: one vote for response 2 (C), a total of 1, and voter slot 3
    // remembering choice 2.
    q[1].vote_count[2] = 1;
    q[1].total_votes = 1;
    q[1].voter_choice[3] = 2;
    session.write_questions(q, 3);
    // The count in memory is separate from the file, so it is set here to match the three records
    // just written.
    question_count = 3;
}

// Closing part of the editor screen, which follows the question and its responses. In transcripts
// {CLS} is a clear, {15,1} a cursor move and [02] a colour change in hexadecimal.
const char* const kEditorMenu =
    "{15,1}[02]              T - Edit Topic          A - Add Response\n\r"
    "              E - Edit Question       R - Edit Response\n\r"
    "              X - Exit Sysop Editor\n\r\n\r"
    "[0F]                         Enter your selection:";

// Besides q and x, Enter and the unassigned letter z also leave, so an unknown key ends the menu
// instead of drawing it again. A new session per key keeps the cases apart.
TEST(SysopMenu, KeysThatLeaveTheMenu) {
    for (const char* key : {"q", "Q", "x", "\r", "z"}) {
        BoothUiSession session;
        session.dir().write("SYSMNU.ANS", "MENU");
        session.type(key);
        booth_sysop_menu();
        // The whole transcript is compared, so a second drawing of the menu or any farewell text
        // would fail the test.
        EXPECT_EQ(session.take_transcript(), "{CLS}{10,1}[0E]MENU") << key;
        EXPECT_EQ(session.keys_left(), 0u) << key;
    }
}

TEST(SysopMenu, LowerCaseLettersActAndTheMenuReturnsWithoutClearing) {
    BoothUiSession session;
    store_three(session);
    // e: the edit selection, left with 0; r: the reset, refused; d: deletion, left with 0.
    session.type("e0\rrnd0\rq");
    booth_sysop_menu();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("Select the question you want to edit:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("ARE YOU SURE YOU WANT TO DO THIS?"), std::string::npos);
    EXPECT_NE(screen.find("Select the question you want to delete:"), std::string::npos);
    // The menu positions the cursor once per drawing: the first time, then after e, r and d, which
    // makes 4. The final q leaves without another drawing.
    EXPECT_EQ(count_of(screen, "{10,1}"), 4u);
    // Neither the refused reset nor the deletion left with 0 may touch the file.
    EXPECT_EQ(session.stored_question_count(), 3u);
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(EditSelection, ListsEveryQuestionWithoutPaging) {
    BoothUiSession session;
    std::vector<QuestionRecord> records;
    // 25 one-line entries are more than a 24-line screen holds, so a paged list would have to stop
    // somewhere among them.
    for (int i = 1; i <= 25; ++i) records.push_back(make_question(std::string("S").append(std::to_string(i)), "Q?", {}));
    session.write_questions(records.data(), records.size());
    question_count = 25;
    session.type("\r");
    booth_edit_selection();
    const std::string screen = session.take_transcript();
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the screen begins with the list.
    EXPECT_EQ(screen.rfind("{CLS}[0F]1 [0A]S1\n\r[0F]2 [0A]S2\n\r", 0), 0u) << screen;
    EXPECT_NE(screen.find("[0F]25 [0A]S25\n\r[0F]\n\rSelect the question you want to edit:\n\r\n\r"), std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("More Topics"), std::string::npos);
}

TEST(EditSelection, NumberOutsideTheQuestionsEditsNothing) {
    BoothUiSession session;
    store_three(session);
    // 4 is one past the last question. The space after Enter answers the key wait that follows the
    // message.
    session.type("4\r ");
    booth_edit_selection();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("4\n\rThat is an invalid question number.\n\r"), std::string::npos) << screen;
    // The editor's prompt never appears, which shows that the bad number was stopped before the
    // editor opened.
    EXPECT_EQ(screen.find("Enter your selection"), std::string::npos);
}

TEST(QuestionEditor, ScreenAndExit) {
    BoothUiSession session;
    store_three(session);
    session.type("x");
    booth_question_editor(2);
    // An exact match of everything sent also proves that x leaves the editor without printing
    // anything more.
    EXPECT_EQ(session.take_transcript(),
              std::string("{CLS}[02]Topic[0E] Two\n\r[09]Question 2\n\rSecond?\n\r[0C]1 B\n\r2 C\n\r") + kEditorMenu);
}

TEST(QuestionEditor, EmptyTopicSavedWithY) {
    BoothUiSession session;
    store_three(session);
    // t opens the topic entry, the bare Enter gives an empty topic, y saves it and x leaves.
    // Unlike an empty response in booth_add_response, an empty topic is a valid value and does not
    // abort.
    session.type("t\ryx");
    booth_question_editor(2);
    const std::string screen = session.take_transcript();
    // The preview before saving writes "Question 2:" with a colon, while the normal editor screen
    // has none. That difference tells the two screens apart in a transcript.
    EXPECT_NE(screen.find("\n\rRe-Enter Topic for this Question (Maximum 30 characters): \n\r\n\r"
                          "{CLS}[02]Topic[0E] \n\r[09]Question 2:\n\rSecond?\n\r[0C]1 B\n\r2 C\n\r"
                          "{20,1}[0F]Is this OK to save? [Y/N]\n\r{CLS}"),
              std::string::npos)
        << screen;
    EXPECT_EQ(std::string(session.stored_question(2).summary), "");
    // The neighbouring record and the votes of the edited one must survive, since saving a topic
    // writes back a record that also holds the voters' choices.
    EXPECT_EQ(std::string(session.stored_question(1).summary), "One");
    EXPECT_EQ(session.stored_question(2).voter_choice[3], 2);
}

TEST(QuestionEditor, TopicIsCutAtThirtyCharacters) {
    BoothUiSession session;
    store_three(session);
    // Forty letters are typed for a field of thirty. The ten extra ones must be swallowed by the
    // entry, or they would be taken as answers to the save question and as menu keys.
    session.type("T" + std::string(40, 'b') + "\ryx");
    booth_question_editor(1);
    EXPECT_EQ(std::string(session.stored_question(1).summary), std::string(30, 'b'));
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(QuestionEditor, ChangeKeptInMemoryAfterNAndStoredByALaterY) {
    BoothUiSession session;
    store_three(session);
    // Answering n skips the write but does not bring back the old topic in memory. The y after the
    // question edit then stores the record with both changes.
    session.type("tNew topic\rn");
    session.type("eNew question?\ry");
    session.type("x");
    booth_question_editor(1);
    const std::string screen = session.take_transcript();
    // There is no colon after "Question 1", so this is the editor screen drawn again after n,
    // already showing the unsaved topic.
    EXPECT_NE(screen.find("{CLS}[02]Topic[0E] New topic\n\r[09]Question 1\n\rFirst?\n\r"), std::string::npos) << screen;
    const QuestionRecord stored = session.stored_question(1);
    EXPECT_EQ(std::string(stored.summary), "New topic");
    EXPECT_EQ(std::string(stored.question_text), "New question?");
}

TEST(QuestionEditor, AnswerNStoresNothing) {
    BoothUiSession session;
    store_three(session);
    // Comparing the raw bytes of the file catches a write to any record, not just to the topic of
    // question 1.
    const std::string before = session.dir().read("question.dat");
    session.type("tChanged\rnx");
    booth_question_editor(1);
    EXPECT_EQ(session.dir().read("question.dat"), before);
}

TEST(QuestionEditor, EditResponseIsNotImplemented) {
    BoothUiSession session;
    store_three(session);
    const std::string before = session.dir().read("question.dat");
    session.type("r x");
    booth_question_editor(2);
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("Enter your selection:\n\rSorry, this hasn't been implemented yet.\n\r{CLS}"),
              std::string::npos)
        << screen;
    // One prompt comes from the opening screen and one from the redraw after the key, so r stays
    // in the editor.
    EXPECT_EQ(count_of(screen, "Enter your selection:"), 2u);
    EXPECT_EQ(session.dir().read("question.dat"), before);
}

TEST(QuestionEditor, AddResponseIgnoresThePermission) {
    BoothUiSession session;
    store_three(session);
    session.type("aNew\ryyx");
    booth_question_editor(1);
    const QuestionRecord stored = session.stored_question(1);
    // In the voting dialogue option 99 adds a response only when this flag is not 0. It is still 0
    // here, so the sysop's addition neither needs the permission nor grants it.
    EXPECT_EQ(stored.others_may_add, 0);
    // Question One had the single response A, so the new text takes slot 2 and the count goes from
    // 1 to 2.
    EXPECT_EQ(stored.response_count, 2);
    EXPECT_EQ(std::string(stored.response_text[2]), "New");
}

TEST(DeleteQuestion, SecondOfThree) {
    BoothUiSession session;
    store_three(session);
    const std::string before = session.dir().read("question.dat");
    session.type("2\r");
    booth_delete_question();
    // The count in memory and the number of records in the file must fall together.
    EXPECT_EQ(question_count, 2);
    ASSERT_EQ(session.stored_question_count(), 2u);
    EXPECT_EQ(std::string(session.stored_question(1).summary), "One");
    EXPECT_EQ(std::string(session.stored_question(2).summary), "Three");
    // Three moves up to position 2 but keeps its number 3: deletion closes the gap without
    // renumbering the records.
    EXPECT_EQ(session.stored_question(2).question_number, 3);
    // The file as it was before the deletion is kept whole as question.old.
    EXPECT_EQ(session.dir().read("question.old"), before);
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("[0F]\n\rSelect the question you want to delete:\n\r2\n\r"), std::string::npos) << screen;
}

// One typed entry and its outcome. With three questions stored, left is 2 when the entry deletes
// one and 3 when it does not.
struct DeleteEntryCase {
    const char* keys;
    std::size_t left;      // questions afterwards
    bool invalid_message;  // the invalid-number text was shown
};

class DeleteEntryTest : public ::testing::TestWithParam<DeleteEntryCase> {};

TEST_P(DeleteEntryTest, LeadingNumberOfTheEntry) {
    const DeleteEntryCase c = GetParam();
    BoothUiSession session;
    store_three(session);
    session.type(c.keys);
    booth_delete_question();
    EXPECT_EQ(session.stored_question_count(), c.left) << c.keys;
    EXPECT_EQ(session.take_transcript().find("That is an invalid question number.") != std::string::npos,
              c.invalid_message)
        << c.keys;
    // No key may be left over: the refused entries carry an extra space for the key wait after the
    // message, and the others must not wait for one.
    EXPECT_EQ(session.keys_left(), 0u) << c.keys;
}

// The entry is read like atoi: leading blanks and a plus sign are accepted and reading stops at
// the first non-digit, so "3x" deletes question 3. An empty entry and "ab" both give 0, which
// leaves silently. A negative number or one above 3 gets the message.
INSTANTIATE_TEST_SUITE_P(SysopEditor, DeleteEntryTest,
                         ::testing::Values(DeleteEntryCase{"\r", 3, false}, DeleteEntryCase{"0\r", 3, false},
                                           DeleteEntryCase{"ab\r", 3, false}, DeleteEntryCase{" 3\r", 2, false},
                                           DeleteEntryCase{"+1\r", 2, false}, DeleteEntryCase{"3x\r", 2, false},
                                           DeleteEntryCase{"-1\r ", 3, true}, DeleteEntryCase{"4\r ", 3, true},
                                           DeleteEntryCase{"999\r ", 3, true}));

TEST(Reset, AnyKeyButYChangesNothing) {
    BoothUiSession session;
    store_three(session);
    session.dir().write("question.old", "old");
    // 65 bytes is exactly one voter record, so the file holds one voter that a reset would erase.
    session.dir().write("vota.usr", std::string(65, 'x'));
    session.type("n");
    booth_reset();
    const std::string screen = session.take_transcript();
    EXPECT_EQ(screen,
              "{CLS}[07]\n\r\n\r\n\r\n\r[84]                                 WARNING![04]\n\r\n\r"
              "\n\r    This will erase all current data files for questions and users!!!."
              "\n\r                Votaria will be completely reset!!! \n\r"
              "[0C]\n\r                   ARE YOU SURE YOU WANT TO DO THIS?"
              "[04]\n\r    Press Y to proceed and reset the door, press any other key to abort.");
    EXPECT_EQ(session.stored_question_count(), 3u);
    EXPECT_EQ(session.dir().read("question.old"), "old");
    EXPECT_EQ(session.dir().read("vota.usr").size(), 65u);
    // A refused reset must leave the session running as well as the files untouched.
    EXPECT_EQ(start_up.session_started, 1);
}

TEST(Reset, YDeletesTheBoothFilesAndEndsTheSession) {
    BoothUiSession session;
    store_three(session);
    std::strcpy(settings.bbs_name, "Test BBS");
    session.dir().write("question.old", "old");
    session.dir().write("vota.usr", std::string(65, 'x'));
    session.dir().write("sysop.cfg", "Test BBS\n");
    // y confirms the reset, and the space answers the "Press any key to exit" pause.
    session.type("y ");
    booth_reset();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("{CLS}[0D]\n\r\n\r\n\r\n\r\n\r\n\r\n\r                      Votaria will now exit."
                          "\n\r          This is necessary so that the door can be re-initialized "
                          "\n\r                   You may enter again immediately."
                          "[0F]\n\r\n\r                        Press any key to exit."
                          "\n\r             Returning you to Test BBS"),
              std::string::npos)
        << screen;
    EXPECT_EQ(session.dir().read("question.dat"), "");
    EXPECT_EQ(session.dir().read("question.old"), "");
    EXPECT_EQ(session.dir().read("vota.usr"), "");
    // The settings are not among the erased data, so the BBS name outlives the reset.
    EXPECT_EQ(session.dir().read("sysop.cfg"), "Test BBS\n");
    EXPECT_EQ(start_up.session_started, 0);
    EXPECT_EQ(session.keys_left(), 0u);
}

// Every lock attempt finds question.dat held by another node.
int held_elsewhere(int, int, struct flock*) {
    // fcntl() reports a lock conflict as -1 with EAGAIN. It has to look like a conflict, because
    // open_with_retry waits on a held lock but gives up at once on other failures.
    errno = EAGAIN;
    return -1;
}

TEST(QuestionEditor, AReadThatGaveUpOnTheLockEditsNothing) {
    BoothUiSession session;
    store_three(session);
    // With question 3 in memory, an editor that went on after the failed read of question 1 would
    // show and save the wrong record.
    ASSERT_EQ(read_question(3), BoothFile::ok);  // another question left in memory
    const std::string before = session.dir().read("question.dat");
    PcSysOverride hook;
    pc_sys.fcntl_lock = held_elsewhere;
    // The space answers the warning. The remaining keys would change a topic and save it if the
    // editor opened after all, and the file comparison below would then fail.
    session.type(" tTypo\ry");
    booth_question_editor(1);
    pc_sys = pc_sys_real;
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("Warning, Cannot Find Question File!"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Enter your selection"), std::string::npos) << screen;
    EXPECT_EQ(session.dir().read("question.dat"), before);
}

TEST(QuestionEditor, AQuestionMovedByADeletionElsewhereIsNotEdited) {
    BoothUiSession session;
    store_three(session);
    // The sysop picks 1 from the list; another node has deleted it meanwhile.
    session.when_waiting([&] {
        // Both records are read before the file is overwritten. They keep numbers 2 and 3, so
        // position 1 now holds Two, which is not the question the sysop picked.
        QuestionRecord rest[2] = {session.stored_question(2), session.stored_question(3)};
        session.write_questions(rest, 2);
        session.type("1\r ");
    });
    booth_edit_selection();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("Sorry, this question was removed or moved on another node meanwhile."),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Enter your selection"), std::string::npos) << screen;
}

TEST(DeleteQuestion, AFileHeldElsewherePastTheWaitChangesNothingAndTheSessionGoesOn) {
    BoothUiSession session;
    store_three(session);
    const std::string before = session.dir().read("question.dat");
    PcSysOverride hook;
    // The lock is refused only from the moment the prompt waits. The list is thus read normally,
    // and just the deletion itself meets the conflict.
    session.when_waiting([&] {
        pc_sys.fcntl_lock = held_elsewhere;
        session.type("2\r ");
    });
    booth_delete_question();
    pc_sys = pc_sys_real;
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("Internal error! Error Code RQ1"), std::string::npos) << screen;
    // Only the first error is reported, so the deletion stops there and does not go on to a later
    // step.
    EXPECT_EQ(screen.find("KQ1"), std::string::npos) << screen;
    // Failing to get the file costs the sysop this deletion but not the session.
    EXPECT_EQ(start_up.session_started, 1);
    EXPECT_EQ(session.dir().read("question.dat"), before);
    EXPECT_EQ(session.keys_left(), 0u);
}

}  // namespace
