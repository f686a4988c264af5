// Tests of the screen-file renderer's parser on its own: bytes go in, the
// sink calls they produce come out, recorded by a sink that keeps a small
// model of the cursor so that the parser's queries see its moves.
#include "door/term/screen_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The recording sink's cursor, window and attribute, and what it was told.
struct Recording {
    // A 23-row window with the cursor home in 07 is the start when a case names none. Since the
    // sink's where entry returns this object, a recorded move decides what the parser sees at its
    // next query.
    RenderPlace place{1, 1, 80, 23, 0x07};
    std::vector<std::string> calls;
};

// Global because the RenderSink entries are plain function pointers with no context argument. A
// test has to assign a new Recording before feeding, or it inherits the calls and cursor of the
// one before.
Recording g_recording;

// The bytes as text, unprintable ones as \xNN.
std::string shown(const char* bytes, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        // Where char is signed, a byte such as 0xFF would reach the hex format as a negative int
        // and print as ffffffff instead of ff.
        const auto ch = static_cast<unsigned char>(bytes[i]);
        if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", ch);
            out += hex;
        }
    }
    return out;
}

// Adds one call to the recording.
void record(const std::string& call) { g_recording.calls.push_back(call); }

// Two numbers as "a,b".
std::string numbers(int a, int b) { return std::to_string(a) + "," + std::to_string(b); }

// Text moves the model's cursor along its row; carriage return, line feed and
// backspace act as on a terminal, without wrapping or scrolling.
void sink_text(const char* bytes, std::size_t length) {
    // One entry per sink call, so the expected strings also pin where the parser splits its runs:
    // "text ab | text ab" is not the same result as "text abab".
    record("text " + shown(bytes, length));
    RenderPlace& p = g_recording.place;
    for (std::size_t i = 0; i < length; ++i) {
        switch (bytes[i]) {
            case '\r': p.column = 1; break;
            // The type is spelled out because p.row + 1 is an int while p.height is a byte, and
            // std::min needs both alike. In row 23 of 23 the result stays 23.
            case '\n': p.row = std::min<std::uint8_t>(p.row + 1, p.height); break;
            case '\b': p.column = std::max<std::uint8_t>(p.column - 1, 1); break;
            // A tab leaves the model's column alone, so a case that moves the cursor after a tab
            // has to count from the column before it.
            case '\a': case '\t': break;
            default: p.column = std::min<std::uint8_t>(p.column + 1, p.width); break;
        }
    }
}

// Records a move and makes it the model's cursor.
void sink_move(std::uint8_t column, std::uint8_t row) {
    // Column comes first here, while both ANSI and AVATAR positions give the row first: ESC
    // [12;40f is expected as "move 40,12".
    record("move " + numbers(column, row));
    g_recording.place.column = column;
    g_recording.place.row = row;
}

// Records the attribute and takes it as the model's.
void sink_attribute(std::uint8_t attribute) {
    char text[16];
    std::snprintf(text, sizeof text, "attr %02X", attribute);
    record(text);
    // Kept so that the parser's next query returns it; colour codes change parts of the current
    // attribute instead of replacing it whole.
    g_recording.place.attribute = attribute;
}

// Records a clear, which homes the model's cursor.
void sink_clear() {
    record("clear");
    g_recording.place.column = 1;
    g_recording.place.row = 1;
}

// Records a clear to the end of the line.
void sink_clear_eol() { record("eol"); }

// Records an area copy.
void sink_move_area(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                    std::uint8_t dest_left, std::uint8_t dest_top) {
    record("area " + numbers(left, top) + "-" + numbers(right, bottom) + " to " + numbers(dest_left, dest_top));
}

// Records a fill with its character.
void sink_fill(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom, std::uint8_t ch) {
    // shown takes a pointer and a length, so even a fill with byte 0 is printed, as \x00.
    const char c = static_cast<char>(ch);
    record("fill " + numbers(left, top) + "-" + numbers(right, bottom) + " '" + shown(&c, 1) + "'");
}

