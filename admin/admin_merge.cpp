// Look-alike voters and the merge of two voters, on question.dat's and
// vota.usr's bytes.
#include "admin/admin_merge.h"

#include <algorithm>
#include <cstring>

#include "admin/admin_export.h"
#include "booth/store/store_support.h"
#include "booth/store/voter_file.h"
#include "booth/store/voter_identity.h"

namespace {

namespace L = question_layout;
constexpr std::size_t kQ = kQuestionRecordSize;
constexpr std::size_t kV = kVoterRecordSize;

// One voter record as the tool sees it.
struct Voter {
    std::string name;
    bool free = false;
    bool has_identity = false;
    VoterIdentity identity;
    std::uint64_t as_alias = 0;    // the name taken as an alias
    std::uint64_t doubled = 0;     // "X X": X taken as an alias
};

// Reads record k.
Voter voter_at(const std::string& voters, std::size_t k) {
    Voter v;
    v.free = admin_voter_free(voters, k);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(voters.data()) + k * kV;
    VoterRecord record;
    decode_voter(bytes, record);
    v.name = record.name;
    v.has_identity = voter_identity_read(bytes, &v.identity);
    v.as_alias = voter_alias_hash(v.name);
    const std::size_t half = v.name.size() / 2;
    if (v.name.size() % 2 == 1 && v.name[half] == ' ' &&
        voter_alias_hash(v.name.substr(0, half)) == voter_alias_hash(v.name.substr(half + 1)))
        v.doubled = voter_alias_hash(v.name.substr(0, half));
    return v;
}

// True when a's name is the alias b keeps: the whole name, or (as
// DORINFO1.DEF from some BBSes gives it) the alias as first and last name.
bool name_is_alias(const Voter& a, const Voter& b) {
    const std::uint64_t alias = b.has_identity ? b.identity.alias_hash : 0;
    return alias != 0 && (a.as_alias == alias || a.doubled == alias);
}

// The name shown for record k in reports.
std::string shown(std::size_t k, const Voter& v) {
    return "voter " + std::to_string(k) + " \"" + admin_safe_utf8(v.name.c_str()) + "\"";
}

}  // namespace

std::vector<std::string> admin_voter_marks(const std::string& voters) {
    const std::size_t count = std::min<std::size_t>(voters.size() / kV, kQuestionMaxVoters);
    std::vector<Voter> all;
    for (std::size_t k = 0; k < count; ++k) all.push_back(voter_at(voters, k));
    std::vector<std::string> marks(voters.size() / kV);
    for (std::size_t j = 0; j < count; ++j) {
        if (all[j].free || all[j].name.empty()) continue;
        for (std::size_t k = 0; k < count; ++k) {
            if (k == j || all[k].free || all[k].name.empty()) continue;
            const char* why = nullptr;
            if (all[j].has_identity && all[k].has_identity && voter_same_user(all[j].identity, all[k].identity))
                why = "same BBS user number and alias";
            else if (name_is_alias(all[j], all[k]) || name_is_alias(all[k], all[j]))
                why = "one's name is the other's alias";
            if (why == nullptr) continue;
            if (!marks[j].empty()) marks[j] += "; ";
            marks[j] += "like voter " + std::to_string(k) + " (" + why + ")";
        }
    }
    return marks;
}

