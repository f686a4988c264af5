// question.dat: encoding of the 5,209-byte question records and the file
// operations on them. Several nodes share the file, so every operation that
// touches records holds an exclusive fcntl() lock on the whole file through one
// descriptor; a record rewrite goes through a small journal (question.jnl) so a
// process killed mid-write never leaves a torn record; a rewrite applies only
// what this caller changed onto the record as it is on disk; a removal builds
// the new file beside the old one and renames it into place.
#include "booth/question_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "booth/booth.h"
#include "booth/voter_file.h"
#include "door/pc/pc_files.h"
#include "door/session/door_exit.h"
#include "door/term/input.h"
#include "door/term/output.h"

void (*question_file_exit)(std::uint8_t errorlevel, bool hang_up) = door_exit;

namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(kQuestionRecordSize);

constexpr const char* kCannotFind =
    "\n\rWarning, Cannot Find Question File!\n\rPress any key to continue.\n\r";
constexpr const char* kUQ1 = "Could not open file! Error Code UQ1";
constexpr const char* kSQ1 = "\n\rCant open file for output! Error Code: SQ1\n\r";
constexpr const char* kRQ1 = "Internal error! Error Code RQ1";
constexpr const char* kKQ1 = "Could not open file question.old! Error Code KQ1";
constexpr const char* kKQ2 = "Could not open file question.dat! Error Code KQ2";
constexpr const char* kKQ3 = "Could not read from file! Error Code KQ3";
constexpr const char* kKQ4 = "Could not write to file! Error Code KQ4";
constexpr const char* kGone =
    "\n\rSorry, this question was changed or removed on another node meanwhile; "
    "nothing was saved.\n\rPress any key to continue.\n\r";
constexpr const char* kMoved =
    "\n\rSorry, this question was changed or moved on another node meanwhile; "
    "nothing was deleted.\n\rPress any key to continue.\n\r";
constexpr const char* kFull =
    "Sorry, maximum number of responses for this question already reached\n\r"
    "\n\rPress any key to continue\n\r";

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

// Stores a 16-bit value little-endian.
void put16(std::uint8_t* p, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u & 0xFF);
    p[1] = static_cast<std::uint8_t>(u >> 8);
}

// Loads a little-endian 16-bit value.
std::int16_t get16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Stores a 64-bit value little-endian (journal header).
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Loads a little-endian 64-bit value.
std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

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

// Copies a stored text field, cutting it at its last byte when it has no terminator.
void get_text(const std::uint8_t* in, char* field, std::size_t size) {
    std::memcpy(field, in, size);
    if (std::memchr(field, '\0', size) == nullptr) field[size - 1] = '\0';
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

// Shows a text to the caller.
void show(const char* text) { door_disp_str(text); }

// Waits for any key.
void wait_key() { door_get_key(true); }

// Shows a fatal error, waits for a key and ends the session with errorlevel 1.
void fatal(const char* text) {
    show(text);
    wait_key();
    question_file_exit(1, false);
}

// question.dat opened and exclusively locked; the lock lasts as long as fd.
struct LockedFile {
    PcFd fd;
    std::string path;
    PcFileId id{};
};

enum class Open : std::uint8_t { ok, missing, failed };

// Finishes a record write that a process killed mid-way left in the journal.
bool recover_journal(const LockedFile& file) {
    PcFd jnl(pc_open(kQuestionJournal, kPcReadWrite));
    if (!jnl) return errno == ENOENT;
    const std::int64_t size = pc_file_size(jnl.get());
    if (size == 0) return true;
    std::vector<std::uint8_t> buf(kJournalSize);
    bool valid = size == static_cast<std::int64_t>(kJournalSize) &&
                 pc_pread_all(jnl.get(), buf.data(), kJournalSize, 0) ==
                     static_cast<long>(kJournalSize) &&
                 std::memcmp(buf.data(), kJournalMagic, 8) == 0;
    if (valid) {
        std::uint32_t stored = 0;
        for (int i = 0; i < 4; ++i)
            stored |= static_cast<std::uint32_t>(buf[kJournalSize - 4 + i]) << (8 * i);
        valid = stored == checksum(buf.data(), kJournalSize - 4) &&
                get64(&buf[8]) == file.id.device && get64(&buf[16]) == file.id.inode;
    }
    if (valid) {
        const auto offset = static_cast<std::int64_t>(get64(&buf[24]));
        if (offset % kRecord == 0 && offset + kRecord <= pc_file_size(file.fd.get())) {
            if (!pc_pwrite_all(file.fd.get(), &buf[kJournalHeader], kQuestionRecordSize, offset) ||
                !pc_sync(file.fd.get()))
                return false;
        }
    }
    // An invalid journal was cut short before its record was written: nothing to redo.
    return pc_truncate(jnl.get(), 0) && pc_sync(jnl.get());
}

// Opens question.dat with flags and locks it, following a replacement made by
// another node's deletion; replays a pending journal.
Open open_locked(LockedFile& file, PcOpenFlags flags) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        file.path = pc_resolve_name(kQuestionFile);
        file.fd = PcFd(pc_open(file.path.c_str(), flags));
        if (!file.fd) return errno == ENOENT ? Open::missing : Open::failed;
        if (!lock_with_retry(file.fd.get(), true)) return Open::failed;
        // A deletion on another node may have put a new question.dat in its place.
        if (pc_same_file(file.fd.get(), file.path) && pc_file_id(file.fd.get(), &file.id))
            return recover_journal(file) ? Open::ok : Open::failed;
        file.fd.reset();
    }
    return Open::failed;
}

