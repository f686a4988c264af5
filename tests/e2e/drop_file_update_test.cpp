// The drop file the BBS gets back, for nodes set up the ways BBSes set them
// up: a DOOR.SYS reached through a link, a node directory the door may not
// write, a node running as another user than the one owning the file, a
// read-only file and a temporary name planted beside it. The real door is run
// as the BBS runs it (as another user through setpriv) for a visit that
// quits, and the file, its owner, group and mode and standard error are
// checked afterwards. The tests run as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/e2e_tools.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// setpriv in front of the door: the node runs as nobody:nogroup.
const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

struct stat stat_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DropFileUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access(kAsNobody[0].c_str(), X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
        char pattern[] = "/tmp/votaria-update-XXXXXX";
        root_ = mkdtemp(pattern);
        ::chmod(root_.c_str(), 0755);
        door_dir_ = e2e_make_door_dir(root_ + "/door");
        // Any node's user may keep its voters and questions there.
        ::chmod(door_dir_.c_str(), 0777);
        for (const auto& e : fs::directory_iterator(door_dir_)) ::chmod(e.path().c_str(), 0666);
        node_ = root_ + "/node1";
        fs::create_directories(node_);
        errors_ = root_ + "/stderr.txt";
    }
    void TearDown() override {
        if (root_.empty()) return;
        ::chmod(node_.c_str(), 0755);
        fs::remove_all(root_);
    }

    // A caller visits and quits; the door's exit status.
    int visit(const std::string& drop, const std::vector<std::string>& wrapper = {}, bool error_to_line = false) {
        CallerTerminal c;
        DoorLaunch launch{e2e_program(), door_dir_, {"-D", drop}};
        launch.wrapper = wrapper;
        launch.error_file = error_to_line ? "" : errors_;
        launch.error_to_line = error_to_line;
        if (!c.start(launch)) return -1;
        if (!c.wait_for("Welcomes you to")) return -2;
        c.send(" ");
        c.pump(300ms);
        c.send("Q");
        if (!c.wait_for("Returning you to")) return -3;
        int status = c.wait_exit();
        caller_saw_ = c.received();
        return status;
    }
    std::string errors() const { return e2e_read_file(errors_); }

    std::string root_, door_dir_, node_, errors_, caller_saw_;
};

// What the rewrite puts on line 10 of the DOOR.SYS the harness writes.
constexpr const char* kRewritten = "\r\nJANE CALLER\r\n";

TEST_F(DropFileUpdate, ALinkedDropFileIsUpdatedWhereTheLinkPoints) {
    const std::string data = root_ + "/bbsdata";
    const std::string target = e2e_write_door_sys(data, "Jane Caller", 1);
    const std::string link = node_ + "/DOOR.SYS";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(visit(link), 0);
    EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced by a file";
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_NE(e2e_read_file(target).find(kRewritten), std::string::npos) << e2e_read_file(target);
    EXPECT_EQ(names_in(data), std::vector<std::string>{"DOOR.SYS"});
    EXPECT_EQ(errors(), "");
}

TEST_F(DropFileUpdate, OwnerGroupAndModeStayAsTheBbsSetThem) {
    struct Case {
        const char* what;
        std::vector<std::string> wrapper;
        mode_t dir_mode;
    };
    const Case cases[] = {
        {"the door's user may not write the node directory", kAsNobody, 0555},
        {"the door's user may write it but not give files away", kAsNobody, 0770},
        {"the door runs as root", {}, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(node_.c_str(), 0755);
        fs::remove_all(node_);
        const std::string drop = e2e_write_door_sys(node_, "Jane Caller", 1);
        ASSERT_EQ(::chown(drop.c_str(), 0, kNogroup), 0);
        ASSERT_EQ(::chmod(drop.c_str(), 0660), 0);
        ASSERT_EQ(::chown(node_.c_str(), 0, kNogroup), 0);
        ASSERT_EQ(::chmod(node_.c_str(), c.dir_mode), 0);
        const ino_t inode = stat_of(drop).st_ino;

        ASSERT_EQ(visit(drop, c.wrapper), 0);
        EXPECT_NE(e2e_read_file(drop).find(kRewritten), std::string::npos) << e2e_read_file(drop);
        const struct stat st = stat_of(drop);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, kNogroup);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        if (!c.wrapper.empty()) {
            EXPECT_EQ(st.st_ino, inode) << "rewritten in place";
        }
        EXPECT_EQ(names_in(node_), std::vector<std::string>{"DOOR.SYS"});
        EXPECT_EQ(errors(), "");
    }
}

TEST_F(DropFileUpdate, AReadOnlyDropFileIsLeftAsItWasAndSaidSo) {
    struct Case {
        const char* what;
        std::vector<std::string> wrapper;
        mode_t mode;
    };
    const Case cases[] = {
        {"nobody may write it", {}, 0444},
        {"the door's user may not write it", kAsNobody, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string drop = e2e_write_door_sys(node_, "Jane Caller", 1);
        ASSERT_EQ(::chmod(drop.c_str(), c.mode), 0);
        const std::string before = e2e_read_file(drop);
        ASSERT_EQ(visit(drop, c.wrapper), 0);
        EXPECT_EQ(e2e_read_file(drop), before);
        EXPECT_EQ(errors(), "Vestibule: Drop file " + drop + " is read-only, not written back: Permission denied\n");
        ::chmod(drop.c_str(), 0644);
    }
    // Standard error on the caller's line too (as some BBSes start doors): the caller is not told.
    const std::string drop = e2e_write_door_sys(node_, "Jane Caller", 1);
    ASSERT_EQ(::chmod(drop.c_str(), 0444), 0);
    ASSERT_EQ(visit(drop, {}, true), 0);
    EXPECT_EQ(caller_saw_.find("read-only"), std::string::npos);
}

TEST_F(DropFileUpdate, APlantedTemporaryNameIsNotFollowed) {
    const std::string drop = e2e_write_door_sys(node_, "Jane Caller", 1);
    const std::string victim = root_ + "/victim";
    {
        std::ofstream out(victim);
        out << "keep me";
    }
    const std::string planted = drop + ".tmp";
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_EQ(visit(drop), 0);
    EXPECT_EQ(e2e_read_file(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_NE(e2e_read_file(drop).find(kRewritten), std::string::npos);
    EXPECT_EQ(names_in(node_), (std::vector<std::string>{"DOOR.SYS", "DOOR.SYS.tmp"}));
}

}  // namespace
