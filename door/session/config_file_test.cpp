// Tests of the configuration reader: line rules, value forms, the weekday's
// paging hours, deferred settings, DoorDir, the custom drop file and the
// fatal messages for settings that cannot be read or a door directory that
// cannot be entered. Each test runs a whole local start-up in a temporary
// directory.
#include "door/session/config_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "door/session/startup.h"
#include "tests/support/pc_tables.h"
#include "tests/support/serial_line.h"
#include "tests/support/session_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

// The tests read the program's global state through this const reference. Writes go to
// door_control by its own name, so a setting made before start-up stands out from a result being
// checked.
const DoorControl& dc = door_control;

// DORINFO1.DEF of a local call (COM0) with the given sysop and minutes left.
std::string dorinfo(const std::string& bbs, const std::string& sysop_first, const std::string& sysop_last,
                    int minutes, const std::string& port = "COM0", const std::string& speed = "0 BAUD,N,8,1") {
    // The reader takes these lines by position, so their order and count are fixed: system name,
    // two sysop names, port, speed, a 0, two caller names, location, 1, 20 and the minutes. The
    // CALLER line here is the last name that turns up as "Alice Caller".
    return bbs + "\r\n" + sysop_first + "\r\n" + sysop_last + "\r\n" + port + "\r\n" + speed +
           "\r\n0\r\nALICE\r\nCALLER\r\nSOMEWHERE\r\n1\r\n20\r\n" + std::to_string(minutes) + "\r\n";
}

// Writes door.cfg, goes into the directory, parses the words and starts the session.
void start(SessionHarness& bench, const TempDir& dir, const std::string& config,
           const std::vector<std::string>& words = {"-L", "-USERNAME", "Test", "Caller"}) {
    // Everything door_init looks at must be in place before it is called: the file on disk, the
    // current directory, the parsed words and the hook. The default words ask for a local login. A
    // test that passes an empty list instead makes start-up look for a drop file.
    dir.write("door.cfg", config);
    // The configuration file and DORINFO1.DEF are both looked up relative to the current
    // directory, so without this step neither would be found.
    std::filesystem::current_path(dir.path());
    bench.parse(words);
    // Without the hook door_init would run, but no line of door.cfg would be read.
    door_control.config_file_hook = door_read_config;
    door_init();
}

// One configuration text and the checks to make once a whole start-up has read it. The name
// becomes part of the test's name, so it must be unique in the list and made of letters, digits or
// underscores.
struct LineCase {
    const char* name;
    std::string config;
    // Takes no arguments because the checks look only at the globals door_control and start_up,
    // and so it has to run after start().
    std::function<void()> check;
};

class ConfigLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConfigLines, SetTheFields) {
    SessionHarness bench;
    TempDir dir;
    // The harness and directory are local to the test and outlive the check below, so the session
    // is still set up when the fields are read.
    start(bench, dir, GetParam().config);
    GetParam().check();
}

