// Whole sessions as a caller sees them: the real door on a pty or a socket,
// libvterm as the caller's terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A door directory of its own for each test, under the build's temporary area.
class DoorSession : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("e2e");
    }

    // Starts the door for one caller of node 1 from a DOOR.SYS, as a BBS does.
    void start(CallerTerminal& t, LineKind line = LineKind::pty_stdio, int security = 50,
               std::vector<std::string> extra = {}) {
        // The drop file sits under root_, while the door runs in door_dir_, so -D gets the full
        // path and not just a file name.
        std::string node = root_ + "/node1";
        e2e_write_door_sys(node, "Jane Caller", 1, 60, security);
        DoorLaunch launch;
        launch.program = e2e_program();
        launch.working_dir = door_dir_;
        launch.args = {"-D", node + "/DOOR.SYS", "-N", "1"};
        if (line == LineKind::socket_handle) {
            launch.args.push_back("-HANDLE");
            launch.args.push_back("{fd}");
        }
        // The extra options go in last, after -D, -N and, on a socket, -HANDLE.
        launch.args.insert(launch.args.end(), extra.begin(), extra.end());
        launch.line = line;
        // A failed ASSERT leaves this helper and not the test that called it, so the test runs on
        // and its next wait reports the failure too. The macro also needs a function that returns
        // void, which is why these helpers hand nothing back.
        ASSERT_TRUE(t.start(launch));
    }

    // Passes the welcome screen and waits for the main menu.
    void to_menu(CallerTerminal& t) {
        // The space answers the welcome screen, so it goes out after that text has been seen. The
        // short pump then takes in the menu's output, but nothing here checks for the menu itself;
        // the first prompt a test waits for does that.
        ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
        t.send(" ");
        t.pump(300ms);
    }

    // Creates a question with the given responses from the main menu.
    void create_question(CallerTerminal& t, const std::string& summary, const std::string& text,
                         const std::vector<std::string>& responses, char others_may_add = 'Y') {
        // Each key or line goes out after its prompt is on the screen, so an answer cannot land in
        // the wrong field. With {"vi", "emacs", "nano"} the helper answers prompts #1 to #3 and
        // sends an empty line at #4, which ends the list; Y then accepts the question.
        t.send("E");
        ASSERT_TRUE(t.wait_for("Enter summary for this topic")) << t.screen();
        t.send(summary + "\r");
        ASSERT_TRUE(t.wait_for("Enter new question to vote on:")) << t.screen();
        t.send(text + "\r");
        ASSERT_TRUE(t.wait_for("Do you want others to be able to add responses?")) << t.screen();
        // A single key without Return. A Return after it would be left for the response #1 prompt,
        // where an empty line means the end of the list.
        t.send(std::string(1, others_may_add));
        for (std::size_t i = 0; i < responses.size(); ++i) {
            ASSERT_TRUE(t.wait_for("Enter response #" + std::to_string(i + 1))) << t.screen();
            t.send(responses[i] + "\r");
        }
        // One more prompt is expected after the last response, so the list passed in must be short
        // enough for the door to still ask for another.
        ASSERT_TRUE(t.wait_for("Enter response #" + std::to_string(responses.size() + 1))) << t.screen();
        t.send("\r");
        ASSERT_TRUE(t.wait_for("Is this acceptable")) << t.screen();
        t.send("Y");
        t.pump(300ms);
    }

    // Adds lines to the door's door.cfg.
    void configure(const std::string& lines) {
        // Append mode keeps the settings already in door.cfg, and the leading newline starts a
        // fresh line even if the file does not end in one. The tests call this before they start
        // the door.
        std::ofstream out(door_dir_ + "/door.cfg", std::ios::app | std::ios::binary);
        out << "\n" << lines << "\n";
    }

    // Votes for a response on question n from the main menu and leaves the results screen.
    void vote(CallerTerminal& t, int n, int response) {
        t.send("V");
        ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.")) << t.screen();
        t.send(std::to_string(n) + "\r");
        // This part of the prompt comes after the wording that differs between a first vote ("Your
        // choice") and a changed one ("New choice"), so the helper does not depend on which of the
        // two is shown.
        ASSERT_TRUE(t.wait_for("[ENTER]=No")) << t.screen();
        t.send(std::to_string(response) + "\r");
        ASSERT_TRUE(t.wait_for("Press any key to continue")) << t.screen();
        // Any key leaves the results. The pause lets the door get back to the menu before the test
        // sends its next menu key.
        t.send(" ");
        t.pump(200ms);
    }

    // A missing file reads as an empty string. A size check then fails as it should, but a check
    // that some text is absent would pass, so pair that kind with a size check.
    std::string file(const std::string& name) const {
        std::ifstream in(door_dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

};

TEST_F(DoorSession, FirstVoteShowsResultsAndQuitReturnsZero) {
    CallerTerminal t;
    start(t);
    to_menu(t);
    create_question(t, "Best editor", "Which editor do you use?", {"vi", "emacs", "nano"});
    // One question takes one record of 5209 bytes however many responses it has: three here, one
    // in other tests. The file size therefore counts the questions.
    EXPECT_EQ(file("question.dat").size(), 5209u);

    t.send("V");
    ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.")) << t.screen();
    EXPECT_NE(t.screen().find("1 Best editor"), std::string::npos) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("Select Your choice, [99]=Add a new response.")) << t.screen();
    EXPECT_NE(t.screen().find("[2] emacs"), std::string::npos) << t.screen();
    // Response numbers follow the order in which they were typed, so 2 is emacs. With one vote in
    // all, that row must show 01 and 100%.
    t.send("2\r");
    ASSERT_TRUE(t.wait_for("Total Votes 1")) << t.screen();
    EXPECT_NE(t.screen().find("You voted for response #2"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("01    100%"), std::string::npos) << t.screen();
    t.send(" ");
    t.pump(300ms);
    t.send("Q");
    ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
    // Zero stands for a normal quit. Other tests here expect 1 for a lost line, 3 for the time
    // limit, 4 for inactivity and 6 for a termination signal.
    EXPECT_EQ(t.wait_exit(), 0);
}

// Stop signals from outside (a BBS's job control, a stray kill) never stop the
// door in the middle of a call.
TEST_F(DoorSession, StopSignalsFromOutsideDoNotStopTheDoor) {
    // The launch is built by hand because start() has no parameter for own_process_group.
    e2e_write_door_sys(root_ + "/node1", "Jane Caller", 1, 60, 50);
    CallerTerminal t;
    DoorLaunch launch;
    launch.program = e2e_program();
    launch.working_dir = door_dir_;
    launch.args = {"-D", root_ + "/node1/DOOR.SYS", "-N", "1", "-HANDLE", "{fd}"};
    launch.line = LineKind::socket_handle;
    // On POSIX systems these three signals do not stop a process whose process group is orphaned.
    // The group the door runs in therefore decides whether the test proves anything about the
    // door's own handling.
    launch.own_process_group = true;
    ASSERT_TRUE(t.start(launch));
    ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
    // The default action of all three is to stop the process. SIGSTOP is not in the list because
    // no program can catch or ignore it.
    for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) kill(t.pid(), stop);
    t.pump(200ms);
    // A stopped process could neither read this key nor draw the menu, so the menu appearing
    // within 5 s is the proof that the door is still running.
    t.send(" ");
    ASSERT_TRUE(t.wait_for("Main Menu", 5s)) << "the door was stopped";
    t.send("Q");
    ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);
}

