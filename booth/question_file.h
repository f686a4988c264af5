// question.dat: the booth's questions as fixed 5,209-byte records, shared by
// every node. Records are encoded field by field (little-endian); every change
// is made under an exclusive fcntl() lock on the file, journalled so a crash
// never leaves a half-written record, and merged onto the record as it is on
// disk so that no other node's votes or responses are lost.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kQuestionRecordSize = 5209;
inline constexpr int kQuestionMaxResponses = 15;
inline constexpr int kQuestionMaxVoters = 1000;

// One question with its responses, counts and every voter's choice.
struct QuestionRecord {
    char question_text[81];
    char response_text[16][61];     // slot i holds response i (1 .. response_count)
    char summary[51];
    char author[61];
    std::int16_t vote_count[16];    // index 0 is not a response
    std::int16_t has_voted[kQuestionMaxVoters];
    std::int16_t voter_choice[kQuestionMaxVoters];  // 0 = has not voted
    std::int16_t total_votes;
    std::int16_t response_count;
    std::int16_t question_number;
    std::int16_t others_may_add;
};

// Byte offsets of the fields in a stored record.
namespace question_layout {
inline constexpr std::size_t question_text = 0;
inline constexpr std::size_t response_text = 81;
inline constexpr std::size_t response_slot = 61;
inline constexpr std::size_t summary = 1057;
inline constexpr std::size_t author = 1108;
inline constexpr std::size_t vote_count = 1169;
inline constexpr std::size_t has_voted = 1201;
inline constexpr std::size_t voter_choice = 3201;
inline constexpr std::size_t total_votes = 5201;
inline constexpr std::size_t response_count = 5203;
inline constexpr std::size_t question_number = 5205;
inline constexpr std::size_t others_may_add = 5207;
}  // namespace question_layout

// Writes the record's bytes exactly as stored in question.dat.
void encode_question(const QuestionRecord& record, std::uint8_t* out);
// Reads a stored record; damaged values are made safe (texts cut at their field,
// response_count kept to 0..15, choices outside 0..15 read as "has not voted").
void decode_question(const std::uint8_t* in, QuestionRecord& record);

// Outcome of writing a question back.
enum class QuestionWrite : std::uint8_t {
    written,   // on disk, and current_question holds the merged record
    gone,      // the question is no longer at that position: nothing written
    full,      // a response could not be added (15 already): nothing written
    failed,    // the file could not be updated (the message has been shown)
};

// Number of whole records in question.dat (0 when it is missing).
std::int16_t count_questions();
// Reads record n (1-based) into current_question.
void read_question(std::int16_t n);
// Writes current_question's changes over record n: the record is re-read under
// the lock and only what changed since read_question is applied to it.
QuestionWrite rewrite_question(std::int16_t n);
// Adds current_question at the end; returns the position it got (0 on failure)
// and stores it in current_question.question_number.
std::int16_t append_question();
// Removes record n, keeping the previous file as question.old; updates question_count.
// Nothing is removed when n no longer holds the question last read there.
void remove_question(std::int16_t n);
// The response the caller chose on current_question; 0 when not voted (or no voter number).
std::int16_t caller_choice();

// Forgets which question each position held when last read (as at program
// start); remove_question refuses a position whose question has changed since.
void forget_seen_questions();

// Deletes question.dat, question.old and the update journal (the booth's reset).
void delete_question_files();

// File names, in the door's working directory.
inline constexpr const char* kQuestionFile = "question.dat";
inline constexpr const char* kQuestionBackup = "question.old";
inline constexpr const char* kQuestionNewFile = "question.new";
inline constexpr const char* kQuestionJournal = "question.jnl";

// Where the file operations end the session on a fatal error; door_exit unless a test replaces it.
extern void (*question_file_exit)(std::uint8_t errorlevel, bool hang_up);
