// door_spawn: the program's result, finding it along PATH, the time rule on
// the manual clock, and the console, directory and input put back afterwards.
#include "door/shell/shell.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door/kernel/kernel.h"
#include "door/local/console.h"
#include "door/pc/pc_files.h"
#include "tests/support/pc_tables.h"
#include "door/serial/serial_port.h"
#include "door/ground/door_control.h"
#include "door/term/input.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/temp_dir.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
    // A null value unsets the variable instead of setting it to "". The two differ for PATH: an
    // unset one ends the search at once, an empty one still has one empty entry.
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // Copied before setenv runs, since the pointer from getenv may no longer hold the old
        // value once the environment changes.
        if (had_) old_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~EnvVar() {
        // A variable that did not exist before is removed again, not left behind as an empty
        // string.
        if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Writes an executable shell script into dir.
std::string write_script(const TempDir& dir, const std::string& name, const std::string& body) {
    std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    // The system refuses to execute a file without an execute bit, whatever its "#!" line says;
    // chmod, unlike the mode given at creation, is not narrowed by the umask.
    chmod(path.c_str(), 0755);
    return path;
}

TEST(DoorSpawn, ReturnsTheProgramsExitCode) {
    KernelHarness k;
    // The list starts at argv[1]: run_found puts the program name in front as argv[0].
    const char* args[] = {"-c", "exit 7", nullptr};
    EXPECT_EQ(door_spawn(0, "/bin/sh", args, nullptr), 7);
}

TEST(DoorSpawn, PassesArgumentsAndTheGivenEnvironment) {
    KernelHarness k;
    // With "sh -c", the first word after the command string becomes $0 and the next one $1, so
    // exit code 0 needs both words in order and ONLY taken from env.
    const char* args[] = {"-c", "test \"$0 $1\" = \"zero one\" && test \"$ONLY\" = yes", "zero", "one", nullptr};
    const char* env[] = {"ONLY=yes", nullptr};
    EXPECT_EQ(door_spawn(0, "/bin/sh", args, env), 0);
}

TEST(DoorSpawn, OnlyModeZeroIsAccepted) {
    KernelHarness k;
    for (int mode : {1, 2, -1}) {
        // Cleared for each mode, so that the code left by the previous refusal cannot satisfy the
        // check.
        door_control.error_code = 0;
        EXPECT_EQ(door_spawn(mode, "/bin/sh", nullptr, nullptr), -1);
        EXPECT_EQ(door_control.error_code, 3);
    }
}

struct FindCase {
    const char* name;
    const char* program;   // "$" stands for the temporary directory
    const char* path_env;  // "$" likewise; nullptr: unset
    int result;
    // Compared only when result is -1; the 0 in the successful rows is a filler.
    int error;
};

TEST(DoorSpawn, FindsTheProgramAsGivenThenAlongPath) {
    TempDir dir;
    write_script(dir, "myprog", "exit 3");
    dir.write("plain", "not a program\n");
    // The temporary directory's path is known only at run time, so the table writes "$" for it:
    // "/nowhere:$:/bin" becomes a list of three entries with the directory in the middle.
    auto fill = [&](const char* s) {
        std::string out;
        for (const char* p = s; *p; ++p) {
            if (*p == '$') out += dir.path(); else out.push_back(*p);
        }
        return out;
    };
    const FindCase cases[] = {
        {"full path", "$/myprog", "/nowhere", 3, 0},
        {"along PATH", "myprog", "/nowhere:$:/bin", 3, 0},
        {"empty PATH entry is the current directory", "myprog", "/nowhere:", -1, 2},
        {"directory part: no PATH search", "sub/myprog", "$", -1, 2},
        {"not anywhere", "myprog", "/nowhere:/bin", -1, 2},
        {"no PATH at all", "myprog", nullptr, -1, 2},
        {"missing full path", "$/other", "$", -1, 2},
        {"exists but cannot run", "$/plain", "/bin", -1, 5},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        KernelHarness k;
        std::string path_value = c.path_env ? fill(c.path_env) : "";
        EnvVar path("PATH", c.path_env ? path_value.c_str() : nullptr);
        // door_spawn does not clear shell_spawn_error on entry, so an error from the case before
        // would otherwise still be there.
        shell_spawn_error = 0;
        std::string program = fill(c.program);
        EXPECT_EQ(door_spawn(0, program.c_str(), nullptr, nullptr), c.result);
        if (c.result == -1) {
            EXPECT_EQ(shell_spawn_error, c.error);
        }
    }
}

TEST(DoorSpawn, EmptyPathEntrySearchesTheCurrentDirectory) {
    TempDir dir;
    write_script(dir, "here", "exit 9");
    std::string old = pc_getcwd();
    ASSERT_TRUE(pc_chdir(dir.path()));
    {
        KernelHarness k;
        EnvVar path("PATH", "/nowhere::/bin");
        EXPECT_EQ(door_spawn(0, "here", nullptr, nullptr), 9);
    }
    // The current directory belongs to the whole process; without this, later tests would start
    // out in this test's directory.
    pc_chdir(old);
}

// A fake run: fork "succeeds", the wait takes the given time on the manual clock
// and lets the test look at the console while the program "runs".
struct FakeRun {
    // The lambdas below capture nothing, so what they read and record has to be static. Two
    // FakeRun objects would therefore share these values. The constructor resets the inputs and
    // the fork count, but screen_during and info_during keep the last run's picture until the next
    // wait.
    static inline std::int64_t seconds = 0;
    static inline int exit_code = 0;
    static inline std::vector<std::uint8_t> screen_during;
    static inline ConsoleInfo info_during{};
    static inline std::string chdir_to;
    static inline int forks = 0;

    // As a member it is set up before the constructor body replaces fork and waitpid, and it lasts
    // as long as the FakeRun.
    PcSysOverride guard;
    FakeRun(std::int64_t s, int code) {
        seconds = s;
        exit_code = code;
        forks = 0;
        chdir_to.clear();
        // A positive result is what the parent sees after a fork, so door_spawn goes on to wait
        // although no child exists.
        pc_sys.fork = []() -> pid_t {
            ++forks;
            return 4242;
        };
        // The clock moves here because the wait lies between door_spawn's two pc_seconds readings;
        // the step becomes the time spent. The console is copied at the same point, after it was
        // prepared for the program and before it is restored.
        pc_sys.waitpid = [](pid_t pid, int* status, int) -> pid_t {
            KernelHarness::current->clock.advance_seconds(seconds);
            const std::uint8_t* cells = console_cells();
            screen_during.assign(cells, cells + kConsoleBytes);
            console_get_info(&info_during);
            // This moves the test process itself, which gives door_spawn's final pc_chdir
            // something to undo; a real child could change only its own directory.
            if (!chdir_to.empty()) pc_chdir(chdir_to);
            *status = exit_code << 8;
            return pid;
        };
    }
};

TEST(DoorSpawn, SysopShellTimeIsNotChargedOtherProgramsPayWholeMinutes) {
    struct Case {
        bool shell;
        std::int64_t seconds;
        std::int16_t left_after;
        std::int64_t minute_moved;
    };
    // For 179 seconds outside the shell, 179 / 60 gives 2 whole minutes: the time left goes from
    // 60 to 58 and the minute clock moves 120 seconds. The other 59 seconds are left to the
    // kernel's own count. In the shell, all the seconds are credited and no minute is taken.
    const Case cases[] = {
        {true, 300, 60, 300},
        {true, 59, 60, 59},
        {false, 300, 55, 300},  // charged once: the kernel's minute moves past them
        {false, 179, 58, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.shell ? "shell " : "program ") << c.seconds << " s");
        KernelHarness k;
        FakeRun run(c.seconds, 0);
        std::int64_t minute_before = kernel_next_minute;
        kernel_in_shell = c.shell;
        EXPECT_EQ(door_spawn(0, "/bin/sh", nullptr, nullptr), 0);
        kernel_in_shell = false;
        EXPECT_EQ(FakeRun::forks, 1);
        EXPECT_EQ(door_control.user_time_left, c.left_after);
        EXPECT_EQ(kernel_next_minute - minute_before, c.minute_moved);
    }
}

