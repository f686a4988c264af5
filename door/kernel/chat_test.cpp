// Sysop chat driven by scripted keys from both sides: echo, word wrap, the
// 70-character word rule, backspace, who may end chat, colours and time.
#include "door/kernel/chat.h"

#include <gtest/gtest.h>

#include <string>

#include "door/kernel/kernel.h"
#include "door/local/console.h"
#include "door/ground/door_control.h"
#include "tests/support/kernel_harness.h"

namespace {

constexpr std::uint16_t kLocalEsc = 0x011B;
constexpr std::uint16_t kAltC = 0x2E00;
const std::string kStarted = "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
const std::string kEnded = "\n\rChat mode ended.\n\r\n\r";

// Drops the colour sequences so the text can be compared.
std::string strip_colour(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            std::size_t end = s.find('m', i);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// A chat session with ANSI colours and a console in a known state.
struct ChatHarness : KernelHarness {
    ChatHarness() {
        door_control.user_ansi = 1;
        door_control.inactivity_timeout = 60000;
        console_set_window(1, 1, 80, 25);
        console_set_attribute(7);
        console_clear_window();
    }
    // Caller's bytes (remote) or the sysop's characters (local), one per kernel run.
    void type(const std::string& text, bool remote) {
        for (unsigned char c : text) script.push_back({remote, static_cast<std::uint16_t>(c)});
    }
    // Runs a chat that the sysop ends with Escape after the script; returns
    // what the caller saw between the start and end texts, colours removed.
    std::string chat_body() {
        script.push_back({false, kLocalEsc});
        door_chat();
        std::string all = strip_colour(sent);
        std::size_t start = all.find(kStarted);
        std::size_t end = all.rfind(kEnded);
        if (start == std::string::npos || end == std::string::npos) return "<chat texts missing>";
        return all.substr(start + kStarted.size(), end - start - kStarted.size());
    }
};

TEST(Chat, EchoesBothSidesAndEndsWithTheTexts) {
    ChatHarness k;
    k.type("hi", true);
    k.type("yo", false);
    k.type("\r", true);
    EXPECT_EQ(k.chat_body(), "hiyo\n\r");
    EXPECT_EQ(door_control.chat_active, 0);
    EXPECT_EQ(door_control.user_wants_chat, 0);
}

TEST(Chat, FourLetterWordCompletingThe76thColumnMovesToTheNextLine) {
    ChatHarness k;
    std::string line = std::string(70, 'x') + "  abc";  // 75 characters
    k.type(line + "d", false);
    // Column 4 now: 71 more characters fit, the 72nd breaks (a 70-letter word is not moved).
    std::string tail(72, 'y');
    k.type(tail, false);
    std::string expected = line + "d" + "\b\b\b\b" + "    " + "\n\r" + "abcd" + std::string(71, 'y') + "y" + "\n\r";
    EXPECT_EQ(k.chat_body(), expected);
}

struct BreakCase {
    const char* name;
    std::string line;    // 75 characters already on the line
    char next;           // the 76th
};

TEST(Chat, LongWordOrSpaceAtColumn76OnlyBreaksTheLine) {
    const BreakCase cases[] = {
        {"word of 75", std::string(75, 'w'), 'w'},
        {"word of exactly 70", std::string(5, ' ') + std::string(70, 'v'), 'v'},
        {"space", std::string(70, 's') + " abcd", ' '},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChatHarness k;
        k.type(c.line + c.next + "z", false);
        EXPECT_EQ(k.chat_body(), c.line + c.next + "\n\r" + "z");
    }
}

TEST(Chat, BackspaceAtLineStartKeepsTheColumnAtZero) {
    ChatHarness k;
    k.type("\b", true);
    k.type(std::string(75, 'a') + " ", true);
    EXPECT_EQ(k.chat_body(), "\b \b" + std::string(75, 'a') + " \n\r");
}

TEST(Chat, BackspaceShortensTheWordBeingMoved) {
    // DEL is what today's terminals send for Backspace: the same erase.
    for (const char* erase : {"\b", "\x7f"}) {
        SCOPED_TRACE(erase[0] == '\b' ? "backspace" : "delete");
        ChatHarness k;
        std::string line = std::string(70, 'x') + " abcq";  // 75 characters, word "abcq"
        k.type(line, false);
        k.type(erase, false);  // word "abc", column 74
        k.type("de", false);   // column 75, then the 76th completes "abcde"
        EXPECT_EQ(k.chat_body(), line + "\b \b" + "de" + std::string(5, '\b') + std::string(5, ' ') + "\n\rabcde");
    }
}

TEST(Chat, ReturnStartsANewLine) {
    ChatHarness k;
    k.type(std::string(74, 'a') + "\r" + std::string(75, 'b') + "c", true);
    EXPECT_EQ(k.chat_body(), std::string(74, 'a') + "\n\r" + std::string(75, 'b') + "c\n\r");
}

TEST(Chat, EscapeFromTheCallerIsIgnored) {
    ChatHarness k;
    k.type("a\x1b" "b", true);
    EXPECT_EQ(k.chat_body(), "ab");
}

TEST(Chat, LogEventsComeAfterTheStartTextAndAfterTheEndText) {
    ChatHarness k;
    k.type("q", true);
    k.chat_body();
    ASSERT_EQ(k.log_calls.size(), 2u);
    EXPECT_EQ(k.log_calls[0].event, 9);
    EXPECT_EQ(k.log_calls[1].event, 10);
    std::string before_start = strip_colour(k.sent.substr(0, k.log_calls[0].sent_before));
    std::string before_end = strip_colour(k.sent.substr(0, k.log_calls[1].sent_before));
    EXPECT_EQ(before_start, kStarted) << "event 9 before the start text or after the first key";
    EXPECT_EQ(before_end, kStarted + "q" + kEnded);
}

// Attribute of the first cell on the console showing ch.
int attribute_of(char ch) {
    const std::uint8_t* cells = console_cells();
    for (std::size_t i = 0; i < kConsoleBytes; i += 2) {
        if (cells[i] == static_cast<std::uint8_t>(ch)) return cells[i + 1];
    }
    return -1;
}

TEST(Chat, EachSideTypesInItsColourAndTheColourBeforeChatReturns) {
    ChatHarness k;
    door_control.current_attribute = 0x1E;
    console_set_attribute(0x1E);
    k.type("S", false);
    k.type("U", true);
    k.type("T", false);
    k.chat_body();
    EXPECT_EQ(attribute_of('S'), 0x0C);
    EXPECT_EQ(attribute_of('U'), 0x0F);
    EXPECT_EQ(attribute_of('T'), 0x0C);
    EXPECT_EQ(door_control.current_attribute, 0x1E);
}

// Ends chat through the kernel's chat key once the clock has passed a limit.
struct EndLater {
    KernelHarness* k;
    std::int64_t until_ms;
    bool done;
};
void end_later(void* context) {
    auto* e = static_cast<EndLater*>(context);
    if (!e->done && e->k->clock.ms() >= e->until_ms) {
        e->k->keys.push_back(kAltC);
        e->done = true;
    }
}

TEST(Chat, StartedByTheChatKeyFreezesTheCallersTimeUntilTheKeyAgain) {
    ChatHarness k;
    door_control.user_wants_chat = 1;
    door_kernel();
    k.status_commands.clear();
    EndLater later{&k, k.clock.ms() + 6 * 60 * 1000, false};
    k.clock.on_idle(end_later, &later);
    k.keys.push_back(kAltC);
    door_kernel();
    k.clock.on_idle(nullptr, nullptr);
    EXPECT_TRUE(later.done) << "chat ended before the key";
    EXPECT_EQ(door_control.chat_active, 0);
    EXPECT_EQ(door_control.user_wants_chat, 0);
    EXPECT_EQ(door_control.user_time_left, 60) << "minutes were charged during chat";
    ASSERT_FALSE(k.status_commands.empty()) << "the status line was not refreshed at the start";
    EXPECT_FALSE(kernel_active);
    EXPECT_TRUE(k.exits.empty());
    std::string seen = strip_colour(k.sent);
    EXPECT_EQ(seen, kStarted + kEnded);
}

TEST(Chat, SessionEndingDuringChatLeavesTheLoop) {
    ChatHarness k;
    k.type("a", true);
    k.script.push_back({false, 0x2300});  // hang-up key during chat
    door_chat();
    ASSERT_EQ(k.exits.size(), 1u);
    EXPECT_EQ(k.exits[0].errorlevel, 2);
}

}  // namespace
