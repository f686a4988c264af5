// Booth files the door's users cannot write: the rule over owner, group and
// mode, and check reporting a file a root-run door left behind, with its fix.
#include "admin/admin_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "admin/admin_commands.h"
#include "door/pc/pc_files.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace {

// Drives the permission rule with made-up ids and modes, touching no real file, so these cases
// need no root. Every row uses directory group 100; only the directory's owner varies.
TEST(AdminAccess, WhoMayWriteByOwnerGroupAndMode) {
    struct Case {
        const char* what;
        unsigned dir_owner;
        unsigned owner, group, mode;
        bool writable;
    };
    // Each row isolates one branch. 1000:5 with 0644 passes by owner alone, as group 5 is not 100;
    // 1001:100 with 0644 matches the group but lacks 0020, so it fails. Under a root-owned
    // directory 0660 passes before any ids are compared, while 0440 has no write bit and fails
    // first.
    const Case cases[] = {
        {"the directory's owner, owner write", 1000, 1000, 5, 0644, true},
        {"the directory's owner, no write bit", 1000, 1000, 100, 0444, false},
        {"another owner, the group may write", 1000, 1001, 100, 0664, true},
        {"another owner, the group may only read", 1000, 1001, 100, 0644, false},
        {"root's file in root's group", 1000, 0, 0, 0644, false},
        {"anyone may write", 1000, 0, 0, 0666, true},
        {"a directory root owns names no users", 0, 1234, 2345, 0660, true},
        {"nobody may write, whoever owns the directory", 0, 1234, 2345, 0440, false},
    };
    for (const Case& c : cases) {
        PcFileInfo dir;
        dir.owner = c.dir_owner;
        dir.group = 100;
        PcFileInfo file;
        file.owner = c.owner;
        file.group = c.group;
        file.mode = c.mode;
        EXPECT_EQ(admin_door_users_can_write(file, dir), c.writable) << c.what;
    }
}

TEST(AdminAccess, CheckReportsAFileADoorRunAsRootLeftAndTheFix) {
    // Giving files to other users needs root (the installations that meet this run doors as root).
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other owners";
    TempDir d;
    d.write("question.dat", "");
    d.write("vota.usr", "");
    // The directory must not stay root's: with owner 0 the rule accepts any file that has a write
    // bit, and vota.usr would go unreported.
    ASSERT_EQ(chown(d.path().c_str(), 1000, 1000), 0);
    ASSERT_EQ(chown(d.file("question.dat").c_str(), 1000, 1000), 0);
    ASSERT_EQ(chown(d.file("vota.usr").c_str(), 0, 0), 0);
    // Set outright so the umask cannot alter the mode quoted in the expected report.
    ASSERT_EQ(chmod(d.file("vota.usr").c_str(), 0644), 0);

    const std::string here = pc_getcwd();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(admin_check_command(d.path(), out, err), kAdminProblems);
    // The check command enters the door directory and does not come back, so the test restores its
    // own working directory.
    pc_chdir(here);
    const std::string report = command_output_read(out);
    command_output_read(err);
    EXPECT_NE(report.find("vota.usr: the door's users (the door directory's owner and group, 1000:1000) cannot "
                          "write it (owner 0:0, mode 0644), so every vote is refused; fix: chown 1000:1000 "
                          "vota.usr && chmod ug+rw vota.usr; repair: left as it is: run the fix as root\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("question.dat:"), std::string::npos) << report;
    // The total counts findings of every kind, so 1 also shows that the empty files raise no other
    // problem.
    EXPECT_NE(report.find("1 problem(s)"), std::string::npos) << report;

    // The fix it names makes check clean.
    ASSERT_EQ(chown(d.file("vota.usr").c_str(), 1000, 1000), 0);
    // ug+rw adds 0660 to 0644, which gives 0664.
    ASSERT_EQ(chmod(d.file("vota.usr").c_str(), 0664), 0);
    out = std::tmpfile();
    err = std::tmpfile();
    EXPECT_EQ(admin_check_command(d.path(), out, err), kAdminClean);
    pc_chdir(here);
    command_output_read(err);
    // Both files exist, so the totals line is printed instead of "no questions yet".
    EXPECT_NE(command_output_read(out).find("0 problem(s)"), std::string::npos);
}

}  // namespace
