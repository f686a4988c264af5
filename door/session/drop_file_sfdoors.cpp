// SFDOORS.DAT and its sisters (SFMAIN.DAT, SFFILE.DAT, SFMESS.DAT,
// SFSYSOP.DAT), one format of 38 required lines and an optional 39th: the
// reader and the rewrite at exit.
#include <cstdio>

#include "door/ground/door_control.h"
#include "door/session/drop_file_formats.h"

namespace drop_format {
namespace {

// Kept lines of the format (lines 4, 8, 9, 14-16, 18-20, 25-27, 33, 36, 39).
constexpr std::size_t kSfdoorsKept = 15;

// Line 15, the log-on time in minutes of the day, as login_time "HH:MM".
void sfdoors_login_time(const std::string& line) {
    long long t = drop_file_number(line);
    // Room for whatever a long long gives: the remainder takes at most three characters with its
    // sign and the quotient at most 19, so snprintf cuts nothing. The precision pads with zeros,
    // so 5 prints as 05.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2lld:%.2lld", t % 60, t / 60);
    set_field(door_control.login_time, buf);
}

// Lines 33 to 39. Some writers stop after line 32: the later fields keep
// their values, and the kept lines still to come are empty lines, so the
// rewrite has all 39.
void sfdoors_later_lines(Reader& r) {
    DoorControl& dc = door_control;
    auto ended = [&r]() {
        while (kept_lines && r.kept_next < kSfdoorsKept) set_field(kept_lines[r.kept_next++], "\n");
    };
    // keep() counts its slot even when the line is missing, so the step back lets ended() put an
    // empty line there. Without it the slot would be passed over and the rewrite would come out a
    // line short.
    if (!r.keep()) {                                   // 33
        --r.kept_next;
        return ended();
    }
    if (!r.next()) return ended();
    dc.user_rip = truth(r.line);
    if (!r.next()) return ended();
    dc.user_wants_chat = truth(r.line);
    if (!r.keep()) {                                   // 36
        --r.kept_next;
        return ended();
    }
    if (!r.next()) return ended();
    dc.port_irq = number8(r.line);
    if (!r.next()) return ended();
    dc.port_address = number16(r.line);
    r.keep();                                          // 39, empty when missing
}

}  // namespace

// SFDOORS.DAT: lines 1 to 32 required, the rest as the file has them.
bool read_sfdoors(Reader& r) {
    DoorControl& dc = door_control;
    // rewrite_sfdoors accepts this type and no other. It is set before the first read and is not
    // taken back here when a required line is missing.
    dc.drop_file_type = 4;
    if (!r.next()) return false;
    dc.user_record_number = i16(r.line);
    dc.user_bbs_number = user_number(r.line);
    if (!r.next()) return false;
    set_field(dc.user_name, proper(cut(r.line, 35)));
    if (!r.next()) return false;
    set_field(dc.user_password, proper(cut(r.line, 15)));
    if (!r.keep()) return false;                       // 4
    if (!r.next()) return false;
    dc.baud_rate = number32(r.line);
    if (!r.next()) return false;
    dc.port_number = port_from_line(r.line);
    if (!r.next()) return false;
    dc.user_time_left = i16(r.line);
    if (!r.keep(2)) return false;                      // 8-9
    if (!r.next()) return false;
    dc.user_ansi = truth(r.line);
    if (!r.next()) return false;
    dc.user_security = number16(r.line);
    if (!r.next()) return false;
    dc.user_uploads = number32(r.line);
    if (!r.next()) return false;
    dc.user_downloads = number32(r.line);
    if (!r.keep()) return false;                       // 14
    // keep() leaves the text in r.line, so one line both fills a slot and sets login_time. The
    // rewrite gives back the slot, so a changed login_time does not reach the file.
    if (!r.keep()) return false;                       // 15, log-on time
    sfdoors_login_time(r.line);
    if (!r.keep()) return false;                       // 16
    if (!r.next()) return false;
    dc.sysop_next = truth(r.line);
    if (!r.keep(3)) return false;                      // 18-20
    if (!r.next()) return false;
    dc.error_free_connect = truth(r.line);
    if (!r.next()) return false;
    dc.user_message_area = number16(r.line);
    if (!r.next()) return false;
    dc.user_file_area = number16(r.line);
    if (!r.next()) return false;
    dc.node_number = number16(r.line);
    if (!r.keep(3)) return false;                      // 25-27
    if (!r.next()) return false;
    dc.user_today_kbytes = number32(r.line);
    if (!r.next()) return false;
    dc.user_upload_kbytes = number32(r.line);
    if (!r.next()) return false;
    dc.user_download_kbytes = number32(r.line);
    if (!r.next()) return false;
    set_field(dc.user_home_phone, proper(cut(r.line, 12)));
    if (!r.next()) return false;
    set_field(dc.user_location, proper(cut(r.line, 25)));
    sfdoors_later_lines(r);
    return true;
}

// SFDOORS.DAT's lines from door_control.
bool rewrite_sfdoors(Writer& w, std::uint8_t type) {
    if (type != 4) return false;
    DoorControl& dc = door_control;
    auto tf = [&](std::uint8_t v) { w.text(v ? "TRUE" : "FALSE"); };
    // The cast writes a negative stored number as its unsigned 16-bit value: -25536 goes out as
    // 40000.
    w.number(static_cast<std::uint16_t>(dc.user_record_number));
    w.text(field(dc.user_name));
    w.text(field(dc.user_password));
    // The slots go out in the order the reader filled them, so the counts here must match
    // read_sfdoors: 1, 2, 3, 3, 3, 1, 1 and 1, fifteen in all.
    w.kept();                                           // 4
    w.number(dc.baud_rate);
    // The field counts ports from 0 and the file from 1, so port 1 is written as 2 and the local
    // value -1 as 0.
    w.number(dc.port_number + 1);
    w.number(dc.user_time_left);
    w.kept(2);                                          // 8-9
    tf(dc.user_ansi);
    w.number(dc.user_security);
    w.number(dc.user_uploads);
    w.number(dc.user_downloads);
    w.kept(3);                                          // 14-16
    tf(dc.sysop_next);
    w.kept(3);                                          // 18-20
    tf(dc.error_free_connect);
    w.number(dc.user_message_area);
    w.number(dc.user_file_area);
    w.number(dc.node_number);
    w.kept(3);                                          // 25-27
    w.number(dc.user_today_kbytes);
    w.number(dc.user_upload_kbytes);
    w.number(dc.user_download_kbytes);
    w.text(field(dc.user_home_phone));
    w.text(field(dc.user_location));
    w.kept();                                           // 33
    tf(dc.user_rip);
    tf(dc.user_wants_chat);
    w.kept();                                           // 36
    w.number(dc.port_irq);
    w.number(dc.port_address);
    w.kept();                                           // 39
    return true;
}

}  // namespace drop_format
