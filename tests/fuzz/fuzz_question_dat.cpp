// Fuzzes question.dat (and a left-over update journal) as another version or
// node may have left them: the input is question.dat, optionally followed by
// "\n====\n" and question.jnl. Every record is read and shown as the results
// screen, the topic list is paged through, and the caller votes on the first
// question, so the merge onto the record on disk runs on damaged records too.
// A file-operation failure ends the session through question_file_exit, which
// returns here (exit_returns).
#include <cstddef>
#include <cstdint>
#include <string>

#include "booth/booth.h"
#include "booth/question_file.h"
#include "booth/results.h"
#include "booth/voting.h"
#include "door/session/door_exit.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int g_exits = 0;
void record_exit(std::uint8_t, bool) { ++g_exits; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzSession session;
    g_exits = 0;
    question_file_exit = record_exit;
    auto parts = fuzz_split(data, size, 2);
    fuzz_write("question.dat", parts[0]);
    if (!parts[1].empty()) fuzz_write("question.jnl", parts[1]);
    voter_number = 3;

    question_count = count_questions();
    const std::int16_t shown = question_count < 8 ? question_count : 8;
    for (std::int16_t n = 1; n <= shown; ++n) {
        read_question(n);
        caller_choice();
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
            rewrite_question(1);
        }
    }
    // Whatever was read, the file still holds whole records plus what was there.
    const std::string after = fuzz_read("question.dat");
    if (after.size() < (parts[0].size() / kQuestionRecordSize) * kQuestionRecordSize) __builtin_trap();
    question_file_exit = door_exit;
    return 0;
}