// Reports the model's place.
RenderPlace sink_where() { return g_recording.place; }

// The entries are matched by position, so the order must follow RenderSink's members. sink_clear
// and sink_clear_eol have the same type, and swapping them would still compile.
const RenderSink kRecordingSink = {sink_text,  sink_move,      sink_attribute, sink_clear,
                                   sink_clear_eol, sink_move_area, sink_fill,      sink_where};

// The calls in order, joined by " | ".
std::string joined(const std::vector<std::string>& calls) {
    std::string all;
    // The separator goes in only once something has been added, so no calls at all give an empty
    // string, which is what the "does nothing" cases expect.
    for (const std::string& call : calls) all += (all.empty() ? "" : " | ") + call;
    return all;
}

// Feeds the lines to a fresh renderer from the given place; the calls, joined.
std::string calls_for(const std::vector<std::string>& lines, RenderPlace start) {
    // Must come before the feed: it drops the calls of the previous case and puts the cursor and
    // window where the parser will find them.
    g_recording = Recording{start, {}};
    Renderer renderer{&kRecordingSink};
    render_reset(&renderer);
    // One render_feed per line on the same renderer, so a code cut at the end of one line can
    // finish in the next. Passing size() lets zero bytes through.
    for (const std::string& line : lines) render_feed(&renderer, line.data(), line.size());
    return joined(g_recording.calls);
}

// Filled by position. Lines containing a zero byte need the s suffix, since a plain literal would
// end at that byte. Some literals are split, as in "\x16\x09" "ab", because a hex escape swallows
// all the hex digits after it and \x09ab would be read as one escape.
struct ParseCase {
    const char* name;
    std::vector<std::string> lines;  // fed one after the other, as the lines of one file
    std::string calls;
    RenderPlace start = {1, 1, 80, 23, 0x07};
};

// Checks each case's calls.
void run_cases(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        // Names the case in a failure message; EXPECT_EQ does not stop the loop, so the remaining
        // cases still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calls_for(c.lines, c.start), c.calls);
    }
}

// Away from the edges, so a step in any direction is possible and a clipped move differs from one
// that did nothing.
constexpr RenderPlace kAt5x3 = {5, 3, 80, 23, 0x07};

// Text gathered before a code must reach the sink ahead of that code's own call, or it would be
// drawn in the new colour. ESC [1m on 07 sets the bright bit, 08, which gives 0F.
TEST(RenderParser, PlainTextGoesOutInRuns) {
    run_cases({
        {"one run", {"Hello, voter"}, "text Hello, voter"},
        {"codes split the runs", {"ab\x1b[1mcd"}, "text ab | attr 0F | text cd"},
        {"the sink's control bytes stay in the run", {"a\r\nb\tc\a\b"}, "text a\\x0d\\x0ab\\x09c\\x07\\x08"},
        {"an empty line says nothing", {""}, ""},
    });
}

