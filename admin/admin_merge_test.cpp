// votaria-admin voters: records that look like one BBS user are marked, and
// --merge joins two with the counts right, backups made and check clean; the
// door then finds the kept record under either name.
#include "admin/admin_merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "admin/admin_commands.h"
#include "booth/store/question_file.h"
#include "booth/store/store_support.h"
#include "booth/store/voter_file.h"
#include "booth/store/voter_identity.h"
#include "booth/store/voter_lookup.h"
#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Outcome = CommandOutcome;

Outcome merge(const TempDir& d, std::size_t keep, std::size_t other, bool dry_run) {
    return command_output_run(
        [&](auto o, auto e) { return admin_merge_command(d.path(), keep, other, dry_run, o, e); });
}
Outcome list(const TempDir& d) {
    return command_output_run([&](auto o, auto e) { return admin_voters_command(d.path(), false, o, e); });
}
Outcome check(const TempDir& d) {
    return command_output_run([&](auto o, auto e) { return admin_check_command(d.path(), o, e); });
}

// A voter record, with the identity the door keeps when user_number is given.
std::string voter(const char* name, std::uint32_t user_number = 0, const char* alias = "") {
    // The zero fill ends the name and leaves the rest of the record blank, so a name has to be
    // shorter than the record. An empty name without a user number would give a free slot, since
    // admin_voter_free looks for a record of zeros only.
    std::string b(kVoterRecordSize, '\0');
    std::memcpy(b.data(), name, std::strlen(name));
    // User number 0 stands for a voter without an identity: only the name is written, as for an
    // entry made from DORINFO1.DEF.
    if (user_number != 0) {
        VoterIdentity id;
        id.user_number = user_number;
        id.alias_hash = voter_alias_hash(alias);
        // The result is not looked at, and the write can refuse a record whose name is too long,
        // so callers that pass a user number keep the name short.
        voter_identity_write(reinterpret_cast<std::uint8_t*>(b.data()), id);
    }
    return b;
}

// A question with two responses and the given voters' choices, counts to match.
QuestionRecord question(const char* summary, std::vector<std::pair<int, int>> choices) {
    QuestionRecord q{};
    store_copy_text(q.summary, sizeof q.summary, summary);
    store_copy_text(q.question_text, sizeof q.question_text, summary);
    store_copy_text(q.author, sizeof q.author, "Sam Sysop");
    // Responses are numbered from 1; slot 0 holds the extension flags that mend_flags clears when
    // it cannot read them, so it stays zero here.
    store_copy_text(q.response_text[1], 61, "yes");
    store_copy_text(q.response_text[2], 61, "no");
    q.response_count = 2;
    // Each voter may appear once in choices, with 1 or 2 as the choice. A repeated voter would
    // keep only the last choice but be counted twice, and the record would no longer agree with
    // itself.
    for (const auto& [v, c] : choices) {
        q.voter_choice[v] = static_cast<std::int16_t>(c);
        q.has_voted[v] = 1;
        q.vote_count[c]++;
        q.total_votes++;
    }
    return q;
}

// Records follow each other without a gap, so the element at index 0 is "question 1" in the
// reports.
std::string bytes_of(const std::vector<QuestionRecord>& qs) {
    std::string out;
    for (const QuestionRecord& q : qs) {
        std::string b(kQuestionRecordSize, '\0');
        encode_question(q, reinterpret_cast<std::uint8_t*>(b.data()));
        out += b;
    }
    return out;
}

std::vector<std::string> backups_in(const TempDir& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d.path()))
        if (e.path().extension() == ".bak") out.push_back(e.path().filename().string());
    return out;
}

// ENiGMA's two entries: voter 0 from DORINFO1.DEF ("Alice Alice", nothing
// else known), voter 2 from DOOR.SYS (the real name, user 1, alias alice);
// Bob in between.
void write_enigma_pair(const TempDir& d) {
    // The order sets the voter numbers. "Alice Alice" has 11 characters with a space at index 5
    // and equal halves, so voter_at takes "Alice" as a possible alias, which matches the alias
    // stored for voter 2.
    d.write("vota.usr", voter("Alice Alice") + voter("Bob", 4, "bob") + voter("Alice Caller", 1, "alice"));
    d.write("question.dat", bytes_of({question("both voted", {{0, 1}, {1, 1}, {2, 2}}),
                                      question("only the DOOR.SYS entry", {{2, 2}}),
                                      question("only the DORINFO entry", {{0, 1}, {1, 2}}),
                                      question("neither", {{1, 1}})}));
}

