// Question flags in response slot 0. Layout of the slot (61 bytes):
//   0      0 (the slot reads as an empty text)
//   1..4   "VXFL"
//   5      version, 1
//   6      bits: 0 closed
//   7      results visibility
//   8..9   the record's question_number, little-endian
//   10..13 FNV-1a of the record's author text
//   14..17 FNV-1a of bytes 0..13
//   18..25 the calendar second it closes at, signed, little-endian; 0 none
//   26..27 the vote count it closes at; 0 none
//   28..31 FNV-1a of bytes 18..27 (a release that knows only bytes 0..17
//          reads the flags as before and leaves the closing alone)
//   32..43 zero
//   44..59 the question's creation mark (question_file.h), kept as it is
//   60     zero
// The number and author bind the flags to their question: a new question
// built over a record in memory (by this booth or another) inherits its slot
// 0 bytes, and must not inherit its flags with them.
#include "booth/store/question_flags.h"

#include <cctype>
#include <cstring>

namespace {

constexpr std::size_t kSlot = question_layout::response_slot;
constexpr char kMagic[4] = {'V', 'X', 'F', 'L'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kClosedBit = 0x01;
constexpr std::size_t kChecked = 14;
constexpr std::size_t kCloseAt = 18;
constexpr std::size_t kCloseVotes = 26;
constexpr std::size_t kCloseSum = 28;
constexpr std::size_t kMarkAt = 44;  // the creation mark's bytes in the slot
constexpr std::size_t kMarkSize = 16;

// FNV-1a over a byte range.
std::uint32_t fnv(const std::uint8_t* p, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// The hash of the author text up to its terminator.
std::uint32_t author_hash(const QuestionRecord& q) {
    return fnv(reinterpret_cast<const std::uint8_t*>(q.author), strnlen(q.author, sizeof q.author));
}

// One change of a question's flags, applied by patch_question.
struct FlagChange {
    bool set_closed = false;
    bool closed = false;
    bool set_visibility = false;
    ResultsVisibility visibility = ResultsVisibility::always;
    bool set_closing = false;
    std::int64_t close_at = 0;
    std::int16_t close_after_votes = 0;
    bool close_if_due = false;  // close when due at now
    std::int64_t now = 0;
    ClosedBy closed_by = ClosedBy::open;
    const QuestionRecord* expected = nullptr;
    QuestionFlags seen{};
};

// Applies a FlagChange to a stored record's bytes; false when nothing changes.
bool change_flags(std::uint8_t* bytes, void* context) {
    auto& change = *static_cast<FlagChange*>(context);
    QuestionRecord q;
    decode_question(bytes, q);
    QuestionFlags flags = question_flags_of(q);
    change.seen = flags;
    if (change.set_closed) flags.closed = change.closed;
    if (change.set_visibility) flags.visibility = change.visibility;
    if (change.set_closing) {
        flags.close_at = change.close_at;
        flags.close_after_votes = change.close_after_votes;
    }
    if (change.close_if_due && !flags.closed) {
        change.closed_by = question_closed_by(q, change.now);
        if (change.closed_by != ClosedBy::open) flags.closed = true;
    }
    const QuestionFlags& was = change.seen;
    if (flags.closed == was.closed && flags.visibility == was.visibility && flags.close_at == was.close_at &&
        flags.close_after_votes == was.close_after_votes)
        return false;
    question_flags_put(q, flags);
    std::memcpy(bytes + question_layout::response_text, q.response_text[0], kSlot);
    return true;
}

// Applies a change to question n under the lock.
BoothFile apply(std::int16_t n, FlagChange& change) {
    return patch_question(n, change_flags, &change, change.expected);
}

}  // namespace

// Only a slot with a whole, undamaged prefix for this very question holds flags.
QuestionFlags question_flags_of(const QuestionRecord& q) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(q.response_text[0]);
    QuestionFlags flags;
    if (s[0] != 0 || std::memcmp(s + 1, kMagic, sizeof kMagic) != 0 || s[5] != kVersion) return flags;
    if (store_get32(s + kChecked) != fnv(s, kChecked)) return flags;
    if (store_get16(s + 8) != q.question_number || store_get32(s + 10) != author_hash(q)) return flags;
    flags.closed = (s[6] & kClosedBit) != 0;
    // Closing data of its own checksum: zeros (a release that wrote none) read as none.
    if (store_get32(s + kCloseSum) == fnv(s + kCloseAt, kCloseSum - kCloseAt)) {
        flags.close_at = static_cast<std::int64_t>(store_get64(s + kCloseAt));
        flags.close_after_votes = store_get16(s + kCloseVotes);
        if (flags.close_after_votes < 0) flags.close_after_votes = 0;
    }
    // A visibility this booth does not know shows the results, as the booth always did.
    if (s[7] <= static_cast<std::uint8_t>(ResultsVisibility::after_closing))
        flags.visibility = static_cast<ResultsVisibility>(s[7]);
    return flags;
}

bool question_flags_damaged(const QuestionRecord& q) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(q.response_text[0]);
    if (s[0] != 0 || std::memcmp(s + 1, kMagic, sizeof kMagic) != 0) return false;
    return s[5] != kVersion || store_get32(s + kChecked) != fnv(s, kChecked) ||
           s[7] > static_cast<std::uint8_t>(ResultsVisibility::after_closing);
}

