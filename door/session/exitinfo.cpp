// EXITINFO.BBS: the four record variants (chosen by file size) decoded into
// door_control and encoded back into the image kept since reading, every field
// by explicit little-endian access at its offset. Bytes no field names stay as
// the file had them; the rewrite puts the record back over the file's own bytes.
#include "door/session/exitinfo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "door/local/status_line.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "door/session/startup.h"

std::vector<std::uint8_t> exitinfo_record;
std::vector<std::uint8_t> exitinfo_extension;
std::size_t exitinfo_bytes_read = 0;

namespace {

// Type-8 menu entries fit between offset 455 and the entry at 635.
constexpr std::size_t kType8MaxStackEntries = 20;
constexpr std::size_t kMenuStackSlots = 50;

// Little-endian access to a record image; offsets outside it read 0 and are not written.
class Image {
public:
    explicit Image(std::vector<std::uint8_t>& bytes) : b_(bytes) {}

    std::uint8_t u8(std::size_t at) const { return at < b_.size() ? b_[at] : 0; }
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(u8(at) | (u8(at + 1) << 8));
    }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    }
    void put8(std::size_t at, std::uint8_t v) {
        if (at < b_.size()) b_[at] = v;
    }
    void put16(std::size_t at, std::uint16_t v) {
        put8(at, static_cast<std::uint8_t>(v));
        put8(at + 1, static_cast<std::uint8_t>(v >> 8));
    }
    void put32(std::size_t at, std::uint32_t v) {
        put16(at, static_cast<std::uint16_t>(v));
        put16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }

    // A length-prefixed string of at most max characters; a length beyond max reads as empty.
    template <std::size_t N>
    void get_str(std::size_t at, std::size_t max, char (&out)[N]) const {
        std::size_t len = u8(at);
        if (len > max) len = 0;
        len = std::min(len, N - 1);
        for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<char>(u8(at + 1 + i));
        out[len] = '\0';
    }
    // Stores min(text length, max) and that many characters; the rest of the slot is kept.
    template <std::size_t N>
    void put_str(std::size_t at, std::size_t max, const char (&field)[N]) {
        std::size_t len = std::min(field_length(field), max);
        put8(at, static_cast<std::uint8_t>(len));
        for (std::size_t i = 0; i < len; ++i) put8(at + 1 + i, static_cast<std::uint8_t>(field[i]));
    }
    // Raw bytes kept verbatim.
    void get_bytes(std::size_t at, std::uint8_t* out, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) out[i] = u8(at + i);
    }
    void put_bytes(std::size_t at, const std::uint8_t* in, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put8(at + i, in[i]);
    }

private:
    std::vector<std::uint8_t>& b_;
};

// The file size the record was read from.
std::size_t file_size_read = 0;

// The basic-record fields shared by types 1, 2 and 8 (offsets 0 to 452).
void decode_basic(const Image& im) {
    DoorControl& dc = door_control;
    dc.baud_rate = im.u16(0);
    dc.system_calls = im.u32(2);
    im.get_str(6, 35, dc.last_caller_name);
    im.get_str(170, 8, dc.timelog_start_date);
    im.get_bytes(179, dc.usage_statistics, 62);
    im.get_str(241, 35, dc.user_name);
    im.get_str(277, 25, dc.user_location);
    im.get_str(303, 15, dc.user_password);
    im.get_str(319, 12, dc.user_data_phone);
    im.get_str(332, 12, dc.user_home_phone);
    im.get_str(345, 5, dc.user_last_call_time);
    im.get_str(351, 8, dc.user_last_call_date);
    dc.user_attribute = im.u8(360);
    im.get_bytes(361, dc.user_flags, 4);
    dc.user_credit = im.u16(365);
    dc.user_pending_credit = im.u16(367);
    dc.user_messages_posted = im.u16(369);
    dc.user_last_read = im.u16(371);
    dc.user_security = im.u16(373);
    dc.user_times_called = im.u16(375);
    dc.user_uploads = im.u16(377);
    dc.user_downloads = im.u16(379);
    dc.user_upload_kbytes = im.u16(381);
    dc.user_download_kbytes = im.u16(383);
    dc.user_today_kbytes = im.u16(385);
    dc.user_minutes_used = static_cast<std::int16_t>(im.u16(387));
    dc.user_screen_length = im.u16(389);
    dc.user_last_password_change = im.u8(391);
    dc.user_attribute2 = im.u8(392);
    dc.user_group = im.u8(393);
    dc.user_xi_record = im.u16(394);
    dc.event_status = im.u8(399);
    im.get_str(400, 5, dc.event_start_time);
    im.get_bytes(406, dc.event_errorlevel, 3);
    im.get_str(409, 8, dc.event_last_date);
    im.get_bytes(418, dc.mail_entered, 2);
    im.get_str(420, 5, dc.login_time);
    im.get_str(426, 8, dc.login_date);
    dc.login_seconds = im.u32(437);
    dc.login_credit = im.u32(441);
    dc.user_record_number = static_cast<std::int16_t>(im.u16(445));
    dc.user_read_through = static_cast<std::int16_t>(im.u16(447));
    dc.user_page_count = static_cast<std::int16_t>(im.u16(449));
    dc.user_download_limit = static_cast<std::int16_t>(im.u16(451));
}

