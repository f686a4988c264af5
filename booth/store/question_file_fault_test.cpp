// Disk faults at every step of the booth's file updates: for each operation
// (a vote, an added question, a deletion, a new voter) and each way a disk
// fails, the Nth system call of that kind is failed for every N the operation
// makes. Afterwards the files must hold the state from before or from after
// the operation, never a torn or shifted record; a reported success must be
// on disk; and a change that did not reach the disk must have been reported
// as a failure, with the file and the system's error behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "booth/store/voter_lookup.h"
#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "tests/support/booth_data_session.h"
#include "tests/support/hardening_faults.h"

namespace {

constexpr std::size_t R = kQuestionRecordSize;

void set_text(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

QuestionRecord question(std::int16_t number, const char* text) {
    QuestionRecord q{};
    set_text(q.question_text, sizeof q.question_text, text);
    set_text(q.summary, sizeof q.summary, text);
    set_text(q.author, sizeof q.author, "Author");
    set_text(q.response_text[1], sizeof q.response_text[1], "Yes");
    set_text(q.response_text[2], sizeof q.response_text[2], "No");
    q.response_count = 2;
    q.question_number = number;
    q.others_may_add = 1;
    q.voter_choice[0] = 1;
    q.has_voted[0] = 1;
    q.vote_count[1] = 1;
    q.total_votes = 1;
    return q;
}

std::string encoded(const QuestionRecord& q) {
    std::string bytes(R, '\0');
    encode_question(q, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

std::string voter(const char* name) {
    std::string bytes(kVoterRecordSize, '\0');
    std::memcpy(bytes.data(), name, std::strlen(name));
    return bytes;
}

// The files an operation may change, as the next session would find them.
struct Files {
    std::string questions;
    std::string voters;
    bool operator==(const Files&) const = default;
};

// One booth operation: the files it starts from and the call.
struct Operation {
    const char* name;
    std::function<void(BoothDataSession&)> setup;
    std::function<BoothFile()> run;
};

void two_questions(BoothDataSession& s) {
    s.dir().write("question.dat", encoded(question(1, "First")) + encoded(question(2, "Second")));
    s.dir().write("vota.usr", voter("Alice") + voter("Bob"));
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops = {
        {"Vote", two_questions,
         [] {
             voter_number = 1;
             read_question(2);
             current_question.voter_choice[1] = 2;
             current_question.has_voted[1] = 1;
             current_question.vote_count[2]++;
             current_question.total_votes++;
             return rewrite_question(2);
         }},
        {"AppendQuestion", two_questions,
         [] {
             current_question = question(0, "Third");
             std::int16_t position = 0;
             const BoothFile status = append_question(&position);
             return status == BoothFile::ok && position != 3 ? BoothFile::cannot_write : status;
         }},
        {"RemoveQuestion", two_questions,
         [] {
             question_count = 2;
             const BoothFile status = remove_question(1);
             return status == BoothFile::ok && question_count != 1 ? BoothFile::cannot_write : status;
         }},
        {"NewVoter", two_questions,
         [] {
             set_text(door_control.user_name, sizeof door_control.user_name, "Carol");
             const BoothFile status = find_voter();
             return status == BoothFile::ok && voter_number != 2 ? BoothFile::cannot_write : status;
         }},
    };
    return ops;
}

// question.dat with response slot 0 blanked: the creation mark written there
// differs from run to run.
std::string without_marks(std::string questions) {
    for (std::size_t at = 0; at + R <= questions.size(); at += R) std::memset(&questions[at + 81], 0, 61);
    return questions;
}

// Reads the files as the next session does: opening question.dat replays a pending update.
Files settled_files(BoothDataSession& s) {
    read_question(1);
    return Files{without_marks(s.dir().read("question.dat")), s.dir().read("vota.usr")};
}

struct FaultCase {
    std::size_t operation;
    FaultKind kind;
};

std::string case_name(const ::testing::TestParamInfo<FaultCase>& info) {
    return std::string(operations()[info.param.operation].name) + "_" + fault_kind_name(info.param.kind);
}

class BoothFileFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BoothFileFaults, EveryFailedCallLeavesTheOldOrTheNewStateAndIsReported) {
    const Operation& op = operations()[GetParam().operation];
    const FaultKind kind = GetParam().kind;

    // A clean run: the state after the operation, and how many calls of the kind it makes.
    Files before, after;
    int calls = 0;
    {
        BoothDataSession s;
        op.setup(s);
        before = Files{without_marks(s.dir().read("question.dat")), s.dir().read("vota.usr")};
        SyscallFaults count_only(kind, 0);
        ASSERT_EQ(op.run(), BoothFile::ok);
        calls = count_only.calls();
        after = settled_files(s);
    }
    ASSERT_NE(before, after);
    RecordProperty("calls", calls);
    if (kind == FaultKind::rename_error && std::string(op.name) == "RemoveQuestion") {
        EXPECT_GE(calls, 1) << "the deletion replaces question.dat by a rename";
    }

    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(std::string(fault_kind_name(kind)) + " at call " + std::to_string(n) + " of " +
                     std::to_string(calls));
        BoothDataSession s;
        op.setup(s);
        booth_file_error = BoothFileError{BoothFile::ok, "", 0};
        BoothFile status = BoothFile::ok;
        {
            SyscallFaults fault(kind, n);
            status = op.run();
            EXPECT_TRUE(fault.fired());
        }
        const bool reported_ok = status == BoothFile::ok;
        const BoothFileError error = booth_file_error;
        const Files now = settled_files(s);

        EXPECT_EQ(now.questions.size() % R, 0u) << "a torn record in question.dat";
        EXPECT_EQ(now.voters.size() % kVoterRecordSize, 0u) << "a torn record in vota.usr";
        EXPECT_TRUE(now == before || now == after) << "neither the old nor the new files";
        if (reported_ok) {
            EXPECT_EQ(now, after) << "success was reported but the change is not on disk";
        }
        if (now == before) {
            EXPECT_FALSE(reported_ok) << "the change was lost without a word";
        }
        if (!reported_ok) {
            EXPECT_EQ(error.status, status);
            EXPECT_NE(error.error, 0) << "no system error behind " << error.file;
        }
        if (std::string(op.name) == "NewVoter" && !reported_ok) {
            EXPECT_EQ(voter_number, kNoVoter);
        }
        EXPECT_FALSE(pc_exists(s.dir().file("question.new"))) << "a half-made question.new was left behind";
    }
}

std::vector<FaultCase> all_cases() {
    std::vector<FaultCase> cases;
    for (std::size_t op = 0; op < operations().size(); ++op) {
        for (FaultKind kind : {FaultKind::write_error, FaultKind::short_write, FaultKind::disk_full,
                               FaultKind::fsync_error, FaultKind::rename_error}) {
            cases.push_back({op, kind});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, BoothFileFaults, ::testing::ValuesIn(all_cases()), case_name);

// save_voter rewrites the caller's record in place; a failed write is reported.
TEST(VoterSaveFaults, FailedRewriteIsReported) {
    for (FaultKind kind : {FaultKind::write_error, FaultKind::disk_full, FaultKind::fsync_error}) {
        SCOPED_TRACE(fault_kind_name(kind));
        BoothDataSession s;
        two_questions(s);
        set_text(door_control.user_name, sizeof door_control.user_name, "Bob");
        ASSERT_EQ(find_voter(), BoothFile::ok);
        {
            SyscallFaults fault(kind, 1);
            EXPECT_EQ(save_voter(), BoothFile::cannot_write);
            EXPECT_TRUE(fault.fired());
        }
        EXPECT_EQ(s.dir().read("vota.usr").size(), 2 * kVoterRecordSize);
    }
}

}  // namespace