TEST(DoorSpawn, FiveMinuteShellFromTheKernelLeavesTheTimeAlone) {
    KernelHarness k;
    kernel_services.shell = [](const char* program) { return door_spawn(0, program, nullptr, nullptr); };
    EnvVar comspec("COMSPEC", "/bin/sh");
    door_control.inactivity_timeout = 60000;
    FakeRun run(300, 0);
    door_kernel();
    // The key that makes the kernel call its shell service on the next door_kernel, as the fork
    // count below confirms.
    k.keys.push_back(0x2400);
    door_kernel();
    EXPECT_EQ(FakeRun::forks, 1);
    // Lets the session run on, so that a minute charged late for the shell would still show in the
    // time left.
    k.run_seconds(30);
    EXPECT_EQ(door_control.user_time_left, 60);
    EXPECT_TRUE(k.exits.empty());
}

TEST(DoorSpawn, ComspecNamingNothingStillBringsTheCallerBack) {
    KernelHarness k;
    kernel_services.shell = [](const char* program) { return door_spawn(0, program, nullptr, nullptr); };
    EnvVar comspec("COMSPEC", "/nonexistent/command");
    door_kernel();
    k.keys.push_back(0x2400);
    door_kernel();
    EXPECT_EQ(shell_spawn_error, 2);
    // The second half is expected although nothing ran: a failed start must bring the caller back
    // just as a finished program does.
    EXPECT_EQ(k.sent, "\n\rPlease wait a moment...\n\r\n\r...Thanks for waiting\n\r\n\r");
    EXPECT_EQ(door_control.user_time_left, 60);
    EXPECT_TRUE(k.exits.empty());
}