// The two code sets differ at the edges: an ANSI move that cannot go further still reports a move,
// while an AVATAR step against the edge reports nothing. A missing count means 1 but an explicit 0
// means no step. With a row alone, 0 keeps the current row, so from 5,3 ESC [0H gives 1,3, whereas
// 0;0 gives 1,1.
TEST(RenderParser, CursorMovesAreClippedToTheWindow) {
    run_cases({
        {"up", {"\x1b[2A"}, "move 5,1", kAt5x3},
        {"up stops at row 1", {"\x1b[9A"}, "move 5,1", kAt5x3},
        {"up without a count moves one", {"\x1b[A"}, "move 5,2", kAt5x3},
        {"a count of 0 stays", {"\x1b[0A"}, "move 5,3", kAt5x3},
        {"down stops at the window's last row", {"\x1b[99B"}, "move 5,23", kAt5x3},
        {"right stops at column 80", {"\x1b[999C"}, "move 80,3", kAt5x3},
        {"left stops at column 1", {"\x1b[20D"}, "move 1,3", kAt5x3},
        {"position", {"\x1b[12;40f"}, "move 40,12", kAt5x3},
        {"position beyond the window", {"\x1b[99;99H"}, "move 80,23", kAt5x3},
        {"position 0;0", {"\x1b[0;0H"}, "move 1,1", kAt5x3},
        {"home", {"\x1b[H"}, "move 1,1", kAt5x3},
        {"row only", {"\x1b[7H"}, "move 1,7", kAt5x3},
        {"row 0 keeps the row", {"\x1b[0H"}, "move 1,3", kAt5x3},
        {"empty row means row 1", {"\x1b[;7H"}, "move 7,1", kAt5x3},
        {"a small window", {"\x1b[9B\x1b[99C"}, "move 10,5 | move 20,5", {10, 4, 20, 5, 0x07}},
        {"a window wider than the screen counts as 80", {"\x1b[999C"}, "move 80,1", {1, 1, 200, 200, 0x07}},
        {"a cursor reported outside the window is taken inside", {"\x1b[B"}, "move 20,5", {99, 99, 20, 5, 0x07}},
        {"AVATAR one step each way", {"\x16\x03\x16\x04\x16\x05\x16\x06"}, "move 5,2 | move 5,3 | move 4,3 | move 5,3", kAt5x3},
        {"AVATAR up in row 1", {"\x16\x03"}, ""},
        {"AVATAR left in column 1", {"\x16\x05"}, ""},
        {"AVATAR down in the last row", {"\x16\x04"}, "", {5, 23, 80, 23, 0x07}},
        {"AVATAR right in the last column", {"\x16\x06"}, "", {80, 3, 80, 23, 0x07}},
        {"AVATAR goto beyond the window", {"\x16\x08\xc8\xc8"}, "move 80,23"},
        {"AVATAR goto 0,0", {"\x16\x08\x00\x00"s}, "move 1,1", kAt5x3},
        {"save and restore", {"\x1b[s\x1b[10;10H\x1b[u"}, "move 10,10 | move 5,3", kAt5x3},
        {"?9h homes", {"\x1b[?9h"}, "move 1,1", kAt5x3},
        {"other h does nothing", {"\x1b[?7h\x1b[9h"}, "", kAt5x3},
    });
}

// Colours build on the attribute the sink reports. From 07, parameter 1 gives 0F, 33 replaces the
// foreground and gives 0E, and 44 adds the background for 1E. In 44;0;31 the 0 discards the
// background just set and the bright bit of the starting 1E, leaving 04. Form feed must set the
// colour before clearing, because the clear blanks in the current attribute.
TEST(RenderParser, ClearingAndColour) {
    run_cases({
        {"2J clears", {"\x1b[2J"}, "clear"},
        {"other J does nothing", {"\x1b[J\x1b[0J\x1b[1J"}, ""},
        {"K and 0K clear to the end of the line; 1K does nothing", {"\x1b[K\x1b[0K\x1b[1K"}, "eol | eol"},
        {"AVATAR clear to the end of the line", {"\x16\x07"}, "eol"},
        {"the parameters apply in turn; the result is reported once", {"\x1b[1;33;44m"}, "attr 1E"},
        {"0 resets before the parameters after it", {"\x1b[44;0;31m"}, "attr 04", {1, 1, 80, 23, 0x1E}},
        {"m without parameters changes nothing", {"\x1b[m"}, ""},
        {"unknown and ?9 parameters are skipped", {"\x1b[99;?9;31m"}, "attr 04"},
        {"only unknown parameters change nothing", {"\x1b[99;3m"}, ""},
        {"form feed: base colour and a clear window", {"\x0c"}, "attr 07 | clear", {9, 9, 80, 23, 0x1E}},
        {"AVATAR attribute", {"\x16\x01\x9e"}, "attr 9E"},
        {"AVATAR blink", {"\x16\x02"}, "attr 9E", {1, 1, 80, 23, 0x1E}},
        {"unknown ANSI command", {"a\x1b[5zb"}, "text a | text b"},
    });
}

