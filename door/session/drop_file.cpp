// The BBS drop file: the search over directories and table names, the readers
// of the text formats (DORINFOn.DEF, CHAIN.TXT, DOOR.SYS in both forms, the
// SFDOORS.DAT family, CALLINFO.BBS) and the text rewrites at exit. Files are
// read in text mode (CR before LF dropped, Ctrl-Z ends the file) and read as a
// DOS program's fgets would: a byte limit per line, a long line split.
#include "door/session/drop_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "door/session/exit_report.h"
#include "door/session/exitinfo.h"
#include "door/term/output.h"

const char* const drop_file_table_names[kDropFileCount] = {
    "EXITINFO.BBS", "DORINFO1.DEF", "DORINFO1.DEF", "CHAIN.TXT",  "SFDOORS.DAT", "DOOR.SYS",
    "CALLINFO.BBS", "SFMAIN.DAT",   "SFFILE.DAT",   "SFMESS.DAT", "SFSYSOP.DAT", "DOOR32.SYS"};

std::string drop_file_full_path;
std::string drop_file_dir;
char (*kept_lines)[kKeptLineSize] = nullptr;
std::uint8_t door_sys_line5_form = 0;
std::uint8_t chain_sysop_flag = 0;
std::uint8_t chain_cosysop_flag = 0;
char node_dorinfo_name[13] = "DORINFO1.DEF";
bool drop_file_crlf = false;
int drop_file_door32_comm_type = -1;
std::int32_t drop_file_door32_handle = -1;
std::string drop_file_problem;
std::string drop_file_tail;

namespace {

constexpr std::size_t kMainLimit = 255;
constexpr std::size_t kKeptLimit = 80;
// A name joined to its directory longer than the system takes is not tried.
constexpr std::size_t kMaxJoinedName = kDoorPathSize - 1;
// A later table entry wins only when it is this much newer.
constexpr std::int64_t kNewerBySeconds = 10;

// The lines of a file read in text mode, handed out with fgets' limits.
class LineSource {
public:
    explicit LineSource(std::string_view text) : text_(text) {}

    // Reads at most limit - 1 bytes, stopping after a line feed (kept); false at end of file.
    bool read(std::string& out, std::size_t limit) {
        out.clear();
        if (pos_ >= text_.size() || limit < 2) return false;
        std::size_t max = limit - 1;
        while (pos_ < text_.size() && out.size() < max) {
            char c = text_[pos_++];
            out.push_back(c);
            if (c == '\n') break;
        }
        return true;
    }

    // True when nothing but blanks and line ends is left.
    bool rest_is_blank() const {
        for (std::size_t i = pos_; i < text_.size(); ++i)
            if (text_[i] != '\n' && text_[i] != ' ' && text_[i] != '\t' && text_[i] != '\r') return false;
        return true;
    }

    // Where reading stands in the text.
    std::size_t position() const { return pos_; }

    // Lines of the text up to at, a line begun there counted whole.
    std::size_t lines_through(std::size_t at) const {
        if (at > text_.size()) at = text_.size();
        std::size_t lines = 0;
        for (std::size_t i = 0; i < at; ++i)
            if (text_[i] == '\n') ++lines;
        if (at > 0 && text_[at - 1] != '\n') ++lines;
        return lines;
    }

