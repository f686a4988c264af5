// Tests of screen-file display: sending, page pausing, the caller's pause and
// stop keys, and the local ANSI/AVATAR renderer checked on the console cells.
#include "door/term/screen_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "door/local/console.h"
#include "door/serial/serial_port.h"
#include "door/term/colour.h"
#include "door/term/output.h"
#include "door/term/input.h"
#include "tests/support/temp_dir.h"
#include "tests/support/term_capture.h"

namespace {

using namespace std::string_literals;

// The tests look for this text byte by byte in the captured output, so it has to equal the prompt
// page_pause shows by default. Its 17 characters also set the length of the erasure below.
const std::string kPrompt = "Continue? [Y/n/=]";

// The bytes that erase the continue prompt.
std::string prompt_erase() {
    // page_pause rubs the prompt out with one backspace, blank, backspace per character, so the
    // 17-character prompt gives 51 bytes.
    std::string erase;
    for (std::size_t i = 0; i < kPrompt.size(); ++i) erase += "\b \b";
    return erase;
}

// A file of numbered lines "line 01\r\n" ...
std::string numbered_lines(int count) {
    // For a number of up to two digits a line is 9 bytes long, CR and LF included. The tests count
    // the word "line " in the output to learn how many lines went out.
    std::string text;
    for (int i = 1; i <= count; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "line %02d\r\n", i);
        text += line;
    }
    return text;
}

// How many file lines were sent before the first prompt in the captured bytes.
int lines_before_prompt(const std::string& sent) {
    // Gives -1 when no prompt was sent, which keeps "no prompt" apart from a prompt with no line
    // before it (0).
    const std::size_t at = sent.find(kPrompt);
    if (at == std::string::npos) return -1;
    int count = 0;
    for (std::size_t i = 0; i < at; ++i) count += sent[i] == '\n';
    return count;
}

// The search goes on one byte after each match, so overlapping matches count too. One prompt
// erasure still counts once, because a run of 17 backspace groups has room for the 17-group needle
// at its start only.
int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// --- door_send_file ---

TEST(DoorSendFile, MissingNameOrFileShowsNothing) {
    TermCapture bench;
    bench.set_remote(true);
    TempDir dir;
    EXPECT_FALSE(door_send_file(nullptr));
    // A null name is refused with code 3 before any path is looked up. A name that resolves to
    // nothing and a directory both give code 4.
    EXPECT_EQ(door_control.error_code, 3);
    EXPECT_FALSE(door_send_file(dir.file("nothere.ans").c_str()));
    EXPECT_EQ(door_control.error_code, 4);
    EXPECT_FALSE(door_send_file(dir.path().c_str()));  // a directory is no screen file
    EXPECT_EQ(door_control.error_code, 4);
    // Each failure returns before the renderer is reset and before the first line is read, so
    // neither the caller nor the console gets anything.
    EXPECT_EQ(bench.line(), "");
    EXPECT_EQ(bench.row_text(1), "");
}

// The file goes through LineReader by length, so the zero byte is data like any other. The first
// line ends at byte 0x0A after 11 bytes; the next takes 255 bytes and stops after "red", in the
// middle of a text line. The run of 700 z leaves as pieces of 255, 255 and 192 bytes, the last
// with the two AVATAR bytes. The output must join up again without a gap.
TEST(DoorSendFile, SendsEveryByteUnchangedAndFindsTheNameInAnyCase) {
    TermCapture bench;
    bench.set_remote(true);
    // With pausing on, a prompt could land between the file's bytes and break the exact
    // comparison.
    door_control.user_page_pausing = 0;
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    bytes += "\x1b[1;31mred\x1b[0m\r\n" + std::string(700, 'z') + "\x16\x19";  // cut-off AVATAR at the end
    dir.write("WELCOME.ANS", bytes);
    EXPECT_TRUE(door_send_file(dir.file("welcome.ans").c_str()));
    EXPECT_EQ(bench.line(), bytes);
}

TEST(DoorSendFile, RunsTheKernelForEveryLine) {
    TermCapture bench;
    door_control.user_page_pausing = 0;
    TempDir dir;
    dir.write("a.ans", numbered_lines(10));
    EXPECT_TRUE(door_send_file(dir.file("a.ans").c_str()));
    // The kernel runs before each read, and the read that finds the end of the file has its own
    // run: 10 lines + 1 = 11. The check is a lower bound, so further runs elsewhere do no harm.
    EXPECT_GE(bench.kernel_runs, 11);
    EXPECT_EQ(bench.row_text(10), "line 10");
}

