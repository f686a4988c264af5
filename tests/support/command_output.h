// A command that writes to the two streams it is given (votaria-admin's
// commands), run with both captured: its status and every byte of each.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

struct CommandOutcome {
    int status;
    std::string out, err;
};

// Reads back a temporary stream from its start, and closes it.
std::string command_output_read(std::FILE* f);

// Runs a command with captured output, from and back to the test's directory.
CommandOutcome command_output_run(const std::function<int(std::FILE*, std::FILE*)>& command);
