// The local keyboard's decoder: function, cursor and editing keys to their
// scan codes, Alt with a letter or digit to its scan code, Enter, Escape,
// Backspace (and DEL) and Tab to their PC codes, other characters to code page 437.
#include "door/local/keyboard.h"

#include <array>
#include <deque>

#include "door/pc/pc_clock.h"
#include "door/ground/cp437.h"

namespace {

// Scan codes of the letters A to Z.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

std::deque<std::uint16_t> g_injected;
// The last look at the terminal found nothing, so curses holds no bytes.
bool g_drained = false;

// A scan code alone (an extended key).
constexpr std::uint16_t scan(std::uint8_t code) { return static_cast<std::uint16_t>(code << 8); }

}  // namespace

bool console_key_poll(std::uint16_t* code) {
    if (code == nullptr) return false;
    if (!g_injected.empty()) {
        *code = g_injected.front();
        g_injected.pop_front();
        return true;
    }
    // After a wait that saw the keyboard quiet, a read would come back empty.
    const int fd = pc_screen_keyboard_fd();
    if (fd < 0 || (g_drained && pc_idle_quiet(fd))) return false;
    PcTermKey key{};
    while (pc_key_read(&key)) {
        if (console_key_decode(key, code)) {
            g_drained = false;
            return true;
        }
    }
    g_drained = true;
    return false;
}

void console_key_inject(std::uint16_t code) { g_injected.push_back(code); }

void console_key_clear_injected() { g_injected.clear(); }

bool console_key_decode(const PcTermKey& key, std::uint16_t* code) {
    switch (key.kind) {
    case PcTermKeyKind::function:
        if (key.value >= 1 && key.value <= 10) {
            *code = scan(static_cast<std::uint8_t>((key.alt ? 0x68 : 0x3B) + key.value - 1));
            return true;
        }
        if (key.value >= 49 && key.value <= 58) {  // xterm's Alt-F1 ... Alt-F10
            *code = scan(static_cast<std::uint8_t>(0x68 + key.value - 49));
            return true;
        }
        return false;
    case PcTermKeyKind::up: *code = scan(0x48); return true;
    case PcTermKeyKind::down: *code = scan(0x50); return true;
    case PcTermKeyKind::left: *code = scan(0x4B); return true;
    case PcTermKeyKind::right: *code = scan(0x4D); return true;
    case PcTermKeyKind::home: *code = scan(0x47); return true;
    case PcTermKeyKind::end: *code = scan(0x4F); return true;
    case PcTermKeyKind::page_up: *code = scan(0x49); return true;
    case PcTermKeyKind::page_down: *code = scan(0x51); return true;
    case PcTermKeyKind::insert: *code = scan(0x52); return true;
    case PcTermKeyKind::delete_key: *code = scan(0x53); return true;
    case PcTermKeyKind::enter: *code = 0x1C0D; return true;
    case PcTermKeyKind::backspace: *code = 0x0E08; return true;
    case PcTermKeyKind::character: break;
    }
    const std::uint32_t c = key.value;
    if (key.alt) {
        if (c >= 'a' && c <= 'z') {
            *code = scan(kLetterScan[c - 'a']);
            return true;
        }
        if (c >= 'A' && c <= 'Z') {
            *code = scan(kLetterScan[c - 'A']);
            return true;
        }
        if (c >= '1' && c <= '9') {
            *code = scan(static_cast<std::uint8_t>(0x78 + (c - '1')));
            return true;
        }
        if (c == '0') {
            *code = scan(0x81);
            return true;
        }
        // Alt with anything else: the key alone.
    }
    switch (c) {
    case '\r': case '\n': *code = 0x1C0D; return true;
    case 27: *code = 0x011B; return true;
    case 8: case 127: *code = 0x0E08; return true;
    case 9: *code = 0x0F09; return true;
    default: break;
    }
    const int byte = unicode_to_cp437(c);
    if (byte < 0) return false;
    *code = static_cast<std::uint16_t>(byte);
    return true;
}

bool console_terminal_gone() {
    const int fd = pc_screen_keyboard_fd();
    return fd >= 0 && pc_idle_gone(fd);
}
