// The local text console on its 80 x 25 cell buffer. The buffer plays the PC's
// text-mode video memory and a small record plays the BIOS hardware cursor;
// console_sync hands both to the terminal mirror (door/local/mirror).
#include "door/local/console.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "door/local/mirror.h"
#include "door/pc/pc_screen.h"
#include "door/ground/door_control.h"

struct ConsoleBox {
    std::uint8_t left, top, right, bottom;  // window-relative, 1-based
    bool is_message;
    ConsoleInfo saved_view;  // message boxes: the view to put back
    std::uint8_t* cells;     // the saved area, 2 bytes a cell
};

namespace {

constexpr std::uint8_t kBlankAttribute = 7;
constexpr std::uint8_t kMessageAttribute = 0x19;
constexpr std::size_t kMessageMaxText = 74;

// A blank text screen, as video memory looks before anything is drawn.
constexpr std::array<std::uint8_t, kConsoleBytes> blank_screen() {
    std::array<std::uint8_t, kConsoleBytes> cells{};
    for (std::size_t i = 0; i < kConsoleBytes; i += 2) {
        cells[i] = ' ';
        cells[i + 1] = kBlankAttribute;
    }
    return cells;
}

std::array<std::uint8_t, kConsoleBytes> video_memory = blank_screen();

// The BIOS's view of the cursor: absolute screen position and shape.
struct HardwareCursor {
    int column = 0;
    int row = 0;
    bool visible = true;
};

// Console state; window and cursor are 0-based, the cursor window-relative.
struct ConsoleState {
    std::uint8_t* screen_buffer = video_memory.data();
    bool private_buffer = false;
    std::uint8_t left = 0, top = 0, right = 79, bottom = 24;
    std::uint8_t column = 0, row = 0;
    std::uint8_t attribute = kBlankAttribute;
    std::uint8_t scroll_enabled = 1;
    std::uint8_t cursor_shown = 0;
    char format_buffer[81] = {};
    HardwareCursor hardware;
};

// The console (one instance).
ConsoleState con;

// Default memory for boxes and the silent-mode buffer.
void* default_allocate(std::size_t bytes) { return std::malloc(bytes); }

// Width and height of the window in cells.
int window_width() { return con.right - con.left + 1; }
int window_height() { return con.bottom - con.top + 1; }

// Writes one cell at an absolute screen position; cells off the screen are dropped.
void put_screen_cell(int column, int row, std::uint8_t ch, std::uint8_t attribute) {
    if (column < 0 || column >= kConsoleColumns || row < 0 || row >= kConsoleRows) return;
    std::uint8_t* cell = con.screen_buffer + (row * kConsoleColumns + column) * 2;
    cell[0] = ch;
    cell[1] = attribute;
}

// Writes one cell at a 0-based window-relative position, never outside the window.
void put_window_cell(int column, int row, std::uint8_t ch, std::uint8_t attribute) {
    if (column < 0 || column >= window_width() || row < 0 || row >= window_height()) return;
    put_screen_cell(con.left + column, con.top + row, ch, attribute);
}

// Moves the hardware cursor to the console cursor (BIOS set cursor).
void move_hardware_cursor() {
    if (!con.cursor_shown) return;
    con.hardware.column = con.left + con.column;
    con.hardware.row = con.top + con.row;
}

// Reads the hardware cursor back into the console cursor, limited to the window.
void read_hardware_cursor() {
    if (!con.cursor_shown) return;
    int column = std::clamp(con.hardware.column - con.left, 0, window_width() - 1);
    int row = std::clamp(con.hardware.row - con.top, 0, window_height() - 1);
    con.column = static_cast<std::uint8_t>(column);
    con.row = static_cast<std::uint8_t>(row);
}

// Moves the window's rows 2 to last up one row and blanks the last one.
void scroll_window() {
    const int width = window_width();
    if (width == kConsoleColumns) {
        // Full-width rows lie back to back: one move does them all.
        std::memmove(con.screen_buffer + con.top * kConsoleColumns * 2,
                     con.screen_buffer + (con.top + 1) * kConsoleColumns * 2,
                     static_cast<std::size_t>(con.bottom - con.top) * kConsoleColumns * 2);
    } else {
        for (int row = con.top; row < con.bottom; ++row) {
            std::memmove(con.screen_buffer + (row * kConsoleColumns + con.left) * 2,
                         con.screen_buffer + ((row + 1) * kConsoleColumns + con.left) * 2,
                         static_cast<std::size_t>(width) * 2);
        }
    }
    for (int column = con.left; column <= con.right; ++column) {
        put_screen_cell(column, con.bottom, ' ', con.attribute);
    }
}

// Advances the row, scrolling (when enabled) on the window's last row.
void line_feed() {
    if (con.row + 1 < window_height()) {
        ++con.row;
    } else if (con.scroll_enabled && window_height() >= 2) {
        scroll_window();
    }
}

// Handles one byte of output at the console cursor.
void put_byte(std::uint8_t ch) {
    switch (ch) {
    case 7:
        if (!door_control.silent_mode) pc_screen_bell();
        break;
    case 8:
        if (con.column > 0) --con.column;
        break;
    case 9:
        con.column = static_cast<std::uint8_t>((con.column / 8 + 1) * 8);
        if (con.column >= window_width()) {
            con.column = 0;
            line_feed();
        }
        break;
    case 10:
        line_feed();
        break;
    case 13:
        con.column = 0;
        break;
    default:
        put_window_cell(con.column, con.row, ch, con.attribute);
        if (con.column + 1 < window_width()) {
            ++con.column;
        } else {
            con.column = 0;
            line_feed();
        }
        break;
    }
}

// Absolute screen cell of a window-relative 1-based coordinate, or null when off the screen.
std::uint8_t* rect_cell(int column, int row) {
    int x = con.left + column - 1;
    int y = con.top + row - 1;
    if (x < 0 || x >= kConsoleColumns || y < 0 || y >= kConsoleRows) return nullptr;
    return con.screen_buffer + (y * kConsoleColumns + x) * 2;
}

// Opens a box: saves the area, then (when draw) draws the frame and title.
ConsoleBox* open_box(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                     std::uint8_t frame_attribute, const char* title, std::uint8_t title_attribute) {
    if (right <= left || bottom <= top) return nullptr;
    const std::size_t cell_bytes = static_cast<std::size_t>(right - left + 1) * (bottom - top + 1) * 2;
    void* memory = console_allocate(sizeof(ConsoleBox) + cell_bytes);
    if (memory == nullptr) return nullptr;
    auto* box = new (memory) ConsoleBox{};
    box->left = left;
    box->top = top;
    box->right = right;
    box->bottom = bottom;
    box->cells = static_cast<std::uint8_t*>(memory) + sizeof(ConsoleBox);
    console_save_rect(left, top, right, bottom, box->cells);

    // Frame: double vertical and single horizontal lines of code page 437.
    const int w = right - left - 1;
    std::size_t title_length = title != nullptr ? std::strlen(title) : 0;
    if (title_length > 0 && static_cast<int>(title_length) + 2 > w) {
        title_length = w >= 2 ? static_cast<std::size_t>(w - 2) : 0;  // keep the frame intact
    }
    const int t = title_length > 0 ? static_cast<int>(title_length) + 2 : 0;
    const int a = (w - t) / 2;
    const int b = w - t - a;
    const int x0 = left - 1;
    int x = x0;
    const int y0 = top - 1;
    put_window_cell(x++, y0, 0xD6, frame_attribute);
    for (int i = 0; i < a; ++i) put_window_cell(x++, y0, 0xC4, frame_attribute);
    if (t > 0) {
        put_window_cell(x++, y0, ' ', title_attribute);
        for (std::size_t i = 0; i < title_length; ++i) {
            put_window_cell(x++, y0, static_cast<std::uint8_t>(title[i]), title_attribute);
        }
        put_window_cell(x++, y0, ' ', title_attribute);
    }
    for (int i = 0; i < b; ++i) put_window_cell(x++, y0, 0xC4, frame_attribute);
    put_window_cell(x, y0, 0xB7, frame_attribute);
    for (int y = top; y < bottom - 1; ++y) {
        x = x0;
        put_window_cell(x++, y, 0xBA, frame_attribute);
        for (int i = 0; i < w; ++i) put_window_cell(x++, y, ' ', frame_attribute);
        put_window_cell(x, y, 0xBA, frame_attribute);
    }
    x = x0;
    const int yb = bottom - 1;
    put_window_cell(x++, yb, 0xD3, frame_attribute);
    for (int i = 0; i < w; ++i) put_window_cell(x++, yb, 0xC4, frame_attribute);
    put_window_cell(x, yb, 0xBD, frame_attribute);
    return box;
}

// Puts a view recorded by console_get_info back.
void apply_view(const ConsoleInfo& view) {
    console_set_window(view.window_left, view.window_top, view.window_right, view.window_bottom);
    console_set_attribute(view.attribute);
    console_goto(view.cursor_column, view.cursor_row);
}

}  // namespace

