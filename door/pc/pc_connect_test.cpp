// Tests of the connect-back lines: TCP to a loopback port or an explicit
// address, unix sockets, and the targets that are refused.
#include "door/pc/pc_connect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// A listening loopback TCP socket on a free port.
struct TcpListener {
    int fd = -1;
    int port = 0;
    TcpListener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves sin_port at 0, which makes bind pick a free port; the number
        // is known only once getsockname has read it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // From here the kernel completes connections by itself and queues them, so a test can
        // connect first and accept later in the same thread.
        listen(fd, 4);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~TcpListener() { close(fd); }
};

// Checks that fd is connected to the listener: a byte written arrives.
void expect_connected(int fd, int listener) {
    // Rejects -1 as well as the standard descriptors 0 to 2, which the connect calls promise never
    // to return.
    ASSERT_GT(fd, 2);
    // Returns at once because the connection is already queued; with none pending it would block.
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(fd, "k", 1), 1);
    char c = 0;
    EXPECT_EQ(read(peer, &c, 1), 1);
    EXPECT_EQ(c, 'k');
    close(peer);
    // The helper uses up fd: callers must do their own checks on it before calling.
    close(fd);
}

TEST(PcConnect, TcpTargets) {
    TcpListener l;
    std::string port = std::to_string(l.port);
    for (std::string target : {port, "127.0.0.1:" + port, "localhost:" + port}) {
        // Starts at a value the test does not expect, so a call that leaves it untouched is
        // noticed.
        PcConnectError error = PcConnectError::failed;
        int os_error = -1;
        int fd = pc_connect_tcp(target.c_str(), &error, &os_error);
        EXPECT_EQ(error, PcConnectError::none) << target;
        // The door's own TCP line is kept alive; a handed-over socket is the BBS's business.
        int keepalive = 0;
        socklen_t size = sizeof keepalive;
        // Has to come before expect_connected, which closes fd.
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepalive, &size), 0) << target;
        EXPECT_EQ(keepalive, 1) << target;
        expect_connected(fd, l.fd);
    }
}

TEST(PcConnect, RefusedTargets) {
    struct Case {
        const char* target;
        PcConnectError error;
    };
    // 70000 is above the highest port, 65535. "127.0.0.1.2" has five parts, so it is no numeric
    // IPv4 address and counts as a host name: remote_refused, not bad_target.
    const Case cases[] = {
        {"", PcConnectError::bad_target},        {"telnet", PcConnectError::bad_target},
        {"0", PcConnectError::bad_target},       {"70000", PcConnectError::bad_target},
        {"23x", PcConnectError::bad_target},     {"127.0.0.1:", PcConnectError::bad_target},
        {":23", PcConnectError::bad_target},     {"-5", PcConnectError::bad_target},
        {"bbs.example.com:23", PcConnectError::remote_refused},
        {"127.0.0.1.2:23", PcConnectError::remote_refused},
    };
    for (const Case& c : cases) {
        PcConnectError error = PcConnectError::none;
        EXPECT_EQ(pc_connect_tcp(c.target, &error, nullptr), -1) << c.target;
        EXPECT_EQ(error, c.error) << c.target;
    }
    // Nobody listening: a failure with the system's reason.
    int port = 0;
    {
        // The inner scope closes the listener before the connect below, leaving a port number that
        // was free a moment ago and now has no listener.
        TcpListener gone;
        port = gone.port;
    }
    PcConnectError error = PcConnectError::none;
    int os_error = 0;
    EXPECT_EQ(pc_connect_tcp(std::to_string(port).c_str(), &error, &os_error), -1);
    EXPECT_EQ(error, PcConnectError::failed);
    EXPECT_EQ(os_error, ECONNREFUSED);
}

TEST(PcConnect, UnixSocket) {
    TempDir dir;
    std::string path = dir.path() + "/node1.sock";
    int l = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path must fit sun_path (108 bytes on Linux); a cut one would bind another name than the
    // one connected to below.
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(l, 1);
    PcConnectError error = PcConnectError::failed;
    int fd = pc_connect_unix(path.c_str(), &error, nullptr);
    EXPECT_EQ(error, PcConnectError::none);
    expect_connected(fd, l);
    close(l);

    // The directory exists but the name does not, so the path is well formed and the connect
    // itself fails.
    EXPECT_EQ(pc_connect_unix((dir.path() + "/missing.sock").c_str(), &error, nullptr), -1);
    EXPECT_EQ(error, PcConnectError::failed);
    // 200 characters cannot fit sun_path, so the target itself is refused as bad_target, not
    // reported as a failed connect.
    EXPECT_EQ(pc_connect_unix(std::string(200, 'x').c_str(), &error, nullptr), -1);
    EXPECT_EQ(error, PcConnectError::bad_target);
    EXPECT_EQ(pc_connect_unix("", &error, nullptr), -1);
    EXPECT_EQ(error, PcConnectError::bad_target);
}

}  // namespace