TEST(DoorSendFile, PausesAfterScreenLengthLessTwoLines) {
    struct Case {
        const char* name;
        std::string keys;
        bool pausing;
        int prompts;
        int lines_sent;
        int purges;
    };
    const Case cases[] = {
        {"non-stop", "=", true, 1, 50, 0},
        {"stop", "n", true, 1, 21, 1},
        {"stop with S", "S", true, 1, 21, 1},
        {"continue each page", "y\r ", true, 3, 70, 0},
        {"other keys are ignored", "xq=", true, 1, 50, 0},
        {"no pausing", "", false, 0, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermCapture bench;
        bench.set_remote(true);
        door_control.user_screen_length = 24;
        door_control.user_page_pausing = c.pausing;
        TempDir dir;
        dir.write("long.ans", numbered_lines(c.lines_sent > 50 ? 70 : 50));
        // Keys arrive only while a prompt stands, so none is taken for a pause request.
        std::size_t next = 0;
        bench.on_kernel = [&c, &next](TermCapture& b) {
            // A prompt stands while more prompts than erasures have been captured. This works
            // because page_pause erases the prompt after every answer, a stop included.
            const bool prompt_standing = count_of(b.line(), kPrompt) > count_of(b.line(), prompt_erase());
            // One key goes in per kernel run, so with "xq=" the wait sees x and q, ignores them,
            // and runs the kernel again until the = arrives.
            if (prompt_standing && next < c.keys.size()) queue_key(static_cast<std::uint8_t>(c.keys[next++]), true);
        };
        EXPECT_TRUE(door_send_file(dir.file("long.ans").c_str()));
        const std::string sent = bench.line();
        EXPECT_EQ(count_of(sent, kPrompt), c.prompts);
        EXPECT_EQ(count_of(sent, "line "), c.lines_sent);
        EXPECT_EQ(bench.purge_output_calls, c.purges);
        if (c.prompts > 0) {
            EXPECT_EQ(lines_before_prompt(sent), 21);
            EXPECT_EQ(count_of(sent, prompt_erase()), c.prompts);
        }
        if (c.prompts == 3) {
            // Later pages are screen length less two lines long.
            const std::size_t first = sent.find(kPrompt);
            const std::size_t second = sent.find(kPrompt, first + 1);
            EXPECT_EQ(count_of(sent.substr(first, second - first), "line "), 22);
        }
    }
}

// Only a piece that ends in CR or LF moves the line counter. The wide line arrives as 255, 255 and
// 91 bytes and its last piece takes the counter from 2 to 3; b makes it 4 and c makes it 5, so the
// prompt stands between b and c. Counting pieces would put the prompt inside the wide line.
TEST(DoorSendFile, OnlyWholeLinesCountTowardsAPage) {
    TermCapture bench;
    bench.set_remote(true);
    door_control.user_screen_length = 5;  // a prompt every third line
    // The first = already turns pausing off for the rest of the file, so one prompt at most
    // appears here.
    bench.type("===");
    TempDir dir;
    // A 600-byte line is read in three pieces but counts once.
    dir.write("wide.ans", std::string(600, 'w') + "\n" + "b\nc\nd\n");
    bench.on_kernel = nullptr;
    EXPECT_TRUE(door_send_file(dir.file("wide.ans").c_str()));
    const std::string sent = bench.line();
    const std::size_t prompt = sent.find(kPrompt);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_EQ(sent.substr(0, prompt).find("c\n"), std::string::npos);
    EXPECT_NE(sent.substr(0, prompt).find("b\n"), std::string::npos);
}

TEST(DoorSendFile, PauseKeyHaltsUntilTheNextKeyAndIsNotLeftQueued) {
    TermCapture bench;
    bench.set_remote(true);
    door_control.user_page_pausing = 0;
    TempDir dir;
    dir.write("p.ans", numbered_lines(5));
    // A start value that differs from the expected 0, so the test fails if the 20th kernel run
    // never happens.
    std::size_t sent_when_resumed = 999;
    bench.on_kernel = [&](TermCapture& b) {
        // The first kernel run comes before the first read, so the pause begins with nothing sent.
        if (b.kernel_runs == 1) queue_key('p', true);
        // Five lines need six kernel runs in the sending loop, so run 20 can only fall inside the
        // wait for a key. The x queued here ends that wait.
        if (b.kernel_runs == 20) {
            sent_when_resumed = b.line().size();
            queue_key('x', true);
        }
    };
    EXPECT_TRUE(door_send_file(dir.file("p.ans").c_str()));
    EXPECT_EQ(sent_when_resumed, 0u);
    EXPECT_EQ(count_of(bench.line(), "line "), 5);
    // Both keys are gone: the p is thrown away by the input purge before the wait, and the x is
    // taken by the wait itself. A leftover key would answer whatever the door asks next.
    EXPECT_FALSE(event_queue_pending(door_input_queue));
    EXPECT_EQ(pause_request, 0);
    EXPECT_EQ(bench.purge_input_calls, 1);
}

// On a stop request door_send_file purges the output and leaves its loop without reading the key.
// The code that called it can therefore still read the key and see that the screen was cut short.
TEST(DoorSendFile, StopKeysEndTheDisplayAndStayQueued) {
    for (std::uint8_t key : {std::uint8_t{'s'}, std::uint8_t{0x03}, std::uint8_t{0x0B}, std::uint8_t{0x18}}) {
        SCOPED_TRACE(static_cast<int>(key));
        TermCapture bench;
        bench.set_remote(true);
        TempDir dir;
        dir.write("s.ans", numbered_lines(5));
        bench.on_kernel = [key](TermCapture& b) {
            if (b.kernel_runs == 3) queue_key(key, true);
        };
        EXPECT_TRUE(door_send_file(dir.file("s.ans").c_str()));
        EXPECT_EQ(count_of(bench.line(), "line "), 2);
        EXPECT_EQ(bench.purge_output_calls, 1);
        // This read does not wait, so it gets the key only if the stop left it in the queue.
        EXPECT_EQ(door_get_key(false), key);
    }
}

// A handed-over line (a socket) gets the lines in blocks of 16 KiB; a device
// line (at modem speed) still line by line. Either way the kernel runs for
// every line and what it sends comes after the lines read before it.
TEST(DoorSendFile, AHandedOverLineGetsTheFileInLargeBlocksInOrder) {
    struct Case {
        const char* name;
        std::uint8_t method;
        bool blocks;
    };
    const Case cases[] = {
        {"handed over", SERIAL_METHOD_HANDED_OVER, true},
        {"device", SERIAL_METHOD_DEVICE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermCapture bench;
        bench.set_remote(true);
        door_control.serial_method = c.method;
        door_control.user_page_pausing = 0;
        std::vector<std::string> lines;
        std::string text;
        // Each line is 11 bytes, so the file has 44,000 bytes and the 16,384-byte limit is first
        // reached after 1,490 lines (16,390 bytes).
        for (int i = 0; i < 4000; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "line %04d\r\n", i);
            lines.emplace_back(line);
            text += line;
        }
        TempDir dir;
        dir.write("big.ans", text);
        std::size_t sent_at_run_100 = 0;
        bench.on_kernel = [&](TermCapture& b) {
            // Run 100 comes before the hundredth line is read, when 99 lines of 11 bytes (1,089
            // bytes) have been handled: all still held on a handed-over line, all sent on a device
            // line.
            if (b.kernel_runs == 100) sent_at_run_100 = b.line().size();
            // Run 2001 comes just before the line with index 2000. Text the kernel sends there has
            // to push out the held lines first, or it would overtake them.
            if (b.kernel_runs == 2001) door_disp_str("<kernel>");
        };
        EXPECT_TRUE(door_send_file(dir.file("big.ans").c_str()));
        std::string expected;
        for (int i = 0; i < 4000; ++i) expected += (i == 2000 ? "<kernel>" : "") + lines[i];
        EXPECT_EQ(bench.line(), expected);
        EXPECT_GE(bench.kernel_runs, 4000);
        if (c.blocks) {
            EXPECT_EQ(sent_at_run_100, 0u);
            EXPECT_LE(bench.sends, 6);
        } else {
            EXPECT_EQ(sent_at_run_100, 99 * lines[0].size());
            EXPECT_GE(bench.sends, 4000);
        }
    }
}

// Held lines are the caller's queued output: a stop key discards them, a pause
// sends them before it waits, a page prompt comes after them.
TEST(DoorSendFile, HeldLinesAreDiscardedByAStopAndSentBeforeAPause) {
    struct Case {
        const char* name;
        std::uint8_t key;
        bool pausing;
        int lines_before_wait;  // lines sent when the wait for a key began (-1: none)
        int lines_sent;
    };
    const Case cases[] = {
        {"stop", 's', false, -1, 0},
        {"pause", 'p', false, 4, 30},
        {"page prompt", 0, true, 21, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermCapture bench;
        bench.set_remote(true);
        door_control.serial_method = SERIAL_METHOD_HANDED_OVER;
        door_control.user_page_pausing = c.pausing;
        TempDir dir;
        dir.write("p.ans", numbered_lines(30));
        int lines_before_wait = -1;
        bench.on_kernel = [&](TermCapture& b) {
            if (b.kernel_runs == 5 && c.key != 0) queue_key(c.key, true);
            // The key waits run the kernel too: the 40th run is inside one.
            if (b.kernel_runs == 40 && c.key != 's') {
                lines_before_wait = count_of(b.line(), "line ");
                queue_key('=', true);
            }
        };
        EXPECT_TRUE(door_send_file(dir.file("p.ans").c_str()));
        EXPECT_EQ(lines_before_wait, c.lines_before_wait);
        EXPECT_EQ(count_of(bench.line(), "line "), c.lines_sent);
        EXPECT_EQ(bench.purge_output_calls, c.key == 's' ? 1 : 0);
    }
}

// A local session has no caller, so the captured line stays empty and the console cells show the
// result. Codes 1;33;44 give 0x1E: blue background 1, yellow 6 with the bright bit 8 making E.
// That colour stays in force after the file ends.
TEST(DoorSendFile, ALocalSessionDrawsTheFileAndKeepsItsLastColour) {
    TermCapture bench;
    door_control.user_page_pausing = 0;
    TempDir dir;
    dir.write("c.ans", "\x1b[2J\x1b[1;33;44mHello\r\n\x1b[5;20HThere");
    EXPECT_TRUE(door_send_file(dir.file("c.ans").c_str()));
    EXPECT_EQ(bench.line(), "");
    EXPECT_EQ(bench.row_text(1), "Hello");
    EXPECT_EQ(bench.attr_at(1, 1), 0x1E);
    EXPECT_EQ(bench.row_text(5), std::string(19, ' ') + "There");
    EXPECT_EQ(door_control.current_attribute, 0x1E);
}

// --- page_pause ---

TEST(PagePause, AnswersByKey) {
    struct Case {
        // Only the non-stop key clears the pausing flag. A stop leaves it set and reports itself
        // through the return value.
        std::string keys;
        bool stop;
        bool pausing_after;
        int purges;
    };
    const Case cases[] = {
        {"y", false, true, 0},   {"Y", false, true, 0},  {"\r", false, true, 0}, {" ", false, true, 0},
        {"=", false, false, 0},  {"n", true, true, 1},   {"N", true, true, 1},   {"s", true, true, 1},
        {"S", true, true, 1},    {"\x03", true, true, 1}, {"\x0b", true, true, 1}, {"\x18", true, true, 1},
        {"ab\x1b" "y", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TermCapture bench;
        bench.set_remote(true);
        door_set_attrib(0x07);
        // Drops the bytes of the colour change, so the comparison below starts with the prompt's
        // own colour code.
        bench.take();
        bench.type(c.keys);
        bool pausing = true;
        EXPECT_EQ(page_pause(&pausing), c.stop);
        EXPECT_EQ(pausing, c.pausing_after);
        EXPECT_EQ(bench.purge_output_calls, c.purges);
        // The old colour comes back before the prompt is rubbed out, so the blanks are written in
        // the colour that stood there before. The erasure is also sent after a stop, because
        // page_pause purges first and erases afterwards.
        EXPECT_EQ(bench.line(), "\x1b[1m" + kPrompt + "\x1b[0;37;40m" + prompt_erase());
        EXPECT_EQ(door_control.current_attribute, 0x07);
    }
}

// The three configured keys replace y, n and =, and both sides are folded to lower case. So n is
// now ignored and J continues. Return, blank and s keep their meaning whatever is configured.
TEST(PagePause, UsesTheConfiguredKeysAndColour) {
    TermCapture bench;
    bench.set_remote(true);
    door_control.continue_keys[0] = 'j';
    door_control.continue_keys[1] = 'x';
    door_control.continue_keys[2] = 'o';
    door_control.text_continue_prompt = "Weiter?";
    door_control.page_prompt_colour = 0x1E;
    bench.type("nJ");
    bool pausing = true;
    EXPECT_FALSE(page_pause(&pausing));
    // The prompt must start right after the 12 bytes that set colour 0x1E, with nothing sent
    // before them.
    EXPECT_EQ(bench.line().find("Weiter?"), std::string("\x1b[0;1;33;44m").size());
    bench.take();
    bench.type("X");
    // J continued without clearing the flag, so this second call prompts again and takes the X as
    // a stop.
    EXPECT_TRUE(page_pause(&pausing));
}

TEST(PagePause, DoesNothingWhenNotPausing) {
    TermCapture bench;
    bench.set_remote(true);
    bool pausing = false;
    EXPECT_FALSE(page_pause(&pausing));
    EXPECT_FALSE(page_pause(nullptr));
    EXPECT_EQ(bench.line(), "");
    // No kernel run shows that the call returned without waiting for a key.
    EXPECT_EQ(bench.kernel_runs, 0);
}

// --- render_local_line ---

struct RenderCase {
    const char* name;
    // Each entry is a separate call to the renderer, so a sequence cut between two entries tests
    // that the parser keeps its state from one call to the next.
    std::vector<std::string> lines;  // rendered one after the other
    std::function<void(const TermCapture&)> check;
};

void render(const std::vector<std::string>& lines) {
    // One renderer serves the whole run, so without the reset an unfinished sequence from one case
    // would swallow the first bytes of the next.
    render_local_reset();
    for (const std::string& line : lines) render_local_line(line.data(), line.size());
}

std::uint8_t local_attribute() {
    // Reads the colour from the console itself. The tests check door_control.current_attribute
    // separately, since the two are stored apart.
    ConsoleInfo info{};
    console_get_info(&info);
    return info.attribute;
}

// Columns come first here and in char_at and attr_at, counted from 1, while ANSI and AVATAR
// positions give the row first: ESC[5;10H is column 10, row 5.
void expect_cursor(const TermCapture& b, int column, int row) {
    EXPECT_EQ(b.cursor_column(), column);
    EXPECT_EQ(b.cursor_row(), row);
}

TEST(RenderLocalLine, AnsiCommands) {
    const RenderCase cases[] = {
        {"cursor right", {"ab\x1b[2Cc"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "ab  c"); expect_cursor(b, 6, 1); }},
        {"position", {"\x1b[5;10HX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(10, 5), 'X'); }},
        {"position f", {"\x1b[6;11fX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(11, 6), 'X'); }},
        {"empty row", {"\x1b[;7HX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(7, 1), 'X'); }},
        {"row only", {"\x1b[4HX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(1, 4), 'X'); }},
        {"row zero keeps the row", {"\x1b[3;3H\x1b[0HX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(1, 3), 'X'); }},
        {"home", {"\x1b[3;3H\x1b[HX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(1, 1), 'X'); }},
        {"up", {"\x1b[3;5H\x1b[2AX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(5, 1), 'X'); }},
        {"up stops at row 1", {"\x1b[2;5H\x1b[9AX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(5, 1), 'X'); }},
        {"up without count", {"\x1b[3;5H\x1b[AX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(5, 2), 'X'); }},
        {"down", {"\x1b[5BX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(1, 6), 'X'); }},
        {"down stays in the window", {"\x1b[999B"}, [](const TermCapture& b) { expect_cursor(b, 1, 23); }},
        {"right stops at 80", {"\x1b[999C"}, [](const TermCapture& b) { expect_cursor(b, 80, 1); }},
        {"left stops at 1", {"\x1b[9;9H\x1b[20DX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(1, 9), 'X'); }},
        {"clear screen keeps colour", {"abc\x1b[41m\x1b[2J"}, [](const TermCapture& b) {
             EXPECT_EQ(b.row_text(1), "");
             // Code 41 turns 0x07 into 0x47, and the clear fills the cells with that colour
             // instead of going back to 0x07.
             EXPECT_EQ(b.attr_at(1, 1), 0x47);
             EXPECT_EQ(local_attribute(), 0x47);
             expect_cursor(b, 1, 1);
         }},
        {"other J does nothing", {"abc\x1b[J\x1b[1J"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "abc"); }},
        {"clear to end of line", {"abcdef\x1b[4D\x1b[K"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "ab"); }},
        {"K with 0", {"abcdef\x1b[4D\x1b[0K"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "ab"); }},
        {"K with 1 does nothing", {"abcdef\x1b[4D\x1b[1K"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "abcdef"); }},
        {"save and restore", {"\x1b[5;6H\x1b[s\x1b[10;10H\x1b[uX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(6, 5), 'X'); }},
        {"?9h homes", {"\x1b[5;5H\x1b[?9hX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(1, 1), 'X'); }},
        {"other h does nothing", {"\x1b[5;5H\x1b[?7hX"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(5, 5), 'X'); }},
        {"unknown command", {"a\x1b[5zb"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "ab"); }},
        {"four digits abandon", {"\x1b[1000CX"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "CX"); }},
        {"eleven parameters abandon", {"\x1b[1;1;1;1;1;1;1;1;1;1;31mX"}, [](const TermCapture& b) {
             // The eleventh parameter makes the renderer drop the whole sequence without a trace
             // on the screen. A fourth digit in one parameter acts differently: the bytes after it
             // are drawn as text, as the CX in the case above shows.
             EXPECT_EQ(b.row_text(1), "X");
             EXPECT_EQ(b.attr_at(1, 1), 0x07);
         }},
        {"ten parameters are fine", {"\x1b[1;1;1;1;1;1;1;1;1;31mX"}, [](const TermCapture& b) {
             // Nine times bright and then red is within the limit of ten and gives 4 + 8 = 0x0C.
             EXPECT_EQ(b.attr_at(1, 1), 0x0C);
         }},
        {"escape without bracket", {"\x1bXab"}, [](const TermCapture& b) {
             // An Escape not followed by a bracket is drawn as a character of its own and takes up
             // a cell, so the text starts in column 2.
             EXPECT_EQ(b.char_at(1, 1), 0x1B);
             EXPECT_EQ(b.row_text(1).substr(1), "Xab");
         }},
        {"sequence split across lines", {"\x1b[3", "1mX"}, [](const TermCapture& b) { EXPECT_EQ(b.attr_at(1, 1), 0x04); }},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TermCapture bench;
        console_set_window(1, 1, 80, 23);
        render(c.lines);
        c.check(bench);
    }
}

TEST(RenderLocalLine, SelectGraphicRendition) {
    struct Case {
        std::string sequence;
        std::uint8_t attribute;
    };
    // ANSI and the console number colours differently: 31 (red) is 4, 34 (blue) is 1. Code 7 swaps
    // the halves, 0x17 to 0x71; code 8 gives the text its background's colour, 0x47 to 0x44; code
    // 2 takes the bright bit away, 0x09 to 0x01; code 5 sets the blink bit, 0x87. An unknown code
    // such as 99 is skipped and the rest still count, and an empty parameter is a 0.
    const Case cases[] = {
        {"\x1b[1;33;44m", 0x1E}, {"\x1b[1;34m\x1b[2m", 0x01}, {"\x1b[4m", 0x01},  {"\x1b[5m", 0x87},
        {"\x1b[44;7m", 0x71},    {"\x1b[41;8m", 0x44},        {"\x1b[m", 0x07},   {"\x1b[99;31m", 0x04},
        {"\x1b[1;31m\x1b[0m", 0x07}, {"\x1b[36;45m", 0x53},   {"\x1b[;32m", 0x02}, {"\x1b[47;30m", 0x70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence.substr(1));
        TermCapture bench;
        render({c.sequence + "X"});
        EXPECT_EQ(bench.attr_at(1, 1), c.attribute);
        if (c.sequence != "\x1b[m") {
            EXPECT_EQ(door_control.current_attribute, c.attribute);
        }
    }
}

TEST(RenderLocalLine, AvatarCommands) {
    const std::string three_rows = "aaaaa\r\nbbbbb\r\nccccc";
    const RenderCase cases[] = {
        {"form feed clears and resets the colour", {"\x1b[44mab\x0c" "c"}, [](const TermCapture& b) {
             EXPECT_EQ(b.row_text(1), "c");
             EXPECT_EQ(b.attr_at(1, 1), 0x07);
             EXPECT_EQ(door_control.current_attribute, 0x07);
         }},
        {"repeat a character", {"\x19*\x05"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "*****"); }},
        {"repeat zero times", {"\x19*\x00z"s}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "z"); }},
        {"attribute", {"\x16\x01\x1eX"}, [](const TermCapture& b) {
             EXPECT_EQ(b.attr_at(1, 1), 0x1E);
             EXPECT_EQ(door_control.current_attribute, 0x1E);
         }},
        {"blink", {"\x16\x01\x1e\x16\x02X"}, [](const TermCapture& b) { EXPECT_EQ(b.attr_at(1, 1), 0x9E); }},
        {"up", {"\x16\x08\x05\x05\x16\x03X"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(5, 4), 'X'); }},
        {"up stops at row 1", {"\x16\x03X"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(1, 1), 'X'); }},
        {"down", {"\x16\x08\x05\x05\x16\x04X"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(5, 6), 'X'); }},
        {"left", {"\x16\x08\x05\x05\x16\x05X"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(4, 5), 'X'); }},
        {"left stops at column 1", {"\x16\x05X"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(1, 1), 'X'); }},
        {"right", {"\x16\x08\x05\x05\x16\x06X"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(6, 5), 'X'); }},
        {"clear to end of line", {"abcdef\x16\x08\x01\x03\x16\x07"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "ab"); }},
        {"goto", {"\x16\x08\x03\x07X"}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(7, 3), 'X'); }},
        {"goto row 0 stays on the screen", {"\x16\x08\x00\x00X"s}, [](const TermCapture& b) { EXPECT_EQ(b.char_at(1, 1), 'X'); }},
        {"insert mode", {"abcd\r\x16\x09XY"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "XYabcd"); }},
        {"insert pushes the last column off", {std::string(80, 'e') + "\x16\x08\x01\x01\x16\x09X"}, [](const TermCapture& b) {
             // The row was full, so inserting one character leaves 79 of the 80.
             EXPECT_EQ(b.row_text(1), "X" + std::string(79, 'e'));
         }},
        {"attribute ends insert mode", {"abcd\r\x16\x09X\x16\x01\x07Z"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "XZbcd"); }},
        {"repeat ends insert mode", {"abcd\r\x16\x09X\x19Z\x01"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "XZbcd"); }},
        {"insert mode continues on the next line", {"abcd\r\x16\x09", "X"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "Xabcd"); }},
        {"delete character", {"abcd\x16\x08\x01\x02\x16\x0e"}, [](const TermCapture& b) {
             EXPECT_EQ(b.row_text(1), "acd");
             // The rest of the row moves left while the cursor stays on the column of the deleted
             // character.
             expect_cursor(b, 2, 1);
         }},
        {"delete at column 80", {std::string(80, 'd') + "\x16\x08\x01\x50\x16\x0e"}, [](const TermCapture& b) {
             EXPECT_EQ(b.row_text(1), std::string(79, 'd'));
         }},
        {"pattern", {"\x16\x19\x02" "ab\x03"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "ababab"); }},
        {"pattern length modulo 128", {"\x16\x19\x81" "q\x02"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "qq"); }},
        {"pattern split across lines", {"\x16\x19\x02" "a", "b\x02"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "abab"); }},
        {"clear area", {"xxxxxx\r\nxxxxxx\r\nxxxxxx\x16\x08\x01\x02\x16\x0c\x9e\x01\x02"}, [](const TermCapture& b) {
             // The two size bytes are one less than the size: 1 and 2 clear two rows of three
             // columns, starting at the cursor in column 2, row 1.
             EXPECT_EQ(b.row_text(1), "x   xx");
             EXPECT_EQ(b.row_text(2), "x   xx");
             EXPECT_EQ(b.row_text(3), "xxxxxx");
             // The command leaves out the top bit of its colour byte, so 0x9E becomes 0x1E and the
             // area does not blink.
             EXPECT_EQ(b.attr_at(2, 1), 0x1E);
             EXPECT_EQ(door_control.current_attribute, 0x1E);
             expect_cursor(b, 2, 1);
         }},
        {"fill area", {"\x16\x0d\x1f#\x00\x02"s}, [](const TermCapture& b) {
             // Size bytes 0 and 2 fill one row of three columns.
             EXPECT_EQ(b.row_text(1), "###");
             EXPECT_EQ(b.attr_at(3, 1), 0x1F);
             EXPECT_EQ(b.row_text(2), "");
         }},
        {"scroll up", {three_rows + "\x16\x0a\x01\x01\x01\x03\x03"}, [](const TermCapture& b) {
             // The bytes after the command are the count, then top row, left column, bottom row
             // and right column. Columns 1 to 3 move up one row and leave the last row blank
             // there; columns 4 and 5 stay.
             EXPECT_EQ(b.row_text(1), "bbbaa");
             EXPECT_EQ(b.row_text(2), "cccbb");
             EXPECT_EQ(b.row_text(3), "   cc");
         }},
        {"scroll down", {three_rows + "\x16\x0b\x01\x01\x02\x03\x05"}, [](const TermCapture& b) {
             // The area starts at column 2, so the first letter of each row stays while the other
             // four move down.
             EXPECT_EQ(b.row_text(1), "a");
             EXPECT_EQ(b.row_text(2), "baaaa");
             EXPECT_EQ(b.row_text(3), "cbbbb");
         }},
        {"scroll by zero blanks the area", {three_rows + "\x16\x0a\x00\x01\x01\x02\x05"s}, [](const TermCapture& b) {
             // A count of 0 does not mean "no movement": it blanks the area, here rows 1 and 2, as
             // a count equal to its height does below.
             EXPECT_EQ(b.row_text(1), "");
             EXPECT_EQ(b.row_text(2), "");
             EXPECT_EQ(b.row_text(3), "ccccc");
         }},
        {"scroll by the height blanks the area", {three_rows + "\x16\x0b\x03\x01\x01\x03\x05"}, [](const TermCapture& b) {
             EXPECT_EQ(b.row_text(1), "");
             EXPECT_EQ(b.row_text(3), "");
         }},
        {"escape is an argument", {"\x16\x01\x1bX"}, [](const TermCapture& b) {
             // While AVATAR waits for an argument, the byte 0x1B is that argument, here a colour,
             // and does not start an ANSI sequence.
             EXPECT_EQ(b.row_text(1), "X");
             EXPECT_EQ(b.attr_at(1, 1), 0x1B);
         }},
        {"unknown code is ignored", {"\x16\x7fX"}, [](const TermCapture& b) { EXPECT_EQ(b.row_text(1), "X"); }},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TermCapture bench;
        console_set_window(1, 1, 80, 23);
        render(c.lines);
        c.check(bench);
    }
}

// The first text saves the cursor at column 4, row 4 and breaks off inside a colour code. After
// the reset, 1mX is drawn as plain text from there; the restore goes back to column 4 and Y covers
// the 1, which leaves YmX. The m in column 5 has the normal colour because no colour code took
// effect.
TEST(RenderLocalLine, ResetClearsParsersButKeepsTheSavedCursor) {
    TermCapture bench;
    render({"\x1b[4;4H\x1b[s\x1b[3"});
    render({"1mX\x1b[u" "Y"});  // a new file: the half sequence is gone, shown as text
    EXPECT_EQ(bench.row_text(4).substr(3), "YmX");
    EXPECT_EQ(bench.attr_at(5, 4), 0x07);
}

// Status rows 24 and 25 under a 23-row window, as in a session.
class RenderClipping : public testing::Test {
protected:
    // The status rows are written while the window still has 25 rows, with scrolling off so that
    // they cannot move. The window then shrinks to 23 rows, so a later change in row 24 or 25
    // means that drawing got past its edge.
    void SetUp() override {
        console_set_window(1, 1, 80, 25);
        console_goto(1, 24);
        console_set_scroll(0);
        console_puts("status line one");
        console_goto(1, 25);
        console_puts("status line two");
        console_set_scroll(1);
        console_set_window(1, 1, 80, 23);
        console_goto(1, 1);
    }
    void expect_status_intact() {
        EXPECT_EQ(bench.row_text(24), "status line one");
        EXPECT_EQ(bench.row_text(25), "status line two");
        // The colour is checked in all 80 columns because blanks drawn in another colour to the
        // right of the status text would not change row_text.
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(bench.attr_at(column, 24), 0x07);
            EXPECT_EQ(bench.attr_at(column, 25), 0x07);
        }
        EXPECT_GE(bench.cursor_row(), 1);
        EXPECT_LE(bench.cursor_row(), 23);
    }
    TermCapture bench;
};

// Sizes and corners come straight from the file, so they can reach past the window, be zero or be
// the wrong way round. Each case must be cut to the window and leave the cursor in rows 1 to 23.
TEST_F(RenderClipping, AreaCommandsStayInsideTheWindow) {
    const std::string cases[] = {
        "\x16\x08\x14\x46\x16\x0c\x1e\xff\xff",              // clear 255 x 255 from 70,20
        "\x16\x08\x14\x46\x16\x0d\x1e#\xff\xff",             // fill 255 x 255 from 70,20
        "\x16\x0a\x02\x05\x05\xc8\xc8",                      // scroll up to row 200, column 200
        "\x16\x0b\x02\x05\x05\xc8\xc8",                      // scroll down to row 200, column 200
        "\x16\x0a\x00\x00\x00\xff\xff"s,                     // blank everything, zero corner
        "\x16\x0b\x05\x1e\x01\x28\x50",                      // area starting below the window
        "\x16\x0a\x01\x05\x50\x01\x01",                      // corners the wrong way round
        "\x16\x08\xc8\xc8" "X\x16\x0e",                      // goto far away, delete
        "\x16\x08\x17\x50\x16\x09" "XYZ",                    // insert at the bottom right
        "\x1b[99;99H" "XYZ\x1b[999B\x1b[999C\x1b[K",
        "\x16\x19\x7f" + std::string(127, 'p') + "\xff",     // longest pattern, 255 times
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        render({c});
        expect_status_intact();
        // Wipes the window with scrolling off, then turns scrolling on again, so that the next
        // case starts with an empty window and the same setting as in SetUp.
        console_set_scroll(0);
        console_clear_window();
        console_set_scroll(1);
    }
    // The fill reached the window's last row and column and stopped there.
    render({"\x16\x08\x14\x46\x16\x0d\x1e#\xff\xff"});
    // The fill from row 20, column 70 asks for 256 rows and columns and is cut at column 80, row
    // 23. Column 69 shows that it does not spread to the left of the cursor.
    EXPECT_EQ(bench.char_at(80, 23), '#');
    EXPECT_EQ(bench.char_at(70, 20), '#');
    EXPECT_NE(bench.char_at(69, 20), '#');
    expect_status_intact();
}

TEST_F(RenderClipping, ArbitraryBytesNeverLeaveTheWindow) {
    // A fixed pseudo-random stream, biased towards the code bytes.
    std::uint32_t seed = 12345;
    // The seed is fixed, so a failure comes back with the same bytes. The result is taken from
    // bits 16 to 23 because the lowest bits of such a generator repeat after a few steps. The
    // multiplication wraps at 32 bits, which is well defined for unsigned numbers.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    const std::uint8_t codes[] = {0x1B, '[', ';', '?', '9', '0', 0x16, 0x19, 0x0C, 'm', 'H', 'J', 'K', 0x0A};
    // One reset serves all 400 lines, so sequences may run on from one line into the next as they
    // do in a real file.
    render_local_reset();
    for (int round = 0; round < 400; ++round) {
        std::string line;
        for (int i = 0; i < 255; ++i) {
            const std::uint8_t r = next();
            // Values below 96 out of 256 pick one of the 14 code bytes, so at least three bytes in
            // eight can start or continue a command. Purely random bytes would seldom form a whole
            // one.
            line += static_cast<char>(r < 96 ? codes[r % sizeof codes] : next());
        }
        render_local_line(line.data(), line.size());
    }
    expect_status_intact();
}

}  // namespace

