// CALLINFO.BBS, the thirty-one-line drop file: the lines the door
// reads, by number. It is not written back.
#include "door/ground/door_control.h"
#include "door/session/drop_file_formats.h"

namespace drop_format {

// CALLINFO.BBS: thirty-one lines.
bool read_callinfo(Reader& r) {
    DoorControl& dc = door_control;
    // Set before any line is read; when the read fails, drop_file_read replaces it with 100.
    dc.drop_file_type = 5;
    // Every line is consumed, also those without a case, so n stays equal to the line's number in
    // the file. A file that ends early fails the read, but fields set by then stay in
    // door_control.
    for (int n = 1; n <= 31; ++n) {
        if (!r.next()) return false;
        const std::string& l = r.line;
        switch (n) {
            case 1: set_field(dc.user_name, proper(cut(l, 35))); break;
            case 3: set_field(dc.user_location, proper(cut(l, 25))); break;
            case 4: dc.user_security = number16(l); break;
            case 5: dc.user_time_left = i16(l); break;
            // Only a leading capital M turns ANSI off; an empty line or other text gives 1.
            case 6: dc.user_ansi = !l.empty() && l[0] == 'M' ? 0 : 1; break;
            case 7: set_field(dc.user_password, proper(cut(l, 15))); break;
            case 17: set_field(dc.user_home_phone, proper(cut(l, 12))); break;
            case 23: dc.user_screen_length = number16(l); break;
            case 29: dc.port_number = port_from_line(l); break;
            case 31: dc.baud_rate = number32(l); break;
            default: break;
        }
    }
    return true;
}

}  // namespace drop_format
