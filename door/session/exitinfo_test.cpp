// Tests of EXITINFO.BBS: variant by size, fields at their offsets, the
// in-place rewrite and the bytes it must leave alone.
#include "door/session/exitinfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "door/pc/pc_clock.h"
#include "door/local/status_line.h"
#include "door/ground/door_control.h"
#include "door/session/drop_file.h"
#include "door/session/startup.h"
#include "tests/support/dropfile_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays out the test records low byte first without going through the code under test, so a wrong
// byte order there cannot cancel itself out. For example, 2400 (0x0960) at offset 0 becomes 0x60,
// 0x09. The caller keeps at + 1 inside the buffer.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint16_t get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return get16(b, at) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}
// Writes the length byte and the characters only, so the rest of the slot keeps what the buffer
// had. There is no check against the slot's maximum: the text must fit the slot and the buffer.
void put_str(Bytes& b, std::size_t at, std::string_view s) {
    b[at] = static_cast<std::uint8_t>(s.size());
    std::memcpy(&b[at + 1], s.data(), s.size());
}
// Takes the length byte as it stands, with no maximum, so it is meant for slots known to hold a
// valid length.
std::string get_str(const Bytes& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(&b[at + 1]), b[at]);
}
std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Deterministic bytes, never 0, for areas the door must leave alone.
Bytes noise(std::size_t n, std::uint32_t seed) {
    // The seed wraps at 32 bits and its higher bits pick the byte, brought into 1 to 255. Seed 1
    // becomes 1103527590, shifted down 16838, remainder 8, so the first byte is 9. The same size
    // and seed give the same bytes on each run, so a failure can be repeated.
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<std::uint8_t>(1 + (seed >> 16) % 255);
    }
    return b;
}

// String slots (offset, maximum) of each variant, given valid length bytes in the noise.
const std::vector<std::pair<std::size_t, std::size_t>> kBasicStrings = {
    {6, 35},   {170, 8},  {241, 35}, {277, 25}, {303, 15}, {319, 12}, {332, 12},
    {345, 5},  {351, 8},  {400, 5},  {409, 8},  {420, 5},  {426, 8}};
// Kept apart from the basic slots because only types 1 and 2 have strings here; in type 8 the same
// offsets hold the chat flag, the stack depth and the menu stack.
const std::vector<std::pair<std::size_t, std::size_t>> kTailStrings = {{453, 5}, {459, 15}};

// Offsets count from the extension's own start, so users pass 476 as the base. A menu slot takes 9
// bytes, a length and 8 characters; a text slot takes 41.
std::vector<std::pair<std::size_t, std::size_t>> extension_strings() {
    std::vector<std::pair<std::size_t, std::size_t>> s = {{453, 35}, {489, 80}, {570, 8}, {604, 8},
                                                         {613, 8},  {627, 35}};
    for (std::size_t i = 0; i < 50; ++i) s.push_back({2 + 9 * i, 8});
    for (std::size_t i = 0; i < 5; ++i) s.push_back({709 + 41 * i, 40});
    return s;
}

// The type-11 slots, counted from the start of the file. A slot added to the type-11 layout must
// be added here too, or its noise length may exceed the maximum and break the round trip.
std::vector<std::pair<std::size_t, std::size_t>> long_strings() {
    std::vector<std::pair<std::size_t, std::size_t>> s = {
        {6, 35},    {42, 35},   {170, 8},   {241, 35},  {277, 25},  {303, 50},  {507, 35},
        {543, 80},  {628, 15},  {644, 15},  {660, 5},   {666, 8},   {1128, 8},  {1137, 8},
        {1146, 8},  {1158, 35}, {1210, 15}, {1258, 5},  {1267, 8},  {1278, 5},  {1284, 8},
        {1307, 5},  {2182, 77}, {2264, 8}};
    for (std::size_t i = 0; i < 3; ++i) s.push_back({354 + 51 * i, 50});
    for (std::size_t i = 0; i < 50; ++i) s.push_back({1320 + 9 * i, 8});
    for (std::size_t i = 0; i < 5; ++i) s.push_back({1974 + 41 * i, 40});
    return s;
}

