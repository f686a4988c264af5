// EXITINFO.BBS, the binary drop file some BBS packages leave beside DORINFO1.DEF:
// its four variants read into door_control and written back in place at exit,
// field by field in little-endian form at fixed offsets. Bytes the door does not
// interpret are kept in the record image and written back as read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Sizes of the record variants.
inline constexpr std::size_t kExitinfoBasicSize = 476;
inline constexpr std::size_t kExitinfoMinimumSize = 452;
inline constexpr std::size_t kExitinfoExtensionSize = 1017;
inline constexpr std::size_t kExitinfoExtendedMaxRead = 902;
inline constexpr std::size_t kExitinfoLongSize = 2363;

// The record image and its extension, kept from reading to rewriting.
extern std::vector<std::uint8_t> exitinfo_record;
extern std::vector<std::uint8_t> exitinfo_extension;
// Bytes read into exitinfo_record (the type-8 rewrite writes back as many).
extern std::size_t exitinfo_bytes_read;

// Reads and decodes the EXITINFO.BBS at path; false when it cannot be read
// or its size is not one of the variants'.
bool exitinfo_read_file(const std::string& path);

// Decodes a record image of the given file size into door_control; false when
// the size is not accepted. Sets drop_file_type, user_info_extended and the rest.
bool exitinfo_decode(const std::vector<std::uint8_t>& bytes);

// The same for the first bytes of a file of the given size (at most 2363 are needed).
bool exitinfo_decode_sized(const std::vector<std::uint8_t>& bytes, std::size_t size);

// Stores the door_control fields into the kept images for the current type.
void exitinfo_encode(bool hang_up);

// What exitinfo_image made.
enum class ExitinfoImage { ready, none, unreadable };

// The file at path with the record encoded over its start, for writing back:
// none when this session's type has no record to write, unreadable (errno
// set) when the file cannot be read.
ExitinfoImage exitinfo_image(const std::string& path, bool hang_up, std::string* image);

// Releases the record images.
void exitinfo_release();
