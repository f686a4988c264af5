// File services of the door over `pc_sys`: safe descriptors, whole reads and
// writes, record locks, case-blind DOS names and atomic rewrites.
#include "door/pc/pc_files.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/sysmacros.h>

#include "door/pc/pc_os.h"

// Closes the descriptor held so far and takes ownership of the new one; a negative fd leaves the
// object empty. Passing the descriptor already held would close it and keep its dead number.
void PcFd::reset(int fd) {
    if (fd_ >= 0) pc_sys.close(fd_);
    fd_ = fd;
}

namespace {

// open(2)'s flags for the door's own.
int system_open_flags(unsigned flags) {
    int out = O_CLOEXEC;
    switch (flags & kPcAccessMask) {
    case kPcWriteOnly: out |= O_WRONLY; break;
    case kPcReadWrite: out |= O_RDWR; break;
    default: out |= O_RDONLY; break;
    }
    if (flags & kPcCreate) out |= O_CREAT;
    if (flags & kPcTruncate) out |= O_TRUNC;
    if (flags & kPcAppend) out |= O_APPEND;
    if (flags & kPcExclusive) out |= O_EXCL;
    if (flags & kPcNoFollow) out |= O_NOFOLLOW;
    if (flags & kPcNonBlock) out |= O_NONBLOCK | O_NOCTTY;
    if (flags & kPcDirectory) out |= O_DIRECTORY;
    return out;
}

}  // namespace

