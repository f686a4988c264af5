// Tests of what callers see when the store reports a failure: every text byte
// for byte, the wait that follows it, and which failures end the session with
// errorlevel 1.
#include "booth/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "booth/booth.h"
#include "door/ground/door_control.h"
#include "door/session/startup.h"
#include "tests/support/booth_ui_session.h"

namespace {

// Ending a session is observed, not suffered: `note_errorlevel` is put into `log_close_hook` and
// leaves the level it was given here. A real level is a `std::uint8_t`, so -1 cannot be one and
// means that no ending was reported.
int g_errorlevel = -1;
void note_errorlevel(std::uint8_t level) { g_errorlevel = level; }

// Shared by the count, read and pick rows below, whose failures to open, lock or read the
// questions look alike to callers. The expected texts are spelled out here instead of taken from
// the booth, so a change of wording there fails the test.
const std::string kCannotFind = "\n\rWarning, Cannot Find Question File!\n\rPress any key to continue.\n\r";
const std::string kGone =
    "\n\rSorry, this question was changed or removed on another node meanwhile; nothing was saved.\n\r"
    "Press any key to continue.\n\r";
const std::string kUQ1 = "Could not open file! Error Code UQ1";
const std::string kSQ1 = "\n\rCant open file for output! Error Code: SQ1\n\r";
const std::string kRQ1 = "Internal error! Error Code RQ1";
const std::string kPickedGone =
    "\n\rSorry, this question was removed or moved on another node meanwhile.\n\rPress any key to continue.\n\r";

// One row of the table: an operation and status go in, and the text, the wait and the ending are
// what must come out. The three results are listed separately because they vary independently; a
// failure may be silent, or wait without ending the session.
struct ReportCase {
    const char* name;
    BoothFileOp op;
    BoothFile status;
    std::string text;  // what the caller sees before the wait ("" = nothing)
    bool waits;        // a key is read
    // A true value demands both errorlevel 1 and a `session_started` of 0; a false one demands
    // that neither has changed.
    bool fatal;
};

// Each row runs as a test of its own, with its own session, so one failing status does not hide
// the others.
class FileReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(FileReportTest, TextWaitAndEnding) {
    const ReportCase& c = GetParam();
    BoothUiSession session;
    // The variable outlives a test, so a 1 left by an earlier fatal row would otherwise make a
    // non-fatal one fail.
    g_errorlevel = -1;
    log_close_hook = note_errorlevel;
    // Two keys are queued so that the count left tells the waits apart: 2 means nothing was read,
    // 1 a wait for one key, 0 that too much was taken.
    session.type("xy");
    // The result is false for silent failures too: `CountMissing` shows nothing, yet its status is
    // not ok.
    EXPECT_FALSE(booth_file_report(c.op, c.status));
    // The hook is global; clearing it keeps later tests from reporting into `g_errorlevel`.
    log_close_hook = nullptr;
    EXPECT_EQ(session.take(), c.text);
    // A session that ended has let go of its input queue.
    if (!c.fatal) {
        EXPECT_EQ(session.keys_left(), c.waits ? 1u : 2u);
    }
    EXPECT_EQ(start_up.session_started, c.fatal ? 0 : 1);
    EXPECT_EQ(g_errorlevel, c.fatal ? 1 : -1);
}

using F = BoothFile;
using Op = BoothFileOp;

// The same status can have different outcomes by operation, so both must be looked at when a row
// changes. For example, `missing` is silent for count but warns for read, `no_record` is silent
// for read but not for pick, and `cannot_open` ends the session for append but not for remove. The
// first field of a row becomes the test's name, so it must be unique and contain only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    FileErrors, FileReportTest,
    ::testing::Values(
        ReportCase{"CountMissing", Op::count, F::missing, "", false, false},
        ReportCase{"CountCannotOpen", Op::count, F::cannot_open, kCannotFind, true, false},
        ReportCase{"ReadLocked", Op::read, F::locked, kCannotFind, true, false},
        ReportCase{"ReadMissing", Op::read, F::missing, kCannotFind, true, false},
        ReportCase{"ReadNoRecord", Op::read, F::no_record, "", false, false},
        ReportCase{"RewriteLocked", Op::rewrite, F::locked, kUQ1, true, true},
        ReportCase{"RewriteCannotWrite", Op::rewrite, F::cannot_write, kUQ1, true, true},
        ReportCase{"PickLocked", Op::pick, F::locked, kCannotFind, true, false},
        ReportCase{"PickCannotRead", Op::pick, F::cannot_read, kCannotFind, true, false},
        ReportCase{"PickNoRecord", Op::pick, F::no_record, kPickedGone, true, false},
        ReportCase{"PickMoved", Op::pick, F::moved, kPickedGone, true, false},
        ReportCase{"RewriteNotRead", Op::rewrite, F::not_read, kGone, true, false},
        ReportCase{"RewriteNoRecord", Op::rewrite, F::no_record, kGone, true, false},
        ReportCase{"RewriteMoved", Op::rewrite, F::moved, kGone, true, false},
        ReportCase{"RewriteFull", Op::rewrite, F::full,
                   "Sorry, maximum number of responses for this question already reached\n\r"
                   "\n\rPress any key to continue\n\r",
                   true, false},
        ReportCase{"AppendCannotOpen", Op::append, F::cannot_open, kSQ1, true, true},
        ReportCase{"AppendCannotWrite", Op::append, F::cannot_write, kSQ1, true, true},
        ReportCase{"RemoveMissing", Op::remove, F::missing, kRQ1, true, false},
        ReportCase{"RemoveCannotReplace", Op::remove, F::cannot_replace, kRQ1, true, false},
        ReportCase{"RemoveMoved", Op::remove, F::moved,
                   "\n\rSorry, this question was changed or moved on another node meanwhile; nothing was "
                   "deleted.\n\rPress any key to continue.\n\r",
                   true, false},
        // A deletion that could not take question.dat, or make the file that
        // replaces it, changed nothing: the session goes on.
        ReportCase{"RemoveLocked", Op::remove, F::locked, kRQ1, true, false},
        ReportCase{"RemoveCannotOpen", Op::remove, F::cannot_open, kRQ1, true, false},
        ReportCase{"RemoveCannotCreate", Op::remove, F::cannot_create,
                   "Could not open file question.dat! Error Code KQ2", true, false},
        ReportCase{"RemoveCannotRead", Op::remove, F::cannot_read, "Could not read from file! Error Code KQ3",
                   true, false},
        ReportCase{"RemoveCannotWrite", Op::remove, F::cannot_write, "Could not write to file! Error Code KQ4",
                   true, true},
        ReportCase{"FindVoterLocked", Op::find_voter, F::locked, "", false, false},
        ReportCase{"FindVoterFull", Op::find_voter, F::full, "", false, false},
        ReportCase{"SettingsMissing", Op::settings, F::missing, "Cannot open Sysop.cfg file", true, false}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// One session takes all nine operations in turn and its output is taken once at the end, so text
// from any of them would show up.
TEST(FileReport, OkShowsNothing) {
    BoothUiSession session;
    for (Op op : {Op::count, Op::read, Op::pick, Op::rewrite, Op::append, Op::remove, Op::find_voter, Op::save_voter,
                  Op::settings})
        EXPECT_TRUE(booth_file_report(op, F::ok));
    EXPECT_EQ(session.take(), "");
    EXPECT_EQ(start_up.session_started, 1);
}

// Leaving with Q: the voter record that cannot be saved is told, and only Enter goes on.
TEST(FileReport, SaveVoterFailuresWaitForEnter) {
    struct Case { BoothFile status; const char* text; };
    // Failures to reach the file share one text, and failures to change the record share the
    // other.
    for (const Case c : {Case{F::missing, "Unable to access the user file.\n\r"},
                         Case{F::locked, "Unable to access the user file.\n\r"},
                         Case{F::cannot_open, "Unable to access the user file.\n\r"},
                         Case{F::cannot_write, "Unable to update your user record file.\n\r"},
                         Case{F::moved, "Unable to update your user record file.\n\r"}}) {
        BoothUiSession session;
        // Neither x nor y may end the wait; the carriage return does, and z stays queued. A wait
        // for any key would take x alone and leave three keys instead of one.
        session.type("xy\rz");
        EXPECT_FALSE(booth_file_report(Op::save_voter, c.status));
        // The transcript keeps colour changes as bracketed codes, so this also pins that the
        // prompt turns bright white after the error text.
        EXPECT_EQ(session.take_transcript(), std::string("[07]") + c.text + "[0F]Press [ENTER] to continue.\n\r");
        EXPECT_EQ(session.keys_left(), 1u) << c.text;
        EXPECT_EQ(start_up.session_started, 1);
    }
}

}  // namespace

namespace {

// Why the journal is not kept is for the sysop: a caller cannot change the door directory.
TEST(FileReport, JournalNoticeIsForTheSysopOnly) {
    struct Case { std::uint16_t security; bool shown; };
    // The levels lie below, at and above the sysop level of 200; the middle one pins that the
    // comparison includes the level itself.
    for (const Case c : {Case{50, false}, Case{200, true}, Case{255, true}}) {
        BoothUiSession session;
        settings.sysop_editor_security = 200;
        door_control.user_security = c.security;
        session.type("x");
        // `EACCES` is what yields the "Permission denied" in the expected text; the file name is
        // passed through as given.
        booth_file_notice_shown(BoothFileError{BoothFile::cannot_create, "question.jnl", EACCES});
        // Taken once before the branch, since both outcomes are checked against the same output.
        const std::string sent = session.take();
        if (c.shown) {
            EXPECT_EQ(sent, "\n\rNote for the sysop: question.jnl cannot be kept in the door directory "
                            "(Permission denied); votes are saved without it.\n\rPress any key to continue.\n\r");
            EXPECT_EQ(session.keys_left(), 0u);
        } else {
            EXPECT_EQ(sent, "");
            // The key is still queued: a caller who is shown nothing must not be held up by an
            // invisible wait.
            EXPECT_EQ(session.keys_left(), 1u);
        }
    }
}

}  // namespace
