// Tests of the results selection and the results screen, driven through a
// fake remote session that captures what the caller receives.
#include "booth/results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "booth/booth.h"
#include "tests/support/booth_ui_session.h"

namespace {

// The results screen is compared byte for byte below, so both rules must be exactly as long as the
// ones booth_show_results prints, 78 characters each.
const std::string kStars(78, '*');
const std::string kRule(78, '_');

// One response line of the results screen as the caller's screen shows it.
std::string result_line(int i, const std::string& text, const char* counts) {
    // "%2d. " yields four characters for responses 1 to 15, so eight bytes hold it with the
    // terminator.
    char number[8];
    std::snprintf(number, sizeof number, "%2d. ", i);
    std::string padded = text;
    // Mirrors the screen's "%-60.60s": resize pads a short text with spaces and cuts a longer one
    // at 60. The counts follow in the same bright white, so no colour tag stands between them, and
    // the caller passes their leading spaces as part of counts.
    padded.resize(60, ' ');
    return std::string("[04]") + number + "[0F]" + padded + counts + "\n\r";
}

// One division to check: votes out of total, and the whole percentage the screen should show.
struct PercentCase {
    std::int16_t votes;
    std::int16_t total;
    int expected;
};

class PercentageTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentageTest, QuotientInSinglePrecisionTruncated) {
    const PercentCase c = GetParam();
    EXPECT_EQ(results_percentage(c.votes, c.total), c.expected) << c.votes << " of " << c.total;
}

// The first two cases pin the truncation. 7/10 in single precision is about 0.69999999, so times
// 100 it falls just short of 70 and shows as 69; 29/100 likewise gives 28. Rounding, or dividing
// in double precision for 7/10, would break them. A total of 0 must give 0 whatever the votes,
// since a new question has no votes to divide by.
INSTANTIATE_TEST_SUITE_P(Results, PercentageTest,
                         ::testing::Values(PercentCase{7, 10, 69}, PercentCase{29, 100, 28}, PercentCase{1, 3, 33},
                                           PercentCase{1, 1, 100}, PercentCase{3, 4, 75}, PercentCase{1, 4, 25},
                                           PercentCase{0, 0, 0}, PercentCase{5, 0, 0}, PercentCase{0, 7, 0},
                                           PercentCase{1, 2, 50}, PercentCase{100, 150, 66}));

