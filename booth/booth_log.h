// The booth's lines in the door's log: votes, responses, questions created,
// edited and deleted, the reset, and every file failure with its file and the
// system's cause. They go through the runtime's text hook, so nothing is
// written unless the sysop keeps a log.
#pragma once

#include <cstdint>

#include "booth/store/store_support.h"

// The store operation a status came from: the same status reads differently after each.
enum class BoothFileOp : std::uint8_t {
    count,       // count_questions
    read,        // read_question
    pick,        // read_listed_question: the question the caller picked
    rewrite,     // rewrite_question
    append,      // append_question
    remove,      // remove_question
    find_voter,  // find_voter
    save_voter,  // save_voter
    settings,    // load_sysop_settings
};

// Logs one line formatted as by printf, the caller's name put first.
void booth_log_event(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs a store failure after op: the file, what went wrong and the system's text.
void booth_log_file_failure(BoothFileOp op, BoothFile status);
// The words for a store status in the log ("locked by another node").
const char* booth_file_status_words(BoothFile status);
