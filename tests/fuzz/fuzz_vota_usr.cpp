// Fuzzes vota.usr as read from disk: the first byte picks the caller's name
// (one of a few, or the first record's own bytes) and whether the drop file
// gave a user number and alias; the rest is the file. The
// caller is looked up or appended and the record saved back, as at the start
// and the end of a session. Records other than the caller's must not change
// and the file must stay a whole number of records after the append.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "booth/booth.h"
#include "booth/store/voter_file.h"
#include "booth/store/voter_lookup.h"
#include "door/ground/door_control.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzSession session;
    std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz_write("vota.usr", file);
    static constexpr const char* kNames[] = {"Jane Doe", "", "A Very Long Name That Fills The Whole Field Of The Caller Rec"};
    const std::uint8_t pick = data[0] % 4;
    std::memset(door_control.user_name, 0, sizeof door_control.user_name);
    if (pick < 3) {
        std::strncpy(door_control.user_name, kNames[pick], sizeof door_control.user_name - 1);
    } else if (file.size() > 0) {
        std::size_t n = file.size() < sizeof door_control.user_name - 1 ? file.size() : sizeof door_control.user_name - 1;
        std::memcpy(door_control.user_name, file.data(), n);
    }

    // A caller the drop file names by user number and alias, as DOOR32.SYS does.
    if ((data[0] & 4) != 0) {
        door_control.user_bbs_number = 2;
        std::strncpy(door_control.user_handle, "alice", sizeof door_control.user_handle - 1);
    }
    const bool found = find_voter() == BoothFile::ok;
    if (found && !voter_number_valid()) __builtin_trap();
    if (std::memchr(current_voter.name, '\0', sizeof current_voter.name) == nullptr) __builtin_trap();
    save_voter();

    const std::string after = fuzz_read("vota.usr");
    const std::size_t whole = (file.size() / kVoterRecordSize) * kVoterRecordSize;
    // Every whole record that was there is still there; only the caller's own may be rewritten.
    if (after.size() < whole) __builtin_trap();
    for (std::size_t k = 0; k < whole / kVoterRecordSize; ++k) {
        if (found && static_cast<std::int64_t>(k) == voter_number) continue;
        if (std::memcmp(after.data() + k * kVoterRecordSize, file.data() + k * kVoterRecordSize, kVoterRecordSize) != 0)
            __builtin_trap();
    }
    if (after.size() % kVoterRecordSize != file.size() % kVoterRecordSize && after.size() % kVoterRecordSize != 0)
        __builtin_trap();
    return 0;
}
