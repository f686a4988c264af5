// Tests of the telnet framing filter: IAC doubling on output, commands,
// negotiations and subnegotiations out of input with refusals answered, CR
// folding, and hostile input bounded.
#include "door/serial/telnet_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <string>

#include "tests/support/pc_tables.h"

namespace {

using namespace std::string_literals;

struct FilterDeleter {
    void operator()(TelnetFilter* f) const { telnet_filter_destroy(f); }
};
using Filter = std::unique_ptr<TelnetFilter, FilterDeleter>;

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

std::string output(TelnetFilter* f, const std::string& in) {
    std::string out;
    telnet_filter_output(f, bytes(in), in.size(), out);
    return out;
}

std::string input(TelnetFilter* f, const std::string& in) {
    std::string out;
    telnet_filter_input(f, bytes(in), in.size(), out);
    return out;
}

std::string replies(TelnetFilter* f) {
    std::string out;
    telnet_filter_take_replies(f, out);
    return out;
}

TEST(TelnetFilter, OutputDoublesEveryIac) {
    Filter f(telnet_filter_create());
    ASSERT_NE(f, nullptr);
    // ANSI art with 0xFF (a non-breaking space in code page 437) next to escapes.
    std::string art = "\x1b[1;33m\xdb\xdb\xff\xdb\x1b[0m\xff\xff\r\n";
    EXPECT_EQ(output(f.get(), art), "\x1b[1;33m\xdb\xdb\xff\xff\xdb\x1b[0m\xff\xff\xff\xff\r\n");
    EXPECT_EQ(output(f.get(), "plain\r\n"), "plain\r\n");
    EXPECT_EQ(replies(f.get()), "");
}

TEST(TelnetFilter, InputCommandsRemovedAndRefusalsQueued) {
    struct Case {
        const char* what;
        std::string in;
        std::string data;
        std::string reply;
    };
    const Case cases[] = {
        {"plain", "abc", "abc", ""},
        {"escaped 0xFF", "a\xff\xff" "b", "a\xff" "b", ""},
        {"WILL TTYPE refused", "a\xff\xfb\x18" "b", "ab", "\xff\xfe\x18"},
        {"DO NAWS refused", "\xff\xfd\x1f" "x", "x", "\xff\xfc\x1f"},
        {"DO ECHO accepted", "\xff\xfd\x01", "", "\xff\xfb\x01"},
        {"WILL SGA accepted", "\xff\xfb\x03", "", "\xff\xfd\x03"},
        {"subnegotiation", "\xff\xfa\x18\x00xterm\xff\xf0z"s, "z", ""},
        {"NOP", "\xff\xf1q", "q", ""},
        {"CR LF folded", "a\r\nb", "a\rb", ""},
        {"CR NUL folded", "a\r\0b"s, "a\rb", ""},
        {"two CRs", "\r\r\n", "\r\r", ""},
        {"LF alone kept", "a\nb", "a\nb", ""},
        {"compression refused", "\xff\xfa\x56\xff\xf0plain", "plain", ""},
    };
    for (const Case& c : cases) {
        Filter whole(telnet_filter_create());
        EXPECT_EQ(input(whole.get(), c.in), c.data) << c.what;
        EXPECT_EQ(replies(whole.get()), c.reply) << c.what;
        // The same bytes one at a time: state carries over between reads.
        Filter split(telnet_filter_create());
        std::string data;
        for (char ch : c.in) data += input(split.get(), std::string(1, ch));
        EXPECT_EQ(data, c.data) << c.what << " (split)";
        EXPECT_EQ(replies(split.get()), c.reply) << c.what << " (split)";
    }
}

TEST(TelnetFilter, HostileInputIsDroppedAndBounded) {
    Filter f(telnet_filter_create());
    // A subnegotiation that never ends is cut after 1 KB: the bytes after
    // that are the caller's again, and a late IAC SE is a stray command.
    std::string endless = "\xff\xfa\x18" + std::string(200000, 'x');
    EXPECT_EQ(input(f.get(), endless).size(), kTelnetInputLimit);
    EXPECT_EQ(input(f.get(), "\xff\xf0ok"), "ok");
    // A truncated command at the end of a read waits for its option byte.
    EXPECT_EQ(input(f.get(), "k\xff\xfd"), "k");
    EXPECT_EQ(input(f.get(), "\x27z"), "z");
    EXPECT_EQ(replies(f.get()), "\xff\xfc\x27");
    // A flood of refusable requests: each option is refused once, and the
    // reply queue stays bounded.
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += std::string("\xff\xfd") + static_cast<char>(40 + i % 200);
    input(f.get(), flood);
    EXPECT_EQ(replies(f.get()).size(), 3u * 200);
    std::string toggles;
    for (int i = 0; i < 5000; ++i) toggles += "\xff\xfd\x01\xff\xfe\x01";
    input(f.get(), toggles);
    EXPECT_LE(replies(f.get()).size(), kTelnetReplyLimit);
    // Plain data larger than one call's limit is cut, not buffered.
    EXPECT_EQ(input(f.get(), std::string(kTelnetInputLimit + 100, 'a')).size(), kTelnetInputLimit);
}

TEST(TelnetFilter, AnUnterminatedSubnegotiationEndsAfterOneKilobyte) {
    struct Case {
        const char* what;
        std::string in;
        std::string data;
    };
    const std::string kb(1024, 's');
    const Case cases[] = {
        {"keys after the cut", "\xff\xfa\x18" + kb + "keys", "keys"},
        {"exactly 1 KB, then its end", "\xff\xfa\x18" + kb + "\xff\xf0keys", "keys"},
        {"escaped 0xFF past the cut is data", "\xff\xfa\x18" + kb + "\xff\xff" "a", "\xff" "a"},
        {"escaped 0xFF inside counts", "\xff\xfa\x18\xff\xff" + kb + "b", "sb"},
        {"a command inside ends it", "\xff\xfa\x18xx\xff\xf1" "c", "c"},
        {"a negotiation inside ends it", "\xff\xfa\x18xx\xff\xfb\x18" "d", "d"},
    };
    for (const Case& c : cases) {
        Filter whole(telnet_filter_create());
        EXPECT_EQ(input(whole.get(), c.in), c.data) << c.what;
        Filter split(telnet_filter_create());
        std::string data;
        for (char ch : c.in) data += input(split.get(), std::string(1, ch));
        EXPECT_EQ(data, c.data) << c.what << " (split)";
    }
}

TEST(TelnetFilter, RepeatedRequestsAreAnsweredOnlyWhenTheyChangeSomething) {
    struct Case {
        const char* what;
        std::string request;  // sent 2,000 times
        std::string replies;  // everything the door answers
    };
    const Case cases[] = {
        {"refused WILL", "\xff\xfb\x18", "\xff\xfe\x18"},
        {"refused DO", "\xff\xfd\x1f", "\xff\xfc\x1f"},
        {"refused WILL of an option the door does itself", "\xff\xfb\x01", "\xff\xfe\x01"},
        {"accepted DO", "\xff\xfd\x01", "\xff\xfb\x01"},
        {"accepted WILL", "\xff\xfb\x00"s, "\xff\xfd\x00"s},
        {"refused WILL and WONT", "\xff\xfb\x18\xff\xfc\x18", "\xff\xfe\x18"},
        {"WONT and DONT of what is off", "\xff\xfc\x18\xff\xfe\x1f", ""},
    };
    for (const Case& c : cases) {
        Filter f(telnet_filter_create());
        std::string all;
        for (int i = 0; i < 2000; ++i) {
            EXPECT_EQ(input(f.get(), c.request + "k"), "k") << c.what;
            all += replies(f.get());
        }
        EXPECT_EQ(all, c.replies) << c.what;
    }
    // Turning an agreed option off and on again changes its state each time,
    // and each change is acknowledged once.
    Filter f(telnet_filter_create());
    input(f.get(), "\xff\xfd\x01\xff\xfd\x01\xff\xfe\x01\xff\xfe\x01\xff\xfd\x01");
    EXPECT_EQ(replies(f.get()), "\xff\xfb\x01\xff\xfc\x01\xff\xfb\x01");
}

// Where libtelnet is loaded with the first filter, a library that cannot be
// loaded, or lacks a call the filter makes, gives no filter (the start-up then
// stops) rather than one that calls through an empty entry. Each case runs in
// a freshly started copy of this program, before any filter has loaded it.
#ifdef VOTARIA_LOAD_TELNET
struct LoadCase {
    const char* name;
    bool library_found;
    const char* missing_symbol;  // nullptr: every name resolves
};

const LoadCase* g_load_case = nullptr;
#endif

TEST(TelnetFilterLoad, NoFilterWhenLibtelnetCannotBeLoaded) {
#ifndef VOTARIA_LOAD_TELNET
    GTEST_SKIP() << "libtelnet is linked into this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const LoadCase cases[] = {
        {"library missing", false, nullptr},
        {"telnet_recv missing", true, "telnet_recv"},
    };
    for (const LoadCase& c : cases) {
        g_load_case = &c;
        EXPECT_EXIT(
            {
                pc_sys.dlopen = [](const char*, int) -> void* {
                    return g_load_case->library_found ? &g_load_case : nullptr;
                };
                pc_sys.dlsym = [](void* lib, const char* name) -> void* {
                    if (g_load_case->missing_symbol != nullptr && std::string(name) == g_load_case->missing_symbol)
                        return nullptr;
                    return lib;  // never called: no filter is made with a name missing
                };
                std::_Exit(telnet_filter_create() == nullptr ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.name;
    }
#endif
}

}  // namespace
