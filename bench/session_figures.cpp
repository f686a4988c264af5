// Whole-process measurements of the door, each beside its baseline, printed
// one line per figure ("name<TAB>value<TAB>baseline<TAB>goal"). bench/run
// turns the lines into a table. These are measurements, not tests.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/caller_terminal.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Set by main before a measurement runs. The door directories are made below it, and main removes
// the whole tree at the end.
std::string g_root;

// Tabs separate the four columns, so none of the texts may hold a tab or a line break.
void figure(const char* name, const std::string& value, const std::string& baseline, const char* goal) {
    std::printf("%s\t%s\t%s\t%s\n", name, value.c_str(), baseline.c_str(), goal);
    // Flushed so that a line comes out as soon as its measurement ends, even when standard output
    // is a pipe.
    std::fflush(stdout);
}

std::string fmt(double v, const char* unit) {
    char buf[64];
    // Three significant digits, not three decimals: 12.345 with "ms" gives "12.3 ms", 0.01234
    // gives "0.0123 ms".
    std::snprintf(buf, sizeof buf, "%.3g %s", v, unit);
    return buf;
}

std::string fresh_door_dir(const std::string& name) {
    std::string dir = g_root + "/" + name;
    // Whatever stood under this name goes first, so no questions or votes carry over into the
    // measurement.
    fs::remove_all(dir);
    return e2e_make_door_dir(dir);
}

// CPU seconds a process has used so far, to the nanosecond (schedstat), or
// from the tick counts of stat where schedstat is missing.
double cpu_seconds(pid_t pid) {
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    // The first number in schedstat is the time spent on the CPU in nanoseconds; the rest of the
    // line is not needed.
    if (sched >> ns) return ns / 1e9;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name in stat stands in parentheses and may itself hold spaces or parentheses, so
    // only the last ')' is a sure place to start counting from.
    std::size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    // Skipping the parenthesis and the space after it makes fields[0] the process state, which is
    // the third field of stat.
    for (char c : stat.substr(close_paren + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < 13) return 0;
    // These are fields 14 and 15 of stat, the user and system time in clock ticks. With 100 ticks
    // a second, 3 and 2 ticks give 0.05 s.
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Context switches of a process so far (voluntary and not): each is one wake-up.
long context_switches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long total = 0;
    while (std::getline(in, line)) {
        // rfind from position 0 can match only at the start of the line, so this is a prefix test,
        // and the "voluntary" inside "nonvoluntary" is not taken for the other counter.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::atol(line.c_str() + line.find(':') + 1);
    }
    return total;
}

// Peak resident memory of a running process in KiB.
long peak_rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // VmHWM is the high-water mark of resident memory, so one reading late in a session covers
        // all of it. The 6 is the length of "VmHWM:", and atol skips the blanks after it.
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    // Reached when the process is gone or its status has no such line.
    return -1;
}

std::string write_drop(const std::string& door_dir, int node, const std::string& name) {
    // The drop file goes into a node directory beside the door directory: "idle" and node 1 give
    // "idle/../node1". Sessions that run at the same time therefore need different node numbers.
    return e2e_write_door_sys(door_dir + "/../node" + std::to_string(node), name, node);
}

