// The screen-file renderer's parser. It is a table of states: each state lists
// byte ranges with the small handler that acts on them and the state that
// follows. Handlers clip every position to the sink's window before reporting
// it, so no file can make a sink write outside its window, and every byte is
// consumed in bounded work.
#include "door/term/screen_render.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kFormFeed = 0x0C;
constexpr std::uint8_t kAvatarCommand = 0x16;  // Ctrl-V
constexpr std::uint8_t kAvatarRepeat = 0x19;   // Ctrl-Y

// ANSI colour number to PC colour number.
constexpr std::array<std::uint8_t, 8> kAnsiToPc{0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// A handler returns true when it has set the next state itself.
using RenderHandler = bool (*)(Renderer& r);

struct RenderTransition {
    std::uint8_t first;
    std::uint8_t last;
    RenderHandler handler;
    const RenderState* next;  // nullptr: stay
};

struct RenderState {
    const char* name;
    void (*enter)(Renderer& r);
    std::span<const RenderTransition> transitions;  // ends with a 0x00-0xFF catch-all
};

namespace {

extern const RenderState kGround;
extern const RenderState kEscape;
extern const RenderState kControlSequence;
extern const RenderState kAvatarSelect;
extern const RenderState kAvatarArguments;
extern const RenderState kAvatarRepeatArguments;

// --- Sink calls, all in window coordinates (1-based) ---

// Cursor, window size and attribute in the handlers' arithmetic.
struct Where {
    int column, row, width, height;
    std::uint8_t attribute;
};

// A coordinate already clipped to the screen, as the sink takes it.
constexpr std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }

// The sink's place with the window limited to the screen and the cursor to the
// window, whatever the sink reports.
Where where(Renderer& r) {
    RenderPlace reported{1, 1, kScreenColumns, kScreenRows, 0x07};
    if (r.sink != nullptr && r.sink->where != nullptr) reported = r.sink->where();
    Where w{};
    w.width = std::clamp<int>(reported.width, 1, kScreenColumns);
    w.height = std::clamp<int>(reported.height, 1, kScreenRows);
    w.column = std::clamp<int>(reported.column, 1, w.width);
    w.row = std::clamp<int>(reported.row, 1, w.height);
    w.attribute = reported.attribute;
    r.window_width = w.width;
    r.window_height = w.height;
    return w;
}

// Each emit_ call reports to the sink and skips a missing sink or entry.
void emit_text(const Renderer& r, const char* bytes, std::size_t length) {
    if (r.sink != nullptr && r.sink->text != nullptr && length > 0) r.sink->text(bytes, length);
}

// Moves the cursor to column, row of a window of w's size.
void emit_move(const Renderer& r, const Where& w, int column, int row) {
    if (r.sink == nullptr || r.sink->move == nullptr) return;
    r.sink->move(byte(std::clamp(column, 1, w.width)), byte(std::clamp(row, 1, w.height)));
}

// Moves to an absolute position: screens are full of them, so the window's size
// is asked once per feed rather than once per move.
void emit_move(Renderer& r, int column, int row) {
    if (r.sink == nullptr || r.sink->move == nullptr) return;
    if (r.window_width == 0) where(r);
    r.sink->move(byte(std::clamp(column, 1, r.window_width)), byte(std::clamp(row, 1, r.window_height)));
}

// Column 1, row 1 lies in every window: no need to ask for its size.
void emit_home(const Renderer& r) {
    if (r.sink != nullptr && r.sink->move != nullptr) r.sink->move(1, 1);
}

// Sets the attribute of what follows.
void emit_attribute(const Renderer& r, std::uint8_t attribute) {
    if (r.sink != nullptr && r.sink->attribute != nullptr) r.sink->attribute(attribute);
}

// Blanks the window.
void emit_clear(const Renderer& r) {
    if (r.sink != nullptr && r.sink->clear != nullptr) r.sink->clear();
}

// Blanks to the end of the cursor's line.
void emit_clear_eol(const Renderer& r) {
    if (r.sink != nullptr && r.sink->clear_eol != nullptr) r.sink->clear_eol();
}

// Fills a rectangle clipped to the window; nothing when no cell of it is inside.
void emit_fill(Renderer& r, int left, int top, int right, int bottom, std::uint8_t ch) {
    const Where w = where(r);
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, w.width);
    bottom = std::min(bottom, w.height);
    if (left > right || top > bottom) return;
    if (r.sink != nullptr && r.sink->fill != nullptr) r.sink->fill(byte(left), byte(top), byte(right), byte(bottom), ch);
}