TEST(AdminVoterMerge, MarksTheEntriesOfOneBbsUser) {
    TempDir d;
    write_enigma_pair(d);
    // WWIV's DORINFO1.DEF carries the handle alone; an old pair of one identity.
    d.write("vota.usr", d.read("vota.usr") + voter("Sysop") + voter("Sam Sysop", 1, "SYSOP") +
                            voter("Carol", 7, "carol") + voter("Carol N", 7, "CAROL") + voter("Dan", 7, "dan"));
    // The five appended records are voters 3 to 7, after the three of write_enigma_pair.
    const Outcome listed = list(d);
    ASSERT_EQ(listed.status, kAdminClean) << listed.err;
    // Cuts out the row of voter k, found by its number padded to the listing's column, so that a
    // mark is looked for in that voter's row alone. Gives "" when there is no such row.
    const auto line = [&](int k) {
        const std::string start = std::string(k < 10 ? "   " : "  ") + std::to_string(k) + "  ";
        const std::size_t at = listed.out.find(start);
        return at == std::string::npos ? std::string() : listed.out.substr(at, listed.out.find('\n', at) - at);
    };
    EXPECT_NE(line(0).find("like voter 2 (one's name is the other's alias)"), std::string::npos) << listed.out;
    EXPECT_NE(line(2).find("like voter 0 (one's name is the other's alias)"), std::string::npos) << listed.out;
    EXPECT_NE(line(3).find("like voter 4 (one's name is the other's alias)"), std::string::npos) << listed.out;
    // Voter 5's name is also voter 6's alias, but admin_voter_marks tests the stored identities
    // first, so that reason is the one shown.
    EXPECT_NE(line(5).find("like voter 6 (same BBS user number and alias)"), std::string::npos) << listed.out;
    // Bob's name equals his own alias; a record is not compared with itself, so this gives no
    // mark.
    EXPECT_EQ(line(1).find("like"), std::string::npos) << "Bob is nobody else";
    EXPECT_EQ(line(7).find("like"), std::string::npos) << "the same number with another alias is another person";
    EXPECT_NE(listed.out.find("--merge KEEP OTHER"), std::string::npos);
}