// Gives every listed slot a valid length (from the noise) and non-NUL text.
void fix_strings(Bytes& b, std::size_t base, const std::vector<std::pair<std::size_t, std::size_t>>& slots) {
    // A length above the maximum decodes as empty and would be encoded as 0, so the round trip
    // would differ. The remainder by max + 1 keeps it in range: 200 in an 8-character slot becomes
    // 200 % 9 = 2.
    for (auto [at, max] : slots) {
        // Short records end before some of the listed slots; a 452-byte record has no tail at 453,
        // for one.
        if (base + at >= b.size()) continue;
        b[base + at] = static_cast<std::uint8_t>(b[base + at] % (max + 1));
    }
}

// What the runtime reported through the log hook while rewriting.
std::vector<std::string> g_problems;
// Runs the rewrite with no hang-up and returns a copy of what was reported. The hook captures
// nothing, so the texts pass through the global, which is emptied first to keep out those of an
// earlier call.
std::vector<std::string> rewrite_reporting() {
    g_problems.clear();
    log_problem_hook = [](const char* text) { g_problems.push_back(text); };
    exitinfo_rewrite(false);
    // Taken off again so that later tests do not add to the list.
    log_problem_hook = nullptr;
    return g_problems;
}

// Gives each test a directory of its own, a clock moved by hand and a fresh global state. The
// decoder works on globals (door_control, start_up and the record images), so a test that decodes
// several records resets between them where old values could hide a miss.
class ExitinfoTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    // A clean state with the session starting now.
    void reset() {
        dropfile_reset_state();
        start_up.session_start_time = static_cast<std::uint32_t>(pc_time());
        // The rewrite counts the minutes passed from this moment. With the start at now and the
        // clock standing still, that count is 0, and the time limit changes only by what a test
        // takes from the caller.
        start_up.session_start_seconds = pc_seconds();
    }
    void TearDown() override { dropfile_reset_state(); }

    // A DORINFO1.DEF beside the record.
    void write_dorinfo(const char* first = "JOHN", const char* last = "SMITH") {
        dir.write("DORINFO1.DEF", dropfile_lines({"BBS", "JOE", "SYSOP", "COM1", "2400", "0",
                                                  first, last, "TOWN", "1", "20", "30"}));
    }
    // Reads EXITINFO.BBS through the drop-file search.
    bool read() {
        set_field(door_control.drop_file_path, dir.path());
        door_control.node_number = 1;
        return drop_file_read();
    }

    ManualClock clock;
    TempDir dir;
    DropfileEnv ra{"RA", nullptr}, quick{"QUICK", nullptr}, pcb{"PCB", nullptr}, bbs{"BBS", nullptr};
};

TEST_F(ExitinfoTest, VariantBySize) {
    struct Case { std::size_t size; bool accepted; std::uint8_t type; std::uint8_t extended; };
    // Sizes on both sides of each limit: 452 is the smallest record, 476 the last of type 1, 1493
    // (476 + 1017) the first of type 2 and 2363 the first of type 11. At 902 type 8 stops reading,
    // yet larger files up to 1492 keep that type.
    const Case cases[] = {{0, false, 100, 0},   {451, false, 100, 0}, {452, true, 1, 0},
                          {476, true, 1, 0},    {477, true, 8, 0},    {902, true, 8, 0},
                          {1492, true, 8, 0},   {1493, true, 2, 1},   {2000, true, 2, 1},
                          {2362, true, 2, 1},   {2363, true, 11, 1},  {4000, true, 11, 1}};
    for (const Case& c : cases) {
        dropfile_reset_state();
        // The decoder sets only 1, 2, 8 or 11, so a 100 that is still there shows that a refused
        // size left the type alone.
        door_control.drop_file_type = 100;
        EXPECT_EQ(exitinfo_decode(Bytes(c.size, 0)), c.accepted) << c.size;
        EXPECT_EQ(door_control.drop_file_type, c.type) << c.size;
        EXPECT_EQ(door_control.user_info_extended, c.accepted ? 1 : 0) << c.size;
        EXPECT_EQ(door_control.exitinfo_extended, c.extended) << c.size;
    }
    // A file whose read falls short of its variant is not accepted.
    dropfile_reset_state();
    door_control.drop_file_type = 100;
    // The size selects type 11, which needs 2363 bytes, but only 1000 are given. The decoder
    // refuses before it touches the record image or the fields.
    EXPECT_FALSE(exitinfo_decode_sized(Bytes(1000, 0), 2363));
    EXPECT_EQ(door_control.drop_file_type, 100);
}

