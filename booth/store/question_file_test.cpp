// Tests of question.dat: the stored byte layout, the file operations and the
// statuses they report, the merge of concurrent changes, crash recovery and
// the multi-process voting that must not lose a vote.
#include "booth/store/question_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "booth/store/voter_file.h"
#include "door/pc/pc_clock.h"
#include "tests/support/pc_tables.h"
#include "tests/support/booth_data_session.h"
#include "tests/support/manual_clock.h"

namespace {

// Record n starts at byte (n - 1) * R, which the tests use to find or replace a record without the
// store's own functions. The first layout test checks that an encoded record is 5209 bytes long.
constexpr std::size_t R = kQuestionRecordSize;

// The field is cleared first because tests compare whole encoded records byte by byte, so
// leftovers behind the terminator would show up as differences. At most size - 1 characters are
// copied, which leaves the last byte zero and cuts longer text.
void set_text(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

// A question with responses and no votes.
QuestionRecord make_question(std::int16_t number, const char* text, int responses = 3) {
    // Value-initialising zeroes the votes, the choices and the unused response slots, so the same
    // arguments encode to the same bytes.
    QuestionRecord q{};
    set_text(q.question_text, sizeof q.question_text, text);
    set_text(q.summary, sizeof q.summary, text);
    set_text(q.author, sizeof q.author, "Author");
    // Responses are numbered from 1, because a voter_choice of 0 means that no vote was cast. Slot
    // 0 stays empty.
    for (int i = 1; i <= responses; ++i) {
        const std::string r = "Response " + std::to_string(i);
        set_text(q.response_text[i], sizeof q.response_text[i], r.c_str());
    }
    q.response_count = static_cast<std::int16_t>(responses);
    q.question_number = number;
    q.others_may_add = 1;
    return q;
}

std::string encoded(const QuestionRecord& q) {
    // encode_question writes through a raw pointer, so the string must have its full length of R
    // bytes beforehand.
    std::string bytes(R, '\0');
    encode_question(q, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

// The offset counts bytes, not records, and at least R bytes must follow it in the string, since
// the pointer carries no length.
QuestionRecord decoded(const std::string& bytes, std::size_t at = 0) {
    QuestionRecord q{};
    decode_question(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), q);
    return q;
}

// Writes question.dat with one record per question numbered 1..n.
std::string write_questions(const BoothDataSession& s, int n) {
    // Returning the written bytes lets a test check later that the file is unchanged or became
    // question.old. Three questions give 3 * 5209 = 15627 bytes.
    std::string data;
    for (int i = 1; i <= n; ++i) {
        const std::string text = "Question " + std::to_string(i);
        data += encoded(make_question(static_cast<std::int16_t>(i), text.c_str()));
    }
    s.dir().write("question.dat", data);
    return data;
}

// Goes round read_question on purpose: current_question stays as it is, and a damaged record is
// seen as it lies on disk, before a store call can repair it. The position n starts at 1 and need
// not equal the record's question_number after a deletion. Position 2 is read from byte 5209.
QuestionRecord record_on_disk(const BoothDataSession& s, int n) {
    return decoded(s.dir().read("question.dat"), static_cast<std::size_t>(n - 1) * R);
}

// The count of question.dat, or -1 when counting did not succeed.
std::int16_t counted() {
    std::int16_t n = -1;
    // A missing file is a valid state with no questions, so its 0 is passed on, while a file that
    // cannot be opened gives -1 and cannot be mistaken for an empty one.
    const BoothFile status = count_questions(&n);
    return status == BoothFile::ok || status == BoothFile::missing ? n : std::int16_t{-1};
}

// The position an append got, or 0 when it failed.
std::int16_t appended() {
    // Positions start at 1, so 0 is free to stand for failure.
    std::int16_t position = 0;
    return append_question(&position) == BoothFile::ok ? position : std::int16_t{0};
}


// ---------------------------------------------------------------- layout

TEST(QuestionLayout, EveryFieldAtItsOffsetLittleEndian) {
    // The values have different low and high bytes, so swapped bytes would be noticed, and the
    // arrays are filled at their first used and last elements, so a wrong element size or array
    // length would move one of them.
    QuestionRecord q{};
    set_text(q.question_text, sizeof q.question_text, "Q?");
    set_text(q.response_text[1], 61, "first");
    set_text(q.response_text[15], 61, "last");
    set_text(q.summary, sizeof q.summary, "Sum");
    set_text(q.author, sizeof q.author, "Ann");
    q.vote_count[1] = 0x0102;
    q.vote_count[15] = -2;
    q.has_voted[0] = 1;
    q.has_voted[999] = 0x0304;
    q.voter_choice[0] = 7;
    q.voter_choice[999] = 15;
    q.total_votes = 0x1234;
    q.response_count = 15;
    q.question_number = 300;
    q.others_may_add = 1;
    const std::string b = encoded(q);
    ASSERT_EQ(b.size(), 5209u);

    // The comparison covers one byte more than the text, so the terminator has to be in place too.
    struct Text { std::size_t at; const char* text; };
    // The offsets join up without gaps: response 15 starts at 81 + 61 * 15 = 996 and ends at 1057,
    // where the summary begins. The summary takes 51 bytes up to 1108 and the author 61 up to
    // 1169.
    for (const Text t : {Text{0, "Q?"}, Text{81 + 61, "first"}, Text{81 + 61 * 15, "last"},
                         Text{1057, "Sum"}, Text{1108, "Ann"}}) {
        EXPECT_EQ(b.substr(t.at, std::strlen(t.text) + 1), std::string(t.text, std::strlen(t.text) + 1))
            << "text at " << t.at;
    }
    struct Word { std::size_t at; std::uint8_t lo, hi; };
    // Sixteen vote counts of two bytes run from 1169 to 1201, then a thousand has_voted words to
    // 3201 and a thousand choices to 5201. Four single words fill the record to 5209. Element 15
    // lies at 15 * 2 = 30, element 999 at 1998; -2 is stored as FE FF and 300 as 2C 01.
    for (const Word w : {Word{1169 + 2, 0x02, 0x01}, Word{1169 + 30, 0xFE, 0xFF}, Word{1201, 1, 0},
                         Word{1201 + 1998, 0x04, 0x03}, Word{3201, 7, 0}, Word{3201 + 1998, 15, 0},
                         Word{5201, 0x34, 0x12}, Word{5203, 15, 0}, Word{5205, 0x2C, 0x01},
                         Word{5207, 1, 0}}) {
        EXPECT_EQ(static_cast<std::uint8_t>(b[w.at]), w.lo) << "low byte at " << w.at;
        EXPECT_EQ(static_cast<std::uint8_t>(b[w.at + 1]), w.hi) << "high byte at " << w.at;
    }
    // Encoding the decoded record again compares the whole record at once, including the fields
    // not listed above.
    const QuestionRecord back = decoded(b);
    EXPECT_EQ(encoded(back), b);
}

TEST(QuestionLayout, HandMadeBytesDecode) {
    // These bytes are placed without encode_question, so a mistake made alike in encoding and
    // decoding cannot cancel itself out here. The zero fill supplies the terminators that the
    // replaced texts lack.
    std::string b(R, '\0');
    b.replace(0, 4, "Why?");
    b.replace(81 + 61 * 2, 3, "Yes");
    b.replace(1057, 5, "Topic");
    b.replace(1108, 3, "Bob");
    b[1169 + 4] = 9;                        // vote_count[2]
    b[3201 + 2 * 500] = 2;                  // voter_choice[500]
    b[1201 + 2 * 500] = 1;                  // has_voted[500]
    b[5201] = static_cast<char>(0x2C); b[5202] = 0x01;  // total 300
    b[5203] = 2;
    b[5205] = 14;
    b[5207] = 1;
    const QuestionRecord q = decoded(b);
    EXPECT_STREQ(q.question_text, "Why?");
    EXPECT_STREQ(q.response_text[2], "Yes");
    EXPECT_STREQ(q.summary, "Topic");
    EXPECT_STREQ(q.author, "Bob");
    EXPECT_EQ(q.vote_count[2], 9);
    EXPECT_EQ(q.voter_choice[500], 2);
    EXPECT_EQ(q.has_voted[500], 1);
    EXPECT_EQ(q.total_votes, 300);
    EXPECT_EQ(q.response_count, 2);
    EXPECT_EQ(q.question_number, 14);
    EXPECT_EQ(q.others_may_add, 1);
}

TEST(QuestionLayout, DamagedValuesAreMadeSafe) {
    // A response count is brought to the nearest limit, 99 to 15 and -3 to 0, but a choice outside
    // the range becomes 0, no vote: clamping 16 to 15 would credit a response nobody chose. Both
    // values serve as indexes into the 16-element arrays.
    struct Case { std::int16_t count_in, count_out, choice_in, choice_out; };
    for (const Case c : {Case{99, 15, 16, 0}, Case{-3, 0, -1, 0}, Case{15, 15, 15, 15}, Case{0, 0, 0, 0},
                         Case{32767, 15, -32768, 0}}) {
        std::string b(R, 'x');  // no terminators anywhere
        // The low byte goes first, as in the stored layout: -3 is 0xFFFD and is written as FD FF.
        b[5203] = static_cast<char>(c.count_in & 0xFF);
        b[5204] = static_cast<char>((c.count_in >> 8) & 0xFF);
        // Byte 20 of the choices is the low half of voter_choice[10], as two bytes belong to each
        // voter.
        b[3201 + 20] = static_cast<char>(c.choice_in & 0xFF);
        b[3201 + 21] = static_cast<char>((c.choice_in >> 8) & 0xFF);
        const QuestionRecord q = decoded(b);
        EXPECT_EQ(q.response_count, c.count_out) << c.count_in;
        EXPECT_EQ(q.voter_choice[10], c.choice_out) << c.choice_in;
        // Every text byte on disk is an x, so these lengths show that decoding ends each text in
        // its last byte: 81 bytes hold 80 characters. Without that, strlen would run on into the
        // next field.
        EXPECT_EQ(std::strlen(q.question_text), 80u);
        EXPECT_EQ(std::strlen(q.response_text[15]), 60u);
        EXPECT_EQ(std::strlen(q.summary), 50u);
        EXPECT_EQ(std::strlen(q.author), 60u);
    }
}

// ---------------------------------------------------------------- counting and reading

TEST(QuestionFile, CountsWholeRecordsOnly) {
    // The count is the file size divided by 5209, rounded down: 10417 bytes are one short of two
    // records and count as 1, 10418 count as 2.
    struct Case { std::size_t size; std::int16_t count; };
    for (const Case c : {Case{0, 0}, Case{5208, 0}, Case{5209, 1}, Case{10417, 1}, Case{10418, 2},
                         Case{14 * R, 14}}) {
        BoothDataSession s;
        // Zero bytes are enough, because the count comes from the size and not from what the
        // records hold.
        s.dir().write("question.dat", std::string(c.size, '\0'));
        std::int16_t n = -1;
        EXPECT_EQ(count_questions(&n), BoothFile::ok) << c.size;
        EXPECT_EQ(n, c.count) << c.size;
    }
}

TEST(QuestionFile, MissingFileCountsZero) {
    BoothDataSession s;
    // Starting at -1 proves that the 0 is written by count_questions. The status tells a missing
    // file from an empty one, which counts 0 with ok.
    std::int16_t n = -1;
    EXPECT_EQ(count_questions(&n), BoothFile::missing);
    EXPECT_EQ(n, 0);
}

TEST(QuestionFile, NameIsMatchedWithoutCase) {
    BoothDataSession s;
    // The file exists under the uppercase name alone, so both counting and reading have to find it
    // by a search that ignores case.
    s.dir().write("QUESTION.DAT", encoded(make_question(1, "Upper")) + encoded(make_question(2, "Two")));
    EXPECT_EQ(counted(), 2);
    EXPECT_EQ(read_question(2), BoothFile::ok);
    EXPECT_STREQ(current_question.question_text, "Two");
}

TEST(QuestionFile, ReadsRecordFourteenBeyondSixteenBits) {
    BoothDataSession s;
    // Record 14 is the first to start beyond 65535: record 13 begins at 12 * 5209 = 62508, record
    // 14 at 67717. An offset kept in 16 bits would wrap to 2181 and read from inside record 1.
    write_questions(s, 14);
    EXPECT_EQ(read_question(14), BoothFile::ok);
    EXPECT_EQ(current_question.question_number, 14);
    EXPECT_STREQ(current_question.question_text, "Question 14");
    EXPECT_EQ(13 * R, 67717u);
}

TEST(QuestionFile, ReadBeyondEndKeepsMemoryAndPartialOverwritesItsStart) {
    BoothDataSession s;
    write_questions(s, 1);
    // Number 9 and this text occur nowhere in the file, so they show which bytes of memory a
    // failed read replaced.
    current_question = make_question(9, "In memory");
    EXPECT_EQ(read_question(2), BoothFile::no_record);
    EXPECT_EQ(current_question.question_number, 9);
    EXPECT_STREQ(current_question.question_text, "In memory");

    // A partial second record: only its first bytes reach memory.
    std::string data = s.dir().read("question.dat");
    // The eight bytes include the terminator, so the new text ends properly in memory. The
    // question number sits at byte 5205, far behind them, and therefore keeps its 9 although the
    // status is no_record.
    data += std::string("Partial\0", 8);
    s.dir().write("question.dat", data);
    EXPECT_EQ(read_question(2), BoothFile::no_record);
    EXPECT_STREQ(current_question.question_text, "Partial");
    EXPECT_EQ(current_question.question_number, 9);
}

TEST(QuestionFile, UnopenableFileFailsCountingAndReading) {
    BoothDataSession s;
    write_questions(s, 2);
    PcSysOverride fail;
    // The replacement has to be a plain function pointer, so the lambda captures nothing. Other
    // paths go to the real call, which limits the fault to question.dat.
    pc_sys.open = [](const char* path, int flags, mode_t mode) -> int {
        if (std::strstr(path, "question.dat")) { errno = EACCES; return -1; }
        return pc_sys_real.open(path, flags, mode);
    };
    current_question = make_question(5, "Kept");
    // On failure the count is set to 0 as well, so a caller has to look at the status to tell an
    // unreadable file from an empty one.
    std::int16_t n = -1;
    EXPECT_EQ(count_questions(&n), BoothFile::cannot_open);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(booth_file_error.error, EACCES);
    EXPECT_STREQ(booth_file_error.file, "question.dat");
    EXPECT_EQ(read_question(1), BoothFile::cannot_open);
    EXPECT_STREQ(current_question.question_text, "Kept");
    EXPECT_EQ(booth_file_error.error, EACCES);
}

TEST(QuestionFile, CallerChoiceIsZeroWithoutVoteOrVoterNumber) {
    BoothDataSession s;
    current_question = make_question(1, "Q");
    // Voter numbers index arrays of a thousand elements, so 0 to 999 are valid. The values -1 and
    // 1000 lie just outside and must give 0 instead of reading beyond the array.
    voter_number = 7;
    EXPECT_EQ(caller_choice(), 0);
    current_question.voter_choice[7] = 2;
    EXPECT_EQ(caller_choice(), 2);
    voter_number = -1;
    EXPECT_EQ(caller_choice(), 0);
    voter_number = 1000;
    EXPECT_EQ(caller_choice(), 0);
}

// ---------------------------------------------------------------- appending

TEST(QuestionFile, AppendCreatesTheFileAndNumbersByPosition) {
    BoothDataSession s;
    // The number 42 is replaced by the position the record gets, here 1, so a caller need not know
    // the count before appending.
    current_question = make_question(42, "First");
    EXPECT_EQ(appended(), 1);
    EXPECT_EQ(s.dir().read("question.dat").size(), R);
    EXPECT_EQ(record_on_disk(s, 1).question_number, 1);

    current_question = make_question(1, "Second");  // a stale count names another question
    EXPECT_EQ(appended(), 2);
    // The record in memory is renumbered together with the one on disk, so later calls that
    // compare the two find the same question.
    EXPECT_EQ(current_question.question_number, 2);
    EXPECT_EQ(record_on_disk(s, 2).question_number, 2);
    EXPECT_STREQ(record_on_disk(s, 2).question_text, "Second");
}

TEST(QuestionFile, AppendOverwritesAPartialRecordLeftByACrash) {
    BoothDataSession s;
    std::string data = write_questions(s, 1);
    // The file now has 5309 bytes, which count as one record, so the append starts at 5209 and
    // covers the 100 stray bytes. Writing at the end of the file instead would shift this and all
    // later records by 100 bytes.
    s.dir().write("question.dat", data + std::string(100, 'z'));
    current_question = make_question(2, "After crash");
    EXPECT_EQ(appended(), 2);
    EXPECT_EQ(s.dir().read("question.dat").size(), 2 * R);
    EXPECT_STREQ(record_on_disk(s, 2).question_text, "After crash");
}

TEST(QuestionFile, AppendFailuresLeaveTheFileAsItWas) {
    struct Case { const char* name; bool fail_open; BoothFile status; int error; };
    // Each case has its own errno value, so the check on booth_file_error also shows that the
    // error comes from the call that was made to fail.
    for (const Case c : {Case{"open", true, BoothFile::cannot_open, EROFS},
                         Case{"write", false, BoothFile::cannot_write, ENOSPC}}) {
        BoothDataSession s;
        const std::string before = write_questions(s, 1);
        PcSysOverride fail;
        if (c.fail_open) {
            pc_sys.open = [](const char* path, int flags, mode_t mode) -> int {
                if (std::strstr(path, "question.dat")) { errno = EROFS; return -1; }
                return pc_sys_real.open(path, flags, mode);
            };
        } else {
            pc_sys.pwrite = [](int, const void*, size_t, off_t) -> ssize_t { errno = ENOSPC; return -1; };
        }
        current_question = make_question(2, "New");
        // The position keeps its -1 when the append fails, so the output is not to be used unless
        // the status is ok.
        std::int16_t position = -1;
        EXPECT_EQ(append_question(&position), c.status) << c.name;
        EXPECT_EQ(position, -1) << c.name;
        EXPECT_EQ(booth_file_error.error, c.error) << c.name;
        pc_sys = pc_sys_real;
        EXPECT_EQ(s.dir().read("question.dat"), before) << c.name;
    }
}

// ---------------------------------------------------------------- rewriting and merging

// Simulates another node: changes record n on disk directly.
template <typename F>
void other_node_changes(const BoothDataSession& s, int n, F change) {
    // The store is bypassed, so what it remembers of this process's last read stays out of date,
    // just as after a change made elsewhere. No lock is taken, so this is for tests where no other
    // process is writing.
    std::string data = s.dir().read("question.dat");
    QuestionRecord q = decoded(data, static_cast<std::size_t>(n - 1) * R);
    change(q);
    data.replace(static_cast<std::size_t>(n - 1) * R, R, encoded(q));
    s.dir().write("question.dat", data);
}

void vote_in_memory(std::int16_t voter, std::int16_t choice) {
    QuestionRecord& q = current_question;
    // The old count must be lowered before voter_choice is overwritten, since the old choice is
    // the index. A change from 1 to 3 lowers vote_count[1], raises vote_count[3] and leaves the
    // total alone; voting for the same response again changes no count. Neither argument is
    // checked against its range.
    if (q.voter_choice[voter] == 0) ++q.total_votes;
    else --q.vote_count[q.voter_choice[voter]];
    ++q.vote_count[choice];
    q.voter_choice[voter] = choice;
    q.has_voted[voter] = 1;
}

TEST(QuestionRewrite, KeepsVotesCastOnOtherNodesMeanwhile) {
    // A choice of 0 before means that the voter had not voted yet. Both voters have voted by the
    // end of each case.
    struct Case {
        const char* name;
        std::int16_t mine_before, mine_after;   // this caller (voter 5)
        std::int16_t other_before, other_after; // another caller (voter 6) on another node
    };
    // In "both change" the voters swap responses 1 and 2. Each count must end at 1, although each
    // side saw the other's old vote. Writing the caller's record as it stands would put the other
    // voter back to the old choice.
    for (const Case c : {Case{"two first votes", 0, 1, 0, 1}, Case{"first votes apart", 0, 2, 0, 3},
                         Case{"my change, their first", 1, 3, 0, 1}, Case{"both change", 1, 2, 2, 1},
                         Case{"same response again", 2, 2, 0, 2}}) {
        BoothDataSession s;
        write_questions(s, 2);
        // Starting votes, stored.
        auto start = [&](QuestionRecord& q) {
            for (auto [v, ch] : {std::pair<int, int>{5, c.mine_before}, {6, c.other_before}}) {
                // Without this check a voter who has not voted would raise vote_count[0] and the
                // total.
                if (ch == 0) continue;
                q.voter_choice[v] = static_cast<std::int16_t>(ch);
                q.has_voted[v] = 1;
                ++q.vote_count[ch];
                ++q.total_votes;
            }
        };
        other_node_changes(s, 2, start);
        voter_number = 5;
        // This read is the state the rewrite later compares with to find what the caller changed.
        // The other node's vote must come after it, or there would be nothing to merge.
        read_question(2);
        other_node_changes(s, 2, [&](QuestionRecord& q) {
            // The reference writes straight into the record, so the old count is lowered before
            // the assignment replaces the index.
            std::int16_t& ch = q.voter_choice[6];
            if (ch == 0) ++q.total_votes;
            else --q.vote_count[ch];
            ch = c.other_after;
            ++q.vote_count[ch];
            q.has_voted[6] = 1;
        });
        vote_in_memory(5, c.mine_after);
        EXPECT_EQ(rewrite_question(2), BoothFile::ok) << c.name;

        const QuestionRecord disk = record_on_disk(s, 2);
        EXPECT_EQ(disk.voter_choice[5], c.mine_after) << c.name;
        EXPECT_EQ(disk.voter_choice[6], c.other_after) << c.name;
        // The total counts voters, not votes cast, so a changed vote must leave it at 2.
        EXPECT_EQ(disk.total_votes, 2) << c.name;
        for (int r = 1; r <= 3; ++r) {
            // Each comparison adds 0 or 1, so a response chosen by both voters is expected to have
            // 2 votes.
            const int expected = (c.mine_after == r) + (c.other_after == r);
            EXPECT_EQ(disk.vote_count[r], expected) << c.name << " response " << r;
        }
        // Memory holds the merged record, so results show both votes.
        EXPECT_EQ(encoded(current_question), encoded(disk)) << c.name;
        // A write at a wrong offset would spoil the record next to it.
        EXPECT_EQ(record_on_disk(s, 1).question_number, 1) << c.name;
    }
}

TEST(QuestionRewrite, AddedResponsesFromTwoNodesBothStayAndVotesFollowThem) {
    BoothDataSession s;
    write_questions(s, 1);
    voter_number = 3;
    read_question(1);
    // Another node adds response 4 meanwhile.
    other_node_changes(s, 1, [](QuestionRecord& q) {
        // Both sides take slot 4 after seeing three responses. The one already stored keeps the
        // slot, as votes may refer to it, and the caller's moves on to 5.
        set_text(q.response_text[4], 61, "Theirs");
        q.vote_count[4] = 0;
        q.response_count = 4;
    });
    // This caller adds what it sees as response 4.
    current_question.response_count = 4;
    set_text(current_question.response_text[4], 61, "Mine");
    current_question.vote_count[4] = 0;
    ASSERT_EQ(rewrite_question(1), BoothFile::ok);
    // Three original responses and one from each node make 5. The caller's memory is renumbered
    // too, so its next vote refers to the right text.
    EXPECT_EQ(current_question.response_count, 5);
    EXPECT_STREQ(current_question.response_text[4], "Theirs");
    EXPECT_STREQ(current_question.response_text[5], "Mine");
    // The caller now votes for the response shown as 5.
    vote_in_memory(3, 5);
    // No read comes between the two rewrites, so the first must have left the merged record as the
    // new state to compare with. Otherwise "Mine" would look newly added once more and the count
    // would grow to 6.
    ASSERT_EQ(rewrite_question(1), BoothFile::ok);
    const QuestionRecord disk = record_on_disk(s, 1);
    EXPECT_EQ(disk.response_count, 5);
    EXPECT_STREQ(disk.response_text[5], "Mine");
    EXPECT_EQ(disk.voter_choice[3], 5);
    EXPECT_EQ(disk.vote_count[5], 1);
    EXPECT_EQ(disk.vote_count[4], 0);
    EXPECT_EQ(disk.total_votes, 1);
}

TEST(QuestionRewrite, EditedTextsAreKeptWithOtherNodesVotes) {
    BoothDataSession s;
    write_questions(s, 1);
    read_question(1);
    other_node_changes(s, 1, [](QuestionRecord& q) {
        q.voter_choice[9] = 1;
        q.has_voted[9] = 1;
        q.vote_count[1] = 1;
        q.total_votes = 1;
    });
    // An emptied text is a change like any other. If the merge took an empty field to mean
    // "unchanged", the summary could not be cleared.
    set_text(current_question.summary, sizeof current_question.summary, "");
    set_text(current_question.question_text, sizeof current_question.question_text, "Reworded");
    ASSERT_EQ(rewrite_question(1), BoothFile::ok);
    const QuestionRecord disk = record_on_disk(s, 1);
    EXPECT_STREQ(disk.summary, "");
    EXPECT_STREQ(disk.question_text, "Reworded");
    EXPECT_EQ(disk.voter_choice[9], 1);
    EXPECT_EQ(disk.total_votes, 1);
    // A second edit after the first rewrite merges from the stored state.
    set_text(current_question.summary, sizeof current_question.summary, "Again");
    ASSERT_EQ(rewrite_question(1), BoothFile::ok);
    EXPECT_STREQ(record_on_disk(s, 1).summary, "Again");
    EXPECT_STREQ(record_on_disk(s, 1).question_text, "Reworded");
}

TEST(QuestionRewrite, QuestionGoneOrReplacedWritesNothing) {
    // The two cases differ in what is found at position 3: nothing at all, or a record whose
    // number is not the one that was read.
    struct Case { const char* name; bool shorten; BoothFile status; };
    for (const Case c : {Case{"deleted", true, BoothFile::no_record},
                         Case{"another question moved in", false, BoothFile::moved}}) {
        BoothDataSession s;
        const std::string data = write_questions(s, 3);
        voter_number = 1;
        read_question(3);
        // Cutting the file to two records leaves position 3 beyond its end. In the other case the
        // position exists but holds number 4, so a vote meant for question 3 would go to a
        // different question.
        if (c.shorten) s.dir().write("question.dat", data.substr(0, 2 * R));
        else other_node_changes(s, 3, [](QuestionRecord& q) { q = make_question(4, "Question 4"); });
        // Taken after the other node's change, so the comparison below shows whether the rewrite
        // itself wrote something.
        const std::string before = s.dir().read("question.dat");
        vote_in_memory(1, 2);
        EXPECT_EQ(rewrite_question(3), c.status) << c.name;
        EXPECT_EQ(s.dir().read("question.dat"), before) << c.name;
    }
}

TEST(QuestionRewrite, ResponseThatNoLongerFitsIsRefused) {
    BoothDataSession s;
    write_questions(s, 1);
    read_question(1);
    other_node_changes(s, 1, [](QuestionRecord& q) {
        // The other node fills slots 4 to 15, so the caller's response would need slot 16, which
        // the record does not have.
        for (int i = 4; i <= 15; ++i) set_text(q.response_text[i], 61, "Other");
        q.response_count = 15;
    });
    current_question.response_count = 4;
    set_text(current_question.response_text[4], 61, "Mine");
    const std::string before = s.dir().read("question.dat");
    EXPECT_EQ(rewrite_question(1), BoothFile::full);
    EXPECT_EQ(s.dir().read("question.dat"), before);
    // After the refusal memory shows the 15 stored responses, not the caller's own count of 4.
    EXPECT_EQ(current_question.response_count, 15);
}

TEST(QuestionRewrite, MissingFileIsReportedAndNotCreated) {
    BoothDataSession s;
    write_questions(s, 1);
    ASSERT_EQ(read_question(1), BoothFile::ok);
    // The file disappears between the read and the rewrite. Creating it again would produce a file
    // holding a single record, or one with a gap before it.
    pc_remove(s.dir().file("question.dat"));
    EXPECT_EQ(rewrite_question(1), BoothFile::missing);
    EXPECT_FALSE(pc_exists(s.dir().file("question.dat")));
}

// pwrite calls to count before one fails (shared with the injected functions).
int g_pwrites_left = 0;
bool g_torn = false;

// Replacement functions cannot capture, so the number of good calls and the kind of failure are
// passed in globals. With a count of 1 the first call goes through and leaves 0, and the second
// and later calls fail.
ssize_t failing_pwrite(int fd, const void* buf, size_t n, off_t at) {
    if (g_pwrites_left-- > 0) return pc_sys_real.pwrite(fd, buf, n, at);
    // A torn write: half the bytes land, then the disk is full.
    if (g_torn) pc_sys_real.pwrite(fd, buf, n / 2, at);
    // Set after the partial write, because the real call may change errno itself.
    errno = ENOSPC;
    return -1;
}

TEST(QuestionRewrite, WriteFailuresAreReportedAndNeverLeaveATornRecord) {
    // Once the journal is whole the vote counts as recorded: rewrite_question still reports
    // cannot_write, but the next operation completes it from the journal. A torn journal must be
    // ignored, which leaves the old record. So cannot_write does not tell the caller that the vote
    // is lost.
    struct Case { const char* name; int good_writes; bool torn; bool vote_lands; };
    // The first write is the journal, the second the record.
    for (const Case c : {Case{"journal write fails", 0, false, false},
                         Case{"journal torn", 0, true, false},
                         Case{"record write torn", 1, true, true},
                         Case{"record write fails", 1, false, true}}) {
        BoothDataSession s;
        write_questions(s, 2);
        const std::string before = s.dir().read("question.dat");
        voter_number = 4;
        read_question(2);
        vote_in_memory(4, 3);
        {
            PcSysOverride fail;
            // The globals must be set for each case before the rewrite, since the previous case
            // has used up the count.
            g_pwrites_left = c.good_writes;
            g_torn = c.torn;
            pc_sys.pwrite = failing_pwrite;
            EXPECT_EQ(rewrite_question(2), BoothFile::cannot_write) << c.name;
        }
        EXPECT_EQ(booth_file_error.error, ENOSPC) << c.name;
        // The next operation of any node finds a whole record: old, or the new one from the journal.
        current_question = QuestionRecord{};
        // This read has to come before the record is examined, as it is what repairs a torn one.
        // record_on_disk alone would show the damage.
        read_question(2);
        const QuestionRecord disk = record_on_disk(s, 2);
        EXPECT_EQ(disk.voter_choice[4], c.vote_lands ? 3 : 0) << c.name;
        EXPECT_EQ(disk.total_votes, c.vote_lands ? 1 : 0) << c.name;
        EXPECT_EQ(disk.vote_count[3], c.vote_lands ? 1 : 0) << c.name;
        EXPECT_STREQ(disk.question_text, "Question 2") << c.name;
        EXPECT_EQ(s.dir().read("question.dat").substr(0, R), before.substr(0, R)) << c.name;
        // With the journal empty, nothing is left that could be applied again over a later change.
        EXPECT_EQ(s.dir().read("question.jnl"), "") << c.name;
    }
}

// ---------------------------------------------------------------- removing

TEST(QuestionRemove, RemovesOneRecordKeepingTheOldFile) {
    BoothDataSession s;
    const std::string data = write_questions(s, 3);
    question_count = 3;
    // A removal needs no earlier read of the position; the check for a moved question matters
    // where this process has read it before.
    EXPECT_EQ(remove_question(2), BoothFile::ok);
    const std::string now = s.dir().read("question.dat");
    ASSERT_EQ(now.size(), 2 * R);
    EXPECT_STREQ(decoded(now, 0).question_text, "Question 1");
    EXPECT_STREQ(decoded(now, R).question_text, "Question 3");
    // The record moves up to position 2 but keeps its number 3. After a deletion number and
    // position differ, and the number is what identifies a question that has moved.
    EXPECT_EQ(decoded(now, R).question_number, 3);
    EXPECT_EQ(s.dir().read("question.old"), data);
    EXPECT_EQ(question_count, 2);
    EXPECT_FALSE(pc_exists(s.dir().file("question.new")));
    // The next deletion replaces question.old.
    EXPECT_EQ(remove_question(1), BoothFile::ok);
    // One earlier state is kept: question.old now holds the two questions from before this second
    // deletion, no longer the three from the start.
    EXPECT_EQ(s.dir().read("question.old"), now);
    EXPECT_EQ(counted(), 1);
}

TEST(QuestionRemove, DropsAPartialRecordAndKeepsAnUppercaseName) {
    BoothDataSession s;
    const std::string data = write_questions(s, 2);
    // The uppercase copy is written before the lowercase file is removed, leaving QUESTION.DAT as
    // the single data file with two records and four stray bytes.
    s.dir().write("QUESTION.DAT", data + "junk");
    pc_remove(s.dir().file("question.dat"));
    EXPECT_EQ(remove_question(1), BoothFile::ok);
    // Of 2 * R + 4 bytes one record remains, so the stray tail was not copied along, and the new
    // file took over the name in its existing case.
    EXPECT_EQ(s.dir().read("QUESTION.DAT").size(), R);
    EXPECT_FALSE(pc_exists(s.dir().file("question.dat")));
    // The test did not set question_count, so the 1 has to come from the file itself.
    EXPECT_EQ(question_count, 1);
}

// Has to be set before failing_open is installed, because strstr must not be given a null pointer.
const char* g_fail_path = nullptr;
int failing_open(const char* path, int flags, mode_t mode) {
    if (std::strstr(path, g_fail_path)) { errno = ENOSPC; return -1; }
    return pc_sys_real.open(path, flags, mode);
}
int g_writes_left = 0;
// Works like failing_pwrite, but lets a third of the bytes land, so the file is left incomplete as
// on a full disk.
ssize_t failing_write(int fd, const void* buf, size_t n) {
    if (g_writes_left-- > 0) return pc_sys_real.write(fd, buf, n);
    pc_sys_real.write(fd, buf, n / 3);
    errno = ENOSPC;
    return -1;
}
ssize_t failing_pread(int, void*, size_t, off_t) { errno = EIO; return -1; }
int failing_rename(const char*, const char*) { errno = EXDEV; return -1; }

TEST(QuestionRemove, EveryFailureLeavesQuestionDatIntact) {
    enum class Fault { open_dat, read, create_new, write_new, write_old, rename };
    // The last member is the file name that booth_file_error must report. A failed rename is
    // reported for question.old, the same as a failure to write that file.
    struct Case { const char* name; Fault fault; BoothFile status; const char* file; };
    for (const Case c : {
             Case{"question.dat cannot be opened", Fault::open_dat, BoothFile::cannot_open, "question.dat"},
             Case{"a record cannot be read", Fault::read, BoothFile::cannot_read, "question.dat"},
             Case{"new file cannot be created", Fault::create_new, BoothFile::cannot_create, "question.new"},
             Case{"disk full writing the new file", Fault::write_new, BoothFile::cannot_write, "question.new"},
             Case{"question.old cannot be written", Fault::write_old, BoothFile::cannot_replace, "question.old"},
             Case{"rename fails", Fault::rename, BoothFile::cannot_replace, "question.old"}}) {
        BoothDataSession s;
        const std::string data = write_questions(s, 3);
        question_count = 3;
        {
            PcSysOverride fail;
            switch (c.fault) {
                case Fault::open_dat:
                    g_fail_path = "question.dat";
                    // Separate from failing_open because opening the data file is to fail with
                    // EACCES instead of ENOSPC.
                    pc_sys.open = [](const char* p, int f, mode_t m) -> int {
                        if (std::strstr(p, g_fail_path)) { errno = EACCES; return -1; }
                        return pc_sys_real.open(p, f, m);
                    };
                    break;
                case Fault::read: pc_sys.pread = failing_pread; break;
                case Fault::create_new: g_fail_path = "question.new"; pc_sys.open = failing_open; break;
                // A deletion fills question.new through write, whereas a rewrite of a record goes
                // through pwrite, so this fault has its own counter. At 0 the very first write
                // fails.
                case Fault::write_new: g_writes_left = 0; pc_sys.write = failing_write; break;
                case Fault::write_old: g_fail_path = "question.old"; pc_sys.open = failing_open; break;
                case Fault::rename: pc_sys.rename = failing_rename; break;
            }
            EXPECT_EQ(remove_question(2), c.status) << c.name;
        }
        EXPECT_STREQ(booth_file_error.file, c.file) << c.name;
        EXPECT_NE(booth_file_error.error, 0) << c.name;
        // The old file must stay complete until the new one can take its place, whichever step
        // fails.
        EXPECT_EQ(s.dir().read("question.dat"), data) << c.name;
        EXPECT_EQ(question_count, 3) << c.name;
        // A half-written question.new must not stay behind after a failure.
        EXPECT_FALSE(pc_exists(s.dir().file("question.new"))) << c.name;
        EXPECT_EQ(counted(), 3) << c.name;
    }
}

TEST(QuestionRemove, AQuestionMovedByAnotherNodesDeletionIsNotRemoved) {
    BoothDataSession s;
    write_questions(s, 3);
    // These reads let the store know which question was at each position when the caller saw the
    // list.
    for (std::int16_t i = 1; i <= 3; ++i) read_question(i);  // the topic list
    // Another node deletes question 1: question 3 is now at position 2.
    const std::string data = s.dir().read("question.dat");
    // Dropping the first R bytes leaves questions 2 and 3. Position 2 was read as question 2 and
    // now holds question 3, so removing it would delete a question the user did not pick.
    s.dir().write("question.dat", data.substr(R));
    question_count = 3;
    EXPECT_EQ(remove_question(2), BoothFile::moved);
    EXPECT_EQ(s.dir().read("question.dat"), data.substr(R));
    EXPECT_EQ(question_count, 3);
    // Once the list has been read again, the position can be removed.
    read_question(2);
    EXPECT_EQ(remove_question(2), BoothFile::ok);
    EXPECT_EQ(s.dir().read("question.dat"), data.substr(R, R));
    // The count had been left at 3, and lowering it by one would give 2. The result of 1 shows
    // that it is taken from the file.
    EXPECT_EQ(question_count, 1);
}

TEST(QuestionRemove, MissingFileIsReported) {
    BoothDataSession s;
    question_count = 1;
    EXPECT_EQ(remove_question(1), BoothFile::missing);
    // The refused removal must not leave an empty question.dat behind, which would turn a missing
    // file into an empty one.
    EXPECT_FALSE(pc_exists(s.dir().file("question.dat")));
}

TEST(QuestionRemove, AfterADeletionTheOldPositionIsRefusedAndTheNewOneWorks) {
    // A question moved up by a deletion is not written at its old position.
    BoothDataSession s;
    write_questions(s, 3);
    voter_number = 2;
    read_question(3);
    remove_question(1);  // question 3 moves to position 2
    vote_in_memory(2, 1);
    // The deletion was made by this same process, so the store knows that its read of position 3
    // no longer holds and answers not_read, where another node's deletion gives moved.
    EXPECT_EQ(rewrite_question(3), BoothFile::not_read);
    // Reading again replaces memory and with it the vote made above, so the vote has to be
    // repeated before the rewrite.
    read_question(2);
    vote_in_memory(2, 1);
    EXPECT_EQ(rewrite_question(2), BoothFile::ok);
    EXPECT_EQ(record_on_disk(s, 2).voter_choice[2], 1);
    EXPECT_EQ(record_on_disk(s, 2).question_number, 3);
}

// The first lock attempt lets another node delete question 3 first, so the
// descriptor just opened names the file that deletion replaced.
bool g_delete_before_lock = false;
int lock_after_other_node_deletes(int fd, int cmd, struct flock* lock) {
    if (g_delete_before_lock) {
        // Cleared before the fork, so neither the child nor a later lock attempt of the parent
        // starts another deletion.
        g_delete_before_lock = false;
        const pid_t child = fork();
        if (child == 0) {
            // The child inherits the hooked table and puts the real calls back, so its deletion
            // runs undisturbed.
            pc_sys = pc_sys_real;
            question_count = 3;
            remove_question(3);
            // _exit skips destructors and exit handlers, so the child does not clean up objects
            // that the parent is still using.
            _exit(0);
        }
        // The deletion must be complete before the parent asks for its lock. The parent then gets
        // the lock on a file that no longer carries the name question.dat.
        waitpid(child, nullptr, 0);
    }
    return pc_sys_real.fcntl_lock(fd, cmd, lock);
}

TEST(QuestionRemove, AWriteOpenedBeforeADeletionLandsInTheNewFile) {
    BoothDataSession s;
    write_questions(s, 3);
    voter_number = 6;
    read_question(1);
    vote_in_memory(6, 2);
    {
        PcSysOverride hook;
        g_delete_before_lock = true;
        pc_sys.fcntl_lock = lock_after_other_node_deletes;
        // To succeed, the rewrite must notice after locking that its descriptor belongs to the
        // replaced file and open the current one. Otherwise the vote would land in a file nobody
        // reads and still be reported as ok.
        EXPECT_EQ(rewrite_question(1), BoothFile::ok);
    }
    const std::string data = s.dir().read("question.dat");
    // Two records show that the child's deletion really took place, so the vote checked next was
    // written after it.
    ASSERT_EQ(data.size(), 2 * R);
    EXPECT_EQ(decoded(data, 0).voter_choice[6], 2);
    EXPECT_EQ(decoded(data, 0).total_votes, 1);
    EXPECT_STREQ(decoded(data, R).question_text, "Question 2");
}

TEST(QuestionFile, DeleteQuestionFilesRemovesAllOfThem) {
    BoothDataSession s;
    write_questions(s, 2);
    s.dir().write("question.old", "x");
    s.dir().write("question.jnl", "");
    EXPECT_EQ(delete_question_files(), BoothFile::ok);
    // The lock, backup and data files would otherwise outlive the questions; a journal or backup
    // left here could be taken for one of a new question.dat.
    for (const char* name : {"question.dat", "question.old", "question.jnl"})
        EXPECT_FALSE(pc_exists(s.dir().file(name))) << name;
    EXPECT_EQ(counted(), 0);
}

// ---------------------------------------------------------------- waiting for the lock

TEST(QuestionFile, WaitsForALockHeldByAnotherNodeThenGivesUp) {
    BoothDataSession s;
    write_questions(s, 1);
    // One pipe tells the parent that the child holds the lock, the other tells the child to let
    // go. The order thus does not depend on timing.
    int hold[2], done[2];
    ASSERT_EQ(pipe(hold), 0);
    ASSERT_EQ(pipe(done), 0);
    voter_number = 0;
    // Read before the child takes the lock, so the rewrite below is the call that has to wait.
    ASSERT_EQ(read_question(1), BoothFile::ok);
    vote_in_memory(0, 1);
    const pid_t child = fork();
    if (child == 0) {
        // The lock has to be held by another process, because fcntl locks do not conflict within
        // one process. It lasts until the child exits.
        PcFd fd(pc_open("question.dat", kPcReadWrite));
        pc_lock(fd.get(), true);
        char c = 0;
        (void)!write(hold[1], "l", 1);
        (void)!read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has its lock; starting the rewrite earlier could let it succeed.
    ASSERT_EQ(read(hold[0], &c, 1), 1);
    {
        // Waiting moves this clock forward, so twenty seconds of waiting pass without the test
        // taking that long.
        ManualClock clock;
        const std::string before = s.dir().read("question.dat");
        EXPECT_EQ(rewrite_question(1), BoothFile::locked);
        EXPECT_GE(clock.ms(), 20'000);
        EXPECT_LT(clock.ms(), 21'100);
        // 20,000 / 55 is 363 in whole numbers, so at least that many short waits are expected, not
        // one long one.
        EXPECT_GE(s.waits(), 20'000u / 55);
        EXPECT_EQ(s.dir().read("question.dat"), before);
    }
    (void)!write(done[1], "d", 1);
    waitpid(child, nullptr, 0);
    for (int fd : {hold[0], hold[1], done[0], done[1]}) close(fd);
}

// ---------------------------------------------------------------- many nodes at once

// Runs body in n children and returns how many exited with status 0.
template <typename F>
int run_children(int n, F body) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        const pid_t pid = fork();
        // The child ends here and does not go on with the loop, which would fork further children.
        // A failed gtest check in a child would not reach the parent, so the body reports through
        // its exit status.
        if (pid == 0) _exit(body(i));
        pids.push_back(pid);
    }
    int ok = 0;
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal has no exit status to trust, so WIFEXITED is tested first.
        // The condition adds 1 or 0.
        ok += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

TEST(QuestionConcurrency, SixteenNodesVotingAddingAndChangingLoseNothing) {
    BoothDataSession s;
    write_questions(s, 3);  // each question has 3 responses
    constexpr int kNodes = 16;
    constexpr int kAdders = 8;
    // Each node: adds a response (the first eight), votes for (i % 3) + 1 on
    // question 2, then changes to its final choice on even nodes.
    const int ok = run_children(kNodes, [](int i) {
        // Each node gets its own voter, 100 to 115, so no two processes compete for the same vote.
        voter_number = static_cast<std::int16_t>(100 + i);
        if (i < kAdders) {
            read_question(2);
            // Several nodes may pick the same slot, as they can read the same count. The merge in
            // rewrite_question has to give them separate ones.
            const int slot = current_question.response_count + 1;
            current_question.response_count = static_cast<std::int16_t>(slot);
            const std::string text = "Added by " + std::to_string(i);
            set_text(current_question.response_text[slot], 61, text.c_str());
            current_question.vote_count[slot] = 0;
            // The numbers 1, 2 and 3 tell which rewrite failed; run_children just counts the
            // zeros.
            if (rewrite_question(2) != BoothFile::ok) return 1;
        }
        read_question(2);
        vote_in_memory(voter_number, static_cast<std::int16_t>(i % 3 + 1));
        if (rewrite_question(2) != BoothFile::ok) return 2;
        if (i % 2 == 0) {
            read_question(2);
            // Even nodes move on by one response: node 4 first votes 4 % 3 + 1 = 2 and then 5 % 3
            // + 1 = 3. Their choice does change, so the old vote has to be taken back.
            vote_in_memory(voter_number, static_cast<std::int16_t>((i + 1) % 3 + 1));
            if (rewrite_question(2) != BoothFile::ok) return 3;
        }
        return 0;
    });
    EXPECT_EQ(ok, kNodes);

    const QuestionRecord q = record_on_disk(s, 2);
    // Eight nodes voted twice, yet the total stays at 16 because a change is not a new voter.
    EXPECT_EQ(q.total_votes, kNodes);
    EXPECT_EQ(q.response_count, 3 + kAdders);
    int expected[16] = {};
    for (int i = 0; i < kNodes; ++i) {
        const int final_choice = i % 2 == 0 ? (i + 1) % 3 + 1 : i % 3 + 1;
        EXPECT_EQ(q.voter_choice[100 + i], final_choice) << "node " << i;
        // The final choices add up to 6, 6 and 4 votes for responses 1, 2 and 3.
        ++expected[final_choice];
    }
    int sum = 0;
    // The added responses are checked as well and must have no votes, which would show a vote that
    // followed a wrong slot.
    for (int r = 1; r <= q.response_count; ++r) {
        EXPECT_EQ(q.vote_count[r], expected[r]) << "response " << r;
        sum += q.vote_count[r];
    }
    EXPECT_EQ(sum, kNodes);
    for (int i = 0; i < kAdders; ++i) {
        const std::string text = "Added by " + std::to_string(i);
        int found = 0;
        // The order of the added responses depends on which node came first, so slots 4 to 11 are
        // searched. Finding 0 means one was lost, 2 that the merge added it twice.
        for (int r = 4; r <= q.response_count; ++r) found += text == q.response_text[r];
        EXPECT_EQ(found, 1) << text;
    }
    // The other questions are untouched.
    EXPECT_EQ(record_on_disk(s, 1).total_votes, 0);
    EXPECT_EQ(record_on_disk(s, 3).total_votes, 0);
}

TEST(QuestionConcurrency, AppendsAndDeletionsAtOnceLoseNoQuestionOrVote) {
    BoothDataSession s;
    write_questions(s, 4);
    // Nodes 0-5 append a question each; nodes 6-9 vote on question 1 (never
    // deleted: the deleting node removes the last record it finds, twice).
    const int ok = run_children(11, [](int i) {
        if (i < 6) {
            const std::string text = "Appended " + std::to_string(i);
            // The number 0 is a placeholder, as append_question numbers the record by its position
            // once it has one.
            current_question = make_question(0, text.c_str());
            return appended() > 0 ? 0 : 1;
        }
        if (i < 10) {
            voter_number = static_cast<std::int16_t>(i);
            for (;;) {
                // Each attempt starts from a fresh read, which discards the vote of the failed
                // attempt. Voting again on the old memory would build on a state that was not
                // stored.
                read_question(1);
                vote_in_memory(voter_number, 1);
                const BoothFile w = rewrite_question(1);
                if (w == BoothFile::ok) return 0;
                // A record that is gone or replaced is worth another attempt; other failures, a
                // lock timeout among them, end the child with an error.
                if (w != BoothFile::no_record && w != BoothFile::moved) return 2;
            }
        }
        for (int k = 0; k < 2; ++k) {
            const std::int16_t n = counted();
            read_question(n);
            // An appended question may be last by now. It is skipped, so the number of appended
            // questions can be checked exactly, and a round may pass without a deletion.
            if (std::strncmp(current_question.question_text, "Question", 8) != 0) continue;
            remove_question(n);
        }
        return 0;
    });
    EXPECT_EQ(ok, 11);
    const std::string data = s.dir().read("question.dat");
    // Appends and deletions at once must not leave a partial record or a gap that would shift the
    // records after it.
    ASSERT_EQ(data.size() % R, 0u);
    int appended = 0, originals = 0;
    for (std::size_t at = 0; at < data.size(); at += R) {
        const QuestionRecord q = decoded(data, at);
        appended += std::strncmp(q.question_text, "Appended", 8) == 0;
        originals += std::strncmp(q.question_text, "Question", 8) == 0;
    }
    EXPECT_EQ(appended, 6);
    // Four questions less at most two deletions leave two or more; how many go depends on what was
    // last when the deleting node looked.
    EXPECT_GE(originals, 2);
    const QuestionRecord first = decoded(data, 0);
    EXPECT_STREQ(first.question_text, "Question 1");
    EXPECT_EQ(first.total_votes, 4);
    EXPECT_EQ(first.vote_count[1], 4);
}

// ---------------------------------------------------------------- killed mid-way

// The child dies on its k-th file-changing call (after writing half of it when
// it is a write), as a process killed at that moment would.
int g_calls_left = 0;
// The counter is shared by all the functions below. With 2 left, two calls go through and the
// third ends the process. The status 0 means killed here, while a child that runs to its end exits
// with 1.
void maybe_die() {
    if (--g_calls_left < 0) _exit(0);
}
ssize_t dying_pwrite(int fd, const void* buf, size_t n, off_t at) {
    // The test for 0 comes before maybe_die lowers the counter, so the half-write belongs to the
    // very call that dies.
    if (g_calls_left == 0) pc_sys_real.pwrite(fd, buf, n / 2, at);
    maybe_die();
    return pc_sys_real.pwrite(fd, buf, n, at);
}
ssize_t dying_write(int fd, const void* buf, size_t n) {
    if (g_calls_left == 0) pc_sys_real.write(fd, buf, n / 2);
    maybe_die();
    return pc_sys_real.write(fd, buf, n);
}
int dying_fsync(int fd) { maybe_die(); return pc_sys_real.fsync(fd); }
// The process dies before the rename, so the state between a finished new file and its renaming is
// covered too.
int dying_rename(const char* a, const char* b) { maybe_die(); return pc_sys_real.rename(a, b); }
int dying_ftruncate(int fd, off_t n) { maybe_die(); return pc_sys_real.ftruncate(fd, n); }
int dying_unlink(const char* p) { maybe_die(); return pc_sys_real.unlink(p); }

// Called in the child alone, where the changed table ends with the process, so the parent needs no
// restoring. Opening, reading and locking are left out of the count.
void install_dying(int calls) {
    g_calls_left = calls;
    pc_sys.pwrite = dying_pwrite;
    pc_sys.write = dying_write;
    pc_sys.fsync = dying_fsync;
    pc_sys.rename = dying_rename;
    pc_sys.ftruncate = dying_ftruncate;
    pc_sys.unlink = dying_unlink;
}

TEST(QuestionCrash, AVoteKilledAtAnyStepLeavesBeforeOrAfter) {
    bool finished = false;
    // Each round lets one more call through, until the child finishes. The limit of 40 keeps the
    // loop from running on for ever.
    for (int k = 0; k < 40 && !finished; ++k) {
        BoothDataSession s;
        write_questions(s, 2);
        const std::string before = s.dir().read("question.dat");
        const pid_t child = fork();
        if (child == 0) {
            install_dying(k);
            voter_number = 8;
            read_question(2);
            vote_in_memory(8, 2);
            rewrite_question(2);
            _exit(1);  // finished without dying
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Any next operation repairs what the journal holds.
        read_question(1);
        const std::string data = s.dir().read("question.dat");
        ASSERT_EQ(data.size(), before.size()) << "step " << k;
        EXPECT_EQ(data.substr(0, R), before.substr(0, R)) << "step " << k;
        const QuestionRecord q = decoded(data, R);
        // The old state must match byte for byte. For the new one choice, count and total have to
        // agree, so a record with just some of them changed fails both.
        const bool old_state = data == before;
        const bool new_state = q.voter_choice[8] == 2 && q.vote_count[2] == 1 && q.total_votes == 1 &&
                               std::strcmp(q.question_text, "Question 2") == 0;
        EXPECT_TRUE(old_state || new_state) << "step " << k;
        // The child ran to its end, so the vote must be there; before that, either state is
        // acceptable.
        if (WEXITSTATUS(status) == 1) {
            EXPECT_TRUE(new_state);
            finished = true;
        }
    }
    // Reaching the limit would mean that later steps were not tried.
    EXPECT_TRUE(finished) << "the vote never ran to its end";
}

TEST(QuestionCrash, ADeletionKilledAtAnyStepLeavesBeforeOrAfter) {
    bool finished = false;
    for (int k = 0; k < 40 && !finished; ++k) {
        BoothDataSession s;
        const std::string before = write_questions(s, 3);
        // Records 1 and 3 joined together, the file expected after question 2 is removed.
        const std::string after = before.substr(0, R) + before.substr(2 * R);
        const pid_t child = fork();
        if (child == 0) {
            install_dying(k);
            question_count = 3;
            remove_question(2);
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // No store call comes before this check, unlike in the vote test. A deletion must leave a
        // complete question.dat under its name at each step, without relying on a later repair.
        ASSERT_TRUE(pc_exists(s.dir().file("question.dat"))) << "step " << k;
        const std::string data = s.dir().read("question.dat");
        EXPECT_TRUE(data == before || data == after) << "step " << k;
        if (WEXITSTATUS(status) == 1) {
            EXPECT_EQ(data, after);
            // After a full run the backup must hold the three questions; in the rounds that were
            // cut short its content is not checked.
            EXPECT_EQ(s.dir().read("question.old"), before);
            finished = true;
        }
    }
    EXPECT_TRUE(finished) << "the deletion never ran to its end";
}

}  // namespace
