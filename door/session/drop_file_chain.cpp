// CHAIN.TXT, the thirty-line drop file: its reader and its rewrite at exit.
// The lines the door does not interpret are kept and given back as read.
#include <cstdio>

#include "door/ground/door_control.h"
#include "door/session/drop_file_formats.h"

std::uint8_t chain_sysop_flag = 0;
std::uint8_t chain_cosysop_flag = 0;

namespace drop_format {

// CHAIN.TXT: thirty lines.
bool read_chain(Reader& r) {
    DoorControl& dc = door_control;
    // The value rewrite_chain tests for, so it ties the exit rewrite to this reader.
    dc.drop_file_type = 3;
    if (!r.next()) return false;
    dc.user_record_number = i16(r.line);
    dc.user_bbs_number = user_number(r.line);
    if (!r.next(35)) return false;
    set_field(dc.user_handle, proper(r.line));
    if (!r.next(35)) return false;
    set_field(dc.user_name, proper(r.line));
    if (!r.next(12)) return false;
    set_field(dc.user_callsign, proper(r.line));
    if (!r.keep()) return false;                       // 5
    if (!r.next()) return false;
    dc.user_sex = first_char(r.line);                  // 6
    if (!r.keep()) return false;                       // 7
    if (!r.next()) return false;
    set_field(dc.user_last_call_date, cut(line_end_removed(r.line), 8));
    if (!r.next()) return false;
    dc.user_screen_width = number8(r.line);
    if (!r.next()) return false;
    dc.user_screen_length = number16(r.line);
    if (!r.next()) return false;
    dc.user_security = number16(r.line);
    if (!r.next()) return false;
    chain_sysop_flag = number8(r.line);
    if (!r.next()) return false;
    chain_cosysop_flag = number8(r.line);
    if (!r.next()) return false;
    dc.user_ansi = number8(r.line);
    if (!r.next()) return false;                       // 15, not used
    if (!r.next()) return false;
    // The line counts seconds and the door keeps whole minutes: 3599 becomes 59, which the rewrite
    // gives back as 3540.
    dc.user_time_left = static_cast<std::int16_t>(drop_file_number(r.line) / 60);
    if (!r.keep(3)) return false;                      // 17-19
    if (!r.next()) return false;
    // KB stands in place of a speed and is stored as 0.
    if (upper(line_end_removed(r.line)) == "KB")
        dc.baud_rate = 0;
    else
        dc.baud_rate = number32(r.line);
    if (!r.next()) return false;
    dc.port_number = port_from_line(r.line);
    if (!r.keep()) return false;                       // 22
    if (!r.next(15)) return false;
    set_field(dc.user_password, proper(r.line));
    // These lines are required too: if they cannot be kept, the whole read fails.
    return r.keep(7);                                  // 24-30
}

// CHAIN.TXT's lines from door_control.
bool rewrite_chain(Writer& w, std::uint8_t type) {
    // drop_file_build_rewrite hands the same Writer to one rewriter after another, so a wrong type
    // has to leave before anything is written.
    if (type != 3) return false;
    DoorControl& dc = door_control;
    w.number(dc.user_record_number);
    w.text(field(dc.user_handle));
    w.text(field(dc.user_name));
    w.text(field(dc.user_callsign));
    // The kept() calls mirror the reader's keep() calls in order and count (1, 1, 3, 1, 7);
    // changing one side alone would put lines in the wrong place.
    w.kept();                                           // 5
    if (dc.user_sex) {
        char sex[2] = {static_cast<char>(dc.user_sex), '\0'};
        w.text(std::string_view(sex, 1));
    } else {
        // An empty line still has to go out, or each later line would move up by one.
        w.text("");                                     // the line was empty
    }
    w.kept();                                           // 7
    w.text(field(dc.user_last_call_date));
    w.number(dc.user_screen_width);
    w.number(dc.user_screen_length);
    w.number(dc.user_security);
    w.number(chain_sysop_flag);
    w.number(chain_cosysop_flag);
    w.number(dc.user_ansi);
    w.text(door_remote_session() ? "1" : "0");
    char seconds[32];
    // Minutes go back to seconds, so 45 gives 2700.00 after four spaces. The product is an int, so
    // 600 minutes give 36000 without wrapping at 16 bits.
    std::snprintf(seconds, sizeof seconds, "    %d.00", dc.user_time_left * 60);
    w.text(seconds);
    w.kept(3);                                          // 17-19
    // The session's state decides here, not the stored baud rate.
    if (!door_remote_session()) w.text("KB"); else w.number(dc.baud_rate);
    w.number(dc.port_number + 1);
    w.kept();                                           // 22
    w.text(field(dc.user_password));
    w.kept(7);                                          // 24-30
    return true;
}

}  // namespace drop_format