TEST(AdminVoterMerge, JoinsTwoVotersWithTheCountsRightAndCheckClean) {
    TempDir d;
    write_enigma_pair(d);
    const std::string questions_before = d.read("question.dat"), voters_before = d.read("vota.usr");

    // KEEP is 2 and OTHER is 0. In question 1 both voted, so voter 0's choice 1 is taken out:
    // response 1 goes from 2 votes to 1 and the total from 3 to 2. Question 3 has only voter 0's
    // choice, which moves with its counts unchanged. Questions 2 and 4 are skipped because voter 0
    // has no choice there.
    const Outcome dry = merge(d, 2, 0, true);
    EXPECT_EQ(dry.status, kAdminClean) << dry.err;
    EXPECT_NE(dry.out.find("question 1: both voted"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("question 3: voter 0's choice 1 moved to voter 2"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("1 choice(s) moved, 1 removed"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("dry run: nothing changed"), std::string::npos) << dry.out;
    EXPECT_EQ(d.read("question.dat"), questions_before);
    EXPECT_EQ(d.read("vota.usr"), voters_before);
    EXPECT_TRUE(backups_in(d).empty());

    const Outcome done = merge(d, 2, 0, false);
    ASSERT_EQ(done.status, kAdminClean) << done.err;
    EXPECT_EQ(backups_in(d).size(), 2u) << done.out;
    // Comparing whole records also proves that voter 0's choices and voted flags are cleared and
    // that no other field changed.
    EXPECT_EQ(d.read("question.dat"), bytes_of({question("both voted", {{1, 1}, {2, 2}}),
                                                question("only the DOOR.SYS entry", {{2, 2}}),
                                                question("only the DORINFO entry", {{2, 1}, {1, 2}}),
                                                question("neither", {{1, 1}})}));
    const std::string u = d.read("vota.usr");
    // The freed slot is zeroed, not cut out: choices are stored by voter number, so removing a
    // record would hand later voters' votes to the wrong people.
    ASSERT_EQ(u.size(), 3 * kVoterRecordSize);
    EXPECT_EQ(u.substr(0, kVoterRecordSize), std::string(kVoterRecordSize, '\0'));
    EXPECT_EQ(u.substr(kVoterRecordSize, kVoterRecordSize), voter("Bob", 4, "bob"));
    VoterIdentity kept;
    ASSERT_TRUE(voter_identity_read(reinterpret_cast<const std::uint8_t*>(u.data()) + 2 * kVoterRecordSize, &kept));
    EXPECT_EQ(kept.user_number, 1u);
    EXPECT_EQ(kept.merged_name_hash, voter_name_hash("Alice Alice"));
    const Outcome checked = check(d);
    // The check recounts every response from the choices and reports choices under free slots, so
    // a clean status covers both the counts and the emptied slot 0.
    EXPECT_EQ(checked.status, kAdminClean) << checked.out;

    // Either entry now starts the same voter.
    const std::string cwd = pc_getcwd();
    // find_voter is given no path, so the test moves into the directory that holds the merged
    // files.
    ASSERT_TRUE(pc_chdir(d.path()));
    for (const char* name : {"Alice Alice", "Alice Caller"}) {
        door_control = DoorControl{};
        set_field(door_control.user_name, name);
        ASSERT_EQ(find_voter(), BoothFile::ok);
        // "Alice Caller" is still the record's own name, while "Alice Alice" can only lead here
        // through the remembered name hash, as its own record is gone.
        EXPECT_EQ(voter_number, 2) << name;
    }
    pc_chdir(cwd);
    door_control = DoorControl{};
}

TEST(AdminVoterMerge, KeepTakesTheOthersIdentityWhenItHasNone) {
    TempDir d;
    d.write("vota.usr", voter("Sysop") + voter("Sam Sysop", 1, "SYSOP"));
    d.write("question.dat", bytes_of({question("q", {{1, 2}})}));
    // Here KEEP is the entry without an identity, so join_identity copies both the user number and
    // the alias hash from voter 1, and voter 1's choice 2 moves to voter 0.
    ASSERT_EQ(merge(d, 0, 1, false).status, kAdminClean);
    const std::string u = d.read("vota.usr");
    VoterIdentity kept;
    ASSERT_TRUE(voter_identity_read(reinterpret_cast<const std::uint8_t*>(u.data()), &kept));
    EXPECT_EQ(kept.user_number, 1u);
    // The alias was stored from "SYSOP"; the match with "sysop" shows that the hash ignores case.
    EXPECT_EQ(kept.alias_hash, voter_alias_hash("sysop"));
    EXPECT_EQ(kept.merged_name_hash, voter_name_hash("Sam Sysop"));
    EXPECT_EQ(check(d).status, kAdminClean);
}

TEST(AdminVoterMerge, RefusesWhatItCannotDoAndChangesNothing) {
    struct Case {
        const char* what;
        std::size_t keep, other;
        bool wrong_counts;
        int status;
        const char* says;
    } cases[] = {
        {"one voter twice", 1, 1, false, kAdminCannotRun, "the same voter"},
        {"beyond the file", 0, 3, false, kAdminCannotRun, "there is no voter 3"},
        {"a free slot", 0, 1, false, kAdminCannotRun, "voter 1 is a free slot"},
        {"counts already wrong", 0, 2, true, kAdminProblems, "repair first"},
    };
    // Each case starts from fresh files with voters 0 and 2 in use and slot 1 free, so 3 is the
    // first number past the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("vota.usr", voter("Ann") + std::string(kVoterRecordSize, '\0') + voter("Ann B"));
        QuestionRecord q = question("q", {{0, 1}, {2, 2}});
        // Two choices against a total of 5. admin_merge_voters does not compare counts with
        // choices, so this refusal has to come from the command around it.
        if (c.wrong_counts) q.total_votes = 5;
        d.write("question.dat", bytes_of({q}));
        const std::string before = d.read("question.dat") + d.read("vota.usr");
        const Outcome r = merge(d, c.keep, c.other, false);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(d.read("question.dat") + d.read("vota.usr"), before);
        // A refusal must come before the backups are made, not only before the files are written.
        EXPECT_TRUE(backups_in(d).empty());
    }
}

}  // namespace
