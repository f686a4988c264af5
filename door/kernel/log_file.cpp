// The log component over the runtime's log hooks: one line per event appended
// to the configured log file.
#include "door/kernel/log_file.h"

#include "door/kernel/log_events.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_log.h"
#include "door/ground/door_control.h"

namespace {

bool g_active = false;
std::string g_path;
std::string g_caller;  // as the entering line named them (the exit may rewrite the name for the BBS)

// The configured text of an event, or its default.
const char* event_text(std::uint16_t event_number) {
    if (event_number >= kLogDefaultTexts.size()) return "";
    const char* text = door_control.log_texts[event_number];
    return text != nullptr ? text : kLogDefaultTexts[event_number];
}

// Appends one line when a log is kept; a failure is dropped, the session goes on.
void write_line(const std::string& text) {
    if (!g_active) return;
    pc_append_line(g_path, log_file_line(pc_time(), door_control.node_number, text));
}

// The configured log file, its name whole even past the field's 79 characters.
std::string configured_path() {
    const std::string name = pc_dos_path(door_path(door_control.log_file_name, door_control.log_file_name_whole));
    return pc_absolute_path(pc_resolve_name(name));
}

}  // namespace

// A name start-up filled in by default was not asked for: no log then.
void log_file_open() {
    g_active = door_control.log_disabled == 0 && door_control.log_file_name_defaulted == 0 &&
               door_control.log_file_name[0] != '\0';
    g_path.clear();
    if (!g_active) return;
    g_path = configured_path();
    g_caller.assign(door_control.user_name, field_length(door_control.user_name));
    write_line(log_file_format(event_text(11), g_caller));
}

void log_file_event(std::uint16_t event_number) { write_line(log_file_format(event_text(event_number), "")); }

// The words for an exit reason on the exit line; the program's note when the kernel gave none.
const char* exit_reason_words(std::uint8_t reason) {
    switch (reason) {
    case 2: return "carrier lost";
    case 3: return "sysop hung up";
    case 4: return "time used up";
    case 5: return "inactivity";
    case 6: return "sysop returned the caller to the BBS";
    case 7: return "program ended without door_exit";
    default: break;
    }
    return log_exit_note != nullptr ? log_exit_note : "door ended";
}

// Reasons 2 to 6 are the kernel's; their texts are events 0 to 4. The exit
// line names the caller and the reason, so one line tells who left and why.
void log_file_close(std::uint8_t errorlevel) {
    const std::uint8_t reason = door_control.log_exit_reason;
    if (reason >= 2 && reason <= 6) write_line(log_file_format(event_text(reason - 2), ""));
    write_line(log_file_format(event_text(5), std::to_string(errorlevel)) + " (" + g_caller + ": " +
               exit_reason_words(reason) + ")");
    g_active = false;
}

void log_file_text(const char* text) {
    if (text != nullptr) write_line(text);
}

// Before the open hook: only a name the configuration gave counts, and only
// when this component is the runtime's log.
void log_file_start_up_failed(const std::string& text) {
    const DoorControl& dc = door_control;
    if (dc.log_open_hook != log_file_open || dc.log_disabled != 0 || dc.log_file_name_defaulted != 0 ||
        dc.log_file_name[0] == '\0')
        return;
    const std::string path = configured_path();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pc_append_line(path, log_file_line(pc_time(), dc.node_number, text.substr(start, end - start)));
        start = end + 1;
    }
}

bool log_file_active() { return g_active; }

const std::string& log_file_path() { return g_path; }

std::string log_file_format(const char* text, const std::string& arg) {
    std::string out;
    bool replaced = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!replaced && p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            out += arg;
            replaced = true;
            ++p;
            continue;
        }
        out += *p;
    }
    return out;
}

std::string log_file_line(std::int64_t seconds, std::uint16_t node, const std::string& text) {
    std::string line = pc_local_stamp(seconds) + " node " + std::to_string(node) + ": ";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        line += (byte < 32 || byte == 127) ? '?' : c;
    }
    line += '\n';
    return line;
}
