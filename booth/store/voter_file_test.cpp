// Tests of vota.usr: the record layout, finding and adding callers, saving,
// the bounded wait while another node holds the file, and new callers
// arriving on many nodes at once.
#include "booth/store/voter_file.h"
#include "booth/store/voter_lookup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/pc_tables.h"
#include "door/ground/door_control.h"
#include "tests/support/booth_data_session.h"
#include "tests/support/manual_clock.h"

namespace {

// Records lie back to back without a header, so voter k starts at byte k * R: number 2 starts at
// byte 130, and three records make 195 bytes.
constexpr std::size_t R = kVoterRecordSize;

// Builds a stored record with zeros after the name and no identity block. The name must fit in R
// bytes, since the copy does not check its length.
std::string voter_bytes(const char* name) {
    std::string b(R, '\0');
    std::memcpy(b.data(), name, std::strlen(name));
    return b;
}

// Stands in for a caller's log-on by setting only door_control; voter_number and current_voter
// follow when find_voter runs next. The last byte stays zero from the memset, so a name too long
// for the field is cut but still terminated.
void set_caller(const char* name) {
    std::memset(door_control.user_name, 0, sizeof door_control.user_name);
    std::strncpy(door_control.user_name, name, sizeof door_control.user_name - 1);
}

// Another node holding a file locked until release() (a child process, since
// fcntl() locks belong to processes).
class OtherNode {
public:
    // The child takes the lock itself, because fork() does not pass fcntl() locks on. It then
    // sends one byte and blocks on the second pipe; the parent returns only after that byte, so a
    // test cannot reach the file before the child has been through pc_lock.
    explicit OtherNode(const char* file) {
        (void)!pipe(held_);
        (void)!pipe(release_);
        pid_ = fork();
        if (pid_ == 0) {
            PcFd fd(pc_open(file, kPcReadWrite | kPcCreate));
            pc_lock(fd.get(), true);
            char c = 0;
            (void)!write(held_[1], "h", 1);
            (void)!read(release_[0], &c, 1);
            // Leaves without running the destructors and exit handlers copied from the test
            // process; the end of the process also drops the lock.
            _exit(0);
        }
        char c = 0;
        (void)!read(held_[0], &c, 1);
    }
    // Waits for the child to end, so its lock is gone on return. Clearing pid_ makes a second
    // call, such as the destructor's after an explicit release, do nothing.
    void release() {
        if (pid_ <= 0) return;
        (void)!write(release_[1], "r", 1);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ~OtherNode() {
        release();
        for (int fd : {held_[0], held_[1], release_[0], release_[1]}) close(fd);
    }

private:
    int held_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST(VoterLayout, NameIsTheWholeRecordAndIsCutAtItsField) {
    VoterRecord v{};
    std::strcpy(v.name, "Ann Lee");
    std::uint8_t b[65];
    encode_voter(v, b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), std::string("Ann Lee\0", 8));
    // With 65 bytes of 'x' and no terminator, the last byte has to give way to one, which leaves
    // 64 characters.
    std::memset(b, 'x', sizeof b);
    decode_voter(b, v);
    EXPECT_EQ(std::strlen(v.name), 64u);
}

TEST(VoterFile, FindsOrAppendsTheCaller) {
    struct Case {
        const char* name;
        std::vector<const char*> existing;
        const char* caller;
        std::int16_t number;
        std::size_t size_after;
    };
    // The expected number is the caller's index among the existing records, or their count when
    // the caller is new. "Dee" after three records gets 3 and the file grows to 260 bytes; "Ann"
    // does not match "ann", so she gets number 1.
    for (const Case& c : {Case{"first caller, no file", {}, "Ann", 0, R},
                          Case{"third record", {"Ann", "Bob", "Cy"}, "Cy", 2, 3 * R},
                          Case{"new fourth caller", {"Ann", "Bob", "Cy"}, "Dee", 3, 4 * R},
                          Case{"case counts", {"ann"}, "Ann", 1, 2 * R}}) {
        BoothDataSession s;
        std::string data;
        for (const char* n : c.existing) data += voter_bytes(n);
        // The first case must start with no file at all, not with an empty one.
        if (!c.existing.empty()) s.dir().write("vota.usr", data);
        set_caller(c.caller);
        EXPECT_EQ(find_voter(), BoothFile::ok) << c.name;
        EXPECT_EQ(voter_number, c.number) << c.name;
        EXPECT_STREQ(current_voter.name, c.caller) << c.name;
        const std::string after = s.dir().read("vota.usr");
        EXPECT_EQ(after.size(), c.size_after) << c.name;
        EXPECT_EQ(after.substr(static_cast<std::size_t>(c.number) * R, R), voter_bytes(c.caller)) << c.name;
        // The records already there must stay byte for byte the same, whether the caller was found
        // or appended.
        EXPECT_EQ(after.substr(0, data.size()), data) << c.name;
    }
}

// The mark the sysop's tool looks for before it frees a slot: held from the
// look-up on, seen from another process, gone when the door is.
TEST(VoterFile, TheCallerIsMarkedPresentUntilTheProcessEnds) {
    BoothDataSession s;
    s.dir().write("vota.usr", voter_bytes("Ann") + voter_bytes("Bob"));
    set_caller("Bob");
    ASSERT_EQ(find_voter(), BoothFile::ok);
    // What another process sees (a child asks, as the tool would).
    auto seen = [](std::int16_t k) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The child opens the directory afresh, because a descriptor inherited through fork()
            // shares the parent's open file description, and a descriptor lock never conflicts
            // with its own description.
            PcFd here(pc_open(".", kPcReadOnly | kPcDirectory));
            _exit(voter_marked_present(here.get(), k) ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that crashed counts as not seeing the mark.
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    };
    EXPECT_TRUE(seen(1));
    EXPECT_FALSE(seen(0));
    // Closing another descriptor of the directory keeps the mark (unlike a process lock).
    { PcFd other(pc_open(".", kPcReadOnly | kPcDirectory)); }
    EXPECT_TRUE(seen(1));
    // A process that ends takes its mark along.
    const pid_t door = fork();
    if (door == 0) {
        // This replaces only the child's copy of g_presence; the parent's descriptor still holds
        // the mark on byte 1.
        voter_mark_present(0);
        _exit(0);
    }
    waitpid(door, nullptr, 0);
    EXPECT_FALSE(seen(0));
    voter_mark_present(0);  // a new number replaces the old mark
    EXPECT_TRUE(seen(0));
    EXPECT_FALSE(seen(1));
}

TEST(VoterFile, MatchIgnoresBytesAfterTheTerminatorAndAppendsAfterAPartialRecord) {
    BoothDataSession s;
    std::string ann = voter_bytes("Ann");
    ann[40] = 'z';  // leftovers
    // The file is 67 bytes: one whole record and two stray bytes. "Bob" must be written at byte
    // 65, over the stray bytes; appending at byte 67 would put every later record out of step with
    // its number.
    s.dir().write("vota.usr", ann + "Bo");
    set_caller("Ann");
    EXPECT_EQ(find_voter(), BoothFile::ok);
    EXPECT_EQ(voter_number, 0);
    set_caller("Bob");
    EXPECT_EQ(find_voter(), BoothFile::ok);
    EXPECT_EQ(voter_number, 1);
    EXPECT_EQ(s.dir().read("vota.usr"), ann + voter_bytes("Bob"));
}

TEST(VoterFile, AThousandVotersLeaveANewCallerWithoutANumber) {
    BoothDataSession s;
    std::string data;
    // Numbers 0 to 999 are all taken, so "Caller 999" sits in the last valid slot and the next new
    // caller finds no room.
    for (int i = 0; i < 1000; ++i) data += voter_bytes(("Caller " + std::to_string(i)).c_str());
    s.dir().write("vota.usr", data);
    set_caller("Caller 999");
    EXPECT_EQ(find_voter(), BoothFile::ok);
    EXPECT_EQ(voter_number, 999);
    set_caller("Newcomer");
    EXPECT_EQ(find_voter(), BoothFile::full);
    EXPECT_EQ(voter_number, kNoVoter);
    EXPECT_FALSE(voter_number_valid());
    EXPECT_EQ(s.dir().read("vota.usr"), data);
    // Nothing is saved for a caller without a number.
    EXPECT_EQ(save_voter(), BoothFile::ok);
    EXPECT_EQ(s.dir().read("vota.usr"), data);
}

TEST(VoterFile, WaitsWhileAnotherNodeHoldsTheFileThenGivesUp) {
    BoothDataSession s;
    s.dir().write("vota.usr", voter_bytes("Ann"));
    OtherNode other("vota.usr");
    ManualClock clock;
    set_caller("Ann");
    // A leftover number shows that a failed look-up resets it; otherwise the caller could vote in
    // slot 5, which belongs to someone else.
    voter_number = 5;
    EXPECT_EQ(find_voter(), BoothFile::locked);
    EXPECT_EQ(voter_number, kNoVoter);
    EXPECT_GE(clock.ms(), 20'000);
    EXPECT_LT(clock.ms(), 21'100);
    // 20,000 / 55 is 363 in whole numbers, so the wait must be made of at least that many short
    // pauses.
    EXPECT_GE(s.waits(), 20'000u / 55);
}

TEST(VoterFile, GetsTheFileOnceTheOtherNodeLetsGo) {
    BoothDataSession s;
    s.dir().write("vota.usr", voter_bytes("Ann") + voter_bytes("Bob"));
    OtherNode other("vota.usr");
    ManualClock clock;
    struct Release { OtherNode* node; std::uint64_t after; std::uint64_t seen; };
    Release r{&other, 30, 0};
    clock.on_idle([](void* p) {
        auto* r = static_cast<Release*>(p);
        // The equality lets go exactly once, on the 30th idle call. As release() waits for the
        // child to end, the lock is already free when the look-up tries again.
        if (++r->seen == r->after) r->node->release();
    }, &r);
    set_caller("Bob");
    EXPECT_EQ(find_voter(), BoothFile::ok);
    EXPECT_EQ(voter_number, 1);
    EXPECT_GE(s.waits(), 30u);
    EXPECT_LT(clock.ms(), 20'000);
}

TEST(VoterFile, OtherOpenFailuresGiveUpAtOnce) {
    BoothDataSession s;
    ManualClock clock;
    PcSysOverride fail;
    pc_sys.open = [](const char* path, int flags, mode_t mode) -> int {
        // Only the voter file fails; other names still reach the real open. EROFS is neither a
        // missing file nor a lock held elsewhere, so waiting could not help and no pause may be
        // counted.
        if (std::strstr(path, "vota.usr")) { errno = EROFS; return -1; }
        return pc_sys_real.open(path, flags, mode);
    };
    set_caller("Ann");
    EXPECT_EQ(find_voter(), BoothFile::cannot_open);
    EXPECT_EQ(booth_file_error.error, EROFS);
    EXPECT_EQ(s.waits(), 0u);
    PcFd fd;
    EXPECT_EQ(open_with_retry("vota.usr", kPcReadWrite, &fd), BoothFile::cannot_open);
    EXPECT_FALSE(fd);
    EXPECT_EQ(s.waits(), 0u);
}

TEST(VoterFile, SavingAKnownCallerLeavesTheFileAsItWas) {
    BoothDataSession s;
    const std::string data = voter_bytes("Ann") + voter_bytes("Bob") + voter_bytes("Cy");
    s.dir().write("vota.usr", data);
    set_caller("Bob");
    ASSERT_EQ(find_voter(), BoothFile::ok);
    EXPECT_EQ(save_voter(), BoothFile::ok);
    // The bytes stay equal only because this session has no user number: voter_identity_note would
    // otherwise add an identity block to Bob's record.
    EXPECT_EQ(s.dir().read("vota.usr"), data);
}

TEST(VoterFile, SaveFailuresAreReported) {
    struct Case { const char* name; bool remove_file; bool fail_write; BoothFile status; };
    for (const Case c : {Case{"file gone", true, false, BoothFile::missing},
                         Case{"write fails", false, true, BoothFile::cannot_write}}) {
        BoothDataSession s;
        s.dir().write("vota.usr", voter_bytes("Ann"));
        set_caller("Ann");
        ASSERT_EQ(find_voter(), BoothFile::ok);
        // save_voter opens without the create flag, so a file that has gone is reported as missing
        // and not made anew.
        if (c.remove_file) pc_remove(s.dir().file("vota.usr"));
        PcSysOverride fail;
        // Set after find_voter, so that only the save meets the failure. EIO is not ESTALE, so
        // store_retry_stale does not run the save a second time.
        if (c.fail_write)
            pc_sys.pwrite = [](int, const void*, size_t, off_t) -> ssize_t { errno = EIO; return -1; };
        EXPECT_EQ(save_voter(), c.status) << c.name;
        EXPECT_STREQ(booth_file_error.file, "vota.usr") << c.name;
    }
}

TEST(VoterFile, SaveDoesNotWriteIntoASlotThatIsNoLongerTheCallers) {
    BoothDataSession s;
    s.dir().write("vota.usr", voter_bytes("Ann") + voter_bytes("Bob"));
    set_caller("Bob");
    ASSERT_EQ(find_voter(), BoothFile::ok);
    // The booth was reset meanwhile and another caller took number 0 only.
    s.dir().write("vota.usr", voter_bytes("Zed"));
    // Bob's number is 1, but the new file ends at byte 65, where his record would start. The short
    // read gives moved before any write, so the old session cannot put Bob back into the reset
    // file.
    EXPECT_EQ(save_voter(), BoothFile::moved);
    EXPECT_EQ(s.dir().read("vota.usr"), voter_bytes("Zed"));
}

TEST(VoterConcurrency, NewCallersOnSixteenNodesGetDistinctNumbers) {
    BoothDataSession s;
    s.dir().write("vota.usr", voter_bytes("Old timer"));
    constexpr int kNodes = 16;
    std::vector<pid_t> pids;
    for (int i = 0; i < kNodes; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            set_caller(("Node caller " + std::to_string(i)).c_str());
            if (find_voter() != BoothFile::ok) _exit(255);
            // The exit status carries the voter number, which works because it keeps eight bits
            // and the expected numbers are 1 to 16; 255 marks a failed look-up.
            _exit(voter_number);
        }
        pids.push_back(pid);
    }
    std::set<int> numbers;
    // Every child is reaped before the file is read, so all appends are finished by then.
    const std::string data = [&] {
        std::vector<int> got(kNodes);
        for (int i = 0; i < kNodes; ++i) {
            int status = 0;
            waitpid(pids[i], &status, 0);
            got[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            numbers.insert(got[i]);
        }
        const std::string d = s.dir().read("vota.usr");
        for (int i = 0; i < kNodes; ++i) {
            EXPECT_GE(got[i], 1) << i;
            EXPECT_LE(got[i], kNodes) << i;
            // A failed child gives 255 or -1, an offset past the end of the file, where substr
            // would throw and hide the other results.
            if (got[i] >= 1 && got[i] <= kNodes) {
                EXPECT_EQ(d.substr(static_cast<std::size_t>(got[i]) * R, R),
                          voter_bytes(("Node caller " + std::to_string(i)).c_str()));
            }
        }
        return d;
    }();
    // Sixteen different numbers, all between 1 and 16, mean that no slot was given twice or
    // skipped.
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kNodes));
    // Seventeen records make 1,105 bytes; a lost or doubled append would change the size.
    EXPECT_EQ(data.size(), (kNodes + 1) * R);
    EXPECT_EQ(data.substr(0, R), voter_bytes("Old timer"));
}

}  // namespace
