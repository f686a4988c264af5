// Tests of the drop-file search, the text-format readers and their rewrites.
#include "door/session/drop_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pc_tables.h"
#include "door/ground/door_control.h"
#include "tests/support/dropfile_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// The drop-file code keeps its results in globals such as door_control, kept_lines and
// drop_file_full_path, so the state is reset before and after a test. SetUp runs once per TEST_F,
// not once per table row, which is why tests that loop over cases call dropfile_reset_state
// themselves.
class DropFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dropfile_reset_state();
        // Node 1 makes DORINFO1.DEF the node's own name. The number is set after the reset, and
        // loops that reset again and use that name repeat this line.
        door_control.node_number = 1;
    }
    void TearDown() override { dropfile_reset_state(); }

    // Points drop_file_path at the temporary directory and reads the drop file.
    bool read_from_dir() {
        set_field(door_control.drop_file_path, dir.path());
        return drop_file_read();
    }
    // The rewrite as it would be written (with CR LF when the file had them).
    std::string rewrite_and_read() {
        // The result is read from drop_file_full_path, the file the search settled on, and not
        // from a name the test supplies. Binary mode keeps CR bytes, so a comparison with join()
        // also checks the line ends. For a format without a rewrite this returns the file as it
        // was.
        drop_file_rewrite();
        std::string out;
        std::FILE* f = std::fopen(drop_file_full_path.c_str(), "rb");
        if (!f) return "<missing>";
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }

    TempDir dir;
    // Empties the places the search looks at besides the test directory.
    DropfileEnv ra{"RA", nullptr}, quick{"QUICK", nullptr}, pcb{"PCB", nullptr}, bbs{"BBS", nullptr};
};

// The 52 lines of a standard DOOR.SYS, written the way the rewrite writes
// them, so reading and rewriting gives the same bytes.
std::vector<std::string> door_sys_lines() {
    return {"COM2:", "38400", "8", "3", "19200", "Y", "Y", "Y", "Y", "JOHN SMITH",
            "Springfield, IL", "555-123-4567", "555-765-4321", "SECRET", "100", "42",
            "01/02/93", "3600", "60", "GR", "24", "Y", "1,2,3", "0", "12/31/99", "17", "Z",
            "5", "7", "120", "9999999", "04/15/65", "C:\\BBS\\FILES\\", "C:\\BBS\\UP\\",
            "Joe Sysop", "JOHNNY", "23:00", "Y", "Y", "N", "Y", "7", "0", "14:05", "09:30",
            "32768", "0", "400", "800", "A comment here", "0", "12"};
}

// Takes the first count lines, which is how the tests make files that stop early. A count above
// the vector's size stops at its end, and the last line taken gets a line end like the others.
std::string join(const std::vector<std::string>& lines, std::size_t count, bool crlf = false) {
    std::string out;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
        out += lines[i];
        out += crlf ? "\r\n" : "\n";
    }
    return out;
}

TEST(DropFileNames, NodeDorinfoName) {
    struct Case { std::uint16_t node; const char* name; };
    // Nodes 10 to 35 use a letter, counted from A at 10, so 12 gives C and 35 gives Z. Node 0 and
    // numbers from 36 up have no character of their own and fall back to DORINFO1.DEF.
    const Case cases[] = {{0, "DORINFO1.DEF"},  {1, "DORINFO1.DEF"},  {9, "DORINFO9.DEF"},
                          {10, "DORINFOA.DEF"}, {12, "DORINFOC.DEF"}, {35, "DORINFOZ.DEF"},
                          {36, "DORINFO1.DEF"}, {40, "DORINFO1.DEF"}, {65535, "DORINFO1.DEF"}};
    for (const Case& c : cases) {
        drop_file_set_node_name(c.node);
        EXPECT_STREQ(node_dorinfo_name, c.name) << "node " << c.node;
    }
}

TEST(DropFileNumbers, ParsedLikeTheBbsWroteThem) {
    struct Case { const char* text; std::int64_t value; };
    // Leading blanks and tabs are skipped, a sign must touch its digits ("- 4" gives 0), and
    // reading stops at the first other character, so "2400,N,8,1" gives 2400 and "3600.00" gives
    // 3600. Text without a number gives 0, not an error.
    const Case cases[] = {{"42\n", 42}, {"  17 BAUD", 17}, {"-5", -5}, {"+7", 7}, {"", 0},
                          {"abc", 0}, {"\t3600.00", 3600}, {"- 4", 0}, {"2400,N,8,1", 2400}};
    for (const Case& c : cases) EXPECT_EQ(drop_file_number(c.text), c.value) << c.text;
    // 16-bit fields take the low 16 bits.
    EXPECT_EQ(static_cast<std::uint16_t>(drop_file_number("65537")), 1);
}

// ---- DORINFO ----

TEST_F(DropFileTest, DorinfoFieldsAndComZero) {
    struct Case {
        const char* com;
        std::int16_t port;
        std::uint32_t baud;
    };
    // port_number counts from 0, so COM1 is 0 and COM0 becomes -1. COM0 also clears the speed,
    // although the speed line still says 2400.
    const Case cases[] = {{"COM2", 1, 2400}, {"COM1", 0, 2400}, {"COM0", -1, 0}};
    for (const Case& c : cases) {
        dropfile_reset_state();
        door_control.node_number = 1;
        dir.write("DORINFO1.DEF",
                  dropfile_lines({"The Best BBS", "JOE", "SYSOP", c.com, "2400 BAUD,N,8,1", "0",
                                  "JOHN", "SMITH-JONES", "SPRINGFIELD, IL", "1", "50", "45"}, true));
        ASSERT_TRUE(read_from_dir()) << c.com;
        const DoorControl& dc = door_control;
        EXPECT_EQ(dc.drop_file_type, 0);
        EXPECT_STREQ(dc.system_name, "The Best BBS");
        // First and last name stand on separate lines and are joined with one space.
        EXPECT_STREQ(dc.sysop_name, "Joe Sysop");
        EXPECT_EQ(dc.port_number, c.port);
        EXPECT_EQ(dc.baud_rate, c.baud);
        // The hyphen starts a new capital, as a space does.
        EXPECT_STREQ(dc.user_name, "John Smith-Jones");
        // Letters inside a word are lowered, so the state "IL" turns into "Il". The DOOR.SYS
        // reader leaves its location line as it is.
        EXPECT_STREQ(dc.user_location, "Springfield, Il");
        EXPECT_EQ(dc.user_ansi, 1);
        EXPECT_EQ(dc.user_security, 50);
        EXPECT_EQ(dc.user_time_left, 45);
        EXPECT_STREQ(kept_lines[0], "2400 BAUD,N,8,1\n");  // CR dropped in text mode
    }
}

TEST_F(DropFileTest, DorinfoLimitsAndShortFile) {
    // Overlong names are cut to the fields; an empty last name adds nothing.
    std::string long_name(60, 'A');
    // Twelve lines in order: system, sysop's first and last name, port, speed, a 0, the caller's
    // first and last name, location, ANSI flag, security, minutes. The sysop's last name is the
    // empty one.
    dir.write("DORINFO1.DEF", dropfile_lines({std::string(70, 'B'), long_name, "", "COM1",
                                              "9600", "0", long_name, long_name, long_name, "0",
                                              "10", "5"}));
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(std::strlen(door_control.system_name), 39u);
    // 19 characters remain, with no trailing space where the last name would follow.
    EXPECT_EQ(std::string(door_control.sysop_name), "A" + std::string(18, 'a'));
    // First and last name are cut to 17 characters apiece before they are joined, so the whole is
    // 17 + 1 + 17 = 35.
    EXPECT_EQ(std::string(door_control.user_name),
              "A" + std::string(16, 'a') + " A" + std::string(16, 'a'));
    EXPECT_EQ(std::strlen(door_control.user_location), 25u);
    EXPECT_EQ(door_control.user_ansi, 0);

    dropfile_reset_state();
    // One line short of the twelve the format needs. The read fails as a whole and the type
    // becomes 100, the value the other failed reads here also end with.
    dir.write("DORINFO1.DEF", dropfile_lines({"BBS", "A", "B", "COM1", "9600", "0", "C", "D",
                                              "E", "1", "10"}));  // 11 lines
    EXPECT_FALSE(read_from_dir());
    EXPECT_EQ(door_control.drop_file_type, 100);
}

