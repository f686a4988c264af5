// How votaria-admin touches files in a door directory other users may write:
// the booth's files opened without blocking and only when they are regular
// files (a link only when it stays inside the door directory), outputs and
// backups made as new files beside their target and renamed into place,
// leftovers of interrupted writes told from files still being written, and
// lines for the door's log. Every command goes through these, so a new one
// gets the same care by calling them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "door/pc/pc_files.h"

// The largest files the tool reads into memory: room for more records than
// the door can address, so such files are found, but never a file that only
// says it is huge (a sparse one).
inline constexpr std::int64_t kAdminMaxQuestionBytes = 40000LL * kQuestionRecordSize;
inline constexpr std::int64_t kAdminMaxVoterBytes = 2000000LL * kVoterRecordSize;
inline constexpr std::int64_t kAdminMaxSmallFile = 1 << 20;  // door.cfg, sysop.cfg, question.jnl

// What a name in the door directory turned out to be.
enum class AdminName : std::uint8_t {
    missing,   // nothing there
    regular,   // a regular file (or a link to one inside the door directory)
    dangling,  // a link to nothing
    refused,   // anything else: a FIFO, a device, a directory, a link outside, too large
};

// The outcome of looking at one of the booth's names.
struct AdminLook {
    AdminName kind = AdminName::missing;
    std::string path;    // what to open: the name, or where its link leads
    std::string reason;  // why it is refused or dangling, for "file: reason"
    PcFileInfo info;
};

// Looks at name in the door directory (the working directory) without
// opening it. max_size bounds a regular file's size (0: no bound). A link out
// of the door directory is refused unless links_anywhere (the settings files,
// which a sysop may keep elsewhere and the tool only reads).
AdminLook admin_look(const char* name, std::int64_t max_size, bool links_anywhere = false);

// One of the booth's files, open and locked while a command works on it.
struct AdminHeld {
    PcFd fd;
    std::string path;
    bool present = false;
    bool dangling = false;
    std::string reason;  // of a dangling link
};

// Opens name as admin_look allows, never blocking in open() and checking the
// open file again, then locks it (shared unless write) with the store's
// 20-second wait. A missing file or a dangling link is no error (present
// false); anything refused is reported on err as "name: reason".
bool admin_hold(const char* name, bool write, std::int64_t max_size, AdminHeld& held, std::FILE* err);
// Refuses (reported on err) a name the store opens by itself when it is there
// and not a regular file; true when it is absent or regular.
bool admin_name_usable(const char* name, std::FILE* err, bool links_anywhere = false);
// Reads the whole of a held file (already bounded by its size check).
bool admin_read_held(const AdminHeld& held, const char* name, std::string& bytes, std::FILE* err);
// Gives a held file new contents: a new file beside it with its owner, group
// and mode, synced and renamed over the name (which replaces the name itself,
// so a link put there meanwhile is never followed); where the directory takes
// no new file, or the owner cannot be given, the held descriptor itself is
// rewritten. A file nobody may write (the read-only attribute) is left alone.
bool admin_replace_held(const AdminHeld& held, const char* name, const std::string& bytes, std::FILE* err);

// Writes bytes as the new contents of target: a new file beside it (created
// exclusively, never through a link), synced and renamed over it, with an
// old file's owner, group and mode. The target itself is never opened: a
// link, a directory, a FIFO, a device or one of the booth's own files (by
// identity, or by name in the door directory) is refused. On any failure the
// old file stays as it was. The working directory is the door directory,
// door_dir its absolute path.
bool admin_write_output(const std::string& target, const std::string& bytes, const std::string& door_dir,
                        std::FILE* err);

// Makes a dated backup of path's old bytes: written under a temporary name,
// synced, given the original's owner, group and mode, then renamed, so a
// backup name only ever holds a whole copy. Keeps the newest keep backups of
// the file (0 keeps every one). Prints "backup: NAME" on out.
bool admin_backup(const std::string& path, const std::string& bytes, int keep, std::FILE* out, std::FILE* err);
// The name of a backup of path made at the calendar second now that does not exist yet.
std::string admin_backup_name(const std::string& path, long long now);
// The backups of path (path.STAMP.bak, path.STAMP-N.bak), oldest first.
std::vector<std::string> admin_backups_of(const std::string& path);

// A file an interrupted write left in the door directory.
struct AdminLeftover {
    std::string name;
    std::int64_t size;
    bool in_use;  // its writer still holds it: left alone
};
// The leftovers in the working directory: temporary files ("*.tmp.*") and
// question.new. The caller holds question.dat's lock, so question.new has no
// writer; a temporary file is in use while its writer's lock on it holds.
std::vector<AdminLeftover> admin_leftovers();

// Appends "STAMP votaria-admin: text" to the door's log when door.cfg in the
// working directory names one (LogFileName, without DisableLogging).
void admin_log(const std::string& text);
