// Fuzzes door.cfg with a custom drop file: the input is door.cfg, "\n====\n",
// then the custom drop file (saved as CUSTOM.DRP; seeds name it with
// CustomFileName). A whole local start-up runs on them, as -L -USERNAME would
// start it, so the reader's second pass and the deferred settings run too.
// The start-up is local so that no missing drop file ends the process.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <strings.h>

#include "door/local/console.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_process.h"
#include "tests/support/pc_tables.h"
#include "door/serial/serial_port.h"
#include "door/session/command_line.h"
#include "door/session/config_file.h"
#include "door/ground/door_control.h"
#include "door/session/drop_file.h"
#include "door/session/startup.h"
#include "door/term/input.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/dropfile_fixture.h"
#include "tests/support/manual_clock.h"

namespace {

int no_atexit(void (*)()) { return 0; }

// door.cfg with every "DoorDir" (in any case, anywhere: the reader also
// starts a line inside one longer than it reads at once) replaced by a line of
// its own naming "sub", which exists, and the rest of that line dropped: a door
// directory that cannot be entered stops the start-up, ending the process.
std::string with_usable_door_dir(std::string_view text) {
    constexpr std::string_view kKeyword = "DoorDir";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= kKeyword.size() &&
            strncasecmp(text.data() + i, kKeyword.data(), kKeyword.size()) == 0) {
            out.append("\nDoorDir sub\n");
            std::size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

template <std::size_t N>
void check_terminated(const char (&field)[N]) {
    if (std::memchr(field, '\0', N) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_guard_files();
    fuzz_clean_dir();
    ManualClock clock(1'704'283'200);
    dropfile_reset_state();
    status_line_function = nullptr;
    select_personality_hook = nullptr;
    config_deferred = ConfigDeferred{};
    command_line_config_name[0] = '\0';
    pc_process_calls.atexit = no_atexit;

    auto parts = fuzz_split(data, size, 2);
    fuzz_write("door.cfg", with_usable_door_dir(parts[0]));
    std::filesystem::create_directory(fuzz_dir() + "/sub");
    fuzz_write("CUSTOM.DRP", parts[1]);

    const char* argv[] = {"votaria", "-L", "-USERNAME", "Test", "Caller", nullptr};
    door_parse_command_line(5, const_cast<char**>(argv));
    door_control.config_file_hook = door_read_config;
    door_init();

    const DoorControl& dc = door_control;
    check_terminated(dc.user_name);
    check_terminated(dc.user_handle);
    check_terminated(dc.user_location);
    check_terminated(dc.sysop_name);
    check_terminated(dc.system_name);
    check_terminated(dc.log_file_name);
    check_terminated(dc.swapping_dir);
    check_terminated(dc.serial_device);

    // Tear the session down by hand (door_exit would end the process).
    if (dc.serial_port != nullptr) {
        serial_close(dc.serial_port);
        serial_destroy(dc.serial_port);
        door_control.serial_port = nullptr;
    }
    if (start_up.session_started) console_shutdown();
    if (door_input_queue != nullptr) {
        event_queue_destroy(door_input_queue);
        door_input_queue = nullptr;
    }
    config_return_to_start_directory();
    kept_lines_release();
    start_up.session_started = 0;
    startup_reset_state();
    fuzz_clean_dir();
    return 0;
}
