// The commands of votaria-admin: reading the booth's files under the same
// locks as the door, whole dated backups before any change, the reports, and
// a line in the door's log for every change.
#include "admin/admin_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "admin/admin_merge.h"
#include "admin/admin_files.h"
#include "admin/admin_access.h"
#include "admin/admin_model.h"
#include "booth/store/extension_settings.h"
#include "booth/store/store_support.h"
#include "booth/store/sysop_settings.h"
#include "booth/store/voter_file.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_log.h"

int admin_keep_backups = kAdminDefaultKeep;

namespace {

// The store's waiting hook receives only a file name, so the stream to write to is kept here.
// Telling sets it for the span of one command, and it is null at other times.
std::FILE* g_err = nullptr;

// Told by the store while a node holds a file the tool wants.
void say_waiting(const char* file) {
    // A wait told outside a command finds no stream and prints nothing.
    if (g_err != nullptr) std::fprintf(g_err, "votaria-admin: %s is in use by a node; waiting for it...\n", file);
}

// Prints "file: cause" for the store's last failure.
void say_store_failure(std::FILE* err, const char* what) {
    // This is the store's shared record of its latest failure, so call this function before
    // another store call can overwrite it. Only what, the action that failed, comes from the
    // caller.
    const BoothFileError& e = booth_file_error;
    // The lock timeout is tested first because it has its own advice for the sysop. An error of 0
    // means there is no system cause to name, so the last branch leaves out strerror, whose text
    // for 0 would read like a success.
    if (e.status == BoothFile::locked)
        std::fprintf(err, "votaria-admin: %s: still in use by a node after 20 seconds; try again\n", e.file);
    else if (e.error != 0)
        std::fprintf(err, "votaria-admin: %s: cannot %s: %s\n", e.file, what, std::strerror(e.error));
    else
        std::fprintf(err, "votaria-admin: %s: cannot %s\n", e.file, what);
}

// Reports a change to question n the store refused; true when there was one.
bool say_change_refused(BoothFile status, int n, std::FILE* err) {
    if (status == BoothFile::no_record)
        std::fprintf(err, "votaria-admin: %s: there is no question %d\n", kQuestionFile, n);
    else if (status != BoothFile::ok)
        say_store_failure(err, "change it");
    return status != BoothFile::ok;
}

// While a command runs, the store's waits are told on its error stream.
struct Telling {
    // The stream is set before the hook, so the hook finds it ready. Create this object before the
    // first file is opened, or a long wait passes in silence.
    explicit Telling(std::FILE* err) {
        g_err = err;
        booth_file_waiting = say_waiting;
    }
    // The hook goes with the command: a later wait tells no stale stream.
    ~Telling() {
        // Taken down in the reverse order: the hook goes first, then the stream it writes to.
        booth_file_waiting = nullptr;
        g_err = nullptr;
    }
    // A copy would clear the hook at its own end while the first object still needs it.
    Telling(const Telling&) = delete;
    Telling& operator=(const Telling&) = delete;
};

// Enters the door directory; the store works on names relative to it.
bool enter(const std::string& dir, std::FILE* err) {
    // The working directory changes for the whole process and is not restored. Any other relative
    // path from the command line must be made absolute before this call, as the export command
    // does.
    if (!pc_is_directory(dir) || !pc_chdir(dir)) {
        std::fprintf(err, "votaria-admin: %s: not a door directory: %s\n", dir.c_str(),
                     std::strerror(errno != 0 ? errno : ENOTDIR));
        return false;
    }
    return true;
}

// Both files read under their locks: vota.usr first, as the door takes them.
struct Session {
    AdminHeld voters, questions;
    // The contents as read, with the presence flags and journal state that the checking and
    // mending functions work from.
    AdminFiles files;
};

// Locks and reads both files and looks at the journal; false (reported) when it cannot.
bool load(Session& s, bool write, std::FILE* err) {
    if (!admin_hold(kVoterFile, write, kAdminMaxVoterBytes, s.voters, err) ||
        !admin_hold(kQuestionFile, write, kAdminMaxQuestionBytes, s.questions, err))
        return false;
    // The store opens the journal by itself: it must not meet a FIFO there.
    if (!admin_name_usable(kQuestionJournal, err)) return false;
    s.files.voters_present = s.voters.present;
    s.files.questions_present = s.questions.present;
    s.files.journal = s.questions.present ? question_journal_state(s.questions.fd.get()) : QuestionJournal::none;
    return admin_read_held(s.voters, kVoterFile, s.files.voters, err) &&
           admin_read_held(s.questions, kQuestionFile, s.files.questions, err);
}

// The text of a whole file, for a backup of the journal.
std::string file_bytes(const char* name) {
    std::string bytes;
    pc_read_file(pc_resolve_name(name), bytes);
    return bytes;
}

// Enters dir and locks and reads both files (write: to change them); false
// (reported) when it cannot. Every command on both files opens so.
bool open_session(const std::string& dir, bool write, Session& s, std::FILE* err) {
    return enter(dir, err) && load(s, write, err);
}

// A journal whose record write waits (pending), or a damaged or stale one: both are put in order first.
bool journal_waits(QuestionJournal journal) {
    return journal == QuestionJournal::pending || journal == QuestionJournal::stale;
}

// How far putting a waiting journal in place came.
enum class Replay {
    not_done,  // a backup or the replay failed: question.dat unchanged (reported)
    unread,    // replayed, but question.dat could not be read again (reported)
    done,      // replayed and question.dat read again
};

// Puts the journal's waiting record write in place (or clears a stale
// journal) under the held lock, question.dat backed up first (and the journal
// itself with back_up_journal), and reads question.dat again. failing names what
// could not be done in the report of a failed replay.
Replay replay_journal(Session& s, bool back_up_journal, const char* failing, std::FILE* out, std::FILE* err) {
    if (!admin_backup(s.questions.path, s.files.questions, admin_keep_backups, out, err)) return Replay::not_done;
    if (back_up_journal && !admin_backup(pc_resolve_name(kQuestionJournal), file_bytes(kQuestionJournal),
                                      admin_keep_backups, out, err))
        return Replay::not_done;
    if (question_journal_recover(s.questions.fd) != BoothFile::ok) {
        say_store_failure(err, failing);
        return Replay::not_done;
    }
    if (!admin_read_held(s.questions, kQuestionFile, s.files.questions, err)) return Replay::unread;
    s.files.journal = QuestionJournal::none;
    return Replay::done;
}

// The findings of a dangling link in place of a booth file.
void dangling_findings(const Session& s, std::vector<AdminFinding>& out) {
    if (s.questions.dangling)
        out.push_back({kQuestionFile, s.questions.reason, "left as it is: point the link at the file or remove it",
                       false, "dangling-link"});
    if (s.voters.dangling)
        out.push_back({kVoterFile, s.voters.reason, "left as it is: point the link at the file or remove it", false,
                       "dangling-link"});
}

// A leftover of an interrupted write as a finding: repair removes it.
AdminFinding leftover_finding(const AdminLeftover& l) {
    return {l.name, "leftover of a write that did not finish (" + std::to_string(l.size) + " bytes)", "removed", true,
            "leftover"};
}

// The leftovers of interrupted writes as findings; those still being written are no problem.
std::vector<AdminFinding> leftover_findings(const std::vector<AdminLeftover>& leftovers) {
    std::vector<AdminFinding> out;
    for (const AdminLeftover& l : leftovers)
        if (!l.in_use) out.push_back(leftover_finding(l));
    return out;
}


// Prints findings as "file: problem" (with the remedy when asked); the number left unmended.
int print_findings(const std::vector<AdminFinding>& findings, bool remedies, std::FILE* out) {
    // Counts the findings that are not mendable, and repair turns that count into its exit status.
    // Three findings of which one cannot be mended print three lines and return 1.
    int left = 0;
    for (const AdminFinding& f : findings) {
        if (remedies) std::fprintf(out, "%s: %s: %s\n", f.file.c_str(), f.problem.c_str(), f.remedy.c_str());
        else std::fprintf(out, "%s: %s\n", f.file.c_str(), f.problem.c_str());
        if (!f.mendable) ++left;
    }
    return left;
}

// A JSON string of plain text.
std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 32) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// "no questions yet" when the directory holds no booth file at all.
bool fresh(const Session& s) {
    return !s.files.questions_present && !s.files.voters_present && !s.questions.dangling && !s.voters.dangling;
}

}  // namespace