// Each case starts its own session, so a field that its text does not mention is expected to hold
// its default. The generator at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigLines,
    ::testing::Values(
        LineCase{"CommentAndCase", "  node 3 ; the third line\n",
                 [] {
                     // Leading blanks, a lower-case keyword and a comment after the value are all
                     // accepted. The number is first held in start_up and has reached door_control
                     // by the end of start-up.
                     EXPECT_EQ(start_up.config_node, 3);
                     EXPECT_EQ(dc.node_number, 3);
                 }},
        LineCase{"TodaysPagingHoursOnly",
                 "ThursdayPagingHours 01:00 02:00\nWednesdayPagingHours\t09:30  21:00\n"
                 "TuesdayPagingHours 03:00 04:00\n",
                 [] {
                     // Three days are given but only Wednesday's hours may be stored, so the
                     // session's date has to be a Wednesday. Times are kept as minutes since
                     // midnight: 09:30 is 9 * 60 + 30 = 570 and 21:00 is 1260. Tabs and repeated
                     // blanks separate as well as one blank does.
                     EXPECT_EQ(dc.paging_start, 570);
                     EXPECT_EQ(dc.paging_end, 1260);
                 }},
        LineCase{"PagingTimeForms", "WednesdayPagingHours 9.15.59 ,30\n",
                 [] {
                     // A full stop divides hours from minutes like a colon, and the third part,
                     // 59, is dropped. In ",30" the hour is empty and counts as 0, which leaves 30
                     // minutes past midnight.
                     EXPECT_EQ(dc.paging_start, 9 * 60 + 15);
                     EXPECT_EQ(dc.paging_end, 30);
                 }},
        LineCase{"NoPagingLineKeepsDefaults", "ThursdayPagingHours 01:00 02:00\n",
                 [] {
                     // The line is valid but for another day, so the defaults stay: 480 is 08:00
                     // and 1320 is 22:00.
                     EXPECT_EQ(dc.paging_start, 480);
                     EXPECT_EQ(dc.paging_end, 1320);
                 }},
        LineCase{"InactivityZeroKeepsDefault", "InactivityTimeout 0\n",
                 [] { EXPECT_EQ(dc.inactivity_timeout, 200); }},
        LineCase{"InactivityNegativeKeepsDefault", "InactivityTimeout 40000\n",
                 [] { EXPECT_EQ(dc.inactivity_timeout, 200); }},
        LineCase{"InactivitySet", "InactivityTimeout 90 seconds\n", [] { EXPECT_EQ(dc.inactivity_timeout, 90); }},
        LineCase{"PortAddressPlain", "PortAddress 2F8\n", [] { EXPECT_EQ(dc.port_address, 0x2F8); }},
        LineCase{"PortAddressPrefixed", "PortAddress 0x2F8\n", [] { EXPECT_EQ(dc.port_address, 0x2F8); }},
        LineCase{"PortAddressAfterWords", "PortAddress port 3e8h\n", [] { EXPECT_EQ(dc.port_address, 0x3E8); }},
        // Reading starts at the first letter A to F as well as at a digit.
        LineCase{"PortAddressFromFirstHexLetter", "PortAddress at 3e8\n", [] { EXPECT_EQ(dc.port_address, 0xA); }},
        LineCase{"PortAddressNone", "PortAddress xyz\n", [] { EXPECT_EQ(dc.port_address, 0); }},
        LineCase{"PortAddressLetterE", "PortAddress none\n", [] { EXPECT_EQ(dc.port_address, 0xE); }},
        LineCase{"NumbersSkipWhatComesBefore", "MaximumDoorTime about -45 minutes\nPortIRQ 260\n",
                 [] {
                     // Reading skips ahead to the first digit, so the word and the minus sign are
                     // both lost and the result is 45, not -45.
                     EXPECT_EQ(dc.maximum_door_time, 45);
                     // The value is cut to its low byte and not refused: 260 - 256 = 4.
                     EXPECT_EQ(dc.port_irq, 4);
                 }},
        LineCase{"NumberWithoutDigitsIsZero", "ReceiveBuffer lots\nTransmitBuffer 70000\n",
                 [] {
                     EXPECT_EQ(dc.receive_buffer_size, 0);
                     // Only the low 16 bits are kept: 70000 - 65536 = 4464.
                     EXPECT_EQ(dc.transmit_buffer_size, 70000 & 0xFFFF);
                 }},
        LineCase{"Switches",
                 "DisableLogging\nSwappingDisable yes\nSwappingNoEMS\nNoFossil\nNoFIFO\nNoDTRDisable\n",
                 [] {
                     EXPECT_EQ(dc.log_disabled, 1);
                     EXPECT_EQ(dc.swapping_disabled, 1);
                     EXPECT_EQ(dc.swapping_no_ems, 1);
                     EXPECT_EQ(dc.no_fossil, 1);
                     EXPECT_EQ(dc.no_fifo, 1);
                     // The comparison is with the whole word and not one bit, so none of the six
                     // switches may set a further flag. The "yes" after SwappingDisable shows that
                     // text after a switch does no harm.
                     EXPECT_EQ(dc.option_flags, 0x0080);
                 }},
        LineCase{"Texts",
                 "LogFileName votes.log  \t\nSwappingDir /tmp/swap\nDisableDTR ATH0|\nPersonality Wildcat\n"
                 "SerialDevice /dev/ttyUSB0\n",
                 [] {
                     // The blanks and the tab after the name are removed; left in place they would
                     // become part of the file name.
                     EXPECT_STREQ(dc.log_file_name, "votes.log");
                     EXPECT_STREQ(dc.swapping_dir, "/tmp/swap");
                     // The bar is stored as written and is not translated while the file is read.
                     EXPECT_STREQ(dc.dtr_disable_string, "ATH0|");
                     EXPECT_STREQ(start_up.personality_name, "Wildcat");
                     EXPECT_STREQ(dc.serial_device, "/dev/ttyUSB0");
                 }},
        LineCase{"LinuxBbsLines",
                 "Connect 127.0.0.1:2323\nSocket /run/bbs/node1.sock\ntelnet\nUTF8\nLineStallTimeout 300\n",
                 [] {
                     EXPECT_EQ(dc.line_stall_timeout, 300);
                     // The colon and port number stay in the text, so the address is kept as one
                     // string here and not split by the reader.
                     EXPECT_STREQ(dc.line_connect, "127.0.0.1:2323");
                     EXPECT_STREQ(dc.line_socket_path, "/run/bbs/node1.sock");
                     EXPECT_EQ(dc.line_telnet, 1);
                     EXPECT_EQ(dc.line_utf8, 1);
                 }},
        LineCase{"LinuxBbsLinesOffByDefault", "SerialDevice /dev/ttyS1\n",
                 [] {
                     // None of these settings has a line in the file, so the checks fix their
                     // defaults: empty text and switches off.
                     EXPECT_STREQ(dc.line_connect, "");
                     EXPECT_EQ(dc.line_stall_timeout, 0);
                     EXPECT_EQ(dc.line_telnet, 0);
                     EXPECT_EQ(dc.line_utf8, 0);
                     EXPECT_EQ(dc.clear_screen_ansi, 0);
                     EXPECT_EQ(dc.international_text, 0);
                 }},
        LineCase{"ClearScreenAndInternationalText", "clearscreen ANSI\nInternationalText on\n",
                 [] {
                     // Both the keyword and its value are matched without regard to case:
                     // "clearscreen" is accepted, and so are "ANSI" here and "ansi" in the next
                     // case.
                     EXPECT_EQ(dc.clear_screen_ansi, 1);
                     EXPECT_EQ(dc.international_text, 1);
                 }},
        // A later line wins; an unknown value is the default (form feed, ASCII text).
        LineCase{"ClearScreenUnknownValueIsTheFormFeed",
                 "ClearScreen ansi\nClearScreen vt100\nInternationalText yes\nInternationalText maybe\n",
                 [] {
                     // Both settings are first switched on, so a 0 here shows that the unknown
                     // value wrote the default. Had the second line merely been skipped, the 1
                     // would have stayed.
                     EXPECT_EQ(dc.clear_screen_ansi, 0);
                     EXPECT_EQ(dc.international_text, 0);
                 }},
        LineCase{"TextsCutToTheirFields",
                 "DisableDTR " + std::string(60, 'd') + "\nPersonality " + std::string(40, 'p') + "\n",
                 [] {
                     // The two fields have different limits: 60 characters are cut to 39 and 40
                     // are cut to 32. Comparing whole strings also shows that the text ends
                     // properly at the cut.
                     EXPECT_EQ(std::string(dc.dtr_disable_string), std::string(39, 'd'));
                     EXPECT_EQ(std::string(start_up.personality_name), std::string(32, 'p'));
                 }},
        LineCase{"Colours", "ChatUserColour bright white on blue\nPopupMenuKeyColour red\n",
                 [] {
                     // The background is in the high four bits and the foreground in the low four:
                     // blue is 1 and bright white is 15, giving 0x1F. Red with no background named
                     // is 0x04, on black.
                     EXPECT_EQ(dc.chat_user_colour, 0x1F);
                     EXPECT_EQ(dc.popup_key_colour, 0x04);
                 }},
        LineCase{"LongLineContinuesAsTheNextLine",
                 "SystemName " + std::string(245, 'a') + "Node 9\n",
                 [] {
                     // "SystemName " and the 245 letters make 256 characters, and the break must
                     // fall exactly after them. One character earlier or later the next line would
                     // begin with "aNode" or "ode", and the node would not be set.
                     EXPECT_EQ(start_up.config_node, 9);
                     EXPECT_EQ(std::string(dc.system_name), std::string(39, 'a'));
                 }},
        LineCase{"DosLineEndsAndCtrlZ", "Node 6\r\nMaximumDoorTime 20\r\n\x1AMaximumDoorTime 99\r\n",
                 [] {
                     // The Ctrl-Z ends the file even though more bytes follow. A later line wins
                     // over an earlier one, so the door time would be 99 if reading went on.
                     EXPECT_EQ(start_up.config_node, 6);
                     EXPECT_EQ(dc.maximum_door_time, 20);
                 }},
        LineCase{"LoneCarriageReturnEndsTheLine", "Node 2\rMaximumDoorTime 20\n",
                 [] {
                     // The carriage return ends the Node line, and what follows it up to the line
                     // feed is thrown away. The door time therefore keeps its 0 and does not
                     // become 20.
                     EXPECT_EQ(start_up.config_node, 2);
                     EXPECT_EQ(dc.maximum_door_time, 0);
                 }},
        LineCase{"BinaryBytesAreHarmless",
                 "\xff\xfe\x01garbage\0Node 8\n\x80\x81 \x90\n;;;\n\t \nNode 5\n"s,
                 [] { EXPECT_EQ(start_up.config_node, 5); }},
        LineCase{"LockedSpeedAndPort", "LockedBPS 115200\nSerialPort 2\n",
                 [] {
                     // Both values are only held in start_up while the file is read. The speed is
                     // expected as an unsigned number above 16 bits, so it is not cut as the
                     // buffer sizes are.
                     EXPECT_EQ(start_up.locked_bps, 115200u);
                     EXPECT_EQ(start_up.forced_port, 2);
                 }},
        LineCase{"LockedSpeedZeroLocksNothing", "LockedBPS 0\n", [] { EXPECT_EQ(start_up.locked_bps, 1u); }},
        LineCase{"PageDurationIsDeferred", "PageDuration 300\n", [] { EXPECT_EQ(dc.page_duration, 300 & 0xFF); }},
        LineCase{"FifoTrigger", "FIFOTriggerSize 8\n", [] { EXPECT_EQ(dc.fifo_trigger_size, 8); }}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A colour keyword read into another keyword's field would go unseen on most screens.
TEST(ConfigFile, EachColourKeywordSetsItsOwnColourAlone) {
    struct ColourCase {
        const char* keyword;
        // A pointer to member lets one loop check any colour field, both the one that should
        // change and those that should not.
        std::uint8_t DoorControl::*field;
    };
    const ColourCase cases[] = {
        {"ChatUserColour", &DoorControl::chat_user_colour},
        {"ChatSysopColour", &DoorControl::chat_sysop_colour},
        {"FileListTitleColour", &DoorControl::filelist_title_colour},
        {"FileListNameColour", &DoorControl::filelist_name_colour},
        {"FileListSizeColour", &DoorControl::filelist_size_colour},
        {"FileListDescriptionColour", &DoorControl::filelist_description_colour},
        {"FileListOfflineColour", &DoorControl::filelist_offline_colour},
        {"PagePromptColour", &DoorControl::page_prompt_colour},
        {"PopupMenuTitleColour", &DoorControl::popup_title_colour},
        {"PopupMenuBorderColour", &DoorControl::popup_border_colour},
        {"PopupMenuTextColour", &DoorControl::popup_text_colour},
        {"PopupMenuKeyColour", &DoorControl::popup_key_colour},
        {"PopupMenuHighlightColour", &DoorControl::popup_highlight_colour},
        {"PopupMenuHighKeyColour", &DoorControl::popup_highkey_colour},
    };
    // Cyan is 3 in the high four bits and magenta is 5 in the low four. The check of the other
    // fields works only while no default equals this value, so a changed default may call for
    // another colour here.
    constexpr std::uint8_t kMagentaOnCyan = 0x35;  // no colour's default
    for (const ColourCase& c : cases) {
        // Every keyword needs a session that starts from the default colours. A field still set
        // from the previous round would be reported as changed by this keyword.
        SessionHarness bench;
        TempDir dir;
        start(bench, dir, std::string(c.keyword) + " magenta on cyan\n");
        EXPECT_EQ(dc.*c.field, kMagentaOnCyan) << c.keyword;
        // Looks for the value in the other thirteen fields, which catches a keyword that writes
        // its own field and a neighbour's too.
        for (const ColourCase& other : cases) {
            if (other.field == c.field) continue;
            EXPECT_NE(dc.*other.field, kMagentaOnCyan) << c.keyword << " set " << other.keyword;
        }
    }
}

TEST(ConfigFile, SysopAndSystemNameWinOverTheDropFile) {
    SessionHarness bench;
    TempDir dir;
    dir.write("DORINFO1.DEF", dorinfo("DROP BBS", "JOHN", "DOE", 50));
    // The empty word list makes start-up read the drop file, which gives JOHN DOE and DROP BBS.
    // The names in door.cfg are read earlier but applied later, so they replace those two.
    start(bench, dir, "SysopName Jane Roe\nSystemName The Booth BBS\n", {});
    EXPECT_EQ(dc.drop_file_type, 0);
    EXPECT_STREQ(dc.sysop_name, "Jane Roe");
    EXPECT_STREQ(dc.system_name, "The Booth BBS");
}

TEST(ConfigFile, ProgramsOwnKeywordWordsDecideBySlot) {
    SessionHarness bench;
    TempDir dir;
    // The place in the table decides what a keyword does and the word there is only its spelling.
    // It must be changed before start-up, since the file is read during door_init.
    set_field(door_control.config_keywords[0], "Knoten");
    // The hook's lambda captures nothing, so it can reach the list only if that is static. The
    // list then outlives one run of the test, which is why it is emptied next.
    static std::vector<std::pair<std::string, std::string>> unknown;
    unknown.clear();
    door_control.config_unknown_keyword_hook = [](const char* keyword, const char* value) {
        unknown.emplace_back(keyword, value);
    };
    start(bench, dir, "KNOTEN 4\nNode 7\n  myKey   some  value \t\n");
    // The replaced spelling is no longer known: "Node 7" goes to the hook and does not overwrite
    // the 4.
    EXPECT_EQ(start_up.config_node, 4);
    // Reading turns the table's words into capitals in place, so a keyword given in mixed case
    // still matches.
    EXPECT_STREQ(dc.config_keywords[0], "KNOTEN");
    EXPECT_STREQ(dc.config_keywords[1], "BBSDIR");
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[0], (std::pair<std::string, std::string>{"NODE", "7"}));
    // The hook gets the keyword in capitals and the value trimmed at both ends, with the two
    // blanks inside it kept.
    EXPECT_EQ(unknown[1], (std::pair<std::string, std::string>{"MYKEY", "some  value"}));
}

