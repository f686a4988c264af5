// The door's command line: each option word is looked up in one table whose
// rows say what kind of value follows and which field it sets. Help and a
// missing value end the program before anything else is opened.
#include "door/session/command_line.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "door/pc/pc_process.h"
#include "door/ground/door_control.h"
#include "door/session/start_up_state.h"

char command_line_config_name[kCommandLineConfigNameSize];
char command_line_config_path[kDoorPathSize];
const char* command_line_version_text = nullptr;

namespace {

// What an option does; one row of the table may carry several spellings.
enum class Option {
    config,
    local,
    bps,
    port,
    node,
    help,
    personality,
    maxtime,
    address,
    irq,
    nofossil,
    nofifo,
    dropfile,
    username,
    timeleft,
    security,
    location,
    graphics,
    bbsname,
    handle,
    silent,
    connect,
    socket,
    telnet,
    utf8,
    long_help,
    version,
};

struct OptionWord {
    std::string_view word;
    Option option;
};

constexpr std::array kOptionWords{
    OptionWord{"C", Option::config},          OptionWord{"CONFIG", Option::config},
    OptionWord{"CONFIGFILE", Option::config}, OptionWord{"CFGFILE", Option::config},
    OptionWord{"CFG", Option::config},        OptionWord{"L", Option::local},
    OptionWord{"LOCAL", Option::local},       OptionWord{"B", Option::bps},
    OptionWord{"BPS", Option::bps},           OptionWord{"BAUD", Option::bps},
    OptionWord{"P", Option::port},            OptionWord{"PORT", Option::port},
    OptionWord{"N", Option::node},            OptionWord{"NODE", Option::node},
    OptionWord{"?", Option::help},            OptionWord{"H", Option::help},
    OptionWord{"HELP", Option::help},         OptionWord{"PERSONALITY", Option::personality},
    OptionWord{"MAXTIME", Option::maxtime},   OptionWord{"ADDRESS", Option::address},
    OptionWord{"IRQ", Option::irq},           OptionWord{"NOFOSSIL", Option::nofossil},
    OptionWord{"NOFIFO", Option::nofifo},     OptionWord{"D", Option::dropfile},
    OptionWord{"DROPFILE", Option::dropfile}, OptionWord{"USERNAME", Option::username},
    OptionWord{"TIMELEFT", Option::timeleft}, OptionWord{"SECURITY", Option::security},
    OptionWord{"LOCATION", Option::location}, OptionWord{"G", Option::graphics},
    OptionWord{"GRAPHICS", Option::graphics}, OptionWord{"BBSNAME", Option::bbsname},
    OptionWord{"HANDLE", Option::handle},     OptionWord{"SILENT", Option::silent},
    // Linux BBS lines: connect-back targets and the framing on the line.
    OptionWord{"CONNECT", Option::connect},   OptionWord{"SOCKET", Option::socket},
    OptionWord{"TELNET", Option::telnet},     OptionWord{"UTF8", Option::utf8},
    // --help and --version, as every Linux program takes them.
    OptionWord{"-HELP", Option::long_help},   OptionWord{"-VERSION", Option::version},
};

constexpr const char* kHelpHeading = "AVALIABLE COMMAND LINE OPTIONS ";
constexpr const char* kHelpLines =
    "(Some can be overriden by config/drop file)\n"
    " -C or -CONFIG    - Specfies configuration filename.\n"
    " -L or -LOCAL     - Causes door to operate in local mode, without requiring a\n"
    "                    door information (drop) file.\n"
    " -D or -DROPFILE  - Door information file directory and/or filename.\n"
    " -N x or -NODE x  - Sets the node number to use.\n"
    " -B x or -BPS x   - Sets the serial port <---> modem bps (baud) rate to use.\n"
    " -P x or -PORT x  - Sets serial port to use. For COM1: use -P 0 or -P COM1, for\n"
    "                    COM2: use -P 1 or -P COM2, etc.\n"
    " -ADDRESS x       - Sets serial port address in HEXIDECIMAL (if no FOSSIL).\n"
    " -IRQ x           - Sets the serial port IRQ line (if FOSSIL is not used).\n"
    " -NOFOSSIL        - Disables use of FOSSIL driver, even if available.\n"
    " -NOFIFO          - Disables use of 16550 FIFO buffers (only if no FOSSIL).\n"
    " -MAXTIME x       - Sets the maximum number of minutes that any user will be\n"
    "                    permitted to access the door, regardless of time left.\n"
    " -SILENT          - Operate in silent mode, with no local display.\n"
    " -G or -GRAPHICS  - Unless followed by 0 or N, turns on ANSI display mode.\n"
    " -BBSNAME x       - Name of BBS.\n"
    " -USERNAME x      - Name of user who is currently online.\n"
    " -TIMELEFT x      - User's time remaining online.\n"
    " -SECURITY x      - User's security level.\n"
    " -LOCATION x      - Location from which user is calling.\n"
    " -?, -H or -HELP  - Displays command-line help and exits.\n";

// What --help adds: the options of Linux BBS lines and the two long options.
constexpr const char* kLinuxHelpLines =
    "Linux BBS lines:\n"
    " -HANDLE x        - The caller's line is the inherited descriptor x.\n"
    " -CONNECT x       - Connects back to the BBS at port x or host:port x.\n"
    " -SOCKET x        - Connects back to the BBS through the unix socket x.\n"
    " -TELNET          - The line carries telnet framing.\n"
    " -UTF8            - The caller's terminal speaks UTF-8.\n"
    " --help           - Displays this help and exits with status 0.\n"
    " --version        - Displays the program's version and exits.\n";

// Upper case of an ASCII letter; other bytes unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when a and b are equal without regard to letter case.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// The option an argument names, or nullptr when it is no recognised option.
const OptionWord* find_option(const char* argument) {
    if (argument == nullptr || (argument[0] != '-' && argument[0] != '/')) return nullptr;
    std::string_view word(argument + 1);
    for (const OptionWord& entry : kOptionWords)
        if (same_word(word, entry.word)) return &entry;
    return nullptr;
}

// A decimal whole number: leading blanks and a sign, digits up to the first
// other character; no digits give 0. has_digits tells whether any were read.
std::int64_t decimal(const char* text, bool* has_digits = nullptr) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    std::uint64_t value = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        // Keep the low 32 bits of an overlong number instead of overflowing.
        value = (value * 10 + static_cast<unsigned>(*p - '0')) & 0xFFFFFFFFu;
    }
    if (has_digits) *has_digits = digits;
    auto result = static_cast<std::int64_t>(value);
    return negative ? -result : result;
}