    // Skips up to and including the next line feed.
    void skip_rest_of_line() {
        while (pos_ < text_.size()) {
            if (text_[pos_++] == '\n') break;
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Reading state of one file: its lines and the next kept-line slot.
struct Reader {
    LineSource src;
    std::size_t kept_next = 0;
    std::string line;
    // Where the lines the short DOOR.SYS rewrite writes end (the reader reads on).
    std::size_t rewrite_end = std::string::npos;

    explicit Reader(std::string_view text) : src(text) {}

    // Next line with the main limit into `line`; false when the file ended.
    bool next() { return src.read(line, kMainLimit); }
    // Next line with a field's own limit.
    bool next(std::size_t limit) { return src.read(line, limit); }

    // Reads the next line into a kept-line slot; false when the file ended
    // (the slot is then left empty).
    bool keep() {
        bool ok = src.read(line, kKeptLimit);
        if (!ok) line.clear();
        if (kept_lines && kept_next < kKeptLineCount) {
            set_field(kept_lines[kept_next], line);
            ++kept_next;
        }
        return ok;
    }
    // The slot filled by the last keep().
    char* last_kept() {
        if (!kept_lines || kept_next == 0) return nullptr;
        return kept_lines[kept_next - 1];
    }
};

// Text up to the first NUL (a line may carry binary junk).
std::string_view c_text(const std::string& s) { return std::string_view(s.c_str()); }

// One trailing line feed removed.
std::string line_end_removed(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The text ended after its first n characters.
std::string cut(std::string s, std::size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// Proper case through capitalise_name.
std::string proper(const std::string& s) {
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    capitalise_name(buf.data());
    return std::string(buf.data());
}

// Upper-cased copy.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A true/false line: true when its first character, upper-cased, is T.
std::uint8_t truth(const std::string& line) {
    return !line.empty() && std::toupper(static_cast<unsigned char>(line[0])) == 'T' ? 1 : 0;
}

// First character of a line, or 0 when the line is empty or only a line end.
std::uint8_t first_char(const std::string& line) {
    if (line.empty() || line[0] == '\n') return 0;
    return static_cast<std::uint8_t>(line[0]);
}

// Low 16 / 32 bits of a parsed number.
std::uint16_t number16(const std::string& s) { return static_cast<std::uint16_t>(drop_file_number(s)); }
std::int16_t i16(const std::string& s) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(drop_file_number(s))); }
std::uint32_t number32(const std::string& s) { return static_cast<std::uint32_t>(drop_file_number(s)); }
std::uint8_t number8(const std::string& s) { return static_cast<std::uint8_t>(drop_file_number(s)); }
// The BBS's user number whole; 0 (none) when it is not a positive 32-bit number.
std::uint32_t user_number(const std::string& s) {
    const std::int64_t n = drop_file_number(s);
    return n > 0 && n <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(n) : 0;
}

// Case-insensitive "text ends with suffix".
bool ends_with_nocase(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size()) return false;
    std::string_view end = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(end[i])) !=
            std::toupper(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

// Case-insensitive "text starts with prefix".
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    return ends_with_nocase(text.substr(0, prefix.size()), prefix);
}

// The port a port line names, 0 for COM1: "COM" and a number (any case, a
// colon or not: "COM1", "COM1:", "COM12") or the number alone ("1"), as the
// formats' writers have it. COM0, 0, a negative number and a line without one
// name no port (-1): a local session.
std::int16_t port_from_line(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    line.remove_prefix(i);
    if (starts_with_nocase(line, "COM")) line.remove_prefix(3);
    std::size_t digit = line.find_first_not_of("+-");
    if (digit == std::string_view::npos || digit > 1 || line[digit] < '0' || line[digit] > '9') return -1;
    std::int64_t number = drop_file_number(line);
    if (number < 1) return -1;
    return static_cast<std::int16_t>(std::min<std::int64_t>(number, INT16_MAX) - 1);
}

// The directory part of a path: up to and including its last "/" ("" if none).
std::string directory_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Name of table entry i, with entry 1 the node's DORINFO name.
const char* table_name(int i) { return i == kDropNodeDorinfo ? node_dorinfo_name : drop_file_table_names[i]; }

// An existing, readable regular file under dir/name (matched without case); its path and time.
bool candidate(const std::string& dir, const char* name, std::string& path, std::int64_t& mtime) {
    std::size_t joined = dir.size() + std::strlen(name) +
                         (!dir.empty() && dir.back() != '/' ? 1 : 0);
    if (joined > kMaxJoinedName) return false;
    std::string p = pc_resolve_name(pc_join(dir, name));
    if (pc_is_directory(p)) return false;
    PcFd fd(pc_open(p.c_str(), kPcReadOnly));
    if (!fd) return false;
    if (!pc_mtime(p, mtime)) return false;
    path = p;
    return true;
}

// Tries every table name in one directory; the newest (by more than 10 s) wins.
bool search_directory(const std::string& dir, int* index, std::string& path) {
    int chosen = -1;
    std::int64_t chosen_time = 0;
    std::string chosen_path;
    for (int i = 0; i < kDropFileCount; ++i) {
        if (i == kDropDorinfo1 && chosen == kDropNodeDorinfo) continue;
        std::string p;
        std::int64_t t = 0;
        if (!candidate(dir, table_name(i), p, t)) continue;
        if (chosen < 0 || t > chosen_time + kNewerBySeconds) {
            chosen = i;
            chosen_time = t;
            chosen_path = p;
        }
    }
    if (chosen < 0) return false;
    *index = chosen;
    path = chosen_path;
    return true;
}

// The table index a directly named file's name gives, or -1.
int index_of_named_file(std::string_view name) {
    if (ends_with_nocase(name, ".DEF") && name.size() >= std::strlen("DORINFO1.DEF") &&
        starts_with_nocase(name.substr(name.size() - 12), "DORINFO"))
        return kDropNodeDorinfo;
    for (int i = 0; i < kDropFileCount; ++i) {
        if (ends_with_nocase(name, table_name(i))) return i;
    }
    return -1;
}

// ---- Readers. Each returns false when a required line is missing. ----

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

// CHAIN.TXT: thirty lines.
bool read_chain(Reader& r) {
    DoorControl& dc = door_control;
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
    dc.user_time_left = static_cast<std::int16_t>(drop_file_number(r.line) / 60);
    for (int i = 0; i < 3; ++i)
        if (!r.keep()) return false;                   // 17-19
    if (!r.next()) return false;
    if (upper(line_end_removed(r.line)) == "KB")
        dc.baud_rate = 0;
    else
        dc.baud_rate = number32(r.line);
    if (!r.next()) return false;
    dc.port_number = port_from_line(r.line);
    if (!r.keep()) return false;                       // 22
    if (!r.next(15)) return false;
    set_field(dc.user_password, proper(r.line));
    for (int i = 0; i < 7; ++i)
        if (!r.keep()) return false;                   // 24-30
    return true;
}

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
    std::string line5 = upper(r.line);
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
    for (int i = 0; i < 4; ++i)
        if (!r.keep()) return false;                   // 6-9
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
    std::string graphics = line_end_removed(upper(r.line));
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
    if (!r.next()) return false;
    dc.user_screen_length = number16(r.line);
    if (!r.keep()) return false;                       // 22
    if (!r.keep()) return false;                       // 23, the conference list
    if (char* k = r.last_kept(); k && *k) {
        std::size_t n = std::strlen(k);
        if (k[n - 1] != '\n') {
            k[n - 1] = '\n';
            r.src.skip_rest_of_line();
        }
    }
    // Line 24; continuation lines of the conference list carry commas.
    std::size_t slot24 = r.kept_next;
    for (;;) {
        r.kept_next = slot24;
        if (!r.keep()) return false;
        if (r.line.find(',') == std::string::npos) break;
    }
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
    if (r.src.rest_is_blank()) return true;
    // Lines 32 to 35 are read without checking.
    r.keep();
    std::string line32 = r.line;
    r.keep();
    r.keep();
    r.keep();
    std::string line35 = r.line;
    if (!r.keep()) return true;                        // 36
    set_field(dc.user_birthday, cut(line_end_removed(line32), 8));
    set_field(dc.sysop_name, proper(cut(line35, 39)));
    set_field(dc.user_handle, proper(cut(r.line, 35)));
    if (!r.next()) return true;
    set_field(dc.event_start_time, cut(line_end_removed(r.line), 5));
    if (!r.next()) return true;
    dc.error_free_connect = !r.line.empty() && (r.line[0] == 'y' || r.line[0] == 'Y') ? 1 : 0;
    for (int i = 0; i < 5; ++i)
        if (!r.keep()) return true;                    // 39-43
    if (!r.next()) return true;
    set_field(dc.login_time, cut(line_end_removed(r.line), 5));
    if (!r.next()) return true;
    set_field(dc.user_last_call_time, cut(line_end_removed(r.line), 5));
    for (int i = 0; i < 2; ++i)
        if (!r.keep()) return true;                    // 46-47
    if (!r.next()) return true;
    dc.user_upload_kbytes = number32(r.line);
    if (!r.next()) return true;
    dc.user_download_kbytes = number32(r.line);
    if (!r.next()) return true;
    set_field(dc.user_comment, line_end_removed(cut(r.line, 79)));
    if (!r.keep()) return true;                        // 51
    if (!r.next()) return true;
    dc.user_messages_posted = number16(r.line);
    dc.drop_file_type = 10;
    return true;
}

// SFDOORS.DAT and its sisters: 38 required lines and an optional 39th.
bool read_sfdoors(Reader& r) {
    DoorControl& dc = door_control;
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
    for (int i = 0; i < 2; ++i)
        if (!r.keep()) return false;                   // 8-9
    if (!r.next()) return false;
    dc.user_ansi = truth(r.line);
    if (!r.next()) return false;
    dc.user_security = number16(r.line);
    if (!r.next()) return false;
    dc.user_uploads = number32(r.line);
    if (!r.next()) return false;
    dc.user_downloads = number32(r.line);
    if (!r.keep()) return false;                       // 14
    if (!r.keep()) return false;                       // 15, log-on time
    {
        long long t = drop_file_number(r.line);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.2lld:%.2lld", t % 60, t / 60);
        set_field(dc.login_time, buf);
    }
    if (!r.keep()) return false;                       // 16
    if (!r.next()) return false;
    dc.sysop_next = truth(r.line);
    for (int i = 0; i < 3; ++i)
        if (!r.keep()) return false;                   // 18-20
    if (!r.next()) return false;
    dc.error_free_connect = truth(r.line);
    if (!r.next()) return false;
    dc.user_message_area = number16(r.line);
    if (!r.next()) return false;
    dc.user_file_area = number16(r.line);
    if (!r.next()) return false;
    dc.node_number = number16(r.line);
    for (int i = 0; i < 3; ++i)
        if (!r.keep()) return false;                   // 25-27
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
    // Some writers stop after line 32: the later fields keep their values, and
    // the kept lines still to come are empty lines, so the rewrite has all 39.
    auto ended = [&r]() {
        constexpr std::size_t kSfdoorsKept = 15;
        while (kept_lines && r.kept_next < kSfdoorsKept) set_field(kept_lines[r.kept_next++], "\n");
        return true;
    };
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
    return true;
}

// CALLINFO.BBS: thirty-one lines.
bool read_callinfo(Reader& r) {
    DoorControl& dc = door_control;
    dc.drop_file_type = 5;
    for (int n = 1; n <= 31; ++n) {
        if (!r.next()) return false;
        const std::string& l = r.line;
        switch (n) {
            case 1: set_field(dc.user_name, proper(cut(l, 35))); break;
            case 3: set_field(dc.user_location, proper(cut(l, 25))); break;
            case 4: dc.user_security = number16(l); break;
            case 5: dc.user_time_left = i16(l); break;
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
    // Minutes; some writers put seconds here, which no day's minutes reach,
    // and a BBS known to write seconds always has them read as seconds.
    std::int64_t minutes = drop_file_number(r.line);
    if (quirk.time_in_seconds || minutes > 1440) minutes /= 60;
    if (minutes < 0) minutes = 0;
    dc.user_time_left = static_cast<std::int16_t>(std::min<std::int64_t>(minutes, 32767));
    if (!r.next()) return false;
    door32_emulation(r.line);
    if (r.next()) {
        std::int64_t node = 0;
        if (number_line(r.line, &node) && node > 0 && node <= 0xFFFF) dc.node_number = static_cast<std::uint16_t>(node);
    }

    drop_file_door32_comm_type = static_cast<int>(comm);
    dc.connect_rate = static_cast<std::uint32_t>(baud);
    if (comm == 0 && baud == 0) {
        // A local session.
        dc.port_number = -1;
        dc.baud_rate = 0;
        drop_file_door32_handle = -1;
        return true;
    }
    dc.port_number = 0;
    // A remote caller must have a speed, or the session would be taken as local.
    dc.baud_rate = baud != 0 ? static_cast<std::uint32_t>(baud) : 38400;
    // Comm type 0 with a speed is a caller on standard input/output, whatever line 2 says;
    // so are the handles -1 and 0 to 2. Any other negative value is no descriptor either.
    if (comm == 0 || handle <= 2 || handle > 0x7FFFFFFF) handle = -1;
    drop_file_door32_handle = static_cast<std::int32_t>(handle);
    return true;
}

// Why a text drop file is not one: "" when it is, else what is wrong and on which line.
std::string not_text_because(std::string_view text) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size() || text[i] == '\n';
        if (i - line_start > kDropFileLongestLine)
            return "line " + std::to_string(line) + " is longer than " + std::to_string(kDropFileLongestLine) +
                   " bytes";
        if (end) {
            ++line;
            line_start = i + 1;
        } else if (text[i] == '\0') {
            return "line " + std::to_string(line) + " holds a NUL byte";
        }
    }
    return {};
}

// Loads a text file in text mode; false when it cannot be opened or read, or
// when it is no text (drop_file_problem then says why): its lines would shift
// every later field and the rewrite would hand the BBS the shifted junk.
bool load_text(const std::string& path, std::string& text, bool* crlf, std::string* raw_out = nullptr) {
    std::string raw;
    if (!pc_read_file(path, raw)) return false;
    if (raw_out != nullptr) *raw_out = raw;
    text = pc_text_mode(raw, crlf);
    std::string why = not_text_because(text);
    if (!why.empty()) {
        drop_file_problem = path + " is not a text drop file: " + why + ".";
        return false;
    }
    return true;
}

// Clears the kept lines before a reader fills them.
void clear_kept_lines() {
    if (!kept_lines) return;
    for (std::size_t i = 0; i < kKeptLineCount; ++i) kept_lines[i][0] = '\0';
}

// ---- Rewrite helpers. ----

// The lines of a rewrite, with the kept lines handed out in slot order.
struct Writer {
    std::string out;
    std::size_t kept_next = 0;