TEST(ConfigFile, DoorDirChangesDirectoryAfterTheDropFileAndBack) {
    SessionHarness bench;
    TempDir dir;
    // The file itself is not used; writing it creates the directory that DoorDir names.
    dir.write("vote/placeholder", "");
    // Written the DOS way: a drive, backslashes and a trailing backslash.
    std::string dos = "C:" + dir.path() + "/vote/";
    for (char& c : dos) if (c == '/') c = '\\';
    dir.write("DORINFO1.DEF", dorinfo("DROP BBS", "JOHN", "DOE", 50));
    start(bench, dir, "DoorDir " + dos + "\n", {});
    EXPECT_EQ(dc.drop_file_type, 0);  // read from the directory current at start
    // Only the trailing backslash is removed. The drive letter and the other backslashes are
    // stored as written and are translated only when the directory is entered.
    EXPECT_EQ(std::string(config_deferred.door_dir), dos.substr(0, dos.size() - 1));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()) / "vote");
    // The start directory is saved together with a flag, and going back clears the flag, so that
    // the return is made once.
    EXPECT_EQ(start_up.start_directory_saved, 1);
    EXPECT_EQ(std::string(start_up.start_directory), std::filesystem::path(dir.path()).string());
    config_return_to_start_directory();
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
    EXPECT_EQ(start_up.start_directory_saved, 0);
}

