// Fuzzes door_printf with what a caller can put into it: the program's own
// formats with caller-typed texts and numbers as arguments, and the caller's
// text as colour-phrase text (every percent sign doubled, so only the phrase
// parser sees it). colour_from_name gets the text too. The first byte picks
// the form and the caller's terminal; "\n====\n" separates the arguments.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/ground/door_control.h"
#include "door/term/colour.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzSession session;
    const std::uint8_t mode = data[0];
    door_control.user_avatar = (mode & 0x80) ? 1 : 0;
    door_control.user_ansi = (mode & 0x40) ? 0 : 1;
    auto parts = fuzz_split(data + 1, size - 1, 3);
    std::string a(parts[0]);
    std::string b(parts[1]);
    unsigned long number = 0;
    for (char c : parts[2]) number = number * 31 + static_cast<unsigned char>(c);

    switch (mode & 0x07) {
    case 0: {
        std::string format;
        for (char c : a) {
            format.push_back(c);
            if (c == '%') format.push_back('%');
        }
        door_printf(format.c_str());
        break;
    }
    case 1: door_printf("`bright white`Hello %s, welcome to `yellow`%s`cyan`!\n\r", a.c_str(), b.c_str()); break;
    case 2: door_printf("%-40.40s %5d `bright green on blue`%s", a.c_str(), static_cast<int>(number), b.c_str()); break;
    case 3: door_printf("%s`%s`%s", a.c_str(), b.c_str(), a.c_str()); break;
    case 4: door_printf("`%s on %s`x%c%ld", a.c_str(), b.c_str(), static_cast<int>(number & 0xff), static_cast<long>(number >> 1)); break;
    case 5: door_printf("%.500s%.500s", a.c_str(), b.c_str()); break;
    case 6: door_printf("%3d. %-60s %3d%%", static_cast<int>(number), a.c_str(), static_cast<int>(number >> 8)); break;
    default:
        // Another colour-code character, as door.cfg may choose one.
        door_control.colour_code_char = b.empty() ? '\0' : static_cast<std::uint8_t>(b[0]);
        door_printf("%s", a.c_str());
        break;
    }
    const char* stopped = nullptr;
    colour_from_name(a.c_str(), &stopped);
    if (stopped != nullptr && (stopped < a.c_str() || stopped > a.c_str() + a.size())) __builtin_trap();
    return 0;
}