// Scroll arguments are count, top, left, bottom, right. Scrolling rows 1 to 3 up by 1 copies rows
// 2 to 3 onto row 1, then blanks row 3; a count of 0 or of at least the height leaves nothing to
// copy, so only the fill remains. Clear and fill areas take extra lines and columns from the
// cursor: 1 and 2 at column 2, row 1 reach 4,2. In insert mode the second byte's copy starts at
// column 2 only because sink_text advanced the model.
TEST(RenderParser, AreaCommands) {
    run_cases({
        {"scroll up", {"\x16\x0a\x01\x01\x01\x03\x03"}, "area 1,2-3,3 to 1,1 | fill 1,3-3,3 ' '"},
        {"scroll down", {"\x16\x0b\x01\x01\x02\x03\x05"}, "area 2,1-5,2 to 2,2 | fill 2,1-5,1 ' '"},
        {"scroll by the height less one still scrolls", {"\x16\x0a\x02\x01\x01\x03\x05"},
         "area 1,3-5,3 to 1,1 | fill 1,2-5,3 ' '"},
        {"scroll by 0 blanks the area", {"\x16\x0a\x00\x01\x01\x02\x05"s}, "fill 1,1-5,2 ' '"},
        {"scroll by the height blanks the area", {"\x16\x0b\x03\x01\x01\x03\x05"}, "fill 1,1-5,3 ' '"},
        {"scroll area clipped to the window", {"\x16\x0a\x02\x05\x05\xc8\xc8"}, "area 5,7-80,23 to 5,5 | fill 5,22-80,23 ' '"},
        {"scroll area with a zero corner", {"\x16\x0b\x00\x00\x00\xff\xff"s}, "fill 1,1-80,23 ' '"},
        {"scroll area below the window", {"\x16\x0b\x05\x1e\x01\x28\x50"}, ""},
        {"scroll area the wrong way round", {"\x16\x0a\x01\x05\x50\x01\x01"}, ""},
        {"clear area: attribute without blink, cursor to lines and columns on", {"\x16\x0c\x9e\x01\x02"},
         "attr 1E | fill 2,1-4,2 ' '", {2, 1, 80, 23, 0x07}},
        {"clear area clipped to the window", {"\x16\x0c\x1e\xff\xff"}, "attr 1E | fill 70,20-80,23 ' '", {70, 20, 80, 23, 0x07}},
        {"fill area", {"\x16\x0d\x1f#\x00\x02"s}, "attr 1F | fill 1,1-3,1 '#'"},
        {"fill area with a code byte", {"\x16\x0d\x07\x1b\x00\x00"s}, "attr 07 | fill 1,1-1,1 '\\x1b'"},
        {"delete character", {"\x16\x0e"}, "area 3,1-80,1 to 2,1 | fill 80,1-80,1 ' '", {2, 1, 80, 23, 0x07}},
        {"delete in the last column", {"\x16\x0e"}, "fill 80,1-80,1 ' '", {80, 1, 80, 23, 0x07}},
        {"delete in a narrow window", {"\x16\x0e"}, "area 4,2-40,2 to 3,2 | fill 40,2-40,2 ' '", {3, 2, 40, 10, 0x07}},
        {"insert mode moves the line right before each byte", {"\x16\x09" "ab"},
         "area 1,1-79,1 to 2,1 | text a | area 2,1-79,1 to 3,1 | text b"},
        {"insert in the last column only writes", {"\x16\x09x"}, "text x", {80, 1, 80, 23, 0x07}},
        {"insert leaves control bytes alone", {"\x16\x09\r"}, "text \\x0d", {9, 1, 80, 23, 0x07}},
        {"insert mode lasts into the next line", {"\x16\x09", "a"}, "area 1,1-79,1 to 2,1 | text a"},
        {"an area command keeps insert mode", {"\x16\x09\x16\x0e" "a"},
         "area 2,1-80,1 to 1,1 | fill 80,1-80,1 ' ' | area 1,1-79,1 to 2,1 | text a"},
        {"a colour ends insert mode", {"\x16\x09\x16\x01\x07" "a"}, "attr 07 | text a"},
        {"a cursor move ends insert mode", {"\x16\x09\x16\x06" "a"}, "move 2,1 | text a"},
        {"form feed ends insert mode", {"\x16\x09\x0c" "a"}, "attr 07 | clear | text a"},
        {"ESC as text in insert mode moves the line for both bytes", {"\x16\x09\x1bX"},
         "area 1,1-79,1 to 2,1 | text \\x1b | area 2,1-79,1 to 3,1 | text X"},
    });
}

