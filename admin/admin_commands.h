// The commands of votaria-admin on a door directory: check, repair, export,
// voters, and the question flags (close, open, visibility). Each returns the program's exit status: 0 clean or done, 1
// problems found (or left), 2 could not run. Reports go to out, messages
// naming the file and the system's error text to err.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "admin/admin_export.h"
#include "admin/admin_files.h"
#include "booth/store/question_flags.h"

inline constexpr int kAdminClean = 0;
inline constexpr int kAdminProblems = 1;
inline constexpr int kAdminCannotRun = 2;

// How many backups of a file repair and prune keep (--keep; 0 keeps every one).
inline constexpr int kAdminDefaultKeep = 10;
extern int admin_keep_backups;

// Lists every problem of question.dat, vota.usr, a leftover journal and the
// leftovers of interrupted writes; changes nothing. json gives one object for monitoring.
int admin_check_command(const std::string& dir, std::FILE* out, std::FILE* err, bool json = false);
// Backs up, then mends the files under the door's locks; prints what it changed.
int admin_repair_command(const std::string& dir, std::FILE* out, std::FILE* err);
// Writes the results of every question (or question only) to output ("" = out):
// what a caller would see now, or everything with all; raw leaves CSV cells
// that a spreadsheet would take for formulas as they are.
int admin_export_command(const std::string& dir, ExportFormat format, int only, const std::string& output,
                         std::FILE* out, std::FILE* err, bool all = false, bool raw = false);
// Lists the voters with the number of questions each voted on; prune frees the
// slots of voters who hold no vote in any question, except callers in the booth now.
int admin_voters_command(const std::string& dir, bool prune, std::FILE* out, std::FILE* err);
// Joins voter other into voter keep (admin_merge.h) under the door's locks,
// backups first; with dry_run only says what it would do.
int admin_merge_command(const std::string& dir, std::size_t keep, std::size_t other, bool dry_run, std::FILE* out,
                        std::FILE* err);

// Closes or reopens question n (closed true/false), or sets when its results
// are shown (visibility given), under the door's lock; prints what it did.
int admin_flags_command(const std::string& dir, int n, const bool* closed, const ResultsVisibility* visibility,
                        std::FILE* out, std::FILE* err);

// Sets when question n closes by itself: at a calendar second (close_at, 0
// for never) and/or after a number of votes (after_votes, 0 for no limit);
// what is not given stays. The booth closes it at its first look after that.
int admin_closing_command(const std::string& dir, int n, const std::int64_t* close_at, const int* after_votes,
                          std::FILE* out, std::FILE* err);

// The name of a backup of path made at the calendar second now that does not exist yet.
std::string admin_backup_name(const std::string& path, long long now);

// Makes a door directory dir from the sample files in samples, given owner
// and group ("" keeps the process's) and mode (-1: the umask's); refuses to
// overwrite a file already there.
int admin_init_command(const std::string& dir, const std::string& samples, const std::string& owner, int mode,
                       std::FILE* out, std::FILE* err);
