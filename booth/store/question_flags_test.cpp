// Tests of the question flags in response slot 0: what a slot's bytes read
// as, and that the store's operations change the slot alone and the booth's
// writers keep it as they read it.
#include "booth/store/question_flags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "booth/store/voter_file.h"
#include "tests/support/booth_data_session.h"

namespace {

// Record n starts at byte (n - 1) * R of the question file, so images are built by joining R-byte
// strings, and slot 0 of record 2 begins at R + kSlot0.
constexpr std::size_t R = kQuestionRecordSize;
constexpr std::size_t kSlot0 = question_layout::response_text;

// Zeroing the whole field first keeps the bytes after the text the same in each run, which the
// whole-file comparisons rely on. Copying at most size - 1 characters leaves the last byte as
// terminator.
void set_text(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

// A question numbered number by author with two responses.
QuestionRecord question(std::int16_t number, const char* author = "Author") {
    // Value-initialization leaves slot 0 all zeros, so the record starts with no flags and a
    // creation mark of zeros. Tests that need a distinct mark must add one themselves.
    QuestionRecord q{};
    set_text(q.question_text, sizeof q.question_text, "Which?");
    set_text(q.summary, sizeof q.summary, "Which");
    set_text(q.author, sizeof q.author, author);
    set_text(q.response_text[1], 61, "One");
    set_text(q.response_text[2], 61, "Two");
    q.response_count = 2;
    q.question_number = number;
    return q;
}

// The record in its stored form, always R bytes long. A std::string carries the embedded zeros, so
// images can be joined with + and compared byte for byte.
std::string encoded(const QuestionRecord& q) {
    std::string bytes(R, '\0');
    encode_question(q, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

// make alters a fresh question 3 by "Author"; closed and visibility are what its slot must then
// read as. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct SlotCase {
    const char* name;
    std::function<void(QuestionRecord&)> make;
    bool closed;
    ResultsVisibility visibility;
};

class SlotContents : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SlotContents, ReadAs) {
    QuestionRecord q = question(3);
    GetParam().make(q);
    const QuestionFlags flags = question_flags_of(q);
    EXPECT_EQ(flags.closed, GetParam().closed);
    EXPECT_EQ(flags.visibility, GetParam().visibility);
}

// Flags for q written, then one byte of the slot changed.
void damaged(QuestionRecord& q, std::size_t at, char value) {
    // The flags written first are closed and after_voting, both unlike the defaults, so a reader
    // that ignored the damage would fail the case. The value must differ from the byte already
    // there, or nothing is damaged.
    question_flags_put(q, QuestionFlags{true, ResultsVisibility::after_voting});
    q.response_text[0][at] = value;
}

// The cases that expect defaults fail at different checks of question_flags_of. Byte 2 breaks the
// magic, while byte 6 set to 0 clears the closed bit without renewing the checksum over bytes
// 0..13. Byte 15 lies in the checksum itself, and the leftover text is refused at byte 0, which is
// 'V' instead of 0.
INSTANTIATE_TEST_SUITE_P(
    QuestionFlags, SlotContents,
    ::testing::Values(
        SlotCase{"zeros", [](QuestionRecord&) {}, false, ResultsVisibility::always},
        SlotCase{"closed_after_voting",
                 [](QuestionRecord& q) { question_flags_put(q, {true, ResultsVisibility::after_voting}); }, true,
                 ResultsVisibility::after_voting},
        SlotCase{"open_after_closing",
                 [](QuestionRecord& q) { question_flags_put(q, {false, ResultsVisibility::after_closing}); }, false,
                 ResultsVisibility::after_closing},
        SlotCase{"damaged_magic", [](QuestionRecord& q) { damaged(q, 2, 'Y'); }, false, ResultsVisibility::always},
        SlotCase{"damaged_bits", [](QuestionRecord& q) { damaged(q, 6, 0); }, false, ResultsVisibility::always},
        SlotCase{"damaged_checksum", [](QuestionRecord& q) { damaged(q, 15, 0x55); }, false,
                 ResultsVisibility::always},
        SlotCase{"text_of_another_booth",
                 [](QuestionRecord& q) { set_text(q.response_text[0], 61, "VXFL leftover response text"); }, false,
                 ResultsVisibility::always},
        SlotCase{"flags_of_another_question",
                 [](QuestionRecord& q) {
                     // The copied prefix is intact and its checksum matches; only the number in
                     // bytes 8..9, 2 against this record's 3, shows that the flags belong
                     // elsewhere.
                     QuestionRecord other = question(2);
                     question_flags_put(other, {true, ResultsVisibility::always});
                     std::memcpy(q.response_text[0], other.response_text[0], 61);
                 },
                 false, ResultsVisibility::always},
        SlotCase{"flags_of_another_author",
                 [](QuestionRecord& q) {
                     // The number agrees here, so only the author hash in bytes 10..13 can refuse
                     // the copied flags.
                     QuestionRecord other = question(3, "Someone Else");
                     question_flags_put(other, {true, ResultsVisibility::always});
                     std::memcpy(q.response_text[0], other.response_text[0], 61);
                 },
                 false, ResultsVisibility::always}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuestionFlags, SlotZeroReadsAsAnEmptyText) {
    QuestionRecord q = question(1);
    question_flags_put(q, {true, ResultsVisibility::after_closing});
    EXPECT_EQ(q.response_text[0][0], '\0');
    // Without flags the slot is zeros, as a new record's.
    question_flags_put(q, QuestionFlags{});
    // The whole slot can be compared with zeros only because this record has no creation mark;
    // question_flags_put would carry a mark in bytes 44..59 over.
    EXPECT_EQ(std::string(q.response_text[0], 61), std::string(61, '\0'));
}

TEST(QuestionFlags, SettingChangesOnlySlotZeroOfThatRecord) {
    BoothDataSession session;
    QuestionRecord q1 = question(1), q2 = question(2), q3 = question(3);
    // Leftover text in the slot must read as no flags and be replaced by the first change, while
    // the votes set below give the comparison non-zero bytes outside the slot to guard.
    set_text(q2.response_text[0], 61, "text another booth left here");
    q2.vote_count[1] = 4;
    q2.total_votes = 4;
    q2.voter_choice[7] = 1;
    const std::string before = encoded(q1) + encoded(q2) + encoded(q3);
    session.dir().write(kQuestionFile, before);

    ASSERT_EQ(question_set_closed(2, true), BoothFile::ok);
    // The second change starts from the flags stored by the first, so the closed bit must survive
    // it; the read further down checks both together.
    ASSERT_EQ(question_set_visibility(2, ResultsVisibility::after_voting), BoothFile::ok);
    const std::string after = session.dir().read(kQuestionFile);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Skips the 61 bytes of slot 0 in record 2, the one range allowed to differ. Records 1 and
        // 3 and the rest of record 2 must match exactly.
        if (i >= R + kSlot0 && i < R + kSlot0 + 61) continue;
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
    QuestionFlags flags;
    ASSERT_EQ(question_read_flags(2, &flags), BoothFile::ok);
    EXPECT_TRUE(flags.closed);
    EXPECT_EQ(flags.visibility, ResultsVisibility::after_voting);
    ASSERT_EQ(question_read_flags(1, &flags), BoothFile::ok);
    EXPECT_FALSE(flags.closed);

    // Reopening clears one bit only. The visibility is still not the default, so the slot keeps
    // its prefix instead of going back to zeros.
    ASSERT_EQ(question_set_closed(2, false), BoothFile::ok);
    ASSERT_EQ(question_read_flags(2, &flags), BoothFile::ok);
    EXPECT_FALSE(flags.closed);
    EXPECT_EQ(flags.visibility, ResultsVisibility::after_voting);
}

// Same number and author, another question: its creation mark tells it, and
// where two records share a mark, its text does.
TEST(QuestionFlags, ExpectedQuestionIsToldByItsMarkAndSharedMarksByText) {
    BoothDataSession session;
    QuestionRecord charlie = question(2), delta = question(2);
    set_text(delta.question_text, sizeof delta.question_text, "Delta?");
    // The mark is set on a record's stored bytes, hence the trip through encoded and back.
    // Different salts are passed so that two questions alike in number and author get different
    // marks, which the assertion below confirms before the test depends on it.
    const auto mark = [](QuestionRecord& q, std::uint64_t salt) {
        std::string bytes = encoded(q);
        question_give_fresh_mark(reinterpret_cast<std::uint8_t*>(bytes.data()), salt);
        decode_question(reinterpret_cast<const std::uint8_t*>(bytes.data()), q);
    };
    mark(charlie, 1);
    mark(delta, 2);
    ASSERT_NE(question_creation_mark(charlie), question_creation_mark(delta));
    // Delta stands alone in place 1 although its own number is 2. Number and author match
    // Charlie's, so the refusal has to come from the mark.
    session.dir().write(kQuestionFile, encoded(delta));
    EXPECT_EQ(question_set_closed(1, true, &charlie), BoothFile::moved);
    // Delta with Charlie's slot 0, beside Charlie: the shared mark tells neither.
    std::memcpy(delta.response_text[0], charlie.response_text[0], 61);
    session.dir().write(kQuestionFile, encoded(charlie) + encoded(delta));
    EXPECT_EQ(question_set_closed(2, true, &charlie), BoothFile::moved);
    EXPECT_EQ(question_set_visibility(2, ResultsVisibility::after_voting, &charlie), BoothFile::moved);
    EXPECT_EQ(session.dir().read(kQuestionFile), encoded(charlie) + encoded(delta));
    // The shared mark must not block the rightful question: place 1 does hold Charlie, so the same
    // expected record is accepted there.
    EXPECT_EQ(question_set_closed(1, true, &charlie), BoothFile::ok);
}

// The closing time and count ride after the prefix an earlier booth checks,
// so its reading of closed and visibility is unchanged; a damaged closing
// part reads as none.
TEST(QuestionFlags, ClosingTimeAndCountKeepTheEarlierPrefix) {
    QuestionRecord with = question(3), without = question(3);
    QuestionFlags flags{false, ResultsVisibility::after_voting};
    question_flags_put(without, flags);
    flags.close_at = 1'800'000'000;
    flags.close_after_votes = 25;
    question_flags_put(with, flags);
    // Bytes 0..17 are the prefix and its checksum. They must be identical with and without closing
    // data, since the closing part has its own sum in bytes 28..31.
    EXPECT_EQ(std::string(with.response_text[0], 18), std::string(without.response_text[0], 18));
    const QuestionFlags back = question_flags_of(with);
    EXPECT_EQ(back.close_at, 1'800'000'000);
    EXPECT_EQ(back.close_after_votes, 25);
    EXPECT_EQ(back.visibility, ResultsVisibility::after_voting);
    // The closing second itself counts as closed: one second earlier is open, and equality is
    // enough. No votes are held yet, so the count of 25 plays no part.
    EXPECT_EQ(question_closed_by(with, 1'800'000'000 - 1), ClosedBy::open);
    EXPECT_EQ(question_closed_by(with, 1'800'000'000), ClosedBy::time);
    with.total_votes = 25;
    // At second 0 the closing time is far off, so reaching exactly 25 of 25 votes is what closes
    // it.
    EXPECT_EQ(question_closed_by(with, 0), ClosedBy::votes);
    // Byte 20 lies within the closing time, so the sum over bytes 18..27 no longer matches and
    // time and count are dropped together. That is why the question reads as open below even with
    // 25 votes and a later second.
    with.response_text[0][20] ^= 1;
    EXPECT_EQ(question_flags_of(with).close_at, 0);
    EXPECT_EQ(question_closed_by(with, 1'900'000'000), ClosedBy::open);
    // Only the closing set still writes the flags' prefix.
    QuestionRecord only = question(3);
    QuestionFlags later;
    // Closed and visibility stay at their defaults, so the count alone must make
    // question_flags_put write the magic and prefix; otherwise the slot would be zeros and the
    // count lost.
    later.close_after_votes = 2;
    question_flags_put(only, later);
    EXPECT_EQ(question_flags_of(only).close_after_votes, 2);
    EXPECT_FALSE(question_flags_of(only).closed);
}

// The editor names the question it holds: one that moved into its place is left alone.
TEST(QuestionFlags, ExpectedQuestionMustStillBeThere) {
    BoothDataSession session;
    const QuestionRecord q1 = question(1), q2 = question(2);
    // Question 2 now fills place 1, as after a deletion. The first argument of the setters is the
    // place in the file, and the expected record says which question the caller means to find
    // there.
    session.dir().write(kQuestionFile, encoded(q2));
    EXPECT_EQ(question_set_closed(1, true, &q1), BoothFile::moved);
    EXPECT_EQ(question_set_visibility(1, ResultsVisibility::after_voting, &q1), BoothFile::moved);
    EXPECT_EQ(session.dir().read(kQuestionFile), encoded(q2));
    EXPECT_EQ(question_set_closed(1, true, &q2), BoothFile::ok);
    QuestionFlags flags;
    ASSERT_EQ(question_read_flags(1, &flags), BoothFile::ok);
    EXPECT_TRUE(flags.closed);
}

TEST(QuestionFlags, NoRecordAndNoFile) {
    BoothDataSession session;
    QuestionFlags flags;
    // Without a question file the result is missing; once the file exists, a place past its end,
    // zero or a negative one gives no_record. The last check shows that the refused calls left the
    // file's bytes alone.
    EXPECT_EQ(question_set_closed(1, true), BoothFile::missing);
    session.dir().write(kQuestionFile, encoded(question(1)));
    EXPECT_EQ(question_set_closed(2, true), BoothFile::no_record);
    EXPECT_EQ(question_set_closed(0, true), BoothFile::no_record);
    EXPECT_EQ(question_read_flags(-1, &flags), BoothFile::no_record);
    EXPECT_EQ(session.dir().read(kQuestionFile), encoded(question(1)));
}

// The booth's writers keep slot 0 as it is on disk: a vote, an edit and a deletion.
TEST(QuestionFlags, WritersKeepTheFlagsOnDisk) {
    BoothDataSession session;
    session.dir().write(kQuestionFile, encoded(question(1)) + encoded(question(2)) + encoded(question(3)));
    voter_number = 4;
    // The copy in memory is taken before the question is closed on disk, so its slot 0 is out of
    // date. Writing that slot back with the edited summary would reopen the question.
    ASSERT_EQ(read_question(3), BoothFile::ok);
    // Closed on another node while this one holds the record.
    ASSERT_EQ(question_set_closed(3, true), BoothFile::ok);
    set_text(current_question.summary, sizeof current_question.summary, "Edited");
    ASSERT_EQ(rewrite_question(3), BoothFile::ok);
    // The rewrite must also bring the stored slot into memory, so that the caller sees the closing
    // it had missed.
    EXPECT_TRUE(question_flags_of(current_question).closed);

    ASSERT_EQ(read_question(2), BoothFile::ok);
    ASSERT_EQ(remove_question(2), BoothFile::ok);
    QuestionFlags flags;
    // Question 3 has moved into place 2. Its flags are bound to a question number, so reading
    // closed here shows that slot and record still agree after the move.
    ASSERT_EQ(question_read_flags(2, &flags), BoothFile::ok);
    EXPECT_TRUE(flags.closed);
    const std::string stored = session.dir().read(kQuestionFile);
    QuestionRecord moved;
    decode_question(reinterpret_cast<const std::uint8_t*>(stored.data()) + R, moved);
    EXPECT_EQ(std::string(moved.summary), "Edited");
    question_file_reset();
}

// Without the extensions' check a closed question takes votes, as the booth always did.
TEST(QuestionFlags, RewriteCheckRefusesUnderTheLock) {
    BoothDataSession session;
    session.dir().write(kQuestionFile, encoded(question(1)));
    voter_number = 4;
    ASSERT_EQ(read_question(1), BoothFile::ok);
    ASSERT_EQ(question_set_closed(1, true), BoothFile::ok);
    // The check compares the stored record with the one read and the one to be written. It refuses
    // only a changed vote total on a closed question, and its status is what rewrite_question
    // returns.
    question_rewrite_check = [](const QuestionRecord& stored, const QuestionRecord& read,
                                const QuestionRecord& changed) {
        return question_flags_of(stored).closed && read.total_votes != changed.total_votes ? BoothFile::closed
                                                                                           : BoothFile::ok;
    };
    // A vote by voter 4, cast on a copy read while the question was still open; only the stored
    // record can tell that it has closed since.
    current_question.vote_count[1] += 1;
    current_question.total_votes += 1;
    current_question.voter_choice[4] = 1;
    const std::string before = session.dir().read(kQuestionFile);
    EXPECT_EQ(rewrite_question(1), BoothFile::closed);
    EXPECT_EQ(session.dir().read(kQuestionFile), before);
    EXPECT_EQ(current_question.total_votes, 0);  // memory holds the record as stored
    // The check is shared by the whole process, so leaving it set would let it act on rewrites in
    // later tests.
    question_rewrite_check = nullptr;
    question_file_reset();
}

TEST(QuestionFlags, VisibilityWords) {
    ResultsVisibility v{};
    for (const auto each : {ResultsVisibility::always, ResultsVisibility::after_voting, ResultsVisibility::after_closing}) {
        ASSERT_TRUE(parse_results_visibility(results_visibility_name(each), &v));
        EXPECT_EQ(v, each);
    }
    // Capitals are accepted because the given word is lowered before comparing; the names
    // themselves are already lower case.
    EXPECT_TRUE(parse_results_visibility("VOTED", &v));
    EXPECT_EQ(v, ResultsVisibility::after_voting);
    // A word must match a name in length before its letters are compared, so the empty word fails
    // against lengths 6, 5 and 6, and no prefix is accepted.
    EXPECT_FALSE(parse_results_visibility("", &v));
    EXPECT_FALSE(parse_results_visibility("sometimes", &v));
}

}  // namespace
