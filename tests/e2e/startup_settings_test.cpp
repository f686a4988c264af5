// Start-ups that must stop and say why: settings the door cannot read, a door
// directory it cannot enter, a caller's line it cannot open. The real program
// is run as a BBS runs it (in the node directory, as the node's own user
// through setpriv where that matters) and what it printed, its exit status and
// the files it left are checked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHint = "Use the -HELP command line option for help, or -LOCAL for local mode.\n";
// setpriv in front of the door: the node runs as nobody:nogroup.
const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};


void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StartupSettings : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("settings");
        ::chmod(root_.c_str(), 0755);
        node_ = root_ + "/node1";
        drop_ = e2e_write_door_sys(node_, "Jane Caller", 1);
        drop_text_ = e2e_read_file(drop_);
    }

    // The node directory still holds the BBS's drop file alone, as it was.
    void expect_node_untouched() {
        EXPECT_EQ(names_in(node_), std::vector<std::string>{"DOOR.SYS"});
        EXPECT_EQ(e2e_read_file(drop_), drop_text_);
    }

    std::string node_, drop_, drop_text_;
};

TEST_F(StartupSettings, ADoorCfgTheNodesUserMayNotReadStopsTheStartUp) {
    if (::geteuid() != 0 || ::access(kAsNobody[0].c_str(), X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    // The sysop's settings, readable by root alone; the node runs as nobody.
    const std::string cfg = door_dir_ + "/door.cfg";
    write_file(cfg, "MaximumDoorTime 5\n");
    ASSERT_EQ(::chmod(cfg.c_str(), 0600), 0);
    ::chown(node_.c_str(), 65534, 65534);
    ::chown(drop_.c_str(), 65534, 65534);
    E2eRun run = e2e_run_door(node_, {"-C", cfg, "-D", drop_}, kAsNobody);
    EXPECT_EQ(run.out, "Vestibule: Unable to access configuration file.\n" + cfg + ": Permission denied\n" + kHint);
    EXPECT_EQ(run.status, 1);
    expect_node_untouched();
}

TEST_F(StartupSettings, ADefaultDoorCfgThatCannotBeReadStopsTheStartUp) {
    // Not a file the door can read (a directory): no longer taken as absent.
    fs::create_directories(node_ + "/door.cfg");
    E2eRun run = e2e_run_door(node_, {"-D", drop_});
    EXPECT_EQ(run.out, std::string("Vestibule: Unable to access configuration file.\ndoor.cfg: Is a directory\n") + kHint);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(e2e_read_file(drop_), drop_text_);
}

TEST_F(StartupSettings, ADoorDirThatCannotBeEnteredStopsTheStartUp) {
    struct Case {
        const char* what;
        std::string door_dir;
        const char* cause;
    };
    write_file(root_ + "/plain", "");
    const Case cases[] = {
        {"missing", root_ + "/votaria", "No such file or directory"},
        {"a file", root_ + "/plain", "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cfg = door_dir_ + "/door.cfg";
        write_file(cfg, "DoorDir " + c.door_dir + "\n");
        E2eRun run = e2e_run_door(node_, {"-C", cfg, "-D", drop_});
        EXPECT_EQ(run.out, "Vestibule: Unable to change to the door directory.\n" + c.door_dir + ": " + c.cause +
                               "\n" + kHint);
        EXPECT_EQ(run.status, 1);
        // The booth never ran in the BBS's node directory.
        expect_node_untouched();
    }
}

TEST_F(StartupSettings, ASerialDeviceThatCannotBeOpenedIsNamedWithTheReason) {
    struct Case {
        const char* what;
        std::string device;
        const char* cause;
    };
    write_file(root_ + "/plain", "");
    const Case cases[] = {
        {"missing", root_ + "/ttyUSB7", "No such file or directory"},
        {"not a terminal", root_ + "/plain", "Inappropriate ioctl for device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cfg = door_dir_ + "/door.cfg";
        write_file(cfg, "SerialDevice " + c.device + "\n");
        E2eRun run = e2e_run_door(node_, {"-C", cfg, "-D", drop_});
        // The design's text, then what was tried and why it failed.
        EXPECT_EQ(run.out, "Vestibule: No UART at specified port address, cannot continue.\n" + c.device + ": " +
                               c.cause + "\n\n" + kHint);
        EXPECT_EQ(run.status, 1);
        expect_node_untouched();
    }
}

TEST_F(StartupSettings, AHandleThatIsNoLineIsNamedWithWhatItIs) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // A number far above anything the door inherits.
    const int not_open = 250;
    struct Case {
        const char* what;
        int fd;
        std::string says;
    };
    const Case cases[] = {
        {"not open", not_open, "-HANDLE names descriptor 250, which is not open."},
        {"a pipe", pipe_ends[0],
         "-HANDLE names descriptor " + std::to_string(pipe_ends[0]) +
             ", which is a pipe, neither a socket nor a terminal."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        E2eRun run = e2e_run_door(node_, {"-D", drop_, "-HANDLE", std::to_string(c.fd)}, {}, c.fd == not_open ? -1 : c.fd);
        EXPECT_EQ(run.out,
                  "Vestibule: Unable to access serial port, cannot continue.\n" + c.says + "\n\n" + kHint);
        EXPECT_EQ(run.status, 1);
        expect_node_untouched();
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

}  // namespace
