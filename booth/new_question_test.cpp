// Tests of the new-question dialogue, driven through a fake remote session
// that captures what the caller receives.
#include "booth/new_question.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "booth/booth.h"
#include "tests/support/booth_ui_session.h"

namespace {

// A session whose caller is addressed as "Jane".
struct NewQuestion : ::testing::Test {
    // Built anew with the fixture for every test, so no typed keys, output or stored questions
    // pass from one test to the next.
    BoothUiSession session;
    // Members are constructed before this body runs, so the name is set on a session that already
    // exists.
    NewQuestion() { std::strcpy(display_name, "Jane"); }
};

TEST_F(NewQuestion, SecurityBelowTheLevelIsRefused) {
    settings.add_question_security = 50;
    // The refusal waits for a key before returning, and this space answers it.
    session.type(" ");
    booth_new_question();
    EXPECT_EQ(session.take_transcript(),
              "[07]Sorry, your security level is not high enough to access this function\n\r");
    EXPECT_EQ(session.stored_question_count(), 0u);
    // The level is checked before the count is raised, so a refusal has nothing to undo.
    EXPECT_EQ(question_count, 0);
}

TEST_F(NewQuestion, EmptySummaryStoresNothing) {
    // A count other than zero shows that the dialogue restores it: it goes to 3 before the topic
    // is asked for and back to 2 when the topic is empty.
    question_count = 2;
    session.type("\r");
    booth_new_question();
    EXPECT_EQ(question_count, 2);
    EXPECT_FALSE(session.dir().read("question.dat").size() > 0);
    EXPECT_EQ(session.take_transcript(),
              "{CLS}[0B]Enter summary for this topic (Maximum 50 characters): \n\r[11]" + std::string(49, ' ') +
                  "{2,1}[1F]\n\r");
}

TEST_F(NewQuestion, CreatesAndStoresTheQuestionOnce) {
    // The additions prompt takes a single key, so no Enter follows the first y and "Cats" starts
    // right after it. The empty line ends the responses, and the last y accepts the question.
    session.type("Pets\rCats or dogs?\ryCats\rDogs\r\ry");
    booth_new_question();
    const std::string screen = session.take_transcript();
    const std::string entry = "{CLS}[0B]Enter summary for this topic (Maximum 50 characters): \n\r[11]" +
                              std::string(49, ' ') +
                              "{2,1}[1F]Pets\n\r[02]Enter new question to vote on:\n\r[0F]Cats or dogs?\n\r"
                              "[02]Do you want others to be able to add responses?\n\r"
                              "[06]Enter responses for this question: [Blank line to Quit]\n\r"
                              "[0B]Enter response #1: \n\r[0F]Cats\n\r[0B]Enter response #2: \n\r[0F]Dogs\n\r"
                              "[0B]Enter response #3: \n\r[0F]\n\r";
    const std::string confirm = "{CLS}[02]Topic: Pets\n\r[09]Question 1:\n\rCats or dogs?\n\r[0F]1 Cats\n\r2 Dogs\n\r"
                                "[0C]\n\r\n\rIs this acceptable Jane?\n\r";
    EXPECT_EQ(screen, entry + confirm);
    EXPECT_EQ(question_count, 1);
    // Stops the test here if nothing was stored, as the checks below read that record back.
    ASSERT_EQ(session.stored_question_count(), 1u);
    const QuestionRecord stored = session.stored_question(1);
    EXPECT_EQ(std::string(stored.summary), "Pets");
    EXPECT_EQ(std::string(stored.question_text), "Cats or dogs?");
    EXPECT_EQ(std::string(stored.author), "Jane");
    // The blank third response ended the list and is not counted.
    EXPECT_EQ(stored.response_count, 2);
    EXPECT_EQ(std::string(stored.response_text[2]), "Dogs");
    EXPECT_EQ(stored.others_may_add, 1);
    EXPECT_EQ(stored.question_number, 1);
    EXPECT_EQ(stored.total_votes, 0);
    EXPECT_EQ(session.keys_left(), 0u);
}

// Uses no fixture because each key needs a fresh session, created inside the loop.
TEST(NewQuestionAdditions, AnyKeyButYForbidsAdditions) {
    for (const char* key : {"n", "x", "\r"}) {
        BoothUiSession session;
        // The carriage return after the key is an empty first response, so the question is stored
        // with none. When the key is itself a carriage return, the first one answers the prompt
        // and the second ends the list.
        session.type(std::string("S\rQ\r") + key + "\ry");
        booth_new_question();
        EXPECT_EQ(session.stored_question(1).others_may_add, 0) << key;
        EXPECT_EQ(session.stored_question(1).response_count, 0) << key;
        EXPECT_EQ(session.keys_left(), 0u) << key;
    }
    BoothUiSession session;
    // A capital Y here, a small one in `CreatesAndStoresTheQuestionOnce`: both allow additions
    // because the key is converted to upper case.
    session.type("S\rQ\rY\ry");
    booth_new_question();
    EXPECT_EQ(session.stored_question(1).others_may_add, 1);
}

TEST_F(NewQuestion, TwelveResponsesAtMost) {
    std::string keys = "Many\rWhich?\rn";
    for (int i = 1; i <= 12; ++i) keys.append("R").append(std::to_string(i)).append("\r");
    // No blank line is needed after the twelfth response. The space answers the wait after the
    // limit message, and y accepts the question.
    keys += " y";
    session.type(keys);
    booth_new_question();
    const std::string screen = session.take_transcript();
    // Matched as one piece, so the message must follow R12 directly and the confirmation screen
    // must come straight after it.
    EXPECT_NE(screen.find("[0F]R12\n\rSorry, the maximum number of responses has already been reached.\n\r"
                          "Press any key to continue.\n\r{CLS}"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Enter response #13"), std::string::npos);
    EXPECT_EQ(session.stored_question(1).response_count, 12);
    EXPECT_EQ(std::string(session.stored_question(1).response_text[12]), "R12");
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST_F(NewQuestion, VotesHeldInMemoryAreNotCarriedIntoTheNewQuestion) {
    QuestionRecord old = make_question("Old", "Old?", {"A", "B"});
    old.vote_count[1] = 9;
    old.total_votes = 9;
    old.voter_choice[700] = 1;
    old.has_voted[700] = 1;
    session.write_questions(&old, 1);
    question_count = 1;
    // Loads the old question into the record that the dialogue then fills in. The dialogue's
    // prompts replace texts, author, number and response count but no votes, so without
    // `clear_votes` the 9 votes and voter 700's choice would be stored again.
    read_question(1);
    session.type("New\rNew?\rnA\r\ry");
    booth_new_question();
    ASSERT_EQ(session.stored_question_count(), 2u);
    const QuestionRecord stored = session.stored_question(2);
    EXPECT_EQ(stored.total_votes, 0);
    EXPECT_EQ(stored.vote_count[1], 0);
    EXPECT_EQ(stored.voter_choice[700], 0);
    EXPECT_EQ(stored.has_voted[700], 0);
    EXPECT_EQ(stored.question_number, 2);
    // The old record keeps its vote: clearing touches only the copy in memory, and the new
    // question is appended after it.
    EXPECT_EQ(session.stored_question(1).voter_choice[700], 1);
}

TEST_F(NewQuestion, RejectingItStoresItOnceAndOpensTheEditor) {
    // The capital N rejects the question and x is left for the editor's menu. No key is supplied
    // for the discard prompt, which appears only with the extensions on.
    session.type("Pets\rCats?\rnCats\r\rN" "x");
    booth_new_question();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("Enter your selection:"), std::string::npos) << screen;
    // The editor opens on the record already appended, so rejecting the question must not add a
    // second copy.
    EXPECT_EQ(session.stored_question_count(), 1u);
    EXPECT_EQ(std::string(session.stored_question(1).summary), "Pets");
    EXPECT_EQ(session.keys_left(), 0u);
}

}  // namespace