int admin_check_command(const std::string& dir, std::FILE* out, std::FILE* err, bool json) {
    const Telling telling(err);
    Session s;
    if (!open_session(dir, false, s, err)) return kAdminCannotRun;
    std::vector<AdminFinding> findings;
    dangling_findings(s, findings);
    const std::vector<AdminFinding> model = admin_check(s.files);
    findings.insert(findings.end(), model.begin(), model.end());
    const std::vector<AdminLeftover> leftovers = admin_leftovers();
    const std::vector<AdminFinding> left = leftover_findings(leftovers);
    findings.insert(findings.end(), left.begin(), left.end());
    // A file the door cannot write is as broken for the callers as a damaged one.
    const std::vector<AdminFinding> access = admin_access_findings(".");
    findings.insert(findings.end(), access.begin(), access.end());
    const std::size_t questions = admin_question_count(s.files), voters = admin_voter_count(s.files);
    if (json) {
        std::string o = "{\"directory\": " + json_text(pc_getcwd()) + ", \"status\": \"" +
                        (findings.empty() ? "clean" : "problems") + "\", \"questions\": " + std::to_string(questions) +
                        ", \"voters\": " + std::to_string(voters) + ", \"problems\": [";
        for (std::size_t i = 0; i < findings.size(); ++i) {
            const AdminFinding& f = findings[i];
            o += (i == 0 ? "" : ", ");
            o += "{\"file\": " + json_text(f.file) + ", \"kind\": " + json_text(f.kind) + ", \"problem\": " +
                 json_text(f.problem) + ", \"repair\": " + json_text(f.remedy) +
                 ", \"mendable\": " + (f.mendable ? "true" : "false") + "}";
        }
        o += "]}\n";
        std::fputs(o.c_str(), out);
        return findings.empty() ? kAdminClean : kAdminProblems;
    }
    if (fresh(s) && findings.empty()) {
        std::fprintf(out, "no questions yet\n");
        return kAdminClean;
    }
    // Each problem with what repair would do about it.
    for (const AdminFinding& f : findings)
        std::fprintf(out, "%s: %s; repair: %s\n", f.file.c_str(), f.problem.c_str(), f.remedy.c_str());
    for (const AdminLeftover& l : leftovers)
        if (l.in_use) std::fprintf(out, "%s: being written by a running process; not a problem\n", l.name.c_str());
    std::fprintf(out, "%zu question(s), %zu voter record(s), %zu problem(s)\n", questions, voters, findings.size());
    return findings.empty() ? kAdminClean : kAdminProblems;
}