    void text(std::string_view s) { out.append(s); out.push_back('\n'); }
    void number(long long v) { out.append(std::to_string(v)); out.push_back('\n'); }
    void flag(bool v, const char* yes, const char* no) { text(v ? yes : no); }
    // The next kept line, byte for byte with its own line end.
    void kept() {
        if (kept_lines && kept_next < kKeptLineCount)
            out.append(kept_lines[kept_next], strnlen(kept_lines[kept_next], kKeptLineSize));
        ++kept_next;
    }
    void skip_kept() { ++kept_next; }
};

// The text of a field.
template <std::size_t N>
std::string_view field(const char (&f)[N]) { return std::string_view(f, field_length(f)); }

// Upper-cases a field in place.
template <std::size_t N>
void upper_in_place(char (&f)[N]) {
    for (std::size_t i = 0; i < N && f[i]; ++i)
        f[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i])));
}

// CHAIN.TXT's lines from door_control.
void build_chain(Writer& w) {
    DoorControl& dc = door_control;
    w.number(dc.user_record_number);
    w.text(field(dc.user_handle));
    w.text(field(dc.user_name));
    w.text(field(dc.user_callsign));
    w.kept();                                           // 5
    if (dc.user_sex) {
        char sex[2] = {static_cast<char>(dc.user_sex), '\0'};
        w.text(std::string_view(sex, 1));
    } else {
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
    std::snprintf(seconds, sizeof seconds, "    %d.00", dc.user_time_left * 60);
    w.text(seconds);
    w.kept();
    w.kept();
    w.kept();                                           // 17-19
    if (!door_remote_session()) w.text("KB"); else w.number(dc.baud_rate);
    w.number(dc.port_number + 1);
    w.kept();                                           // 22
    w.text(field(dc.user_password));
    for (int i = 0; i < 7; ++i) w.kept();              // 24-30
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
    w.kept();
    w.kept();                                           // 2-3
    w.number(dc.node_number);
    switch (door_sys_line5_form) {
        case 1: w.text("N"); break;
        case 2: w.text("Y"); break;
        default: w.number(dc.baud_rate); break;
    }
    for (int i = 0; i < 4; ++i) w.kept();              // 6-9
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
    w.kept();
    w.kept();
    w.kept();                                           // 22-24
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
    w.kept();
    w.kept();                                           // 33-34
    w.skip_kept();
    w.text(field(dc.sysop_name));                       // 35
    w.skip_kept();
    upper_in_place(dc.user_handle);
    w.text(field(dc.user_handle));                      // 36
    w.text(field(dc.event_start_time));
    w.text(dc.error_free_connect ? "Y" : "N");
    for (int i = 0; i < 5; ++i) w.kept();              // 39-43
    w.text(field(dc.login_time));
    w.text(field(dc.user_last_call_time));
    w.kept();
    w.kept();                                           // 46-47
    w.number(dc.user_upload_kbytes);
    w.number(dc.user_download_kbytes);
    w.text(field(dc.user_comment));
    w.kept();                                           // 51
    w.number(dc.user_messages_posted);
}

// SFDOORS.DAT's lines from door_control.
void build_sfdoors(Writer& w) {
    DoorControl& dc = door_control;
    auto tf = [&](std::uint8_t v) { w.text(v ? "TRUE" : "FALSE"); };
    w.number(static_cast<std::uint16_t>(dc.user_record_number));
    w.text(field(dc.user_name));
    w.text(field(dc.user_password));
    w.kept();                                           // 4
    w.number(dc.baud_rate);
    w.number(dc.port_number + 1);
    w.number(dc.user_time_left);
    w.kept();
    w.kept();                                           // 8-9
    tf(dc.user_ansi);
    w.number(dc.user_security);
    w.number(dc.user_uploads);
    w.number(dc.user_downloads);
    w.kept();
    w.kept();
    w.kept();                                           // 14-16
    tf(dc.sysop_next);
    w.kept();
    w.kept();
    w.kept();                                           // 18-20
    tf(dc.error_free_connect);
    w.number(dc.user_message_area);
    w.number(dc.user_file_area);
    w.number(dc.node_number);
    w.kept();
    w.kept();
    w.kept();                                           // 25-27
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
}

}  // namespace

