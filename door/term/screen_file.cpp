// Screen-file display. The file's bytes go to the caller unchanged, line by
// line, while our own renderer draws the same screen on the local console.
// The renderer is a table of states: each state lists byte ranges with the
// small handler that acts on them and the state that follows. Every code it
// interprets is clipped to the console's window, so no file can make it write
// outside the screen, and every byte is consumed in bounded work.
#include "door/term/screen_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/local/console.h"
#include "door/pc/pc_files.h"
#include "door/session/door_control.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/term_services.h"

namespace {

constexpr std::uint16_t kErrorInvalidArgument = 3;
constexpr std::uint16_t kErrorFileNotFound = 4;
constexpr std::size_t kLineBytes = 255;

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kMaxDigits = 3;
constexpr int kMaxParameters = 10;
constexpr std::int16_t kParamEmpty = -1;
constexpr std::int16_t kParamQuery9 = -2;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kFormFeed = 0x0C;
constexpr std::uint8_t kAvatarCommand = 0x16;  // Ctrl-V
constexpr std::uint8_t kAvatarRepeat = 0x19;   // Ctrl-Y

// ANSI colour number to PC colour number.
constexpr std::array<std::uint8_t, 8> kAnsiToPc{0, 4, 2, 6, 1, 5, 3, 7};

struct RenderState;

// The renderer's memory between bytes (and between the lines of one file).
struct RenderContext {
    const RenderState* state;
    std::uint8_t ch;  // the byte being handled

    // ANSI control sequence.
    std::array<char, kMaxDigits> digits;
    int digit_count;
    std::array<std::int16_t, kMaxParameters> params;
    int param_count;

    // AVATAR command.
    std::uint8_t command;
    std::array<std::uint8_t, 130> args;  // at most 1 + 127 + 1 (pattern repeat)
    int arg_count;
    int args_needed;
    bool insert_mode;
    std::uint8_t base_attribute;
};

// A handler returns true when it has set the next state itself.
using RenderHandler = bool (*)(RenderContext& ctx);

struct RenderTransition {
    std::uint8_t first;
    std::uint8_t last;
    RenderHandler handler;
    const RenderState* next;  // nullptr: stay
};

struct RenderState {
    const char* name;
    void (*enter)(RenderContext& ctx);
    const RenderTransition* transitions;  // ends with a 0x00-0xFF catch-all
};

extern const RenderState kGround;
extern const RenderState kEscape;
extern const RenderState kControlSequence;
extern const RenderState kAvatarSelect;
extern const RenderState kAvatarArguments;
extern const RenderState kAvatarRepeatArguments;

RenderContext g_render{};
// The cursor position that ESC [s remembers; kept across files.
int g_saved_column = 1;
int g_saved_row = 1;

// --- Console helpers, all in window coordinates (1-based). ---

struct Where {
    int column, row, width, height;
    std::uint8_t attribute;
};

Where where() {
    ConsoleInfo info{};
    console_get_info(&info);
    Where w{};
    w.width = std::clamp(info.window_right - info.window_left + 1, 1, kScreenColumns);
    w.height = std::clamp(info.window_bottom - info.window_top + 1, 1, kScreenRows);
    w.column = std::clamp<int>(info.cursor_column, 1, w.width);
    w.row = std::clamp<int>(info.cursor_row, 1, w.height);
    w.attribute = info.attribute;
    return w;
}

void move_to(int column, int row) {
    console_goto(static_cast<std::uint8_t>(std::clamp(column, 1, kScreenColumns)),
                 static_cast<std::uint8_t>(std::clamp(row, 1, kScreenRows)));
}

void set_attribute(std::uint8_t attribute) {
    door_control.current_attribute = attribute;
    console_set_attribute(attribute);
}

// Fills a window rectangle (clipped to the window) with ch in the console's
// attribute, with scrolling off; the cursor is put back afterwards.
void fill_rect(int left, int top, int right, int bottom, std::uint8_t ch) {
    const Where w = where();
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, w.width);
    bottom = std::min(bottom, w.height);
    if (left > right || top > bottom) return;
    std::array<char, kScreenColumns> run;
    run.fill(static_cast<char>(ch));
    console_set_scroll(0);
    for (int row = top; row <= bottom; ++row) {
        move_to(left, row);
        console_write(run.data(), static_cast<std::size_t>(right - left + 1));
    }
    console_set_scroll(1);
    move_to(w.column, w.row);
}

