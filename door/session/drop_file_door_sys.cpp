// DOOR.SYS in both its forms: the standard one (31 lines, up to 52 in the
// longer form) and the five-line form some BBSes write; the readers and the
// rewrite in the form that was read.
#include <cstring>

#include "door/ground/door_control.h"
#include "door/session/drop_file_formats.h"

std::uint8_t door_sys_line5_form = 0;

namespace drop_format {
namespace {

// DOOR.SYS, five-line form; the first line has been read already.
bool read_door_sys_short(Reader& r, const std::string& first) {
    DoorControl& dc = door_control;
    dc.drop_file_type = 7;
    set_field(dc.user_name, proper(cut(first, 35)));
    if (!r.next()) return false;
    dc.port_number = port_from_line(r.line);
    if (!r.next()) return false;
    dc.baud_rate = dc.port_number == -1 ? 0 : number32(r.line);
    if (!r.next()) return false;
    dc.user_time_left = i16(r.line);
    if (!r.next()) return false;
    dc.user_ansi = !r.line.empty() && r.line[0] == 'G' ? 1 : 0;
    return true;
}

// The standard form's first line: "COM", a character and a colon, or (as real
// writers have it) "COM" and digits followed by a colon or the line end
// ("COM1", "COM0", a socket's number as in "COM12:").
bool door_sys_standard_first_line(const std::string& first) {
    if (first.size() < 4 || first.compare(0, 3, "COM") != 0) return false;
    if (first.size() >= 5 && first[4] == ':') return true;
    std::size_t i = 3;
    while (i < first.size() && first[i] >= '0' && first[i] <= '9') ++i;
    if (i == 3) return false;
    return i == first.size() || first[i] == ':' || first.compare(i, std::string::npos, "\n") == 0;
}

// Line 5, the speed: a number, or N (the speed is line 2's) or Y (19200),
// remembered so the rewrite writes the same form back.
void door_sys_speed(const std::string& line5_text, const std::string& line2) {
    DoorControl& dc = door_control;
    std::string line5 = upper(line5_text);
    if (line5.find('N') != std::string::npos) {
        door_sys_line5_form = 1;
        dc.baud_rate = number32(line2);
    } else if (line5.find('Y') != std::string::npos) {
        door_sys_line5_form = 2;
        dc.baud_rate = 19200;
    } else {
        door_sys_line5_form = 0;
        dc.baud_rate = number32(line5);
    }
    if (dc.port_number == -1) dc.baud_rate = 0;
}

// Line 20, the graphics mode: RIP, GR (ANSI) or anything else (none).
void door_sys_graphics(const std::string& line) {
    DoorControl& dc = door_control;
    std::string graphics = line_end_removed(upper(line));
    if (c_text(graphics) == "RIP") {
        dc.user_rip = 1;
        dc.user_ansi = 1;
    } else if (!graphics.empty() && graphics[0] == 'G') {
        dc.user_rip = 0;
        dc.user_ansi = 1;
    } else {
        dc.user_rip = 0;
        dc.user_ansi = 0;
    }
}

// Lines 23 and 24, kept: the conference list, cut with a line end of its own
// when longer than a kept line, then line 24, after any continuation lines of
// the list (they carry commas) that take the same slot.
bool door_sys_conferences(Reader& r) {
    if (!r.keep()) return false;                       // 23
    if (char* k = r.last_kept(); k && *k) {
        std::size_t n = std::strlen(k);
        if (k[n - 1] != '\n') {
            k[n - 1] = '\n';
            r.src.skip_rest_of_line();
        }
    }
    std::size_t slot24 = r.kept_next;
    for (;;) {
        r.kept_next = slot24;
        if (!r.keep()) return false;
        if (r.line.find(',') == std::string::npos) break;
    }
    return true;
}

// Lines 32 to 52 of the longer form, each optional: the file may end at any
// of them. Reaching line 52 makes it drop_file_type 10.
void door_sys_long_form(Reader& r) {
    DoorControl& dc = door_control;
    // Lines 32 to 35 are read without checking.
    r.keep();
    std::string line32 = r.line;
    r.keep();
    r.keep();
    r.keep();
    std::string line35 = r.line;
    if (!r.keep()) return;                             // 36
    set_field(dc.user_birthday, cut(line_end_removed(line32), 8));
    set_field(dc.sysop_name, proper(cut(line35, 39)));
    set_field(dc.user_handle, proper(cut(r.line, 35)));
    if (!r.next()) return;
    set_field(dc.event_start_time, cut(line_end_removed(r.line), 5));
    if (!r.next()) return;
    dc.error_free_connect = !r.line.empty() && (r.line[0] == 'y' || r.line[0] == 'Y') ? 1 : 0;
    if (!r.keep(5)) return;                            // 39-43
    if (!r.next()) return;
    set_field(dc.login_time, cut(line_end_removed(r.line), 5));
    if (!r.next()) return;
    set_field(dc.user_last_call_time, cut(line_end_removed(r.line), 5));
    if (!r.keep(2)) return;                            // 46-47
    if (!r.next()) return;
    dc.user_upload_kbytes = number32(r.line);
    if (!r.next()) return;
    dc.user_download_kbytes = number32(r.line);
    if (!r.next()) return;
    set_field(dc.user_comment, line_end_removed(cut(r.line, 79)));
    if (!r.keep()) return;                             // 51
    if (!r.next()) return;
    dc.user_messages_posted = number16(r.line);
    dc.drop_file_type = 10;
}

// The short DOOR.SYS some BBSes write: its first lines only.
void build_door_sys_short(Writer& w) {
    DoorControl& dc = door_control;
    w.text(field(dc.user_name));
    if (!door_remote_session()) w.text("-1"); else w.number(dc.port_number + 1);
    w.number(dc.baud_rate);
    w.number(dc.user_time_left);
    w.text(dc.user_ansi ? "G" : "M");
}

// DOOR.SYS's lines from door_control; all_lines for the full 52-line form.
void build_door_sys(Writer& w, bool all_lines) {
    DoorControl& dc = door_control;
    if (!door_remote_session()) w.text("COM0:");
    else w.text("COM" + std::to_string(dc.port_number + 1) + ":");
    w.kept(2);                                          // 2-3
    w.number(dc.node_number);
    switch (door_sys_line5_form) {
        case 1: w.text("N"); break;
        case 2: w.text("Y"); break;
        default: w.number(dc.baud_rate); break;
    }
    w.kept(4);                                          // 6-9
    upper_in_place(dc.user_name);
    w.text(field(dc.user_name));
    w.text(field(dc.user_location));
    w.text(field(dc.user_home_phone));
    w.text(field(dc.user_data_phone));
    w.text(field(dc.user_password));
    w.number(dc.user_security);
    w.number(dc.user_times_called);
    w.text(field(dc.user_last_call_date));
    // Seconds left: a used-up (negative) balance is written as none left.
    w.number(dc.user_time_left > 0 ? dc.user_time_left * 60L : 0L);
    w.number(dc.user_time_left);
    w.text(dc.user_rip ? "RIP" : dc.user_ansi ? "GR" : "NG");
    w.number(dc.user_screen_length);
    w.kept(3);                                          // 22-24
    w.text(field(dc.user_subscription_date));
    w.number(static_cast<std::uint16_t>(dc.user_record_number));
    w.kept();                                           // 27
    w.number(dc.user_uploads);
    w.number(dc.user_downloads);
    w.number(dc.user_today_kbytes);
    w.kept();                                           // 31
    if (!all_lines) return;
    w.skip_kept();
    w.text(field(dc.user_birthday));                    // 32
    w.kept(2);                                          // 33-34
    w.skip_kept();
    w.text(field(dc.sysop_name));                       // 35
    w.skip_kept();
    upper_in_place(dc.user_handle);
    w.text(field(dc.user_handle));                      // 36
    w.text(field(dc.event_start_time));
    w.text(dc.error_free_connect ? "Y" : "N");
    w.kept(5);                                          // 39-43
    w.text(field(dc.login_time));
    w.text(field(dc.user_last_call_time));
    w.kept(2);                                          // 46-47
    w.number(dc.user_upload_kbytes);
    w.number(dc.user_download_kbytes);
    w.text(field(dc.user_comment));
    w.kept();                                           // 51
    w.number(dc.user_messages_posted);
}

}  // namespace

// DOOR.SYS, standard form: 31 required lines, up to 52.
bool read_door_sys(Reader& r) {
    DoorControl& dc = door_control;
    if (!r.next()) return false;
    std::string first = r.line;
    if (!door_sys_standard_first_line(first)) return read_door_sys_short(r, first);
    dc.drop_file_type = 6;
    dc.port_number = port_from_line(first);
    if (!r.keep()) return false;                       // 2
    std::string line2 = r.line;
    dc.connect_rate = number32(line2);
    if (!r.keep()) return false;                       // 3
    if (!r.next()) return false;
    dc.node_number = number16(r.line);
    if (!r.next()) return false;
    door_sys_speed(r.line, line2);
    if (!r.keep(4)) return false;                      // 6-9
    if (!r.next()) return false;
    set_field(dc.user_name, proper(cut(r.line, 35)));
    if (!r.next()) return false;
    set_field(dc.user_location, line_end_removed(cut(r.line, 25)));
    if (!r.next()) return false;
    set_field(dc.user_home_phone, proper(cut(r.line, 12)));
    if (!r.next()) return false;
    set_field(dc.user_data_phone, proper(cut(r.line, 12)));
    if (!r.next()) return false;
    set_field(dc.user_password, line_end_removed(cut(r.line, 15)));
    if (!r.next()) return false;
    dc.user_security = number16(r.line);
    if (!r.next()) return false;
    dc.user_times_called = number32(r.line);
    if (!r.next()) return false;
    set_field(dc.user_last_call_date, cut(proper(r.line), 8));
    if (!r.next()) return false;                       // 18, not used
    if (!r.next()) return false;
    dc.user_time_left = i16(r.line);
    if (!r.next()) return false;
    door_sys_graphics(r.line);
    if (!r.next()) return false;
    dc.user_screen_length = number16(r.line);
    if (!r.keep()) return false;                       // 22
    if (!door_sys_conferences(r)) return false;        // 23-24
    if (!r.next()) return false;
    set_field(dc.user_subscription_date, cut(proper(r.line), 8));
    if (!r.next()) return false;
    dc.user_record_number = i16(r.line);
    dc.user_bbs_number = user_number(r.line);
    if (!r.keep()) return false;                       // 27
    if (!r.next()) return false;
    dc.user_uploads = number32(r.line);
    if (!r.next()) return false;
    dc.user_downloads = number32(r.line);
    if (!r.next()) return false;
    dc.user_today_kbytes = number32(r.line);
    if (!r.keep()) return false;                       // 31
    r.rewrite_end = r.src.position();
    // Only empty lines after line 31 (a 31-line file padded to 52): nothing in
    // them may empty the sysop's name or the alias, so reading stops here.
    if (!r.src.rest_is_blank()) door_sys_long_form(r);
    return true;
}

// DOOR.SYS's rewrite: the five-line form, the 31-line form or all 52 lines.
bool rewrite_door_sys(Writer& w, std::uint8_t type) {
    switch (type) {
        case 6: build_door_sys(w, false); return true;
        case 7: build_door_sys_short(w); return true;
        case 10: build_door_sys(w, true); return true;
        default: return false;
    }
}

}  // namespace drop_format
