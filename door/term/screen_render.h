// The screen-file renderer: a parser of ANSI and AVATAR codes that draws
// nothing itself. It reports what a file asks for (text, cursor moves,
// colours, clearing, area copies and fills) through a sink table installed by
// the layer that draws, and asks the sink where the cursor is. Every position
// it reports is already clipped to the sink's window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Cursor (1-based, window-relative), window size and attribute, as a sink reports them.
struct RenderPlace {
    std::uint8_t column;
    std::uint8_t row;
    std::uint8_t width;
    std::uint8_t height;
    std::uint8_t attribute;
};

// Where the renderer's output goes. Coordinates are 1-based and window-relative;
// rectangles are inclusive and lie inside the window, which must not change
// during one render_feed. Null entries are skipped.
struct RenderSink {
    // Writes a run of bytes at the cursor, acting on bell, backspace, tab, line feed and carriage return.
    void (*text)(const char* bytes, std::size_t length);
    // Moves the cursor.
    void (*move)(std::uint8_t column, std::uint8_t row);
    // Sets the attribute of what follows.
    void (*attribute)(std::uint8_t attribute);
    // Blanks the window in the attribute and homes the cursor.
    void (*clear)();
    // Blanks from the cursor to the end of its line; the cursor stays.
    void (*clear_eol)();
    // Copies a rectangle so that its top-left corner lands on dest_left, dest_top.
    void (*move_area)(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                      std::uint8_t dest_left, std::uint8_t dest_top);
    // Fills a rectangle with ch in the attribute; the cursor stays.
    void (*fill)(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom, std::uint8_t ch);
    // Reports cursor, window size and attribute.
    RenderPlace (*where)();
};

inline constexpr int kRenderMaxDigits = 3;
inline constexpr int kRenderMaxParameters = 10;
inline constexpr std::int16_t kRenderParamEmpty = -1;   // a parameter with no digits
inline constexpr std::int16_t kRenderParamQuery9 = -2;  // the text "?9"

struct RenderState;

// One renderer: its sink and its parser state, kept between the lines of a file.
struct Renderer {
    const RenderSink* sink = nullptr;
    const RenderState* state = nullptr;  // null until the first reset
    std::uint8_t ch = 0;                 // the byte being handled

    // ANSI control sequence.
    std::array<char, kRenderMaxDigits> digits{};
    int digit_count = 0;
    std::array<std::int16_t, kRenderMaxParameters> params{};
    int param_count = 0;

    // AVATAR command.
    std::uint8_t command = 0;
    std::array<std::uint8_t, 130> args{};  // at most 1 + 127 + 1 (pattern repeat)
    int arg_count = 0;
    int args_needed = 0;
    bool insert_mode = false;
    std::uint8_t base_attribute = 0x07;

    // The window's size as last reported within the current feed (0: not yet
    // asked); the window does not change while a feed runs.
    int window_width = 0;
    int window_height = 0;

    // The position ESC [s remembers; survives resets, so it carries across files.
    int saved_column = 1;
    int saved_row = 1;
};

// Resets the parsers, insert mode and the base attribute; the sink and the saved position stay.
void render_reset(Renderer* renderer);
// Feeds length bytes of screen-file text through the renderer.
void render_feed(Renderer* renderer, const char* text, std::size_t length);
