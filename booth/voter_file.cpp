// vota.usr: encoding of the 65-byte voter records, the caller's look-up and
// save, and the booth's file waits. The file is held under an exclusive
// fcntl() lock for a whole scan-and-append, so two callers arriving on two
// nodes at once never get the same voter number.
#include "booth/voter_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "booth/booth.h"
#include "door/kernel/kernel.h"
#include "door/pc/pc_clock.h"
#include "door/session/door_control.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"

namespace {

constexpr std::int64_t kRetrySeconds = 20;
constexpr std::int64_t kRecord = static_cast<std::int64_t>(kVoterRecordSize);

// Runs the kernel, so supervision goes on, and gives up the processor.
void kernel_and_idle() {
    door_kernel();
    door_idle();
}

// Copies text into a field of size bytes, cut so the terminator fits.
void copy_cut(char* field, std::size_t size, const char* text) {
    std::size_t n = 0;
    while (n + 1 < size && text[n] != '\0') {
        field[n] = text[n];
        ++n;
    }
    std::memset(field + n, 0, size - n);
}

}  // namespace

void (*booth_file_wait)() = kernel_and_idle;

// Copies the name field; bytes after its terminator are whatever memory held.
void encode_voter(const VoterRecord& record, std::uint8_t* out) {
    std::memcpy(out, record.name, kVoterRecordSize);
}

// Reads the name field, cutting a name without a terminator at the field's end.
void decode_voter(const std::uint8_t* in, VoterRecord& record) {
    std::memcpy(record.name, in, kVoterRecordSize);
    if (std::memchr(record.name, '\0', kVoterRecordSize) == nullptr)
        record.name[kVoterRecordSize - 1] = '\0';
}

// Takes a whole-file lock, waiting up to 20 seconds while another node holds it.
bool lock_with_retry(int fd, bool exclusive) {
    const std::int64_t start = pc_time();
    for (;;) {
        switch (pc_lock(fd, exclusive)) {
            case PcLock::acquired: return true;
            case PcLock::failed: return false;
            case PcLock::held_elsewhere: break;
        }
        if (pc_time() - start >= kRetrySeconds) return false;
        booth_file_wait();
    }
}

// Opens and locks a file; a lock held elsewhere is the access conflict that is
// waited on, any other failure gives up at once.
PcFd open_with_retry(const char* name, PcOpenFlags flags) {
    const std::int64_t start = pc_time();
    const bool exclusive = (flags & kPcAccessMask) != kPcReadOnly;
    for (;;) {
        const std::string path = pc_resolve_name(name);
        PcFd fd(pc_open(path.c_str(), flags));
        if (!fd) return PcFd();
        switch (pc_lock(fd.get(), exclusive)) {
            case PcLock::acquired:
                if (pc_same_file(fd.get(), path)) return fd;
                continue;  // deleted by a reset meanwhile: open the file the name has now
            case PcLock::failed: return PcFd();
            case PcLock::held_elsewhere: break;
        }
        fd.reset();
        if (pc_time() - start >= kRetrySeconds) return PcFd();
        booth_file_wait();
    }
}

// Scans for the caller's real name and appends a record when it is new.
bool find_voter() {
    PcFd fd = open_with_retry(kVoterFile, kPcReadWrite | kPcCreate);
    if (!fd) {
        voter_number = kNoVoter;
        return false;
    }
    const std::int64_t size = pc_file_size(fd.get());
    const std::int64_t count = size < 0 ? -1 : size / kRecord;
    // Records beyond 999 have no vote slots; they are never matched.
    const std::int64_t scanned = std::min<std::int64_t>(count, kQuestionMaxVoters);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(scanned, 0) * kRecord));
    if (count < 0 || pc_pread_all(fd.get(), data.data(), data.size(), 0) != static_cast<long>(data.size())) {
        voter_number = kNoVoter;
        return false;
    }
    VoterRecord wanted{};
    copy_cut(wanted.name, sizeof wanted.name, door_control.user_name);
    for (std::int64_t k = 0; k < scanned; ++k) {
        VoterRecord record;
        decode_voter(&data[static_cast<std::size_t>(k * kRecord)], record);
        if (std::strcmp(record.name, wanted.name) == 0) {
            current_voter = record;
            voter_number = static_cast<std::int16_t>(k);
            return true;
        }
    }
    if (count >= kQuestionMaxVoters) {
        voter_number = kNoVoter;
        return false;
    }
    std::uint8_t bytes[kVoterRecordSize];
    encode_voter(wanted, bytes);
    // Written at the end of the last whole record, so a torn record never shifts the others.
    if (!pc_pwrite_all(fd.get(), bytes, kVoterRecordSize, count * kRecord) || !pc_sync(fd.get())) {
        pc_truncate(fd.get(), count * kRecord);
        voter_number = kNoVoter;
        return false;
    }
    current_voter = wanted;
    voter_number = static_cast<std::int16_t>(count);
    return true;
}

// Writes current_voter back over the caller's own record.
void save_voter() {
    if (!voter_number_valid()) return;  // no record of this caller to write
    PcFd fd = open_with_retry(kVoterFile, kPcReadWrite);
    if (!fd) {
        door_disp_str("Unable to access the user file.\n\r");
        wait_for_enter();
        return;
    }
    const std::int64_t offset = static_cast<std::int64_t>(voter_number) * kRecord;
    // The slot must still be this caller's (the file may have been reset meanwhile).
    std::uint8_t on_disk[kVoterRecordSize];
    VoterRecord there{};
    bool ok = pc_pread_all(fd.get(), on_disk, kVoterRecordSize, offset) == kRecord;
    if (ok) {
        decode_voter(on_disk, there);
        ok = std::strcmp(there.name, current_voter.name) == 0;
    }
    std::uint8_t bytes[kVoterRecordSize];
    encode_voter(current_voter, bytes);
    ok = ok && pc_pwrite_all(fd.get(), bytes, kVoterRecordSize, offset) && pc_sync(fd.get());
    fd.reset();
    if (!ok) {
        door_disp_str("Unable to update your user record file.\n\r");
        wait_for_enter();
    }
}

// Bright white prompt, then only Enter continues.
void wait_for_enter() {
    door_printf("`bright white`Press [ENTER] to continue.\n\r");
    door_get_answer("\n\r");
}

// True when voter_number indexes one of the 1,000 vote slots.
bool voter_number_valid() { return voter_number >= 0 && voter_number < kQuestionMaxVoters; }
