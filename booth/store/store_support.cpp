// The store's shared helpers: failure record, the bounded lock wait, field
// encoding and text copies.
#include "booth/store/store_support.h"

#include <cerrno>
#include <cstring>

#include "door/pc/pc_clock.h"

BoothFileError booth_file_error{BoothFile::ok, "", 0};
void (*booth_file_wait)() = nullptr;
void (*booth_file_waiting)(const char* file) = nullptr;
void (*booth_file_notice)(const BoothFileError& cause) = nullptr;

namespace {

constexpr std::int64_t kRetrySeconds = 20;
// Replacements followed before an open gives up (each one is another node's deletion).
constexpr int kMaxReplacements = 50;

// One pause of a file wait: the booth's (which runs the kernel), or a tick.
void pause_once() {
    if (booth_file_wait != nullptr) booth_file_wait();
    else pc_idle(kPcTickMs);
}

}  // namespace

bool vanished(int error) { return error == ESTALE || error == ENOENT; }

BoothFile booth_file_fail(BoothFile status, const char* file, int error) {
    booth_file_error = BoothFileError{status, file, error};
    return status;
}

// Opens anew for every try, so that a file replaced meanwhile (another node's
// deletion or reset) is the one locked in the end. A lock held elsewhere is
// the only failure worth waiting on; anything else gives up at once.
BoothFile open_with_retry(const char* name, PcOpenFlags flags, PcFd* out, std::string* path) {
    const std::int64_t start = pc_seconds();
    const bool exclusive = (flags & kPcAccessMask) != kPcReadOnly;
    bool told = false;
    bool looked_again = false;
    int replacements = 0;
    for (;;) {
        const std::string resolved = pc_resolve_name(name);
        PcFd fd(pc_open(resolved.c_str(), flags));
        if (!fd) {
            const int error = errno;
            // On a network share a name another machine just replaced can
            // vanish for a moment: it is looked up once more.
            if (vanished(error) && !looked_again) {
                looked_again = true;
                continue;
            }
            return booth_file_fail(error == ENOENT ? BoothFile::missing : BoothFile::cannot_open, name, error);
        }
        switch (pc_lock(fd.get(), exclusive)) {
            case PcLock::acquired:
                if (pc_same_file(fd.get(), resolved)) {
                    *out = std::move(fd);
                    if (path != nullptr) *path = resolved;
                    return BoothFile::ok;
                }
                if (++replacements > kMaxReplacements) return booth_file_fail(BoothFile::cannot_open, name, 0);
                continue;
            case PcLock::failed:
                // The handle went stale before or as the lock was taken: the
                // file was replaced, and the name leads to the new one.
                if (vanished(errno) && ++replacements <= kMaxReplacements) continue;
                return booth_file_fail(BoothFile::cannot_open, name, errno);
            case PcLock::held_elsewhere: break;
        }
        const int error = errno;
        fd.reset();
        if (pc_seconds() - start >= kRetrySeconds) return booth_file_fail(BoothFile::locked, name, error);
        if (!told && booth_file_waiting != nullptr) booth_file_waiting(name);
        told = true;
        pause_once();
    }
}

void store_put16(std::uint8_t* p, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u & 0xFF);
    p[1] = static_cast<std::uint8_t>(u >> 8);
}

std::int16_t store_get16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void store_put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads a little-endian 32-bit field.
std::uint32_t store_get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

// Writes a little-endian 64-bit field.
void store_put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads a little-endian 64-bit field.
std::uint64_t store_get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

void store_copy_text(char* field, std::size_t size, const char* text) {
    std::size_t n = 0;
    while (n + 1 < size && text[n] != '\0') {
        field[n] = text[n];
        ++n;
    }
    std::memset(field + n, 0, size - n);
}

void store_get_text(const std::uint8_t* in, char* field, std::size_t size) {
    std::memcpy(field, in, size);
    if (std::memchr(field, '\0', size) == nullptr) field[size - 1] = '\0';
}