// Minutes the door took from the caller (or gave) beyond the time that passed.
std::int32_t time_balance() {
    std::int64_t elapsed = pc_seconds() - session_start_seconds;
    if (elapsed < 0) elapsed = 0;
    std::int64_t minutes = elapsed / 60;
    return static_cast<std::int32_t>(time_left_at_start - door_control.user_time_left - minutes);
}

// Stores the basic-record fields marked for rewrite, the time limit and the log-on block.
void encode_basic(Image& im) {
    const DoorControl& dc = door_control;
    im.put32(2, dc.system_calls);
    im.put_str(6, 35, dc.last_caller_name);
    im.put_str(170, 8, dc.timelog_start_date);
    im.put_bytes(179, dc.usage_statistics, 62);
    im.put_str(241, 35, dc.user_name);
    im.put_str(277, 25, dc.user_location);
    im.put_str(303, 15, dc.user_password);
    im.put_str(319, 12, dc.user_data_phone);
    im.put_str(332, 12, dc.user_home_phone);
    im.put_str(345, 5, dc.user_last_call_time);
    im.put_str(351, 8, dc.user_last_call_date);
    im.put8(360, dc.user_attribute);
    im.put_bytes(361, dc.user_flags, 4);
    im.put16(365, static_cast<std::uint16_t>(dc.user_credit));
    im.put16(367, static_cast<std::uint16_t>(dc.user_pending_credit));
    im.put16(369, dc.user_messages_posted);
    im.put16(371, static_cast<std::uint16_t>(dc.user_last_read));
    im.put16(373, dc.user_security);
    im.put16(375, static_cast<std::uint16_t>(dc.user_times_called));
    im.put16(377, static_cast<std::uint16_t>(dc.user_uploads));
    im.put16(379, static_cast<std::uint16_t>(dc.user_downloads));
    im.put16(381, static_cast<std::uint16_t>(dc.user_upload_kbytes));
    im.put16(383, static_cast<std::uint16_t>(dc.user_download_kbytes));
    im.put16(385, static_cast<std::uint16_t>(dc.user_today_kbytes));
    im.put16(387, static_cast<std::uint16_t>(dc.user_minutes_used));
    im.put16(389, dc.user_screen_length);
    im.put8(391, dc.user_last_password_change);
    im.put8(392, dc.user_attribute2);
    im.put8(393, static_cast<std::uint8_t>(dc.user_group));
    im.put16(394, static_cast<std::uint16_t>(dc.user_xi_record));
    im.put8(399, dc.event_status);
    im.put_str(400, 5, dc.event_start_time);
    im.put_bytes(406, dc.event_errorlevel, 3);
    im.put_str(409, 8, dc.event_last_date);
    im.put_bytes(418, dc.mail_entered, 2);
    im.put_str(420, 5, dc.login_time);
    im.put_str(426, 8, dc.login_date);
    std::int16_t limit = static_cast<std::int16_t>(im.u16(435));
    im.put16(435, static_cast<std::uint16_t>(limit - time_balance()));
    im.put32(437, dc.login_seconds);
    im.put32(441, dc.login_credit);
    im.put16(445, static_cast<std::uint16_t>(dc.user_record_number));
    im.put16(447, static_cast<std::uint16_t>(dc.user_read_through));
    im.put16(449, static_cast<std::uint16_t>(dc.user_page_count));
    im.put16(451, static_cast<std::uint16_t>(dc.user_download_limit));
}