// A hexadecimal number with an optional "0x" before the digits.
std::uint32_t hexadecimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    std::uint32_t value = 0;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9') digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
        else break;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Prints the missing-value message for the option as typed and ends the program.
[[noreturn]] void missing_parameter(const char* typed) {
    std::printf("Missing parameter for option: %s\n", typed);
    std::fflush(stdout);
    pc_exit_process(1);
}

// Prints the help text and ends the program: -HELP with status 1 as it always
// has, --help with the Linux lines added and status 0.
[[noreturn]] void show_help(bool long_form) {
    std::fputs(kHelpHeading, stdout);
    if (door_control.command_line_help_text != nullptr)
        std::fputs(door_control.command_line_help_text, stdout);
    else
        std::fputs(kHelpLines, stdout);
    if (long_form) std::fputs(kLinuxHelpLines, stdout);
    std::fflush(stdout);
    pc_exit_process(long_form ? 0 : 1);
}

// Prints the program's version and ends the program with status 0.
[[noreturn]] void show_version() {
    const char* text = command_line_version_text;
    if (text == nullptr) text = "Vestibule door runtime 1.0\n";
    std::fputs(text, stdout);
    std::fflush(stdout);
    pc_exit_process(0);
}

// Keeps a path option whole beside its design field, or notes that it is too long.
template <std::size_t N, std::size_t M>
void path_value(char (&field)[N], char (&whole)[M], const char* typed, const char* value) {
    const std::string_view text(value);
    if (!door_set_path(field, whole, text, N - 1)) door_path_too_long(typed, text.size());
}

// Collects the words after a several-word option into field (capacity bytes):
// the first word is cut to fit, later words that do not fit whole are skipped.
// Returns the index of the first argument not used.
int collect_words(int argc, const char* const* argv, int next, char* field, std::size_t capacity) {
    std::size_t length = 0;
    field[0] = '\0';
    for (; next < argc && find_option(argv[next]) == nullptr; ++next) {
        const char* word = argv[next] != nullptr ? argv[next] : "";
        std::size_t word_length = std::strlen(word);
        if (length == 0) {
            std::size_t n = word_length < capacity - 1 ? word_length : capacity - 1;
            std::memcpy(field, word, n);
            length = n;
        } else if (length + 1 + word_length <= capacity - 1) {
            field[length++] = ' ';
            std::memcpy(field + length, word, word_length);
            length += word_length;
        }
        field[length] = '\0';
    }
    return next;
}

// The arguments as they are read: the option just found and the first argument not used yet.
struct Arguments {
    int argc;
    const char* const* argv;
    int next;
    const char* typed;

    // The value of a one-value option: the next argument, whatever it is.
    const char* value() {
        if (next >= argc || argv[next] == nullptr) missing_parameter(typed);
        return argv[next++];
    }

    // The words of a several-word option into field (capacity bytes); at least one must follow.
    void words(char* field, std::size_t capacity) {
        if (next >= argc) missing_parameter(typed);
        next = collect_words(argc, argv, next, field, capacity);
    }
};

