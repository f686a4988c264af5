// Code page 437 to UTF-8 and back, by the character set's one table
// (door/ground/cp437.h); the lower half is ASCII on the line (its control
// characters stay controls, since the door and ANSI use them as such).
#include "door/serial/utf8_filter.h"

#include "door/ground/cp437.h"

#include <array>

namespace {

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
        utf8_append(out, cp437_to_unicode(b));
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
