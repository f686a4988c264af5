// question.dat: encoding of the 5,209-byte question records and the file
// operations on them. Several nodes share the file, so every operation that
// touches records holds an exclusive fcntl() lock on the whole file through one
// descriptor; a record rewrite goes through a small journal (question.jnl) so a
// process killed mid-write never leaves a torn record; a rewrite applies only
// what this caller changed onto the record as it is on disk, and only to the
// question it read (told apart by a creation mark, not by texts an edit
// changes); a removal builds the new file beside the old one and renames it
// into place. Where the journal cannot be kept (a read-only directory,
// another user's journal) records are written without it.
#include "booth/store/question_file.h"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "booth/store/voter_file.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"

std::int16_t question_count = 0;
QuestionRecord current_question{};
BoothFile (*question_rewrite_check)(const QuestionRecord&, const QuestionRecord&, const QuestionRecord&) = nullptr;
void (*question_after_read)(std::int16_t n) = nullptr;

namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(kQuestionRecordSize);

// The record as read_question last left it (what the caller was shown), so a
// rewrite can tell the caller's own changes from the other nodes' ones.
QuestionRecord question_as_read{};
std::int16_t question_as_read_position = 0;  // 0: nothing usable

// What tells one question from another whatever the sysop edits: its number
// (the position it was created at), its author and the creation mark that
// append_question puts into response slot 0, which no dialogue uses. A record
// made before marks existed is told by its question text instead.
struct QuestionIdentity {
    std::int16_t number = 0;
    std::uint32_t author = 0;
    std::uint64_t mark = 0;  // 0: no creation mark
    std::uint32_t text = 0;
    bool known = false;
};

// What each position held when this caller last saw it, so a deletion, the
// results and the editor never act on another question than the one picked.
constexpr int kMaxSeen = 999;  // positions a caller can select
QuestionIdentity seen_at[kMaxSeen + 1] = {};

// Told once per process that records are written without the journal.
bool journal_notice_given = false;

// The identity of a record as it is now.
QuestionIdentity identity_of(const QuestionRecord& q);

// Notes what position n holds now.
void note_seen(std::int16_t n, const QuestionRecord& q) {
    if (n >= 1 && n <= kMaxSeen) seen_at[n] = identity_of(q);
}

// Forgets every position's question (after a deletion or a reset they all may have moved).
void forget_seen() {
    std::fill(std::begin(seen_at), std::end(seen_at), QuestionIdentity{});
}

// Journal: magic, device and inode of the question.dat it belongs to, the
// record's byte offset, the record, and a checksum of all that.
constexpr char kJournalMagic[8] = {'V', 'O', 'T', 'J', 'N', 'L', '0', '1'};
constexpr std::size_t kJournalHeader = 8 + 8 + 8 + 8;
constexpr std::size_t kJournalSize = kJournalHeader + kQuestionRecordSize + 4;

// FNV-1a over a byte range.
std::uint32_t checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Checksum of a text field up to its terminator.
std::uint32_t text_checksum(const char* text, std::size_t size) {
    return checksum(reinterpret_cast<const std::uint8_t*>(text), strnlen(text, size));
}

// The creation mark in response slot 0, after the bytes the extension flags
// use (question_flags.h): "VXID", the mark (64 bits, little-endian) and an
// FNV-1a of those 12 bytes. The slot's first byte stays 0, so it still reads
// as an empty text.
constexpr std::size_t kMarkAt = 44;
constexpr char kMarkMagic[4] = {'V', 'X', 'I', 'D'};

// The creation mark of a record; 0 when it has none.
std::uint64_t mark_of(const QuestionRecord& q) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(q.response_text[0]) + kMarkAt;
    if (std::memcmp(s, kMarkMagic, 4) != 0 || store_get32(s + 12) != checksum(s, 12)) return 0;
    return store_get64(s + 4);
}

// A new creation mark: the clocks, the file, this process's stack and a
// counter mixed, so two nodes creating questions at once never share one.
std::uint64_t new_mark(const PcFileId& file, std::int64_t size) {
    static std::uint64_t counter = 0;
    const int here = 0;
    std::uint64_t x = static_cast<std::uint64_t>(pc_now_ms()) ^ (static_cast<std::uint64_t>(pc_time()) << 20) ^
                      file.inode ^ (file.device << 32) ^ static_cast<std::uint64_t>(size) ^
                      reinterpret_cast<std::uintptr_t>(&here) ^ (++counter << 48);
    // splitmix64 spreads every input bit over the whole mark.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x == 0 ? 1 : x;
}

// Writes a creation mark into response slot 0, leaving the rest of the slot.
void set_mark(QuestionRecord& q, std::uint64_t mark) {
    auto* s = reinterpret_cast<std::uint8_t*>(q.response_text[0]) + kMarkAt;
    std::memcpy(s, kMarkMagic, 4);
    store_put64(s + 4, mark);
    store_put32(s + 12, checksum(s, 12));
}

// What tells this question from another that took its place: number, author, creation mark.
QuestionIdentity identity_of(const QuestionRecord& q) {
    QuestionIdentity id;
    id.number = q.question_number;
    id.author = text_checksum(q.author, sizeof q.author);
    id.mark = mark_of(q);
    id.text = text_checksum(q.question_text, sizeof q.question_text);
    id.known = true;
    return id;
}

