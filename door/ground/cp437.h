// Code page 437, the PC's character set, in Unicode: the glyph of every byte
// for the local screen (control codes drawn as their symbols), the text form
// of a byte on a UTF-8 line (ASCII and its controls as they are), and the way
// back from a character a terminal sends.
#pragma once

#include <cstdint>
#include <string>

// The glyph of a byte as the PC's screen shows it (all 256 are printable).
char32_t cp437_glyph(std::uint8_t byte);
// The Unicode character of a byte as text: below 80h the byte itself (control
// characters stay controls), above by the table.
std::uint32_t cp437_to_unicode(std::uint8_t byte);
// The byte of a Unicode character: ASCII as itself, the upper half by the
// table, and a few look-alikes terminals send for the same glyph; -1 when the
// character has no byte.
int unicode_to_cp437(std::uint32_t code);
// Appends the UTF-8 form of a code point below 0x10000 (every character the
// table holds) to out.
void utf8_append(std::string& out, std::uint32_t code);
