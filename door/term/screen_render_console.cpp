// The local console as a sink of the screen-file renderer.
#include "door/term/screen_render_console.h"

#include <algorithm>
#include <array>

#include "door/local/console.h"
#include "door/ground/door_control.h"

namespace {

// The caller's terminal ends in the colour the file last set, so the door's
// later colour changes are computed from it.
void sink_attribute(std::uint8_t attribute) {
    door_control.current_attribute = attribute;
    console_set_attribute(attribute);
}

// The console refuses a rectangle that leaves its window, so a bad copy changes nothing.
void sink_move_area(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                    std::uint8_t dest_left, std::uint8_t dest_top) {
    console_move_rect(left, top, right, bottom, dest_left, dest_top);
}

// Written row by row with scrolling off, so a fill that reaches the window's
// last cell does not scroll it; the cursor is put back afterwards.
void sink_fill(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom, std::uint8_t ch) {
    ConsoleInfo info{};
    console_get_info(&info);
    std::array<char, kConsoleColumns> run;
    run.fill(static_cast<char>(ch));
    const auto width = static_cast<std::size_t>(std::clamp(right - left + 1, 0, kConsoleColumns));
    console_set_scroll(0);
    for (int row = top; row <= bottom; ++row) {
        console_goto(left, static_cast<std::uint8_t>(row));
        console_write(run.data(), width);
    }
    console_set_scroll(1);
    console_goto(info.cursor_column, info.cursor_row);
}

// The console reports a window-relative cursor, as the renderer counts.
RenderPlace sink_where() {
    ConsoleInfo info{};
    console_get_info(&info);
    return RenderPlace{info.cursor_column, info.cursor_row,
                       static_cast<std::uint8_t>(info.window_right - info.window_left + 1),
                       static_cast<std::uint8_t>(info.window_bottom - info.window_top + 1), info.attribute};
}

}  // namespace

const RenderSink render_console_sink = {
    console_write, console_goto, sink_attribute, console_clear_window,
    console_clear_eol, sink_move_area, sink_fill, sink_where,
};