void* (*console_allocate)(std::size_t bytes) = default_allocate;

// Starts the console for a session.
std::uint16_t console_init() {
    bool clear = false;
    if (con.private_buffer) {
        std::free(con.screen_buffer);
        con.screen_buffer = video_memory.data();
        con.private_buffer = false;
    }
    if (door_control.silent_mode) {
        auto* buffer = static_cast<std::uint8_t*>(console_allocate(kConsoleBytes));
        if (buffer == nullptr) return kConsoleNoMemory;
        con.screen_buffer = buffer;
        con.private_buffer = true;
        clear = true;
    } else {
        con.screen_buffer = video_memory.data();
        if (!pc_screen_is_open() && pc_screen_available(door_control.line_on_stdio != 0)) pc_screen_open();
    }
    con.left = 0;
    con.top = 0;
    con.right = kConsoleColumns - 1;
    con.bottom = kConsoleRows - 1;
    read_hardware_cursor();
    con.attribute = kBlankAttribute;
    con.scroll_enabled = 1;
    if (clear) console_clear_window();
    console_show_cursor(1);
    door_control.current_status_line = 8;  // the whole screen is the caller's
    return kConsoleOk;
}

// Ends the console: last mirror, terminal restored, private buffer released.
void console_shutdown() {
    console_sync();
    pc_screen_close();
    if (con.private_buffer) {
        std::free(con.screen_buffer);
        con.screen_buffer = video_memory.data();
        con.private_buffer = false;
    }
}

