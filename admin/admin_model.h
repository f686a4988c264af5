// The sysop's tool's view of the booth's files: question.dat and vota.usr as
// bytes, every problem in them, and how each is mended. check lists what
// repair would change, so a repaired set of files checks clean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "booth/store/question_file.h"

// The booth's files as read under their locks.
struct AdminFiles {
    bool questions_present = false;
    std::string questions;  // question.dat
    bool voters_present = false;
    std::string voters;     // vota.usr
    QuestionJournal journal = QuestionJournal::none;
};

// One problem: the file it is in and what is wrong; mendable when repair can
// fix it without guessing, otherwise repair leaves it and says why.
struct AdminFinding {
    std::string file;
    std::string problem;
    std::string remedy;  // what repair does about it, or why it leaves it
    bool mendable = true;
    std::string kind = "damage";  // a short word for monitoring (check --json)
};

// The most records of question.dat the door can address.
inline constexpr std::size_t kAdminMaxQuestions = 32767;

// Mends files in memory and returns every change made (mendable findings)
// and every problem left as it is (mendable false).
std::vector<AdminFinding> admin_mend(AdminFiles& files);
// Every problem of the files, changing nothing.
std::vector<AdminFinding> admin_check(const AdminFiles& files);

// Number of whole records of each file.
std::size_t admin_question_count(const AdminFiles& files);
std::size_t admin_voter_count(const AdminFiles& files);
// For every voter number below limit, the number of questions holding a choice for it.
std::vector<int> admin_votes_per_voter(const std::string& questions, std::size_t limit);
// True when the voter record at k is a free slot (all zero).
bool admin_voter_free(const std::string& voters, std::size_t k);
