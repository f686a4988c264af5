// The booth's log lines, handed to the runtime's log text hook.
#include "booth/booth_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/kernel/log_events.h"
#include "door/ground/door_control.h"

namespace {

// What the store was doing when it failed.
const char* op_words(BoothFileOp op) {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new operation without words. A value outside the enum falls through to "working".
    switch (op) {
    case BoothFileOp::count: return "counting the questions";
    case BoothFileOp::read: return "reading a question";
    case BoothFileOp::pick: return "reading the question picked";
    case BoothFileOp::rewrite: return "saving a question";
    case BoothFileOp::append: return "adding a question";
    case BoothFileOp::remove: return "deleting a question";
    case BoothFileOp::find_voter: return "finding the caller's voter record";
    case BoothFileOp::save_voter: return "saving the caller's voter record";
    case BoothFileOp::settings: return "reading the booth's settings";
    }
    return "working";
}

}  // namespace

void booth_log_event(const char* format, ...) {
    // With no log kept, the return comes before any formatting, so callers may log freely without
    // checking the hook first.
    if (log_text_hook == nullptr) return;
    // The limit covers only the formatted part: vsnprintf cuts it to 255 characters, and the
    // caller's name is put in front afterwards in a string that grows as needed.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line(door_control.user_name, field_length(door_control.user_name));
    line += ' ';
    line += text;
    log_text(line.c_str());
}

const char* booth_file_status_words(BoothFile status) {
    // These words follow a file name in the log line, so each has to read on from it, as in "? is
    // full".
    switch (status) {
    case BoothFile::ok: return "ok";
    case BoothFile::missing: return "does not exist";
    case BoothFile::locked: return "locked by another node";
    case BoothFile::cannot_open: return "cannot be opened";
    case BoothFile::cannot_read: return "cannot be read";
    case BoothFile::cannot_create: return "cannot be created";
    case BoothFile::cannot_write: return "cannot be written";
    case BoothFile::cannot_replace: return "cannot be replaced";
    case BoothFile::no_record: return "holds no such record";
    case BoothFile::moved: return "was changed on another node meanwhile";
    case BoothFile::not_read: return "record was not read first";
    case BoothFile::full: return "is full";
    case BoothFile::closed: return "holds a closed question";
    }
    return "failed";
}

// The store noted the file and the error number where the failure happened.
void booth_log_file_failure(BoothFileOp op, BoothFile status) {
    if (log_text_hook == nullptr || status == BoothFile::ok) return;
    // A question file that does not exist yet is no failure when counting.
    if (status == BoothFile::missing && op == BoothFileOp::count) return;
    // A closed or full question is no file error: the dialogue logs its own words.
    if (status == BoothFile::closed || status == BoothFile::full) return;
    const BoothFileError& e = booth_file_error;
    const char* file = (e.status == status && e.file != nullptr && e.file[0] != '\0') ? e.file : "?";
    std::string line = "File error ";
    line += op_words(op);
    line += ": ";
    line += file;
    line += ' ';
    line += booth_file_status_words(status);
    if (e.status == status && e.error != 0) {
        line += " (";
        line += std::strerror(e.error);
        line += ')';
    }
    log_text(line.c_str());
}
