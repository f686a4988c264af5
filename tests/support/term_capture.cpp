// The terminal test bench (see term_capture.h).
#include "tests/support/term_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/local/console.h"
#include "door/term/input.h"
#include "door/term/output.h"

namespace {
// The bench the static fakes work on, since they take no context argument. Only one bench may
// exist at a time: a second would take over the pointer, and its destructor would leave it null.
TermCapture* g_bench = nullptr;
constexpr const char* kColourWords[12] = {"BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA",
                                          "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};
}  // namespace

// The control record is copied in the initialiser list, before the body overwrites its fields, so
// the destructor can put back the values from before the test.
TermCapture::TermCapture() : saved_control_(std::make_unique<DoorControl>(door_control)) {
    g_bench = this;
    term_services = TermServices{.start_session = fake_start_session,
                                 .run_kernel = fake_run_kernel,
                                 .send_block = fake_send_block,
                                 .send = fake_send,
                                 .output_pending = fake_output_pending,
                                 .purge_output = fake_purge_output,
                                 .purge_input = fake_purge_input,
                                 .next_deadline = nullptr};
    door_control.baud_rate = 0;
    door_control.serial_port = nullptr;
    door_control.silent_mode = 1;
    door_control.user_ansi = 1;
    door_control.user_avatar = 0;
    door_control.user_rip = 0;
    door_control.user_keyboard_on = 1;
    door_control.current_attribute = -1;
    door_control.error_code = 0;
    door_control.colour_code_char = '`';
    for (int i = 0; i < 12; ++i) set_field(door_control.colour_names[i], kColourWords[i]);
    door_control.text_continue_prompt = "Continue? [Y/n/=]";
    door_control.continue_keys[0] = 'y';
    door_control.continue_keys[1] = 'n';
    door_control.continue_keys[2] = '=';
    door_control.page_prompt_colour = 0x0F;
    door_control.user_screen_length = 24;
    door_control.user_page_pausing = 1;
    console_init();
    kernel_interval = DoorTimer{0xFFFFFFFFu, 0};
    // Whatever queue was installed before is set aside, not destroyed; the bench then works on one
    // of its own.
    saved_queue_ = door_input_queue;
    event_queue_create(&door_input_queue, 128);
    pause_request = 0;
}

// The bench's own queue must be destroyed before the saved pointer returns, or the wrong queue
// would be freed.
TermCapture::~TermCapture() {
    event_queue_destroy(door_input_queue);
    door_input_queue = saved_queue_;
    console_shutdown();
    door_control = *saved_control_;
    kernel_interval = DoorTimer{0xFFFFFFFFu, 0};
    pause_request = 0;
    g_bench = nullptr;
}

// Only the speed changes. The serial port stays null, as sent bytes reach the bench through the
// fake services.
void TermCapture::set_remote(bool remote) { door_control.baud_rate = remote ? 38400 : 0; }

// Nothing is delivered here; the keys wait in order for kernel runs, so typing "yn" takes two runs
// to arrive.
void TermCapture::type(std::string_view keys, bool remote) {
    for (char c : keys) keys_.emplace_back(static_cast<std::uint8_t>(c), remote);
}

// The swap leaves the capture empty, so the next call returns only what was sent in between.
std::string TermCapture::take() {
    std::string out;
    out.swap(line_);
    return out;
}

// Cells are stored row by row, two bytes each, character first. Column 3 of row 1 is at index 4,
// with its attribute at 5. Coordinates are not checked, so callers must stay on the screen.
std::uint8_t TermCapture::char_at(int column, int row) const {
    return console_cells()[((row - 1) * kConsoleColumns + (column - 1)) * 2];
}

std::uint8_t TermCapture::attr_at(int column, int row) const {
    return console_cells()[((row - 1) * kConsoleColumns + (column - 1)) * 2 + 1];
}

// An all-blank row gives an empty string. Leading and inner spaces stay, so positions in the text
// still match columns, offset by one.
std::string TermCapture::row_text(int row) const {
    std::string text;
    for (int column = 1; column <= kConsoleColumns; ++column) text += static_cast<char>(char_at(column, row));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The console reports the cursor relative to its window, and both values count from 1, hence the
// subtraction: window left 5 and cursor column 3 give screen column 7.
int TermCapture::cursor_column() const {
    ConsoleInfo info{};
    console_get_info(&info);
    return info.window_left + info.cursor_column - 1;
}

int TermCapture::cursor_row() const {
    ConsoleInfo info{};
    console_get_info(&info);
    return info.window_top + info.cursor_row - 1;
}

void TermCapture::fake_start_session() {}

void TermCapture::fake_run_kernel() {
    TermCapture& bench = *g_bench;
    // A test that waits for a key it never scripted would otherwise never end.
    if (++bench.kernel_runs > 1'000'000) {
        std::fprintf(stderr, "TermCapture: waited for a key that was never typed\n");
        // The endless wait is in a loop of the code under test, which would simply call again if
        // this returned, so the whole process is stopped.
        std::abort();
    }
    if (!bench.keys_.empty()) {
        // The pair is copied out, so the key remains valid after the pop.
        auto [key, remote] = bench.keys_.front();
        bench.keys_.pop_front();
        queue_key(key, remote);
    }
    // Runs after delivery, so the hook can look at the key's arrival or script another for the
    // next run.
    if (bench.on_kernel) bench.on_kernel(bench);
    timer_start(&kernel_interval, 250);
}

// Appends by length, so zero bytes are captured too. A block counts as one send whatever its size:
// five bytes here add 1, while five through fake_send add 5.
void TermCapture::fake_send_block(const std::uint8_t* bytes, std::uint16_t length) {
    ++g_bench->sends;
    g_bench->line_.append(reinterpret_cast<const char*>(bytes), length);
}

void TermCapture::fake_send(std::uint8_t byte) {
    ++g_bench->sends;
    g_bench->line_.push_back(static_cast<char>(byte));
}

bool TermCapture::fake_output_pending() { return g_bench->pending; }
// The purges are only counted: captured output and keys not yet delivered stay as they were.
void TermCapture::fake_purge_output() { ++g_bench->purge_output_calls; }
void TermCapture::fake_purge_input() { ++g_bench->purge_input_calls; }
