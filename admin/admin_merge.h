// Voter records that look like one BBS user, and the sysop's merge of two of
// them, worked out on the files' bytes (admin_model.h); the command that
// locks, backs up and writes is in admin_commands.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "admin/admin_model.h"

// For every voter record, what links it to other records ("" for none):
// the same stored BBS user number and alias, or one's name being the other's
// alias (as a DORINFO1.DEF that carries the alias as both names has it).
std::vector<std::string> admin_voter_marks(const std::string& voters);

// What a merge did (or would do).
struct AdminMergeReport {
    std::vector<std::string> lines;  // one per change, for the sysop
    int moved = 0;                   // questions where OTHER's choice became KEEP's
    int removed = 0;                 // questions where both had voted: OTHER's vote taken out
};

// Joins voter other into voter keep in memory: OTHER's choices move to KEEP
// where KEEP has none, are removed (counts corrected) where both voted, and
// OTHER's slot is freed; KEEP remembers OTHER's name (and takes its BBS user
// number and alias when it has none), so the door finds KEEP for either name.
// False, with why, when the two cannot be merged (nothing changed then).
bool admin_merge_voters(AdminFiles& files, std::size_t keep, std::size_t other, AdminMergeReport* report,
                        std::string* why);