// Fills the console with a recognisable picture in a caller-like state.
void draw_picture() {
    console_set_window(1, 1, 80, 25);
    console_set_attribute(0x1E);
    console_clear_window();
    for (int row = 1; row <= 25; ++row) {
        console_goto(1, static_cast<std::uint8_t>(row));
        // The number makes each row different, so a row restored to the wrong place does not
        // compare equal.
        console_printf("row %d of the session", row);
    }
    // Window, attribute and cursor are left different from the full window, attribute 7 and home
    // position that door_spawn sets, so a forgotten restore cannot pass unnoticed.
    console_set_window(1, 1, 80, 23);
    console_set_attribute(0x4F);
    console_goto(12, 7);
}

bool same_info(const ConsoleInfo& a, const ConsoleInfo& b) {
    // Comparing the raw bytes brings in a field added to ConsoleInfo later without a change here.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(DoorSpawn, ScreenIsHandedOverAndPutBackExactly) {
    for (std::uint8_t clear : {1, 0}) {
        SCOPED_TRACE(clear ? "clear_local_on_exit" : "home only");
        KernelHarness k;
        door_control.clear_local_on_exit = clear;
        draw_picture();
        const std::uint8_t* cells = console_cells();
        std::vector<std::uint8_t> before(cells, cells + kConsoleBytes);
        ConsoleInfo info_before{};
        console_get_info(&info_before);

        FakeRun run(10, 0);
        door_spawn(0, "/bin/sh", nullptr, nullptr);

        // While the program ran: whole screen, attribute 7, cleared or just homed.
        EXPECT_EQ(FakeRun::info_during.window_top, 1);
        EXPECT_EQ(FakeRun::info_during.window_bottom, 25);
        EXPECT_EQ(FakeRun::info_during.attribute, 7);
        EXPECT_EQ(FakeRun::info_during.cursor_column, 1);
        EXPECT_EQ(FakeRun::info_during.cursor_row, 1);
        if (clear) {
            // A cell is two bytes, character then attribute, so these are the two halves of the
            // top left cell.
            EXPECT_EQ(FakeRun::screen_during[0], ' ');
            EXPECT_EQ(FakeRun::screen_during[1], 7);
        } else {
            EXPECT_EQ(FakeRun::screen_during, before);
        }

        // Reads through the pointer taken before the run, which relies on the console keeping its
        // cells in the same buffer.
        std::vector<std::uint8_t> after(cells, cells + kConsoleBytes);
        EXPECT_EQ(after, before) << "the saved rows were not put back";
        ConsoleInfo info_after{};
        console_get_info(&info_after);
        EXPECT_TRUE(same_info(info_after, info_before)) << "window, attribute or cursor differ";
    }
}

