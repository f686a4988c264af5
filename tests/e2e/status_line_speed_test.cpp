// The caller's speed on the sysop's status line, end to end: the real door in
// tmux, started once for each kind of drop file a BBS may leave for a remote
// caller (the caller on a TCP line), and for local sessions that show 0 BPS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/record_bytes.h"
#include "tests/e2e/sysop_terminal.h"

namespace fs = std::filesystem;

namespace {

// A file the case leaves in the node directory.
struct NodeFile {
    std::string name;
    std::string bytes;
};

// One start of the door: its drop file (or door.cfg's custom one) and the speed the sysop must see.
struct SpeedCase {
    const char* name;
    std::vector<NodeFile> files;
    std::string named;       // what -D names: a file of the node directory, or "" for the directory
    std::string door_cfg;    // lines added to the door's door.cfg
    std::string shown;       // the status line's speed text
};

// Names a case in test output (instead of its bytes).
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

// Joins lines, each ended with CR LF as DOS BBSes write them.
std::string crlf_lines(const std::vector<std::string>& ls) {
    std::string out;
    for (const std::string& l : ls) out += l + "\r\n";
    return out;
}

// A DORINFO1.DEF for Jane Caller on the given port and speed line.
std::string dorinfo(const std::string& port, const std::string& speed) {
    return crlf_lines({"Springfield BBS", "SAM", "SYSOP", port, speed, "0", "JANE", "CALLER", "SPRINGFIELD", "1",
                       "50", "60"});
}

// A basic 476-byte EXITINFO.BBS record with its own line speed and ANSI on.
std::string exitinfo(int speed) {
    std::string b(476, '\0');
    put16(b, 0, speed);
    b[360] = 0x08;  // the caller's attribute byte: ANSI
    return b;
}

// A standard DOOR.SYS whose caller connected at 14400 behind a modem locked at 19200 (line 5 Y).
std::string door_sys(const std::string& port) {
    std::vector<std::string> ls = e2e_door_sys_lines("JANE CALLER", 1);
    ls[0] = port;
    ls[1] = "14400";
    ls[4] = "Y";
    return crlf_lines(ls);
}

// The line of the sysop's screen at 1-based row r ("" when the screen is shorter).
std::string row_of(const std::string& screen, int r) {
    std::size_t at = 0;
    for (int i = 1; i < r; ++i) {
        at = screen.find('\n', at);
        if (at == std::string::npos) return "";
        ++at;
    }
    return screen.substr(at, screen.find('\n', at) - at);
}

// Each drop-file format carrying a remote caller, at a speed of its own.
std::vector<SpeedCase> remote_cases() {
    return {
        {"Dorinfo", {{"DORINFO1.DEF", dorinfo("COM1", "19200 BAUD,N,8,1")}}, "DORINFO1.DEF", "", "at 19200 BPS"},
        // The DORINFO1.DEF beside the record has the last word on the speed.
        {"ExitinfoWithDorinfo",
         {{"EXITINFO.BBS", exitinfo(2400)}, {"DORINFO1.DEF", dorinfo("COM1", "9600 BAUD,N,8,1")}},
         "EXITINFO.BBS", "", "at 9600 BPS"},
        {"ChainTxt",
         {{"CHAIN.TXT", crlf_lines({"1", "JANE", "JANE CALLER", "", "30", "F", "x", "12/01/26", "80", "23", "50",
                                    "0", "0", "1", "1", "    3600.00", "C:\\BBS\\", "C:\\BBS\\", "USER.DAT",
                                    "14400", "1", "Springfield BBS", "SECRET", "0", "a", "b", "c", "d", "e",
                                    "f"})}},
         "CHAIN.TXT", "", "at 14400 BPS"},
        {"Sfdoors",
         {{"SFDOORS.DAT",
           crlf_lines({"1", "JANE CALLER", "SECRET", "JANE", "28800", "1", "60", "x", "y", "TRUE", "50", "0", "0",
                       "k", "600", "k", "FALSE", "a", "b", "c", "TRUE", "1", "1", "1", "d", "e", "f", "0", "0", "0",
                       "555-1234", "SPRINGFIELD", "g", "FALSE", "FALSE", "h", "4", "1016", "i"})}},
         "SFDOORS.DAT", "", "at 28800 BPS"},
        // WWIV's shape: the port on line 29 as a lone digit, the speed on line 31.
        {"CallinfoWwiv",
         {{"CALLINFO.BBS",
           crlf_lines({"JANE CALLER", "5", "SPRINGFIELD", "50", "60", "COLOR", "SECRET", "7", "0", "01:23",
                       "12/01/26", "A", "0", "0", "0", "0", "555-1234", "12/01/26", "01:23", "0", "0", "0", "25",
                       "0", "0", "0", "0", "0", "1", "0", "4800"})}},
         "CALLINFO.BBS", "", "at 4800 BPS"},
        // The caller's own speed (line 2), not the locked one that Y on line 5 stands for.
        {"DoorSys", {{"DOOR.SYS", door_sys("COM1:")}}, "DOOR.SYS", "", "at 14400 BPS"},
        {"Door32",
         {{"DOOR32.SYS", crlf_lines({"2", "5", "57600", "Springfield BBS", "1", "Jane Caller", "Janey", "50", "60",
                                     "1", "1"})}},
         "DOOR32.SYS", "", "at 57600 BPS"},
        // A speed that needs more than 16 bits.
        {"CustomDropFile", {{"custom.txt", "1\n115200\nJANE CALLER\nSPRINGFIELD\n"}}, "",
         "CustomFileName custom.txt\nCustomFileLine ComPort\nCustomFileLine ModemBPS\n"
         "CustomFileLine UserName\nCustomFileLine City\n",
         "at 115200 BPS"},
    };
}

// Drop files naming COM0: local sessions whatever speed they give.
std::vector<SpeedCase> local_cases() {
    return {
        {"DoorSysCom0", {{"DOOR.SYS", door_sys("COM0:")}}, "DOOR.SYS", "", "at 0 BPS"},
        {"DorinfoCom0", {{"DORINFO1.DEF", dorinfo("COM0", "19200 BAUD,N,8,1")}}, "DORINFO1.DEF", "", "at 0 BPS"},
    };
}

class SpeedSession : public E2eDoorTest, public ::testing::WithParamInterface<SpeedCase> {
protected:
    // A door directory and a node directory holding the case's files.
    void SetUp() override {
        if (!SysopTerminal::available()) GTEST_SKIP() << "needs tmux and bash";
        make_tree("speed");
        node_ = root_ + "/node1";
        fs::create_directories(node_);
        const SpeedCase& c = GetParam();
        for (const NodeFile& f : c.files) std::ofstream(node_ + "/" + f.name, std::ios::binary) << f.bytes;
        if (!c.door_cfg.empty()) std::ofstream(door_dir_ + "/door.cfg", std::ios::app) << "\n" << c.door_cfg;
    }
    // Removes both directories.
    // The door's arguments: the drop file (or the node directory) and the node.
    std::vector<std::string> args() const {
        const std::string& named = GetParam().named;
        return {"-D", named.empty() ? node_ : node_ + "/" + named, "-N", "1"};
    }
    // Row 24 of the sysop's screen once the status line's speed is there.
    std::string caller_row(SysopTerminal& s) {
        EXPECT_TRUE(s.sees(" BPS")) << s.screen();
        const std::string screen = s.screen();
        EXPECT_EQ(screen.find("at 0 BPS"), std::string::npos) << screen;
        return row_of(screen, 24);
    }

