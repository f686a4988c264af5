// The real system calls behind `pc_sys`, each a thin adapter so the table has
// plain function-pointer types (no variadic entries).
#include "door/pc/pc_os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/uio.h>

namespace {
// Fills the table of real system calls with the C library's functions, directly where the
// signature already fits the field and through an adapter where it does not. open, fcntl and ioctl
// are variadic, so each adapter fixes the type of the last argument; fcntl therefore has two, one
// taking an int and one a lock pointer. The constant table keeps the originals, while calls go
// through the mutable copy made from it.
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_fcntl_int(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }
int real_fcntl_lock(int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); }
int real_ioctl_int(int fd, unsigned long request, int* arg) { return ::ioctl(fd, request, arg); }
pid_t real_fork() { return ::fork(); }
// posix_fadvise returns the error number itself and does not set errno. A return of EBADF becomes
// errno = EBADF and -1 here.
int real_fadvise(int fd, off_t offset, off_t len, int advice) {
    const int error = ::posix_fadvise(fd, offset, len, advice);
    if (error == 0) return 0;
    errno = error;
    return -1;
}
void* real_dlopen(const char* file, int flags) { return ::dlopen(file, flags); }
void* real_dlsym(void* handle, const char* name) { return ::dlsym(handle, name); }
int real_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
    return ::statx(dirfd, path, flags, mask, out);
}
}  // namespace

// The entries must stay in the order of the struct's fields, as C++ requires of designated
// initialisers. A field left out would be a null pointer and crash at its first call.
const PcSyscalls pc_sys_real = {
    .open = real_open,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .fcntl_int = real_fcntl_int,
    .fcntl_lock = real_fcntl_lock,
    .fstat = ::fstat,
    .stat = ::stat,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
    .rename = ::rename,
    .unlink = ::unlink,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .poll = ::poll,
    .isatty = ::isatty,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .tcflush = ::tcflush,
    .ioctl_int = real_ioctl_int,
    .shutdown = ::shutdown,
    .socket = ::socket,
    .connect = ::connect,
    .getsockopt = ::getsockopt,
    .getcwd = ::getcwd,
    .chdir = ::chdir,
    .getenv = ::getenv,
    .fork = real_fork,
    .execve = ::execve,
    .waitpid = ::waitpid,
    .dup = ::dup,
    .dup2 = ::dup2,
    .kill = ::kill,
    .writev = ::writev,
    .lstat = ::lstat,
    .fchown = ::fchown,
    .fchmod = ::fchmod,
    .realpath = ::realpath,
    .access = ::access,
    .getpid = ::getpid,
    .mkdir = ::mkdir,
    .setsockopt = ::setsockopt,
    .fadvise = real_fadvise,
    .statx = real_statx,
    .dlopen = real_dlopen,
    .dlsym = real_dlsym,
};

// Copied by value, so replacing an entry here leaves pc_sys_real untouched.
PcSyscalls pc_sys = pc_sys_real;
