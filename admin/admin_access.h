// Who may write the booth's files: the door runs as the door directory's
// owner, or as another user of its group, so a booth file neither of them can
// write (left by a door run as root, say) refuses every vote. check reports
// such files with the commands that mend them.
#pragma once

#include <string>
#include <vector>

#include "admin/admin_model.h"
#include "door/pc/pc_files.h"

// True when the door directory's owner or a user of its group can write a
// file with these owner, group and mode; in a directory root owns, when
// anyone at all may write it.
bool admin_door_users_can_write(const PcFileInfo& file, const PcFileInfo& door_dir);

// The booth's files in dir (question.dat, vota.usr) that the door's users
// cannot write, each as a problem that names the fix.
std::vector<AdminFinding> admin_access_findings(const std::string& dir);