void console_set_window(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
    int l = std::clamp<int>(left, 1, kConsoleColumns);
    int t = std::clamp<int>(top, 1, kConsoleRows);
    int r = std::clamp<int>(right, l, kConsoleColumns);
    int b = std::clamp<int>(bottom, t, kConsoleRows);
    con.left = static_cast<std::uint8_t>(l - 1);
    con.top = static_cast<std::uint8_t>(t - 1);
    con.right = static_cast<std::uint8_t>(r - 1);
    con.bottom = static_cast<std::uint8_t>(b - 1);
    con.column = static_cast<std::uint8_t>(std::min<int>(con.column, r - l));
    con.row = static_cast<std::uint8_t>(std::min<int>(con.row, b - t));
    move_hardware_cursor();
}

// Moves the cursor to a window-relative 1-based position.
void console_goto(std::uint8_t column, std::uint8_t row) {
    con.column = static_cast<std::uint8_t>(std::clamp<int>(column, 1, window_width()) - 1);
    con.row = static_cast<std::uint8_t>(std::clamp<int>(row, 1, window_height()) - 1);
    move_hardware_cursor();
}

void console_set_attribute(std::uint8_t attribute) { con.attribute = attribute; }

// Sets whether output on the last row scrolls the window.
void console_set_scroll(std::uint8_t flag) { con.scroll_enabled = flag ? 1 : 0; }

