// votaria-admin share-test: what the tally makes of a scratch file in every
// way a share can lose an update, and two runs at once on a local disk, which
// keeps every update.
#include "admin/admin_share.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Builds scratch-file bytes: runs as (increments, appends, finished), the
// counter, and the records (run index from 0, sequence) in file order.
struct ScratchRun {
    std::uint64_t increments, appends;
    bool finished;
};

void put64(std::string& s, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

std::uint64_t run_id(std::size_t k) { return (1u << 8) | (k + 1); }

std::string scratch(const std::vector<ScratchRun>& runs, std::uint64_t counter,
                    const std::vector<std::pair<std::size_t, std::uint64_t>>& records) {
    std::string s(64 + 32 * 48, '\0');
    s.replace(0, 8, "VOTSHR01");
    put64(s, 8, 1);
    put64(s, 16, counter);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const std::size_t at = 64 + k * 48;
        put64(s, at, run_id(k));
        s[at + 8] = static_cast<char>(runs[k].finished ? 2 : 1);
        put64(s, at + 24, runs[k].increments);
        put64(s, at + 32, runs[k].appends);
    }
    for (const auto& [k, sequence] : records) {
        std::string r(16, '\0');
        put64(r, 0, run_id(k));
        put64(r, 8, sequence);
        s += r;
    }
    return s;
}

struct TallyCase {
    const char* name;
    std::string bytes;
    bool clean;
    std::uint64_t appends_found, duplicates, strays;
};

TEST(ShareTally, EveryWayOfLosingAnUpdateIsSeen) {
    const std::vector<ScratchRun> two = {{3, 2, true}, {2, 1, true}};
    const TallyCase cases[] = {
        {"every update on file", scratch(two, 5, {{0, 1}, {1, 1}, {0, 2}}), true, 3, 0, 0},
        {"an increment read stale", scratch(two, 4, {{0, 1}, {1, 1}, {0, 2}}), false, 3, 0, 0},
        // An append at a stale size lands on another run's record.
        {"an append overwritten", scratch(two, 5, {{0, 1}, {0, 2}}), false, 2, 0, 0},
        {"a record doubled", scratch(two, 5, {{0, 1}, {1, 1}, {0, 2}, {1, 1}}), false, 3, 1, 0},
        {"a record no run made", scratch(two, 5, {{0, 1}, {1, 1}, {0, 2}, {5, 1}}), false, 3, 0, 1},
        {"a torn record at the end", scratch(two, 5, {{0, 1}, {1, 1}, {0, 2}}) + "partial", false, 3, 0, 1},
        {"a run that never finished", scratch({{3, 2, true}, {2, 1, false}}, 5, {{0, 1}, {1, 1}, {0, 2}}), false, 3,
         0, 0},
    };
    for (const TallyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShareTally t;
        ASSERT_TRUE(share_tally(c.bytes, &t));
        EXPECT_EQ(share_tally_clean(t), c.clean);
        EXPECT_EQ(t.appends_found, c.appends_found);
        EXPECT_EQ(t.duplicates, c.duplicates);
        EXPECT_EQ(t.strays, c.strays);
    }
    ShareTally t;
    EXPECT_FALSE(share_tally(std::string(2000, 'x'), &t)) << "not a scratch file";
    EXPECT_FALSE(share_tally("VOTSHR01", &t)) << "a header cut short";
}

// Starts the real program on dir; its standard output comes through the pipe.
FILE* start_run(const std::string& dir) {
    const std::string command =
        std::string("\"") + VOTARIA_ADMIN_PROGRAM + "\" -d \"" + dir + "\" share-test --seconds 1";
    return ::popen(command.c_str(), "r");
}

// Reads a run's output to its end; its exit status and the output.
std::pair<int, std::string> finish_run(FILE* pipe) {
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Two runs hammer one file for a second of real time (the test is about two
// processes contending for the lock, which the manual clock cannot give), then
// wait for each other: a local disk keeps every update, and both say so.
TEST(ShareTestCommand, TwoRunsAtOnceOnALocalDiskKeepEveryUpdate) {
    TempDir dir;
    FILE* first = start_run(dir.path());
    FILE* second = start_run(dir.path());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (const auto& [status, out] : {finish_run(first), finish_run(second)}) {
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("2 runs took part"), std::string::npos) << out;
        EXPECT_NE(out.find("this share keeps every update"), std::string::npos) << out;
    }
    EXPECT_TRUE(dir.read("question.dat").empty() && dir.read("vota.usr").empty()) << "the booth's files were touched";
}

// What share-test must never hammer: a link planted under its scratch name
// (which would lead it to question.dat) and a file of that name it did not make.
TEST(ShareTestCommand, ANameItDidNotMakeIsLeftAlone) {
    const std::string question(5209, 'q');
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link to question.dat" : "somebody's own file");
        TempDir dir;
        dir.write("question.dat", question);
        if (link) {
            ASSERT_EQ(::symlink("question.dat", dir.file("share.tst").c_str()), 0);
        } else {
            dir.write("share.tst", "notes of the sysop");
        }
        const auto [status, out] = finish_run(start_run(dir.path()));
        EXPECT_EQ(status, 2) << out;
        EXPECT_EQ(dir.read("question.dat"), question);
        if (!link) {
            EXPECT_EQ(dir.read("share.tst"), "notes of the sysop");
        }
    }
}

}  // namespace
