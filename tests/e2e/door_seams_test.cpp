// Where the door meets the BBS, end to end: drop-file paths longer than the
// control block's field, WWIV's own DOOR32.SYS and CHAIN.TXT, descriptors the
// BBS leaves open, a door started outside its directory, and a failed
// start-up in the log.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class DoorSeams : public E2eDoorTest {
protected:
    void SetUp() override { make_tree("seams"); }

    // Passes the welcome screen and waits for the main menu.
    void to_menu(CallerTerminal& t) {
        ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
        t.send(" ");
        t.pump(300ms);
    }
    // Leaves from the main menu; the door's exit status.
    int quit(CallerTerminal& t) {
        t.send("Q");
        EXPECT_TRUE(t.wait_for("Returning you to")) << t.screen();
        return t.wait_exit();
    }
};

TEST_F(DoorSeams, DropFilePathsOfAnyLengthAreReadWholeNeverCut) {
    struct Case {
        const char* what;
        std::size_t length;  // of the -D path, or of the BBSDir directory
        bool bbs_dir;
    };
    const Case cases[] = {
        {"-D of 80 characters", 80, false},
        {"-D of 200 characters", 200, false},
        {"BBSDir of 200 characters", 200, true},
    };
    const std::string cfg = e2e_read_file(door_dir_ + "/door.cfg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The node directory's name runs on past the control block's 59
        // characters; cut there it names a sibling with another caller's file.
        const std::string base = root_ + "/" + std::to_string(c.length) + (c.bbs_dir ? "c" : "d") + "/node1";
        ASSERT_LT(base.size(), 59u);
        const std::size_t dir_length = c.bbs_dir ? c.length : c.length - std::string("/DOOR.SYS").size();
        const std::string dir = base + std::string(dir_length - base.size(), '0');
        const std::string real = e2e_write_door_sys(dir, "Jane Caller", 1);
        const std::string decoy_dir = (c.bbs_dir ? dir : real).substr(0, 59);
        ASSERT_EQ(decoy_dir.rfind(base, 0), 0u);
        const std::string decoy = e2e_write_door_sys(decoy_dir, "Evil Decoy", 1);
        const std::string decoy_bytes = e2e_read_file(decoy);
        fs::remove(door_dir_ + "/vota.usr");
        write_file(door_dir_ + "/door.cfg", cfg + (c.bbs_dir ? "\nBBSDir " + dir + "\n" : ""));

        CallerTerminal t;
        DoorLaunch launch{e2e_program(), door_dir_, {"-N", "1"}};
        if (!c.bbs_dir) launch.args = {"-D", real, "-N", "1"};
        ASSERT_TRUE(t.start(launch));
        to_menu(t);
        EXPECT_EQ(quit(t), 0);
        const std::string voters = e2e_read_file(door_dir_ + "/vota.usr");
        EXPECT_NE(voters.find("Jane Caller"), std::string::npos);
        EXPECT_EQ(voters.find("Evil Decoy"), std::string::npos);
        EXPECT_EQ(e2e_read_file(decoy), decoy_bytes) << "another node's drop file was written";
    }
}

TEST_F(DoorSeams, WwivDoor32WithSixtySecondsGivesAOneMinuteSession) {
    ASSERT_NE(e2e_faketime_library(), "") << "libfaketime is missing (scripts/deps.sh e2e)";
    // WWIV 5.9's door32.sys: comm type 0 even in socket mode, its socket on
    // line 2, 38400, LF line ends, and line 9 in seconds.
    const std::string drop = root_ + "/e/1/temp/door32.sys";
    write_file(drop, "0\n6\n38400\nWWIV 5.9.0\n1\nSam Sysop\nSYSOP\n255\n60\n1\n1\n");
    CallerTerminal t;
    DoorLaunch launch{e2e_program(), door_dir_, {"-D", drop, "-N", "1", "-HANDLE", "{fd}"}, LineKind::socket_handle};
    // The door's clocks run ten times as fast: its minute passes in about 6 s
    // of the test's time rather than 60.
    launch.env = e2e_fast_clock_env();
    ASSERT_TRUE(t.start(launch));
    to_menu(t);
    // The caller stays busy, so only the time limit can end the call.
    e2e_keep_typing_until(t, "Sorry, you have used up of your time for this session.", 60s);
    EXPECT_NE(t.screen().find("Sorry, you have used up of your time for this session."), std::string::npos)
        << t.screen();
    EXPECT_EQ(t.wait_exit(), 3);
}

