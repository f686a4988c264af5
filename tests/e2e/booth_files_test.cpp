// The booth's files as installations keep them: question.dat held by another
// process past the lock wait while a caller picks a question, nodes running
// as different Unix users that share a group, and a door directory the
// door's user may not write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"
#include "tests/e2e/record_bytes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kQuestionSize = 5209;
constexpr std::size_t kTotalVotes = 5201;


// Two questions with no votes, as an earlier version stored them.
std::string two_questions() {
    std::string all;
    for (int q = 1; q <= 2; ++q) {
        std::string r(kQuestionSize, '\0');
        put_text(r, 0, q == 1 ? "Which season?" : "Which colour?");
        put_text(r, 81 + 61, "First answer");
        put_text(r, 81 + 122, "Second answer");
        put_text(r, 1057, q == 1 ? "Seasons" : "Colours");
        put_text(r, 1108, "Sam Sysop");
        put16(r, 5203, 2);
        put16(r, 5205, q);
        all += r;
    }
    return all;
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

int total_votes(const std::string& data, int n) {
    const std::size_t at = static_cast<std::size_t>(n - 1) * kQuestionSize;
    return data.size() >= at + kQuestionSize ? get16(data, at + kTotalVotes) : -1;
}

struct Owner {
    unsigned uid, gid, mode;
    bool operator==(const Owner&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Owner& w) {
    return o << w.uid << ":" << w.gid << " " << std::oct << w.mode << std::dec;
}
Owner owner_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {0, 0, 0};
    return {static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid), st.st_mode & 07777u};
}

class BoothFiles : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("files");
        ::chmod(root_.c_str(), 0755);  // other users' nodes reach their drop files through it
        write_file(door_dir_ + "/question.dat", two_questions());
    }
    void TearDown() override {
        ::chmod(door_dir_.c_str(), 0755);
        E2eDoorTest::TearDown();
    }

    // Starts node n for its caller, as root or through setpriv as uid:gid
    // (the node's directory then belongs to that user, as the BBS makes it),
    // with the given umask and supplementary groups; waits for the main menu.
    void start(CallerTerminal& t, int n, int security, int uid = -1, int gid = -1, mode_t mask = 022,
               const char* groups = nullptr) {
        const std::string node = root_ + "/node" + std::to_string(n);
        e2e_write_door_sys(node, "Caller Number" + std::string(1, static_cast<char>('A' + n)), n, 60, security);
        DoorLaunch launch{e2e_program(), door_dir_, {"-D", node + "/DOOR.SYS", "-N", std::to_string(n)}};
        if (uid >= 0) {
            ASSERT_EQ(::chown(node.c_str(), uid, gid), 0);
            ASSERT_EQ(::chown((node + "/DOOR.SYS").c_str(), uid, gid), 0);
            launch.args.insert(launch.args.begin(),
                               {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                groups != nullptr ? std::string("--groups=") + groups : std::string("--clear-groups"),
                                e2e_program()});
            launch.program = "/usr/bin/setpriv";
        }
        const mode_t saved = ::umask(mask);
        const bool started = t.start(launch);
        ::umask(saved);
        ASSERT_TRUE(started);
        ASSERT_TRUE(t.wait_for("Welcomes you to", 20s)) << t.screen();
        t.send(" ");
        t.pump(200ms);
    }

    // Votes for response 1 of question n and leaves; true when the results
    // came and the session ended with errorlevel 0.
    static bool vote_and_quit(CallerTerminal& t, int n) {
        t.send("V");
        if (!t.wait_for("Select the topic you would like to vote on.", 20s)) return false;
        t.send(std::to_string(n) + "\r");
        if (!t.wait_for("Select Your choice", 20s)) return false;
        t.send("1\r");
        if (!t.wait_for("Total Votes", 20s)) return false;
        t.send(" ");
        t.pump(100ms);
        t.send("Q");
        return t.wait_exit(20s) == 0;
    }

    static bool can_switch_users() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

};

