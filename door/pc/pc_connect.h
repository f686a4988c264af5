// Connect-back lines: some BBSes do not hand the caller's connection over but
// tell the door where to connect to (a loopback TCP port or a unix socket
// path); the connected socket then serves as a handed-over (method 1) line.
#pragma once

#include <cstdint>

// Why a connect-back failed.
enum class PcConnectError : std::uint8_t {
    none,
    bad_target,     // not "port", "host:port" or a usable path
    remote_refused, // a host name other than localhost: only explicit addresses are used
    failed,         // socket() or connect() failed (errno in *os_error)
};

// Connects to "port" (loopback) or "host:port" (a numeric IPv4 or [IPv6]
// address, or localhost); the descriptor (never 0-2, close-on-exec) or -1.
int pc_connect_tcp(const char* target, PcConnectError* error, int* os_error);
// Connects to a unix stream socket at path; the descriptor (never 0-2) or -1.
int pc_connect_unix(const char* path, PcConnectError* error, int* os_error);
// A sentence saying what went wrong, for the fatal start-up message.
const char* pc_connect_message(PcConnectError error);