void question_flags_clear(QuestionRecord& q) {
    std::memset(q.response_text[0], 0, kChecked + 4);
}

// A question without flags gets a slot of zeros, so that it reads as before.
void question_flags_put(QuestionRecord& q, const QuestionFlags& flags) {
    std::uint8_t s[kSlot] = {};
    if (flags.closed || flags.visibility != ResultsVisibility::always || flags.close_at != 0 ||
        flags.close_after_votes > 0) {
        std::memcpy(s + 1, kMagic, sizeof kMagic);
        s[5] = kVersion;
        s[6] = flags.closed ? kClosedBit : 0;
        s[7] = static_cast<std::uint8_t>(flags.visibility);
        store_put16(s + 8, q.question_number);
        store_put32(s + 10, author_hash(q));
        store_put32(s + kChecked, fnv(s, kChecked));
        if (flags.close_at != 0 || flags.close_after_votes > 0) {
            store_put64(s + kCloseAt, static_cast<std::uint64_t>(flags.close_at));
            store_put16(s + kCloseVotes, flags.close_after_votes);
            store_put32(s + kCloseSum, fnv(s + kCloseAt, kCloseSum - kCloseAt));
        }
    }
    // The creation mark shares the slot and is not the flags' to change.
    std::memcpy(s + kMarkAt, q.response_text[0] + kMarkAt, kMarkSize);
    std::memcpy(q.response_text[0], s, kSlot);
}

// A change that changes nothing: the record is only read.
BoothFile question_read_flags(std::int16_t n, QuestionFlags* out) {
    FlagChange change;
    const BoothFile status = apply(n, change);
    *out = change.seen;
    return status;
}

// Only the closed bit changes.
BoothFile question_set_closed(std::int16_t n, bool closed, const QuestionRecord* expected) {
    FlagChange change;
    change.expected = expected;
    change.set_closed = true;
    change.closed = closed;
    return apply(n, change);
}

// Closed by hand counts first; a time reached before a count.
ClosedBy question_closed_by(const QuestionRecord& q, std::int64_t now) {
    const QuestionFlags flags = question_flags_of(q);
    if (flags.closed) return ClosedBy::hand;
    if (flags.close_at != 0 && now >= flags.close_at) return ClosedBy::time;
    if (flags.close_after_votes > 0 && q.total_votes >= flags.close_after_votes) return ClosedBy::votes;
    return ClosedBy::open;
}

// Only the closing time and count change.
BoothFile question_set_closing(std::int16_t n, std::int64_t close_at, std::int16_t close_after_votes,
                               const QuestionRecord* expected) {
    FlagChange change;
    change.expected = expected;
    change.set_closing = true;
    change.close_at = close_at;
    change.close_after_votes = close_after_votes < 0 ? std::int16_t{0} : close_after_votes;
    return apply(n, change);
}

// The closed bit goes on only when the stored record is due.
BoothFile question_close_if_due(std::int16_t n, std::int64_t now, const QuestionRecord* expected, ClosedBy* closed) {
    FlagChange change;
    change.expected = expected;
    change.close_if_due = true;
    change.now = now;
    const BoothFile status = apply(n, change);
    if (closed != nullptr) *closed = status == BoothFile::ok ? change.closed_by : ClosedBy::open;
    return status;
}

// Only the visibility changes.
BoothFile question_set_visibility(std::int16_t n, ResultsVisibility visibility, const QuestionRecord* expected) {
    FlagChange change;
    change.expected = expected;
    change.set_visibility = true;
    change.visibility = visibility;
    return apply(n, change);
}

// The words of votaria-admin's "visibility N MODE" and of the editor line.
const char* results_visibility_name(ResultsVisibility visibility) {
    switch (visibility) {
    case ResultsVisibility::after_voting: return "voted";
    case ResultsVisibility::after_closing: return "closed";
    case ResultsVisibility::always: break;
    }
    return "always";
}

// Compared without regard to case.
bool parse_results_visibility(std::string_view word, ResultsVisibility* out) {
    for (const auto v : {ResultsVisibility::always, ResultsVisibility::after_voting, ResultsVisibility::after_closing}) {
        const char* name = results_visibility_name(v);
        if (word.size() != std::strlen(name)) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(word[i])) == name[i];
        if (same) {
            *out = v;
            return true;
        }
    }
    return false;
}
