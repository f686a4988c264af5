// Test support for the drop-file room: a clean control block and drop-file
// state for each test, drop files built from lines, file times set by hand and
// a working directory changed for one test only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Zeroes door_control and the start-up state, forgets the last drop file and
// allocates fresh kept lines.
void dropfile_reset_state();

// Joins lines, each ended with "\n" (or "\r\n" when crlf).
std::string dropfile_lines(std::initializer_list<std::string_view> lines, bool crlf = false);

// Sets a file's modification time (seconds since the epoch).
void dropfile_set_mtime(const std::string& path, std::int64_t seconds);

// Changes the working directory and changes back when it goes out of scope.
class DropfileChdir {
public:
    explicit DropfileChdir(const std::string& dir);
    ~DropfileChdir();
    DropfileChdir(const DropfileChdir&) = delete;
    DropfileChdir& operator=(const DropfileChdir&) = delete;

private:
    std::string saved_;
};

// Sets or clears an environment variable for one test, putting it back afterwards.
class DropfileEnv {
public:
    DropfileEnv(const char* name, const char* value);
    ~DropfileEnv();
    DropfileEnv(const DropfileEnv&) = delete;
    DropfileEnv& operator=(const DropfileEnv&) = delete;

private:
    std::string name_;
    std::string saved_;
    bool had_;
};
