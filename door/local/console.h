// The local text console: the sysop's 80 x 25 screen of character+attribute
// cells. Output, clearing and scrolling act on a window; the cursor is kept
// relative to it. The cells are the "video memory"; console_sync mirrors them
// to the sysop's terminal when one is attached, so everything here is testable
// on the buffer alone.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kConsoleColumns = 80;
inline constexpr int kConsoleRows = 25;
inline constexpr std::size_t kConsoleBytes = kConsoleColumns * kConsoleRows * 2;

// Results of console_init.
inline constexpr std::uint16_t kConsoleOk = 0;
inline constexpr std::uint16_t kConsoleNoMemory = 2;

// Window, attribute and cursor of the console, 1-based; the cursor relative to
// the window.
struct ConsoleInfo {
    std::uint8_t window_left;
    std::uint8_t window_top;
    std::uint8_t window_right;
    std::uint8_t window_bottom;
    std::uint8_t attribute;
    std::uint8_t cursor_column;
    std::uint8_t cursor_row;
};

// A saved screen area with its coordinates (a framed box or a message box).
struct ConsoleBox;

// Starts the console: buffer, full-screen window, attribute 7, scrolling and
// cursor on; opens the sysop's terminal when there is one. 0, or 2 when silent
// mode cannot get its private buffer.
std::uint16_t console_init();
// Mirrors the screen a last time, gives the terminal back and, in silent mode,
// releases the private buffer.
void console_shutdown();

// Sets the window in screen coordinates (1-based) and keeps the cursor inside it.
void console_set_window(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
// Moves the cursor (1-based, window-relative), limited to the window.
void console_goto(std::uint8_t column, std::uint8_t row);
// Sets the attribute of new text.
void console_set_attribute(std::uint8_t attribute);
// Turns scrolling at the window's last row on (non-zero) or off.
void console_set_scroll(std::uint8_t flag);
// Shows (non-zero) or hides the hardware cursor.
void console_show_cursor(std::uint8_t flag);
// Reports window, attribute and cursor.
void console_get_info(ConsoleInfo* info);

// Writes one character, acting on bell, backspace, tab, line feed and carriage return.
void console_putch(std::uint8_t ch);
// Writes length bytes with the same control handling.
void console_write(const char* text, std::size_t length);
// Writes a NUL-terminated text.
void console_puts(const char* text);
// Formats (at most 80 characters) and writes the result.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fills the window with spaces in the attribute and homes the cursor.
void console_clear_window();
// Fills from the cursor to the window's last column with spaces; the cursor stays.
void console_clear_eol();

// Copies the cells of a window-relative rectangle row by row into buffer (2 bytes a cell).
void console_save_rect(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                       void* buffer);
// Copies cells saved by console_save_rect back.
void console_restore_rect(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                          const void* buffer);
// Copies a rectangle to a new top-left corner; false when a coordinate lies
// outside the window or memory is short (nothing changes then).
bool console_move_rect(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                       std::uint8_t dest_left, std::uint8_t dest_top);

// Saves the area and draws a framed box; null when memory is short.
ConsoleBox* console_box_open(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                             std::uint8_t frame_attribute, const char* title, std::uint8_t title_attribute);
// Restores the area behind the box and releases it (null is ignored).
void console_box_close(ConsoleBox* box);

// Shows a one-line message box in the middle of the screen; null in silent mode
// or when memory is short.
ConsoleBox* console_message_open(const char* text);
// Removes a message box and puts back window, attribute and cursor (null is ignored).
void console_message_close(ConsoleBox* box);

// Writes one cell at a window-relative 1-based position without moving the
// cursor or scrolling (status lines use it for the screen's last cell).
void console_put_cell(std::uint8_t column, std::uint8_t row, std::uint8_t ch, std::uint8_t attribute);

// Lets go of a sysop's terminal that has gone: curses is left and the console
// goes on as in silent mode (nothing is mirrored, no local key is read).
void console_drop_terminal();

// Mirrors the cells and the cursor to the sysop's terminal when one is open;
// called before every idle wait.
void console_sync();

// The cells now drawn on (video memory, or the silent-mode private buffer):
// kConsoleBytes bytes, character then attribute, 160 bytes a row.
const std::uint8_t* console_cells();
// True while the hardware cursor is shown.
bool console_cursor_shown();

// Memory for boxes and the silent-mode buffer; tests replace it to fail.
extern void* (*console_allocate)(std::size_t bytes);
