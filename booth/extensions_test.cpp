// Tests of the booth's opt-in extensions through a fake remote session: with
// them off nothing differs; with them on, closed questions, results
// visibility, not-voted marks, the greeting count, result bars and the
// editor's keys.
#include "booth/extensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "booth/booth.h"
#include "booth/new_question.h"
#include "booth/results.h"
#include "booth/store/question_file.h"
#include "booth/store/question_flags.h"
#include "booth/sysop_editor.h"
#include "booth/voting.h"
#include "door/kernel/log_events.h"
#include "door/pc/pc_clock.h"
#include "door/ground/door_control.h"
#include "tests/support/booth_ui_session.h"

namespace {

// Each test writes a sysop.cfg and question records into a session's own directory, queues the
// caller's keys, runs a real booth dialogue and then checks what was sent and what was stored. The
// dialogues share globals such as question_count, voter_number, current_question and door_control,
// so a test sets the ones it depends on after building its ExtendedSession and before the dialogue
// runs. Keys must be queued to match every wait on the expected path, and a keys_left() of 0
// afterwards shows that the dialogue consumed them all. Switches and hooks are global too, and go
// back to off when the ExtendedSession ends.
constexpr const char* kSix = "Test BBS\nreserved\n0\n200\n0\nR\n";

// A booth session whose sysop.cfg holds the given keyword lines.
struct ExtendedSession {
    // The order matters: sysop.cfg must exist before it is read, and booth_extensions_start()
    // expects read_sysop_settings() to have run. The session member is already built when this
    // body starts, so its directory can be written to.
    explicit ExtendedSession(const std::string& keywords) {
        session.dir().write("sysop.cfg", std::string(kSix) + keywords);
        read_sysop_settings();
        booth_extensions_start();
    }
    // The body runs before the session member is destroyed, so the hooks are gone before the
    // session is. Without the reset, the next test would start with this one's switches.
    ~ExtendedSession() { booth_extensions_reset(); }
    BoothUiSession session;
};

QuestionRecord colours() { return make_question("Colours", "Best colour?", {"Red", "Green", "Blue"}, "Sam"); }

// q with the given flags in its slot 0.
QuestionRecord flagged(QuestionRecord q, bool closed, ResultsVisibility v = ResultsVisibility::always) {
    question_flags_put(q, QuestionFlags{closed, v});
    return q;
}

// The caller votes 2 on question 1 and leaves the results; what was sent.
std::string vote_two(BoothUiSession& session) {
    // The first Enter-ended number picks the question, the second is the choice, and the space
    // answers the wait on the results screen.
    session.type("1\r2\r ");
    booth_vote();
    return session.take();
}

// With the extensions off a flagged record votes, lists and shows as an
// unflagged one; with them on and nothing flagged, the same bytes again.
TEST(Extensions, OffOrUnusedChangesNoByte) {
    std::string screens[3];
    std::string stored[3];
    for (int run = 0; run < 3; ++run) {
        // Runs 0 and 1 switch the bars and marks on while the extensions are off, so they also
        // prove that the main switch overrules the others. Run 2 is the reverse: extensions on,
        // but no flag set and no other switch.
        ExtendedSession s(run == 2 ? "Extensions on\n" : "Extensions off\nResultBars on\nNotVotedMarks on\n");
        const QuestionRecord q = run == 1 ? flagged(colours(), true, ResultsVisibility::after_closing) : colours();
        s.session.write_questions(&q, 1);
        question_count = 1;
        // The voter number is the index into voter_choice, which is why the vote is looked for in
        // voter_choice[3] below.
        voter_number = 3;
        screens[run] = vote_two(s.session);
        s.session.type("\r ");
        booth_results_menu();
        screens[run] += s.session.take();
        QuestionRecord back = s.session.stored_question(1);
        EXPECT_EQ(back.voter_choice[3], 2) << run;
        // Slot 0 holds the flags, which run 1 sets on purpose, so it is cleared before the records
        // are compared. The rest of the record has to match byte for byte.
        std::memset(back.response_text[0], 0, sizeof back.response_text[0]);
        stored[run].assign(reinterpret_cast<const char*>(&back), sizeof back);
    }
    EXPECT_EQ(screens[1], screens[0]);
    EXPECT_EQ(screens[2], screens[0]);
    EXPECT_EQ(stored[1], stored[0]);
    EXPECT_EQ(stored[2], stored[0]);
}

TEST(Extensions, ClosedQuestionTakesNoVoteOrResponse) {
    ExtendedSession s("Extensions on\n");
    QuestionRecord q = flagged(colours(), true);
    // Adding is allowed on this question, so a refusal below comes from its being closed and not
    // from this setting.
    q.others_may_add = 1;
    s.session.write_questions(&q, 1);
    question_count = 1;
    // The space is for the wait in booth_refuse_closed(). No choice is queued, because the vote
    // prompt must not be reached.
    s.session.type("1\r ");
    booth_vote();
    const std::string screen = s.session.take_transcript();
    EXPECT_NE(screen.find("Sorry, this question is closed.\n\r"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Select Your choice"), std::string::npos) << screen;
    EXPECT_EQ(s.session.keys_left(), 0u);

    // The editor's A refuses as well.
    ASSERT_EQ(read_question(1), BoothFile::ok);
    // The refusal looks at current_question, hence the read just before; this space answers its
    // wait for a key.
    s.session.type(" ");
    booth_add_response(1);
    EXPECT_EQ(s.session.stored_question(1).response_count, 3);
    EXPECT_EQ(s.session.keys_left(), 0u);
}

// Closed on another node while the caller sits at the vote prompt.
TEST(Extensions, ClosedMeanwhileRefusesTheVoteAndLosesNothing) {
    ExtendedSession s("Extensions on\n");
    QuestionRecord q = colours();
    // An earlier vote by voter 9 gives the record something to lose, so a refused rewrite that
    // still wrote would show up in the checks below.
    q.vote_count[1] = 1;
    q.total_votes = 1;
    q.voter_choice[9] = 1;
    s.session.write_questions(&q, 1);
    question_count = 1;
    voter_number = 5;
    s.session.type("1\r");
    // The callback runs once the dialogue has used up "1\r" and waits for more. The question was
    // therefore still open when picked, and only the check under the store's lock,
    // refuse_closed_changes(), can refuse the vote. The last space answers the wait after the
    // message.
    s.session.when_waiting([&] {
        ASSERT_EQ(question_set_closed(1, true), BoothFile::ok);
        s.session.type("2\r ");
    });
    booth_vote();
    const QuestionRecord stored = s.session.stored_question(1);
    EXPECT_EQ(stored.total_votes, 1);
    EXPECT_EQ(stored.vote_count[2], 0);
    EXPECT_EQ(stored.voter_choice[5], 0);
    EXPECT_EQ(stored.voter_choice[9], 1);
    EXPECT_TRUE(question_flags_of(stored).closed);
    const std::string screen = s.session.take_transcript();
    // This wording comes from the rewrite row in file_errors.cpp. booth_refuse_closed() says "this
    // question is closed" instead, so the match shows which of the two checks refused.
    EXPECT_NE(screen.find("Sorry, this question has been closed; nothing was saved."), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Who Asked"), std::string::npos) << screen;
    EXPECT_EQ(s.session.keys_left(), 0u);
}

struct VisibilityCase {
    const char* name;
    ResultsVisibility visibility;
    bool closed;
    bool voted;
    std::uint16_t security;
    bool shown;
};

class ResultsVisibilityTest : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(ResultsVisibilityTest, Shown) {
    const VisibilityCase& c = GetParam();
    ExtendedSession s("Extensions on\n");
    QuestionRecord q = flagged(colours(), c.closed, c.visibility);
    if (c.voted) {
        // No voter_number is set in this test, and the vote is stored under index 0 to count as
        // the caller's own.
        q.voter_choice[0] = 1;
        q.vote_count[1] = 1;
        q.total_votes = 1;
    }
    s.session.write_questions(&q, 1);
    question_count = 1;
    door_control.user_security = c.security;
    // One space suits both outcomes, since the results screen and the refusal each wait for a
    // single key.
    s.session.type(" ");
    booth_show_results(1);
    const std::string screen = s.session.take_transcript();
    EXPECT_EQ(screen.find("Total Votes") != std::string::npos, c.shown) << screen;
    // The searched text is the common start of both refusal messages, so it covers after_voting
    // and after_closing alike.
    EXPECT_EQ(screen.find("The results of this question are shown once") != std::string::npos, !c.shown) << screen;
    EXPECT_EQ(s.session.keys_left(), 0u);
}

// Level 10 is an ordinary caller, while 200 and 250 pass the sysop check. In closing_open the
// caller has voted and still sees nothing, because a vote does not satisfy after_closing; in
// closing_closed the results show without a vote.
INSTANTIATE_TEST_SUITE_P(
    Extensions, ResultsVisibilityTest,
    ::testing::Values(VisibilityCase{"always", ResultsVisibility::always, false, false, 10, true},
                      VisibilityCase{"voted_not_yet", ResultsVisibility::after_voting, false, false, 10, false},
                      VisibilityCase{"voted_done", ResultsVisibility::after_voting, false, true, 10, true},
                      VisibilityCase{"voted_sysop", ResultsVisibility::after_voting, false, false, 200, true},
                      VisibilityCase{"closing_open", ResultsVisibility::after_closing, false, true, 10, false},
                      VisibilityCase{"closing_closed", ResultsVisibility::after_closing, true, false, 10, true},
                      VisibilityCase{"closing_sysop", ResultsVisibility::after_closing, false, false, 250, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Extensions, TopicMarksAndTheGreetingCount) {
    ExtendedSession s("Extensions on\nNotVotedMarks on\n");
    QuestionRecord q[3] = {colours(), flagged(make_question("Shut", "Closed?", {"A"}), true),
                           make_question("Fresh", "New?", {"A"})};
    q[0].voter_choice[2] = 1;
    s.session.write_questions(q, 3);
    question_count = 3;
    voter_number = 2;
    booth_topic_list();
    const std::string list = s.session.take_transcript();
    EXPECT_NE(list.find("[0B]Colours\n\r"), std::string::npos) << list;
    EXPECT_NE(list.find("[0B]Shut[0C] (closed)\n\r"), std::string::npos) << list;
    EXPECT_NE(list.find("[0B]Fresh[0E] (not voted)\n\r"), std::string::npos) << list;

    s.session.type(" ");
    booth_extensions_greeting();
    // Of the three questions the first has voter 2's vote and the second is closed, which leaves
    // one and so the singular wording.
    EXPECT_NE(s.session.take_transcript().find("There is 1 question you have not voted on yet. Press any key."),
              std::string::npos);
    EXPECT_EQ(s.session.keys_left(), 0u);

    // Nothing left to vote on: no line, no wait.
    q[2].voter_choice[2] = 1;
    s.session.write_questions(q, 3);
    booth_extensions_greeting();
    // The greeting returns before it clears the screen, so not even a control sequence may be
    // sent.
    EXPECT_EQ(s.session.take(), "");
}

// One results line with the bar: the numbers stay in the columns of the plain line.
TEST(Extensions, ResultBarsFillTheFreeColumns) {
    for (const bool ansi : {true, false}) {
        ExtendedSession s("Extensions on\nResultBars on\n");
        QuestionRecord q = make_question("Pets", "Cats or dogs?", {"Cats", "Dogs"}, "Sam");
        q.vote_count[1] = 3;
        q.vote_count[2] = 1;
        q.total_votes = 4;
        s.session.write_questions(&q, 1);
        door_control.user_ansi = ansi ? 1 : 0;
        s.session.type(" ");
        booth_show_results(1);
        const std::string screen = s.session.take_transcript();
        const std::string full = ansi ? "\xDB" : "#";
        const std::string empty = ansi ? "\xB0" : "-";
        auto times = [](const std::string& c, int n) {
            std::string out;
            for (int i = 0; i < n; ++i) out += c;
            return out;
        };
        // 75% of 20 columns is 15, 25% is 5; a caller without ANSI gets no colours.
        auto code = [ansi](const char* c) { return ansi ? std::string(c) : std::string(); };
        // The longest response has 4 characters, leaving 60 - 4 - 1 = 55 columns, cut to the 20 a
        // bar may take. The text field is then 40 wide: "Cats" and 36 spaces.
        const std::string line1 = code("[04]") + " 1. " + code("[0F]") + "Cats" + std::string(36, ' ') + code("[0E]") +
                                  times(full, 15) + code("[01]") + times(empty, 5) + code("[0F]") + "    03    75%\n\r";
        const std::string line2 = code("[04]") + " 2. " + code("[0F]") + "Dogs" + std::string(36, ' ') + code("[0E]") +
                                  times(full, 5) + code("[01]") + times(empty, 15) + code("[0F]") + "    01    25%\n\r";
        EXPECT_NE(screen.find(line1), std::string::npos) << screen;
        EXPECT_NE(screen.find(line2), std::string::npos) << screen;
    }
}

TEST(Extensions, ResultBarsStepAsideForALongResponse) {
    ExtendedSession s("Extensions on\nResultBars on\n");
    // 57 characters leave 60 - 57 - 1 = 2 columns, below the narrowest bar of 4. A response of 55
    // would still leave exactly 4 and get a bar.
    const std::string long_text(57, 'x');
    QuestionRecord q = make_question("Pets", "Cats or dogs?", {"Cats", long_text}, "Sam");
    s.session.write_questions(&q, 1);
    s.session.type(" ");
    booth_show_results(1);
    const std::string screen = s.session.take_transcript();
    // The short response is the one checked: it has ample room itself, yet loses its bar because
    // the longest response decides for the whole question. Its text is padded to the full 60
    // columns.
    EXPECT_NE(screen.find("[0F]Cats" + std::string(56, ' ') + "    00    00%\n\r"), std::string::npos) << screen;
}

TEST(Extensions, EditorKeysCloseAndSetVisibility) {
    ExtendedSession s("Extensions on\n");
    QuestionRecord q = colours();
    s.session.write_questions(&q, 1);
    question_count = 1;
    door_control.user_security = 200;
    // C closes the question, the two V steps go from always to voted to closed, and X leaves the
    // editor. The menu lines checked below show the state before C and after each V.
    s.session.type("CVVX");
    booth_question_editor(1);
    QuestionFlags flags;
    ASSERT_EQ(question_read_flags(1, &flags), BoothFile::ok);
    EXPECT_TRUE(flags.closed);
    EXPECT_EQ(flags.visibility, ResultsVisibility::after_closing);
    const std::string screen = s.session.take_transcript();
    EXPECT_NE(screen.find("C - Close Question       V - Results: always\n\r"), std::string::npos) << screen;
    EXPECT_NE(screen.find("C - Reopen Question      V - Results: voted\n\r"), std::string::npos) << screen;
    EXPECT_NE(screen.find("C - Reopen Question      V - Results: closed\n\r"), std::string::npos) << screen;

    // The plain editor has no such keys and no such line.
    booth_extensions_reset();
    // Had C still been handled, it would have reopened the question, so the closed flag checked at
    // the end would be false.
    s.session.type("CX");
    booth_question_editor(1);
    EXPECT_EQ(s.session.take_transcript().find("Reopen"), std::string::npos);
    ASSERT_EQ(question_read_flags(1, &flags), BoothFile::ok);
    EXPECT_TRUE(flags.closed);
}

// A new question is built over the record last held in memory: it inherits
// none of that record's slot 0, with the extensions on or off.
TEST(Extensions, NewQuestionInheritsNoFlags) {
    for (const bool on : {true, false}) {
        ExtendedSession s(on ? "Extensions on\n" : "");
        QuestionRecord q = flagged(colours(), true);
        s.session.write_questions(&q, 1);
        question_count = 1;
        ASSERT_EQ(read_question(1), BoothFile::ok);
        s.session.type("Pets\rCats or dogs?\rNCats\r\rY");
        booth_new_question();
        ASSERT_EQ(s.session.stored_question_count(), 2u);
        const QuestionRecord added = s.session.stored_question(2);
        EXPECT_FALSE(question_flags_of(added).closed) << on;
        // Bytes 44 to 59 of the slot are the new question's own creation mark.
        EXPECT_NE(question_creation_mark(added), 0u) << on;
        EXPECT_NE(question_creation_mark(added), question_creation_mark(q)) << on;
        // Switches on or off, nothing else of the record held before remains
        // there: flags bound to the same number and author would otherwise
        // close the new question once the switches are turned on.
        std::string slot(added.response_text[0], 61);
        slot.replace(44, 16, 16, '\0');
        EXPECT_EQ(slot, std::string(61, '\0')) << on;
    }
}

std::vector<std::string> g_log;
void keep_log_line(const char* text) { g_log.emplace_back(text); }

// A question set to close a minute from now takes votes until then; the first
// look after the moment (the topic list) closes it in the file and logs why,
// and the next vote is refused. The time is the manual clock's.
TEST(Extensions, ClosesByItselfAtItsTimeOnTheFirstLookAfter) {
    ExtendedSession s("Extensions on\n");
    QuestionRecord q = colours();
    QuestionFlags flags;
    flags.close_at = pc_time() + 60;
    question_flags_put(q, flags);
    s.session.write_questions(&q, 1);
    question_count = 1;
    g_log.clear();
    log_text_hook = keep_log_line;
    voter_number = 1;
    vote_two(s.session);
    EXPECT_EQ(s.session.stored_question(1).total_votes, 1);
    EXPECT_FALSE(question_flags_of(s.session.stored_question(1)).closed);

    s.session.clock().advance_seconds(61);
    EXPECT_TRUE(g_log.empty() || g_log.back().find("closed") == std::string::npos);
    voter_number = 2;
    const std::string screen = BoothUiSession::transcript(vote_two(s.session));
    log_text_hook = nullptr;
    EXPECT_NE(screen.find("Colours[0C] (closed)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Sorry, this question is closed."), std::string::npos) << screen;
    const QuestionRecord back = s.session.stored_question(1);
    EXPECT_EQ(back.total_votes, 1);
    EXPECT_TRUE(question_flags_of(back).closed);
    EXPECT_EQ(question_flags_of(back).close_at, flags.close_at);  // kept, for the editor to show
    ASSERT_FALSE(g_log.empty());
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "question 1 closed: its closing time has come"), g_log.end());
}

// After two votes the question is closed: the third caller is refused, even
// one who picked it before the second vote was stored.
TEST(Extensions, ClosesByItselfAfterItsVoteCount) {
    ExtendedSession s("Extensions on\n");
    QuestionRecord q = colours();
    QuestionFlags flags;
    flags.close_after_votes = 2;
    question_flags_put(q, flags);
    s.session.write_questions(&q, 1);
    question_count = 1;
    voter_number = 1;
    vote_two(s.session);
    // The third caller sits at the vote prompt while the second votes elsewhere.
    voter_number = 3;
    s.session.type("1\r");
    s.session.when_waiting([&] {
        QuestionRecord there = s.session.stored_question(1);
        there.voter_choice[2] = 1;
        there.vote_count[1] += 1;
        there.total_votes += 1;
        s.session.write_questions(&there, 1);
        s.session.type("3\r ");
    });
    booth_vote();
    const std::string screen = s.session.take_transcript();
    EXPECT_NE(screen.find("this question has been closed; nothing was saved"), std::string::npos) << screen;
    const QuestionRecord back = s.session.stored_question(1);
    EXPECT_EQ(back.total_votes, 2);
    EXPECT_EQ(back.voter_choice[3], 0);
    // The next look stores it closed.
    ASSERT_EQ(read_question(1), BoothFile::ok);
    EXPECT_TRUE(question_flags_of(s.session.stored_question(1)).closed);
}

}  // namespace

namespace {

// The switches and hooks start-up leaves behind, to compare two ways of starting.
struct StartedExtensions {
    bool extensions, not_voted_marks, result_bars, your_vote_marks;
    bool rewrite_check, after_read, topic_marks;
    bool operator==(const StartedExtensions&) const = default;
};

StartedExtensions started() {
    return {extension_settings.extensions,    extension_settings.not_voted_marks,
            extension_settings.result_bars,   extension_settings.your_vote_marks,
            question_rewrite_check != nullptr, question_after_read != nullptr,
            booth_topic_marks != nullptr};
}

// Start-up reads sysop.cfg once and hands its text to the extensions: they
// must come out as when they read the file themselves, a missing or
// unreadable file (the text left empty) and a leftover text included.
TEST(Extensions, OneReadOfSysopCfgStartsThemAsTheirOwnRead) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no sysop.cfg at all
        bool on;           // the extensions come out switched on
    } cases[] = {
        {"all on", "Test BBS\nreserved\n0\n200\n0\nR\nExtensions on\nResultBars on\nNotVotedMarks on\n", true},
        {"crlf, one on", "Test BBS\r\nreserved\r\n0\r\n200\r\n0\r\nR\r\nExtensions on\r\nYourVoteMarks yes\r\n", true},
        {"marks without the switch", "Test BBS\nreserved\n0\n200\n0\nR\nResultBars on\n", false},
        {"settings part cut short", "Test BBS\nreserved\n0\nExtensions on\n", false},
        {"missing", nullptr, false},
    };
    for (const Case& c : cases) {
        BoothUiSession session;
        if (c.file != nullptr) session.dir().write("sysop.cfg", c.file);
        session.type("  ");
        read_sysop_settings();
        booth_extensions_start();
        const StartedExtensions own = started();
        EXPECT_EQ(own.extensions, c.on) << c.name;
        std::string text = "left from before";
        read_sysop_settings(&text);
        EXPECT_EQ(text, c.file != nullptr ? c.file : "") << c.name;
        booth_extensions_reset();
        booth_extensions_start(text);
        EXPECT_EQ(started(), own) << c.name;
        booth_extensions_reset();
    }
}

}  // namespace