namespace {

// The installation's own screens, drawn by the local renderer.
std::string data_file(const char* name) {
    // Cuts this source file's path at its last "door/term/" and looks in the data directory beside
    // door. If the path was compiled in as relative, the result is relative too, and the test must
    // run from the matching directory.
    std::string here = __FILE__;
    return here.substr(0, here.rfind("door/term/")) + "data/" + name;
}

// Shows a screen file as the booth does, in a session's 23-row window.
bool show_installed(const char* name) {
    console_set_window(1, 1, 80, 23);
    // With length 23 and the counter starting at 2, the prompt would come at the 21st line end. A
    // screen shown without a prompt while pausing is on therefore has at most 20.
    door_control.user_screen_length = 23;
    return door_send_file(data_file(name).c_str());
}

// Both ends are included. Only the characters are compared, so a coloured but empty stretch counts
// as blank.
bool blank(const TermCapture& bench, int row, int from, int to) {
    for (int column = from; column <= to; ++column) {
        if (bench.char_at(column, row) != ' ') return false;
    }
    return true;
}

std::string rows_text(const TermCapture& bench, int from, int to) {
    std::string all;
    // The line feed between rows keeps a search from finding a key name made up of the end of one
    // row and the start of the next.
    for (int row = from; row <= to; ++row) all += bench.row_text(row) + "\n";
    return all;
}

TEST(InstalledScreens, WelcomeLeavesTheBoothsPlacesClear) {
    TermCapture bench;
    ASSERT_TRUE(show_installed("vota1.ans"));
    EXPECT_TRUE(blank(bench, 1, 21, 80));   // "<BBS> Welcomes you to"
    EXPECT_TRUE(blank(bench, 13, 30, 46));  // "Version 3.01" at column 32
    EXPECT_TRUE(blank(bench, 21, 20, 45));  // "Press Any Key"
    // Without this check a screen that drew nothing at all would pass the three blank tests above.
    EXPECT_NE(bench.row_text(5), "");
}

TEST(InstalledScreens, MainMenuNamesItsKeysAndLeavesTheSysopLineClear) {
    TermCapture bench;
    ASSERT_TRUE(show_installed("votamnu.ans"));
    EXPECT_TRUE(blank(bench, 13, 29, 50));
    const std::string all = rows_text(bench, 1, 23);
    // The search covers the whole window, so the menu may be laid out anew as long as each key
    // name stays on one row.
    for (const char* key : {"[V]", "[R]", "[E]", "[H]", "[Q]"}) EXPECT_NE(all.find(key), std::string::npos) << key;
}

TEST(InstalledScreens, SysopMenuIsDrawnFromRowTenDown) {
    TermCapture bench;
    console_set_window(1, 1, 80, 23);
    // The marks show whether the menu clears the screen or writes above row 10; either would
    // remove some of them.
    for (int row = 1; row <= 9; ++row) {
        console_goto(1, static_cast<std::uint8_t>(row));
        console_puts("keep");
    }
    console_goto(1, 10);
    ASSERT_TRUE(show_installed("SYSMNU.ANS"));
    for (int row = 1; row <= 9; ++row) EXPECT_EQ(bench.row_text(row), "keep") << row;
    const std::string all = rows_text(bench, 10, 23);
    for (const char* key : {"[D]", "[E]", "[R]", "[Q]"}) EXPECT_NE(all.find(key), std::string::npos) << key;
}

TEST(InstalledScreens, EveryScreenFitsWithoutAPagePrompt) {
    for (const char* name : {"vota1.ans", "votamnu.ans", "SYSMNU.ANS", "vota.hlp"}) {
        SCOPED_TRACE(name);
        TermCapture bench;
        // The prompt is looked for in the bytes sent to the caller, so the session has to be
        // remote or the check could not fail.
        bench.set_remote(true);
        // The status text goes in before show_installed narrows the window to 23 rows, since row
        // 24 is outside it afterwards.
        console_goto(1, 24);
        console_set_scroll(0);
        console_puts("status");
        console_set_scroll(1);
        ASSERT_TRUE(show_installed(name));
        EXPECT_EQ(bench.line().find("Continue?"), std::string::npos);
        EXPECT_EQ(bench.row_text(24), "status");
        EXPECT_EQ(bench.row_text(25), "");
        // Column 80 has to stay free: a character there can carry the cursor on to the next row,
        // and the line end after it would then add an empty row.
        for (int row = 1; row <= 23; ++row) EXPECT_LE(bench.row_text(row).size(), 79u) << row;
    }
}

}  // namespace