// The type-1 and type-2 tail of the basic record (453 to 475); for type 1 only
// what a file of the given size holds.
void decode_tail(const Image& im, std::size_t size) {
    DoorControl& dc = door_control;
    if (size >= 459) im.get_str(453, 5, dc.exitinfo_text5);
    if (size >= 475) im.get_str(459, 15, dc.exitinfo_text15);
    if (size >= 476) dc.user_wants_chat = im.u8(475);
}

// Stores the fields decode_tail reads.
void encode_tail(Image& im) {
    const DoorControl& dc = door_control;
    im.put_str(453, 5, dc.exitinfo_text5);
    im.put_str(459, 15, dc.exitinfo_text15);
    im.put8(475, dc.user_wants_chat);
}

// The 1017-byte extension of type 2 (offsets from its start).
void decode_extension(const Image& ex) {
    DoorControl& dc = door_control;
    dc.menu_stack_base = ex.u16(0);
    for (std::size_t i = 0; i < kMenuStackSlots; ++i) ex.get_str(2 + 9 * i, 8, dc.menu_stack[i]);
    dc.menu_stack_depth = ex.u8(452);
    ex.get_str(453, 35, dc.user_handle);
    ex.get_str(489, 80, dc.user_comment);
    ex.get_str(570, 8, dc.user_first_call_date);
    ex.get_bytes(579, dc.user_combined_areas, 25);
    ex.get_str(604, 8, dc.user_birthday);
    ex.get_str(613, 8, dc.user_subscription_date);
    dc.user_screen_width = ex.u8(622);
    dc.user_message_area = ex.u8(623);
    dc.user_file_area = ex.u8(624);
    dc.user_language = ex.u8(625);
    dc.user_date_format = ex.u8(626);
    ex.get_str(627, 35, dc.user_forward_to);
    dc.error_free_connect = ex.u8(706);
    dc.sysop_next = ex.u8(707);
    dc.exitinfo_flag3 = ex.u8(708);
    for (std::size_t i = 0; i < 5; ++i) ex.get_str(709 + 41 * i, 40, dc.exitinfo_texts[i]);
    ex.get_bytes(914, dc.chat_status, 3);
}

// Stores the fields decode_extension reads.
void encode_extension(Image& ex) {
    const DoorControl& dc = door_control;
    ex.put16(0, dc.menu_stack_base);
    for (std::size_t i = 0; i < kMenuStackSlots; ++i) ex.put_str(2 + 9 * i, 8, dc.menu_stack[i]);
    ex.put8(452, dc.menu_stack_depth);
    ex.put_str(453, 35, dc.user_handle);
    ex.put_str(489, 80, dc.user_comment);
    ex.put_str(570, 8, dc.user_first_call_date);
    ex.put_bytes(579, dc.user_combined_areas, 25);
    ex.put_str(604, 8, dc.user_birthday);
    ex.put_str(613, 8, dc.user_subscription_date);
    ex.put8(622, dc.user_screen_width);
    ex.put8(623, static_cast<std::uint8_t>(dc.user_message_area));
    ex.put8(624, static_cast<std::uint8_t>(dc.user_file_area));
    ex.put8(625, dc.user_language);
    ex.put8(626, dc.user_date_format);
    ex.put_str(627, 35, dc.user_forward_to);
    ex.put8(706, dc.error_free_connect);
    ex.put8(707, dc.sysop_next);
    ex.put8(708, dc.exitinfo_flag3);
    for (std::size_t i = 0; i < 5; ++i) ex.put_str(709 + 41 * i, 40, dc.exitinfo_texts[i]);
    ex.put_bytes(914, dc.chat_status, 3);
}