TEST_F(ExitinfoTest, BasicRecordOffsets) {
    // 476 is the largest type-1 size and the only one whose chat flag, the last byte at 475, is
    // read.
    Bytes b(476, 0);
    put16(b, 0, 2400);
    put32(b, 2, 123456);
    put_str(b, 6, "LAST CALLER");
    put_str(b, 241, "JOHN SMITH");
    put_str(b, 277, "TOWN");
    put_str(b, 303, "PW");
    put_str(b, 351, "01-02-93");
    // 0x0C is 0x08 and 0x04 together, so both the ANSI and the page-pausing flags come out set.
    b[360] = 0x0C;
    b[361] = 0xA5;
    put16(b, 365, 77);
    put16(b, 373, 250);
    put16(b, 375, 1000);
    put16(b, 385, 99);
    // Stored as 0xFFFC; the field must turn the 16-bit word back into a negative number and not
    // into 65532.
    put16(b, 387, static_cast<std::uint16_t>(-4));
    put16(b, 389, 25);
    b[392] = 0x02;
    b[393] = 9;
    put16(b, 394, 4242);
    b[399] = 1;
    put_str(b, 400, "23:00");
    put_str(b, 426, "12-31-99");
    put32(b, 437, 0x01020304);
    put16(b, 445, 321);
    put16(b, 451, 500);
    put_str(b, 453, "T5");
    put_str(b, 459, "FIFTEEN");
    b[475] = 1;
    ASSERT_TRUE(exitinfo_decode(b));
    const DoorControl& dc = door_control;
    EXPECT_EQ(dc.baud_rate, 2400u);
    EXPECT_EQ(dc.system_calls, 123456u);
    EXPECT_STREQ(dc.last_caller_name, "LAST CALLER");
    EXPECT_STREQ(dc.user_name, "JOHN SMITH");
    EXPECT_STREQ(dc.user_location, "TOWN");
    EXPECT_STREQ(dc.user_password, "PW");
    EXPECT_STREQ(dc.user_last_call_date, "01-02-93");
    EXPECT_EQ(dc.user_attribute, 0x0C);
    EXPECT_EQ(dc.user_flags[0], 0xA5);
    EXPECT_EQ(dc.user_credit, 77u);
    EXPECT_EQ(dc.user_security, 250);
    EXPECT_EQ(dc.user_times_called, 1000u);
    EXPECT_EQ(dc.user_today_kbytes, 99u);
    EXPECT_EQ(dc.user_minutes_used, -4);
    EXPECT_EQ(dc.user_screen_length, 25);
    EXPECT_EQ(dc.user_group, 9);
    EXPECT_EQ(dc.user_xi_record, 4242u);
    EXPECT_EQ(dc.event_status, 1);
    EXPECT_STREQ(dc.event_start_time, "23:00");
    EXPECT_STREQ(dc.login_date, "12-31-99");
    EXPECT_EQ(dc.login_seconds, 0x01020304u);
    EXPECT_EQ(dc.user_record_number, 321);
    EXPECT_EQ(dc.user_download_limit, 500);
    EXPECT_STREQ(dc.exitinfo_text5, "T5");
    EXPECT_STREQ(dc.exitinfo_text15, "FIFTEEN");
    EXPECT_EQ(dc.user_wants_chat, 1);
    // Attribute-derived flags (kept as the bit tests give them).
    EXPECT_EQ(dc.user_ansi, 0x08);
    EXPECT_EQ(dc.user_page_pausing, 0x04);
    EXPECT_EQ(dc.user_avatar, 0x02);

    // Written back at the same places; 32-bit counters as their low 16 bits.
    door_control.user_times_called = 0x12345;
    door_control.user_security = 10;
    set_field(door_control.user_name, "MARY");
    door_control.user_record_number = -2;
    door_control.baud_rate = 9600;  // line speed is left as in the file
    // Start and present time alike, with no minutes passed, make the time balance 0, so the limit
    // at 435 is left as it was.
    start_up.time_left_at_start = door_control.user_time_left;
    exitinfo_encode(false);
    const Bytes& im = exitinfo_record;
    EXPECT_EQ(get16(im, 375), 0x2345);
    EXPECT_EQ(get16(im, 373), 10);
    EXPECT_EQ(get_str(im, 241), "MARY");
    // MARY fills 242 to 245, so the S of JOHN SMITH at 247 lies past the new length and must
    // survive.
    EXPECT_EQ(im[241 + 6], 'S');  // the rest of the slot keeps the file's bytes
    EXPECT_EQ(get16(im, 445), 0xFFFE);
    EXPECT_EQ(get32(im, 437), 0x01020304u);
    EXPECT_EQ(get16(im, 0), 2400);
}