namespace {

// A repair under way: the files, what it did so far and what it wrote, for a
// truthful report when a later step fails.
struct Repair {
    Repair(std::FILE* report, std::FILE* errors) : out(report), err(errors) {}

    std::FILE* out;
    std::FILE* err;
    Session s;
    std::vector<AdminFinding> done;
    std::vector<std::string> changed;  // the files written so far
    bool question_backed_up = false;

    // Reports the findings so far and what was and was not changed; the exit status.
    int stopped(const char* not_done) const {
        print_findings(done, true, out);
        if (changed.empty()) {
            std::fprintf(err, "votaria-admin: repair stopped; nothing changed\n");
            return kAdminCannotRun;
        }
        std::string list;
        for (const std::string& c : changed) list += (list.empty() ? "" : ", ") + c;
        std::fprintf(err, "votaria-admin: repair stopped half-way: changed %s; not changed: %s\n", list.c_str(),
                     not_done);
        admin_log("repair stopped half-way: changed " + list + "; not changed: " + not_done);
        return kAdminProblems;
    }
};

// Replays or clears a journal left behind, backups first; false when the
// repair must stop. A journal that cannot be read is left and noted.
bool repair_journal(Repair& r) {
    const QuestionJournal journal = r.s.files.journal;
    if (journal == QuestionJournal::unreadable) {
        r.done.push_back({kQuestionJournal, "the journal cannot be read", "left as it is", false});
        return true;
    }
    if (!journal_waits(journal)) return true;
    const bool pending = journal == QuestionJournal::pending;
    const Replay replay = replay_journal(r.s, true, pending ? "replay the journal" : "clear the journal", r.out, r.err);
    if (replay == Replay::not_done) return false;
    r.question_backed_up = true;
    r.changed.push_back("question.jnl");
    admin_log(std::string("repair: question.jnl ") + (pending ? "replayed" : "cleared"));
    r.done.push_back({kQuestionJournal, pending ? "a record write was waiting" : "a damaged or stale journal",
                      pending ? "replayed" : "cleared"});
    return replay == Replay::done;
}

// The changes the mending made to file, for the log.
std::string changes_in(const std::vector<AdminFinding>& mended, const char* file) {
    return std::to_string(
        std::count_if(mended.begin(), mended.end(), [&](const AdminFinding& f) { return f.mendable && f.file == file; }));
}

// Writes the mended question.dat when the mending changed it, backed up
// first unless the journal's replay already did; false when that failed.
bool write_mended_questions(Repair& r, const AdminFiles& before, const std::vector<AdminFinding>& mended) {
    if (r.s.files.questions == before.questions) return true;
    if (!r.question_backed_up && !admin_backup(r.s.questions.path, before.questions, admin_keep_backups, r.out, r.err))
        return false;
    if (!admin_replace_held(r.s.questions, kQuestionFile, r.s.files.questions, r.err)) return false;
    r.changed.push_back("question.dat");
    admin_log("repair: question.dat mended (" + changes_in(mended, kQuestionFile) + " change(s))");
    return true;
}

// Writes the mended vota.usr when the mending changed it, backed up first; false when that failed.
bool write_mended_voters(Repair& r, const AdminFiles& before, const std::vector<AdminFinding>& mended) {
    if (r.s.files.voters == before.voters) return true;
    if (!admin_backup(r.s.voters.path, before.voters, admin_keep_backups, r.out, r.err) ||
        !admin_replace_held(r.s.voters, kVoterFile, r.s.files.voters, r.err))
        return false;
    r.changed.push_back("vota.usr");
    admin_log("repair: vota.usr mended (" + changes_in(mended, kVoterFile) + " change(s))");
    return true;
}

// Removes the leftovers of interrupted writes that nothing writes now; they
// go last, under both locks, so no node is writing question.new meanwhile.
void remove_leftovers(Repair& r) {
    for (const AdminLeftover& l : admin_leftovers()) {
        if (l.in_use) continue;
        if (pc_remove(l.name)) {
            r.done.push_back(leftover_finding(l));
            admin_log("repair: leftover " + l.name + " removed");
        } else {
            r.done.push_back({l.name, "leftover of a write that did not finish",
                              std::string("left: cannot remove it: ") + std::strerror(errno), false, "leftover"});
        }
    }
}

}  // namespace

