// The caller's look-up in vota.usr: found by real name, else by the BBS's
// user number and alias (or a name the sysop merged) kept after a record's
// name, given a slot the sysop's tool freed when no question still holds a
// choice under it, or appended. It stands above both files, as it asks each
// of them.
#include "booth/store/voter_lookup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "booth/store/voter_identity.h"
#include "door/ground/door_control.h"

namespace {

constexpr std::int64_t kRecordSize = static_cast<std::int64_t>(kVoterRecordSize);

// The caller has no voter number after a failure.
BoothFile no_voter(BoothFile status) {
    voter_number = kNoVoter;
    return status;
}

// The one record that is this caller by identity or by a merged name; -1 when
// none is, or more than one (two people are never joined on a guess).
std::int64_t known_as(const std::vector<std::uint8_t>& data, std::int64_t scanned, const VoterIdentity& session,
                      const char* name, VoterMatch* how) {
    const std::uint64_t name_hash = voter_name_hash(name);
    std::int64_t found = -1;
    for (std::int64_t k = 0; k < scanned; ++k) {
        const std::uint8_t* record = &data[static_cast<std::size_t>(k * kRecordSize)];
        VoterIdentity id;
        if (record[0] == 0 || !voter_identity_read(record, &id)) continue;
        const bool same = voter_same_user(session, id);
        // A drop file that names another BBS user than the record's is someone
        // else who happens to bear the merged name.
        const bool other_user = session.user_number != 0 && id.user_number != 0 && !same;
        const bool merged = name_hash != 0 && id.merged_name_hash == name_hash && !other_user;
        if (!same && !merged) continue;
        if (found >= 0) return -1;
        found = k;
        *how = same ? VoterMatch::identity : VoterMatch::merged_name;
    }
    return found;
}

// The record that is the caller: the first of the real name, else the one
// of the identity or merged name (*how says which); -1 for none.
std::int64_t find_record(const std::vector<std::uint8_t>& data, std::int64_t scanned, const char* name,
                         const VoterIdentity& session, VoterMatch* how) {
    for (std::int64_t k = 0; k < scanned; ++k) {
        VoterRecord record;
        decode_voter(&data[static_cast<std::size_t>(k * kRecordSize)], record);
        if (std::strcmp(record.name, name) == 0) return k;
    }
    return known_as(data, scanned, session, name, how);
}

// Makes the record at k (its bytes) the caller's; the mark of presence is
// set under vota.usr's lock, so a prune sees it.
BoothFile become_voter(const std::uint8_t* record, std::int64_t k) {
    decode_voter(record, current_voter);
    voter_number = static_cast<std::int16_t>(k);
    voter_mark_present(voter_number);
    return BoothFile::ok;
}

// Gives a new caller's record (bytes) a slot freed by the sysop's tool (all
// zero), but only one under whose number no question holds a choice. True
// with *status when a slot was taken or its write failed; false for none free.
bool take_free_slot(int fd, const std::vector<std::uint8_t>& data, std::int64_t scanned, const std::uint8_t* bytes,
                    BoothFile* status) {
    static const std::uint8_t kFree[kVoterRecordSize] = {};
    for (std::int64_t k = 0; k < scanned; ++k) {
        if (std::memcmp(&data[static_cast<std::size_t>(k * kRecordSize)], kFree, kVoterRecordSize) != 0) continue;
        bool holds = true;
        if (question_voter_holds_choice(static_cast<std::int16_t>(k), &holds) != BoothFile::ok || holds) continue;
        if (!pc_pwrite_all(fd, bytes, kVoterRecordSize, k * kRecordSize) || !pc_sync(fd))
            *status = no_voter(booth_file_fail(BoothFile::cannot_write, kVoterFile, errno));
        else
            *status = become_voter(bytes, k);
        return true;
    }
    return false;
}

// One try of find_voter (a stale handle gets a second one).
BoothFile find_voter_once(VoterMatch* match) {
    PcFd fd;
    const BoothFile opened = open_with_retry(kVoterFile, kPcReadWrite | kPcCreate, &fd);
    if (opened != BoothFile::ok) return no_voter(opened);
    const std::int64_t size = pc_file_size(fd.get());
    const std::int64_t count = size < 0 ? -1 : size / kRecordSize;
    // Records beyond 999 have no vote slots; they are never matched.
    const std::int64_t scanned = std::min<std::int64_t>(count, kQuestionMaxVoters);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(scanned, 0) * kRecordSize));
    if (count < 0 || pc_pread_all(fd.get(), data.data(), data.size(), 0) != static_cast<long>(data.size()))
        return no_voter(booth_file_fail(BoothFile::cannot_read, kVoterFile, errno));
    VoterRecord wanted{};
    store_copy_text(wanted.name, sizeof wanted.name, door_control.user_name);
    const VoterIdentity session = voter_session_identity();
    VoterMatch how = VoterMatch::name;
    const std::int64_t found = find_record(data, scanned, wanted.name, session, &how);
    if (found >= 0) {
        std::uint8_t* record = &data[static_cast<std::size_t>(found * kRecordSize)];
        // Only the bytes after the name are written: a torn write loses the
        // identity (its checksum fails), never the name. A failure loses nothing else.
        if (voter_identity_note(record, session) &&
            pc_pwrite_all(fd.get(), record + kVoterIdentityAt, kVoterRecordSize - kVoterIdentityAt,
                          found * kRecordSize + static_cast<std::int64_t>(kVoterIdentityAt)))
            pc_sync(fd.get());
        *match = how;
        return become_voter(record, found);
    }
    std::uint8_t bytes[kVoterRecordSize];
    encode_voter(wanted, bytes);
    voter_identity_note(bytes, session);
    *match = VoterMatch::added;
    BoothFile taken = BoothFile::ok;
    if (take_free_slot(fd.get(), data, scanned, bytes, &taken)) return taken;
    if (count >= kQuestionMaxVoters) return no_voter(booth_file_fail(BoothFile::full, kVoterFile, 0));
    // Written at the end of the last whole record, so a torn record never shifts the others.
    if (!pc_pwrite_all(fd.get(), bytes, kVoterRecordSize, count * kRecordSize) || !pc_sync(fd.get())) {
        const int error = errno;
        pc_truncate(fd.get(), count * kRecordSize);
        return no_voter(booth_file_fail(BoothFile::cannot_write, kVoterFile, error));
    }
    return become_voter(bytes, count);
}

}  // namespace

// Scans for the caller's real name, then for the caller's identity, and
// appends a record when the caller is new.
BoothFile find_voter(VoterMatch* match) {
    VoterMatch ignored = VoterMatch::name;
    if (match == nullptr) match = &ignored;
    return store_retry_stale([match] { return find_voter_once(match); });
}
