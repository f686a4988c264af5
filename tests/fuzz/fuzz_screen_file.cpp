// Fuzzes the screen-file display: the first byte picks the caller's terminal
// (ANSI or AVATAR), page pausing and the screen length; the rest is the file,
// sent to the caller and drawn on the local console by our renderer. The
// renderer is also fed the bytes directly in pieces of fuzzer-chosen length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/local/console.h"
#include "door/ground/door_control.h"
#include "door/term/screen_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzSession session;
    const std::uint8_t mode = data[0];
    std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    door_control.user_avatar = (mode & 0x01) ? 1 : 0;
    door_control.user_ansi = (mode & 0x02) ? 0 : 1;
    if (door_control.user_avatar) door_control.user_ansi = (mode & 0x02) ? 1 : 0;
    door_control.user_page_pausing = (mode & 0x04) ? 1 : 0;
    door_control.user_screen_length = static_cast<std::uint16_t>((mode >> 3) & 0x1f);
    fuzz_write("SCREEN.ANS", file);
    // Keys for the page prompt: the last bytes of the file double as the caller's.
    session.keys(file.substr(file.size() > 8 ? file.size() - 8 : 0));
    door_send_file("SCREEN.ANS");

    render_local_reset();
    std::size_t at = 0;
    std::size_t piece = (mode % 7) + 1;
    while (at < file.size()) {
        std::size_t n = file.size() - at < piece ? file.size() - at : piece;
        render_local_line(file.data() + at, n);
        at += n;
    }
    // The cursor must still be on the screen.
    ConsoleInfo info{};
    console_get_info(&info);
    if (info.cursor_column < 1 || info.cursor_row < 1 ||
        info.window_left + info.cursor_column - 1 > kConsoleColumns ||
        info.window_top + info.cursor_row - 1 > kConsoleRows)
        __builtin_trap();
    return 0;
}