// Copies a window rectangle to a new corner; the console refuses what leaves the window.
void move_rect(int left, int top, int right, int bottom, int dest_left, int dest_top) {
    if (left > right || top > bottom) return;
    console_move_rect(static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(top),
                      static_cast<std::uint8_t>(right), static_cast<std::uint8_t>(bottom),
                      static_cast<std::uint8_t>(dest_left), static_cast<std::uint8_t>(dest_top));
}

// True for the bytes the console acts on rather than shows.
bool console_control(std::uint8_t ch) {
    return ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 13;
}

// Writes one byte to the console; in insert mode the rest of the line moves right first.
void put_plain(RenderContext& ctx, std::uint8_t ch) {
    if (ctx.insert_mode && !console_control(ch)) {
        const Where w = where();
        if (w.column < w.width) move_rect(w.column, w.row, w.width - 1, w.row, w.column + 1, w.row);
    }
    console_putch(ch);
}

// --- Ground ---

bool print_byte(RenderContext& ctx) {
    put_plain(ctx, ctx.ch);
    return false;
}

bool avatar_form_feed(RenderContext& ctx) {
    ctx.insert_mode = false;
    set_attribute(ctx.base_attribute);
    console_clear_window();
    return false;
}

// --- After ESC ---

bool escape_as_text(RenderContext& ctx) {
    put_plain(ctx, kEsc);
    put_plain(ctx, ctx.ch);
    return false;
}

// --- Inside ESC [ ---

void sequence_enter(RenderContext& ctx) {
    ctx.digit_count = 0;
    ctx.param_count = 0;
}

// Abandons the sequence: the following bytes are plain text again.
bool abandon_sequence(RenderContext& ctx) {
    ctx.state = &kGround;
    return true;
}

bool collect_digit(RenderContext& ctx) {
    if (ctx.digit_count == kMaxDigits) return abandon_sequence(ctx);
    ctx.digits[ctx.digit_count++] = static_cast<char>(ctx.ch);
    return false;
}

// Closes the pending parameter; false when it would be the eleventh.
bool close_parameter(RenderContext& ctx) {
    if (ctx.param_count == kMaxParameters) return false;
    std::int16_t value = kParamEmpty;
    if (ctx.digit_count == 2 && ctx.digits[0] == '?' && ctx.digits[1] == '9') {
        value = kParamQuery9;
    } else {
        bool any = false;
        int number = 0;
        for (int i = 0; i < ctx.digit_count; ++i) {
            if (ctx.digits[i] >= '0' && ctx.digits[i] <= '9') {
                number = number * 10 + (ctx.digits[i] - '0');
                any = true;
            }
        }
        if (any) value = static_cast<std::int16_t>(number);
    }
    ctx.params[ctx.param_count++] = value;
    ctx.digit_count = 0;
    return true;
}

bool parameter_separator(RenderContext& ctx) {
    if (!close_parameter(ctx)) return abandon_sequence(ctx);
    return false;
}

std::int16_t first_param(const RenderContext& ctx) {
    return ctx.param_count > 0 ? ctx.params[0] : kParamEmpty;
}

// A count for the cursor moves: the first parameter, 1 when there is none.
int move_count(const RenderContext& ctx) {
    const std::int16_t n = first_param(ctx);
    return n < 0 ? 1 : n;
}

void ansi_cursor_up(RenderContext& ctx) {
    const Where w = where();
    move_to(w.column, std::max(1, w.row - move_count(ctx)));
}

void ansi_cursor_down(RenderContext& ctx) {
    const Where w = where();
    move_to(w.column, std::min(kScreenRows, w.row + move_count(ctx)));
}

void ansi_cursor_right(RenderContext& ctx) {
    const Where w = where();
    move_to(std::min(kScreenColumns, w.column + move_count(ctx)), w.row);
}

void ansi_cursor_left(RenderContext& ctx) {
    const Where w = where();
    move_to(std::max(1, w.column - move_count(ctx)), w.row);
}

void ansi_cursor_position(RenderContext& ctx) {
    if (ctx.param_count == 0) {
        move_to(1, 1);
    } else if (ctx.param_count == 1) {
        if (ctx.params[0] > 0) {
            move_to(1, ctx.params[0]);
        } else {
            move_to(1, where().row);
        }
    } else {
        const int row = ctx.params[0] == kParamEmpty ? 1 : ctx.params[0];
        const int column = ctx.params[1];
        move_to(column, row);
    }
}

