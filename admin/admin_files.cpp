// votaria-admin's careful file handling: looking before opening, outputs and
// backups renamed into place whole, leftovers, and the door's log.
#include "admin/admin_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "booth/store/question_file.h"
#include "booth/store/store_support.h"
#include "booth/store/sysop_settings.h"
#include "booth/store/voter_file.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_log.h"

namespace {

// What a name that is not a regular file is, for the message.
std::string kind_of(const PcFileInfo& info) {
    // Links are not named here because both callers deal with them first: admin_look passes the
    // info of a link's target, and admin_write_output refuses a link before it asks.
    if (info.directory) return "a directory";
    if (info.fifo) return "a FIFO";
    if (info.device_node) return "a device";
    return "not a regular file";
}

// The names of the booth's own files, which no output may replace.
constexpr const char* kBoothNames[] = {kQuestionFile, kVoterFile,   kQuestionJournal, kQuestionBackup,
                                       kQuestionNewFile, kSysopSettingsFile, "door.cfg"};

// Lower-case copy, for names matched as the door matches them.
std::string lower(std::string s) {
    // Only the letters A to Z change, whatever the locale; CP437 or UTF-8 bytes above 127 stay as
    // they are.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A path's directory part ("." for none) and its last name.
struct PathParts {
    std::string dir, base;
};

// Splits a path at its last slash. The parts are built, not assigned: GCC 12
// at -O3 takes assigning "." to a string for an overlapping copy (-Wrestrict).
PathParts split(const std::string& path) {
    // "out/x.csv" gives "out" and "x.csv", "/x" gives "/" and "x", and "x" gives "." and "x". A
    // path ending in a slash gives an empty base, which admin_write_output refuses.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// True when two infos are the same file.
bool same(const PcFileInfo& a, const PcFileInfo& b) {
    // An inode number is unique only within its device, so both must match. Two names that do not
    // exist are never the same file.
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// Removes a temporary file of ours, keeping errno for the message.
void drop(const std::string& temp) {
    // The callers print strerror(errno) after the clean-up, so a failing or succeeding remove must
    // not change the error they report.
    const int saved = errno;
    pc_remove(temp);
    errno = saved;
}

// The stamp and number of a backup name's tail (".STAMP.bak" or ".STAMP-N.bak"); false for other names.
bool backup_key(const std::string& tail, std::string& stamp, int& n) {
    // tail is "YYYYMMDD-HHMMSS.bak" or "YYYYMMDD-HHMMSS-N.bak"
    if (tail.size() < 19 || tail.compare(tail.size() - 4, 4, ".bak") != 0) return false;
    // The 19 characters tested above are the 15 of the stamp and the 4 of ".bak", so neither this
    // substr nor the compare before it can run past the start.
    const std::string body = tail.substr(0, tail.size() - 4);
    if (body.size() < 15 || body[8] != '-') return false;
    for (std::size_t i = 0; i < 15; ++i)
        if (i != 8 && (body[i] < '0' || body[i] > '9')) return false;
    stamp = body.substr(0, 15);
    n = 0;
    if (body.size() == 15) return true;
    // After the stamp come a dash and one to six digits, a body of 17 to 22 characters. The upper
    // limit keeps n at 999999 or less, so the sum below cannot overflow an int.
    if (body[15] != '-' || body.size() == 16 || body.size() > 22) return false;
    for (std::size_t i = 16; i < body.size(); ++i) {
        if (body[i] < '0' || body[i] > '9') return false;
        n = n * 10 + (body[i] - '0');
    }
    return true;
}

// A name pc_create_unique makes: "PREFIX.tmp.PID.N". Other names with
// ".tmp." in them may be the sysop's own and are never touched.
bool temporary_name(const std::string& name) {
    // The last ".tmp." counts, and something must stand before it. "x.tmp.12.3" passes; "x.tmp.12"
    // has no second number and "x.tmp.1.2.3" has one too many, so both are left alone.
    const std::size_t at = name.rfind(".tmp.");
    if (at == std::string::npos || at == 0) return false;
    const std::string tail = name.substr(at + 5);
    const std::size_t dot = tail.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == tail.size()) return false;
    return tail.find_first_not_of("0123456789.") == std::string::npos && tail.find('.', dot + 1) == std::string::npos;
}

}  // namespace

// Sorts a name into missing, dangling, refused or regular without opening it, so a FIFO or a
// device cannot block the tool or react to it. The answer holds only for this moment; admin_hold
// compares look.info with what it really opened. A max_size of 0 or less means no limit.
AdminLook admin_look(const char* name, std::int64_t max_size, bool links_anywhere) {
    AdminLook look;
    const std::string resolved = pc_resolve_name(name);
    look.path = resolved;
    PcFileInfo own;
    if (!pc_file_info(resolved, &own, false)) return look;  // missing
    if (own.symlink) {
        PcFileInfo target;
        if (!pc_file_info(resolved, &target, true)) {
            look.kind = AdminName::dangling;
            look.reason = "a link to a file that is not there";
            return look;
        }
        // A link is followed only while it stays in the door directory: one
        // planted by another user must not lead the tool to any file root has.
        const std::string here = pc_real_path(pc_getcwd());
        // Both paths are resolved before they are compared, and the slash is part of the
        // comparison: with the door in /bbs/door, a target in /bbs/door2 does not count as inside.
        const std::string real = pc_real_path(resolved);
        if (!links_anywhere && real.compare(0, here.size() + 1, here + "/") != 0) {
            look.kind = AdminName::refused;
            look.reason = "a link to " + real + ", outside the door directory; not followed";
            return look;
        }
        // From here on the target stands in for the link: its path is the one to open, and its
        // type and size are what the checks below judge.
        look.path = real;
        own = target;
    }
    look.info = own;
    if (!own.regular) {
        look.kind = AdminName::refused;
        look.reason = kind_of(own) + ", not a regular file; not opened";
        return look;
    }
    if (max_size > 0 && own.size > max_size) {
        look.kind = AdminName::refused;
        look.reason = "too large (" + std::to_string(own.size) + " bytes; at most " + std::to_string(max_size) +
                      (own.allocated < own.size ? ", and it is sparse" : "") + "); not read";
        return look;
    }
    look.kind = AdminName::regular;
    return look;
}

// Looks, opens, then checks that the opened file is the one looked at. True does not mean that
// there is a file: a missing name and a dangling link also return true, with held.present false,
// so callers must test present before using the descriptor. False means that the reason has
// already been printed to err.
bool admin_hold(const char* name, bool write, std::int64_t max_size, AdminHeld& held, std::FILE* err) {
    held = AdminHeld{};
    const AdminLook look = admin_look(name, max_size);
    switch (look.kind) {
    case AdminName::missing: return true;
    case AdminName::dangling:
        held.dangling = true;
        held.reason = look.reason;
        return true;
    case AdminName::refused: std::fprintf(err, "votaria-admin: %s: %s\n", name, look.reason.c_str()); return false;
    case AdminName::regular: break;
    }
    // Never waits in open() (a FIFO put there since the look) and never follows a link put there since.
    const PcOpenFlags flags = (write ? kPcReadWrite : kPcReadOnly) | kPcNoFollow | kPcNonBlock;
    // look.path already has an accepted link resolved, so refusing links in open() does not shut
    // out a link that stays inside the door directory.
    const BoothFile s = open_with_retry(look.path.c_str(), flags, &held.fd, &held.path);
    // The file went away between the look and the open; that counts the same as never having been
    // there.
    if (s == BoothFile::missing) return true;
    if (s != BoothFile::ok) {
        const BoothFileError& e = booth_file_error;
        if (s == BoothFile::locked)
            std::fprintf(err, "votaria-admin: %s: still in use by a node after 20 seconds; try again\n", name);
        else
            std::fprintf(err, "votaria-admin: %s: cannot open it: %s\n", name,
                         e.error == ELOOP ? "it became a link meanwhile; not followed" : std::strerror(e.error));
        return false;
    }
    // The descriptor is asked this time, not the name, so the answer cannot change to another file
    // any more. A different device or inode means the name was given to another file since the
    // look, and the size is tested again because the file may have grown past the limit.
    PcFileInfo info;
    if (!pc_file_info(held.fd.get(), &info) || !info.regular || !same(info, look.info) ||
        (max_size > 0 && info.size > max_size)) {
        std::fprintf(err, "votaria-admin: %s: changed while it was opened; not read\n", name);
        held.fd.reset();
        return false;
    }
    held.present = true;
    return true;
}

// Only a refused name makes this false; a missing file and a dangling link pass, so a true result
// does not promise that the file can be opened.
bool admin_name_usable(const char* name, std::FILE* err, bool links_anywhere) {
    const AdminLook look = admin_look(name, kAdminMaxSmallFile, links_anywhere);
    if (look.kind != AdminName::refused) return true;
    std::fprintf(err, "votaria-admin: %s: %s\n", name, look.reason.c_str());
    return false;
}

// A file that is not there reads as an empty one and succeeds; a caller that must tell the two
// apart looks at held.present. The read starts at offset 0 whatever the descriptor's position, and
// fewer bytes than the size count as a failure. After a failure the content of bytes is not to be
// used.
bool admin_read_held(const AdminHeld& held, const char* name, std::string& bytes, std::FILE* err) {
    bytes.clear();
    if (!held.present) return true;
    const std::int64_t size = pc_file_size(held.fd.get());
    if (size >= 0) {
        bytes.resize(static_cast<std::size_t>(size));
        if (pc_pread_all(held.fd.get(), bytes.data(), bytes.size(), 0) == static_cast<long>(bytes.size())) return true;
    }
    std::fprintf(err, "votaria-admin: %s: cannot read it: %s\n", name, std::strerror(errno));
    return false;
}

// Needs a held file that is present. The new content goes to a temporary file beside the old one,
// which is renamed over it, so someone opening the name finds the old bytes or the new ones whole.
// After the rename held.fd still refers to the old file, so reading through it does not give the
// new content.
bool admin_replace_held(const AdminHeld& held, const char* name, const std::string& bytes, std::FILE* err) {
    auto fail = [&](const char* why) {
        std::fprintf(err, "votaria-admin: %s: cannot write it: %s\n", name, why);
        return false;
    };
    PcFileInfo info;
    if (!pc_file_info(held.fd.get(), &info)) return fail(std::strerror(errno));
    // The mode has to be asked for explicitly: a rename needs write permission on the directory,
    // not on the file, and root may write regardless. Mode 0444 has none of the bits of 0222 and
    // is refused; 0644 has the owner's and goes on.
    if ((info.mode & 0222) == 0) return fail("it is read-only (nobody may write it); left as it was");
    // Written over first, then cut: a full disk leaves the old bytes past the failure.
    auto in_place = [&]() {
        if (!pc_pwrite_all(held.fd.get(), bytes.data(), bytes.size(), 0) ||
            !pc_truncate(held.fd.get(), static_cast<std::int64_t>(bytes.size())) || !pc_sync(held.fd.get()))
            return fail(std::strerror(errno));
        return true;
    };
    std::string temp;
    // The temporary name starts with held.path so that it lies in the same directory: rename()
    // cannot cross file systems.
    PcFd fd(pc_create_unique(held.path + ".tmp", &temp, info.mode));
    if (!fd) {
        // No permission to create a file in the directory does not mean the file itself cannot be
        // written, so these errors lead to writing in place. Others, such as a full disk, end here
        // with the old file untouched.
        if (errno == EACCES || errno == EPERM || errno == EROFS) return in_place();
        return fail(std::strerror(errno));
    }
    // A renamed copy with another owner could lock the door's users out of their own file. Writing
    // in place keeps the same file, and with it its owner.
    if (!pc_copy_ownership(fd.get(), info)) {
        fd.reset();
        drop(temp);
        return in_place();
    }
    if (!pc_write_all(fd.get(), bytes.data(), bytes.size()) || !pc_sync(fd.get())) {
        // Kept before the close in fd.reset(), which may set errno itself.
        const int error = errno;
        fd.reset();
        drop(temp);
        return fail(std::strerror(error));
    }
    fd.reset();
    if (!pc_rename(temp, held.path)) {
        const int error = errno;
        drop(temp);
        return fail(std::strerror(error));
    }
    return true;
}

// Every refusal comes before the temporary file is created, so a refused target leaves nothing
// behind. The booth's names are resolved from the current directory, while door_dir serves to
// recognise a target inside the door directory.
bool admin_write_output(const std::string& target, const std::string& bytes, const std::string& door_dir,
                        std::FILE* err) {
    const char* shown = target.c_str();
    auto refuse = [&](const std::string& why) {
        std::fprintf(err, "votaria-admin: %s: %s; nothing written\n", shown, why.c_str());
        return false;
    };
    const auto [dir, base] = split(target);
    if (base.empty() || base == "." || base == "..") return refuse("not a file name");
    PcFileInfo old;
    const bool exists = pc_file_info(target, &old, false);
    if (exists && old.symlink) return refuse("a symbolic link; not followed");
    if (exists && !old.regular) return refuse(kind_of(old));
    // The booth's own files, under whatever name (a hard link is the same file).
    for (const char* name : kBoothNames) {
        // This compares files, not names, and so only helps when the target exists; the check by
        // name below covers a booth file that is not there yet.
        PcFileInfo booth;
        if (exists && pc_file_info(pc_resolve_name(name), &booth, true) && same(booth, old))
            return refuse(std::string("the door's own ") + name);
    }
    // Links are followed here, so the door directory is recognised by whatever path the target
    // reaches it. Inside it the name is compared without regard to case: "DOOR.CFG" is refused
    // even when no such file exists.
    PcFileInfo parent, door;
    if (pc_file_info(dir, &parent, true) && pc_file_info(door_dir, &door, true) && same(parent, door)) {
        for (const char* name : kBoothNames)
            if (lower(base) == name) return refuse(std::string("the door's own ") + name);
    }
    std::string temp;
    // A replaced file passes its mode on to the new one; a new file starts from 0666. The target
    // is not opened for writing, so its bytes stay whole until the rename.
    PcFd fd(pc_create_unique(target + ".tmp", &temp, exists ? old.mode : 0666));
    if (!fd) {
        std::fprintf(err, "votaria-admin: %s: cannot write it: %s; nothing written\n", shown, std::strerror(errno));
        return false;
    }
    // The result is not tested: an output file is still of use under the owner who ran the tool,
    // unlike a booth file in admin_replace_held.
    if (exists) pc_copy_ownership(fd.get(), old);
    if (!pc_write_all(fd.get(), bytes.data(), bytes.size()) || !pc_sync(fd.get())) {
        std::fprintf(err, "votaria-admin: %s: cannot write it: %s; the old file is as it was\n", shown,
                     std::strerror(errno));
        fd.reset();
        drop(temp);
        return false;
    }
    fd.reset();
    // rename() replaces the name itself: a link planted meanwhile goes, its target stays untouched.
    if (!pc_rename(temp, target)) {
        std::fprintf(err, "votaria-admin: %s: cannot put it in place: %s; the old file is as it was\n", shown,
                     std::strerror(errno));
        drop(temp);
        return false;
    }
    return true;
}

// Turns "YYYY-MM-DD HH:MM:SS" into "YYYYMMDD-HHMMSS", the form that backup_key reads back;
// changing one means changing the other, or pruning no longer finds the backups.
std::string admin_backup_name(const std::string& path, long long now) {
    std::string stamp = pc_local_stamp(now);  // "YYYY-MM-DD HH:MM:SS"
    std::string compact;
    for (char c : stamp) {
        if (c == ' ') compact += '-';
        else if (c != ':' && c != '-') compact += c;
    }
    const std::string base = path + "." + compact;
    std::string name = base + ".bak";
    // A dangling link counts as taken too: the backup is created, never followed.
    PcFileInfo info;
    // The first backup of a second has no number, the next ones end in "-1.bak", "-2.bak" and so
    // on until a name is free.
    for (int n = 1; pc_file_info(name, &info, false); ++n) name = base + "-" + std::to_string(n) + ".bak";
    return name;
}

// Gives the backups oldest first, the order admin_backup relies on when it removes from the front.
// A directory that cannot be listed gives an empty list.
std::vector<std::string> admin_backups_of(const std::string& path) {
    const auto [dir, base] = split(path);
    std::vector<std::string> names;
    std::vector<std::pair<std::pair<std::string, int>, std::string>> found;
    if (!pc_list_dir(dir, names)) return {};
    for (const std::string& name : names) {
        if (name.size() <= base.size() + 1 || name.compare(0, base.size() + 1, base + ".") != 0) continue;
        std::string stamp;
        int n = 0;
        // A path given without a directory gets bare names back, not "./name", so they look the
        // way the caller wrote the path.
        if (backup_key(name.substr(base.size() + 1), stamp, n))
            found.push_back({{stamp, n}, dir == "." && path.find('/') == std::string::npos ? name : pc_join(dir, name)});
    }
    // Sorted by stamp and then by number, not by name: as plain text "-10.bak" would come before
    // "-2.bak", and "-1.bak" before the unnumbered ".bak" that is older than both.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// Saves the bytes the caller already holds; path itself is not read again and only gives the name
// and the ownership. Old backups are pruned only once the new one is in place, so a failed backup
// never costs an older one.
bool admin_backup(const std::string& path, const std::string& bytes, int keep, std::FILE* out, std::FILE* err) {
    const std::string name = admin_backup_name(path, static_cast<long long>(pc_time()));
    std::string temp;
    // Mode 0600 keeps the copy closed to other users from the moment it is created, before the
    // original's ownership is applied.
    PcFd fd(pc_create_unique(name + ".tmp", &temp, 0600));
    bool ok = static_cast<bool>(fd);
    if (ok) {
        PcFileInfo info;
        if (pc_file_info(path, &info)) pc_copy_ownership(fd.get(), info);
        ok = pc_write_all(fd.get(), bytes.data(), bytes.size()) && pc_sync(fd.get());
        fd.reset();
        // Only a whole, synced copy ever carries a backup name.
        ok = ok && pc_rename(temp, name);
        if (!ok) drop(temp);
    }
    if (!ok) {
        std::fprintf(err, "votaria-admin: %s: cannot make a backup: %s\n", name.c_str(), std::strerror(errno));
        return false;
    }
    std::fprintf(out, "backup: %s\n", name.c_str());
    if (keep > 0) {
        const std::vector<std::string> all = admin_backups_of(path);
        // The new backup counts towards keep. With 12 backups and keep 10, i + 10 < 12 holds for 0
        // and 1, so the two oldest go. Adding on the left avoids all.size() - keep, which would
        // wrap around with fewer backups than keep.
        for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < all.size(); ++i) {
            if (pc_remove(all[i])) std::fprintf(out, "old backup removed: %s\n", all[i].c_str());
        }
    }
    return true;
}

// Lists the current directory, so the caller must already be in the door directory. It only
// reports and removes nothing.
std::vector<AdminLeftover> admin_leftovers() {
    std::vector<AdminLeftover> out;
    std::vector<std::string> names;
    if (!pc_list_dir(".", names)) return out;
    // A directory lists its names in no fixed order; sorting keeps the report the same from run to
    // run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const bool temp = temporary_name(name);
        const bool fresh = lower(name) == kQuestionNewFile;
        if (!temp && !fresh) continue;
        PcFileInfo info;
        // A name can vanish between the listing and this look, for instance when a writer finishes
        // and renames its temporary file; it is then no leftover.
        if (!pc_file_info(name, &info, false)) continue;
        AdminLeftover l{name, info.size, false};
        if (temp && info.regular) {
            // A lock held elsewhere shows that a writer is still at work on the temporary file, so
            // it is not yet a leftover to clear away. The flags keep the open from following a
            // link or waiting on something put there since the look.
            PcFd fd(pc_open(name.c_str(), kPcReadOnly | kPcNoFollow | kPcNonBlock));
            l.in_use = fd && pc_ofd_lock_test(fd.get(), true, 0, 0) == PcLock::held_elsewhere;
        }
        out.push_back(l);
    }
    return out;
}

// Adds one line to the log that door.cfg names. It returns nothing and prints nothing, so a log
// that cannot be written does not change a command's outcome.
void admin_log(const std::string& text) {
    if (admin_look("door.cfg", kAdminMaxSmallFile, true).kind != AdminName::regular) return;
    std::string raw;
    if (!pc_read_file(pc_resolve_name("door.cfg"), raw)) return;
    std::string log;
    bool disabled = false;
    for (std::string line : pc_split_lines(pc_text_mode(raw))) {
        // Everything after a semicolon is a comment and is cut before the line is split into key
        // and value.
        const std::size_t semi = line.find(';');
        if (semi != std::string::npos) line.resize(semi);
        std::size_t a = line.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        std::size_t b = line.find_first_of(" \t", a);
        const std::string key = lower(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
        std::string value;
        if (b != std::string::npos) {
            const std::size_t v = line.find_first_not_of(" \t", b);
            const std::size_t e = line.find_last_not_of(" \t\r");
            // On a line whose value is only a carriage return, v points at it while e stops at the
            // end of the key, so e < v and the value stays empty.
            if (v != std::string::npos && e >= v) value = line.substr(v, e - v + 1);
        }
        // A later LogFileName line replaces an earlier one, and at most 79 characters of the name
        // are used. DisableLogging counts by being there, whatever its value.
        if (key == "logfilename") log = value.substr(0, 79);
        if (key == "disablelogging") disabled = true;
    }
    if (disabled || log.empty()) return;
    const std::string path = pc_resolve_name(pc_dos_path(log));
    // A FIFO there would hold the tool in open(); a link is never written through.
    PcFileInfo info;
    // A log that does not exist yet passes this check; only an existing name that is something
    // other than a regular file stops here.
    if (pc_file_info(path, &info, false) && !info.regular) return;
    std::string line = pc_local_stamp(pc_time()) + " votaria-admin: ";
    // Control bytes become '?', so a newline in text cannot split the entry or make a second one.
    for (char c : text) line += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
    line += '\n';
    pc_append_line(path, line);
}
