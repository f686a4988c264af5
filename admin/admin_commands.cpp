// The commands of votaria-admin: reading the booth's files under the same
// locks as the door, dated backups before any change, and the reports.
#include "admin/admin_commands.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "admin/admin_access.h"
#include "admin/admin_model.h"
#include "booth/store/extension_settings.h"
#include "booth/store/store_support.h"
#include "booth/store/voter_file.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_log.h"

namespace {

std::FILE* g_err = nullptr;

// Told by the store while a node holds a file the tool wants.
void say_waiting(const char* file) {
    if (g_err != nullptr) std::fprintf(g_err, "votaria-admin: %s is in use by a node; waiting for it...\n", file);
}

// Prints "file: cause" for the store's last failure.
void say_store_failure(std::FILE* err, const char* what) {
    const BoothFileError& e = booth_file_error;
    if (e.status == BoothFile::locked)
        std::fprintf(err, "votaria-admin: %s: still in use by a node after 20 seconds; try again\n", e.file);
    else if (e.error != 0)
        std::fprintf(err, "votaria-admin: %s: cannot %s: %s\n", e.file, what, std::strerror(e.error));
    else
        std::fprintf(err, "votaria-admin: %s: cannot %s\n", e.file, what);
}

// One of the booth's files, open and locked while the command works on it.
struct Held {
    PcFd fd;
    std::string path;
    bool present = false;
};

// Opens and locks name (shared when read-only); a missing file is no error.
bool hold(const char* name, bool write, Held& held, std::FILE* err) {
    const BoothFile s = open_with_retry(name, write ? kPcReadWrite : kPcReadOnly, &held.fd, &held.path);
    if (s == BoothFile::missing) return true;
    if (s != BoothFile::ok) {
        say_store_failure(err, "open it");
        return false;
    }
    PcFileInfo info;
    if (pc_file_info(held.fd.get(), &info) && !info.regular) {
        std::fprintf(err, "votaria-admin: %s: not a regular file\n", name);
        return false;
    }
    held.present = true;
    return true;
}

// Reads the whole of a held file.
bool read_held(const Held& held, const char* name, std::string& bytes, std::FILE* err) {
    bytes.clear();
    if (!held.present) return true;
    const std::int64_t size = pc_file_size(held.fd.get());
    if (size >= 0) {
        bytes.resize(static_cast<std::size_t>(size));
        if (pc_pread_all(held.fd.get(), bytes.data(), bytes.size(), 0) == static_cast<long>(bytes.size())) return true;
    }
    std::fprintf(err, "votaria-admin: %s: cannot read it: %s\n", name, std::strerror(errno));
    return false;
}

// While a command runs, the store's waits are told on its error stream.
struct Telling {
    explicit Telling(std::FILE* err) {
        g_err = err;
        booth_file_waiting = say_waiting;
    }
    // The hook goes with the command: a later wait tells no stale stream.
    ~Telling() {
        booth_file_waiting = nullptr;
        g_err = nullptr;
    }
    Telling(const Telling&) = delete;
    Telling& operator=(const Telling&) = delete;
};

// Enters the door directory; the store works on names relative to it.
bool enter(const std::string& dir, std::FILE* err) {
    if (!pc_is_directory(dir) || !pc_chdir(dir)) {
        std::fprintf(err, "votaria-admin: %s: not a door directory: %s\n", dir.c_str(),
                     std::strerror(errno != 0 ? errno : ENOTDIR));
        return false;
    }
    return true;
}

// Both files read under their locks: vota.usr first, as the door takes them.
struct Session {
    Held voters, questions;
    AdminFiles files;
};

// Locks and reads both files and looks at the journal; false (reported) when it cannot.
bool load(Session& s, bool write, std::FILE* err) {
    if (!hold(kVoterFile, write, s.voters, err) || !hold(kQuestionFile, write, s.questions, err)) return false;
    s.files.voters_present = s.voters.present;
    s.files.questions_present = s.questions.present;
    s.files.journal = s.questions.present ? question_journal_state(s.questions.fd.get()) : QuestionJournal::none;
    return read_held(s.voters, kVoterFile, s.files.voters, err) &&
           read_held(s.questions, kQuestionFile, s.files.questions, err);
}

// Copies bytes to a new dated backup beside path with the original's owner, group and mode.
bool backup(const std::string& path, const std::string& bytes, std::FILE* out, std::FILE* err) {
    const std::string name = admin_backup_name(path, static_cast<long long>(pc_time()));
    PcFd fd(pc_open(name.c_str(), kPcWriteOnly | kPcCreate | kPcExclusive | kPcNoFollow, 0600));
    bool ok = static_cast<bool>(fd);
    if (ok) {
        PcFileInfo info;
        if (pc_file_info(path, &info)) pc_copy_ownership(fd.get(), info);
        ok = pc_write_all(fd.get(), bytes.data(), bytes.size()) && pc_sync(fd.get());
    }
    if (!ok) {
        std::fprintf(err, "votaria-admin: %s: cannot make a backup: %s; nothing changed\n", name.c_str(),
                     std::strerror(errno));
        if (fd) pc_remove(name);
        return false;
    }
    std::fprintf(out, "backup: %s\n", name.c_str());
    return true;
}

// Writes the new contents of a held file, keeping its owner, group and mode.
bool replace(const Held& held, const char* name, const std::string& bytes, std::FILE* err) {
    int error = 0;
    const PcReplace r = pc_replace_file(held.path, bytes, &error);
    if (r == PcReplace::replaced || r == PcReplace::in_place) return true;
    std::fprintf(err, "votaria-admin: %s: cannot write it: %s\n", name, std::strerror(error));
    return false;
}

// Prints findings as "file: problem" (with the remedy when asked).
int print_findings(const std::vector<AdminFinding>& findings, bool remedies, std::FILE* out) {
    int left = 0;
    for (const AdminFinding& f : findings) {
        if (remedies) std::fprintf(out, "%s: %s: %s\n", f.file.c_str(), f.problem.c_str(), f.remedy.c_str());
        else std::fprintf(out, "%s: %s\n", f.file.c_str(), f.problem.c_str());
        if (!f.mendable) ++left;
    }
    return left;
}

// The text of a whole file, for a backup of the journal.
std::string file_bytes(const char* name) {
    std::string bytes;
    pc_read_file(pc_resolve_name(name), bytes);
    return bytes;
}

}  // namespace

