// A network share's handle going stale under the store (another machine
// replaced the file): the open, the lock, the fresh look at the file or the
// read fails once with ESTALE (or the name vanishes for a moment), and the
// vote, the new voter and the count still land without a word to the caller.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "booth/store/voter_lookup.h"
#include "door/ground/door_control.h"
#include "tests/support/booth_data_session.h"
#include "tests/support/pc_tables.h"

namespace {

enum class Call { open, lock, fresh_look, read };

struct StaleCase {
    const char* name;
    Call call;
    int error;
};

// The one failure still to give, and which call gives it.
Call failing_call = Call::open;
int failing_error = 0;
bool failure_due = false;
const char* failing_name = "";

// True (once) when this call is the one to fail.
bool fail_now(Call call) {
    if (!failure_due || failing_call != call) return false;
    failure_due = false;
    errno = failing_error;
    return true;
}

int stale_open(const char* path, int flags, mode_t mode) {
    const std::string p(path);
    if (p.size() >= std::strlen(failing_name) && p.compare(p.size() - std::strlen(failing_name), std::string::npos,
                                                           failing_name) == 0 && fail_now(Call::open))
        return -1;
    return pc_sys_real.open(path, flags, mode);
}

int stale_lock(int fd, int cmd, struct flock* lock) {
    if (lock->l_type != F_UNLCK && fail_now(Call::lock)) return -1;
    return pc_sys_real.fcntl_lock(fd, cmd, lock);
}

int stale_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
    if ((flags & AT_EMPTY_PATH) && fail_now(Call::fresh_look)) return -1;
    return pc_sys_real.statx(dirfd, path, flags, mask, out);
}

ssize_t stale_pread(int fd, void* buf, size_t n, off_t at) {
    if (fail_now(Call::read)) return -1;
    return pc_sys_real.pread(fd, buf, n, at);
}

// Arms one failure of the call for files named name and routes the table through it.
void arm(PcSysOverride&, const StaleCase& c, const char* name) {
    failing_call = c.call;
    failing_error = c.error;
    failing_name = name;
    failure_due = true;
    pc_sys.open = stale_open;
    pc_sys.fcntl_lock = stale_lock;
    pc_sys.statx = stale_statx;
    pc_sys.pread = stale_pread;
}

std::string record(std::int16_t number, const char* text) {
    QuestionRecord q{};
    std::strncpy(q.question_text, text, sizeof q.question_text - 1);
    std::strncpy(q.summary, text, sizeof q.summary - 1);
    std::strncpy(q.response_text[1], "Yes", 60);
    std::strncpy(q.response_text[2], "No", 60);
    q.response_count = 2;
    q.question_number = number;
    std::string bytes(kQuestionRecordSize, '\0');
    encode_question(q, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

std::string voter(const char* name) {
    std::string bytes(kVoterRecordSize, '\0');
    std::memcpy(bytes.data(), name, std::strlen(name));
    return bytes;
}

class StaleHandle : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleHandle, TheVoteLands) {
    BoothDataSession s;
    s.dir().write("question.dat", record(1, "First") + record(2, "Second"));
    s.dir().write("vota.usr", voter("Alice") + voter("Bob"));
    voter_number = 1;
    std::strcpy(current_voter.name, "Bob");
    ASSERT_EQ(read_question(2), BoothFile::ok);
    current_question.voter_choice[1] = 2;
    current_question.has_voted[1] = 1;
    current_question.vote_count[2]++;
    current_question.total_votes++;
    {
        PcSysOverride restore;
        arm(restore, GetParam(), "question.dat");
        EXPECT_EQ(rewrite_question(2), BoothFile::ok) << booth_file_error.file << ": " << booth_file_error.error;
        EXPECT_FALSE(failure_due) << "the failure was never given";
    }
    QuestionRecord stored{};
    decode_question(reinterpret_cast<const std::uint8_t*>(s.dir().read("question.dat").data()) + kQuestionRecordSize,
                    stored);
    EXPECT_EQ(stored.total_votes, 1);
    EXPECT_EQ(stored.vote_count[2], 1);
    EXPECT_EQ(stored.voter_choice[1], 2);
}

TEST_P(StaleHandle, ANewCallerGetsANumberOfTheirOwn) {
    BoothDataSession s;
    s.dir().write("question.dat", record(1, "First"));
    s.dir().write("vota.usr", voter("Alice") + voter("Bob"));
    std::strcpy(door_control.user_name, "Carol");
    {
        PcSysOverride restore;
        arm(restore, GetParam(), "vota.usr");
        EXPECT_EQ(find_voter(), BoothFile::ok) << booth_file_error.file << ": " << booth_file_error.error;
    }
    EXPECT_EQ(voter_number, 2);
    EXPECT_EQ(s.dir().read("vota.usr"), voter("Alice") + voter("Bob") + voter("Carol"));
}

const StaleCase kCases[] = {
    {"OpenStale", Call::open, ESTALE},
    {"OpenVanished", Call::open, ENOENT},
    {"LockStale", Call::lock, ESTALE},
    {"FreshLookStale", Call::fresh_look, ESTALE},
    {"ReadStale", Call::read, ESTALE},
};

INSTANTIATE_TEST_SUITE_P(OnceEach, StaleHandle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

// Counting for the lists goes without a lock but through the same fresh look.
TEST(StaleHandleCount, TheCountIsTakenAgain) {
    BoothDataSession s;
    s.dir().write("question.dat", record(1, "First") + record(2, "Second"));
    PcSysOverride restore;
    arm(restore, StaleCase{"", Call::fresh_look, ESTALE}, "question.dat");
    std::int16_t count = 0;
    EXPECT_EQ(count_questions(&count), BoothFile::ok);
    EXPECT_EQ(count, 2);
}

}  // namespace
