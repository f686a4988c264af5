// Finding and mending the problems of question.dat and vota.usr on their bytes.
#include "admin/admin_model.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "booth/store/question_flags.h"
#include "booth/store/store_support.h"
#include "booth/store/voter_file.h"

namespace {

namespace L = question_layout;
// Records lie back to back from byte 0 with no header, so record r starts at r times this size.
constexpr std::size_t kQ = kQuestionRecordSize;
constexpr std::size_t kV = kVoterRecordSize;

// Gives a text field an end and replaces its control bytes; what was done, or "".
std::string mend_text(char* field, std::size_t size) {
    std::string what;
    // The end comes first, since the loop below and later readers of the field stop at it. A field
    // without one loses its last byte: 51 letters in a 51-byte topic become 50 and a terminator.
    if (std::memchr(field, '\0', size) == nullptr) {
        field[size - 1] = '\0';
        what = "cut at its field";
    }
    int controls = 0;
    for (std::size_t i = 0; i < size && field[i] != '\0'; ++i) {
        // The cast matters where char is signed: bytes from 128 up would be negative there, pass
        // as below 32 and turn accented letters into '?'.
        const auto b = static_cast<unsigned char>(field[i]);
        if (b < 32 || b == 127) {
            field[i] = '?';
            ++controls;
        }
    }
    if (controls > 0) {
        // Both kinds of damage can meet in one field, giving for example "cut at its field, 2
        // control byte(s) replaced".
        if (!what.empty()) what += ", ";
        what += std::to_string(controls) + " control byte(s) replaced";
    }
    return what;
}

// The first bytes of a text field as safe text, for naming what is dropped.
std::string shown(const char* p, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && p[i] != '\0'; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        out += (b < 32 || b >= 127 || b == '"') ? '?' : p[i];
    }
    return "\"" + out + "\"";
}

// A cut last record of question.dat is kept when all its texts are there: its
// counts are recomputed from the choices that are (the rest read as not voted).
void salvage_question_tail(AdminFiles& f, std::vector<AdminFinding>& out) {
    std::string& q = f.questions;
    const std::size_t whole = q.size() / kQ, tail = q.size() % kQ;
    if (tail == 0) return;
    const char* rec = q.data() + whole * kQ;
    const std::string at = "question " + std::to_string(whole + 1) + ": ";
    if (tail >= L::vote_count && std::memchr(rec, '\0', 81) != nullptr) {
        std::string kept(rec, tail);
        kept.resize(kQ, '\0');
        if (tail < L::response_count + 2) {
            // The count is past the cut: the responses with a text are the ones asked.
            int count = 0;
            while (count < kQuestionMaxResponses &&
                   kept[L::response_text + L::response_slot * static_cast<std::size_t>(count + 1)] != '\0')
                ++count;
            store_put16(reinterpret_cast<std::uint8_t*>(kept.data()) + L::response_count,
                        static_cast<std::int16_t>(count));
        }
        const std::size_t lost =
            tail >= L::total_votes ? 0 : (L::total_votes - std::max(tail, L::voter_choice) + 1) / 2;
        q.resize(whole * kQ);
        q += kept;
        out.push_back({kQuestionFile, at + "record cut to " + std::to_string(tail) + " bytes, its texts whole",
                       "kept, its counts recomputed" +
                           (lost > 0 ? " (" + std::to_string(lost) + " voter slot(s) past the cut read as not voted)"
                                     : std::string()),
                       true, "torn-tail"});
        return;
    }
    out.push_back({kQuestionFile, "torn tail of " + std::to_string(tail) + " bytes after record " +
                                      std::to_string(whole) + " (" + shown(rec, std::min<std::size_t>(tail, 80)) + ")",
                   "dropped: its texts are not whole", true, "torn-tail"});
    q.resize(whole * kQ);
}