// True when two identities name the same question: an edit keeps it, a
// deletion that moves another question into the position does not.
bool same_identity(const QuestionIdentity& a, const QuestionIdentity& b) {
    if (a.number != b.number || a.author != b.author) return false;
    if (a.mark != 0 && b.mark != 0) return a.mark == b.mark;
    // A record without a mark (made before marks, or read before another
    // node's rewrite gave it one) is told by its text.
    return a.text == b.text;
}

// Where a record's creation mark lies, from the record's start.
constexpr std::size_t kMarkInRecord = question_layout::response_text + kMarkAt;

// True when a whole record of data other than the one at skip carries mark:
// a mark two records share (a release that copied the record in memory into
// a new question) tells neither from the other.
bool mark_shared_in(const std::uint8_t* data, std::int64_t count, std::uint64_t mark, std::int64_t skip) {
    if (mark == 0) return false;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i == skip) continue;
        QuestionRecord q;
        std::memcpy(q.response_text[0], data + i * kRecord + question_layout::response_text, kMarkAt + 16);
        if (mark_of(q) == mark) return true;
    }
    return false;
}

// The same over the marks of question.dat's records (16 bytes read per record).
bool mark_shared_on_disk(int fd, std::uint64_t mark, std::int64_t skip) {
    if (mark == 0) return false;
    const std::int64_t count = pc_file_size(fd) / kRecord;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i == skip) continue;
        QuestionRecord q;
        if (pc_pread_all(fd, q.response_text[0] + kMarkAt, 16, i * kRecord + kMarkInRecord) != 16) continue;
        if (mark_of(q) == mark) return true;
    }
    return false;
}

// The identity of stored, the record at position index (0-based) of a file
// in which shared says whether its mark is also another record's.
QuestionIdentity identity_stored(const QuestionRecord& stored, bool shared) {
    QuestionIdentity id = identity_of(stored);
    if (shared) id.mark = 0;
    return id;
}

// True when two text fields hold the same text.
bool same_text(const char* a, const char* b, std::size_t size) {
    return std::strncmp(a, b, size) == 0;
}

// A choice outside 0..15 reads as "has not voted".
std::int16_t clamp_choice(std::int16_t c) {
    return (c < 0 || c > kQuestionMaxResponses) ? std::int16_t{0} : c;
}

// What this node can do with the journal, as found under the lock.
enum class Journal : std::uint8_t {
    kept,     // ours to write (or to create when a record is written)
    without,  // it cannot be kept here: records are written without it
    blocked,  // another node's pending record we could not clear: nothing may be written
};

// question.dat opened and exclusively locked; the lock lasts as long as fd.
struct LockedFile {
    PcFd fd;
    std::string path;
    PcFileId id{};
    Journal journal = Journal::kept;
    int journal_error = 0;  // why it is not kept
};

// Errors that mean the journal cannot be made or opened here (the directory
// or the file belongs to someone else, or the name is a link), not disk trouble.
bool journal_refused(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ELOOP;
}

// The journal's record when buf holds a whole, valid journal of this
// question.dat whose record lies inside it; -1 otherwise.
std::int64_t journal_offset(const LockedFile& file, const std::vector<std::uint8_t>& buf, std::int64_t size) {
    if (size != static_cast<std::int64_t>(kJournalSize) || std::memcmp(buf.data(), kJournalMagic, 8) != 0 ||
        store_get32(&buf[kJournalSize - 4]) != checksum(buf.data(), kJournalSize - 4) ||
        store_get64(&buf[8]) != file.id.device || store_get64(&buf[16]) != file.id.inode)
        return -1;
    const auto offset = static_cast<std::int64_t>(store_get64(&buf[24]));
    if (offset % kRecord != 0 || offset + kRecord > pc_file_size(file.fd.get())) return -1;
    return offset;
}

// Writes a pending journal record into question.dat.
BoothFile redo_journal(const LockedFile& file, const std::vector<std::uint8_t>& buf, std::int64_t offset) {
    if (!pc_pwrite_all(file.fd.get(), &buf[kJournalHeader], kQuestionRecordSize, offset) || !pc_sync(file.fd.get()))
        return booth_file_fail(BoothFile::cannot_write, kQuestionFile, errno);
    return BoothFile::ok;
}

// Redoes the record a journal of size bytes on fd holds, if it holds a whole
// one (*replayed, when given, then true); an invalid journal was cut short before its
// record was written, so there is nothing to redo.
BoothFile replay_journal(const LockedFile& file, int fd, std::int64_t size, bool* replayed) {
    std::vector<std::uint8_t> buf(kJournalSize);
    if (size == static_cast<std::int64_t>(kJournalSize) &&
        pc_pread_all(fd, buf.data(), kJournalSize, 0) != static_cast<long>(kJournalSize))
        return booth_file_fail(BoothFile::cannot_read, kQuestionJournal, errno);
    const std::int64_t offset = journal_offset(file, buf, size);
    if (offset < 0) return BoothFile::ok;
    const BoothFile redone = redo_journal(file, buf, offset);
    if (redone == BoothFile::ok && replayed != nullptr) *replayed = true;
    return redone;
}