// Copies a rectangle; the callers keep source and destination inside the window.
void emit_move_area(const Renderer& r, int left, int top, int right, int bottom, int dest_left, int dest_top) {
    if (left > right || top > bottom) return;
    if (r.sink == nullptr || r.sink->move_area == nullptr) return;
    r.sink->move_area(byte(left), byte(top), byte(right), byte(bottom), byte(dest_left), byte(dest_top));
}

// True for the bytes a text sink acts on rather than shows.
bool text_control(std::uint8_t ch) { return ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 13; }

// Writes bytes as text; in insert mode each shown byte first moves the rest of its line right.
void put_text(Renderer& r, const std::uint8_t* bytes, std::size_t length) {
    if (!r.insert_mode) {
        emit_text(r, reinterpret_cast<const char*>(bytes), length);
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (!text_control(bytes[i])) {
            const Where w = where(r);
            if (w.column < w.width) emit_move_area(r, w.column, w.row, w.width - 1, w.row, w.column + 1, w.row);
        }
        emit_text(r, reinterpret_cast<const char*>(bytes + i), 1);
    }
}

// --- Ground ---

// A plain byte met one at a time (in insert mode, or after a code).
bool print_byte(Renderer& r) {
    put_text(r, &r.ch, 1);
    return false;
}

// Form feed: insert mode off, the file's base colour, a clear window.
bool avatar_form_feed(Renderer& r) {
    r.insert_mode = false;
    emit_attribute(r, r.base_attribute);
    emit_clear(r);
    return false;
}

// --- After ESC ---

// ESC not followed by "[": both bytes are text.
bool escape_as_text(Renderer& r) {
    const std::uint8_t both[2] = {kEsc, r.ch};
    put_text(r, both, 2);
    return false;
}

// --- Inside ESC [ ---

// A new sequence starts with no digits and no parameters.
void sequence_enter(Renderer& r) {
    r.digit_count = 0;
    r.param_count = 0;
}

// Abandons the sequence: the following bytes are plain text again.
bool abandon_sequence(Renderer& r) {
    r.state = &kGround;
    return true;
}

// Takes a digit or "?" into the digit buffer; a fourth one abandons the sequence.
bool collect_digit(Renderer& r) {
    if (r.digit_count == kRenderMaxDigits) return abandon_sequence(r);
    r.digits[r.digit_count++] = static_cast<char>(r.ch);
    return false;
}

// Closes the pending parameter; false when it would be the eleventh.
bool close_parameter(Renderer& r) {
    if (r.param_count == kRenderMaxParameters) return false;
    std::int16_t value = kRenderParamEmpty;
    if (r.digit_count == 2 && r.digits[0] == '?' && r.digits[1] == '9') {
        value = kRenderParamQuery9;
    } else {
        bool any = false;
        int number = 0;
        for (int i = 0; i < r.digit_count; ++i) {
            if (r.digits[i] >= '0' && r.digits[i] <= '9') {
                number = number * 10 + (r.digits[i] - '0');
                any = true;
            }
        }
        if (any) value = static_cast<std::int16_t>(number);
    }
    r.params[r.param_count++] = value;
    r.digit_count = 0;
    return true;
}

// ";" closes a parameter; an eleventh abandons the sequence.
bool parameter_separator(Renderer& r) {
    if (!close_parameter(r)) return abandon_sequence(r);
    return false;
}

// The first parameter, empty when there is none.
std::int16_t first_param(const Renderer& r) { return r.param_count > 0 ? r.params[0] : kRenderParamEmpty; }

// A count for the cursor moves: the first parameter, 1 when there is none.
int move_count(const Renderer& r) {
    const std::int16_t n = first_param(r);
    return n < 0 ? 1 : n;
}

// A: up by the count, not above row 1.
void ansi_cursor_up(Renderer& r) {
    const Where w = where(r);
    emit_move(r, w, w.column, w.row - move_count(r));
}

// B: down, not below the window's last row.
void ansi_cursor_down(Renderer& r) {
    const Where w = where(r);
    emit_move(r, w, w.column, w.row + move_count(r));
}

// C: right, not beyond the window's last column.
void ansi_cursor_right(Renderer& r) {
    const Where w = where(r);
    emit_move(r, w, w.column + move_count(r), w.row);
}

// D: left, not before column 1.
void ansi_cursor_left(Renderer& r) {
    const Where w = where(r);
    emit_move(r, w, w.column - move_count(r), w.row);
}

