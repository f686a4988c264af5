// question.dat: encoding of the 5,209-byte question records and the file
// operations on them. Several nodes share the file, so every operation that
// touches records holds an exclusive fcntl() lock on the whole file through one
// descriptor; a record rewrite goes through a small journal (question.jnl) so a
// process killed mid-write never leaves a torn record; a rewrite applies only
// what this caller changed onto the record as it is on disk; a removal builds
// the new file beside the old one and renames it into place.
#include "booth/store/question_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "booth/store/voter_file.h"
#include "door/pc/pc_files.h"

std::int16_t question_count = 0;
QuestionRecord current_question{};
BoothFile (*question_rewrite_check)(const QuestionRecord&, const QuestionRecord&, const QuestionRecord&) = nullptr;

namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(kQuestionRecordSize);

// The record as read_question last left it (what the caller was shown), so a
// rewrite can tell the caller's own changes from the other nodes' ones.
QuestionRecord question_as_read{};
std::int16_t question_as_read_position = 0;  // 0: nothing usable

// What each position held when this caller last saw it (0: not seen), so a
// deletion never removes a question other than the one the sysop picked.
constexpr int kMaxSeen = 999;  // positions a caller can select
std::uint32_t seen_at[kMaxSeen + 1] = {};

// Identity of a question: its number, text and author.
std::uint32_t identity_of(const QuestionRecord& q);

