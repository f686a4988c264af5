// What a forked child wrote to a pipe, and how it ended: shared by the unit
// tests' child runs and the end-to-end runs of the real programs. Header only,
// so the end-to-end tests need none of the runtime's libraries.
#pragma once

#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Appends everything read from fd until end of file to out, closes fd, reaps
// pid, and returns its exit status (-1 when it did not exit normally).
inline int child_output_collect(int fd, pid_t pid, std::string& out) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