// A journal this node may not write (another user's, a link, a read-only
// directory's): a pending record in it is still finished, and the file is
// removed where the directory allows, so that this node can keep its own.
// Records are written without a journal while it stays; while it holds a
// record nothing may be written at all, or a node that can replay it would
// later undo this node's writes with it.
BoothFile foreign_journal(LockedFile& file, int error) {
    file.journal_error = error;
    PcFileInfo info;
    if (!pc_file_info(kQuestionJournal, &info, false) || info.symlink || !info.regular) {
        file.journal = Journal::without;  // not a journal of ours: never opened, never removed
        return BoothFile::ok;
    }
    bool pending = false;
    if (info.size != 0) {
        PcFd jnl(pc_open(kQuestionJournal, kPcReadOnly | kPcNoFollow));
        if (!jnl) {
            // Unreadable: whether it holds a record cannot be told.
            file.journal = Journal::blocked;
            return BoothFile::ok;
        }
        pc_refresh(jnl.get());
        const BoothFile replayed = replay_journal(file, jnl.get(), pc_file_size(jnl.get()), &pending);
        if (replayed != BoothFile::ok) return replayed;
    }
    if (pc_remove(kQuestionJournal)) {
        file.journal = Journal::kept;
        return BoothFile::ok;
    }
    file.journal = pending ? Journal::blocked : Journal::without;
    return BoothFile::ok;
}

// Finishes a record write that a process killed mid-way left in the journal.
BoothFile recover_journal(LockedFile& file) {
    PcFd jnl(pc_open(kQuestionJournal, kPcReadWrite | kPcNoFollow));
    if (!jnl) {
        if (errno == ENOENT) return BoothFile::ok;
        if (journal_refused(errno)) return foreign_journal(file, errno);
        return booth_file_fail(BoothFile::cannot_open, kQuestionJournal, errno);
    }
    pc_refresh(jnl.get());  // read under question.dat's lock: another machine may have written it
    const std::int64_t size = pc_file_size(jnl.get());
    if (size == 0) return BoothFile::ok;
    const BoothFile replayed = replay_journal(file, jnl.get(), size, nullptr);
    if (replayed != BoothFile::ok) return replayed;
    if (!pc_truncate(jnl.get(), 0) || !pc_sync(jnl.get()))
        return booth_file_fail(BoothFile::cannot_write, kQuestionJournal, errno);
    return BoothFile::ok;
}

// Opens question.dat with flags and locks it, following a replacement made by
// another node's deletion; replays a pending journal.
BoothFile open_locked(LockedFile& file, PcOpenFlags flags) {
    const BoothFile opened = open_with_retry(kQuestionFile, flags, &file.fd, &file.path);
    if (opened != BoothFile::ok) return opened;
    if (!pc_file_id(file.fd.get(), &file.id)) return booth_file_fail(BoothFile::cannot_open, kQuestionFile, errno);
    return recover_journal(file);
}

// Reads the whole record at offset under the lock: no_record when the file
// holds none there, cannot_read (with the system's reason) when it cannot be read.
BoothFile read_whole_record(const LockedFile& file, std::int64_t offset, std::vector<std::uint8_t>& buf) {
    const std::int64_t size = pc_file_size(file.fd.get());
    if (size < 0) return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
    if (offset + kRecord > size) return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    const long got = pc_pread_all(file.fd.get(), buf.data(), kQuestionRecordSize, offset);
    if (got < 0) return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
    if (got != kRecord) return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    return BoothFile::ok;
}

// Tells the booth, once per process, why records go to disk without the journal.
void journal_not_kept(int error) {
    if (journal_notice_given) return;
    journal_notice_given = true;
    if (booth_file_notice != nullptr) booth_file_notice(BoothFileError{BoothFile::cannot_create, kQuestionJournal, error});
}

// Writes the record straight into question.dat, synced.
BoothFile write_direct(const LockedFile& file, std::int64_t offset, const std::uint8_t* bytes) {
    if (!pc_pwrite_all(file.fd.get(), bytes, kQuestionRecordSize, offset) || !pc_sync(file.fd.get()))
        return booth_file_fail(BoothFile::cannot_write, kQuestionFile, errno);
    return BoothFile::ok;
}

// Writes one record so that a crash leaves either the old or the new record:
// journal first (synced), then the record (synced), then the journal emptied.
// Where the journal cannot be kept the record is written without it.
BoothFile write_record(const LockedFile& file, std::int64_t offset, const std::uint8_t* bytes) {
    if (file.journal == Journal::blocked)
        return booth_file_fail(BoothFile::cannot_write, kQuestionJournal, file.journal_error);
    if (file.journal == Journal::without) {
        journal_not_kept(file.journal_error);
        return write_direct(file, offset, bytes);
    }
    std::vector<std::uint8_t> buf(kJournalSize);
    std::memcpy(buf.data(), kJournalMagic, 8);
    store_put64(&buf[8], file.id.device);
    store_put64(&buf[16], file.id.inode);
    store_put64(&buf[24], static_cast<std::uint64_t>(offset));
    std::memcpy(&buf[kJournalHeader], bytes, kQuestionRecordSize);
    store_put32(&buf[kJournalSize - 4], checksum(buf.data(), kJournalSize - 4));

    PcFd jnl(pc_open(kQuestionJournal, kPcReadWrite | kPcCreate | kPcNoFollow));
    if (!jnl) {
        const int error = errno;
        if (!journal_refused(error)) return booth_file_fail(BoothFile::cannot_create, kQuestionJournal, error);
        journal_not_kept(error);
        return write_direct(file, offset, bytes);
    }
    if (!pc_pwrite_all(jnl.get(), buf.data(), kJournalSize, 0) || !pc_sync(jnl.get())) {
        const int error = errno;
        pc_truncate(jnl.get(), 0);
        return booth_file_fail(BoothFile::cannot_write, kQuestionJournal, error);
    }
    // From here on the journal holds the change: a failure below is redone later.
    if (!pc_pwrite_all(file.fd.get(), bytes, kQuestionRecordSize, offset) || !pc_sync(file.fd.get()))
        return booth_file_fail(BoothFile::cannot_write, kQuestionFile, errno);
    if (!pc_truncate(jnl.get(), 0) || !pc_sync(jnl.get()))
        return booth_file_fail(BoothFile::cannot_write, kQuestionJournal, errno);
    return BoothFile::ok;
}

