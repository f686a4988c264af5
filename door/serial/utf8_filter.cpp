// Code page 437 to UTF-8 and back. The table is the IBM PC character set's
// upper half; the lower half is ASCII on the line (its control characters stay
// controls, since the door and ANSI use them as such).
#include "door/serial/utf8_filter.h"

#include <array>

namespace {

constexpr std::array<std::uint16_t, 128> kUpperHalf{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Characters callers' terminals send for the same glyph under another code point.
struct Alias {
    std::uint32_t code;
    std::uint8_t byte;
};
constexpr std::array<Alias, 4> kAliases{{
    {0x03B2, 0xE1},  // Greek beta for the sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // the ohm sign for omega
    {0x2211, 0xE4},  // n-ary summation for sigma
}};

// Appends the UTF-8 form of a code point below 0x10000.
void put_utf8(std::uint32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Smallest code point a sequence of each length may carry (shorter is overlong).
constexpr std::array<std::uint32_t, 5> kMinimum{0, 0, 0x80, 0x800, 0x10000};

// Hands a finished code point over as code page 437, or drops it.
void finish(std::uint32_t code, std::uint8_t length, std::string& out) {
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
        return;
    }
    int byte = unicode_to_cp437(code);
    if (byte >= 0) out.push_back(static_cast<char>(byte));
}

}  // namespace

// The Unicode character of a code page 437 byte.
std::uint32_t cp437_to_unicode(std::uint8_t byte) {
    return byte < 0x80 ? byte : kUpperHalf[byte - 0x80];
}

// The code page 437 byte of a character, or -1.
int unicode_to_cp437(std::uint32_t code) {
    if (code < 0x80) return static_cast<int>(code);
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i)
        if (kUpperHalf[i] == code) return static_cast<int>(0x80 + i);
    for (const Alias& a : kAliases)
        if (a.code == code) return a.byte;
    return -1;
}

// Code page 437 to UTF-8; escape sequences and control characters pass as they are.
void utf8_encode_cp437(Utf8Encoder* encoder, const std::uint8_t* data, std::size_t n, std::string& out) {
    if (encoder == nullptr) return;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = data[i];
        if (encoder->escape == 1) {
            encoder->escape = b == '[' ? 2 : 0;
            if (b < 0x80) {
                out.push_back(static_cast<char>(b));
                continue;
            }
        } else if (encoder->escape == 2) {
            if (b >= 0x20 && b <= 0x3F) {
                out.push_back(static_cast<char>(b));
                continue;
            }
            encoder->escape = 0;
            if (b >= 0x40 && b <= 0x7E) {
                out.push_back(static_cast<char>(b));
                continue;
            }
        }
        if (b == 0x1B) encoder->escape = 1;
        put_utf8(cp437_to_unicode(b), out);
    }
}

// UTF-8 to code page 437: a sequence is collected over calls; anything malformed is dropped.
void utf8_decode_to_cp437(Utf8Decoder* decoder, const std::uint8_t* data, std::size_t n, std::string& out) {
    if (decoder == nullptr) return;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = data[i];
        if (decoder->need > 0) {
            if ((b & 0xC0) == 0x80) {
                decoder->code = (decoder->code << 6) | (b & 0x3F);
                if (--decoder->need == 0) finish(decoder->code, decoder->length, out);
                continue;
            }
            // A sequence cut short: drop it and read this byte afresh.
            decoder->need = 0;
        }
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (b >= 0xC2 && b <= 0xDF) {
            decoder->code = b & 0x1F;
            decoder->need = 1;
            decoder->length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            decoder->code = b & 0x0F;
            decoder->need = 2;
            decoder->length = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            decoder->code = b & 0x07;
            decoder->need = 3;
            decoder->length = 4;
        }
        // Stray continuation bytes, C0/C1 (always overlong) and F5-FF are dropped.
    }
}