int admin_repair_command(const std::string& dir, std::FILE* out, std::FILE* err) {
    const Telling telling(err);
    Repair r(out, err);
    if (!open_session(dir, true, r.s, err)) return kAdminCannotRun;
    dangling_findings(r.s, r.done);
    if (!repair_journal(r)) return r.stopped("question.dat, vota.usr");
    const AdminFiles before = r.s.files;
    const std::vector<AdminFinding> mended = admin_mend(r.s.files);
    r.done.insert(r.done.end(), mended.begin(), mended.end());
    if (!write_mended_questions(r, before, mended)) return r.stopped("question.dat, vota.usr");
    if (!write_mended_voters(r, before, mended)) return r.stopped("vota.usr");
    remove_leftovers(r);
    const int left = print_findings(r.done, true, out);
    if (r.done.empty()) std::fprintf(out, "nothing to repair\n");
    return left == 0 ? kAdminClean : kAdminProblems;
}

int admin_export_command(const std::string& dir, ExportFormat format, int only, const std::string& output,
                         std::FILE* out, std::FILE* err, bool all, bool raw) {
    const Telling telling(err);
    // An output path relative to where the sysop stands, not to the door directory.
    const std::string target = output.empty() ? "" : pc_absolute_path(output);
    if (!enter(dir, err)) return kAdminCannotRun;
    const std::string door_dir = pc_getcwd();
    AdminHeld questions;
    std::string bytes;
    if (!admin_hold(kQuestionFile, false, kAdminMaxQuestionBytes, questions, err) ||
        !admin_read_held(questions, kQuestionFile, bytes, err))
        return kAdminCannotRun;
    if (questions.dangling) {
        std::fprintf(err, "votaria-admin: %s: %s\n", kQuestionFile, questions.reason.c_str());
        return kAdminCannotRun;
    }
    if (!questions.present) std::fprintf(err, "votaria-admin: no questions yet\n");
    questions = AdminHeld{};  // the results are taken; nodes may go on
    const long long count = static_cast<long long>(bytes.size() / kQuestionRecordSize);
    if (only < 0 || only > count) {
        std::fprintf(err, "votaria-admin: %s: there is no question %d (%lld question(s))\n", kQuestionFile, only, count);
        return kAdminCannotRun;
    }
    // With the booth's extensions on, results held back from callers stay out of the bulletin.
    if (!admin_name_usable(kSysopSettingsFile, err, true)) return kAdminCannotRun;
    ExtensionSettings extensions;
    load_extension_settings(extensions);
    std::vector<int> left_out, damaged;
    const std::string text = admin_export(bytes, format, only, extensions.extensions, &left_out, all, raw, &damaged);
    for (int n : left_out)
        std::fprintf(err, "votaria-admin: question %d: its results are not shown to callers yet; left out\n", n);
    for (int n : damaged)
        std::fprintf(err,
                     "votaria-admin: question %d: its counts are damaged (negative, or not adding up); "
                     "exported as stored: run votaria-admin check\n",
                     n);
    if (target.empty()) {
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
            std::fprintf(err, "votaria-admin: standard output: %s\n", std::strerror(errno));
            return kAdminCannotRun;
        }
        return kAdminClean;
    }
    return admin_write_output(target, text, door_dir, err) ? kAdminClean : kAdminCannotRun;
}