// Type 8: the chat flag, the menu stack and the RIP flag after the basic record.
// The stack holds at most 20 entries before the fixed entry at 635.
void decode_type8(const Image& im, std::size_t size) {
    DoorControl& dc = door_control;
    dc.user_wants_chat = im.u8(453);
    dc.menu_stack_depth = im.u8(454);
    std::size_t n = dc.menu_stack_depth;
    std::size_t entries = std::min(n, kType8MaxStackEntries);
    for (std::size_t i = 0; i < entries; ++i) im.get_str(455 + 9 * i, 8, dc.menu_stack[i]);
    im.get_str(635, 8, dc.menu_stack[std::min(n, kMenuStackSlots - 1)]);
    if (size >= 703) dc.user_rip = im.u8(702) ? 1 : 0;
}

// Stores the fields decode_type8 reads.
void encode_type8(Image& im, bool hang_up) {
    const DoorControl& dc = door_control;
    im.put8(453, dc.user_wants_chat);
    im.put8(454, dc.menu_stack_depth);
    std::size_t n = dc.menu_stack_depth;
    std::size_t entries = std::min(n, kType8MaxStackEntries);
    for (std::size_t i = 0; i < entries; ++i) im.put_str(455 + 9 * i, 8, dc.menu_stack[i]);
    im.put_str(635, 8, dc.menu_stack[std::min(n, kMenuStackSlots - 1)]);
    im.put8(700, hang_up ? 1 : 0);
    im.put8(702, dc.user_rip ? 1 : 0);
}

// Type 11: the 2363-byte record.
void decode_type11(const Image& im) {
    DoorControl& dc = door_control;
    dc.baud_rate = im.u16(0);
    dc.system_calls = im.u32(2);
    im.get_str(6, 35, dc.last_caller_name);
    im.get_str(42, 35, dc.last_caller_handle);
    im.get_str(170, 8, dc.timelog_start_date);
    im.get_bytes(179, dc.usage_statistics, 62);
    im.get_str(241, 35, dc.user_name);
    im.get_str(277, 25, dc.user_location);
    im.get_str(303, 50, dc.user_organisation);
    for (std::size_t i = 0; i < 3; ++i) im.get_str(354 + 51 * i, 50, dc.user_address[i]);
    im.get_str(507, 35, dc.user_handle);
    im.get_str(543, 80, dc.user_comment);
    dc.exitinfo_long_a = im.u32(624);
    im.get_str(628, 15, dc.user_data_phone);
    im.get_str(644, 15, dc.user_home_phone);
    im.get_str(660, 5, dc.user_last_call_time);
    im.get_str(666, 8, dc.user_last_call_date);
    dc.user_attribute = im.u8(675);
    dc.user_attribute2 = im.u8(676);
    im.get_bytes(677, dc.user_flags, 4);
    dc.user_credit = im.u32(681);
    dc.user_pending_credit = im.u32(685);
    dc.user_messages_posted = im.u16(689);
    dc.user_security = im.u16(691);
    dc.user_last_read = im.u32(693);
    dc.user_times_called = im.u32(697);
    dc.user_uploads = im.u32(701);
    dc.user_downloads = im.u32(705);
    dc.user_upload_kbytes = im.u32(709);
    dc.user_download_kbytes = im.u32(713);
    dc.user_today_kbytes = im.u32(717);
    dc.user_minutes_used = static_cast<std::int16_t>(im.u16(721));
    dc.user_screen_length = im.u16(723);
    dc.user_last_password_change = im.u8(725);
    dc.user_group = im.u16(726);
    im.get_bytes(728, dc.user_combined_areas, 200);
    im.get_str(1128, 8, dc.user_first_call_date);
    im.get_str(1137, 8, dc.user_birthday);
    im.get_str(1146, 8, dc.user_subscription_date);
    dc.user_screen_width = im.u8(1155);
    dc.user_language = im.u8(1156);
    dc.user_date_format = im.u8(1157);
    im.get_str(1158, 35, dc.user_forward_to);
    dc.user_message_area = im.u16(1194);
    dc.user_file_area = im.u16(1196);
    dc.user_default_protocol = im.u8(1198);
    dc.user_file_group = im.u16(1199);
    dc.user_last_dob_check = im.u8(1201);
    dc.user_sex = im.u8(1202) == 1 ? 'M' : 'F';
    dc.user_xi_record = im.u32(1203);
    dc.user_message_group = im.u16(1207);
    dc.exitinfo_byte_f = im.u8(1209);
    im.get_str(1210, 15, dc.user_password);
    dc.event_status = im.u8(1257);
    im.get_str(1258, 5, dc.event_start_time);
    im.get_bytes(1264, dc.event_errorlevel, 3);
    im.get_str(1267, 8, dc.event_last_date);
    im.get_bytes(1276, dc.mail_entered, 2);
    im.get_str(1278, 5, dc.login_time);
    im.get_str(1284, 8, dc.login_date);
    dc.user_time_left = static_cast<std::int16_t>(im.u16(1293));
    dc.login_seconds = im.u32(1295);
    dc.user_record_number = static_cast<std::int16_t>(im.u16(1299));
    dc.user_read_through = static_cast<std::int16_t>(im.u16(1301));
    dc.user_page_count = static_cast<std::int16_t>(im.u16(1303));
    dc.user_download_limit = static_cast<std::int16_t>(im.u16(1305));
    im.get_str(1307, 5, dc.exitinfo_text5);
    dc.exitinfo_long_b = im.u32(1313);
    dc.user_wants_chat = im.u8(1317);
    dc.menu_stack_base = im.u16(1318);
    for (std::size_t i = 0; i < kMenuStackSlots; ++i) im.get_str(1320 + 9 * i, 8, dc.menu_stack[i]);
    dc.menu_stack_depth = im.u8(1770);
    dc.error_free_connect = im.u8(1971);
    dc.sysop_next = im.u8(1972);
    dc.exitinfo_flag3 = im.u8(1973);
    for (std::size_t i = 0; i < 5; ++i) im.get_str(1974 + 41 * i, 40, dc.exitinfo_texts[i]);
    im.get_bytes(2179, dc.chat_status, 3);
    im.get_str(2182, 77, dc.chat_reason);
    im.get_str(2264, 8, dc.exitinfo_date_c);
    dc.exitinfo_word_d = im.u16(2273);
    dc.user_rip = im.u8(2276);
    dc.exitinfo_byte_e = im.u8(2277);
}

