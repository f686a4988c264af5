// Session start-up. The first pass of door_init fills the keyword tables and
// hands over to the configuration reader; the second pass (run by that reader,
// or at once without one) settles the node, reads the drop file or sets up a
// local session, fills every default, opens the caller's line, starts the local
// console and the kernel, asks a local caller's name and picks the status line.
#include "door/session/startup.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "door/kernel/kernel.h"
#include "door/kernel/log_file.h"
#include "door/kernel/log_events.h"
#include "door/local/console.h"
#include "door/local/status_line.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_process.h"
#include "door/pc/pc_screen.h"
#include "door/serial/line_filter.h"
#include "door/serial/serial_port.h"
#include "door/session/config_file.h"
#include "door/ground/door_control.h"
#include "door/session/door_exit.h"
#include "door/session/drop_file.h"
#include "door/session/line_choice.h"
#include "door/term/input.h"
#include "door/term/output.h"

namespace {

constexpr const char* kDefaultProgramName = "Vestibule";
constexpr const char* kFatalHint = "Use the -HELP command line option for help, or -LOCAL for local mode.\n";

constexpr std::array<const char*, 49> kConfigKeywords{
    "Node", "BBSDir", "DoorDir", "LogFileName", "DisableLogging", "SundayPagingHours",
    "MondayPagingHours", "TuesdayPagingHours", "WednesdayPagingHours", "ThursdayPagingHours",
    "FridayPagingHours", "SaturdayPagingHours", "MaximumDoorTime", "SysopName", "SystemName",
    "SwappingDisable", "SwappingDir", "SwappingNoEMS", "LockedBPS", "SerialPort", "CustomFileName",
    "CustomFileLine", "InactivityTimeout", "PageDuration", "ChatUserColour", "ChatSysopColour",
    "FileListTitleColour", "FileListNameColour", "FileListSizeColour", "FileListDescriptionColour",
    "FileListOfflineColour", "Personality", "NoFossil", "PortAddress", "PortIRQ", "ReceiveBuffer",
    "TransmitBuffer", "PagePromptColour", "LocalMode", "PopupMenuTitleColour",
    "PopupMenuBorderColour", "PopupMenuTextColour", "PopupMenuKeyColour",
    "PopupMenuHighlightColour", "PopupMenuHighKeyColour", "NoFIFO", "FIFOTriggerSize",
    "DisableDTR", "NoDTRDisable",
};

constexpr std::array<const char*, 25> kCustomLineKeywords{
    "Ignore", "ComPort", "FossilPort", "ModemBPS", "LocalMode", "UserName", "UserFirstName",
    "UserLastName", "Alias", "HoursLeft", "MinutesLeft", "SecondsLeft", "ANSI", "AVATAR",
    "PagePausing", "ScreenLength", "ScreenClearing", "Security", "City", "Node", "SysopName",
    "SysopFirstName", "SysopLastName", "SystemName", "RIP",
};

constexpr std::array<const char*, 12> kColourNames{
    "BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING",
};

constexpr std::array<const char*, 12> kMonthNames{
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

constexpr const char* kTextStatusHelp =
    "  Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS            ";
constexpr const char* kProgramNameText =
    "Vestibule door runtime 1.0                                                      ";
constexpr const char* kTextStatusNode =
    "                                                                     [Node:     ";
constexpr const char* kTextStatusSecurityTime =
    "Security:        Time:                                               [F9]=Help ";
static_assert(std::string_view(kTextStatusHelp).size() == 80);
static_assert(std::string_view(kProgramNameText).size() == 80);
static_assert(std::string_view(kTextStatusNode).size() == 80);
// Kept exactly as the system has always worded it (79 columns).
static_assert(std::string_view(kTextStatusSecurityTime).size() == 79);

constexpr const char* kDefaultDtrDisable = "~+++~  AT&D0|  ATO|";

// Copies each built-in word into the slots of a table that are still empty.
template <std::size_t Slots, std::size_t N, std::size_t M>
void fill_empty_slots(char (&table)[Slots][N], const std::array<const char*, M>& words) {
    static_assert(Slots == M);
    for (std::size_t i = 0; i < Slots; ++i)
        if (table[i][0] == '\0') set_field(table[i], words[i]);
}

// A decimal number as the environment gives it: blanks, sign, digits.
long decimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = (value * 10 + (*p - '0')) & 0xFFFFFFFL;
    return negative ? -value : value;
}

// Node number: TASK wins, then door.cfg, then the command line, else 1.
void settle_node() {
    DoorControl& dc = door_control;
    const char* task = pc_getenv("TASK");
    long task_node = task != nullptr ? decimal(task) : 0;
    if (task_node > 0 && task_node <= 0xFFFF) {
        dc.node_number = static_cast<std::uint16_t>(task_node);
    } else if (start_up.config_node != -1) {
        dc.node_number = static_cast<std::uint16_t>(start_up.config_node);
    }
    // A TASK or Node without a usable number must not leave node 0.
    if (dc.node_number == 0) dc.node_number = 1;
}

// A session without a drop file, run from the sysop's keyboard.
void local_set_up() {
    DoorControl& dc = door_control;
    dc.drop_file_type = 100;
    dc.baud_rate = 0;
    if (!start_up.command_line_used) {
        dc.user_ansi = 1;
        dc.user_time_left = 60;
    }
    if (config_deferred.system_name_given)
        set_field(dc.user_location, config_deferred.system_name);
    else if (dc.system_name[0] != '\0')
        set_field(dc.user_location, std::string_view(dc.system_name, field_length(dc.system_name)));
    else
        set_field(dc.user_location, "Unknown Location");
}

// Colours still 0 get their defaults.
void fill_colours() {
    DoorControl& dc = door_control;
    struct ColourDefault {
        std::uint8_t DoorControl::*field;
        std::uint8_t value;
    };
    static constexpr std::array<ColourDefault, 14> kColours{{
        {&DoorControl::chat_sysop_colour, 0x0C},
        {&DoorControl::chat_user_colour, 0x0F},
        {&DoorControl::filelist_description_colour, 0x03},
        {&DoorControl::filelist_name_colour, 0x0E},
        {&DoorControl::filelist_offline_colour, 0x0C},
        {&DoorControl::filelist_size_colour, 0x0D},
        {&DoorControl::filelist_title_colour, 0x0F},
        {&DoorControl::page_prompt_colour, 0x0F},
        {&DoorControl::popup_title_colour, 0x74},
        {&DoorControl::popup_border_colour, 0x70},
        {&DoorControl::popup_text_colour, 0x70},
        {&DoorControl::popup_key_colour, 0x7F},
        {&DoorControl::popup_highlight_colour, 0x07},
        {&DoorControl::popup_highkey_colour, 0x0F},
    }};
    for (const ColourDefault& colour : kColours)
        if (dc.*colour.field == 0) dc.*colour.field = colour.value;
}

// Every text of the runtime back to its default wording.
void set_default_texts() {
    DoorControl& dc = door_control;
    dc.text_chat_ended = "\n\rChat mode ended.\n\r\n\r";
    dc.text_shell_return = "\n\r...Thanks for waiting\n\r\n\r";
    dc.text_chat_started = "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
    dc.text_shell_wait = "\n\rPlease wait a moment...\n\r";
    dc.text_chat_reason_prompt = "               Why would you like to chat? (Blank line to cancel)\n\r";
    dc.text_continue_prompt = "Continue? [Y/n/=]";
    dc.continue_keys[0] = 'y';
    dc.continue_keys[1] = 'n';
    dc.continue_keys[2] = '=';
    dc.text_hanging_up = "Ending call...";
    dc.text_exiting = "Program is exiting...";
    dc.text_status_help = kTextStatusHelp;
    dc.program_name_text = kProgramNameText;
    dc.text_inactivity_timeout = "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";
    dc.text_inactivity_warning =
        "\n\rWARNING: Inactivity timeout in 10 seconds, press a key now to remain online.\n\r\n\r";
    for (std::size_t i = 0; i < kMonthNames.size(); ++i) dc.month_names[i] = kMonthNames[i];
    dc.text_status_keyboard_off = "[Keyboard]";
    dc.text_sysop_unavailable = "\n\rSorry, the system operator is not available at this time.\n\r";
    dc.text_no_response = " No response.\n\r\n\r";
    dc.text_time_up = "\n\rSorry, you have used up of your time for this session.\n\r\n\r";
    dc.text_paging = "\n\rPaging system operator for chat";
    dc.text_press_enter = "Press [Enter] to continue";
    dc.text_sending_rip = "Sending RIP file: ";
    dc.text_status_node = kTextStatusNode;
    dc.text_status_caller = "%s of %s at %lu BPS";
    dc.text_status_security_time = kTextStatusSecurityTime;
    dc.text_status_sysop_next = "[SN] ";
    dc.text_status_minutes = "%d mins   ";
    dc.text_time_warning = "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r";
    dc.text_status_want_chat = "[Want-Chat]";
}

// A serial port's fatal message with the device it tried and the system's
// reason on the line after it (when the open got as far as a device).
[[noreturn]] void fatal_serial(const char* message, const SerialPort* port) {
    if (port->open_error == 0) door_fatal_start_up(message);
    const std::string text =
        std::string(message) + port->open_tried + ": " + std::strerror(port->open_error) + "\n";
    door_fatal_start_up(text.c_str());
}

// Where the port reaches the caller: its number, address and speed, a device
// the door programs itself, or a line the BBS handed over (fatal when none can
// be used), and the line's telnet and UTF-8 filter.
void set_port_line(SerialPort* port) {
    DoorControl& dc = door_control;
    if (start_up.forced_port != -1) dc.port_number = start_up.forced_port;
    serial_set_port_number(port, static_cast<std::uint8_t>(dc.port_number));
    if (dc.port_address != 0) serial_set_address(port, dc.port_address);
    if (dc.port_irq >= 1 && dc.port_irq <= 14) serial_set_irq(port, dc.port_irq);
    serial_set_bps(port, dc.baud_rate);
    // On Linux a configured device, like NoFossil, means the door programs the line itself.
    serial_set_device(port, dc.serial_device);
    if (dc.no_fossil || dc.serial_device[0] != '\0') serial_set_method(port, SERIAL_METHOD_DEVICE);
    if (port->method != SERIAL_METHOD_DEVICE) {
        int line_fd = -1;
        const char* line_message = nullptr;
        if (!line_choose(&line_fd, &line_message)) door_fatal_start_up(line_message);
        serial_set_handle(port, line_fd);
    }
    if (dc.line_telnet || dc.line_utf8) {
        LineFilter* filter = line_filter_create(dc.line_telnet != 0, dc.line_utf8 != 0);
        if (filter == nullptr) door_fatal_start_up(kFatalNoMemory);
        serial_set_filter(port, filter);
    }
}

// The FIFO control byte for the configured trigger size; a size the UART does
// not have becomes 4. 0 when the FIFO is off.
std::uint8_t fifo_setting() {
    DoorControl& dc = door_control;
    if (dc.no_fifo) return 0;
    switch (dc.fifo_trigger_size) {
    case 1: return 0x01;
    case 4: return 0x41;
    case 8: return 0x81;
    case 14: return 0xC1;
    default:
        dc.fifo_trigger_size = 4;
        return 0x41;
    }
}

// The port's buffers (defaults filled in), FIFO and the kernel's wait functions.
void set_port_buffers(SerialPort* port) {
    DoorControl& dc = door_control;
    if (dc.receive_buffer_size == 0) dc.receive_buffer_size = 256;
    if (dc.transmit_buffer_size == 0) dc.transmit_buffer_size = 3072;
    auto ring_size = [](std::uint16_t size) {
        return static_cast<std::int16_t>(size > INT16_MAX ? INT16_MAX : size);
    };
    serial_set_receive_buffer(port, ring_size(dc.receive_buffer_size));
    serial_set_transmit_buffer(port, ring_size(dc.transmit_buffer_size));
    serial_set_fifo(port, fifo_setting());
    serial_set_idle_function(port, door_kernel);
    serial_set_wait_function(port, door_idle);
}

// Opens the port as set, raises DTR and keeps the method it uses; every failure is fatal.
void open_port(SerialPort* port) {
    switch (serial_open(port)) {
    case SERIAL_OK: break;
    case SERIAL_NO_MEMORY: door_fatal_start_up(kFatalNoMemory);
    case SERIAL_NO_ADDRESS: door_fatal_start_up("Serial port address is unknown, cannot continue.");
    case SERIAL_NO_UART: fatal_serial("No UART at specified port address, cannot continue.\n", port);
    default: fatal_serial(kFatalNoSerialAccess, port);
    }

    serial_set_dtr(port, 1);
    std::uint16_t method = 0;
    serial_get_method(port, &method);
    door_control.serial_method = static_cast<std::uint8_t>(method);
    if (method < 1 || method > 3) door_fatal_start_up(kFatalNoSerialMethod);
}

// Prepares and opens the caller's line; every failure is fatal.
void open_caller_line() {
    DoorControl& dc = door_control;
    if (serial_create(&dc.serial_port) != SERIAL_OK || dc.serial_port == nullptr) door_fatal_start_up(kFatalNoMemory);
    SerialPort* port = dc.serial_port;
    set_port_line(port);
    set_port_buffers(port);
    open_port(port);
}

// The box in which a local caller confirms or types the name to be known by.
void local_login_dialogue() {
    DoorControl& dc = door_control;
    ConsoleBox* box = console_box_open(10, 8, 70, 15, 0x19, dc.program_name, 0x19);
    if (box == nullptr) return;
    ConsoleInfo before{};
    console_get_info(&before);
    console_set_attribute(0x19);
    static constexpr std::array<const char*, 4> kLines{
        "This program has been started in local mode,",
        "independently of a BBS system. When operating in this",
        "mode, you may specify what name you should be known to",
        "the program by.",
    };
    for (std::size_t i = 0; i < kLines.size(); ++i) {
        console_goto(12, static_cast<std::uint8_t>(9 + i));
        console_puts(kLines[i]);
    }
    console_goto(12, 14);
    console_puts("Your name:");
    console_edit_field(23, 14, dc.user_name, 35);
    console_box_close(box);
    console_set_attribute(before.attribute);
    console_goto(1, 1);
}

// The settings every session starts with, whatever the drop file or door.cfg said.
void set_default_settings() {
    DoorControl& dc = door_control;
    dc.colour_code_char = '`';
    dc.page_setting = 2;
    dc.paging_start = 480;
    dc.paging_end = 1320;
    dc.inactivity_timeout = 200;
    dc.clear_screen_allowed = 1;
    dc.inactivity_warning = 10;
    dc.current_attribute = -1;
    dc.clear_local_on_exit = 1;
    if (dc.dtr_disable_string[0] == '\0') set_field(dc.dtr_disable_string, kDefaultDtrDisable);
}

// The caller's time within MaximumDoorTime; what is held back is given back at the exit.
void limit_door_time() {
    DoorControl& dc = door_control;
    start_up.time_left_at_start = dc.user_time_left;
    // A withheld amount from an earlier session was given back then; it must not be given twice.
    dc.time_withheld = 0;
    if (dc.maximum_door_time >= 1 && dc.maximum_door_time <= 1440 && dc.user_time_left > dc.maximum_door_time) {
        dc.time_withheld = static_cast<std::uint16_t>(dc.user_time_left - dc.maximum_door_time);
        dc.user_time_left = static_cast<std::int16_t>(dc.maximum_door_time);
    }
}

// The sysop's name, and a local caller's name offered in the log-in dialogue.
void settle_names() {
    DoorControl& dc = door_control;
    if (dc.sysop_name[0] == '\0') set_field(dc.sysop_name, "Sysop");
    if (dc.local_login && dc.user_name[0] == '\0') {
        start_up.local_prompt_wanted = 1;
        if (config_deferred.sysop_name_given)
            set_field(dc.user_name, config_deferred.sysop_name);
        else
            set_field(dc.user_name, std::string_view(dc.sysop_name, field_length(dc.sysop_name)));
    }
}

// The line's speed: a locked speed replaces the drop file's (given back at the
// exit), and no port means a local session.
void settle_line_speed() {
    DoorControl& dc = door_control;
    start_up.saved_baud_rate = dc.baud_rate;
    if (start_up.locked_bps != 1 && door_remote_session()) dc.baud_rate = start_up.locked_bps;
    // A drop file that names no port (COM0) is a local session whatever the speed.
    if (start_up.forced_port == -1 && dc.port_number < 0) dc.baud_rate = 0;
}

// The caller's line opened, the local screen chosen (silent without one) and started.
void open_line_and_console() {
    DoorControl& dc = door_control;
    if (door_remote_session()) open_caller_line();
    if (!door_remote_session()) dc.silent_mode = 0;
    // A remote session with no local terminal (the line on standard input/output,
    // or a door started without one) has no local screen or keyboard: it runs as silent.
    dc.line_on_stdio = door_line_on_standard_io() ? 1 : 0;
    if (door_remote_session() && !pc_screen_available(dc.line_on_stdio != 0)) dc.silent_mode = 1;

    if (console_init() != kConsoleOk) door_fatal_start_up(kFatalNoMemory);
    console_set_window(1, 1, 80, 23);
}

// Everything after the caller is known: defaults, line, console, kernel, status line.
void final_set_up() {
    DoorControl& dc = door_control;
    fill_colours();
    set_default_settings();
    set_default_texts();
    limit_door_time();
    settle_names();
    // AVATAR's argument bytes are binary: they cannot pass a UTF-8 line.
    if (dc.line_utf8) dc.user_avatar = 0;
    settle_line_speed();
    open_line_and_console();

    if (start_up.exit_handler_pending) {
        pc_register_exit_handler(door_exit_handler);
        // SIGTERM and SIGHUP are only noted, so the kernel can still write the drop file back.
        pc_install_signal_handlers();
        start_up.exit_handler_pending = 0;
    }
    if (dc.user_rip) door_clear_screen();
    kernel_init();

    // The status line shows the speed from its first drawing: the caller's
    // connection speed, or 0 in a local session whatever the drop file said.
    if (!door_remote_session()) dc.connect_rate = 0;
    else if (dc.connect_rate == 0) dc.connect_rate = dc.baud_rate;

    if (start_up.local_prompt_wanted) {
        local_login_dialogue();
        start_up.local_prompt_wanted = 0;
    }
    status_line_start(start_up.personality_name);

    log_fill_defaults();
    log_open();
}

// Closes what the BBS left open but the caller's line: a -HANDLE descriptor
// or a DOOR32.SYS socket.
void close_inherited_descriptors() {
    if (!start_up.close_descriptors) return;
    int keep[2];
    int count = 0;
    if (start_up.command_line_handle_given) keep[count++] = static_cast<std::int32_t>(door_control.port_handle);
    if (drop_file_door32_handle > 2) keep[count++] = drop_file_door32_handle;
    pc_close_inherited_descriptors(keep, count);
    // Once per process: a later session's own descriptors are not the BBS's.
    start_up.close_descriptors = 0;
}

// The caller's settings a drop file's reader leaves to start-up, before it reads.
void preset_caller() {
    DoorControl& dc = door_control;
    if (dc.drop_file_type != 9) {
        dc.user_avatar = 0;
        dc.user_rip = 0;
        dc.user_attribute = 6;
        dc.user_screen_length = 23;
        dc.user_page_pausing = 1;
        dc.page_duration = 15;
    } else {
        if (dc.user_time_left == 0) dc.user_time_left = 60;
        if (dc.port_number == -1) dc.baud_rate = 0;
    }
}

// A fresh input queue of the configured size (128 by default).
void create_input_queue() {
    DoorControl& dc = door_control;
    if (door_input_queue != nullptr) {
        event_queue_destroy(door_input_queue);
        door_input_queue = nullptr;
    }
    std::uint16_t capacity = dc.input_buffer_size != 0 ? dc.input_buffer_size : 128;
    if (event_queue_create(&door_input_queue, capacity) != kQueueOk || door_input_queue == nullptr)
        door_fatal_start_up(kFatalNoMemory);
    dc.user_keyboard_on = 1;
}

// Who the caller is: a local session, the drop file, or the program's hook
// when there is none; fatal when nothing says and the command line named no line.
void find_caller() {
    DoorControl& dc = door_control;
    if (dc.local_login) {
        local_set_up();
    } else if (dc.drop_file_type != 9 && !drop_file_read()) {
        dc.drop_file_type = 100;
        if (dc.no_drop_file_hook) dc.no_drop_file_hook();
        if (dc.local_login) {
            local_set_up();
        } else if (dc.drop_file_type == 100 && ((start_up.command_line_line_flags & kLineFlagSpeed) == 0 ||
                                                (start_up.command_line_line_flags & kLineFlagPort) == 0)) {
            if (drop_file_problem.empty()) door_fatal_start_up(kFatalNoDropFile);
            door_fatal_start_up((std::string(kFatalNoDropFile) + "\n" + drop_file_problem).c_str());
        }
    }
}

// The second pass: who the caller is and how to reach them, then the final set-up.
void second_pass() {
    // A path that cannot be used whole is never used cut.
    if (!start_up.path_problem.empty()) door_fatal_start_up(start_up.path_problem.c_str());
    start_up.second_pass_running = true;
    start_up.multitasker_kind = 0;
    start_up.session_start_time = static_cast<std::uint32_t>(pc_time());
    start_up.session_start_seconds = pc_seconds();

    if (!kept_lines_allocate()) door_fatal_start_up(kFatalNoMemory);
    settle_node();
    preset_caller();
    create_input_queue();
    find_caller();
    close_inherited_descriptors();
    final_set_up();
    start_up.second_pass_running = false;
}

}  // namespace

