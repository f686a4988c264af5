// votaria-admin as the sysop runs it from a shell: its exit statuses, its
// messages, and a repair that keeps the files' owner, group and mode.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/e2e_tools.h"

namespace fs = std::filesystem;

namespace {

// Runs the admin program as a separate process on a throwaway door directory, then judges it by
// exit status, printed text and the files left behind. Each test starts with an empty directory,
// plants raw file bytes where it needs them, and runs commands whose effects carry over to the
// next through those files alone. Most runs go through e2e_run_admin; the lock test forks the
// program itself, because it has to read a message while the command is still waiting.
class AdminTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/votaria-admin-XXXXXX";
        root_ = mkdtemp(pattern);
        // The door sits one level below root_, so tests can name paths beside it, such as root_ +
        // "/new", and TearDown still removes them.
        dir_ = root_ + "/door";
        fs::create_directory(dir_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void write(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a command is started.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }
    std::string root_, dir_;
};

TEST_F(AdminTool, UsageAndExitStatuses) {
    EXPECT_EQ(e2e_run_admin(dir_, {"--help"}).status, 0);
    EXPECT_NE(e2e_run_admin(dir_, {"-h"}).out.find("votaria-admin [-d DIR] export [-f text|ansi|csv|json|html]"), std::string::npos);
    // The first entry spells out its type because the bare braces after it give the compiler
    // nothing to deduce from; it is also the run with no arguments.
    for (std::vector<std::string> bad : {std::vector<std::string>{}, {"frobnicate"}, {"export", "-f", "pdf"},
                                         {"export", "-q", "x"}, {"voters", "--all"}, {"-d"}, {"check", "extra"},
                                         {"close"}, {"close", "x"}, {"open", "1", "2"},
                                         {"visibility", "1"}, {"visibility", "1", "sometimes"}}) {
        const E2eRun r = e2e_run_admin(dir_, bad);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    }
    const E2eRun missing = e2e_run_admin(dir_, {"-d", root_ + "/nowhere", "check"});
    EXPECT_EQ(missing.status, 2);
    // A missing directory shares status 2 with usage errors, so only the message tells them apart.
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    const E2eRun fresh = e2e_run_admin(dir_, {"check"});
    EXPECT_EQ(fresh.status, 0) << "a new door directory is no alarm";
    EXPECT_EQ(fresh.out, "no questions yet\n");
}

// Numbers on the command line: digits only, within each one's range; a
// value out of shape is a usage error, one in range reaches the command.
TEST_F(AdminTool, NumbersAreTakenOnlyInTheirRange) {
    // Never created, so the init cases with a good mode get past the number check and still make
    // nothing.
    const std::string nowhere = root_ + "/no-samples";
    // Most cases pair up around a limit: 32767 passes and 32768 does not, 999 passes and 1000 does
    // not. Mode 758 fails because 8 is no octal digit.
    const struct {
        std::vector<std::string> args;
        // False claims only that no usage text appears, not that the command succeeds: there is no
        // question 1 to close in this empty directory.
        bool usage;
    } cases[] = {
        {{"--keep", "0", "check"}, false},
        {{"--keep", "9999", "check"}, false},
        {{"--keep", "10000", "check"}, true},
        {{"--keep", "-1", "check"}, true},
        {{"--keep", "", "check"}, true},
        {{"export", "-q", "32767"}, false},
        {{"export", "-q", "32768"}, true},
        {{"export", "-q", "0"}, true},
        {{"export", "-q", "+1"}, true},
        {{"voters", "--merge", "999", "0", "--dry-run"}, false},
        {{"voters", "--merge", "1000", "0"}, true},
        {{"voters", "--merge", "1", " 2"}, true},
        {{"close", "1", "--after-votes", "999"}, false},
        {{"close", "1", "--after-votes", "1000"}, true},
        {{"share-test", "--seconds", "0"}, true},
        {{"share-test", "--seconds", "3601"}, true},
        {{"init", root_ + "/new", "--mode", "750", "--samples", nowhere}, false},
        {{"init", root_ + "/new", "--mode", "758", "--samples", nowhere}, true},
        {{"init", root_ + "/new", "--mode", "07555", "--samples", nowhere}, true},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets keep empty and padded arguments visible in a failure: [--keep][][check].
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const E2eRun r = e2e_run_admin(dir_, c.args);
        EXPECT_EQ(r.err.find("Usage:") != std::string::npos, c.usage) << r.err;
        if (c.usage) {
            EXPECT_EQ(r.status, 2);
        }
    }
    EXPECT_FALSE(fs::exists(root_ + "/new")) << "no samples, no directory";
}

// COMMAND --help (or -h anywhere after it) gives that command's own usage,
// whatever else follows, and runs nothing.
TEST_F(AdminTool, EveryCommandHasItsOwnHelp) {
    for (const char* command : {"check", "repair", "export", "voters", "close", "open", "visibility", "share-test",
                                "init"}) {
        SCOPED_TRACE(command);
        for (const char* ask : {"--help", "-h"}) {
            // The bad option comes before the help request, so this fails if options are rejected
            // as they are met.
            const E2eRun r = e2e_run_admin(dir_, {command, "--no-such-option", ask});
            EXPECT_EQ(r.status, 0) << r.err;
            // The added space lets the search for the command between two spaces match even when
            // its name ends the line.
            const std::string first = r.out.substr(0, r.out.find('\n')) + " ";
            EXPECT_EQ(first.rfind("Usage: votaria-admin ", 0), 0u) << r.out;
            EXPECT_NE(first.find(std::string(" ") + command + " "), std::string::npos) << first;
        }
    }
    EXPECT_TRUE(fs::is_empty(dir_)) << "a help runs no command";
    const E2eRun unknown = e2e_run_admin(dir_, {"frobnicate", "--help"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown command: frobnicate"), std::string::npos) << unknown.err;
}

TEST_F(AdminTool, ClosesAndOpensAQuestionForTheBoothsExtensions) {
    // One all-zero record of 5209 bytes makes question 1 exist and question 2 not, which is why
    // closing 2 gives status 2 below.
    write("question.dat", std::string(5209, '\0'));
    write("sysop.cfg", "BBS\r\nreserved\r\n0\r\n200\r\n10\r\nA\r\nExtensions on\r\n");
    E2eRun r = e2e_run_admin(dir_, {"close", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Question 1 is closed.\n");
    EXPECT_NE(e2e_run_admin(dir_, {"export"}).out.find("(closed)"), std::string::npos);
    r = e2e_run_admin(dir_, {"visibility", "1", "voted"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = e2e_run_admin(dir_, {"open", "1"});
    EXPECT_EQ(r.out, "Question 1 is open.\n");
    EXPECT_EQ(e2e_run_admin(dir_, {"export"}).out.find("(closed)"), std::string::npos);
    EXPECT_EQ(e2e_run_admin(dir_, {"close", "2"}).status, 2);
    // Closing, opening and setting visibility leave the record's length alone, and the refused
    // question 2 adds no record.
    EXPECT_EQ(fs::file_size(dir_ + "/question.dat"), 5209u);
}

TEST_F(AdminTool, RepairAsRootKeepsAnotherUsersFileAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files to another user";
    write("question.dat", std::string(5209 + 40, '\0'));  // one empty question and a torn tail
    write("vota.usr", std::string(65, 'A'));               // a name without an end
    for (const char* name : {"question.dat", "vota.usr"}) {
        const std::string path = dir_ + "/" + name;
        // Owner and group differ from root and from each other, so a file recreated by root, or a
        // swapped pair, shows up.
        ASSERT_EQ(chown(path.c_str(), 1234, 2345), 0);
        ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    }
    const E2eRun found = e2e_run_admin(dir_, {"check"});
    // Status 1 means damage was found, distinct from 0 for sound files and 2 for usage errors.
    EXPECT_EQ(found.status, 1) << found.out << found.err;
    const E2eRun mended = e2e_run_admin(dir_, {"-d", dir_, "repair"});
    EXPECT_EQ(mended.status, 0) << mended.out << mended.err;
    EXPECT_NE(mended.out.find("backup: question.dat."), std::string::npos) << mended.out;
    for (const char* name : {"question.dat", "vota.usr"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir_ + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u) << name;
        EXPECT_EQ(st.st_gid, 2345u) << name;
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
    }
    EXPECT_EQ(fs::file_size(dir_ + "/question.dat"), 5209u);
    EXPECT_EQ(e2e_run_admin(dir_, {"check"}).status, 0);
    const E2eRun again = e2e_run_admin(dir_, {"repair"});
    EXPECT_EQ(again.out, "nothing to repair\n");
}

TEST_F(AdminTool, RepairWaitsWithAMessageWhileANodeHoldsALock) {
    write("question.dat", std::string(5209 + 7, '\0'));
    write("vota.usr", "");
    // This process is the node: it holds question.dat as the door does.
    const int node = open((dir_ + "/question.dat").c_str(), O_RDWR);
    // Zeroed start and length, with SEEK_SET, lock the whole file however long it is.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // fcntl locks belong to the process and are not inherited over fork, so the child's repair
    // really does conflict with this one.
    ASSERT_EQ(fcntl(node, F_SETLK, &lock), 0);
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(err_pipe[0]);
        dup2(err_pipe[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(VOTARIA_ADMIN_PROGRAM, VOTARIA_ADMIN_PROGRAM, "-d", dir_.c_str(), "repair", nullptr);
        // Reached only when execl fails; 127 then fails the status check at the end, and _exit
        // keeps the child out of the test runner's own cleanup.
        _exit(127);
    }
    // While the parent kept this write end open, read would never report end of file, and a repair
    // that ended silently would hang the loop.
    close(err_pipe[1]);
    std::string err;
    char buf[256];
    while (err.find("waiting") == std::string::npos) {
        const ssize_t n = read(err_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        err.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_NE(err.find("question.dat is in use by a node; waiting for it"), std::string::npos) << err;
    // file_size opens no descriptor. Opening and closing question.dat in this process would drop
    // the lock early.
    EXPECT_EQ(fs::file_size(dir_ + "/question.dat"), 5209u + 7) << "repaired under the node's lock";
    // Closing releases the lock even though the child inherited a copy of the descriptor.
    close(node);  // the node is done
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Kept open until the child has ended, so that a late message cannot kill it with SIGPIPE.
    close(err_pipe[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(fs::file_size(dir_ + "/question.dat"), 5209u);
}

}  // namespace
