// Tests of the topic list, voting, changing a vote and adding a response,
// driven through a fake remote session that captures what the caller receives.
#include "booth/voting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "booth/booth.h"
#include "booth/store/voter_file.h"
#include "tests/support/booth_ui_session.h"
#include "tests/support/pc_tables.h"

namespace {

// Runs the vote dialogue end to end against stored question records. A test writes its records,
// sets the shared globals such as question_count and voter_number, and queues the caller's keys;
// then it calls booth_vote, or booth_topic_list for the list alone. Afterwards it compares the
// captured screen text and the record read back from storage. Keys must be queued before the call,
// except where a when_waiting callback changes the file or its locking in mid-dialogue and then
// types the rest. Checking that no keys are left shows that the dialogue stopped at exactly the
// expected prompts.
const std::string kStars(78, '*');

// Stores count questions "Topic i" (one response each) and makes them known.
void store_topics(BoothUiSession& session, int count) {
    std::vector<QuestionRecord> records;
    for (int i = 1; i <= count; ++i) {
        records.push_back(make_question("Topic " + std::to_string(i), "Question?", {"Yes"}));
    }
    session.write_questions(records.data(), records.size());
    // The count is a global apart from the stored records, so it has to be set to match them or
    // the dialogue works with the wrong range of topics.
    question_count = static_cast<std::int16_t>(count);
}

// The question screen of the vote dialogue for a question with responses Red, Green, Blue.
std::string colour_question_screen(const char* prompt, const char* earlier = "") {
    // Two-digit brackets such as [0C] are colour changes in the transcript, while [1], [2] and [3]
    // are response numbers the caller really sees. The earlier text falls between the author and
    // the line of stars, and is empty for a caller who has not voted yet.
    return std::string("{CLS}[0C]Question 1\n\r[09]Summary: [0E]Colours\n\r[09]Author : [0E]Sam\n\r") + earlier +
           "[01]" + kStars + "\n\r\n\r[0B]Best colour?\n\r\n\r"
           "[0F][1] [0D]Red\n\r[0F][2] [0D]Green\n\r[0F][3] [0D]Blue\n\r{20,1}[0F]" + prompt;
}

// Responses are numbered from 1: Green is response 2, counted in vote_count[2] and remembered as 2
// in voter_choice. A 0 in voter_choice therefore means no vote.
QuestionRecord colour_question() { return make_question("Colours", "Best colour?", {"Red", "Green", "Blue"}, "Sam"); }

struct PagingCase {
    int questions;
    const char* keys;      // answers to the page prompts, then the topic entry
    std::size_t prompts;   // "More Topics" prompts shown
    int last_listed;       // highest question number listed
};

class TopicListTest : public ::testing::TestWithParam<PagingCase> {};

TEST_P(TopicListTest, PagesOfTwenty) {
    const PagingCase c = GetParam();
    BoothUiSession session;
    store_topics(session, c.questions);
    session.type(c.keys);
    booth_vote();
    const std::string screen = session.take_transcript();
    // The count is exact because a prompt belongs only between pages: 20 topics give none, 21 give
    // one.
    EXPECT_EQ(count_of(screen, "{22,1}[0F]More Topics? (Y,N) [ENTER=Y]"), c.prompts) << screen;
    EXPECT_NE(screen.find(std::to_string(c.last_listed) + " [0B]Topic " + std::to_string(c.last_listed) + "\n\r"),
              std::string::npos);
    // Finding the last expected topic is not enough; the next number must be absent to prove that
    // the list stopped there.
    EXPECT_EQ(screen.find(std::to_string(c.last_listed + 1) + " [0B]Topic"), std::string::npos);
    EXPECT_NE(screen.find("Select the topic you would like to vote on.\n\r"), std::string::npos);
    // A left-over key would mean that a page prompt or the topic entry took fewer keys than
    // planned. Page prompts take a single Y or N without Enter.
    EXPECT_EQ(session.keys_left(), 0u);
}

// With 45 topics the pages are 1-20, 21-40 and 41-45, so two Enters pass two prompts and 0 leaves
// the topic entry. An n at the first prompt stops at 20, and a capital N at the second stops at
// 40; both still lead on to the topic entry.
INSTANTIATE_TEST_SUITE_P(Voting, TopicListTest,
                         ::testing::Values(PagingCase{45, "\r\r0\r", 2, 45}, PagingCase{20, "0\r", 0, 20},
                                           PagingCase{21, "y0\r", 1, 21}, PagingCase{45, "n0\r", 1, 20},
                                           PagingCase{45, "\rN0\r", 2, 40}, PagingCase{3, "\r", 0, 3}));

TEST(TopicList, SecondPageStartsOnAClearScreenWithQuestionTwentyOne) {
    BoothUiSession session;
    store_topics(session, 45);
    session.type("\rn");
    booth_topic_list();
    const std::string screen = session.take_transcript();
    // The clear-screen mark directly follows the prompt, so the answering key is not echoed.
    EXPECT_NE(screen.find("More Topics? (Y,N) [ENTER=Y]{CLS}21 [0B]Topic 21\n\r[0F]22 "), std::string::npos) << screen;
    EXPECT_EQ(screen.find("41 "), std::string::npos);
    // Listing leaves the last topic shown in the shared current_question. The record there is not
    // the one the caller picks next, so voting depends on a fresh read of the chosen question.
    EXPECT_EQ(current_question.summary, std::string("Topic 40"));
}

TEST(Vote, NoQuestionsKnown) {
    BoothUiSession session;
    std::strcpy(display_name, "Jane");
    // One key is consumed after the message even though the exact transcript below contains no
    // text asking for it.
    session.type(" ");
    booth_vote();
    EXPECT_EQ(session.take_transcript(),
              "{CLS}[07]There are no questions to vote on.\n\rWhy don't you create one Jane?\n\r");
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(Vote, TopicEntriesThatLeaveWithoutAMessage) {
    // The entry is judged by its value, so 000 leaves just as 0 does, and an empty entry counts as
    // leaving too.
    for (const char* keys : {"0\r", "\r", "000\r"}) {
        BoothUiSession session;
        store_topics(session, 2);
        session.type(keys);
        booth_vote();
        const std::string screen = session.take_transcript();
        EXPECT_EQ(screen.find("invalid"), std::string::npos) << keys;
        EXPECT_EQ(screen.find("Question 1\n\r"), std::string::npos) << keys;
        EXPECT_EQ(session.keys_left(), 0u) << keys;
    }
}

TEST(Vote, NumberAboveTheCount) {
    BoothUiSession session;
    store_topics(session, 2);
    // The space answers the pause after the error message; without it the dialogue would still be
    // waiting for a key.
    session.type("3\r ");
    booth_vote();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("3\n\rThat is an invalid question number.\n\r"), std::string::npos) << screen;
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(Vote, FirstVoteIsCountedAndStored) {
    BoothUiSession session;
    QuestionRecord q = colour_question();
    session.write_questions(&q, 1);
    question_count = 1;
    voter_number = 5;
    // 1 and Enter pick the topic, 2 and Enter vote for Green, and the space leaves the results.
    session.type("1\r2\r ");
    booth_vote();
    const std::string screen = session.take_transcript();
    const std::string question = colour_question_screen("\n\rSelect Your choice, [ENTER]=No Opinion: ") + "2\n\r";
    EXPECT_NE(screen.find(question), std::string::npos) << screen;
    EXPECT_NE(screen.find("You voted for response #2\n\r"), std::string::npos);
    EXPECT_NE(screen.find("Press any key to continue"), std::string::npos);
    const QuestionRecord stored = session.stored_question(1);
    // The neighbouring responses are checked as well, so a count that lands one slot off is
    // caught. The same goes for voter slot 4 beside the caller's slot 5.
    EXPECT_EQ(stored.vote_count[1], 0);
    EXPECT_EQ(stored.vote_count[2], 1);
    EXPECT_EQ(stored.vote_count[3], 0);
    EXPECT_EQ(stored.total_votes, 1);
    EXPECT_EQ(stored.voter_choice[5], 2);
    EXPECT_EQ(stored.has_voted[5], 1);
    EXPECT_EQ(stored.voter_choice[4], 0);
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(Vote, EnterRecordsNothingAndShowsTheResults) {
    BoothUiSession session;
    QuestionRecord q = colour_question();
    session.write_questions(&q, 1);
    question_count = 1;
    session.type("1\r\r ");
    booth_vote();
    EXPECT_NE(session.take_transcript().find("You have not voted on this Topic"), std::string::npos);
    EXPECT_EQ(session.stored_question(1).total_votes, 0);
    EXPECT_EQ(session.stored_question(1).voter_choice[0], 0);
}

TEST(Vote, ChoiceThatIsNoResponseAsksAgain) {
    BoothUiSession session;
    QuestionRecord q = colour_question();
    session.write_questions(&q, 1);
    question_count = 1;
    // 50 is above the three responses and 0 is below them. Neither is taken as Enter: each brings
    // the question back, and only the empty entry that follows moves on to the results.
    session.type("1\r50\r0\r\r ");
    booth_vote();
    const std::string screen = session.take_transcript();
    // Three screens are the first showing plus one repeat each for 50 and 0.
    EXPECT_EQ(count_of(screen, "[0C]Question 1\n\r"), 3u) << screen;
    const QuestionRecord stored = session.stored_question(1);
    EXPECT_EQ(stored.total_votes, 0);
    EXPECT_EQ(stored.vote_count[1] + stored.vote_count[2] + stored.vote_count[3], 0);
}

TEST(Vote, CallerWithoutVoterNumberCannotVote) {
    BoothUiSession session;
    QuestionRecord q = colour_question();
    session.write_questions(&q, 1);
    question_count = 1;
    voter_number = kNoVoter;
    // The caller may still open the question and enter a choice; the refusal comes only when the
    // vote would be recorded, followed by a pause for one key.
    session.type("1\r2\r ");
    booth_vote();
    EXPECT_NE(session.take_transcript().find("Sorry, your vote cannot be recorded."), std::string::npos);
    const QuestionRecord stored = session.stored_question(1);
    EXPECT_EQ(stored.total_votes, 0);
    EXPECT_EQ(stored.vote_count[2], 0);
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(ChangeVote, MovesTheCallersVote) {
    BoothUiSession session;
    QuestionRecord q = colour_question();
    // The counts must agree with the voter slots: voter 5 chose 2 and voter 7 chose 1, two votes
    // in all. Moving voter 5 to response 3 turns the counts 1, 1, 0 into 1, 0, 1 and leaves the
    // total at 2.
    q.vote_count[1] = 1;
    q.vote_count[2] = 1;
    q.total_votes = 2;
    q.voter_choice[5] = 2;
    q.has_voted[5] = 1;
    q.voter_choice[7] = 1;
    q.has_voted[7] = 1;
    session.write_questions(&q, 1);
    question_count = 1;
    voter_number = 5;
    session.type("1\r3\r ");
    booth_vote();
    const std::string screen = session.take_transcript();
    const std::string question =
        colour_question_screen("\n\rSelect New choice, [ENTER]=No Change: ", "[84]You voted for response #2\n\r") +
        "3\n\r";
    EXPECT_NE(screen.find(question), std::string::npos) << screen;
    EXPECT_NE(screen.find("[09]Your Status: [0C]You voted for response #3\n\r"), std::string::npos);
    const QuestionRecord stored = session.stored_question(1);
    EXPECT_EQ(stored.vote_count[1], 1);
    EXPECT_EQ(stored.vote_count[2], 0);
    EXPECT_EQ(stored.vote_count[3], 1);
    EXPECT_EQ(stored.total_votes, 2);
    EXPECT_EQ(stored.voter_choice[5], 3);
    // Voter 7's choice must survive, since only the caller's own slot may change.
    EXPECT_EQ(stored.voter_choice[7], 1);
}

TEST(ChangeVote, SameChoiceOrEnterKeepsTheCounts) {
    for (const char* keys : {"1\r2\r ", "1\r\r "}) {
        BoothUiSession session;
        QuestionRecord q = colour_question();
        q.vote_count[2] = 1;
        q.total_votes = 1;
        // has_voted is not set here, so a non-zero voter_choice alone must lead to the change
        // dialogue. Taken as a first vote, choosing 2 again would raise both counts to 2.
        q.voter_choice[5] = 2;
        session.write_questions(&q, 1);
        question_count = 1;
        voter_number = 5;
        session.type(keys);
        booth_vote();
        const QuestionRecord stored = session.stored_question(1);
        EXPECT_EQ(stored.vote_count[2], 1) << keys;
        EXPECT_EQ(stored.total_votes, 1) << keys;
        EXPECT_EQ(stored.voter_choice[5], 2) << keys;
        EXPECT_EQ(session.keys_left(), 0u) << keys;
    }
}

TEST(AddResponse, NinetyNineWithoutPermissionOnlyShowsTheQuestionAgain) {
    BoothUiSession session;
    QuestionRecord q = colour_question();
    session.write_questions(&q, 1);
    question_count = 1;
    // Without others_may_add, 99 is just another number that is no response, so the question
    // returns and the next Enter means no opinion.
    session.type("1\r99\r\r ");
    booth_vote();
    const std::string screen = session.take_transcript();
    EXPECT_EQ(count_of(screen, colour_question_screen("\n\rSelect Your choice, [ENTER]=No Opinion: ")), 2u) << screen;
    EXPECT_EQ(screen.find("[99]"), std::string::npos);
    EXPECT_EQ(screen.find("Enter new response"), std::string::npos);
    EXPECT_EQ(session.stored_question(1).response_count, 3);
}

TEST(AddResponse, AcceptedResponseIsStoredAtOnce) {
    BoothUiSession session;
    QuestionRecord q = colour_question();
    q.others_may_add = 1;
    session.write_questions(&q, 1);
    question_count = 1;
    std::strcpy(display_name, "Jane");
    // The y is a single key without Enter. The Enter after it declines to vote, which shows that
    // the new response is kept without a vote being cast.
    session.type("1\r99\rPurple\ry\r ");
    booth_vote();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find(colour_question_screen(
                  "\n\rSelect Your choice, [99]=Add a new response. [ENTER]=No Opinion: ")),
              std::string::npos)
        << screen;
    // The number offered is one past the three existing responses, and the display name is part of
    // the question to the caller.
    EXPECT_NE(screen.find("{CLS}\n\rEnter new response for question #1: \n\r\n\rPurple\n\r"
                          "New response:\n\r [4] Purple\n\r\n\rIs this acceptable Jane?\n\r"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("[0F][4] [0D]Purple\n\r"), std::string::npos);
    const QuestionRecord stored = session.stored_question(1);
    EXPECT_EQ(stored.response_count, 4);
    EXPECT_EQ(std::string(stored.response_text[4]), "Purple");
    // Adding a response does not vote for it; the new slot starts at zero.
    EXPECT_EQ(stored.vote_count[4], 0);
    EXPECT_EQ(stored.total_votes, 0);
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(AddResponse, AnsweringNAsksAgainAndAnEmptyEntryAborts) {
    BoothUiSession session;
    QuestionRecord q = colour_question();
    q.others_may_add = 1;
    session.write_questions(&q, 1);
    question_count = 1;
    // After n the text is asked for again. The first bare Enter aborts that entry, the second
    // answers the vote prompt with no opinion, and the space leaves the results.
    session.type("1\r99\rPurple\rn\r\r ");
    booth_vote();
    const std::string screen = session.take_transcript();
    EXPECT_EQ(count_of(screen, "Enter new response for question #1: "), 2u) << screen;
    EXPECT_NE(screen.find("Enter new response for question #1: \n\r\n\r\n\rABORTED!!\n\r{CLS}"), std::string::npos)
        << screen;
    const QuestionRecord stored = session.stored_question(1);
    EXPECT_EQ(stored.response_count, 3);
    EXPECT_EQ(screen.find("[4] [0D]Purple"), std::string::npos);
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(AddResponse, FifteenResponsesIsTheLimit) {
    BoothUiSession session;
    QuestionRecord q = make_question("Many", "Which?", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                                                         "13", "14", "15"});
    q.others_may_add = 1;
    session.write_questions(&q, 1);
    question_count = 1;
    // The first space dismisses the limit message. The limit is tested before any text is asked
    // for, so no response text is typed here.
    session.type("1\r99\r \r ");
    booth_vote();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("{CLS}Sorry, maximum number of responses for this question already reached\n\r"
                          "\n\rPress any key to continue\n\r{CLS}"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Enter new response"), std::string::npos);
    EXPECT_EQ(session.stored_question(1).response_count, 15);
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(Vote, AnotherNodesVoteMeanwhileIsKept) {
    BoothUiSession session;
    QuestionRecord q = colour_question();
    session.write_questions(&q, 1);
    question_count = 1;
    voter_number = 5;
    // Only the topic choice is queued, so the dialogue has already read the question when it runs
    // out of keys and the callback steps in.
    session.type("1\r");
    session.when_waiting([&] {
        QuestionRecord other = q;
        other.vote_count[1] = 1;
        other.total_votes = 1;
        other.voter_choice[9] = 1;
        other.has_voted[9] = 1;
        // This stands for voter 9 voting from another node. If the dialogue stored its earlier
        // copy with the caller's vote added, this vote would vanish and the total would be 1
        // instead of 2.
        session.write_questions(&other, 1);
        session.type("2\r ");
    });
    booth_vote();
    const QuestionRecord stored = session.stored_question(1);
    EXPECT_EQ(stored.vote_count[1], 1);
    EXPECT_EQ(stored.vote_count[2], 1);
    EXPECT_EQ(stored.total_votes, 2);
    EXPECT_EQ(stored.voter_choice[9], 1);
    EXPECT_EQ(stored.voter_choice[5], 2);
    EXPECT_NE(session.take_transcript().find("Total Votes 2\n\r"), std::string::npos);
}

TEST(Vote, QuestionReplacedMeanwhileGetsNoVote) {
    BoothUiSession session;
    QuestionRecord q[2] = {colour_question(), make_question("Other", "Another?", {"X", "Y"})};
    session.write_questions(q, 2);
    question_count = 2;
    voter_number = 5;
    session.type("1\r");
    // Another node deletes question 1: the second question moves into its place.
    session.when_waiting([&] {
        // Number 1 now means a different question, while question_count still says 2. The choice 2
        // would be valid there as Y, so checking the number alone is not enough; the dialogue has
        // to notice that the question itself changed.
        session.write_questions(&q[1], 1);
        session.type("2\r ");
    });
    booth_vote();
    const QuestionRecord stored = session.stored_question(1);
    EXPECT_EQ(std::string(stored.summary), "Other");
    EXPECT_EQ(stored.total_votes, 0);
    EXPECT_EQ(stored.voter_choice[5], 0);
    const std::string screen = session.take_transcript();
    // The results must not follow either, as they would describe a question the caller never
    // picked.
    EXPECT_EQ(screen.find("Who Asked"), std::string::npos) << screen;
    EXPECT_EQ(session.keys_left(), 0u);
}

// Every lock attempt finds question.dat held by another node.
int held_elsewhere(int, int, struct flock*) {
    // A return of -1 with EAGAIN is how fcntl reports a lock that another process holds.
    errno = EAGAIN;
    return -1;
}

TEST(Vote, AReadThatGaveUpOnTheLockVotesOnNothing) {
    BoothUiSession session;
    QuestionRecord q[2] = {colour_question(), make_question("Other", "Another?", {"X", "Y"})};
    session.write_questions(q, 2);
    question_count = 2;
    voter_number = 5;
    // The whole file is kept for comparison, so any write at all shows up, not just a changed
    // count.
    const std::string before = session.dir().read("question.dat");
    PcSysOverride hook;
    // The list is read; then another node holds the file past the wait.
    session.when_waiting([&] {
        // The lock is refused only from this point, because the topic list must first be read
        // normally and leave a record in current_question.
        pc_sys.fcntl_lock = held_elsewhere;
        // The space answers the warning. The 2 is there to tempt a dialogue that carries on with
        // the record left over from the list, where it would count as a vote for the wrong
        // question.
        session.type("1\r 2\r ");
    });
    booth_vote();
    // The real calls are put back before the checks, so the refusing lock does not outlast the
    // dialogue under test.
    pc_sys = pc_sys_real;
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("Warning, Cannot Find Question File!"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Question 1\n\r"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Select Your choice"), std::string::npos) << screen;
    EXPECT_EQ(session.dir().read("question.dat"), before);
}

}  // namespace
