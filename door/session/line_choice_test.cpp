// Tests of the choice of the caller's line: -HANDLE first, then the
// connect-back sockets, then DOOR32.SYS's handle, with bad handles refused.
#include "door/session/line_choice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "door/ground/door_control.h"
#include "door/session/drop_file.h"
#include "door/session/startup.h"
#include "tests/support/dropfile_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

// Runs line_choose against real descriptors and checks which one it returns or the exact words of
// its refusal. The choice is read from globals, so a test sets door_control, the DOOR32.SYS handle
// and the -HANDLE flag, then calls line_choose and looks at fd and message. Those globals outlive
// a test, which is why they are reset both before and after it. The socket pair supplies two
// distinct descriptors that pass the socket check, so the number returned shows which source won.
class LineChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dropfile_reset_state();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
    }
    void TearDown() override {
        close(pair_[0]);
        close(pair_[1]);
        dropfile_reset_state();
    }
    // A DOOR32.SYS was read that names handle fd.
    void door32_names(int fd) {
        door_control.drop_file_type = kDropTypeDoor32;
        drop_file_door32_comm_type = 2;
        drop_file_door32_handle = fd;
    }
    int pair_[2] = {-1, -1};
    TempDir dir;
};

TEST_F(LineChoiceTest, Door32HandleIsTheLineUnlessAnOptionNamedOne) {
    int fd = 99;
    const char* message = nullptr;
    door32_names(pair_[1]);
    ASSERT_TRUE(line_choose(&fd, &message));
    EXPECT_EQ(fd, pair_[1]);

    start_up.command_line_handle_given = 1;
    door_control.port_handle = static_cast<std::uint32_t>(pair_[0]);
    ASSERT_TRUE(line_choose(&fd, &message));
    EXPECT_EQ(fd, pair_[0]);

    // No DOOR32.SYS handle (or another drop file): standard input/output.
    dropfile_reset_state();
    drop_file_door32_handle = -1;
    door_control.drop_file_type = kDropTypeDoor32;
    ASSERT_TRUE(line_choose(&fd, &message));
    EXPECT_EQ(fd, -1);
    door_control.drop_file_type = 6;
    drop_file_door32_handle = pair_[1];
    ASSERT_TRUE(line_choose(&fd, &message));
    EXPECT_EQ(fd, -1);
}

TEST_F(LineChoiceTest, BadHandlesAreFatalNamingTheDescriptorAndWhatItIs) {
    int file = open(dir.write("plain.txt", "x").c_str(), O_RDONLY);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    int closed = dup(pair_[1]);
    close(closed);
    struct Case {
        bool from_option;  // -HANDLE, else DOOR32.SYS
        int fd;
        std::string says;
    };
    const Case cases[] = {
        {false, closed, "DOOR32.SYS names line handle " + std::to_string(closed) + ", which is not open."},
        {false, file,
         "DOOR32.SYS names line handle " + std::to_string(file) +
             ", which is a regular file, neither a socket nor a terminal."},
        {true, closed, kFatalNoSerialAccess + "-HANDLE names descriptor "s + std::to_string(closed) +
                           ", which is not open.\n"},
        {true, pipe_ends[0],
         kFatalNoSerialAccess + "-HANDLE names descriptor "s + std::to_string(pipe_ends[0]) +
             ", which is a pipe, neither a socket nor a terminal.\n"},
        {true, -1, kFatalNoSerialAccess + "-HANDLE names descriptor -1, which is not open.\n"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        dropfile_reset_state();
        if (c.from_option) {
            start_up.command_line_handle_given = 1;
            door_control.port_handle = static_cast<std::uint32_t>(static_cast<std::int32_t>(c.fd));
        } else {
            door32_names(c.fd);
        }
        int fd = 0;
        const char* message = nullptr;
        EXPECT_FALSE(line_choose(&fd, &message));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::string(message), c.says);
        start_up.command_line_handle_given = 0;
    }
    close(file);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST_F(LineChoiceTest, ConnectBackSocketsComeBeforeDoor32) {
    std::string path = dir.path() + "/n1.sock";
    int l = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Nothing accepts here: a Unix stream connect succeeds as soon as it is queued in the backlog.
    listen(l, 1);
    door32_names(pair_[1]);
    set_field(door_control.line_socket_path, path);
    set_field(door_control.line_connect, "1");  // the socket path wins over the port
    int fd = -1;
    const char* message = nullptr;
    ASSERT_TRUE(line_choose(&fd, &message)) << message;
    EXPECT_GT(fd, 2);
    EXPECT_NE(fd, pair_[1]);
    // A connected descriptor belongs to the caller, unlike a handed-over one, which TearDown
    // closes.
    close(fd);
    close(l);

    // A connect-back that cannot be made is fatal, with the target named.
    door_control.line_socket_path[0] = '\0';
    // This target is reached only because the socket path was emptied first.
    set_field(door_control.line_connect, "bbs.example.com:23");
    EXPECT_FALSE(line_choose(&fd, &message));
    EXPECT_NE(std::string(message).find("bbs.example.com:23"), std::string::npos) << message;
    // Closing the listener left its socket file behind, so the path exists but the connection is
    // refused.
    set_field(door_control.line_socket_path, path);  // no longer listening
    EXPECT_FALSE(line_choose(&fd, &message));
    EXPECT_NE(std::string(message).find(path), std::string::npos) << message;
    // A path longer than a socket address holds is refused, not cut to another path.
    std::string long_path = dir.path() + "/" + std::string(150, 's');
    // A Linux socket address holds 108 path bytes, and the file name alone is 150.
    set_field(door_control.line_socket_path, long_path);
    EXPECT_FALSE(line_choose(&fd, &message));
    EXPECT_NE(std::string(message).find("not a port"), std::string::npos) << message;
}

}  // namespace
