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

#include "booth/store/voter_identity.h"
#include "door/ground/door_control.h"

std::int16_t voter_number = 0;
VoterRecord current_voter{};

namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(kVoterRecordSize);

}  // namespace

// Copies the name field; bytes after its terminator are whatever memory held.
void encode_voter(const VoterRecord& record, std::uint8_t* out) {
    std::memcpy(out, record.name, kVoterRecordSize);
}

// Reads the name field, cutting a name without a terminator at the field's end.
void decode_voter(const std::uint8_t* in, VoterRecord& record) {
    store_get_text(in, record.name, kVoterRecordSize);
}

// Writes current_voter back over the caller's own record.
namespace {

// One try of save_voter (a stale handle gets a second one).
BoothFile save_voter_once() {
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
    // The bytes after the name are the file's (the sysop's tool may have
    // merged a name into them meanwhile), with this session's identity noted.
    std::uint8_t bytes[kVoterRecordSize];
    std::memcpy(bytes, on_disk, kVoterRecordSize);
    voter_identity_note(bytes, voter_session_identity());
    if (!pc_pwrite_all(fd.get(), bytes, kVoterRecordSize, offset) || !pc_sync(fd.get()))
        return booth_file_fail(BoothFile::cannot_write, kVoterFile, errno);
    return BoothFile::ok;
}

}  // namespace

BoothFile save_voter() { return store_retry_stale([] { return save_voter_once(); }); }

// Only an existing file is removed; a missing one is what the reset wants anyway.
BoothFile delete_voter_file() {
    const std::string path = pc_resolve_name(kVoterFile);
    if (!pc_exists(path)) return BoothFile::ok;
    if (!pc_remove(path)) return booth_file_fail(BoothFile::cannot_write, kVoterFile, errno);
    return BoothFile::ok;
}

// True when voter_number indexes one of the 1,000 vote slots.
bool voter_number_valid() { return voter_number >= 0 && voter_number < kQuestionMaxVoters; }

// Compares the record at voter_number with current_voter; without a record
// there to compare (no file, a shorter one) nothing can have been freed.
bool voter_slot_held() {
    if (!voter_number_valid()) return false;
    // A caller without a name record to compare (never looked up) keeps the old behaviour.
    if (current_voter.name[0] == '\0') return true;
    PcFd fd(pc_open(pc_resolve_name(kVoterFile).c_str(), kPcReadOnly));
    if (!fd) return true;
    pc_refresh(fd.get());  // another machine's tool may have freed the slot since this one cached it
    std::uint8_t bytes[kVoterRecordSize];
    if (pc_pread_all(fd.get(), bytes, kVoterRecordSize, static_cast<std::int64_t>(voter_number) * kRecord) != kRecord)
        return true;
    VoterRecord there{};
    decode_voter(bytes, there);
    return std::strcmp(there.name, current_voter.name) == 0;
}

namespace {
// The door directory, open for the presence mark of this session.
PcFd g_presence;
}  // namespace

void voter_mark_present(std::int16_t k) {
    if (k < 0) return;
    // A new descriptor drops the mark of an earlier number with the old one.
    g_presence = PcFd(pc_open(".", kPcReadOnly | kPcDirectory | kPcNonBlock));
    if (g_presence) pc_ofd_lock(g_presence.get(), false, k, 1);
}

bool voter_marked_present(int dir, std::int16_t k) {
    return k >= 0 && pc_ofd_lock_test(dir, true, k, 1) == PcLock::held_elsewhere;
}