// ---- DOOR.SYS ----

TEST_F(DropFileTest, DoorSysFullFormReadsEveryField) {
    dir.write("DOOR.SYS", join(door_sys_lines(), 52));
    ASSERT_TRUE(read_from_dir());
    const DoorControl& dc = door_control;
    // Type 10 is the full form of 52 lines; shorter files of the standard form get type 6.
    EXPECT_EQ(dc.drop_file_type, 10);
    EXPECT_EQ(dc.port_number, 1);
    EXPECT_EQ(dc.connect_rate, 38400u);
    EXPECT_EQ(dc.node_number, 3);
    EXPECT_EQ(dc.baud_rate, 19200u);
    EXPECT_EQ(door_sys_line5_form, 0);
    // The caller's name is turned from capitals into "John Smith", while location and password
    // keep the file's own spelling.
    EXPECT_STREQ(dc.user_name, "John Smith");
    EXPECT_STREQ(dc.user_location, "Springfield, IL");
    EXPECT_STREQ(dc.user_home_phone, "555-123-4567");
    EXPECT_STREQ(dc.user_data_phone, "555-765-4321");
    EXPECT_STREQ(dc.user_password, "SECRET");
    EXPECT_EQ(dc.user_security, 100);
    EXPECT_EQ(dc.user_times_called, 42u);
    EXPECT_STREQ(dc.user_last_call_date, "01/02/93");
    EXPECT_EQ(dc.user_time_left, 60);
    EXPECT_EQ(dc.user_ansi, 1);
    EXPECT_EQ(dc.user_rip, 0);
    EXPECT_EQ(dc.user_screen_length, 24);
    EXPECT_STREQ(dc.user_subscription_date, "12/31/99");
    EXPECT_EQ(dc.user_record_number, 17);
    EXPECT_EQ(dc.user_uploads, 5u);
    EXPECT_EQ(dc.user_downloads, 7u);
    EXPECT_EQ(dc.user_today_kbytes, 120u);
    EXPECT_STREQ(dc.user_birthday, "04/15/65");
    EXPECT_STREQ(dc.sysop_name, "Joe Sysop");
    // The alias is recased like the name: the file has "JOHNNY".
    EXPECT_STREQ(dc.user_handle, "Johnny");
    EXPECT_STREQ(dc.event_start_time, "23:00");
    EXPECT_EQ(dc.error_free_connect, 1);
    EXPECT_STREQ(dc.login_time, "14:05");
    EXPECT_STREQ(dc.user_last_call_time, "09:30");
    EXPECT_EQ(dc.user_upload_kbytes, 400u);
    EXPECT_EQ(dc.user_download_kbytes, 800u);
    EXPECT_STREQ(dc.user_comment, "A comment here");
    EXPECT_EQ(dc.user_messages_posted, 12);
}

TEST_F(DropFileTest, DoorSysRoundTripsByLineCount) {
    // 31 and 40 lines are type 6, whose rewrite writes 31 and gives the lines
    // after them back as they were; 52 lines are type 10 and written back
    // whole; both line-end styles are kept.
    struct Case { std::size_t lines; std::uint8_t type; std::size_t written; bool crlf; };
    const Case cases[] = {{31, 6, 31, false}, {35, 6, 35, true}, {40, 6, 40, false},
                          {51, 6, 51, true}, {52, 10, 52, false}, {52, 10, 52, true}};
    for (const Case& c : cases) {
        dropfile_reset_state();
        door_control.node_number = 1;
        dir.write("DOOR.SYS", join(door_sys_lines(), c.lines, c.crlf));
        ASSERT_TRUE(read_from_dir()) << c.lines;
        EXPECT_EQ(door_control.drop_file_type, c.type) << c.lines;
        EXPECT_EQ(rewrite_and_read(), join(door_sys_lines(), c.written, c.crlf)) << c.lines;
    }
    // 30 lines are one fewer than the standard form needs, so nothing is read.
    dropfile_reset_state();
    dir.write("DOOR.SYS", join(door_sys_lines(), 30));
    EXPECT_FALSE(read_from_dir());
}

TEST_F(DropFileTest, DoorSysLineFiveForms) {
    struct Case {
        const char* line1;
        const char* line5;
        std::uint8_t form;
        std::uint32_t baud;
        const char* line1_out;
        const char* line5_out;
    };
    const Case cases[] = {
        {"COM2:", "19200", 0, 19200, "COM2:", "19200"},
        {"COM2:", "Y", 2, 19200, "COM2:", "Y"},
        {"COM2:", "y", 2, 19200, "COM2:", "Y"},
        {"COM2:", "N", 1, 38400, "COM2:", "N"},
        {"COM0:", "19200", 0, 0, "COM0:", "0"},   // port 0: a local session
    };
    for (const Case& c : cases) {
        dropfile_reset_state();
        door_control.node_number = 1;
        auto lines = door_sys_lines();
        lines[0] = c.line1;
        lines[4] = c.line5;
        dir.write("DOOR.SYS", join(lines, 31));
        ASSERT_TRUE(read_from_dir()) << c.line5;
        EXPECT_EQ(door_sys_line5_form, c.form) << c.line5;
        EXPECT_EQ(door_control.baud_rate, c.baud) << c.line5;
        lines[0] = c.line1_out;
        lines[4] = c.line5_out;
        EXPECT_EQ(rewrite_and_read(), join(lines, 31)) << c.line5;
    }
}

TEST_F(DropFileTest, DoorSysGraphicsLine) {
    struct Case { const char* text; std::uint8_t ansi; std::uint8_t rip; const char* out; };
    // Case does not matter, a lone "g" is enough for ANSI, and RIP turns ANSI on as well. The
    // rewrite normalises the word: "g" comes back as GR and an empty line as NG.
    const Case cases[] = {{"GR", 1, 0, "GR"}, {"rip", 1, 1, "RIP"}, {"NG", 0, 0, "NG"},
                          {"g", 1, 0, "GR"}, {"", 0, 0, "NG"}};
    for (const Case& c : cases) {
        dropfile_reset_state();
        auto lines = door_sys_lines();
        lines[19] = c.text;
        dir.write("DOOR.SYS", join(lines, 31));
        ASSERT_TRUE(read_from_dir());
        EXPECT_EQ(door_control.user_ansi, c.ansi) << c.text;
        EXPECT_EQ(door_control.user_rip, c.rip) << c.text;
        lines[19] = c.out;
        EXPECT_EQ(rewrite_and_read(), join(lines, 31)) << c.text;
    }
}

TEST_F(DropFileTest, DoorSysLongConferenceListAndContinuationLines) {
    auto lines = door_sys_lines();
    std::string conferences;
    // The list is 171 characters long: nine entries of two characters and 51 of three.
    for (int i = 1; i <= 60; ++i) conferences += std::to_string(i) + ",";
    lines[22] = conferences;  // far beyond 79 characters
    // Continuation lines of the list come before the real line 24.
    std::vector<std::string> with_continuation(lines.begin(), lines.begin() + 23);
    with_continuation.push_back("61,62,63");
    with_continuation.push_back("64,65");
    with_continuation.insert(with_continuation.end(), lines.begin() + 23, lines.end());
    // The file has 54 physical lines, yet it must read as the 52-line form. If the two
    // continuation lines were counted as fields, all later values would be off by two.
    dir.write("DOOR.SYS", join(with_continuation, with_continuation.size()));
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(door_control.drop_file_type, 10);
    EXPECT_STREQ(door_control.user_subscription_date, "12/31/99");  // line 25 found again
    EXPECT_EQ(door_control.user_messages_posted, 12);
    // The list is cut to 78 characters and a line end; line 24 is the first without a comma.
    lines[22] = conferences.substr(0, 78);
    // The two continuation lines do not come back: the rewrite writes one shortened list line and
    // is 52 lines long again.
    EXPECT_EQ(rewrite_and_read(), join(lines, 52));
}

TEST_F(DropFileTest, DoorSysCopiesOnlyWhenLine36IsPresent) {
    auto lines = door_sys_lines();
    dir.write("DOOR.SYS", join(lines, 35));
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(door_control.drop_file_type, 6);
    // These three are taken together or not at all, so the birthday and the sysop's name stay
    // empty although the file has both.
    EXPECT_STREQ(door_control.user_birthday, "");
    EXPECT_STREQ(door_control.sysop_name, "");
    EXPECT_STREQ(door_control.user_handle, "");
}