void ansi_erase_display(RenderContext& ctx) {
    if (first_param(ctx) == 2) console_clear_window();
}

void ansi_erase_line(RenderContext& ctx) {
    if (ctx.param_count == 0 || ctx.params[0] == 0) console_clear_eol();
}

void ansi_graphic_rendition(RenderContext& ctx) {
    std::uint8_t attribute = where().attribute;
    for (int i = 0; i < ctx.param_count; ++i) {
        const int p = ctx.params[i];
        if (p == 0) attribute = 0x07;
        else if (p == 1) attribute |= 0x08;
        else if (p == 2) attribute &= static_cast<std::uint8_t>(~0x08);
        else if (p == 4) attribute = static_cast<std::uint8_t>((attribute & ~0x07) | 0x01);
        else if (p == 5) attribute |= 0x80;
        else if (p == 7) attribute = static_cast<std::uint8_t>(((attribute & 0x0F) << 4) | (attribute >> 4));
        else if (p == 8) attribute = static_cast<std::uint8_t>((attribute & ~0x07) | ((attribute >> 4) & 0x07));
        else if (p >= 30 && p <= 37) attribute = static_cast<std::uint8_t>((attribute & ~0x07) | kAnsiToPc[p - 30]);
        else if (p >= 40 && p <= 47) attribute = static_cast<std::uint8_t>((attribute & ~0x70) | (kAnsiToPc[p - 40] << 4));
        else continue;
        set_attribute(attribute);
    }
}

void ansi_save_cursor(RenderContext&) {
    const Where w = where();
    g_saved_column = w.column;
    g_saved_row = w.row;
}

void ansi_restore_cursor(RenderContext&) { move_to(g_saved_column, g_saved_row); }

void ansi_set_mode(RenderContext& ctx) {
    if (first_param(ctx) == kParamQuery9) move_to(1, 1);
}

struct AnsiCommand {
    std::uint8_t letter;
    void (*run)(RenderContext& ctx);
};

constexpr std::array<AnsiCommand, 12> kAnsiCommands{{
    {'A', ansi_cursor_up}, {'B', ansi_cursor_down}, {'C', ansi_cursor_right},
    {'D', ansi_cursor_left}, {'H', ansi_cursor_position}, {'f', ansi_cursor_position},
    {'J', ansi_erase_display}, {'K', ansi_erase_line}, {'m', ansi_graphic_rendition},
    {'s', ansi_save_cursor}, {'u', ansi_restore_cursor}, {'h', ansi_set_mode},
}};

// The byte that ends a sequence is its command; a pending parameter is closed first.
bool sequence_dispatch(RenderContext& ctx) {
    if (ctx.digit_count > 0 && !close_parameter(ctx)) return abandon_sequence(ctx);
    for (const AnsiCommand& command : kAnsiCommands) {
        if (command.letter == ctx.ch) {
            command.run(ctx);
            break;
        }
    }
    return false;
}

// --- AVATAR ---

void avatar_cursor_up(RenderContext&) {
    const Where w = where();
    if (w.row > 1) move_to(w.column, w.row - 1);
}

void avatar_cursor_down(RenderContext&) {
    const Where w = where();
    if (w.row < kScreenRows) move_to(w.column, w.row + 1);
}

void avatar_cursor_left(RenderContext&) {
    const Where w = where();
    if (w.column > 1) move_to(w.column - 1, w.row);
}

void avatar_cursor_right(RenderContext&) {
    const Where w = where();
    if (w.column < kScreenColumns) move_to(w.column + 1, w.row);
}

void avatar_attribute(RenderContext& ctx) { set_attribute(ctx.args[0]); }

void avatar_blink(RenderContext&) { set_attribute(static_cast<std::uint8_t>(where().attribute | 0x80)); }

void avatar_clear_eol(RenderContext&) { console_clear_eol(); }

void avatar_goto(RenderContext& ctx) { move_to(ctx.args[1], ctx.args[0]); }

void avatar_insert_on(RenderContext& ctx) { ctx.insert_mode = true; }

