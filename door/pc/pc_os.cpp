// The real system calls behind `pc_sys`, each a thin adapter so the table has
// plain function-pointer types (no variadic entries).
#include "door/pc/pc_os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <sys/uio.h>

namespace {
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_fcntl_int(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }
int real_fcntl_lock(int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); }
int real_ioctl_int(int fd, unsigned long request, int* arg) { return ::ioctl(fd, request, arg); }
pid_t real_fork() { return ::fork(); }
int real_fadvise(int fd, off_t offset, off_t len, int advice) {
    const int error = ::posix_fadvise(fd, offset, len, advice);
    if (error == 0) return 0;
    errno = error;
    return -1;
}
int real_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
    return ::statx(dirfd, path, flags, mask, out);
}
}  // namespace

const PcSyscalls pc_sys_real = {
    real_open,  ::close,     ::read,      ::write,    ::pread,     ::pwrite,   real_fcntl_int,
    real_fcntl_lock, ::fstat, ::stat,     ::ftruncate, ::fsync,    ::rename,   ::unlink,
    ::opendir,  ::readdir,   ::closedir,  ::poll,     ::isatty,    ::tcgetattr, ::tcsetattr,
    ::tcflush,  real_ioctl_int, ::shutdown, ::socket, ::connect,   ::getsockopt, ::getcwd,
    ::chdir,    ::getenv,    real_fork,   ::execve,   ::waitpid,   ::dup,      ::dup2,
    ::kill,     ::writev,    ::lstat,     ::fchown,   ::fchmod,    ::realpath, ::access,
    ::getpid,   ::mkdir,    ::setsockopt, real_fadvise, real_statx,
};

PcSyscalls pc_sys = pc_sys_real;
