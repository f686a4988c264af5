// Tests of session start-up: the two passes, node selection, the local
// session, precedence of command line, configuration file and drop file,
// the defaults of the final set-up, and the fatal start-up messages.
#include "door/session/startup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "door/local/console.h"
#include "door/local/keyboard.h"
#include "door/local/status_line.h"
#include "door/pc/pc_screen.h"
#include "door/session/config_file.h"
#include "door/serial/line_filter.h"
#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"
#include "door/session/drop_file.h"
#include "door/session/program_options.h"
#include "tests/support/pc_tables.h"
#include "tests/support/serial_line.h"
#include "tests/support/local_console.h"
#include "tests/support/session_harness.h"
#include "tests/support/temp_dir.h"

namespace {

// A const view of the global: results are read through dc, while settings are written through
// door_control, so an assertion cannot change the state it checks.
const DoorControl& dc = door_control;

// DORINFO<n>.DEF lines for a caller.
std::string dorinfo(const std::string& bbs, const std::string& port, const std::string& speed, int minutes) {
    // The first line comes back as system_name and the last as the minutes left before
    // MaximumDoorTime is applied. COM0 as the port gives a local session, so a test using it needs
    // no line to open.
    return bbs + "\r\nJOHN\r\nDOE\r\n" + port + "\r\n" + speed +
           "\r\n0\r\nALICE\r\nCALLER\r\nSOMEWHERE\r\n1\r\n20\r\n" + std::to_string(minutes) + "\r\n";
}

// Goes into dir, parses the words, installs the configuration reader and starts.
void start(SessionHarness& bench, const TempDir& dir, const std::vector<std::string>& words,
           const std::string* config = nullptr) {
    // A null config leaves the directory without a door.cfg, while an empty string writes an empty
    // one.
    if (config != nullptr) dir.write("door.cfg", *config);
    // The tests pass no directory, so door.cfg and the drop files are found through the current
    // directory, which must be changed before door_init runs.
    std::filesystem::current_path(dir.path());
    // Parsing has to come before door_init, whose first pass copies the speed and port it finds in
    // door_control into locked_bps and forced_port.
    bench.parse(words);
    // With this hook set, door_init returns right after calling it, and the second pass is run by
    // the reader.
    door_control.config_file_hook = door_read_config;
    door_init();
}

TEST(Startup, TaskWinsOverTheCommandLineAndPicksTheNodesDorinfo) {
    SessionHarness bench;
    TempDir dir;
    bench.set_env("TASK", "3");
    dir.write("DORINFO1.DEF", dorinfo("FIRST BBS", "COM0", "0 BAUD", 30));
    dir.write("DORINFO3.DEF", dorinfo("THIRD BBS", "COM0", "0 BAUD", 30));
    std::string config = "Node 4\n";
    start(bench, dir, {"-NODE", "5"}, &config);
    EXPECT_EQ(dc.node_number, 3);
    // The name shows which file was read. The node must be settled before find_caller reads the
    // drop file, or the choice of DORINFO3.DEF could not follow TASK.
    EXPECT_STREQ(dc.system_name, "THIRD BBS");
}

TEST(Startup, NodeFromConfigThenCommandLineThenOne) {
    struct Case {
        std::string task;
        std::string config;
        std::vector<std::string> words;
        int node;
    };
    // The first case sets door.cfg against the command line and door.cfg wins. Without a Node line
    // config_node stays -1 and the command line's 5 is kept; with neither, the node ends as 1.
    // "junk" has no leading digit, so decimal gives 0, which is no usable node, and the choice
    // falls through to 6. A user name is given throughout because the log-in dialogue would
    // otherwise wait for a key.
    for (const Case& c : {Case{"", "Node 4\n", {"-L", "-USERNAME", "X", "-N", "5"}, 4},
                          Case{"", "", {"-L", "-USERNAME", "X", "-N", "5"}, 5},
                          Case{"", "", {"-L", "-USERNAME", "X"}, 1},
                          Case{"junk", "", {"-L", "-USERNAME", "X", "-N", "6"}, 6}}) {
        SessionHarness bench;
        TempDir dir;
        if (!c.task.empty()) bench.set_env("TASK", c.task);
        start(bench, dir, c.words, &c.config);
        EXPECT_EQ(dc.node_number, c.node) << c.config;
    }
}

TEST(Startup, LocalWithoutUserNameOffersTheSysopsName) {
    struct Case {
        std::string config;
        const char* offered;
    };
    for (const Case& c : {Case{"", "Sysop"}, Case{"SysopName Jane Roe\n", "Jane Roe"}}) {
        SessionHarness bench;
        TempDir dir;
        // Keys left by an earlier test would be read by the dialogue ahead of the one meant for
        // it.
        console_key_clear_injected();
        // The low byte is 13, on which console_edit_field returns. No printable key comes before
        // it, so the prefilled name is not replaced.
        console_key_inject(0x1C0D);  // Enter accepts the name offered
        start(bench, dir, {"-LOCAL"}, &c.config);
        // settle_names fills an empty user_name before the dialogue opens: from the configured
        // SysopName if one was given, else from sysop_name, which itself has just defaulted to
        // "Sysop".
        EXPECT_STREQ(dc.user_name, c.offered);
        std::uint16_t left_over = 0;
        // The name alone would not prove that the dialogue ran, since settle_names has already
        // stored it. An Enter key that has been used up does.
        EXPECT_FALSE(console_key_poll(&left_over)) << "the dialogue did not read the Enter key";
        EXPECT_EQ(start_up.local_prompt_wanted, 0);  // shown once
        EXPECT_EQ(dc.drop_file_type, 100);
        EXPECT_EQ(dc.baud_rate, 0u);
        console_key_clear_injected();
    }
}

TEST(Startup, LocalWithUserNameSkipsTheDialogueAndSetsTheLocation) {
    struct Case {
        std::vector<std::string> words;
        std::string config;
        const char* location;
    };
    // local_set_up writes user_location on all its branches, so the text of -LOCATION is replaced.
    // The configured system name is tried first, then system_name as -BBSNAME left it, then the
    // fixed text; the third case has both names and takes the configured one.
    for (const Case& c : {Case{{"-L", "-USERNAME", "Bob", "-LOCATION", "Here"}, "", "Unknown Location"},
                          Case{{"-L", "-USERNAME", "Bob", "-BBSNAME", "My", "BBS"}, "", "My BBS"},
                          Case{{"-L", "-USERNAME", "Bob", "-BBSNAME", "My", "BBS"}, "SystemName Cfg BBS\n", "Cfg BBS"}}) {
        SessionHarness bench;
        TempDir dir;
        start(bench, dir, c.words, &c.config);
        EXPECT_STREQ(dc.user_name, "Bob");
        EXPECT_STREQ(dc.user_location, c.location);
        // local_set_up leaves these two fields alone once a command line has been parsed, so here
        // the values come from other code, unlike in the next test.
        EXPECT_EQ(dc.user_ansi, 1);
        EXPECT_EQ(dc.user_time_left, 60);
    }
}

TEST(Startup, LocalWithoutCommandLineGetsAnsiAndAnHour) {
    SessionHarness bench;
    TempDir dir;
    std::filesystem::current_path(dir.path());
    door_control.local_login = 1;
    set_field(door_control.user_name, "Pat");
    // The 5 must not survive: no command line was parsed, so local_set_up puts 60 in its place.
    // There is no configuration hook either, so this one door_init call runs both passes.
    door_control.user_time_left = 5;
    door_init();
    EXPECT_EQ(dc.user_ansi, 1);
    EXPECT_EQ(dc.user_time_left, 60);
}

TEST(Startup, MaximumDoorTimeWithholdsTheRest) {
    struct Case {
        int maximum;
        int left;
        int withheld;
    };
    // A limit counts from 1 to 1440 and only when it is below the time left. With 90 minutes left,
    // 30 withholds 90 - 30 = 60; 0 and 1441 are out of range, so 0 means no limit rather than no
    // time; 120 is in range but above 90.
    for (const Case& c : {Case{30, 30, 60}, Case{0, 90, 0}, Case{1441, 90, 0}, Case{120, 90, 0}}) {
        SessionHarness bench;
        TempDir dir;
        dir.write("DORINFO1.DEF", dorinfo("BBS", "COM0", "0 BAUD", 90));
        std::string config = "MaximumDoorTime " + std::to_string(c.maximum) + "\n";
        start(bench, dir, {}, &config);
        EXPECT_EQ(dc.user_time_left, c.left) << c.maximum;
        EXPECT_EQ(dc.time_withheld, c.withheld) << c.maximum;
        // limit_door_time stores this value before it cuts user_time_left, so it is 90 even in the
        // case that leaves 30.
        EXPECT_EQ(start_up.time_left_at_start, 90);
    }
}

TEST(Startup, LockedSpeedReplacesTheDropFilesAndKeepsItForExit) {
    SessionHarness bench;
    TempDir dir;
    SerialTestSockets line = serial_test_socket_pair();
    // The drop file says 2400 and door.cfg 19200, so the two speeds can be told apart in the
    // fields checked below.
    dir.write("DORINFO1.DEF", dorinfo("BBS", "COM1", "2400 BAUD,N,8,1", 30));
    std::string config = "LockedBPS 19200\n";
    // The descriptor is one end of a real socket pair, which lets the port open without using the
    // test's own standard input and output.
    start(bench, dir, {"-HANDLE", std::to_string(line.door.get())}, &config);
    EXPECT_EQ(dc.baud_rate, 19200u);
    // settle_line_speed saves the drop file's speed before it overwrites baud_rate; in the other
    // order 2400 would be lost for the exit.
    EXPECT_EQ(start_up.saved_baud_rate, 2400u);
    // final_set_up copies baud_rate here when connect_rate is still 0, and does so after the
    // locked speed has been put in place.
    EXPECT_EQ(dc.connect_rate, 19200u);
    ASSERT_NE(dc.serial_port, nullptr);
    // A line handed over as a descriptor reports method 1, whereas door_line_on_standard_io takes
    // 2 for a device the door opened itself.
    EXPECT_EQ(dc.serial_method, 1);
}

TEST(Startup, NoPortInTheDropFileIsLocalEvenWithALockedSpeed) {
    SessionHarness bench;
    TempDir dir;
    // The speed is not 0 on purpose: the missing port alone has to make the session local.
    dir.write("DORINFO1.DEF", dorinfo("BBS", "COM0", "2400 BAUD,N,8,1", 30));
    std::string config = "LockedBPS 19200\n";
    start(bench, dir, {}, &config);
    // settle_line_speed sets baud_rate to 0 as its last step, when forced_port is -1 and the drop
    // file's port is negative. Any locked speed put in just before is wiped by it.
    EXPECT_EQ(dc.baud_rate, 0u);
    EXPECT_EQ(dc.serial_port, nullptr);
}

TEST(Startup, CommandLineSpeedAndPortWithoutDropFileGiveARemoteSession) {
    SessionHarness bench;
    TempDir dir;
    SerialTestSockets line = serial_test_socket_pair();
    // The directory has no drop file, so drop_file_read fails and the type becomes 100.
    // find_caller goes on just because the command line gave both a speed and a port; the fatal
    // cases further down give one of the two.
    start(bench, dir,
          {"-BPS", "2400", "-PORT", "1", "-HANDLE", std::to_string(line.door.get()), "-USERNAME", "Remote", "Caller"});
    EXPECT_EQ(dc.drop_file_type, 100);
    EXPECT_EQ(dc.baud_rate, 2400u);
    EXPECT_EQ(dc.port_number, 1);
    EXPECT_STREQ(dc.user_name, "Remote Caller");
    ASSERT_NE(dc.serial_port, nullptr);
    // The first pass keeps the command line's port and speed before a drop file is read.
    // set_port_line and settle_line_speed apply them again later, so a drop file's values do not
    // displace them.
    EXPECT_EQ(start_up.forced_port, 1);
    EXPECT_EQ(start_up.locked_bps, 2400u);
    // The harness has no terminal: a remote session without one runs as silent.
    EXPECT_EQ(dc.silent_mode, 1);
}

TEST(Startup, Door32HandleWithTelnetAndUtf8Lines) {
    SessionHarness bench;
    TempDir dir;
    // The pair must exist before the drop file is written, because the file names the descriptor's
    // number.
    SerialTestSockets line = serial_test_socket_pair();
    // An AVATAR caller on a raw telnet socket named on line 2.
    dir.write("DOOR32.SYS", "2\n" + std::to_string(line.door.get()) +
                                "\n38400\nMagicka\n3\nAlice Caller\nAlice\n20\n30\n2\n1\n");
    // No -HANDLE is given, so the descriptor has to come from the drop file.
    // close_inherited_descriptors must spare it too, or the line would be closed before
    // open_caller_line gets to it.
    start(bench, dir, {"-TELNET", "-UTF8"});
    EXPECT_EQ(dc.drop_file_type, kDropTypeDoor32);
    ASSERT_NE(dc.serial_port, nullptr);
    EXPECT_EQ(dc.serial_port->handle, line.door.get());
    // set_port_line creates a filter when either option is on; the two checks after this one show
    // that both reached it.
    ASSERT_NE(dc.serial_port->filter, nullptr);
    EXPECT_NE(dc.serial_port->filter->telnet, nullptr);
    EXPECT_TRUE(dc.serial_port->filter->utf8);
    EXPECT_EQ(dc.user_avatar, 0);  // its binary arguments cannot pass a UTF-8 line
    // The UTF-8 rule takes away AVATAR alone; ANSI from the same drop file line stays.
    EXPECT_EQ(dc.user_ansi, 1);
}

TEST(Startup, PlainLineHasNoFilter) {
    SessionHarness bench;
    TempDir dir;
    SerialTestSockets line = serial_test_socket_pair();
    dir.write("DOOR32.SYS", "2\n" + std::to_string(line.door.get()) +
                                "\n38400\nBBS\n3\nAlice Caller\nAlice\n20\n30\n2\n1\n");
    start(bench, dir, {});
    ASSERT_NE(dc.serial_port, nullptr);
    EXPECT_EQ(dc.serial_port->filter, nullptr);
    // Apart from the system's name, this is the drop file of the test before, and here AVATAR
    // stays on. The 0 there therefore comes from the UTF-8 rule in final_set_up and not from the
    // reader.
    EXPECT_EQ(dc.user_avatar, 1);
}

TEST(Startup, SecondCallDuringTheSessionDoesNothing) {
    SessionHarness bench;
    TempDir dir;
    start(bench, dir, {"-L", "-USERNAME", "X"});
    // These stand for changes a program makes while the session runs. session_started is still 1,
    // so door_init returns at its guard; a repeated second pass would restore the default text and
    // set paging_start back to 480.
    door_control.user_time_left = 7;
    door_control.text_time_up = "mine";
    door_control.paging_start = 1;
    door_init();
    EXPECT_EQ(dc.user_time_left, 7);
    EXPECT_STREQ(dc.text_time_up, "mine");
    EXPECT_EQ(dc.paging_start, 1);
}

TEST(Startup, FinalSetUpDefaults) {
    SessionHarness bench;
    TempDir dir;
    door_control.chat_user_colour = 0x1E;  // set before start-up: kept
    // Texts behave unlike colours: set_default_texts assigns them without looking, so a program's
    // own wording has to be set after door_init returns.
    door_control.text_time_up = "replaced at start-up";
    // fill_empty_slots skips a slot that already holds a word, so a program can rename single
    // keywords before start-up and still get the built-in ones around them.
    set_field(door_control.config_keywords[3], "LogName");
    set_field(door_control.colour_names[0], "SCHWARZ");
    start(bench, dir, {"-L", "-USERNAME", "X"});
    EXPECT_STREQ(dc.program_name, "Vestibule");
    EXPECT_STREQ(dc.sysop_name, "Sysop");
    EXPECT_EQ(dc.chat_user_colour, 0x1E);
    EXPECT_EQ(dc.chat_sysop_colour, 0x0C);
    EXPECT_EQ(dc.popup_title_colour, 0x74);
    EXPECT_EQ(dc.popup_highkey_colour, 0x0F);
    // No door.cfg here, so the tables keep their spelling.
    EXPECT_STREQ(dc.config_keywords[3], "LogName");
    // Index 48 is the last of 49 keywords, as 24 is of 25 and 11 of 12 below, so these checks show
    // the tables filled to their ends.
    EXPECT_STREQ(dc.config_keywords[48], "NoDTRDisable");
    EXPECT_STREQ(dc.custom_line_keywords[24], "RIP");
    EXPECT_STREQ(dc.colour_names[0], "SCHWARZ");
    EXPECT_STREQ(dc.colour_names[11], "FLASHING");
    EXPECT_STREQ(dc.text_time_up, "\n\rSorry, you have used up of your time for this session.\n\r\n\r");
    EXPECT_EQ(std::string(dc.program_name_text).size(), 80u);
    // 69 blanks and the 11 characters of "[Node:     " make up the 80 columns of the row.
    EXPECT_EQ(std::string(dc.text_status_node), std::string(69, ' ') + "[Node:     ");
    // set_default_texts writes three keys and no terminator, so the comparison is limited to three
    // characters.
    EXPECT_EQ(std::string(dc.continue_keys, 3), "yn=");
    EXPECT_STREQ(dc.month_names[11], "Dec");
    EXPECT_STREQ(dc.dtr_disable_string, "~+++~  AT&D0|  ATO|");
    EXPECT_EQ(dc.colour_code_char, '`');
    EXPECT_EQ(dc.page_setting, 2);
    EXPECT_EQ(dc.paging_start, 480);
    EXPECT_EQ(dc.paging_end, 1320);
    EXPECT_EQ(dc.inactivity_timeout, 200);
    EXPECT_EQ(dc.inactivity_warning, 10);
    EXPECT_EQ(dc.current_attribute, -1);
    EXPECT_EQ(dc.clear_screen_allowed, 1);
    EXPECT_EQ(dc.clear_local_on_exit, 1);
    EXPECT_EQ(dc.user_keyboard_on, 1);
    EXPECT_EQ(dc.user_attribute, 6);
    EXPECT_EQ(dc.user_screen_length, 23);
    EXPECT_EQ(dc.user_page_pausing, 1);
    EXPECT_EQ(dc.page_duration, 15);
    EXPECT_STREQ(dc.log_file_name, "DOOR.LOG");
    EXPECT_EQ(dc.log_texts[0] != nullptr, true);
    // second_pass takes this from pc_time; the exact number can be expected because the harness
    // fixes the clock.
    EXPECT_EQ(start_up.session_start_time, 1'704'283'200u);
    EXPECT_EQ(start_up.session_started, 1);
    ConsoleInfo info{};
    console_get_info(&info);
    // The window ends at row 23, so door output scrolls above row 24, where the status line is
    // drawn.
    EXPECT_EQ(info.window_bottom, 23);
}

TEST(Startup, HooksRunInTheirPlaces) {
    SessionHarness bench;
    TempDir dir;
    // Static storage lets the hooks below use the list without capturing it. It also outlives the
    // test, hence the clear before use when tests are repeated.
    static std::vector<std::string> calls;
    calls.clear();
    // Recording the first keyword proves the order: "Node" can be there only if the tables were
    // filled before the hook ran.
    door_control.personality_setup_hook = [] { calls.push_back("personality:" + std::string(dc.config_keywords[0])); };
    door_control.log_open_hook = [] { calls.push_back("log:" + std::string(dc.log_file_name)); };
    door_control.no_drop_file_hook = [] {
        // Moving the type away from 100 is what lets start-up continue. The command line names
        // neither speed nor port, so a hook that left it at 100 would end in the fatal drop file
        // message.
        calls.push_back("no drop file");
        door_control.drop_file_type = 5;  // the hook supplied the caller
    };
    start(bench, dir, {"-USERNAME", "Hooked"});
    // An assertion that stops the test, since the three lines after it index the list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "personality:Node");
    EXPECT_EQ(calls[1], "no drop file");
    // The log name is already in place when the hook sees it, because log_fill_defaults runs
    // before log_open.
    EXPECT_EQ(calls[2], "log:DOOR.LOG");
    EXPECT_EQ(dc.drop_file_type, 5);
}

TEST(Startup, ExitHandlerRegisteredOncePerProcess) {
    SessionHarness bench;
    TempDir dir;
    start(bench, dir, {"-L", "-USERNAME", "X"});
    // door_init does nothing while session_started is set, so the first session has to be ended
    // before a second can start in the same process.
    bench.tear_down_session();
    door_init();
    EXPECT_EQ(start_up.session_started, 1);
    // The process may have registered it in an earlier test already.
    EXPECT_LE(bench.exit_handler_registrations(), 1);
    // final_set_up clears this flag once it has registered the handler, and later sessions skip
    // the registration.
    EXPECT_EQ(start_up.exit_handler_pending, 0);
}

TEST(Startup, WithheldTimeIsNotCarriedIntoTheNextSession) {
    SessionHarness bench;
    TempDir dir;
    // The first session has to withhold something for the test to mean anything: 90 - 30 = 60
    // minutes.
    start(bench, dir, {"-L", "-USERNAME", "X", "-MAXTIME", "30", "-TIMELEFT", "90"});
    EXPECT_EQ(dc.time_withheld, 60);
    bench.tear_down_session();
    // Without a limit the second session never assigns a withheld amount. The 0 then comes from
    // the reset at the top of limit_door_time; without that, the old 60 would be given back a
    // second time.
    door_control.maximum_door_time = 0;
    door_init();
    EXPECT_EQ(dc.time_withheld, 0);
}

// The characters of status row 24 on the console.
std::string status_row() {
    // A cell takes two bytes with the character first. Row 24 has index 23, so its characters run
    // from offset (23 * 80 + 0) * 2 = 3680 to (23 * 80 + 79) * 2 = 3838.
    const std::uint8_t* cells = console_cells();
    std::string row;
    for (int column = 0; column < 80; ++column) row += static_cast<char>(cells[(23 * 80 + column) * 2]);
    return row;
}

// The remote flag does double duty: it decides whether the case passes -HANDLE and is the answer
// expected from door_remote_session.
struct SpeedCase {
    const char* name;
    const char* file;
    std::string text;
    bool remote;
    const char* shown;
};

TEST(StartupStatusLine, ShowsTheSessionsSpeedFromTheFirstDrawing) {
    // The file names COM0 and still carries the speed 38400, so a status line that trusted the
    // file would show that instead of 0.
    const std::string door_sys_com0 =
        "COM0:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nAnn Caller\r\nTown\r\n1\r\n2\r\n"
        "pw\r\n50\r\n1\r\n01/01/24\r\n3600\r\n60\r\nGR\r\n23\r\nN\r\n\r\n\r\n01/01/99\r\n1\r\nY\r\n"
        "0\r\n0\r\n0\r\n999\r\n";
    const SpeedCase cases[] = {
        {"a remote DORINFO caller", "DORINFO1.DEF", dorinfo("BBS", "COM1", "19200 BAUD,N,8,1", 30), true,
         "at 19200 BPS"},
        {"a local DORINFO session", "DORINFO1.DEF", dorinfo("BBS", "COM0", "19200 BAUD,N,8,1", 30), false,
         "at 0 BPS"},
        {"a local DOOR.SYS session", "DOOR.SYS", door_sys_com0, false, "at 0 BPS"},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness bench;
        TempDir dir;
        SerialTestSockets line = serial_test_socket_pair();
        dir.write(c.file, c.text);
        std::vector<std::string> words;
        if (c.remote) words = {"-HANDLE", std::to_string(line.door.get())};
        start(bench, dir, words);
        EXPECT_EQ(door_remote_session(), c.remote);
        // The row is read straight after door_init, so connect_rate must have been settled before
        // status_line_start drew it. The leading "at " matters: "0 BPS" alone would also match the
        // end of "19200 BPS".
        EXPECT_NE(status_row().find(c.shown), std::string::npos) << status_row();
        // Locals are destroyed in reverse order, so the sockets would close before the harness.
        // Ending the session here happens while its line is still open.
        bench.tear_down_session();
    }
}

TEST(StartupStatusLine, ACustomDropFilesSpeedIsShown) {
    SessionHarness bench;
    TempDir dir;
    SerialTestSockets line = serial_test_socket_pair();
    // The file's lines match the CustomFileLine entries in order: 1 is the ComPort, 19200 the
    // ModemBPS and the last the UserName.
    dir.write("custom.txt", "1\n19200\nAnn Caller\n");
    const std::string config =
        "CustomFileName custom.txt\nCustomFileLine ComPort\nCustomFileLine ModemBPS\nCustomFileLine UserName\n";
    start(bench, dir, {"-HANDLE", std::to_string(line.door.get())}, &config);
    EXPECT_NE(status_row().find("at 19200 BPS"), std::string::npos) << status_row();
}

TEST(StartupStatusLine, PagingHoursFromTheConfigurationShowAtOnce) {
    SessionHarness bench;  // Wednesday, 12:00
    TempDir dir;
    dir.write("DORINFO1.DEF", dorinfo("BBS", "COM0", "0 BAUD", 30));
    // The harness clock stands at noon, outside 13:00 to 14:00. set_default_settings stores fixed
    // paging hours in every session, so the configured ones have to take effect past those
    // defaults by the first drawing.
    const std::string config = "Personality REMOTEACCESS\nWednesdayPagingHours 13:00 14:00\n";
    // The first pass calls this hook before the configuration reader, so it must be in place
    // before start.
    door_control.personality_setup_hook = personality_setup;
    start(bench, dir, {}, &config);
    // Offset 59 with length 10 covers screen columns 60 to 69.
    EXPECT_EQ(status_row().substr(59, 10), "(PAGE OFF)") << status_row();
}

struct LineOnStdioCase {
    const char* name;
    std::uint32_t baud;
    std::uint8_t method;
    bool handle_given;
    bool no_fossil;
    const char* device;
    bool on_stdio;
};

TEST(StartupLine, TheCallersLineIsStandardIoUnlessAHandleOrADeviceNamesAnother) {
    // The rows with method 0 stand for calls made before open_port has stored the method. Until
    // then NoFossil or a configured device name is what shows that the line is a device.
    const LineOnStdioCase cases[] = {
        {"local", 0, 0, false, false, "", false},
        {"remote on stdin/stdout", 38400, 1, false, false, "", true},
        {"remote, method not chosen yet", 38400, 0, false, false, "", true},
        {"remote over -HANDLE", 38400, 1, true, false, "", false},
        {"remote on a serial device", 38400, 2, false, false, "", false},
        {"remote with NoFossil", 38400, 0, false, true, "", false},
        {"remote with SerialDevice", 38400, 0, false, false, "/dev/ttyUSB0", false},
    };
    // No harness is used here, so the globals are saved and put back by hand. The loop has to keep
    // to EXPECT checks, since a failing ASSERT would return before the restore.
    const DoorControl saved = door_control;
    const std::uint8_t saved_handle = start_up.command_line_handle_given;
    for (const LineOnStdioCase& c : cases) {
        door_control.baud_rate = c.baud;
        door_control.serial_method = c.method;
        door_control.no_fossil = c.no_fossil ? 1 : 0;
        set_field(door_control.serial_device, c.device);
        start_up.command_line_handle_given = c.handle_given ? 1 : 0;
        EXPECT_EQ(door_line_on_standard_io(), c.on_stdio) << c.name;
    }
    door_control = saved;
    start_up.command_line_handle_given = saved_handle;
}

// An unused command line is not the same as an empty one: the hint depends on whether parsing took
// place, so use_command_line says whether to parse at all.
struct FatalCase {
    const char* name;
    std::vector<std::string> words;
    bool use_command_line;
    std::string expected;
};

class StartupFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(StartupFatal, PrintsTheMessageAndEndsWithTheFirstErrorlevel) {
    SessionHarness bench;
    TempDir dir;
    std::filesystem::current_path(dir.path());
    // A value other than the usual 0 or 1 shows that the exit status really comes from
    // errorlevels[0].
    door_control.errorlevels[0] = 3;
    if (GetParam().use_command_line) bench.parse(GetParam().words);
    door_control.config_file_hook = door_read_config;
    // The fatal path ends its process, so it runs in a child; otherwise it would take the test
    // program with it.
    ChildResult child = run_in_child([] { door_init(); });
    EXPECT_EQ(child.exit_status, 3);
    EXPECT_EQ(child.out, GetParam().expected);
}

// Speed and port must both be on the command line to do without a drop file, so the last two cases
// give one each and still fail.
INSTANTIATE_TEST_SUITE_P(
    Messages, StartupFatal,
    ::testing::Values(
        FatalCase{"NoDropFileWithHint", {"-USERNAME", "X"}, true,
                  "Vestibule: Unable to read door information (drop) file.\n"
                  "Use the -HELP command line option for help, or -LOCAL for local mode.\n"},
        FatalCase{"NoDropFileWithoutCommandLine", {}, false,
                  "Vestibule: Unable to read door information (drop) file.\n"},
        FatalCase{"SpeedWithoutPortIsNotEnough", {"-B", "2400"}, true,
                  "Vestibule: Unable to read door information (drop) file.\n"
                  "Use the -HELP command line option for help, or -LOCAL for local mode.\n"},
        FatalCase{"PortWithoutSpeedIsNotEnough", {"-P", "COM1"}, true,
                  "Vestibule: Unable to read door information (drop) file.\n"
                  "Use the -HELP command line option for help, or -LOCAL for local mode.\n"}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

TEST(StartupFatalMessage, MessageWithItsOwnLineEndIsFollowedByAnEmptyLine) {
    SessionHarness bench;
    // A name other than the default shows that the prefix is taken from program_name.
    set_field(door_control.program_name, "Votaria");
    door_control.errorlevels[0] = 0;
    // Even an empty command line counts as parsed, which is why the hint is expected at the end.
    bench.parse({});
    // This message already ends in a line feed and door_fatal_start_up adds another, which gives
    // the empty line before the hint.
    ChildResult child = run_in_child([] { door_fatal_start_up(kFatalNoSerialMethod); });
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.out,
              "Votaria: No method of accessing serial port, cannot continue.\n\n"
              "Use the -HELP command line option for help, or -LOCAL for local mode.\n");
}

// Standard output 1 a terminal or not, and what the command line says of the line.
int terminal_on_1(int fd) { return fd == 1 ? 1 : 0; }

TEST(StartupFatalMessage, StandardErrorTooWhereTheSysopWouldNotSeeIt) {
    struct Case {
        const char* what;
        bool stdout_terminal;
        std::vector<std::string> words;
        bool to_stderr;
    };
    // The copy goes to standard error when standard output is no terminal or may be the caller's
    // line. The third case names no line at all, so it may be. In the last, the 5 need not be
    // open: no port is opened here, and the given handle alone rules standard output out.
    const Case cases[] = {
        {"standard output a pipe", false, {"-L"}, true},
        {"a local session on the sysop's terminal", true, {"-L"}, false},
        {"a remote session whose line may be standard output", true, {}, true},
        {"a remote session on a -HANDLE line", true, {"-HANDLE", "5"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionHarness bench;
        PcSysOverride restore;
        // The child's output is captured, so a terminal on descriptor 1 has to be pretended.
        if (c.stdout_terminal) pc_sys.isatty = terminal_on_1;
        set_field(door_control.program_name, "Vestibule");
        door_control.errorlevels[0] = 1;
        bench.parse(c.words);
        TempDir dir;
        const std::string err_path = dir.file("stderr");
        ChildResult child = run_in_child([&] {
            // Standard error gets a file of its own. If descriptors 1 and 2 were the same open
            // file, the second copy would be left out and the test could not see it.
            const int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            door_fatal_start_up(kFatalNoDropFile);
        });
        EXPECT_EQ(child.exit_status, 1);
        const std::string message = "Vestibule: Unable to read door information (drop) file.\n"
                                    "Use the -HELP command line option for help, or -LOCAL for local mode.\n";
        EXPECT_EQ(child.out, message);
        EXPECT_EQ(dir.read("stderr"), c.to_stderr ? message : "");
    }
}

TEST(StartupFatalMessage, UnusableLineIsFatal) {
    SessionHarness bench;
    TempDir dir;
    std::filesystem::current_path(dir.path());
    // A descriptor that is not open cannot be the caller's line.
    bench.parse({"-B", "2400", "-P", "1", "-HANDLE", "999", "-USERNAME", "X"});
    door_control.config_file_hook = door_read_config;
    ChildResult child = run_in_child([] { door_init(); });
    // errorlevels[0] was not set in this test, so a fatal exit also ends with 0 and the message
    // has to prove the failure.
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.out.rfind("Vestibule: ", 0), 0u) << child.out;
    // Several of the serial port messages end this way; the test does not depend on which step
    // turned the descriptor down.
    EXPECT_NE(child.out.find("cannot continue."), std::string::npos) << child.out;
}

// Refuses to open the serial device as for a node without the dialout group.
int refuse_device(const char* path, int flags, mode_t mode) {
    // Other paths go through to the real open, so the rest of start-up still works. errno is set
    // as a failed open would set it, because the message prints its text.
    if (std::strcmp(path, "/dev/ttyS3") == 0) {
        errno = EACCES;
        return -1;
    }
    return ::open(path, flags, mode);
}

TEST(StartupFatalMessage, ASerialDeviceRefusedNamesItWithTheReason) {
    SessionHarness bench;
    TempDir dir;
    std::filesystem::current_path(dir.path());
    bench.parse({"-B", "2400", "-P", "1", "-USERNAME", "X"});
    // A configured device makes set_port_line choose the device method, so no inherited line is
    // looked for and no -HANDLE is needed.
    set_field(door_control.serial_device, "/dev/ttyS3");
    pc_sys.open = refuse_device;
    ChildResult child = run_in_child([] { door_init(); });
    EXPECT_EQ(child.exit_status, 0);
    // fatal_serial puts the device and the reason on the line after the message and ends it with a
    // line feed; the one added by door_fatal_start_up then leaves an empty line before the hint.
    EXPECT_EQ(child.out,
              "Vestibule: Unable to access serial port, cannot continue.\n/dev/ttyS3: Permission denied\n\n"
              "Use the -HELP command line option for help, or -LOCAL for local mode.\n");
}

// keys is a std::string and not a C string because one case holds a zero byte.
struct EditCase {
    const char* name;
    const char* initial;
    int max_length;
    std::string keys;
    const char* result;
    std::uint8_t ended_by;
};

class ConsoleEditTest : public LocalConsoleTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ConsoleEditTest, EditsTheText) {
    const EditCase& c = GetParam();
    // The edit needs max_length + 1 bytes and writes a terminator at buffer[max_length] before the
    // first key, so the largest case, 35, uses 36 of these 64.
    char buffer[64] = {};
    std::strcpy(buffer, c.initial);
    queue_keys(c.keys);
    const std::uint8_t ended = console_edit_field(23, 14, buffer, static_cast<std::uint8_t>(c.max_length));
    EXPECT_STREQ(buffer, c.result) << c.name;
    EXPECT_EQ(ended, c.ended_by) << c.name;
    // console_edit_field also returns 13 when it has no input source, so the return value alone
    // would not prove that an Enter was read.
    EXPECT_FALSE(input_starved) << c.name;
    // The field shows the text, then B1h up to the (max + 1)th cell.
    const std::string shown = row_text(14, 23, 23 + c.max_length);
    // The field is one cell wider than the text may be: "abc" with a maximum of 3 is followed by 3
    // + 1 - 3 = 1 filler cell.
    const std::string expected = std::string(c.result) + std::string(c.max_length + 1 - std::strlen(c.result), '\xB1');
    EXPECT_EQ(shown, expected) << c.name;
}

// Any first key ends the replace mode: two backspaces turn "Sysop" into "Sys", and the x is then
// appended to give "Sysx". After a zero the next event is dropped, so the H is not typed; that
// string needs its length of 5, or it would stop at the zero. The literal before "b" is split
// because b would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleEditTest,
    ::testing::Values(EditCase{"typing replaces prefilled text", "Sysop", 35, "abc\r", "abc", 13},
                      EditCase{"enter keeps prefilled text", "Sysop", 35, "\r", "Sysop", 13},
                      EditCase{"backspace first edits prefilled text", "Sysop", 35, "\b\bx\r", "Sysx", 13},
                      EditCase{"line feed ends", "", 10, "ab\n", "ab", 10},
                      EditCase{"stops at the maximum", "", 3, "abcdef\r", "abc", 13},
                      EditCase{"backspace at the start does nothing", "", 5, "\b\ba\r", "a", 13},
                      EditCase{"delete erases as backspace does", "Sysop", 35, "\x7f\x7fx\r", "Sysx", 13},
                      EditCase{"control characters are ignored", "", 5, std::string("a\x01\x1b" "b\r"), "ab", 13},
                      EditCase{"extended keys are skipped with their scan code", "", 5,
                               std::string("a\0Hb\r", 5), "ab", 13},
                      EditCase{"prefilled text longer than the field is cut", "Sysop Name", 5, "\r", "Sysop", 13}),
    [](const ::testing::TestParamInfo<EditCase>& p) {
        // GoogleTest accepts letters, digits and underscores in these names, so the blanks in the
        // case names must be replaced.
        std::string name = p.param.name;
        for (char& ch : name) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can hold.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