// A cut last record of vota.usr is kept when its name is whole (it ends inside the cut).
void salvage_voter_tail(AdminFiles& f, std::vector<AdminFinding>& out) {
    std::string& u = f.voters;
    const std::size_t whole = u.size() / kV, tail = u.size() % kV;
    if (tail == 0) return;
    const char* rec = u.data() + whole * kV;
    const std::string at = "voter " + std::to_string(whole) + ": ";
    if (rec[0] != '\0' && std::memchr(rec, '\0', tail) != nullptr) {
        u.resize((whole + 1) * kV, '\0');
        out.push_back({kVoterFile, at + "record cut to " + std::to_string(tail) + " bytes, its name whole",
                       "kept, with its votes", true, "torn-tail"});
        return;
    }
    out.push_back({kVoterFile, "torn tail of " + std::to_string(tail) + " bytes after record " + std::to_string(whole) +
                                   " (" + shown(rec, tail) + ")",
                   "dropped: the name is not whole", true, "torn-tail"});
    u.resize(whole * kV);
}

// One record of question.dat being mended: where it is, how its findings
// begin, and where they go.
struct RecordMend {
    std::string& q;
    std::size_t r;
    std::string at;  // "question N: "
    std::vector<AdminFinding>& out;

    // The record's 16-bit field at offset, and its change.
    int get(std::size_t offset) const { return question_get16(q, r, offset); }
    void put(std::size_t offset, int v) const { question_put16(q, r, offset, static_cast<std::int16_t>(v)); }
    // Notes a finding about this record.
    void found(const std::string& problem, const std::string& remedy, bool mendable = true,
               const char* kind = "damage") const {
        out.push_back({kQuestionFile, at + problem, remedy, mendable, kind});
    }
};

// Keeps the response count within the record's slots; the count then stored.
int mend_response_count(const RecordMend& m) {
    const int stored_count = m.get(L::response_count);
    const int count = question_clamp_responses(stored_count);
    if (count != stored_count) {
        m.found("response count " + std::to_string(stored_count) + " out of range", "set to " + std::to_string(count));
        m.put(L::response_count, count);
    }
    return count;
}

// Gives every text of the record (the first count responses) an end and no control bytes.
void mend_texts(const RecordMend& m, int count) {
    struct Text {
        std::string name;
        std::size_t offset, size;
    };
    std::vector<Text> texts = {{"question text", L::question_text, 81},
                               {"topic", L::summary, 51},
                               {"author", L::author, 61}};
    for (int i = 1; i <= count; ++i)
        texts.push_back({"response " + std::to_string(i), L::response_text + L::response_slot * i, 61});
    for (const Text& t : texts) {
        const std::string what = mend_text(m.q.data() + m.r * kQ + t.offset, t.size);
        if (!what.empty()) m.found(t.name + " is damaged", what);
    }
}

// Clears extension flags that cannot be read and an 'others may add' flag out of range.
void mend_flags(const RecordMend& m) {
    QuestionRecord record;
    decode_question(reinterpret_cast<const std::uint8_t*>(m.q.data()) + m.r * kQ, record);
    if (question_flags_damaged(record)) {
        // Unreadable flags already count as none: clearing them changes nothing a caller sees.
        std::memset(m.q.data() + m.r * kQ + L::response_text, 0, 18);
        m.found("extension flags cannot be read (damaged, or from a later version)",
                "cleared: the question is open and its results always shown");
    }
    const int may_add = m.get(L::others_may_add);
    if (may_add != 0 && may_add != 1) {
        m.found("'others may add' flag " + std::to_string(may_add) + " out of range", "set to 0");
        m.put(L::others_may_add, 0);
    }
}

