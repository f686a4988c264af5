// The choice of the caller's line among the ways a BBS hands it over; the
// connect-back sockets are opened here, through door/pc.
#include "door/session/line_choice.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "door/pc/pc_connect.h"
#include "door/pc/pc_line.h"
#include "door/session/door_control.h"
#include "door/session/drop_file.h"
#include "door/session/startup.h"

namespace {

// The last message, kept for the fatal exit that prints it.
std::string g_message;

// Fails with a message.
bool fail(const char** message, std::string text) {
    g_message = std::move(text);
    *message = g_message.c_str();
    return false;
}

// Fails with a connect-back's reason and the system's words for it.
bool connect_failed(const char** message, const char* what, PcConnectError error, int os_error) {
    std::string text = std::string(pc_connect_message(error)) + " (" + what;
    if (os_error != 0) text += ": " + std::string(std::strerror(os_error));
    return fail(message, text + ")");
}

}  // namespace

// Picks the line: -HANDLE, then -SOCKET, then -CONNECT, then DOOR32.SYS, then standard input/output.
bool line_choose(int* fd, const char** message) {
    const DoorControl& dc = door_control;
    *fd = -1;
    if (command_line_handle_given) {
        *fd = static_cast<int>(static_cast<std::int32_t>(dc.port_handle));
        return true;
    }
    PcConnectError error = PcConnectError::none;
    int os_error = 0;
    if (dc.line_socket_path[0] != '\0') {
        std::string path(dc.line_socket_path, field_length(dc.line_socket_path));
        *fd = pc_connect_unix(path.c_str(), &error, &os_error);
        return *fd >= 0 || connect_failed(message, path.c_str(), error, os_error);
    }
    if (dc.line_connect[0] != '\0') {
        std::string target(dc.line_connect, field_length(dc.line_connect));
        *fd = pc_connect_tcp(target.c_str(), &error, &os_error);
        return *fd >= 0 || connect_failed(message, target.c_str(), error, os_error);
    }
    if (dc.drop_file_type == kDropTypeDoor32 && drop_file_door32_handle >= 0) {
        int handle = drop_file_door32_handle;
        char text[160];
        if (!pc_line_is_open(handle)) {
            std::snprintf(text, sizeof text, "DOOR32.SYS names line handle %d, which is not open.", handle);
            return fail(message, text);
        }
        if (!pc_line_is_socket(handle) && !pc_line_is_terminal(handle)) {
            std::snprintf(text, sizeof text,
                          "DOOR32.SYS names line handle %d, which is neither a socket nor a terminal.", handle);
            return fail(message, text);
        }
        *fd = handle;
    }
    return true;
}
