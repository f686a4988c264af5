// The ways the real program ends before a session starts: the help text, a
// missing option value, no drop file and a named configuration file that is
// not there. Each runs the built program in an empty directory and checks what
// it printed and its exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/caller_terminal.h"

namespace {

// Runs the door once for each command line and compares its captured output and exit status with
// the expected values. The fixture gives each test a fresh temporary directory, which e2e_run_door
// receives with the arguments and which is deleted afterwards. Cases within one test share that
// directory, so what one case leaves there is present for the next. Two tests compare the whole
// output, while the help test checks only its opening and one option line.
class StartupExit : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/votaria-startup-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array; dir_ takes
        // its own copy before that array goes out of scope.
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

constexpr const char* kHint = "Use the -HELP command line option for help, or -LOCAL for local mode.\n";

TEST_F(StartupExit, EndsBeforeAnySessionWithTheRightTextAndStatus) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // An option at the end of the line has no value: in the second case -N takes 2 and /dropfile
    // is left without one. These errors give status 1 and no hint. With 2400 supplied, -B is
    // satisfied and start-up gets as far as the drop file, whose failure gives the hint and status
    // 0.
    const std::vector<Case> cases{
        {{"-B"}, "Missing parameter for option: -B\n", 1},
        {{"-N", "2", "/dropfile"}, "Missing parameter for option: /dropfile\n", 1},
        {{}, std::string("Vestibule: Unable to read door information (drop) file.\n") + kHint, 0},
        {{"-B", "2400"}, std::string("Vestibule: Unable to read door information (drop) file.\n") + kHint, 0},
        {{"-L", "-C", "missing.cfg"},
         std::string("Vestibule: Unable to access configuration file.\nmissing.cfg: No such file or directory\n") +
             kHint,
         0},
    };
    for (const Case& c : cases) {
        E2eRun run = e2e_run_door(dir_, c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status) << run.out;
    }
    // Nothing was written into the directory on the way out.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(StartupExit, DropFilesThatAreNotTextStopTheStartUpAndStayAsTheyWere) {
    std::vector<std::string> lines = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "JANE CALLER",
                                      "Springfield", "555-1234", "555-5678", "secret", "50", "12", "12/01/26",
                                      "2700", "45", "GR", "23", "N", "", "", "12/31/99", "1", "Y", "0", "0", "0",
                                      "999"};
    struct Case {
        std::string bytes;
        std::string why;
    };
    std::vector<Case> cases;
    {
        std::vector<std::string> long_name = lines;
        long_name[9] = std::string(200000, 'J');
        std::string text;
        for (const std::string& l : long_name) text += l + "\r\n";
        cases.push_back({text, "line 10 is longer than 4096 bytes"});
        // Has 31 line ends, as many as the full record above, but the first line is 31 NUL bytes.
        cases.push_back({std::string(31, '\0') + std::string(31, '\n'), "line 1 holds a NUL byte"});
    }
    for (const Case& c : cases) {
        const std::string path = dir_ + "/DOOR.SYS";
        {
            // The enclosing block closes the stream, so all bytes are on disk before the door
            // starts. Opening also truncates, so the second case replaces the first one's file.
            std::ofstream out(path, std::ios::binary);
            out << c.bytes;
        }
        E2eRun run = e2e_run_door(dir_, {"-D", "DOOR.SYS"});
        EXPECT_EQ(run.out, "Vestibule: Unable to read door information (drop) file.\nDOOR.SYS is not a text drop file: " +
                               c.why + ".\n" + kHint);
        EXPECT_EQ(run.status, 0) << run.out;
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), c.bytes)
            << "the BBS's file was rewritten";
    }
}

TEST_F(StartupExit, HelpTextAndStatusOne) {
    E2eRun run = e2e_run_door(dir_, {"-L", "/?"});
    EXPECT_EQ(run.status, 1);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check. The spelling must equal the program's letter for letter.
    EXPECT_EQ(run.out.rfind("AVALIABLE COMMAND LINE OPTIONS (Some can be overriden by config/drop file)\n", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find(" -G or -GRAPHICS  - Unless followed by 0 or N, turns on ANSI display mode.\n"),
              std::string::npos);
}

}  // namespace