// Stores the fields decode_type11 reads.
void encode_type11(Image& im) {
    const DoorControl& dc = door_control;
    im.put16(0, static_cast<std::uint16_t>(dc.baud_rate));
    im.put32(2, dc.system_calls);
    im.put_str(6, 35, dc.last_caller_name);
    im.put_str(42, 35, dc.last_caller_handle);
    im.put_str(170, 8, dc.timelog_start_date);
    im.put_bytes(179, dc.usage_statistics, 62);
    im.put_str(241, 35, dc.user_name);
    im.put_str(277, 25, dc.user_location);
    im.put_str(303, 50, dc.user_organisation);
    for (std::size_t i = 0; i < 3; ++i) im.put_str(354 + 51 * i, 50, dc.user_address[i]);
    im.put_str(507, 35, dc.user_handle);
    im.put_str(543, 80, dc.user_comment);
    im.put32(624, dc.exitinfo_long_a);
    im.put_str(628, 15, dc.user_data_phone);
    im.put_str(644, 15, dc.user_home_phone);
    im.put_str(660, 5, dc.user_last_call_time);
    im.put_str(666, 8, dc.user_last_call_date);
    im.put8(675, dc.user_attribute);
    im.put8(676, dc.user_attribute2);
    im.put_bytes(677, dc.user_flags, 4);
    im.put32(681, dc.user_credit);
    im.put32(685, dc.user_pending_credit);
    im.put16(689, dc.user_messages_posted);
    im.put16(691, dc.user_security);
    im.put32(693, dc.user_last_read);
    im.put32(697, dc.user_times_called);
    im.put32(701, dc.user_uploads);
    im.put32(705, dc.user_downloads);
    im.put32(709, dc.user_upload_kbytes);
    im.put32(713, dc.user_download_kbytes);
    im.put32(717, dc.user_today_kbytes);
    im.put16(721, static_cast<std::uint16_t>(dc.user_minutes_used));
    im.put16(723, dc.user_screen_length);
    im.put8(725, dc.user_last_password_change);
    im.put16(726, dc.user_group);
    im.put_bytes(728, dc.user_combined_areas, 200);
    im.put_str(1128, 8, dc.user_first_call_date);
    im.put_str(1137, 8, dc.user_birthday);
    im.put_str(1146, 8, dc.user_subscription_date);
    im.put8(1155, dc.user_screen_width);
    im.put8(1156, dc.user_language);
    im.put8(1157, dc.user_date_format);
    im.put_str(1158, 35, dc.user_forward_to);
    im.put16(1194, dc.user_message_area);
    im.put16(1196, dc.user_file_area);
    im.put8(1198, dc.user_default_protocol);
    im.put16(1199, dc.user_file_group);
    im.put8(1201, dc.user_last_dob_check);
    im.put8(1202, dc.user_sex == 'M' ? 1 : 2);
    im.put32(1203, dc.user_xi_record);
    im.put16(1207, dc.user_message_group);
    im.put8(1209, dc.exitinfo_byte_f);
    im.put_str(1210, 15, dc.user_password);
    im.put8(1257, dc.event_status);
    im.put_str(1258, 5, dc.event_start_time);
    im.put_bytes(1264, dc.event_errorlevel, 3);
    im.put_str(1267, 8, dc.event_last_date);
    im.put_bytes(1276, dc.mail_entered, 2);
    im.put_str(1278, 5, dc.login_time);
    im.put_str(1284, 8, dc.login_date);
    im.put16(1293, static_cast<std::uint16_t>(dc.user_time_left));
    im.put32(1295, dc.login_seconds);
    im.put16(1299, static_cast<std::uint16_t>(dc.user_record_number));
    im.put16(1301, static_cast<std::uint16_t>(dc.user_read_through));
    im.put16(1303, static_cast<std::uint16_t>(dc.user_page_count));
    im.put16(1305, static_cast<std::uint16_t>(dc.user_download_limit));
    im.put_str(1307, 5, dc.exitinfo_text5);
    im.put32(1313, dc.exitinfo_long_b);
    im.put8(1317, dc.user_wants_chat);
    im.put16(1318, dc.menu_stack_base);
    for (std::size_t i = 0; i < kMenuStackSlots; ++i) im.put_str(1320 + 9 * i, 8, dc.menu_stack[i]);
    im.put8(1770, dc.menu_stack_depth);
    im.put8(1971, dc.error_free_connect);
    im.put8(1972, dc.sysop_next);
    im.put8(1973, dc.exitinfo_flag3);
    for (std::size_t i = 0; i < 5; ++i) im.put_str(1974 + 41 * i, 40, dc.exitinfo_texts[i]);
    im.put_bytes(2179, dc.chat_status, 3);
    im.put_str(2182, 77, dc.chat_reason);
    if (personality_selected) im.put8(2263, static_cast<std::uint8_t>(dc.current_status_line + 1));
    im.put_str(2264, 8, dc.exitinfo_date_c);
    im.put16(2273, dc.exitinfo_word_d);
    im.put8(2276, dc.user_rip);
    im.put8(2277, dc.exitinfo_byte_e);
}

}  // namespace