// Idle CPU at the main menu of a remote session whose sysop's screen (a pty)
// shows the status line.
void idle_cpu() {
    std::string dir = fresh_door_dir("idle");
    std::string drop = write_drop(dir, 1, "Idle Caller");
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    int local_master = -1, local_slave = -1;
    winsize ws{25, 80, 0, 0};
    // The size is given at creation, so the screen has 25 rows and 80 columns before the door
    // starts.
    openpty(&local_master, &local_slave, nullptr, nullptr, &ws);
    pid_t pid = fork();
    if (pid == 0) {
        // A new session cuts the child off from the terminal the bench was started in.
        setsid();
        dup2(local_slave, 0);
        dup2(local_slave, 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm", 1);
        // The socket was made without a close-on-exec flag, so it stays open across exec under the
        // same number, and the door gets that number as text.
        std::string handle = std::to_string(pair[1]);
        std::string program = e2e_program();
        execl(program.c_str(), program.c_str(), "-D", drop.c_str(), "-N", "1", "-HANDLE", handle.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The child has its own copies; with these closed, only the door holds its ends of the two
    // lines.
    close(pair[1]);
    close(local_slave);
    // Drain both screens in the background so neither side ever blocks.
    bool stop = false;
    std::string caller;
    std::thread drain([&] {
        char buf[4096];
        while (!stop) {
            pollfd p[2] = {{pair[0], POLLIN, 0}, {local_master, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            if (p[0].revents & POLLIN) {
                ssize_t n = read(pair[0], buf, sizeof buf);
                if (n > 0) caller.append(buf, static_cast<std::size_t>(n));
            }
            if (p[1].revents & POLLIN) (void)!read(local_master, buf, sizeof buf);
        }
    });
    // Time for the welcome screen; the space then leads on to the menu, and the second wait lets
    // that be drawn before the readings start.
    std::this_thread::sleep_for(1500ms);
    (void)!write(pair[0], " ", 1);
    std::this_thread::sleep_for(1500ms);
    // The counters run from the start of the process, so a first reading is subtracted from a
    // second one to leave start-up out.
    double before = cpu_seconds(pid);
    long switches_before = context_switches(pid);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(10s);
    double used = cpu_seconds(pid) - before;
    long wakeups = context_switches(pid) - switches_before;
    // A sleep may last longer than asked, so the figures are divided by the time that really
    // passed and not by 10.
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    (void)!write(pair[0], "Q", 1);
    std::this_thread::sleep_for(500ms);
    stop = true;
    // The thread reads both descriptors, so it must have ended before they are closed below.
    drain.join();
    // For a door that has not ended on "Q". One that has ended stays a zombie until waitpid, so
    // its number cannot belong to another process yet.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(pair[0]);
    close(local_master);
    // 0.005 s of CPU in 10 s gives 0.5 ms/s.
    figure("Idle CPU at the main menu (ms CPU per s)", fmt(used * 1000.0 / secs, "ms/s"), "0 ms/s (sleeping process)",
           "<= 1 ms/s");
    figure("Wake-ups at the main menu (per s)", fmt(static_cast<double>(wakeups) / secs, "/s"), "", "<= 1 /s");
}

// Median and 99th percentile of a sample, in microseconds.
std::pair<double, double> median_p99(std::vector<double> v) {
    // v is a copy, so the caller's samples keep their order. It must not be empty: v.size() - 1
    // would wrap and the indexing would read past the end.
    std::sort(v.begin(), v.end());
    // 5000 samples give the indices 2500 and 4950.
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

// Round trips of one byte and its echo on a socket.
std::vector<double> echo_rounds(int fd, int rounds, const char* key_a, const char* key_b, std::size_t echo_a,
                                std::size_t echo_b) {
    std::vector<double> samples;
    char buf[256];
    for (int i = 0; i < rounds; ++i) {
        // Even rounds send key_a and odd ones key_b, each with its own echo length. Typing "a" and
        // then "\b" erases the letter again, so the entry line does not grow over thousands of
        // rounds.
        const char* key = i % 2 == 0 ? key_a : key_b;
        std::size_t want = i % 2 == 0 ? echo_a : echo_b;
        auto t0 = Clock::now();
        (void)!write(fd, key, 1);
        std::size_t got = 0;
        // An echo may arrive in pieces, so the clock runs until its last byte is in.
        while (got < want) {
            pollfd p{fd, POLLIN, 0};
            // After 2 s without an answer the samples so far are returned; echo_latency notices
            // the shortfall by their count.
            if (poll(&p, 1, 2000) != 1) return samples;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return samples;
            got += static_cast<std::size_t>(n);
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return samples;
}

// Starts a program with its line on one end of a socketpair; returns the other end.
// Its arguments are made before the fork, so the child does no more than a
// BBS's would (descriptors, directory, exec) and start-up measures the door.
int spawn_on_socket(const std::vector<std::string>& args, const std::string& dir, pid_t& pid,
                    Clock::time_point* forked_at = nullptr) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    std::vector<std::string> a = args;
    // The descriptor's number is known only after socketpair, so callers pass a marker. Only an
    // argument that is exactly "{fd}" is replaced.
    for (std::string& s : a) {
        if (s == "{fd}") s = std::to_string(pair[1]);
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of a, so a must not change from here until the exec.
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The flag closes this descriptor at exec, but copies made by dup2 do not inherit it, so 0 to
    // 2 stay open in the program.
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (forked_at != nullptr) *forked_at = Clock::now();
    pid = fork();
    if (pid == 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(devnull);
    // With this copy closed, a read on the other end returns 0 once the program has ended, instead
    // of waiting for ever.
    close(pair[1]);
    // The caller owns both results: it has to close the descriptor and wait for the process.
    return pair[0];
}

// Reads a socket until text has arrived or the time-out passes.
bool read_until(int fd, const std::string& text, std::string& got, std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    char buf[65536];
    // Only the newly arrived bytes (and a text's length before them) are searched,
    // so the reader keeps up with the door and measures it, not itself.
    std::size_t searched = 0;
    // got is not cleared here, and text already in it counts as arrived. Callers clear it before
    // they wait for something that may have been shown before.
    while (got.find(text, searched) == std::string::npos) {
        // With a text of 17 characters and 100 bytes received, the next search starts at 84. The
        // last 16 bytes are looked at again, so a text split between two reads is still found.
        searched = got.size() >= text.size() ? got.size() - text.size() + 1 : 0;
        // Worked out anew in each turn, so the time-out bounds the whole wait and not each single
        // read.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) != 1) return false;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void echo_latency() {
    std::string dir = fresh_door_dir("echo");
    std::string drop = write_drop(dir, 1, "Echo Caller");
    pid_t pid;
    int fd = spawn_on_socket({e2e_program(), "-D", drop, "-N", "1", "-HANDLE", "{fd}"}, dir, pid);
    std::string got;
    read_until(fd, "Welcomes you to", got, 10s);
    (void)!write(fd, " ", 1);
    std::this_thread::sleep_for(500ms);
    got.clear();
    (void)!write(fd, "E", 1);
    read_until(fd, "Enter summary for this topic", got, 10s);
    std::this_thread::sleep_for(300ms);
    char drain[65536];
    // Bytes of the prompt still on their way would be counted as the echo of the first keys. The
    // loop ends after 100 ms of silence.
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) != 1 || read(fd, drain, sizeof drain) <= 0) break;
    }
    pid_t base_pid;
    std::string baseline = (fs::path(e2e_program()).parent_path() / "bench" / "echo_baseline").string();
    int bfd = spawn_on_socket({baseline, "{fd}"}, dir, base_pid);
    // A letter echoes one byte, a backspace "\b \b". The door and the baseline
    // take turns in blocks of 100 keys, so a busy spell of the machine falls on both.
    std::vector<double> door, base;
    // Fifty blocks: one echo takes tens of microseconds, so fewer would sample
    // only a fraction of a second of a machine whose load changes by the second.
    constexpr int kBlocks = 50;
    for (int block = 0; block < kBlocks; ++block) {
        // 100 is even, so a block ends with a backspace and leaves the entry empty for the next
        // one.
        std::vector<double> d = echo_rounds(fd, 100, "a", "\b", 1, 3);
        // The baseline sends each byte back unchanged, so both keys echo one byte here.
        std::vector<double> b = echo_rounds(bfd, 100, "a", "b", 1, 1);
        door.insert(door.end(), d.begin(), d.end());
        base.insert(base.end(), b.begin(), b.end());
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fd);
    kill(base_pid, SIGKILL);
    waitpid(base_pid, nullptr, 0);
    close(bfd);
    const char* goal = "median <= 1.2 x, p99 <= 3 x baseline";
    // A missing echo leaves fewer than 50 x 100 = 5000 samples on one side, and then no ratio is
    // worked out.
    if (door.size() < kBlocks * 100 || base.size() < kBlocks * 100) {
        figure("Key echo latency (median / p99)", "incomplete", "", goal);
        return;
    }
    auto [dm, dp] = median_p99(door);
    auto [bm, bp] = median_p99(base);
    char v[96], b[96];
    // A door median of 24 us against a baseline of 20 us is shown as 1.2 x.
    std::snprintf(v, sizeof v, "%.0f / %.0f us (%.2g / %.2g x)", dm, dp, dm / bm, dp / bp);
    std::snprintf(b, sizeof b, "%.0f / %.0f us", bm, bp);
    figure("Key echo latency (median / p99)", v, b, goal);
}

void screen_file_throughput() {
    std::string dir = fresh_door_dir("screen");
    std::string drop = write_drop(dir, 1, "Reading Caller");
    // A 1 MiB help file of coloured lines, marked at its end.
    std::string help;
    for (int i = 0; help.size() < (1u << 20) - 64; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "\x1b[1;3%dmLine %06d of the long help file: \x1b[0;37mvoting explained\r\n",
                      i % 8, i);
        help += line;
    }
    help += "END-OF-HELP-MARKER\r\n";
    {
        std::ofstream out(dir + "/vota.hlp", std::ios::binary);
        out << help;
    }
    // The median of five showings in one session, and of five cats, so one
    // slow scheduling of either side does not decide the figure.
    constexpr int kRounds = 5;
    pid_t pid;
    int fd = spawn_on_socket({e2e_program(), "-D", drop, "-N", "1", "-HANDLE", "{fd}"}, dir, pid);
    std::string got;
    read_until(fd, "Welcomes you to", got, 10s);
    (void)!write(fd, " ", 1);
    read_until(fd, "Make your choice", got, 10s);
    std::this_thread::sleep_for(300ms);
    std::vector<double> door_ms;
    bool done = true;
    for (int round = 0; round < kRounds && done; ++round) {
        // The end marker of the showing before must be gone, or the new one would seem to be
        // complete at once.
        got.clear();
        auto t0 = Clock::now();
        (void)!write(fd, "H", 1);
        // Page pausing is answered once with "=" (non-stop), as a caller would.
        done = false;
        while (!done) {
            if (!read_until(fd, "Continue? [Y/n/=]", got, 200ms)) {
                done = got.find("END-OF-HELP-MARKER") != std::string::npos;
                if (!done && Clock::now() - t0 > 60s) break;
                continue;
            }
            (void)!write(fd, "=", 1);
            got.clear();
            // After "=" there are no more pauses to answer, so a single wait covers the rest of
            // the file.
            done = read_until(fd, "END-OF-HELP-MARKER", got, 60s);
        }
        door_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // Any key after the help goes back to the menu.
        (void)!write(fd, " ", 1);
        // Cleared so that the wait below is for the menu drawn after the help.
        got.clear();
        read_until(fd, "Make your choice", got, 10s);
        std::this_thread::sleep_for(300ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fd);

    // cat over the same kind of line.
    std::string path = dir + "/vota.hlp";
    std::vector<double> cat_ms;
    for (int round = 0; round < kRounds; ++round) {
        int pair[2];
        // cat writes to the same kind of socket as the door, so both sides pay the same price for
        // the transport.
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        auto c0 = Clock::now();
        pid_t cat_pid = fork();
        if (cat_pid == 0) {
            dup2(pair[1], 1);
            execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pair[1]);
        std::string cat_got;
        read_until(pair[0], "END-OF-HELP-MARKER", cat_got, 60s);
        cat_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c0).count());
        waitpid(cat_pid, nullptr, 0);
        close(pair[0]);
    }
    std::sort(door_ms.begin(), door_ms.end());
    std::sort(cat_ms.begin(), cat_ms.end());
    // There is at least one time, since a showing that fails is also recorded before the loop
    // ends.
    const double door_median = door_ms[door_ms.size() / 2];
    const double cat_median = cat_ms[cat_ms.size() / 2];
    char v[96];
    std::snprintf(v, sizeof v, "%.3g ms (%.2g x cat)", door_median, door_median / cat_median);
    // A failed showing ends the loop, so done tells at this point whether all of them were
    // complete.
    figure("Screen file 1 MiB to the caller (median of 5)", done ? v : "incomplete", fmt(cat_median, "ms (cat)"),
           "<= 1.15 x cat");
}

// Milliseconds from the fork of a program to the first byte it writes to its standard output.
bool one_byte_ms(const std::string& program, double* ms) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    auto b0 = Clock::now();
    pid_t bp = fork();
    if (bp == 0) {
        dup2(pipefd[1], 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Were this end left open, the read below would block for ever if the program could not be
    // started; now it gets the end of the file and the function returns false.
    close(pipefd[1]);
    char b;
    const bool got = read(pipefd[0], &b, 1) == 1;
    // Taken before waitpid, so the time the program needs to end does not count.
    if (got) *ms = std::chrono::duration<double, std::milli>(Clock::now() - b0).count();
    waitpid(bp, nullptr, 0);
    close(pipefd[0]);
    return got;
}

void start_up() {
    std::string dir = fresh_door_dir("start");
    std::string drop = write_drop(dir, 1, "Early Caller");
    std::vector<double> door, base, runtime;
    const fs::path bench_dir = fs::path(e2e_program()).parent_path() / "bench";
    const std::string one = (bench_dir / "one_byte").string();
    const std::string one_runtime = (bench_dir / "one_byte_runtime").string();
    // Each round starts the door and both small programs in turn, so a busy spell of the machine
    // falls on all three.
    for (int i = 0; i < 20; ++i) {
        pid_t pid;
        // Both clocks start at the fork, as the one-byte program's does.
        Clock::time_point t0;
        int fd = spawn_on_socket({e2e_program(), "-D", drop, "-N", "1", "-HANDLE", "{fd}"}, dir, pid, &t0);
        char b;
        pollfd p{fd, POLLIN, 0};
        // A round with no byte within 10 s adds no sample; the medians use the rounds that worked.
        if (poll(&p, 1, 10000) == 1 && read(fd, &b, 1) == 1)
            door.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(fd);

        double ms = 0;
        if (one_byte_ms(one, &ms)) base.push_back(ms);
        if (one_byte_ms(one_runtime, &ms)) runtime.push_back(ms);
    }
    if (door.empty() || base.empty()) {
        figure("Start-up to the first byte (median of 20)", "incomplete", "", "<= 1.5 x one-byte program");
        return;
    }
    std::sort(door.begin(), door.end());
    std::sort(base.begin(), base.end());
    const double door_median = door[door.size() / 2];
    const double base_median = base[base.size() / 2];
    char v[96];
    std::snprintf(v, sizeof v, "%.3g ms (%.2g x)", door_median, door_median / base_median);
    figure("Start-up to the first byte (median of 20)", v, fmt(base_median, "ms (one-byte program)"),
           "<= 1.5 x one-byte program");
    // This program's samples are optional: without them the line is left out, and the door's own
    // figure still stands.
    if (!runtime.empty()) {
        std::sort(runtime.begin(), runtime.end());
        const double runtime_median = runtime[runtime.size() / 2];
        std::snprintf(v, sizeof v, "%.3g ms (%.2g x)", runtime_median, runtime_median / base_median);
        figure("Start-up of the one-byte program with the door's C++ runtime (median of 20)", v,
               fmt(base_median, "ms (one-byte program)"), "none: the floor under the door");
    }
}

void peak_memory() {
    std::string dir = fresh_door_dir("memory");
    std::string drop = write_drop(dir, 1, "Memory Caller");
    CallerTerminal t;
    DoorLaunch launch{e2e_program(), dir, {"-D", drop, "-N", "1"}};
    t.start(launch);
    t.wait_for("Welcomes you to");
    t.send(" ");
    t.pump(300ms);
    t.send("E");
    t.wait_for("Enter summary");
    t.send("Memory\rHow much?\rY");
    t.wait_for("Enter response #1");
    // The second return is an empty response, which ends the list of responses.
    t.send("little\r\r");
    t.wait_for("Is this acceptable");
    t.send("Y");
    t.pump(300ms);
    t.send("V");
    t.wait_for("Select the topic");
    t.send("1\r");
    t.wait_for("Select Your choice");
    t.send("1\r");
    t.wait_for("Press any key");
    t.send(" ");
    t.pump(300ms);
    t.send("H");
    t.pump(500ms);
    t.send(" ");
    t.pump(300ms);
    // Read while the door is still running, because a process that has ended no longer shows
    // VmHWM.
    long kib = peak_rss_kib(t.pid());
    t.send("Q");
    t.wait_exit();
    figure("Peak memory of a whole session", fmt(static_cast<double>(kib) / 1024.0, "MiB"), "", "<= 8 MiB");
}

void contention() {
    std::string dir = fresh_door_dir("contention");
    {
        CallerTerminal t;
        DoorLaunch launch{e2e_program(), dir, {"-D", write_drop(dir, 1, "Asker"), "-N", "1"}};
        t.start(launch);
        t.wait_for("Welcomes you to");
        t.send(" ");
        t.pump(300ms);
        t.send("E");
        t.wait_for("Enter summary");
        t.send("Contention\rWho wins?\rN");
        t.wait_for("Enter response #1");
        t.send("us\r");
        t.wait_for("Enter response #2");
        t.send("them\r\r");
        t.wait_for("Is this acceptable");
        t.send("Y");
        t.pump(300ms);
        t.send("Q");
        // The asker has left before the voters start, so all of them find the question on file.
        t.wait_exit();
    }
    constexpr int kNodes = 32;
    std::vector<std::thread> nodes;
    // int and not bool, because vector<bool> packs its elements into shared words and threads
    // setting neighbours would race. Each thread writes only its own index, so no lock is needed.
    std::vector<int> ok(kNodes, 0);
    std::vector<double> vote_times(kNodes, 0);
    for (int i = 0; i < kNodes; ++i) {
        // i is captured by value, since the loop changes it while the threads run; the rest is
        // captured by reference and outlives them because of the joins below.
        nodes.emplace_back([&, i] {
            CallerTerminal t;
            DoorLaunch launch{e2e_program(), dir,
                              {"-D", write_drop(dir, i + 2, "Voter " + std::to_string(i)), "-N", std::to_string(i + 2)}};
            t.start(launch);
            // Leaving early keeps ok[i] at 0, so this node is not counted among the finished ones.
            if (!t.wait_for("Welcomes you to", 30s)) return;
            t.send(" ");
            t.pump(300ms);
            t.send("V");
            if (!t.wait_for("Select the topic", 30s)) return;
            t.send("1\r");
            if (!t.wait_for("Select Your choice", 30s)) return;
            auto t0 = Clock::now();
            // Even nodes choose 1 and odd ones 2, 16 votes each, so both responses of the one
            // question are updated at the same time.
            t.send(std::to_string(i % 2 + 1) + "\r");
            if (!t.wait_for("Press any key", 30s)) return;
            vote_times[i] = std::chrono::duration<double>(Clock::now() - t0).count();
            t.send(" ");
            t.pump(200ms);
            t.send("Q");
            ok[i] = t.wait_exit(30s) == 0;
        });
    }
    // All voters must have left before the file, ok and vote_times are read.
    for (auto& n : nodes) n.join();
    std::ifstream in(dir + "/question.dat", std::ios::binary);
    std::string rec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two bytes, the low one first: 32 and 0 give 32. The casts to uint8_t keep a byte above 127
    // from becoming negative, and -1 marks a file that is too short.
    int total = rec.size() >= 5209 ? static_cast<std::int16_t>(static_cast<std::uint8_t>(rec[5201]) |
                                                                (static_cast<std::uint8_t>(rec[5202]) << 8))
                                   : -1;
    int finished = static_cast<int>(std::count(ok.begin(), ok.end(), 1));
    double slowest = *std::max_element(vote_times.begin(), vote_times.end());
    char v[128];
    // 32 finished sessions and a count of 32 give "0 lost of 32". The rate goes by the slowest
    // vote: 0.5 s gives 32 / 0.5 = 64 votes/s, and the test avoids a division by zero.
    std::snprintf(v, sizeof v, "%d lost of %d; %.0f votes/s", finished - total, finished,
                  slowest > 0 ? kNodes / slowest : 0.0);
    figure("Votes under contention (32 nodes, one question)", v, "", "0 lost");
}

}  // namespace

int main(int argc, char** argv) {
    // Without this, writing to a door that has already ended would kill the whole bench; now the
    // write just fails.
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/votaria-bench-XXXXXX";
    // mkdtemp writes the name it made over the X's, so pattern has to be an array of its own and
    // not a pointer to a literal.
    g_root = mkdtemp(pattern);
    std::string only = argc > 1 ? argv[1] : "";
    struct Entry { const char* name; void (*run)(); } entries[] = {
        {"idle", idle_cpu}, {"echo", echo_latency}, {"screen", screen_file_throughput},
        {"start", start_up}, {"memory", peak_memory}, {"contention", contention},
    };
    // One after the other, so that no measurement loads the machine for another. Without an
    // argument all of them run.
    for (const Entry& e : entries) {
        if (only.empty() || only == e.name) e.run();
    }
    fs::remove_all(g_root);
    return 0;
}
