// A question's extension flags (closed, when its results are shown), kept in
// response slot 0 of its own record: a slot no reader of question.dat looks
// at and every writer keeps as it read it. A small prefix (an empty text,
// magic, version, the question's number and author, a checksum) tells flags
// from whatever else a slot holds; a slot without it means "no flags".
#pragma once

#include <cstdint>
#include <string_view>

#include "booth/store/question_file.h"

// When a question's results are shown to callers below the sysop's level.
enum class ResultsVisibility : std::uint8_t {
    always = 0,         // as the booth always did
    after_voting = 1,   // once the caller has voted on it
    after_closing = 2,  // once the question is closed
};

// A question's extension flags; the defaults are a question without flags.
struct QuestionFlags {
    bool closed = false;
    ResultsVisibility visibility = ResultsVisibility::always;
    std::int64_t close_at = 0;           // calendar second it closes at; 0: none
    std::int16_t close_after_votes = 0;  // closes once it holds this many votes; 0: none
};

// Why a question is closed now, when it is.
enum class ClosedBy : std::uint8_t { open, hand, time, votes };
// Whether q is closed at calendar second now: closed by hand, or its closing
// time or vote count reached (closed from then on even before it is stored).
ClosedBy question_closed_by(const QuestionRecord& q, std::int64_t now);
inline bool question_closed_now(const QuestionRecord& q, std::int64_t now) {
    return question_closed_by(q, now) != ClosedBy::open;
}

// The flags held in q's slot 0; the defaults when the slot holds none for q.
QuestionFlags question_flags_of(const QuestionRecord& q);
// True when q's slot 0 starts as flags do but cannot be read as flags (an
// unknown version, a wrong checksum, an unknown visibility): damaged or
// written by a later booth. Flags of another question (a slot inherited by a
// new question) are not damaged: they are simply not q's.
bool question_flags_damaged(const QuestionRecord& q);
// Clears whatever flags q's slot 0 holds, keeping the rest of the slot.
void question_flags_clear(QuestionRecord& q);
// Writes flags into q's slot 0 (bound to q's number and author).
void question_flags_put(QuestionRecord& q, const QuestionFlags& flags);

// Reads question n's flags from question.dat under the lock.
BoothFile question_read_flags(std::int16_t n, QuestionFlags* out);
// Closes (true) or reopens question n in question.dat under the lock. With
// expected given, nothing changes (moved) unless n still holds that question
// (same number, author and creation mark), as after another node's deletion it may not.
BoothFile question_set_closed(std::int16_t n, bool closed, const QuestionRecord* expected = nullptr);
// Sets when question n closes by itself (a calendar second, a vote count; 0
// for none), in question.dat under the lock; expected as for question_set_closed.
BoothFile question_set_closing(std::int16_t n, std::int64_t close_at, std::int16_t close_after_votes,
                               const QuestionRecord* expected = nullptr);
// Closes question n under the lock when its time or count is reached at now;
// *closed (when given) tells whether this call closed it. expected as for question_set_closed.
BoothFile question_close_if_due(std::int16_t n, std::int64_t now, const QuestionRecord* expected, ClosedBy* closed);
// Sets when question n's results are shown, in question.dat under the lock;
// expected as for question_set_closed.
BoothFile question_set_visibility(std::int16_t n, ResultsVisibility visibility,
                                  const QuestionRecord* expected = nullptr);

// The visibility's word ("always", "voted", "closed"), and back; false for an unknown word.
const char* results_visibility_name(ResultsVisibility visibility);
bool parse_results_visibility(std::string_view word, ResultsVisibility* out);