// True when fresh (record index of the file on fd) is still the question the caller was shown.
bool same_question(int fd, std::int64_t index, const QuestionRecord& fresh, const QuestionRecord& shown) {
    return question_identity_matches(fresh, shown, mark_shared_on_disk(fd, mark_of(fresh), index));
}

// Applies the caller's response edits (base to mine) onto fresh and appends
// the responses the caller added after the ones other nodes added; map[i]
// receives where the caller's response i lands in fresh. False when the
// added responses no longer fit (fresh unchanged then).
bool merge_responses(QuestionRecord& fresh, const QuestionRecord& base, const QuestionRecord& mine, int (&map)[16]) {
    const int fresh_count = question_clamp_responses(fresh.response_count);
    const int base_count = question_clamp_responses(base.response_count);
    const int mine_count = question_clamp_responses(mine.response_count);
    const int added = std::max(0, mine_count - base_count);
    if (fresh_count + added > kQuestionMaxResponses) return false;

    for (int i = 0; i < 16; ++i) map[i] = i;
    for (int i = 1; i <= std::min(base_count, mine_count); ++i) {
        if (i <= fresh_count &&
            !same_text(mine.response_text[i], base.response_text[i], sizeof mine.response_text[i]))
            std::memcpy(fresh.response_text[i], mine.response_text[i], sizeof fresh.response_text[i]);
    }
    for (int k = 1; k <= added; ++k) {
        const int j = fresh_count + k;
        std::memcpy(fresh.response_text[j], mine.response_text[base_count + k], sizeof fresh.response_text[j]);
        fresh.vote_count[j] = 0;
        map[base_count + k] = j;
    }
    fresh.response_count = static_cast<std::int16_t>(fresh_count + added);
    return true;
}

// Votes: each changed choice is moved on fresh's counts (map places the
// caller's responses in fresh); what the votes explain is taken out of the
// count differences applied afterwards.
void merge_votes(QuestionRecord& fresh, const QuestionRecord& base, const QuestionRecord& mine, const int (&map)[16]) {
    const int base_count = question_clamp_responses(base.response_count);
    const int mine_count = question_clamp_responses(mine.response_count);
    int implied[16] = {};
    int implied_total = 0;
    int total = fresh.total_votes;
    int counts[16];
    for (int i = 0; i < 16; ++i) counts[i] = fresh.vote_count[i];
    for (int v = 0; v < kQuestionMaxVoters; ++v) {
        if (mine.has_voted[v] != base.has_voted[v]) fresh.has_voted[v] = mine.has_voted[v];
        const int b = clamp_choice(base.voter_choice[v]);
        const int m = clamp_choice(mine.voter_choice[v]);
        if (b == m) continue;
        if (b != 0) --implied[b];
        if (m != 0) ++implied[m];
        implied_total += (m != 0) - (b != 0);
        const int old_choice = clamp_choice(fresh.voter_choice[v]);
        const int new_choice = map[m];
        if (old_choice != 0) --counts[old_choice];
        if (new_choice != 0) ++counts[new_choice];
        total += (new_choice != 0) - (old_choice != 0);
        fresh.voter_choice[v] = static_cast<std::int16_t>(new_choice);
        fresh.has_voted[v] = mine.has_voted[v];
    }
    for (int i = 1; i <= mine_count; ++i) {
        const int before = i <= base_count ? base.vote_count[i] : 0;
        counts[map[i]] += (mine.vote_count[i] - before) - implied[i];
    }
    total += (mine.total_votes - base.total_votes) - implied_total;
    for (int i = 0; i < 16; ++i) fresh.vote_count[i] = static_cast<std::int16_t>(counts[i]);
    fresh.total_votes = static_cast<std::int16_t>(total);
}

// Applies the caller's edits of the question's own texts and its "others may add" flag onto fresh.
void merge_texts(QuestionRecord& fresh, const QuestionRecord& base, const QuestionRecord& mine) {
    if (!same_text(mine.question_text, base.question_text, sizeof mine.question_text))
        std::memcpy(fresh.question_text, mine.question_text, sizeof fresh.question_text);
    if (!same_text(mine.summary, base.summary, sizeof mine.summary))
        std::memcpy(fresh.summary, mine.summary, sizeof fresh.summary);
    if (!same_text(mine.author, base.author, sizeof mine.author))
        std::memcpy(fresh.author, mine.author, sizeof fresh.author);
    if (mine.others_may_add != base.others_may_add) fresh.others_may_add = mine.others_may_add;
}

// Applies the changes from base to mine onto fresh (the record as on disk):
// edited texts, added responses (after the ones other nodes added), changed
// votes re-applied to fresh's counts, and any other change of the counts as a
// difference. False when the added responses no longer fit.
bool merge_changes(QuestionRecord& fresh, const QuestionRecord& base, const QuestionRecord& mine) {
    int map[16];  // where each of the caller's response numbers lands in fresh
    if (!merge_responses(fresh, base, mine, map)) return false;
    merge_votes(fresh, base, mine, map);
    merge_texts(fresh, base, mine);
    return true;
}

}  // namespace

// No bounds are checked: the tool's callers stay within whole records.
std::int16_t question_get16(const std::string& questions, std::size_t r, std::size_t offset) {
    return store_get16(reinterpret_cast<const std::uint8_t*>(questions.data()) + r * kQuestionRecordSize + offset);
}