// Shows or hides the hardware cursor; hidden, it is parked off the screen.
void console_show_cursor(std::uint8_t flag) {
    const std::uint8_t shown = flag ? 1 : 0;
    if (shown == con.cursor_shown) return;
    con.cursor_shown = shown;
    con.hardware.visible = shown != 0;
    if (shown) {
        move_hardware_cursor();
    } else {
        con.hardware.column = kConsoleColumns;  // row 25, column 80 of the page: off the screen
        con.hardware.row = kConsoleRows;
    }
}

void console_get_info(ConsoleInfo* info) {
    if (info == nullptr) return;
    read_hardware_cursor();
    info->window_left = static_cast<std::uint8_t>(con.left + 1);
    info->window_top = static_cast<std::uint8_t>(con.top + 1);
    info->window_right = static_cast<std::uint8_t>(con.right + 1);
    info->window_bottom = static_cast<std::uint8_t>(con.bottom + 1);
    info->attribute = con.attribute;
    info->cursor_column = static_cast<std::uint8_t>(con.column + 1);
    info->cursor_row = static_cast<std::uint8_t>(con.row + 1);
}

// Writes one character with control handling.
void console_putch(std::uint8_t ch) {
    read_hardware_cursor();
    put_byte(ch);
    move_hardware_cursor();
}

// Writes length bytes, reading the cursor once and moving it once.
void console_write(const char* text, std::size_t length) {
    if (text == nullptr) return;
    read_hardware_cursor();
    for (std::size_t i = 0; i < length; ++i) put_byte(static_cast<std::uint8_t>(text[i]));
    move_hardware_cursor();
}

void console_puts(const char* text) {
    if (text == nullptr) return;
    console_write(text, std::strlen(text));
}

// Formats into the 81-byte scratch line and writes the result.
void console_printf(const char* format, ...) {
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(con.format_buffer, sizeof con.format_buffer, format, args);
    va_end(args);
    if (n < 0) return;
    console_write(con.format_buffer, std::strlen(con.format_buffer));
}

// Blanks the window in the current colour and puts the cursor at its top left.
void console_clear_window() {
    // Row by row over the part of the window on the screen: the first clear
    // of a session is on the way to the caller's first byte.
    const int left = std::max<int>(con.left, 0);
    const int right = std::min<int>(con.right, kConsoleColumns - 1);
    const int bottom = std::min<int>(con.bottom, kConsoleRows - 1);
    for (int row = std::max<int>(con.top, 0); row <= bottom; ++row) {
        std::uint8_t* cell = con.screen_buffer + (row * kConsoleColumns + left) * 2;
        for (int column = left; column <= right; ++column, cell += 2) {
            cell[0] = ' ';
            cell[1] = con.attribute;
        }
    }
    con.column = 0;
    con.row = 0;
    move_hardware_cursor();
}

void console_clear_eol() {
    read_hardware_cursor();
    for (int column = con.column; column < window_width(); ++column) {
        put_window_cell(column, con.row, ' ', con.attribute);
    }
}

// Copies a window-relative rectangle's cells into buffer, row by row.
void console_save_rect(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                       void* buffer) {
    if (buffer == nullptr || right < left || bottom < top) return;
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column, out += 2) {
            const std::uint8_t* cell = rect_cell(column, row);
            out[0] = cell != nullptr ? cell[0] : ' ';
            out[1] = cell != nullptr ? cell[1] : kBlankAttribute;
        }
    }
}

void console_restore_rect(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                          const void* buffer) {
    if (buffer == nullptr || right < left || bottom < top) return;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column, in += 2) {
            std::uint8_t* cell = rect_cell(column, row);
            if (cell == nullptr) continue;
            cell[0] = in[0];
            cell[1] = in[1];
        }
    }
}