namespace {

// What the voter list counted, and vota.usr's bytes with the pruned slots freed.
struct VoterList {
    std::string pruned;
    std::size_t freed = 0, free_slots = 0, present = 0;
};

// Before a prune: the questions must be there to tell who voted, and a vote
// still in the journal counts, so it is put in place first; false (reported) when it cannot be.
bool ready_to_prune(Session& s, std::FILE* out, std::FILE* err) {
    if (s.questions.dangling) {
        // Without the questions every voter would look as if they had never voted.
        std::fprintf(err, "votaria-admin: %s: %s; nothing pruned\n", kQuestionFile, s.questions.reason.c_str());
        return false;
    }
    if (s.files.journal == QuestionJournal::unreadable) {
        std::fprintf(err, "votaria-admin: %s: cannot read it; nothing pruned\n", kQuestionJournal);
        return false;
    }
    if (!journal_waits(s.files.journal)) return true;
    const Replay replay = replay_journal(s, false, "replay the journal", out, err);
    if (replay == Replay::not_done) return false;
    admin_log("voters --prune: the journal's waiting record write replayed into question.dat first");
    return replay == Replay::done;
}

// Prints a line per voter record and the totals; with prune, frees in the
// copy the slots of voters without a vote, except callers in the booth now.
VoterList list_voters(const Session& s, bool prune, std::FILE* out) {
    // A caller in the booth holds a mark on the door directory for the whole session.
    PcFd here;
    if (prune) here = PcFd(pc_open(".", kPcReadOnly | kPcDirectory | kPcNonBlock));
    const std::size_t count = admin_voter_count(s.files);
    const std::vector<int> votes = admin_votes_per_voter(s.files.questions, count);
    const std::size_t slots = std::min<std::size_t>(count, kQuestionMaxVoters);
    VoterList list{s.files.voters};
    const std::vector<std::string> marks = admin_voter_marks(s.files.voters);
    bool marked = false;
    for (std::size_t k = 0; k < count; ++k) {
        VoterRecord record;
        decode_voter(reinterpret_cast<const std::uint8_t*>(s.files.voters.data()) + k * kVoterRecordSize, record);
        const bool is_free = admin_voter_free(s.files.voters, k);
        const bool unvoted = prune && !is_free && k < slots && votes[k] == 0;
        const bool in_booth =
            unvoted && here && voter_marked_present(here.get(), static_cast<std::int16_t>(k));
        const bool frees = unvoted && !in_booth;
        if (is_free) ++list.free_slots;
        if (in_booth) ++list.present;
        if (frees) {
            std::memset(list.pruned.data() + k * kVoterRecordSize, 0, kVoterRecordSize);
            ++list.freed;
        }
        const std::string name = is_free ? "(free)" : admin_safe_utf8(record.name);
        std::fprintf(out, "%4zu  %-40s %4d question(s)%s", k, name.c_str(), votes[k],
                     frees ? "  freed" : in_booth ? "  in the booth, kept" : "");
        if (!marks[k].empty() && !frees) {
            std::fprintf(out, "  %s", marks[k].c_str());
            marked = true;
        }
        std::fprintf(out, "\n");
    }
    if (marked)
        std::fprintf(out, "Records marked \"like voter N\" look like one BBS user; "
                          "votaria-admin voters --merge KEEP OTHER joins two (--dry-run shows what it would do).\n");
    std::fprintf(out, "%zu voter record(s), %zu free slot(s)", count, list.free_slots);
    if (prune) std::fprintf(out, ", %zu freed, %zu in the booth kept", list.freed, list.present);
    std::fprintf(out, "\n");
    return list;
}

// Writes the pruned vota.usr, backed up first; the exit status.
int save_pruned(Session& s, const VoterList& list, std::FILE* out, std::FILE* err) {
    if (!admin_backup(s.voters.path, s.files.voters, admin_keep_backups, out, err) ||
        !admin_replace_held(s.voters, kVoterFile, list.pruned, err)) {
        std::fprintf(err, "votaria-admin: nothing pruned\n");
        return kAdminCannotRun;
    }
    admin_log("voters --prune: " + std::to_string(list.freed) + " slot(s) freed, " + std::to_string(list.present) +
              " caller(s) in the booth kept");
    return kAdminClean;
}

}  // namespace

