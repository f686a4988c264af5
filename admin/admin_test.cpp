// votaria-admin on damaged and healthy door directories: what check reports,
// what repair mends (and that a second repair finds nothing), the exports,
// and pruning while several node processes vote.
#include "admin/admin_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "admin/admin_export.h"
#include "admin/admin_model.h"
#include "booth/store/question_file.h"
#include "booth/store/question_flags.h"
#include "booth/store/store_support.h"
#include "booth/store/voter_file.h"
#include "booth/store/voter_lookup.h"
#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Outcome = CommandOutcome;

// Record n, counting from 1, starts at byte (n - 1) * R of question.dat, so R + L::response_count
// below is a field of the second record and an intact file of two questions is exactly 2 * R
// bytes.
constexpr std::size_t R = kQuestionRecordSize;

// Runs the command with its two streams captured, so a test can look at the exit status, the
// report and the error text separately. The three wrappers after it work the same way.
Outcome check(const TempDir& d) {
    return command_output_run([&](auto o, auto e) { return admin_check_command(d.path(), o, e); });
}
Outcome repair(const TempDir& d) {
    return command_output_run([&](auto o, auto e) { return admin_repair_command(d.path(), o, e); });
}
Outcome voters(const TempDir& d, bool prune) {
    return command_output_run([&](auto o, auto e) { return admin_voters_command(d.path(), prune, o, e); });
}
// With only left at 0 both questions of a test file come out; a number picks that one question,
// counted from 1. The command's switch for showing everything isn't passed, so results held back
// from callers are left out here.
Outcome export_as(const TempDir& d, ExportFormat f, int only = 0) {
    return command_output_run([&](auto o, auto e) { return admin_export_command(d.path(), f, only, "", o, e); });
}

// Builds a healthy question without votes. The braces zero the whole record first, so counts,
// choices and flags start at 0 and a test needs to set only what it is about.
QuestionRecord question(const char* summary, std::vector<const char*> responses) {
    QuestionRecord q{};
    store_copy_text(q.summary, sizeof q.summary, summary);
    store_copy_text(q.question_text, sizeof q.question_text, (std::string(summary) + "?").c_str());
    store_copy_text(q.author, sizeof q.author, "Jane Caller");
    // Responses are numbered from 1, so responses[0] goes to response_text[1]. Slot 0 isn't a
    // response: the flags and the creation mark are kept there, and it must stay zero for a
    // question that has neither. The caller must not pass more responses than the record has
    // slots.
    for (std::size_t i = 0; i < responses.size(); ++i)
        store_copy_text(q.response_text[i + 1], 61, responses[i]);
    q.response_count = static_cast<std::int16_t>(responses.size());
    return q;
}

// Records choice c for voter v with the counts that go with it.
void vote(QuestionRecord& q, int v, int c) {
    // v counts from 0, like the records of vota.usr, while c counts from 1 because a choice of 0
    // means no vote. Call this once per voter: an earlier choice isn't taken out of the counts, so
    // a second call would leave them at odds with the choices.
    q.voter_choice[v] = static_cast<std::int16_t>(c);
    q.has_voted[v] = 1;
    q.vote_count[c]++;
    q.total_votes++;
}

// Gives the record as it lies on file. Tests that need damage change these bytes afterwards, at
// offsets from question_layout, and so control exactly what the tool will read.
std::string bytes_of(const QuestionRecord& q) {
    std::string b(R, '\0');
    encode_question(q, reinterpret_cast<std::uint8_t*>(b.data()));
    return b;
}

// The name is padded with zeros to the fixed record size of 65. A name of 65 characters or more
// fills the record and leaves no zero at its end, which is how write_damaged makes a name without
// an end.
std::string voter(const std::string& name) {
    std::string b(kVoterRecordSize, '\0');
    std::memcpy(b.data(), name.data(), std::min(name.size(), kVoterRecordSize));
    return b;
}

// Both helpers take byte offsets and use the store's own encoding. Element i of a 16-bit array is
// therefore at the array's offset plus 2 * i: the choice of voter 5 is at L::voter_choice + 10.
void put16(std::string& b, std::size_t at, std::int16_t v) { store_put16(reinterpret_cast<std::uint8_t*>(&b[at]), v); }
std::int16_t get16(const std::string& b, std::size_t at) { return store_get16(reinterpret_cast<const std::uint8_t*>(&b[at])); }

// Comparing two of these sets, one taken before a command and one after, shows a backup or other
// file that appeared or vanished in between. Contents aren't compared.
std::set<std::string> names_in(const TempDir& d) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(d.path())) out.insert(e.path().filename().string());
    return out;
}

// A door directory with every kind of damage check knows.
void write_damaged(const TempDir& d) {
    // The record starts out consistent: voter 0 chose 1, voter 1 chose 2, total 2. That is the
    // state the repair test expects back once the damage below has been mended.
    QuestionRecord q1 = question("Best editor", {"vi", "emacs", "nano"});
    vote(q1, 0, 1);
    vote(q1, 1, 2);
    std::string b1 = bytes_of(q1);
    namespace L = question_layout;
    put16(b1, L::vote_count + 2 * 1, -32767);             // count disagrees
    // Voter 5 has no record either, as vota.usr below holds only numbers 0 to 3. The expected
    // report still has one choice in each of its two messages, so this one counts as outside the
    // responses and only voter 7's counts as lacking a record.
    put16(b1, L::voter_choice + 2 * 5, 9);                // outside the 3 responses
    // 3 is a valid response here, so the missing voter record is the only thing wrong with this
    // choice.
    put16(b1, L::voter_choice + 2 * 7, 3);                // voter 7 has no record
    put16(b1, L::has_voted + 2 * 4, 5);                   // flag out of range
    b1[L::question_text + 3] = '\x1b';                    // a control byte in a text
    std::memset(&b1[L::summary], 'S', 51);                // no terminator
    std::string b2 = bytes_of(question("Lunch", {"soup"}));
    put16(b2, L::response_count, -32767);
    put16(b2, L::others_may_add, 7);
    d.write("question.dat", b1 + b2 + std::string(100, 'x'));  // and a torn tail
    // Four whole records and ten bytes over. The second Alice is voter 2, a duplicate of voter 0,
    // and the 65 letters of voter 3 leave no room for a terminator.
    d.write("vota.usr", voter("Alice") + voter("Bob") + voter("Alice") + voter(std::string(65, 'N')) +
                            std::string(10, 'y'));
    d.write("question.jnl", "garbage");  // a journal cut short
}

