// votaria-admin run as root would run it, by hand and from cron, in a door
// directory other users can write: planted links, FIFOs and devices, outputs
// aimed at the booth's own files, a repair killed at any moment, and a prune
// while a caller sits in the booth.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"
#include "tests/e2e/e2e_tools.h"
#include "tests/e2e/record_bytes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The size of one question.dat record in these tests. Files are built as whole multiples of it, so
// 2000 questions take 2000 * 5209 = 10418000 bytes.
constexpr std::size_t kQ = 5209;

// Truncates and rewrites the file. The stream is a temporary that is flushed and closed when the
// statement ends, so a command started on the next line reads all the bytes. It follows links, so
// a planted link has to be removed before the real file is written again.
void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A question with two responses and no votes.
std::string question(const std::string& text) {
    // Starting from zeros gives the "no votes" part: the 16-bit total at 5201 and the voters'
    // entries from 3201 on stay 0 unless a test sets them.
    std::string r(kQ, '\0');
    put_text(r, 0, text);
    // Answer texts lie 61 bytes apart counted from 81, and the first answer uses slot 1, not slot
    // 0: 81 + 61 = 142, then 81 + 122 = 203.
    put_text(r, 81 + 61, "First answer");
    put_text(r, 81 + 122, "Second answer");
    put_text(r, 1057, "Topic");
    put_text(r, 1108, "Sam Sysop");
    // Matches the two answer texts above. The total two bytes earlier, at 5201, is left at 0 to
    // agree with a question nobody has voted on.
    put16(r, 5203, 2);
    put16(r, 5205, 1);
    return r;
}

// A voter record for name.
std::string voter(const std::string& name) {
    // A vota.usr record is 65 bytes with the name at its start. A voter's number is the record's
    // position, so voter 1 begins at byte 65.
    std::string r(65, '\0');
    put_text(r, 0, name);
    return r;
}

// Gives each test its own door directory with one good question and one voter who has not voted.
// Tests then damage, replace or add to these files, so a failure comes from what the test planted
// and not from the starting state.
class AdminSafety : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("admin-safety");
        spit(door_dir_ + "/question.dat", question("Which season?"));
        spit(door_dir_ + "/vota.usr", voter("Alice Caller"));
    }
    std::string file(const std::string& name) const { return door_dir_ + "/" + name; }
};