void question_put16(std::string& questions, std::size_t r, std::size_t offset, std::int16_t v) {
    store_put16(reinterpret_cast<std::uint8_t*>(questions.data()) + r * kQuestionRecordSize + offset, v);
}

// Encodes every field at its stored offset, little-endian.
void encode_question(const QuestionRecord& r, std::uint8_t* out) {
    namespace L = question_layout;
    std::memcpy(out + L::question_text, r.question_text, sizeof r.question_text);
    for (int i = 0; i < 16; ++i)
        std::memcpy(out + L::response_text + L::response_slot * i, r.response_text[i], L::response_slot);
    std::memcpy(out + L::summary, r.summary, sizeof r.summary);
    std::memcpy(out + L::author, r.author, sizeof r.author);
    for (int i = 0; i < 16; ++i) store_put16(out + L::vote_count + 2 * i, r.vote_count[i]);
    for (int v = 0; v < kQuestionMaxVoters; ++v) {
        store_put16(out + L::has_voted + 2 * v, r.has_voted[v]);
        store_put16(out + L::voter_choice + 2 * v, r.voter_choice[v]);
    }
    store_put16(out + L::total_votes, r.total_votes);
    store_put16(out + L::response_count, r.response_count);
    store_put16(out + L::question_number, r.question_number);
    store_put16(out + L::others_may_add, r.others_may_add);
}

// Decodes every field from its stored offset and makes damaged values safe.
void decode_question(const std::uint8_t* in, QuestionRecord& r) {
    namespace L = question_layout;
    store_get_text(in + L::question_text, r.question_text, sizeof r.question_text);
    for (int i = 0; i < 16; ++i)
        store_get_text(in + L::response_text + L::response_slot * i, r.response_text[i], L::response_slot);
    store_get_text(in + L::summary, r.summary, sizeof r.summary);
    store_get_text(in + L::author, r.author, sizeof r.author);
    for (int i = 0; i < 16; ++i) r.vote_count[i] = store_get16(in + L::vote_count + 2 * i);
    for (int v = 0; v < kQuestionMaxVoters; ++v) {
        r.has_voted[v] = store_get16(in + L::has_voted + 2 * v);
        r.voter_choice[v] = clamp_choice(store_get16(in + L::voter_choice + 2 * v));
    }
    r.total_votes = store_get16(in + L::total_votes);
    r.response_count = static_cast<std::int16_t>(question_clamp_responses(store_get16(in + L::response_count)));
    r.question_number = store_get16(in + L::question_number);
    r.others_may_add = store_get16(in + L::others_may_add);
}

namespace {
BoothFile count_once(std::int16_t* count);
}  // namespace

// Counts whole records from the file size; no lock is needed for that.
BoothFile count_questions(std::int16_t* count) {
    return store_retry_stale([count] { return count_once(count); });
}

namespace {

// One count of the whole records.
BoothFile count_once(std::int16_t* count) {
    *count = 0;
    const std::string path = pc_resolve_name(kQuestionFile);
    if (!pc_exists(path)) return booth_file_fail(BoothFile::missing, kQuestionFile, ENOENT);
    PcFd fd(pc_open(path.c_str(), kPcReadOnly));
    if (!fd) return booth_file_fail(BoothFile::cannot_open, kQuestionFile, errno);
    // A directory of that name opens too, but holds no questions to count.
    PcFileInfo info;
    if (pc_file_info(fd.get(), &info) && info.directory)
        return booth_file_fail(BoothFile::cannot_open, kQuestionFile, EISDIR);
    const std::int64_t size = pc_file_size(fd.get());
    if (size < 0) return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
    *count = static_cast<std::int16_t>(std::min<std::int64_t>(size / kRecord, 32767));
    return BoothFile::ok;
}

// Reads record n under the lock into *record; a missing or partial record
// changes only what it holds. When listed, a record that is not the question
// this caller last saw at n is refused (moved) and *record left alone.
BoothFile read_record(std::int16_t n, bool listed) {
    // Whatever the outcome, the record read before is no longer one a rewrite
    // may take for the question on screen.
    question_as_read_position = 0;
    LockedFile file;
    const BoothFile opened = open_locked(file, kPcReadWrite);
    if (opened != BoothFile::ok) return opened;
    if (n < 1) return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    std::vector<std::uint8_t> buf(kQuestionRecordSize);
    encode_question(current_question, buf.data());
    const long got = pc_pread_all(file.fd.get(), buf.data(), kQuestionRecordSize, (n - 1) * kRecord);
    if (got < 0) return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
    if (got == 0) return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    QuestionRecord record;
    decode_question(buf.data(), record);
    if (got != kRecord) {
        if (listed) return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
        current_question = record;
        return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    }
    if (listed && n <= kMaxSeen && seen_at[n].known &&
        !same_identity(identity_stored(record, mark_shared_on_disk(file.fd.get(), mark_of(record), n - 1)),
                       seen_at[n]))
        return booth_file_fail(BoothFile::moved, kQuestionFile, 0);
    current_question = record;
    question_as_read = record;
    question_as_read_position = n;
    note_seen(n, record);
    return BoothFile::ok;
}

// Writes data as the whole of a new file at path (a leftover of that name
// removed first, never through a link), with question.dat's owner, group and
// mode where the process may set them: the file takes question.dat's place.
BoothFile write_like(const std::string& path, const PcFileInfo& like, const std::string& data) {
    pc_remove(path);
    PcFd out(pc_open(path.c_str(), kPcWriteOnly | kPcCreate | kPcExclusive | kPcNoFollow));
    if (!out) return booth_file_fail(BoothFile::cannot_create, kQuestionNewFile, errno);
    pc_copy_ownership(out.get(), like);
    if (!pc_write_all(out.get(), data.data(), data.size()) || !pc_sync(out.get())) {
        const int error = errno;
        out.reset();
        pc_remove(path);
        return booth_file_fail(BoothFile::cannot_write, kQuestionNewFile, error);
    }
    return BoothFile::ok;
}

// Replaces question.old with data through a file beside it that gets
// question.dat's owner, group and mode (question.old is the old question.dat),
// so whoever made the previous question.old does not keep the next one from
// being written.
BoothFile write_backup(const PcFileInfo& like, const std::string& data) {
    const std::string backup = pc_resolve_name(kQuestionBackup);
    std::string temp;
    PcFd out(pc_create_unique(backup + ".tmp", &temp));
    if (!out) return booth_file_fail(BoothFile::cannot_replace, kQuestionBackup, errno);
    pc_copy_ownership(out.get(), like);
    const bool written = pc_write_all(out.get(), data.data(), data.size()) && pc_sync(out.get());
    const int error = errno;
    out.reset();
    if (written && pc_rename(temp, backup)) return BoothFile::ok;
    const int failure = written ? errno : error;
    pc_remove(temp);
    return booth_file_fail(BoothFile::cannot_replace, kQuestionBackup, failure);
}

}  // namespace