// The limits are kRenderMaxDigits and kRenderMaxParameters, with ? counted like a digit. The byte
// that breaks a limit is swallowed and what follows is text: in ESC [1000CX the last 0 disappears
// and CX is printed. An ESC is held until the next byte decides; anything but [ sends both out as
// text, so a second ESC does not open a sequence.
TEST(RenderParser, TruncatedAndRunawaySequences) {
    run_cases({
        {"a fourth digit abandons the sequence and is dropped", {"\x1b[1000CX"}, "text CX"},
        {"three digits are fine", {"\x1b[100C"}, "move 80,1"},
        {"a fourth ? abandons too", {"\x1b[??9?h"}, "text h"},
        {"an eleventh parameter at the command abandons it", {"\x1b[1;1;1;1;1;1;1;1;1;1;31mX"}, "text X"},
        {"an eleventh separator abandons and is dropped", {"\x1b[;;;;;;;;;;;mX"}, "text mX"},
        {"ten parameters are fine", {"\x1b[1;1;1;1;1;1;1;1;1;31mX"}, "attr 0C | text X"},
        {"a sequence cut at the end of a line goes on", {"\x1b[3", "1mX"}, "attr 04 | text X"},
        {"ESC at the end of a line", {"a\x1b", "[1mb"}, "text a | attr 0F | text b"},
        {"ESC and a byte other than [ are text", {"\x1bXab"}, "text \\x1bX | text ab"},
        {"ESC ESC", {"\x1b\x1b[1m"}, "text \\x1b\\x1b | text [1m"},
        {"ESC form feed is text, not a clear", {"\x1b\x0c"}, "text \\x1b\\x0c"},
        {"any other byte ends a sequence, even an AVATAR code", {"\x1b[1\x16\x01"}, "text \\x01"},
        {"ESC is an argument of an AVATAR command", {"\x16\x01\x1bX"}, "attr 1B | text X"},
        {"an AVATAR command cut at the end of a line goes on", {"\x16", "\x01\x1e"}, "attr 1E"},
        {"AVATAR arguments across lines", {"\x16\x08\x02", "\x03"}, "move 3,2"},
        {"an unknown AVATAR code is dropped", {"\x16\x7fX"}, "text X"},
        {"Ctrl-V Ctrl-V is an unknown code", {"\x16\x16\x01"}, "text \\x01"},
    });
}