TEST_F(DropFileTest, DoorSysRewriteUsesChangedFields) {
    dir.write("DOOR.SYS", join(door_sys_lines(), 52));
    ASSERT_TRUE(read_from_dir());
    door_control.user_time_left = 12;
    door_control.user_security = 0;
    door_control.baud_rate = 0;
    set_field(door_control.user_name, "Mary Major");
    auto expected = door_sys_lines();
    expected[0] = "COM0:";
    expected[4] = "0";
    expected[9] = "MARY MAJOR";
    expected[14] = "0";
    expected[17] = "720";
    expected[18] = "12";
    EXPECT_EQ(rewrite_and_read(), join(expected, 52));
    EXPECT_STREQ(door_control.user_name, "MARY MAJOR");  // upper-cased in place
    // Time used up: no negative seconds.
    door_control.user_time_left = -3;
    expected[17] = "0";
    expected[18] = "-3";
    EXPECT_EQ(rewrite_and_read(), join(expected, 52));
}

TEST_F(DropFileTest, DoorSysFiveLineForm) {
    struct Case {
        std::string file;
        std::int16_t port;
        std::uint32_t baud;
        std::uint8_t ansi;
        std::string rewrite;
    };
    // The five lines are name, port, speed, minutes and a graphics letter, G for ANSI. In the
    // second row port 0 gives -1 and clears the speed, and the rewrite writes these field values,
    // so the file then says -1 and 0. A name in capitals comes back recased, as "Comet Rider"
    // shows.
    const Case cases[] = {
        {"John Doe\n2\n2400\n45\nG\n", 1, 2400, 1, "John Doe\n2\n2400\n45\nG\n"},
        {"John Doe\n0\n2400\n45\nM\n", -1, 0, 0, "John Doe\n-1\n0\n45\nM\n"},
        // "COM" and no digit after it is a caller's name, not the standard form's port.
        {"COMET RIDER\n1\n9600\n30\nG\n", 0, 9600, 1, "Comet Rider\n1\n9600\n30\nG\n"},
    };
    for (const Case& c : cases) {
        dropfile_reset_state();
        dir.write("DOOR.SYS", c.file);
        ASSERT_TRUE(read_from_dir()) << c.file;
        EXPECT_EQ(door_control.drop_file_type, 7);
        EXPECT_EQ(door_control.port_number, c.port);
        EXPECT_EQ(door_control.baud_rate, c.baud);
        EXPECT_EQ(door_control.user_ansi, c.ansi);
        EXPECT_EQ(rewrite_and_read(), c.rewrite);
    }
    dropfile_reset_state();
    dir.write("DOOR.SYS", "John Doe\n2\n2400\n45\n");
    EXPECT_FALSE(read_from_dir());
}

// ---- CHAIN.TXT ----

std::vector<std::string> chain_lines() {
    return {"17", "Johnny", "John Smith", "K1abc", "30", "M", "x", "01/02/93", "80", "24",
            "100", "0", "1", "1", "1", "    3600.00", "C:\\BBS\\GEN\\", "C:\\BBS\\", "USER.DAT",
            "2400", "2", "The Best BBS", "Secret", "0", "a", "b", "c", "d", "e", "f"};
}

TEST_F(DropFileTest, ChainTxtReadsAndRoundTrips) {
    for (bool crlf : {false, true}) {
        dropfile_reset_state();
        dir.write("CHAIN.TXT", join(chain_lines(), 30, crlf));
        ASSERT_TRUE(read_from_dir());
        const DoorControl& dc = door_control;
        EXPECT_EQ(dc.drop_file_type, 3);
        EXPECT_EQ(dc.user_record_number, 17);
        EXPECT_STREQ(dc.user_handle, "Johnny");
        EXPECT_STREQ(dc.user_name, "John Smith");
        EXPECT_STREQ(dc.user_callsign, "K1abc");
        EXPECT_EQ(dc.user_sex, 'M');
        EXPECT_STREQ(dc.user_last_call_date, "01/02/93");
        EXPECT_EQ(dc.user_screen_width, 80);
        EXPECT_EQ(dc.user_screen_length, 24);
        EXPECT_EQ(dc.user_security, 100);
        EXPECT_EQ(chain_cosysop_flag, 1);
        EXPECT_EQ(dc.user_time_left, 60);
        EXPECT_EQ(dc.baud_rate, 2400u);
        EXPECT_EQ(dc.port_number, 1);
        EXPECT_STREQ(dc.user_password, "Secret");
        EXPECT_EQ(rewrite_and_read(), join(chain_lines(), 30, crlf));
    }
}

TEST_F(DropFileTest, ChainTxtKeyboardSpeedAndEmptySex) {
    for (const char* kb : {"KB", "kb", "Kb"}) {
        dropfile_reset_state();
        auto lines = chain_lines();
        // KB in place of a speed means the local keyboard: it is read without regard to case as
        // speed 0 and written back in capitals.
        lines[19] = kb;
        // The sex is a single character in door_control, so the empty line tests that having none
        // still gives a line. A dropped one would shift the lines after it.
        lines[5] = "";
        dir.write("CHAIN.TXT", join(lines, 30));
        ASSERT_TRUE(read_from_dir());
        EXPECT_EQ(door_control.baud_rate, 0u) << kb;
        lines[19] = "KB";
        lines[14] = "0";  // remote flag follows the speed
        // An empty sex line stays one empty line.
        EXPECT_EQ(rewrite_and_read(), join(lines, 30));
    }
}

TEST_F(DropFileTest, ChainTxtLongAliasShiftsTheLines) {
    auto lines = chain_lines();
    lines[1] = std::string(34, 'a') + "rest";  // 38 characters: split after 34
    // The split adds one logical line, so the thirty lines read use up only 29 of the file's, and
    // the last one, "f", is not reached.
    dir.write("CHAIN.TXT", join(lines, 30));
    ASSERT_TRUE(read_from_dir());
    // The rest of the alias is taken as line 3 and every later line moves down one.
    EXPECT_EQ(std::string(door_control.user_handle), "A" + std::string(33, 'a'));
    EXPECT_STREQ(door_control.user_name, "Rest");
    EXPECT_STREQ(door_control.user_callsign, "John Smith");
    // The field takes the first character of its line, and "30" has moved into that place.
    EXPECT_EQ(door_control.user_sex, '3');             // the age line
    EXPECT_STREQ(door_control.user_password, "The Best Bbs");
    EXPECT_STREQ(kept_lines[12], "e\n");  // the thirteenth kept line is the last read
}

std::vector<std::string> sfdoors_lines();

// WWIV 5.9's chain.txt: 37 lines, LF line ends but CR LF on line 20, the
// time as seconds with decimals on line 16.
std::string wwiv_chain_txt() {
    const std::vector<std::string> lines = {
        "1", "SYSOP", "Sam Sysop", "", "40", "M", "0", "12/31/26", "80", "25", "255", "1", "1", "1", "1",
        "   15297.00", "/home/bbs/gfiles/", "/home/bbs/data/", "20261231.log", "38400", "1", "Votaria Test BBS",
        "Sam Sysop", "67980", "0", "0", "0", "0", "0", "0", "8N1", "0", "0", "1", "0", "0", "25"};
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i == 19 ? "\r\n" : "\n");
    return text;
}

