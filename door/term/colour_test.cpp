// Tests of colour changes, cursor moves, colour phrases and door_printf.
#include "door/term/colour.h"

#include <gtest/gtest.h>

#include <string>

#include "door/local/console.h"
#include "tests/support/term_capture.h"

namespace {

using namespace std::string_literals;

// Drives the attribute, cursor and print calls and compares both of their effects: the exact bytes
// sent to the caller and the state of the local console. A test builds a TermCapture, calls
// set_remote(true) when it expects bytes, adjusts the terminal flags in door_control and then
// makes the call. take() and line() give the sent bytes, and take() also removes them, so a
// starting colour is set and taken before the print under test. The local colour is read from the
// console itself, not from door_control.
std::uint8_t local_attribute() {
    ConsoleInfo info{};
    console_get_info(&info);
    return info.attribute;
}

struct Transition {
    std::int16_t to;
    std::string sent;
};

// Walks a sequence of attribute changes from an unknown colour, checking each step's bytes.
void check_transitions(TermCapture& bench, const std::vector<Transition>& steps) {
    // The steps build on each other: the bytes expected for one depend on the attribute left by
    // the step before, so inserting or reordering entries changes later expectations too.
    for (const Transition& step : steps) {
        SCOPED_TRACE(step.to);
        door_set_attrib(step.to);
        EXPECT_EQ(bench.take(), step.sent);
        // After -1 there is no new colour to compare with.
        if (step.to != -1) {
            EXPECT_EQ(door_control.current_attribute, step.to);
            EXPECT_EQ(local_attribute(), step.to);
        }
    }
}

TEST(DoorSetAttrib, AnsiSendsTheFullFormOrOnlyWhatChanged) {
    TermCapture bench;
    bench.set_remote(true);
    // PC attributes count blue as 1 and red as 4, ANSI the other way round, so 0x1F gives 1 for
    // bright, 37 for white and 44 for blue. Going from 0x1F to 0x1E changes the foreground alone,
    // hence just 33. Going from 0x8F to 0x41 drops blink and bright, which takes a reset and then
    // both colours again.
    check_transitions(bench, {
        {0x1F, "\x1b[0;1;37;44m"},
        {0x1E, "\x1b[33m"},
        {0x0E, "\x1b[40m"},
        {0x06, "\x1b[0;33;40m"},   // bright off needs the reset
        {0x06, ""},                // no change, nothing sent
        {0x07, "\x1b[37m"},
        {0x87, "\x1b[5m"},
        {0x07, "\x1b[0;37;40m"},   // blink off needs the reset
        {0x8F, "\x1b[5;1m"},
        {0x41, "\x1b[0;34;41m"},
        {0x14, "\x1b[31;44m"},
        {-1, ""},
    });
}

TEST(DoorSetAttrib, AvatarSendsTheAttributeCodeOnlyOnChange) {
    TermCapture bench;
    bench.set_remote(true);
    door_control.user_avatar = 1;
    // AVATAR carries the whole attribute in one byte, so going from 0x07 to 0x87 sends 0x87
    // complete, where ANSI sends only its blink code.
    check_transitions(bench, {
        {0x1F, "\x16\x01\x1f"},
        {0x1F, ""},
        {0x07, "\x16\x01\x07"},
        {0x87, "\x16\x01\x87"},
    });
}

TEST(DoorSetAttrib, AvatarWinsOverAnsi) {
    TermCapture bench;
    bench.set_remote(true);
    door_control.user_avatar = 1;
    door_control.user_ansi = 1;
    door_set_attrib(0x1F);
    EXPECT_EQ(bench.take(), "\x16\x01\x1f");
}

TEST(DoorSetAttrib, PlainTextChangesNothingAndRecordsErrorTwo) {
    TermCapture bench;
    bench.set_remote(true);
    door_control.user_ansi = 0;
    // A known local colour other than 0x1F, so that the last check can show that the refused call
    // left the console alone.
    console_set_attribute(0x07);
    door_set_attrib(0x1F);
    EXPECT_EQ(bench.line(), "");
    EXPECT_EQ(door_control.error_code, 2);
    EXPECT_EQ(door_control.current_attribute, -1);
    EXPECT_EQ(local_attribute(), 0x07);
}

TEST(DoorSetAttrib, LocalSessionStillColoursTheConsole) {
    TermCapture bench;
    door_set_attrib(0x1F);
    EXPECT_EQ(bench.line(), "");
    EXPECT_EQ(local_attribute(), 0x1F);
    EXPECT_EQ(door_control.current_attribute, 0x1F);
}

// The sums are 14 + 16 * 1 = 30 = 0x1E and 7 + 16 * 9 = 151 = 0x97.
TEST(DoorSetColour, CombinesTheHalvesWithoutMasking) {
    TermCapture bench;
    door_set_colour(14, 1);
    EXPECT_EQ(door_control.current_attribute, 0x1E);
    door_set_colour(7, 9);  // a background above 7 sets blink
    EXPECT_EQ(door_control.current_attribute, 0x97);
}

TEST(DoorSetCursor, SendsThePositionAndMovesTheLocalCursor) {
    struct Case {
        const char* name;
        std::uint8_t ansi, avatar;
        std::string sent;
    };
    // ANSI writes row and column as decimal text, AVATAR as one raw byte each, so column 10 is two
    // digits in one and 0x0a in the other.
    const Case cases[] = {
        {"ansi", 1, 0, "\x1b[5;10H"},
        {"avatar", 0, 1, "\x16\x08\x05\x0a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermCapture bench;
        bench.set_remote(true);
        door_control.user_ansi = c.ansi;
        door_control.user_avatar = c.avatar;
        door_set_cursor(5, 10);
        EXPECT_EQ(bench.line(), c.sent);
        EXPECT_EQ(bench.cursor_row(), 5);
        EXPECT_EQ(bench.cursor_column(), 10);
    }
}

TEST(DoorSetCursor, RefusesPositionsBelowOneAndPlainTerminals) {
    struct Case {
        int row, column;
        std::uint8_t ansi;
        std::uint16_t error;
    };
    // Error 3 marks a position below 1 and error 2 a terminal without cursor codes; the last case
    // has a valid position, so only the terminal can be the reason.
    const Case cases[] = {{0, 5, 1, 3}, {5, 0, 1, 3}, {-1, -1, 1, 3}, {5, 5, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        TermCapture bench;
        bench.set_remote(true);
        door_control.user_ansi = c.ansi;
        // No case asks for row 3, so a cursor still on that row shows that the refused move did
        // not reach the console.
        console_goto(3, 3);
        door_set_cursor(c.row, c.column);
        EXPECT_EQ(bench.line(), "");
        EXPECT_EQ(door_control.error_code, c.error);
        EXPECT_EQ(bench.cursor_row(), 3);
    }
}

TEST(DoorSetCursor, LargeValuesStayOnTheScreenLocally) {
    TermCapture bench;
    bench.set_remote(true);
    door_set_cursor(400, 300);
    EXPECT_EQ(bench.line(), "\x1b[400;300H");
    EXPECT_LE(bench.cursor_row(), 25);
    EXPECT_LE(bench.cursor_column(), 80);
}

TEST(ColourFromName, ParsesPhrases) {
    struct Case {
        const char* phrase;
        std::uint8_t attribute;
    };
    // The first colour word is the foreground even after "on", so "on blue" gives 0x01. Without
    // any colour word the result is 0x07. In "blue green red" the red (4) replaces the green (2)
    // as background, giving 0x41.
    const Case cases[] = {
        {"bright white on blue", 0x1F},
        {"yellow", 0x06},
        {"bright yellow", 0x0E},
        {"flashing bright red on black", 0x8C},
        {"", 0x07},
        {"on blue", 0x01},
        {"  GREY \t on   Cyan  ", 0x37},
        {"brown on grey", 0x76},
        {"nothing matches here", 0x07},
        {"blue green red", 0x41},  // every later colour word is the background
        {"flashing white on red on blue", 0x97},
        {"brightwhite", 0x07},
    };
    TermCapture bench;
    for (const Case& c : cases) {
        const char* stopped = nullptr;
        EXPECT_EQ(colour_from_name(c.phrase, &stopped), c.attribute) << c.phrase;
        EXPECT_EQ(*stopped, '\0') << c.phrase;
    }
}

TEST(ColourFromName, AVeryLongWordIsIgnoredAndParsingGoesOn) {
    TermCapture bench;
    // The oversized word must not disturb what was parsed before it: bright (8) plus cyan (3) on
    // red (4) is 0x4B.
    const std::string phrase = "bright " + std::string(5000, 'w') + " cyan on red";
    const char* stopped = nullptr;
    EXPECT_EQ(colour_from_name(phrase.c_str(), &stopped), 0x4B);
    EXPECT_EQ(stopped, phrase.c_str() + phrase.size());
}

TEST(ColourFromName, UsesTheWordsInTheSlots) {
    TermCapture bench;
    // The slot index is the colour value: slot 4 now answers to "rot" in any case, and "red"
    // matches nothing and falls back to 0x07.
    set_field(door_control.colour_names[4], "ROT");
    EXPECT_EQ(colour_from_name("rot"), 0x04);
    EXPECT_EQ(colour_from_name("red"), 0x07);
}

TEST(DoorPrintf, FormatsLikeTheStandardPrint) {
    TermCapture bench;
    bench.set_remote(true);
    // The width of 5 pads 37.5 with one space, which is why two spaces follow the comma.
    door_printf("%s has %d vote%s, %5.1f%%", "Tea", 12, "s", 37.5);
    EXPECT_EQ(bench.take(), "Tea has 12 votes,  37.5%");
    EXPECT_EQ(bench.row_text(1), "Tea has 12 votes,  37.5%");
}

TEST(DoorPrintf, APercentSignThatBeginsNoConversionIsCopiedWithTheRest) {
    struct Case {
        const char* format;
        std::string sent;
    };
    // The call passes a single argument, so the "%s" after the bad percent has to be copied as
    // text; converting it would read an argument that was not given.
    const Case cases[] = {
        {"%02d%\n\r", "07%\n\r"},
        {"%02d%! %s\n\r", "07%! %s\n\r"},  // formatting ends at the bad percent
        {"%02d%", "07%"},
        {"%02d%l", "07%l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TermCapture bench;
        bench.set_remote(true);
        door_printf(c.format, 7);
        EXPECT_EQ(bench.line(), c.sent);
    }
}

TEST(DoorPrintf, ColourPhrasesChangeTheColourBetweenRuns) {
    TermCapture bench;
    bench.set_remote(true);
    // From 0x07 the phrase adds only the bright bit, so the expected code is the short one and not
    // the full form.
    door_set_attrib(0x07);
    bench.take();
    door_printf("A`bright white`Press [ENTER] to continue.\n\r");
    EXPECT_EQ(bench.take(), "A\x1b[1mPress [ENTER] to continue.\n\r");
    EXPECT_EQ(bench.attr_at(1, 1), 0x07);
    // The phrase and its backquotes take no room on the screen: column 1 holds the A in the old
    // colour and column 2 the P in the new one.
    EXPECT_EQ(bench.attr_at(2, 1), 0x0F);
    EXPECT_EQ(bench.row_text(1), "APress [ENTER] to continue.");
}

// An unclosed phrase still sets its colour, an empty one selects 0x07, and a lone backquote at the
// very end changes nothing. In the last case the first two backquotes enclose "blue" and the next
// two an empty phrase.
TEST(DoorPrintf, PhraseEdgeCases) {
    struct Case {
        const char* name;
        const char* format;
        std::string sent;
        std::int16_t attribute;
    };
    // Every case starts from bright white (0Fh).
    const Case cases[] = {
        {"unclosed phrase", "before`red", "before\x1b[0;31;40m", 0x04},
        {"two backquotes", "x``y", "x\x1b[0;37;40my", 0x07},
        {"backquote at the end", "end`", "end", 0x0F},
        {"phrase at the end", "a`blue`", "a\x1b[0;34;40m", 0x01},
        {"words that match nothing", "`on fire`z", "\x1b[0;37;40mz", 0x07},
        {"two phrases", "`red`r`green on blue`g", "\x1b[0;31;40mr\x1b[32;44mg", 0x12},
        {"empty phrase after a phrase", "`blue``` y", "\x1b[0;34;40m\x1b[37m y", 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermCapture bench;
        bench.set_remote(true);
        // Starting with bright on means that a first phrase without "bright" needs the reset form.
        door_set_attrib(0x0F);
        bench.take();
        door_printf(c.format);
        EXPECT_EQ(bench.line(), c.sent);
        EXPECT_EQ(door_control.current_attribute, c.attribute);
    }
}

TEST(DoorPrintf, ALongResultIsCutAt511Characters) {
    TermCapture bench;
    bench.set_remote(true);
    const std::string long_text(2000, 'x');
    door_printf("%s%s", long_text.c_str(), "tail");
    EXPECT_EQ(bench.take(), std::string(511, 'x'));
    // The cut also holds for the copied tail after a bad percent sign.
    door_printf("%s%!", std::string(505, 'y').c_str());
    EXPECT_EQ(bench.take(), std::string(505, 'y') + "%!");
    // With 510 characters already there, only the percent sign fits and the exclamation mark is
    // lost.
    door_printf("%s%!", std::string(510, 'z').c_str());
    EXPECT_EQ(bench.take(), std::string(510, 'z') + "%");
    // Here the length comes from the format itself, so the limit covers its plain text as well as
    // converted arguments.
    door_printf((std::string(600, 'w') + "%").c_str());
    EXPECT_EQ(bench.take(), std::string(511, 'w'));
}

}  // namespace
