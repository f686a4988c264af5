// Tests of what keeps one question's data out of another's: a read that
// failed or found another question leaves nothing a rewrite would store, an
// edit keeps a question the same one while a deletion that moves another
// question into its place does not, and a journal or a deletion's files that
// the door's user cannot keep never stop votes or take away owner and mode.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "booth/store/voter_lookup.h"
#include "door/pc/pc_files.h"
#include "tests/support/booth_data_session.h"
#include "tests/support/manual_clock.h"
#include "tests/support/pc_tables.h"

namespace {

constexpr std::size_t R = kQuestionRecordSize;

void set_text(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

// A question as the booth creates it, before append_question numbers it.
QuestionRecord new_question(const char* text, const char* author = "Sam Sysop") {
    QuestionRecord q{};
    set_text(q.question_text, sizeof q.question_text, text);
    set_text(q.summary, sizeof q.summary, text);
    set_text(q.author, sizeof q.author, author);
    set_text(q.response_text[1], 61, "Yes");
    set_text(q.response_text[2], 61, "No");
    q.response_count = 2;
    q.others_may_add = 1;
    return q;
}

// Appends the questions as callers create them.
void create_questions(std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        current_question = new_question(text);
        ASSERT_EQ(append_question(), BoothFile::ok);
    }
}

QuestionRecord record_on_disk(const BoothDataSession& s, int n) {
    QuestionRecord q{};
    const std::string data = s.dir().read("question.dat");
    if (data.size() >= static_cast<std::size_t>(n) * R)
        decode_question(reinterpret_cast<const std::uint8_t*>(data.data()) + (n - 1) * R, q);
    return q;
}

// Another node changes record n on disk.
template <typename F>
void other_node_changes(const BoothDataSession& s, int n, F change) {
    std::string data = s.dir().read("question.dat");
    QuestionRecord q{};
    decode_question(reinterpret_cast<const std::uint8_t*>(data.data()) + (n - 1) * R, q);
    change(q);
    encode_question(q, reinterpret_cast<std::uint8_t*>(data.data()) + (n - 1) * R);
    s.dir().write("question.dat", data);
}

// Another node deletes record n (the file shrinks, later records move up).
void other_node_deletes(const BoothDataSession& s, int n) {
    std::string data = s.dir().read("question.dat");
    data.erase(static_cast<std::size_t>(n - 1) * R, R);
    s.dir().write("question.dat", data);
}

void vote_in_memory(std::int16_t voter, std::int16_t choice) {
    current_question.voter_choice[voter] = choice;
    current_question.has_voted[voter] = 1;
    current_question.vote_count[choice] += 1;
    current_question.total_votes += 1;
}

// Every lock attempt finds question.dat held by another node.
int held_elsewhere(int, int, struct flock*) {
    errno = EAGAIN;
    return -1;
}

// ---------------------------------------------------------------- failed reads

TEST(FailedRead, LeavesNothingARewriteWouldStoreOverThePickedQuestion) {
    enum class Failure { locked, partial_record, beyond_the_end, moved };
    struct Case { const char* name; Failure failure; BoothFile read; };
    for (const Case c : {Case{"lock held past the wait", Failure::locked, BoothFile::locked},
                         Case{"partial record", Failure::partial_record, BoothFile::no_record},
                         Case{"record gone", Failure::beyond_the_end, BoothFile::no_record},
                         Case{"another question moved in", Failure::moved, BoothFile::moved}}) {
        BoothDataSession s;
        create_questions({"First?", "Second?"});
        voter_number = 3;
        // The topic list: question 2 is the one left in memory.
        ASSERT_EQ(read_question(1), BoothFile::ok);
        ASSERT_EQ(read_question(2), BoothFile::ok);
        BoothFile status;
        {
            ManualClock clock;
            PcSysOverride hook;
            if (c.failure == Failure::locked) pc_sys.fcntl_lock = held_elsewhere;
            if (c.failure == Failure::partial_record) {
                const std::string data = s.dir().read("question.dat");
                s.dir().write("question.dat", data.substr(0, R / 2));
            }
            if (c.failure == Failure::beyond_the_end) other_node_deletes(s, 1), other_node_deletes(s, 1);
            if (c.failure == Failure::moved) other_node_deletes(s, 1);
            status = read_listed_question(1);
        }
        EXPECT_EQ(status, c.read) << c.name;
        const std::string before = s.dir().read("question.dat");
        // Whatever is in memory now, the caller's vote for "question 1" goes nowhere.
        vote_in_memory(3, 1);
        EXPECT_EQ(rewrite_question(1), BoothFile::not_read) << c.name;
        EXPECT_EQ(s.dir().read("question.dat"), before) << c.name;
    }
}

TEST(FailedRead, ARecordReadAtAnotherPositionIsNeverWrittenHere) {
    BoothDataSession s;
    create_questions({"First?", "Second?"});
    ASSERT_EQ(read_question(2), BoothFile::ok);
    vote_in_memory(0, 1);
    EXPECT_EQ(rewrite_question(1), BoothFile::not_read);
    EXPECT_STREQ(record_on_disk(s, 1).question_text, "First?");
    EXPECT_EQ(record_on_disk(s, 1).total_votes, 0);
    // The position read is still the one that may be written.
    EXPECT_EQ(rewrite_question(2), BoothFile::ok);
    EXPECT_EQ(record_on_disk(s, 2).voter_choice[0], 1);
}

// ---------------------------------------------------------------- picked from a list

TEST(ListedRead, RefusesAPositionThatNowHoldsAnotherQuestion) {
    BoothDataSession s;
    create_questions({"First?", "Second?", "Third?"});
    for (std::int16_t i = 1; i <= 3; ++i) ASSERT_EQ(read_question(i), BoothFile::ok);  // the list
    other_node_deletes(s, 1);
    const QuestionRecord in_memory = current_question;
    EXPECT_EQ(read_listed_question(3), BoothFile::no_record);
    EXPECT_EQ(read_listed_question(2), BoothFile::moved);
    EXPECT_EQ(read_listed_question(1), BoothFile::moved);
    EXPECT_EQ(std::memcmp(&current_question, &in_memory, sizeof in_memory), 0) << "memory changed";
    // Listed again, the positions are what they hold now.
    ASSERT_EQ(read_question(1), BoothFile::ok);
    EXPECT_EQ(read_listed_question(1), BoothFile::ok);
    EXPECT_STREQ(current_question.question_text, "Second?");
}

TEST(ListedRead, AnEditOnAnotherNodeIsStillTheQuestionPicked) {
    BoothDataSession s;
    create_questions({"Frist?"});
    ASSERT_EQ(read_question(1), BoothFile::ok);
    other_node_changes(s, 1, [](QuestionRecord& q) { set_text(q.question_text, 81, "First?"); });
    EXPECT_EQ(read_listed_question(1), BoothFile::ok);
    EXPECT_STREQ(current_question.question_text, "First?");
}

// ---------------------------------------------------------------- identity

TEST(QuestionIdentity, VotesInFlightSurviveTheSysopsEdit) {
    BoothDataSession s;
    create_questions({"Wich colour?"});
    voter_number = 7;
    ASSERT_EQ(read_question(1), BoothFile::ok);
    // The sysop fixes the typo and the topic on another node while the caller reads.
    other_node_changes(s, 1, [](QuestionRecord& q) {
        set_text(q.question_text, 81, "Which colour?");
        set_text(q.summary, 51, "Colours");
    });
    vote_in_memory(7, 2);
    ASSERT_EQ(rewrite_question(1), BoothFile::ok);
    const QuestionRecord disk = record_on_disk(s, 1);
    EXPECT_EQ(disk.voter_choice[7], 2);
    EXPECT_EQ(disk.vote_count[2], 1);
    EXPECT_EQ(disk.total_votes, 1);
    EXPECT_STREQ(disk.question_text, "Which colour?");
    EXPECT_STREQ(disk.summary, "Colours");
}

TEST(QuestionIdentity, AQuestionOfTheSameNumberAndAuthorMovedInIsAnotherQuestion) {
    BoothDataSession s;
    // Question 1 is deleted and a new one created: the new one is numbered 3
    // like the old third question, by the same author.
    create_questions({"One?", "Two?", "Three?"});
    question_count = 3;
    ASSERT_EQ(remove_question(1), BoothFile::ok);
    create_questions({"Four?"});
    ASSERT_EQ(record_on_disk(s, 2).question_number, 3);
    ASSERT_EQ(record_on_disk(s, 3).question_number, 3);
    voter_number = 4;
    ASSERT_EQ(read_question(2), BoothFile::ok);  // "Three?"
    other_node_deletes(s, 1);                      // "Four?" is now at position 2
    vote_in_memory(4, 1);
    EXPECT_EQ(rewrite_question(2), BoothFile::moved);
    EXPECT_EQ(record_on_disk(s, 2).total_votes, 0);
    EXPECT_STREQ(record_on_disk(s, 2).question_text, "Four?");
}

// Writes question.dat with one record as older versions stored it (slot 0
// empty, so no creation mark) and returns its bytes.
std::string write_unmarked_question(BoothDataSession& s) {
    QuestionRecord old = new_question("Old?");
    old.question_number = 1;
    std::string bytes(R, '\0');
    encode_question(old, reinterpret_cast<std::uint8_t*>(bytes.data()));
    s.dir().write("question.dat", bytes);
    return bytes;
}

TEST(QuestionIdentity, ARecordWithoutACreationMarkGetsOneAtItsFirstRewrite) {
    BoothDataSession s;
    const std::string bytes = write_unmarked_question(s);
    ASSERT_EQ(read_question(1), BoothFile::ok);
    vote_in_memory(0, 1);
    ASSERT_EQ(rewrite_question(1), BoothFile::ok);
    EXPECT_NE(question_creation_mark(record_on_disk(s, 1)), 0u);
    // From then on an edit elsewhere keeps the next caller's vote.
    voter_number = 1;
    ASSERT_EQ(read_question(1), BoothFile::ok);
    other_node_changes(s, 1, [](QuestionRecord& q) { set_text(q.question_text, 81, "Older?"); });
    vote_in_memory(1, 2);
    EXPECT_EQ(rewrite_question(1), BoothFile::ok);
    EXPECT_EQ(record_on_disk(s, 1).total_votes, 2);
    // Until then, an unmarked record edited elsewhere is taken for another question.
    s.dir().write("question.dat", bytes);
    ASSERT_EQ(read_question(1), BoothFile::ok);
    other_node_changes(s, 1, [](QuestionRecord& q) { set_text(q.question_text, 81, "Older?"); });
    vote_in_memory(1, 2);
    EXPECT_EQ(rewrite_question(1), BoothFile::moved);
}

TEST(QuestionIdentity, TwoNodesVotingOnARecordWithoutAMarkBothCount) {
    BoothDataSession s;
    const std::string bytes = write_unmarked_question(s);
    voter_number = 2;
    ASSERT_EQ(read_question(1), BoothFile::ok);
    // Another node votes meanwhile, and its rewrite gives the record its mark.
    const pid_t child = fork();
    if (child == 0) {
        voter_number = 1;
        const bool voted = read_question(1) == BoothFile::ok && (vote_in_memory(1, 2), true) &&
                           rewrite_question(1) == BoothFile::ok;
        _exit(voted ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    ASSERT_NE(question_creation_mark(record_on_disk(s, 1)), 0u);
    // This node's vote, on the record as it read it without a mark.
    vote_in_memory(2, 1);
    EXPECT_EQ(rewrite_question(1), BoothFile::ok);
    EXPECT_EQ(record_on_disk(s, 1).total_votes, 2);
    EXPECT_EQ(record_on_disk(s, 1).voter_choice[1], 2);
}

TEST(QuestionIdentity, EveryNewQuestionGetsAMarkOfItsOwnWhateverMemoryHeld) {
    BoothDataSession s;
    create_questions({"A?"});
    // The next question is typed into the record the topic list left in memory.
    ASSERT_EQ(read_question(1), BoothFile::ok);
    set_text(current_question.question_text, 81, "B?");
    ASSERT_EQ(append_question(), BoothFile::ok);
    const QuestionRecord a = record_on_disk(s, 1), b = record_on_disk(s, 2);
    EXPECT_NE(question_creation_mark(a), 0u);
    EXPECT_NE(question_creation_mark(b), 0u);
    EXPECT_NE(question_creation_mark(a), question_creation_mark(b));
    // The slot still reads as an empty text.
    EXPECT_STREQ(a.response_text[0], "");
}

// A record pair (as on disk, as held by the caller) and whether they are one question.
TEST(QuestionIdentity, WhichRecordIsTheCallersQuestion) {
    BoothDataSession s;
    create_questions({"Charlie?", "Delta?"});
    const QuestionRecord charlie = record_on_disk(s, 1);
    QuestionRecord same_mark_other_text = record_on_disk(s, 2);
    // Delta as a release that copied the record in memory made it: Charlie's slot 0.
    std::memcpy(same_mark_other_text.response_text[0], charlie.response_text[0], 61);
    same_mark_other_text.question_number = charlie.question_number;
    QuestionRecord edited = charlie;
    set_text(edited.question_text, 81, "Charlie, edited?");
    QuestionRecord other_author = charlie;
    set_text(other_author.author, 61, "Someone Else");
    QuestionRecord other_number = charlie;
    other_number.question_number = 7;
    QuestionRecord unmarked = charlie;
    std::memset(unmarked.response_text[0], 0, 61);
    QuestionRecord unmarked_edited = edited;
    std::memset(unmarked_edited.response_text[0], 0, 61);
    struct Case {
        const char* what;
        const QuestionRecord& stored;
        bool shared;
        bool same;
    };
    const Case cases[] = {
        {"the record itself", charlie, false, true},
        {"its own mark, edited elsewhere", edited, false, true},
        {"its mark, but another record has it too, edited elsewhere", edited, true, false},
        {"its mark shared, its text unchanged", charlie, true, true},
        {"same mark, number and author, different text, mark not known shared", same_mark_other_text, false, true},
        {"same mark, number and author, different text, mark shared", same_mark_other_text, true, false},
        {"another author", other_author, false, false},
        {"another number", other_number, false, false},
        {"no mark, same text", unmarked, false, true},
        {"no mark, different text", unmarked_edited, false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(question_identity_matches(c.stored, charlie, c.shared), c.same) << c.what;
}

// A release that copied the record in memory, creation mark included, into a
// new question: after "delete, then create" Delta carries Charlie's mark,
// number and author, and a vote for Charlie must not land on Delta.
TEST(QuestionIdentity, AMarkTwoRecordsShareTellsNeitherAndTheTextDecides) {
    BoothDataSession s;
    create_questions({"Alpha?", "Charlie?"});
    voter_number = 3;
    ASSERT_EQ(read_listed_question(2), BoothFile::ok);  // Charlie, at the vote prompt
    std::string data = s.dir().read("question.dat");
    std::string charlie = data.substr(R, R);
    std::string delta = charlie;
    QuestionRecord d{};
    decode_question(reinterpret_cast<const std::uint8_t*>(delta.data()), d);
    set_text(d.question_text, 81, "Delta?");
    set_text(d.summary, 51, "Delta?");
    encode_question(d, reinterpret_cast<std::uint8_t*>(delta.data()));
    s.dir().write("question.dat", charlie + delta);  // Alpha deleted, Delta created
    vote_in_memory(3, 1);
    EXPECT_EQ(rewrite_question(2), BoothFile::moved);
    EXPECT_EQ(record_on_disk(s, 2).total_votes, 0);
    EXPECT_EQ(record_on_disk(s, 1).total_votes, 0);
    // Picking 2 from a list that showed Charlie there is refused too, and so is a deletion.
    EXPECT_EQ(read_listed_question(2), BoothFile::moved);
    question_count = 2;
    EXPECT_EQ(remove_question(2), BoothFile::moved);
    // Charlie itself, at position 1 now, is still Charlie for a caller who picks it there.
    std::vector<int> shared;
    ASSERT_EQ(question_duplicate_marks(s.dir().read("question.dat"), &shared), BoothFile::ok);
    EXPECT_EQ(shared, (std::vector<int>{1, 2}));
}

// ---------------------------------------------------------------- the journal

const char* g_refused = nullptr;  // names whose open fails with EACCES
int g_refused_errno = EACCES;
int refusing_open(const char* path, int flags, mode_t mode) {
    if (g_refused != nullptr && std::strstr(path, g_refused) != nullptr) {
        errno = g_refused_errno;
        return -1;
    }
    return pc_sys_real.open(path, flags, mode);
}

std::vector<BoothFileError> g_notices;
void note_notice(const BoothFileError& cause) { g_notices.push_back(cause); }

struct NoticeHook {
    NoticeHook() {
        g_notices.clear();
        booth_file_notice = note_notice;
    }
    ~NoticeHook() { booth_file_notice = nullptr; }
};

TEST(Journal, VotesGoOnWithoutAJournalThatCannotBeMadeAndTheCauseIsToldOnce) {
    for (const int error : {EACCES, EROFS}) {
        BoothDataSession s;
        create_questions({"First?", "Second?"});
        NoticeHook notices;
        PcSysOverride hook;
        g_refused = "question.jnl";
        g_refused_errno = error;
        pc_sys.open = refusing_open;
        for (std::int16_t voter = 0; voter < 3; ++voter) {
            voter_number = voter;
            ASSERT_EQ(read_question(2), BoothFile::ok);
            vote_in_memory(voter, 1);
            EXPECT_EQ(rewrite_question(2), BoothFile::ok) << "voter " << voter;
        }
        EXPECT_EQ(record_on_disk(s, 2).total_votes, 3);
        ASSERT_EQ(g_notices.size(), 1u);
        EXPECT_STREQ(g_notices[0].file, "question.jnl");
        EXPECT_EQ(g_notices[0].error, error);
        EXPECT_FALSE(pc_exists(s.dir().file("question.jnl")));
    }
}

TEST(Journal, AnotherUsersEmptyJournalIsReplacedByOurOwn) {
    BoothDataSession s;
    create_questions({"First?"});
    s.dir().write("question.jnl", "");
    NoticeHook notices;
    {
        // Our node may not open the other user's journal; the directory lets it go.
        PcSysOverride hook;
        g_refused = "question.jnl";
        g_refused_errno = EACCES;
        pc_sys.open = refusing_open;
        EXPECT_EQ(read_question(1), BoothFile::ok);
        EXPECT_FALSE(pc_exists(s.dir().file("question.jnl")));
    }
    vote_in_memory(0, 1);
    EXPECT_EQ(rewrite_question(1), BoothFile::ok);
    EXPECT_EQ(record_on_disk(s, 1).total_votes, 1);
    EXPECT_TRUE(pc_exists(s.dir().file("question.jnl")));
    EXPECT_TRUE(g_notices.empty());
}

int refusing_unlink(const char* path) {
    if (std::strstr(path, "question.jnl") != nullptr) {
        errno = EACCES;
        return -1;
    }
    return pc_sys_real.unlink(path);
}

// A journal left by another user's node killed mid-write: record n's new bytes.
std::string pending_journal(const BoothDataSession& s, int n, const QuestionRecord& record) {
    struct stat st {};
    EXPECT_EQ(::stat(s.dir().file("question.dat").c_str(), &st), 0);
    std::string j(32 + R + 4, '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(j.data());
    std::memcpy(b, "VOTJNL01", 8);
    store_put64(b + 8, static_cast<std::uint64_t>(st.st_dev));
    store_put64(b + 16, static_cast<std::uint64_t>(st.st_ino));
    store_put64(b + 24, static_cast<std::uint64_t>(n - 1) * R);
    encode_question(record, b + 32);
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < j.size() - 4; ++i) h = (h ^ b[i]) * 16777619u;
    store_put32(b + j.size() - 4, h);
    return j;
}

TEST(Journal, AnotherUsersPendingRecordIsFinishedAndNeverLeftToUndoLaterVotes) {
    struct Case { const char* name; bool removable; BoothFile vote; };
    for (const Case c : {Case{"directory lets it go", true, BoothFile::ok},
                         Case{"it must stay", false, BoothFile::cannot_write}}) {
        BoothDataSession s;
        create_questions({"First?"});
        QuestionRecord done = record_on_disk(s, 1);
        done.voter_choice[9] = 2;
        done.has_voted[9] = 1;
        done.vote_count[2] = 1;
        done.total_votes = 1;
        s.dir().write("question.jnl", pending_journal(s, 1, done));
        BoothFile vote;
        {
            PcSysOverride hook;
            g_refused = "question.jnl";
            g_refused_errno = EACCES;
            // Opened read-only the journal is readable; for writing it is not.
            pc_sys.open = [](const char* path, int flags, mode_t mode) -> int {
                if (std::strstr(path, "question.jnl") != nullptr && (flags & O_ACCMODE) != O_RDONLY) {
                    errno = EACCES;
                    return -1;
                }
                return pc_sys_real.open(path, flags, mode);
            };
            if (!c.removable) pc_sys.unlink = refusing_unlink;
            // The crashed node's vote is in, and reads go on.
            EXPECT_EQ(read_question(1), BoothFile::ok) << c.name;
            EXPECT_EQ(current_question.voter_choice[9], 2) << c.name;
            vote_in_memory(0, 1);
            vote = rewrite_question(1);
        }
        EXPECT_EQ(vote, c.vote) << c.name;
        const QuestionRecord disk = record_on_disk(s, 1);
        EXPECT_EQ(disk.voter_choice[9], 2) << c.name;
        EXPECT_EQ(disk.voter_choice[0], c.vote == BoothFile::ok ? 1 : 0) << c.name;
        // A node that can replay the journal finds nothing that undoes the vote.
        ASSERT_EQ(read_question(1), BoothFile::ok);
        EXPECT_EQ(current_question.voter_choice[0], c.vote == BoothFile::ok ? 1 : 0) << c.name;
        EXPECT_EQ(current_question.total_votes, c.vote == BoothFile::ok ? 2 : 1) << c.name;
    }
}

TEST(Journal, ALinkInItsPlaceIsNeverFollowed) {
    BoothDataSession s;
    create_questions({"First?"});
    const std::string target = s.dir().write("elsewhere", "keep me");
    ASSERT_EQ(::symlink(target.c_str(), s.dir().file("question.jnl").c_str()), 0);
    NoticeHook notices;
    ASSERT_EQ(read_question(1), BoothFile::ok);
    vote_in_memory(0, 1);
    EXPECT_EQ(rewrite_question(1), BoothFile::ok);
    EXPECT_EQ(s.dir().read("elsewhere"), "keep me");
    EXPECT_EQ(record_on_disk(s, 1).total_votes, 1);
    EXPECT_EQ(g_notices.size(), 1u);
}

// ---------------------------------------------------------------- modes and owners

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(FileModes, NewFilesFollowTheUmask) {
    BoothDataSession s;
    const mode_t saved = ::umask(002);
    create_questions({"First?"});
    ASSERT_EQ(read_question(1), BoothFile::ok);
    vote_in_memory(0, 1);
    ASSERT_EQ(rewrite_question(1), BoothFile::ok);
    const BoothFile voter = find_voter();
    ::umask(saved);
    ASSERT_EQ(voter, BoothFile::ok);
    for (const char* name : {"question.dat", "question.jnl", "vota.usr"})
        EXPECT_EQ(mode_of(s.dir().file(name)), 0664u) << name;
}

TEST(FileModes, ADeletionKeepsQuestionDatsOwnerGroupAndMode) {
    BoothDataSession s;
    create_questions({"First?", "Second?"});
    const std::string dat = s.dir().file("question.dat");
    ASSERT_EQ(::chmod(dat.c_str(), 0660), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(dat.c_str(), 1000, 1000), 0);
    }
    // The question.old of an earlier deletion, made by another user and not writable.
    s.dir().write("question.old", "old");
    ASSERT_EQ(::chmod(s.dir().file("question.old").c_str(), 0444), 0);
    const mode_t saved = ::umask(022);
    question_count = 2;
    const BoothFile removed = remove_question(1);
    ::umask(saved);
    ASSERT_EQ(removed, BoothFile::ok);
    for (const char* name : {"question.dat", "question.old"}) {
        struct stat st {};
        ASSERT_EQ(::stat(s.dir().file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
        if (root) {
            EXPECT_EQ(st.st_uid, 1000u) << name;
            EXPECT_EQ(st.st_gid, 1000u) << name;
        }
    }
    EXPECT_EQ(s.dir().read("question.dat").size(), R);
    EXPECT_EQ(s.dir().read("question.old").size(), 2 * R);
}

}  // namespace