// Writes one record so that a crash leaves either the old or the new record:
// journal first (synced), then the record (synced), then the journal emptied.
bool write_record(const LockedFile& file, std::int64_t offset, const std::uint8_t* bytes) {
    std::vector<std::uint8_t> buf(kJournalSize);
    std::memcpy(buf.data(), kJournalMagic, 8);
    put64(&buf[8], file.id.device);
    put64(&buf[16], file.id.inode);
    put64(&buf[24], static_cast<std::uint64_t>(offset));
    std::memcpy(&buf[kJournalHeader], bytes, kQuestionRecordSize);
    const std::uint32_t sum = checksum(buf.data(), kJournalSize - 4);
    for (int i = 0; i < 4; ++i) buf[kJournalSize - 4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));

    PcFd jnl(pc_open(kQuestionJournal, kPcReadWrite | kPcCreate));
    if (!jnl) return false;
    if (!pc_pwrite_all(jnl.get(), buf.data(), kJournalSize, 0) || !pc_sync(jnl.get())) {
        pc_truncate(jnl.get(), 0);
        return false;
    }
    // From here on the journal holds the change: a failure below is redone later.
    if (!pc_pwrite_all(file.fd.get(), bytes, kQuestionRecordSize, offset) || !pc_sync(file.fd.get()))
        return false;
    return pc_truncate(jnl.get(), 0) && pc_sync(jnl.get());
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
    for (int i = 0; i < 16; ++i) put16(out + L::vote_count + 2 * i, r.vote_count[i]);
    for (int v = 0; v < kQuestionMaxVoters; ++v) {
        put16(out + L::has_voted + 2 * v, r.has_voted[v]);
        put16(out + L::voter_choice + 2 * v, r.voter_choice[v]);
    }
    put16(out + L::total_votes, r.total_votes);
    put16(out + L::response_count, r.response_count);
    put16(out + L::question_number, r.question_number);
    put16(out + L::others_may_add, r.others_may_add);
}

// Decodes every field from its stored offset and makes damaged values safe.
void decode_question(const std::uint8_t* in, QuestionRecord& r) {
    namespace L = question_layout;
    get_text(in + L::question_text, r.question_text, sizeof r.question_text);
    for (int i = 0; i < 16; ++i)
        get_text(in + L::response_text + L::response_slot * i, r.response_text[i], L::response_slot);
    get_text(in + L::summary, r.summary, sizeof r.summary);
    get_text(in + L::author, r.author, sizeof r.author);
    for (int i = 0; i < 16; ++i) r.vote_count[i] = get16(in + L::vote_count + 2 * i);
    for (int v = 0; v < kQuestionMaxVoters; ++v) {
        r.has_voted[v] = get16(in + L::has_voted + 2 * v);
        r.voter_choice[v] = clamp_choice(get16(in + L::voter_choice + 2 * v));
    }
    r.total_votes = get16(in + L::total_votes);
    r.response_count = clamp_count(get16(in + L::response_count));
    r.question_number = get16(in + L::question_number);
    r.others_may_add = get16(in + L::others_may_add);
}