BoothFile read_question(std::int16_t n) {
    return store_retry_stale([n] {
        const BoothFile status = read_record(n, false);
        if (status == BoothFile::ok && question_after_read != nullptr) question_after_read(n);
        return status;
    });
}

std::uint64_t question_creation_mark(const QuestionRecord& q) { return mark_of(q); }

// A shared mark counts as none: the text decides, as for a record made before marks.
bool question_identity_matches(const QuestionRecord& stored, const QuestionRecord& shown, bool mark_shared) {
    QuestionIdentity held = identity_of(shown);
    if (mark_shared) held.mark = 0;
    return same_identity(identity_stored(stored, mark_shared), held);
}

BoothFile question_duplicate_marks(const std::string& questions, std::vector<int>* positions) {
    positions->clear();
    const auto* data = reinterpret_cast<const std::uint8_t*>(questions.data());
    const auto count = static_cast<std::int64_t>(questions.size()) / kRecord;
    for (std::int64_t i = 0; i < count; ++i) {
        QuestionRecord q;
        std::memcpy(q.response_text[0], data + i * kRecord + question_layout::response_text, kMarkAt + 16);
        if (mark_shared_in(data, count, mark_of(q), i)) positions->push_back(static_cast<int>(i + 1));
    }
    return BoothFile::ok;
}

void question_give_fresh_mark(std::uint8_t* record, std::uint64_t salt) {
    QuestionRecord q;
    std::memcpy(q.response_text[0], record + question_layout::response_text, question_layout::response_slot);
    set_mark(q, new_mark(PcFileId{}, static_cast<std::int64_t>(salt)));
    std::memcpy(record + question_layout::response_text, q.response_text[0], question_layout::response_slot);
}

BoothFile read_listed_question(std::int16_t n) {
    return store_retry_stale([n] {
        const BoothFile status = read_record(n, true);
        if (status == BoothFile::ok && question_after_read != nullptr) question_after_read(n);
        return status;
    });
}

namespace {

// One try of rewrite_question (a stale handle gets a second one).
BoothFile rewrite_question_once(std::int16_t n) {
    // Only a record read at n may go back there: anything else in memory (a
    // read that failed, another position's record) is some other question.
    if (n < 1 || question_as_read_position != n) return booth_file_fail(BoothFile::not_read, kQuestionFile, 0);
    LockedFile file;
    const BoothFile opened = open_locked(file, kPcReadWrite);
    if (opened != BoothFile::ok) return opened;
    const std::int64_t offset = (static_cast<std::int64_t>(n) - 1) * kRecord;
    std::vector<std::uint8_t> buf(kQuestionRecordSize);
    QuestionRecord fresh;
    if (const BoothFile read = read_whole_record(file, offset, buf); read != BoothFile::ok) return read;
    decode_question(buf.data(), fresh);
    // A choice is stored only under a number that is still the caller's:
    // the sysop's tool may have freed it meanwhile for a new caller.
    if (voter_number_valid() &&
        current_question.voter_choice[voter_number] != question_as_read.voter_choice[voter_number] &&
        !voter_slot_held()) {
        current_question = question_as_read;
        return booth_file_fail(BoothFile::moved, kVoterFile, 0);
    }
    if (!same_question(file.fd.get(), n - 1, fresh, question_as_read)) {
        current_question = question_as_read;
        return booth_file_fail(BoothFile::moved, kQuestionFile, 0);
    }
    if (question_rewrite_check != nullptr) {
        const BoothFile refused = question_rewrite_check(fresh, question_as_read, current_question);
        if (refused != BoothFile::ok) {
            current_question = fresh;
            question_as_read = fresh;
            question_as_read_position = n;
            return booth_file_fail(refused, kQuestionFile, 0);
        }
    }
    if (!merge_changes(fresh, question_as_read, current_question)) {
        current_question = fresh;
        question_as_read = fresh;
        return booth_file_fail(BoothFile::full, kQuestionFile, 0);
    }
    // A record made before creation marks gets one, so later edits keep its votes in flight.
    if (mark_of(fresh) == 0) set_mark(fresh, new_mark(file.id, offset));
    encode_question(fresh, buf.data());
    const BoothFile written = write_record(file, offset, buf.data());
    if (written != BoothFile::ok) return written;
    current_question = fresh;
    question_as_read = fresh;
    question_as_read_position = n;
    note_seen(n, fresh);
    return BoothFile::ok;
}

}  // namespace

