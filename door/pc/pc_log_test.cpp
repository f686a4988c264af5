// Appending log lines: whole lines from several processes at once, a link in
// the way, a file that cannot be written and a disk that fills mid-line.
#include "door/pc/pc_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/pc_tables.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the log calls on real files in a temporary directory, with a write that takes half its
// bytes standing in for a full disk. The append tests read the file back, since a line must be
// there whole or not at all. The time test parses a minute and stamps it again, both in local
// time, so it holds in any time zone.
TEST(PcLog, LinesOfTwoProcessesNeverMix) {
    TempDir dir;
    const std::string path = dir.file("door.log");
    constexpr int kLines = 2000;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // Long lines make a torn or interleaved write visible.
            const std::string line = std::string(300, static_cast<char>('A' + c)) + "\n";
            for (int i = 0; i < kLines; ++i) {
                // Children leave through _exit, so they neither run the rest of the tests nor
                // destroy their copy of dir.
                if (!pc_append_line(path, line)) _exit(1);
            }
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(dir.read("door.log"));
    std::map<std::string, int> seen;
    for (std::string line; std::getline(in, line);) ++seen[line];
    // A torn or mixed line would be a further key in the map, so two keys with full counts prove
    // each line whole.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[std::string(300, 'A')], kLines);
    EXPECT_EQ(seen[std::string(300, 'B')], kLines);
}

TEST(PcLog, NeverWritesThroughALink) {
    TempDir dir;
    const std::string target = dir.write("elsewhere", "keep\n");
    ASSERT_EQ(symlink(target.c_str(), dir.file("door.log").c_str()), 0);
    EXPECT_FALSE(pc_append_line(dir.file("door.log"), "line\n"));
    EXPECT_EQ(dir.read("elsewhere"), "keep\n");
}

TEST(PcLog, AFileThatCannotBeOpenedIsAFailureNotACrash) {
    TempDir dir;
    EXPECT_FALSE(pc_append_line(dir.file("no/such/dir/door.log"), "line\n"));
    EXPECT_EQ(errno, ENOENT);
}

// A full disk that takes only part of a line: the part is cut off again.
ssize_t short_write(int fd, const void* buf, size_t n) { return pc_sys_real.write(fd, buf, n / 2); }

// The line has 20 bytes and 10 are written, so the file grows from 6 to 16 bytes and must be cut
// back to 6.
TEST(PcLog, AShortWriteLeavesNoHalfLineForTheNextToGlueOnto) {
    TempDir dir;
    const std::string path = dir.write("door.log", "first\n");
    {
        // Scoped so that the real write is back for the "next" line.
        const PcSysOverride restore;
        pc_sys.write = short_write;
        EXPECT_FALSE(pc_append_line(path, "a line the disk cut\n"));
        EXPECT_EQ(errno, ENOSPC);
    }
    EXPECT_TRUE(pc_append_line(path, "next\n"));
    EXPECT_EQ(dir.read("door.log"), "first\nnext\n");
}

TEST(PcLog, StampIsLocalDateAndTime) {
    std::int64_t when = 0;
    ASSERT_TRUE(pc_parse_local_minute("2027-03-04 05:06", &when));
    EXPECT_EQ(pc_local_stamp(when), "2027-03-04 05:06:00");
    // mktime turns February 30 into March 2 and 24:00 into 00:00 of the next day, so the changed
    // fields give them away; the others fail on length, separator or digit.
    for (const char* bad : {"2027-02-30 10:00", "2027-01-01 24:00", "2027-1-01 10:00", "2027-01-01T10:00",
                            "2027-01-01 10:0x", "", "2027-01-01 10:00:00"})
        EXPECT_FALSE(pc_parse_local_minute(bad, &when)) << bad;
    // Second 0 falls on different local dates by time zone, so only the shape is checked.
    const std::string stamp = pc_local_stamp(0);
    ASSERT_EQ(stamp.size(), 19u);
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], ' ');
    EXPECT_EQ(stamp[13], ':');
}

}  // namespace