// Allocates the kept lines, cleared.
bool kept_lines_allocate() {
    if (!kept_lines) {
        kept_lines = new (std::nothrow) char[kKeptLineCount][kKeptLineSize];
        if (!kept_lines) return false;
    }
    clear_kept_lines();
    return true;
}

// Releases the kept lines.
void kept_lines_release() {
    delete[] kept_lines;
    kept_lines = nullptr;
}

// The node's DORINFO name from its number.
void drop_file_set_node_name(std::uint16_t node) {
    if (node >= 1 && node <= 9)
        std::snprintf(node_dorinfo_name, sizeof node_dorinfo_name, "DORINFO%d.DEF", node);
    else if (node >= 10 && node <= 35)
        std::snprintf(node_dorinfo_name, sizeof node_dorinfo_name, "DORINFO%c.DEF", node + 55);
    else
        std::snprintf(node_dorinfo_name, sizeof node_dorinfo_name, "DORINFO1.DEF");
}

// Finds the drop file: a directly named file first, then the directory search.
bool drop_file_find(int* index) {
    const DoorControl& dc = door_control;
    std::string given = pc_dos_path(door_path(dc.drop_file_path, dc.drop_file_path_whole));
    if (!given.empty()) {
        std::string path = pc_resolve_name(given);
        PcFd fd(pc_is_directory(path) ? -1 : pc_open(path.c_str(), kPcReadOnly));
        if (fd) {
            int i = index_of_named_file(given);
            if (i >= 0) {
                *index = i;
                drop_file_full_path = path;
                drop_file_dir = directory_of(path);
                return true;
            }
        }
    }
    std::vector<std::string> dirs;
    if (!given.empty()) dirs.push_back(given);
    dirs.emplace_back(".");
    for (const char* var : {"RA", "QUICK", "PCB", "BBS"}) {
        if (const char* v = pc_getenv(var)) dirs.push_back(pc_dos_path(v));
    }
    for (const std::string& dir : dirs) {
        std::string path;
        if (search_directory(dir, index, path)) {
            drop_file_full_path = path;
            drop_file_dir = dir;
            return true;
        }
    }
    return false;
}

