// The booth's texts for the store's failures, in one table, and the function
// that shows them.
#include "booth/file_errors.h"

#include <cstring>
#include <optional>

#include "booth/booth_log.h"
#include "booth/booth_state.h"
#include "door/kernel/log_events.h"
#include "door/ground/door_control.h"
#include "door/session/door_exit.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"

namespace {

enum class Wait : std::uint8_t { none, key, enter };

// One row: the text after op when it ends with status (every status of op
// when status is empty), the wait after it, and whether the session ends.
struct FileErrorText {
    BoothFileOp op;
    std::optional<BoothFile> status;
    const char* text;  // nullptr: nothing is shown
    Wait wait;
    bool fatal;
};

constexpr const char* kCannotFind =
    "\n\rWarning, Cannot Find Question File!\n\rPress any key to continue.\n\r";
constexpr const char* kGone =
    "\n\rSorry, this question was changed or removed on another node meanwhile; "
    "nothing was saved.\n\rPress any key to continue.\n\r";
constexpr const char* kPickedGone =
    "\n\rSorry, this question was removed or moved on another node meanwhile.\n\r"
    "Press any key to continue.\n\r";
constexpr const char* kMoved =
    "\n\rSorry, this question was changed or moved on another node meanwhile; "
    "nothing was deleted.\n\rPress any key to continue.\n\r";
constexpr const char* kFull =
    "Sorry, maximum number of responses for this question already reached\n\r"
    "\n\rPress any key to continue\n\r";
constexpr const char* kClosed =
    "\n\rSorry, this question has been closed; nothing was saved.\n\rPress any key to continue.\n\r";
constexpr const char* kRQ1 = "Internal error! Error Code RQ1";

using F = BoothFile;
using Op = BoothFileOp;

// The first row that matches is the one shown.
constexpr FileErrorText kTexts[] = {
    {Op::count, F::missing, nullptr, Wait::none, false},
    {Op::count, {}, kCannotFind, Wait::key, false},

    {Op::read, F::no_record, nullptr, Wait::none, false},
    {Op::read, F::cannot_read, nullptr, Wait::none, false},
    {Op::read, {}, kCannotFind, Wait::key, false},

    {Op::pick, F::no_record, kPickedGone, Wait::key, false},
    {Op::pick, F::moved, kPickedGone, Wait::key, false},
    {Op::pick, {}, kCannotFind, Wait::key, false},

    {Op::rewrite, F::no_record, kGone, Wait::key, false},
    {Op::rewrite, F::moved, kGone, Wait::key, false},
    {Op::rewrite, F::not_read, kGone, Wait::key, false},
    {Op::rewrite, F::full, kFull, Wait::key, false},
    {Op::rewrite, F::closed, kClosed, Wait::key, false},
    {Op::rewrite, {}, "Could not open file! Error Code UQ1", Wait::key, true},

    {Op::append, {}, "\n\rCant open file for output! Error Code: SQ1\n\r", Wait::key, true},

    // A deletion that could not take question.dat changed nothing: the session goes on.
    {Op::remove, F::missing, kRQ1, Wait::key, false},
    {Op::remove, F::locked, kRQ1, Wait::key, false},
    {Op::remove, F::cannot_open, kRQ1, Wait::key, false},
    {Op::remove, F::cannot_replace, kRQ1, Wait::key, false},
    {Op::remove, F::moved, kMoved, Wait::key, false},
    {Op::remove, F::cannot_read, "Could not read from file! Error Code KQ3", Wait::key, false},
    {Op::remove, F::cannot_create, "Could not open file question.dat! Error Code KQ2", Wait::key, false},
    {Op::remove, F::cannot_write, "Could not write to file! Error Code KQ4", Wait::key, true},
    {Op::remove, {}, "Could not open file question.old! Error Code KQ1", Wait::key, true},

    {Op::find_voter, {}, nullptr, Wait::none, false},

    {Op::save_voter, F::missing, "Unable to access the user file.\n\r", Wait::enter, false},
    {Op::save_voter, F::locked, "Unable to access the user file.\n\r", Wait::enter, false},
    {Op::save_voter, F::cannot_open, "Unable to access the user file.\n\r", Wait::enter, false},
    {Op::save_voter, {}, "Unable to update your user record file.\n\r", Wait::enter, false},

    {Op::settings, {}, "Cannot open Sysop.cfg file", Wait::key, false},
};

}  // namespace

bool booth_file_report(BoothFileOp op, BoothFile status) {
    if (status == BoothFile::ok) return true;
    // The caller sees a short text; the log keeps the real cause.
    booth_log_file_failure(op, status);
    for (const FileErrorText& row : kTexts) {
        if (row.op != op || (row.status && *row.status != status)) continue;
        if (row.text != nullptr) door_disp_str(row.text);
        if (row.wait == Wait::key) door_get_key(true);
        if (row.wait == Wait::enter) wait_for_enter();
        // A session that ends here does not save the caller's voter record.
        if (row.fatal) {
            log_exit_note = "file error";
            door_exit(1, false);
        }
        break;
    }
    return false;
}

// Callers cannot change the door directory's rights; the sysop can.
void booth_file_notice_shown(const BoothFileError& cause) {
    if (!booth_caller_is_sysop()) return;
    booth_print("\n\rNote for the sysop: %s cannot be kept in the door directory (%s); "
                "votes are saved without it.\n\rPress any key to continue.\n\r",
                cause.file, std::strerror(cause.error));
    door_get_key(true);
}

// Bright white prompt, then only Enter continues.
void wait_for_enter() {
    door_printf("`bright white`Press [ENTER] to continue.\n\r");
    door_get_answer("\n\r");
}