// The options about the run itself: help, version, files, local and silent
// modes. False when the option is not one of them.
bool run_option(Option option, Arguments& args) {
    DoorControl& dc = door_control;
    switch (option) {
    case Option::help: show_help(false);
    case Option::long_help: show_help(true);
    case Option::version: show_version();
    case Option::config:
        // The buffer keeps 79 characters; the door reads the name whole.
        path_value(command_line_config_name, command_line_config_path, args.typed, args.value());
        dc.config_file_name = command_line_config_path;
        return true;
    case Option::dropfile:
        path_value(dc.drop_file_path, dc.drop_file_path_whole, args.typed, args.value());
        return true;
    case Option::local: dc.local_login = 1; return true;
    case Option::silent: dc.silent_mode = 1; return true;
    // Taken and ignored, as it always was: door.cfg names the personality.
    case Option::personality: return true;
    default: return false;
    }
}

// The options about the caller's line: speed, port, the serial settings and
// the Linux ways of handing the line over. False when the option is not one of them.
bool line_option(Option option, Arguments& args) {
    DoorControl& dc = door_control;
    switch (option) {
    case Option::bps:
        dc.baud_rate = static_cast<std::uint32_t>(decimal(args.value()));
        start_up.command_line_line_flags |= kLineFlagSpeed;
        return true;
    case Option::port: {
        const char* text = args.value();
        if (upper(text[0]) == 'C' && upper(text[1]) == 'O' && upper(text[2]) == 'M')
            dc.port_number = static_cast<std::int16_t>(decimal(text + 3) - 1);
        else
            dc.port_number = static_cast<std::int16_t>(decimal(text));
        start_up.command_line_line_flags |= kLineFlagPort;
        return true;
    }
    case Option::address: dc.port_address = static_cast<std::uint16_t>(hexadecimal(args.value())); return true;
    case Option::irq: dc.port_irq = static_cast<std::uint8_t>(decimal(args.value())); return true;
    case Option::nofossil: dc.no_fossil = 1; return true;
    case Option::nofifo: dc.no_fifo = 1; return true;
    case Option::handle:
        // The value's low 16 bits as a signed number, widened.
        dc.port_handle = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int16_t>(decimal(args.value()) & 0xFFFF)));
        start_up.command_line_handle_given = 1;
        dc.line_connect[0] = '\0';
        dc.line_socket_path[0] = '\0';
        return true;
    // One way of reaching the caller: the last transport option given wins.
    case Option::connect:
        set_field(dc.line_connect, args.value());
        dc.line_socket_path[0] = '\0';
        start_up.command_line_handle_given = 0;
        return true;
    case Option::socket:
        set_field(dc.line_socket_path, args.value());
        dc.line_connect[0] = '\0';
        start_up.command_line_handle_given = 0;
        return true;
    case Option::telnet: dc.line_telnet = 1; return true;
    case Option::utf8: dc.line_utf8 = 1; return true;
    default: return false;
    }
}

// -GRAPHICS: ANSI on, unless the next argument is 0 or N, which it then uses up.
void graphics_option(Arguments& args) {
    DoorControl& dc = door_control;
    dc.user_ansi = 1;
    if (args.next >= args.argc || args.argv[args.next] == nullptr) return;
    bool digits = false;
    std::int64_t number = decimal(args.argv[args.next], &digits);
    bool letter_n = same_word(args.argv[args.next], "N");
    if ((digits && number == 0) || letter_n) {
        dc.user_ansi = 0;
        ++args.next;
    }
}

// The options about the caller and the BBS: names, time, security, node,
// graphics. False when the option is not one of them.
bool caller_option(Option option, Arguments& args) {
    DoorControl& dc = door_control;
    switch (option) {
    case Option::node: dc.node_number = static_cast<std::uint16_t>(decimal(args.value())); return true;
    case Option::maxtime: dc.maximum_door_time = static_cast<std::uint16_t>(decimal(args.value())); return true;
    case Option::username: args.words(dc.user_name, sizeof dc.user_name); return true;
    case Option::timeleft: dc.user_time_left = static_cast<std::int16_t>(decimal(args.value())); return true;
    case Option::security: dc.user_security = static_cast<std::uint16_t>(decimal(args.value())); return true;
    case Option::location: args.words(dc.user_location, sizeof dc.user_location); return true;
    case Option::graphics: graphics_option(args); return true;
    case Option::bbsname: args.words(dc.system_name, sizeof dc.system_name); return true;
    default: return false;
    }
}

}  // namespace

// Turns argv[1..argc-1] into DoorControl settings, option by option.
void door_parse_command_line(int argc, const char* const* argv) {
    DoorControl& dc = door_control;
    if (argv == nullptr) {
        dc.error_code = kDoorErrorInvalidArgument;
        return;
    }
    start_up.command_line_used = 1;
    dc.user_ansi = 1;
    dc.user_time_left = 60;

    Arguments args{.argc = argc, .argv = argv, .next = 1, .typed = nullptr};
    while (args.next < argc) {
        args.typed = argv[args.next++];
        const OptionWord* entry = find_option(args.typed);
        if (entry == nullptr) continue;
        if (!run_option(entry->option, args) && !line_option(entry->option, args)) caller_option(entry->option, args);
    }
}