// Scrolls a window area up (or down) by lines, blanking what it leaves; a
// count of 0 or more than the area's height less one blanks it all.
void avatar_scroll(RenderContext& ctx, bool up) {
    const Where w = where();
    const int lines = ctx.args[0];
    const int top = std::max<int>(ctx.args[1], 1);
    const int left = std::max<int>(ctx.args[2], 1);
    const int bottom = std::min<int>(ctx.args[3], w.height);
    const int right = std::min<int>(ctx.args[4], w.width);
    if (top > bottom || left > right) return;
    if (lines == 0 || lines > bottom - top) {
        fill_rect(left, top, right, bottom, ' ');
        return;
    }
    if (up) {
        move_rect(left, top + lines, right, bottom, left, top);
        fill_rect(left, bottom - lines + 1, right, bottom, ' ');
    } else {
        move_rect(left, top, right, bottom - lines, left, top + lines);
        fill_rect(left, top, right, top + lines - 1, ' ');
    }
}

void avatar_scroll_up(RenderContext& ctx) { avatar_scroll(ctx, true); }
void avatar_scroll_down(RenderContext& ctx) { avatar_scroll(ctx, false); }

// Sets the attribute without blink and fills from the cursor lines rows down
// and columns columns right, both ends included.
void avatar_fill(RenderContext& ctx, std::uint8_t ch, int lines, int columns) {
    set_attribute(static_cast<std::uint8_t>(ctx.args[0] & 0x7F));
    const Where w = where();
    fill_rect(w.column, w.row, w.column + columns, w.row + lines, ch);
}

void avatar_clear_area(RenderContext& ctx) { avatar_fill(ctx, ' ', ctx.args[1], ctx.args[2]); }
void avatar_fill_area(RenderContext& ctx) { avatar_fill(ctx, ctx.args[1], ctx.args[2], ctx.args[3]); }

void avatar_delete_char(RenderContext&) {
    const Where w = where();
    if (w.column < w.width) move_rect(w.column + 1, w.row, w.width, w.row, w.column, w.row);
    fill_rect(w.width, w.row, w.width, w.row, ' ');
}

void avatar_repeat_pattern(RenderContext& ctx) {
    const int length = ctx.args[0] % 128;
    const int count = ctx.args[1 + length];
    for (int n = 0; n < count; ++n) {
        for (int i = 0; i < length; ++i) put_plain(ctx, ctx.args[1 + i]);
    }
}

enum class InsertEffect { off, on, keep };

struct AvatarCommand {
    std::uint8_t code;
    int arguments;  // -1: a pattern (length, bytes, count)
    InsertEffect insert;
    void (*run)(RenderContext& ctx);
};

constexpr std::array<AvatarCommand, 15> kAvatarCommands{{
    {0x01, 1, InsertEffect::off, avatar_attribute},
    {0x02, 0, InsertEffect::off, avatar_blink},
    {0x03, 0, InsertEffect::off, avatar_cursor_up},
    {0x04, 0, InsertEffect::off, avatar_cursor_down},
    {0x05, 0, InsertEffect::off, avatar_cursor_left},
    {0x06, 0, InsertEffect::off, avatar_cursor_right},
    {0x07, 0, InsertEffect::off, avatar_clear_eol},
    {0x08, 2, InsertEffect::off, avatar_goto},
    {0x09, 0, InsertEffect::on, avatar_insert_on},
    {0x0A, 5, InsertEffect::keep, avatar_scroll_up},
    {0x0B, 5, InsertEffect::keep, avatar_scroll_down},
    {0x0C, 3, InsertEffect::keep, avatar_clear_area},
    {0x0D, 4, InsertEffect::keep, avatar_fill_area},
    {0x0E, 0, InsertEffect::keep, avatar_delete_char},
    {0x19, -1, InsertEffect::keep, avatar_repeat_pattern},
}};

const AvatarCommand* find_avatar_command(std::uint8_t code) {
    for (const AvatarCommand& command : kAvatarCommands) {
        if (command.code == code) return &command;
    }
    return nullptr;
}

void run_avatar_command(RenderContext& ctx) {
    const AvatarCommand* command = find_avatar_command(ctx.command);
    if (command == nullptr) return;
    if (command->insert == InsertEffect::off) ctx.insert_mode = false;
    command->run(ctx);
}

void arguments_enter(RenderContext& ctx) {
    ctx.arg_count = 0;
}

// The byte after Ctrl-V selects the command; one without arguments runs at once.
bool avatar_select(RenderContext& ctx) {
    ctx.command = ctx.ch;
    const AvatarCommand* command = find_avatar_command(ctx.ch);
    if (command == nullptr) {
        ctx.state = &kGround;
        return true;
    }
    if (command->arguments == 0) {
        run_avatar_command(ctx);
        ctx.state = &kGround;
        return true;
    }
    ctx.args_needed = command->arguments < 0 ? 1 : command->arguments;
    ctx.state = &kAvatarArguments;
    arguments_enter(ctx);
    return true;
}

