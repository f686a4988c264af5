// The booth's extensions in the real program, several nodes on one door
// directory: a question closed while a caller sits at its vote prompt,
// results shown only after voting, the "not voted" marks and count, and the
// result bars on the caller's screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/previous_release.h"
#include "tests/e2e/record_bytes.h"
#include "tests/e2e/sysop_terminal.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kRecord = 5209;

// A stored question record with the given responses and vote counts.
std::string record(const std::string& summary, const std::vector<std::string>& responses,
                   const std::vector<int>& votes = {}, const std::string& author = "Sam", int number = 1) {
    std::string rec(kRecord, '\0');
    rec.replace(0, summary.size() + 1, summary + "?");
    for (std::size_t i = 0; i < responses.size(); ++i) rec.replace(81 + 61 * (i + 1), responses[i].size(), responses[i]);
    rec.replace(1057, summary.size(), summary);
    rec.replace(1108, author.size(), author);
    int total = 0;
    for (std::size_t i = 0; i < votes.size(); ++i) {
        put16(rec, 1169 + 2 * (i + 1), votes[i]);
        total += votes[i];
    }
    put16(rec, 5201, total);
    put16(rec, 5203, static_cast<int>(responses.size()));
    put16(rec, 5205, number);
    return rec;
}

// Alpha and Charlie, each with a creation mark of its own, by author.
std::string alpha_and_charlie(const std::string& author) {
    std::string alpha = record("Alpha", {"Yes", "No"}, {}, author, 1);
    std::string charlie = record("Charlie", {"Yes", "No"}, {}, author, 2);
    previous_release::put_mark(alpha, 0x1111222233334444ull);
    previous_release::put_mark(charlie, 0x5555666677778888ull);
    return alpha + charlie;
}

// With VOTARIA_SCREENS naming a directory (scripts/extension-screens.sh),
// keeps the bytes of the caller's screen as shown now, from its last clear,
// as name.ans there for rendering; otherwise nothing.
void keep_screen(const CallerTerminal& t, const std::string& name) {
    const char* dir = std::getenv("VOTARIA_SCREENS");
    if (dir == nullptr || *dir == '\0') return;
    const std::string& bytes = t.received();
    const std::size_t clear = bytes.rfind('\x0c');
    std::ofstream(std::string(dir) + "/" + name + ".ans", std::ios::binary)
        << bytes.substr(clear == std::string::npos ? 0 : clear + 1);
}

// True when the record at index (0-based) of data holds extension flags in slot 0.
bool has_flags(const std::string& data, std::size_t index) {
    return data.compare(index * kRecord + 82, 4, "VXFL") == 0;
}

