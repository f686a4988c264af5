// question.dat: the booth's questions as fixed 5,209-byte records, shared by
// every node. Records are encoded field by field (little-endian); every change
// is made under an exclusive fcntl() lock on the file, journalled so a crash
// never leaves a half-written record, and merged onto the record as it is on
// disk so that no other node's votes or responses are lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "booth/store/store_support.h"

inline constexpr std::size_t kQuestionRecordSize = 5209;
inline constexpr int kQuestionMaxResponses = 15;

// A stored response count kept within the record's slots: a damaged file can
// hold any number there.
inline constexpr int question_clamp_responses(int count) {
    return count < 0 ? 0 : (count > kQuestionMaxResponses ? kQuestionMaxResponses : count);
}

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

// A 16-bit field at offset of record r (from 0) of question.dat's bytes held
// whole, as the sysop's tool works on them; and the field's change.
std::int16_t question_get16(const std::string& questions, std::size_t r, std::size_t offset);
void question_put16(std::string& questions, std::size_t r, std::size_t offset, std::int16_t v);

// Writes the record's bytes exactly as stored in question.dat.
void encode_question(const QuestionRecord& record, std::uint8_t* out);
// Reads a stored record; damaged values are made safe (texts cut at their field,
// response_count kept to 0..15, choices outside 0..15 read as "has not voted").
void decode_question(const std::uint8_t* in, QuestionRecord& record);

// Number of questions as last counted.
extern std::int16_t question_count;
// The only question record held in memory.
extern QuestionRecord current_question;

// Counts the whole records of question.dat into *count: 0 and missing when
// there is no file, 0 and the failure when it cannot be opened.
BoothFile count_questions(std::int16_t* count);
// Reads record n (1-based) into current_question; without a whole record
// there (no_record) only the bytes that are there change it. A failed read
// leaves nothing that rewrite_question would take for question n.
BoothFile read_question(std::int16_t n);
// Reads record n as the caller picked it from a list: moved when n now holds
// another question than the one this caller last saw there (a deletion on
// another node moved it), no_record when none is there; current_question is
// then left as it was.
BoothFile read_listed_question(std::int16_t n);
// Writes current_question's changes over record n: the record is re-read under
// the lock and only what changed since read_question is applied to it. On
// success current_question holds the merged record; not_read when the last
// read was not a successful one of n; no_record or moved when the question
// read there is no longer there (an edit of its texts elsewhere keeps it the
// same question); full when an added response no longer fits
// (current_question then holds the record as stored). Nothing is written but
// on success. Where question.jnl cannot be kept the record is written without
// it (booth_file_notice is told once).
BoothFile rewrite_question(std::int16_t n);
// Adds current_question at the end with a creation mark of its own in
// response slot 0 (which tells it from any question later moved into its
// position); the position it got goes to current_question.question_number and
// *position (when given).
BoothFile append_question(std::int16_t* position = nullptr);
// The creation mark append_question gave q (bytes 44 to 59 of response slot
// 0); 0 for a record made before marks.
std::uint64_t question_creation_mark(const QuestionRecord& q);
// True when stored (as on disk) is the question shown (as read earlier):
// same number and author, and the same creation mark, or the same question
// text where either has none or mark_shared says stored's mark is also
// another record's in the file (then it tells neither).
bool question_identity_matches(const QuestionRecord& stored, const QuestionRecord& shown, bool mark_shared);
// The positions (1-based) of the records of question.dat's bytes whose
// creation mark another record carries too.
BoothFile question_duplicate_marks(const std::string& questions, std::vector<int>* positions);
// Gives a stored record's bytes a new creation mark (salt tells marks made
// in one run apart), keeping the rest of slot 0.
void question_give_fresh_mark(std::uint8_t* record, std::uint64_t salt);
// Removes record n, keeping the previous file as question.old; updates
// question_count. Nothing is removed (moved) when n no longer holds the
// question last read there. The new question.dat and question.old keep
// question.dat's owner, group and mode where the process may set them.
BoothFile remove_question(std::int16_t n);
// The response the caller chose on current_question; 0 when not voted (or no voter number).
std::int16_t caller_choice();

// Called after each successful read_question and read_listed_question of n,
// once the lock is released (a second descriptor on the file would drop it);
// null: nothing. The extensions close a question there when it is due.
extern void (*question_after_read)(std::int16_t n);

// Asked by rewrite_question, under the lock, whether the change from read to
// changed may go onto stored (the record as on disk); ok lets it, any other
// status refuses it (current_question then holds stored). Null: every change goes.
extern BoothFile (*question_rewrite_check)(const QuestionRecord& stored, const QuestionRecord& read,
                                           const QuestionRecord& changed);

// Changes record n's stored bytes in place under the lock, journalled like a
// rewrite; change gets the 5,209 bytes and returns false to leave them as they
// are. Nothing in memory changes. With expected given nothing changes (moved)
// unless n still holds that question (number, author and creation mark).
BoothFile patch_question(std::int16_t n, bool (*change)(std::uint8_t* bytes, void* context), void* context,
                         const QuestionRecord* expected = nullptr);

// Forgets what the question file keeps between operations: which question
// each position held when last read, the record last read (as at program start).
void question_file_reset();

// Deletes question.dat, question.old and the update journal (the booth's reset).
BoothFile delete_question_files();

// File names, in the door's working directory.
inline constexpr const char* kQuestionFile = "question.dat";
inline constexpr const char* kQuestionBackup = "question.old";
inline constexpr const char* kQuestionNewFile = "question.new";
inline constexpr const char* kQuestionJournal = "question.jnl";

// What a leftover update journal (question.jnl) holds.
enum class QuestionJournal : std::uint8_t {
    none,        // no journal, or an empty one
    pending,     // a whole record waiting to be written into this question.dat
    stale,       // cut short, damaged or for another question.dat: it will be cleared
    unreadable,  // it exists but cannot be opened or read
};
// Looks at the journal without changing anything; fd is question.dat, open and locked.
QuestionJournal question_journal_state(int fd);
// Replays a pending journal onto question.dat (open through fd and locked
// exclusively) or clears a stale one, as the next operation of a node would.
BoothFile question_journal_recover(PcFd& fd);
// Tells in *holds whether any question records a choice for voter number k
// (journal replayed first); the question file is locked meanwhile.
BoothFile question_voter_holds_choice(std::int16_t k, bool* holds);
