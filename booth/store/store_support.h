// What the booth's store shares between its files: the status every store
// operation returns, the record of the last failure (file and system error,
// for a log's "file, cause" lines), the bounded wait for a file another node
// holds and its hooks, and the little-endian field encoding and bounded text
// copy of the stored records. The store never prints, waits for keys or ends
// the session; the booth's dialogues report what it returns.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/pc/pc_files.h"

// The voter slots of every question record, and so the most voters vota.usr serves.
inline constexpr int kQuestionMaxVoters = 1000;

// Outcome of a store operation.
enum class BoothFile : std::uint8_t {
    ok,
    missing,         // the file does not exist
    locked,          // another node held it past the 20-second wait
    cannot_open,     // it exists but cannot be opened or locked
    cannot_read,
    cannot_create,   // a new file beside it cannot be made
    cannot_write,
    cannot_replace,  // the file built beside it could not take its place
    no_record,       // no whole record at that position
    moved,           // the position holds another question than the one read there
    not_read,        // the record in memory was not read at that position: nothing written
    full,            // no room left: 15 responses, 1,000 voters, 32,767 questions
    closed,          // the question is closed to votes and added responses
};

// The last failure of a store operation.
struct BoothFileError {
    BoothFile status;
    const char* file;  // one of the store's file names
    int error;         // the system's error number behind it; 0 when there is none
};
extern BoothFileError booth_file_error;

// Notes a failure in booth_file_error and returns its status.
BoothFile booth_file_fail(BoothFile status, const char* file, int error);

// One pause between the tries of a file wait; the booth installs one that runs
// the kernel. When null the store gives up the processor for a tick.
extern void (*booth_file_wait)();
// Told once per wait when another node holds a file the store wants (a tool
// prints that it waits for the lock); null for nobody.
extern void (*booth_file_waiting)(const char* file);
// Told once per process when a file that only makes writes safer (the
// question file's journal) cannot be kept and the store goes on without it;
// null for nobody.
extern void (*booth_file_notice)(const BoothFileError& cause);

// Opens a DOS-world name (pc_open flags) and locks it whole, shared when
// read-only and exclusive otherwise, retrying up to 20 seconds while another
// node holds it; follows a replacement of the file made meanwhile. The lock
// lasts as long as *out; *path (when given) receives the name opened.
BoothFile open_with_retry(const char* name, PcOpenFlags flags, PcFd* out, std::string* path = nullptr);

// True for the errors by which a file "vanished under" an open or a handle:
// stale on a network share (ESTALE), or gone for a moment while another node
// replaced it (ENOENT).
bool vanished(int error);

// Runs a store operation once more when it failed on a stale handle (another
// machine replaced the file while this one held it): the second run looks
// the name up afresh. Every operation reads before it writes, and writes under
// the lock it re-took, so a second run never doubles a change.
template <class Op>
BoothFile store_retry_stale(Op op) {
    const BoothFile first = op();
    if (first == BoothFile::ok || booth_file_error.error != ESTALE) return first;
    return op();
}

// Little-endian fields of the stored records.
void store_put16(std::uint8_t* p, std::int16_t v);
std::int16_t store_get16(const std::uint8_t* p);
void store_put32(std::uint8_t* p, std::uint32_t v);
std::uint32_t store_get32(const std::uint8_t* p);
void store_put64(std::uint8_t* p, std::uint64_t v);
std::uint64_t store_get64(const std::uint8_t* p);

// Copies text into a field of size bytes, cut so that the terminator fits;
// the rest of the field is zeroed.
void store_copy_text(char* field, std::size_t size, const char* text);
// Copies a stored text field, cutting it at its last byte when it has no terminator.
void store_get_text(const std::uint8_t* in, char* field, std::size_t size);
