// vota.usr: encoding of the 65-byte voter records, the caller's look-up and
// save. The file is held under an exclusive fcntl() lock for a whole
// scan-and-append, so two callers arriving on two nodes at once never get the
// same voter number.
#include "booth/store/voter_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "booth/store/question_file.h"
#include "door/session/door_control.h"

std::int16_t voter_number = 0;
VoterRecord current_voter{};

namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(kVoterRecordSize);

// The caller has no voter number after a failure.
BoothFile no_voter(BoothFile status) {
    voter_number = kNoVoter;
    return status;
}

}  // namespace

// Copies the name field; bytes after its terminator are whatever memory held.
void encode_voter(const VoterRecord& record, std::uint8_t* out) {
    std::memcpy(out, record.name, kVoterRecordSize);
}

// Reads the name field, cutting a name without a terminator at the field's end.
void decode_voter(const std::uint8_t* in, VoterRecord& record) {
    store_get_text(in, record.name, kVoterRecordSize);
}

// Scans for the caller's real name and appends a record when it is new.
BoothFile find_voter() {
    PcFd fd;
    const BoothFile opened = open_with_retry(kVoterFile, kPcReadWrite | kPcCreate, &fd);
    if (opened != BoothFile::ok) return no_voter(opened);
    const std::int64_t size = pc_file_size(fd.get());
    const std::int64_t count = size < 0 ? -1 : size / kRecord;
    // Records beyond 999 have no vote slots; they are never matched.
    const std::int64_t scanned = std::min<std::int64_t>(count, kQuestionMaxVoters);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(scanned, 0) * kRecord));
    if (count < 0 || pc_pread_all(fd.get(), data.data(), data.size(), 0) != static_cast<long>(data.size()))
        return no_voter(booth_file_fail(BoothFile::cannot_read, kVoterFile, errno));
    VoterRecord wanted{};
    store_copy_text(wanted.name, sizeof wanted.name, door_control.user_name);
    for (std::int64_t k = 0; k < scanned; ++k) {
        VoterRecord record;
        decode_voter(&data[static_cast<std::size_t>(k * kRecord)], record);
        if (std::strcmp(record.name, wanted.name) == 0) {
            current_voter = record;
            voter_number = static_cast<std::int16_t>(k);
            return BoothFile::ok;
        }
    }
    if (count >= kQuestionMaxVoters) return no_voter(booth_file_fail(BoothFile::full, kVoterFile, 0));
    std::uint8_t bytes[kVoterRecordSize];
    encode_voter(wanted, bytes);
    // Written at the end of the last whole record, so a torn record never shifts the others.
    if (!pc_pwrite_all(fd.get(), bytes, kVoterRecordSize, count * kRecord) || !pc_sync(fd.get())) {
        const int error = errno;
        pc_truncate(fd.get(), count * kRecord);
        return no_voter(booth_file_fail(BoothFile::cannot_write, kVoterFile, error));
    }
    current_voter = wanted;
    voter_number = static_cast<std::int16_t>(count);
    return BoothFile::ok;
}

// Writes current_voter back over the caller's own record.
BoothFile save_voter() {
    if (!voter_number_valid()) return BoothFile::ok;  // no record of this caller to write
    PcFd fd;
    const BoothFile opened = open_with_retry(kVoterFile, kPcReadWrite, &fd);
    if (opened != BoothFile::ok) return opened;
    const std::int64_t offset = static_cast<std::int64_t>(voter_number) * kRecord;
    // The slot must still be this caller's (the file may have been reset meanwhile).
    std::uint8_t on_disk[kVoterRecordSize];
    if (pc_pread_all(fd.get(), on_disk, kVoterRecordSize, offset) != kRecord)
        return booth_file_fail(BoothFile::moved, kVoterFile, errno);
    VoterRecord there{};
    decode_voter(on_disk, there);
    if (std::strcmp(there.name, current_voter.name) != 0) return booth_file_fail(BoothFile::moved, kVoterFile, 0);
    std::uint8_t bytes[kVoterRecordSize];
    encode_voter(current_voter, bytes);
    if (!pc_pwrite_all(fd.get(), bytes, kVoterRecordSize, offset) || !pc_sync(fd.get()))
        return booth_file_fail(BoothFile::cannot_write, kVoterFile, errno);
    return BoothFile::ok;
}

// Only an existing file is removed; a missing one is what the reset wants anyway.
BoothFile delete_voter_file() {
    const std::string path = pc_resolve_name(kVoterFile);
    if (!pc_exists(path)) return BoothFile::ok;
    if (!pc_remove(path)) return booth_file_fail(BoothFile::cannot_write, kVoterFile, errno);
    return BoothFile::ok;
}

// True when voter_number indexes one of the 1,000 vote slots.
bool voter_number_valid() { return voter_number >= 0 && voter_number < kQuestionMaxVoters; }