namespace {

// Moves other's choices to keep in every question where keep has none, and
// takes them out of the counts where both voted; notes each change in r.
void move_votes(std::string& q, std::size_t keep, std::size_t other, AdminMergeReport& r) {
    for (std::size_t n = 0; n < q.size() / kQ; ++n) {
        const int responses = question_clamp_responses(question_get16(q, n, L::response_count));
        const int mine = question_get16(q, n, L::voter_choice + 2 * keep);
        const int theirs = question_get16(q, n, L::voter_choice + 2 * other);
        const std::string at = "question " + std::to_string(n + 1) + ": ";
        if (theirs < 1 || theirs > responses) continue;  // no vote (check reports one out of range)
        if (mine == 0) {
            question_put16(q, n, L::voter_choice + 2 * keep, static_cast<std::int16_t>(theirs));
            question_put16(q, n, L::has_voted + 2 * keep, 1);
            r.lines.push_back(at + "voter " + std::to_string(other) + "'s choice " + std::to_string(theirs) +
                              " moved to voter " + std::to_string(keep));
            ++r.moved;
        } else {
            // One person, one vote: KEEP's stands, OTHER's comes out of the counts.
            const int votes = question_get16(q, n, L::vote_count + 2 * theirs);
            const int total = question_get16(q, n, L::total_votes);
            question_put16(q, n, L::vote_count + 2 * theirs, static_cast<std::int16_t>(std::max(0, votes - 1)));
            question_put16(q, n, L::total_votes, static_cast<std::int16_t>(std::max(0, total - 1)));
            r.lines.push_back(at + "both voted (" + std::to_string(mine) + " and " + std::to_string(theirs) +
                              "); voter " + std::to_string(keep) + "'s choice " + std::to_string(mine) +
                              " stays, voter " + std::to_string(other) + "'s is removed from the counts");
            ++r.removed;
        }
        question_put16(q, n, L::voter_choice + 2 * other, 0);
        question_put16(q, n, L::has_voted + 2 * other, 0);
    }
}

// Writes into keep's record (bytes) the identity that finds it under gone's
// name too, taking gone's BBS user number when kept has none; notes it in r.
void join_identity(std::uint8_t* bytes, std::size_t keep, const Voter& kept, std::size_t other, const Voter& gone,
                   AdminMergeReport& r) {
    VoterIdentity joined = kept.identity;
    if (joined.user_number == 0 && gone.has_identity && gone.identity.user_number != 0) {
        joined.user_number = gone.identity.user_number;
        joined.alias_hash = gone.identity.alias_hash;
        r.lines.push_back("voter " + std::to_string(keep) + ": takes BBS user number " +
                          std::to_string(joined.user_number) + " and its alias from voter " + std::to_string(other));
    } else if (gone.has_identity && gone.identity.user_number != 0 && !voter_same_user(joined, gone.identity)) {
        r.lines.push_back("voter " + std::to_string(keep) + ": keeps its own BBS user number " +
                          std::to_string(joined.user_number) + " (voter " + std::to_string(other) + " had " +
                          std::to_string(gone.identity.user_number) + ")");
    }
    if (kept.has_identity && kept.identity.merged_name_hash != 0)
        r.lines.push_back("voter " + std::to_string(keep) + ": the name merged into it before is forgotten");
    joined.merged_name_hash = voter_name_hash(gone.name);
    if (voter_identity_write(bytes, joined))
        r.lines.push_back("voter " + std::to_string(keep) + ": a caller named \"" + admin_safe_utf8(gone.name.c_str()) +
                          "\" is this voter from now on");
    else
        r.lines.push_back("voter " + std::to_string(keep) + ": its name is too long to remember voter " +
                          std::to_string(other) + "'s name; a caller of that name starts as a new voter");
}

}  // namespace

bool admin_merge_voters(AdminFiles& files, std::size_t keep, std::size_t other, AdminMergeReport* report,
                        std::string* why) {
    const std::size_t count = std::min<std::size_t>(files.voters.size() / kV, kQuestionMaxVoters);
    if (keep == other) {
        *why = "KEEP and OTHER are the same voter";
        return false;
    }
    for (const std::size_t k : {keep, other}) {
        if (k >= count) {
            *why = "there is no voter " + std::to_string(k) + " (" + std::to_string(count) + " voter record(s))";
            return false;
        }
        if (admin_voter_free(files.voters, k)) {
            *why = "voter " + std::to_string(k) + " is a free slot";
            return false;
        }
    }
    const Voter kept = voter_at(files.voters, keep);
    const Voter gone = voter_at(files.voters, other);
    AdminMergeReport r;
    r.lines.push_back("merge " + shown(other, gone) + " into " + shown(keep, kept));
    move_votes(files.questions, keep, other, r);
    join_identity(reinterpret_cast<std::uint8_t*>(files.voters.data()) + keep * kV, keep, kept, other, gone, r);
    std::memset(files.voters.data() + other * kV, 0, kV);
    r.lines.push_back("voter " + std::to_string(other) + ": slot freed");
    *report = r;
    return true;
}
