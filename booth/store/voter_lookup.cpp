// The caller's look-up in vota.usr: found by real name, given a slot the
// sysop's tool freed when no question still holds a choice under it, or
// appended. It stands above both files, as it asks each of them.
#include "booth/store/voter_lookup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "door/session/door_control.h"

namespace {

constexpr std::int64_t kRecordSize = static_cast<std::int64_t>(kVoterRecordSize);

// The caller has no voter number after a failure.
BoothFile no_voter(BoothFile status) {
    voter_number = kNoVoter;
    return status;
}

}  // namespace

// Scans for the caller's real name and appends a record when it is new.
namespace {

// One try of find_voter (a stale handle gets a second one).
BoothFile find_voter_once() {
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
    for (std::int64_t k = 0; k < scanned; ++k) {
        VoterRecord record;
        decode_voter(&data[static_cast<std::size_t>(k * kRecordSize)], record);
        if (std::strcmp(record.name, wanted.name) == 0) {
            current_voter = record;
            voter_number = static_cast<std::int16_t>(k);
            return BoothFile::ok;
        }
    }
    std::uint8_t bytes[kVoterRecordSize];
    encode_voter(wanted, bytes);
    // A slot freed by the sysop's tool (all zero) goes to a new caller, but
    // only while no question holds a choice under its number.
    static const std::uint8_t kFree[kVoterRecordSize] = {};
    for (std::int64_t k = 0; k < scanned; ++k) {
        if (std::memcmp(&data[static_cast<std::size_t>(k * kRecordSize)], kFree, kVoterRecordSize) != 0) continue;
        bool holds = true;
        if (question_voter_holds_choice(static_cast<std::int16_t>(k), &holds) != BoothFile::ok || holds) continue;
        if (!pc_pwrite_all(fd.get(), bytes, kVoterRecordSize, k * kRecordSize) || !pc_sync(fd.get()))
            return no_voter(booth_file_fail(BoothFile::cannot_write, kVoterFile, errno));
        current_voter = wanted;
        voter_number = static_cast<std::int16_t>(k);
        return BoothFile::ok;
    }
    if (count >= kQuestionMaxVoters) return no_voter(booth_file_fail(BoothFile::full, kVoterFile, 0));
    // Written at the end of the last whole record, so a torn record never shifts the others.
    if (!pc_pwrite_all(fd.get(), bytes, kVoterRecordSize, count * kRecordSize) || !pc_sync(fd.get())) {
        const int error = errno;
        pc_truncate(fd.get(), count * kRecordSize);
        return no_voter(booth_file_fail(BoothFile::cannot_write, kVoterFile, error));
    }
    current_voter = wanted;
    voter_number = static_cast<std::int16_t>(count);
    return BoothFile::ok;
}

}  // namespace

BoothFile find_voter() { return store_retry_stale([] { return find_voter_once(); }); }
