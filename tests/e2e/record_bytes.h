// Little-endian fields and texts of the booth's records as raw bytes, for
// end-to-end tests that write data files as another version would and read
// back what the door stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// The signed 16-bit field at at.
inline std::int16_t get16(const std::string& b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

// Stores v as the 16-bit field at at.
inline void put16(std::string& b, std::size_t at, int v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

// Copies text's bytes to at (no terminator is added: records start zeroed).
inline void put_text(std::string& b, std::size_t at, const std::string& text) {
    std::memcpy(&b[at], text.data(), text.size());
}