// Counts whole records from the file size; no lock is needed for that.
std::int16_t count_questions() {
    const std::string path = pc_resolve_name(kQuestionFile);
    if (!pc_exists(path)) return 0;
    PcFd fd(pc_open(path.c_str(), kPcReadOnly));
    if (!fd) {
        show(kCannotFind);
        wait_key();
        return 0;
    }
    const std::int64_t size = pc_file_size(fd.get());
    if (size < 0) return 0;
    return static_cast<std::int16_t>(std::min<std::int64_t>(size / kRecord, 32767));
}

// Reads record n under the lock; a missing or partial record changes only what it holds.
void read_question(std::int16_t n) {
    LockedFile file;
    if (open_locked(file, kPcReadWrite) != Open::ok) {
        show(kCannotFind);
        wait_key();
        return;
    }
    question_as_read_position = 0;
    if (n < 1) return;
    std::vector<std::uint8_t> buf(kQuestionRecordSize);
    encode_question(current_question, buf.data());
    const long got = pc_pread_all(file.fd.get(), buf.data(), kQuestionRecordSize, (n - 1) * kRecord);
    if (got <= 0) return;
    decode_question(buf.data(), current_question);
    if (got == kRecord) {
        question_as_read = current_question;
        question_as_read_position = n;
        note_seen(n, current_question);
    }
}

// Re-reads record n under the lock, applies the caller's changes to it, writes it.
QuestionWrite rewrite_question(std::int16_t n) {
    LockedFile file;
    if (open_locked(file, kPcReadWrite) != Open::ok) {
        fatal(kUQ1);
        return QuestionWrite::failed;
    }
    const std::int64_t offset = (static_cast<std::int64_t>(n) - 1) * kRecord;
    std::vector<std::uint8_t> buf(kQuestionRecordSize);
    QuestionRecord fresh;
    if (n < 1 || offset + kRecord > pc_file_size(file.fd.get()) ||
        pc_pread_all(file.fd.get(), buf.data(), kQuestionRecordSize, offset) != kRecord) {
        file.fd.reset();
        show(kGone);
        wait_key();
        return QuestionWrite::gone;
    }
    decode_question(buf.data(), fresh);
    if (question_as_read_position == n) {
        if (!same_question(fresh, question_as_read)) {
            file.fd.reset();
            current_question = question_as_read;
            show(kGone);
            wait_key();
            return QuestionWrite::gone;
        }
        if (!merge_changes(fresh, question_as_read, current_question)) {
            file.fd.reset();
            current_question = fresh;
            question_as_read = fresh;
            show(kFull);
            wait_key();
            return QuestionWrite::full;
        }
    } else {
        // Not read through read_question: the record in memory is written as it is.
        fresh = current_question;
    }
    encode_question(fresh, buf.data());
    if (!write_record(file, offset, buf.data())) {
        file.fd.reset();
        fatal(kUQ1);
        return QuestionWrite::failed;
    }
    current_question = fresh;
    question_as_read = fresh;
    question_as_read_position = n;
    note_seen(n, fresh);
    return QuestionWrite::written;
}