// Aims an export at targets that must be refused and compares the state before and after. Each
// refusal has to give status 2, say that nothing was written, and leave the link, directory, FIFO
// or file in place with the booth's files and the private file unchanged. The last part shows that
// an ordinary target still works.
TEST_F(AdminSafety, HostileOutputTargetsAreRefusedAndNothingChanges) {
    const std::string secret = root_ + "/secret";
    spit(secret, "root's own\n");
    chmod(secret.c_str(), 0600);
    const std::string pub = root_ + "/pub";
    fs::create_directory(pub);
    // The mode is set separately because the umask would cut it at creation. 01777 is the mode of
    // a shared temporary directory: everyone may create entries, and the sticky bit limits who may
    // remove them.
    chmod(pub.c_str(), 01777);
    struct Case {
        const char* name;
        std::string target;
        void (*plant)(const std::string& target, const std::string& secret, const std::string& door);
    } cases[] = {
        {"a link to root's file", pub + "/results.html",
         [](const std::string& t, const std::string& s, const std::string&) { ASSERT_EQ(symlink(s.c_str(), t.c_str()), 0); }},
        {"a dangling link", pub + "/dangling.html",
         [](const std::string& t, const std::string& s, const std::string&) {
             // The link points at secret.new, which does not exist, so a writer that followed it
             // would create a file beside the private one.
             ASSERT_EQ(symlink((s + ".new").c_str(), t.c_str()), 0);
         }},
        {"a directory", pub + "/dir.html",
         [](const std::string& t, const std::string&, const std::string&) { fs::create_directory(t); }},
        {"a FIFO", pub + "/fifo.html",
         [](const std::string& t, const std::string&, const std::string&) { ASSERT_EQ(mkfifo(t.c_str(), 0666), 0); }},
        {"question.dat under another name", pub + "/hard.csv",
         [](const std::string& t, const std::string&, const std::string& d) {
             // A hard link shares the inode of question.dat but has an unrelated name and
             // directory, so comparing paths cannot recognise it; the file's identity must be
             // compared.
             ASSERT_EQ(link((d + "/question.dat").c_str(), t.c_str()), 0);
         }},
        {"vota.usr under another name", pub + "/voters.csv",
         [](const std::string& t, const std::string&, const std::string& d) {
             ASSERT_EQ(link((d + "/vota.usr").c_str(), t.c_str()), 0);
         }},
        {"question.dat itself", door_dir_ + "/question.dat", nullptr},
        {"question.dat in other letters", door_dir_ + "/QUESTION.DAT", nullptr},
    };
    // Taken once, before the first case, so a change made by one case also shows up in the cases
    // after it.
    const std::string questions = e2e_read_file(file("question.dat")), voters = e2e_read_file(file("vota.usr"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plant != nullptr) c.plant(c.target, secret, door_dir_);
        struct stat before {};
        // lstat looks at the link itself and not at what it points to, so a dangling link counts
        // as existing. On a file system that tells case apart, the QUESTION.DAT target does not
        // exist, and the check below then requires that it was not created either.
        const bool existed = lstat(c.target.c_str(), &before) == 0;
        const E2eRun r = e2e_run_admin(door_dir_, {"export", "-f", "csv", "-o", c.target});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
        EXPECT_EQ(e2e_read_file(secret), "root's own\n");
        EXPECT_EQ(e2e_read_file(file("question.dat")), questions);
        EXPECT_EQ(e2e_read_file(file("vota.usr")), voters);
        struct stat after {};
        EXPECT_EQ(lstat(c.target.c_str(), &after) == 0, existed);
        if (existed) {
            // The same inode means that the entry was not swapped for a new file by a rename. The
            // mode holds the file type as well, so a link or FIFO turned into an ordinary file
            // would also be noticed.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
    }
    // Unfinished writes carry .tmp. in their names; a refusal must not leave one in the target's
    // directory.
    for (const auto& e : fs::directory_iterator(pub))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
    // An ordinary file is replaced whole and keeps its mode.
    const std::string page = pub + "/page.html";
    spit(page, "old page");
    chmod(page.c_str(), 0640);
    const E2eRun ok = e2e_run_admin(door_dir_, {"export", "-f", "html", "-o", page});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(e2e_read_file(page).find("Which season?"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits, which must still be 0640
    // although the contents were replaced.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Puts each kind of wrong object in place of each booth file and runs the commands that read that
// file. A plain open of a FIFO waits for a writer, so a command has to find out what the object is
// before reading it. With four kinds and four files, less the one pair left out below, 15
// combinations remain.
TEST_F(AdminSafety, HostileBoothFilesGiveStatusTwoAtOnce) {
    struct Hostile {
        const char* name;
        bool (*plant)(const std::string& path);
    } hostile[] = {
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; }},
        {"a link outside the door directory", [](const std::string& p) { return symlink("/etc/passwd", p.c_str()) == 0; }},
        {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
        {"a device",
         [](const std::string& p) { return geteuid() == 0 && mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; }},
    };
    // Each booth file with the commands that read it.
    const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> files = {
        {"question.dat",
         {{"check"}, {"repair"}, {"export"}, {"voters"}, {"voters", "--prune"}, {"close", "1"}, {"close", "1", "--at", "never"}}},
        {"vota.usr", {{"check"}, {"repair"}, {"voters"}, {"voters", "--prune"}}},
        {"question.jnl", {{"check"}, {"repair"}, {"voters"}, {"voters", "--prune"}, {"close", "1"},
                          {"close", "1", "--after-votes", "3"}}},
        {"sysop.cfg", {{"export"}, {"close", "1"}, {"close", "1", "--at", "never"}}},
    };
    for (const Hostile& h : hostile) {
        for (const auto& [name, commands] : files) {
            SCOPED_TRACE(std::string(h.name) + " as " + name);
            const std::string path = file(name);
            // The settings may be kept elsewhere: a link out of the door directory is followed for them.
            if (name == "sysop.cfg" && std::string(h.name).find("link") != std::string::npos) continue;
            // The path must be free before planting, since mkfifo, symlink, mkdir and mknod fail
            // on an existing name. question.jnl is not there at first, and remove_all accepts
            // that.
            fs::remove_all(path);
            if (!h.plant(path)) {
                std::printf("skipped: cannot make %s here\n", h.name);
                continue;
            }
            for (const auto& command : commands) {
                const E2eRun r = e2e_run_admin(door_dir_, command);
                EXPECT_EQ(r.status, 2) << command[0] << ": " << r.out << r.err;
                // The message must name the file at fault, so that a status 2 given for some other
                // reason does not pass.
                EXPECT_NE(r.err.find(name + ": "), std::string::npos) << r.err;
            }
            // The planted object goes first: writing through the link would reach the file outside
            // the directory, and opening a FIFO for writing would wait for a reader. question.jnl
            // is removed without being rewritten.
            fs::remove_all(path);
            spit(file("question.dat"), question("Which season?"));
            spit(file("vota.usr"), voter("Alice Caller"));
            spit(file("sysop.cfg"), e2e_read_file(e2e_data_dir() + "/sysop.cfg"));
        }
    }
    // A link that stays inside the door directory is followed.
    fs::create_directory(file("data"));
    fs::rename(file("question.dat"), file("data/question.dat"));
    // A relative link target is resolved from the directory that holds the link, so this leads to
    // data/question.dat inside the door directory.
    ASSERT_EQ(symlink("data/question.dat", file("question.dat").c_str()), 0);
    EXPECT_EQ(e2e_run_admin(door_dir_, {"check"}).status, 0);
}

// Separates two outcomes. A dangling link is a problem that check reports on its normal output
// with status 1, while an oversized file stops the commands with status 2 and a message on the
// error output.
TEST_F(AdminSafety, ADanglingLinkAndAHugeSparseFileAreProblemsNotCrashes) {
    fs::remove(file("question.dat"));
    ASSERT_EQ(symlink("gone/question.dat", file("question.dat").c_str()), 0);
    E2eRun r = e2e_run_admin(door_dir_, {"check"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("question.dat: a link to a file that is not there"), std::string::npos) << r.out;
    // Without this, the open below would follow the dangling link and fail, because the directory
    // gone does not exist.
    fs::remove(file("question.dat"));
    const int fd = open(file("question.dat").c_str(), O_WRONLY | O_CREAT, 0644);
    // Extends the file to 8 GiB without writing data, so it takes almost no disk space where
    // sparse files are supported. The LL suffix matters: 8 shifted left by 30 does not fit a
    // 32-bit int.
    ASSERT_EQ(ftruncate(fd, 8LL << 30), 0);
    close(fd);
    for (const char* command : {"check", "repair", "export", "voters"}) {
        r = e2e_run_admin(door_dir_, {command});
        EXPECT_EQ(r.status, 2) << command << r.err;
        EXPECT_NE(r.err.find("question.dat: too large"), std::string::npos) << r.err;
    }
}

// Damaged files of some megabytes, so a repair takes long enough to be caught mid-way.
void damage(const std::string& dir, const std::string& questions, const std::string& voters) {
    spit(dir + "/question.dat", questions);
    spit(dir + "/vota.usr", voters);
}

// Starts a repair on the same damaged files 40 times and kills it, by a write limit in even rounds
// and by a timed SIGKILL in odd ones. After each round a backup that carries its final .bak name
// must hold the complete damaged file, and question.dat must be either untouched or completely
// mended.
TEST_F(AdminSafety, RepairKilledAtRandomMomentsNeverLeavesAPartialBackup) {
    std::string questions;
    for (int i = 0; i < 2000; ++i) {
        std::string q = question("Question " + std::to_string(i));
        put16(q, 5201, 3);  // a total that disagrees with the choices
        questions += q;
    }
    // 100 bytes are less than one 5209-byte record, so the file ends in a fragment and a mended
    // file is 100 bytes shorter.
    questions += std::string(100, 'x');  // and a torn tail
    std::string voters;
    for (int i = 0; i < 900; ++i) voters += voter("Voter " + std::to_string(i));
    voters += std::string(65, 'A');  // a name without an end
    // The fixed seed repeats the same limits and delays on every run, though where a timed kill
    // lands still depends on the machine.
    std::mt19937 random(27);
    for (int round = 0; round < 40; ++round) {
        damage(door_dir_, questions, voters);
        if (round % 2 == 0) {
            // Killed inside a write, at a byte of the first file it writes that far.
            const pid_t pid = e2e_start_admin(door_dir_, {"--keep", "0", "repair"}, 1 + random() % questions.size());
            // The process must be gone before the directory is examined. Its exit status is
            // ignored, because only the files it leaves matter here.
            waitpid(pid, nullptr, 0);
        } else {
            const pid_t pid = e2e_start_admin(door_dir_, {"--keep", "0", "repair"});
            // Anywhere in a repair of these files (some 150 ms here): the point is where, not how long.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 160000));
            // If the repair has already finished, the child has not been waited for yet, so its
            // process number is still reserved and the signal cannot reach another process.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (const auto& e : fs::directory_iterator(door_dir_)) {
            const std::string name = e.path().filename().string();
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bak") != 0) continue;
            // The prefix test picks the original to compare with: names starting with
            // question.dat. are backups of the questions, and other .bak files are taken as
            // backups of the voters.
            const std::string& whole = name.rfind("question.dat.", 0) == 0 ? questions : voters;
            EXPECT_EQ(e2e_read_file(e.path().string()), whole) << "round " << round << ": " << name;
            fs::remove(e.path());  // looked at once
        }
        const std::string now = e2e_read_file(file("question.dat"));
        // Only two states are accepted: the damaged file byte for byte (10418100 bytes), or 2000
        // whole records (10418000 bytes) with the torn tail cut off. A size in between would mean
        // a half-written file under the real name.
        EXPECT_TRUE(now == questions || now.size() == 2000 * kQ) << "round " << round << ": " << now.size();
    }
    // What the kills left is listed by check and cleared by repair.
    damage(door_dir_, questions, voters);
    // Plants a leftover under a known name, so the check below does not depend on whether one of
    // the kills happened to leave one.
    fs::copy_file(file("question.dat"), file("question.dat.tmp.999999.1"));
    const E2eRun found = e2e_run_admin(door_dir_, {"check"});
    EXPECT_EQ(found.status, 1);
    EXPECT_NE(found.out.find("question.dat.tmp.999999.1: leftover of a write that did not finish"), std::string::npos)
        << found.out;
    EXPECT_EQ(e2e_run_admin(door_dir_, {"repair"}).status, 0);
    const E2eRun clean = e2e_run_admin(door_dir_, {"check"});
    EXPECT_EQ(clean.status, 0) << clean.out;
    for (const auto& e : fs::directory_iterator(door_dir_))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

TEST_F(AdminSafety, PruneLeavesACallerInTheBoothAbleToVote) {
    // Replaces the fixture's voter, so Gone Caller is voter 0 and the caller who enters next is
    // appended as voter 1.
    spit(file("vota.usr"), voter("Gone Caller"));  // no vote: prune frees this one
    const std::string node = root_ + "/node1";
    e2e_write_door_sys(node, "Present Caller", 1);
    CallerTerminal t;
    ASSERT_TRUE(t.start(DoorLaunch{e2e_program(), door_dir_, {"-D", node + "/DOOR.SYS", "-N", "1"}}));
    ASSERT_TRUE(t.wait_for("Welcomes you to", 20s)) << t.screen();
    t.send(" ");
    t.pump(300ms);
    // Two records of 65 bytes make 130, so the caller's record was already written at entry,
    // before any vote.
    ASSERT_EQ(e2e_read_file(file("vota.usr")).size(), 130u) << "the caller got voter number 1";

    const E2eRun pruned = e2e_run_admin(door_dir_, {"voters", "--prune"});
    EXPECT_EQ(pruned.status, 0) << pruned.err;
    // Neither voter has voted yet. What saves Present Caller is being in the booth, so one is
    // freed and one kept.
    EXPECT_NE(pruned.out.find("1 freed, 1 in the booth kept"), std::string::npos) << pruned.out;
    EXPECT_NE(pruned.out.find("Present Caller"), std::string::npos);
    // The record must stay at byte 65, not move down into the freed place: votes are stored by
    // voter number, and the running session goes on using number 1.
    EXPECT_EQ(e2e_read_file(file("vota.usr")).substr(65, 14), "Present Caller");

    t.send("V");
    ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.", 20s)) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("Select Your choice", 20s)) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("Total Votes", 20s)) << t.screen();
    EXPECT_EQ(t.screen().find("changed or removed on another node"), std::string::npos) << t.screen();
    t.send(" ");
    t.pump(100ms);
    t.send("Q");
    EXPECT_EQ(t.wait_exit(20s), 0);
    // Votes are 16-bit entries indexed by voter number from 3201, so voter 1 is at 3203, and the
    // value 1 is the answer chosen above. The file is read after the door has exited.
    EXPECT_EQ(get16(e2e_read_file(file("question.dat")), 3201 + 2 * 1), 1) << "the vote is the caller's, voter 1";
    // Once the session is over the mark is gone with the process.
    spit(file("vota.usr"), e2e_read_file(file("vota.usr")) + voter("Later Caller"));
    // Present Caller now has a vote and is kept for that reason. Later Caller has none and is the
    // one freed, and nobody is counted as being in the booth.
    const E2eRun after = e2e_run_admin(door_dir_, {"voters", "--prune"});
    EXPECT_NE(after.out.find("1 freed, 0 in the booth kept"), std::string::npos) << after.out;
}

TEST_F(AdminSafety, InitMakesADoorDirectoryAndNeverOverwrites) {
    const std::string fresh = root_ + "/fresh";
    E2eRun r = e2e_run_admin(door_dir_, {"init", fresh, "--samples", e2e_data_dir(), "--mode", "0640"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((fresh + "/sysop.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // The directory's mode follows from the file mode by adding execute wherever read is set, so
    // 0640 becomes 0750.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(e2e_read_file(fresh + "/door.cfg"), e2e_read_file(e2e_data_dir() + "/door.cfg"));
    EXPECT_EQ(e2e_run_admin(fresh, {"check"}).out, "no questions yet\n");
    // A changed settings file makes an overwrite visible: the second init must fail with status 2
    // and leave this text as it is.
    spit(fresh + "/sysop.cfg", "mine");
    r = e2e_run_admin(door_dir_, {"init", fresh, "--samples", e2e_data_dir()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("already there"), std::string::npos) << r.err;
    EXPECT_EQ(e2e_read_file(fresh + "/sysop.cfg"), "mine");
    // As the README's quick start runs it: the parents of the door directory need not exist.
    const std::string deep = root_ + "/bbs/doors/votaria/";
    r = e2e_run_admin(door_dir_, {"init", deep, "--samples", e2e_data_dir(), "--mode", "0664"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e_read_file(deep + "door.cfg"), e2e_read_file(e2e_data_dir() + "/door.cfg"));
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    // The same rule with group write: 0664 becomes 0775, which a umask of 022 would have cut to
    // 0755.
    EXPECT_EQ(st.st_mode & 07777, 0775u) << "the group may write the directory, whatever the umask";
    // Giving files to another owner needs root, so this part runs only then. The ids are numeric
    // and need no matching accounts.
    if (geteuid() == 0) {
        const std::string given = root_ + "/given";
        r = e2e_run_admin(door_dir_, {"init", given, "--samples", e2e_data_dir(), "--owner", "1234:2345"});
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(stat((given + "/vota.hlp").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }
}

TEST_F(AdminSafety, ChangesGoToTheDoorsLogAsWholeLines) {
    spit(file("door.cfg"), "LogFileName door.log\r\n");
    EXPECT_EQ(e2e_run_admin(door_dir_, {"close", "1", "-d", door_dir_}).status, 0) << "-d after the command";
    // Read again after the close, so that writing it back keeps the closed state and the false
    // total is the only thing left for repair to mend.
    std::string q = e2e_read_file(file("question.dat"));
    put16(q, 5201, 9);
    spit(file("question.dat"), q);
    EXPECT_EQ(e2e_run_admin(door_dir_, {"repair"}).status, 0);
    const std::string log = e2e_read_file(file("door.log"));
    // The leading space and the final line break show that the text follows something else on the
    // line and that the line is complete.
    EXPECT_NE(log.find(" votaria-admin: Question 1 is closed.\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" votaria-admin: repair: question.dat mended (1 change(s))\n"), std::string::npos) << log;
}

TEST_F(AdminSafety, ConveniencesForTheSysop) {
    E2eRun r = e2e_run_admin(door_dir_, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("votaria-admin ", 0), 0u) << r.out;
    r = e2e_run_admin(door_dir_, {"export", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--raw"), std::string::npos) << r.out;
    fs::copy_file(file("question.dat"), file("question.new"));
    r = e2e_run_admin(root_, {"check", "--json", "-d", door_dir_});
    EXPECT_EQ(r.status, 1);
    // Position 0 means that nothing is printed before the JSON, so a program can parse the output
    // directly.
    EXPECT_EQ(r.out.find("{\"directory\": "), 0u) << r.out;
    EXPECT_NE(r.out.find("\"file\": \"question.new\", \"kind\": \"leftover\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"repair\": \"removed\""), std::string::npos) << r.out;
}

}  // namespace
