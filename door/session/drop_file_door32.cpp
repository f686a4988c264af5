// DOOR32.SYS, the drop file of BBSes that hand the door an open line: ten
// required lines and the node on line 11, with what known BBSes write
// otherwise than the format says. It is not written back: no BBS reads it.
#include <algorithm>
#include <array>

#include "door/ground/door_control.h"
#include "door/session/drop_file_formats.h"

int drop_file_door32_comm_type = -1;
std::int32_t drop_file_door32_handle = -1;

namespace drop_format {
namespace {

// A number line with its digits checked: false when the line has none.
bool number_line(const std::string& line, std::int64_t* value) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return false;
    *value = drop_file_number(line);
    return true;
}

// DOOR32.SYS line 10: a number or (as some writers have it) the emulation's name.
void door32_emulation(const std::string& line) {
    DoorControl& dc = door_control;
    std::string word = upper(line_end_removed(line));
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.pop_back();
    std::int64_t code = 1;
    if (!number_line(line, &code)) {
        if (word == "ASCII" || word == "TTY" || word == "NONE") code = 0;
        else if (word == "AVATAR" || word == "AVT") code = 2;
        else if (word == "RIP") code = 3;
        else code = 1;  // ANSI and anything unknown: ANSI, what every caller's terminal does
    }
    dc.user_ansi = code == 0 ? 0 : 1;
    dc.user_avatar = code == 2 ? 1 : 0;
    dc.user_rip = code == 3 ? 1 : 0;
}

// What a BBS, named on DOOR32.SYS line 4, writes otherwise than the format says.
struct Door32Quirk {
    std::string_view software;  // line 4 begins with this (any case)
    bool time_in_seconds;       // line 9 holds seconds, not minutes
};

// The BBSes known to differ; the manual and the BBS recipes list them.
constexpr std::array kDoor32Quirks{
    Door32Quirk{"WWIV", true},  // WWIV 5: "480" is 8 minutes
};

// The quirks of the BBS line 4 names; none for any other.
Door32Quirk door32_quirk(const std::string& software) {
    const std::string line = line_end_removed(software);
    for (const Door32Quirk& quirk : kDoor32Quirks) {
        if (!starts_with_nocase(line, quirk.software)) continue;
        // "WWIV 5.9.0" or "WWIV", never a longer word that starts the same.
        const std::size_t n = quirk.software.size();
        if (line.size() == n || line[n] == ' ' || line[n] == '\t' || line[n] == '/' || line[n] == '-') return quirk;
    }
    return Door32Quirk{};
}

// Line 9, the time left: minutes; some writers put seconds here, which no
// day's minutes reach, and a BBS known to write seconds always has them read
// as seconds.
void door32_time_left(const std::string& line, const Door32Quirk& quirk) {
    std::int64_t minutes = drop_file_number(line);
    if (quirk.time_in_seconds || minutes > 1440) minutes /= 60;
    if (minutes < 0) minutes = 0;
    door_control.user_time_left = static_cast<std::int16_t>(std::min<std::int64_t>(minutes, 32767));
}

// The line from comm type, handle (lines 1 and 2) and speed (line 3): a local
// session, a caller on standard input/output, or one on a handed-over descriptor.
void door32_line(std::int64_t comm, std::int64_t handle, std::int64_t baud) {
    DoorControl& dc = door_control;
    drop_file_door32_comm_type = static_cast<int>(comm);
    dc.connect_rate = static_cast<std::uint32_t>(baud);
    if (comm == 0 && baud == 0) {
        // A local session.
        dc.port_number = -1;
        dc.baud_rate = 0;
        drop_file_door32_handle = -1;
        return;
    }
    dc.port_number = 0;
    // A remote caller must have a speed, or the session would be taken as local.
    dc.baud_rate = baud != 0 ? static_cast<std::uint32_t>(baud) : 38400;
    // Comm type 0 with a speed is a caller on standard input/output, whatever line 2 says;
    // so are the handles -1 and 0 to 2. Any other negative value is no descriptor either.
    if (comm == 0 || handle <= 2 || handle > 0x7FFFFFFF) handle = -1;
    drop_file_door32_handle = static_cast<std::int32_t>(handle);
}

}  // namespace

// DOOR32.SYS: ten required lines (comm type to emulation), the node on line 11.
bool read_door32(Reader& r) {
    DoorControl& dc = door_control;
    dc.drop_file_type = kDropTypeDoor32;
    std::int64_t comm = 0;
    if (!r.next() || !number_line(r.line, &comm) || comm < 0 || comm > 2) return false;
    std::int64_t handle = -1;
    if (!r.next()) return false;
    if (!number_line(r.line, &handle)) handle = -1;
    if (!r.next()) return false;
    std::int64_t baud = drop_file_number(r.line);
    if (baud < 0 || baud > 0x7FFFFFFF) baud = 0;
    if (!r.next()) return false;                       // 4, the BBS software
    if (dc.system_name[0] == '\0') set_field(dc.system_name, cut(line_end_removed(r.line), 39));
    const Door32Quirk quirk = door32_quirk(r.line);
    if (!r.next()) return false;
    dc.user_record_number = i16(r.line);
    dc.user_bbs_number = user_number(r.line);
    if (!r.next()) return false;
    set_field(dc.user_name, cut(line_end_removed(r.line), 35));
    if (!r.next()) return false;
    set_field(dc.user_handle, cut(line_end_removed(r.line), 35));
    if (!r.next()) return false;
    dc.user_security = number16(r.line);
    if (!r.next()) return false;
    door32_time_left(r.line, quirk);
    if (!r.next()) return false;
    door32_emulation(r.line);
    if (r.next()) {
        std::int64_t node = 0;
        if (number_line(r.line, &node) && node > 0 && node <= 0xFFFF) dc.node_number = static_cast<std::uint16_t>(node);
    }
    door32_line(comm, handle, baud);
    return true;
}

}  // namespace drop_format