// A BBS asks for the cursor position just before starting the door; on a slow
// link the answer comes after the door has started.
TEST_F(DoorSession, LateTerminalAnswersChangeNothingTheCallerSees) {
    // Both cases run the same steps; they differ in the kind of line and in the extra options
    // handed to start().
    struct Case {
        const char* name;
        LineKind line;
        std::vector<std::string> extra;
    } cases[] = {
        {"pty", LineKind::pty_stdio, {}},
        {"socket, UTF-8 caller", LineKind::socket_handle, {"-UTF8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must begin without questions, because "1" below has to mean the question
        // created in the same pass. Removing a file that does not exist is no error, so the first
        // pass is fine too.
        fs::remove(door_dir_ + "/question.dat");
        CallerTerminal t;
        start(t, c.line, 50, c.extra);
        ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
        // Lets the screen finish drawing before the snapshot; output that came later would look
        // like a change caused by the answer.
        t.pump(300ms);
        const std::string welcome = t.screen();
        // This is a terminal's cursor position report for row 24, column 80. It starts with Escape
        // and ends in a capital R, so a door that took it as typing would see several keys, the
        // last of them a letter.
        t.send("\x1b[24;80R");
        // The door gets time to react wrongly before the screens are compared; an immediate
        // comparison would pass whatever it did.
        t.pump(700ms);
        EXPECT_EQ(t.screen(), welcome) << "the answer dismissed the welcome screen";
        t.send(" ");
        ASSERT_TRUE(t.wait_for("Main Menu")) << t.screen();
        t.pump(300ms);
        const std::string menu = t.screen();
        t.send("\x1b[24;80R");
        t.pump(700ms);
        EXPECT_EQ(t.screen(), menu) << "the answer's R opened a menu entry";
        create_question(t, "Pets", "Cats or dogs?", {"Cats", "Dogs"});
        t.send("V");
        ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.")) << t.screen();
        // A device attributes answer sent right before the real choice. If its digits leaked into
        // the input field, the door would read something like "1;21" instead of "1" and the choice
        // prompt would not follow.
        t.send("\x1b[?1;2c");
        t.send("1\r");
        ASSERT_TRUE(t.wait_for("Select Your choice, [99]=Add a new response.")) << t.screen();
        t.send("\x1b");  // a lone Escape still reaches the door and is ignored
        // The digit follows the lone Escape at once and must not be swallowed as the rest of an
        // escape sequence. The vote for response #2 below shows that it arrived.
        t.send("2\r");
        ASSERT_TRUE(t.wait_for("Total Votes 1")) << t.screen();
        EXPECT_NE(t.screen().find("You voted for response #2"), std::string::npos) << t.screen();
    }
}

// A BBS pump that stops reading once the door's process has ended (WWIV 5.9's
// standard-I/O mode): the goodbye must have been taken by then.
TEST_F(DoorSession, TheGoodbyeReachesAReaderThatStopsWhenTheDoorEnds) {
    CallerTerminal t;
    start(t);
    to_menu(t);
    // There is no wait for the goodbye between this key and the end, unlike in the other tests.
    // Reading on after the process is gone would hide a goodbye that was still on its way.
    t.send("Q");
    EXPECT_EQ(t.read_until_exit(16), 0);
    // Looks in everything received and not on the screen, so the text counts even if later output
    // has cleared or scrolled it.
    EXPECT_NE(t.received().find("Returning you to Votaria Test BBS"), std::string::npos) << t.received();
}

TEST_F(DoorSession, ChangingTheVoteMovesItWithoutANewVote) {
    CallerTerminal t;
    start(t);
    to_menu(t);
    create_question(t, "Pets", "Cats or dogs?", {"Cats", "Dogs"});
    // The first vote goes through the helper; the second is spelled out below because its prompt
    // and results are what the test checks.
    vote(t, 1, 1);
    t.send("V");
    ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.")) << t.screen();
    t.send("1\r");
    // The wording "New choice" and the [ENTER]=No Change offer show that the door found the vote
    // cast a moment ago.
    ASSERT_TRUE(t.wait_for("Select New choice, [99]=Add a new response. [ENTER]=No Change:")) << t.screen();
    EXPECT_NE(t.screen().find("You voted for response #1"), std::string::npos) << t.screen();
    t.send("2\r");
    // The total must stay at 1. A door that added the second choice without taking back the first
    // would show 2, and the rows would not read 00 with 00% and 01 with 100%.
    ASSERT_TRUE(t.wait_for("Total Votes 1")) << t.screen();
    EXPECT_NE(t.screen().find("You voted for response #2"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("00    00%"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("01    100%"), std::string::npos) << t.screen();
}

TEST_F(DoorSession, OptionNinetyNineAddsAResponse) {
    CallerTerminal t;
    start(t);
    to_menu(t);
    create_question(t, "Lunch", "What for lunch?", {"Soup"});
    t.send("V");
    ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.")) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("[99]=Add a new response.")) << t.screen();
    // 99 leads to a text prompt and a check of the new text, then back to the choice prompt. One
    // response exists already, so the new one becomes number 2.
    t.send("99\r");
    ASSERT_TRUE(t.wait_for("Enter new response for question #1:")) << t.screen();
    t.send("Salad\r");
    ASSERT_TRUE(t.wait_for("New response:")) << t.screen();
    EXPECT_NE(t.screen().find("[2] Salad"), std::string::npos) << t.screen();
    t.send("Y");
    ASSERT_TRUE(t.wait_for("[2] Salad")) << t.screen();
    ASSERT_TRUE(t.wait_for("Select Your choice")) << t.screen();
    // Adding a response does not vote for it. The choice prompt comes back, and the caller still
    // has to pick 2 before the total becomes 1.
    t.send("2\r");
    ASSERT_TRUE(t.wait_for("Total Votes 1")) << t.screen();
    EXPECT_NE(t.screen().find("Salad"), std::string::npos) << t.screen();
}

TEST_F(DoorSession, RejectingANewQuestionOpensTheEditorOnTheStoredRecord) {
    CallerTerminal t;
    start(t);
    to_menu(t);
    t.send("E");
    ASSERT_TRUE(t.wait_for("Enter summary for this topic")) << t.screen();
    t.send("Typo topc\r");
    ASSERT_TRUE(t.wait_for("Enter new question to vote on:")) << t.screen();
    t.send("Is this right?\r");
    ASSERT_TRUE(t.wait_for("Do you want others")) << t.screen();
    // A lower-case answer this time; create_question sends a capital by default.
    t.send("n");
    ASSERT_TRUE(t.wait_for("Enter response #1")) << t.screen();
    t.send("Yes\r");
    ASSERT_TRUE(t.wait_for("Enter response #2")) << t.screen();
    t.send("\r");
    ASSERT_TRUE(t.wait_for("Is this acceptable")) << t.screen();
    t.send("N");
    ASSERT_TRUE(t.wait_for("Enter your selection:")) << t.screen();
    // The record is already on file while the editor is open, so answering N does not discard the
    // question but moves on to changing it.
    EXPECT_EQ(file("question.dat").size(), 5209u);
    t.send("T");
    ASSERT_TRUE(t.wait_for("Re-Enter Topic for this Question")) << t.screen();
    t.send("Fixed topic\r");
    ASSERT_TRUE(t.wait_for("Is this OK to save? [Y/N]")) << t.screen();
    t.send("Y");
    ASSERT_TRUE(t.wait_for("Enter your selection:")) << t.screen();
    // X leaves the editor. The V that follows is a main menu key, so the pause lets the menu
    // return first.
    t.send("X");
    t.pump(300ms);
    t.send("V");
    ASSERT_TRUE(t.wait_for("1 Fixed topic")) << t.screen();
    // Still one record: the edit replaced the stored question and did not append a second one.
    EXPECT_EQ(file("question.dat").size(), 5209u);
}

TEST_F(DoorSession, SysopEditsDeletesAndResets) {
    CallerTerminal t;
    // Security 255 in the drop file, in place of the default 50, is what this test uses to reach
    // the sysop entries.
    start(t, LineKind::pty_stdio, 255);
    to_menu(t);
    create_question(t, "First", "One?", {"a"});
    create_question(t, "Second", "Two?", {"b"});
    // Two records make 10418 bytes.
    EXPECT_EQ(file("question.dat").size(), 2u * 5209u);
    ASSERT_TRUE(t.wait_for("Sysop Editor")) << t.screen();
    // From here on the keys go to the sysop menu, where E edits an existing question; in the main
    // menu the same key starts a new one.
    t.send("S");
    t.pump(300ms);
    t.send("E");
    ASSERT_TRUE(t.wait_for("Select the question you want to edit:")) << t.screen();
    t.send("2\r");
    ASSERT_TRUE(t.wait_for("Enter your selection:")) << t.screen();
    // Inside the editor E changes the question's text, while T, used in the test before, changes
    // its topic.
    t.send("E");
    ASSERT_TRUE(t.wait_for("Re-Enter the Question to vote on:")) << t.screen();
    t.send("Two, edited?\r");
    ASSERT_TRUE(t.wait_for("Is this OK to save? [Y/N]")) << t.screen();
    t.send("Y");
    ASSERT_TRUE(t.wait_for("Enter your selection:")) << t.screen();
    t.send("X");
    t.pump(300ms);
    EXPECT_NE(file("question.dat").find("Two, edited?"), std::string::npos);

    t.send("D");
    ASSERT_TRUE(t.wait_for("Select the question you want to delete:")) << t.screen();
    t.send("1\r");
    t.pump(500ms);
    // The file shrinks from 10418 to 5209 bytes. The size alone would not tell which question
    // went, so the next check makes sure that it was the first.
    EXPECT_EQ(file("question.dat").size(), 5209u);
    EXPECT_EQ(file("question.dat").find("First"), std::string::npos);

    t.send("R");
    ASSERT_TRUE(t.wait_for("ARE YOU SURE YOU WANT TO DO THIS?")) << t.screen();
    // After the reset the door says goodbye and ends by itself, with no Q from the caller, and
    // both data files must be gone.
    t.send("Y");
    ASSERT_TRUE(t.wait_for("Press any key to exit.")) << t.screen();
    t.send(" ");
    ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_FALSE(fs::exists(door_dir_ + "/question.dat"));
    EXPECT_FALSE(fs::exists(door_dir_ + "/vota.usr"));
}

TEST_F(DoorSession, InactivityWarnsThenEndsTheCallWithErrorlevelFour) {
    // With a limit of 12 and the warning at 10 seconds left, the warning comes about 2 s after the
    // last key and the end about 10 s later, so each wait of 20 s has room. The setting is written
    // before the door starts.
    configure("InactivityTimeout 12");
    CallerTerminal t;
    start(t);
    to_menu(t);
    ASSERT_TRUE(t.wait_for("WARNING: Inactivity timeout in 10 seconds", 20s)) << t.screen();
    ASSERT_TRUE(t.wait_for("Maximum user inactivity time has elapsed", 20s)) << t.screen();
    EXPECT_EQ(t.wait_exit(), 4);
}

TEST_F(DoorSession, TheCallerDroppingTheLineEndsWithErrorlevelOne) {
    CallerTerminal t;
    start(t, LineKind::socket_handle);
    to_menu(t);
    t.hang_up();
    // The same errorlevel that SIGHUP gives in the signals test. No goodbye is looked for, since
    // the line is gone.
    EXPECT_EQ(t.wait_exit(), 1);
}

TEST_F(DoorSession, SocketLineRunsAWholeSession) {
    CallerTerminal t;
    start(t, LineKind::socket_handle);
    to_menu(t);
    create_question(t, "Sockets", "Do sockets work?", {"Yes", "No"});
    vote(t, 1, 1);
    t.send("Q");
    ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST_F(DoorSession, DoorSysIsWrittenBackWithTheTimeLeft) {
    CallerTerminal t;
    start(t);
    std::string before;
    {
        std::ifstream in(root_ + "/node1/DOOR.SYS", std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    to_menu(t);
    t.send("Q");
    ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);
    std::ifstream in(root_ + "/node1/DOOR.SYS", std::ios::binary);
    // The extra parentheses around the first argument keep C++ from reading this line as the
    // declaration of a function.
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Same caller, same line ends, and every line the door does not change kept.
    EXPECT_EQ(after.substr(0, 6), "COM1:\r");
    EXPECT_NE(after.find("\r\nJANE CALLER\r\nSpringfield\r\n"), std::string::npos) << after;
    // 60 minutes are 3600 seconds. A session of a few seconds must leave both numbers whole.
    EXPECT_NE(after.find("\r\n3600\r\n60\r\nGR\r\n"), std::string::npos) << after;
    // Equal counts of line ends show that the rewrite neither added nor dropped a line.
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), std::count(before.begin(), before.end(), '\n'));
}

// The door's minute is its real clock's, which a separate program's test can
// only reach through libfaketime: the door runs with its clocks ten times as
// fast, so its one minute left passes in about 6 s of the test's time. The
// kernel's own tests step the minute on the manual clock.
TEST_F(DoorSession, TheTimeLimitEndsTheCallWithErrorlevelThree) {
    // A missing library fails the test with a hint and does not skip it, so a run cannot pass
    // without having tried the time limit.
    ASSERT_NE(e2e_faketime_library(), "") << "libfaketime is missing (scripts/deps.sh e2e)";
    CallerTerminal t;
    std::string node = root_ + "/node1";
    e2e_write_door_sys(node, "Jane Caller", 1, 1, 50);
    // start() always writes 60 minutes and sets no environment, so this test writes its own drop
    // file with 1 minute and builds its own launch.
    DoorLaunch launch{e2e_program(), door_dir_, {"-D", node + "/DOOR.SYS", "-N", "1"}};
    launch.env = e2e_fast_clock_env();
    ASSERT_TRUE(t.start(launch));
    to_menu(t);
    // Keep the caller active so only the time limit can end the call.
    e2e_keep_typing_until(t, "Sorry, you have used up of your time for this session.", 80s);
    EXPECT_NE(t.screen().find("Sorry, you have used up of your time for this session."), std::string::npos)
        << t.screen();
    // 3 tells this end apart from inactivity, which gives 4.
    EXPECT_EQ(t.wait_exit(), 3);
    // The drop file goes back to the BBS with no time left.
    const std::string after = e2e_read_file(node + "/DOOR.SYS");
    EXPECT_NE(after.find("\r\nJANE CALLER\r\n"), std::string::npos) << after;
    // Seconds and minutes are both 0 here, in the place where an ordinary short session leaves
    // 3600 and 60.
    EXPECT_NE(after.find("\r\n0\r\n0\r\nGR\r\n"), std::string::npos) << after;
}

TEST_F(DoorSession, ChainTxtIsReadAndWrittenBack) {
    std::string node = root_ + "/node1";
    fs::create_directories(node);
    // Names already in proper case and the time in the rewrite's own form, so nothing changes.
    const char* lines[] = {"7", "Jcaller", "Jane Caller", "", "33", "F", "0", "12/20/26", "80", "25",
                           "50", "0", "0", "1", "1", "    3600.00", "C:\\BBS\\GFILES\\",
                           "C:\\BBS\\DATA\\", "SYSOP.LOG", "38400", "1", "Test BBS", "Secret", "0",
                           "0", "0", "0", "0", "0", "0"};
    std::string chain;
    // These lines end in a bare newline, unlike the CR LF of DOOR.SYS. The byte for byte
    // comparison at the end therefore also covers the line ends.
    for (const char* l : lines) chain += std::string(l) + "\n";
    {
        // The inner block closes the stream, so the whole file is written out before the door is
        // started.
        std::ofstream out(node + "/CHAIN.TXT", std::ios::binary);
        out << chain;
    }
    CallerTerminal t;
    DoorLaunch launch{e2e_program(), door_dir_, {"-D", node + "/CHAIN.TXT", "-N", "1"}};
    ASSERT_TRUE(t.start(launch));
    ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
    t.send(" ");
    t.pump(300ms);
    t.send("Q");
    ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);
    std::ifstream in(node + "/CHAIN.TXT", std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, chain);
}

TEST_F(DoorSession, SerialDeviceLineRunsAWholeSession) {
    CallerTerminal t;
    // The order matters: the device has to exist before its path can go into door.cfg, and the
    // door is started after that.
    std::string device = t.make_serial_device();
    ASSERT_FALSE(device.empty());
    configure("SerialDevice " + device);
    std::string node = root_ + "/node1";
    e2e_write_door_sys(node, "Jane Caller", 1, 60, 50);
    DoorLaunch launch{e2e_program(), door_dir_, {"-D", node + "/DOOR.SYS", "-N", "1"},
                      LineKind::serial_device};
    ASSERT_TRUE(t.start(launch));
    to_menu(t);
    create_question(t, "Modems", "Still using one?", {"Yes", "No"});
    vote(t, 1, 2);
    t.send("Q");
    ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST_F(DoorSession, SignalsEndTheSessionAndTheDropFileIsWrittenBack) {
    // SIGHUP counts as the caller dropping the line and gives 1; the other three give 6. Left to
    // their default action, all four would kill the process without an exit code of its own.
    struct Case { int signal; int errorlevel; } cases[] = {{SIGHUP, 1}, {SIGTERM, 6}, {SIGINT, 6}, {SIGQUIT, 6}};
    for (const Case& c : cases) {
        CallerTerminal t;
        start(t);
        to_menu(t);
        fs::remove(root_ + "/node1/DOOR.SYS.tmp");
        // Taken after start() has written this pass's drop file and before the signal, so a later
        // change of the time can be put down to the door's write-back.
        fs::file_time_type before = fs::last_write_time(root_ + "/node1/DOOR.SYS");
        kill(t.pid(), c.signal);
        // Waiting for the exit comes first; looking at the file while the door was still shutting
        // down could miss the write-back.
        EXPECT_EQ(t.wait_exit(5s), c.errorlevel) << c.signal;
        EXPECT_NE(fs::last_write_time(root_ + "/node1/DOOR.SYS"), before) << c.signal;
    }
}

}  // namespace
