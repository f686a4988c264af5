// Connect-back lines: parsing the target, making the socket and connecting it,
// through pc_sys like every other system call. The connection is made without
// blocking and waited for with a bound, so a silent host cannot hang start-up.
#include "door/pc/pc_connect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "door/pc/pc_os.h"

namespace {

// Longest wait for a connection to be accepted.
constexpr int kConnectWaitMs = 10000;
// Keepalive on the door's own TCP line: a peer gone without a word (a caller's
// router rebooted) is noticed in about two minutes instead of never.
constexpr int kKeepIdleSeconds = 60;
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepProbes = 6;

// Turns keepalive on; a socket that refuses it still works as a line.
void enable_keepalive(int fd) {
    const int on = 1;
    if (pc_sys.setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return;
    pc_sys.setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    pc_sys.setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    pc_sys.setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
}

// A port number of 1 to 65535 written in decimal digits only; 0 when it is not one.
std::uint16_t parse_port(std::string_view text) {
    if (text.empty() || text.size() > 5) return 0;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value >= 1 && value <= 65535 ? static_cast<std::uint16_t>(value) : 0;
}

// Moves a new descriptor above 2 and marks it close-on-exec; -1 on failure (fd closed).
int settle_descriptor(int fd) {
    int moved = pc_sys.fcntl_int(fd, F_DUPFD_CLOEXEC, 3);
    pc_sys.close(fd);
    return moved;
}

// Connects fd to addr, waiting at most kConnectWaitMs; 0 or the errno.
int connect_bounded(int fd, const sockaddr* addr, socklen_t len) {
    int flags = pc_sys.fcntl_int(fd, F_GETFL, 0);
    if (flags < 0 || pc_sys.fcntl_int(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
    int result = pc_sys.connect(fd, addr, len);
    if (result < 0 && errno != EINPROGRESS && errno != EINTR) return errno;
    if (result < 0) {
        pollfd p{fd, POLLOUT, 0};
        int ready = 0;
        do {
            ready = pc_sys.poll(&p, 1, kConnectWaitMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return ready == 0 ? ETIMEDOUT : errno;
        int error = 0;
        socklen_t size = sizeof error;
        if (pc_sys.getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) return errno;
        if (error != 0) return error;
    }
    // The line code sets its own flags; hand the descriptor over as a blocking one.
    pc_sys.fcntl_int(fd, F_SETFL, flags);
    return 0;
}

// Makes a stream socket of a family and connects it; the descriptor or -1.
int open_and_connect(int family, const sockaddr* addr, socklen_t len, PcConnectError* error,
                     int* os_error) {
    int fd = pc_sys.socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = PcConnectError::failed;
        *os_error = errno;
        return -1;
    }
    if (fd <= 2) {
        fd = settle_descriptor(fd);
        if (fd < 0) {
            *error = PcConnectError::failed;
            *os_error = errno;
            return -1;
        }
    }
    int failure = connect_bounded(fd, addr, len);
    if (failure != 0) {
        pc_sys.close(fd);
        *error = PcConnectError::failed;
        *os_error = failure;
        return -1;
    }
    *error = PcConnectError::none;
    *os_error = 0;
    return fd;
}

}  // namespace

// TCP connect-back: a bare port is loopback; a host must be an explicit address or localhost.
int pc_connect_tcp(const char* target, PcConnectError* error, int* os_error) {
    PcConnectError ignored_error{};
    int ignored_os = 0;
    if (error == nullptr) error = &ignored_error;
    if (os_error == nullptr) os_error = &ignored_os;
    *error = PcConnectError::bad_target;
    *os_error = 0;
    if (target == nullptr) return -1;
    std::string_view text(target);
    std::string host = "127.0.0.1";
    std::string_view port_text = text;
    std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        host = std::string(text.substr(0, colon));
        port_text = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    }
    std::uint16_t port = parse_port(port_text);
    if (port == 0 || host.empty()) return -1;
    if (host == "localhost") host = "127.0.0.1";

    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        const int fd = open_and_connect(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof v4, error, os_error);
        if (fd >= 0) enable_keepalive(fd);
        return fd;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        const int fd = open_and_connect(AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6, error, os_error);
        if (fd >= 0) enable_keepalive(fd);
        return fd;
    }
    // A host name could resolve anywhere: only addresses written out are used.
    *error = PcConnectError::remote_refused;
    return -1;
}

// Unix-socket connect-back.
int pc_connect_unix(const char* path, PcConnectError* error, int* os_error) {
    PcConnectError ignored_error{};
    int ignored_os = 0;
    if (error == nullptr) error = &ignored_error;
    if (os_error == nullptr) os_error = &ignored_os;
    *error = PcConnectError::bad_target;
    *os_error = 0;
    sockaddr_un addr{};
    if (path == nullptr || path[0] == '\0' || std::strlen(path) >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path, std::strlen(path) + 1);
    return open_and_connect(AF_UNIX, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, error, os_error);
}

// What went wrong, in words.
const char* pc_connect_message(PcConnectError error) {
    switch (error) {
    case PcConnectError::none: return "Connected.";
    case PcConnectError::bad_target: return "The line to connect to is not a port, host:port or socket path.";
    case PcConnectError::remote_refused:
        return "Only a numeric address or localhost may be given as the host to connect to.";
    case PcConnectError::failed: return "Unable to connect to the caller's line.";
    }
    return "Unable to connect to the caller's line.";
}
