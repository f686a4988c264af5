// Tests of the local keyboard: terminal keys to PC key codes, and the queue of
// injected keys.
#include "door/local/keyboard.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// The decoder is tested as a plain function, with tables of terminal keys and the codes they must
// give, and the injected keys are tested through console_key_poll. decode() turns a table row into
// a PcTermKey and hands back both the success flag and the code. The queue of injected keys is
// shared by the whole process, so its test empties it first.
struct KeyCase {
    PcTermKeyKind kind;
    // The character for kChar and the key number for kFn; the cursor and editing keys are decoded
    // by kind alone, so their rows hold 0.
    std::uint32_t value;
    bool alt;
    std::uint16_t code;
};

std::uint16_t decode(const KeyCase& c, bool* ok) {
    // No table row expects 0xFFFF, so a decoder that leaves the code unset cannot match by chance.
    std::uint16_t code = 0xFFFF;
    *ok = console_key_decode(PcTermKey{c.kind, c.value, c.alt}, &code);
    return code;
}

constexpr PcTermKeyKind kChar = PcTermKeyKind::character;
constexpr PcTermKeyKind kFn = PcTermKeyKind::function;

TEST(ConsoleKeyDecode, TerminalKeysGiveThePcCodes) {
    // Function keys count up from a base: F9 gives 0x3B + 9 - 1 = 0x43 in the high byte, and Alt
    // with F10 gives 0x68 + 10 - 1 = 0x71. Alt with a digit counts from 0x78 for '1', so '5' gives
    // 0x7C, and '0' comes after '9' at 0x81.
    const std::vector<KeyCase> cases = {
        {kFn, 1, false, 0x3B00},
        {kFn, 9, false, 0x4300},
        {kFn, 10, false, 0x4400},
        {kFn, 1, true, 0x6800},   // Escape then F1
        {kFn, 2, true, 0x6900},
        {kFn, 10, true, 0x7100},
        {kFn, 49, false, 0x6800},  // xterm's Alt-F1
        {kFn, 50, false, 0x6900},
        {PcTermKeyKind::up, 0, false, 0x4800},
        {PcTermKeyKind::down, 0, false, 0x5000},
        {PcTermKeyKind::left, 0, false, 0x4B00},
        {PcTermKeyKind::right, 0, false, 0x4D00},
        {PcTermKeyKind::home, 0, false, 0x4700},
        {PcTermKeyKind::end, 0, false, 0x4F00},
        {PcTermKeyKind::page_up, 0, false, 0x4900},
        {PcTermKeyKind::page_down, 0, false, 0x5100},
        {PcTermKeyKind::insert, 0, false, 0x5200},
        {PcTermKeyKind::delete_key, 0, false, 0x5300},
        {PcTermKeyKind::enter, 0, false, 0x1C0D},
        {PcTermKeyKind::backspace, 0, false, 0x0E08},
        {kChar, '\r', false, 0x1C0D},
        {kChar, '\n', false, 0x1C0D},
        {kChar, 27, false, 0x011B},
        {kChar, 127, false, 0x0E08},
        {kChar, 8, false, 0x0E08},
        {kChar, '\t', false, 0x0F09},
        {kChar, 'a', false, 0x0061},
        {kChar, 'Z', false, 0x005A},
        {kChar, ' ', false, 0x0020},
        {kChar, 3, false, 0x0003},           // Ctrl-C is an ordinary key in raw mode
        {kChar, U'\u00E9', false, 0x0082},   // é is code page 437 82h
        {kChar, U'\u2591', false, 0x00B0},
        {kChar, '1', true, 0x7800},
        {kChar, '5', true, 0x7C00},
        {kChar, '9', true, 0x8000},
        {kChar, '0', true, 0x8100},
        {kChar, 'c', true, 0x2E00},
        {kChar, 'C', true, 0x2E00},
        {kChar, '-', true, 0x002D},          // Alt with a key that has no Alt code: the key alone
    };
    for (const KeyCase& c : cases) {
        bool ok = false;
        const std::uint16_t code = decode(c, &ok);
        // EXPECT keeps the loop going, so one run reports every wrong row; the key's value in the
        // message tells them apart.
        EXPECT_TRUE(ok) << c.value << (c.alt ? " alt" : "");
        EXPECT_EQ(code, c.code) << std::hex << c.value << (c.alt ? " alt" : "");
    }
}

TEST(ConsoleKeyDecode, AltLettersGiveTheirScanCodes) {
    // Scan codes of the keyboard's letter keys, row by row.
    const std::vector<std::pair<char, std::uint8_t>> letters = {
        {'q', 0x10}, {'w', 0x11}, {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16},
        {'i', 0x17}, {'o', 0x18}, {'p', 0x19}, {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21},
        {'g', 0x22}, {'h', 0x23}, {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {'z', 0x2C}, {'x', 0x2D},
        {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30}, {'n', 0x31}, {'m', 0x32},
    };
    // Guards the table itself: a letter lost while editing would otherwise go untested without
    // notice.
    ASSERT_EQ(letters.size(), 26u);
    for (const auto& [letter, scan] : letters) {
        std::uint16_t code = 0;
        // The cast gives the decoder the character's number. Stopping here on failure avoids
        // comparing a code that was not set.
        ASSERT_TRUE(console_key_decode(PcTermKey{kChar, static_cast<std::uint32_t>(letter), true}, &code));
        // The low byte must be zero, as for an extended key: Alt with q gives 0x1000, without the
        // letter.
        EXPECT_EQ(code, scan << 8) << letter;
    }
}

// F11 falls between the two accepted ranges, 1 to 10 and 49 to 58, and 64 lies above both. The
// last character has no place in code page 437.
TEST(ConsoleKeyDecode, KeysWithoutAPcCodeAreDropped) {
    std::uint16_t code = 0;
    EXPECT_FALSE(console_key_decode(PcTermKey{kFn, 11, false}, &code));
    EXPECT_FALSE(console_key_decode(PcTermKey{kFn, 64, false}, &code));
    EXPECT_FALSE(console_key_decode(PcTermKey{kChar, U'\u4E00', false}, &code));
}

TEST(ConsoleKeyInject, InjectedKeysComeBackInOrder) {
    console_key_clear_injected();
    std::uint16_t code = 0;
    // With the queue empty the poll goes on to the terminal, so this expects that no terminal key
    // is waiting either.
    EXPECT_FALSE(console_key_poll(&code));
    console_key_inject(0x2E00);
    console_key_inject(0x0061);
    ASSERT_TRUE(console_key_poll(&code));
    EXPECT_EQ(code, 0x2E00);
    ASSERT_TRUE(console_key_poll(&code));
    EXPECT_EQ(code, 0x0061);
    EXPECT_FALSE(console_key_poll(&code));
    console_key_inject(0x4400);
    // Clearing must discard the key queued just before, which the next poll would otherwise
    // return.
    console_key_clear_injected();
    EXPECT_FALSE(console_key_poll(&code));
}

}  // namespace
