// Tests of the file services: safe descriptors, case-blind names, DOS paths,
// locks between processes and injected failures.
#include "door/pc/pc_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

#include "tests/support/pc_tables.h"
#include "tests/support/temp_dir.h"

TEST(PcDosPath, DriveLettersAndBackslashes) {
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
    dir.write("VOTA.USR", "b");
    EXPECT_EQ(pc_resolve_name(dir.file("Vota.Usr")), dir.file("Vota.Usr"));
}

TEST(PcOpen, NeverHandsOutAStandardDescriptor) {
    TempDir dir;
    std::string path = dir.write("f", "abc");
    int saved = dup(0);
    close(0);
    int fd = pc_open(path.c_str(), kPcReadOnly);
    EXPECT_GT(fd, 2);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    dup2(saved, 0);
    close(saved);
}

namespace {
int g_interrupts = 0;
// Fails with EINTR twice, then writes at most two bytes at a time.
ssize_t interrupted_short_write(int fd, const void* buf, size_t n) {
    if (g_interrupts-- > 0) {
        errno = EINTR;
        return -1;
    }
    return pc_sys_real.write(fd, buf, n < 2 ? n : 2);
}
ssize_t failing_write(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
}  // namespace

TEST(PcWrite, RetriesInterruptsAndShortWritesButReportsErrors) {
    TempDir dir;
    std::string path = dir.file("out");
    {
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
        EXPECT_FALSE(pc_write_file_atomic(path, "new contents"));
    }
    EXPECT_EQ(dir.read("DOOR.SYS"), "old contents");
    EXPECT_FALSE(pc_exists(path + ".tmp"));
    EXPECT_TRUE(pc_write_file_atomic(path, "new contents"));
    EXPECT_EQ(dir.read("DOOR.SYS"), "new contents");
}

TEST(PcLock, AnotherProcessSeesTheLockAsHeldElsewhere) {
    TempDir dir;
    std::string path = dir.write("vota.usr", std::string(65, '\0'));
    PcFd fd(pc_open(path.c_str(), kPcReadWrite));
    ASSERT_EQ(pc_lock(fd.get(), true), PcLock::acquired);
    pid_t child = fork();
    if (child == 0) {
        PcFd other(pc_open(path.c_str(), kPcReadWrite));
        _exit(pc_lock(other.get(), true) == PcLock::held_elsewhere ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pc_unlock(fd.get());
    child = fork();
    if (child == 0) {
        PcFd other(pc_open(path.c_str(), kPcReadWrite));
        _exit(pc_lock(other.get(), true) == PcLock::acquired ? 0 : 1);
    }
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PcReadText, DosLineEndsAndCtrlZ) {
    TempDir dir;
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
        bool crlf = !c.crlf;
        ASSERT_TRUE(pc_read_text(path, text, &crlf));
        EXPECT_EQ(text, c.text) << c.bytes;
        EXPECT_EQ(crlf, c.crlf) << c.bytes;
    }
    EXPECT_EQ(pc_split_lines("a\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    std::string none;
    EXPECT_FALSE(pc_read_text(dir.file("missing"), none));
}
