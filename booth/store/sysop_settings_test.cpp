// Tests of sysop.cfg reading: line cutting, number bases, the low 16 bits,
// stopping at the first unreadable value, and the missing file.
#include "booth/store/sysop_settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/booth_data_session.h"

namespace {

// Feeds literal file texts to parse_sysop_settings and compares four resulting fields with a
// table, then goes through load_sysop_settings for the status it returns and the file name it
// accepts. A row holds one text and the values that must come out of it, and its name is streamed
// into a failed check so the row can be told. Fields the parser does not reach are expected at
// their defaults: 200, 0 and a zero selector.
struct Case {
    const char* name;
    std::string text;
    std::string bbs_name;
    std::uint16_t editor;
    std::uint16_t add;
    char selector;
};

TEST(SysopSettings, ParsesTheFileAsATable) {
    // A name line is cut at 80 characters and what is left of it counts as the next line. With
    // exactly 80, only the line end is left over and becomes the reserved line, so "reserved"
    // stands where a number is due and the levels stay 200 and 0.
    const std::string n80(80, 'N');
    const std::string n90 = n80 + "0123456789";
    // Numbers keep their low 16 bits: 65637 - 65536 gives 101, and -1 gives 65535.
    const Case cases[] = {
        {"customary layout", "My BBS\nreserved\n0\n100\n20\nR\n", "My BBS", 100, 20, 'R'},
        {"carriage returns dropped", "My BBS\r\nx\r\n1\r\n50\r\n5\r\na\r\n", "My BBS", 50, 5, 'a'},
        {"tokens on one line", "B\nx\n7 300 10 A", "B", 300, 10, 'A'},
        {"octal editor level", "B\nx\n0\n0200\n0\nR\n", "B", 128, 0, 'R'},
        {"hex editor level", "B\nx\n0\n0x64\n0X10\nR\n", "B", 100, 16, 'R'},
        {"signs and low 16 bits", "B\nx\n-5\n65637\n-1\nR\n", "B", 101, 65535, 'R'},
        {"a word is no selector", "B\nx\n0\n10\n20\nAlias\n", "B", 10, 20, '\0'},
        {"only a name line", "Just a name\n", "Just a name", 200, 0, '\0'},
        {"name without line end", "Just a name", "Just a name", 200, 0, '\0'},
        {"text where a number is due", "B\nx\nzero\n10\n20\nA\n", "B", 200, 0, '\0'},
        {"stops at the add level", "B\nx\n0\n150\nmany\nA\n", "B", 150, 0, '\0'},
        {"missing selector", "B\nx\n0\n150\n3\n", "B", 150, 3, '\0'},
        // Cut at 80: the rest is the reserved line; the reserved number is then
        // looked for at the start of the real second line.
        {"90-character name", n90 + "\nreserved\n0\n10\n20\nA\n", n80, 200, 0, '\0'},
        {"90-character name, number next", n90 + "\n5\n10\n20\nA\n", n80, 10, 20, 'A'},
        {"exactly 80 characters", n80 + "\nreserved\n0\n10\n20\nA\n", n80, 200, 0, '\0'},
        {"Ctrl-Z ends the file", "B\nx\n0\n10\x1a\n20\nA\n", "B", 10, 0, '\0'},
        {"empty file", "", "", 200, 0, '\0'},
    };
    for (const Case& c : cases) {
        // Fresh for each row, or a text that stops early would show the previous row's levels.
        SysopSettings s;
        parse_sysop_settings(c.text, s);
        EXPECT_EQ(std::string(s.bbs_name), c.bbs_name) << c.name;
        EXPECT_EQ(s.sysop_editor_security, c.editor) << c.name;
        EXPECT_EQ(s.add_question_security, c.add) << c.name;
        EXPECT_EQ(s.name_selector, c.selector) << c.name;
    }
}

TEST(SysopSettings, MissingFileKeepsTheDefaults) {
    BoothDataSession s;
    SysopSettings loaded;
    EXPECT_EQ(load_sysop_settings(loaded), BoothFile::missing);
    EXPECT_EQ(booth_file_error.error, ENOENT);
    EXPECT_EQ(loaded.sysop_editor_security, 200);
    EXPECT_EQ(loaded.add_question_security, 0);
    EXPECT_STREQ(loaded.bbs_name, "");
}

TEST(SysopSettings, ReadsTheFileWhateverTheCaseOfItsName) {
    BoothDataSession s;
    SysopSettings loaded;
    // The empty second line still counts as the reserved line, so 0 is the reserved number and 250
    // the editor level.
    s.dir().write("SYSOP.CFG", "Night Owl\r\n\r\n0\r\n250\r\n10\r\nR\r\n");
    EXPECT_EQ(load_sysop_settings(loaded), BoothFile::ok);
    EXPECT_STREQ(loaded.bbs_name, "Night Owl");
    EXPECT_EQ(loaded.sysop_editor_security, 250);
    EXPECT_EQ(loaded.add_question_security, 10);
    EXPECT_EQ(loaded.name_selector, 'R');
}

}  // namespace
