// The BBS drop file: finding it, reading each supported text format into
// door_control, and writing the rewritable ones back at exit. Lines the door
// does not interpret are kept byte for byte so the BBS gets them back as it
// wrote them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/drop_file_formats.h"

// The search table, in the order the search tries it.
enum DropFileIndex : int {
    kDropExitinfo = 0,   // EXITINFO.BBS, always with DORINFO1.DEF
    kDropNodeDorinfo = 1,
    kDropDorinfo1 = 2,
    kDropChain = 3,
    kDropSfdoors = 4,
    kDropDoorSys = 5,
    kDropCallinfo = 6,
    kDropSfmain = 7,
    kDropSffile = 8,
    kDropSfmess = 9,
    kDropSfsysop = 10,
    kDropDoor32 = 11,    // DOOR32.SYS, after the classic names so their order stands
    kDropFileCount = 12,
};


// File names of the table; entry 1 is filled from the node number at search time.
extern const std::array<const char*, kDropFileCount> drop_file_table_names;


// State kept from reading until the session ends.
extern std::string drop_file_full_path;       // the file found (Linux path, its own spelling)
extern std::string drop_file_dir;             // its directory, "" = current directory

extern char node_dorinfo_name[13];
// The file read used CR LF line ends, so the rewrite uses them too.
extern bool drop_file_crlf;
// Why the drop file found was refused ("" when it was not): its name and what
// is wrong with it, for the start-up message.
extern std::string drop_file_problem;
// The bytes the file held past the lines its rewrite writes (a BBS's longer
// form), given back after them unchanged, line ends and all.
extern std::string drop_file_tail;

// Longest line a text drop file may hold. Every field fits in 255 bytes and
// only a conference list runs longer (and is cut); a longer line means the
// file is not text, and it is refused rather than read shifted.
inline constexpr std::size_t kDropFileLongestLine = 4096;

// Allocates the kept lines (cleared); false when memory is short.
bool kept_lines_allocate();
// Releases the kept lines (nothing when not allocated).
void kept_lines_release();

// Sets node_dorinfo_name from node_number: DORINFO1-9, DORINFOA-Z for 10-35, else DORINFO1.
void drop_file_set_node_name(std::uint16_t node_number);

// Finds the drop file; on success sets drop_file_full_path, drop_file_dir and *index.
bool drop_file_find(int* index);

// Finds and reads the drop file into door_control; false (and drop_file_type 100) on failure.
bool drop_file_read();

// Reads one file as the format of a table index; false on failure.
bool drop_file_read_as(const std::string& path, int index);

// Reads a DORINFO file; keep_type leaves drop_file_type alone (the EXITINFO.BBS companion).
bool drop_file_read_dorinfo(const std::string& path, bool keep_type);

// Writes the text drop file back according to drop_file_type (CHAIN.TXT, the
// SFDOORS.DAT form, DOOR.SYS); nothing for the formats that are not rewritten.
void drop_file_rewrite();

// Writes a drop file's new contents back for the BBS: into the file its name
// leads to, keeping owner, group and mode, through a unique temporary file or
// in place where the directory takes no new file; a read-only file is left as
// it is. A rewrite that is skipped or fails is reported (door_exit_report).
// True when the file now holds the contents.
bool drop_file_write_back(const std::string& path, std::string_view contents);

// Reads EXITINFO.BBS from drop_file_dir, then DORINFO1.DEF beside it (else the
// node's DORINFO file); false on failure.
bool exitinfo_read();

// Writes the record back over EXITINFO.BBS in drop_file_dir by the drop-file
// write-back rules; skipped, and reported, when the file cannot be read.
void exitinfo_rewrite(bool hang_up);

// Builds the rewritten text of the current format with "\n" line ends;
// false when drop_file_type has no text rewrite.
bool drop_file_build_rewrite(std::string& out);

// The bytes after a file's first `lines` lines, as they were; "" when the file
// ends or meets a Ctrl-Z before.
std::string drop_file_lines_after(std::string_view raw, std::size_t lines);