// Takes the bytes of an EXITINFO.BBS file (at most its first 2363 are needed)
// and decodes the variant its size selects.
bool exitinfo_decode_sized(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    DoorControl& dc = door_control;
    std::uint8_t type;
    std::size_t need;
    if (size >= kExitinfoLongSize) {
        type = 11;
        need = kExitinfoLongSize;
    } else if (size >= kExitinfoBasicSize + kExitinfoExtensionSize) {
        type = 2;
        need = kExitinfoBasicSize + kExitinfoExtensionSize;
    } else if (size > kExitinfoBasicSize) {
        type = 8;
        need = std::min(size, kExitinfoExtendedMaxRead);
    } else if (size >= kExitinfoMinimumSize) {
        type = 1;
        need = size;
    } else {
        return false;
    }
    if (bytes.size() < need) return false;

    exitinfo_record.assign(kExitinfoLongSize, 0);
    exitinfo_extension.clear();
    file_size_read = size;
    if (type == 2) {
        std::copy(bytes.begin(), bytes.begin() + kExitinfoBasicSize, exitinfo_record.begin());
        exitinfo_bytes_read = kExitinfoBasicSize;
        exitinfo_extension.assign(bytes.begin() + kExitinfoBasicSize, bytes.begin() + need);
    } else {
        std::copy(bytes.begin(), bytes.begin() + need, exitinfo_record.begin());
        exitinfo_bytes_read = need;
    }

    Image im(exitinfo_record);
    switch (type) {
        case 1:
            decode_basic(im);
            decode_tail(im, size);
            break;
        case 2: {
            decode_basic(im);
            decode_tail(im, size);
            Image ex(exitinfo_extension);
            decode_extension(ex);
            break;
        }
        case 8:
            decode_basic(im);
            decode_type8(im, size);
            break;
        default:
            decode_type11(im);
            break;
    }
    dc.drop_file_type = type;
    dc.user_info_extended = 1;
    dc.exitinfo_extended = (type == 2 || type == 11) ? 1 : 0;
    dc.user_ansi = dc.user_attribute & 0x08;
    dc.user_avatar = dc.user_attribute2 & 0x02;
    dc.user_page_pausing = dc.user_attribute & 0x04;
    return true;
}

