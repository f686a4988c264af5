// A local session whose terminal closes without a signal (a pty that is not
// the door's controlling terminal, its other side closed): the door must not
// spin on the hung-up descriptor, and the session ends as a lost line
// (errorlevel 1) within a few seconds, with a local drop file written back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/e2e_tools.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LostTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/votaria-lost-XXXXXX";
        root_ = mkdtemp(pattern);
        door_ = e2e_make_door_dir(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string root_;
    std::string door_;
};

TEST_F(LostTerminal, ALocalSessionEndsWhenItsTerminalCloses) {
    CallerTerminal sysop;
    DoorLaunch launch{e2e_program(), door_, {"-LOCAL"}, LineKind::pty_stdio};
    launch.controlling_terminal = false;
    ASSERT_TRUE(sysop.start(launch));
    ASSERT_TRUE(sysop.wait_for("Your name:")) << sysop.screen();
    sysop.hang_up();
    EXPECT_EQ(sysop.wait_exit(5s), 1);
}

TEST_F(LostTerminal, ALocalDropFileSessionWritesItsDropFileBack) {
    const std::string node = root_ + "/node1";
    const std::string path = e2e_write_door_sys(node, "Ann Caller", 1);
    // A local session's DOOR.SYS names COM0; the name on line 10, which the
    // rewrite writes in capitals, shows whether the file was written anew.
    std::string text = e2e_read_file(path);
    text.replace(0, text.find('\r'), "COM0:");
    std::ofstream(path, std::ios::binary) << text;

    CallerTerminal sysop;
    DoorLaunch launch{e2e_program(), door_, {"-D", path}, LineKind::pty_stdio};
    launch.controlling_terminal = false;
    ASSERT_TRUE(sysop.start(launch));
    ASSERT_TRUE(sysop.wait_for("Press Any Key")) << sysop.screen();
    sysop.hang_up();
    EXPECT_EQ(sysop.wait_exit(5s), 1);
    const std::string after = e2e_read_file(path);
    EXPECT_EQ(after.rfind("COM0:", 0), 0u);
    EXPECT_NE(after.find("\r\nANN CALLER\r\n"), std::string::npos) << "the drop file was not written back";
}

}  // namespace
