// Running a program for the sysop during a session: screen, directory, line,
// time and input are put back as they were, whatever the program did.
#include "door/shell/shell.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "door/kernel/kernel.h"
#include "door/kernel/log_events.h"
#include "door/local/console.h"
#include "door/pc/pc_clock.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_process.h"
#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"
#include "door/term/input.h"
#include "door/term/output.h"

int shell_spawn_error = 0;
int shell_spawn_os_error = 0;
std::uint8_t ems_state = 2;
std::uint16_t swap_file_number = 1;

namespace {
constexpr std::uint32_t kDrainMs = 10000;
// The widest text a message box holds.
constexpr std::size_t kShellNoticeWidth = 74;

struct ErrnoMapping {
    int err;
    int spawn;
};
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, kSpawnErrorNotFound}, {ENOTDIR, kSpawnErrorNotFound}, {EACCES, kSpawnErrorAccess},
    {EPERM, kSpawnErrorAccess},    {ENOMEM, kSpawnErrorNoMemory},  {EAGAIN, kSpawnErrorNoMemory},
    {E2BIG, kSpawnErrorTooLong},   {ENOEXEC, kSpawnErrorNoExec},
};

// True when the path names a directory part (then PATH is not searched).
bool has_directory_part(std::string_view path) { return path.find('/') != std::string_view::npos; }

// Why a program was not found: what the system says of a path, ENOENT for a
// bare name that no PATH directory holds.
int not_found_cause(const char* program) {
    if (!has_directory_part(program)) return ENOENT;
    PcFileInfo info{};
    if (!pc_file_info(program, &info)) return errno;
    return info.directory ? EISDIR : EACCES;
}

// Runs the program found at path; its exit code, or -1 with shell_spawn_error set.
std::int16_t run_found(const std::string& path, const char* program, const char* const* args,
                       const char* const* env) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const char* const* a = args; a != nullptr && *a != nullptr; ++a) argv.push_back(const_cast<char*>(*a));
    argv.push_back(nullptr);
    char* const* envp = env != nullptr ? const_cast<char* const*>(env) : pc_environment();
    int exit_code = 0;
    int err = pc_run_program(path.c_str(), argv.data(), envp, &exit_code);
    if (err != 0) {
        shell_spawn_error = spawn_error_from_errno(err);
        shell_spawn_os_error = err;
        return -1;
    }
    return static_cast<std::int16_t>(exit_code);
}
}  // namespace

int spawn_error_from_errno(int err) {
    for (const ErrnoMapping& m : kErrnoTable) {
        if (m.err == err) return m.spawn;
    }
    return kSpawnErrorNoExec;
}

// Finds program: the path itself, then each PATH directory when it has no directory part.
std::string shell_find_program(const std::string& program) {
    if (program.empty()) return {};
    if (pc_is_program_file(program.c_str())) return program;
    if (has_directory_part(program)) return {};
    const char* path = pc_getenv("PATH");
    if (path == nullptr) return {};
    std::string_view rest(path);
    for (;;) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // An empty entry is the current directory, as the shells read it.
        std::string candidate = dir.empty() ? program : pc_join(dir, program);
        if (pc_is_program_file(candidate.c_str())) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

// Runs program and waits for it, giving the session back as it was.
std::int16_t door_spawn(int mode, const char* program, const char* const* args, const char* const* env) {
    DoorControl& dc = door_control;
    if (mode != 0 || program == nullptr) {
        dc.error_code = kDoorErrorInvalidArgument;
        shell_spawn_error = kSpawnErrorBadMode;
        return -1;
    }
    std::unique_ptr<std::uint8_t[]> screen(new (std::nothrow) std::uint8_t[kConsoleBytes]);
    if (!screen) {
        dc.error_code = kDoorErrorNoMemory;
        return -1;
    }

    ConsoleInfo view{};
    console_get_info(&view);
    console_set_window(1, 1, kConsoleColumns, kConsoleRows);
    console_save_rect(1, 1, kConsoleColumns, kConsoleRows, screen.get());
    console_set_attribute(7);
    if (dc.clear_local_on_exit) {
        console_clear_window();
    } else {
        console_goto(1, 1);
    }
    console_sync();

    std::string directory = pc_getcwd();
    std::int64_t started = pc_seconds();

    door_drain_output(kDrainMs);
    bool remote = door_remote_session() && dc.serial_port != nullptr;
    if (remote) serial_close(dc.serial_port);

    std::int16_t result = -1;
    shell_spawn_os_error = 0;
    std::string found = shell_find_program(program);
    if (found.empty()) {
        shell_spawn_error = kSpawnErrorNotFound;
        shell_spawn_os_error = not_found_cause(program);
    } else {
        result = run_found(found, program, args, env);
    }

    if (remote) serial_open(dc.serial_port);

    std::int64_t spent = pc_seconds() - started;
    if (spent < 0) spent = 0;
    if (kernel_in_shell) {
        kernel_credit_time(spent);
    } else {
        // The whole minutes are charged here; the kernel's minute clock moves
        // past them so that it does not charge them a second time.
        std::int64_t minutes = spent / 60;
        dc.user_time_left = static_cast<std::int16_t>(dc.user_time_left - minutes);
        kernel_credit_time(minutes * 60);
    }

    if (door_input_queue != nullptr) event_queue_touch(door_input_queue);
    door_clear_input();

    console_set_window(1, 1, kConsoleColumns, kConsoleRows);
    console_restore_rect(1, 1, kConsoleColumns, kConsoleRows, screen.get());
    console_set_window(view.window_left, view.window_top, view.window_right, view.window_bottom);
    console_set_attribute(view.attribute);
    console_goto(view.cursor_column, view.cursor_row);
    if (!directory.empty()) pc_chdir(directory);
    return result;
}

std::string shell_failure_text(const char* program) {
    std::string name = program != nullptr ? program : "";
    std::string why;
    if (shell_spawn_os_error == ENOENT && !has_directory_part(name))
        why = "not found in PATH";
    else if (shell_spawn_os_error != 0)
        why = std::strerror(shell_spawn_os_error);
    else
        why = "error " + std::to_string(shell_spawn_error);
    std::string text = "Unable to run " + name + ": " + why;
    // One line of a message box: a long path gives way from its front.
    const std::size_t around = text.size() - name.size() + 3;  // with "..." for the cut
    if (text.size() > kShellNoticeWidth && around < kShellNoticeWidth) {
        const std::size_t keep = kShellNoticeWidth - around;
        text = "Unable to run ..." + name.substr(name.size() - keep) + ": " + why;
    }
    if (text.size() > kShellNoticeWidth) text.resize(kShellNoticeWidth);
    return text;
}

std::int16_t door_sysop_shell(const char* program) {
    // A failure of an earlier run must not be taken for this one's.
    shell_spawn_error = 0;
    shell_spawn_os_error = 0;
    const std::int16_t result = door_spawn(0, program, nullptr, nullptr);
    if (result != -1 || shell_spawn_error == 0) return result;
    const std::string text = shell_failure_text(program);
    log_problem(text.c_str());
    ConsoleBox* notice = console_message_open(text.c_str());
    if (notice == nullptr) return result;  // no local screen to tell
    const std::int64_t shown = pc_seconds();
    door_sleep(kShellFailureNoticeMs);
    console_message_close(notice);
    // Keys the caller typed while the sysop read are thrown away, as after a run.
    door_clear_input();
    // The sysop's reading time is not the caller's.
    if (kernel_in_shell) kernel_credit_time(pc_seconds() - shown);
    return result;
}