// Ctrl-Y takes a byte and a count and writes a single run; the pattern form takes a length, that
// many bytes and a count, and writes one run per pass. The length loses its top bit, so 0x81 means
// 1. The count byte is consumed even when the pattern is empty. The longest pattern needs 129
// arguments: 1 + 127 + 1. Ctrl-Y ends insert mode, but a pattern keeps it and shifts the line for
// each byte.
TEST(RenderParser, Repeats) {
    run_cases({
        {"Ctrl-Y writes a character n times in one run", {"\x19*\x05"}, "text *****"},
        {"zero times writes nothing", {"\x19*\x00z"s}, "text z"},
        {"255 times", {"\x19*\xff"}, "text " + std::string(255, '*')},
        {"the repeated byte is text, not a code", {"\x19\x1b\x03[1m"}, "text \\x1b\\x1b\\x1b | text [1m"},
        {"split across lines", {"\x19", "-", "\x03"}, "text ---"},
        {"Ctrl-Y ends insert mode", {"\x16\x09\x19-\x02" "a"}, "text -- | text a"},
        {"pattern", {"\x16\x19\x02" "ab\x03"}, "text ab | text ab | text ab"},
        {"pattern length modulo 128", {"\x16\x19\x81q\x02"}, "text q | text q"},
        {"pattern zero times", {"\x16\x19\x02" "ab\x00z"s}, "text z"},
        {"empty pattern", {"\x16\x19\x00\x05z"s}, "text z"},
        {"codes in a pattern are text", {"\x16\x19\x03\x1b[m\x02"}, "text \\x1b[m | text \\x1b[m"},
        {"pattern split across lines", {"\x16\x19\x02" "a", "b\x02"}, "text ab | text ab"},
        {"longest pattern", {"\x16\x19\x7f" + std::string(127, 'p') + "\x01"}, "text " + std::string(127, 'p')},
        {"pattern in insert mode", {"\x16\x09\x16\x19\x01q\x02"},
         "area 1,1-79,1 to 2,1 | text q | area 2,1-79,1 to 3,1 | text q"},
    });
}

TEST(RenderParser, ResetDropsAHalfCodeButKeepsTheSavedPosition) {
    g_recording = Recording{{70, 20, 80, 23, 0x07}, {}};
    Renderer renderer{&kRecordingSink};
    render_reset(&renderer);
    // Saves 70,20 and then stops inside a colour code, so the coming reset has both a position to
    // keep and a half code to drop.
    const std::string first = "\x1b[s\x1b[3";
    render_feed(&renderer, first.data(), first.size());
    render_reset(&renderer);  // a new file
    EXPECT_EQ(renderer.sink, &kRecordingSink);
    // A smaller window now: the remembered position is clipped into it.
    g_recording.place = RenderPlace{1, 1, 40, 10, 0x07};
    // With the half code gone, 1m arrives as plain text. The restore of 70,20 lands on 40,10, and
    // the last byte leaves an AVATAR command open for the next reset.
    const std::string second = "1m\x1b[u\x16";
    render_feed(&renderer, second.data(), second.size());
    render_reset(&renderer);
    // Had the reset kept the open command, this byte would select the AVATAR attribute command; it
    // comes out as text instead.
    render_feed(&renderer, "\x01", 1);
    EXPECT_EQ(joined(g_recording.calls), "text 1m | move 40,10 | text \\x01");
}

