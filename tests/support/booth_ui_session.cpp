// The fake remote session of the booth's dialogue tests (see booth_ui_session.h).
#include "tests/support/booth_ui_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "booth/booth.h"
#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "door/session/startup.h"
#include "door/term/input.h"

namespace {

BoothUiSession* g_active = nullptr;
std::string* g_sent = nullptr;
std::uint64_t g_idle_without_keys = 0;
std::function<void()> g_when_waiting;

// Idle steps with an empty queue after which a dialogue counts as stuck.
constexpr std::uint64_t kStuckIdleSteps = 5000;

constexpr const char* kColourWords[12] = {"BLACK", "BLUE",  "GREEN", "CYAN",  "RED",    "MAGENTA",
                                          "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};
// PC colour number to ANSI colour number (the mapping is its own inverse).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Stands in for the start-up, kernel and purge services.
void no_service() {}
// Keeps a block the door sends to the caller.
void capture_block(const std::uint8_t* bytes, std::uint16_t length) {
    if (g_sent) g_sent->append(reinterpret_cast<const char*>(bytes), length);
}
// Keeps one byte the door sends to the caller.
void capture_byte(std::uint8_t byte) {
    if (g_sent) g_sent->push_back(static_cast<char>(byte));
}
// Nothing ever waits in the fake transmit buffer.
bool nothing_pending() { return false; }

// Ends the test program when the door waits for a key nobody will type.
void stuck_guard(void*) {
    if (door_input_queue && event_queue_pending(door_input_queue)) {
        g_idle_without_keys = 0;
        return;
    }
    if (g_when_waiting) {
        const std::function<void()> action = std::move(g_when_waiting);
        g_when_waiting = nullptr;
        action();
        g_idle_without_keys = 0;
        return;
    }
    if (++g_idle_without_keys < kStuckIdleSteps) return;
    std::fprintf(stderr, "\nbooth_ui_session: the door waits for a key the test never typed.\nSent so far:\n%s\n",
                 g_sent ? BoothUiSession::transcript(*g_sent).c_str() : "");
    std::abort();
}

// Copies text into a fixed field, cutting it so a terminator fits.
void set_text(char* field, std::size_t size, std::string_view text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

}  // namespace

// Sets up a running remote session with the booth state at its start values.
BoothUiSession::BoothUiSession() {
    saved_cwd_ = pc_getcwd();
    pc_chdir(dir_.path());
    g_active = this;
    g_sent = &sent_;
    g_idle_without_keys = 0;

    std::memset(&door_control, 0, sizeof door_control);
    startup_reset_state();
    start_up.session_started = 1;
    term_services.start_session = no_service;
    term_services.run_kernel = no_service;
    term_services.send_block = capture_block;
    term_services.send = capture_byte;
    term_services.output_pending = nothing_pending;
    term_services.purge_output = no_service;
    term_services.purge_input = no_service;

    door_control.baud_rate = 38400;
    start_up.saved_baud_rate = 38400;
    door_control.user_keyboard_on = 1;
    door_control.user_ansi = 1;
    door_control.current_attribute = -1;
    door_control.colour_code_char = '`';
    door_control.exit_returns = 1;
    door_control.silent_mode = 1;
    door_control.drop_file_type = 100;
    door_control.user_security = 10;
    door_control.user_time_left = 60;
    for (int i = 0; i < 12; ++i) set_text(door_control.colour_names[i], sizeof door_control.colour_names[i], kColourWords[i]);
    set_text(door_control.user_name, sizeof door_control.user_name, "Jane Doe");
    set_text(door_control.user_handle, sizeof door_control.user_handle, "Jd");
    event_queue_create(&door_input_queue, 128);

    question_count = 0;
    std::memset(display_name, 0, sizeof display_name);
    voter_number = 0;
    std::memset(&current_question, 0, sizeof current_question);
    std::memset(&current_voter, 0, sizeof current_voter);
    settings = SysopSettings{};
    question_file_reset();

    clock_.on_idle(stuck_guard, nullptr);
}

// Closes the fake session and goes back to the previous directory.
BoothUiSession::~BoothUiSession() {
    clock_.on_idle(nullptr, nullptr);
    g_when_waiting = nullptr;
    if (door_input_queue) event_queue_destroy(door_input_queue);
    door_input_queue = nullptr;
    start_up.session_started = 0;
    startup_reset_state();
    g_sent = nullptr;
    g_active = nullptr;
    pc_chdir(saved_cwd_);
}

// Keeps the action for the first wait with an empty queue.
void BoothUiSession::when_waiting(std::function<void()> action) { g_when_waiting = std::move(action); }

// Puts the keys into the input queue as the caller's.
void BoothUiSession::type(std::string_view keys) {
    for (char key : keys) queue_key(static_cast<std::uint8_t>(key), true);
}

// Counts the events still in the queue.
std::size_t BoothUiSession::keys_left() const {
    if (!door_input_queue) return 0;
    const EventQueue& q = *door_input_queue;
    return (q.head + q.capacity - q.tail) % q.capacity;
}

// Hands over the captured bytes and starts a new capture.
std::string BoothUiSession::take() {
    std::string out;
    out.swap(sent_);
    return out;
}

std::string BoothUiSession::take_transcript() { return transcript(take()); }

// Decodes SGR, cursor and clear codes into the readable form.
std::string BoothUiSession::transcript(std::string_view bytes) {
    std::string out;
    int attribute = 0x07;
    int tagged = -1;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x0C) {
            out += "{CLS}";
            ++i;
            continue;
        }
        if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t j = i + 2;
            std::vector<int> params{0};
            bool any = false;
            while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
                if (bytes[j] == ';') {
                    params.push_back(0);
                } else {
                    params.back() = params.back() * 10 + (bytes[j] - '0');
                    any = true;
                }
                ++j;
            }
            const char final_byte = j < bytes.size() ? bytes[j] : '\0';
            if (final_byte == 'm') {
                for (int p : params) {
                    if (p == 0) attribute = 0x07;
                    else if (p == 1) attribute |= 0x08;
                    else if (p == 5) attribute |= 0x80;
                    else if (p >= 30 && p <= 37) attribute = (attribute & ~0x07) | kPcToAnsi[p - 30];
                    else if (p >= 40 && p <= 47) attribute = (attribute & ~0x70) | (kPcToAnsi[p - 40] << 4);
                }
            } else if (final_byte == 'H' && any && params.size() == 2) {
                out += "{" + std::to_string(params[0]) + "," + std::to_string(params[1]) + "}";
            } else {
                out += "{ESC[" + std::string(bytes.substr(i + 2, j - i - 2)) + final_byte + "}";
            }
            i = j + 1;
            continue;
        }
        if (attribute != tagged) {
            char tag[8];
            std::snprintf(tag, sizeof tag, "[%02X]", attribute);
            out += tag;
            tagged = attribute;
        }
        out.push_back(static_cast<char>(c));
        ++i;
    }
    return out;
}