TEST_F(ExitinfoTest, WildLengthBytesReadAsEmpty) {
    // The field pointers lead into the one global door_control, so they stay good across the
    // resets below.
    struct Case { std::size_t size; std::size_t at; char* field; };
    const Case cases[] = {{476, 241, door_control.user_name},
                          {476, 453, door_control.exitinfo_text5},
                          {2000, 476 + 489, door_control.user_comment},
                          {2363, 2182, door_control.chat_reason},
                          {2363, 1210, door_control.user_password}};
    for (const Case& c : cases) {
        dropfile_reset_state();
        // An x is 120 as a length byte, more than the longest slot's 80, so the other strings of
        // the record read as empty too.
        Bytes b(c.size, 'x');
        b[c.at] = 255;
        ASSERT_TRUE(exitinfo_decode(b));
        EXPECT_STREQ(c.field, "") << c.at;
        // A length within the slot reads that many characters.
        b[c.at] = 3;
        ASSERT_TRUE(exitinfo_decode(b));
        EXPECT_STREQ(c.field, "xxx") << c.at;
    }
}

TEST_F(ExitinfoTest, ExtensionAndLongRecordOffsets) {
    // 2000 bytes select type 2: the first 476 go to the record image, the next 1017 to the
    // extension, and the rest are not kept. An extension offset is therefore written here as 476
    // plus the offset within it.
    Bytes ext(2000, 0);
    put16(ext, 476 + 0, 777);
    put_str(ext, 476 + 2 + 9 * 3, "MENU3");
    ext[476 + 452] = 4;
    put_str(ext, 476 + 453, "HANDLE");
    put_str(ext, 476 + 604, "04-15-65");
    ext[476 + 622] = 80;
    ext[476 + 623] = 12;
    ext[476 + 706] = 1;
    ext[476 + 707] = 1;
    // The fifth text starts at 709 + 164 = 873 and ends at 913, right before the chat status at
    // 914, so a wrong stride would show in one or the other.
    put_str(ext, 476 + 709 + 41 * 4, "TEXT4");
    ext[476 + 916] = 0x5A;
    ASSERT_TRUE(exitinfo_decode(ext));
    EXPECT_EQ(door_control.menu_stack_base, 777);
    EXPECT_STREQ(door_control.menu_stack[3], "MENU3");
    EXPECT_EQ(door_control.menu_stack_depth, 4);
    EXPECT_STREQ(door_control.user_handle, "HANDLE");
    EXPECT_STREQ(door_control.user_birthday, "04-15-65");
    EXPECT_EQ(door_control.user_screen_width, 80);
    EXPECT_EQ(door_control.user_message_area, 12);
    EXPECT_EQ(door_control.error_free_connect, 1);
    EXPECT_EQ(door_control.sysop_next, 1);
    EXPECT_STREQ(door_control.exitinfo_texts[4], "TEXT4");
    EXPECT_EQ(door_control.chat_status[2], 0x5A);

    // Clears what the type-2 record left in the shared fields, so that the checks below see only
    // what type 11 decodes.
    dropfile_reset_state();
    Bytes lg(2363, 0);
    put_str(lg, 42, "PREV HANDLE");
    put_str(lg, 303, "ORG");
    put_str(lg, 354 + 51 * 2, "ADDRESS 3");
    put_str(lg, 644, "555-1234");
    lg[675] = 0x08;
    put32(lg, 681, 0x10203);
    put16(lg, 691, 300);
    // Beyond 65535 on purpose: a 16-bit read would give 4464.
    put32(lg, 697, 70000);
    put32(lg, 717, 123);
    put16(lg, 723, 50);
    put16(lg, 726, 7);
    lg[728 + 199] = 0xEE;
    put16(lg, 1196, 33);
    lg[1202] = 1;
    put32(lg, 1203, 99999);
    put_str(lg, 1210, "PASSWORD");
    put16(lg, 1293, 45);
    put16(lg, 1299, 11);
    // The last of the 50 slots, at 1761 to 1769, just before the depth at 1770. The slots are
    // decoded whatever the depth says, so this one arrives although the depth is 2.
    put_str(lg, 1320 + 9 * 49, "LAST");
    lg[1770] = 2;
    put_str(lg, 2182, "WANTS TO CHAT");
    // Nothing decodes this byte, so it stays in the image as read until a rewrite with a
    // personality selected replaces it.
    lg[2263] = 5;
    put16(lg, 2273, 0xBEEF);
    lg[2276] = 1;
    ASSERT_TRUE(exitinfo_decode(lg));
    const DoorControl& dc = door_control;
    EXPECT_STREQ(dc.last_caller_handle, "PREV HANDLE");
    EXPECT_STREQ(dc.user_organisation, "ORG");
    EXPECT_STREQ(dc.user_address[2], "ADDRESS 3");
    EXPECT_STREQ(dc.user_home_phone, "555-1234");
    EXPECT_EQ(dc.user_ansi, 0x08);
    EXPECT_EQ(dc.user_credit, 0x10203u);
    EXPECT_EQ(dc.user_security, 300);
    EXPECT_EQ(dc.user_times_called, 70000u);
    EXPECT_EQ(dc.user_today_kbytes, 123u);
    EXPECT_EQ(dc.user_screen_length, 50);
    EXPECT_EQ(dc.user_group, 7);
    EXPECT_EQ(dc.user_combined_areas[199], 0xEE);
    EXPECT_EQ(dc.user_file_area, 33);
    EXPECT_EQ(dc.user_sex, 'M');
    EXPECT_EQ(dc.user_xi_record, 99999u);
    EXPECT_STREQ(dc.user_password, "PASSWORD");
    EXPECT_EQ(dc.user_time_left, 45);
    EXPECT_EQ(dc.user_record_number, 11);
    EXPECT_STREQ(dc.menu_stack[49], "LAST");
    EXPECT_EQ(dc.menu_stack_depth, 2);
    EXPECT_STREQ(dc.chat_reason, "WANTS TO CHAT");
    EXPECT_EQ(dc.exitinfo_word_d, 0xBEEF);
    EXPECT_EQ(dc.user_rip, 1);

    // Sex code and status-line number on the way back.
    door_control.user_sex = 'F';
    // Type 11 stores the time left itself at 1293. No time balance is worked out, so
    // time_left_at_start need not be set here.
    door_control.user_time_left = 20;
    door_control.baud_rate = 14400;
    exitinfo_encode(false);
    EXPECT_EQ(exitinfo_record[1202], 2);
    EXPECT_EQ(exitinfo_record[2263], 5);  // no personality chosen by name: left
    EXPECT_EQ(get16(exitinfo_record, 1293), 20);
    // Type 11 writes the speed back, unlike the basic record, which keeps the file's.
    EXPECT_EQ(get16(exitinfo_record, 0), 14400);
    personality_selected = 1;
    door_control.current_status_line = 2;
    door_control.user_sex = 'M';
    exitinfo_encode(false);
    EXPECT_EQ(exitinfo_record[2263], 3);
    EXPECT_EQ(exitinfo_record[1202], 1);
}

