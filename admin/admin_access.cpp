// The door's users and the booth's files: a file nobody may write is never
// theirs; in a directory of a user other than root, a file is theirs to write
// when that user owns it with write for its owner, or it is in the
// directory's group with write for its group, or anyone may write it. A
// directory root owns tells nothing of who runs the door.
#include "admin/admin_access.h"

#include <array>
#include <cstdio>

#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"

namespace {

constexpr unsigned kOwnerWrite = 0200;
constexpr unsigned kGroupWrite = 0020;
constexpr unsigned kOtherWrite = 0002;

// A mode as chmod writes it.
std::string octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

}  // namespace

bool admin_door_users_can_write(const PcFileInfo& file, const PcFileInfo& door_dir) {
    if ((file.mode & (kOwnerWrite | kGroupWrite | kOtherWrite)) == 0) return false;
    if (door_dir.owner == 0 || (file.mode & kOtherWrite) != 0) return true;
    if (file.owner == door_dir.owner && (file.mode & kOwnerWrite) != 0) return true;
    return file.group == door_dir.group && (file.mode & kGroupWrite) != 0;
}

std::vector<AdminFinding> admin_access_findings(const std::string& dir) {
    std::vector<AdminFinding> findings;
    PcFileInfo door_dir;
    if (!pc_file_info(dir, &door_dir) || !door_dir.directory) return findings;
    for (const char* name : std::array{kQuestionFile, kVoterFile}) {
        const std::string path = pc_resolve_name(pc_join(dir, name));
        PcFileInfo file;
        if (!pc_file_info(path, &file) || !file.regular || admin_door_users_can_write(file, door_dir)) continue;
        const std::string owner = std::to_string(door_dir.owner) + ":" + std::to_string(door_dir.group);
        AdminFinding f;
        f.file = name;
        f.problem = "the door's users (the door directory's owner and group, " + owner +
                    ") cannot write it (owner " + std::to_string(file.owner) + ":" + std::to_string(file.group) +
                    ", mode " + octal(file.mode) + "), so every vote is refused; fix: chown " + owner + " " +
                    name + " && chmod ug+rw " + name;
        f.remedy = "left as it is: run the fix as root";
        f.mendable = false;
        f.kind = "access";
        findings.push_back(f);
    }
    return findings;
}
