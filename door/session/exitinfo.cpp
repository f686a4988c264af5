// EXITINFO.BBS: the four record variants (chosen by file size) decoded into
// door_control and encoded back into the image kept since reading, every field
// by explicit little-endian access at its offset. Each layout is written once
// and walked in both directions, so reading and writing cannot drift apart.
// Bytes no field names stay as the file had them; the rewrite puts the record
// back over the file's own bytes.
#include "door/session/exitinfo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "door/local/status_line.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "door/session/start_up_state.h"

// Image of the record being edited. After a successful decode it is kExitinfoLongSize bytes for
// each variant, zero past what the file supplied; that full length is what exitinfo_encode and
// exitinfo_image test to know a record is loaded. exitinfo_release empties it.
std::vector<std::uint8_t> exitinfo_record;
// Filled for type 2 alone and empty for the other variants. Its offsets count from its own start,
// so byte 0 here is byte kExitinfoBasicSize of the file.
std::vector<std::uint8_t> exitinfo_extension;
// How many bytes of exitinfo_record came from the file. Type 8 has no fixed length, so
// exitinfo_image writes back exactly this many.
std::size_t exitinfo_bytes_read = 0;

namespace {

// Type-8 menu entries fit between offset 455 and the entry at 635.
constexpr std::size_t kType8MaxStackEntries = 20;
// The slots in a full menu stack, each a length byte and 8 characters. In types 2 and 11 the 50
// slots take 450 bytes and the depth byte follows directly: 2 + 450 = 452 and 1320 + 450 = 1770.
// Type 8 uses the count only to keep its last index inside the array.
constexpr std::size_t kMenuStackSlots = 50;

// Little-endian access to a record image; offsets outside it read 0 and are not written.
class Image {
public:
    // Keeps a reference, not a copy: puts land directly in the vector given, which must outlive
    // the Image. Nothing here resizes it.
    explicit Image(std::vector<std::uint8_t>& bytes) : b_(bytes) {}

