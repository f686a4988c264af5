// The baseline for key echo latency: the smallest program that echoes every
// byte of its line with poll(), as fast as a line can be served.
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    int fd = argc > 1 ? std::atoi(argv[1]) : 0;
    int out = argc > 1 ? fd : 1;
    char buf[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) return 1;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return 0;
        if (write(out, buf, static_cast<size_t>(n)) != n) return 1;
    }
}