int admin_voters_command(const std::string& dir, bool prune, std::FILE* out, std::FILE* err) {
    const Telling telling(err);
    Session s;
    if (!open_session(dir, prune, s, err)) return kAdminCannotRun;
    if (!s.files.voters_present) {
        if (s.voters.dangling) {
            std::fprintf(err, "votaria-admin: %s: %s\n", kVoterFile, s.voters.reason.c_str());
            return kAdminCannotRun;
        }
        std::fprintf(out, s.files.questions_present ? "no voters yet\n" : "no questions yet\n");
        return kAdminClean;
    }
    if (prune && !ready_to_prune(s, out, err)) return kAdminCannotRun;
    const VoterList list = list_voters(s, prune, out);
    if (list.freed == 0) return kAdminClean;
    return save_pruned(s, list, out, err);
}

namespace {

// The store opens question.dat, the journal and sysop.cfg by itself for a
// flag change: nothing but a regular file may be there, or it says why.
bool store_files_usable(std::FILE* err) {
    for (const char* name : {kQuestionFile, kQuestionJournal, kSysopSettingsFile}) {
        const bool data = std::strcmp(name, kQuestionFile) == 0;
        const AdminLook look = admin_look(name, data ? kAdminMaxQuestionBytes : kAdminMaxSmallFile,
                                          std::strcmp(name, kSysopSettingsFile) == 0);
        if (look.kind == AdminName::refused || (look.kind != AdminName::regular && data)) {
            std::fprintf(err, "votaria-admin: %s: %s\n", name,
                         look.kind == AdminName::missing ? "no questions yet" : look.reason.c_str());
            return false;
        }
    }
    return true;
}

// Prints and logs what a flag change did, and notes when sysop.cfg leaves the
// booth's extensions off, which ignore the flags then; the exit status.
int tell_flag_change(const std::vector<std::string>& said, std::FILE* out) {
    for (const std::string& line : said) {
        std::fprintf(out, "%s\n", line.c_str());
        admin_log(line);
    }
    ExtensionSettings extensions;
    load_extension_settings(extensions);
    if (!extensions.extensions)
        std::fprintf(out, "Note: sysop.cfg does not switch the extensions on (\"Extensions on\"); "
                          "the booth ignores this until it does.\n");
    return kAdminClean;
}

}  // namespace

int admin_closing_command(const std::string& dir, int n, const std::int64_t* close_at, const int* after_votes,
                          std::FILE* out, std::FILE* err) {
    Telling telling(err);
    if (!enter(dir, err) || !store_files_usable(err)) return kAdminCannotRun;
    const auto number = static_cast<std::int16_t>(n);
    // What is not given stays as the question has it.
    QuestionFlags flags;
    BoothFile status = question_read_flags(number, &flags);
    if (status == BoothFile::ok) {
        if (close_at != nullptr) flags.close_at = *close_at;
        if (after_votes != nullptr) flags.close_after_votes = static_cast<std::int16_t>(*after_votes);
        status = question_set_closing(number, flags.close_at, flags.close_after_votes);
    }
    if (say_change_refused(status, n, err)) return kAdminCannotRun;
    std::vector<std::string> said;
    if (flags.close_at == 0 && flags.close_after_votes == 0)
        said.push_back("Question " + std::to_string(n) + " closes only by hand.");
    if (flags.close_at != 0)
        said.push_back("Question " + std::to_string(n) + " closes at " + pc_local_stamp(flags.close_at).substr(0, 16) + ".");
    if (flags.close_after_votes != 0)
        said.push_back("Question " + std::to_string(n) + " closes after " + std::to_string(flags.close_after_votes) +
                       " votes.");
    return tell_flag_change(said, out);
}

int admin_flags_command(const std::string& dir, int n, const bool* closed, const ResultsVisibility* visibility,
                        std::FILE* out, std::FILE* err) {
    Telling telling(err);
    if (!enter(dir, err) || !store_files_usable(err)) return kAdminCannotRun;
    const auto number = static_cast<std::int16_t>(n);
    const BoothFile status = closed != nullptr ? question_set_closed(number, *closed)
                                               : question_set_visibility(number, *visibility);
    if (say_change_refused(status, n, err)) return kAdminCannotRun;
    std::string said;
    if (closed != nullptr)
        said = "Question " + std::to_string(n) + " is " + (*closed ? "closed" : "open") + ".";
    else
        said = "Question " + std::to_string(n) + " shows its results " +
               (*visibility == ResultsVisibility::always         ? "always"
                : *visibility == ResultsVisibility::after_voting ? "after the caller has voted"
                                                                 : "once it is closed") +
               ".";
    return tell_flag_change({said}, out);
}