// H and f: no parameter homes; one gives a row (or keeps the row when not
// above 0); two give row and column, an empty row meaning row 1.
void ansi_cursor_position(Renderer& r) {
    if (r.param_count == 0) {
        emit_home(r);
    } else if (r.param_count == 1) {
        const Where w = where(r);
        emit_move(r, w, 1, r.params[0] > 0 ? r.params[0] : w.row);
    } else {
        const int row = r.params[0] == kRenderParamEmpty ? 1 : r.params[0];
        emit_move(r, r.params[1], row);
    }
}

// J clears only with 2; other forms are ignored.
void ansi_erase_display(Renderer& r) {
    if (first_param(r) == 2) emit_clear(r);
}

// K clears to the end of the line only with no parameter or 0.
void ansi_erase_line(Renderer& r) {
    if (r.param_count == 0 || r.params[0] == 0) emit_clear_eol(r);
}

// m applies each parameter in turn to the current attribute. Nothing is drawn
// between them, so the attribute is reported once, when a parameter was recognised.
void ansi_graphic_rendition(Renderer& r) {
    if (r.param_count == 0) return;
    std::uint8_t attribute = where(r).attribute;
    bool changed = false;
    for (int i = 0; i < r.param_count; ++i) {
        const int n = r.params[i];
        if (n == 0) attribute = 0x07;
        else if (n == 1) attribute |= 0x08;
        else if (n == 2) attribute &= static_cast<std::uint8_t>(~0x08);
        else if (n == 4) attribute = static_cast<std::uint8_t>((attribute & ~0x07) | 0x01);
        else if (n == 5) attribute |= 0x80;
        else if (n == 7) attribute = static_cast<std::uint8_t>(((attribute & 0x0F) << 4) | (attribute >> 4));
        else if (n == 8) attribute = static_cast<std::uint8_t>((attribute & ~0x07) | ((attribute >> 4) & 0x07));
        else if (n >= 30 && n <= 37) attribute = static_cast<std::uint8_t>((attribute & ~0x07) | kAnsiToPc[n - 30]);
        else if (n >= 40 && n <= 47) attribute = static_cast<std::uint8_t>((attribute & ~0x70) | (kAnsiToPc[n - 40] << 4));
        else continue;
        changed = true;
    }
    if (changed) emit_attribute(r, attribute);
}

// s remembers the cursor and u returns to it, clipped to the window as it is then.
void ansi_save_cursor(Renderer& r) {
    const Where w = where(r);
    r.saved_column = w.column;
    r.saved_row = w.row;
}

// u: back to the remembered position.
void ansi_restore_cursor(Renderer& r) { emit_move(r, r.saved_column, r.saved_row); }

// h homes the cursor only for "?9".
void ansi_set_mode(Renderer& r) {
    if (first_param(r) == kRenderParamQuery9) emit_home(r);
}

struct AnsiCommand {
    std::uint8_t letter;
    void (*run)(Renderer& r);
};

constexpr std::array<AnsiCommand, 12> kAnsiCommands{{
    {'A', ansi_cursor_up}, {'B', ansi_cursor_down}, {'C', ansi_cursor_right},
    {'D', ansi_cursor_left}, {'H', ansi_cursor_position}, {'f', ansi_cursor_position},
    {'J', ansi_erase_display}, {'K', ansi_erase_line}, {'m', ansi_graphic_rendition},
    {'s', ansi_save_cursor}, {'u', ansi_restore_cursor}, {'h', ansi_set_mode},
}};

// The byte that ends a sequence is its command; a pending parameter is closed first.
bool sequence_dispatch(Renderer& r) {
    if (r.digit_count > 0 && !close_parameter(r)) return abandon_sequence(r);
    for (const AnsiCommand& command : kAnsiCommands) {
        if (command.letter == r.ch) {
            command.run(r);
            break;
        }
    }
    return false;
}

// --- AVATAR ---

// Ctrl-V 03h to 06h move one cell, unless at the window's edge. 03h: up one.
void avatar_cursor_up(Renderer& r) {
    const Where w = where(r);
    if (w.row > 1) emit_move(r, w, w.column, w.row - 1);
}

// Ctrl-V 04h: down one.
void avatar_cursor_down(Renderer& r) {
    const Where w = where(r);
    if (w.row < w.height) emit_move(r, w, w.column, w.row + 1);
}

// Ctrl-V 05h: left one.
void avatar_cursor_left(Renderer& r) {
    const Where w = where(r);
    if (w.column > 1) emit_move(r, w, w.column - 1, w.row);
}

// Ctrl-V 06h: right one.
void avatar_cursor_right(Renderer& r) {
    const Where w = where(r);
    if (w.column < w.width) emit_move(r, w, w.column + 1, w.row);
}

// Ctrl-V 01h: the attribute byte as it is.
void avatar_attribute(Renderer& r) { emit_attribute(r, r.args[0]); }

