// The door runtime's single control record: everything the runtime knows about
// the session, read and written directly by field. One global instance,
// `door_control`, zero-filled at load; door_init fills the defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

struct SerialPort;

using DoorHook = void (*)();

// Longest path the system takes, with its terminator.
inline constexpr std::size_t kDoorPathSize = 4096;

// Values of error_code, the cause of the last call that failed.
inline constexpr std::uint16_t kDoorErrorNoMemory = 1;
inline constexpr std::uint16_t kDoorErrorNoTerminal = 2;
inline constexpr std::uint16_t kDoorErrorInvalidArgument = 3;
inline constexpr std::uint16_t kDoorErrorFileNotFound = 4;
inline constexpr std::uint16_t kDoorErrorUnknownPersonality = 5;
using DoorStatusLineFunction = void (*)(std::uint8_t command);

struct DoorControl {
    // Group 1/2: drop-file source and serial line, in declaration order.
    SerialPort* serial_port;
    char drop_file_path[60];
    std::uint32_t baud_rate;
    std::uint32_t connect_rate;
    std::uint16_t port_address;
    std::uint8_t port_irq;
    std::uint8_t serial_method;
    std::uint8_t flow_control_choice;
    std::uint16_t receive_buffer_size;
    std::uint16_t transmit_buffer_size;
    std::uint8_t fifo_trigger_size;
    std::uint8_t no_fifo;
    std::uint8_t no_fossil;
    std::int16_t port_number;
    std::uint32_t port_handle;

    // Group 3: the BBS, its sysop and its events.
    char system_name[40];
    char sysop_name[40];
    std::uint32_t system_calls;
    char last_caller_name[36];
    char timelog_start_date[9];
    std::uint8_t usage_statistics[62];

    // Group 4/5: the caller.
    char user_name[36];
    char user_location[26];
    char user_password[16];
    char user_data_phone[16];
    char user_home_phone[16];
    char user_last_call_time[6];
    char user_last_call_date[9];
    std::uint8_t user_attribute;
    std::uint8_t user_flags[4];
    std::uint32_t user_credit;
    std::uint32_t user_pending_credit;
    std::uint16_t user_messages_posted;
    std::uint32_t user_last_read;
    std::uint16_t user_security;
    std::uint32_t user_times_called;
    std::uint32_t user_uploads;
    std::uint32_t user_downloads;
    std::uint32_t user_upload_kbytes;
    std::uint32_t user_download_kbytes;
    std::uint32_t user_today_kbytes;
    std::int16_t user_minutes_used;
    std::uint16_t user_screen_length;
    std::uint8_t user_last_password_change;
    std::uint8_t user_attribute2;
    std::uint16_t user_group;
    std::uint8_t event_status;
    char event_start_time[6];
    std::uint8_t event_errorlevel[3];
    char event_last_date[9];
    std::uint8_t mail_entered[2];
    char login_time[6];
    char login_date[9];
    std::int16_t user_time_left;
    std::uint32_t login_seconds;
    std::uint32_t login_credit;
    std::int16_t user_record_number;
    std::uint32_t user_bbs_number;  // the drop file's user number whole (the field above keeps 16 bits); 0 = none
    std::int16_t user_read_through;
    std::int16_t user_page_count;
    std::int16_t user_download_limit;
    char exitinfo_text5[6];
    char exitinfo_text15[16];
    std::uint8_t user_wants_chat;
    std::uint8_t user_ansi;
    std::uint16_t menu_stack_base;
    char menu_stack[50][9];
    std::uint8_t menu_stack_depth;
    char user_handle[36];
    char user_comment[81];
    char user_first_call_date[9];
    std::uint8_t user_combined_areas[200];
    char user_birthday[9];
    char user_subscription_date[9];
    std::uint8_t user_screen_width;
    std::uint8_t user_language;
    std::uint8_t user_date_format;
    char user_forward_to[36];
    std::uint8_t error_free_connect;
    std::uint8_t sysop_next;
    std::uint8_t exitinfo_flag3;
    char exitinfo_texts[5][41];
    std::uint8_t chat_status[3];
    char chat_reason[78];
    char user_callsign[12];
    std::uint16_t user_message_area;
    std::uint16_t user_file_area;
    std::uint8_t user_default_protocol;
    std::uint16_t user_file_group;
    std::uint8_t user_last_dob_check;
    std::uint8_t user_sex;
    std::uint32_t user_xi_record;
    std::uint16_t user_message_group;
    std::uint8_t user_avatar;
    char user_organisation[51];
    char user_address[3][51];
    std::uint32_t exitinfo_long_a;
    std::uint32_t exitinfo_long_b;
    char exitinfo_date_c[9];
    std::uint16_t exitinfo_word_d;
    std::uint8_t user_rip;
    std::uint8_t exitinfo_byte_e;
    std::uint8_t exitinfo_byte_f;
    char last_caller_handle[36];
    std::uint8_t drop_file_type;
    std::uint8_t user_info_extended;
    std::uint16_t node_number;
    std::uint8_t clear_screen_allowed;
    std::uint8_t local_login;

