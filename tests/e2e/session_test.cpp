// Whole sessions as a caller sees them: the real door on a pty or a socket,
// libvterm as the caller's terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/e2e/caller_terminal.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A door directory of its own for each test, under the build's temporary area.
class DoorSession : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/votaria-e2e-XXXXXX";
        root_ = mkdtemp(pattern);
        door_dir_ = e2e_make_door_dir(root_ + "/door");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Starts the door for one caller of node 1 from a DOOR.SYS, as a BBS does.
    void start(CallerTerminal& t, LineKind line = LineKind::pty_stdio, int security = 50,
               std::vector<std::string> extra = {}) {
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
        launch.args.insert(launch.args.end(), extra.begin(), extra.end());
        launch.line = line;
        ASSERT_TRUE(t.start(launch));
    }

    // Passes the welcome screen and waits for the main menu.
    void to_menu(CallerTerminal& t) {
        ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
        t.send(" ");
        t.pump(300ms);
    }

    // Creates a question with the given responses from the main menu.
    void create_question(CallerTerminal& t, const std::string& summary, const std::string& text,
                         const std::vector<std::string>& responses, char others_may_add = 'Y') {
        t.send("E");
        ASSERT_TRUE(t.wait_for("Enter summary for this topic")) << t.screen();
        t.send(summary + "\r");
        ASSERT_TRUE(t.wait_for("Enter new question to vote on:")) << t.screen();
        t.send(text + "\r");
        ASSERT_TRUE(t.wait_for("Do you want others to be able to add responses?")) << t.screen();
        t.send(std::string(1, others_may_add));
        for (std::size_t i = 0; i < responses.size(); ++i) {
            ASSERT_TRUE(t.wait_for("Enter response #" + std::to_string(i + 1))) << t.screen();
            t.send(responses[i] + "\r");
        }
        ASSERT_TRUE(t.wait_for("Enter response #" + std::to_string(responses.size() + 1))) << t.screen();
        t.send("\r");
        ASSERT_TRUE(t.wait_for("Is this acceptable")) << t.screen();
        t.send("Y");
        t.pump(300ms);
    }

    std::string file(const std::string& name) const {
        std::ifstream in(door_dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string root_;
    std::string door_dir_;
};

TEST_F(DoorSession, FirstVoteShowsResultsAndQuitReturnsZero) {
    CallerTerminal t;
    start(t);
    to_menu(t);
    create_question(t, "Best editor", "Which editor do you use?", {"vi", "emacs", "nano"});
    EXPECT_EQ(file("question.dat").size(), 5209u);

    t.send("V");
    ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.")) << t.screen();
    EXPECT_NE(t.screen().find("1 Best editor"), std::string::npos) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("Select Your choice, [99]=Add a new response.")) << t.screen();
    EXPECT_NE(t.screen().find("[2] emacs"), std::string::npos) << t.screen();
    t.send("2\r");
    ASSERT_TRUE(t.wait_for("Total Votes 1")) << t.screen();
    EXPECT_NE(t.screen().find("You voted for response #2"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("01    100%"), std::string::npos) << t.screen();
    t.send(" ");
    t.pump(300ms);
    t.send("Q");
    ASSERT_TRUE(t.wait_for("Returning you to")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
