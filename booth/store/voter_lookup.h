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

// Finds the caller's record by real name, else by the identity the drop file
// gives (voter_identity.h) when exactly one record matches it, else appends
// one; sets voter_number and current_voter (whose name stays the stored one).
// Any other outcome than ok leaves voter_number kNoVoter (full: 1,000 voters
// already).
BoothFile find_voter(VoterMatch* match = nullptr);