class Extensions : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("ext");
    }

    // sysop.cfg: the sample's six lines and the keyword lines.
    void switches(const std::string& lines) {
        std::ofstream out(door_dir_ + "/sysop.cfg", std::ios::binary | std::ios::trunc);
        out << "Votaria Test BBS\nreserved\n0\n200\n10\nA\n" << lines;
    }
    // question.dat as given; and as it is now.
    void questions(const std::string& bytes) {
        std::ofstream out(door_dir_ + "/question.dat", std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string stored() const {
        std::ifstream in(door_dir_ + "/question.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Starts node n for name at security and takes it to the main menu; a
    // greeting line, when expected, is waited for and passed.
    void start(CallerTerminal& t, int n, const std::string& name, int security, const char* greeting = nullptr,
               const std::vector<std::string>& extra = {}) {
        const std::string node = root_ + "/node" + std::to_string(n);
        e2e_write_door_sys(node, name, n, 60, security);
        DoorLaunch launch{e2e_program(), door_dir_, {"-D", node + "/DOOR.SYS", "-N", std::to_string(n)}};
        launch.args.insert(launch.args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(t.start(launch));
        ASSERT_TRUE(t.wait_for("Welcomes you to", 20s)) << t.screen();
        t.send(" ");
        if (greeting != nullptr) {
            ASSERT_TRUE(t.wait_for(greeting)) << t.screen();
            t.send(" ");
        }
        t.pump(300ms);
    }

    // From the main menu into the question editor on question n.
    void open_editor(CallerTerminal& sysop, int n) {
        ASSERT_TRUE(sysop.wait_for("Sysop Editor")) << sysop.screen();
        sysop.send("S");
        sysop.pump(300ms);
        sysop.send("E");
        ASSERT_TRUE(sysop.wait_for("Select the question you want to edit:")) << sysop.screen();
        sysop.send(std::to_string(n) + "\r");
        ASSERT_TRUE(sysop.wait_for("Enter your selection:")) << sysop.screen();
    }

    // From the editor back out of the door.
    void leave_editor_and_quit(CallerTerminal& sysop) {
        sysop.send("X");
        sysop.pump(300ms);
        sysop.send("Q");
        sysop.pump(300ms);
        sysop.send("Q");
        ASSERT_TRUE(sysop.wait_for("Returning you to")) << sysop.screen();
        EXPECT_EQ(sysop.wait_exit(), 0);
    }

    // votaria-admin with args on the door directory; its standard output.
    std::string admin(const std::string& args) const {
        return e2e_run(std::string(VOTARIA_ADMIN_PROGRAM) + " -d " + e2e_shell_quote(door_dir_) + " " + args);
    }
    // A node of the previous release deletes question 1, then its sysop
    // creates Delta over the record the deletion left in memory (Charlie).
    void previous_release_delete_then_create(const std::string& author) {
        const std::string path = door_dir_ + "/question.dat";
        const std::string memory = previous_release::delete_question(path, 1);
        previous_release::create_question(path, memory, "Delta", "Delta?", author, {"Up", "Down"});
    }

    // Q from the main menu; the door returns 0.
    void quit(CallerTerminal& t) {
        t.send("Q");
        ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
        EXPECT_EQ(t.wait_exit(), 0);
    }

};

TEST_F(Extensions, QuestionClosedWhileACallerIsAtItsVotePromptTakesNoVote) {
    switches("Extensions on\n");
    questions(record("Colours", {"Red", "Green", "Blue"}, {1, 0, 0}));
    CallerTerminal caller, sysop;
    start(caller, 2, "Jane Caller", 50);
    caller.send("V");
    ASSERT_TRUE(caller.wait_for("Select the topic you would like to vote on.")) << caller.screen();
    caller.send("1\r");
    ASSERT_TRUE(caller.wait_for("Select Your choice")) << caller.screen();

    start(sysop, 1, "Sam Sysop", 200);
    open_editor(sysop, 1);
    ASSERT_TRUE(sysop.wait_for("C - Close Question")) << sysop.screen();
    sysop.send("C");
    ASSERT_TRUE(sysop.wait_for("C - Reopen Question")) << sysop.screen();
    leave_editor_and_quit(sysop);

    const std::string before = stored();
    caller.send("2\r");
    ASSERT_TRUE(caller.wait_for("this question has been closed; nothing was saved")) << caller.screen();
    caller.send(" ");
    caller.pump(300ms);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(get16(before, 5201), 1);
    EXPECT_EQ(get16(before, 1169 + 2 * 2), 0);

    // Voting again is refused at once; the list marks it and its results stay visible.
    caller.send("V");
    ASSERT_TRUE(caller.wait_for("Select the topic you would like to vote on.")) << caller.screen();
    EXPECT_NE(caller.screen().find("1 Colours (closed)"), std::string::npos) << caller.screen();
    caller.send("1\r");
    ASSERT_TRUE(caller.wait_for("Sorry, this question is closed.")) << caller.screen();
    caller.send(" ");
    caller.pump(300ms);
    caller.send("R");
    ASSERT_TRUE(caller.wait_for("view the results for")) << caller.screen();
    caller.send("1\r");
    ASSERT_TRUE(caller.wait_for("Total Votes 1")) << caller.screen();
    caller.send(" ");
    caller.pump(300ms);
    quit(caller);
    EXPECT_EQ(stored(), before);
}

TEST_F(Extensions, ResultsAfterVotingOnTwoNodes) {
    switches("Extensions on\n");
    questions(record("Colours", {"Red", "Green", "Blue"}));
    {
        CallerTerminal sysop;
        start(sysop, 1, "Sam Sysop", 200);
        open_editor(sysop, 1);
        sysop.send("V");
        ASSERT_TRUE(sysop.wait_for("V - Results: voted")) << sysop.screen();
        leave_editor_and_quit(sysop);
    }
    CallerTerminal a, b;
    start(a, 2, "Ann Caller", 50);
    start(b, 3, "Bob Caller", 50);
    for (CallerTerminal* t : {&a, &b}) {
        t->send("R");
        ASSERT_TRUE(t->wait_for("view the results for")) << t->screen();
        t->send("1\r");
        ASSERT_TRUE(t->wait_for("shown once you have voted on it")) << t->screen();
        EXPECT_EQ(t->screen().find("Total Votes"), std::string::npos) << t->screen();
        t->send(" ");
        t->pump(300ms);
    }
    int total = 0;
    for (CallerTerminal* t : {&a, &b}) {
        t->send("V");
        ASSERT_TRUE(t->wait_for("Select the topic you would like to vote on.")) << t->screen();
        t->send("1\r");
        ASSERT_TRUE(t->wait_for("Select Your choice")) << t->screen();
        t->send("2\r");
        ASSERT_TRUE(t->wait_for("Total Votes " + std::to_string(++total))) << t->screen();
        t->send(" ");
        t->pump(300ms);
    }
    // Ann voted before Bob: she now sees both votes.
    a.send("R");
    ASSERT_TRUE(a.wait_for("view the results for")) << a.screen();
    a.send("1\r");
    ASSERT_TRUE(a.wait_for("Total Votes 2")) << a.screen();
    a.send(" ");
    a.pump(300ms);
    quit(a);
    quit(b);
}

TEST_F(Extensions, NotVotedMarksFollowAVoteOnAnotherNode) {
    switches("Extensions on\nNotVotedMarks on\n");
    questions(record("Colours", {"Red", "Green"}) + record("Seasons", {"Summer", "Winter"}));
    CallerTerminal here, there;
    start(here, 2, "Jane Caller", 50, "There are 2 questions you have not voted on yet.");
    here.send("V");
    ASSERT_TRUE(here.wait_for("Select the topic you would like to vote on.")) << here.screen();
    EXPECT_NE(here.screen().find("1 Colours (not voted)"), std::string::npos) << here.screen();
    EXPECT_NE(here.screen().find("2 Seasons (not voted)"), std::string::npos) << here.screen();
    here.send("\r");
    here.pump(300ms);

    // The same caller votes on question 2 on another node.
    start(there, 3, "Jane Caller", 50, "There are 2 questions you have not voted on yet.");
    there.send("V");
    ASSERT_TRUE(there.wait_for("Select the topic you would like to vote on.")) << there.screen();
    there.send("2\r");
    ASSERT_TRUE(there.wait_for("Select Your choice")) << there.screen();
    there.send("1\r");
    ASSERT_TRUE(there.wait_for("Total Votes 1")) << there.screen();
    there.send(" ");
    there.pump(300ms);
    quit(there);

    here.send("V");
    ASSERT_TRUE(here.wait_for("Select the topic you would like to vote on.")) << here.screen();
    EXPECT_NE(here.screen().find("1 Colours (not voted)"), std::string::npos) << here.screen();
    EXPECT_NE(here.screen().find("2 Seasons\n"), std::string::npos) << here.screen();
    here.send("\r");
    here.pump(300ms);
    quit(here);

    CallerTerminal again;
    start(again, 2, "Jane Caller", 50, "There is 1 question you have not voted on yet.");
    quit(again);
}

TEST_F(Extensions, ResultBarsOnTheCallersScreen) {
    switches("Extensions on\nResultBars on\n");
    questions(record("Pets", {"Cats", "Dogs"}, {3, 1}));
    CallerTerminal t;
    start(t, 2, "Jane Caller", 50);
    t.send("R");
    ASSERT_TRUE(t.wait_for("view the results for")) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("Total Votes 4")) << t.screen();
    int row = -1;
    for (int r = 0; r < 25; ++r) {
        if (t.row(r).rfind(" 1. Cats", 0) == 0) row = r;
    }
    ASSERT_GE(row, 0) << t.screen();
    // The numbers stay where the plain line has them, after the 60-column text field.
    EXPECT_EQ(t.row(row).substr(64), "    03    75%") << t.screen();
    EXPECT_EQ(t.row(row + 1).substr(64), "    01    25%") << t.screen();
    // 20 bar columns end at the text field's end (column 64): 15 full blocks,
    // then 5 light shades, sent as code page 437 and drawn as the terminal
    // makes of those bytes.
    for (int c = 44; c < 64; ++c) {
        EXPECT_EQ(t.char_at(row, c), t.char_at(row, c < 59 ? 44 : 59)) << c << "\n" << t.screen();
        EXPECT_NE(t.char_at(row, c), static_cast<std::uint32_t>(' ')) << c;
    }
    EXPECT_NE(t.char_at(row, 44), t.char_at(row, 59));
    EXPECT_NE(t.received().find(std::string(15, '\xDB')), std::string::npos);
    EXPECT_NE(t.received().find(std::string(5, '\xB0') + "\x1b["), std::string::npos);
    EXPECT_EQ(t.char_at(row, 43), static_cast<std::uint32_t>(' '));
    t.send(" ");
    t.pump(300ms);
    quit(t);
}

// A caller at Charlie's vote prompt; a previous-release node deletes question
// 1 and creates Delta, which carries Charlie's mark, number and author. The
// vote must not land on Delta, and check must name the shared mark.
TEST_F(Extensions, PreviousReleaseDeleteThenCreateNeverTakesAVoteForAnotherQuestion) {
    switches("");
    questions(alpha_and_charlie("Sam"));
    CallerTerminal caller;
    start(caller, 2, "Jane Caller", 50);
    caller.send("V");
    ASSERT_TRUE(caller.wait_for("Select the topic you would like to vote on.")) << caller.screen();
    caller.send("2\r");
    ASSERT_TRUE(caller.wait_for("Select Your choice")) << caller.screen();
    ASSERT_NE(caller.screen().find("Charlie"), std::string::npos) << caller.screen();

    previous_release_delete_then_create("Sam");
    const std::string before = stored();
    ASSERT_EQ(before.size(), 2 * kRecord);
    ASSERT_EQ(before.compare(81 + 44, 16, before, kRecord + 81 + 44, 16), 0);  // one mark, two records

    caller.send("1\r");
    ASSERT_TRUE(caller.wait_for("changed or removed on another node meanwhile")) << caller.screen();
    EXPECT_EQ(caller.screen().find("You voted for response #1"), std::string::npos) << caller.screen();
    caller.send(" ");
    caller.pump(300ms);
    EXPECT_EQ(stored(), before);  // Charlie [0,0], Delta [0,0]
    const std::string report = admin("check");
    EXPECT_NE(report.find("question 1: creation mark shared with another question"), std::string::npos) << report;
    EXPECT_NE(report.find("question 2: creation mark shared with another question"), std::string::npos) << report;
    quit(caller);
}

// The sysop's editor holds Charlie when a previous-release node deletes
// question 1 and creates Delta in its place: C is refused with a message,
// Delta stays open and the editor does not go on with Charlie.
TEST_F(Extensions, EditorClosesNothingWhenItsQuestionWasReplacedByAPreviousRelease) {
    switches("Extensions on\n");
    questions(alpha_and_charlie("Sam"));
    CallerTerminal sysop;
    start(sysop, 1, "Sam Sysop", 200);
    open_editor(sysop, 2);
    ASSERT_TRUE(sysop.wait_for("C - Close Question")) << sysop.screen();
    previous_release_delete_then_create("Sam");
    const std::string before = stored();

    sysop.send("C");
    ASSERT_TRUE(sysop.wait_for("changed or removed on another node meanwhile")) << sysop.screen();
    sysop.send(" ");
    sysop.pump(300ms);
    EXPECT_EQ(sysop.screen().find("Reopen"), std::string::npos) << sysop.screen();
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(has_flags(stored(), 1));
    sysop.send("Q");  // out of the sysop menu
    sysop.pump(300ms);
    quit(sysop);
}

// Closed, results "once voted": a caller who has not voted sees them, since
// closing releases them and voting is no longer possible.
TEST_F(Extensions, ClosingReleasesResultsHeldUntilVoting) {
    switches("Extensions on\n");
    questions(record("Colours", {"Red", "Green", "Blue"}, {1, 0, 0}));
    admin("visibility 1 voted");
    admin("close 1");
    ASSERT_TRUE(has_flags(stored(), 0));
    CallerTerminal caller;
    start(caller, 2, "Jane Caller", 50);
    caller.send("R");
    ASSERT_TRUE(caller.wait_for("view the results for")) << caller.screen();
    caller.send("1\r");
    ASSERT_TRUE(caller.wait_for("Total Votes 1")) << caller.screen();
    EXPECT_EQ(caller.screen().find("shown once you have voted"), std::string::npos) << caller.screen();
    caller.send(" ");
    caller.pump(300ms);
    quit(caller);
    // The bulletin shows what the caller saw.
    EXPECT_NE(admin("export").find("Colours"), std::string::npos);
}

// With the extensions off the sysop deletes the closed last question and
// creates one: the new one, by the same author at the same number, is born
// open (slot 0 zeroed), also once the extensions are turned on.
TEST_F(Extensions, ANewQuestionIsNeverBornClosed) {
    switches("");
    questions(alpha_and_charlie("Sam Sysop"));
    admin("close 2");
    ASSERT_TRUE(has_flags(stored(), 1));
    CallerTerminal sysop;
    start(sysop, 1, "Sam Sysop", 200);
    sysop.send("S");
    sysop.pump(300ms);
    sysop.send("D");
    ASSERT_TRUE(sysop.wait_for("Select the question you want to delete:")) << sysop.screen();
    sysop.send("2\r");
    sysop.pump(300ms);
    sysop.send("Q");
    sysop.pump(300ms);
    sysop.send("E");
    ASSERT_TRUE(sysop.wait_for("Enter summary for this topic")) << sysop.screen();
    sysop.send("Echo\r");
    ASSERT_TRUE(sysop.wait_for("Enter new question to vote on:")) << sysop.screen();
    sysop.send("Echo?\r");
    ASSERT_TRUE(sysop.wait_for("Do you want others")) << sysop.screen();
    sysop.send("N");
    ASSERT_TRUE(sysop.wait_for("Enter response #1")) << sysop.screen();
    sysop.send("Yes\r");
    ASSERT_TRUE(sysop.wait_for("Enter response #2")) << sysop.screen();
    sysop.send("\r");
    ASSERT_TRUE(sysop.wait_for("Is this acceptable")) << sysop.screen();
    sysop.send("Y");
    sysop.pump(500ms);
    quit(sysop);

    const std::string after = stored();
    ASSERT_EQ(after.size(), 2 * kRecord);
    ASSERT_EQ(after.compare(kRecord + 1108, 10, std::string("Sam Sysop\0", 10)), 0);
    ASSERT_EQ(get16(after, kRecord + 5205), 2);
    EXPECT_EQ(after.substr(kRecord + 81, 44), std::string(44, '\0'));
    switches("Extensions on\n");
    const std::string bulletin = admin("export");
    EXPECT_NE(bulletin.find("Echo"), std::string::npos) << bulletin;
    EXPECT_EQ(bulletin.find("(closed)"), std::string::npos) << bulletin;
}

// One question closes at a time long past, another after 2 votes: the first
// look closes the first (stored), the second takes its second vote and then
// refuses the third.
TEST_F(Extensions, QuestionsCloseByThemselvesAtATimeOrAfterAVoteCount) {
    switches("Extensions on\n");
    std::string pets = record("Pets", {"Cats", "Dogs"}, {1, 0});
    put16(pets, 3201 + 2 * 900, 1);  // the vote there is of voter 900
    questions(record("Colours", {"Red", "Green"}) + pets);
    admin("close 1 --at \"2000-01-01 00:00\"");
    admin("close 2 --after-votes 2");
    ASSERT_FALSE(get16(stored(), 82) == 0 && get16(stored(), 84) == 0);  // the flags are there
    CallerTerminal first, third;
    start(first, 2, "Jane Caller", 50);
    first.send("V");
    ASSERT_TRUE(first.wait_for("Select the topic you would like to vote on.")) << first.screen();
    EXPECT_NE(first.screen().find("1 Colours (closed)"), std::string::npos) << first.screen();
    EXPECT_EQ(first.screen().find("2 Pets (closed)"), std::string::npos) << first.screen();
    keep_screen(first, "closed-topics");
    first.send("1\r");
    ASSERT_TRUE(first.wait_for("Sorry, this question is closed.")) << first.screen();
    first.send(" ");
    first.pump(300ms);
    first.send("V");
    ASSERT_TRUE(first.wait_for("Select the topic you would like to vote on.")) << first.screen();
    first.send("2\r");
    ASSERT_TRUE(first.wait_for("Select Your choice")) << first.screen();
    first.send("2\r");
    ASSERT_TRUE(first.wait_for("Total Votes 2")) << first.screen();
    first.send(" ");
    first.pump(300ms);
    quit(first);

    start(third, 3, "Joe Third", 50);
    third.send("V");
    ASSERT_TRUE(third.wait_for("Select the topic you would like to vote on.")) << third.screen();
    EXPECT_NE(third.screen().find("2 Pets (closed)"), std::string::npos) << third.screen();
    third.send("2\r");
    ASSERT_TRUE(third.wait_for("Sorry, this question is closed.")) << third.screen();
    third.send(" ");
    third.pump(300ms);
    quit(third);
    const std::string after = stored();
    EXPECT_EQ(get16(after, kRecord + 5201), 2);
    // Both are stored closed now: the bulletin says so.
    const std::string bulletin = admin("export");
    EXPECT_NE(bulletin.find("Colours (closed)"), std::string::npos) << bulletin;
    EXPECT_NE(bulletin.find("Pets (closed)"), std::string::npos) << bulletin;
}

// The caller's own response is marked on the question screen and the results.
TEST_F(Extensions, TheCallersOwnVoteIsMarked) {
    switches("Extensions on\nYourVoteMarks on\nResultBars on\n");
    std::string colours = record("Colours", {"Red", "Green", "Blue"}, {1, 2, 0});
    put16(colours, 3201 + 2 * 0, 2);  // voter 0 (this caller's number in a new vota.usr) chose Green
    put16(colours, 3201 + 2 * 7, 2);
    put16(colours, 3201 + 2 * 8, 1);
    questions(colours);
    CallerTerminal t;
    start(t, 2, "Jane Caller", 50);
    t.send("R");
    ASSERT_TRUE(t.wait_for("view the results for")) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("Total Votes 3")) << t.screen();
    const std::string results = t.screen();
    EXPECT_NE(results.find(" 2. Green (your vote)"), std::string::npos) << results;
    EXPECT_EQ(results.find("Red (your vote)"), std::string::npos) << results;
    keep_screen(t, "your-vote-results");
    for (int r = 0; r < 25; ++r) EXPECT_LE(t.row(r).size(), 79u) << t.row(r);
    t.send(" ");
    t.pump(300ms);
    t.send("V");
    ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.")) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("Select New choice")) << t.screen();
    EXPECT_NE(t.screen().find("[2] Green (your vote)"), std::string::npos) << t.screen();
    t.send("\r");
    t.pump(300ms);
    t.send(" ");
    t.pump(300ms);
    quit(t);
}

// R in the editor retypes a response and its votes stay; the deletion names
// the question and asks; a caller may drop a question they did not accept.
TEST_F(Extensions, EditResponseConfirmedDeletionAndADiscardedNewQuestion) {
    switches("Extensions on\n");
    questions(record("Colours", {"Red", "Green", "Blue"}, {1, 2, 0}));
    CallerTerminal sysop;
    start(sysop, 1, "Sam Sysop", 200);
    open_editor(sysop, 1);
    keep_screen(sysop, "editor");
    sysop.send("R");
    ASSERT_TRUE(sysop.wait_for("Which response do you want to edit?")) << sysop.screen();
    sysop.send("2\r");
    ASSERT_TRUE(sysop.wait_for("Re-Enter response #2")) << sysop.screen();
    sysop.send("Teal\r");
    ASSERT_TRUE(sysop.wait_for("Is this OK to save? [Y/N]")) << sysop.screen();
    sysop.send("Y");
    sysop.pump(500ms);
    ASSERT_TRUE(sysop.wait_for("Enter your selection:")) << sysop.screen();
    const std::string after = stored();
    EXPECT_TRUE(after.compare(81 + 61 * 2, 5, std::string("Teal\0", 5)) == 0) << "response 2 not retyped";
    EXPECT_EQ(get16(after, 1169 + 2 * 2), 2);  // its votes stayed
    sysop.send("X");
    sysop.pump(300ms);
    sysop.send("D");
    ASSERT_TRUE(sysop.wait_for("Select the question you want to delete:")) << sysop.screen();
    sysop.send("1\r");
    ASSERT_TRUE(sysop.wait_for("Delete question 1, Colours? (Y/N)")) << sysop.screen();
    keep_screen(sysop, "delete-confirmation");
    sysop.send("N");
    sysop.pump(300ms);
    EXPECT_TRUE(stored() == after) << "a deletion answered N changed question.dat";
    sysop.send("Q");
    sysop.pump(300ms);

    sysop.send("E");
    ASSERT_TRUE(sysop.wait_for("Enter summary for this topic")) << sysop.screen();
    sysop.send("Dropped\r");
    ASSERT_TRUE(sysop.wait_for("Enter new question to vote on:")) << sysop.screen();
    sysop.send("Dropped?\r");
    ASSERT_TRUE(sysop.wait_for("Do you want others")) << sysop.screen();
    sysop.send("N");
    ASSERT_TRUE(sysop.wait_for("Enter response #1")) << sysop.screen();
    sysop.send("\r");
    ASSERT_TRUE(sysop.wait_for("Is this acceptable")) << sysop.screen();
    sysop.send("N");
    ASSERT_TRUE(sysop.wait_for("Discard this question instead of editing it? (Y/N)")) << sysop.screen();
    sysop.send("Y");
    sysop.pump(500ms);
    EXPECT_NE(sysop.received().find("The question was discarded."), std::string::npos);
    quit(sysop);
    EXPECT_TRUE(stored() == after) << "a discarded question was stored";
}

// With InternationalText on, a -UTF8 caller's letters are stored as CP437
// and shown as such; with ClearScreen ansi every clear is the form feed and
// the xterm sequence.
TEST_F(Extensions, InternationalTextAndTheAnsiClear) {
    switches("Extensions on\n");
    std::ofstream(door_dir_ + "/door.cfg", std::ios::app) << "\nInternationalText on\nClearScreen ansi\n";
    CallerTerminal t;
    start(t, 2, "Jane Caller", 50, nullptr, {"-UTF8"});
    t.send("E");
    ASSERT_TRUE(t.wait_for("Enter summary for this topic")) << t.screen();
    t.send("Caf\xc3\xa9 \xc3\xbc\xc3\xb1 \xc2\xbd\x01\r");
    ASSERT_TRUE(t.wait_for("Enter new question to vote on:")) << t.screen();
    t.send("Which?\r");
    ASSERT_TRUE(t.wait_for("Do you want others")) << t.screen();
    t.send("N");
    ASSERT_TRUE(t.wait_for("Enter response #1")) << t.screen();
    t.send("\r");
    ASSERT_TRUE(t.wait_for("Is this acceptable")) << t.screen();
    // Shown back as UTF-8 (the terminal here does not decode it: the bytes are looked at).
    EXPECT_NE(t.received().find("Topic: Caf\xc3\xa9 \xc3\xbc\xc3\xb1 \xc2\xbd\n"), std::string::npos);
    t.send("Y");
    t.pump(500ms);
    quit(t);
    EXPECT_EQ(stored().substr(1057, 9), std::string("Caf\x82 \x81\xa4 \xab", 9));
    EXPECT_EQ(stored()[1057 + 9], '\0');  // the control byte was refused

    CallerTerminal plain;
    start(plain, 3, "Joe Plain", 50);
    EXPECT_NE(plain.received().find("\x0c\x1b[2J\x1b[H"), std::string::npos);
    quit(plain);
}

}  // namespace