TEST_F(ExitinfoTest, Type8MenuStackAndFlags) {
    Bytes b(800, 0);
    b[453] = 1;
    // A depth of 2 takes two entries from 455 and 464, and the fixed entry at 635 then becomes the
    // one after them, menu_stack[2].
    b[454] = 2;
    put_str(b, 455, "MAIN");
    put_str(b, 464, "FILES");
    put_str(b, 635, "DOORS");
    // A value other than 0 counts as set: 7 decodes to 1 and is written back as 1, not as 7.
    b[702] = 7;
    ASSERT_TRUE(exitinfo_decode(b));
    EXPECT_EQ(door_control.drop_file_type, 8);
    EXPECT_EQ(door_control.user_wants_chat, 1);
    EXPECT_STREQ(door_control.menu_stack[0], "MAIN");
    EXPECT_STREQ(door_control.menu_stack[1], "FILES");
    EXPECT_STREQ(door_control.menu_stack[2], "DOORS");
    EXPECT_EQ(door_control.user_rip, 1);
    start_up.time_left_at_start = door_control.user_time_left;
    exitinfo_encode(true);
    EXPECT_EQ(exitinfo_record[700], 1);
    EXPECT_EQ(exitinfo_record[702], 1);
    exitinfo_encode(false);
    EXPECT_EQ(exitinfo_record[700], 0);

    // A depth beyond what the record can hold stays within the stack.
    dropfile_reset_state();
    Bytes deep(902, 'z');
    // Only 20 entries fit, since 455 + 9 * 20 = 635, and the fixed entry goes to slot 49, the
    // last. The depth itself is kept at 255 so that it can be written back unchanged.
    deep[454] = 255;
    ASSERT_TRUE(exitinfo_decode(deep));
    EXPECT_EQ(door_control.menu_stack_depth, 255);
}