    // The one bounds check for reading; the wider reads, strings and raw bytes all come through
    // here. A value that straddles the end therefore keeps its low bytes and gets zeros for the
    // missing high ones.
    std::uint8_t u8(std::size_t at) const { return at < b_.size() ? b_[at] : 0; }
    // Low byte first: bytes 0x80 0x25 give 0x2580, which is 9600.
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(u8(at) | (u8(at + 1) << 8));
    }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    }
    // The matching bounds check for writing. A put past the end is dropped and does not lengthen
    // the image, so a multi-byte value at the edge is stored in part.
    void put8(std::size_t at, std::uint8_t v) {
        if (at < b_.size()) b_[at] = v;
    }
    // The cast in the first put drops the high byte and the shift brings it down for the second,
    // so 0x2580 is stored as 0x80, 0x25.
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
        // A slot takes max + 1 bytes, the length first. The 35-character slot at 6 has its length
        // at 6 and its text in 7 to 41, so the next slot can start at 42.
        std::size_t len = u8(at);
        if (len > max) len = 0;
        // This second limit is the destination's: N is deduced from the array, and one place is
        // left for the terminator. A valid text longer than the field is cut, while a bad length
        // byte has already become 0 above.
        len = std::min(len, N - 1);
        for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<char>(u8(at + 1 + i));
        out[len] = '\0';
    }
    // Stores min(text length, max) and that many characters; the rest of the slot is kept.
    template <std::size_t N>
    void put_str(std::size_t at, std::size_t max, const char (&field)[N]) {
        // An over-long text is cut, not refused: 12 characters going to a slot of 8 store the
        // length 8 and the first 8 characters. Without this limit the text would run into the next
        // field.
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

// A layout walked in the reading direction: each field from the image into door_control.
struct Decode {
    static constexpr bool decoding = true;
    const Image& im;

    // One field each: a byte, a 16- or 32-bit word, a length-prefixed string, raw bytes.
    template <class T>
    void u8(std::size_t at, T& field) { field = static_cast<T>(im.u8(at)); }
    template <class T>
    void u16(std::size_t at, T& field) { field = static_cast<T>(im.u16(at)); }
    template <class T>
    void u32(std::size_t at, T& field) { field = static_cast<T>(im.u32(at)); }
    template <std::size_t N>
    void str(std::size_t at, std::size_t max, char (&field)[N]) { im.get_str(at, max, field); }
    void bytes(std::size_t at, std::uint8_t* field, std::size_t n) { im.get_bytes(at, field, n); }
};

// The same layout walked in the writing direction: each field from door_control into the image.
struct Encode {
    static constexpr bool decoding = false;
    Image& im;

    // One field each, as Decode has them.
    template <class T>
    void u8(std::size_t at, const T& field) { im.put8(at, static_cast<std::uint8_t>(field)); }
    template <class T>
    void u16(std::size_t at, const T& field) { im.put16(at, static_cast<std::uint16_t>(field)); }
    template <class T>
    void u32(std::size_t at, const T& field) { im.put32(at, static_cast<std::uint32_t>(field)); }
    template <std::size_t N>
    void str(std::size_t at, std::size_t max, const char (&field)[N]) { im.put_str(at, max, field); }
    void bytes(std::size_t at, const std::uint8_t* field, std::size_t n) { im.put_bytes(at, field, n); }
};

// Minutes the door took from the caller (or gave) beyond the time that passed.
std::int32_t time_balance() {
    std::int64_t elapsed = pc_seconds() - start_up.session_start_seconds;
    if (elapsed < 0) elapsed = 0;
    std::int64_t minutes = elapsed / 60;
    return static_cast<std::int32_t>(start_up.time_left_at_start - door_control.user_time_left - minutes);
}

// The fields every variant has at the same offsets: the system's call count,
// the last caller, the time log and the caller's name and place. (The speed
// at offset 0 is shared too, but only type 11 writes it back.)
template <class Io>
void head_fields(Io& io) {
    DoorControl& dc = door_control;
    io.u32(2, dc.system_calls);
    io.str(6, 35, dc.last_caller_name);
    io.str(170, 8, dc.timelog_start_date);
    io.bytes(179, dc.usage_statistics, 62);
    io.str(241, 35, dc.user_name);
    io.str(277, 25, dc.user_location);
}

// The basic record shared by types 1, 2 and 8 (offsets 0 to 452). Its speed
// is read and never written; the time limit is written (less what the door
// took beyond the time that passed) and never read.
template <class Io>
void basic_fields(Io& io) {
    DoorControl& dc = door_control;
    if constexpr (Io::decoding) io.u16(0, dc.baud_rate);
    head_fields(io);
    io.str(303, 15, dc.user_password);
    io.str(319, 12, dc.user_data_phone);
    io.str(332, 12, dc.user_home_phone);
    io.str(345, 5, dc.user_last_call_time);
    io.str(351, 8, dc.user_last_call_date);
    io.u8(360, dc.user_attribute);
    io.bytes(361, dc.user_flags, 4);
    io.u16(365, dc.user_credit);
    io.u16(367, dc.user_pending_credit);
    io.u16(369, dc.user_messages_posted);
    io.u16(371, dc.user_last_read);
    io.u16(373, dc.user_security);
    io.u16(375, dc.user_times_called);
    io.u16(377, dc.user_uploads);
    io.u16(379, dc.user_downloads);
    io.u16(381, dc.user_upload_kbytes);
    io.u16(383, dc.user_download_kbytes);
    io.u16(385, dc.user_today_kbytes);
    io.u16(387, dc.user_minutes_used);
    io.u16(389, dc.user_screen_length);
    io.u8(391, dc.user_last_password_change);
    io.u8(392, dc.user_attribute2);
    io.u8(393, dc.user_group);
    io.u16(394, dc.user_xi_record);
    io.u8(399, dc.event_status);
    io.str(400, 5, dc.event_start_time);
    io.bytes(406, dc.event_errorlevel, 3);
    io.str(409, 8, dc.event_last_date);
    io.bytes(418, dc.mail_entered, 2);
    io.str(420, 5, dc.login_time);
    io.str(426, 8, dc.login_date);
    if constexpr (!Io::decoding) {
        const auto limit = static_cast<std::int16_t>(io.im.u16(435));
        io.im.put16(435, static_cast<std::uint16_t>(limit - time_balance()));
    }
    io.u32(437, dc.login_seconds);
    io.u32(441, dc.login_credit);
    io.u16(445, dc.user_record_number);
    io.u16(447, dc.user_read_through);
    io.u16(449, dc.user_page_count);
    io.u16(451, dc.user_download_limit);
}

// The type-1 and type-2 tail of the basic record (453 to 475); for type 1 only
// what a file of the given size holds. The tail and type 8's part are read
// and written by a pair of functions each, as their reading depends on the
// file's size.
void decode_tail(const Image& im, std::size_t size) {
    DoorControl& dc = door_control;
    // Each test asks for the whole slot. The text at 453 has a length byte and 5 characters and
    // ends at 458, so it needs 459 bytes; the next ends at 474 and needs 475. At a size of 470 the
    // first is read and the other two fields keep the values door_control already had.
    if (size >= 459) im.get_str(453, 5, dc.exitinfo_text5);
    if (size >= 475) im.get_str(459, 15, dc.exitinfo_text15);
    if (size >= 476) dc.user_wants_chat = im.u8(475);
}

// Stores the fields decode_tail reads.
void encode_tail(Image& im) {
    const DoorControl& dc = door_control;
    // No size tests are needed here: the image is always full length, and exitinfo_image writes
    // the whole basic record for types 1 and 2. A shorter type-1 file therefore grows to that
    // length.
    im.put_str(453, 5, dc.exitinfo_text5);
    im.put_str(459, 15, dc.exitinfo_text15);
    im.put8(475, dc.user_wants_chat);
}

// The 1017-byte extension of type 2 (offsets from its start).
template <class Io>
void extension_fields(Io& ex) {
    DoorControl& dc = door_control;
    ex.u16(0, dc.menu_stack_base);
    for (std::size_t i = 0; i < kMenuStackSlots; ++i) ex.str(2 + 9 * i, 8, dc.menu_stack[i]);
    ex.u8(452, dc.menu_stack_depth);
    ex.str(453, 35, dc.user_handle);
    ex.str(489, 80, dc.user_comment);
    ex.str(570, 8, dc.user_first_call_date);
    ex.bytes(579, dc.user_combined_areas, 25);
    ex.str(604, 8, dc.user_birthday);
    ex.str(613, 8, dc.user_subscription_date);
    ex.u8(622, dc.user_screen_width);
    ex.u8(623, dc.user_message_area);
    ex.u8(624, dc.user_file_area);
    ex.u8(625, dc.user_language);
    ex.u8(626, dc.user_date_format);
    ex.str(627, 35, dc.user_forward_to);
    ex.u8(706, dc.error_free_connect);
    ex.u8(707, dc.sysop_next);
    ex.u8(708, dc.exitinfo_flag3);
    for (std::size_t i = 0; i < 5; ++i) ex.str(709 + 41 * i, 40, dc.exitinfo_texts[i]);
    ex.bytes(914, dc.chat_status, 3);
}

// Type 8: the chat flag, the menu stack and the RIP flag after the basic record.
// The stack holds at most 20 entries before the fixed entry at 635.
void decode_type8(const Image& im, std::size_t size) {
    DoorControl& dc = door_control;
    dc.user_wants_chat = im.u8(453);
    dc.menu_stack_depth = im.u8(454);
    std::size_t n = dc.menu_stack_depth;
    // The depth comes from the file and can be as high as 255. Entry 19 starts at 455 + 9 * 19 =
    // 626 and ends at 634; a 21st would fall on the fixed entry at 635.
    std::size_t entries = std::min(n, kType8MaxStackEntries);
    for (std::size_t i = 0; i < entries; ++i) im.get_str(455 + 9 * i, 8, dc.menu_stack[i]);
    // The fixed entry goes to the slot just above the stacked ones. At depth 3, entries 0 to 2
    // come from 455 on and this one becomes entry 3. At depth 60 the index is held at 49, the last
    // slot of the array.
    im.get_str(635, 8, dc.menu_stack[std::min(n, kMenuStackSlots - 1)]);
    // The flag is the byte at 702, so a file under 703 bytes does not have it and user_rip keeps
    // its earlier value. Any nonzero byte counts as 1.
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
    // Must pick the same slot as decode_type8, or the entry read from 635 would not be the one
    // written back there.
    im.put_str(635, 8, dc.menu_stack[std::min(n, kMenuStackSlots - 1)]);
    // Type 8 is the only variant that records the hang-up. The image has room for bytes 700 and
    // 702 even after a short read, but they reach the file only if it was read that far: with 600
    // bytes read they stay in memory.
    im.put8(700, hang_up ? 1 : 0);
    im.put8(702, dc.user_rip ? 1 : 0);
}

// Type 11's caller record (offsets 0 to 1256): who the caller is and what
// they did, in wider fields than the basic record's.
template <class Io>
void type11_caller_fields(Io& io) {
    DoorControl& dc = door_control;
    io.u16(0, dc.baud_rate);
    head_fields(io);
    io.str(42, 35, dc.last_caller_handle);
    io.str(303, 50, dc.user_organisation);
    for (std::size_t i = 0; i < 3; ++i) io.str(354 + 51 * i, 50, dc.user_address[i]);
    io.str(507, 35, dc.user_handle);
    io.str(543, 80, dc.user_comment);
    io.u32(624, dc.exitinfo_long_a);
    io.str(628, 15, dc.user_data_phone);
    io.str(644, 15, dc.user_home_phone);
    io.str(660, 5, dc.user_last_call_time);
    io.str(666, 8, dc.user_last_call_date);
    io.u8(675, dc.user_attribute);
    io.u8(676, dc.user_attribute2);
    io.bytes(677, dc.user_flags, 4);
    io.u32(681, dc.user_credit);
    io.u32(685, dc.user_pending_credit);
    io.u16(689, dc.user_messages_posted);
    io.u16(691, dc.user_security);
    io.u32(693, dc.user_last_read);
    io.u32(697, dc.user_times_called);
    io.u32(701, dc.user_uploads);
    io.u32(705, dc.user_downloads);
    io.u32(709, dc.user_upload_kbytes);
    io.u32(713, dc.user_download_kbytes);
    io.u32(717, dc.user_today_kbytes);
    io.u16(721, dc.user_minutes_used);
    io.u16(723, dc.user_screen_length);
    io.u8(725, dc.user_last_password_change);
    io.u16(726, dc.user_group);
    io.bytes(728, dc.user_combined_areas, 200);
    io.str(1128, 8, dc.user_first_call_date);
    io.str(1137, 8, dc.user_birthday);
    io.str(1146, 8, dc.user_subscription_date);
    io.u8(1155, dc.user_screen_width);
    io.u8(1156, dc.user_language);
    io.u8(1157, dc.user_date_format);
    io.str(1158, 35, dc.user_forward_to);
    io.u16(1194, dc.user_message_area);
    io.u16(1196, dc.user_file_area);
    io.u8(1198, dc.user_default_protocol);
    io.u16(1199, dc.user_file_group);
    io.u8(1201, dc.user_last_dob_check);
    // The record's sex is 1 for male, 2 for female; door_control holds M or F.
    if constexpr (Io::decoding)
        dc.user_sex = io.im.u8(1202) == 1 ? 'M' : 'F';
    else
        io.im.put8(1202, dc.user_sex == 'M' ? 1 : 2);
    io.u32(1203, dc.user_xi_record);
    io.u16(1207, dc.user_message_group);
    io.u8(1209, dc.exitinfo_byte_f);
    io.str(1210, 15, dc.user_password);
}

// Type 11's session part (offsets 1257 to 2277): the event, the log-on, the
// menu stack and chat. The status line in force is written back only when a
// personality was chosen.
template <class Io>
void type11_session_fields(Io& io) {
    DoorControl& dc = door_control;
    io.u8(1257, dc.event_status);
    io.str(1258, 5, dc.event_start_time);
    io.bytes(1264, dc.event_errorlevel, 3);
    io.str(1267, 8, dc.event_last_date);
    io.bytes(1276, dc.mail_entered, 2);
    io.str(1278, 5, dc.login_time);
    io.str(1284, 8, dc.login_date);
    io.u16(1293, dc.user_time_left);
    io.u32(1295, dc.login_seconds);
    io.u16(1299, dc.user_record_number);
    io.u16(1301, dc.user_read_through);
    io.u16(1303, dc.user_page_count);
    io.u16(1305, dc.user_download_limit);
    io.str(1307, 5, dc.exitinfo_text5);
    io.u32(1313, dc.exitinfo_long_b);
    io.u8(1317, dc.user_wants_chat);
    io.u16(1318, dc.menu_stack_base);
    for (std::size_t i = 0; i < kMenuStackSlots; ++i) io.str(1320 + 9 * i, 8, dc.menu_stack[i]);
    io.u8(1770, dc.menu_stack_depth);
    io.u8(1971, dc.error_free_connect);
    io.u8(1972, dc.sysop_next);
    io.u8(1973, dc.exitinfo_flag3);
    for (std::size_t i = 0; i < 5; ++i) io.str(1974 + 41 * i, 40, dc.exitinfo_texts[i]);
    io.bytes(2179, dc.chat_status, 3);
    io.str(2182, 77, dc.chat_reason);
    if constexpr (!Io::decoding) {
        if (personality_selected) io.im.put8(2263, static_cast<std::uint8_t>(dc.current_status_line + 1));
    }
    io.str(2264, 8, dc.exitinfo_date_c);
    io.u16(2273, dc.exitinfo_word_d);
    io.u8(2276, dc.user_rip);
    io.u8(2277, dc.exitinfo_byte_e);
}

// Type 11: the 2363-byte record, both its parts.
template <class Io>
void type11_fields(Io& io) {
    type11_caller_fields(io);
    type11_session_fields(io);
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
    Decode in{im};
    switch (type) {
        case 1:
            basic_fields(in);
            decode_tail(im, size);
            break;
        case 2: {
            basic_fields(in);
            decode_tail(im, size);
            Image ex(exitinfo_extension);
            Decode ex_in{ex};
            extension_fields(ex_in);
            break;
        }
        case 8:
            basic_fields(in);
            decode_type8(im, size);
            break;
        default:
            type11_fields(in);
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
    // No variant needs more than the long size, so a bigger file is read only that far. The full
    // size is still passed on below: a 3000-byte file gives 2363 bytes and selects type 11.
    std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(size), kExitinfoLongSize);
    std::vector<std::uint8_t> bytes(want);
    long got = pc_pread_all(fd.get(), bytes.data(), want, 0);
    if (got < 0) return false;
    // A short read leaves fewer bytes than asked for. Cutting the vector to the true count lets
    // the decoder refuse the file instead of taking the unread zeros for data.
    bytes.resize(static_cast<std::size_t>(got));
    if (!exitinfo_decode_sized(bytes, static_cast<std::size_t>(size))) {
        // The decoder refuses before it stores anything, so what is dropped here is a record from
        // an earlier read. exitinfo_image then returns none instead of offering that old record
        // for this file.
        exitinfo_release();
        return false;
    }
    return true;
}

void exitinfo_encode(bool hang_up) {
    if (exitinfo_record.size() < kExitinfoLongSize) return;
    Image im(exitinfo_record);
    Encode out{im};
    switch (door_control.drop_file_type) {
        case 1:
            encode_tail(im);
            basic_fields(out);
            break;
        case 2: {
            encode_tail(im);
            basic_fields(out);
            Image ex(exitinfo_extension);
            Encode ex_out{ex};
            extension_fields(ex_out);
            break;
        }
        case 8:
            encode_type8(im, hang_up);
            basic_fields(out);
            break;
        case 11:
            type11_fields(out);
            break;
        default:
            break;
    }
}

// Builds the new file contents in memory and leaves the writing to the caller. With none, *image
// is untouched; otherwise image must point to a string, which first receives the file's current
// bytes.
ExitinfoImage exitinfo_image(const std::string& path, bool hang_up, std::string* image) {
    std::uint8_t type = door_control.drop_file_type;
    // The type stays in door_control after exitinfo_release, so it cannot show on its own that a
    // record is loaded. The image length has to be tested as well.
    if (exitinfo_record.size() < kExitinfoLongSize ||
        (type != 1 && type != 2 && type != 8 && type != 11))
        return ExitinfoImage::none;
    // The record goes over the file's own bytes, so bytes past it stay as the
    // BBS wrote them. A file that is gone is not made anew.
    if (!pc_read_file(path, *image)) return ExitinfoImage::unreadable;
    // Comes after the file has been read, so an unreadable file leaves the record unencoded and
    // its time limit not yet adjusted. A later attempt still starts from the value the BBS wrote.
    exitinfo_encode(hang_up);
    // Lays length bytes over the contents at the given offset, and lengthens them with zeros if
    // the file on disk is shorter than the record. The caller must make sure bytes holds at least
    // length bytes, since the copy does not check.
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
            // The copy takes the full extension length from the vector, so any other size is left
            // out and those bytes stay as they are in the file.
            if (exitinfo_extension.size() == kExitinfoExtensionSize)
                put(exitinfo_extension, kExitinfoExtensionSize, kExitinfoBasicSize);
            break;
        case 8:
            // Only as much as was read, so that a short type-8 file is not padded out to the full
            // image.
            put(exitinfo_record, exitinfo_bytes_read, 0);
            break;
        default:
            put(exitinfo_record, kExitinfoLongSize, 0);
            break;
    }
    return ExitinfoImage::ready;
}

// Drops the images and asks for their memory back. The decoded values in door_control remain, but
// exitinfo_encode then does nothing and exitinfo_image returns none, so any write-back has to come
// first.
void exitinfo_release() {
    exitinfo_record.clear();
    exitinfo_record.shrink_to_fit();
    exitinfo_extension.clear();
    exitinfo_extension.shrink_to_fit();
    exitinfo_bytes_read = 0;
}
