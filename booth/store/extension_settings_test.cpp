// Tests of the extension keyword lines of sysop.cfg: where they are read and
// that the settings' own reader is not affected by them.
#include "booth/store/extension_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "booth/store/sysop_settings.h"

namespace {

// The closing line end matters: a keyword appended without it would join the selector's line,
// whose rest the parser skips.
constexpr const char* kSix = "Test BBS\nreserved\n0\n200\n10\nA\n";

struct KeywordCase {
    // Becomes the generated test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string text;
    bool extensions, marks, bars;
};

class ExtensionKeywords : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(ExtensionKeywords, Read) {
    const KeywordCase& c = GetParam();
    // Starts with every switch off, so an ignored line leaves false; only a case that switches on
    // first can show that "off" works.
    ExtensionSettings out;
    parse_extension_settings(c.text, out);
    EXPECT_EQ(out.extensions, c.extensions);
    EXPECT_EQ(out.not_voted_marks, c.marks);
    EXPECT_EQ(out.result_bars, c.bars);
    // The settings' reader sees the same six values with or without the keyword lines.
    SysopSettings with, without;
    parse_sysop_settings(c.text, with);
    // A text shorter than kSix is copied whole, so it fails the comparison below instead of
    // throwing; CRLF and one-line layouts fail it too and skip the settings comparison.
    const std::string six = c.text.substr(0, std::string(kSix).size());
    if (six == kSix) {
        parse_sysop_settings(six, without);
        EXPECT_STREQ(with.bbs_name, without.bbs_name);
        EXPECT_EQ(with.sysop_editor_security, without.sysop_editor_security);
        EXPECT_EQ(with.add_question_security, without.add_question_security);
        EXPECT_EQ(with.name_selector, without.name_selector);
    }
}

// The last keyword line may lack a line end, because the parser then takes the end of the text. A
// keyword without a value, such as "NotVotedMarks" alone, gives an empty value and is skipped. In
// number_missing the word "Extensions" stands where the second number belongs, so the settings
// part never completes and even the later "Extensions on" is not read.
INSTANTIATE_TEST_SUITE_P(
    SysopCfg, ExtensionKeywords,
    ::testing::Values(
        KeywordCase{"six_lines_alone", kSix, false, false, false},
        KeywordCase{"all_on", std::string(kSix) + "Extensions on\nNotVotedMarks on\nResultBars on\n", true, true, true},
        KeywordCase{"any_case_crlf_no_last_line_end",
                    "Test BBS\r\nreserved\r\n0\r\n200\r\n10\r\nA\r\nEXTENSIONS Yes\r\nresultbars 1", true, false, true},
        KeywordCase{"off_after_on", std::string(kSix) + "Extensions on\nExtensions off\n", false, false, false},
        KeywordCase{"unknown_keywords_and_values",
                    std::string(kSix) + "Colours on\nExtensions maybe\n; comment\n\n   \nNotVotedMarks\nResultBars on\n",
                    false, false, true},
        KeywordCase{"rest_of_the_selector_line_is_no_keyword", "Test BBS\nreserved\n0\n200\n10\nA Extensions on\n", false,
                    false, false},
        KeywordCase{"tokens_on_one_line", "Test BBS\nreserved\n0 200 10 R\nExtensions on\n", true, false, false},
        KeywordCase{"settings_part_too_short", "Test BBS\nreserved\n0\n200\nExtensions on\n", false, false, false},
        KeywordCase{"number_missing", "Test BBS\nreserved\n0\nExtensions on\n10\nA\nExtensions on\n", false, false,
                    false},
        KeywordCase{"after_ctrl_z", std::string(kSix) + "\x1a" + "Extensions on\n", false, false, false},
        KeywordCase{"empty", "", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