int pc_open(const char* path, PcOpenFlags flags, unsigned mode) {
    const int system_flags = system_open_flags(flags);
    int fd;
    bool looked_again = false;
    for (;;) {
        fd = pc_sys.open(path, system_flags, static_cast<mode_t>(mode));
        if (fd >= 0) break;
        if (errno == EINTR) continue;
        // A network share's handle went stale under the name (another machine
        // replaced the file): the name is looked up once more.
        if (errno != ESTALE || looked_again) break;
        looked_again = true;
    }
    if (fd < 0 || fd > 2) return fd;
    // Standard descriptors were closed: never let a data file take one of them.
    int moved = pc_sys.fcntl_int(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    pc_sys.close(fd);
    errno = saved;
    return moved;
}

// One read, repeated only when a signal broke it off. The count may be less than n on a terminal,
// pipe or socket, and 0 means end of input; use pc_read_all to fill a buffer.
long pc_read(int fd, void* buf, std::size_t n) {
    for (;;) {
        ssize_t r = pc_sys.read(fd, buf, n);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return -1;
    }
}

// Keeps reading until n bytes are in or the input ends, so a count below n means end of file. An
// error gives -1 even when some bytes already reached the buffer.
long pc_read_all(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = pc_sys.read(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
}

bool pc_write_all(int fd, const void* buf, std::size_t n) {
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = pc_sys.write(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a failure, since going round again could loop for
        // ever. By then part of the data may already be written.
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// Like pc_read_all, but from a given offset and without moving the file position, so descriptors
// that share that position are not disturbed.
long pc_pread_all(int fd, void* buf, std::size_t n, std::int64_t at) {
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = pc_sys.pread(fd, p + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
}

bool pc_pwrite_all(int fd, const void* buf, std::size_t n, std::int64_t at) {
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = pc_sys.pwrite(fd, p + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

namespace {

// What a fresh look at a file gives: enough to size it and tell it apart.
struct FreshStat {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
};

// Errors after which statx cannot be asked at all here (an old kernel, a file
// system or a sandbox without it), so the cached form is the only one.
bool statx_missing(int error) { return error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EPERM; }

// Asks the file system itself (not this client's cache) about fd, or path
// when given; a network share's client then fetches size and identity from
// its server. Falls back to fstat/stat where statx is missing. False with
// errno set (ESTALE: the file is gone from the server).
bool fresh_stat(int fd, const char* path, FreshStat* out) {
    struct statx sx {};
    const int flags = AT_STATX_FORCE_SYNC | (path == nullptr ? AT_EMPTY_PATH : 0);
    int r;
    do {
        r = pc_sys.statx(path == nullptr ? fd : AT_FDCWD, path == nullptr ? "" : path, flags,
                         STATX_INO | STATX_SIZE, &sx);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        out->device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        out->inode = sx.stx_ino;
        out->size = static_cast<std::int64_t>(sx.stx_size);
        return true;
    }
    if (!statx_missing(errno)) return false;
    struct stat st {};
    if ((path == nullptr ? pc_sys.fstat(fd, &st) : pc_sys.stat(path, &st)) != 0) return false;
    out->device = static_cast<std::uint64_t>(st.st_dev);
    out->inode = static_cast<std::uint64_t>(st.st_ino);
    out->size = static_cast<std::int64_t>(st.st_size);
    return true;
}

}  // namespace

std::int64_t pc_file_size(int fd) {
    FreshStat st;
    if (!fresh_stat(fd, nullptr, &st)) return -1;
    return st.size;
}

bool pc_refresh(int fd) {
    // Pages this client read before another machine's write would be served
    // again; clean pages only, so nothing of ours is lost (writes are synced).
    // Files and systems without page caches refuse the advice: nothing to drop.
    if (pc_sys.fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0 && errno != ESPIPE && errno != EINVAL &&
        errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    FreshStat st;
    return fresh_stat(fd, nullptr, &st);
}

// Device and inode together identify a file whatever name it was opened by; an inode number alone
// can recur on another device. On failure *id is left untouched.
bool pc_file_id(int fd, PcFileId* id) {
    struct stat st {};
    if (pc_sys.fstat(fd, &st) != 0) return false;
    id->device = static_cast<std::uint64_t>(st.st_dev);
    id->inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool pc_same_file(int fd, const std::string& path) {
    // Both asked of the server: a client's cached name may still lead to a
    // file another machine replaced.
    FreshStat open_st, named;
    if (!fresh_stat(fd, nullptr, &open_st) || !fresh_stat(-1, path.c_str(), &named)) return false;
    return open_st.device == named.device && open_st.inode == named.inode;
}

bool pc_same_open_file(int a, int b) {
    struct stat first {}, second {};
    if (pc_sys.fstat(a, &first) != 0 || pc_sys.fstat(b, &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool pc_directory_usable(const std::string& path, int* error) {
    struct stat st {};
    if (pc_sys.stat(path.c_str(), &st) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    // For a directory, X_OK asks for search permission, the right to reach files inside it;
    // permission to list or create is not tested. *error is written only on failure.
    if (pc_sys.access(path.c_str(), X_OK) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

const char* pc_describe_descriptor(int fd) {
    struct stat st {};
    if (fd < 0 || pc_sys.fstat(fd, &st) != 0) return "not open";
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode)) return pc_sys.isatty(fd) ? "a terminal" : "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    return "something else";
}

bool pc_is_terminal(int fd) { return fd >= 0 && pc_sys.isatty(fd) == 1; }

bool pc_truncate(int fd, std::int64_t size) {
    int r;
    do {
        r = pc_sys.ftruncate(fd, static_cast<off_t>(size));
    } while (r < 0 && errno == EINTR);
    return r == 0;
}

bool pc_sync(int fd) {
    int r;
    do {
        r = pc_sys.fsync(fd);
    } while (r < 0 && errno == EINTR);
    // Some network shares and pipes cannot sync; that is not a lost write.
    return r == 0 || errno == EINVAL || errno == EROFS;
}

namespace {
// The request for a lock of the given type over a byte range.
struct flock lock_request(short type, std::int64_t start, std::int64_t len) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(len);
    return lock;
}

// One fcntl lock command, retried on EINTR; the system's answer is left in lock.
int lock_call(int fd, int command, struct flock& lock) {
    int r;
    do {
        r = pc_sys.fcntl_lock(fd, command, &lock);
    } while (r < 0 && errno == EINTR);
    return r;
}

// What a refused set-lock command means: another holder, or a failure.
PcLock lock_refused() { return errno == EACCES || errno == EAGAIN ? PcLock::held_elsewhere : PcLock::failed; }
}  // namespace

PcLock pc_lock(int fd, bool exclusive, std::int64_t start, std::int64_t len) {
    struct flock lock = lock_request(exclusive ? F_WRLCK : F_RDLCK, start, len);
    if (lock_call(fd, F_SETLK, lock) != 0) return lock_refused();
    // What is read under the lock must be what is on the share, not what
    // this client cached before another machine's write.
    if (pc_refresh(fd)) return PcLock::acquired;
    const int error = errno;
    pc_unlock(fd, start, len);
    errno = error;
    return PcLock::failed;
}

void pc_unlock(int fd, std::int64_t start, std::int64_t len) {
    struct flock lock = lock_request(F_UNLCK, start, len);
    pc_sys.fcntl_lock(fd, F_SETLK, &lock);
}

PcLock pc_ofd_lock(int fd, bool exclusive, std::int64_t start, std::int64_t len) {
    struct flock lock = lock_request(exclusive ? F_WRLCK : F_RDLCK, start, len);
    if (lock_call(fd, F_OFD_SETLK, lock) != 0) return lock_refused();
    return PcLock::acquired;
}

PcLock pc_ofd_lock_test(int fd, bool exclusive, std::int64_t start, std::int64_t len) {
    struct flock lock = lock_request(exclusive ? F_WRLCK : F_RDLCK, start, len);
    if (lock_call(fd, F_OFD_GETLK, lock) != 0) return PcLock::failed;
    return lock.l_type == F_UNLCK ? PcLock::acquired : PcLock::held_elsewhere;
}

bool pc_make_directory(const std::string& path, unsigned mode) {
    return pc_sys.mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

namespace {
// A number of digits only, or false.
bool id_number(const std::string& s, unsigned* out) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 10));
    return true;
}
}  // namespace

bool pc_user_ids(const std::string& spec, unsigned* uid, unsigned* gid) {
    const std::size_t colon = spec.find(':');
    const std::string user = spec.substr(0, colon);
    const std::string group = colon == std::string::npos ? "" : spec.substr(colon + 1);
    *uid = static_cast<unsigned>(::geteuid());
    *gid = static_cast<unsigned>(::getegid());
    if (!user.empty()) {
        const struct passwd* pw = ::getpwnam(user.c_str());
        if (pw != nullptr) {
            *uid = static_cast<unsigned>(pw->pw_uid);
            *gid = static_cast<unsigned>(pw->pw_gid);
        } else if (!id_number(user, uid)) {
            return false;
        }
    }
    if (!group.empty()) {
        const struct group* gr = ::getgrnam(group.c_str());
        if (gr != nullptr) *gid = static_cast<unsigned>(gr->gr_gid);
        else if (!id_number(group, gid)) return false;
    }
    return true;
}

// Read straight into out, sized by the file's length: a buffer on the stack
// cost the start-up two fresh stack pages and a copy of every settings file.
// One byte more than the length lets the second read see the end.
bool pc_read_file(const std::string& path, std::string& out) {
    PcFd fd(pc_open(path.c_str(), kPcReadOnly));
    if (!fd) return false;
    struct stat st {};
    const bool sized = pc_sys.fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    out.assign(sized ? static_cast<std::size_t>(st.st_size) + 1 : 8192, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(2 * out.size());
        ssize_t r = pc_sys.read(fd.get(), out.data() + used, out.size() - used);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) out.resize(used);
        if (r < 0) return false;
        if (r == 0) return true;
        used += static_cast<std::size_t>(r);
    }
}

bool pc_read_text(const std::string& path, std::string& out, bool* crlf) {
    std::string raw;
    if (!pc_read_file(path, raw)) return false;
    out = pc_text_mode(raw, crlf);
    return true;
}

// Copied a run between carriage returns at a time: byte by byte, door.cfg
// alone was a quarter of the instructions before the caller's first byte.
std::string pc_text_mode(std::string_view raw, bool* crlf) {
    const std::string_view in = raw.substr(0, raw.find('\x1a'));
    std::string out;
    out.reserve(in.size());
    bool saw_crlf = false;
    for (std::size_t at = 0; at < in.size();) {
        const std::size_t cr = std::min(in.find('\r', at), in.size());
        out.append(in.substr(at, cr - at));
        if (cr == in.size()) break;
        if (cr + 1 < in.size() && in[cr + 1] == '\n')
            saw_crlf = true;
        else
            out += '\r';
        at = cr + 1;
    }
    if (crlf) *crlf = saw_crlf;
    return out;
}

// A final newline ends the last line rather than starting an empty one: "a\n\nb\n" gives "a", ""
// and "b", and empty text gives no lines.
std::vector<std::string> pc_split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

namespace {

// The door's file facts from a stat record.
void fill_info(const struct stat& st, PcFileInfo* info) {
    info->exists = true;
    info->regular = S_ISREG(st.st_mode);
    info->directory = S_ISDIR(st.st_mode);
    info->symlink = S_ISLNK(st.st_mode);
    info->mode = static_cast<unsigned>(st.st_mode & 07777);
    info->owner = static_cast<unsigned>(st.st_uid);
    info->group = static_cast<unsigned>(st.st_gid);
    info->size = static_cast<std::int64_t>(st.st_size);
    info->allocated = static_cast<std::int64_t>(st.st_blocks) * 512;
    info->device = static_cast<std::uint64_t>(st.st_dev);
    info->inode = static_cast<std::uint64_t>(st.st_ino);
    info->fifo = S_ISFIFO(st.st_mode);
    info->device_node = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    info->mtime = static_cast<std::int64_t>(st.st_mtime);
}

// Errors that mean "this directory takes no new file" rather than a fault of the data.
bool directory_refuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Rewrites an open file in place: written over, cut to the new length,
// synced. Writing before cutting means a full disk leaves the old bytes
// rather than an empty file.
bool rewrite_in_place(int fd, std::string_view data) {
    // The data goes to offset 0 over the old bytes. Writing 10 bytes over a file of 30 leaves 20
    // old ones at the tail until the truncate removes them.
    return pc_pwrite_all(fd, data.data(), data.size(), 0) && pc_truncate(fd, static_cast<std::int64_t>(data.size())) &&
           pc_sync(fd);
}

}  // namespace

bool pc_file_info(const std::string& path, PcFileInfo* info, bool follow) {
    *info = PcFileInfo{};
    struct stat st {};
    // With follow false a symbolic link is described itself; only that way can the symlink flag
    // come out true, since stat and fstat look past links.
    const int r = follow ? pc_sys.stat(path.c_str(), &st) : pc_sys.lstat(path.c_str(), &st);
    if (r != 0) return false;
    fill_info(st, info);
    return true;
}

bool pc_file_info(int fd, PcFileInfo* info) {
    *info = PcFileInfo{};
    struct stat st {};
    if (pc_sys.fstat(fd, &st) != 0) return false;
    fill_info(st, info);
    return true;
}

// Falls back to the path as given when it cannot be resolved, which is the normal case for a file
// that does not exist yet.
std::string pc_real_path(const std::string& path) {
    char* resolved = pc_sys.realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string out(resolved);
    // realpath allocates its result when given no buffer, so it has to be freed after the copy.
    std::free(resolved);
    return out;
}

int pc_create_unique(const std::string& prefix, std::string* path, unsigned mode) {
    static unsigned counter = 0;
    const unsigned pid = static_cast<unsigned>(pc_sys.getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%u.%u", pid, ++counter);
        const std::string candidate = prefix + suffix;
        const int fd = pc_open(candidate.c_str(), kPcWriteOnly | kPcCreate | kPcExclusive | kPcNoFollow, mode);
        if (fd >= 0) {
            // Marks the file as being written; a file system without such locks just goes unmarked.
            pc_ofd_lock(fd, true, 0, 0);
            *path = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Success is judged by reading the owner and group back, not by the results of the calls, so a
// failed fchown does no harm when the file already had the right ones.
bool pc_copy_ownership(int fd, const PcFileInfo& from) {
    if (!from.exists) return true;
    // Another user's file keeps its owner only when the process may give it away (root).
    if (pc_sys.fchown(fd, static_cast<uid_t>(from.owner), static_cast<gid_t>(from.group)) != 0) {
        // The group a member may still give: the users that share it keep their access.
        pc_sys.fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(from.group));
    }
    // The mode comes after the owner because changing the owner can clear the set-id bits. It also
    // restores bits that the umask took away when the file was created.
    pc_sys.fchmod(fd, static_cast<mode_t>(from.mode));
    PcFileInfo now{};
    return pc_file_info(fd, &now) && now.owner == from.owner && now.group == from.group;
}

// Replaces a file's contents by writing a temporary file beside it and renaming that over it, so
// readers see the old or the new contents whole. An existing file that cannot be replaced this way
// is rewritten in place, and the result tells the caller which happened.
PcReplace pc_replace_file(const std::string& path, std::string_view data, int* error) {
    int ignored = 0;
    int& err = error != nullptr ? *error : ignored;
    err = 0;
    // Works on the target of a symbolic link, since renaming over the link would replace the link
    // itself. The temporary name is built from this path too, so both lie in one directory, as
    // rename needs them on one file system.
    const std::string real = pc_real_path(path);
    PcFileInfo old{};
    pc_file_info(real, &old);
    if (old.exists && !old.regular) {
        err = EISDIR;
        return PcReplace::failed;
    }
    if (old.exists && pc_sys.access(real.c_str(), W_OK) != 0) {
        err = errno;
        return PcReplace::read_only;
    }
    // No write permission for anybody is the read-only attribute, which binds root too.
    if (old.exists && (old.mode & 0222) == 0) {
        err = EACCES;
        return PcReplace::read_only;
    }
    // The directory takes no new file, or a new one could not be given the
    // old one's owner and group: rewrite the file itself, as the BBS's own tools do.
    auto in_place = [&]() {
        // Opened without truncating, so the old contents are still there until rewrite_in_place
        // writes over them.
        PcFd fd(pc_open(real.c_str(), kPcWriteOnly | kPcNoFollow));
        if (!fd || !rewrite_in_place(fd.get(), data)) {
            err = errno;
            return PcReplace::failed;
        }
        return PcReplace::in_place;
    };
    std::string temp;
    // A new file gets 0666 less the umask, so 0644 under a umask of 022; for an existing one
    // pc_copy_ownership sets the exact mode afterwards.
    PcFd out(pc_create_unique(real + ".tmp", &temp, old.exists ? old.mode : 0666));
    if (!out) {
        err = errno;
        // Only a refusal by the directory leads to the in-place rewrite, and only when there is a
        // file to rewrite. A full disk, for instance, fails here with the old file untouched.
        if (!directory_refuses(err) || !old.exists) return PcReplace::failed;
        return in_place();
    }
    if (!pc_copy_ownership(out.get(), old)) {
        out.reset();
        pc_sys.unlink(temp.c_str());
        return in_place();
    }
    // The data is synced before the rename; otherwise a crash could leave the name pointing at a
    // file whose contents never reached the disk.
    bool ok = pc_write_all(out.get(), data.data(), data.size()) && pc_sync(out.get());
    // Taken before the close and unlink below, either of which may change errno.
    if (!ok) err = errno;
    out.reset();
    if (ok && pc_sys.rename(temp.c_str(), real.c_str()) == 0) return PcReplace::replaced;
    if (ok) err = errno;
    pc_sys.unlink(temp.c_str());
    return PcReplace::failed;
}

// True for a rename and for an in-place rewrite alike; callers that must tell them apart use
// pc_replace_file.
bool pc_write_file_atomic(const std::string& path, std::string_view data) {
    const PcReplace result = pc_replace_file(path, data);
    return result == PcReplace::replaced || result == PcReplace::in_place;
}

bool pc_exists(const std::string& path) {
    struct stat st {};
    return pc_sys.stat(path.c_str(), &st) == 0;
}

bool pc_is_directory(const std::string& path) {
    struct stat st {};
    return pc_sys.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pc_mtime(const std::string& path, std::int64_t& seconds) {
    struct stat st {};
    if (pc_sys.stat(path.c_str(), &st) != 0) return false;
    seconds = static_cast<std::int64_t>(st.st_mtime);
    return true;
}

// An empty dir means the current directory. The names come without a path and in whatever order
// the system gives them; the list is cleared only once the directory has opened.
bool pc_list_dir(const std::string& dir, std::vector<std::string>& names) {
    DIR* d = pc_sys.opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    names.clear();
    while (struct dirent* e = pc_sys.readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    pc_sys.closedir(d);
    return true;
}

bool pc_rename(const std::string& from, const std::string& to) {
    return pc_sys.rename(from.c_str(), to.c_str()) == 0;
}

bool pc_remove(const std::string& path) { return pc_sys.unlink(path.c_str()) == 0; }

namespace {

// The one entry of path's directory whose name differs from path's only in
// letter case, or path itself when there is none or more than one.
std::string resolve_by_listing(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> names;
    if (name.empty() || !pc_list_dir(slash == 0 ? "/" : dir, names)) return path;
    std::string found;
    for (const std::string& candidate : names) {
        if (strcasecmp(candidate.c_str(), name.c_str()) != 0) continue;
        if (!found.empty()) return path;  // two spellings: neither is "the one"
        found = candidate;
    }
    if (found.empty()) return path;
    return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

}  // namespace

std::string pc_resolve_name(const std::string& path, bool* is_directory) {
    struct stat st {};
    if (pc_sys.stat(path.c_str(), &st) == 0) {
        *is_directory = S_ISDIR(st.st_mode);
        return path;
    }
    std::string found = resolve_by_listing(path);
    *is_directory = found != path && pc_is_directory(found);
    return found;
}

std::string pc_resolve_name(const std::string& path) {
    if (pc_exists(path)) return path;
    return resolve_by_listing(path);
}

// Drops a drive letter and turns backslashes round: "C:\BBS\NODE1" becomes "/BBS/NODE1", and
// "C:FILE" becomes the relative "FILE". Case is left alone; pc_resolve_name deals with that.
std::string pc_dos_path(std::string_view value) {
    if (value.size() >= 2 && value[1] == ':' &&
        ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'))) {
        value.remove_prefix(2);
    }
    std::string out(value);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string pc_join(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    // The empty dir was dealt with above, so back() has a character to look at. "/bbs" and "/bbs/"
    // both give "/bbs/name".
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

const char* pc_getenv(const char* name) { return pc_sys.getenv(name); }

// An empty string means the directory could not be read or its path does not fit the buffer.
std::string pc_getcwd() {
    char buf[4096];
    return pc_sys.getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Changes the directory of the whole process, so every relative path used afterwards is looked up
// from the new place.
bool pc_chdir(const std::string& path) { return pc_sys.chdir(path.c_str()) == 0; }