int admin_merge_command(const std::string& dir, std::size_t keep, std::size_t other, bool dry_run, std::FILE* out,
                        std::FILE* err) {
    const Telling telling(err);
    Session s;
    if (!open_session(dir, !dry_run, s, err)) return kAdminCannotRun;
    if (!s.files.voters_present) {
        std::fprintf(err, "votaria-admin: %s: no voter file\n", kVoterFile);
        return kAdminCannotRun;
    }
    const QuestionJournal journal = s.files.journal;
    if (journal == QuestionJournal::unreadable) {
        std::fprintf(err, "votaria-admin: %s: cannot read it; nothing merged\n", kQuestionJournal);
        return kAdminCannotRun;
    }
    bool question_backed_up = false;
    if (journal_waits(journal)) {
        if (dry_run) {
            std::fprintf(out, "%s: a record write waits in the journal; the merge replays it first\n", kQuestionJournal);
        } else {
            // A vote still in the journal counts: it is put in place first.
            if (replay_journal(s, false, "replay the journal", out, err) != Replay::done) return kAdminCannotRun;
            question_backed_up = true;
        }
        s.files.journal = QuestionJournal::none;
    }
    // Counts that are already wrong cannot be corrected by moving votes.
    for (const AdminFinding& f : admin_check(s.files)) {
        if (f.file != kQuestionFile) continue;
        std::fprintf(err, "votaria-admin: %s: %s; run votaria-admin repair first; nothing merged\n", f.file.c_str(),
                     f.problem.c_str());
        return kAdminProblems;
    }
    const AdminFiles before = s.files;
    AdminMergeReport report;
    std::string why;
    if (!admin_merge_voters(s.files, keep, other, &report, &why)) {
        std::fprintf(err, "votaria-admin: %s: %s; nothing merged\n", kVoterFile, why.c_str());
        return kAdminCannotRun;
    }
    for (const std::string& line : report.lines) std::fprintf(out, "%s\n", line.c_str());
    std::fprintf(out, "%d choice(s) moved, %d removed\n", report.moved, report.removed);
    if (dry_run) {
        std::fprintf(out, "dry run: nothing changed\n");
        return kAdminClean;
    }
    const bool questions_change = s.files.questions != before.questions;
    if (questions_change && !question_backed_up && !admin_backup(s.questions.path, before.questions, admin_keep_backups, out, err))
        return kAdminCannotRun;
    if (!admin_backup(s.voters.path, before.voters, admin_keep_backups, out, err)) return kAdminCannotRun;
    // question.dat first: should vota.usr then fail, OTHER is left a voter without votes, never votes without a voter.
    if (questions_change && !admin_replace_held(s.questions, kQuestionFile, s.files.questions, err)) return kAdminCannotRun;
    if (!admin_replace_held(s.voters, kVoterFile, s.files.voters, err)) return kAdminCannotRun;
    std::fprintf(out, "merged\n");
    admin_log("voters --merge: voter " + std::to_string(other) + " joined into voter " + std::to_string(keep) + " (" +
              std::to_string(report.moved) + " choice(s) moved, " + std::to_string(report.removed) + " removed)");
    return kAdminClean;
}

