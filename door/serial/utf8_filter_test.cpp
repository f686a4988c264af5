// Tests of the UTF-8 conversion: code page 437 box drawing to UTF-8 and back,
// escape sequences untouched, typed accented letters, malformed input dropped.
#include "door/serial/utf8_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "door/serial/line_filter.h"

namespace {

std::string encode(const std::string& cp437) {
    Utf8Encoder e;
    std::string out;
    utf8_encode_cp437(&e, reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size(), out);
    return out;
}

std::string decode(const std::string& utf8) {
    Utf8Decoder d;
    std::string out;
    utf8_decode_to_cp437(&d, reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), out);
    return out;
}

TEST(Utf8Filter, BoxDrawingRoundTrips) {
    // A box: corners, lines, a shaded block and a full block.
    std::string box = "\xc9\xcd\xcd\xbb\r\n\xba\xb0\xdb\xba\r\n\xc8\xcd\xcd\xbc";
    std::string utf8 = encode(box);
    EXPECT_EQ(utf8, "╔══╗\r\n║░█║\r\n╚══╝");
    EXPECT_EQ(decode(utf8), box);
    // Every byte of the upper half comes back as itself.
    std::string all;
    for (int b = 0x80; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(decode(encode(all)), all);
}

TEST(Utf8Filter, EscapeSequencesAndControlsPassUnchanged) {
    std::string in = "\x1b[1;37;44m\xc4\x1b[2J\x07\x08\x0c\x1b" "7x";
    EXPECT_EQ(encode(in), "\x1b[1;37;44m─\x1b[2J\x07\x08\x0c\x1b" "7x");
    // A sequence split over two writes keeps its state.
    Utf8Encoder e;
    std::string out;
    std::string a = "\x1b[", b = "0m\xb1";
    utf8_encode_cp437(&e, reinterpret_cast<const std::uint8_t*>(a.data()), a.size(), out);
    utf8_encode_cp437(&e, reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), out);
    EXPECT_EQ(out, "\x1b[0m▒");
}

TEST(Utf8Filter, TypedInput) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ASCII", "Yes\r", "Yes\r"},
        {"accented letters", "café Müller ñ", "caf\x82 M\x81ller \xa4"},
        {"pound and sharp s", "£ß", "\x9c\xe1"},
        {"beta for sharp s", "β", "\xe1"},
        {"no code page 437 form", "a€b😀c", "abc"},
        {"overlong slash", "a\xc0\xaf" "b", "ab"},
        {"overlong three bytes", "a\xe0\x80\xaf" "b", "ab"},
        {"surrogate", "a\xed\xa0\x80" "b", "ab"},
        {"above the last character", "a\xf4\x90\x80\x80" "b", "ab"},
        {"stray continuation", "a\x80\xbf" "b", "ab"},
        {"cut short by ASCII", "a\xc3" "b", "ab"},
        {"invalid lead bytes", "\xfe\xff\xf8x", "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.what;
    // A character split between reads.
    Utf8Decoder d;
    std::string out;
    for (char ch : std::string("é╬")) utf8_decode_to_cp437(&d, reinterpret_cast<const std::uint8_t*>(&ch), 1, out);
    EXPECT_EQ(out, "\x82\xce");
}

TEST(LineFilter, TelnetAndUtf8Together) {
    LineFilterPtr f(line_filter_create(true, true));
    ASSERT_NE(f, nullptr);
    std::string out;
    std::string door = "\xda\xc4\xff";  // ┌─ and a non-breaking space, which is never 0xFF in UTF-8
    line_filter_output(f.get(), reinterpret_cast<const std::uint8_t*>(door.data()), door.size(), out);
    EXPECT_EQ(out, "┌─\xc2\xa0");
    std::string data, replies;
    std::string typed = "\xff\xfb\x18" "é\r\n";
    line_filter_input(f.get(), reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), data, replies);
    EXPECT_EQ(data, "\x82\r");
    EXPECT_EQ(replies, "\xff\xfe\x18");
    EXPECT_EQ(line_filter_create(false, false), nullptr);
}

}  // namespace
