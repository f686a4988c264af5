// Fuzzes question.dat (and a left-over update journal) as another version or
// node may have left them: the input is question.dat, optionally followed by
// "\n====\n" and question.jnl. Every record is read and shown as the results
// screen, the topic list is paged through, and the caller votes on the first
// question, so the merge onto the record on disk runs on damaged records too.
// A fatal file error ends the session through door_exit, which returns here
// (exit_returns).
#include <cstddef>
#include <cstdint>
#include <string>

#include "booth/booth.h"
#include "booth/store/question_file.h"
#include "booth/store/question_flags.h"
#include "booth/file_errors.h"
#include "booth/results.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzSession session;
    auto parts = fuzz_split(data, size, 2);
    fuzz_write("question.dat", parts[0]);
    if (!parts[1].empty()) fuzz_write("question.jnl", parts[1]);
    voter_number = 3;

    booth_file_report(BoothFileOp::count, count_questions(&question_count));
    const std::int16_t shown = question_count < 8 ? question_count : 8;
    for (std::int16_t n = 1; n <= shown; ++n) {
        booth_file_report(BoothFileOp::read, read_question(n));
        caller_choice();
        question_flags_of(current_question);
        booth_show_results(n);
    }
    booth_topic_list();
    if (question_count >= 1) {
        read_question(1);
        const std::int16_t count = current_question.response_count;
        if (count >= 1) {
            current_question.voter_choice[voter_number] = count;
            current_question.vote_count[count]++;
            current_question.total_votes++;
            booth_file_report(BoothFileOp::rewrite, rewrite_question(1));
        }
    }
    // Whatever was read, the file still holds whole records plus what was there.
    const std::string after = fuzz_read("question.dat");
    if (after.size() < (parts[0].size() / kQuestionRecordSize) * kQuestionRecordSize) __builtin_trap();
    return 0;
}
