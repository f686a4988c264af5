// Files as the door uses them: descriptors that never land on 0 to 2 and close
// on exec, whole reads and writes that retry EINTR, record locks, names from the
// DOS world matched without regard to case, and DOS path values made Linux ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An owned descriptor, closed when it goes out of scope.
class PcFd {
public:
    PcFd() = default;
    explicit PcFd(int fd) : fd_(fd) {}
    ~PcFd() { reset(); }
    PcFd(PcFd&& other) noexcept : fd_(other.release()) {}
    PcFd& operator=(PcFd&& other) noexcept {
        if (this != &other) { reset(); fd_ = other.release(); }
        return *this;
    }
    PcFd(const PcFd&) = delete;
    PcFd& operator=(const PcFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { int fd = fd_; fd_ = -1; return fd; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// How pc_open opens a file: the door's own bits, mapped onto open(2)'s.
enum PcOpenFlags : unsigned {
    kPcReadOnly = 0x00,
    kPcWriteOnly = 0x01,
    kPcReadWrite = 0x02,
    kPcCreate = 0x04,     // create when missing (mode less the umask)
    kPcTruncate = 0x08,
    kPcAppend = 0x10,
    kPcExclusive = 0x20,  // with kPcCreate: fail when the name exists
    kPcNoFollow = 0x40,   // fail when the name is a symbolic link
    kPcNonBlock = 0x80,   // never wait in open() itself (a FIFO, a device)
    kPcDirectory = 0x100, // fail unless the name is a directory
};
inline constexpr unsigned kPcAccessMask = 0x03;
constexpr PcOpenFlags operator|(PcOpenFlags a, PcOpenFlags b) {
    return static_cast<PcOpenFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Opens a file with close-on-exec, retrying EINTR and once a stale handle
// (ESTALE) under the name; the descriptor is never 0 to 2. A file it creates gets mode less the umask. Returns -1 with errno set
// on failure.
int pc_open(const char* path, PcOpenFlags flags, unsigned mode = 0666);

// Reads at most n bytes once, retrying EINTR; the count, 0 at end of file, -1 on error.
long pc_read(int fd, void* buf, std::size_t n);
// Reads up to n bytes, retrying EINTR and short reads until end of file; -1 on error.
long pc_read_all(int fd, void* buf, std::size_t n);
// Writes all n bytes, retrying EINTR and short writes; false on error.
bool pc_write_all(int fd, const void* buf, std::size_t n);
// Positioned forms of the two above.
long pc_pread_all(int fd, void* buf, std::size_t n, std::int64_t at);
bool pc_pwrite_all(int fd, const void* buf, std::size_t n, std::int64_t at);
// Size of an open file as the file system has it now (a network share's
// client asks its server), or -1.
std::int64_t pc_file_size(int fd);
// Drops this client's cached pages of an open file and asks the file system
// for its attributes afresh, so that what is read next is what another
// machine wrote before; false with errno set (ESTALE: the file is gone).
bool pc_refresh(int fd);

// Which file an open descriptor is: its device and inode.
struct PcFileId {
    std::uint64_t device;
    std::uint64_t inode;
};
// The identity of an open file; false when it cannot be read.
bool pc_file_id(int fd, PcFileId* id);
// True when fd still is the file that path names now (not one removed or
// replaced meanwhile, also from another machine).
bool pc_same_file(int fd, const std::string& path);
// True when two descriptors are open on the same file, terminal or socket.
bool pc_same_open_file(int a, int b);
// True when path is a directory the process may enter; otherwise false with
// the system's reason in *error (ENOTDIR for something else than a directory).
bool pc_directory_usable(const std::string& path, int* error);
// What an open descriptor is, for messages: "a pipe", "a regular file", "a
// directory", "a socket", "a terminal", "a character device", "a block
// device", "something else"; "not open" when it is not.
const char* pc_describe_descriptor(int fd);
// True when an open descriptor is a terminal.
bool pc_is_terminal(int fd);
// Truncates or extends an open file; false on error.
bool pc_truncate(int fd, std::int64_t size);
// Flushes an open file to the disk; false on error.
bool pc_sync(int fd);

// Result of a lock attempt.
enum class PcLock { acquired, held_elsewhere, failed };
// Takes a write (exclusive) or read lock on a byte range (len 0: to the end of
// the file) without waiting; once taken, the file's cached pages and size are
// refreshed (pc_refresh), and a file gone stale is failed (errno ESTALE).
PcLock pc_lock(int fd, bool exclusive, std::int64_t start = 0, std::int64_t len = 0);
// Drops a lock taken with pc_lock.
void pc_unlock(int fd, std::int64_t start = 0, std::int64_t len = 0);
// The same on the open file description (F_OFD_SETLK): a lock that belongs to
// this descriptor alone, so closing another descriptor of the file keeps it,
// and that goes when the descriptor closes (also at a crash).
PcLock pc_ofd_lock(int fd, bool exclusive, std::int64_t start, std::int64_t len);
// Whether anyone (another description, another process) holds a lock on the
// range that a lock of this kind would clash with: held_elsewhere when so,
// acquired when the range is free, failed when it cannot be asked.
PcLock pc_ofd_lock_test(int fd, bool exclusive, std::int64_t start, std::int64_t len);

// Whole file into out (binary); false when it cannot be opened or read.
bool pc_read_file(const std::string& path, std::string& out);
// A DOS text file's bytes as a text-mode read sees them: a carriage return
// before a line feed is dropped (a lone one is data) and a Ctrl-Z (1Ah) ends
// them. crlf (when given) tells whether any line ended in CR LF.
std::string pc_text_mode(std::string_view raw, bool* crlf = nullptr);
// Reads a DOS text file: a carriage return before a line feed is dropped and a
// Ctrl-Z (1Ah) ends the file. crlf (when given) tells whether any line ended
// in CR LF, so a rewrite can use the same line ends. False when unreadable.
bool pc_read_text(const std::string& path, std::string& out, bool* crlf = nullptr);
// Splits text into lines at line feeds (the line feeds are not kept).
std::vector<std::string> pc_split_lines(std::string_view text);
// What the file system tells of a name.
struct PcFileInfo {
    bool exists = false;
    bool regular = false;
    bool directory = false;
    bool symlink = false;  // the name itself is a link (only when asked not to follow)
    unsigned mode = 0;     // permission bits
    unsigned owner = 0;
    unsigned group = 0;
    std::int64_t size = 0;
    std::int64_t allocated = 0;  // bytes the file takes on disk (less than size when sparse)
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool fifo = false;
    bool device_node = false;    // a character or block device
    std::int64_t mtime = 0;
};
// Fills *info for path, following links unless follow is false; false (and
// info->exists false) when the name does not exist or cannot be looked at.
bool pc_file_info(const std::string& path, PcFileInfo* info, bool follow = true);
// The same for an open file.
bool pc_file_info(int fd, PcFileInfo* info);

// The file a name leads to, every link resolved; the name itself when it
// cannot be resolved (a missing file).
std::string pc_real_path(const std::string& path);

// Creates a new file beside others: prefix followed by a unique ending, with
// O_EXCL and O_NOFOLLOW so that no planted name or link is ever opened, mode
// less the umask. The descriptor and its name in *path, or -1 with errno set.
// The new file carries an exclusive descriptor lock (pc_ofd_lock) while the
// descriptor is open, so a tool tells a file being written from a leftover.
int pc_create_unique(const std::string& prefix, std::string* path, unsigned mode = 0666);

// Gives an open file the owner, group and mode of another as far as the
// process may: the mode always, the owner and group only where permitted (a
// member of the group keeps the group even where the owner cannot be given).
// True when the owner and group are now the other file's.
bool pc_copy_ownership(int fd, const PcFileInfo& from);

// How pc_replace_file came out.
enum class PcReplace : std::uint8_t {
    replaced,    // a new file, renamed over the old one
    in_place,    // the directory takes no new file: the file itself was rewritten
    read_only,   // the file may not be written: left as it was
    failed,      // nothing changed, or (in place) the write failed; errno in *error
};
// Writes data as the whole new contents of the file that path leads to (links
// resolved, so a symlinked file is updated where it points): through a unique
// temporary file beside the real one that gets the old file's owner, group
// and mode, is synced and renamed over it, so a crash leaves the old or the
// new file whole. When that directory cannot take a new file, or the process
// cannot give a new one the old owner and group, the file is rewritten in
// place; a file the process may not write, or that nobody may write (the
// read-only attribute), is left alone. A file that does not exist yet is
// created (mode 0666 less the umask). *error (when given) receives the errno
// behind read_only and failed.
PcReplace pc_replace_file(const std::string& path, std::string_view data, int* error = nullptr);
// pc_replace_file, true when the new contents are on disk (replaced or in place).
bool pc_write_file_atomic(const std::string& path, std::string_view data);

// Exists as a file or directory?
bool pc_exists(const std::string& path);
bool pc_is_directory(const std::string& path);
// Modification time in seconds, or false when the file does not exist.
bool pc_mtime(const std::string& path, std::int64_t& seconds);
// Names in a directory (no "." or ".."); false when it cannot be read.
bool pc_list_dir(const std::string& dir, std::vector<std::string>& names);
bool pc_rename(const std::string& from, const std::string& to);
bool pc_remove(const std::string& path);

// The path under which a DOS-world name exists: the exact name first, otherwise
// the one entry of its directory whose name differs only in letter case.
// Returns the path as given when neither exists (so a create uses the program's spelling).
std::string pc_resolve_name(const std::string& path);
// The same, telling whether the path found is a directory (false when nothing
// is there), from the look-up's own stat where the exact name exists.
std::string pc_resolve_name(const std::string& path, bool* is_directory);

// A path value from a configuration or drop file made a Linux path:
// "\" becomes "/" and a leading drive letter with its colon is dropped.
std::string pc_dos_path(std::string_view value);
// Joins a directory and a name with one "/" (an empty directory gives the name).
std::string pc_join(std::string_view dir, std::string_view name);

// Environment variable, or nullptr.
const char* pc_getenv(const char* name);
// Current working directory ("" on failure).
std::string pc_getcwd();
// Changes the working directory; false on failure.
bool pc_chdir(const std::string& path);

// Makes a directory (mode less the umask); false with errno set.
bool pc_make_directory(const std::string& path, unsigned mode);
// The user and group of "USER", "USER:GROUP" or ":GROUP" (names or numbers; a
// user alone brings its own group, an absent user is this process's); false
// when one is unknown.
bool pc_user_ids(const std::string& spec, unsigned* uid, unsigned* gid);