TEST(RenderParser, MissingSinkEntriesAreSkipped) {
    // Holds a cursor move, a colour, a character delete, an insert, a form feed and a scroll, so
    // the parser meets null entries in the middle of its commands as well as between runs of text.
    const std::string bytes = "ab\x1b[5C\x1b[1mc\x16\x0e\x16\x09x\x0c\x16\x0a\x01\x01\x01\x03\x03";
    // No sink at all: the parser still consumes every byte and keeps its state.
    Renderer silent;
    // Fed without a render_reset first, while state is still null, so render_feed has to cope with
    // a renderer that was only default-constructed.
    render_feed(&silent, bytes.data(), bytes.size());
    EXPECT_FALSE(silent.insert_mode);  // the form feed ended it
    // Text only: positions fall back to the whole screen from column 1, row 1.
    const RenderSink text_only{sink_text, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    g_recording = Recording{};
    Renderer renderer{&text_only};
    render_feed(&renderer, bytes.data(), bytes.size());
    EXPECT_EQ(joined(g_recording.calls), "text ab | text c | text x");
}

// A sink that counts every position reported outside the model's window.
int g_outside = 0;

// True when column, row lies in the model's window.
bool inside(int column, int row) {
    // Takes ints so that a corner computed past 255 is compared at its real value instead of
    // wrapping round to a small byte.
    const RenderPlace& p = g_recording.place;
    return column >= 1 && row >= 1 && column <= p.width && row <= p.height;
}

// Counts a move outside the window, then moves the model's cursor.
void check_move(std::uint8_t column, std::uint8_t row) {
    // The offending move is still passed on, so the model follows whatever the parser reported and
    // later queries start from there.
    if (!inside(column, row)) ++g_outside;
    sink_move(column, row);
}

// Counts an area copy whose source or destination leaves the window.
void check_move_area(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                     std::uint8_t dest_left, std::uint8_t dest_top) {
    // The destination's far corner is derived from the source's size: 5,7-80,23 copied to 5,5 ends
    // at 80,21. The order tests are needed because two corners can both be inside and still be the
    // wrong way round.
    if (!inside(left, top) || !inside(right, bottom) || left > right || top > bottom || !inside(dest_left, dest_top) ||
        !inside(dest_left + right - left, dest_top + bottom - top)) {
        ++g_outside;
    }
}

// Counts a fill that leaves the window.
void check_fill(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom, std::uint8_t) {
    if (!inside(left, top) || !inside(right, bottom) || left > right || top > bottom) ++g_outside;
}

// Text is not checked: the sink itself keeps it inside the window.
void ignore_text(const char*, std::size_t) {}

TEST(RenderParser, ArbitraryBytesAreReportedInsideTheWindow) {
    // Text does not advance the model here, so its cursor changes only through moves and clears.
    const RenderSink checking{ignore_text, check_move, sink_attribute, sink_clear,
                              sink_clear_eol, check_move_area, check_fill, sink_where};
    // The 1 by 1 window is the tightest case: 1,1 is the only position allowed, and every
    // rectangle must be that single cell.
    const RenderPlace windows[] = {{1, 1, 80, 23, 0x07}, {1, 1, 80, 25, 0x07}, {3, 4, 40, 10, 0x07}, {1, 1, 1, 1, 0x07}};
    // A fixed pseudo-random stream, biased towards the code bytes.
    std::uint32_t seed = 4242;
    auto next = [&seed]() {
        // Unsigned arithmetic wraps modulo 2 to the 32nd, so the stream is the same on each run
        // and a failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so the byte is taken from
        // bits 16 to 23.
        return static_cast<std::uint8_t>(seed >> 16);
    };
    const std::uint8_t codes[] = {0x1B, '[', ';', '?', '9', '0', 0x16, 0x19, 0x0C, 'm', 'H', 'A', 'B', 'C', 'D',
                                  'u', 0x01, 0x03, 0x04, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0xFF};
    // The seed is not restarted, so each window is tried with a different stretch of the stream.
    for (const RenderPlace& window : windows) {
        SCOPED_TRACE(numbers(window.width, window.height));
        g_recording = Recording{window, {}};
        g_outside = 0;
        // Kept for all 300 rounds without a reset, so codes cut at the end of a line, insert mode
        // and the saved position run on into the next one.
        Renderer renderer{&checking};
        for (int round = 0; round < 300; ++round) {
            std::string line;
            for (int i = 0; i < 255; ++i) {
                const std::uint8_t r = next();
                // About half the bytes come from the table. The others need a fresh draw, because
                // r is known to be at least 128 here and would never give a digit or a letter.
                line += static_cast<char>(r < 128 ? codes[r % sizeof codes] : next());
            }
            render_feed(&renderer, line.data(), line.size());
        }
        EXPECT_EQ(g_outside, 0);
        // Only moves, attributes and clears are recorded by this sink; copies, fills and text add
        // no calls. Without this floor, a parser that reported nothing would pass the check above.
        EXPECT_GT(g_recording.calls.size(), 1000u);  // the stream did exercise the codes
    }
}

}  // namespace