TEST_F(DoorSeams, WwivChainTxtComesBackWithAllItsLines) {
    // WWIV 5.9's chain.txt: 37 lines, LF line ends but CR LF on line 20.
    const std::vector<std::string> lines = {
        "1", "SYSOP", "Sam Sysop", "", "40", "M", "0", "12/31/26", "80", "25", "255", "1", "1", "1", "1",
        "   15297.00", "/home/bbs/gfiles/", "/home/bbs/data/", "20261231.log", "38400", "1", "Votaria Test BBS",
        "Sam Sysop", "67980", "0", "0", "0", "0", "0", "0", "8N1", "0", "0", "1", "0", "0", "25"};
    std::string file;
    for (std::size_t i = 0; i < lines.size(); ++i) file += lines[i] + (i == 19 ? "\r\n" : "\n");
    const std::string drop = root_ + "/e/1/temp/chain.txt";
    write_file(drop, file);
    CallerTerminal t;
    ASSERT_TRUE(t.start(DoorLaunch{e2e_program(), door_dir_, {"-D", drop, "-N", "1"}}));
    to_menu(t);
    EXPECT_EQ(quit(t), 0);
    const std::string after = e2e_read_file(drop);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 37) << after;
    // Lines 31 to 37, which the door does not write, exactly as WWIV wrote them.
    const std::string tail = file.substr(file.find("8N1\n"));
    ASSERT_GE(after.size(), tail.size());
    EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
}

TEST_F(DoorSeams, DescriptorsTheBbsLeftOpenAreClosed) {
    // What WWIV's node process hands on to a chain: its listening telnet
    // socket and its node lock, inherited (no close-on-exec).
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const std::string lock_path = root_ + "/node1.lock";
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(lock, 0);
    struct stat socket_facts {};
    ASSERT_EQ(fstat(listener, &socket_facts), 0);
    const std::string listener_target = "socket:[" + std::to_string(socket_facts.st_ino) + "]";

    const std::string node = root_ + "/node1";
    e2e_write_door_sys(node, "Jane Caller", 1);
    CallerTerminal t;
    ASSERT_TRUE(t.start(DoorLaunch{e2e_program(), door_dir_, {"-D", node + "/DOOR.SYS", "-N", "1", "-HANDLE", "{fd}"},
                                   LineKind::socket_handle}));
    to_menu(t);
    std::vector<std::string> targets;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(t.pid()) + "/fd")) {
        std::error_code ec;
        targets.push_back(fs::read_symlink(entry.path(), ec).string());
    }
    EXPECT_EQ(std::count(targets.begin(), targets.end(), listener_target), 0) << "the BBS's listening socket";
    EXPECT_EQ(std::count(targets.begin(), targets.end(), lock_path), 0) << "the BBS's node lock";
    // The caller's line, a socket too, is still there: the session goes on.
    EXPECT_EQ(quit(t), 0);
    close(listener);
    close(lock);
}

TEST_F(DoorSeams, ADoorStartedOutsideItsDirectoryTellsTheSysopWhere) {
    // As ENiGMA starts a door without a cwd: in the program's own directory.
    const std::string bin = root_ + "/bin";
    fs::create_directories(bin);
    const std::string node = root_ + "/node1";
    e2e_write_door_sys(node, "Jane Caller", 1);
    CallerTerminal t;
    DoorLaunch launch{e2e_program(), bin, {"-D", node + "/DOOR.SYS", "-N", "1"}};
    launch.error_file = root_ + "/stderr.txt";
    ASSERT_TRUE(t.start(launch));
    ASSERT_TRUE(t.wait_for("Cannot open Sysop.cfg file")) << t.screen();
    EXPECT_EQ(e2e_read_file(launch.error_file),
              "Votaria started in " + bin +
                  ", which holds neither sysop.cfg nor the booth's screens: set DoorDir in door.cfg, or the BBS's "
                  "start-up directory for the door, to the door directory.\n");
    t.send(" ");
    to_menu(t);
    EXPECT_EQ(quit(t), 0);
}

TEST_F(DoorSeams, AFailedStartUpIsInTheLogTheSysopKeeps) {
    write_file(door_dir_ + "/door.cfg", "LogFileName door.log\n");
    E2eRun run = e2e_run_door(door_dir_, {"-N", "1"}, {}, -1, true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Unable to read door information (drop) file."), std::string::npos) << run.err;
    const std::string log = e2e_read_file(door_dir_ + "/door.log");
    EXPECT_NE(log.find("Vestibule: Unable to read door information (drop) file."), std::string::npos) << log;
}

}  // namespace
