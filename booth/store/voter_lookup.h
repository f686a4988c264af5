// The caller's look-up in vota.usr, which also asks question.dat whether a
// freed slot may be given again.
#pragma once

#include <cstdint>

#include "booth/store/store_support.h"

// How find_voter found the caller.
enum class VoterMatch : std::uint8_t {
    name,         // a record of the caller's real name
    identity,     // no record of the name; one record of the same BBS user number and alias
    merged_name,  // no record of the name; one record the sysop merged this name into
    added,        // a new record (or a freed slot)
};

// Finds the caller's record by real name, else the one record that holds the
// same BBS user number and alias (voter_identity.h) or that the sysop merged
// this name into (unless the drop file names another BBS user than the
// record's), else appends one; sets voter_number and current_voter (whose
// name stays the stored one).
// Any other outcome than ok leaves voter_number kNoVoter (full: 1,000 voters
// already).
BoothFile find_voter(VoterMatch* match = nullptr);