// Decodes a whole EXITINFO.BBS file image.
bool exitinfo_decode(const std::vector<std::uint8_t>& bytes) {
    return exitinfo_decode_sized(bytes, bytes.size());
}

bool exitinfo_read_file(const std::string& path) {
    PcFd fd(pc_open(path.c_str(), kPcReadOnly));
    if (!fd) return false;
    std::int64_t size = pc_file_size(fd.get());
    if (size < 0) return false;
    std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(size), kExitinfoLongSize);
    std::vector<std::uint8_t> bytes(want);
    long got = pc_pread_all(fd.get(), bytes.data(), want, 0);
    if (got < 0) return false;
    bytes.resize(static_cast<std::size_t>(got));
    if (!exitinfo_decode_sized(bytes, static_cast<std::size_t>(size))) {
        exitinfo_release();
        return false;
    }
    return true;
}

void exitinfo_encode(bool hang_up) {
    if (exitinfo_record.size() < kExitinfoLongSize) return;
    Image im(exitinfo_record);
    switch (door_control.drop_file_type) {
        case 1:
            encode_tail(im);
            encode_basic(im);
            break;
        case 2: {
            encode_tail(im);
            encode_basic(im);
            Image ex(exitinfo_extension);
            encode_extension(ex);
            break;
        }
        case 8:
            encode_type8(im, hang_up);
            encode_basic(im);
            break;
        case 11:
            encode_type11(im);
            break;
        default:
            break;
    }
}

ExitinfoImage exitinfo_image(const std::string& path, bool hang_up, std::string* image) {
    std::uint8_t type = door_control.drop_file_type;
    if (exitinfo_record.size() < kExitinfoLongSize ||
        (type != 1 && type != 2 && type != 8 && type != 11))
        return ExitinfoImage::none;
    // The record goes over the file's own bytes, so bytes past it stay as the
    // BBS wrote them. A file that is gone is not made anew.
    if (!pc_read_file(path, *image)) return ExitinfoImage::unreadable;
    exitinfo_encode(hang_up);
    auto put = [image](const std::vector<std::uint8_t>& bytes, std::size_t length, std::size_t at) {
        if (image->size() < at + length) image->resize(at + length, '\0');
        std::memcpy(image->data() + at, bytes.data(), length);
    };
    switch (type) {
        case 1:
            put(exitinfo_record, kExitinfoBasicSize, 0);
            break;
        case 2:
            put(exitinfo_record, kExitinfoBasicSize, 0);
            if (exitinfo_extension.size() == kExitinfoExtensionSize)
                put(exitinfo_extension, kExitinfoExtensionSize, kExitinfoBasicSize);
            break;
        case 8:
            put(exitinfo_record, exitinfo_bytes_read, 0);
            break;
        default:
            put(exitinfo_record, kExitinfoLongSize, 0);
            break;
    }
    return ExitinfoImage::ready;
}

void exitinfo_release() {
    exitinfo_record.clear();
    exitinfo_record.shrink_to_fit();
    exitinfo_extension.clear();
    exitinfo_extension.shrink_to_fit();
    exitinfo_bytes_read = 0;
}