namespace {

// The sample files to copy: the regular files of samples, by name; false (reported) when they cannot be read.
bool read_samples(const std::string& samples, std::vector<std::pair<std::string, std::string>>* files,
                  std::FILE* err) {
    std::vector<std::string> names;
    if (!pc_is_directory(samples) || !pc_list_dir(samples, names)) {
        std::fprintf(err, "votaria-admin: %s: the sample files are not there (--samples DIR names them)\n",
                     samples.c_str());
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        PcFileInfo info;
        const std::string from = pc_join(samples, name);
        if (!pc_file_info(from, &info, false) || !info.regular) continue;  // node1/ and the like are examples only
        std::string bytes;
        if (!pc_read_file(from, bytes)) {
            std::fprintf(err, "votaria-admin: %s: cannot read it: %s\n", from.c_str(), std::strerror(errno));
            return false;
        }
        files->emplace_back(name, std::move(bytes));
    }
    return true;
}

// Makes the door directory and its missing parents, or takes the directory
// there; *dir_mode receives the mode given to a directory this made (-1 for
// none). False (reported) when it cannot.
bool make_door_directory(const std::string& dir, int mode, int* dir_mode, std::FILE* out, std::FILE* err) {
    PcFileInfo there;
    if (pc_file_info(dir, &there, false)) {
        if (there.directory) return true;
        std::fprintf(err, "votaria-admin: %s: not a directory\n", dir.c_str());
        return false;
    }
    // Missing parents are made as mkdir -p makes them (0777 less the
    // umask, the caller's own), so /bbs/doors need not exist first.
    for (std::size_t at = dir.find('/', 1); at != std::string::npos && at + 1 < dir.size(); at = dir.find('/', at + 1)) {
        const std::string parent = dir.substr(0, at);
        PcFileInfo info;
        if (pc_file_info(parent, &info, true)) continue;
        if (!pc_make_directory(parent, 0777)) {
            std::fprintf(err, "votaria-admin: %s: cannot make it: %s\n", parent.c_str(), std::strerror(errno));
            return false;
        }
        std::fprintf(out, "made %s\n", parent.c_str());
    }
    // The directory may be searched by whoever may read the files.
    const unsigned m = static_cast<unsigned>(mode);
    if (mode >= 0) *dir_mode = static_cast<int>((m | ((m & 0444) >> 2)) & 07777);
    if (!pc_make_directory(dir, mode >= 0 ? static_cast<unsigned>(*dir_mode) : 0777)) {
        std::fprintf(err, "votaria-admin: %s: cannot make it: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    std::fprintf(out, "made %s\n", dir.c_str());
    return true;
}

// Gives the open file fd the owner and group (give) and the mode (mode >= 0); false when that fails.
bool give_file(int fd, bool give, unsigned uid, unsigned gid, int mode) {
    PcFileInfo info;
    if (!pc_file_info(fd, &info)) return false;
    if (give) {
        info.owner = uid;
        info.group = gid;
    }
    if (mode >= 0) info.mode = static_cast<unsigned>(mode);
    return pc_copy_ownership(fd, info);
}

}  // namespace

int admin_init_command(const std::string& dir, const std::string& samples, const std::string& owner, int mode,
                       std::FILE* out, std::FILE* err) {
    unsigned uid = 0, gid = 0;
    const bool give = !owner.empty();
    if (give && !pc_user_ids(owner, &uid, &gid)) {
        std::fprintf(err, "votaria-admin: --owner %s: no such user or group\n", owner.c_str());
        return kAdminCannotRun;
    }
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    if (!read_samples(samples, &files, err)) return kAdminCannotRun;
    int dir_mode = -1;  // the mode of a directory this made, when a mode was given
    if (!make_door_directory(dir, mode, &dir_mode, out, err)) return kAdminCannotRun;
    // A mode given is the mode the directory gets, as the files get theirs, not less the umask.
    if (give || dir_mode >= 0) {
        PcFd d(pc_open(dir.c_str(), kPcReadOnly | kPcDirectory | kPcNoFollow | kPcNonBlock));
        if (d) give_file(d.get(), give, uid, gid, dir_mode);
    }
    // Refuses before writing anything: a booth already there is never half-overwritten.
    for (const auto& f : files) {
        PcFileInfo info;
        if (pc_file_info(pc_join(dir, f.first), &info, false) ||
            pc_resolve_name(pc_join(dir, f.first)) != pc_join(dir, f.first)) {
            std::fprintf(err, "votaria-admin: %s: already there; nothing overwritten, nothing made\n",
                         pc_join(dir, f.first).c_str());
            return kAdminCannotRun;
        }
    }
    for (const auto& f : files) {
        const std::string to = pc_join(dir, f.first);
        PcFd fd(pc_open(to.c_str(), kPcWriteOnly | kPcCreate | kPcExclusive | kPcNoFollow,
                        mode >= 0 ? static_cast<unsigned>(mode) : 0666));
        bool ok = static_cast<bool>(fd);
        if (ok && (give || mode >= 0)) ok = give_file(fd.get(), give, uid, gid, mode);
        ok = ok && pc_write_all(fd.get(), f.second.data(), f.second.size()) && pc_sync(fd.get());
        if (!ok) {
            std::fprintf(err, "votaria-admin: %s: cannot make it: %s\n", to.c_str(), std::strerror(errno));
            return kAdminCannotRun;
        }
        std::fprintf(out, "made %s\n", to.c_str());
    }
    return kAdminClean;
}
