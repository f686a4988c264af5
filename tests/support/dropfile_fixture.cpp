// Test support for the drop-file room (test code may use the standard library directly).
#include "tests/support/dropfile_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "door/ground/door_control.h"
#include "door/session/door_exit.h"
#include "door/session/drop_file.h"
#include "door/session/exitinfo.h"
#include "door/session/startup.h"

// Gives a drop-file test a known start and undoes what it changes in the process. The reset clears
// the globals of start-up, drop file and exit, releasing the old kept lines before it allocates
// new ones. The two guard objects save the working directory or one environment variable when
// built and restore it when destroyed, so guards on the same thing must end in reverse order.
void dropfile_reset_state() {
    door_control = DoorControl{};
    startup_reset_state();
    kept_lines_release();
    exitinfo_release();
    drop_file_full_path.clear();
    drop_file_dir.clear();
    drop_file_crlf = false;
    drop_file_problem.clear();
    drop_file_tail.clear();
    door_sys_line5_form = 0;
    chain_sysop_flag = 0;
    chain_cosysop_flag = 0;
    drop_file_door32_comm_type = -1;
    drop_file_door32_handle = -1;
    exit_in_progress = 0;
    exiting_from_handler = 0;
    kept_lines_allocate();
}

std::string dropfile_lines(std::initializer_list<std::string_view> lines, bool crlf) {
    std::string out;
    for (std::string_view l : lines) {
        out.append(l);
        out.append(crlf ? "\r\n" : "\n");
    }
    return out;
}

void dropfile_set_mtime(const std::string& path, std::int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

DropfileChdir::DropfileChdir(const std::string& dir) : saved_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir);
}

DropfileChdir::~DropfileChdir() {
    // The error_code form keeps the destructor from throwing when the saved directory no longer
    // exists.
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
}

DropfileEnv::DropfileEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied at once, because the setenv or unsetenv below may invalidate the pointer from getenv.
    if (had_) saved_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

DropfileEnv::~DropfileEnv() {
    if (had_)
        setenv(name_.c_str(), saved_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}
