// Disk faults while door_exit writes the drop file back for the BBS: the Nth
// write, fsync or rename of the session's end fails (for every N the rewrite makes). The
// BBS must then find either the drop file it wrote or the complete new one,
// and no temporary file may be left beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "door/session/door_exit.h"
#include "door/session/drop_file.h"
#include "door/session/exitinfo.h"
#include "door/session/startup.h"
#include "door/term/input.h"
#include "tests/support/dropfile_fixture.h"
#include "tests/support/hardening_faults.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace {

// The last line gets its CR and LF too, so every field is a complete line however the list ends.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::string door_sys() {
    return join({"COM2:", "38400", "8", "3", "19200", "Y", "Y", "Y", "Y", "JOHN SMITH", "Springfield, IL",
                 "555-123-4567", "555-765-4321", "SECRET", "100", "42", "01/02/93", "3600", "60", "GR", "24",
                 "Y", "1,2,3", "0", "12/31/99", "17", "Z", "5", "7", "120", "9999999", "04/15/65",
                 "C:\\BBS\\FILES\\", "C:\\BBS\\UP\\", "Joe Sysop", "JOHNNY", "23:00", "Y", "Y", "N", "Y", "7",
                 "0", "14:05", "09:30", "32768", "0", "400", "800", "A comment here", "0", "12"});
}

std::string chain_txt() {
    return join({"17", "Johnny", "John Smith", "K1ABC", "33", "M", "1234", "01/02/93", "80", "24", "100", "1",
                 "1", "1", "1", "3600", "C:\\BBS\\", "C:\\BBS\\DATA\\", "SYSOP.LOG", "2400", "2",
                 "The Best BBS", "Joe Sysop", "1234", "0", "0", "0", "0", "Secret", "1"});
}

std::string sfdoors() {
    return join({"17", "John Smith", "Secret", "John", "2400", "2", "60", "x", "y", "TRUE", "100", "5", "7", "k",
                 "600", "k", "FALSE", "a", "b", "c", "TRUE", "3", "4", "2", "d", "e", "f", "120", "400", "800",
                 "555-123-4567", "Springfield", "g", "FALSE", "TRUE", "h", "4", "1016", "i"});
}

// The file member is both the name written to the directory and the only name expected there
// afterwards. The contents function returns the same text on each call, so the original can be
// rebuilt for comparison.
struct DropCase {
    const char* name;
    const char* file;
    int index;
    std::string (*contents)();
};

// Reads the drop file into a running session that returns from door_exit, and
// changes what a session changes (the caller's time).
void read_and_change(const TempDir& dir, const DropCase& c) {
    // The fields are globals, so each run starts from a reset; otherwise values of the run before
    // would reach this one.
    dropfile_reset_state();
    const std::string path = dir.write(c.file, c.contents());
    ASSERT_TRUE(drop_file_read_as(path, c.index));
    drop_file_full_path = path;
    drop_file_dir = dir.path();
    start_up.session_started = 1;
    start_up.session_start_time = static_cast<std::uint32_t>(pc_time());
    start_up.session_start_seconds = pc_seconds();
    // The starting balance is copied from the field just read, so this must follow the read and
    // precede the change below. For DOOR.SYS it holds 60 while the caller's time drops to 7.
    start_up.time_left_at_start = door_control.user_time_left;
    start_up.saved_baud_rate = door_control.baud_rate;
    door_control.exit_returns = 1;
    // end_session destroys this queue, so each call of this function needs one end_session after
    // it.
    event_queue_create(&door_input_queue, 16);
    door_control.user_time_left = 7;
}

// Ends the session as the booth does; door_exit writes the drop file back.
void end_session() {
    door_exit(0, false);
    event_queue_destroy(door_input_queue);
    // The pointer is global and would otherwise still point at the destroyed queue.
    door_input_queue = nullptr;
}

class DropFileRewriteFaults : public ::testing::TestWithParam<DropCase> {
protected:
    PcSysOverride sys_;
    ManualClock clock_;
    DropfileEnv ra_{"RA", nullptr}, quick_{"QUICK", nullptr}, pcb_{"PCB", nullptr}, bbs_{"BBS", nullptr};
    // Every descriptor reports that it is no terminal, so the result does not depend on where the
    // tests are started.
    void SetUp() override { pc_sys.isatty = [](int) { return 0; }; }
};