// Notes what position n holds now.
void note_seen(std::int16_t n, const QuestionRecord& q) {
    if (n >= 1 && n <= kMaxSeen) seen_at[n] = identity_of(q);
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

std::uint32_t identity_of(const QuestionRecord& q) {
    std::uint8_t key[2 + sizeof q.question_text + sizeof q.author] = {};
    key[0] = static_cast<std::uint8_t>(q.question_number & 0xFF);
    key[1] = static_cast<std::uint8_t>((q.question_number >> 8) & 0xFF);
    // Only the texts count, not what a field holds after its terminator.
    std::memcpy(key + 2, q.question_text, strnlen(q.question_text, sizeof q.question_text));
    std::memcpy(key + 2 + sizeof q.question_text, q.author, strnlen(q.author, sizeof q.author));
    return checksum(key, sizeof key) | 1u;
}

// True when two text fields hold the same text.
bool same_text(const char* a, const char* b, std::size_t size) {
    return std::strncmp(a, b, size) == 0;
}

// A response count kept to 0..15.
std::int16_t clamp_count(std::int16_t n) {
    return static_cast<std::int16_t>(std::clamp<int>(n, 0, kQuestionMaxResponses));
}

// A choice outside 0..15 reads as "has not voted".
std::int16_t clamp_choice(std::int16_t c) {
    return (c < 0 || c > kQuestionMaxResponses) ? std::int16_t{0} : c;
}

// question.dat opened and exclusively locked; the lock lasts as long as fd.
struct LockedFile {
    PcFd fd;
    std::string path;
    PcFileId id{};
};

// Finishes a record write that a process killed mid-way left in the journal.
BoothFile recover_journal(const LockedFile& file) {
    PcFd jnl(pc_open(kQuestionJournal, kPcReadWrite));
    if (!jnl) {
        if (errno == ENOENT) return BoothFile::ok;
        return booth_file_fail(BoothFile::cannot_open, kQuestionJournal, errno);
    }
    const std::int64_t size = pc_file_size(jnl.get());
    if (size == 0) return BoothFile::ok;
    std::vector<std::uint8_t> buf(kJournalSize);
    bool valid = size == static_cast<std::int64_t>(kJournalSize) &&
                 pc_pread_all(jnl.get(), buf.data(), kJournalSize, 0) ==
                     static_cast<long>(kJournalSize) &&
                 std::memcmp(buf.data(), kJournalMagic, 8) == 0;
    if (valid) {
        valid = store_get32(&buf[kJournalSize - 4]) == checksum(buf.data(), kJournalSize - 4) &&
                store_get64(&buf[8]) == file.id.device && store_get64(&buf[16]) == file.id.inode;
    }
    if (valid) {
        const auto offset = static_cast<std::int64_t>(store_get64(&buf[24]));
        if (offset % kRecord == 0 && offset + kRecord <= pc_file_size(file.fd.get())) {
            if (!pc_pwrite_all(file.fd.get(), &buf[kJournalHeader], kQuestionRecordSize, offset) ||
                !pc_sync(file.fd.get()))
                return booth_file_fail(BoothFile::cannot_write, kQuestionFile, errno);
        }
    }
    // An invalid journal was cut short before its record was written: nothing to redo.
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

// Writes one record so that a crash leaves either the old or the new record:
// journal first (synced), then the record (synced), then the journal emptied.
BoothFile write_record(const LockedFile& file, std::int64_t offset, const std::uint8_t* bytes) {
    std::vector<std::uint8_t> buf(kJournalSize);
    std::memcpy(buf.data(), kJournalMagic, 8);
    store_put64(&buf[8], file.id.device);
    store_put64(&buf[16], file.id.inode);
    store_put64(&buf[24], static_cast<std::uint64_t>(offset));
    std::memcpy(&buf[kJournalHeader], bytes, kQuestionRecordSize);
    store_put32(&buf[kJournalSize - 4], checksum(buf.data(), kJournalSize - 4));

    PcFd jnl(pc_open(kQuestionJournal, kPcReadWrite | kPcCreate));
    if (!jnl) return booth_file_fail(BoothFile::cannot_create, kQuestionJournal, errno);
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

// True when fresh is still the question the caller was shown.
bool same_question(const QuestionRecord& fresh, const QuestionRecord& shown) {
    return fresh.question_number == shown.question_number &&
           same_text(fresh.question_text, shown.question_text, sizeof fresh.question_text) &&
           same_text(fresh.author, shown.author, sizeof fresh.author);
}

// Applies the changes from base to mine onto fresh (the record as on disk):
// edited texts, added responses (after the ones other nodes added), changed
// votes re-applied to fresh's counts, and any other change of the counts as a
// difference. False when the added responses no longer fit.
bool merge_changes(QuestionRecord& fresh, const QuestionRecord& base, const QuestionRecord& mine) {
    const int fresh_count = clamp_count(fresh.response_count);
    const int base_count = clamp_count(base.response_count);
    const int mine_count = clamp_count(mine.response_count);
    const int added = std::max(0, mine_count - base_count);
    if (fresh_count + added > kQuestionMaxResponses) return false;

    // Where each of the caller's response numbers lands in fresh.
    int map[16];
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

    // Votes: each changed choice is moved on fresh's counts; what the votes
    // explain is taken out of the count differences applied afterwards.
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

    if (!same_text(mine.question_text, base.question_text, sizeof mine.question_text))
        std::memcpy(fresh.question_text, mine.question_text, sizeof fresh.question_text);
    if (!same_text(mine.summary, base.summary, sizeof mine.summary))
        std::memcpy(fresh.summary, mine.summary, sizeof fresh.summary);
    if (!same_text(mine.author, base.author, sizeof mine.author))
        std::memcpy(fresh.author, mine.author, sizeof fresh.author);
    if (mine.others_may_add != base.others_may_add) fresh.others_may_add = mine.others_may_add;
    return true;
}

}  // namespace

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
    r.response_count = clamp_count(store_get16(in + L::response_count));
    r.question_number = store_get16(in + L::question_number);
    r.others_may_add = store_get16(in + L::others_may_add);
}

// Counts whole records from the file size; no lock is needed for that.
BoothFile count_questions(std::int16_t* count) {
    *count = 0;
    const std::string path = pc_resolve_name(kQuestionFile);
    if (!pc_exists(path)) return booth_file_fail(BoothFile::missing, kQuestionFile, ENOENT);
    PcFd fd(pc_open(path.c_str(), kPcReadOnly));
    if (!fd) return booth_file_fail(BoothFile::cannot_open, kQuestionFile, errno);
    const std::int64_t size = pc_file_size(fd.get());
    if (size < 0) return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
    *count = static_cast<std::int16_t>(std::min<std::int64_t>(size / kRecord, 32767));
    return BoothFile::ok;
}

// Reads record n under the lock; a missing or partial record changes only what it holds.
BoothFile read_question(std::int16_t n) {
    LockedFile file;
    const BoothFile opened = open_locked(file, kPcReadWrite);
    if (opened != BoothFile::ok) return opened;
    question_as_read_position = 0;
    if (n < 1) return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    std::vector<std::uint8_t> buf(kQuestionRecordSize);
    encode_question(current_question, buf.data());
    const long got = pc_pread_all(file.fd.get(), buf.data(), kQuestionRecordSize, (n - 1) * kRecord);
    if (got < 0) return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
    if (got == 0) return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    decode_question(buf.data(), current_question);
    if (got != kRecord) return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    question_as_read = current_question;
    question_as_read_position = n;
    note_seen(n, current_question);
    return BoothFile::ok;
}

// Re-reads record n under the lock, applies the caller's changes to it, writes it.
BoothFile rewrite_question(std::int16_t n) {
    LockedFile file;
    const BoothFile opened = open_locked(file, kPcReadWrite);
    if (opened != BoothFile::ok) return opened;
    const std::int64_t offset = (static_cast<std::int64_t>(n) - 1) * kRecord;
    std::vector<std::uint8_t> buf(kQuestionRecordSize);
    QuestionRecord fresh;
    if (n < 1 || offset + kRecord > pc_file_size(file.fd.get()) ||
        pc_pread_all(file.fd.get(), buf.data(), kQuestionRecordSize, offset) != kRecord)
        return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    decode_question(buf.data(), fresh);
    const bool read_here = question_as_read_position == n;
    if (read_here && !same_question(fresh, question_as_read)) {
        current_question = question_as_read;
        return booth_file_fail(BoothFile::moved, kQuestionFile, 0);
    }
    if (question_rewrite_check != nullptr) {
        const BoothFile refused = question_rewrite_check(fresh, read_here ? question_as_read : fresh, current_question);
        if (refused != BoothFile::ok) {
            current_question = fresh;
            question_as_read = fresh;
            question_as_read_position = n;
            return booth_file_fail(refused, kQuestionFile, 0);
        }
    }
    if (read_here) {
        if (!merge_changes(fresh, question_as_read, current_question)) {
            current_question = fresh;
            question_as_read = fresh;
            return booth_file_fail(BoothFile::full, kQuestionFile, 0);
        }
    } else {
        // Not read through read_question: the record in memory is written as it is.
        fresh = current_question;
    }
    encode_question(fresh, buf.data());
    const BoothFile written = write_record(file, offset, buf.data());
    if (written != BoothFile::ok) return written;
    current_question = fresh;
    question_as_read = fresh;
    question_as_read_position = n;
    note_seen(n, fresh);
    return BoothFile::ok;
}

// Appends under the lock at the end of the last whole record; the question's
// number is the position it got.
BoothFile append_question(std::int16_t* position_out) {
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

// Removes record n: the remaining records go to question.new (synced), the
// previous contents to question.old, and question.new is renamed over
// question.dat, all under the lock; any failure leaves question.dat as it was.
BoothFile remove_question(std::int16_t n) {
    LockedFile file;
    const BoothFile opened = open_locked(file, kPcReadWrite);
    if (opened == BoothFile::missing || opened == BoothFile::locked) return opened;
    // Whatever kept question.dat from being taken (a journal that cannot be
    // replayed included), the deletion could not open it.
    if (opened != BoothFile::ok)
        return booth_file_fail(BoothFile::cannot_open, booth_file_error.file, booth_file_error.error);
    const std::int64_t size = pc_file_size(file.fd.get());
    const std::int64_t count = size < 0 ? 0 : size / kRecord;
    std::string old_data(static_cast<std::size_t>(count * kRecord), '\0');
    if (size < 0 || pc_pread_all(file.fd.get(), old_data.data(), old_data.size(), 0) !=
                        static_cast<long>(old_data.size()))
        return booth_file_fail(BoothFile::cannot_read, kQuestionFile, errno);
    // The question the sysop picked has moved (another node deleted one before it).
    if (n >= 1 && n <= count && n <= kMaxSeen && seen_at[n] != 0) {
        QuestionRecord there;
        decode_question(reinterpret_cast<const std::uint8_t*>(old_data.data()) + (n - 1) * kRecord, there);
        if (identity_of(there) != seen_at[n]) return booth_file_fail(BoothFile::moved, kQuestionFile, 0);
    }
    std::string new_data;
    new_data.reserve(old_data.size());
    std::int64_t written = 0;
    for (std::int64_t i = 1; i <= count; ++i) {
        if (i == n) continue;
        new_data.append(old_data, static_cast<std::size_t>((i - 1) * kRecord), kQuestionRecordSize);
        ++written;
    }

    PcFd out(pc_open(kQuestionNewFile, kPcWriteOnly | kPcCreate | kPcTruncate));
    if (!out) return booth_file_fail(BoothFile::cannot_create, kQuestionNewFile, errno);
    if (!pc_write_all(out.get(), new_data.data(), new_data.size()) || !pc_sync(out.get())) {
        const int error = errno;
        out.reset();
        pc_remove(kQuestionNewFile);
        return booth_file_fail(BoothFile::cannot_write, kQuestionNewFile, error);
    }
    out.reset();
    if (!pc_write_file_atomic(pc_resolve_name(kQuestionBackup), old_data)) {
        const int error = errno;
        pc_remove(kQuestionNewFile);
        return booth_file_fail(BoothFile::cannot_replace, kQuestionBackup, error);
    }
    if (!pc_rename(kQuestionNewFile, file.path)) {
        const int error = errno;
        pc_remove(kQuestionNewFile);
        return booth_file_fail(BoothFile::cannot_replace, kQuestionFile, error);
    }
    question_as_read_position = 0;
    std::fill(std::begin(seen_at), std::end(seen_at), 0u);
    question_count = static_cast<std::int16_t>(std::min<std::int64_t>(written, 32767));
    return BoothFile::ok;
}

// The caller's choice on the question in memory; 0 without a voter number.
std::int16_t caller_choice() {
    if (!voter_number_valid()) return 0;
    return clamp_choice(current_question.voter_choice[voter_number]);
}

// Deletes the booth's question files under the lock, so no node is mid-write.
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
    std::fill(std::begin(seen_at), std::end(seen_at), 0u);
    return result;
}

// Reads record n under the lock and writes it back when change altered it.
BoothFile patch_question(std::int16_t n, bool (*change)(std::uint8_t* bytes, void* context), void* context) {
    LockedFile file;
    const BoothFile opened = open_locked(file, kPcReadWrite);
    if (opened != BoothFile::ok) return opened;
    const std::int64_t offset = (static_cast<std::int64_t>(n) - 1) * kRecord;
    std::vector<std::uint8_t> buf(kQuestionRecordSize);
    if (n < 1 || offset + kRecord > pc_file_size(file.fd.get()) ||
        pc_pread_all(file.fd.get(), buf.data(), kQuestionRecordSize, offset) != kRecord)
        return booth_file_fail(BoothFile::no_record, kQuestionFile, 0);
    if (!change(buf.data(), context)) return BoothFile::ok;
    return write_record(file, offset, buf.data());
}

// Forgets what the positions held when last seen (a new session's state).
void question_file_reset() {
    std::fill(std::begin(seen_at), std::end(seen_at), 0u);
    question_as_read_position = 0;
}