std::string admin_backup_name(const std::string& path, long long now) {
    std::string stamp = pc_local_stamp(now);  // "YYYY-MM-DD HH:MM:SS"
    std::string compact;
    for (char c : stamp) {
        if (c == ' ') compact += '-';
        else if (c != ':' && c != '-') compact += c;
    }
    const std::string base = path + "." + compact;
    std::string name = base + ".bak";
    // A dangling link counts as taken too: the backup is created, never followed.
    PcFileInfo info;
    for (int n = 1; pc_file_info(name, &info, false); ++n) name = base + "-" + std::to_string(n) + ".bak";
    return name;
}

int admin_check_command(const std::string& dir, std::FILE* out, std::FILE* err) {
    const Telling telling(err);
    if (!enter(dir, err)) return kAdminCannotRun;
    Session s;
    if (!load(s, false, err)) return kAdminCannotRun;
    if (!s.files.questions_present && !s.files.voters_present) {
        std::fprintf(err, "votaria-admin: %s: neither %s nor %s is there\n", dir.c_str(), kQuestionFile, kVoterFile);
        return kAdminCannotRun;
    }
    std::vector<AdminFinding> findings = admin_check(s.files);
    // A file the door cannot write is as broken for the callers as a damaged one.
    const std::vector<AdminFinding> access = admin_access_findings(".");
    findings.insert(findings.end(), access.begin(), access.end());
    print_findings(findings, false, out);
    std::fprintf(out, "%zu question(s), %zu voter record(s), %zu problem(s)\n", admin_question_count(s.files),
                 admin_voter_count(s.files), findings.size());
    return findings.empty() ? kAdminClean : kAdminProblems;
}