// Decoding and encoding again with nothing changed gives the same bytes, so
// every area the tables do not name (and every kept byte block) survives.
TEST_F(ExitinfoTest, UnchangedRecordRoundTripsByteForByte) {
    struct Case { std::size_t size; std::uint32_t seed; };
    const Case cases[] = {{452, 1}, {476, 2}, {477, 3}, {701, 4}, {902, 5}, {1492, 6},
                          {1493, 7}, {2000, 8}, {2362, 9}, {2363, 10}, {2400, 11}};
    for (const Case& c : cases) {
        // Beyond clearing the fields, this starts the session anew, so no minutes count against
        // the limit.
        reset();
        Bytes b = noise(c.size, c.seed);
        std::size_t compare = c.size;
        if (c.size >= 2363) {
            fix_strings(b, 0, long_strings());
            // The sex is rebuilt from M or F and not kept as a byte, so only 1 and 2 survive the
            // trip; a 7 would come back as 2.
            b[1202] = 1 + (b[1202] & 1);
            compare = 2363;
        } else {
            fix_strings(b, 0, kBasicStrings);
            if (c.size >= 1493) {
                fix_strings(b, 0, kTailStrings);
                fix_strings(b, 476, extension_strings());
                // The two images of type 2 end at 476 + 1017 = 1493; what a longer file has after
                // that is in neither.
                compare = 1493;
            } else if (c.size > 476) {
                // Three entries end at offset 481 and so need 482 bytes. The 477-byte record gets
                // depth 0, or entries reaching past its end would be involved.
                b[454] = c.size >= 482 ? 3 : 0;
                fix_strings(b, 0, {{455, 8}, {464, 8}, {473, 8}, {635, 8}});
                // The rewrite sets 700 from the hang-up flag, false here, and 702 to 0 or 1, so
                // noise in these two bytes could not come back unchanged.
                if (c.size > 700) b[700] = 0;
                if (c.size > 702) b[702] = 1;
                compare = std::min<std::size_t>(c.size, 902);
            } else {
                fix_strings(b, 0, kTailStrings);
            }
        }
        ASSERT_TRUE(exitinfo_decode(b)) << c.size;
        // Keeps the time balance at 0; otherwise the limit at 435 in the basic record would differ
        // from the input.
        start_up.time_left_at_start = door_control.user_time_left;
        exitinfo_encode(false);
        Bytes out(exitinfo_record.begin(), exitinfo_record.begin() + std::min<std::size_t>(compare, 2363));
        // For type 2 the record image is zero past 476, so the extension is joined on at that
        // point to rebuild the 1493 bytes in file order.
        if (door_control.drop_file_type == 2) {
            out.resize(476);
            out.insert(out.end(), exitinfo_extension.begin(), exitinfo_extension.end());
        }
        Bytes expected(b.begin(), b.begin() + compare);
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << "size " << c.size << " offset " << i;
    }
}

