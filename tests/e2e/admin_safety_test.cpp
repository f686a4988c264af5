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
#include "tests/e2e/record_bytes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kQ = 5209;

struct Result {
    int status;  // -1 when killed: it hung
    std::string out, err;
};

// Reads a file whole ("" when missing).
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Starts votaria-admin with args in dir, its output going to files beside dir.
// With a file size limit, the kernel kills it (SIGXFSZ) in the middle of the
// first write that passes that size: a kill at an exact byte of a file.
pid_t start_admin(const std::string& dir, std::vector<std::string> args, rlim_t file_size_limit = RLIM_INFINITY) {
    const std::string out = dir + "/../admin.out", err = dir + "/../admin.err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const struct rlimit no_core {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        const struct rlimit size {file_size_limit, file_size_limit};
        setrlimit(RLIMIT_FSIZE, &size);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(VOTARIA_ADMIN_PROGRAM)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(VOTARIA_ADMIN_PROGRAM, argv.data());
        _exit(127);
    }
    return pid;
}

// Runs votaria-admin to its end. A run that has not ended after 10 s of real
// time is killed and reported as -1: these tests look for hangs, and a hang
// cannot be seen on the replaceable clock of another process.
Result admin(const std::string& dir, std::vector<std::string> args) {
    const pid_t pid = start_admin(dir, std::move(args));
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(5ms);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return {-1, slurp(dir + "/../admin.out"), slurp(dir + "/../admin.err")};
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "/../admin.out"), slurp(dir + "/../admin.err")};
}

// A question with two responses and no votes.
std::string question(const std::string& text) {
    std::string r(kQ, '\0');
    put_text(r, 0, text);
    put_text(r, 81 + 61, "First answer");
    put_text(r, 81 + 122, "Second answer");
    put_text(r, 1057, "Topic");
    put_text(r, 1108, "Sam Sysop");
    put16(r, 5203, 2);
    put16(r, 5205, 1);
    return r;
}

// A voter record for name.
std::string voter(const std::string& name) {
    std::string r(65, '\0');
    put_text(r, 0, name);
    return r;
}

class AdminSafety : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("admin-safety");
        spit(door_dir_ + "/question.dat", question("Which season?"));
        spit(door_dir_ + "/vota.usr", voter("Alice Caller"));
    }
    std::string file(const std::string& name) const { return door_dir_ + "/" + name; }
};

TEST_F(AdminSafety, HostileOutputTargetsAreRefusedAndNothingChanges) {
    const std::string secret = root_ + "/secret";
    spit(secret, "root's own\n");
    chmod(secret.c_str(), 0600);
    const std::string pub = root_ + "/pub";
    fs::create_directory(pub);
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
             ASSERT_EQ(symlink((s + ".new").c_str(), t.c_str()), 0);
         }},
        {"a directory", pub + "/dir.html",
         [](const std::string& t, const std::string&, const std::string&) { fs::create_directory(t); }},
        {"a FIFO", pub + "/fifo.html",
         [](const std::string& t, const std::string&, const std::string&) { ASSERT_EQ(mkfifo(t.c_str(), 0666), 0); }},
        {"question.dat under another name", pub + "/hard.csv",
         [](const std::string& t, const std::string&, const std::string& d) {
             ASSERT_EQ(link((d + "/question.dat").c_str(), t.c_str()), 0);
         }},
        {"vota.usr under another name", pub + "/voters.csv",
         [](const std::string& t, const std::string&, const std::string& d) {
             ASSERT_EQ(link((d + "/vota.usr").c_str(), t.c_str()), 0);
         }},
        {"question.dat itself", door_dir_ + "/question.dat", nullptr},
        {"question.dat in other letters", door_dir_ + "/QUESTION.DAT", nullptr},
    };
    const std::string questions = slurp(file("question.dat")), voters = slurp(file("vota.usr"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plant != nullptr) c.plant(c.target, secret, door_dir_);
        struct stat before {};
        const bool existed = lstat(c.target.c_str(), &before) == 0;
        const Result r = admin(door_dir_, {"export", "-f", "csv", "-o", c.target});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
        EXPECT_EQ(slurp(secret), "root's own\n");
        EXPECT_EQ(slurp(file("question.dat")), questions);
        EXPECT_EQ(slurp(file("vota.usr")), voters);
        struct stat after {};
        EXPECT_EQ(lstat(c.target.c_str(), &after) == 0, existed);
        if (existed) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
    }
    for (const auto& e : fs::directory_iterator(pub))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
    // An ordinary file is replaced whole and keeps its mode.
    const std::string page = pub + "/page.html";
    spit(page, "old page");
    chmod(page.c_str(), 0640);
    const Result ok = admin(door_dir_, {"export", "-f", "html", "-o", page});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(slurp(page).find("Which season?"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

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
        {"question.dat", {{"check"}, {"repair"}, {"export"}, {"voters"}, {"voters", "--prune"}, {"close", "1"}}},
        {"vota.usr", {{"check"}, {"repair"}, {"voters"}, {"voters", "--prune"}}},
        {"question.jnl", {{"check"}, {"repair"}, {"voters"}, {"voters", "--prune"}, {"close", "1"}}},
        {"sysop.cfg", {{"export"}, {"close", "1"}}},
    };
    for (const Hostile& h : hostile) {
        for (const auto& [name, commands] : files) {
            SCOPED_TRACE(std::string(h.name) + " as " + name);
            const std::string path = file(name);
            // The settings may be kept elsewhere: a link out of the door directory is followed for them.
            if (name == "sysop.cfg" && std::string(h.name).find("link") != std::string::npos) continue;
            fs::remove_all(path);
            if (!h.plant(path)) {
                std::printf("skipped: cannot make %s here\n", h.name);
                continue;
            }
            for (const auto& command : commands) {
                const Result r = admin(door_dir_, command);
                EXPECT_EQ(r.status, 2) << command[0] << ": " << r.out << r.err;
                EXPECT_NE(r.err.find(name + ": "), std::string::npos) << r.err;
            }
            fs::remove_all(path);
            spit(file("question.dat"), question("Which season?"));
            spit(file("vota.usr"), voter("Alice Caller"));
            spit(file("sysop.cfg"), slurp(e2e_data_dir() + "/sysop.cfg"));
        }
    }
    // A link that stays inside the door directory is followed.
    fs::create_directory(file("data"));
    fs::rename(file("question.dat"), file("data/question.dat"));
    ASSERT_EQ(symlink("data/question.dat", file("question.dat").c_str()), 0);
    EXPECT_EQ(admin(door_dir_, {"check"}).status, 0);
}