// Copies a rectangle to a new top-left corner through a temporary buffer.
bool console_move_rect(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                       std::uint8_t dest_left, std::uint8_t dest_top) {
    const int width = window_width();
    const int height = window_height();
    auto column_ok = [width](int c) { return c >= 1 && c <= width; };
    auto row_ok = [height](int r) { return r >= 1 && r <= height; };
    if (!column_ok(left) || !column_ok(right) || !column_ok(dest_left) || !row_ok(top) || !row_ok(bottom) ||
        !row_ok(dest_top) || right < left || bottom < top) {
        return false;
    }
    // The destination must fit as well, or the copy would leave the window.
    const int dest_right = dest_left + (right - left);
    const int dest_bottom = dest_top + (bottom - top);
    if (!column_ok(dest_right) || !row_ok(dest_bottom)) return false;
    const std::size_t bytes = static_cast<std::size_t>(right - left + 1) * (bottom - top + 1) * 2;
    void* temporary = console_allocate(bytes);
    if (temporary == nullptr) return false;
    console_save_rect(left, top, right, bottom, temporary);
    console_restore_rect(dest_left, dest_top, static_cast<std::uint8_t>(dest_right),
                         static_cast<std::uint8_t>(dest_bottom), temporary);
    std::free(temporary);
    return true;
}

// Saves the area and draws a framed box with an optional centred title.
ConsoleBox* console_box_open(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                             std::uint8_t frame_attribute, const char* title, std::uint8_t title_attribute) {
    return open_box(left, top, right, bottom, frame_attribute, title, title_attribute);
}

// Restores what the box covered and releases it.
void console_box_close(ConsoleBox* box) {
    if (box == nullptr) return;
    console_restore_rect(box->left, box->top, box->right, box->bottom, box->cells);
    box->~ConsoleBox();
    std::free(box);
}

// Shows a one-line message box centred on the screen.
ConsoleBox* console_message_open(const char* text) {
    if (door_control.silent_mode) return nullptr;
    if (text == nullptr) text = "";
    const int n = static_cast<int>(strnlen(text, kMessageMaxText));
    ConsoleInfo saved{};
    console_get_info(&saved);
    const int left = 40 - (n + 4) / 2;
    ConsoleBox* box = open_box(static_cast<std::uint8_t>(left), 10, static_cast<std::uint8_t>(left + n + 3), 14,
                               kMessageAttribute, "", kMessageAttribute);
    if (box == nullptr) return nullptr;
    box->is_message = true;
    box->saved_view = saved;
    const int text_column = 42 - (n + 4) / 2;
    for (int i = 0; i < n; ++i) {
        put_window_cell(text_column - 1 + i, 11, static_cast<std::uint8_t>(text[i]), kMessageAttribute);
    }
    apply_view(saved);
    console_show_cursor(0);
    return box;
}

// Removes a message box and puts the saved view back with the cursor shown.
void console_message_close(ConsoleBox* box) {
    if (box == nullptr) return;  // silent mode never hands out a message box
    const ConsoleInfo saved = box->saved_view;
    console_restore_rect(box->left, box->top, box->right, box->bottom, box->cells);
    box->~ConsoleBox();
    std::free(box);
    apply_view(saved);
    console_show_cursor(1);
}

// Writes one cell at a window-relative position, leaving the cursor alone.
void console_put_cell(std::uint8_t column, std::uint8_t row, std::uint8_t ch, std::uint8_t attribute) {
    put_window_cell(column - 1, row - 1, ch, attribute);
}

void console_drop_terminal() {
    pc_screen_close();
    door_control.silent_mode = 1;
}

// Mirrors the cells and the cursor to the sysop's terminal.
void console_sync() {
    if (con.private_buffer || !pc_screen_is_open()) return;
    const bool visible = con.hardware.visible && con.hardware.column < kConsoleColumns &&
                         con.hardware.row < kConsoleRows;
    console_mirror(con.screen_buffer, con.hardware.column, con.hardware.row, visible);
}

// The cells now drawn on.
const std::uint8_t* console_cells() { return con.screen_buffer; }

bool console_cursor_shown() { return con.cursor_shown != 0; }