// Starts the session; nothing while it runs or while door.cfg is being read.
void door_init() {
    if (start_up.second_pass_running) return;
    if (!start_up.start_up_second_pass) {
        if (start_up.config_reading || start_up.session_started) return;
        start_up.session_started = 1;
        DoorControl& dc = door_control;
        if (dc.program_name[0] == '\0') set_field(dc.program_name, kDefaultProgramName);
        fill_empty_slots(dc.colour_names, kColourNames);
        fill_empty_slots(dc.custom_line_keywords, kCustomLineKeywords);
        fill_empty_slots(dc.config_keywords, kConfigKeywords);
        if (dc.personality_setup_hook) dc.personality_setup_hook();
        if (door_remote_session()) start_up.locked_bps = dc.baud_rate;
        if (dc.port_number != 0) start_up.forced_port = dc.port_number;
        if (dc.config_file_hook) {
            dc.config_file_hook();
            return;
        }
    }
    second_pass();
}

// Edits a text field in place until Enter or line feed: the first printable
// key replaces a prefilled text, backspace erases, control keys are ignored.
std::uint8_t console_edit_field(std::uint8_t column, std::uint8_t row, char* buffer, std::uint8_t max_length) {
    constexpr std::uint8_t kFieldBackground = 0xB1;
    if (buffer == nullptr) return 13;
    ConsoleInfo view{};
    console_get_info(&view);
    const std::uint8_t attribute = view.attribute;
    auto put = [&](int i, std::uint8_t ch) {
        console_put_cell(static_cast<std::uint8_t>(std::min(column + i, 255)), row, ch, attribute);
    };
    buffer[max_length] = '\0';  // the buffer holds max_length + 1 bytes
    int p = static_cast<int>(std::strlen(buffer));
    for (int i = 0; i <= max_length; ++i) put(i, i < p ? static_cast<std::uint8_t>(buffer[i]) : kFieldBackground);
    bool first_key = true;
    for (;;) {
        console_goto(static_cast<std::uint8_t>(std::min(column + p, 255)), row);
        InputEvent event{};
        if (door_input_queue == nullptr || event_queue_get(door_input_queue, &event) != kQueueOk) {
            return 13;  // no input source: end the edit rather than wait forever
        }
        const std::uint8_t key = event.key;
        const bool was_first = first_key;
        first_key = false;
        if (key == 0) {
            InputEvent scan{};
            event_queue_get(door_input_queue, &scan);
        } else if (key == 8 || key == 127) {  // DEL is Backspace on today's terminals
            if (p > 0) {
                --p;
                put(p, kFieldBackground);
                buffer[p] = '\0';
            }
        } else if (key == 13 || key == 10) {
            return key;
        } else if (key >= 32 && key != 127) {
            if (was_first) {
                p = 0;
                buffer[0] = '\0';
                for (int i = 0; i <= max_length; ++i) put(i, kFieldBackground);
            }
            if (p < max_length) {
                put(p, key);
                buffer[p++] = static_cast<char>(key);
                buffer[p] = '\0';
            }
        }
    }
}