// A trailing separator is normally dropped, but here it is the whole path. Without it "\" would be
// empty, which means no change of directory, and "C:" would no longer name the root.
TEST(ConfigFile, DoorDirRootsKeepTheirSeparator) {
    for (const char* root : {"C:\\", "\\", "/"}) {
        SessionHarness bench;
        TempDir dir;
        start(bench, dir, std::string("DoorDir ") + root + "\n");
        EXPECT_STREQ(config_deferred.door_dir, root);
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path("/"));
    }
}

TEST(ConfigFile, CustomDropFileNamesAndMinutes) {
    SessionHarness bench;
    TempDir dir;
    // The lines of the file are matched to the CustomFileLine settings in order: the first is
    // UserFirstName, the second userlastname and the third MinutesLeft.
    dir.write("custom.txt", "JOHN\r\nSMITH-JONES\r\n45\r\n");
    start(bench, dir,
          "CustomFileName custom.txt\nCustomFileLine UserFirstName\nCustomFileLine userlastname\n"
          "CustomFileLine MinutesLeft\n",
          {});
    EXPECT_EQ(dc.drop_file_type, 9);
    // First and last name are joined with a blank and put into mixed case, with a capital after
    // the hyphen as well.
    EXPECT_STREQ(dc.user_name, "John Smith-Jones");
    EXPECT_EQ(dc.user_time_left, 45);
    // The file describes no location, security or speed, so these come from the defaults for a
    // custom drop file.
    EXPECT_STREQ(dc.user_location, "Unknown Location");
    EXPECT_EQ(dc.user_security, 1);
    EXPECT_EQ(dc.baud_rate, 0u);
}

