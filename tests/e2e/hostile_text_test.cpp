// Stored texts as a caller's terminal shows them: a question.dat written
// elsewhere, a DOOR32.SYS alias and a sysop.cfg BBS name full of escape
// sequences, bells and AVATAR codes. The real door runs on a pty with
// libvterm as the caller; the screens keep their layout and the terminal
// receives no code the booth did not send itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/e2e_tools.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr std::size_t kRecord = 5209;

// Puts text into a record's field at offset, cut so its terminator fits.
void put_text(std::string& record, std::size_t offset, std::size_t size, const std::string& text) {
    record.replace(offset, std::min(text.size(), size - 1), text.substr(0, size - 1));
}

// One question.dat record with the given texts and no votes.
std::string question_record(const std::string& summary, const std::string& question, const std::string& author,
                            const std::vector<std::string>& responses) {
    std::string r(kRecord, '\0');
    put_text(r, 0, 81, question);
    for (std::size_t i = 0; i < responses.size(); ++i) put_text(r, 81 + 61 * (i + 1), 61, responses[i]);
    put_text(r, 1057, 51, summary);
    put_text(r, 1108, 61, author);
    r[5203] = static_cast<char>(responses.size());
    return r;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The first escape sequence in bytes that is not one of the booth's colour
// or cursor codes (ESC [ digits and semicolons, then m or H); "" when none.
std::string foreign_escape(const std::string& bytes) {
    for (std::size_t i = bytes.find('\x1b'); i != std::string::npos; i = bytes.find('\x1b', i + 1)) {
        std::size_t j = i + 1;
        if (j < bytes.size() && bytes[j] == '[') {
            ++j;
            while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
            if (j < bytes.size() && (bytes[j] == 'm' || bytes[j] == 'H')) continue;
        }
        return bytes.substr(i, 12);
    }
    return "";
}

const std::string kSummary = "Vote\x1b]0;PWNED\x07\x1b[2J\x16\x08\x01\x01now";
const std::string kAuthor = "Mal\x1b[5;5HLory";
const std::string kQuestion = "Ring\x07\x07 or clear\x0c?";
const std::string kYes = "Yes\x1b[31m`bright red`\xb0\xdb";
const std::string kNo = "No\x7f\x19Z\x10";
const std::string kAlias = "\x1b]0;OWNED\x07";

TEST(HostileText, StoredTextsKeepTheCallersScreenAsTheBoothDrawsIt) {
    char pattern[] = "/tmp/votaria-hostile-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string door_dir = e2e_make_door_dir(root + "/door");
    // Plain screen files: the sysop's art may hold any code, and here every code must be the booth's.
    write_file(door_dir + "/vota1.ans", "Welcome art\r\n");
    write_file(door_dir + "/votamnu.ans", "Menu art\r\n");
    write_file(door_dir + "/sysop.cfg", "Evil\x1b[2J\x07 BBS\nreserved\n0\n200\n10\nA\n");
    const std::string record = question_record(kSummary, kQuestion, kAuthor, {kYes, kNo});
    write_file(door_dir + "/question.dat", record);
    fs::create_directories(root + "/node1");
    const std::string drop = root + "/node1/door32.sys";
    std::string door32;
    for (const std::string& line : {"0"s, "0"s, "38400"s, "Test BBS"s, "1"s, "Jane Caller"s, kAlias, "50"s, "60"s,
                                    "1"s, "1"s})
        door32 += line + "\r\n";
    write_file(drop, door32);

    CallerTerminal t;
    ASSERT_TRUE(t.start(DoorLaunch{e2e_program(), door_dir, {"-D", drop, "-N", "1"}, LineKind::pty_stdio}));
    ASSERT_TRUE(t.wait_for("Welcomes you to")) << t.screen();
    EXPECT_NE(t.row(0).find("Evil?[2J? BBS Welcomes you to"), std::string::npos) << t.screen();
    t.send(" ");
    t.pump(300ms);

    t.send("V");
    ASSERT_TRUE(t.wait_for("Select the topic you would like to vote on.")) << t.screen();
    EXPECT_EQ(t.row(0), "1 Vote?]0;PWNED??[2J????now") << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_for("[ENTER]=No Opinion")) << t.screen();
    // The summary's clear and the author's cursor move did not act: every row is where the booth put it.
    EXPECT_EQ(t.row(0), "Question 1") << t.screen();
    EXPECT_EQ(t.row(1), "Summary: Vote?]0;PWNED??[2J????now") << t.screen();
    EXPECT_EQ(t.row(2), "Author : Mal?[5;5HLory") << t.screen();
    EXPECT_EQ(t.row(3), std::string(78, '*')) << t.screen();
    EXPECT_EQ(t.row(5), "Ring?? or clear??") << t.screen();
    // Two cells for the two code page 437 glyphs, however libvterm draws them; the bytes are checked below.
    const std::string yes = "Yes?[31m`bright red`";
    EXPECT_EQ(t.row(7).substr(0, 4 + yes.size()), "[1] " + yes) << t.screen();
    EXPECT_EQ(t.row(7).size(), 4 + yes.size() + 2) << t.screen();
    EXPECT_EQ(t.row(8), "[2] No??Z?") << t.screen();

    t.send("\r");
    ASSERT_TRUE(t.wait_for("Total Votes 0")) << t.screen();
    EXPECT_EQ(t.row(0), "Who Asked: Mal?[5;5HLory") << t.screen();
    // The response column keeps its 60 cells: the counts stand where the heading puts them.
    std::string no = " 2. No??Z?";
    no.resize(64, ' ');
    EXPECT_EQ(t.row(7).substr(0, 4 + yes.size()), " 1. " + yes) << t.screen();
    EXPECT_EQ(t.row(7).substr(64), "    00    00%") << t.screen();
    EXPECT_EQ(t.row(8), no + "    00    00%") << t.screen();
    t.send(" ");
    t.pump(300ms);

    // A question created by this caller carries the alias as its author.
    t.send("E");
    ASSERT_TRUE(t.wait_for("Enter summary for this topic")) << t.screen();
    t.send("Mine\r");
    ASSERT_TRUE(t.wait_for("Enter new question to vote on:")) << t.screen();
    t.send("Which?\r");
    ASSERT_TRUE(t.wait_for("Do you want others")) << t.screen();
    t.send("N");
    ASSERT_TRUE(t.wait_for("Enter response #1")) << t.screen();
    t.send("A\r");
    ASSERT_TRUE(t.wait_for("Enter response #2")) << t.screen();
    t.send("\r");
    ASSERT_TRUE(t.wait_for("Is this acceptable ?]0;OWNED??")) << t.screen();
    t.send("Y");
    t.pump(300ms);
    t.send("R");
    ASSERT_TRUE(t.wait_for("([ENTER]=All)")) << t.screen();
    t.send("2\r");
    ASSERT_TRUE(t.wait_for("Total Votes 0")) << t.screen();
    EXPECT_EQ(t.row(0), "Who Asked: ?]0;OWNED?") << t.screen();
    t.send(" ");
    t.pump(300ms);
    t.send("Q");
    ASSERT_TRUE(t.wait_for("Returning you to Evil?[2J? BBS")) << t.screen();
    EXPECT_EQ(t.wait_exit(), 0);

    const std::string& sent = t.received();
    EXPECT_EQ(foreign_escape(sent), "");
    for (char c : {'\x07', '\x16', '\x19', '\x7f'}) EXPECT_EQ(sent.find(c), std::string::npos) << int(c);
    EXPECT_NE(sent.find("`bright red`\xb0\xdb"), std::string::npos) << "code page 437 glyphs are kept";

    // What is stored stays as it was: the first record untouched, the alias kept as the author.
    const std::string stored = e2e_read_file(door_dir + "/question.dat");
    ASSERT_EQ(stored.size(), 2 * kRecord);
    EXPECT_EQ(stored.substr(0, kRecord), record);
    EXPECT_EQ(stored.substr(kRecord + 1108, kAlias.size() + 1), kAlias + '\0');
    fs::remove_all(root);
}

}  // namespace