// True when standard output may be the caller's line: a remote start-up that
// names no other line (the drop file may not have said yet).
bool standard_output_may_be_line() {
    const DoorControl& dc = door_control;
    if (dc.local_login || start_up.command_line_handle_given || dc.line_connect[0] != '\0' ||
        dc.line_socket_path[0] != '\0' || dc.serial_device[0] != '\0' || dc.no_fossil)
        return false;
    return drop_file_door32_handle < 0;
}

// Prints the fatal start-up message and ends the process without door_exit.
void door_fatal_start_up(const char* message) {
    // The sysop's terminal must be usable again to show the message.
    pc_screen_close();
    std::string text = std::string(door_control.program_name, field_length(door_control.program_name)) + ": " +
                       message + "\n";
    if (start_up.command_line_used) text += kFatalHint;
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    // On the caller's line or in a pipe the sysop would never see it.
    if ((!pc_is_terminal(1) || standard_output_may_be_line()) && !pc_same_open_file(1, 2)) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
    log_file_start_up_failed(text);
    // The exit handler must find no session to close.
    start_up.session_started = 0;
    pc_exit_process(door_control.errorlevels[0]);
}

// Remote, not a device and no -HANDLE: the line is standard input/output.
bool door_line_on_standard_io() {
    const DoorControl& dc = door_control;
    if (!door_remote_session()) return false;
    const bool on_device = dc.serial_method == 2 || dc.no_fossil != 0 || dc.serial_device[0] != '\0';
    return !on_device && start_up.command_line_handle_given == 0;
}
