// vota.usr: one 65-byte record per caller who has used the booth; a record's
// position is the caller's voter number. The file is held under an exclusive
// fcntl() lock while it is scanned or rewritten, and opened with a bounded
// retry while another node holds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "booth/store/store_support.h"

inline constexpr std::size_t kVoterRecordSize = 65;
inline constexpr const char* kVoterFile = "vota.usr";
// voter_number when the caller has none (file unavailable, or 1,000 voters already).
inline constexpr std::int16_t kNoVoter = -1;

// The caller's voter record: the real name.
struct VoterRecord {
    char name[65];
};

// The caller's position in the voter file.
extern std::int16_t voter_number;
// The caller's voter record.
extern VoterRecord current_voter;

// Writes the record's 65 stored bytes.
void encode_voter(const VoterRecord& record, std::uint8_t* out);
// Reads 65 stored bytes; a name without terminator is cut at its field.
void decode_voter(const std::uint8_t* in, VoterRecord& record);

// Writes current_voter back at voter_number; moved when that slot is no longer
// the caller's (the booth was reset meanwhile). Nothing to do without a number.
BoothFile save_voter();
// Marks voter k as in the booth for as long as this process runs: a shared
// descriptor lock on byte k of the door directory (never a data file, which
// the sysop's tool replaces whole, and a range no other lock takes, so no node
// waits on it). The kernel drops it when the door ends, also at a crash. A
// directory that cannot be locked leaves the caller unmarked.
void voter_mark_present(std::int16_t k);
// True when some process marks voter k as in the booth; dir is the door
// directory open for reading.
bool voter_marked_present(int dir, std::int16_t k);

// Deletes vota.usr (the booth's reset).
BoothFile delete_voter_file();
// True when voter_number names a slot of a question record.
bool voter_number_valid();
// False when vota.usr holds another record than the caller's at voter_number
// (the sysop's tool freed the slot, or gave it to a new caller, since
// find_voter, voter_lookup.h); read without a lock, as the tool replaces the file whole.
bool voter_slot_held();