// Clears the choices no voter can hold and sets the voted flags out of range
// from the choices; tally[i] receives the choices of response i that stay.
void mend_choices(const RecordMend& m, const AdminFiles& f, int count, int (&tally)[16]) {
    const std::size_t voter_records = std::min<std::size_t>(f.voters.size() / kV, kQuestionMaxVoters);
    int outside = 0, orphans = 0, flags = 0, unowned = 0, freed = 0;
    for (int v = 0; v < kQuestionMaxVoters; ++v) {
        int c = m.get(L::voter_choice + 2 * v);
        if (c < 0 || c > count) {
            ++outside;
            c = 0;
        } else if (c != 0 && f.voters_present && static_cast<std::size_t>(v) >= voter_records) {
            // Nobody has this number yet: the next new caller would inherit the vote.
            ++orphans;
            c = 0;
        } else if (c != 0 && !f.voters_present) {
            ++unowned;
        } else if (c != 0 && admin_voter_free(f.voters, static_cast<std::size_t>(v))) {
            // The slot is free: the door gives it to nobody while a choice is under it.
            ++freed;
            c = 0;
        }
        m.put(L::voter_choice + 2 * v, c);
        const int h = m.get(L::has_voted + 2 * v);
        if (h != 0 && h != 1) {
            ++flags;
            m.put(L::has_voted + 2 * v, c != 0);
        }
        if (c != 0) ++tally[c];
    }
    if (outside > 0) m.found(std::to_string(outside) + " choice(s) outside the question's responses", "cleared");
    if (orphans > 0)
        m.found(std::to_string(orphans) + " choice(s) of voter numbers without a voter record",
                "cleared, so no new caller inherits them");
    if (freed > 0)
        m.found(std::to_string(freed) + " choice(s) held under free voter slots",
                "cleared, so the slots can be given to new callers", true, "free-slot-votes");
    if (unowned > 0)
        m.found(std::to_string(unowned) + " choice(s) recorded but vota.usr is missing",
                "left as they are: restore vota.usr first", false);
    if (flags > 0) m.found(std::to_string(flags) + " voted flag(s) out of range", "set from the choices");
}

// Sets each response's count and the total to what the voters' choices (tally) say.
void mend_counts(const RecordMend& m, int count, const int (&tally)[16]) {
    int total = 0;
    for (int i = 1; i <= count; ++i) {
        total += tally[i];
        const int stored = m.get(L::vote_count + 2 * i);
        if (stored != tally[i]) {
            m.found("response " + std::to_string(i) + " count " + std::to_string(stored) +
                        " disagrees with the voters' choices",
                    "set to " + std::to_string(tally[i]));
            m.put(L::vote_count + 2 * i, tally[i]);
        }
    }
    const int stored_total = m.get(L::total_votes);
    if (stored_total != total) {
        m.found("total " + std::to_string(stored_total) + " disagrees with the voters' choices",
                "set to " + std::to_string(total));
        m.put(L::total_votes, total);
    }
}

// The question file's part of the mending.
void mend_questions(AdminFiles& f, std::vector<AdminFinding>& out) {
    if (!f.questions_present) return;
    salvage_question_tail(f, out);
    const std::size_t whole = f.questions.size() / kQ;
    if (whole > kAdminMaxQuestions)
        out.push_back({kQuestionFile, std::to_string(whole - kAdminMaxQuestions) +
                                          " record(s) beyond question 32767, which the door cannot reach",
                       "left as they are: move them out by hand", false, "beyond-limit"});
    for (std::size_t r = 0; r < whole; ++r) {
        const RecordMend m{f.questions, r, "question " + std::to_string(r + 1) + ": ", out};
        const int count = mend_response_count(m);
        mend_texts(m, count);
        mend_flags(m);
        int tally[16] = {};
        mend_choices(m, f, count, tally);
        mend_counts(m, count, tally);
    }
}