int admin_repair_command(const std::string& dir, std::FILE* out, std::FILE* err) {
    const Telling telling(err);
    if (!enter(dir, err)) return kAdminCannotRun;
    Session s;
    if (!load(s, true, err)) return kAdminCannotRun;
    if (!s.files.questions_present && !s.files.voters_present) {
        std::fprintf(err, "votaria-admin: %s: neither %s nor %s is there\n", dir.c_str(), kQuestionFile, kVoterFile);
        return kAdminCannotRun;
    }
    std::vector<AdminFinding> done;
    bool question_backed_up = false;
    const QuestionJournal journal = s.files.journal;
    if (journal == QuestionJournal::pending || journal == QuestionJournal::stale) {
        if (!backup(pc_resolve_name(kQuestionFile), s.files.questions, out, err) ||
            !backup(pc_resolve_name(kQuestionJournal), file_bytes(kQuestionJournal), out, err))
            return kAdminCannotRun;
        question_backed_up = true;
        if (question_journal_recover(s.questions.fd) != BoothFile::ok) {
            say_store_failure(err, journal == QuestionJournal::pending ? "replay the journal" : "clear the journal");
            return kAdminCannotRun;
        }
        done.push_back({kQuestionJournal, journal == QuestionJournal::pending ? "a record write was waiting"
                                                                               : "a damaged or stale journal",
                        journal == QuestionJournal::pending ? "replayed" : "cleared"});
        if (!read_held(s.questions, kQuestionFile, s.files.questions, err)) return kAdminCannotRun;
        s.files.journal = QuestionJournal::none;
    } else if (journal == QuestionJournal::unreadable) {
        done.push_back({kQuestionJournal, "the journal cannot be read", "left as it is", false});
    }

    const AdminFiles before = s.files;
    std::vector<AdminFinding> mended = admin_mend(s.files);
    done.insert(done.end(), mended.begin(), mended.end());
    if (s.files.questions != before.questions) {
        if (!question_backed_up && !backup(s.questions.path, before.questions, out, err)) return kAdminCannotRun;
        if (!replace(s.questions, kQuestionFile, s.files.questions, err)) return kAdminCannotRun;
    }
    if (s.files.voters != before.voters) {
        if (!backup(s.voters.path, before.voters, out, err)) return kAdminCannotRun;
        if (!replace(s.voters, kVoterFile, s.files.voters, err)) return kAdminCannotRun;
    }
    const int left = print_findings(done, true, out);
    if (done.empty()) std::fprintf(out, "nothing to repair\n");
    return left == 0 ? kAdminClean : kAdminProblems;
}

int admin_export_command(const std::string& dir, ExportFormat format, int only, const std::string& output,
                         std::FILE* out, std::FILE* err) {
    const Telling telling(err);
    // An output path relative to where the sysop stands, not to the door directory.
    const std::string target = output.empty() ? "" : pc_absolute_path(output);
    if (!enter(dir, err)) return kAdminCannotRun;
    Held questions;
    std::string bytes;
    if (!hold(kQuestionFile, false, questions, err) || !read_held(questions, kQuestionFile, bytes, err))
        return kAdminCannotRun;
    if (!questions.present) {
        std::fprintf(err, "votaria-admin: %s: %s\n", kQuestionFile, std::strerror(ENOENT));
        return kAdminCannotRun;
    }
    questions = Held{};  // the results are taken; nodes may go on
    const long long count = static_cast<long long>(bytes.size() / kQuestionRecordSize);
    if (only < 0 || only > count) {
        std::fprintf(err, "votaria-admin: %s: there is no question %d (%lld question(s))\n", kQuestionFile, only, count);
        return kAdminCannotRun;
    }
    // With the booth's extensions on, results held back from callers stay out of the bulletin.
    ExtensionSettings extensions;
    load_extension_settings(extensions);
    std::vector<int> left_out;
    const std::string text = admin_export(bytes, format, only, extensions.extensions, &left_out);
    for (int n : left_out)
        std::fprintf(err, "votaria-admin: question %d: its results are not shown to callers yet; left out\n", n);
    if (target.empty()) {
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
            std::fprintf(err, "votaria-admin: standard output: %s\n", std::strerror(errno));
            return kAdminCannotRun;
        }
        return kAdminClean;
    }
    int error = 0;
    const PcReplace r = pc_replace_file(target, text, &error);
    if (r != PcReplace::replaced && r != PcReplace::in_place) {
        std::fprintf(err, "votaria-admin: %s: cannot write it: %s\n", output.c_str(), std::strerror(error));
        return kAdminCannotRun;
    }
    return kAdminClean;
}

