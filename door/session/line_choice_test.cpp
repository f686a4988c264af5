// Tests of the choice of the caller's line: -HANDLE first, then the
// connect-back sockets, then DOOR32.SYS's handle, with bad handles refused.
#include "door/session/line_choice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "door/session/door_control.h"
#include "door/session/drop_file.h"
#include "door/session/startup.h"
#include "tests/support/dropfile_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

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

    command_line_handle_given = 1;
    door_control.port_handle = 7;
    ASSERT_TRUE(line_choose(&fd, &message));
    EXPECT_EQ(fd, 7);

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

TEST_F(LineChoiceTest, BadDoor32HandlesAreFatalWithAReason) {
    int file = open(dir.write("plain.txt", "x").c_str(), O_RDONLY);
    int closed = dup(pair_[1]);
    close(closed);
    struct Case {
        int fd;
        const char* says;
    };
    const Case cases[] = {{closed, "which is not open"}, {file, "neither a socket nor a terminal"}};
    for (const Case& c : cases) {
        door32_names(c.fd);
        int fd = 0;
        const char* message = nullptr;
        EXPECT_FALSE(line_choose(&fd, &message));
        ASSERT_NE(message, nullptr);
        EXPECT_NE(std::string(message).find(c.says), std::string::npos) << message;
        EXPECT_NE(std::string(message).find("DOOR32.SYS"), std::string::npos) << message;
    }
    close(file);
}

TEST_F(LineChoiceTest, ConnectBackSocketsComeBeforeDoor32) {
    std::string path = dir.path() + "/n1.sock";
    int l = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(l, 1);
    door32_names(pair_[1]);
    set_field(door_control.line_socket_path, path);
    set_field(door_control.line_connect, "1");  // the socket path wins over the port
    int fd = -1;
    const char* message = nullptr;
    ASSERT_TRUE(line_choose(&fd, &message)) << message;
    EXPECT_GT(fd, 2);
    EXPECT_NE(fd, pair_[1]);
    close(fd);
    close(l);

    // A connect-back that cannot be made is fatal, with the target named.
    door_control.line_socket_path[0] = '\0';
    set_field(door_control.line_connect, "bbs.example.com:23");
    EXPECT_FALSE(line_choose(&fd, &message));
    EXPECT_NE(std::string(message).find("bbs.example.com:23"), std::string::npos) << message;
    set_field(door_control.line_socket_path, path);  // no longer listening
    EXPECT_FALSE(line_choose(&fd, &message));
    EXPECT_NE(std::string(message).find(path), std::string::npos) << message;
    // A path longer than a socket address holds is refused, not cut to another path.
    std::string long_path = dir.path() + "/" + std::string(150, 's');
    set_field(door_control.line_socket_path, long_path);
    EXPECT_FALSE(line_choose(&fd, &message));
    EXPECT_NE(std::string(message).find("not a port"), std::string::npos) << message;
}

}  // namespace