TEST_F(DropFileTest, LinesPastTheRewrittenOnesComeBackAsTheyWere) {
    // An empty line, a last line without an end and a Ctrl-Z after it; a CR LF
    // file's extra lines include one with a bare LF.
    const std::string lf_extra = "extra 1\nextra 2\n\nextra 4\x1A";
    const std::string crlf_extra = "extra 1\r\nextra 2\n\r\nextra 4";
    struct Case {
        const char* what;
        const char* file;
        std::string text;
        std::uint8_t type;
        bool crlf;
    };
    const Case cases[] = {
        {"CHAIN.TXT", "CHAIN.TXT", join(chain_lines(), 30), 3, false},
        {"CHAIN.TXT in CR LF", "CHAIN.TXT", join(chain_lines(), 30, true), 3, true},
        {"DOOR.SYS of 52 lines", "DOOR.SYS", join(door_sys_lines(), 52), 10, false},
        {"DOOR.SYS of 31 lines", "DOOR.SYS", join(door_sys_lines(), 31, true), 6, true},
        {"short DOOR.SYS", "DOOR.SYS", "John Doe\n2\n2400\n45\nG\n", 7, false},
        {"SFDOORS.DAT", "SFDOORS.DAT", join(sfdoors_lines(), 39), 4, false},
    };
    // Two passes per file: the first records what the rewrite gives without extra lines, the
    // second adds them and expects that same text plus the extra bytes. The test therefore does
    // not depend on how a format's own lines are spelled. A TempDir per case keeps one format's
    // file out of the next one's search.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir own;
        // The rewrite of the file as the design knows it ...
        dropfile_reset_state();
        own.write(c.file, c.text);
        set_field(door_control.drop_file_path, own.path());
        ASSERT_TRUE(drop_file_read());
        drop_file_rewrite();
        // Read before the file is overwritten for the second pass.
        const std::string alone = own.read(c.file);
        // ... and of the same file with more lines: the same, then those lines byte for byte.
        const std::string& extra = c.crlf ? crlf_extra : lf_extra;
        dropfile_reset_state();
        own.write(c.file, c.text + extra);
        set_field(door_control.drop_file_path, own.path());
        ASSERT_TRUE(drop_file_read());
        EXPECT_EQ(door_control.drop_file_type, c.type);
        drop_file_rewrite();
        EXPECT_EQ(own.read(c.file), alone + extra);
    }
}

TEST_F(DropFileTest, WwivChainTxtKeepsAllItsLines) {
    const std::string file = wwiv_chain_txt();
    dir.write("chain.txt", file);
    ASSERT_TRUE(read_from_dir());
    // 15297 / 60 is 254.95; the part of a minute is dropped.
    EXPECT_EQ(door_control.user_time_left, 254);  // 15297 seconds
    const std::string after = rewrite_and_read();
    // Counting '\n' works for both kinds of line end, since CR LF holds one too.
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 37);
    // Lines 31 to 37, which the door does not write, exactly as WWIV wrote them.
    const std::size_t tail = file.find("8N1\n");
    ASSERT_NE(tail, std::string::npos);
    // Measured from the end of both texts, because the thirty lines before may differ in length
    // from the original.
    EXPECT_EQ(after.substr(after.size() - (file.size() - tail)), file.substr(tail));
}

