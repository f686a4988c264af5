// The caller's look-up in vota.usr, which also asks question.dat whether a
// freed slot may be given again.
#pragma once

#include "booth/store/store_support.h"

// Finds the caller's record by real name or appends one; sets voter_number and
// current_voter. Any other outcome than ok leaves voter_number kNoVoter (full:
// 1,000 voters already).
BoothFile find_voter();
