// Fuzzes one text drop-file format (FUZZ_DROP_FORMAT, a drop-file table index):
// the input is written under the format's own name in a private directory, read
// through the real reader, and the rewrite the door would leave for the BBS is
// built and written back (the reader must leave door_control safe to use).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "door/ground/door_control.h"
#include "door/session/drop_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/dropfile_fixture.h"

namespace {

// A file that reads as a drop file is text up to its Ctrl-Z: no NUL byte and
// no line longer than kDropFileLongestLine (CR LF counts as one line end).
bool is_text(std::string_view bytes) {
    std::size_t line = 0;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
        if (bytes[i] == '\0') return false;
        if (bytes[i] == '\n') {
            line = 0;
        } else if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') &&
                   ++line > kDropFileLongestLine) {
            return false;
        }
    }
    return true;
}

// Every text field of the record must stay terminated inside its array.
template <std::size_t N>
void check_terminated(const char (&field)[N]) {
    if (std::memchr(field, '\0', N) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_guard_files();
    fuzz_clean_dir();
    dropfile_reset_state();
    drop_file_set_node_name(1);
    const int index = FUZZ_DROP_FORMAT;
    const char* name = index == kDropDorinfo1 ? "DORINFO1.DEF" : drop_file_table_names[index];
    std::string path = fuzz_write(name, std::string_view(reinterpret_cast<const char*>(data), size));
    drop_file_full_path = path;
    drop_file_dir = fuzz_dir();

    if (drop_file_read_as(path, index)) {
        if (!is_text(std::string_view(reinterpret_cast<const char*>(data), size))) __builtin_trap();
        const DoorControl& dc = door_control;
        check_terminated(dc.user_name);
        check_terminated(dc.user_location);
        check_terminated(dc.user_handle);
        check_terminated(dc.sysop_name);
        check_terminated(dc.system_name);
        check_terminated(dc.user_password);
        check_terminated(dc.user_data_phone);
        check_terminated(dc.user_home_phone);
        check_terminated(dc.user_last_call_date);
        check_terminated(dc.user_birthday);
        std::string rewrite;
        drop_file_build_rewrite(rewrite);
        drop_file_rewrite();
    }
    kept_lines_release();
    return 0;
}