int admin_voters_command(const std::string& dir, bool prune, std::FILE* out, std::FILE* err) {
    const Telling telling(err);
    if (!enter(dir, err)) return kAdminCannotRun;
    Session s;
    if (!load(s, prune, err)) return kAdminCannotRun;
    if (!s.files.voters_present) {
        std::fprintf(err, "votaria-admin: %s: no voter file\n", kVoterFile);
        return kAdminCannotRun;
    }
    if (prune && (s.files.journal == QuestionJournal::pending || s.files.journal == QuestionJournal::stale)) {
        // A vote still in the journal counts: it is put in place first.
        if (!backup(s.questions.path, s.files.questions, out, err)) return kAdminCannotRun;
        if (question_journal_recover(s.questions.fd) != BoothFile::ok) {
            say_store_failure(err, "replay the journal");
            return kAdminCannotRun;
        }
        if (!read_held(s.questions, kQuestionFile, s.files.questions, err)) return kAdminCannotRun;
    } else if (prune && s.files.journal == QuestionJournal::unreadable) {
        std::fprintf(err, "votaria-admin: %s: cannot read it; nothing pruned\n", kQuestionJournal);
        return kAdminCannotRun;
    }
    const std::size_t count = admin_voter_count(s.files);
    const std::vector<int> votes = admin_votes_per_voter(s.files.questions, count);
    const std::size_t slots = std::min<std::size_t>(count, kQuestionMaxVoters);
    std::string pruned = s.files.voters;
    std::size_t freed = 0, free_slots = 0;
    for (std::size_t k = 0; k < count; ++k) {
        VoterRecord record;
        decode_voter(reinterpret_cast<const std::uint8_t*>(s.files.voters.data()) + k * kVoterRecordSize, record);
        const bool is_free = admin_voter_free(s.files.voters, k);
        const bool frees = prune && !is_free && k < slots && votes[k] == 0;
        if (is_free) ++free_slots;
        if (frees) {
            std::memset(pruned.data() + k * kVoterRecordSize, 0, kVoterRecordSize);
            ++freed;
        }
        const std::string name = is_free ? "(free)" : admin_safe_utf8(record.name);
        std::fprintf(out, "%4zu  %-40s %4d question(s)%s\n", k, name.c_str(), votes[k], frees ? "  freed" : "");
    }
    std::fprintf(out, "%zu voter record(s), %zu free slot(s)", count, free_slots);
    if (prune) std::fprintf(out, ", %zu freed", freed);
    std::fprintf(out, "\n");
    if (freed == 0) return kAdminClean;
    if (!backup(s.voters.path, s.files.voters, out, err)) return kAdminCannotRun;
    if (!replace(s.voters, kVoterFile, pruned, err)) return kAdminCannotRun;
    return kAdminClean;
}

int admin_flags_command(const std::string& dir, int n, const bool* closed, const ResultsVisibility* visibility,
                        std::FILE* out, std::FILE* err) {
    Telling telling(err);
    if (!enter(dir, err)) return kAdminCannotRun;
    const auto number = static_cast<std::int16_t>(n);
    const BoothFile status = closed != nullptr ? question_set_closed(number, *closed)
                                               : question_set_visibility(number, *visibility);
    if (status == BoothFile::no_record) {
        std::fprintf(err, "votaria-admin: %s: there is no question %d\n", kQuestionFile, n);
        return kAdminCannotRun;
    }
    if (status != BoothFile::ok) {
        say_store_failure(err, "change it");
        return kAdminCannotRun;
    }
    if (closed != nullptr)
        std::fprintf(out, "Question %d is %s.\n", n, *closed ? "closed" : "open");
    else
        std::fprintf(out, "Question %d shows its results %s.\n", n,
                     *visibility == ResultsVisibility::always         ? "always"
                     : *visibility == ResultsVisibility::after_voting ? "after the caller has voted"
                                                                      : "once it is closed");
    ExtensionSettings extensions;
    load_extension_settings(extensions);
    if (!extensions.extensions)
        std::fprintf(out, "Note: sysop.cfg does not switch the extensions on (\"Extensions on\"); "
                          "the booth ignores this until it does.\n");
    return kAdminClean;
}