// Appends under the lock at the end of the last whole record; the question's
// number is the position it got.
std::int16_t append_question() {
    LockedFile file;
    if (open_locked(file, kPcReadWrite | kPcCreate) != Open::ok) {
        fatal(kSQ1);
        return 0;
    }
    const std::int64_t size = pc_file_size(file.fd.get());
    const std::int64_t count = size < 0 ? -1 : size / kRecord;
    if (count < 0 || count >= 32767) {
        file.fd.reset();
        fatal(kSQ1);
        return 0;
    }
    const auto position = static_cast<std::int16_t>(count + 1);
    QuestionRecord stored = current_question;
    stored.question_number = position;
    std::vector<std::uint8_t> buf(kQuestionRecordSize);
    encode_question(stored, buf.data());
    // A partial record left by a crash is overwritten, so records stay aligned.
    if (!pc_pwrite_all(file.fd.get(), buf.data(), kQuestionRecordSize, count * kRecord) ||
        !pc_sync(file.fd.get())) {
        pc_truncate(file.fd.get(), count * kRecord);
        file.fd.reset();
        fatal(kSQ1);
        return 0;
    }
    current_question = stored;
    question_as_read = stored;
    question_as_read_position = position;
    note_seen(position, stored);
    return position;
}

// Removes record n: the remaining records go to question.new (synced), the
// previous contents to question.old, and question.new is renamed over
// question.dat, all under the lock; any failure leaves question.dat as it was.
void remove_question(std::int16_t n) {
    LockedFile file;
    const Open opened = open_locked(file, kPcReadWrite);
    if (opened == Open::missing) {
        show(kRQ1);
        wait_key();
        return;
    }
    if (opened != Open::ok) {
        fatal(kKQ1);
        return;
    }
    const std::int64_t size = pc_file_size(file.fd.get());
    const std::int64_t count = size < 0 ? 0 : size / kRecord;
    std::string old_data(static_cast<std::size_t>(count * kRecord), '\0');
    if (size < 0 || pc_pread_all(file.fd.get(), old_data.data(), old_data.size(), 0) !=
                        static_cast<long>(old_data.size())) {
        show(kKQ3);
        wait_key();
        return;
    }
    // The question the sysop picked has moved (another node deleted one before it).
    if (n >= 1 && n <= count && n <= kMaxSeen && seen_at[n] != 0) {
        QuestionRecord there;
        decode_question(reinterpret_cast<const std::uint8_t*>(old_data.data()) + (n - 1) * kRecord, there);
        if (identity_of(there) != seen_at[n]) {
            file.fd.reset();
            show(kMoved);
            wait_key();
            return;
        }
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
    if (!out) {
        file.fd.reset();
        fatal(kKQ2);
        return;
    }
    if (!pc_write_all(out.get(), new_data.data(), new_data.size()) || !pc_sync(out.get())) {
        out.reset();
        pc_remove(kQuestionNewFile);
        file.fd.reset();
        fatal(kKQ4);
        return;
    }
    out.reset();
    if (!pc_write_file_atomic(pc_resolve_name(kQuestionBackup), old_data) ||
        !pc_rename(kQuestionNewFile, file.path)) {
        pc_remove(kQuestionNewFile);
        file.fd.reset();
        show(kRQ1);
        wait_key();
        return;
    }
    question_as_read_position = 0;
    std::fill(std::begin(seen_at), std::end(seen_at), 0u);
    question_count = static_cast<std::int16_t>(std::min<std::int64_t>(written, 32767));
}

// The caller's choice on the question in memory; 0 without a voter number.
std::int16_t caller_choice() {
    if (!voter_number_valid()) return 0;
    return clamp_choice(current_question.voter_choice[voter_number]);
}

// Deletes the booth's question files under the lock, so no node is mid-write.
void delete_question_files() {
    LockedFile file;
    const bool locked = open_locked(file, kPcReadWrite) == Open::ok;
    pc_remove(pc_resolve_name(kQuestionBackup));
    pc_remove(kQuestionJournal);
    pc_remove(kQuestionNewFile);
    if (locked) pc_remove(file.path);
    else pc_remove(pc_resolve_name(kQuestionFile));
    question_as_read_position = 0;
    std::fill(std::begin(seen_at), std::end(seen_at), 0u);
}

// Forgets what the positions held when last seen (a new session's state).
void forget_seen_questions() {
    std::fill(std::begin(seen_at), std::end(seen_at), 0u);
    question_as_read_position = 0;
}
