// File reads, votaria-admin runs and the fast clock for end-to-end tests.
#include "tests/e2e/e2e_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

// Runs the admin program in a forked child with its output sent to two files beside the directory,
// and can wait for it and gather exit status and text into one result. The clock helpers build on
// each other, the fast clock adding its rate to the preload environment. A file that cannot be
// opened reads as an empty string.
std::string e2e_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pass an absolute dir: the child opens the output files after its chdir. The caller must reap the
// returned pid.
pid_t e2e_start_admin(const std::string& dir, std::vector<std::string> args, rlim_t file_size_limit) {
    const std::string out = dir + "/../admin.out", err = dir + "/../admin.err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        // A run a test kills on purpose leaves no core file behind.
        const struct rlimit no_core {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // Set after the fork, so the limit binds the child and survives execv while the test
        // process keeps its own.
        if (file_size_limit != RLIM_INFINITY) {
            const struct rlimit size {file_size_limit, file_size_limit};
            setrlimit(RLIMIT_FSIZE, &size);
        }
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(VOTARIA_ADMIN_PROGRAM)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(VOTARIA_ADMIN_PROGRAM, argv.data());
        _exit(127);
    }
    return pid;
}

E2eRun e2e_run_admin(const std::string& dir, std::vector<std::string> args) {
    const pid_t pid = e2e_start_admin(dir, std::move(args));
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    E2eRun run;
    run.out = e2e_read_file(dir + "/../admin.out");
    run.err = e2e_read_file(dir + "/../admin.err");
    // -1 stands for a timeout or death by signal; 127 also means chdir or execv failed.
    run.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Returns silently on timeout too, so the caller must check the screen itself.
void e2e_keep_typing_until(CallerTerminal& t, std::string_view text, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end && t.screen().find(text) == std::string::npos) {
        t.send("x");
        t.pump(std::chrono::milliseconds(200));
    }
}

std::string e2e_faketime_library() { return VOTARIA_FAKETIME; }

std::vector<std::string> e2e_faketime_env() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Existing options stay in front: "a=1" becomes "a=1:verify_asan_link_order=0". Without that
    // setting ASan objects to a library preloaded ahead of its runtime.
    const std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    return {"LD_PRELOAD=" + e2e_faketime_library(), "ASAN_OPTIONS=" + options + "verify_asan_link_order=0"};
}

std::vector<std::string> e2e_fast_clock_env() {
    std::vector<std::string> env = e2e_faketime_env();
    // Offset zero starts at the present time; a speed-up of 10 gives "+0 x10".
    env.push_back("FAKETIME=+0 x" + std::to_string(kE2eClockSpeedUp));
    return env;
}