// Ctrl-V 02h: the current attribute with blink.
void avatar_blink(Renderer& r) { emit_attribute(r, static_cast<std::uint8_t>(where(r).attribute | 0x80)); }

// Ctrl-V 07h: clear to the end of the line.
void avatar_clear_eol(Renderer& r) { emit_clear_eol(r); }

// Ctrl-V 08h row column: move there, within the window.
void avatar_goto(Renderer& r) { emit_move(r, r.args[1], r.args[0]); }

// Ctrl-V 09h: insert mode on until a command that ends it.
void avatar_insert_on(Renderer& r) { r.insert_mode = true; }

// Scrolls a window area up (or down) by lines, blanking what it leaves; a
// count of 0 or more than the area's height less one blanks it all.
void avatar_scroll(Renderer& r, bool up) {
    const Where w = where(r);
    const int lines = r.args[0];
    const int top = std::max<int>(r.args[1], 1);
    const int left = std::max<int>(r.args[2], 1);
    const int bottom = std::min<int>(r.args[3], w.height);
    const int right = std::min<int>(r.args[4], w.width);
    if (top > bottom || left > right) return;
    if (lines == 0 || lines > bottom - top) {
        emit_fill(r, left, top, right, bottom, ' ');
        return;
    }
    if (up) {
        emit_move_area(r, left, top + lines, right, bottom, left, top);
        emit_fill(r, left, bottom - lines + 1, right, bottom, ' ');
    } else {
        emit_move_area(r, left, top, right, bottom - lines, left, top + lines);
        emit_fill(r, left, top, right, top + lines - 1, ' ');
    }
}

// Ctrl-V 0Ah: scroll up.
void avatar_scroll_up(Renderer& r) { avatar_scroll(r, true); }
// Ctrl-V 0Bh: scroll down.
void avatar_scroll_down(Renderer& r) { avatar_scroll(r, false); }

// Sets the attribute without blink and fills from the cursor lines rows down
// and columns columns right, both ends included.
void avatar_fill(Renderer& r, std::uint8_t ch, int lines, int columns) {
    emit_attribute(r, static_cast<std::uint8_t>(r.args[0] & 0x7F));
    const Where w = where(r);
    emit_fill(r, w.column, w.row, w.column + columns, w.row + lines, ch);
}

// Ctrl-V 0Ch: fill with spaces.
void avatar_clear_area(Renderer& r) { avatar_fill(r, ' ', r.args[1], r.args[2]); }
// Ctrl-V 0Dh: fill with the given character.
void avatar_fill_area(Renderer& r) { avatar_fill(r, r.args[1], r.args[2], r.args[3]); }

// The rest of the line moves left over the cursor's cell; the last column becomes a space.
void avatar_delete_char(Renderer& r) {
    const Where w = where(r);
    if (w.column < w.width) emit_move_area(r, w.column + 1, w.row, w.width, w.row, w.column, w.row);
    emit_fill(r, w.width, w.row, w.width, w.row, ' ');
}

// The pattern's bytes are written as text, count times; codes in it are not interpreted.
void avatar_repeat_pattern(Renderer& r) {
    const int length = r.args[0] % 128;
    const int count = r.args[1 + length];
    for (int n = 0; n < count; ++n) put_text(r, &r.args[1], static_cast<std::size_t>(length));
}

enum class InsertEffect { off, on, keep };