namespace {

// Reads the text as the format of a table index.
bool read_as(Reader& r, int index) {
    switch (index) {
        case kDropNodeDorinfo:
        case kDropDorinfo1: return read_dorinfo(r, false);
        case kDropChain: return read_chain(r);
        case kDropDoorSys: return read_door_sys(r);
        case kDropCallinfo: return read_callinfo(r);
        case kDropSfdoors:
        case kDropSfmain:
        case kDropSffile:
        case kDropSfmess:
        case kDropSfsysop: return read_sfdoors(r);
        case kDropDoor32: return read_door32(r);
        default: return false;
    }
}

}  // namespace

// The bytes after the first `lines` lines of a file as read, unchanged; "" when
// the file ends (or meets a Ctrl-Z) before.
std::string drop_file_lines_after(std::string_view raw, std::size_t lines) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < raw.size() && seen < lines; ++i) {
        if (raw[i] == '\x1A') return {};
        if (raw[i] == '\n' && ++seen == lines) return std::string(raw.substr(i + 1));
    }
    return {};
}

bool drop_file_read_as(const std::string& path, int index) {
    if (index == kDropExitinfo) return exitinfo_read();
    std::string text;
    std::string raw;
    bool crlf = false;
    if (!load_text(path, text, &crlf, &raw)) return false;
    drop_file_crlf = crlf;
    if (!kept_lines && !kept_lines_allocate()) return false;
    clear_kept_lines();
    Reader r(text);
    if (!read_as(r, index)) return false;
    // What the BBS wrote past the lines the rewrite writes goes back to it as it
    // was: past what was read, or past line 31 for the 31-line DOOR.SYS form.
    const bool short_form = door_control.drop_file_type == 6 && r.rewrite_end != std::string::npos;
    const std::size_t read_lines = r.src.lines_through(short_form ? r.rewrite_end : r.src.position());
    drop_file_tail = drop_file_lines_after(raw, read_lines);
    return true;
}