// Runs check, repair, check and repair on one directory. The first check must change nothing, the
// repair must leave nothing for the second check, and the last repair must neither write nor make
// a backup.
TEST(AdminRepair, DamageIsReportedMendedAndASecondRepairFindsNothing) {
    TempDir d;
    write_damaged(d);
    // An unusual mode, so that the comparison after the repair shows whether question.dat kept its
    // permissions when its contents were replaced.
    ASSERT_EQ(chmod(d.file("question.dat").c_str(), 0640), 0);
    const std::string before = d.read("question.dat");

    const Outcome found = check(d);
    EXPECT_EQ(found.status, kAdminProblems) << found.err;
    for (const char* expected : {
             "question.jnl: a damaged or stale journal is left over",
             "question.dat: torn tail of 100 bytes after record 2",
             "question.dat: question 1: response 1 count -32767 disagrees with the voters' choices",
             "question.dat: question 1: 1 choice(s) outside the question's responses",
             "question.dat: question 1: 1 choice(s) of voter numbers without a voter record",
             "question.dat: question 1: 1 voted flag(s) out of range",
             "question.dat: question 1: question text is damaged",
             "question.dat: question 1: topic is damaged",
             "question.dat: question 2: response count -32767 out of range",
             "question.dat: question 2: 'others may add' flag 7 out of range",
             "vota.usr: torn tail of 10 bytes after record 4",
             "vota.usr: voter 2: duplicate of voter 0",
             "vota.usr: voter 3: name has no end",
         })
        EXPECT_NE(found.out.find(expected), std::string::npos) << expected << "\n" << found.out;
    EXPECT_EQ(d.read("question.dat"), before) << "check changed the file";

    const Outcome mended = repair(d);
    // A clean status means that each finding could be mended. A problem that repair has to leave
    // would give kAdminProblems, as in the case of the missing vota.usr further down.
    EXPECT_EQ(mended.status, kAdminClean) << mended.out << mended.err;
    const std::string after = d.read("question.dat");
    // The 100 torn bytes are gone and both whole records are still there.
    ASSERT_EQ(after.size(), 2 * R);
    namespace L = question_layout;
    EXPECT_EQ(get16(after, L::vote_count + 2), 1);  // voter 0 chose 1
    EXPECT_EQ(get16(after, L::vote_count + 4), 1);  // voter 1 chose 2
    EXPECT_EQ(get16(after, L::vote_count + 6), 0);  // voter 7's 3 is gone with voter 7
    // The counts are worked out anew from the surviving choices: 1 for response 1, 1 for response
    // 2 and 0 for response 3 make a total of 2. The stored -32767 has no part in it.
    EXPECT_EQ(get16(after, L::total_votes), 2);
    EXPECT_EQ(get16(after, L::voter_choice + 10), 0);
    EXPECT_EQ(get16(after, R + L::response_count), 0);
    // The file keeps its four records although voter 2 was a duplicate. A voter's number is the
    // position of the record, so taking one out would shift those behind it onto other people's
    // votes; the slot is zeroed instead.
    EXPECT_EQ(d.read("vota.usr").size(), 4 * kVoterRecordSize);
    EXPECT_EQ(d.read("vota.usr").substr(2 * kVoterRecordSize, kVoterRecordSize), std::string(kVoterRecordSize, '\0'));
    struct stat st {};
    ASSERT_EQ(stat(d.file("question.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Every changed file has its dated backup, holding the old bytes.
    const std::regex backup_name(R"(question\.dat\.\d{8}-\d{6}\.bak)");
    int backups = 0;
    for (const std::string& n : names_in(d)) {
        if (std::regex_match(n, backup_name)) {
            ++backups;
            EXPECT_EQ(d.read(n), before);
        }
    }
    // Exactly one copy: a repair that mends many things in question.dat backs the file up once,
    // with the bytes from before the first change.
    EXPECT_EQ(backups, 1);
    // The journal is emptied, not deleted, so the file must still be there with no bytes in it.
    EXPECT_EQ(names_in(d).count("question.jnl"), 1u);
    EXPECT_EQ(d.read("question.jnl"), "");

    const Outcome clean = check(d);
    EXPECT_EQ(clean.status, kAdminClean) << clean.out;
    EXPECT_NE(clean.out.find("0 problem(s)"), std::string::npos) << clean.out;

    // Names and contents are noted here so that the second repair can be shown to leave the
    // directory as it found it.
    const std::set<std::string> files = names_in(d);
    const std::string q = d.read("question.dat"), u = d.read("vota.usr");
    const Outcome again = repair(d);
    EXPECT_EQ(again.status, kAdminClean);
    EXPECT_EQ(again.out, "nothing to repair\n");
    EXPECT_EQ(names_in(d), files) << "a second repair made a backup";
    EXPECT_EQ(d.read("question.dat"), q);
    EXPECT_EQ(d.read("vota.usr"), u);
}

TEST(AdminRepair, BackupsNeverOverwriteOneAnother) {
    TempDir d;
    d.write("vota.usr", "x");
    // The same file and the same second are passed twice. Writing a file under the first name
    // makes that name taken, so the second call has to move on to the suffix -1.
    const std::string first = admin_backup_name(d.file("vota.usr"), 1'800'000'000);
    d.write(fs::path(first).filename().string(), "older backup");
    const std::string second = admin_backup_name(d.file("vota.usr"), 1'800'000'000);
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.ends_with("-1.bak")) << second;
}

// The FNV-1a the journal carries.
std::uint32_t fnv(const std::string& b) {
    // The loop reads unsigned bytes on purpose. As a signed char, 0xE9 would widen to 0xFFFFFFE9
    // and change the upper bits of the hash. The product wraps at 32 bits, as this hash requires.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : b) h = (h ^ c) * 16777619u;
    return h;
}

// Leaves a journal whose write of waiting over record 1 of question.dat was
// never put in place, as a node killed mid-vote leaves it.
void write_pending_journal(const TempDir& d, const QuestionRecord& waiting) {
    // question.dat must exist before this is called, because the journal names the file it belongs
    // to by device and inode. They go to bytes 8 and 16 behind the 8-byte mark; bytes 24 to 31
    // stay zero, and the record starts at byte 32.
    struct stat st {};
    ASSERT_EQ(stat(d.file("question.dat").c_str(), &st), 0);
    std::string j = "VOTJNL01" + std::string(24, '\0');
    store_put64(reinterpret_cast<std::uint8_t*>(&j[8]), st.st_dev);
    store_put64(reinterpret_cast<std::uint8_t*>(&j[16]), st.st_ino);
    j += bytes_of(waiting);
    j += std::string(4, '\0');
    // The checksum covers all bytes before it. Its own four bytes are appended first to make room
    // and then left out of the sum, so the order of these lines matters.
    store_put32(reinterpret_cast<std::uint8_t*>(&j[j.size() - 4]), fnv(j.substr(0, j.size() - 4)));
    d.write("question.jnl", j);
}

TEST(AdminRepair, APendingJournalIsReportedAndReplayed) {
    TempDir d;
    QuestionRecord q = question("Lunch", {"soup", "salad"});
    d.write("question.dat", bytes_of(q));
    d.write("vota.usr", voter("Alice"));
    // The vote is added after question.dat was written, so it exists only in the journal. Finding
    // choice 2 in the file later proves that the repair replayed the journal.
    vote(q, 0, 2);
    write_pending_journal(d, q);

    const Outcome found = check(d);
    EXPECT_EQ(found.status, kAdminProblems);
    EXPECT_NE(found.out.find("question.jnl: a record write waits to be replayed"), std::string::npos) << found.out;
    EXPECT_EQ(repair(d).status, kAdminClean);
    EXPECT_EQ(get16(d.read("question.dat"), question_layout::voter_choice), 2);
    EXPECT_EQ(check(d).status, kAdminClean);
}

// A vote still waiting in the journal counts for the commands that read the
// votes: prune and merge put it in place first; a dry run changes nothing.
TEST(AdminJournal, AWaitingVoteCountsForPruneAndMerge) {
    // One command and what it must leave behind. The choices and records are read straight from
    // the files, so they show what is in place on disk and not what the command reported.
    struct Case {
        const char* name;
        std::function<Outcome(const TempDir&)> run;
        const char* said;             // in the report
        std::int16_t alice, bob;      // their choices in question.dat afterwards
        bool alice_kept, bob_kept;    // their records in vota.usr afterwards
        bool journal_waits;           // check still finds the write waiting
    };
    // Returns a runnable command for either mode. dry_run is captured by value because the inner
    // lambda is called long after merge has returned. The numbers 0 and 1 make Alice the voter who
    // is kept and Bob the one merged into her.
    auto merge = [](bool dry_run) {
        return [dry_run](const TempDir& d) {
            return command_output_run([&](auto o, auto e) { return admin_merge_command(d.path(), 0, 1, dry_run, o, e); });
        };
    };
    // Prune must free Alice alone: if it overlooked the journal, Bob would seem to have no vote
    // either and two slots would be freed. Merge moves Bob's 2 to Alice. The dry run leaves both
    // choices on file at 0, because the vote stays in the journal.
    const Case cases[] = {
        {"prune", [](const TempDir& d) { return voters(d, true); }, "1 freed", 0, 2, false, true, false},
        {"merge", merge(false), "1 choice(s) moved", 2, 0, true, false, false},
        {"merge --dry-run", merge(true), "the merge replays it first", 0, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        QuestionRecord q = question("Lunch", {"soup", "salad"});
        d.write("question.dat", bytes_of(q));
        d.write("vota.usr", voter("Alice") + voter("Bob"));
        vote(q, 1, 2);  // Bob's only vote, still in the journal
        write_pending_journal(d, q);

        const Outcome r = c.run(d);
        EXPECT_EQ(r.status, kAdminClean) << r.err;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        const std::string qd = d.read("question.dat");
        EXPECT_EQ(get16(qd, question_layout::voter_choice), c.alice);
        EXPECT_EQ(get16(qd, question_layout::voter_choice + 2), c.bob);
        const std::string u = d.read("vota.usr");
        // Both commands clear a voter's slot in place, so the file still holds two records and the
        // numbers keep their meaning.
        ASSERT_EQ(u.size(), 2 * kVoterRecordSize);
        EXPECT_EQ(u.substr(0, 5) == "Alice", c.alice_kept);
        EXPECT_EQ(u.substr(kVoterRecordSize, 3) == "Bob", c.bob_kept);
        const Outcome after = check(d);
        EXPECT_EQ(after.out.find("a record write waits to be replayed") != std::string::npos, c.journal_waits)
            << after.out;
    }
}

// Inputs of any shape: check and repair never crash, change nothing without
// a backup, and end clean or say why not.
TEST(AdminRepair, BadInputOfEveryShape) {
    // repair_status is used twice: it is the status of the repair and also that of the check that
    // follows it. A shape that repair can fully mend must therefore check clean afterwards.
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> setup;
        int check_status;
        int repair_status;  // -1: not run
    } cases[] = {
        {"empty files", [](const TempDir& d) { d.write("question.dat", ""); d.write("vota.usr", ""); }, kAdminClean, kAdminClean},
        {"a new door directory: no questions yet", [](const TempDir&) {}, kAdminClean, kAdminClean},
        {"garbage",
         [](const TempDir& d) {
             // The bytes come from a fixed formula, so a failure repeats on the next run. The
             // sizes add torn tails: 17 bytes after three questions, and 3 bytes after seven voter
             // records.
             std::string g(3 * R + 17, '\0');
             for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<char>((i * 2654435761u) >> 13);
             d.write("question.dat", g);
             d.write("vota.usr", g.substr(0, 65 * 7 + 3));
         },
         kAdminProblems, kAdminClean},
        {"directory in place of question.dat",
         [](const TempDir& d) { fs::create_directory(d.file("question.dat")); d.write("vota.usr", voter("A")); },
         kAdminCannotRun, kAdminCannotRun},
        {"directory in place of vota.usr",
         [](const TempDir& d) { fs::create_directory(d.file("vota.usr")); d.write("question.dat", ""); },
         kAdminCannotRun, kAdminCannotRun},
        {"names of every byte",
         [](const TempDir& d) {
             // Fills 4 * 65 = 260 bytes with the values 1 to 255 and then 1 to 5 again. Zero
             // doesn't occur, so none of the four names has an end, and control bytes turn up
             // inside them.
             std::string u;
             for (int k = 0; k < 4; ++k)
                 for (int i = 0; i < 65; ++i) u += static_cast<char>(1 + (k * 65 + i) % 255);
             d.write("vota.usr", u);
         },
         kAdminProblems, kAdminClean},
        {"vota.usr missing while votes are recorded",
         [](const TempDir& d) {
             // The one shape here that repair can work on but not finish: the vote stays recorded
             // under a number nobody holds, so the status is kAdminProblems before and after.
             QuestionRecord q = question("Q", {"a"});
             vote(q, 0, 1);
             d.write("question.dat", bytes_of(q));
         },
         kAdminProblems, kAdminProblems},
        {"more than 1,000 voters",
         [](const TempDir& d) {
             // The names V0 to V1002 all differ, so duplicates can't be the problem reported; the
             // number of records is.
             std::string u;
             for (int k = 0; k < 1003; ++k) u += voter(std::string("V").append(std::to_string(k)));
             d.write("vota.usr", u);
         },
         kAdminProblems, kAdminClean},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        c.setup(d);
        const std::set<std::string> files = names_in(d);
        const Outcome found = check(d);
        EXPECT_EQ(found.status, c.check_status) << found.out << found.err;
        EXPECT_EQ(names_in(d), files);
        if (found.status == kAdminCannotRun) {
            EXPECT_NE(found.err, "");
        }
        const Outcome mended = repair(d);
        EXPECT_EQ(mended.status, c.repair_status) << mended.out << mended.err;
        // When the command can't run, the directory must look as it did before, and the checks
        // below would have nothing to say, so the case ends here.
        if (mended.status == kAdminCannotRun) {
            EXPECT_EQ(names_in(d), files) << "changed without a backup";
            continue;
        }
        const Outcome again = check(d);
        EXPECT_EQ(again.status, c.repair_status) << again.out;
        const Outcome text = export_as(d, ExportFormat::text);
        // Whatever bytes were stored, the text bulletin may hold no control character except the
        // newline. Bytes above 127 pass, since they are part of the UTF-8 output.
        for (char ch : text.out) EXPECT_FALSE((ch > 0 && ch < 32 && ch != '\n') || ch == 127) << int(ch);
    }
}

// Two questions: 7 and 3 votes of 10 (the booth shows 69% and 30%), and none.
void write_results(const TempDir& d) {
    // The texts are chosen to upset each format: markup and quotes for HTML, CSV and JSON, and two
    // CP437 bytes for the conversion to UTF-8. The t between the bytes also ends the first hex
    // escape; a letter from a to f there would be read as part of it.
    QuestionRecord q1 = question("Best editor", {"vi <b>&\"x\"", "emacs \x82t\xE9"});
    // Seven of ten votes is expected to show as 69, as in the booth. Plain integer arithmetic, 7 *
    // 100 / 10, would give 70 and fail the export tests.
    for (int v = 0; v < 7; ++v) vote(q1, v, 1);
    for (int v = 7; v < 10; ++v) vote(q1, v, 2);
    // A terminal control sequence in a name. The exports must turn its escape byte into a question
    // mark, which leaves the harmless text [2J.
    store_copy_text(q1.author, sizeof q1.author, "Jane\x1b[2J Caller");
    QuestionRecord q2 = question("Lunch", {"soup"});
    // The second question has no votes, so the exports also have to work out a percentage from a
    // total of 0, which must show as 0%.
    d.write("question.dat", bytes_of(q1) + bytes_of(q2));
    std::string u;
    for (int v = 0; v < 10; ++v) u += voter("Voter " + std::to_string(v));
    d.write("vota.usr", u);
}

TEST(AdminExport, TextAndAnsiBulletins) {
    TempDir d;
    write_results(d);
    const Outcome text = export_as(d, ExportFormat::text);
    ASSERT_EQ(text.status, kAdminClean) << text.err;
    // The response is padded to 60 columns: 10 characters of text and 50 blanks. The count is then
    // right-aligned, so the figures of all responses line up.
    EXPECT_NE(text.out.find(std::string(" 1. vi <b>&\"x\"") + std::string(50, ' ') + "      7 votes   69%\n"),
              std::string::npos) << text.out;
    // 0x82 in CP437 is an e with an acute accent, C3 A9 in UTF-8, and 0xE9 is a capital theta, CE
    // 98. Treating the stored text as Latin-1 would get both wrong.
    EXPECT_NE(text.out.find("emacs \xC3\xA9t\xCE\x98"), std::string::npos) << "CP437 as UTF-8";
    EXPECT_NE(text.out.find("3 votes   30%"), std::string::npos);
    EXPECT_NE(text.out.find("Asked by Jane?[2J Caller"), std::string::npos);
    EXPECT_NE(text.out.find("Total votes: 10"), std::string::npos);
    EXPECT_NE(text.out.find("1. soup"), std::string::npos);

    const Outcome ansi = export_as(d, ExportFormat::ansi);
    EXPECT_NE(ansi.out.find("emacs \x82t\xE9"), std::string::npos) << "raw CP437";
    // Every escape is a colour; the stored escape became '?'.
    const std::regex colour("\x1b\\[[0-9;]*m");
    // The colour sequences are removed first. An escape byte still present after that could only
    // have come from somewhere other than the bulletin's own colours.
    const std::string without = std::regex_replace(ansi.out, colour, "");
    EXPECT_EQ(without.find('\x1b'), std::string::npos);
    // The bar is 40 cells wide and its filled part is cut down, not rounded: 40 * 69 / 100 = 27.6
    // gives 27 full blocks and 13 shaded ones. With no votes all 40 are shaded.
    EXPECT_NE(without.find(std::string(27, '\xDB') + std::string(13, '\xB0') + "      7 votes   69%"), std::string::npos);
    EXPECT_NE(without.find(std::string(40, '\xB0') + "      0 votes    0%"), std::string::npos);

    const Outcome one = export_as(d, ExportFormat::text, 2);
    EXPECT_EQ(one.out.find("Best editor"), std::string::npos);
    EXPECT_NE(one.out.find("Question 2: Lunch"), std::string::npos);
    EXPECT_EQ(export_as(d, ExportFormat::text, 3).status, kAdminCannotRun);
}

// Splits CSV text into rows of fields (RFC 4180 quoting).
std::vector<std::vector<std::string>> parse_csv(const std::string& s) {
    // Parsing starts with one row holding one empty field, to which characters are added. A line
    // end opens a new row only when more text follows, so the last one doesn't yield an empty
    // extra row.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote, and the second is
            // skipped. This has to be tested before the next branch, which would otherwise take
            // the first of the pair for the end of the field.
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') rows.back().back() += '"', ++i;
            else if (c == '"') quoted = false;
            else rows.back().back() += c;
        } else if (c == '"') quoted = true;
        else if (c == ',') rows.back().emplace_back();
        else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            ++i;
            if (i + 1 < s.size()) rows.emplace_back(1);
        } else rows.back().back() += c;
    }
    return rows;
}

TEST(AdminExport, CsvAndJsonForScripts) {
    TempDir d;
    write_results(d);
    const auto rows = parse_csv(export_as(d, ExportFormat::csv).out);
    // One heading, two responses of the first question and one of the second: each row is a
    // response, with its question's details repeated.
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& r : rows) EXPECT_EQ(r.size(), 10u);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "Best editor", "Best editor?", "Jane?[2J Caller", "1",
                                                  "vi <b>&\"x\"", "7", "69", "10", "no"}));
    EXPECT_EQ(rows[2][5], "emacs \xC3\xA9t\xCE\x98");
    EXPECT_EQ(rows[2][7], "30");
    EXPECT_EQ(rows[3][7], "0");

    const std::string json = export_as(d, ExportFormat::json).out;
    EXPECT_NE(json.find(R"({"number": 1, "text": "vi <b>&\"x\"", "votes": 7, "percent": 69})"), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("total_votes": 10)"), std::string::npos);
    // Outside strings the brackets balance; inside them no raw control byte.
    int depth = 0;
    // Brackets count only outside strings, since the stored texts may contain them too. Within a
    // string a backslash also skips the character after it, so an escaped quote isn't taken for
    // the end.
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            EXPECT_FALSE(static_cast<unsigned char>(c) < 32);
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') in_string = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            EXPECT_GE(--depth, 0);
        }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_FALSE(in_string);
}