struct AvatarCommand {
    std::uint8_t code;
    int arguments;  // -1: a pattern (length, bytes, count)
    InsertEffect insert;
    void (*run)(Renderer& r);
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

// The command for a code, null for an unknown one.
const AvatarCommand* find_avatar_command(std::uint8_t code) {
    for (const AvatarCommand& command : kAvatarCommands) {
        if (command.code == code) return &command;
    }
    return nullptr;
}

// Runs the pending command, switching insert mode as the command says.
void run_avatar_command(Renderer& r) {
    const AvatarCommand* command = find_avatar_command(r.command);
    if (command == nullptr) return;
    if (command->insert == InsertEffect::off) r.insert_mode = false;
    command->run(r);
}

// A command's arguments are collected from the first again.
void arguments_enter(Renderer& r) { r.arg_count = 0; }

// The byte after Ctrl-V selects the command; one without arguments runs at
// once, an unknown one is dropped.
bool avatar_select(Renderer& r) {
    r.command = r.ch;
    const AvatarCommand* command = find_avatar_command(r.ch);
    if (command == nullptr) {
        r.state = &kGround;
        return true;
    }
    if (command->arguments == 0) {
        run_avatar_command(r);
        r.state = &kGround;
        return true;
    }
    r.args_needed = command->arguments < 0 ? 1 : command->arguments;
    r.state = &kAvatarArguments;
    arguments_enter(r);
    return true;
}

// Takes an argument byte (ESC included); the last one runs the command.
bool avatar_collect(Renderer& r) {
    r.args[static_cast<std::size_t>(r.arg_count++)] = r.ch;
    // The pattern's length byte tells how many bytes follow it.
    if (r.command == 0x19 && r.arg_count == 1) r.args_needed = 1 + r.ch % 128 + 1;
    if (r.arg_count < r.args_needed) return false;
    run_avatar_command(r);
    r.state = &kGround;
    return true;
}

// Ctrl-Y c n: c written n times, as one run of text.
bool repeat_collect(Renderer& r) {
    r.args[static_cast<std::size_t>(r.arg_count++)] = r.ch;
    if (r.arg_count < 2) return false;
    r.insert_mode = false;
    std::array<std::uint8_t, 255> run;
    run.fill(r.args[0]);
    put_text(r, run.data(), r.args[1]);
    r.state = &kGround;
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

constexpr RenderState kGround = {"ground", nullptr, kGroundTransitions};
constexpr RenderState kEscape = {"escape", nullptr, kEscapeTransitions};
constexpr RenderState kControlSequence = {"control_sequence", sequence_enter, kControlSequenceTransitions};
constexpr RenderState kAvatarSelect = {"avatar_select", nullptr, kAvatarSelectTransitions};
constexpr RenderState kAvatarArguments = {"avatar_arguments", arguments_enter, kAvatarArgumentTransitions};
constexpr RenderState kAvatarRepeatArguments = {"avatar_repeat", arguments_enter, kAvatarRepeatTransitions};

// The lookup in render_byte stops only on a matching range: a table without
// its catch-all would let a byte walk off its end.
constexpr bool ends_with_catch_all(std::span<const RenderTransition> table) {
    return !table.empty() && table.back().first == 0x00 && table.back().last == 0xFF;
}

constexpr const RenderState* kStates[] = {&kGround,       &kEscape,          &kControlSequence,
                                          &kAvatarSelect, &kAvatarArguments, &kAvatarRepeatArguments};

static_assert(std::ranges::all_of(kStates, [](const RenderState* s) { return ends_with_catch_all(s->transitions); }),
              "every state's transition table must end with a 0x00-0xFF catch-all");

// Every state a transition leads to must be one of the checked states.
constexpr bool leads_to_checked_states() {
    for (const RenderState* state : kStates) {
        for (const RenderTransition& t : state->transitions) {
            if (t.next != nullptr && std::ranges::find(kStates, t.next) == std::end(kStates)) return false;
        }
    }
    return true;
}
static_assert(leads_to_checked_states(), "a transition leads to a state missing from kStates");

// Feeds one byte through the state table.
void render_byte(Renderer& r, std::uint8_t ch) {
    r.ch = ch;
    const RenderTransition* t = r.state->transitions.data();
    while (ch < t->first || ch > t->last) ++t;
    if (t->handler != nullptr && t->handler(r)) return;
    if (t->next != nullptr && t->next != r.state) {
        r.state = t->next;
        if (r.state->enter != nullptr) r.state->enter(r);
    }
}

// True for the bytes that leave the ground state's plain text.
bool starts_code(std::uint8_t ch) {
    return ch == kEsc || ch == kFormFeed || ch == kAvatarCommand || ch == kAvatarRepeat;
}

}  // namespace

void render_reset(Renderer* renderer) {
    if (renderer == nullptr) return;
    Renderer fresh;
    fresh.sink = renderer->sink;
    fresh.saved_column = renderer->saved_column;
    fresh.saved_row = renderer->saved_row;
    fresh.state = &kGround;
    *renderer = fresh;
}

// The window may change between feeds, so its size is asked afresh for each.
void render_feed(Renderer* renderer, const char* text, std::size_t length) {
    if (renderer == nullptr || text == nullptr) return;
    Renderer& r = *renderer;
    if (r.state == nullptr) render_reset(&r);
    r.window_width = 0;
    r.window_height = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    std::size_t i = 0;
    while (i < length) {
        // Plain text in the ground state goes to the sink in one run.
        if (r.state == &kGround && !r.insert_mode && !starts_code(bytes[i])) {
            std::size_t run = i;
            while (run < length && !starts_code(bytes[run])) ++run;
            emit_text(r, text + i, run - i);
            i = run;
            continue;
        }
        render_byte(r, bytes[i++]);
    }
}
