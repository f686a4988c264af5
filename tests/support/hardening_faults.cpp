// Fault injection through pc_sys (see hardening_faults.h). Test code: calls the system directly.
#include "tests/support/hardening_faults.h"

#include <errno.h>

namespace {

// Makes one chosen system call fail on schedule. The constructor stores the plan in these globals
// and points four pc_sys entries at the wrappers below, which count matching calls and hand the
// rest to pc_sys_real. Both write wrappers ask plan_write() how much to store. The plan is shared
// by the whole process, so a second SyscallFaults would overwrite the first one's plan and
// counters.
FaultKind g_kind = FaultKind::none;
int g_fail_at = 0;
int g_calls = 0;
bool g_fired = false;
bool g_full = false;  // the disk has filled up

bool counts_writes() {
    return g_kind == FaultKind::write_error || g_kind == FaultKind::short_write || g_kind == FaultKind::disk_full;
}

// Decides for one write of n bytes: -1 (errno set) to fail, or how many bytes to store.
ssize_t plan_write(std::size_t n) {
    if (!counts_writes()) return static_cast<ssize_t>(n);
    // A full disk refuses before the counter moves, so under disk_full calls() stays at fail_at
    // from then on.
    if (g_full) {
        errno = ENOSPC;
        return -1;
    }
    // Counting starts at 1 because of the pre-increment: fail_at 3 hits the third write, and 0
    // matches none, which leaves pure counting.
    if (++g_calls != g_fail_at) return static_cast<ssize_t>(n);
    g_fired = true;
    if (g_kind == FaultKind::write_error) {
        errno = EIO;
        return -1;
    }
    if (g_kind == FaultKind::disk_full) g_full = true;
    // Half of one byte would be 0, so disk_full refuses such a write outright and short_write
    // passes it through whole.
    if (n <= 1) {
        if (g_kind == FaultKind::disk_full) {
            errno = ENOSPC;
            return -1;
        }
        return static_cast<ssize_t>(n);
    }
    // Rounds down: a 5-byte write stores 2, and the caller sees the real call's result for those
    // 2.
    return static_cast<ssize_t>(n / 2);
}

ssize_t faulty_write(int fd, const void* buf, size_t n) {
    ssize_t allowed = plan_write(n);
    if (allowed < 0) return -1;
    return pc_sys_real.write(fd, buf, static_cast<size_t>(allowed));
}

ssize_t faulty_pwrite(int fd, const void* buf, size_t n, off_t at) {
    ssize_t allowed = plan_write(n);
    if (allowed < 0) return -1;
    return pc_sys_real.pwrite(fd, buf, static_cast<size_t>(allowed), at);
}

int faulty_fsync(int fd) {
    // The kind is tested first, so flushes under another kind leave the counter alone.
    if (g_kind == FaultKind::fsync_error && ++g_calls == g_fail_at) {
        g_fired = true;
        errno = EIO;
        return -1;
    }
    return pc_sys_real.fsync(fd);
}

int faulty_rename(const char* from, const char* to) {
    if (g_kind == FaultKind::rename_error && ++g_calls == g_fail_at) {
        g_fired = true;
        errno = EIO;
        return -1;
    }
    return pc_sys_real.rename(from, to);
}

}  // namespace

const char* fault_kind_name(FaultKind kind) {
    switch (kind) {
    case FaultKind::none: return "none";
    case FaultKind::write_error: return "write_error";
    case FaultKind::short_write: return "short_write";
    case FaultKind::disk_full: return "disk_full";
    case FaultKind::fsync_error: return "fsync_error";
    case FaultKind::rename_error: return "rename_error";
    }
    return "?";
}

SyscallFaults::SyscallFaults(FaultKind kind, int fail_at) {
    g_kind = kind;
    g_fail_at = fail_at;
    g_calls = 0;
    g_fired = false;
    g_full = false;
    pc_sys.write = faulty_write;
    pc_sys.pwrite = faulty_pwrite;
    pc_sys.fsync = faulty_fsync;
    pc_sys.rename = faulty_rename;
}

SyscallFaults::~SyscallFaults() {
    g_kind = FaultKind::none;
    g_full = false;
}

int SyscallFaults::calls() const { return g_calls; }
bool SyscallFaults::fired() const { return g_fired; }
