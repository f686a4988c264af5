// Tests of the file services: safe descriptors, case-blind names, DOS paths,
// locks between processes and injected failures.
#include "door/pc/pc_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/pc_tables.h"
#include "tests/support/temp_dir.h"

TEST(PcDosPath, DriveLettersAndBackslashes) {
    // Only a letter counts as a drive, so "1:odd" keeps its colon. "c:door.cfg" has no separator
    // after the colon and comes out as the relative name "door.cfg".
    struct Case { const char* in; const char* out; } cases[] = {
        {"C:\\BBS\\NODE1", "/BBS/NODE1"},
        {"c:door.cfg", "door.cfg"},
        {"\\RA\\", "/RA/"},
        {"relative/dir", "relative/dir"},
        {"1:odd", "1:odd"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pc_dos_path(c.in), c.out) << c.in;
}

// Three rules in turn: an exact name wins, a single entry differing only in case is taken, and
// anything else gives the path back as it was passed.
TEST(PcResolveName, ExactThenTheOneOtherSpelling) {
    TempDir dir;
    dir.write("DOOR.SYS", "x");
    dir.write("Chain.Txt", "y");
    EXPECT_EQ(pc_resolve_name(dir.file("DOOR.SYS")), dir.file("DOOR.SYS"));
    EXPECT_EQ(pc_resolve_name(dir.file("door.sys")), dir.file("DOOR.SYS"));
    EXPECT_EQ(pc_resolve_name(dir.file("CHAIN.TXT")), dir.file("Chain.Txt"));
    // Missing: the program's own spelling, so a create makes that name.
    EXPECT_EQ(pc_resolve_name(dir.file("question.dat")), dir.file("question.dat"));
    // Two spellings that differ only in case: neither is chosen.
    dir.write("vota.usr", "a");
    // This needs a file system that tells case apart; otherwise the second write would land in the
    // first file and leave just one candidate.
    dir.write("VOTA.USR", "b");
    EXPECT_EQ(pc_resolve_name(dir.file("Vota.Usr")), dir.file("Vota.Usr"));
}

// The look-up that also tells a directory names the same path as the plain
// one and tells a directory exactly where the path found is one.
TEST(PcResolveName, TellsADirectoryFromTheSameLookUp) {
    TempDir dir;
    dir.write("DOOR.SYS", "x");
    ASSERT_EQ(mkdir(dir.file("Screens").c_str(), 0755), 0);
    dir.write("vota.usr", "a");
    dir.write("VOTA.USR", "b");
    struct Case {
        const char* name;
        bool directory;
    } cases[] = {
        {"DOOR.SYS", false}, {"door.sys", false}, {"Screens", true}, {"SCREENS", true},
        {"missing", false},  {"Vota.Usr", false}, {"", true},
    };
    for (const Case& c : cases) {
        const std::string path = c.name[0] == '\0' ? dir.path() : dir.file(c.name);
        bool directory = !c.directory;
        EXPECT_EQ(pc_resolve_name(path, &directory), pc_resolve_name(path)) << c.name;
        EXPECT_EQ(directory, c.directory) << c.name;
    }
}

TEST(PcOpen, NeverHandsOutAStandardDescriptor) {
    TempDir dir;
    std::string path = dir.write("f", "abc");
    // open(2) hands out the lowest free number, so with descriptor 0 closed a plain open would
    // return 0. The copy keeps the real standard input for restoring later.
    int saved = dup(0);
    close(0);
    int fd = pc_open(path.c_str(), kPcReadOnly);
    // EXPECT rather than ASSERT, because a failure must still reach the lines below that put
    // standard input back for the tests that follow.
    EXPECT_GT(fd, 2);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    dup2(saved, 0);
    close(saved);
}

namespace {
// Number of failures still to come. It is counted down on every call and goes below zero, so a
// test has to set it before installing the function below.
int g_interrupts = 0;
// Fails with EINTR twice, then writes at most two bytes at a time.
ssize_t interrupted_short_write(int fd, const void* buf, size_t n) {
    if (g_interrupts-- > 0) {
        errno = EINTR;
        return -1;
    }
    // Five bytes of "hello" go out as "he", "ll" and "o". The call goes to pc_sys_real because
    // pc_sys.write is this very function while the override is in place.
    return pc_sys_real.write(fd, buf, n < 2 ? n : 2);
}
// ENOSPC, unlike EINTR, is no reason to retry, so the caller has to give up and report it.
ssize_t failing_write(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
}  // namespace

TEST(PcWrite, RetriesInterruptsAndShortWritesButReportsErrors) {
    TempDir dir;
    std::string path = dir.file("out");
    {
        // The inner block closes the descriptor and ends the override before the file is read
        // back.
        PcSysOverride guard;
        g_interrupts = 2;
        pc_sys.write = interrupted_short_write;
        PcFd fd(pc_open(path.c_str(), kPcWriteOnly | kPcCreate | kPcTruncate));
        ASSERT_TRUE(fd);
        EXPECT_TRUE(pc_write_all(fd.get(), "hello", 5));
        pc_sys.write = failing_write;
        EXPECT_FALSE(pc_write_all(fd.get(), "x", 1));
    }
    EXPECT_EQ(dir.read("out"), "hello");
}

TEST(PcWriteFileAtomic, AFailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    std::string path = dir.write("DOOR.SYS", "old contents");
    {
        PcSysOverride guard;
        pc_sys.write = failing_write;
        // The data goes to a temporary file first and the rename comes only after a full write, so
        // this failure never touches the old file.
        EXPECT_FALSE(pc_write_file_atomic(path, "new contents"));
    }
    EXPECT_EQ(dir.read("DOOR.SYS"), "old contents");
    EXPECT_FALSE(pc_exists(path + ".tmp"));
    // With the real write back, the same call succeeds, so the failed attempt left nothing that
    // blocks a later one.
    EXPECT_TRUE(pc_write_file_atomic(path, "new contents"));
    EXPECT_EQ(dir.read("DOOR.SYS"), "new contents");
}

// Opens fail with EACCES for the temporary names of a replacement (a directory
// the process may not write), any other open goes through.
int refuse_temporary_open(const char* path, int flags, mode_t mode) {
    // Temporary names are the target's path followed by ".tmp.", a process id and a number. The
    // whole path is searched, so the test directory's own name must not contain ".tmp." or the
    // in-place open would be refused too.
    if (std::string(path).find(".tmp.") != std::string::npos) {
        errno = EACCES;
        return -1;
    }
    return pc_sys_real.open(path, flags, mode);
}

int refuse_write_access(const char* path, int mode) {
    // Root passes the real check for write access, so the refusal has to be simulated. Questions
    // about other kinds of access still get the real answer.
    if ((mode & W_OK) != 0) {
        errno = EACCES;
        return -1;
    }
    return pc_sys_real.access(path, mode);
}

TEST(PcReplaceFile, UpdatesTheFileALinkLeadsToAndKeepsItsOwnerGroupAndMode) {
    TempDir dir;
    const std::string target = dir.write("real.sys", "old");
    ASSERT_EQ(::chown(target.c_str(), 1000, 1000), 0);  // the tests run as root
    ASSERT_EQ(::chmod(target.c_str(), 0660), 0);
    const std::string link = dir.file("DOOR.SYS");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    EXPECT_EQ(pc_replace_file(link, "new"), PcReplace::replaced);
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report the target. A rename
    // over the link's own name would have left a regular file here.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(dir.read("real.sys"), "new");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, 1000u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    std::vector<std::string> names;
    ASSERT_TRUE(pc_list_dir(dir.path(), names));
    // The two names are the target and the link.
    EXPECT_EQ(names.size(), 2u) << "no temporary file is left behind";
}

TEST(PcReplaceFile, APlantedTemporaryNameIsNeverFollowed) {
    TempDir dir;
    const std::string path = dir.write("DOOR.SYS", "old");
    const std::string victim = dir.write("victim", "keep me");
    // The names an attacker could guess: the old fixed one and the first unique ones.
    ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
    // The replacement runs in this process, so its own pid gives the names it may try. O_EXCL
    // fails on a name that exists, even as a link, which makes the replacement move on to another
    // one.
    for (unsigned n = 1; n <= 3; ++n) {
        const std::string guess = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(n);
        ASSERT_EQ(::symlink(victim.c_str(), guess.c_str()), 0);
    }
    EXPECT_EQ(pc_replace_file(path, "new"), PcReplace::replaced);
    EXPECT_EQ(dir.read("DOOR.SYS"), "new");
    EXPECT_EQ(dir.read("victim"), "keep me");
}

TEST(PcReplaceFile, ADirectoryThatTakesNoNewFileGetsTheFileRewrittenInPlace) {
    TempDir dir;
    // The old text is 22 bytes and the new one 3, so a rewrite that forgot to cut the file would
    // read back as "newuch longer old text".
    const std::string path = dir.write("DOOR.SYS", "a much longer old text");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        PcSysOverride guard;
        pc_sys.open = refuse_temporary_open;
        EXPECT_EQ(pc_replace_file(path, "new"), PcReplace::in_place);
    }
    EXPECT_EQ(dir.read("DOOR.SYS"), "new");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The same inode shows that the file itself was rewritten; a rename would have brought in a
    // new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(PcReplaceFile, AFullDiskInPlaceLeavesTheOldBytesAndSaysSo) {
    TempDir dir;
    const std::string path = dir.write("DOOR.SYS", "old text");
    int error = 0;
    {
        PcSysOverride guard;
        pc_sys.open = refuse_temporary_open;
        // The rewrite in place uses positioned writes, so pwrite is the call to fail. The old
        // bytes survive only if the file is not truncated before the write has succeeded.
        pc_sys.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        EXPECT_EQ(pc_replace_file(path, "new", &error), PcReplace::failed);
    }
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(dir.read("DOOR.SYS"), "old text");
}

TEST(PcReplaceFile, AFileThatMayNotBeWrittenIsLeftAlone) {
    TempDir dir;
    const std::string path = dir.write("DOOR.SYS", "old");
    int error = 0;
    {
        PcSysOverride guard;
        pc_sys.access = refuse_write_access;
        EXPECT_EQ(pc_replace_file(path, "new", &error), PcReplace::read_only);
    }
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(dir.read("DOOR.SYS"), "old");
}

TEST(PcReplaceFile, AFileNobodyMayWriteIsLeftAloneByRootToo) {
    TempDir dir;
    const std::string path = dir.write("DOOR.SYS", "old");
    // Root's access check would allow writing even here, so the refusal must come from the mode
    // having no write bit at all.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    int error = 0;
    EXPECT_EQ(pc_replace_file(path, "new", &error), PcReplace::read_only);
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(dir.read("DOOR.SYS"), "old");
}

int refuse_chown(int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
}

TEST(PcReplaceFile, AnOwnerTheProcessMayNotGiveIsKeptByRewritingInPlace) {
    TempDir dir;
    const std::string path = dir.write("DOOR.SYS", "a much longer old text");
    // The owner must differ from the user running the test, so that a new temporary file would
    // need the chown that is refused below.
    ASSERT_EQ(::chown(path.c_str(), 1000, 1000), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        PcSysOverride guard;
        pc_sys.fchown = refuse_chown;  // as a node running under another user
        EXPECT_EQ(pc_replace_file(path, "new"), PcReplace::in_place);
    }
    EXPECT_EQ(dir.read("DOOR.SYS"), "new");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 1000u);
    EXPECT_EQ(after.st_gid, 1000u);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    std::vector<std::string> names;
    ASSERT_TRUE(pc_list_dir(dir.path(), names));
    // The temporary file was already created when the chown failed, so it has to be removed before
    // the fallback to rewriting in place.
    EXPECT_EQ(names, std::vector<std::string>{"DOOR.SYS"}) << "the temporary file is left behind";
}