    // Group 5 (continued) and 9: session and behaviour settings.
    std::uint8_t log_disabled;
    char log_file_name[80];
    std::uint16_t maximum_door_time;
    std::uint16_t time_withheld;
    std::uint8_t page_setting;
    std::uint16_t paging_start;
    std::uint16_t paging_end;
    std::uint8_t user_page_pausing;
    std::uint8_t user_keyboard_on;
    std::int16_t current_attribute;
    char config_keywords[49][33];
    char custom_line_keywords[25][33];
    DoorHook config_file_hook;
    const char* config_file_name;
    void (*config_unknown_keyword_hook)(const char* keyword, const char* value);
    std::uint8_t colour_code_char;
    char colour_names[12][33];
    std::uint8_t clear_local_on_exit;
    DoorStatusLineFunction default_status_line_function;
    std::uint16_t option_flags;
    char dtr_disable_string[40];
    std::uint8_t custom_errorlevels;
    std::uint8_t errorlevels[7];
    std::uint16_t input_buffer_size;
    std::uint16_t inactivity_timeout;
    std::uint16_t inactivity_warning;
    DoorHook log_open_hook;
    const char* log_texts[14];
    DoorHook personality_setup_hook;
    std::uint8_t exit_returns;
    std::uint8_t page_duration;
    char program_name[80];
    std::uint8_t silent_mode;
    std::uint8_t swapping_disabled;
    std::uint8_t swapping_no_ems;
    char swapping_dir[80];
    DoorHook no_drop_file_hook;
    DoorHook before_exit_hook;
    // Seven kernel and chat hooks; nothing in this system sets them.
    DoorHook kernel_hooks[7];

    // Group 12: texts, reset at every start-up.
    const char* text_chat_ended;
    const char* text_shell_return;
    const char* text_chat_started;
    const char* text_shell_wait;
    const char* text_chat_reason_prompt;
    const char* text_continue_prompt;
    char continue_keys[3];
    const char* text_hanging_up;
    const char* text_exiting;
    const char* text_status_help;
    const char* program_name_text;
    const char* text_inactivity_timeout;
    const char* text_inactivity_warning;
    const char* month_names[12];
    const char* text_status_keyboard_off;
    const char* text_sysop_unavailable;
    const char* text_no_response;
    const char* text_time_up;
    const char* text_paging;
    const char* text_press_enter;
    const char* text_sending_rip;
    const char* text_status_node;
    const char* text_status_caller;
    const char* text_status_security_time;
    const char* text_status_sysop_next;
    const char* text_status_minutes;
    const char* text_time_warning;
    const char* text_status_want_chat;
    const char* command_line_help_text;

    // Group 7: colours (0 means not set; start-up puts the default in).
    std::uint8_t chat_sysop_colour;
    std::uint8_t chat_user_colour;
    std::uint8_t filelist_description_colour;
    std::uint8_t filelist_name_colour;
    std::uint8_t filelist_offline_colour;
    std::uint8_t filelist_size_colour;
    std::uint8_t filelist_title_colour;
    std::uint8_t page_prompt_colour;
    std::uint8_t popup_title_colour;
    std::uint8_t popup_border_colour;
    std::uint8_t popup_text_colour;
    std::uint8_t popup_key_colour;
    std::uint8_t popup_highlight_colour;
    std::uint8_t popup_highkey_colour;

