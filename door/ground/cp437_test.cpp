// Tests of the code page 437 table: the screen's glyphs and the text form of
// every byte, and the way back from a character.
#include "door/ground/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks the code page 437 conversions in both directions against literal values and against each
// other. Sample glyphs pin the table to known characters, and a sweep then shows that no two bytes
// from 1 up share a glyph. That uniqueness lets the upper half be turned back into bytes without
// ambiguity. The UTF-8 test stands apart and uses no table.
TEST(Cp437, KnownCharactersMapToTheirGlyphs) {
    struct Case {
        std::uint8_t ch;
        char32_t glyph;
    };
    for (const Case& c : {Case{0x01, U'\u263A'}, Case{0x03, U'\u2665'}, Case{0x07, U'\u2022'},
                          Case{0x0A, U'\u25D9'}, Case{0x0D, U'\u266A'}, Case{0x18, U'\u2191'},
                          Case{0x19, U'\u2193'}, Case{0x1B, U'\u2190'}, Case{0x1F, U'\u25BC'}, Case{'A', U'A'},
                          Case{'~', U'~'}, Case{0x7F, U'\u2302'}, Case{0x80, U'\u00C7'}, Case{0x9E, U'\u20A7'},
                          Case{0xB0, U'\u2591'}, Case{0xB1, U'\u2592'}, Case{0xB7, U'\u2556'},
                          Case{0xBA, U'\u2551'}, Case{0xBD, U'\u255C'}, Case{0xC4, U'\u2500'},
                          Case{0xD3, U'\u2559'}, Case{0xD6, U'\u2553'}, Case{0xDB, U'\u2588'},
                          Case{0xE1, U'\u00DF'}, Case{0xE6, U'\u00B5'}, Case{0xF9, U'\u2219'},
                          Case{0xFE, U'\u25A0'}, Case{0xFF, U'\u00A0'}}) {
        // The cast to int prints the byte as a number; a std::uint8_t would stream as a raw
        // character.
        EXPECT_EQ(cp437_glyph(c.ch), c.glyph) << std::hex << int(c.ch);
    }
}

TEST(Cp437, EveryCharacterHasAPrintableGlyph) {
    std::set<char32_t> seen;
    for (int ch = 1; ch < 256; ++ch) {
        const char32_t glyph = cp437_glyph(static_cast<std::uint8_t>(ch));
        EXPECT_GE(glyph, U' ') << ch;                                  // never a control code
        EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << ch;             // nor a C1 control or DEL
        // insert reports false in second when the glyph is already in the set, so the later byte
        // of a clashing pair is named.
        EXPECT_TRUE(seen.insert(glyph).second) << "duplicate glyph for " << ch;
    }
}

TEST(Cp437, UpperHalfRoundTrips) {
    for (int ch = 0x80; ch < 256; ++ch) {
        // For example 0x80 gives U+00C7, which must come back as 0x80.
        EXPECT_EQ(unicode_to_cp437(cp437_glyph(static_cast<std::uint8_t>(ch))), ch);
        EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(ch)), cp437_glyph(static_cast<std::uint8_t>(ch)));
    }
    EXPECT_EQ(unicode_to_cp437(U'\u4E00'), -1);
    // Below 80h a byte is itself as text: the controls stay controls.
    for (int ch = 0; ch < 0x80; ++ch) EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(ch)), static_cast<std::uint32_t>(ch));
    // Look-alikes terminals send for the same glyph.
    EXPECT_EQ(unicode_to_cp437(0x03B2), 0xE1);
    // U+2126 is the ohm sign, which shares byte 0xEA with the Greek capital omega.
    EXPECT_EQ(unicode_to_cp437(0x2126), 0xEA);
}

TEST(Cp437, Utf8FormAtEachLengthsBoundsAppendsToWhatIsThere) {
    struct Case {
        std::uint32_t code;
        std::string bytes;
    };
    // The cases sit on both sides of each length change: 0x7F takes one byte, 0x80 and 0x7FF two,
    // 0x800 three. The zero case needs the counted constructor, because a plain literal would end
    // at its NUL and give an empty string.
    for (const Case& c : {Case{0x00, std::string(1, '\0')}, Case{0x7F, "\x7F"}, Case{0x80, "\xC2\x80"},
                          Case{0xE9, "\xC3\xA9"}, Case{0x7FF, "\xDF\xBF"}, Case{0x800, "\xE0\xA0\x80"},
                          Case{0x2591, "\xE2\x96\x91"}, Case{0xFFFF, "\xEF\xBF\xBF"}}) {
        // Starting with text in place makes an overwrite of out fail the comparison.
        std::string out = "x";
        utf8_append(out, c.code);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << c.code;
    }
}

}  // namespace
