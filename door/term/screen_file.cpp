// Screen-file display. The file's bytes go to the caller unchanged, line by
// line, while the renderer (screen_render) draws the same screen on the local
// console through its console sink. On a handed-over line the lines are held
// and leave in large blocks (screen_file_flush).
#include "door/term/screen_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/local/console.h"
#include "door/pc/pc_files.h"
#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/screen_render.h"
#include "door/term/screen_render_console.h"
#include "door/term/term_services.h"

namespace {

constexpr std::size_t kLineBytes = 255;
// Held lines leave once this many bytes wait: a line of 3 KiB writes cost a
// 1 MiB screen about four times the system time of 16 KiB ones.
constexpr std::size_t kHeldBytes = 16 * 1024;

// Screen-file lines not yet handed to the line. Any other output, wait or
// drain sends them first, so the caller sees everything in order.
std::string g_held;

// The local renderer, drawing on the console; its saved cursor lasts the whole run.
Renderer g_local_renderer{&render_console_sink};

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
    // Refills the buffer; false at the end of the file or on a read error.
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
    g_held.clear();
    if (door_remote_session()) term_purge_output();
}

// Only a handed-over line (a socket or pipe) holds lines: it takes a large
// block at once, while a device at modem speed would keep the caller's stop
// key waiting behind the whole block.
bool hold_lines() { return door_remote_session() && door_control.serial_method == SERIAL_METHOD_HANDED_OVER; }

// Tells the port, for the length of a screen, that lines are held for it.
class HeldOutput {
public:
    explicit HeldOutput(bool hold) : hold_(hold) {
        if (hold_) serial_hold_output(door_control.serial_port, true);
    }
    ~HeldOutput() {
        if (hold_) serial_hold_output(door_control.serial_port, false);
    }
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;

private:
    bool hold_;
};

}  // namespace

void render_local_reset() { render_reset(&g_local_renderer); }

void screen_file_flush() {
    if (g_held.empty()) return;
    // Taken out first: the send may run the kernel, whose output flushes again.
    std::string held;
    held.swap(g_held);
    for (std::size_t at = 0; at < held.size();) {
        const std::size_t n = std::min<std::size_t>(held.size() - at, 0xFFFF);
        term_send_block(reinterpret_cast<const std::uint8_t*>(held.data() + at), static_cast<std::uint16_t>(n));
        at += n;
    }
    held.clear();
    if (g_held.empty()) g_held.swap(held);  // keeps the buffer for the next lines
}

void render_local_line(const char* text, std::size_t length) { render_feed(&g_local_renderer, text, length); }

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

// The kernel runs before every line, so a dropped caller or a sysop key is
// noticed during a long screen.
bool door_send_file(const char* file_name) {
    term_start_session();
    if (file_name == nullptr) {
        door_control.error_code = kDoorErrorInvalidArgument;
        return false;
    }
    unsigned line_counter = 2;
    bool pausing = door_control.user_page_pausing != 0;
    bool directory = false;
    const std::string path = pc_resolve_name(file_name, &directory);
    if (path.empty() || directory) {
        door_control.error_code = kDoorErrorFileNotFound;
        return false;
    }
    PcFd fd(pc_open(path.c_str(), kPcReadOnly));
    if (!fd) {
        door_control.error_code = kDoorErrorFileNotFound;
        return false;
    }
    render_local_reset();
    pause_request = 0;
    LineReader reader(fd.get());
    // A remote session without a local display (silent) has nobody to draw for:
    // interpreting every screen for the private console would cost far more than
    // sending it.
    const bool draw_locally = !(door_control.silent_mode && door_remote_session());
    const bool hold = hold_lines();
    const HeldOutput held_output(hold);
    std::string line;
    line.reserve(kLineBytes);
    for (;;) {
        term_run_kernel();
        if (pause_request == 'p') {
            screen_file_flush();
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
        if (hold) {
            g_held += line;
            if (g_held.size() >= kHeldBytes) screen_file_flush();
        } else {
            door_disp(line.data(), static_cast<std::uint16_t>(line.size()), false);
        }
    }
    screen_file_flush();
    return true;
}