TEST(ConfigFile, CustomDropFileFoundThroughBbsDirAndShortFile) {
    SessionHarness bench;
    TempDir dir;
    // Three lines are given for five described kinds, so Security and City find nothing to read.
    // The name in capitals also has to be matched by "custom.dat" in the configuration.
    dir.write("bbs/CUSTOM.DAT", "ignored line\n2\nyes\n");
    start(bench, dir,
          "BBSDir " + dir.path() + "/bbs\nCustomFileName custom.dat\nCustomFileLine Ignore\n"
          "CustomFileLine HoursLeft\nCustomFileLine ANSI\nCustomFileLine Security\nCustomFileLine City\n",
          {});
    EXPECT_EQ(dc.drop_file_type, 9);
    // Hours are turned into minutes: 2 * 60 = 120.
    EXPECT_EQ(dc.user_time_left, 120);
    EXPECT_EQ(dc.user_ansi, 1);
    // The file ended: the last lines changed nothing.
    EXPECT_EQ(dc.user_security, 1);
    EXPECT_STREQ(dc.user_location, "Unknown Location");
}

TEST(ConfigFile, PathLinesAreReadWholeHoweverLong) {
    SessionHarness bench;
    TempDir dir;
    // Past the 255 characters of a line and the 59 and 79 of the fields.
    const std::string deep = std::string(150, 'b') + "/" + std::string(150, 'b');
    const std::string bbs = dir.path() + "/" + deep;
    // The directories of this path are not created, because only the stored text of the setting is
    // compared.
    const std::string log = dir.path() + "/" + std::string(140, 'l') + "/" + std::string(140, 'l') + ".log";
    std::filesystem::create_directories(bbs);
    dir.write(deep + "/CUSTOM.DAT", "2\n");
    start(bench, dir,
          "BBSDir " + bbs + "\nLogFileName " + log + "\nCustomFileName custom.dat\nCustomFileLine HoursLeft\n"
          "SysopName " + std::string(300, 's') + "\n",
          {});
    // door_path takes the short field together with the whole text. Code that used the short field
    // alone would get the 59 characters checked next, which name a different directory.
    EXPECT_EQ(door_path(dc.drop_file_path, dc.drop_file_path_whole), bbs);
    EXPECT_EQ(std::string(dc.drop_file_path), bbs.substr(0, 59));
    EXPECT_EQ(door_path(dc.log_file_name, dc.log_file_name_whole), log);
    // The custom drop file was found in the whole BBSDir.
    EXPECT_EQ(dc.drop_file_type, 9);
    EXPECT_EQ(dc.user_time_left, 120);
    // Other lines keep their limit: the rest of a long one is a line of its own.
    EXPECT_EQ(std::string(dc.sysop_name), std::string(39, 's'));
}