bool avatar_collect(RenderContext& ctx) {
    ctx.args[static_cast<std::size_t>(ctx.arg_count++)] = ctx.ch;
    // The pattern's length byte tells how many bytes follow it.
    if (ctx.command == 0x19 && ctx.arg_count == 1) ctx.args_needed = 1 + ctx.ch % 128 + 1;
    if (ctx.arg_count < ctx.args_needed) return false;
    run_avatar_command(ctx);
    ctx.state = &kGround;
    return true;
}

// Ctrl-Y c n: c written n times.
bool repeat_collect(RenderContext& ctx) {
    ctx.args[static_cast<std::size_t>(ctx.arg_count++)] = ctx.ch;
    if (ctx.arg_count < 2) return false;
    ctx.insert_mode = false;
    for (int n = 0; n < ctx.args[1]; ++n) put_plain(ctx, ctx.args[0]);
    ctx.state = &kGround;
    return true;
}

// --- The table ---

constexpr RenderTransition kGroundTransitions[] = {
    {kFormFeed, kFormFeed, avatar_form_feed, nullptr},
    {kAvatarCommand, kAvatarCommand, nullptr, &kAvatarSelect},
    {kAvatarRepeat, kAvatarRepeat, nullptr, &kAvatarRepeatArguments},
    {kEsc, kEsc, nullptr, &kEscape},
    {0x00, 0xFF, print_byte, nullptr},
};

constexpr RenderTransition kEscapeTransitions[] = {
    {'[', '[', nullptr, &kControlSequence},
    {0x00, 0xFF, escape_as_text, &kGround},
};

constexpr RenderTransition kControlSequenceTransitions[] = {
    {'0', '9', collect_digit, nullptr},
    {'?', '?', collect_digit, nullptr},
    {';', ';', parameter_separator, nullptr},
    {0x00, 0xFF, sequence_dispatch, &kGround},
};

constexpr RenderTransition kAvatarSelectTransitions[] = {
    {0x00, 0xFF, avatar_select, nullptr},
};

constexpr RenderTransition kAvatarArgumentTransitions[] = {
    {0x00, 0xFF, avatar_collect, nullptr},
};

constexpr RenderTransition kAvatarRepeatTransitions[] = {
    {0x00, 0xFF, repeat_collect, nullptr},
};

const RenderState kGround = {"ground", nullptr, kGroundTransitions};
const RenderState kEscape = {"escape", nullptr, kEscapeTransitions};
const RenderState kControlSequence = {"control_sequence", sequence_enter, kControlSequenceTransitions};
const RenderState kAvatarSelect = {"avatar_select", nullptr, kAvatarSelectTransitions};
const RenderState kAvatarArguments = {"avatar_arguments", arguments_enter, kAvatarArgumentTransitions};
const RenderState kAvatarRepeatArguments = {"avatar_repeat", arguments_enter, kAvatarRepeatTransitions};

// Feeds one byte through the state table.
void render_byte(RenderContext& ctx, std::uint8_t ch) {
    ctx.ch = ch;
    const RenderTransition* t = ctx.state->transitions;
    while (ch < t->first || ch > t->last) ++t;
    if (t->handler != nullptr && t->handler(ctx)) return;
    if (t->next != nullptr && t->next != ctx.state) {
        ctx.state = t->next;
        if (ctx.state->enter != nullptr) ctx.state->enter(ctx);
    }
}

// True for the bytes that leave the ground state's plain text.
bool starts_code(std::uint8_t ch) {
    return ch == kEsc || ch == kFormFeed || ch == kAvatarCommand || ch == kAvatarRepeat;
}

// Reads a file in lines of at most 255 bytes, each with its line feed.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line into line; false at the end of the file (or a read error).
    bool next(std::string& line) {
        line.clear();
        while (line.size() < kLineBytes) {
            if (pos_ == end_ && !fill()) return !line.empty();
            // Take the rest of the line, or of the buffer, in one piece.
            std::size_t want = std::min(end_ - pos_, kLineBytes - line.size());
            const char* start = buffer_.data() + pos_;
            const void* nl = std::memchr(start, '\n', want);
            std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : want;
            line.append(start, take);
            pos_ += take;
            if (nl) break;
        }
        return true;
    }

