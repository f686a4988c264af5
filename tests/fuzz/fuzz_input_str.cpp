// Fuzzes the runtime's line input with the caller's keys: door_input_str into a
// heap buffer of exactly max_length + 1 bytes (so AddressSanitizer sees any
// write past the field), with fuzzer-chosen length and key range, then
// door_get_answer and door_get_key on the keys that are left.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "door/ground/door_control.h"
#include "door/term/input.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    FuzzSession session;
    const int max_length = data[0] % 82;
    const std::uint8_t min_char = data[1];
    const std::uint8_t max_char = data[2];
    door_control.user_avatar = (data[3] & 1) ? 1 : 0;
    door_control.user_ansi = (data[3] & 2) ? 0 : 1;
    session.keys(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4));

    auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(max_length) + 1);
    door_input_str(buffer.get(), max_length, min_char, max_char);
    const std::size_t got = strnlen(buffer.get(), static_cast<std::size_t>(max_length) + 1);
    if (got > static_cast<std::size_t>(max_length)) __builtin_trap();
    for (std::size_t i = 0; i < got; ++i) {
        const auto c = static_cast<std::uint8_t>(buffer[i]);
        if (c < min_char || c > max_char) __builtin_trap();
    }
    const char answer = door_get_answer("YN\r");
    if (answer != 'Y' && answer != 'N' && answer != '\r') __builtin_trap();
    door_get_key(false);
    return 0;
}