    std::string node_;
};

class RemoteCallerSpeed : public SpeedSession {};
class LocalSessionSpeed : public SpeedSession {};

TEST_P(RemoteCallerSpeed, StatusLineShowsTheCallersSpeedFromTheStart) {
    const SpeedCase& c = GetParam();
    SysopTerminal s(door_dir_);
    ASSERT_TRUE(s.start_remote(args())) << s.screen();
    ASSERT_TRUE(s.caller_waits_for("Welcomes you to")) << s.received() << s.screen();
    // As first drawn, while the caller still looks at the welcome screen.
    std::string row = caller_row(s);
    EXPECT_EQ(row.rfind("Jane Caller of ", 0), 0u) << row;
    EXPECT_NE(row.find(" " + c.shown), std::string::npos) << row;

    const std::size_t mark = s.received().size();
    s.caller_sends(" ");
    ASSERT_TRUE(s.caller_waits_for("Main Menu", mark)) << s.received().substr(mark);
    ASSERT_TRUE(s.sees("Main Menu")) << s.screen();
    row = caller_row(s);
    EXPECT_NE(row.find(" " + c.shown), std::string::npos) << row;

    s.caller_sends("Q");
    EXPECT_EQ(s.exit_status(), 0) << s.screen();
}

TEST_P(LocalSessionSpeed, StatusLineShowsNoSpeed) {
    const SpeedCase& c = GetParam();
    SysopTerminal s(door_dir_);
    ASSERT_TRUE(s.start_local(args())) << s.screen();
    ASSERT_TRUE(s.sees("Welcomes you to")) << s.screen();
    s.keys("Space");
    ASSERT_TRUE(s.sees("Main Menu")) << s.screen();
    ASSERT_TRUE(s.sees(" BPS")) << s.screen();
    const std::string row = row_of(s.screen(), 24);
    EXPECT_EQ(row.rfind("Jane Caller of Springfield " + c.shown, 0), 0u) << row;
    s.keys("q");
    EXPECT_EQ(s.exit_status(), 0) << s.screen();
}

// The case's name as the test's.
std::string case_name(const ::testing::TestParamInfo<SpeedCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(StatusLineSpeed, RemoteCallerSpeed, ::testing::ValuesIn(remote_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(StatusLineSpeed, LocalSessionSpeed, ::testing::ValuesIn(local_cases()), case_name);

}  // namespace
