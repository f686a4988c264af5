// The sysop's editor on one node while a caller on another posts a question:
// the delete and edit lists count question.dat afresh, so the new question
// can be deleted and edited by its number at once.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kQuestionSize = 5209;

class EditorCount : public E2eDoorTest {
protected:
    void SetUp() override { make_tree("editor"); }

    // Starts node n for its own caller with the given security level.
    void start(CallerTerminal& t, int n, int security) {
        const std::string node = root_ + "/node" + std::to_string(n);
        e2e_write_door_sys(node, "Caller Number" + std::string(1, static_cast<char>('A' + n)), n, 60, security);
        DoorLaunch launch{e2e_program(), door_dir_, {"-D", node + "/DOOR.SYS", "-N", std::to_string(n)}};
        ASSERT_TRUE(t.start(launch));
        ASSERT_TRUE(t.wait_for("Welcomes you to", 20s)) << t.screen();
        t.send(" ");
        t.pump(200ms);
    }
};

// Creates a question with two responses from the main menu.
bool create(CallerTerminal& t, const std::string& topic) {
    t.send("E");
    if (!t.wait_for("Enter summary for this topic", 20s)) return false;
    t.send(topic + "\rWhich one?\rY");
    if (!t.wait_for("Enter response #1", 20s)) return false;
    t.send("first\r");
    if (!t.wait_for("Enter response #2", 20s)) return false;
    t.send("second\r");
    if (!t.wait_for("Enter response #3", 20s)) return false;
    t.send("\r");
    if (!t.wait_for("Is this acceptable", 20s)) return false;
    t.send("Y");
    t.pump(300ms);
    return true;
}

TEST_F(EditorCount, AQuestionPostedOnAnotherNodeIsEditedAndDeletedByItsNumber) {
    CallerTerminal sysop;
    start(sysop, 1, 255);
    ASSERT_TRUE(create(sysop, "Seasons")) << sysop.screen();
    // The sysop's session has counted one question; a caller on node 2 posts a second.
    {
        CallerTerminal caller;
        start(caller, 2, 50);
        ASSERT_TRUE(create(caller, "Spam")) << caller.screen();
        caller.send("Q");
        ASSERT_EQ(caller.wait_exit(30s), 0);
    }
    ASSERT_EQ(e2e_read_file(door_dir_ + "/question.dat").size(), 2 * kQuestionSize);

    sysop.send("S");
    ASSERT_TRUE(sysop.wait_for("your command", 20s)) << sysop.screen();
    sysop.send("E");
    ASSERT_TRUE(sysop.wait_for("Select the question you want to edit:", 20s)) << sysop.screen();
    EXPECT_NE(sysop.screen().find("2 Spam"), std::string::npos) << sysop.screen();
    sysop.send("2\r");
    ASSERT_TRUE(sysop.wait_for("Enter your selection:", 20s)) << sysop.screen();
    EXPECT_EQ(sysop.received().find("That is an invalid question number."), std::string::npos);
    sysop.send("X");
    sysop.pump(300ms);

    sysop.send("D");
    ASSERT_TRUE(sysop.wait_for("Select the question you want to delete:", 20s)) << sysop.screen();
    sysop.send("2\r");
    sysop.pump(500ms);
    EXPECT_EQ(sysop.received().find("That is an invalid question number."), std::string::npos);
    sysop.send("Q");
    sysop.pump(200ms);
    sysop.send("Q");
    ASSERT_EQ(sysop.wait_exit(30s), 0);

    const std::string data = e2e_read_file(door_dir_ + "/question.dat");
    ASSERT_EQ(data.size(), kQuestionSize) << "the new question was not deleted";
    EXPECT_EQ(data.compare(1057, 7, "Seasons"), 0);
}

}  // namespace
