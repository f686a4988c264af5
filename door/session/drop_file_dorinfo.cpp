// DORINFOn.DEF, the twelve-line drop file: read as a drop file of its own and
// as EXITINFO.BBS's companion. It is not written back.
#include "door/ground/door_control.h"
#include "door/session/drop_file_formats.h"

namespace drop_format {

// DORINFOn.DEF: twelve lines.
bool read_dorinfo(Reader& r, bool keep_type) {
    DoorControl& dc = door_control;
    if (!keep_type) dc.drop_file_type = 0;
    if (!r.next()) return false;
    set_field(dc.system_name, cut(line_end_removed(r.line), 39));
    if (!r.next()) return false;
    std::string sysop = cut(proper(r.line), 19);
    if (!r.next()) return false;
    std::string last = cut(proper(r.line), 19);
    if (!last.empty()) sysop += " " + last;
    set_field(dc.sysop_name, sysop);
    if (!r.next()) return false;
    dc.port_number = port_from_line(r.line);
    if (!r.keep()) return false;
    dc.baud_rate = dc.port_number == -1 ? 0 : number32(r.line);
    if (!r.keep()) return false;
    if (!r.next()) return false;
    std::string user = cut(proper(r.line), 17);
    if (!r.next()) return false;
    std::string user_last = cut(proper(r.line), 17);
    if (!user_last.empty()) user += " " + user_last;
    set_field(dc.user_name, user);
    if (!r.next()) return false;
    set_field(dc.user_location, cut(proper(r.line), 25));
    if (!r.next()) return false;
    dc.user_ansi = !r.line.empty() && r.line[0] == '0' ? 0 : 1;
    if (!r.next()) return false;
    dc.user_security = number16(r.line);
    if (!r.next()) return false;
    dc.user_time_left = i16(r.line);
    return true;
}

// DORINFOn.DEF found by the search: it sets drop_file_type 0.
bool read_dorinfo_alone(Reader& r) { return read_dorinfo(r, false); }

}  // namespace drop_format
