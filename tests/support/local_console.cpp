// The local room's console fixture (see local_console.h).
#include "tests/support/local_console.h"

#include "door/kernel/kernel.h"
#include "door/local/console.h"
#include "door/local/status_line.h"
#include "door/ground/door_control.h"
#include "door/session/startup.h"
#include "door/term/input.h"

// Lets tests queue keys, run console code and read the resulting screen cells, while the fake
// kernel and exit only record their calls. The records are static because the fakes are plain
// functions without a test object. SetUp installs the fakes and fills the control record before it
// starts the console, then creates the input queue; TearDown removes the queue before it shuts the
// console down.
int LocalConsoleTest::kernel_runs = 0;
std::vector<LocalConsoleTest::Exit> LocalConsoleTest::exits;
bool LocalConsoleTest::input_starved = false;

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// These live at file scope because the control record is given c_str() pointers into them;
// changing a string afterwards can leave its pointer stale.
std::string g_status_node;
std::string g_security_time;
std::string g_help;
std::string g_program_name;

// An 80-column line with text placed at 1-based columns.
std::string line_with(std::initializer_list<std::pair<int, const char*>> parts) {
    std::string line(80, ' ');
    // Column 18 becomes index 17, and replacing as many characters as the text has keeps the line
    // at 80. A text running past column 80 would make it longer.
    for (const auto& [column, text] : parts) line.replace(static_cast<std::size_t>(column - 1), std::string(text).size(), text);
    return line;
}

// The kernel fake: counts runs; an empty queue gets an Enter so no read waits forever.
void fake_kernel() {
    ++LocalConsoleTest::kernel_runs;
    if (door_input_queue != nullptr && !event_queue_pending(door_input_queue)) {
        LocalConsoleTest::input_starved = true;
        InputEvent enter{0, 0, 13};
        event_queue_put(door_input_queue, &enter);
    }
}

void fake_exit(std::uint8_t errorlevel, bool hang_up) { LocalConsoleTest::exits.push_back({errorlevel, hang_up}); }
void fake_start() {}

}  // namespace

void LocalConsoleTest::SetUp() {
    // Set before console_init, so a terminal check made there already gets the answer no.
    pc_sys.isatty = [](int) { return 0; };
    term_services.run_kernel = fake_kernel;
    term_services.start_session = fake_start;
    status_line_services = StatusLineServices{
        .run_kernel = fake_kernel, .exit = fake_exit, .request_refresh = kernel_request_status_refresh};
    kernel_runs = 0;
    exits.clear();
    input_starved = false;

    door_control = DoorControl{};
    DoorControl& dc = door_control;
    // 69 blanks and the 11 characters of the label fill exactly 80 columns, with the bracket in
    // column 70.
    g_status_node = std::string(69, ' ') + "[Node:     ";
    g_security_time = line_with({{1, "Security:"}, {18, "Time:"}, {70, "[F9]=Help"}});
    g_help = "  Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS            ";
    g_program_name = line_with({{1, "Votaria test title line"}});
    dc.text_status_node = g_status_node.c_str();
    dc.text_status_caller = "%s of %s at %lu BPS";
    dc.text_status_security_time = g_security_time.c_str();
    dc.text_status_sysop_next = "[SN] ";
    dc.text_status_minutes = "%d mins   ";
    dc.text_status_keyboard_off = "[Keyboard]";
    dc.text_status_want_chat = "[Want-Chat]";
    dc.text_status_help = g_help.c_str();
    dc.program_name_text = g_program_name.c_str();
    for (int i = 0; i < 12; ++i) dc.month_names[i] = kMonths[i];
    dc.user_keyboard_on = 1;
    dc.page_setting = 2;
    dc.paging_start = 480;
    dc.paging_end = 1320;
    dc.node_number = 1;
    personality_selected = 0;
    current_personality = 255;
    status_line_function = nullptr;
    select_personality_hook = nullptr;

    // A failure leaves SetUp at once and the test body is skipped, so no test runs on a console
    // that did not start.
    ASSERT_EQ(console_init(), kConsoleOk);
    console_clear_window();
    event_queue_create(&door_input_queue, 128);
}

void LocalConsoleTest::TearDown() {
    event_queue_destroy(door_input_queue);
    // fake_kernel checks for null before it looks into the queue.
    door_input_queue = nullptr;
    console_shutdown();
    door_control.silent_mode = 0;
}

std::string LocalConsoleTest::row_text(int row, int from, int to) {
    std::string text;
    for (int column = from; column <= to; ++column) text += static_cast<char>(char_at(column, row));
    return text;
}

std::uint8_t LocalConsoleTest::attribute_at(int column, int row) {
    // Cells lie row by row, 80 to a row, two bytes each with the character first. Column 3 of row
    // 2 is cell 82, so its character is byte 164 and its attribute byte 165. Positions are not
    // checked.
    return console_cells()[((row - 1) * 80 + (column - 1)) * 2 + 1];
}

std::uint8_t LocalConsoleTest::char_at(int column, int row) {
    return console_cells()[((row - 1) * 80 + (column - 1)) * 2];
}

bool LocalConsoleTest::row_attribute_is(int row, std::uint8_t attribute, int from, int to) {
    // An empty range, with from greater than to, counts as a match.
    for (int column = from; column <= to; ++column) {
        if (attribute_at(column, row) != attribute) return false;
    }
    return true;
}

void LocalConsoleTest::queue_keys(const std::string& keys) {
    for (char ch : keys) {
        InputEvent event{0, 0, static_cast<std::uint8_t>(ch)};
        event_queue_put(door_input_queue, &event);
    }
}