BoothFile rewrite_question(std::int16_t n) {
    return store_retry_stale([&] { return rewrite_question_once(n); });
}


namespace {

// One try of append_question (a stale handle gets a second one).
BoothFile append_question_once(std::int16_t* position_out) {
    LockedFile file;
    const BoothFile opened = open_locked(file, kPcReadWrite | kPcCreate);
    if (opened != BoothFile::ok) return opened;
    const std::int64_t size = pc_file_size(file.fd.get());
    if (size < 0) return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
    const std::int64_t count = size / kRecord;
    if (count >= 32767) return booth_file_fail(BoothFile::full, kQuestionFile, 0);
    const auto position = static_cast<std::int16_t>(count + 1);
    QuestionRecord stored = current_question;
    stored.question_number = position;
    // Slot 0 may hold the mark of whatever record was in memory before.
    set_mark(stored, new_mark(file.id, size));
    std::vector<std::uint8_t> buf(kQuestionRecordSize);
    encode_question(stored, buf.data());
    // A partial record left by a crash is overwritten, so records stay aligned.
    if (!pc_pwrite_all(file.fd.get(), buf.data(), kQuestionRecordSize, count * kRecord) ||
        !pc_sync(file.fd.get())) {
        const int error = errno;
        pc_truncate(file.fd.get(), count * kRecord);
        return booth_file_fail(BoothFile::cannot_write, kQuestionFile, error);
    }
    current_question = stored;
    question_as_read = stored;
    question_as_read_position = position;
    note_seen(position, stored);
    if (position_out != nullptr) *position_out = position;
    return BoothFile::ok;
}

}  // namespace

BoothFile append_question(std::int16_t* position_out) {
    return store_retry_stale([&] { return append_question_once(position_out); });
}


// The remaining records go to question.new (synced), the previous contents to
// question.old, and question.new is renamed over question.dat, all under the
// lock; any failure leaves question.dat as it was.
namespace {

// One try of remove_question (a stale handle gets a second one).
BoothFile remove_question_once(std::int16_t n) {
    LockedFile file;
    const BoothFile opened = open_locked(file, kPcReadWrite);
    if (opened == BoothFile::missing || opened == BoothFile::locked) return opened;
    // Whatever kept question.dat from being taken (a journal that cannot be
    // replayed included), the deletion could not open it.
    if (opened != BoothFile::ok)
        return booth_file_fail(BoothFile::cannot_open, booth_file_error.file, booth_file_error.error);
    // Another node's pending record that cannot be cleared would be replayed
    // into the new file at a position that then holds another question.
    if (file.journal == Journal::blocked)
        return booth_file_fail(BoothFile::cannot_open, kQuestionJournal, file.journal_error);
    PcFileInfo info;
    if (!pc_file_info(file.fd.get(), &info)) return booth_file_fail(BoothFile::cannot_open, kQuestionFile, errno);
    const std::int64_t size = pc_file_size(file.fd.get());
    const std::int64_t count = size < 0 ? 0 : size / kRecord;
    std::string old_data(static_cast<std::size_t>(count * kRecord), '\0');
    if (size < 0 || pc_pread_all(file.fd.get(), old_data.data(), old_data.size(), 0) !=
                        static_cast<long>(old_data.size()))
        return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
    // The question the sysop picked has moved (another node deleted one before it).
    if (n >= 1 && n <= count && n <= kMaxSeen && seen_at[n].known) {
        QuestionRecord there;
        decode_question(reinterpret_cast<const std::uint8_t*>(old_data.data()) + (n - 1) * kRecord, there);
        const bool shared = mark_shared_in(reinterpret_cast<const std::uint8_t*>(old_data.data()), count,
                                           mark_of(there), n - 1);
        if (!same_identity(identity_stored(there, shared), seen_at[n]))
            return booth_file_fail(BoothFile::moved, kQuestionFile, 0);
    }
    std::string new_data;
    new_data.reserve(old_data.size());
    std::int64_t written = 0;
    for (std::int64_t i = 1; i <= count; ++i) {
        if (i == n) continue;
        new_data.append(old_data, static_cast<std::size_t>((i - 1) * kRecord), kQuestionRecordSize);
        ++written;
    }

    const BoothFile built = write_like(kQuestionNewFile, info, new_data);
    if (built != BoothFile::ok) return built;
    const BoothFile backed_up = write_backup(info, old_data);
    if (backed_up != BoothFile::ok) {
        pc_remove(kQuestionNewFile);
        return backed_up;
    }
    if (!pc_rename(kQuestionNewFile, file.path)) {
        const int error = errno;
        pc_remove(kQuestionNewFile);
        return booth_file_fail(BoothFile::cannot_replace, kQuestionFile, error);
    }
    question_as_read_position = 0;
    forget_seen();
    question_count = static_cast<std::int16_t>(std::min<std::int64_t>(written, 32767));
    return BoothFile::ok;
}

}  // namespace

BoothFile remove_question(std::int16_t n) {
    return store_retry_stale([&] { return remove_question_once(n); });
}


std::int16_t caller_choice() {
    if (!voter_number_valid()) return 0;
    return clamp_choice(current_question.voter_choice[voter_number]);
}