TEST_F(ExitinfoTest, ReadWithDorinfoAndRewriteInPlace) {
    Bytes b = noise(800, 42);
    fix_strings(b, 0, kBasicStrings);
    // Depth 0 keeps noise from being taken for a menu depth; only the fixed entry at 635 is then
    // read.
    b[454] = 0;
    put_str(b, 241, "EXIT NAME");
    put16(b, 435, 60);
    dir.write("EXITINFO.BBS", as_text(b));
    write_dorinfo();
    ASSERT_TRUE(read());
    EXPECT_EQ(door_control.drop_file_type, 8);
    EXPECT_STREQ(door_control.user_name, "John Smith");  // DORINFO1.DEF is read afterwards
    EXPECT_EQ(door_control.user_time_left, 30);
    // The record alone would give 0 or 8 here, so the 1 shows that the DORINFO1.DEF value has
    // replaced it.
    EXPECT_EQ(door_control.user_ansi, 1);

    // Five minutes pass and the caller ends with 20 of 30 left: 5 minutes
    // beyond the real time come off the limit at 435.
    start_up.time_left_at_start = 30;
    door_control.user_time_left = 20;
    // 330 seconds count as 5 whole minutes. The balance is 30 - 20 - 5 = 5, and the limit of 60
    // goes down to 55.
    clock.advance_seconds(5 * 60 + 30);
    exitinfo_rewrite(true);
    Bytes out = as_bytes(dir.read("EXITINFO.BBS"));
    // Type 8 writes back as many bytes as were read, so the file keeps its length.
    ASSERT_EQ(out.size(), 800u);
    EXPECT_EQ(get_str(out, 241), "John Smith");
    EXPECT_EQ(static_cast<std::int16_t>(get16(out, 435)), 55);
    EXPECT_EQ(out[700], 1);
    EXPECT_TRUE(exitinfo_record.empty());  // images released
    for (std::size_t i = 42; i < 170; ++i) ASSERT_EQ(out[i], b[i]) << i;  // not used area
}

