// The identity block after a voter record's name (layout in voter_identity.h).
#include "booth/store/voter_identity.h"

#include <cctype>
#include <cstring>
#include <string>

#include "booth/store/store_support.h"
#include "door/ground/door_control.h"

namespace {

constexpr std::size_t kAt = kVoterIdentityAt;
constexpr char kMagic[3] = {'V', 'X', 'I'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kChecked = 25;  // bytes 36..60
constexpr std::size_t kRecord = 65;

// FNV-1a, 64 bits, over a text.
std::uint64_t fnv64(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

// FNV-1a, 32 bits, over bytes.
std::uint32_t fnv32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// True when the name ends before the block, so the block is not part of it.
bool room_for_block(const std::uint8_t* record) { return std::memchr(record, '\0', kAt) != nullptr; }

}  // namespace

std::uint64_t voter_alias_hash(std::string_view alias) {
    while (!alias.empty() && (alias.front() == ' ' || alias.front() == '\t')) alias.remove_prefix(1);
    while (!alias.empty() && (alias.back() == ' ' || alias.back() == '\t')) alias.remove_suffix(1);
    if (alias.empty()) return 0;
    std::string upper(alias);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::uint64_t h = fnv64(upper);
    return h == 0 ? 1 : h;  // 0 means none
}

std::uint64_t voter_name_hash(std::string_view name) {
    if (name.empty()) return 0;
    const std::uint64_t h = fnv64(name);
    return h == 0 ? 1 : h;
}

// The user number and alias the drop file gave.
VoterIdentity voter_session_identity() {
    VoterIdentity id;
    id.user_number = door_control.user_bbs_number;
    const char* handle = door_control.user_handle;
    id.alias_hash = voter_alias_hash(std::string_view(handle, strnlen(handle, sizeof door_control.user_handle)));
    return id;
}

bool voter_same_user(const VoterIdentity& a, const VoterIdentity& b) {
    return a.user_number != 0 && a.alias_hash != 0 && a.user_number == b.user_number && a.alias_hash == b.alias_hash;
}

bool voter_identity_read(const std::uint8_t* record, VoterIdentity* out) {
    *out = VoterIdentity{};
    const std::uint8_t* b = record + kAt;
    if (!room_for_block(record) || std::memcmp(b, kMagic, sizeof kMagic) != 0 || b[3] != kVersion) return false;
    if (b[24] != 0 || store_get32(b + kChecked) != fnv32(b, kChecked)) return false;
    out->user_number = store_get32(b + 4);
    out->alias_hash = store_get64(b + 8);
    out->merged_name_hash = store_get64(b + 16);
    return true;
}

bool voter_identity_write(std::uint8_t* record, const VoterIdentity& identity) {
    if (!room_for_block(record)) return false;
    std::uint8_t* b = record + kAt;
    std::memset(b, 0, kRecord - kAt);
    std::memcpy(b, kMagic, sizeof kMagic);
    b[3] = kVersion;
    store_put32(b + 4, identity.user_number);
    store_put64(b + 8, identity.alias_hash);
    store_put64(b + 16, identity.merged_name_hash);
    store_put32(b + kChecked, fnv32(b, kChecked));
    return true;
}

bool voter_identity_note(std::uint8_t* record, const VoterIdentity& session) {
    if (session.user_number == 0) return false;
    VoterIdentity stored;
    const bool had = voter_identity_read(record, &stored);
    VoterIdentity next = stored;
    // A drop file without an alias (SFDOORS.DAT, a short DOOR.SYS) keeps the
    // alias known for the same number; a new number never keeps an old alias.
    if (session.alias_hash != 0 || session.user_number != stored.user_number) next.alias_hash = session.alias_hash;
    next.user_number = session.user_number;
    if (had && next == stored) return false;
    std::uint8_t before[kRecord];
    std::memcpy(before, record, kRecord);
    if (!voter_identity_write(record, next)) return false;
    return std::memcmp(before, record, kRecord) != 0;
}
