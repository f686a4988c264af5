// What a voter record keeps of the caller besides the name: the BBS's user
// number, the alias, and a name the sysop merged into the record. It lives in
// the record's bytes after the name's terminator, which no reader of vota.usr
// looks at. A name is at most 35 characters, so bytes 36..64 are always free:
//   36..38 "VXI"
//   39     version, 1
//   40..43 the BBS's user number, little-endian; 0 = none
//   44..51 FNV-1a (64 bits) of the alias in upper case; 0 = none
//   52..59 FNV-1a (64 bits) of a name merged into this record; 0 = none
//   60     zero
//   61..64 FNV-1a (32 bits) of bytes 36..60
// A record without the prefix, with a wrong checksum, or whose name runs past
// byte 35 has no identity; it gets one at its next write.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr std::size_t kVoterIdentityAt = 36;

// The caller as the BBS knows them; all zero when unknown.
struct VoterIdentity {
    std::uint32_t user_number = 0;
    std::uint64_t alias_hash = 0;
    std::uint64_t merged_name_hash = 0;

    bool operator==(const VoterIdentity&) const = default;
};

// The hash of an alias as kept: blanks around it dropped, upper case (the door
// proper-cases aliases from some drop files and not from others); 0 when empty.
std::uint64_t voter_alias_hash(std::string_view alias);
// The hash of a name exactly as written (case counts, as in the look-up).
std::uint64_t voter_name_hash(std::string_view name);

// The identity the drop file gave this session (user number and alias).
VoterIdentity voter_session_identity();
// True when both are the same BBS user without doubt: a user number and an alias, both the same.
bool voter_same_user(const VoterIdentity& a, const VoterIdentity& b);

// The identity stored in a record's 65 bytes; false when it holds none.
bool voter_identity_read(const std::uint8_t* record, VoterIdentity* out);
// Writes an identity into a record's 65 bytes; false (nothing written) when
// the name leaves no room for it.
bool voter_identity_write(std::uint8_t* record, const VoterIdentity& identity);
// Notes this session's identity in a record (keeping a merged name); true
// when the bytes changed. A session without a user number changes nothing:
// it knows less than the record; nor does a missing alias for the same number.
bool voter_identity_note(std::uint8_t* record, const VoterIdentity& session);