TEST(DoorSpawn, MissingProgramRestoresTheScreenAndTheTimeAsAfterARun) {
    KernelHarness k;
    draw_picture();
    const std::uint8_t* cells = console_cells();
    std::vector<std::uint8_t> before(cells, cells + kConsoleBytes);
    kernel_in_shell = true;
    EXPECT_EQ(door_spawn(0, "/nonexistent/shell", nullptr, nullptr), -1);
    kernel_in_shell = false;
    EXPECT_EQ(shell_spawn_error, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(cells, cells + kConsoleBytes), before);
    EXPECT_EQ(door_control.user_time_left, 60);
}

TEST(DoorSpawn, WorkingDirectoryIsPutBack) {
    KernelHarness k;
    TempDir dir;
    std::string old = pc_getcwd();
    ASSERT_TRUE(pc_chdir(dir.path()));
    // Read back instead of using dir.path(), because the system may report the same directory
    // under another spelling, for example when a symbolic link is on the way.
    std::string expected = pc_getcwd();
    FakeRun run(1, 0);
    // Must follow the construction of run, which clears chdir_to.
    FakeRun::chdir_to = "/";
    door_spawn(0, "/bin/sh", nullptr, nullptr);
    EXPECT_EQ(pc_getcwd(), expected);
    pc_chdir(old);
}

TEST(DoorSpawn, InputTypedMeanwhileIsDiscardedAndTheIdleClockRestarts) {
    KernelHarness k;
    door_kernel();
    // One key already queued and one byte still waiting on the line: door_spawn has to discard
    // both.
    queue_key('x', true);
    k.received = {'y'};
    FakeRun run(400, 0);
    kernel_in_shell = true;
    door_spawn(0, "/bin/sh", nullptr, nullptr);
    kernel_in_shell = false;
    EXPECT_FALSE(event_queue_pending(door_input_queue));
    // door_spawn touches the queue after the run, so the last activity is the moment of return and
    // the 400 seconds away do not count as idling.
    EXPECT_EQ(event_queue_last_activity(door_input_queue), static_cast<std::uint32_t>(pc_seconds()));
    door_kernel();
    EXPECT_TRUE(k.exits.empty()) << "the time in the program counted as caller inactivity";
}

TEST(DoorSpawn, CallersLineIsReleasedForTheProgramAndTakenBack) {
    KernelHarness k;
    // A connected socket pair stands in for the caller's line, giving the port a real handle to
    // close and reopen.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    SerialPort* port = nullptr;
    ASSERT_EQ(serial_create(&port), 0);
    serial_set_method(port, SERIAL_METHOD_HANDED_OVER);
    port->handle = pair[1];
    ASSERT_EQ(serial_open(port), 0);
    door_control.serial_port = port;

    static SerialPort* seen_port;
    static int open_during;
    seen_port = port;
    // Neither 0 nor 1, so the check below also fails if the wait was never reached.
    open_during = -1;
    PcSysOverride guard;
    pc_sys.fork = []() -> pid_t { return 4242; };
    pc_sys.waitpid = [](pid_t pid, int* status, int) -> pid_t {
        open_during = seen_port->is_open;
        *status = 0;
        return pid;
    };
    EXPECT_EQ(door_spawn(0, "/bin/sh", nullptr, nullptr), 0);
    EXPECT_EQ(open_during, 0) << "the line stayed open while the program ran";
    EXPECT_EQ(port->is_open, 1) << "the line was not taken back";

    // Detached first, so door_control does not keep a pointer to a destroyed port.
    door_control.serial_port = nullptr;
    serial_close(port);
    serial_destroy(port);
    close(pair[0]);
    close(pair[1]);
}

TEST(DoorSpawn, ExitCodeComesBackThroughTheFakeWait) {
    KernelHarness k;
    // The fake wait shifts the code into the second byte of the status, where WEXITSTATUS looks
    // for it: 42 becomes 0x2A00.
    FakeRun run(0, 42);
    EXPECT_EQ(door_spawn(0, "/bin/sh", nullptr, nullptr), 42);
}

}  // namespace

