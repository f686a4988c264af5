// vota.usr: one 65-byte record per caller who has used the booth; a record's
// position is the caller's voter number. The file is held under an exclusive
// fcntl() lock while it is scanned or rewritten, and opened with a bounded
// retry while another node holds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "door/pc/pc_files.h"

inline constexpr std::size_t kVoterRecordSize = 65;
inline constexpr const char* kVoterFile = "vota.usr";
// voter_number when the caller has none (file unavailable, or 1,000 voters already).
inline constexpr std::int16_t kNoVoter = -1;

// The caller's voter record: the real name.
struct VoterRecord {
    char name[65];
};

// Writes the record's 65 stored bytes.
void encode_voter(const VoterRecord& record, std::uint8_t* out);
// Reads 65 stored bytes; a name without terminator is cut at its field.
void decode_voter(const std::uint8_t* in, VoterRecord& record);

// Finds the caller's record by real name or appends one; sets voter_number and
// current_voter. False (and voter_number kNoVoter) when the caller has no number.
bool find_voter();
// Writes current_voter back at voter_number.
void save_voter();
// Opens a file (pc_open flags) and locks it whole (shared when read-only,
// exclusive otherwise), retrying up to 20 seconds while another node holds it.
// The lock lasts as long as the returned descriptor.
PcFd open_with_retry(const char* name, PcOpenFlags flags);
// Locks an open file whole, retrying up to 20 seconds while another node holds
// it, serving the kernel between tries; false on timeout or error.
bool lock_with_retry(int fd, bool exclusive);
// Prints the bright white "Press [ENTER] to continue." and waits for Enter.
void wait_for_enter();
// True when voter_number names a slot of a question record.
bool voter_number_valid();
// One pause between the tries of the file waits: runs the kernel and gives up
// the processor (tests replace it).
extern void (*booth_file_wait)();
