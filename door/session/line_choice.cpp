// The choice of the caller's line among the ways a BBS hands it over; the
// connect-back sockets are opened here, through door/pc.
#include "door/session/line_choice.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "door/pc/pc_connect.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_line.h"
#include "door/ground/door_control.h"
#include "door/session/drop_file.h"
#include "door/session/start_up_state.h"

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

// A handed-over descriptor must be open and be a socket or a terminal: one
// descriptor is read and written, which a pipe or a file cannot be. who says
// where it came from ("-HANDLE names descriptor", "DOOR32.SYS names line
// handle"); lead, when given, is the message the reason follows.
bool handle_usable(const char** message, const char* who, int handle, const char* lead = nullptr) {
    char text[200];
    if (!pc_line_is_open(handle)) {
        std::snprintf(text, sizeof text, "%s %d, which is not open.", who, handle);
    } else if (!pc_line_is_socket(handle) && !pc_line_is_terminal(handle)) {
        std::snprintf(text, sizeof text, "%s %d, which is %s, neither a socket nor a terminal.", who, handle,
                      pc_describe_descriptor(handle));
    } else {
        return true;
    }
    if (lead == nullptr) return fail(message, text);
    return fail(message, std::string(lead) + text + "\n");
}

}  // namespace

// Picks the line: -HANDLE, then -SOCKET, then -CONNECT, then DOOR32.SYS, then standard input/output.
bool line_choose(int* fd, const char** message) {
    const DoorControl& dc = door_control;
    *fd = -1;
    if (start_up.command_line_handle_given) {
        const int handle = static_cast<int>(static_cast<std::int32_t>(dc.port_handle));
        // The design's message for a line that cannot be opened, then which and why.
        if (!handle_usable(message, "-HANDLE names descriptor", handle, kFatalNoSerialAccess)) return false;
        *fd = handle;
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
        if (!handle_usable(message, "DOOR32.SYS names line handle", handle)) return false;
        *fd = handle;
    }
    return true;
}
