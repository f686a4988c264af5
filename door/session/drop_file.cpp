// The BBS drop file: the search over directories and the table of names, the
// one table that ties each name to its format family's reader and rewrite
// (the families each in a file of their own, drop_file_*.cpp), the loading of
// a text file and the write-back at exit. Files are read in text mode (CR
// before LF dropped, Ctrl-Z ends the file) and read as a DOS program's fgets
// would: a byte limit per line, a long line split.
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
#include "door/session/drop_file_formats.h"
#include "door/session/exit_report.h"
#include "door/session/exitinfo.h"
#include "door/term/output.h"

namespace drop_format {

// One entry of the search table: the file's name, its format family, the
// family's reader (null: read otherwise, EXITINFO.BBS) and its rewrite (null:
// the BBS reads nothing back), which builds the lines for the drop_file_type
// its reader set and says false for any other.
struct DropFileFormat {
    const char* file_name;
    const char* family;
    bool (*reader)(Reader& r);
    bool (*rewriter)(Writer& w, std::uint8_t type);
};

// The search table, in DropFileIndex order.

// Indexed by DropFileIndex: the order the search tries the names in.
constexpr std::array<DropFileFormat, kDropFileCount> drop_file_formats = {{
    {"EXITINFO.BBS", "EXITINFO.BBS", nullptr, nullptr},  // read with its DORINFO file, exitinfo.cpp
    {"DORINFO1.DEF", "DORINFO", read_dorinfo_alone, nullptr},  // the node's name, set at search time
    {"DORINFO1.DEF", "DORINFO", read_dorinfo_alone, nullptr},
    {"CHAIN.TXT", "CHAIN.TXT", read_chain, rewrite_chain},
    {"SFDOORS.DAT", "SFDOORS.DAT", read_sfdoors, rewrite_sfdoors},
    {"DOOR.SYS", "DOOR.SYS", read_door_sys, rewrite_door_sys},
    {"CALLINFO.BBS", "CALLINFO.BBS", read_callinfo, nullptr},
    {"SFMAIN.DAT", "SFDOORS.DAT", read_sfdoors, rewrite_sfdoors},
    {"SFFILE.DAT", "SFDOORS.DAT", read_sfdoors, rewrite_sfdoors},
    {"SFMESS.DAT", "SFDOORS.DAT", read_sfdoors, rewrite_sfdoors},
    {"SFSYSOP.DAT", "SFDOORS.DAT", read_sfdoors, rewrite_sfdoors},
    {"DOOR32.SYS", "DOOR32.SYS", read_door32, nullptr},  // after the classic names so their order stands
}};

}  // namespace drop_format

namespace {

// The file-name column of the format table.
constexpr std::array<const char*, kDropFileCount> table_file_names() {
    std::array<const char*, kDropFileCount> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = drop_format::drop_file_formats[i].file_name;
    return names;
}

}  // namespace

constinit const std::array<const char*, kDropFileCount> drop_file_table_names = table_file_names();

std::string drop_file_full_path;
std::string drop_file_dir;
char node_dorinfo_name[13] = "DORINFO1.DEF";
bool drop_file_crlf = false;
std::string drop_file_problem;
std::string drop_file_tail;


namespace {

// A name joined to its directory longer than the system takes is not tried.
constexpr std::size_t kMaxJoinedName = kDoorPathSize - 1;
// A later table entry wins only when it is this much newer.
constexpr std::int64_t kNewerBySeconds = 10;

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
    bool directory = false;
    std::string p = pc_resolve_name(pc_join(dir, name), &directory);
    if (directory) return false;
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
    if (drop_format::ends_with_nocase(name, ".DEF") && name.size() >= std::strlen("DORINFO1.DEF") &&
        drop_format::starts_with_nocase(name.substr(name.size() - 12), "DORINFO"))
        return kDropNodeDorinfo;
    for (int i = 0; i < kDropFileCount; ++i) {
        if (drop_format::ends_with_nocase(name, table_name(i))) return i;
    }
    return -1;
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
        bool directory = false;
        std::string path = pc_resolve_name(given, &directory);
        PcFd fd(directory ? -1 : pc_open(path.c_str(), kPcReadOnly));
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
    drop_format::Reader r(text);
    const auto read = index >= 0 && index < kDropFileCount ? drop_format::drop_file_formats[index].reader : nullptr;
    if (read == nullptr || !read(r)) return false;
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
    drop_format::Reader r(text);
    return drop_format::read_dorinfo(r, keep_type);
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
    drop_format::Writer w;
    const std::uint8_t type = door_control.drop_file_type;
    for (const drop_format::DropFileFormat& format : drop_format::drop_file_formats) {
        if (format.rewriter == nullptr || !format.rewriter(w, type)) continue;
        out = std::move(w.out);
        return true;
    }
    return false;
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
