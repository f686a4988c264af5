// The booth-data test session: see booth_data_session.h.
#include "tests/support/booth_data_session.h"

#include <cstring>

#include "booth/booth.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/session/door_control.h"
#include "door/term/input.h"

namespace {

std::string g_output;
int g_exits = 0;
std::uint8_t g_errorlevel = 0;
std::uint64_t g_waits = 0;
void (*g_saved_exit)(std::uint8_t, bool) = nullptr;
void (*g_saved_wait)() = nullptr;
EventQueue* g_saved_queue = nullptr;
EventQueue* g_queue = nullptr;
std::uint32_t g_saved_baud = 0;

// Stands in for services a test does without.
void no_op() {}
// Keeps what would go to the caller.
void capture_block(const std::uint8_t* bytes, std::uint16_t length) {
    g_output.append(reinterpret_cast<const char*>(bytes), length);
}
void capture_byte(std::uint8_t byte) { g_output.push_back(static_cast<char>(byte)); }
// The transmit buffer is always empty.
bool nothing_pending() { return false; }
// Records a session end instead of ending the process.
void record_exit(std::uint8_t errorlevel, bool) {
    ++g_exits;
    g_errorlevel = errorlevel;
}
// One pause of the file waits: one idle step of the clock.
void idle_step() {
    ++g_waits;
    pc_idle(55);
}

}  // namespace

BoothDataSession::BoothDataSession() {
    saved_cwd_ = pc_getcwd();
    pc_chdir(dir_.path());
    g_output.clear();
    g_exits = 0;
    g_errorlevel = 0;
    g_waits = 0;
    term_services.start_session = no_op;
    term_services.run_kernel = no_op;
    term_services.send_block = capture_block;
    term_services.send = capture_byte;
    term_services.output_pending = nothing_pending;
    term_services.purge_output = no_op;
    term_services.purge_input = no_op;
    g_saved_baud = door_control.baud_rate;
    door_control.baud_rate = 38400;
    g_saved_exit = question_file_exit;
    question_file_exit = record_exit;
    g_saved_wait = booth_file_wait;
    booth_file_wait = idle_step;
    // No queue until keys are fed: a wait for any key then returns at once.
    g_saved_queue = door_input_queue;
    door_input_queue = nullptr;
    current_question = QuestionRecord{};
    current_voter = VoterRecord{};
    voter_number = 0;
    question_count = 0;
    forget_seen_questions();
}

BoothDataSession::~BoothDataSession() {
    door_input_queue = g_saved_queue;
    event_queue_destroy(g_queue);
    g_queue = nullptr;
    booth_file_wait = g_saved_wait;
    question_file_exit = g_saved_exit;
    door_control.baud_rate = g_saved_baud;
    pc_chdir(saved_cwd_);
}

const std::string& BoothDataSession::output() const { return g_output; }
void BoothDataSession::clear_output() { g_output.clear(); }
void BoothDataSession::keys(std::string_view text) {
    if (g_queue == nullptr) event_queue_create(&g_queue, 128);
    door_input_queue = g_queue;
    for (char c : text) queue_key(static_cast<std::uint8_t>(c), false);
}
int BoothDataSession::exits() const { return g_exits; }
std::uint8_t BoothDataSession::last_errorlevel() const { return g_errorlevel; }
std::uint64_t BoothDataSession::waits() const { return g_waits; }