TEST(ConfigFile, APathBeyondWhatTheSystemTakesStopsTheStartUp) {
    SessionHarness bench;
    TempDir dir;
    dir.write("door.cfg", "DoorDir /" + std::string(5000, 'd') + "\n");
    std::filesystem::current_path(dir.path());
    bench.parse({"-L", "-USERNAME", "X"});
    door_control.config_file_hook = door_read_config;
    // A fatal message ends the process, so start-up runs in a child, whose exit status and output
    // can then be examined while the tests go on.
    ChildResult child = run_in_child([] { door_init(); });
    EXPECT_EQ(child.exit_status, 0);  // errorlevels[0]: the booth sets 1, the runtime alone 0
    // The slash and 5000 letters make 5001 characters. The message gives the length of the path as
    // written, so it is counted past the limit and not cut there.
    EXPECT_NE(child.out.find("DoorDir names a path of 5001 characters; the system takes at most 4095."),
              std::string::npos)
        << child.out;
}

TEST(ConfigFile, CustomDropFileEveryKindOfLine) {
    SessionHarness bench;
    TempDir dir;
    // Twenty lines stand against twenty CustomFileLine settings below, and the two lists must stay
    // in step. Adding or removing a line in just one of them shifts every later value to the wrong
    // kind.
    dir.write("c.txt",
              "n\nY\n0\n40\nfalse\n77\nNEW YORK\n7\nSYS\nOP\nMy Very Own BBS\nt\n1:30:59\n2:30\n"
              "150\nBOBBY\n" + std::string(300, 'z') + "\n33\nno such kind\n3\n");
    start(bench, dir,
          "CustomFileName c.txt\n"
          "CustomFileLine ANSI\nCustomFileLine AVATAR\nCustomFileLine PagePausing\nCustomFileLine ScreenLength\n"
          "CustomFileLine ScreenClearing\nCustomFileLine Security\nCustomFileLine City\nCustomFileLine Node\n"
          "CustomFileLine SysopFirstName\nCustomFileLine SysopLastName\nCustomFileLine SystemName\n"
          "CustomFileLine RIP\nCustomFileLine SecondsLeft\nCustomFileLine SecondsLeft\nCustomFileLine SecondsLeft\n"
          "CustomFileLine Alias\nCustomFileLine UserName\nCustomFileLine Security\nCustomFileLine Unknown\n"
          "CustomFileLine FossilPort\n",
          {});
    EXPECT_EQ(dc.drop_file_type, 9);
    // "n", "0" and "false" all mean off, while "Y" and "t" mean on, in either case of letter.
    EXPECT_EQ(dc.user_ansi, 0);
    EXPECT_EQ(dc.user_avatar, 1);
    EXPECT_EQ(dc.user_page_pausing, 0);
    EXPECT_EQ(dc.user_screen_length, 40);
    EXPECT_EQ(dc.user_attribute & 0x02, 0);
    // Security is described twice, so 33 replaces the earlier 77. The second one comes after the
    // line of 300 letters, and so also shows that this line was consumed whole and did not spill
    // into the next setting.
    EXPECT_EQ(dc.user_security, 33);
    EXPECT_STREQ(dc.user_location, "New York");
    EXPECT_EQ(dc.node_number, 7);
    EXPECT_STREQ(dc.sysop_name, "Sys Op");
    // The system name keeps its own capitals, unlike the names of people and the city, which are
    // put into mixed case. Otherwise it would end in "Bbs".
    EXPECT_STREQ(dc.system_name, "My Very Own BBS");
    EXPECT_EQ(dc.user_rip, 1);
    // 1:30:59 gives 90, 2:30 gives 2, 150 gives 2; the file started the time at 0.
    EXPECT_EQ(dc.user_time_left, 94);
    EXPECT_STREQ(dc.user_handle, "Bobby");
    // The 300 letters are cut to the 34 the name holds, with the first made a capital.
    EXPECT_EQ(std::string(dc.user_name), std::string(1, 'Z') + std::string(33, 'z'));
    // A FossilPort number is stored as it stands, whereas a ComPort name such as COM2 is counted
    // from 0 and gives 1.
    EXPECT_EQ(dc.port_number, 3);
}