// The voter file's part of the mending (after the questions', whose choices it uses).
void mend_voters(AdminFiles& f, std::vector<AdminFinding>& out) {
    if (!f.voters_present) return;
    std::string& u = f.voters;
    if (u.size() / kV > static_cast<std::size_t>(kQuestionMaxVoters)) {
        out.push_back({kVoterFile, std::to_string(u.size() / kV - kQuestionMaxVoters) +
                                       " record(s) beyond voter 999 have no vote slots",
                       "dropped"});
        u.resize(kQuestionMaxVoters * kV);
    }
    const std::size_t count = u.size() / kV;
    const std::vector<int> votes = admin_votes_per_voter(f.questions, count);
    std::map<std::string, std::size_t> first;
    for (std::size_t k = 0; k < count; ++k) {
        char* name = u.data() + k * kV;
        const std::string at = "voter " + std::to_string(k) + ": ";
        if (admin_voter_free(u, k)) continue;
        if (std::memchr(name, '\0', kV) == nullptr) {
            name[kV - 1] = '\0';
            out.push_back({kVoterFile, at + "name has no end", "cut at its field"});
        }
        const std::string text(name);
        const std::string held = " holds votes in " + std::to_string(votes[k]) + " question(s)";
        if (text.empty()) {
            if (votes[k] == 0) {
                std::memset(name, 0, kV);
                out.push_back({kVoterFile, at + "empty name", "slot freed"});
            } else {
                out.push_back({kVoterFile, at + "empty name but" + held, "left as it is: no caller to give the votes to", false});
            }
            continue;
        }
        const auto [it, added] = first.emplace(text, k);
        if (added) continue;
        // The door always finds the first record of a name: this one is never used.
        const std::string dup = "duplicate of voter " + std::to_string(it->second);
        if (votes[k] == 0) {
            std::memset(name, 0, kV);
            out.push_back({kVoterFile, at + dup, "slot freed"});
        } else {
            out.push_back({kVoterFile, at + dup + " and" + held, "left as it is: if they are one caller, join them with voters --merge", false});
        }
    }
}

// Creation marks two or more records share (a release that copied the record
// in memory into a new question): the door tells such records by their text
// alone, so each of them gets a mark of its own.
void mend_marks(AdminFiles& f, std::vector<AdminFinding>& out) {
    if (!f.questions_present) return;
    std::vector<int> shared;
    question_duplicate_marks(f.questions, &shared);
    std::uint64_t salt = 0;
    for (const int n : shared) {
        question_give_fresh_mark(reinterpret_cast<std::uint8_t*>(f.questions.data()) + (n - 1) * kQ, ++salt);
        out.push_back({kQuestionFile, "question " + std::to_string(n) + ": creation mark shared with another question",
                       "given a mark of its own"});
    }
}

}  // namespace

std::vector<AdminFinding> admin_mend(AdminFiles& files) {
    std::vector<AdminFinding> out;
    // A voter record kept whole keeps its votes: before the questions clear choices of missing voters.
    if (files.voters_present) salvage_voter_tail(files, out);
    mend_questions(files, out);
    mend_marks(files, out);
    mend_voters(files, out);
    return out;
}

std::vector<AdminFinding> admin_check(const AdminFiles& files) {
    std::vector<AdminFinding> out;
    if (files.journal == QuestionJournal::pending)
        out.push_back({kQuestionJournal, "a record write waits to be replayed into question.dat", "replayed", true,
                       "journal"});
    else if (files.journal == QuestionJournal::stale)
        out.push_back({kQuestionJournal, "a damaged or stale journal is left over", "cleared", true, "journal"});
    else if (files.journal == QuestionJournal::unreadable)
        out.push_back({kQuestionJournal, "the journal cannot be read", "left as it is", false, "journal"});
    AdminFiles copy = files;
    const std::vector<AdminFinding> mended = admin_mend(copy);
    out.insert(out.end(), mended.begin(), mended.end());
    return out;
}

// A torn tail is not counted.
std::size_t admin_question_count(const AdminFiles& files) { return files.questions.size() / kQ; }

// Free slots count too, since they still take up a number.
std::size_t admin_voter_count(const AdminFiles& files) { return files.voters.size() / kV; }

std::vector<int> admin_votes_per_voter(const std::string& questions, std::size_t limit) {
    std::vector<int> votes(limit, 0);
    const std::size_t slots = std::min<std::size_t>(limit, kQuestionMaxVoters);
    for (std::size_t r = 0; r < questions.size() / kQ; ++r) {
        for (std::size_t v = 0; v < slots; ++v)
            if (question_get16(questions, r, L::voter_choice + 2 * v) != 0) ++votes[v];
    }
    return votes;
}

bool admin_voter_free(const std::string& voters, std::size_t k) {
    // A record that is missing or cut short is not a free slot.
    if ((k + 1) * kV > voters.size()) return false;
    // Looks at the whole record, since a zero first byte alone may be an empty name with leftovers
    // behind it.
    for (std::size_t i = 0; i < kV; ++i)
        if (voters[k * kV + i] != '\0') return false;
    return true;
}
