// The tables through which the door reaches the operating system: every
// system call of the runtime goes through `pc_sys`, the process calls through
// `pc_process_calls`. Only door/pc/ includes this header; tests reach it
// through tests/support/pc_tables.h, replace an entry to inject a failure and
// put it back with PcSysOverride.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

struct PcSyscalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    ssize_t (*pread)(int fd, void* buf, size_t n, off_t at);
    ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t at);
    int (*fcntl_int)(int fd, int cmd, int arg);
    int (*fcntl_lock)(int fd, int cmd, struct flock* lock);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*ftruncate)(int fd, off_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    int (*poll)(struct pollfd* fds, nfds_t n, int timeout_ms);
    int (*isatty)(int fd);
    int (*tcgetattr)(int fd, struct termios* t);
    int (*tcsetattr)(int fd, int when, const struct termios* t);
    int (*tcflush)(int fd, int queue);
    int (*ioctl_int)(int fd, unsigned long request, int* arg);
    int (*shutdown)(int fd, int how);
    int (*socket)(int domain, int type, int protocol);
    int (*connect)(int fd, const struct sockaddr* addr, socklen_t len);
    int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* len);
    char* (*getcwd)(char* buf, size_t n);
    int (*chdir)(const char* path);
    char* (*getenv)(const char* name);
    pid_t (*fork)();
    int (*execve)(const char* path, char* const argv[], char* const envp[]);
    pid_t (*waitpid)(pid_t pid, int* status, int options);
    int (*dup)(int fd);
    int (*dup2)(int fd, int to);
    int (*kill)(pid_t pid, int sig);
    ssize_t (*writev)(int fd, const struct iovec* iov, int count);
    int (*lstat)(const char* path, struct stat* st);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    char* (*realpath)(const char* path, char* resolved);
    int (*access)(const char* path, int mode);
    pid_t (*getpid)();
    int (*mkdir)(const char* path, mode_t mode);
    int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t len);
    // posix_fadvise, but -1 with errno set like the others.
    int (*fadvise)(int fd, off_t offset, off_t len, int advice);
    int (*statx)(int dirfd, const char* path, int flags, unsigned mask, struct statx* out);
    // A shared library loaded when a session first needs it, and its symbols.
    void* (*dlopen)(const char* file, int flags);
    void* (*dlsym)(void* handle, const char* name);
};

// The live table; starts as the real system calls.
extern PcSyscalls pc_sys;

// The real system calls, for putting entries back.
extern const PcSyscalls pc_sys_real;

// Process calls not in pc_sys; tests replace entries to make them fail.
struct PcProcessCalls {
    int (*sigaction)(int sig, const struct sigaction* act, struct sigaction* old);
    int (*atexit)(void (*fn)());
    void (*exit)(int status);
    int (*pipe2)(int fds[2], int flags);
    pid_t (*tcgetpgrp)(int fd);
    int (*tcsetpgrp)(int fd, pid_t group);
    pid_t (*getpgrp)();
    int (*setpgid)(pid_t pid, pid_t group);
    int (*pidfd_open)(pid_t pid, unsigned flags);  // -1 on kernels without it
    int (*close_range)(unsigned first, unsigned last, unsigned flags);  // -1 (ENOSYS) on kernels without it
};
extern PcProcessCalls pc_process_calls;
extern const PcProcessCalls pc_process_calls_real;

// Restores the whole table when it goes out of scope (tests).
class PcSysOverride {
public:
    PcSysOverride() : saved_(pc_sys) {}
    ~PcSysOverride() { pc_sys = saved_; }
    PcSysOverride(const PcSysOverride&) = delete;
    PcSysOverride& operator=(const PcSysOverride&) = delete;

private:
    PcSyscalls saved_;
};