TEST_F(ExitinfoTest, NodeDorinfoStandsInForAMissingDorinfo1) {
    Bytes b = noise(800, 42);
    fix_strings(b, 0, kBasicStrings);
    b[454] = 0;
    dir.write("EXITINFO.BBS", as_text(b));
    dir.write("DORINFO3.DEF", dropfile_lines({"BBS", "JOE", "SYSOP", "COM1", "2400", "0", "NODE", "THREE",
                                              "TOWN", "1", "20", "30"}));
    // Equal times on both files, so neither counts as newer and the choice rests on the names
    // alone.
    dropfile_set_mtime(dir.file("EXITINFO.BBS"), 1'000'000'000);
    dropfile_set_mtime(dir.file("DORINFO3.DEF"), 1'000'000'000);
    set_field(door_control.drop_file_path, dir.path());
    // Set by hand because read() would make this node 1, and the DORINFO3.DEF case needs node 3.
    door_control.node_number = 3;
    ASSERT_TRUE(drop_file_read());
    EXPECT_EQ(door_control.drop_file_type, 8);
    EXPECT_STREQ(door_control.user_name, "Node Three");
    // With DORINFO1.DEF present it is the one read, as ever.
    dropfile_reset_state();
    dir.write("DORINFO1.DEF", dropfile_lines({"BBS", "JOE", "SYSOP", "COM1", "2400", "0", "NODE", "ONE",
                                              "TOWN", "1", "20", "30"}));
    // A file just written would carry the present time, so it is set level with the other two.
    dropfile_set_mtime(dir.file("DORINFO1.DEF"), 1'000'000'000);
    set_field(door_control.drop_file_path, dir.path());
    door_control.node_number = 3;
    ASSERT_TRUE(drop_file_read());
    EXPECT_STREQ(door_control.user_name, "Node One");
}

TEST_F(ExitinfoTest, ReadFailures) {
    // Missing or short DORINFO1.DEF, and a record too short to accept.
    dir.write("EXITINFO.BBS", std::string(476, '\0'));
    EXPECT_FALSE(read());
    // The 476-byte record would decode on its own as type 1; without a DORINFO file the type must
    // still end as 100.
    EXPECT_EQ(door_control.drop_file_type, 100);

    dropfile_reset_state();
    // Four lines end before the caller's name, so the file opens but does not hold enough.
    dir.write("DORINFO1.DEF", dropfile_lines({"BBS", "JOE", "SYSOP", "COM1"}));
    EXPECT_FALSE(read());

    dropfile_reset_state();
    write_dorinfo();
    dir.write("EXITINFO.BBS", std::string(451, '\0'));
    // The short record is the newer of the two. The DORINFO1.DEF beside it is complete, yet the
    // read must fail and not carry on with that file alone.
    dropfile_set_mtime(dir.file("EXITINFO.BBS"), 2'000'000'000);
    dropfile_set_mtime(dir.file("DORINFO1.DEF"), 1'000'000'000);
    EXPECT_FALSE(read());
    EXPECT_EQ(door_control.drop_file_type, 100);
}

TEST_F(ExitinfoTest, Type1RewriteAndMissingFile) {
    // 470 bytes are type 1 with part of the tail: the text at 453 is there, but the one at 459
    // needs 475 bytes and the chat flag 476, so neither of those is read.
    Bytes b = noise(470, 3);
    fix_strings(b, 0, kBasicStrings);
    put16(b, 435, 100);
    dir.write("EXITINFO.BBS", as_text(b));
    write_dorinfo();
    ASSERT_TRUE(read());
    EXPECT_EQ(door_control.drop_file_type, 1);
    start_up.time_left_at_start = door_control.user_time_left;
    door_control.user_security = 5;
    exitinfo_rewrite(false);
    Bytes out = as_bytes(dir.read("EXITINFO.BBS"));
    ASSERT_EQ(out.size(), 476u);  // the basic record is written whole
    EXPECT_EQ(get16(out, 373), 5);
    // No time passed and none was taken, so the limit comes back as it was.
    EXPECT_EQ(get16(out, 435), 100);

    // The file gone by exit: the rewrite is skipped, said so, and nothing is created.
    dropfile_reset_state();
    // The rewrite above left 476 bytes, so the 470-byte record is put back before the second read.
    dir.write("EXITINFO.BBS", as_text(b));
    ASSERT_TRUE(read());
    // Removed only after the read, so the record image is ready and it is the reading back of the
    // file at exit that fails.
    std::remove(dir.file("EXITINFO.BBS").c_str());
    std::vector<std::string> said = rewrite_reporting();
    EXPECT_FALSE(std::filesystem::exists(dir.file("EXITINFO.BBS")));
    EXPECT_EQ(said, std::vector<std::string>{"Unable to write back drop file " + dir.file("EXITINFO.BBS") +
                                             ": No such file or directory"});
}

TEST_F(ExitinfoTest, RewriteFollowsTheDropFileRules) {
    Bytes b = noise(kExitinfoLongSize, 9);
    fix_strings(b, 0, long_strings());
    // A link: the record it leads to is updated, the link stays.
    TempDir elsewhere;
    // The target has another name and directory, so a rewrite that put a new file in place of the
    // link would leave this one unchanged.
    const std::string target = elsewhere.write("node1.bbs", as_text(b));
    ASSERT_EQ(::symlink(target.c_str(), dir.file("EXITINFO.BBS").c_str()), 0);
    write_dorinfo();
    ASSERT_TRUE(read());
    door_control.user_security = 77;
    EXPECT_EQ(rewrite_reporting(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("EXITINFO.BBS")));
    EXPECT_EQ(get16(as_bytes(elsewhere.read("node1.bbs")), 691), 77);

    // A read-only record is left as it is, and said so.
    reset();
    // Removes the link and not its target, so the next record is a plain file in this directory.
    std::filesystem::remove(dir.file("EXITINFO.BBS"));
    const std::string path = dir.write("EXITINFO.BBS", as_text(b));
    // Mode 0444 still lets the file be read, so the session starts as usual and only the write at
    // exit is refused.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(read());
    door_control.user_security = 77;
    EXPECT_EQ(rewrite_reporting(), std::vector<std::string>{"Drop file " + path +
                                                            " is read-only, not written back: Permission denied"});
    // The changed security level must not reach the file, not even in part.
    EXPECT_EQ(dir.read("EXITINFO.BBS"), as_text(b));
}

}  // namespace
