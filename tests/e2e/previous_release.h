// A node of the previous release on the same door directory, as far as the
// records it writes go: a deletion copies every record but the removed one
// through memory (the last one copied stays there), and a new question is
// typed into the record in memory, so its response slot 0 (creation mark and
// flags included) is whatever that record held. Both take the lock the door
// takes, on the one descriptor that writes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/record_bytes.h"

namespace previous_release {

inline constexpr std::size_t kRecord = 5209;

// The whole file, read and rewritten under an exclusive fcntl() lock.
class LockedFile {
public:
    explicit LockedFile(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd_ >= 0) fcntl(fd_, F_SETLKW, &lock);
    }
    ~LockedFile() {
        if (fd_ >= 0) close(fd_);
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    std::string read_all() const {
        std::string data;
        char buf[8192];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fd_, buf, sizeof buf, at);
            if (n <= 0) break;
            data.append(buf, static_cast<std::size_t>(n));
            at += n;
        }
        return data;
    }
    bool write_all(const std::string& data) const {
        if (ftruncate(fd_, 0) != 0) return false;
        return pwrite(fd_, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size());
    }

private:
    int fd_;
};

// Deletes question n (1-based); returns the record left in memory (the last one copied).
inline std::string delete_question(const std::string& path, int n) {
    LockedFile file(path);
    const std::string old = file.read_all();
    std::string kept, memory(kRecord, '\0');
    for (std::size_t i = 0; i + kRecord <= old.size(); i += kRecord) {
        memory = old.substr(i, kRecord);
        if (static_cast<int>(i / kRecord) + 1 != n) kept += memory;
    }
    file.write_all(kept);
    return memory;
}

// Creates a question over the record in memory, numbered after the records
// there are, with no votes; returns its position.
inline int create_question(const std::string& path, std::string memory, const std::string& summary,
                           const std::string& question, const std::string& author,
                           const std::vector<std::string>& responses) {
    LockedFile file(path);
    std::string data = file.read_all();
    const int position = static_cast<int>(data.size() / kRecord) + 1;
    auto text = [&memory](std::size_t at, std::size_t size, const std::string& t) {
        memory.replace(at, size, std::string(size, '\0'));
        memory.replace(at, t.size(), t);
    };
    text(0, 81, question);
    text(1057, 51, summary);
    text(1108, 61, author);
    for (std::size_t i = 0; i < responses.size(); ++i) text(81 + 61 * (i + 1), 61, responses[i]);
    memory.replace(1169, 5201 - 1169, std::string(5201 - 1169, '\0'));  // counts, voted flags, choices
    put16(memory, 5201, 0);
    put16(memory, 5203, static_cast<int>(responses.size()));
    put16(memory, 5205, position);
    put16(memory, 5207, 0);
    data.resize(static_cast<std::size_t>(position - 1) * kRecord);
    file.write_all(data + memory);
    return position;
}

// A creation mark as this release writes one into a record's slot 0: "VXID",
// the mark and an FNV-1a of those 12 bytes, at bytes 44 to 59 of the slot.
inline void put_mark(std::string& record, std::uint64_t mark) {
    const std::size_t at = 81 + 44;
    std::uint8_t s[16] = {'V', 'X', 'I', 'D'};
    for (int i = 0; i < 8; ++i) s[4 + i] = static_cast<std::uint8_t>(mark >> (8 * i));
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < 12; ++i) h = (h ^ s[i]) * 16777619u;
    for (int i = 0; i < 4; ++i) s[12 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    for (int i = 0; i < 16; ++i) record[at + i] = static_cast<char>(s[i]);
}

}  // namespace previous_release