// Reads a DORINFO file (also EXITINFO.BBS's companion, which keeps its type).
bool drop_file_read_dorinfo(const std::string& path, bool keep_type) {
    std::string text;
    bool crlf = false;
    if (!load_text(path, text, &crlf)) return false;
    if (!kept_lines && !kept_lines_allocate()) return false;
    clear_kept_lines();
    Reader r(text);
    return read_dorinfo(r, keep_type);
}

// Finds and reads the drop file.
bool drop_file_read() {
    drop_file_set_node_name(door_control.node_number);
    drop_file_full_path.clear();
    drop_file_dir.clear();
    drop_file_crlf = false;
    drop_file_problem.clear();
    drop_file_tail.clear();
    drop_file_door32_comm_type = -1;
    drop_file_door32_handle = -1;
    int index = -1;
    if (drop_file_find(&index) && drop_file_read_as(drop_file_full_path, index)) return true;
    door_control.drop_file_type = 100;
    return false;
}

// The rewritten text of the current format, with "\n" line ends.
bool drop_file_build_rewrite(std::string& out) {
    Writer w;
    switch (door_control.drop_file_type) {
        case 3: build_chain(w); break;
        case 4: build_sfdoors(w); break;
        case 6: build_door_sys(w, false); break;
        case 7: build_door_sys_short(w); break;
        case 10: build_door_sys(w, true); break;
        default: return false;
    }
    out = std::move(w.out);
    return true;
}