// Builds the full or short SGR form of an attribute change.
std::string BoothUiSession::sgr(int from, int to) {
    std::vector<int> params;
    const bool full = from < 0 || ((from & 0x80) && !(to & 0x80)) || ((from & 0x08) && !(to & 0x08));
    if (full) {
        params.push_back(0);
        if (to & 0x80) params.push_back(5);
        if (to & 0x08) params.push_back(1);
        params.push_back(30 + kPcToAnsi[to & 7]);
        params.push_back(40 + kPcToAnsi[(to >> 4) & 7]);
    } else {
        if ((from ^ to) & 0x80) params.push_back(5);
        if ((from ^ to) & 0x08) params.push_back(1);
        if ((from ^ to) & 0x07) params.push_back(30 + kPcToAnsi[to & 7]);
        if ((from ^ to) & 0x70) params.push_back(40 + kPcToAnsi[(to >> 4) & 7]);
    }
    if (params.empty()) return "";
    std::string out = "\x1b[";
    for (std::size_t k = 0; k < params.size(); ++k) {
        if (k) out += ";";
        out += std::to_string(params[k]);
    }
    return out + "m";
}

// Encodes the records into a new question.dat.
void BoothUiSession::write_questions(const QuestionRecord* records, std::size_t count) {
    std::string bytes(count * kQuestionRecordSize, '\0');
    for (std::size_t k = 0; k < count; ++k) {
        encode_question(records[k], reinterpret_cast<std::uint8_t*>(bytes.data() + k * kQuestionRecordSize));
    }
    dir_.write("question.dat", bytes);
}

// Decodes record n of question.dat (all zero when missing).
QuestionRecord BoothUiSession::stored_question(std::size_t n) const {
    QuestionRecord record{};
    const std::string bytes = dir_.read("question.dat");
    if (n >= 1 && n * kQuestionRecordSize <= bytes.size()) {
        decode_question(reinterpret_cast<const std::uint8_t*>(bytes.data() + (n - 1) * kQuestionRecordSize), record);
    }
    return record;
}

// Counts the whole records of question.dat.
std::size_t BoothUiSession::stored_question_count() const {
    return dir_.read("question.dat").size() / kQuestionRecordSize;
}

// Fills the texts and the response count of an otherwise zero record.
QuestionRecord make_question(std::string_view summary, std::string_view question,
                             std::initializer_list<std::string_view> responses, std::string_view author) {
    QuestionRecord record{};
    set_text(record.summary, sizeof record.summary, summary);
    set_text(record.question_text, sizeof record.question_text, question);
    set_text(record.author, sizeof record.author, author);
    std::int16_t i = 0;
    for (std::string_view response : responses) {
        ++i;
        set_text(record.response_text[i], sizeof record.response_text[i], response);
    }
    record.response_count = i;
    return record;
}

// Counts the non-overlapping occurrences of part.
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    if (part.empty()) return 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}