private:
    bool fill() {
        const long n = pc_read(fd_, buffer_.data(), buffer_.size());
        if (n <= 0) return false;
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
    }

    int fd_;
    std::array<char, 4096> buffer_{};
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// Discards what still waits for the caller, so a stopped screen stops at once.
void purge_caller_output() {
    if (door_remote_session()) term_purge_output();
}

}  // namespace

// Resets the parsers, insert mode and the base attribute; the saved cursor stays.
void render_local_reset() {
    g_render = RenderContext{};
    g_render.state = &kGround;
    g_render.base_attribute = 0x07;
}

void render_local_line(const char* text, std::size_t length) {
    if (text == nullptr) return;
    if (g_render.state == nullptr) render_local_reset();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    std::size_t i = 0;
    while (i < length) {
        // Plain text in the ground state goes to the console in one write.
        if (g_render.state == &kGround && !g_render.insert_mode && !starts_code(bytes[i])) {
            std::size_t run = i;
            while (run < length && !starts_code(bytes[run])) ++run;
            console_write(text + i, run - i);
            i = run;
            continue;
        }
        render_byte(g_render, bytes[i++]);
    }
}

// Shows the continue prompt and waits for continue, non-stop or stop.
bool page_pause(bool* pausing) {
    term_start_session();
    if (pausing == nullptr || !*pausing) return false;
    ConsoleInfo info{};
    console_get_info(&info);
    const char* prompt = door_control.text_continue_prompt != nullptr ? door_control.text_continue_prompt : "";
    door_set_attrib(door_control.page_prompt_colour);
    door_disp_str(prompt);
    door_set_attrib(info.attribute);

    auto fold = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::tolower(c)); };
    const std::uint8_t continue_key = fold(static_cast<std::uint8_t>(door_control.continue_keys[0]));
    const std::uint8_t stop_key = fold(static_cast<std::uint8_t>(door_control.continue_keys[1]));
    const std::uint8_t nonstop_key = fold(static_cast<std::uint8_t>(door_control.continue_keys[2]));
    bool stop = false;
    for (;;) {
        const std::uint8_t key = door_get_key(true);
        const std::uint8_t folded = fold(key);
        if ((continue_key != 0 && folded == continue_key) || key == '\r' || key == ' ') break;
        if (nonstop_key != 0 && folded == nonstop_key) {
            *pausing = false;
            break;
        }
        if ((stop_key != 0 && folded == stop_key) || folded == 's' || key == 0x03 || key == 0x0B || key == 0x18) {
            purge_caller_output();
            stop = true;
            break;
        }
    }
    for (std::size_t i = std::strlen(prompt); i > 0; --i) door_disp_str("\b \b");
    return stop;
}

// Sends the named file to the caller line by line while drawing it locally,
// with page pausing and the caller's pause and stop keys.
bool door_send_file(const char* file_name) {
    term_start_session();
    if (file_name == nullptr) {
        door_control.error_code = kErrorInvalidArgument;
        return false;
    }
    unsigned line_counter = 2;
    bool pausing = door_control.user_page_pausing != 0;
    const std::string path = pc_resolve_name(file_name);
    if (path.empty() || pc_is_directory(path)) {
        door_control.error_code = kErrorFileNotFound;
        return false;
    }
    PcFd fd(pc_open(path.c_str(), kPcReadOnly));
    if (!fd) {
        door_control.error_code = kErrorFileNotFound;
        return false;
    }
    render_local_reset();
    pause_request = 0;
    LineReader reader(fd.get());
    // A remote session without a local display (silent) has nobody to draw for:
    // interpreting every screen for the private console would cost far more than
    // sending it.
    const bool draw_locally = !(door_control.silent_mode && door_remote_session());
    std::string line;
    line.reserve(kLineBytes);
    for (;;) {
        term_run_kernel();
        if (pause_request == 'p') {
            door_clear_input();
            door_get_key(true);
        } else if (pause_request == 's') {
            purge_caller_output();
            break;
        }
        pause_request = 0;
        if (!reader.next(line)) break;
        const char last = line.back();
        if (last == '\r' || last == '\n') {
            ++line_counter;
            if (line_counter >= door_control.user_screen_length && pausing) {
                if (page_pause(&pausing)) break;
                line_counter = 2;
            }
        }
        if (draw_locally) render_local_line(line.data(), line.size());
        door_disp(line.data(), static_cast<std::uint16_t>(line.size()), false);
    }
    return true;
}