TEST_F(AdminSafety, ADanglingLinkAndAHugeSparseFileAreProblemsNotCrashes) {
    fs::remove(file("question.dat"));
    ASSERT_EQ(symlink("gone/question.dat", file("question.dat").c_str()), 0);
    Result r = admin(door_dir_, {"check"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("question.dat: a link to a file that is not there"), std::string::npos) << r.out;
    fs::remove(file("question.dat"));
    const int fd = open(file("question.dat").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(ftruncate(fd, 8LL << 30), 0);
    close(fd);
    for (const char* command : {"check", "repair", "export", "voters"}) {
        r = admin(door_dir_, {command});
        EXPECT_EQ(r.status, 2) << command << r.err;
        EXPECT_NE(r.err.find("question.dat: too large"), std::string::npos) << r.err;
    }
}

// Damaged files of some megabytes, so a repair takes long enough to be caught mid-way.
void damage(const std::string& dir, const std::string& questions, const std::string& voters) {
    spit(dir + "/question.dat", questions);
    spit(dir + "/vota.usr", voters);
}

TEST_F(AdminSafety, RepairKilledAtRandomMomentsNeverLeavesAPartialBackup) {
    std::string questions;
    for (int i = 0; i < 2000; ++i) {
        std::string q = question("Question " + std::to_string(i));
        put16(q, 5201, 3);  // a total that disagrees with the choices
        questions += q;
    }
    questions += std::string(100, 'x');  // and a torn tail
    std::string voters;
    for (int i = 0; i < 900; ++i) voters += voter("Voter " + std::to_string(i));
    voters += std::string(65, 'A');  // a name without an end
    std::mt19937 random(27);
    for (int round = 0; round < 40; ++round) {
        damage(door_dir_, questions, voters);
        if (round % 2 == 0) {
            // Killed inside a write, at a byte of the first file it writes that far.
            const pid_t pid = start_admin(door_dir_, {"--keep", "0", "repair"}, 1 + random() % questions.size());
            waitpid(pid, nullptr, 0);
        } else {
            const pid_t pid = start_admin(door_dir_, {"--keep", "0", "repair"});
            // Anywhere in a repair of these files (some 150 ms here): the point is where, not how long.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 160000));
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (const auto& e : fs::directory_iterator(door_dir_)) {
            const std::string name = e.path().filename().string();
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bak") != 0) continue;
            const std::string& whole = name.rfind("question.dat.", 0) == 0 ? questions : voters;
            EXPECT_EQ(slurp(e.path().string()), whole) << "round " << round << ": " << name;
            fs::remove(e.path());  // looked at once
        }
        const std::string now = slurp(file("question.dat"));
        EXPECT_TRUE(now == questions || now.size() == 2000 * kQ) << "round " << round << ": " << now.size();
    }
    // What the kills left is listed by check and cleared by repair.
    damage(door_dir_, questions, voters);
    fs::copy_file(file("question.dat"), file("question.dat.tmp.999999.1"));
    const Result found = admin(door_dir_, {"check"});
    EXPECT_EQ(found.status, 1);
    EXPECT_NE(found.out.find("question.dat.tmp.999999.1: leftover of a write that did not finish"), std::string::npos)
        << found.out;
    EXPECT_EQ(admin(door_dir_, {"repair"}).status, 0);
    const Result clean = admin(door_dir_, {"check"});
    EXPECT_EQ(clean.status, 0) << clean.out;
    for (const auto& e : fs::directory_iterator(door_dir_))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

TEST_F(AdminSafety, PruneLeavesACallerInTheBoothAbleToVote) {
    spit(file("vota.usr"), voter("Gone Caller"));  // no vote: prune frees this one
    const std::string node = root_ + "/node1";
    e2e_write_door_sys(node, "Present Caller", 1);
    CallerTerminal t;
    ASSERT_TRUE(t.start(DoorLaunch{e2e_program(), door_dir_, {"-D", node + "/DOOR.SYS", "-N", "1"}}));
    ASSERT_TRUE(t.wait_for("Welcomes you to", 20s)) << t.screen();
    t.send(" ");
    t.pump(300ms);
    ASSERT_EQ(slurp(file("vota.usr")).size(), 130u) << "the caller got voter number 1";

    const Result pruned = admin(door_dir_, {"voters", "--prune"});
    EXPECT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_NE(pruned.out.find("1 freed, 1 in the booth kept"), std::string::npos) << pruned.out;
    EXPECT_NE(pruned.out.find("Present Caller"), std::string::npos);
    EXPECT_EQ(slurp(file("vota.usr")).substr(65, 14), "Present Caller");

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
    EXPECT_EQ(get16(slurp(file("question.dat")), 3201 + 2 * 1), 1) << "the vote is the caller's, voter 1";
    // Once the session is over the mark is gone with the process.
    spit(file("vota.usr"), slurp(file("vota.usr")) + voter("Later Caller"));
    const Result after = admin(door_dir_, {"voters", "--prune"});
    EXPECT_NE(after.out.find("1 freed, 0 in the booth kept"), std::string::npos) << after.out;
}

TEST_F(AdminSafety, InitMakesADoorDirectoryAndNeverOverwrites) {
    const std::string fresh = root_ + "/fresh";
    Result r = admin(door_dir_, {"init", fresh, "--samples", e2e_data_dir(), "--mode", "0640"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((fresh + "/sysop.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(slurp(fresh + "/door.cfg"), slurp(e2e_data_dir() + "/door.cfg"));
    EXPECT_EQ(admin(fresh, {"check"}).out, "no questions yet\n");
    spit(fresh + "/sysop.cfg", "mine");
    r = admin(door_dir_, {"init", fresh, "--samples", e2e_data_dir()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("already there"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(fresh + "/sysop.cfg"), "mine");
    // As the README's quick start runs it: the parents of the door directory need not exist.
    const std::string deep = root_ + "/bbs/doors/votaria/";
    r = admin(door_dir_, {"init", deep, "--samples", e2e_data_dir(), "--mode", "0664"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(deep + "door.cfg"), slurp(e2e_data_dir() + "/door.cfg"));
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u) << "the group may write the directory, whatever the umask";
    if (geteuid() == 0) {
        const std::string given = root_ + "/given";
        r = admin(door_dir_, {"init", given, "--samples", e2e_data_dir(), "--owner", "1234:2345"});
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(stat((given + "/vota.hlp").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }
}

TEST_F(AdminSafety, ChangesGoToTheDoorsLogAsWholeLines) {
    spit(file("door.cfg"), "LogFileName door.log\r\n");
    EXPECT_EQ(admin(door_dir_, {"close", "1", "-d", door_dir_}).status, 0) << "-d after the command";
    std::string q = slurp(file("question.dat"));
    put16(q, 5201, 9);
    spit(file("question.dat"), q);
    EXPECT_EQ(admin(door_dir_, {"repair"}).status, 0);
    const std::string log = slurp(file("door.log"));
    EXPECT_NE(log.find(" votaria-admin: Question 1 is closed.\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" votaria-admin: repair: question.dat mended (1 change(s))\n"), std::string::npos) << log;
}

TEST_F(AdminSafety, ConveniencesForTheSysop) {
    Result r = admin(door_dir_, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("votaria-admin ", 0), 0u) << r.out;
    r = admin(door_dir_, {"export", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--raw"), std::string::npos) << r.out;
    fs::copy_file(file("question.dat"), file("question.new"));
    r = admin(root_, {"check", "--json", "-d", door_dir_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("{\"directory\": "), 0u) << r.out;
    EXPECT_NE(r.out.find("\"file\": \"question.new\", \"kind\": \"leftover\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"repair\": \"removed\""), std::string::npos) << r.out;
}

}  // namespace