// What the log hook heard, and the console's text rows while the notice waited.
std::vector<std::string> g_problems;
// Empty means that no picture has been taken yet; the idle handler relies on this to keep just the
// first one.
std::string g_screen_while_waiting;

// The console's 25 rows as text, one line each.
std::string console_text() {
    const std::uint8_t* cells = console_cells();
    std::string text;
    for (int row = 0; row < 25; ++row) {
        // Doubling the cell index steps over the attributes: row 1, column 2 is cell 82, so its
        // character is at byte 164.
        for (int column = 0; column < 80; ++column) text += static_cast<char>(cells[(row * 80 + column) * 2]);
        text += '\n';
    }
    return text;
}

TEST(SysopShell, AShellThatCannotRunIsShownToTheSysopWithWhatAndWhy) {
    TempDir dir;
    const std::string plain = dir.write("not-a-program", "just text\n");
    // The path has 13 + 80 + 8 = 101 characters and the full notice 142. Everything but the path,
    // with "..." added, takes 44, so the last 30 characters of the path fit into the 74 allowed.
    const std::string long_path = "/nonexistent/" + std::string(80, 'd') + "/command";
    struct Case {
        std::string program;
        std::string said;
    };
    const Case cases[] = {
        {"/nonexistent/command", "Unable to run /nonexistent/command: No such file or directory"},
        {"no-such-shell-here", "Unable to run no-such-shell-here: not found in PATH"},
        {dir.path(), "Unable to run " + dir.path() + ": Is a directory"},
        {plain, "Unable to run " + plain + ": Permission denied"},
        // Cut from the front to one line of a message box.
        {long_path, "Unable to run ..." + long_path.substr(long_path.size() - 30) + ": No such file or directory"},
    };
    // With just the temporary directory in PATH, the result for the bare name does not depend on
    // what the machine has installed.
    EnvVar path("PATH", dir.path().c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        KernelHarness k;
        draw_picture();
        const std::vector<std::uint8_t> before(console_cells(), console_cells() + kConsoleBytes);
        g_problems.clear();
        g_screen_while_waiting.clear();
        log_problem_hook = [](const char* text) { g_problems.push_back(text); };
        // door_sleep idles while the notice is up, which is the one time it can be seen: it is
        // gone again when door_sysop_shell returns.
        k.clock.on_idle([](void*) { if (g_screen_while_waiting.empty()) g_screen_while_waiting = console_text(); },
                        nullptr);
        // The check against this value asks for 3000 / 1000 - 1 = 2 seconds, one less than the
        // notice lasts, as pc_seconds readings are whole seconds.
        const std::int64_t minute_before = kernel_next_minute;
        kernel_in_shell = true;
        EXPECT_EQ(door_sysop_shell(c.program.c_str()), -1);
        kernel_in_shell = false;
        k.clock.on_idle(nullptr, nullptr);
        // The hook is global and would go on filling g_problems during later tests.
        log_problem_hook = nullptr;

        // Tests the table, not the shell: a very long temporary path would make the expected text
        // exceed one line, and the real notice would then be cut.
        ASSERT_LE(c.said.size(), 74u);
        EXPECT_EQ(g_problems, std::vector<std::string>{c.said});
        EXPECT_NE(g_screen_while_waiting.find(c.said), std::string::npos) << g_screen_while_waiting;
        EXPECT_EQ(std::vector<std::uint8_t>(console_cells(), console_cells() + kConsoleBytes), before)
            << "the notice was not taken away";
        // The sysop's reading time is not charged to the caller.
        EXPECT_GE(kernel_next_minute - minute_before, static_cast<std::int64_t>(kShellFailureNoticeMs / 1000) - 1);
        EXPECT_EQ(door_control.user_time_left, 60);
    }
}

TEST(SysopShell, AShellThatRunsSaysNothing) {
    KernelHarness k;
    g_problems.clear();
    log_problem_hook = [](const char* text) { g_problems.push_back(text); };
    FakeRun run(1, 3);
    // Any result other than -1 is returned at once, before a notice is built or logged, so a
    // nonzero exit code is not taken for a failed start.
    EXPECT_EQ(door_sysop_shell("/bin/sh"), 3);
    log_problem_hook = nullptr;
    EXPECT_TRUE(g_problems.empty());
}