TEST(ConfigFile, CustomDropFileOnTheCallersLine) {
    SessionHarness bench;
    TempDir dir;
    // The pair stands in for the caller's connection: the door's end is passed by its descriptor
    // number. The object must live until the session checks are done, as it holds that descriptor.
    SerialTestSockets line = serial_test_socket_pair();
    dir.write("c.txt", "COM2\n115200\n");
    start(bench, dir, "CustomFileName c.txt\nCustomFileLine ComPort\nCustomFileLine ModemBPS\n",
          {"-HANDLE", std::to_string(line.door.get())});
    EXPECT_EQ(dc.drop_file_type, 9);
    EXPECT_EQ(dc.port_number, 1);
    EXPECT_EQ(dc.baud_rate, 115200u);
    EXPECT_EQ(dc.user_time_left, 60);  // a custom file's 0 becomes 60
    EXPECT_NE(dc.serial_port, nullptr);
    EXPECT_EQ(dc.serial_method, 1);
}

TEST(ConfigFile, CustomFileNameAfterLocalModeIsIgnored) {
    SessionHarness bench;
    TempDir dir;
    dir.write("custom.txt", "JOHN\n");
    start(bench, dir, "LocalMode\nCustomFileName custom.txt\nCustomFileLine UserName\n",
          {"-USERNAME", "Sam"});
    EXPECT_EQ(dc.local_login, 1);
    // The LocalMode line comes first and decides the session, so the existing custom file is not
    // used. The type is 100 for a local login instead of 9, and the name is the one from the
    // command line.
    EXPECT_EQ(dc.drop_file_type, 100);
    EXPECT_STREQ(dc.user_name, "Sam");
}

TEST(ConfigFile, MissingCustomFileFallsBackToTheDropFile) {
    SessionHarness bench;
    TempDir dir;
    dir.write("DORINFO1.DEF", dorinfo("DROP BBS", "JOHN", "DOE", 50));
    start(bench, dir, "CustomFileName nowhere.txt\nCustomFileLine UserName\n", {});
    // A custom file that cannot be found is not fatal: the search goes on to the ordinary drop
    // files and ends at DORINFO1.DEF, type 0.
    EXPECT_EQ(dc.drop_file_type, 0);
    EXPECT_STREQ(dc.user_name, "Alice Caller");
}

TEST(ConfigFile, DefaultNameMatchedWithoutCaseAndMissingIsQuiet) {
    {
        SessionHarness bench;
        TempDir dir;
        // The name is in capitals, which start() cannot provide because it writes "door.cfg"
        // itself. The second block avoids start() too, since it needs a directory with no
        // configuration file.
        dir.write("DOOR.CFG", "Node 12\n");
        std::filesystem::current_path(dir.path());
        bench.parse({"-L", "-USERNAME", "X"});
        door_control.config_file_hook = door_read_config;
        door_init();
        EXPECT_EQ(dc.node_number, 12);
    }
    {
        SessionHarness bench;
        TempDir dir;
        std::filesystem::current_path(dir.path());
        bench.parse({"-L", "-USERNAME", "X"});
        door_control.config_file_hook = door_read_config;
        door_init();
        EXPECT_EQ(start_up.session_started, 1);
        // Under the default name a missing file leaves the defaults and start-up succeeds. A file
        // named by the user or the program is treated differently and stops it.
        EXPECT_EQ(dc.node_number, 1);
    }
}

TEST(ConfigFile, DosNameFallsBackToItsLastPart) {
    SessionHarness bench;
    TempDir dir;
    // The DOS path does not exist here, so its last part, DOOR.CFG, is looked for in the current
    // directory, where it matches door.cfg without regard to case.
    start(bench, dir, "Node 11\n", {"-L", "-USERNAME", "X", "-C", "D:\\VOTE\\DOOR.CFG"});
    EXPECT_EQ(dc.node_number, 11);
}