TEST(AdminExport, HtmlIsOneWellFormedPageWithoutScripts) {
    TempDir d;
    write_results(d);
    const Outcome page = export_as(d, ExportFormat::html);
    ASSERT_EQ(page.status, kAdminClean);
    const std::string& h = page.out;
    EXPECT_TRUE(h.starts_with("<!DOCTYPE html>"));
    // Tags nest properly; void elements need no end.
    std::vector<std::string> open;
    std::map<std::string, int> counts;
    const std::set<std::string> void_tags = {"meta", "br", "hr", "img", "link"};
    const std::regex tag(R"(<(/?)([a-zA-Z][a-zA-Z0-9]*)([^<>]*)>)");
    std::string text_between;
    // The doctype doesn't match the tag pattern, so starting before it would put its < into
    // text_between and fail the check for unescaped markup.
    std::size_t last = h.find('>') + 1;  // after the doctype
    for (auto it = std::sregex_iterator(h.begin() + static_cast<long>(last), h.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        text_between += it->prefix().str();
        if ((*it)[1] == "/") {
            // Stops the test on a stray end tag, before back() and pop_back() are used on an empty
            // vector.
            ASSERT_FALSE(open.empty()) << name;
            EXPECT_EQ(open.back(), name);
            open.pop_back();
        } else {
            ++counts[name];
            if (!void_tags.count(name)) open.push_back(name);
        }
    }
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(counts["script"], 0);
    EXPECT_EQ(counts["section"], 2);
    EXPECT_EQ(counts["tr"], 2 + 3);  // two heads, three responses
    // No markup came from the stored texts: they are escaped.
    EXPECT_EQ(text_between.find('<'), std::string::npos);
    EXPECT_NE(h.find("vi &lt;b&gt;&amp;&quot;x&quot;"), std::string::npos);
    EXPECT_NE(h.find("width:69%\"></span></span> 69%"), std::string::npos);
    EXPECT_NE(h.find("width:30%\"></span></span> 30%"), std::string::npos);
    EXPECT_EQ(h.find("src="), std::string::npos) << "self-contained";
    EXPECT_EQ(h.find('\x1b'), std::string::npos);
}

TEST(AdminExport, ToAFileKeepsItsModeAndRelativeToTheCaller) {
    TempDir d, here;
    write_results(d);
    const std::string target = here.write("results.html", "old");
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    // The working directory belongs to the whole test process, so it is saved here and put back
    // right after the command. The relative target must be found from the caller's directory, not
    // from the door directory given to the command.
    const std::string cwd = pc_getcwd();
    ASSERT_TRUE(pc_chdir(here.path()));
    const Outcome r = command_output_run([&](auto o, auto e) { return admin_export_command(d.path(), ExportFormat::html, 0, "results.html", o, e); });
    pc_chdir(cwd);
    EXPECT_EQ(r.status, kAdminClean) << r.err;
    EXPECT_TRUE(here.read("results.html").starts_with("<!DOCTYPE html>"));
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST(AdminExport, ResultsHeldBackFromCallersStayOut) {
    // closed and visibility are stored in the question, while extensions_on decides whether
    // sysop.cfg tells the booth to honour them. shown is whether the plain export may contain the
    // question.
    struct Case {
        bool extensions_on;
        ResultsVisibility visibility;
        bool closed;
        bool shown;
    } cases[] = {
        {true, ResultsVisibility::after_closing, false, false},
        {true, ResultsVisibility::after_voting, false, false},
        {true, ResultsVisibility::after_closing, true, true},
        {true, ResultsVisibility::after_voting, true, true},  // closing releases them
        {true, ResultsVisibility::always, false, true},
        {false, ResultsVisibility::after_closing, false, true},  // the booth shows them too
    };
    for (const Case& c : cases) {
        TempDir d;
        QuestionRecord q = question("Secret ballot", {"yes", "no"});
        vote(q, 0, 1);
        question_flags_put(q, QuestionFlags{c.closed, c.visibility});
        d.write("question.dat", bytes_of(q));
        d.write("sysop.cfg", std::string("BBS\nreserved\n0\n200\n0\nA\n") + (c.extensions_on ? "Extensions on\n" : ""));
        const Outcome r = export_as(d, ExportFormat::json);
        // Leaving a question out isn't a failure: the status stays clean, and the notice goes to
        // the error stream so that the JSON on standard output can still be read by a script.
        EXPECT_EQ(r.status, kAdminClean);
        EXPECT_EQ(r.out.find("Secret ballot") != std::string::npos, c.shown) << r.out;
        EXPECT_EQ(r.err.find("question 1: its results are not shown to callers yet") != std::string::npos, !c.shown);
        // The sysop's --all shows everything, and leaves nothing out.
        const Outcome all = command_output_run([&](auto o, auto e) { return admin_export_command(d.path(), ExportFormat::json, 0, "", o, e, true); });
        EXPECT_NE(all.out.find("Secret ballot"), std::string::npos) << all.out;
        EXPECT_EQ(all.err, "");
    }
}

// Two records with one creation mark (a release that copied the record in
// memory into a new question): check names both, repair gives each its own,
// and a second check is clean.
TEST(AdminRepair, SharedCreationMarksAreReportedAndMadeUnique) {
    TempDir d;
    std::string charlie = bytes_of(question("Charlie", {"yes", "no"}));
    question_give_fresh_mark(reinterpret_cast<std::uint8_t*>(charlie.data()), 7);
    std::string delta = bytes_of(question("Delta", {"up", "down"}));
    // Copies only slot 0, which holds the mark, so Delta shares Charlie's mark but keeps its own
    // texts. Echo has a different one and must not appear in the report.
    std::memcpy(&delta[question_layout::response_text], &charlie[question_layout::response_text], 61);
    std::string echo = bytes_of(question("Echo", {"a"}));
    question_give_fresh_mark(reinterpret_cast<std::uint8_t*>(echo.data()), 8);
    d.write("question.dat", charlie + delta + echo);
    const Outcome c = check(d);
    EXPECT_EQ(c.status, kAdminProblems);
    EXPECT_NE(c.out.find("question 1: creation mark shared with another question"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("question 2: creation mark shared with another question"), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("question 3: creation mark"), std::string::npos) << c.out;
    EXPECT_EQ(repair(d).status, kAdminClean);
    const std::string mended = d.read("question.dat");
    QuestionRecord q[3];
    for (int i = 0; i < 3; ++i) decode_question(reinterpret_cast<const std::uint8_t*>(mended.data()) + i * R, q[i]);
    EXPECT_NE(question_creation_mark(q[0]), 0u);
    EXPECT_NE(question_creation_mark(q[1]), 0u);
    EXPECT_NE(question_creation_mark(q[0]), question_creation_mark(q[1]));
    // The record whose mark was already unique must come through the repair byte for byte
    // unchanged.
    EXPECT_EQ(mended.substr(2 * R), echo);
    EXPECT_STREQ(q[1].summary, "Delta");
    EXPECT_EQ(check(d).status, kAdminClean);
}

TEST(AdminExport, ClosedQuestionsShowAsClosedWhenTheBoothHonoursIt) {
    for (const bool extensions_on : {true, false}) {
        SCOPED_TRACE(extensions_on ? "extensions on" : "extensions off");
        TempDir d;
        QuestionRecord q = question("Decided", {"yes", "no"});
        vote(q, 0, 1);
        // Visibility is set to always, so the question is exported in both runs and only the sign
        // that it is closed depends on the configuration.
        question_flags_put(q, QuestionFlags{true, ResultsVisibility::always});
        d.write("question.dat", bytes_of(q));
        d.write("sysop.cfg", std::string("BBS\nreserved\n0\n200\n0\nA\n") + (extensions_on ? "Extensions on\n" : ""));
        EXPECT_EQ(export_as(d, ExportFormat::text).out.find("Question 1: Decided (closed)") != std::string::npos,
                  extensions_on);
        EXPECT_EQ(export_as(d, ExportFormat::json).out.find("\"closed\": true") != std::string::npos, extensions_on);
        EXPECT_EQ(parse_csv(export_as(d, ExportFormat::csv).out)[1].back(), extensions_on ? "yes" : "no");
        EXPECT_EQ(export_as(d, ExportFormat::html).out.find("<span class=\"closed\">closed</span>") != std::string::npos,
                  extensions_on);
    }
}

// A null pointer for closed or v leaves that setting alone, so either can be changed without
// knowing the other.
Outcome flags(const TempDir& d, int n, const bool* closed, const ResultsVisibility* v) {
    return command_output_run([&](auto o, auto e) { return admin_flags_command(d.path(), n, closed, v, o, e); });
}

TEST(AdminFlags, CloseOpenAndVisibilityChangeOnlyTheFlags) {
    TempDir d;
    QuestionRecord a = question("First", {"yes", "no"});
    QuestionRecord b = question("Second", {"red", "blue"});
    a.question_number = 1;
    b.question_number = 2;
    vote(b, 3, 2);
    d.write("question.dat", bytes_of(a) + bytes_of(b));
    d.write("vota.usr", voter("Ann") + voter("Bob") + voter("Cy") + voter("Di"));
    d.write("sysop.cfg", "BBS\nreserved\n0\n200\n0\nA\nExtensions on\n");
    const std::string before = d.read("question.dat");

    const bool close = true, open = false;
    const ResultsVisibility voted = ResultsVisibility::after_voting;
    Outcome r = flags(d, 2, &close, nullptr);
    EXPECT_EQ(r.status, kAdminClean) << r.err;
    EXPECT_EQ(r.out, "Question 2 is closed.\n");
    // Changes the visibility only. The decoded record below must still be closed, which shows that
    // the command reads the existing flags before it writes them back.
    r = flags(d, 2, nullptr, &voted);
    EXPECT_EQ(r.status, kAdminClean) << r.err;

    const std::string after = d.read("question.dat");
    ASSERT_EQ(after.size(), before.size());
    QuestionRecord got;
    decode_question(reinterpret_cast<const std::uint8_t*>(after.data()) + R, got);
    EXPECT_TRUE(question_flags_of(got).closed);
    EXPECT_EQ(question_flags_of(got).visibility, voted);
    // Only slot 0 of question 2 changed: its votes and question 1 are as they were.
    for (std::size_t i = 0; i < after.size(); ++i) {
        const bool slot0 = i >= R + question_layout::response_text &&
                           i < R + question_layout::response_text + question_layout::response_slot;
        if (!slot0) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }

    r = flags(d, 2, &open, nullptr);
    EXPECT_EQ(r.out, "Question 2 is open.\n");
    decode_question(reinterpret_cast<const std::uint8_t*>(d.read("question.dat").data()) + R, got);
    EXPECT_FALSE(question_flags_of(got).closed);
    EXPECT_EQ(check(d).status, kAdminClean);

    r = flags(d, 3, &close, nullptr);
    EXPECT_EQ(r.status, kAdminCannotRun);
    EXPECT_NE(r.err.find("there is no question 3"), std::string::npos) << r.err;

    d.write("sysop.cfg", "BBS\nreserved\n0\n200\n0\nA\n");
    // Without the extensions line in sysop.cfg the command still succeeds, but its output has to
    // say that the booth won't act on the flag yet.
    r = flags(d, 1, &close, nullptr);
    EXPECT_EQ(r.status, kAdminClean);
    EXPECT_NE(r.out.find("the booth ignores this until it does"), std::string::npos) << r.out;
}

TEST(AdminFlags, DamagedFlagsAreReportedAndClearedByRepair) {
    TempDir d;
    QuestionRecord q = question("Flagged", {"yes", "no"});
    question_flags_put(q, QuestionFlags{true, ResultsVisibility::after_closing});
    std::string bytes = bytes_of(q);
    // Flipping bits with XOR changes the byte whatever value it had, so the damage doesn't depend
    // on the checksum worked out for these flags.
    bytes[question_layout::response_text + 15] ^= 0x5A;  // the checksum no longer matches
    d.write("question.dat", bytes);
    d.write("vota.usr", "");
    Outcome r = check(d);
    EXPECT_EQ(r.status, kAdminProblems);
    EXPECT_NE(r.out.find("extension flags cannot be read"), std::string::npos) << r.out;
    EXPECT_EQ(repair(d).status, kAdminClean);
    EXPECT_EQ(check(d).status, kAdminClean);
    QuestionRecord got;
    decode_question(reinterpret_cast<const std::uint8_t*>(d.read("question.dat").data()), got);
    EXPECT_FALSE(question_flags_damaged(got));
    // Flags that can't be read are cleared, not guessed at, so the question ends up open even
    // though it was closed before the damage.
    EXPECT_FALSE(question_flags_of(got).closed);
}

TEST(AdminVoters, ListsVotesAndPrunesOnlyVotersWithoutAny) {
    TempDir d;
    QuestionRecord q = question("Q", {"a", "b"});
    vote(q, 1, 2);
    d.write("question.dat", bytes_of(q));
    d.write("vota.usr", voter("Alice") + voter("Bob") + voter("Carol"));
    const Outcome listed = voters(d, false);
    EXPECT_EQ(listed.status, kAdminClean);
    EXPECT_NE(listed.out.find("   1  Bob"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("3 voter record(s), 0 free slot(s)"), std::string::npos) << listed.out;

    const Outcome pruned = voters(d, true);
    EXPECT_EQ(pruned.status, kAdminClean) << pruned.err;
    const std::string u = d.read("vota.usr");
    // Alice and Carol are freed by zeroing their slots. The file keeps its length and Bob stays at
    // record 1, where his stored choice belongs.
    ASSERT_EQ(u.size(), 3 * kVoterRecordSize);
    EXPECT_EQ(u.substr(0, 65), std::string(65, '\0'));
    EXPECT_EQ(u.substr(65, 65), voter("Bob"));
    EXPECT_EQ(u.substr(130, 65), std::string(65, '\0'));
    EXPECT_EQ(check(d).status, kAdminClean) << "freed slots are no problem";

    // A new caller gets the first freed slot; Bob keeps his.
    const std::string cwd = pc_getcwd();
    // find_voter works on the files of the current directory and on the name in door_control, and
    // leaves its answer in voter_number. These are shared by the whole process, which is why the
    // directory and door_control are put back at the end.
    ASSERT_TRUE(pc_chdir(d.path()));
    door_control = DoorControl{};
    set_field(door_control.user_name, "Dave");
    EXPECT_EQ(find_voter(), BoothFile::ok);
    EXPECT_EQ(voter_number, 0);
    set_field(door_control.user_name, "Bob");
    EXPECT_EQ(find_voter(), BoothFile::ok);
    EXPECT_EQ(voter_number, 1);
    pc_chdir(cwd);
    door_control = DoorControl{};
}

// A caller on a node of its own: finds its number, then votes again and
// again; reports its number and the last choice it stored through a pipe.
[[noreturn]] void node(const std::string& dir, const std::string& name, int rounds, int pipe_fd) {
    pc_chdir(dir);
    door_control = DoorControl{};
    set_field(door_control.user_name, name);
    question_file_reset();
    int last = 0;
    if (find_voter() == BoothFile::ok) {
        for (int i = 0; i < rounds; ++i) {
            if (read_question(1) != BoothFile::ok) continue;
            const int old = current_question.voter_choice[voter_number];
            // The choice moves on each round through 1, 2 and 3, and the length of the name sets
            // where it starts: New One, with 7 letters, begins with 1 + 7 % 3 = 2, then 3, then 1.
            const int c = 1 + (i + name.size()) % 3;
            if (old == c) continue;
            // A changed vote leaves its old response and keeps the total, while a first vote
            // raises the total. The check at the end of the test depends on counts and choices
            // staying in step.
            if (old != 0) current_question.vote_count[old]--;
            else current_question.total_votes++;
            current_question.vote_count[c]++;
            current_question.voter_choice[voter_number] = static_cast<std::int16_t>(c);
            current_question.has_voted[voter_number] = 1;
            const BoothFile s = rewrite_question(1);
            // last follows only writes that succeeded, so it is the choice the file must hold for
            // this caller in the end. It stays 0 when none was stored.
            if (s == BoothFile::ok) last = c;
            else if (s == BoothFile::moved) break;  // the number is no longer this caller's
        }
    }
    const int report[2] = {voter_number, last};
    const bool sent = write(pipe_fd, report, sizeof report) == static_cast<long>(sizeof report);
    // Ends the child at once. Returning or calling exit would run destructors or exit handlers
    // copied from the parent at the fork, which are for the parent alone.
    _exit(sent ? 0 : 1);
}

TEST(AdminVoters, PruneWhileNodesVoteLosesAndMovesNoVote) {
    TempDir d;
    QuestionRecord q = question("Q", {"a", "b", "c"});
    vote(q, 0, 1);  // Anna, who keeps her vote
    d.write("question.dat", bytes_of(q));
    std::string u = voter("Anna");
    for (int k = 1; k < 8; ++k) u += voter("Idle " + std::to_string(k));
    d.write("vota.usr", u);

    // Three callers already have a record without votes, which a prune may free under them, and
    // three are new and need a slot. Both kinds compete with the sysop's pruning.
    const std::vector<std::string> callers = {"Idle 1", "Idle 2", "New One", "New Two", "New Three", "Idle 5"};
    std::vector<std::pair<pid_t, int>> nodes;
    for (const std::string& name : callers) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            node(d.path(), name, 40, fds[1]);
        }
        // The parent closes its copy of the writing end, so that its later read ends instead of
        // waiting forever if the node dies without reporting.
        close(fds[1]);
        nodes.emplace_back(pid, fds[0]);
    }
    // The sysop prunes again and again meanwhile, from a process of its own.
    const pid_t sysop = fork();
    ASSERT_GE(sysop, 0);
    if (sysop == 0) {
        bool ok = true;
        for (int i = 0; i < 15; ++i) {
            std::FILE* sink = std::tmpfile();
            ok = ok && admin_voters_command(d.path(), true, sink, sink) == kAdminClean;
            std::fclose(sink);
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // The nodes may still be voting when the sysop is done. None has to wait for a reader, because
    // its small report fits in the pipe's buffer.
    ASSERT_EQ(waitpid(sysop, &status, 0), sysop);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<std::pair<int, int>> reports;
    for (auto& [pid, fd] : nodes) {
        int report[2] = {-9, -9};
        EXPECT_EQ(read(fd, report, sizeof report), static_cast<long>(sizeof report));
        close(fd);
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "node ended with status " << status;
        reports.emplace_back(report[0], report[1]);
    }
    // Read only after the sysop and all nodes have been waited for, so no process can still be
    // writing to the files.
    const std::string dat_after_nodes = d.read("question.dat");
    const std::string ud = d.read("vota.usr");
    int stored = 0;
    for (std::size_t i = 0; i < callers.size(); ++i) {
        const auto [number, last] = reports[i];
        if (last == 0) continue;  // never stored a vote (its slot was freed first)
        ++stored;
        ASSERT_GE(number, 0);
        // The caller's name must still be at the number it voted under, and the choice there must
        // be its last one. A slot given to somebody else in between would fail here.
        EXPECT_EQ(ud.substr(static_cast<std::size_t>(number) * 65, 65), voter(callers[i])) << callers[i];
        EXPECT_EQ(get16(dat_after_nodes, question_layout::voter_choice + 2 * number), last) << callers[i];
    }
    // A caller whose slot was freed before its first vote is refused, never misfiled.
    EXPECT_GE(stored, 1);
    // Every recorded choice sits under a named voter; Anna's vote is untouched.
    for (int v = 0; v < kQuestionMaxVoters; ++v) {
        if (get16(dat_after_nodes, question_layout::voter_choice + 2 * v) == 0) continue;
        ASSERT_LT(static_cast<std::size_t>(v) * 65, ud.size());
        EXPECT_NE(ud[static_cast<std::size_t>(v) * 65], '\0') << "a vote under a freed slot " << v;
    }
    EXPECT_EQ(get16(dat_after_nodes, question_layout::voter_choice), 1);
    EXPECT_EQ(ud.substr(0, 65), voter("Anna"));
    // The counts still agree with the choices.
    const Outcome clean = check(d);
    EXPECT_EQ(clean.status, kAdminClean) << clean.out;
}

}  // namespace
