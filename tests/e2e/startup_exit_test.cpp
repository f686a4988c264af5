// The ways the real program ends before a session starts: the help text, the
// version, a missing option value, no drop file and a named configuration
// file that is not there. Each runs the built program in an empty directory
// and checks what it printed, where, and its exit status.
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
        bool fatal;  // a failed start-up: status 1, and the sysop told on standard error too
    };
    const std::vector<Case> cases{
        {{"-B"}, "Missing parameter for option: -B\n", false},
        {{"-N", "2", "/dropfile"}, "Missing parameter for option: /dropfile\n", false},
        {{}, std::string("Vestibule: Unable to read door information (drop) file.\n") + kHint, true},
        {{"-B", "2400"}, std::string("Vestibule: Unable to read door information (drop) file.\n") + kHint, true},
        {{"-L", "-C", "missing.cfg"},
         std::string("Vestibule: Unable to access configuration file.\nmissing.cfg: No such file or directory\n") +
             kHint,
         true},
        {{"-D", "/" + std::string(5000, 'd') + "/DOOR.SYS"},
         std::string("Vestibule: -D names a path of 5010 characters; the system takes at most 4095.\n") + kHint, true},
        {{"-L", "-C", std::string(4096, 'c')},
         std::string("Vestibule: -C names a path of 4096 characters; the system takes at most 4095.\n") + kHint, true},
    };
    for (const Case& c : cases) {
        E2eRun run = e2e_run_door(dir_, c.args, {}, -1, true);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, 1) << run.out;
        // Standard output is a pipe here: the BBS's log, not the sysop's screen.
        EXPECT_EQ(run.err, c.fatal ? c.out : "") << run.out;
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
        cases.push_back({std::string(31, '\0') + std::string(31, '\n'), "line 1 holds a NUL byte"});
    }
    for (const Case& c : cases) {
        const std::string path = dir_ + "/DOOR.SYS";
        {
            std::ofstream out(path, std::ios::binary);
            out << c.bytes;
        }
        E2eRun run = e2e_run_door(dir_, {"-D", "DOOR.SYS"});
        EXPECT_EQ(run.out, "Vestibule: Unable to read door information (drop) file.\nDOOR.SYS is not a text drop file: " +
                               c.why + ".\n" + kHint);
        EXPECT_EQ(run.status, 1) << run.out;
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), c.bytes)
            << "the BBS's file was rewritten";
    }
}

TEST_F(StartupExit, LongHelpAndVersionGoToStandardOutputWithStatusZero) {
    E2eRun help = e2e_run_door(dir_, {"--help"}, {}, -1, true);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("AVALIABLE COMMAND LINE OPTIONS (Some can be overriden by config/drop file)\n", 0), 0u)
        << help.out;
    EXPECT_NE(help.out.find(" -HANDLE x        - The caller's line is the inherited descriptor x.\n"),
              std::string::npos)
        << help.out;
    E2eRun version = e2e_run_door(dir_, {"--VERSION"}, {}, -1, true);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("Votaria ", 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n');
    // A mistyped long option is still ignored: the door goes on to look for its drop file.
    E2eRun typo = e2e_run_door(dir_, {"--hlep"});
    EXPECT_EQ(typo.status, 1);
    EXPECT_NE(typo.out.find("Unable to read door information (drop) file."), std::string::npos) << typo.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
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