// Refuses to open door.cfg, as for a file the node's user may not read.
int refuse_door_cfg(const char* path, int flags, mode_t mode) {
    // Only door.cfg is refused; other files still go to the real open. The refusal works for root
    // as well, whom file permissions would not stop.
    if (std::string_view(path).ends_with("door.cfg")) {
        // The message takes its cause from errno: EACCES becomes "Permission denied".
        errno = EACCES;
        return -1;
    }
    return ::open(path, flags, mode);
}

TEST(ConfigFile, SettingsThatCannotBeReadStopTheStartUpNamingFileAndCause) {
    constexpr const char* kHint = "Use the -HELP command line option for help, or -LOCAL for local mode.\n";
    struct Case {
        const char* what;
        // Prepares one failure after the directory has been entered. It must do its own parsing
        // where a case needs it, because the loop below does none.
        std::function<void(SessionHarness&, const TempDir&)> arrange;
        std::string expected;  // after the temporary directory's path is put for {dir}
    };
    const std::vector<std::string> local = {"-L", "-USERNAME", "Test", "Caller"};
    const Case cases[] = {
        {"a named file that is not there, from the command line",
         [](SessionHarness& bench, const TempDir&) { bench.parse({"-L", "-C", "missing.cfg"}); },
         "Vestibule: Unable to access configuration file.\nmissing.cfg: No such file or directory\n"s + kHint},
        {"a named file that is not there, from the program",
         [](SessionHarness&, const TempDir&) {
             set_field(door_control.program_name, "Booth");
             // No command line is parsed in this case, and the expected message carries no hint
             // about options. The program's own name takes the place of "Vestibule".
             door_control.config_file_name = "missing.cfg";
         },
         "Booth: Unable to access configuration file.\nmissing.cfg: No such file or directory\n"},
        {"door.cfg that may not be read",
         [&](SessionHarness& bench, const TempDir& dir) {
             dir.write("door.cfg", "MaximumDoorTime 5\n");
             bench.parse(local);
             // The replacement must be gone before the next case, which needs the real open to
             // arrive at "Is a directory".
             pc_sys.open = refuse_door_cfg;
         },
         "Vestibule: Unable to access configuration file.\ndoor.cfg: Permission denied\n"s + kHint},
        {"door.cfg that is a directory",
         [&](SessionHarness& bench, const TempDir& dir) {
             // Writing a file beneath door.cfg makes door.cfg a directory. On Linux such a
             // directory can be opened for reading, and it is the read that then fails.
             dir.write("door.cfg/placeholder", "");
             bench.parse(local);
         },
         "Vestibule: Unable to access configuration file.\ndoor.cfg: Is a directory\n"s + kHint},
        {"a DoorDir that does not exist",
         [&](SessionHarness& bench, const TempDir& dir) {
             dir.write("door.cfg", "DoorDir " + dir.path() + "/nowhere\n");
             bench.parse(local);
         },
         "Vestibule: Unable to change to the door directory.\n{dir}/nowhere: No such file or directory\n"s + kHint},
        {"a DoorDir that is a file",
         [&](SessionHarness& bench, const TempDir& dir) {
             // An ordinary file where a directory is needed gives "Not a directory", a different
             // cause from the missing path in the case before.
             dir.write("vota", "");
             dir.write("door.cfg", "DoorDir " + dir.path() + "/vota\n");
             bench.parse(local);
         },
         "Vestibule: Unable to change to the door directory.\n{dir}/vota: Not a directory\n"s + kHint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionHarness bench;
        TempDir dir;
        std::filesystem::current_path(dir.path());
        // 9 differs from the values 0 and 1 in use elsewhere, so the exit status shows that
        // errorlevels[0] was really consulted.
        door_control.errorlevels[0] = 9;
        c.arrange(bench, dir);
        door_control.config_file_hook = door_read_config;
        ChildResult child = run_in_child([] { door_init(); });
        EXPECT_EQ(child.exit_status, 9);
        std::string expected = c.expected;
        // The temporary path is known only at run time, so it is put in here. Cases without the
        // mark are left as they are.
        if (std::size_t at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.path());
        // The whole output is compared, so a second message or a missing line end fails the case
        // as well.
        EXPECT_EQ(child.out, expected);
    }
}

TEST(ConfigFile, AnEmptyDoorDirLeavesTheDoorWhereItStarted) {
    SessionHarness bench;
    TempDir dir;
    // The keyword has no value, which counts as no door directory: nothing is entered and no fatal
    // message is raised.
    start(bench, dir, "DoorDir\n");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
}

}  // namespace
