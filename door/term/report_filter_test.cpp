// The terminal-answer filter: answers vanish whole, also split across reads;
// keys, cursor keys and a lone Escape still reach the door.
#include "door/term/report_filter.h"

#include <gtest/gtest.h>

#include <string>


namespace {

// Feeds text in pieces of split bytes (0: whole), gap_ms apart, then flushes
// long after the last byte; returns every key let go.
std::string run(const std::string& text, std::size_t split = 0, std::int64_t gap_ms = 0) {
    ReportFilter f;
    ReportKeys keys;
    std::string out;
    std::int64_t now = 5000;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (split != 0 && i % split == 0 && i != 0) {
            now += gap_ms;
            const std::size_t n = report_filter_flush(&f, now, keys);
            out.append(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
        }
        const std::size_t n = report_filter_feed(&f, static_cast<std::uint8_t>(text[i]), now, keys);
        out.append(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const std::size_t n = report_filter_flush(&f, now + 10'000, keys);
    out.append(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

TEST(ReportFilter, TerminalAnswersLeaveNoKeysWholeOrSplit) {
    const std::string answers[] = {
        "\x1b[24;80R",          // cursor position
        "\x1b[1;1R",
        "\x1b[?24;80;1R",       // the DEC form
        "\x1b[?1;2c",           // primary device attributes
        "\x1b[?62;1;6;22c",
        "\x1b[>41;354;0c",      // secondary
        "\x1b[=00000000c",      // tertiary
        "\x1b[0n",              // device status: fine
        "\x1b[3n",              // device status: trouble
        "\x1b[?10n",
        "\x1b[8;24;80t",        // window size
        "\x1b[4;600;800t",
        "\x1b[?1;2$y",          // DECRQM
        "\x1b[4;1$y",
        "\x1b[2;1;1;112;112;1;0x",
        "\x1b]11;rgb:0000/0000/0000\x07",   // OSC ended by BEL
        "\x1b]10;rgb:ffff/ffff/ffff\x1b\\", // OSC ended by ST
        "\x1bP1$r0m\x1b\\",                 // DCS
        "\x1bP>|xterm(354)\x1b\\",
    };
    for (const std::string& a : answers) {
        EXPECT_EQ(run(a), "") << "whole: " << a.substr(1);
        EXPECT_EQ(run(a, 1, 40), "") << "a byte a read: " << a.substr(1);
        EXPECT_EQ(run(a, 3, 600), "") << "slow pieces: " << a.substr(1);
        EXPECT_EQ(run("1" + a + "2"), "12") << "between keys: " << a.substr(1);
    }
}

TEST(ReportFilter, KeysAndOtherSequencesPassAsTheyCame) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"R12\r", "R12\r"},
        {"\x1b[A", "\x1b[A"},            // cursor up
        {"\x1bOP", "\x1bOP"},            // F1
        {"\x1b[15~", "\x1b[15~"},        // F5
        {"\x1b" "a", "\x1b" "a"},        // Alt-a
        {"\x1b\x1b[24;80R", "\x1b"},     // an Escape, then an answer
        {"\x1b[24;80\r", "\x1b[24;80\r"},  // broken off: its bytes, and the key read afresh
        {"\x1b[24\x1b[24;80R", "\x1b[24"},
        {std::string("\x1b[") + std::string(40, '1') + "R", std::string("\x1b[") + std::string(40, '1') + "R"},
        {"\x1b", "\x1b"},                // a lone Escape, once the line is quiet
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.in), c.out) << c.in.substr(1);
}

TEST(ReportFilter, ALoneEscapeWaitsOnlyForTheQuietMoment) {
    ReportFilter f;
    ReportKeys keys;
    ASSERT_EQ(report_filter_feed(&f, 0x1B, 1000, keys), 0u);
    EXPECT_TRUE(report_filter_holding(&f));
    EXPECT_EQ(report_filter_flush(&f, 1000 + kReportEscapeWaitMs - 1, keys), 0u);
    ASSERT_EQ(report_filter_flush(&f, 1000 + kReportEscapeWaitMs, keys), 1u);
    EXPECT_EQ(keys[0], 0x1B);
    EXPECT_FALSE(report_filter_holding(&f));
}

TEST(ReportFilter, AStringThatNeverEndsIsDroppedAtItsBound) {
    std::string s = "\x1b]";
    s += std::string(kReportStringMax + 10, 'x');
    EXPECT_EQ(run(s + "\r"), std::string(10, 'x') + "\r") << "the filter kept discarding past its bound";
    EXPECT_EQ(run("\x1b]11;rgb:00"), "") << "a string cut off by a quiet line became keys";
}

}  // namespace