// Under the lock, so that no node is mid-write.
BoothFile delete_question_files() {
    LockedFile file;
    const bool locked = open_locked(file, kPcReadWrite) == BoothFile::ok;
    pc_remove(pc_resolve_name(kQuestionBackup));
    pc_remove(kQuestionJournal);
    pc_remove(kQuestionNewFile);
    const std::string path = locked ? file.path : pc_resolve_name(kQuestionFile);
    BoothFile result = BoothFile::ok;
    if (!pc_remove(path) && errno != ENOENT) result = booth_file_fail(BoothFile::cannot_write, kQuestionFile, errno);
    question_as_read_position = 0;
    forget_seen();
    return result;
}

// Reads record n under the lock and writes it back when change altered it.
namespace {

// One try of patch_question (a stale handle gets a second one).
BoothFile patch_question_once(std::int16_t n, bool (*change)(std::uint8_t* bytes, void* context), void* context,
                              const QuestionRecord* expected) {
    LockedFile file;
    const BoothFile opened = open_locked(file, kPcReadWrite);
    if (opened != BoothFile::ok) return opened;
    const std::int64_t offset = (static_cast<std::int64_t>(n) - 1) * kRecord;
    std::vector<std::uint8_t> buf(kQuestionRecordSize);
    if (n < 1) return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    if (const BoothFile read = read_whole_record(file, offset, buf); read != BoothFile::ok) return read;
    if (expected != nullptr) {
        QuestionRecord there;
        decode_question(buf.data(), there);
        if (!same_question(file.fd.get(), n - 1, there, *expected))
            return booth_file_fail(BoothFile::moved, kQuestionFile, 0);
    }
    if (!change(buf.data(), context)) return BoothFile::ok;
    return write_record(file, offset, buf.data());
}

}  // namespace

BoothFile patch_question(std::int16_t n, bool (*change)(std::uint8_t* bytes, void* context), void* context,
                         const QuestionRecord* expected) {
    return store_retry_stale([&] { return patch_question_once(n, change, context, expected); });
}


void question_file_reset() {
    forget_seen();
    question_as_read_position = 0;
    journal_notice_given = false;
}

// The same tests as the replay, without writing anything.
QuestionJournal question_journal_state(int fd) {
    // Never waits in open() on a FIFO put there, and never reads through a link, as the replay does not.
    PcFd jnl(pc_open(kQuestionJournal, kPcReadOnly | kPcNoFollow | kPcNonBlock));
    if (!jnl) return errno == ENOENT ? QuestionJournal::none : QuestionJournal::unreadable;
    PcFileInfo info;
    if (!pc_file_info(jnl.get(), &info) || !info.regular) return QuestionJournal::unreadable;
    pc_refresh(jnl.get());
    const std::int64_t size = pc_file_size(jnl.get());
    if (size < 0) return QuestionJournal::unreadable;
    if (size == 0) return QuestionJournal::none;
    if (size != static_cast<std::int64_t>(kJournalSize)) return QuestionJournal::stale;
    std::vector<std::uint8_t> buf(kJournalSize);
    if (pc_pread_all(jnl.get(), buf.data(), kJournalSize, 0) != static_cast<long>(kJournalSize))
        return QuestionJournal::unreadable;
    PcFileId id{};
    if (!pc_file_id(fd, &id)) return QuestionJournal::unreadable;
    const auto offset = static_cast<std::int64_t>(store_get64(&buf[24]));
    const bool valid = std::memcmp(buf.data(), kJournalMagic, 8) == 0 &&
                       store_get32(&buf[kJournalSize - 4]) == checksum(buf.data(), kJournalSize - 4) &&
                       store_get64(&buf[8]) == id.device && store_get64(&buf[16]) == id.inode &&
                       offset % kRecord == 0 && offset + kRecord <= pc_file_size(fd);
    return valid ? QuestionJournal::pending : QuestionJournal::stale;
}

// Lends the descriptor to the replay a node's open runs, then takes it back.
BoothFile question_journal_recover(PcFd& fd) {
    LockedFile file;
    file.fd = std::move(fd);
    BoothFile result = BoothFile::ok;
    if (!pc_file_id(file.fd.get(), &file.id)) result = booth_file_fail(BoothFile::cannot_open, kQuestionFile, errno);
    else result = recover_journal(file);
    fd = std::move(file.fd);
    return result;
}

// Reads every whole record under the lock and looks at slot k of each.
namespace {

// One try of question_voter_holds_choice (a stale handle gets a second one).
BoothFile question_voter_holds_choice_once(std::int16_t k, bool* holds) {
    *holds = false;
    if (k < 0 || k >= kQuestionMaxVoters) return BoothFile::ok;
    LockedFile file;
    const BoothFile opened = open_locked(file, kPcReadWrite);
    if (opened == BoothFile::missing) return BoothFile::ok;
    if (opened != BoothFile::ok) return opened;
    const std::int64_t size = pc_file_size(file.fd.get());
    if (size < 0) return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
    std::uint8_t choice[2];
    for (std::int64_t at = 0; at + kRecord <= size; at += kRecord) {
        if (pc_pread_all(file.fd.get(), choice, 2, at + question_layout::voter_choice + 2 * k) != 2)
            return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
        if (store_get16(choice) != 0) {
            *holds = true;
            break;
        }
    }
    return BoothFile::ok;
}

}  // namespace

BoothFile question_voter_holds_choice(std::int16_t k, bool* holds) {
    return store_retry_stale([&] { return question_voter_holds_choice_once(k, holds); });
}

