// One BBS user is one voter whichever entry starts the door: drop files shaped
// as Synchronet, ENiGMA and WWIV write them, read by the door's own readers,
// then looked up in vota.usr one session after the other.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "booth/store/voter_file.h"
#include "booth/store/voter_identity.h"
#include "booth/store/voter_lookup.h"
#include "door/ground/door_control.h"
#include "door/session/drop_file.h"
#include "tests/support/booth_data_session.h"
#include "tests/support/dropfile_fixture.h"

namespace {

// A 52-line DOOR.SYS with LF line ends, as Synchronet and WWIV write it.
std::string door_sys(const std::string& name, const std::string& user_number, const std::string& alias) {
    const std::vector<std::string> lines = {
        "COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", name, "Anytown, ST", "555-555-0100",
        "555-555-0100", "", "50", "12", "12/30/26", "3600", "60", "GR", "24", "Y", "", "", "12/31/99",
        user_number, "Y", "0", "0", "0", "9999", "01/01/70", "/bbs/", "/bbs/", "Sam Sysop", alias, "00:00",
        "Y", "N", "Y", "7", "0", "01/01/70", "12:00", "12:00", "32768", "0", "0", "0", "", "0", "0"};
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// DOOR32.SYS: telnet on an inherited socket; comm type 0 and line 9 in seconds as WWIV has it.
std::string door32(const std::string& comm, const std::string& software, const std::string& user_number,
                   const std::string& name, const std::string& alias, const std::string& time) {
    return comm + "\n6\n38400\n" + software + "\n" + user_number + "\n" + name + "\n" + alias + "\n50\n" + time +
           "\n1\n1\n";
}

// DORINFO1.DEF with CR LF: ENiGMA puts the user name in both name lines, WWIV the handle and nothing.
std::string dorinfo(const std::string& first, const std::string& last) {
    const std::vector<std::string> lines = {"Test BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0",
                                            first,      last,  "Anytown", "1",   "50",  "60",   "-1"};
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

// A record already in vota.usr: a name with an identity, or bytes after it from elsewhere.
struct Seed {
    const char* name;
    std::uint32_t user_number;
    const char* alias;
    const char* merged_name;
    bool garbage_after_name;
};

// One session: the drop file the BBS wrote, and the voter it must find.
struct Visit {
    const char* file;
    int index;
    std::string text;
    std::int16_t voter;
    VoterMatch match;
};

struct Case {
    const char* what;
    std::vector<Seed> seeds;
    std::vector<Visit> visits;
    std::size_t records_after;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

std::string seed_bytes(const Seed& seed) {
    std::string b(kVoterRecordSize, '\0');
    std::memcpy(b.data(), seed.name, std::strlen(seed.name));
    auto* bytes = reinterpret_cast<std::uint8_t*>(b.data());
    if (seed.garbage_after_name) {
        for (std::size_t i = std::strlen(seed.name) + 1; i < kVoterRecordSize; ++i) b[i] = static_cast<char>(0xA5 ^ i);
    } else if (seed.user_number != 0 || seed.merged_name != nullptr) {
        VoterIdentity id;
        id.user_number = seed.user_number;
        id.alias_hash = voter_alias_hash(seed.alias != nullptr ? seed.alias : "");
        id.merged_name_hash = seed.merged_name != nullptr ? voter_name_hash(seed.merged_name) : 0;
        voter_identity_write(bytes, id);
    }
    return b;
}

class DropFileVoters : public ::testing::TestWithParam<Case> {};

TEST_P(DropFileVoters, EachSessionFindsItsVoter) {
    const Case& c = GetParam();
    BoothDataSession s;
    std::string seeded;
    for (const Seed& seed : c.seeds) seeded += seed_bytes(seed);
    if (!seeded.empty()) s.dir().write("vota.usr", seeded);
    int n = 0;
    for (const Visit& v : c.visits) {
        SCOPED_TRACE("session " + std::to_string(++n) + " through " + v.file);
        dropfile_reset_state();
        const std::string path = s.dir().path() + "/" + v.file;
        s.dir().write(v.file, v.text);
        ASSERT_TRUE(drop_file_read_as(path, v.index));
        voter_number = 0;
        current_voter = VoterRecord{};
        VoterMatch match = VoterMatch::added;
        ASSERT_EQ(find_voter(&match), BoothFile::ok);
        EXPECT_EQ(voter_number, v.voter);
        EXPECT_EQ(match, v.match);
        // The record keeps the name it was made with, so the first entry still finds it by name.
        const std::string file = s.dir().read("vota.usr");
        ASSERT_GE(file.size(), (v.voter + 1) * kVoterRecordSize);
        EXPECT_STREQ(current_voter.name, file.c_str() + v.voter * kVoterRecordSize);
        ASSERT_EQ(save_voter(), BoothFile::ok);
    }
    EXPECT_EQ(s.dir().read("vota.usr").size(), c.records_after * kVoterRecordSize);
    dropfile_reset_state();
}

const Visit kSynchronetDoorSys{"DOOR.SYS", kDropDoorSys, door_sys("alice", "2", "alice"), 0, VoterMatch::added};
const std::string kSynchronetDoor32 = door32("2", "Synchronet 3.22a", "2", "Alice Caller", "alice", "60");

INSTANTIATE_TEST_SUITE_P(
    Pairs, DropFileVoters,
    ::testing::Values(
        Case{"SynchronetDoorSysInAliasModeThenDoor32",
             {},
             {kSynchronetDoorSys,
              {"DOOR32.SYS", kDropDoor32, kSynchronetDoor32, 0, VoterMatch::identity},
              {"DOOR.SYS", kDropDoorSys, door_sys("alice", "2", "alice"), 0, VoterMatch::name},
              {"DOOR32.SYS", kDropDoor32, kSynchronetDoor32, 0, VoterMatch::identity}},
             1},
        Case{"SynchronetDoor32ThenDoorSys",
             {},
             {{"DOOR32.SYS", kDropDoor32, kSynchronetDoor32, 0, VoterMatch::added},
              {"DOOR.SYS", kDropDoorSys, door_sys("alice", "2", "alice"), 0, VoterMatch::identity}},
             1},
        // DORINFO1.DEF carries neither a user number nor an alias: nothing tells the two apart.
        Case{"EnigmaDorinfoThenDoorSysStayTwo",
             {},
             {{"DORINFO1.DEF", kDropDorinfo1, dorinfo("ALICE", "ALICE"), 0, VoterMatch::added},
              {"DOOR.SYS", kDropDoorSys, door_sys("Alice Caller", "1", "alice"), 1, VoterMatch::added}},
             2},
        Case{"WwivDorinfoThenDoor32StayTwo",
             {},
             {{"DORINFO1.DEF", kDropDorinfo1, dorinfo("SYSOP", ""), 0, VoterMatch::added},
              {"DOOR32.SYS", kDropDoor32, door32("0", "WWIV 5.9.0", "1", "Sam Sysop", "SYSOP", "480"), 1,
               VoterMatch::added}},
             2},
        Case{"NoUserNumberTheNameAloneDecides",
             {},
             {{"DOOR.SYS", kDropDoorSys, door_sys("alice", "0", "alice"), 0, VoterMatch::added},
              {"DOOR32.SYS", kDropDoor32, door32("2", "Synchronet 3.22a", "0", "Alice Caller", "alice", "60"), 1,
               VoterMatch::added}},
             2},
        // Two BBSes sharing one door directory both have a user 2.
        Case{"SameUserNumberAnotherAliasIsAnotherPerson",
             {},
             {kSynchronetDoorSys,
              {"DOOR32.SYS", kDropDoor32, door32("2", "Mystic", "2", "Bob Other", "bob", "60"), 1, VoterMatch::added}},
             2},
        Case{"TwoCandidatesTheNameAloneDecides",
             {{"Alice", 2, "alice", nullptr, false}, {"Al", 2, "alice", nullptr, false}},
             {{"DOOR32.SYS", kDropDoor32, kSynchronetDoor32, 2, VoterMatch::added}},
             3},
        Case{"AnOldRecordGetsTheIdentityAtItsNextWrite",
             {{"Alice", 0, nullptr, nullptr, true}},
             {{"DOOR.SYS", kDropDoorSys, door_sys("alice", "2", "alice"), 0, VoterMatch::name},
              {"DOOR32.SYS", kDropDoor32, kSynchronetDoor32, 0, VoterMatch::identity}},
             1},
        Case{"ANameTheSysopMergedFindsItsRecord",
             {{"Alice Caller", 1, "alice", "Alice Alice", false}},
             {{"DORINFO1.DEF", kDropDorinfo1, dorinfo("ALICE", "ALICE"), 0, VoterMatch::merged_name},
              {"DOOR.SYS", kDropDoorSys, door_sys("Alice Caller", "1", "alice"), 0, VoterMatch::name}},
             1},
        // Someone else really called Alice Alice, user 9 of the BBS.
        Case{"AnotherUserOfTheMergedNameIsNotJoined",
             {{"Alice Caller", 1, "alice", "Alice Alice", false}},
             {{"DOOR.SYS", kDropDoorSys, door_sys("Alice Alice", "9", "alice2"), 1, VoterMatch::added}},
             2}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// A merged name written by the sysop's tool while the caller was on line
// survives the caller's save.
TEST(VoterSave, KeepsANameMergedWhileTheCallerWasOnLine) {
    BoothDataSession s;
    dropfile_reset_state();
    s.dir().write("DOOR32.SYS", kSynchronetDoor32);
    ASSERT_TRUE(drop_file_read_as(s.dir().path() + "/DOOR32.SYS", kDropDoor32));
    ASSERT_EQ(find_voter(), BoothFile::ok);
    std::string file = s.dir().read("vota.usr");
    VoterIdentity id;
    ASSERT_TRUE(voter_identity_read(reinterpret_cast<const std::uint8_t*>(file.data()), &id));
    id.merged_name_hash = voter_name_hash("Alice Alice");
    voter_identity_write(reinterpret_cast<std::uint8_t*>(file.data()), id);
    s.dir().write("vota.usr", file);
    ASSERT_EQ(save_voter(), BoothFile::ok);
    EXPECT_EQ(s.dir().read("vota.usr"), file);
    dropfile_reset_state();
}

}  // namespace
