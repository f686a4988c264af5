// The fuzzers' fixtures (see fuzz_support.h). Test code: it may call the system directly.
#include "tests/fuzz/fuzz_support.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "booth/booth.h"
#include "door/kernel/kernel.h"
#include "door/local/console.h"
#include "door/pc/pc_files.h"
#include "tests/support/pc_tables.h"
#include "door/ground/door_control.h"
#include "door/session/door_exit.h"
#include "door/session/drop_file.h"
#include "door/session/exitinfo.h"
#include "door/session/startup.h"
#include "door/term/input.h"
#include "door/term/term_services.h"
#include "tests/support/manual_clock.h"

namespace {

// Builds a fake caller session around each fuzz input, along with the directory and system-call
// guards it runs in. Constructing a FuzzSession installs the guards, empties the directory, then
// resets the counters, the clock and the door and booth state. From then on the manual clock's
// idle hook calls feed_keys, which moves keys into the door's input queue, while output ends in
// stubs that only count bytes. This state is file-level, so only one session may be alive at a
// time; the directory and the replaced pc_sys entries outlast it.
std::string g_dir;
std::size_t g_sent = 0;
std::string g_keys;          // the fuzzer's keys not queued yet
std::uint64_t g_feeds = 0;   // keys fed after the fuzzer's ran out
std::unique_ptr<ManualClock> g_clock;

// Keys fed once the input is used up; between them they end every prompt.
constexpr char kFeed[] = {'\r', 'N', 'Q', 'X', '\x1b', '\r', '0', '\r'};
// Feeds after which a dialogue counts as hung.
constexpr std::uint64_t kHungFeeds = 20000;

void remove_dir() {
    if (g_dir.empty()) return;
    // The error_code form keeps a failed removal from throwing: this runs as an atexit handler,
    // where an escaping exception would terminate the process.
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

// True when path (made absolute against the working directory) lies inside fuzz_dir().
bool inside(const char* path) {
    if (path == nullptr) return false;
    std::error_code ec;
    // Folds "." and ".." by text alone, so a file that does not exist yet can be checked; "../x"
    // from the directory becomes its sibling x and is refused.
    std::filesystem::path p = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return false;
    std::string s = p.string();
    // The added slash keeps a sibling whose name merely starts with the directory's name from
    // matching; rfind at position 0 tests the prefix only.
    return s == g_dir || s.rfind(g_dir + "/", 0) == 0;
}

int guarded_open(const char* path, int flags, mode_t mode) {
    // O_CREAT and O_TRUNC count even without a write mode, since they change the disk too. Plain
    // reads pass for any path.
    bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
    if (writes && !inside(path)) {
        errno = EACCES;
        return -1;
    }
    // Goes through pc_sys_real because pc_sys.open now points at this function and would recurse.
    return pc_sys_real.open(path, flags, mode);
}
int guarded_rename(const char* from, const char* to) {
    // Both ends are checked, or a rename could carry a file out of the directory or pull an
    // outside one in.
    if (!inside(from) || !inside(to)) {
        errno = EACCES;
        return -1;
    }
    return pc_sys_real.rename(from, to);
}
int guarded_unlink(const char* path) {
    if (!inside(path)) {
        errno = EACCES;
        return -1;
    }
    return pc_sys_real.unlink(path);
}
char* no_environment(const char*) { return nullptr; }
// Durability is not what is fuzzed; a real flush per input would slow the run a hundredfold.
int no_sync(int) { return 0; }
int no_terminal(int) { return 0; }
pid_t no_fork() {
    errno = EPERM;
    return -1;
}
int no_kill(pid_t, int) {
    errno = EPERM;
    return -1;
}

void no_service() {}
void drop_block(const std::uint8_t*, std::uint16_t length) { g_sent += length; }
void drop_byte(std::uint8_t) { ++g_sent; }
bool nothing_pending() { return false; }

// Moves the fuzzer's keys into the queue as room allows, then the feed.
void feed_keys(void*) {
    // Feeds only into an empty queue, so typed keys are used up before more arrive.
    if (door_input_queue == nullptr || event_queue_pending(door_input_queue)) return;
    if (!g_keys.empty()) {
        std::size_t n = 0;
        while (n < g_keys.size() && n < 64) {
            InputEvent event{0, 1, static_cast<std::uint8_t>(g_keys[n])};
            if (event_queue_put(door_input_queue, &event) != kQueueOk) break;
            ++n;
        }
        // Drops only the keys the queue accepted; 100 waiting keys go in as 64, then 36 at a later
        // idle step.
        g_keys.erase(0, n);
        return;
    }
    // Counts over the whole session, not per prompt, and starts only when the fuzzer's own keys
    // are gone.
    if (++g_feeds > kHungFeeds) {
        std::fprintf(stderr, "fuzz: a dialogue still waits after %llu fed keys\n",
                     static_cast<unsigned long long>(kHungFeeds));
        __builtin_trap();
    }
    // g_feeds was already raised, so the first feed is kFeed[1], 'N'; kFeed[0] comes with the
    // eighth.
    InputEvent event{0, 1, static_cast<std::uint8_t>(kFeed[g_feeds % sizeof kFeed])};
    event_queue_put(door_input_queue, &event);
}

void fill(char* field, std::size_t size, std::string_view text) {
    // Zeroing first and copying at most size - 1 bytes guarantees a terminator: eight characters
    // into an eight-byte field keep seven.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

constexpr const char* kColourWords[12] = {"BLACK", "BLUE",  "GREEN", "CYAN",  "RED",    "MAGENTA",
                                          "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};

}  // namespace

const std::string& fuzz_dir() {
    if (g_dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "votaria-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
        // Resolves symbolic links in the temporary path. The working directory is reported in
        // resolved form, so without this inside() could refuse relative names that do belong here.
        g_dir = std::filesystem::canonical(pattern).string();
        std::atexit(remove_dir);
    }
    return g_dir;
}

void fuzz_clean_dir() {
    const std::string& dir = fuzz_dir();
    // Relative names resolve against the working directory, so it is set again for each input in
    // case the last one moved it.
    if (chdir(dir.c_str()) != 0) __builtin_trap();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(entry.path(), ec);
}

std::string fuzz_write(std::string_view name, std::string_view bytes) {
    std::string path = fuzz_dir() + "/" + std::string(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) __builtin_trap();
    // An empty input still leaves an empty file, because fopen has already created or truncated
    // it.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

std::string fuzz_read(std::string_view name) {
    std::string out;
    std::string path = fuzz_dir() + "/" + std::string(name);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

void fuzz_guard_files() {
    // Must come first: with g_dir still empty, inside() would compare against "/" and accept every
    // absolute path.
    fuzz_dir();
    pc_sys.open = guarded_open;
    pc_sys.rename = guarded_rename;
    pc_sys.unlink = guarded_unlink;
    pc_sys.getenv = no_environment;
    pc_sys.isatty = no_terminal;
    pc_sys.fork = no_fork;
    pc_sys.kill = no_kill;
    pc_sys.fsync = no_sync;
}

std::vector<std::string_view> fuzz_split(const std::uint8_t* data, std::size_t size, std::size_t max_parts) {
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kCut = "\n====\n";
    // Keeps room for the remainder, so with max_parts 2 only the first separator cuts and later
    // ones stay in the second part.
    while (parts.size() + 1 < max_parts) {
        std::size_t at = rest.find(kCut);
        if (at == std::string_view::npos) break;
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + kCut.size());
    }
    // The remainder is added even when empty, and padding follows, so callers can index every part
    // up to max_parts - 1. The views point into data and must not outlive it.
    parts.push_back(rest);
    while (parts.size() < max_parts) parts.emplace_back();
    return parts;
}

FuzzSession::FuzzSession() {
    fuzz_guard_files();
    fuzz_clean_dir();
    g_sent = 0;
    g_keys.clear();
    g_feeds = 0;
    g_clock = std::make_unique<ManualClock>();
    g_clock->on_idle(feed_keys, nullptr);

    // Wipes the whole structure, so every door_control setting below has to stay after it.
    std::memset(&door_control, 0, sizeof door_control);
    startup_reset_state();
    exit_in_progress = 0;
    exiting_from_handler = 0;
    start_up.session_started = 1;
    term_services.start_session = no_service;
    term_services.run_kernel = no_service;
    term_services.send_block = drop_block;
    term_services.send = drop_byte;
    term_services.output_pending = nothing_pending;
    term_services.purge_output = no_service;
    term_services.purge_input = no_service;

    DoorControl& dc = door_control;
    dc.baud_rate = 38400;
    dc.user_ansi = 1;
    dc.current_attribute = -1;
    dc.colour_code_char = '`';
    // Lets door_exit return to the fuzz target rather than end the process and with it the run.
    dc.exit_returns = 1;
    dc.silent_mode = 1;
    dc.drop_file_type = 100;
    dc.user_security = 10;
    dc.user_time_left = 60;
    dc.user_screen_length = 24;
    dc.text_continue_prompt = "Continue? [Y/n/=]";
    std::memcpy(dc.continue_keys, "YNS", 3);
    dc.text_press_enter = "Press [Enter] to continue";
    for (int i = 0; i < 12; ++i) fill(dc.colour_names[i], sizeof dc.colour_names[i], kColourWords[i]);
    fill(dc.user_name, sizeof dc.user_name, "Jane Doe");
    fill(dc.user_handle, sizeof dc.user_handle, "Jd");
    fill(dc.sysop_name, sizeof dc.sysop_name, "Sam Sysop");
    fill(dc.system_name, sizeof dc.system_name, "Fuzz BBS");
    console_init();
    event_queue_create(&door_input_queue, 256);

    question_count = 0;
    std::memset(display_name, 0, sizeof display_name);
    voter_number = 0;
    std::memset(&current_question, 0, sizeof current_question);
    std::memset(&current_voter, 0, sizeof current_voter);
    settings = SysopSettings{};
    question_file_reset();
}

FuzzSession::~FuzzSession() {
    // Unhooked before the queue goes, so no idle step during teardown feeds keys.
    g_clock->on_idle(nullptr, nullptr);
    if (door_input_queue != nullptr) event_queue_destroy(door_input_queue);
    door_input_queue = nullptr;
    console_shutdown();
    kept_lines_release();
    exitinfo_release();
    start_up.session_started = 0;
    startup_reset_state();
    g_clock.reset();
}

// Only stores the keys, after any still waiting; they reach the door when the clock idles with an
// empty queue.
void FuzzSession::keys(std::string_view bytes) { g_keys.append(bytes.data(), bytes.size()); }

std::size_t FuzzSession::sent() const { return g_sent; }
