// votaria-admin share-test: locked increments and locked appends on a scratch
// file through the store's own paths (open_with_retry, which takes the lock
// and refreshes what the client cached), by runs on several machines at once.
//
// share.tst: a 64-byte header ("VOTSHR01", the round, the shared counter),
// 32 run slots of 48 bytes (run id, state, heartbeat, the increments and
// appends this run had acknowledged), then 16-byte records (run id, sequence
// 1, 2, ...) appended at the size read under the lock. A run writes only the
// counter and its own slot, so a stale read shows as a counter short of the
// slots' sum, and a stale size as a record overwritten by another.
#include "admin/admin_share.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <map>
#include <vector>

#include "admin/admin_commands.h"
#include "booth/store/store_support.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"

namespace {

constexpr char kMagic[8] = {'V', 'O', 'T', 'S', 'H', 'R', '0', '1'};
constexpr std::int64_t kHeader = 64;
constexpr int kSlots = 32;
constexpr std::int64_t kSlotSize = 48;
constexpr std::int64_t kRecordsAt = kHeader + kSlots * kSlotSize;
constexpr std::int64_t kRecordSize = 16;
// A run silent this long was killed: its round may be started afresh.
constexpr std::int64_t kAbandonSeconds = 120;
// How long a finished run waits for the others beyond its own seconds.
constexpr std::int64_t kGraceSeconds = 60;

enum SlotState : std::uint32_t { kFree = 0, kRunning = 1, kVerifying = 2, kLeft = 3 };

// One run's slot as stored.
struct Slot {
    std::uint64_t run = 0;
    std::uint32_t state = kFree;
    std::uint64_t heartbeat = 0;
    std::uint64_t increments = 0;
    std::uint64_t appends = 0;
};

// Offset of slot k.
std::int64_t share_slot_at(int k) { return kHeader + k * kSlotSize; }

// Reads slot k out of the file's first bytes.
Slot share_get_slot(const std::uint8_t* head, int k) {
    const std::uint8_t* p = head + share_slot_at(k);
    return Slot{store_get64(p), store_get32(p + 8), store_get64(p + 16), store_get64(p + 24), store_get64(p + 32)};
}

// Encodes a slot into its 48 bytes.
void share_put_slot(std::uint8_t* p, const Slot& s) {
    std::memset(p, 0, kSlotSize);
    store_put64(p, s.run);
    store_put32(p + 8, s.state);
    store_put64(p + 16, s.heartbeat);
    store_put64(p + 24, s.increments);
    store_put64(p + 32, s.appends);
}

// The run in progress.
struct Run {
    std::uint64_t round = 0;
    int slot = -1;
    Slot mine;
    // Times this run's own slot, read under the lock, was not what it last
    // wrote: its write was lost, or another run's stale read gave it the slot.
    std::uint64_t slot_lost = 0;
    std::FILE* err = nullptr;
};

// Notes when the slot on file is not what this run last wrote there.
void share_check_mine(Run& run, const std::vector<std::uint8_t>& head) {
    const Slot there = share_get_slot(head.data(), run.slot);
    if (there.run != run.mine.run || there.increments != run.mine.increments || there.appends != run.mine.appends)
        ++run.slot_lost;
}

// Reports why the test cannot go on.
int share_cannot(const Run& run, const char* what) {
    const BoothFileError& e = booth_file_error;
    std::fprintf(run.err, "votaria-admin: %s: cannot %s%s%s\n", kShareTestFile, what, e.error != 0 ? ": " : "",
                 e.error != 0 ? std::strerror(e.error) : "");
    return kAdminCannotRun;
}

// Locks the scratch file (the door's own open and lock) and reads its header
// and slots. Never through a link: a planted share.tst must not lead the
// hammering to question.dat.
bool share_lock_head(PcFd* fd, std::vector<std::uint8_t>* head, std::int64_t* size) {
    if (open_with_retry(kShareTestFile, kPcReadWrite | kPcCreate | kPcNoFollow, fd) != BoothFile::ok) return false;
    PcFileInfo info;
    if (!pc_file_info(fd->get(), &info) || !info.regular) {
        booth_file_fail(BoothFile::cannot_open, kShareTestFile, info.exists ? EINVAL : errno);
        return false;
    }
    *size = pc_file_size(fd->get());
    head->assign(static_cast<std::size_t>(kRecordsAt), 0);
    const long want = static_cast<long>(std::min<std::int64_t>(std::max<std::int64_t>(*size, 0), kRecordsAt));
    if (*size < 0 || pc_pread_all(fd->get(), head->data(), static_cast<std::size_t>(want), 0) != want) {
        booth_file_fail(BoothFile::cannot_read, kShareTestFile, errno);
        return false;
    }
    return true;
}

// Writes this run's slot (and the counter, when given), synced.
bool share_write_mine(const PcFd& fd, Run& run, const std::uint64_t* counter) {
    run.mine.heartbeat = static_cast<std::uint64_t>(pc_time());
    std::uint8_t bytes[kSlotSize];
    share_put_slot(bytes, run.mine);
    std::uint8_t count[8];
    if (counter != nullptr) store_put64(count, *counter);
    if ((counter != nullptr && !pc_pwrite_all(fd.get(), count, 8, 16)) ||
        !pc_pwrite_all(fd.get(), bytes, kSlotSize, share_slot_at(run.slot)) || !pc_sync(fd.get()))
        return booth_file_fail(BoothFile::cannot_write, kShareTestFile, errno) == BoothFile::ok;
    return true;
}

// True when a slot belongs to a run still at work or checking.
bool share_live(const Slot& s, std::int64_t now) {
    return (s.state == kRunning || s.state == kVerifying) &&
           now - static_cast<std::int64_t>(s.heartbeat) <= kAbandonSeconds;
}

// Joins the round in progress, or starts one when no run is live.
int share_join(Run& run) {
    PcFd fd;
    std::vector<std::uint8_t> head;
    std::int64_t size = 0;
    if (!share_lock_head(&fd, &head, &size)) return share_cannot(run, "be opened");
    const std::int64_t now = pc_time();
    // Somebody else's file of that name is left alone.
    if (size > 0 && (size < 8 || std::memcmp(head.data(), kMagic, 8) != 0)) {
        std::fprintf(run.err, "votaria-admin: %s: not share-test's scratch file; left as it is (remove it first)\n",
                     kShareTestFile);
        return kAdminCannotRun;
    }
    bool round_live = size >= kRecordsAt;
    if (round_live) {
        round_live = false;
        for (int k = 0; k < kSlots; ++k)
            round_live = round_live || share_live(share_get_slot(head.data(), k), now);
    }
    if (!round_live) {
        const std::uint64_t round = size >= kRecordsAt ? store_get64(&head[8]) + 1 : 1;
        std::fill(head.begin(), head.end(), 0);
        std::memcpy(head.data(), kMagic, 8);
        store_put64(&head[8], round);
        if (!pc_truncate(fd.get(), 0) || !pc_pwrite_all(fd.get(), head.data(), head.size(), 0) || !pc_sync(fd.get())) {
            booth_file_fail(BoothFile::cannot_write, kShareTestFile, errno);
            return share_cannot(run, "be started");
        }
    }
    run.round = store_get64(&head[8]);
    for (int k = 0; k < kSlots && run.slot < 0; ++k)
        if (share_get_slot(head.data(), k).state == kFree) run.slot = k;
    if (run.slot < 0) {
        std::fprintf(run.err, "votaria-admin: %s: more than %d runs at once\n", kShareTestFile, kSlots);
        return kAdminCannotRun;
    }
    run.mine = Slot{(run.round << 8) | static_cast<std::uint64_t>(run.slot + 1), kRunning, 0, 0, 0};
    if (!share_write_mine(fd, run, nullptr)) return share_cannot(run, "be written");
    return kAdminClean;
}

// True while the file still holds this run's round (another run may have
// restarted it, taking this one for dead).
bool share_still_ours(const Run& run, const std::vector<std::uint8_t>& head) {
    return std::memcmp(head.data(), kMagic, 8) == 0 && store_get64(&head[8]) == run.round;
}

// Locks and reads the head for one step of this run, noting a slot another
// run overwrote; kAdminClean, or the failure's status (restarted: what cannot
// be done when another run restarted the file).
int share_lock_ours(Run& run, PcFd* fd, std::vector<std::uint8_t>* head, std::int64_t* size, const char* restarted) {
    if (!share_lock_head(fd, head, size)) return share_cannot(run, "be locked and read");
    if (!share_still_ours(run, *head)) return share_cannot(run, restarted);
    share_check_mine(run, *head);
    return kAdminClean;
}

// One locked increment of the shared counter.
int share_increment(Run& run) {
    PcFd fd;
    std::vector<std::uint8_t> head;
    std::int64_t size = 0;
    const int status = share_lock_ours(run, &fd, &head, &size, "go on: another run restarted it");
    if (status != kAdminClean) return status;
    const std::uint64_t counter = store_get64(&head[16]) + 1;
    ++run.mine.increments;
    if (!share_write_mine(fd, run, &counter)) {
        --run.mine.increments;
        return share_cannot(run, "be written");
    }
    return kAdminClean;
}

// One locked append at the size read under the lock.
int share_append(Run& run) {
    PcFd fd;
    std::vector<std::uint8_t> head;
    std::int64_t size = 0;
    const int status = share_lock_ours(run, &fd, &head, &size, "go on: another run restarted it");
    if (status != kAdminClean) return status;
    std::uint8_t record[kRecordSize];
    store_put64(record, run.mine.run);
    store_put64(record + 8, run.mine.appends + 1);
    if (!pc_pwrite_all(fd.get(), record, kRecordSize, std::max(size, kRecordsAt)) || !pc_sync(fd.get())) {
        booth_file_fail(BoothFile::cannot_write, kShareTestFile, errno);
        return share_cannot(run, "be written");
    }
    ++run.mine.appends;
    if (!share_write_mine(fd, run, nullptr)) return share_cannot(run, "be written");
    return kAdminClean;
}

// Marks this run finished and waits, bounded, until no other run is at work.
int share_finish_and_wait(Run& run, std::int64_t deadline) {
    run.mine.state = kVerifying;
    for (;;) {
        PcFd fd;
        std::vector<std::uint8_t> head;
        std::int64_t size = 0;
        const int status = share_lock_ours(run, &fd, &head, &size, "be checked: another run restarted it");
        if (status != kAdminClean) return status;
        if (!share_write_mine(fd, run, nullptr)) return share_cannot(run, "be written");
        const std::int64_t now = pc_time();
        bool working = false;
        for (int k = 0; k < kSlots; ++k) {
            const Slot s = share_get_slot(head.data(), k);
            working = working || (s.state == kRunning && share_live(s, now));
        }
        if (!working || now >= deadline) return kAdminClean;
        fd.reset();
        pc_idle(250);
    }
}

// Prints the tally and gives the exit status for it.
int share_report(const Run& run, const ShareTally& t, std::FILE* out) {
    std::fprintf(out, "share-test: round %llu, %d run%s took part (this one is run %d)\n",
                 static_cast<unsigned long long>(run.round), t.runs, t.runs == 1 ? "" : "s", run.slot + 1);
    std::fprintf(out, "  locked increments: %llu acknowledged, counter on file %llu\n",
                 static_cast<unsigned long long>(t.increments), static_cast<unsigned long long>(t.counter));
    std::fprintf(out, "  locked appends: %llu acknowledged, %llu on file, %llu duplicated, %llu stray\n",
                 static_cast<unsigned long long>(t.appends), static_cast<unsigned long long>(t.appends_found),
                 static_cast<unsigned long long>(t.duplicates), static_cast<unsigned long long>(t.strays));
    if (t.runs == 1)
        std::fprintf(out, "  only this run took part: start share-test on every machine at the same time\n");
    if (share_tally_clean(t) && run.slot_lost == 0) {
        std::fprintf(out, "this share keeps every update\n");
        return kAdminClean;
    }
    // Every way an update went missing, in one line.
    std::string lost;
    auto add = [&lost](const std::string& what) { lost += (lost.empty() ? "" : "; ") + what; };
    auto n = [](std::uint64_t v) { return std::to_string(v); };
    if (t.counter != t.increments)
        add("the shared counter is " + n(t.counter) + " after " + n(t.increments) + " acknowledged increments");
    if (t.appends_found != t.appends) add(n(t.appends - t.appends_found) + " of " + n(t.appends) + " appends not on file");
    if (t.duplicates > 0) add(n(t.duplicates) + " records doubled");
    if (t.strays > 0) add(n(t.strays) + " records overwritten or torn");
    if (run.slot_lost > 0) add("this run's own record overwritten " + n(run.slot_lost) + " times");
    if (t.unfinished > 0) add(n(static_cast<std::uint64_t>(t.unfinished)) + " runs did not finish in time");
    std::fprintf(out, "this share LOSES updates: %s\n", lost.c_str());
    return kAdminProblems;
}

// Reads the whole file under the lock, tallies it, leaves the round.
int share_verify(Run& run, std::FILE* out) {
    PcFd fd;
    std::vector<std::uint8_t> head;
    std::int64_t size = 0;
    if (!share_lock_head(&fd, &head, &size)) return share_cannot(run, "be locked and read");
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
    if (pc_pread_all(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<long>(bytes.size())) {
        booth_file_fail(BoothFile::cannot_read, kShareTestFile, errno);
        return share_cannot(run, "be read");
    }
    ShareTally tally;
    if (!share_still_ours(run, head) || !share_tally(bytes, &tally))
        return share_cannot(run, "be checked: another run restarted it");
    run.mine.state = kLeft;
    share_write_mine(fd, run, nullptr);
    return share_report(run, tally, out);
}

}  // namespace

bool share_tally(const std::string& bytes, ShareTally* tally) {
    *tally = ShareTally{};
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size < kRecordsAt || std::memcmp(p, kMagic, 8) != 0) return false;
    tally->counter = store_get64(p + 16);
    std::map<std::uint64_t, std::vector<bool>> seen;
    for (int k = 0; k < kSlots; ++k) {
        const Slot s = share_get_slot(p, k);
        if (s.state == kFree) continue;
        ++tally->runs;
        if (s.state == kRunning) ++tally->unfinished;
        tally->increments += s.increments;
        tally->appends += s.appends;
        // A slot claims at most what the file could hold, so a damaged one cannot ask for memory without end.
        seen[s.run].assign(static_cast<std::size_t>(std::min<std::uint64_t>(s.appends, static_cast<std::uint64_t>(size))),
                           false);
    }
    std::int64_t at = kRecordsAt;
    for (; at + kRecordSize <= size; at += kRecordSize) {
        const std::uint64_t run = store_get64(p + at);
        const std::uint64_t sequence = store_get64(p + at + 8);
        const auto it = seen.find(run);
        if (it == seen.end() || sequence < 1 || sequence > it->second.size()) {
            ++tally->strays;
        } else if (it->second[sequence - 1]) {
            ++tally->duplicates;
        } else {
            it->second[sequence - 1] = true;
            ++tally->appends_found;
        }
    }
    if (at != size) ++tally->strays;  // a torn record at the end
    return true;
}

bool share_tally_clean(const ShareTally& t) {
    return t.unfinished == 0 && t.counter == t.increments && t.appends_found == t.appends && t.duplicates == 0 &&
           t.strays == 0;
}

int admin_share_test_command(const std::string& dir, int seconds, std::FILE* out, std::FILE* err) {
    if (!pc_is_directory(dir) || !pc_chdir(dir)) {
        std::fprintf(err, "votaria-admin: %s: not a door directory: %s\n", dir.c_str(),
                     std::strerror(errno != 0 ? errno : ENOTDIR));
        return kAdminCannotRun;
    }
    Run run;
    run.err = err;
    if (const int joined = share_join(run); joined != kAdminClean) return joined;
    const std::int64_t start = pc_time();
    std::fprintf(out, "share-test: hammering %s for %d seconds...\n", kShareTestFile, seconds);
    std::fflush(out);
    for (bool add = false; pc_time() - start < seconds; add = !add) {
        const int done = add ? share_append(run) : share_increment(run);
        if (done != kAdminClean) return done;
    }
    if (const int waited = share_finish_and_wait(run, pc_time() + seconds + kGraceSeconds); waited != kAdminClean)
        return waited;
    return share_verify(run, out);
}