TEST(ShowResults, ScreenOfThreeAndOneVotes) {
    BoothUiSession session;
    QuestionRecord q = make_question("Pets", "Cats or dogs?", {"Cats", "Dogs"}, "Sam");
    q.vote_count[1] = 3;
    q.vote_count[2] = 1;
    q.total_votes = 4;
    session.write_questions(&q, 1);
    question_count = 1;
    // The screen ends by waiting for a key, so that key has to be queued before the call. The
    // keys_left check at the end shows that exactly this one was consumed.
    session.type(" ");
    booth_show_results(1);

    // In the transcript {CLS} stands for a cleared screen, [xx] for a colour change to that
    // attribute in hex, and {row,column} for a cursor move. The whole text is compared, so extra
    // output or a changed order of colours fails too. The percentages come from 3 of 4 and 1 of 4.
    const std::string expected = "{CLS}[09]Who Asked: [0B]Sam\n\r[09]Question 1\n\r[0E]Cats or dogs?\n\r"
                                 "[09]Your Status: [0C]You have not voted on this Topic\n\r[01]" + kStars + "\n\r"
                                 "[0E]    Response                                                      VOTES   PCT.\n\r\n\r" +
                                 result_line(1, "Cats", "    03    75%") + result_line(2, "Dogs", "    01    25%") +
                                 "[01]" + kRule + "\n\r[0B]\n\r                                                       Total Votes 4\n\r"
                                 "{23,1}[0F]Press any key to continue";
    EXPECT_EQ(session.take_transcript(), expected);
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(ShowResults, WireBytesOfTheFirstLines) {
    BoothUiSession session;
    QuestionRecord q = make_question("Pets", "Cats or dogs?", {"Cats"}, "Sam");
    session.write_questions(&q, 1);
    session.type(" ");
    booth_show_results(1);
    // Checks the raw bytes instead of the transcript: a form feed clears the screen, then each sgr
    // call gives the sequence for going from one attribute to the next. The first starts from -1
    // because no colour has been set yet. Only this opening part is compared.
    const std::string expected = std::string("\x0c") + BoothUiSession::sgr(-1, 0x09) + "Who Asked: " +
                                 BoothUiSession::sgr(0x09, 0x0B) + "Sam\n\r" + BoothUiSession::sgr(0x0B, 0x09) +
                                 "Question 1\n\r";
    EXPECT_EQ(session.take().substr(0, expected.size()), expected);
}

TEST(ShowResults, NoVotesShowZeroCountsAndPercentages) {
    BoothUiSession session;
    QuestionRecord q = make_question("Pets", "Cats or dogs?", {"Cats", "Dogs"});
    session.write_questions(&q, 1);
    session.type(" ");
    booth_show_results(1);
    const std::string screen = session.take_transcript();
    // With a total of 0 the percentage is 0, and "%02d" prints both numbers as two digits.
    EXPECT_NE(screen.find(result_line(1, "Cats", "    00    00%")), std::string::npos) << screen;
    EXPECT_NE(screen.find(result_line(2, "Dogs", "    00    00%")), std::string::npos) << screen;
    EXPECT_NE(screen.find("Total Votes 0\n\r"), std::string::npos);
}

TEST(ShowResults, CountsOfHundredOrMoreWidenTheLine) {
    BoothUiSession session;
    QuestionRecord q = make_question("Big", "Popular?", {"Yes", "No"});
    q.vote_count[1] = 100;
    q.vote_count[2] = 50;
    q.total_votes = 150;
    session.write_questions(&q, 1);
    session.type(" ");
    booth_show_results(1);
    const std::string screen = session.take_transcript();
    // "%02d" sets a minimum width, not a maximum, so 100 takes three digits and pushes its
    // percentage one column right. Each share is truncated separately: 66 and 33 add up to 99.
    EXPECT_NE(screen.find(result_line(1, "Yes", "    100    66%")), std::string::npos) << screen;
    EXPECT_NE(screen.find(result_line(2, "No", "    50    33%")), std::string::npos) << screen;
    EXPECT_NE(screen.find("Total Votes 150\n\r"), std::string::npos);
}

TEST(ShowResults, StatusShowsTheCallersChoice) {
    BoothUiSession session;
    QuestionRecord q = make_question("Pets", "Cats or dogs?", {"Cats", "Dogs"});
    q.vote_count[2] = 1;
    q.total_votes = 1;
    // The choice is stored under the voter number itself, with no offset, so voter 7 uses slot 7.
    // The status line needs only this entry; has_voted is left unset.
    q.voter_choice[7] = 2;
    session.write_questions(&q, 1);
    voter_number = 7;
    session.type(" ");
    booth_show_results(1);
    EXPECT_NE(session.take_transcript().find("[09]Your Status: [0C]You voted for response #2\n\r"), std::string::npos);
}

TEST(ResultsMenu, NoTopicsKnown) {
    BoothUiSession session;
    session.type(" ");
    booth_results_menu();
    // An exact match proves the menu returns after the message and one key, without a topic list
    // or a prompt.
    EXPECT_EQ(session.take_transcript(),
              "{CLS}[07]There are no Topics available!\n\rWhy don't you enter a new topic to vote on.");
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(ResultsMenu, EnterShowsEveryQuestionInTurn) {
    BoothUiSession session;
    QuestionRecord q[2] = {make_question("First", "One?", {"A"}), make_question("Second", "Two?", {"B"})};
    session.write_questions(q, 2);
    question_count = 2;
    // Enter alone reads as 0 and selects all; each of the two screens then takes one space.
    session.type("\r  ");
    booth_results_menu();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("{22,1}[0F]Select the topic you would like to view the results for ([ENTER]=All):\n\r\n\r"),
              std::string::npos)
        << screen;
    EXPECT_EQ(count_of(screen, "Press any key to continue"), 2u);
    const std::size_t first = screen.find("[09]Question 1\n\r[0E]One?");
    const std::size_t second = screen.find("[09]Question 2\n\r[0E]Two?");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(session.keys_left(), 0u);
}

TEST(ResultsMenu, OneQuestionByNumber) {
    BoothUiSession session;
    QuestionRecord q[2] = {make_question("First", "One?", {"A"}), make_question("Second", "Two?", {"B"})};
    session.write_questions(q, 2);
    question_count = 2;
    session.type("2\r ");
    booth_results_menu();
    const std::string screen = session.take_transcript();
    EXPECT_EQ(count_of(screen, "Press any key to continue"), 1u);
    EXPECT_NE(screen.find("[09]Question 2\n\r[0E]Two?"), std::string::npos) << screen;
}

TEST(ResultsMenu, NumberAboveTheCountShowsNoQuestion) {
    BoothUiSession session;
    QuestionRecord q = make_question("First", "One?", {"A"});
    session.write_questions(&q, 1);
    question_count = 1;
    // 7 exceeds the count of 1, so the menu refuses it before reading a record. The space answers
    // the wait after the message.
    session.type("7\r ");
    booth_results_menu();
    const std::string screen = session.take_transcript();
    EXPECT_NE(screen.find("7\n\rThat is an invalid question number.\n\r"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Who Asked"), std::string::npos);
    EXPECT_EQ(session.keys_left(), 0u);
}

// Another node deletes question 1 while the caller sits at the selection prompt.
struct StaleCase {
    // Typed only after the deletion: the selection first, then one key for each wait that follows.
    const char* keys;
    std::size_t screens;            // results screens shown
    std::vector<std::string> shown;  // question texts shown, in turn
};

class StaleSelectionTest : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleSelectionTest, NoQuestionIsShownUnderAnotherOnesNumberOrTwice) {
    const StaleCase& c = GetParam();
    BoothUiSession session;
    QuestionRecord q[3] = {make_question("First", "One?", {"A"}), make_question("Second", "Two?", {"B"}),
                           make_question("Third", "Three?", {"C"})};
    session.write_questions(q, 3);
    question_count = 3;
    // Runs once the menu is waiting for input, after the three topics were listed. Rewriting the
    // file with the last two moves "Two?" to position 1 and "Three?" to position 2, while
    // question_count still says 3. Queuing the keys here keeps the selection from being read
    // before the change.
    session.when_waiting([&] {
        session.write_questions(q + 1, 2);
        session.type(c.keys);
    });
    booth_results_menu();
    const std::string screen = session.take_transcript();
    EXPECT_EQ(count_of(screen, "Who Asked"), c.screens) << screen;
    // Each search starts at the previous hit, so the texts must appear in the order given. The
    // [0E] prefix matches the question line as the results screen colours it.
    std::size_t at = 0;
    for (const std::string& text : c.shown) {
        at = screen.find("[0E]" + text + "\n\r", at);
        ASSERT_NE(at, std::string::npos) << text << " in " << screen;
    }
    EXPECT_EQ(count_of(screen, "[0E]One?"), 0u) << screen;
    // A refused selection must say why. The 3 still passes the check against question_count, so it
    // is the read of the listed question that turns it down.
    if (c.screens == 0) {
        EXPECT_NE(screen.find("Sorry, this question was removed or moved on another node meanwhile."),
                  std::string::npos)
            << screen;
    }
    EXPECT_EQ(session.keys_left(), 0u);
}

// In the last case the loop shows positions 1 and 2, finds no record at 3 and stops without a
// message, which is why two spaces are enough.
INSTANTIATE_TEST_SUITE_P(
    ResultsMenu, StaleSelectionTest,
    ::testing::Values(StaleCase{"3\r ", 0, {}},            // no third question any more
                      StaleCase{"2\r ", 0, {}},            // position 2 holds what was the third
                      StaleCase{"\r  ", 2, {"Two?", "Three?"}}));  // all: each question there once

}  // namespace
