// Tests of the command-line parser: option words, values, several-word texts,
// the graphics switch, numbers, and the two ways it ends the program.
#include "door/session/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/ground/door_control.h"
#include "door/session/startup.h"
#include "tests/support/session_harness.h"

namespace {

// One row of the parser table. Because the expectations are stored as a function, a row can check
// whichever globals its options touch, and a new case needs no new test body.
struct ParseCase {
    // Becomes the last part of the generated test's name, so it must be unique in the table and
    // hold only letters and digits.
    const char* name;
    // The arguments as typed, without the program name; an empty list is a valid case and checks
    // the presets alone.
    std::vector<std::string> words;
    // Runs after the parse and takes no arguments, so it has to read its results from door_control
    // and start_up.
    std::function<void()> check;
};

// A reference and not a copy, so the checks see what the parser wrote. It stands at namespace
// scope so that the table's lambdas can use it without a capture.
const DoorControl& dc = door_control;

class CommandLineTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineTable, SetsTheFields) {
    SessionHarness bench;
    bench.parse(GetParam().words);
    GetParam().check();
}

// Longer than the 35 characters that user_name keeps, so the row using it shows a single long word
// being cut rather than dropped.
const std::string kFiftyLetters(50, 'x');

// A word too long by itself is cut, but a later word that does not fit is left out whole and the
// next one is still tried. With -LOCATION, 20 letters, a blank and 10 digits would make 31
// characters, so the digits go; adding "ab" gives 23, which fits.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTable,
    ::testing::Values(
        ParseCase{"SlashLocal", {"/local"}, [] { EXPECT_EQ(dc.local_login, 1); }},
        ParseCase{"DashL", {"-L"}, [] { EXPECT_EQ(dc.local_login, 1); }},
        ParseCase{"WholeWordOnly", {"-LOCALX"}, [] { EXPECT_EQ(dc.local_login, 0); }},
        ParseCase{"CaseIgnored", {"-nOfOsSiL", "/NoFifo", "-silent"},
                  [] {
                      EXPECT_EQ(dc.no_fossil, 1);
                      EXPECT_EQ(dc.no_fifo, 1);
                      EXPECT_EQ(dc.silent_mode, 1);
                  }},
        ParseCase{"LinuxBbsLines", {"-CONNECT", "5000", "-telnet", "/UTF8"},
                  [] {
                      EXPECT_STREQ(dc.line_connect, "5000");
                      EXPECT_EQ(dc.line_telnet, 1);
                      EXPECT_EQ(dc.line_utf8, 1);
                      // CONNECT and telnet describe the line without a handle, so the flag that
                      // marks a handle from the command line must stay clear.
                      EXPECT_EQ(start_up.command_line_handle_given, 0);
                  }},
        // One way of reaching the caller: the last transport option wins.
        ParseCase{"LastTransportWins", {"-HANDLE", "5", "-SOCKET", "/tmp/n1.sock"},
                  [] {
                      EXPECT_STREQ(dc.line_socket_path, "/tmp/n1.sock");
                      EXPECT_EQ(start_up.command_line_handle_given, 0);
                  }},
        ParseCase{"HandleAfterConnect", {"-CONNECT", "localhost:5000", "-HANDLE", "5"},
                  [] {
                      // The later -HANDLE empties the address that -CONNECT had stored, so two
                      // transports are never left set together.
                      EXPECT_STREQ(dc.line_connect, "");
                      EXPECT_EQ(start_up.command_line_handle_given, 1);
                      EXPECT_EQ(dc.port_handle, 5u);
                  }},
        ParseCase{"PortComName", {"-P", "COM2"},
                  [] {
                      // Port numbers count from 0 while COM names count from 1, so COM2 gives 1. A
                      // bare number is taken as it stands: "-P 1" gives 1 as well.
                      EXPECT_EQ(dc.port_number, 1);
                      EXPECT_EQ(start_up.command_line_line_flags, kLineFlagPort);
                  }},
        ParseCase{"PortLowerCaseCom", {"-PORT", "com1"}, [] { EXPECT_EQ(dc.port_number, 0); }},
        ParseCase{"PortNumber", {"-P", "1"}, [] { EXPECT_EQ(dc.port_number, 1); }},
        ParseCase{"SpeedAndPortZero", {"-B", "38400", "-P", "0"},
                  [] {
                      EXPECT_EQ(dc.baud_rate, 38400u);
                      EXPECT_EQ(dc.port_number, 0);
                      // The flags add up, one for each line setting given. They are what tells an
                      // explicit port 0 from no port option, since the field holds 0 in both
                      // cases.
                      EXPECT_EQ(start_up.command_line_line_flags, kLineFlagSpeed | kLineFlagPort);
                  }},
        ParseCase{"SpeedIs32Bits", {"-BAUD", "115200"}, [] { EXPECT_EQ(dc.baud_rate, 115200u); }},
        ParseCase{"ValueTakenWhateverItLooksLike", {"-B", "-L"},
                  [] {
                      // The argument after -B is consumed as its value even when it spells an
                      // option. "-L" holds no number and reads as 0, local mode stays off, and the
                      // speed still counts as given.
                      EXPECT_EQ(dc.baud_rate, 0u);
                      EXPECT_EQ(dc.local_login, 0);
                      EXPECT_EQ(start_up.command_line_line_flags, kLineFlagSpeed);
                  }},
        ParseCase{"UserNameThreeWordsThenLocal", {"-USERNAME", "John", "Q", "Public", "-L"},
                  [] {
                      // Words are joined with single blanks until a known option appears; that
                      // option ends the text and is then acted on itself.
                      EXPECT_STREQ(dc.user_name, "John Q Public");
                      EXPECT_EQ(dc.local_login, 1);
                  }},
        ParseCase{"UserNameEmptyBeforeOption", {"-USERNAME", "-L"},
                  [] {
                      // A known option directly after -USERNAME leaves the text empty. This is not
                      // a missing value, which is reported only when nothing follows at all.
                      EXPECT_STREQ(dc.user_name, "");
                      EXPECT_EQ(dc.local_login, 1);
                  }},
        ParseCase{"UnknownOptionIsAWord", {"-USERNAME", "a", "-X", "b"},
                  [] { EXPECT_STREQ(dc.user_name, "a -X b"); }},
        ParseCase{"LongWordCut", {"-USERNAME", kFiftyLetters},
                  [] { EXPECT_EQ(std::string(dc.user_name), std::string(35, 'x')); }},
        ParseCase{"WordThatNoLongerFitsSkipped",
                  {"-LOCATION", "abcdefghijklmnopqrst", "0123456789", "ab"},
                  [] { EXPECT_STREQ(dc.user_location, "abcdefghijklmnopqrst ab"); }},
        ParseCase{"BbsName", {"-BBSNAME", "The", "Board", "-N", "4"},
                  [] {
                      EXPECT_STREQ(dc.system_name, "The Board");
                      EXPECT_EQ(dc.node_number, 4);
                  }},
        ParseCase{"GraphicsLast", {"-G", "0", "-G"}, [] { EXPECT_EQ(dc.user_ansi, 1); }},
        ParseCase{"GraphicsOneKeepsNextArgument", {"-G", "1", "-L"},
                  [] {
                      // The "1" belongs to the switch and is used up with it, so parsing goes on
                      // at -L.
                      EXPECT_EQ(dc.user_ansi, 1);
                      EXPECT_EQ(dc.local_login, 1);
                  }},
        ParseCase{"GraphicsBeforeOption", {"-G", "0", "-GRAPHICS", "-L"},
                  [] {
                      // Graphics start switched on, so the row first turns them off with "0"; only
                      // then does the 1 prove that a bare -GRAPHICS sets the field. The -L after
                      // it is left to be parsed as an option.
                      EXPECT_EQ(dc.user_ansi, 1);
                      EXPECT_EQ(dc.local_login, 1);
                  }},
        ParseCase{"GraphicsZero", {"-G", "0", "-L"},
                  [] {
                      EXPECT_EQ(dc.user_ansi, 0);
                      EXPECT_EQ(dc.local_login, 1);
                  }},
        ParseCase{"GraphicsN", {"-G", "N"}, [] { EXPECT_EQ(dc.user_ansi, 0); }},
        ParseCase{"GraphicsLowerN", {"-GRAPHICS", "n"}, [] { EXPECT_EQ(dc.user_ansi, 0); }},
        ParseCase{"GraphicsWord", {"-G", "no"}, [] { EXPECT_EQ(dc.user_ansi, 1); }},
        ParseCase{"AddressHex", {"-ADDRESS", "2F8"}, [] { EXPECT_EQ(dc.port_address, 0x2F8); }},
        ParseCase{"AddressHexPrefix", {"-ADDRESS", "0x3e8"}, [] { EXPECT_EQ(dc.port_address, 0x3E8); }},
        ParseCase{"HandleLow16Bits", {"-HANDLE", "70000"},
                  [] {
                      // Only the low 16 bits count: 70000 - 65536 = 4464. Bit 15 is clear here, so
                      // the sign extension that turns 40000 (0x9C40) into 0xFFFF9C40 changes
                      // nothing.
                      EXPECT_EQ(dc.port_handle, 70000u & 0xFFFFu);
                      EXPECT_EQ(start_up.command_line_handle_given, 1);
                  }},
        ParseCase{"HandleSignExtended", {"-HANDLE", "40000"}, [] { EXPECT_EQ(dc.port_handle, 0xFFFF9C40u); }},
        ParseCase{"HandleMinusOne", {"-HANDLE", "-1"}, [] { EXPECT_EQ(dc.port_handle, 0xFFFFFFFFu); }},
        ParseCase{"NumbersWithBlanksAndSign", {"-NODE", "  +7x", "-TIMELEFT", "-5", "-SECURITY", "junk"},
                  [] {
                      // Leading blanks and a plus sign are accepted and reading stops at the first
                      // character that is not a digit, so "  +7x" gives 7. A text with no number
                      // gives 0 and is not an error.
                      EXPECT_EQ(dc.node_number, 7);
                      EXPECT_EQ(dc.user_time_left, -5);
                      EXPECT_EQ(dc.user_security, 0);
                  }},
        ParseCase{"IrqLow8Bits", {"-IRQ", "300", "-MAXTIME", "30"},
                  [] {
                      // The field is 8 bits wide: 300 - 256 = 44.
                      EXPECT_EQ(dc.port_irq, 300 & 0xFF);
                      EXPECT_EQ(dc.maximum_door_time, 30);
                  }},
        ParseCase{"ConfigName", {"-CFG", "my.cfg"},
                  [] {
                      EXPECT_STREQ(command_line_config_name, "my.cfg");
                      EXPECT_STREQ(dc.config_file_name, "my.cfg");
                  }},
        // The design's buffers keep their first characters; the door uses the whole name.
        ParseCase{"ConfigNameKeptWhole", {"-C", std::string(100, 'c')},
                  [] {
                      // The 80-byte buffer holds 79 characters and the terminating NUL, while
                      // config_file_name leads to all 100.
                      EXPECT_EQ(std::string(command_line_config_name), std::string(79, 'c'));
                      EXPECT_EQ(std::string(dc.config_file_name), std::string(100, 'c'));
                  }},
        ParseCase{"DropFileKeptWhole", {"-DROPFILE", std::string(200, 'd')},
                  [] {
                      EXPECT_EQ(std::string(dc.drop_file_path), std::string(59, 'd'));
                      // The field alone holds a cut path of 59 characters, so code that opens the
                      // file has to go through door_path to get all 200.
                      EXPECT_EQ(door_path(dc.drop_file_path, dc.drop_file_path_whole), std::string(200, 'd'));
                      EXPECT_EQ(start_up.path_problem, "");
                  }},
        ParseCase{"DropFileBeyondTheSystem", {"-D", std::string(4096, 'd')},
                  [] {
                      // A path that cannot be used whole is not stored cut. The parser only
                      // records the problem and returns; door_read_config later ends start-up with
                      // that text.
                      EXPECT_EQ(dc.drop_file_path[0], '\0');
                      EXPECT_EQ(start_up.path_problem,
                                "-D names a path of 4096 characters; the system takes at most 4095.");
                  }},
        ParseCase{"PersonalityTakesNoValue", {"-PERSONALITY", "-L"}, [] { EXPECT_EQ(dc.local_login, 1); }},
        ParseCase{"StrayWordsIgnored", {"hello", "-", "/"},
                  [] {
                      EXPECT_EQ(dc.local_login, 0);
                      EXPECT_EQ(start_up.command_line_line_flags, 0);
                  }},
        ParseCase{"PresetsOfACommandLineSession", {},
                  [] {
                      // Even an empty command line marks the session as set up this way and fills
                      // in the presets that options then overwrite.
                      EXPECT_EQ(start_up.command_line_used, 1);
                      EXPECT_EQ(dc.user_ansi, 1);
                      EXPECT_EQ(dc.user_time_left, 60);
                  }},
        ParseCase{"LaterOptionWins", {"-TIMELEFT", "10", "-TIMELEFT", "20"},
                  [] { EXPECT_EQ(dc.user_time_left, 20); }}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(CommandLine, NullVectorOnlySetsTheErrorCode) {
    SessionHarness bench;
    door_parse_command_line(3, nullptr);
    EXPECT_EQ(door_control.error_code, 3);
    EXPECT_EQ(start_up.command_line_used, 0);
    // Still 0 and not the preset 60, which shows that the null check comes before the presets are
    // written.
    EXPECT_EQ(door_control.user_time_left, 0);
}

// A row for input that ends the program. It has no check function because the parse does not
// return; exit status and output are all there is to compare.
struct ExitCase {
    const char* name;
    std::vector<std::string> words;
    std::string expected_out;
};

class CommandLineExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(CommandLineExit, PrintsAndEndsWithStatusOne) {
    SessionHarness bench;
    // The parser exits the process, so it runs in a child; called directly it would end the whole
    // test program.
    ChildResult child = run_in_child([&] { bench.parse(GetParam().words); });
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_EQ(child.out, GetParam().expected_out);
}

INSTANTIATE_TEST_SUITE_P(
    MissingValue, CommandLineExit,
    ::testing::Values(ExitCase{"SpeedLast", {"-L", "-B"}, "Missing parameter for option: -B\n"},
                      ExitCase{"AsTyped", {"/cfg"}, "Missing parameter for option: /cfg\n"},
                      ExitCase{"SeveralWordsLast", {"-USERNAME"}, "Missing parameter for option: -USERNAME\n"},
                      ExitCase{"HandleLast", {"-HANDLE"}, "Missing parameter for option: -HANDLE\n"},
                      ExitCase{"ConnectLast", {"-CONNECT"}, "Missing parameter for option: -CONNECT\n"},
                      ExitCase{"SocketLast", {"-socket"}, "Missing parameter for option: -socket\n"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST(CommandLineHelp, PrintsTheBuiltInTextAndEnds) {
    SessionHarness bench;
    for (const char* option : {"-?", "/h", "-HELP"}) {
        // The help option stands before a -B that lacks its value. Getting the help text and not
        // the missing-parameter message shows that arguments are handled in order and that help
        // ends the parse at once.
        ChildResult child = run_in_child([&] { bench.parse({"-L", option, "-B"}); });
        EXPECT_EQ(child.exit_status, 1) << option;
        // The heading runs straight into the first line; the system's own spellings stay.
        EXPECT_EQ(child.out.rfind("AVALIABLE COMMAND LINE OPTIONS (Some can be overriden by config/drop file)\n"
                                  " -C or -CONFIG    - Specfies configuration filename.\n",
                                  0),
                  0u)
            << child.out;
        EXPECT_NE(child.out.find(" -ADDRESS x       - Sets serial port address in HEXIDECIMAL (if no FOSSIL).\n"),
                  std::string::npos);
        EXPECT_NE(child.out.find(" -B x or -BPS x   - Sets the serial port <---> modem bps (baud) rate to use.\n"),
                  std::string::npos);
        const std::string last = " -?, -H or -HELP  - Displays command-line help and exits.\n";
        // Stops the test when the output is too short; the unsigned subtraction below would
        // otherwise wrap and substr would throw.
        ASSERT_GE(child.out.size(), last.size());
        EXPECT_EQ(child.out.substr(child.out.size() - last.size()), last);
        // Counting line feeds covers the lines not compared above: one added or lost changes the
        // total.
        EXPECT_EQ(std::count(child.out.begin(), child.out.end(), '\n'), 23);
    }
}

TEST(CommandLineHelp, ReplacementTextIsPrintedAsIs) {
    SessionHarness bench;
    // The %s is there to show that the text is not used as a format string: it must come out
    // unchanged.
    door_control.command_line_help_text = "Only -L %s here\n";
    ChildResult child = run_in_child([&] { bench.parse({"-H"}); });
    EXPECT_EQ(child.exit_status, 1);
    // The fixed heading still comes first, but the remark in brackets does not, as it belongs to
    // the built-in text that was replaced.
    EXPECT_EQ(child.out, "AVALIABLE COMMAND LINE OPTIONS Only -L %s here\n");
}

}  // namespace