    // Group 13: fields whose meaning other rooms give.
    std::uint8_t chat_active;
    std::uint16_t error_code;
    std::uint8_t last_key_local;
    std::uint16_t sysop_chat_key;
    std::uint16_t sysop_shell_key;
    std::uint16_t sysop_drop_key;
    std::uint16_t sysop_hangup_key;
    std::uint16_t sysop_keyboard_key;
    std::uint16_t sysop_time_down_key;
    std::uint16_t sysop_lockout_key;
    std::uint16_t sysop_time_up_key;
    std::uint16_t status_line_keys[9];
    std::uint16_t sysop_next_key;
    std::uint8_t extra_hot_key_count;
    std::uint16_t extra_hot_keys[16];
    std::uint16_t last_extra_hot_key;

    // Session room (start-up, drop files, exit).
    std::uint8_t exitinfo_extended;
    char line_connect[80];     // -CONNECT / Connect: "port" or "host:port" to connect back to
    char line_socket_path[256]; // -SOCKET / Socket: unix socket to connect back to (longer than a
                                // socket address holds: refused, never cut to another path)
    std::uint8_t line_telnet;  // -TELNET / Telnet: the line carries telnet framing
    std::uint8_t line_utf8;    // -UTF8 / UTF8: the caller's terminal speaks UTF-8
    std::uint8_t line_on_stdio; // the caller's line is standard input/output: no local terminal
    std::uint8_t clear_screen_ansi;  // ClearScreen ansi: every clear also sends ESC[2J ESC[H
    std::uint8_t international_text; // InternationalText on: text prompts take CP437 128 to 254
    // Paths whole, beside the fields that keep only their first characters
    // (door_set_path, door_path): the door reads at these, never at a cut name.
    char drop_file_path_whole[kDoorPathSize]; // -D or BBSDir
    char log_file_name_whole[kDoorPathSize];  // LogFileName
    std::uint16_t line_stall_timeout; // LineStallTimeout: seconds a line may take nothing (0: the
                                      // inactivity time-out, or 120 s without one; never below 30)

    // Terminal room (output, colours, input, screen files).

    // Kernel room (kernel, log events, chat).
    std::uint8_t log_file_name_defaulted;  // start-up gave log_file_name its default: none was configured
    std::uint8_t log_exit_reason;          // the kernel's reason the session is ending; 0 = none

    // Local room (console, status lines).
    std::uint8_t current_status_line;  // status screen shown, 0-7; 8 = none (console_init sets 8)

    // Serial room.
    char serial_device[kDoorPathSize];  // SerialDevice: the serial device to open; empty = /dev/ttyS<port>

    // Shell room.
};

extern DoorControl door_control;

// Hooks kept beside the record.
extern void (*log_event_hook)(std::uint16_t event_number);
extern void (*log_close_hook)(std::uint8_t errorlevel);
// A problem the runtime met and reported (a drop file not written back, a
// shell that would not start), as one line of text; for a log component.
extern void (*log_problem_hook)(const char* text);
extern int (*select_personality_hook)(const char* name);
extern DoorStatusLineFunction status_line_function;

// Copies text into a fixed-size field, cutting it so a NUL always fits.
template <std::size_t N>
void set_field(char (&field)[N], std::string_view text) {
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Length of a field's text, never reading past the field.
template <std::size_t N>
std::size_t field_length(const char (&field)[N]) {
    return strnlen(field, N);
}

// Stores a path in a fixed field (its first max_chars characters, for anyone
// who reads the field) and whole beside it. False, with both emptied, when the
// path is longer than the system takes: no file is ever read at a cut name.
template <std::size_t N, std::size_t M>
bool door_set_path(char (&field)[N], char (&whole)[M], std::string_view text, std::size_t max_chars) {
    if (text.size() >= M) {
        field[0] = '\0';
        whole[0] = '\0';
        return false;
    }
    set_field(whole, text);
    set_field(field, text.substr(0, text.size() < max_chars ? text.size() : max_chars));
    return true;
}

// The path a field stands for: its whole copy while the field still holds
// that copy's beginning, else the field itself (set by someone else since).
template <std::size_t N, std::size_t M>
std::string_view door_path(const char (&field)[N], const char (&whole)[M]) {
    const std::string_view shown(field, field_length(field));
    const std::string_view full(whole, field_length(whole));
    if (!full.empty() && !shown.empty() && full.substr(0, shown.size()) == shown) return full;
    return shown;
}

// Lowers a name, drops one trailing line feed and raises the first letter of each word.
void capitalise_name(char* text);

// True in a remote session: a caller's line carries the bytes (a speed is set).
inline bool door_remote_session() { return door_control.baud_rate != 0; }
