// UTF-8 callers: the door's code page 437 output turned into UTF-8 on the way
// to the line (outside escape sequences, control characters untouched), and the
// caller's UTF-8 input turned back into code page 437 bytes (characters with
// no code page 437 form, invalid and overlong sequences dropped). Pure filters
// with a few bytes of state each, so a sequence split across reads survives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Output side: where the encoder is within an escape sequence.
struct Utf8Encoder {
    std::uint8_t escape = 0;  // 0 text, 1 after ESC, 2 inside a control sequence
};

// Input side: the sequence being collected.
struct Utf8Decoder {
    std::uint32_t code = 0;   // bits collected so far
    std::uint8_t need = 0;    // continuation bytes still expected
    std::uint8_t length = 0;  // length of the sequence being collected
};

// Appends the UTF-8 form of n code page 437 bytes to out.
void utf8_encode_cp437(Utf8Encoder* encoder, const std::uint8_t* data, std::size_t n, std::string& out);
// Appends the code page 437 form of n UTF-8 bytes to out.
void utf8_decode_to_cp437(Utf8Decoder* decoder, const std::uint8_t* data, std::size_t n, std::string& out);
