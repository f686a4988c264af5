// Fault injection for the hardening tests: replaces the write, positioned
// write, fsync and rename entries of pc_sys so that the Nth call of one kind
// fails the way a disk fails (an I/O error, a short write, a disk that fills
// up, a failed flush, a failed rename), counting every call of that kind.
// The table is put back when the object goes out of scope.
#pragma once

#include <cstdint>

#include "tests/support/pc_tables.h"

enum class FaultKind : std::uint8_t {
    none,
    write_error,   // the Nth write or pwrite fails with EIO
    short_write,   // the Nth write or pwrite stores half its bytes and says so
    disk_full,     // the Nth write or pwrite stores half, every later one fails with ENOSPC
    fsync_error,   // the Nth fsync fails with EIO
    rename_error,  // the Nth rename fails with EIO
};

// Name of a kind, for test names and messages.
const char* fault_kind_name(FaultKind kind);

class SyscallFaults {
public:
    // Counts calls of kind and fails the fail_at-th one (0: count only).
    SyscallFaults(FaultKind kind, int fail_at);
    ~SyscallFaults();
    SyscallFaults(const SyscallFaults&) = delete;
    SyscallFaults& operator=(const SyscallFaults&) = delete;

    // Calls of the kind seen so far.
    int calls() const;
    // True once the planned failure has happened.
    bool fired() const;

private:
    PcSysOverride saved_;
};