// For each kind of fault, one undisturbed run counts the calls and records the new file; then each
// call fails in a run of its own. With 3 calls counted, n goes 1, 2, 3, each time in a fresh
// directory.
TEST_P(DropFileRewriteFaults, BbsFindsTheOldOrTheWholeNewFile) {
    const DropCase& c = GetParam();
    for (FaultKind kind : {FaultKind::write_error, FaultKind::short_write, FaultKind::disk_full,
                           FaultKind::fsync_error, FaultKind::rename_error}) {
        SCOPED_TRACE(fault_kind_name(kind));
        std::string after;
        int calls = 0;
        {
            TempDir dir;
            read_and_change(dir, c);
            // Calls are numbered from 1, so 0 makes none fail. Counting begins after the set-up,
            // which keeps the fixture's own writes out of the numbering.
            SyscallFaults count_only(kind, 0);
            end_session();
            calls = count_only.calls();
            after = dir.read(c.file);
        }
        // If old and new text were equal, the comparison in the loop below could not tell them
        // apart.
        ASSERT_NE(after, c.contents()) << "the session's changes should show in the rewrite";
        // With no calls counted the loop would not run at all, and the test would pass without
        // trying a fault.
        ASSERT_GE(calls, 1);
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
            TempDir dir;
            read_and_change(dir, c);
            {
                SyscallFaults fault(kind, n);
                end_session();
                // A fault that never fired would make this an ordinary run that passes for the
                // wrong reason.
                EXPECT_TRUE(fault.fired());
            }
            const std::string now = dir.read(c.file);
            // The comparison is byte for byte, so the rewrite has to give the same text in every
            // run.
            EXPECT_TRUE(now == c.contents() || now == after) << "a torn drop file:\n" << now;
            std::vector<std::string> names;
            ASSERT_TRUE(pc_list_dir(dir.path(), names));
            // The whole listing is compared, so a missing drop file fails here just as an extra
            // one does.
            EXPECT_EQ(names, std::vector<std::string>{c.file}) << "a temporary file was left beside the drop file";
        }
    }
    dropfile_reset_state();
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(TextFormats, DropFileRewriteFaults,
                         ::testing::Values(DropCase{"DoorSys", "DOOR.SYS", kDropDoorSys, door_sys},
                                           DropCase{"ChainTxt", "CHAIN.TXT", kDropChain, chain_txt},
                                           DropCase{"Sfdoors", "SFDOORS.DAT", kDropSfdoors, sfdoors}),
                         [](const auto& info) { return std::string(info.param.name); });

// EXITINFO.BBS gets its record back over its own bytes; a write that fails
// half-way must still leave the BBS the old record or the whole new one.
TEST(ExitinfoRewriteFaults, BbsFindsTheOldOrTheWholeNewRecord) {
    // read_dorinfo takes twelve lines, so the closing "-1" stays unread. "COM2" gives port 1, and
    // the speed line parses as 19200 because the number ends at the blank.
    const std::string dorinfo = join({"THE BEST BBS", "JOE", "SYSOP", "COM2", "19200 BAUD,N,8,1", "0", "JOHN",
                                      "SMITH", "SPRINGFIELD, IL", "1", "100", "60", "-1"});
    for (std::size_t size : {kExitinfoBasicSize, kExitinfoLongSize}) {
        SCOPED_TRACE("record of " + std::to_string(size) + " bytes");
        std::string before(size, '\0');
        // The values run through 0 to 30 and repeat every 31 bytes: 0, 7, 14, 21, 28, 4.
        // Neighbouring bytes differ, so misplaced bytes show up.
        for (std::size_t i = 0; i < size; ++i) before[i] = static_cast<char>(i * 7 % 31);
        std::string after;
        {
            TempDir dir;
            dropfile_reset_state();
            dir.write("EXITINFO.BBS", before);
            dir.write("DORINFO1.DEF", dorinfo);
            drop_file_dir = dir.path();
            ASSERT_TRUE(exitinfo_read());
            door_control.user_time_left = 3;
            door_control.user_security = 77;
            exitinfo_rewrite(false);
            after = dir.read("EXITINFO.BBS");
        }
        ASSERT_NE(after, before);
        for (FaultKind kind : {FaultKind::short_write, FaultKind::disk_full, FaultKind::write_error}) {
            SCOPED_TRACE(fault_kind_name(kind));
            TempDir dir;
            dropfile_reset_state();
            dir.write("EXITINFO.BBS", before);
            dir.write("DORINFO1.DEF", dorinfo);
            drop_file_dir = dir.path();
            ASSERT_TRUE(exitinfo_read());
            door_control.user_time_left = 3;
            door_control.user_security = 77;
            {
                // The fault is set up after the files are written and read, so call 1 belongs to
                // the rewrite.
                SyscallFaults fault(kind, 1);
                exitinfo_rewrite(false);
            }
            const std::string now = dir.read("EXITINFO.BBS");
            // A record with some new bytes among the old ones equals neither string.
            EXPECT_TRUE(now == before || now == after) << "a half-written EXITINFO.BBS";
        }
    }
    dropfile_reset_state();
}

}  // namespace