TEST(PcReplaceFile, ANewFileHonoursTheUmask) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back before any ASSERT can leave the
    // test early. Both files ask for 0666, and 0666 less 002 gives 0664.
    const mode_t saved = ::umask(002);
    EXPECT_EQ(pc_replace_file(dir.file("NEW.SYS"), "x"), PcReplace::replaced);
    PcFd fd(pc_open(dir.file("made").c_str(), kPcWriteOnly | kPcCreate));
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("NEW.SYS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    ASSERT_EQ(::stat(dir.file("made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST(PcLock, AnotherProcessSeesTheLockAsHeldElsewhere) {
    TempDir dir;
    std::string path = dir.write("vota.usr", std::string(65, '\0'));
    PcFd fd(pc_open(path.c_str(), kPcReadWrite));
    ASSERT_EQ(pc_lock(fd.get(), true), PcLock::acquired);
    // A second process is needed because record locks belong to a process: they are not inherited
    // over fork, and a process does not conflict with its own.
    pid_t child = fork();
    if (child == 0) {
        PcFd other(pc_open(path.c_str(), kPcReadWrite));
        // _exit skips the exit handlers and stdio flushing the child copied from the test runner;
        // the exit status carries the result back.
        _exit(pc_lock(other.get(), true) == PcLock::held_elsewhere ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The descriptor stays open, so it is the unlock and not a close that lets the second child
    // acquire the lock.
    pc_unlock(fd.get());
    child = fork();
    if (child == 0) {
        PcFd other(pc_open(path.c_str(), kPcReadWrite));
        _exit(pc_lock(other.get(), true) == PcLock::acquired ? 0 : 1);
    }
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

namespace {

// What the replaced entries below saw.
int fadvised = -1;      // descriptor the last DONTNEED was given for
int forced_stats = 0;   // statx calls that asked the file system itself

int record_fadvise(int fd, off_t offset, off_t len, int advice) {
    if (advice == POSIX_FADV_DONTNEED) fadvised = fd;
    return pc_sys_real.fadvise(fd, offset, len, advice);
}

int record_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
    if (flags & AT_STATX_FORCE_SYNC) ++forced_stats;
    return pc_sys_real.statx(dirfd, path, flags, mask, out);
}

int statx_missing(int, const char*, int, unsigned, struct statx*) {
    errno = ENOSYS;
    return -1;
}

int stale_statx(int, const char*, int, unsigned, struct statx*) {
    errno = ESTALE;
    return -1;
}

}  // namespace

// A lock is worth only what is read under it: another machine's write must
// not be hidden by pages or a size this client cached before.
TEST(PcLock, ATakenLockDropsCachedPagesAndAsksForTheSize) {
    TempDir dir;
    PcSysOverride restore;
    pc_sys.fadvise = record_fadvise;
    pc_sys.statx = record_statx;
    fadvised = -1;
    forced_stats = 0;
    PcFd fd(pc_open(dir.write("question.dat", std::string(100, 'x')).c_str(), kPcReadWrite));
    ASSERT_EQ(pc_lock(fd.get(), true), PcLock::acquired);
    EXPECT_EQ(fadvised, fd.get());
    EXPECT_GE(forced_stats, 1);
    forced_stats = 0;
    EXPECT_EQ(pc_file_size(fd.get()), 100);
    EXPECT_EQ(forced_stats, 1);
}

TEST(PcFileSize, FallsBackToFstatWhereStatxIsMissing) {
    TempDir dir;
    PcSysOverride restore;
    pc_sys.statx = statx_missing;
    PcFd fd(pc_open(dir.write("vota.usr", std::string(130, '\0')).c_str(), kPcReadWrite));
    EXPECT_EQ(pc_file_size(fd.get()), 130);
    EXPECT_EQ(pc_lock(fd.get(), true), PcLock::acquired);
    EXPECT_TRUE(pc_same_file(fd.get(), dir.file("vota.usr")));
}

// A handle gone stale on the server is no lock to work under: the caller gets
// the failure (and looks the name up again) instead of reading a dead file.
TEST(PcLock, AStaleHandleIsFailedAndTheLockGivenBack) {
    TempDir dir;
    const std::string path = dir.write("question.dat", std::string(10, 'x'));
    PcFd fd(pc_open(path.c_str(), kPcReadWrite));
    {
        PcSysOverride restore;
        pc_sys.statx = stale_statx;
        errno = 0;
        EXPECT_EQ(pc_lock(fd.get(), true), PcLock::failed);
        EXPECT_EQ(errno, ESTALE);
        EXPECT_FALSE(pc_same_file(fd.get(), path));
    }
    pid_t child = fork();
    if (child == 0) {
        PcFd other(pc_open(path.c_str(), kPcReadWrite));
        _exit(pc_lock(other.get(), true) == PcLock::acquired ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was kept on a stale handle";
}

TEST(PcTextMode, CarriageReturnsAndCtrlZ) {
    struct Case { std::string raw; std::string text; bool crlf; };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n", true},
        {"a\nb\n", "a\nb\n", false},
        {"a\rb\n", "a\rb\n", false},              // a lone CR is data
        {"a\r\nb\x1a" "c\r\n", "a\nb", true},     // Ctrl-Z ends the file
        {std::string("a\0b\n", 4), std::string("a\0b\n", 4), false},
        {"a\r", "a\r", false},                   // a CR at the very end stays
        {"a\r\r\nb", "a\r\nb", true},            // only the CR next to the LF goes
        {"\x1a" "a\r\n", "", false},
    };
    for (const Case& c : cases) {
        bool crlf = !c.crlf;
        EXPECT_EQ(pc_text_mode(c.raw, &crlf), c.text);
        EXPECT_EQ(crlf, c.crlf);
    }
}

TEST(PcReadText, DosLineEndsAndCtrlZ) {
    TempDir dir;
    // A carriage return without a line feed after it is kept and does not count as a DOS line end.
    // In the third case the flag comes from the first line, since everything from Ctrl-Z on is
    // dropped.
    struct Case { const char* bytes; const char* text; bool crlf; } cases[] = {
        {"A\r\nB\r\n", "A\nB\n", true},
        {"A\nB", "A\nB", false},
        {"A\r\nB\x1a" "junk\r\n", "A\nB", true},
        {"lone\rcr\n", "lone\rcr\n", false},
        {"\x1a", "", false},
    };
    for (const auto& c : cases) {
        std::string path = dir.write("t.txt", c.bytes);
        std::string text;
        // Starts as the opposite of the expected value, so a call that never sets the flag fails
        // the case.
        bool crlf = !c.crlf;
        ASSERT_TRUE(pc_read_text(path, text, &crlf));
        EXPECT_EQ(text, c.text) << c.bytes;
        EXPECT_EQ(crlf, c.crlf) << c.bytes;
    }
    // The empty line between two line feeds is kept, and the last line counts without a line feed
    // of its own.
    EXPECT_EQ(pc_split_lines("a\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    std::string none;
    EXPECT_FALSE(pc_read_text(dir.file("missing"), none));
}

namespace {
int g_read_interrupts = 0;
std::size_t g_read_limit = 0;  // 0: reads as asked
int g_reads_before_error = -1;  // -1: never fails
int g_fstat_mode = 0;           // 0: true, 1: fails, 2: tells a length of 10
// Fails with EINTR first, returns at most g_read_limit bytes, or fails with EIO after some reads.
ssize_t unsteady_read(int fd, void* buf, size_t n) {
    if (g_read_interrupts-- > 0) {
        errno = EINTR;
        return -1;
    }
    if (g_reads_before_error >= 0 && g_reads_before_error-- == 0) {
        errno = EIO;
        return -1;
    }
    return pc_sys_real.read(fd, buf, g_read_limit != 0 && n > g_read_limit ? g_read_limit : n);
}
// The length a reader is told: the file's, none, or one that has gone stale.
int unsteady_fstat(int fd, struct stat* st) {
    if (g_fstat_mode == 1) {
        errno = EIO;
        return -1;
    }
    const int r = pc_sys_real.fstat(fd, st);
    if (g_fstat_mode == 2) st->st_size = 10;
    return r;
}
}  // namespace

// Every byte arrives in order, across the sizes where the buffer grows and
// with reads cut short or interrupted; a read error is reported as one.
TEST(PcReadFile, WholeFileAcrossGrowthShortReadsAndErrors) {
    struct Case {
        std::size_t size;
        int interrupts;
        std::size_t limit;
        int reads_before_error;
        int fstat_mode;
        bool ok;
    } cases[] = {
        {0, 0, 0, -1, 0, true},      {1, 0, 0, -1, 0, true},       {4095, 0, 0, -1, 0, true},
        {4096, 0, 0, -1, 0, true},   {8192, 0, 0, -1, 0, true},    {8193, 0, 0, -1, 0, true},
        {70001, 0, 0, -1, 0, true},  {70001, 3, 1000, -1, 0, true}, {5945, 2, 7, -1, 0, true},
        {20000, 0, 0, 1, 0, false},  {10, 0, 0, 0, 0, false},
        // No length, or a stale one (the file grew): the buffer grows instead.
        {70001, 0, 0, -1, 1, true},  {8193, 0, 0, -1, 1, true},    {70001, 0, 0, -1, 2, true},
        {10, 0, 0, -1, 2, true},     {11, 0, 0, -1, 2, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        const std::string path = dir.write("file", bytes);
        PcSysOverride guard;
        pc_sys.read = unsteady_read;
        pc_sys.fstat = unsteady_fstat;
        g_fstat_mode = c.fstat_mode;
        g_read_interrupts = c.interrupts;
        g_read_limit = c.limit;
        g_reads_before_error = c.reads_before_error;
        std::string out = "old";
        const bool ok = pc_read_file(path, out);
        EXPECT_EQ(ok, c.ok) << c.size;
        if (c.ok) EXPECT_EQ(out, bytes) << c.size;
        else EXPECT_EQ(out, bytes.substr(0, out.size())) << c.size;  // what came before the error, no more
    }
    std::string out;
    EXPECT_FALSE(pc_read_file(dir.file("missing"), out));
}
