// The booth-data test session: see booth_data_session.h.
#include "tests/support/booth_data_session.h"

#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"

namespace {

std::uint64_t g_waits = 0;
void (*g_saved_wait)() = nullptr;

// One pause of the file waits: one idle step of the clock.
void idle_step() {
    ++g_waits;
    pc_idle(kPcTickMs);
}

}  // namespace

BoothDataSession::BoothDataSession() {
    saved_cwd_ = pc_getcwd();
    pc_chdir(dir_.path());
    g_waits = 0;
    g_saved_wait = booth_file_wait;
    booth_file_wait = idle_step;
    booth_file_error = BoothFileError{BoothFile::ok, "", 0};
    current_question = QuestionRecord{};
    current_voter = VoterRecord{};
    voter_number = 0;
    question_count = 0;
    question_file_reset();
}

BoothDataSession::~BoothDataSession() {
    booth_file_wait = g_saved_wait;
    pc_chdir(saved_cwd_);
}

std::uint64_t BoothDataSession::waits() const { return g_waits; }