TEST(DropFileLines, TheBytesAfterALineCount) {
    struct Case {
        std::string raw;
        std::size_t lines;
        std::string after;
    };
    // Lines are counted by their LF, and a CR stays with its line. A count of 0 gives nothing, not
    // the whole text. The Ctrl-Z row splits its literal because the "b" after \x1A is a hex digit
    // and would otherwise become part of the escape.
    const Case cases[] = {
        {"a\nb\nc\n", 2, "c\n"},
        {"a\r\nb\r\nc", 1, "b\r\nc"},
        {"a\nb\n", 2, ""},
        {"a\nb", 2, ""},            // the file ends inside the last line written
        {"a\n\x1A" "b\nc\n", 2, ""},  // the text ends at the Ctrl-Z
        {"a\nb\n", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(drop_file_lines_after(c.raw, c.lines), c.after) << c.raw;
}

// ---- SFDOORS.DAT and its sisters ----

std::vector<std::string> sfdoors_lines() {
    return {"17", "John Smith", "Secret", "John", "2400", "2", "60", "x", "y", "TRUE",
            "100", "5", "7", "k", "600", "k", "FALSE", "a", "b", "c", "TRUE", "3", "4", "2",
            "d", "e", "f", "120", "400", "800", "555-123-4567", "Springfield", "g", "FALSE",
            "TRUE", "h", "4", "1016", "i"};
}

TEST_F(DropFileTest, SfdoorsFamilyReadsAndRoundTrips) {
    for (const char* name : {"SFDOORS.DAT", "SFMAIN.DAT", "SFFILE.DAT", "SFMESS.DAT", "SFSYSOP.DAT"}) {
        // A directory per name, so that one sister file cannot win the search over another left by
        // an earlier turn.
        TempDir own;
        dropfile_reset_state();
        own.write(name, join(sfdoors_lines(), 39));
        set_field(door_control.drop_file_path, own.path());
        ASSERT_TRUE(drop_file_read()) << name;
        const DoorControl& dc = door_control;
        EXPECT_EQ(dc.drop_file_type, 4);
        EXPECT_STREQ(dc.user_name, "John Smith");
        EXPECT_EQ(dc.baud_rate, 2400u);
        EXPECT_EQ(dc.port_number, 1);
        EXPECT_EQ(dc.user_time_left, 60);
        EXPECT_EQ(dc.user_ansi, 1);
        EXPECT_STREQ(dc.login_time, "00:10");   // minutes mod 60, then div 60
        EXPECT_EQ(dc.sysop_next, 0);
        EXPECT_EQ(dc.error_free_connect, 1);
        EXPECT_EQ(dc.user_message_area, 3);
        EXPECT_EQ(dc.user_file_area, 4);
        EXPECT_EQ(dc.node_number, 2);
        EXPECT_EQ(dc.user_today_kbytes, 120u);
        EXPECT_STREQ(dc.user_home_phone, "555-123-4567");
        EXPECT_STREQ(dc.user_location, "Springfield");
        EXPECT_EQ(dc.user_wants_chat, 1);
        EXPECT_EQ(dc.port_irq, 4);
        EXPECT_EQ(dc.port_address, 1016);
        EXPECT_EQ(rewrite_and_read(), join(sfdoors_lines(), 39)) << name;
        // The rewrite went to the sister file that was read and not to SFDOORS.DAT.
        EXPECT_EQ(drop_file_full_path, own.file(name));
    }
}

TEST_F(DropFileTest, SfdoorsLine39MayBeMissing) {
    dir.write("SFDOORS.DAT", join(sfdoors_lines(), 38));
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(rewrite_and_read(), join(sfdoors_lines(), 38));
    dropfile_reset_state();
    // From line 33 on the file may end anywhere; what is missing keeps its value.
    dir.write("SFDOORS.DAT", join(sfdoors_lines(), 37));
    door_control.port_address = 0x3F8;
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(door_control.port_irq, 4);
    EXPECT_EQ(door_control.port_address, 0x3F8);
    EXPECT_EQ(rewrite_and_read(), join(sfdoors_lines(), 37) + "1016\n\n");
}

// ---- CALLINFO.BBS ----

TEST_F(DropFileTest, CallinfoReadsAndIsNotRewritten) {
    std::vector<std::string> lines(31, "x");
    lines[0] = "JOHN SMITH";
    lines[2] = "SPRINGFIELD";
    lines[3] = "50";
    lines[4] = "33";
    lines[5] = "MONO";
    lines[6] = "PASS";
    lines[16] = "555-123-4567";
    lines[22] = "25";
    lines[28] = "COM3";
    lines[30] = "14400";
    std::string file = join(lines, 31);
    dir.write("CALLINFO.BBS", file);
    ASSERT_TRUE(read_from_dir());
    const DoorControl& dc = door_control;
    EXPECT_EQ(dc.drop_file_type, 5);
    EXPECT_STREQ(dc.user_name, "John Smith");
    EXPECT_STREQ(dc.user_location, "Springfield");
    EXPECT_EQ(dc.user_security, 50);
    EXPECT_EQ(dc.user_time_left, 33);
    EXPECT_EQ(dc.user_ansi, 0);
    EXPECT_STREQ(dc.user_password, "Pass");
    EXPECT_EQ(dc.user_screen_length, 25);
    EXPECT_EQ(dc.port_number, 2);
    EXPECT_EQ(dc.baud_rate, 14400u);
    EXPECT_EQ(rewrite_and_read(), file);  // untouched

    dropfile_reset_state();
    dir.write("CALLINFO.BBS", join(lines, 30));
    EXPECT_FALSE(read_from_dir());
}

// ---- Bad input ----

TEST_F(DropFileTest, JunkNeverOverrunsOrHangs) {
    // Binary junk, no line ends, huge lines: each reader either fails or fills
    // bounded fields; none crashes.
    std::string junk;
    // 37 is odd, so the sequence passes through all 256 byte values before it repeats. The junk
    // thus has NUL, LF, CR and Ctrl-Z bytes in it.
    for (int i = 0; i < 20000; ++i) junk.push_back(static_cast<char>((i * 37 + 11) % 256));
    for (const char* name : {"DORINFO1.DEF", "CHAIN.TXT", "SFDOORS.DAT", "DOOR.SYS", "CALLINFO.BBS"}) {
        TempDir own;
        for (const std::string& content :
             {junk, std::string(5000, 'x'), std::string("COM1:") + std::string(3000, ','),
              std::string(200, '\n'), std::string()}) {
            dropfile_reset_state();
            own.write(name, content);
            set_field(door_control.drop_file_path, own.path());
            // The result is ignored because either outcome is allowed; what counts is the state
            // left behind.
            drop_file_read();
            EXPECT_LT(std::strlen(door_control.user_name), sizeof door_control.user_name);
            EXPECT_LT(std::strlen(door_control.login_time), sizeof door_control.login_time);
            std::string out;
            // Built even after a failed read, so the rewrite too has to cope with whatever the
            // readers left.
            drop_file_build_rewrite(out);
        }
    }
}

TEST_F(DropFileTest, FilesThatAreNotTextAreRefusedAndNeverRewritten) {
    std::vector<std::string> long_name = door_sys_lines();
    long_name[9] = std::string(200000, 'J');
    std::vector<std::string> nul_line = chain_lines();
    // The length is given because the literal would otherwise end at its NUL: 4 + 1 + 5 = 10
    // bytes.
    nul_line[2] = std::string("John\0Smith", 10);
    struct Case {
        const char* file;
        std::string bytes;
        const char* why;
    };
    // The reason names the first bad line, counted from 1. Files of NUL bytes with and without
    // line ends give the same message, and names in either case are covered.
    const Case cases[] = {
        {"DOOR.SYS", join(long_name, 52, true), "line 10 is longer than 4096 bytes"},
        {"DOOR.SYS", std::string(52 * 2, '\0'), "line 1 holds a NUL byte"},
        {"DOOR.SYS", join(std::vector<std::string>(52, std::string(1, '\0')), 52), "line 1 holds a NUL byte"},
        {"CHAIN.TXT", join(nul_line, 30), "line 3 holds a NUL byte"},
        {"DORINFO1.DEF", std::string(5000, 'x'), "line 1 is longer than 4096 bytes"},
        {"door32.sys", "2\n5\n38400\nBBS\n1\n" + std::string(4097, 'n') + "\n", "line 6 is longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        TempDir own;
        dropfile_reset_state();
        door_control.node_number = 1;
        const std::string path = own.write(c.file, c.bytes);
        set_field(door_control.drop_file_path, own.path());
        EXPECT_FALSE(drop_file_read());
        EXPECT_EQ(door_control.drop_file_type, 100);
        EXPECT_EQ(drop_file_problem, path + " is not a text drop file: " + c.why + ".");
        // With the type at 100 the rewrite has to leave the refused file alone; the next check
        // compares it byte for byte.
        drop_file_rewrite();
        EXPECT_EQ(own.read(c.file), c.bytes);
    }
    // The longest line allowed, and junk after the Ctrl-Z that ends a DOS file, still read.
    std::vector<std::string> lines = door_sys_lines();
    // With the comma the line is exactly kDropFileLongestLine long, one byte below refusal. The
    // line after it has no comma and so ends the conference list.
    lines[22] = std::string(kDropFileLongestLine - 1, '1') + ",";
    dropfile_reset_state();
    // The 100 NUL bytes would be refused in the text itself, but they follow the Ctrl-Z and do not
    // count.
    dir.write("DOOR.SYS", join(lines, 52) + "\x1a" + std::string(100, '\0'));
    EXPECT_TRUE(read_from_dir()) << drop_file_problem;
    // A successful read leaves no message from the refusals in the loop above.
    EXPECT_EQ(drop_file_problem, "");
}

// ---- The search ----

TEST_F(DropFileTest, SearchNewestWinsByMoreThanTenSeconds) {
    struct Case { std::int64_t door_sys_later_by; int index; };
    // A later entry in the search table must be newer by more than ten seconds to win: at 11
    // DOOR.SYS is taken, at exactly 10 the DORINFO file stays. In the last row DORINFO is the
    // newer one anyway.
    const Case cases[] = {{20, kDropDoorSys}, {11, kDropDoorSys}, {10, kDropNodeDorinfo},
                          {5, kDropNodeDorinfo}, {-30, kDropNodeDorinfo}};
    for (const Case& c : cases) {
        TempDir own;
        std::string dorinfo = own.write("DORINFO1.DEF", "x\n");
        std::string door_sys = own.write("DOOR.SYS", "x\n");
        // Fixed times, because two files written one after the other would differ by an amount the
        // test cannot control.
        dropfile_set_mtime(dorinfo, 1'600'000'000);
        dropfile_set_mtime(door_sys, 1'600'000'000 + c.door_sys_later_by);
        dropfile_reset_state();
        door_control.node_number = 1;
        set_field(door_control.drop_file_path, own.path());
        // drop_file_find is called here without drop_file_read, so the test sets the DORINFO name
        // itself.
        drop_file_set_node_name(1);
        int index = -1;
        ASSERT_TRUE(drop_file_find(&index));
        EXPECT_EQ(index, c.index) << c.door_sys_later_by;
    }
}

TEST_F(DropFileTest, SearchNodeDorinfoNameComesFirst) {
    // Node 12: DORINFOC.DEF wins and DORINFO1.DEF is then not even tried.
    std::string c = dir.write("DORINFOC.DEF", "x\n");
    std::string one = dir.write("DORINFO1.DEF", "x\n");
    dropfile_set_mtime(c, 1'600'000'000);
    // 100 seconds newer, enough to beat the ten-second rule if this file were considered at all.
    dropfile_set_mtime(one, 1'600'000'100);
    set_field(door_control.drop_file_path, dir.path());
    drop_file_set_node_name(12);
    int index = -1;
    ASSERT_TRUE(drop_file_find(&index));
    EXPECT_EQ(index, kDropNodeDorinfo);
    EXPECT_EQ(drop_file_full_path, dir.file("DORINFOC.DEF"));
    // Node 40: entry 1 is DORINFO1.DEF itself.
    drop_file_set_node_name(40);
    ASSERT_TRUE(drop_file_find(&index));
    EXPECT_EQ(index, kDropNodeDorinfo);
    EXPECT_EQ(drop_file_full_path, dir.file("DORINFO1.DEF"));
}

TEST_F(DropFileTest, SearchMatchesNamesWithoutCaseAndKeepsTheirSpelling) {
    dir.write("door.sys", join(door_sys_lines(), 31));
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(drop_file_full_path, dir.file("door.sys"));
    // A changed field makes the rewritten text differ from what was read.
    door_control.user_time_left = 5;
    drop_file_rewrite();
    EXPECT_EQ(dir.read("DOOR.SYS"), "");  // no second file under the program's spelling
    EXPECT_NE(dir.read("door.sys").find("\n5\n"), std::string::npos);
}

TEST_F(DropFileTest, SearchDirectoryOrder) {
    TempDir cwd, ra, bbs;
    // Moves the test into an empty directory, so a drop file in the place it was started from
    // cannot decide the search.
    DropfileChdir in(cwd.path());
    ra.write("CHAIN.TXT", "x\n");
    bbs.write("DOOR.SYS", "x\n");
    // Set on top of the empty values the fixture holds for the same variables. RA and BBS contain
    // different formats, so the index alone tells which directory was chosen.
    DropfileEnv ra_env("RA", ra.path().c_str());
    DropfileEnv bbs_env("BBS", bbs.path().c_str());
    int index = -1;
    // drop_file_path empty: the current directory, then RA before BBS.
    ASSERT_TRUE(drop_file_find(&index));
    EXPECT_EQ(index, kDropChain);
    EXPECT_EQ(drop_file_dir, ra.path());
    // The current directory comes before the environment.
    cwd.write("CALLINFO.BBS", "x\n");
    ASSERT_TRUE(drop_file_find(&index));
    EXPECT_EQ(index, kDropCallinfo);
    // drop_file_path comes first of all.
    set_field(door_control.drop_file_path, bbs.path());
    ASSERT_TRUE(drop_file_find(&index));
    EXPECT_EQ(index, kDropDoorSys);
}

TEST_F(DropFileTest, SearchFindsNothing) {
    TempDir cwd;
    DropfileChdir in(cwd.path());
    // In a directory search the whole name has to match, so a known name with something after it
    // does not count.
    dir.write("DOOR.SYS.BAK", "x\n");
    std::filesystem::create_directory(dir.file("CHAIN.TXT"));  // a directory is no drop file
    EXPECT_FALSE(read_from_dir());
    EXPECT_EQ(door_control.drop_file_type, 100);
}

TEST_F(DropFileTest, DirectlyNamedFile) {
    struct Case { const char* name; int index; };
    // For a file named directly the end of its name decides, without regard to case, so
    // "XDOOR.SYS" is a DOOR.SYS. A DORINFO name counts as the node's entry even when its digit is
    // not this node's.
    const Case cases[] = {{"XDOOR.SYS", kDropDoorSys}, {"node5.dorinfo5.def", kDropNodeDorinfo},
                          {"DORINFO1.DEF", kDropNodeDorinfo}, {"my.sfsysop.dat", kDropSfsysop},
                          {"Chain.Txt", kDropChain}};
    for (const Case& c : cases) {
        TempDir own;
        own.write(c.name, "x\n");
        // A decoy in the same directory that must not be picked.
        own.write("CHAIN.TXT.OLD", "x\n");
        dropfile_reset_state();
        // A DOS-style value: drive letter and backslashes.
        std::string dos = "C:" + own.file(c.name);
        for (char& ch : dos)
            if (ch == '/') ch = '\\';
        set_field(door_control.drop_file_path, dos);
        int index = -1;
        ASSERT_TRUE(drop_file_find(&index)) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        // The drive letter is gone and the slashes are turned back, so the path can be opened on
        // this system.
        EXPECT_EQ(drop_file_full_path, own.file(c.name));
        // For a named file the directory keeps its trailing slash; one found by the search is
        // stored without it, as SearchDirectoryOrder shows.
        EXPECT_EQ(drop_file_dir, own.path() + "/");
    }
}

TEST_F(DropFileTest, DirectlyNamedFileWithOtherNameFallsBackToTheSearch) {
    TempDir cwd;
    DropfileChdir in(cwd.path());
    dir.write("notes.txt", "x\n");
    cwd.write("DOOR.SYS", "x\n");
    // The file exists, but its name ends like none of the known ones, so it is not read as some
    // default format.
    set_field(door_control.drop_file_path, dir.file("notes.txt"));
    int index = -1;
    ASSERT_TRUE(drop_file_find(&index));
    EXPECT_EQ(index, kDropDoorSys);
    // The search then finds DOOR.SYS in the current directory, which is stored as a dot.
    EXPECT_EQ(drop_file_dir, ".");
}

TEST_F(DropFileTest, RewriteNeverLosesTheFileOnAFailedWrite) {
    // A full disk (the write fails) or a failed rename: the BBS's own file
    // must survive whole, and no temporary file is left behind.
    std::string original = join(door_sys_lines(), 31);
    for (int failing : {0, 1}) {
        dropfile_reset_state();
        dir.write("DOOR.SYS", original);
        ASSERT_TRUE(read_from_dir());
        // Makes the new text differ from the original, so a file replaced in spite of the failure
        // would show.
        door_control.user_time_left = 1;
        {
            // Puts the real calls back at the end of this block, before the checks below use the
            // file system. The replacements are lambdas without captures, as plain function
            // pointers require.
            PcSysOverride restore;
            if (failing == 0)
                pc_sys.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; };
            else
                pc_sys.rename = [](const char*, const char*) { errno = EIO; return -1; };
            drop_file_rewrite();
        }
        EXPECT_EQ(dir.read("DOOR.SYS"), original) << failing;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        // The directory listing must hold the one file and nothing else, which proves that the
        // temporary file was removed in both failures.
        EXPECT_EQ(names, std::vector<std::string>{"DOOR.SYS"}) << failing;
    }
}

// What the runtime reported through the log hook.
std::vector<std::string> g_problems;
// A plain function, so that it can be assigned to log_problem_hook. The text is copied into a
// std::string and so does not depend on how long the caller's buffer lives.
void note_problem(const char* text) { g_problems.push_back(text); }

TEST_F(DropFileTest, ARewriteThatDoesNotHappenIsReportedOnce) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> arrange;
        std::string said;  // after the file's path
    };
    // Each row arranges one failure and gives the end of the message it must cause. The first
    // changes the file itself, the second replaces a system call through pc_sys.
    const Case cases[] = {
        {"read-only", [](const std::string& path) { ::chmod(path.c_str(), 0444); },
         " is read-only, not written back: Permission denied"},
        {"disk full",
         [](const std::string&) {
             pc_sys.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; };
         },
         ": No space left on device"},
    };
    std::string original = join(door_sys_lines(), 31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dropfile_reset_state();
        const std::string path = dir.write("DOOR.SYS", original);
        ASSERT_TRUE(read_from_dir());
        door_control.user_time_left = 1;
        g_problems.clear();
        // Hooked up after the read, so only what the rewrite reports is collected.
        log_problem_hook = note_problem;
        {
            // Created before arrange runs, so a call replaced there is restored when the block
            // ends.
            PcSysOverride restore;
            c.arrange(path);
            drop_file_rewrite();
        }
        // The hook is taken off before the checks, and the permissions go back to 0644 so that the
        // next case can write the file again.
        log_problem_hook = nullptr;
        ::chmod(path.c_str(), 0644);
        EXPECT_EQ(dir.read("DOOR.SYS"), original);
        const std::string lead = std::string(c.what) == "read-only" ? "Drop file " : "Unable to write back drop file ";
        // Comparing with a list of one entry checks the wording and also that the message came a
        // single time.
        EXPECT_EQ(g_problems, std::vector<std::string>{lead + drop_file_full_path + c.said});
    }
    // Written back: nothing to say.
    dropfile_reset_state();
    dir.write("DOOR.SYS", original);
    ASSERT_TRUE(read_from_dir());
    g_problems.clear();
    log_problem_hook = note_problem;
    drop_file_rewrite();
    log_problem_hook = nullptr;
    EXPECT_TRUE(g_problems.empty());
}

TEST_F(DropFileTest, ShippedSampleDropFileReadsAsALocalCaller) {
    // Found relative to this source file, so the test needs the source tree where it was when the
    // test was built.
    std::filesystem::path sample =
        std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "data" / "node1" / "DOOR.SYS";
    std::FILE* f = std::fopen(sample.c_str(), "rb");
    ASSERT_NE(f, nullptr) << sample;
    std::string bytes;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    dir.write("DOOR.SYS", bytes);  // a copy: the sample itself stays as shipped
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(door_control.drop_file_type, 10);
    // Speed 0 is what marks the session as local.
    EXPECT_EQ(door_control.baud_rate, 0u);
    EXPECT_STREQ(door_control.user_name, "Sample Caller");
    EXPECT_TRUE(drop_file_crlf);
    // Equal bytes mean the sample is already in the exact form the rewrite writes, CR LF included.
    // A sample edited into another spelling would fail here.
    EXPECT_EQ(rewrite_and_read(), bytes);
}


// ---- Shapes real BBSes write ----

TEST_F(DropFileTest, DoorSysComWithoutColonIsTheStandardForm) {
    struct Case {
        const char* line1;
        std::int16_t port;
        std::uint32_t baud;
    };
    // The colon is optional, and the number may have more than one digit: COM12: gives 11. A digit
    // after COM is what tells this form from a caller whose name starts with those letters.
    const Case cases[] = {{"COM1", 0, 19200}, {"COM0", -1, 0}, {"COM2", 1, 19200}, {"COM12:", 11, 19200}};
    for (const Case& c : cases) {
        dropfile_reset_state();
        door_control.node_number = 1;
        std::vector<std::string> lines = door_sys_lines();
        lines[0] = c.line1;
        dir.write("DOOR.SYS", join(lines, 31));
        ASSERT_TRUE(read_from_dir()) << c.line1;
        EXPECT_EQ(door_control.drop_file_type, 6) << c.line1;
        EXPECT_EQ(door_control.port_number, c.port) << c.line1;
        EXPECT_EQ(door_control.baud_rate, c.baud) << c.line1;
        EXPECT_STREQ(door_control.user_name, "John Smith") << c.line1;
    }
}

TEST_F(DropFileTest, PortLinesOfEveryFormatNameTheirPort) {
    // Each format's port line in the shapes its writers use; only a port of
    // 0 (COM0) or below, or none at all, names no port (start-up then makes
    // the session local whatever the speed).
    enum Shape { kBare, kCom, kLowerCom };
    struct Format {
        const char* file;
        std::vector<std::string> lines;
        std::size_t port_line;    // 0-based
        bool takes_bare;          // a number alone
        bool takes_com;           // COM and a number
        bool speed_follows_port;  // no port also clears the speed while reading
    };
    std::vector<std::string> callinfo(31, "x");
    callinfo[0] = "JOHN SMITH";
    callinfo[30] = "38400";
    const Format formats[] = {
        {"DORINFO1.DEF", {"BBS", "JOE", "SYSOP", "", "38400 BAUD,N,8,1", "0", "JOHN", "SMITH", "HERE", "1",
                          "50", "45"}, 3, true, true, true},
        {"DOOR.SYS", door_sys_lines(), 0, false, true, true},
        {"DOOR.SYS", {"John Doe", "", "38400", "45", "G"}, 1, true, false, true},
        {"CHAIN.TXT", chain_lines(), 20, true, true, false},
        {"SFDOORS.DAT", sfdoors_lines(), 5, true, true, false},
        {"CALLINFO.BBS", callinfo, 28, true, true, false},
    };
    struct Line {
        const char* text;
        std::int16_t port;
        Shape shape;
    };
    // The port is the number less one, so "1" gives 0 and "COM12:" gives 11. Both "0" and "-1" end
    // as -1, which means no port.
    const Line port_lines[] = {
        {"COM1", 0, kCom},    {"COM1:", 0, kCom}, {"COM12:", 11, kCom}, {"COM0", -1, kCom}, {"COM0:", -1, kCom},
        {"com2", 1, kLowerCom}, {"1", 0, kBare},  {"3", 2, kBare},      {"0", -1, kBare},   {"-1", -1, kBare},
    };
    for (const Format& f : formats) {
        for (const Line& l : port_lines) {
            // DOOR.SYS tells its standard form by an upper-case COM on line 1.
            bool fits = l.shape == kBare ? f.takes_bare : l.shape == kCom ? f.takes_com : f.takes_com && f.takes_bare;
            // Lower-case "com2" is tried just on formats that take both other shapes, which leaves
            // out both forms of DOOR.SYS.
            if (!fits) continue;
            SCOPED_TRACE(std::string(f.file) + " line " + std::to_string(f.port_line + 1) + ": " + l.text);
            TempDir own;
            dropfile_reset_state();
            // Needed by the DORINFO1.DEF row, whose file is looked for under the node's name.
            door_control.node_number = 1;
            std::vector<std::string> lines = f.lines;
            lines[f.port_line] = l.text;
            own.write(f.file, join(lines, lines.size()));
            set_field(door_control.drop_file_path, own.path());
            ASSERT_TRUE(drop_file_read());
            EXPECT_EQ(door_control.port_number, l.port);
            // For the other formats the speed is left unchecked, because there a missing port does
            // not clear it during the read.
            if (f.speed_follows_port) {
                EXPECT_EQ(door_control.baud_rate == 0, l.port < 0);
            }
        }
    }
}

TEST_F(DropFileTest, DoorSysPaddedWithEmptyLinesKeepsTheSysopAndAlias) {
    std::vector<std::string> lines = door_sys_lines();
    // 31 lines and 21 empty ones make 52, the length of the full form. The count alone must not
    // make this type 10, or empty lines would replace the sysop's name and the alias.
    std::string file = join(lines, 31) + std::string(21, '\n');
    dir.write("DOOR.SYS", file);
    // Set before the read, as if they came from the configuration; the checks below expect them
    // unchanged.
    set_field(door_control.sysop_name, "Configured Sysop");
    set_field(door_control.user_handle, "Handle");
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(door_control.drop_file_type, 6);
    EXPECT_STREQ(door_control.sysop_name, "Configured Sysop");
    EXPECT_STREQ(door_control.user_handle, "Handle");
    EXPECT_STREQ(door_control.user_name, "John Smith");
    // The padding comes back as the BBS wrote it.
    EXPECT_EQ(rewrite_and_read(), file);
}

TEST_F(DropFileTest, MixedLineEndsReadAlikeAndRewriteWithCrLf) {
    std::vector<std::string> lines = door_sys_lines();
    std::string file;
    // Every third line from the first has CR LF, 18 of the 52, and the others a bare LF.
    for (std::size_t i = 0; i < 52; ++i) file += lines[i] + (i % 3 == 0 ? "\r\n" : "\n");
    dir.write("DOOR.SYS", file);
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(door_control.drop_file_type, 10);
    EXPECT_STREQ(door_control.user_location, "Springfield, IL");
    EXPECT_EQ(door_control.user_time_left, 60);
    // The last line proves that no line was lost or split on the way through the mixed ends.
    EXPECT_EQ(door_control.user_messages_posted, std::stoi(lines[51]));
    EXPECT_TRUE(drop_file_crlf);
    // One kind of line end is used for the whole rewrite, so the bare LF lines come back with CR
    // LF.
    EXPECT_EQ(rewrite_and_read(), join(lines, 52, true));
}

TEST_F(DropFileTest, SfdoorsOfThirtyTwoLinesKeepsTheLaterFieldsAndRewritesAll) {
    std::vector<std::string> lines = sfdoors_lines();
    dir.write("SFDOORS.DAT", join(lines, 32));
    door_control.port_irq = 5;
    door_control.port_address = 0x2F8;
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(door_control.drop_file_type, 4);
    EXPECT_STREQ(door_control.user_location, "Springfield");
    EXPECT_EQ(door_control.port_irq, 5);
    EXPECT_EQ(door_control.port_address, 0x2F8);
    std::string out = rewrite_and_read();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 39) << out;
    // The lines the file did have come back unchanged, and what was added stands after them.
    EXPECT_EQ(out.substr(0, join(lines, 32).size()), join(lines, 32));
    EXPECT_NE(out.find("\n5\n760\n\n"), std::string::npos) << out;  // irq, address, empty line 39
    // Shorter than 32 lines is still a failure.
    dropfile_reset_state();
    // 31 lines stop before the location, the last of the required ones.
    dir.write("SFDOORS.DAT", join(lines, 31));
    EXPECT_FALSE(read_from_dir());
}

// ---- DOOR32.SYS ----

// The eleven lines of a DOOR32.SYS.
std::string door32(std::initializer_list<std::string_view> lines, bool crlf = false) {
    return dropfile_lines(lines, crlf);
}

TEST_F(DropFileTest, Door32Variants) {
    struct Case {
        const char* what;
        std::string file;
        std::int16_t port;
        std::uint32_t baud;
        std::int32_t handle;
        std::int16_t minutes;
        std::uint8_t ansi;
        std::uint8_t avatar;
        std::uint16_t node;
    };
    const Case cases[] = {
        {"telnet socket", door32({"2", "5", "38400", "Synchronet 3.19", "12", "Jane Caller", "Janey", "50", "45", "1", "3"}),
         0, 38400, 5, 45, 1, 0, 3},
        {"handle -1 is standard input/output", door32({"2", "-1", "57600", "Mystic", "1", "Jane Caller", "Janey", "50", "45", "1", "2"}, true),
         0, 57600, -1, 45, 1, 0, 2},
        {"comm 0 with a speed is standard input/output", door32({"0", "7", "38400", "Talisman", "1", "J", "J", "50", "45", "1", "1"}),
         0, 38400, -1, 45, 1, 0, 1},
        // WWIV 5.9's own file: comm type 0 even for its socket, which is on line 2; line 9 in seconds.
        {"WWIV writes seconds", door32({"0", "6", "38400", "WWIV 5.9.0", "4", "Caroline Newcomer", "CAROL NEWCOMER", "10", "480", "1", "1"}),
         0, 38400, -1, 8, 1, 0, 1},
        {"WWIV's one minute", door32({"0", "6", "38400", "WWIV 5.9.0", "1", "Sam Sysop", "SYSOP", "255", "60", "1", "1"}),
         0, 38400, -1, 1, 1, 0, 1},
        {"WWIV's last seconds are no minute", door32({"0", "6", "38400", "wwiv", "1", "J", "J", "50", "59", "1", "1"}),
         0, 38400, -1, 0, 1, 0, 1},
        {"a name that only starts like WWIV keeps minutes", door32({"0", "6", "38400", "WWIVNET Gate", "1", "J", "J", "50", "480", "1", "1"}),
         0, 38400, -1, 480, 1, 0, 1},
        {"comm 0 without a speed is local", door32({"0", "0", "0", "BBS", "1", "J", "J", "50", "45", "1", "1"}),
         -1, 0, -1, 45, 1, 0, 1},
        {"seconds instead of minutes", door32({"2", "-1", "38400", "BBS", "1", "J", "J", "50", "2700", "1", "1"}),
         0, 38400, -1, 45, 1, 0, 1},
        {"fixed minutes", door32({"2", "-1", "38400", "ENiGMA", "1", "J", "J", "50", "546", "1", "1"}),
         0, 38400, -1, 546, 1, 0, 1},
        {"ANSI by name", door32({"2", "-1", "38400", "Maximus", "1", "J", "J", "50", "45", "ANSI", "1"}),
         0, 38400, -1, 45, 1, 0, 1},
        {"ASCII by name", door32({"2", "-1", "38400", "Maximus", "1", "J", "J", "50", "45", "ascii", "1"}),
         0, 38400, -1, 45, 0, 0, 1},
        {"ASCII code", door32({"2", "-1", "38400", "BBS", "1", "J", "J", "50", "45", "0", "1"}), 0, 38400, -1, 45, 0, 0, 1},
        {"AVATAR code", door32({"2", "-1", "38400", "BBS", "1", "J", "J", "50", "45", "2", "1"}), 0, 38400, -1, 45, 1, 1, 1},
        {"twelfth empty line", door32({"2", "-1", "38400", "EleBBS", "1", "J", "J", "50", "45", "1", "4", ""}),
         0, 38400, -1, 45, 1, 0, 4},
        {"no node line keeps the node", door32({"2", "-1", "38400", "BBS", "1", "J", "J", "50", "45", "1"}),
         0, 38400, -1, 45, 1, 0, 9},
        {"telnet without a speed still remote", door32({"2", "-1", "0", "BBS", "1", "J", "J", "50", "45", "1", "1"}),
         0, 38400, -1, 45, 1, 0, 1},
        {"a handle below -1 is no descriptor", door32({"2", "-5", "38400", "BBS", "1", "J", "J", "50", "45", "1", "1"}),
         0, 38400, -1, 45, 1, 0, 1},
        {"a junk handle is no descriptor", door32({"2", "abc", "38400", "BBS", "1", "J", "J", "50", "45", "1", "1"}),
         0, 38400, -1, 45, 1, 0, 1},
    };
    for (const Case& c : cases) {
        dropfile_reset_state();
        // Differs from the nodes in the table, so the row without a node line shows that the
        // earlier number is kept.
        door_control.node_number = 9;
        dir.write("DOOR32.SYS", c.file);
        ASSERT_TRUE(read_from_dir()) << c.what;
        EXPECT_EQ(door_control.drop_file_type, kDropTypeDoor32) << c.what;
        EXPECT_EQ(door_control.port_number, c.port) << c.what;
        // A telnet session whose speed line is 0 gets 38400, since speed 0 would make it local.
        EXPECT_EQ(door_control.baud_rate, c.baud) << c.what;
        EXPECT_EQ(drop_file_door32_handle, c.handle) << c.what;
        EXPECT_EQ(door_control.user_time_left, c.minutes) << c.what;
        EXPECT_EQ(door_control.user_ansi, c.ansi) << c.what;
        EXPECT_EQ(door_control.user_avatar, c.avatar) << c.what;
        EXPECT_EQ(door_control.node_number, c.node) << c.what;
    }
}

TEST_F(DropFileTest, Door32FieldsAndNoRewrite) {
    std::string file = door32({"2", "5", "38400", "Synchronet 3.19", "12", "Jane Caller", "Janey", "50", "45", "1", "3"}, true);
    dir.write("door32.sys", file);
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(drop_file_door32_comm_type, 2);
    EXPECT_STREQ(door_control.user_name, "Jane Caller");
    EXPECT_STREQ(door_control.user_handle, "Janey");
    EXPECT_STREQ(door_control.system_name, "Synchronet 3.19");
    EXPECT_EQ(door_control.user_record_number, 12);
    EXPECT_EQ(door_control.user_security, 50);
    EXPECT_EQ(door_control.connect_rate, 38400u);
    std::string out;
    // A false result means there is nothing to write, and drop_file_rewrite then leaves the file
    // as it is.
    EXPECT_FALSE(drop_file_build_rewrite(out));
    drop_file_rewrite();
    EXPECT_EQ(dir.read("door32.sys"), file);
}

TEST_F(DropFileTest, Door32BadFilesFail) {
    // Nine lines are too few, while ten would do, since the node line may be missing. "telnet" has
    // to be refused explicitly: read as a number it would give 0, which is a valid comm type.
    const std::string cases[] = {
        door32({"2", "5", "38400", "BBS", "1", "J", "J", "50", "45"}),                    // short
        door32({"7", "5", "38400", "BBS", "1", "J", "J", "50", "45", "1", "1"}),          // comm type
        door32({"telnet", "5", "38400", "BBS", "1", "J", "J", "50", "45", "1", "1"}),     // junk comm type
        std::string(""),
    };
    for (const std::string& c : cases) {
        dropfile_reset_state();
        door_control.node_number = 1;
        dir.write("DOOR32.SYS", c);
        EXPECT_FALSE(read_from_dir()) << c;
        EXPECT_EQ(door_control.drop_file_type, 100) << c;
    }
}

TEST_F(DropFileTest, Door32ComesAfterTheClassicNames) {
    dir.write("DOOR32.SYS", door32({"2", "-1", "38400", "BBS", "1", "Door Thirtytwo", "J", "50", "45", "1", "1"}));
    dir.write("DOOR.SYS", join(door_sys_lines(), 31));
    // Five seconds newer than DOOR.SYS, which is not enough for a later entry to win.
    dropfile_set_mtime(dir.file("DOOR32.SYS"), 1'000'000'005);
    dropfile_set_mtime(dir.file("DOOR.SYS"), 1'000'000'000);
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(door_control.drop_file_type, 6);  // within ten seconds: the earlier table entry
    dropfile_reset_state();
    door_control.node_number = 1;
    // Now 100 seconds newer, so the time outweighs the order of the table.
    dropfile_set_mtime(dir.file("DOOR32.SYS"), 1'000'000'100);
    ASSERT_TRUE(read_from_dir());
    EXPECT_EQ(door_control.drop_file_type, kDropTypeDoor32);
    EXPECT_STREQ(door_control.user_name, "Door Thirtytwo");
    // Named directly, by its own name; a name ending in DOOR.SYS is still DOOR.SYS.
    dropfile_reset_state();
    // Both files are still there, and the named one is read without a comparison of times.
    set_field(door_control.drop_file_path, dir.file("DOOR32.SYS"));
    ASSERT_TRUE(drop_file_read());
    EXPECT_EQ(door_control.drop_file_type, kDropTypeDoor32);
}

}  // namespace

namespace {

// Each drop-file type gets the rewrite of the form its reader read, with that
// form's number of lines, and the formats no BBS reads back get none: a
// rewrite picked for the wrong type would overwrite the BBS's file with
// another format's lines.
TEST_F(DropFileTest, RewriteFollowsTheTypeTheReaderSet) {
    struct Case { std::uint8_t type; bool rewritten; std::size_t lines; };
    // The line counts are those of the made lines alone. Type 6 gives 31 here because no file was
    // read whose later lines could be added.
    const Case cases[] = {{0, false, 0},  {1, false, 0},  {2, false, 0},  {3, true, 30},   {4, true, 39},
                          {5, false, 0},  {6, true, 31},  {7, true, 5},   {8, false, 0},   {10, true, 52},
                          {11, false, 0}, {12, false, 0}, {100, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        dropfile_reset_state();
        // The slots need text with a line end, because an empty slot adds no '\n' and the count
        // below would come out too low.
        for (std::size_t i = 0; i < kKeptLineCount; ++i) set_field(kept_lines[i], "kept\n");
        door_control.drop_file_type = c.type;
        // Shows that a type without a rewrite leaves the caller's string alone and does not clear
        // it.
        std::string out = "untouched";
        EXPECT_EQ(drop_file_build_rewrite(out), c.rewritten);
        if (!c.rewritten) {
            EXPECT_EQ(out, "untouched");
            continue;
        }
        EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), c.lines);
    }
}

}  // namespace