// Writes the text drop file back in the line ends it was read with.
void drop_file_rewrite() {
    std::string text;
    if (drop_file_full_path.empty() || !drop_file_build_rewrite(text)) return;
    if (drop_file_crlf) {
        std::string crlf;
        crlf.reserve(text.size() + text.size() / 8);
        for (char c : text) {
            if (c == '\n') crlf.push_back('\r');
            crlf.push_back(c);
        }
        text = std::move(crlf);
    }
    text += drop_file_tail;
    drop_file_write_back(drop_file_full_path, text);
}

// Writes the new contents back; says so once when the BBS will not find them.
bool drop_file_write_back(const std::string& path, std::string_view contents) {
    int error = 0;
    switch (pc_replace_file(path, contents, &error)) {
    case PcReplace::replaced:
    case PcReplace::in_place:
        return true;
    case PcReplace::read_only:
        door_exit_report("Drop file " + path + " is read-only, not written back: " + std::strerror(error));
        return false;
    case PcReplace::failed:
        break;
    }
    door_exit_report("Unable to write back drop file " + path + ": " + std::strerror(error));
    return false;
}

bool exitinfo_read() {
    if (!exitinfo_read_file(pc_resolve_name(pc_join(drop_file_dir, "EXITINFO.BBS")))) return false;
    // Some BBSes pair EXITINFO.BBS with the node's DORINFOx.DEF instead of DORINFO1.DEF.
    std::string dorinfo = pc_resolve_name(pc_join(drop_file_dir, "DORINFO1.DEF"));
    if (!pc_exists(dorinfo)) {
        std::string node = pc_resolve_name(pc_join(drop_file_dir, node_dorinfo_name));
        if (pc_exists(node)) dorinfo = node;
    }
    return drop_file_read_dorinfo(dorinfo, true);
}

void exitinfo_rewrite(bool hang_up) {
    const std::string path = pc_resolve_name(pc_join(drop_file_dir, "EXITINFO.BBS"));
    std::string image;
    switch (exitinfo_image(path, hang_up, &image)) {
    case ExitinfoImage::ready:
        drop_file_write_back(path, image);
        break;
    case ExitinfoImage::unreadable:
        door_exit_report("Unable to write back drop file " + path + ": " + std::strerror(errno));
        break;
    case ExitinfoImage::none:
        break;
    }
    exitinfo_release();
}

// Decimal number: blanks, an optional sign, digits up to the first other character.
std::int64_t drop_file_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');  // wraps; low bits kept
        ++i;
    }
    if (negative) value = 0 - value;
    return static_cast<std::int64_t>(value);
}