TEST_F(BoothFiles, AReadThatGaveUpOnAHeldFileWritesNoVoteIntoTheQuestionOnScreen) {
    const std::string before = e2e_read_file(door_dir_ + "/question.dat");
    CallerTerminal t;
    start(t, 1, 50);
    t.send("V");
    ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.", 20s)) << t.screen();

    // Another process holds question.dat while the caller picks question 1.
    int locked[2], release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open((door_dir_ + "/question.dat").c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool held = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
        (void)!write(locked[1], held ? "y" : "n", 1);
        char c = 0;
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(locked[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    t.send("1\r");
    const bool warned = t.wait_for("Warning, Cannot Find Question File!", 40s);
    (void)!write(release[1], "r", 1);
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(warned) << t.screen();

    // The caller goes on as if the question were there and types a response.
    t.send(" ");
    t.pump(300ms);
    EXPECT_EQ(t.screen().find("Select Your choice"), std::string::npos) << t.screen();
    t.send("1\r");
    t.pump(300ms);
    t.send("Q");
    EXPECT_EQ(t.wait_exit(20s), 0);
    EXPECT_TRUE(e2e_read_file(door_dir_ + "/question.dat") == before) << "a question was overwritten";
}

TEST_F(BoothFiles, NodesAsUsersOfOneGroupVoteInAReadOnlyDoorDirectoryAndAfterRoot) {
    if (!can_switch_users()) GTEST_SKIP() << "needs root and setpriv";
    const std::string dat = door_dir_ + "/question.dat", usr = door_dir_ + "/vota.usr";
    write_file(usr, "");
    for (const std::string& f : {dat, usr}) {
        ASSERT_EQ(::chown(f.c_str(), 1000, 1000), 0);
        ASSERT_EQ(::chmod(f.c_str(), 0664), 0);
    }

    // A door directory its users may not write: the data files are enough.
    ASSERT_EQ(::chmod(door_dir_.c_str(), 0555), 0);
    {
        CallerTerminal t;
        start(t, 1, 50, 1001, 1000);
        EXPECT_TRUE(vote_and_quit(t, 1)) << t.screen();
        EXPECT_EQ(t.received().find("UQ1"), std::string::npos);
    }
    EXPECT_EQ(total_votes(e2e_read_file(dat), 1), 1);
    EXPECT_FALSE(fs::exists(door_dir_ + "/question.jnl"));
    ASSERT_EQ(::chmod(door_dir_.c_str(), 0755), 0);

    // A node running as root leaves its journal behind, made with its umask.
    {
        CallerTerminal t;
        start(t, 2, 50, -1, -1, 002);
        EXPECT_TRUE(vote_and_quit(t, 2)) << t.screen();
    }
    EXPECT_EQ(owner_of(door_dir_ + "/question.jnl"), (Owner{0, 0, 0664}));

    // The next node's user can neither write nor remove it, and still votes.
    {
        CallerTerminal t;
        start(t, 3, 50, 1000, 1000);
        EXPECT_TRUE(vote_and_quit(t, 2)) << t.screen();
        EXPECT_EQ(t.received().find("Cannot Find Question File"), std::string::npos);
    }
    EXPECT_EQ(total_votes(e2e_read_file(dat), 2), 2);
    EXPECT_EQ(owner_of(dat), (Owner{1000, 1000, 0664}));
    EXPECT_EQ(owner_of(usr), (Owner{1000, 1000, 0664}));
}

// Deletes question 1 through the sysop menu and leaves; true when the
// session ended with errorlevel 0 and showed no error code.
bool delete_first_and_quit(CallerTerminal& t) {
    t.send("S");
    if (!t.wait_for("your command", 20s)) return false;
    t.send("D");
    if (!t.wait_for("Select the question you want to delete:", 20s)) return false;
    t.send("1\r");
    t.pump(500ms);
    const bool clean = t.received().find("Error Code") == std::string::npos;
    t.send("Q");
    t.pump(200ms);
    t.send("Q");
    return t.wait_exit(20s) == 0 && clean;
}

TEST_F(BoothFiles, DeletionsOnNodesOfOtherUsersKeepTheGroupAndModeOfQuestionDat) {
    if (!can_switch_users()) GTEST_SKIP() << "needs root and setpriv";
    const std::string dat = door_dir_ + "/question.dat";
    const std::string questions = two_questions();
    write_file(dat, questions + questions.substr(kQuestionSize));
    ASSERT_EQ(::chown(dat.c_str(), 1000, 1000), 0);
    ASSERT_EQ(::chmod(dat.c_str(), 0664), 0);
    // The group's users may make and rename files in the door directory.
    ASSERT_EQ(::chown(door_dir_.c_str(), 0, 1000), 0);
    ASSERT_EQ(::chmod(door_dir_.c_str(), 0775), 0);

    // Root gives the new files the owner too.
    {
        CallerTerminal t;
        start(t, 1, 255);
        EXPECT_TRUE(delete_first_and_quit(t)) << t.screen();
    }
    std::string data = e2e_read_file(dat);
    ASSERT_EQ(data.size(), 2 * kQuestionSize);
    EXPECT_EQ(data.substr(0, 13), "Which colour?");
    EXPECT_EQ(owner_of(dat), (Owner{1000, 1000, 0664}));
    EXPECT_EQ(owner_of(door_dir_ + "/question.old"), (Owner{1000, 1000, 0664}));

    // The owner's own node deletes after root did.
    {
        CallerTerminal t;
        start(t, 2, 255, 1000, 1000);
        EXPECT_TRUE(delete_first_and_quit(t)) << t.screen();
    }
    EXPECT_EQ(e2e_read_file(dat).size(), kQuestionSize);
    EXPECT_EQ(owner_of(dat), (Owner{1000, 1000, 0664}));

    // Another user, in the group through a supplementary group only: the
    // files become that user's, and stay the group's to write.
    {
        CallerTerminal t;
        start(t, 3, 255, 1001, 1001, 022, "1000");
        EXPECT_TRUE(delete_first_and_quit(t)) << t.screen();
    }
    EXPECT_EQ(e2e_read_file(dat).size(), 0u);
    EXPECT_EQ(owner_of(dat), (Owner{1001, 1000, 0664}));
    EXPECT_EQ(owner_of(door_dir_ + "/question.old"), (Owner{1001, 1000, 0664}));
}

}  // namespace
