// The door started exactly as each Linux BBS starts it (docs/bbs-recipes.md):
// on a pty as standard input/output, on an inherited socket with and without
// telnet framing, connecting back to a TCP port or a unix socket, with drop
// files shaped like that BBS's. libvterm is the caller's terminal; on telnet
// lines the caller's side decodes the framing first, as a telnet client does.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/caller_terminal.h"
#include "tests/e2e/door_test.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How the BBS hands the caller over.
enum class Way { pty_stdio, inherited_socket, connect_tcp, connect_unix };

// The caller: one end of the line, a telnet decoder when the line is framed, libvterm.
class BbsCaller {
public:
    // telnet decides whether arriving bytes pass through untelnet before they reach the terminal;
    // utf8 sets how libvterm reads them.
    BbsCaller(bool telnet, bool utf8) : telnet_(telnet) {
        vt_ = vterm_new(25, 80);
        vterm_set_utf8(vt_, utf8 ? 1 : 0);
        vs_ = vterm_obtain_screen(vt_);
        // The screen needs a reset before its first input; the 1 asks for a hard one.
        vterm_screen_reset(vs_, 1);
    }
    // Ends a door that is still running, so a failed assertion leaves no process behind. exited_
    // guards the kill: once the door has been reaped, its process number may belong to another
    // process.
    ~BbsCaller() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
        if (listener_ >= 0) close(listener_);
        vterm_free(vt_);
    }

    // Starts the door; "{fd}", "{port}" and "{path}" in args become the line's
    // descriptor, the TCP port and the unix socket path. prepare, when given,
    // runs with the door's line descriptor before the door starts (to write it
    // into the drop file, as the BBS does).
    bool start(Way way, const std::string& dir, std::vector<std::string> args, const std::string& sock_path = "",
               const std::function<void(int)>& prepare = {}) {
        // Stays -1 for the two connecting ways, where the door has no line until it calls back;
        // prepare then receives -1.
        int child_fd = -1;
        std::string port;
        if (way == Way::pty_stdio) {
            int master = -1;
            winsize ws{25, 80, 0, 0};
            // Left as a BBS leaves it: echoing and collecting lines.
            if (openpty(&master, &child_fd, nullptr, nullptr, &ws) != 0) return false;
            fd_ = master;
        } else if (way == Way::inherited_socket) {
            // A real loopback TCP connection, like the one a BBS accepted from the caller.
            int l = listen_tcp(&port);
            // Two ends are made in one thread: the listener's backlog completes the connect before
            // accept is called. The caller's end is close-on-exec, while the accepted end is not,
            // so that the door inherits it.
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a = loopback(std::stoi(port));
            if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
            child_fd = accept(l, nullptr, nullptr);
            close(l);
        } else if (way == Way::connect_tcp) {
            // Only the listener exists at this point; fd_ is filled in after the fork, when the
            // door has connected.
            listener_ = listen_tcp(&port);
        } else {
            listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock_path.c_str());
            if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0)
                return false;
        }
        // The pty master comes from openpty without this flag. A door that inherited the caller's
        // end would hold its own line open, and a hang-up would not reach it.
        if (fd_ >= 0) fcntl(fd_, F_SETFD, FD_CLOEXEC);
        // Runs after the descriptor's number is known and before the fork, so the drop file is
        // complete when the door reads it.
        if (prepare) prepare(child_fd);
        for (std::string& a : args) {
            replace(a, "{fd}", std::to_string(child_fd));
            replace(a, "{port}", port);
            replace(a, "{path}", sock_path);
        }
        // The program's path goes in last, as argv[0], and so takes no part in the replacement.
        args.insert(args.begin(), e2e_program());
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            if (way == Way::pty_stdio) {
                // Only a session leader without a terminal can take one, so setsid has to come
                // before TIOCSCTTY. The pty then is the door's controlling terminal, as it is
                // under a login.
                setsid();
                ioctl(child_fd, TIOCSCTTY, 0);
                dup2(child_fd, 0);
                dup2(child_fd, 1);
                int devnull = open("/dev/null", O_WRONLY);
                dup2(devnull, 2);
                // Descriptors 0 and 1 now carry the line; the spare copy goes unless it is itself
                // one of the standard three.
                if (child_fd > 2) close(child_fd);
            } else {
                // The standard descriptors lead nowhere, so whatever the caller sees must have
                // come over the socket.
                int devnull = open("/dev/null", O_RDWR);
                dup2(devnull, 0);
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            if (chdir(dir.c_str()) != 0) _exit(127);
            // The final 0 keeps a TERM that is already set.
            setenv("TERM", "xterm", 0);
            // The pointers refer to the strings in args, which stay unchanged until execv; the
            // null pointer ends the list.
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The door has its own copy now. If this one stayed open, the line would not end for the
        // caller when the door exits.
        if (child_fd >= 0) close(child_fd);
        if (listener_ >= 0) {
            // The door connects back to us.
            pollfd p{listener_, POLLIN, 0};
            // Gives the door ten seconds to connect, so one that fails early makes start return
            // false instead of blocking in accept4.
            if (poll(&p, 1, 10000) <= 0) return false;
            fd_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd_ < 0) return false;
        }
        return true;
    }

    // Repeats the write because a line may take only part of the bytes at once. A failed write
    // ends the loop silently; the test notices at its next wait.
    void send(std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Looks at the screen as it stands, not at the stream: text that was drawn and then cleared
    // between two looks is missed. The look comes before the first read, so text already shown
    // succeeds at once.
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (screen().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            read_some(50);
        }
        return true;
    }

    // Reads for a fixed time without expecting anything, which lets the door finish drawing and
    // take a key before the next one is sent.
    void pump(std::chrono::milliseconds how_long) {
        auto deadline = std::chrono::steady_clock::now() + how_long;
        while (std::chrono::steady_clock::now() < deadline) read_some(20);
    }

    // The screen as UTF-8 text, 25 lines.
    std::string screen() const {
        std::string out;
        for (int r = 0; r < 25; ++r) {
            std::string line;
            for (int c = 0; c < 80; ++c) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(vs_, VTermPos{r, c}, &cell);
                // A cell that was never written holds 0 and counts as a space. Trailing spaces are
                // then cut, so a search text must not rely on them.
                put_utf8(cell.chars[0] == 0 ? ' ' : cell.chars[0], line);
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + "\n";
        }
        return out;
    }

    // Every byte that arrived on the line, before any telnet decoding.
    const std::string& raw() const { return raw_; }
    // The telnet commands the door sent (IAC and what follows it).
    const std::string& commands() const { return commands_; }

    // Waits for the door to end; its exit status, or -1 when it did not end.
    int wait_exit(std::chrono::milliseconds timeout = 15s) {
        // Reads between the checks, since a door blocked on a full line would never get to its
        // exit.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited_) {
            int status = 0;
            // WNOHANG returns at once while the door runs. A match means the door has been reaped,
            // which must happen only once; exited_ records that.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                status_ = status;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) return -1;
            // After a hang-up or the end of the line, read_some returns at once; the short sleep
            // keeps this loop from spinning.
            if (!read_some(20)) usleep(5000);
        }
        // Takes in what the door wrote just before it ended, so screen() shows its last words.
        while (read_some(0)) {
        }
        // A death by signal is reported as a shell does it: SIGTERM, number 15, gives 143. A
        // status below 128 therefore means the door normally ended by itself.
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

    // The -1 makes later reads return false and keeps the destructor from closing the number a
    // second time.
    void hang_up() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    // Replaces the first occurrence only, which is enough for arguments that hold one placeholder
    // each.
    static void replace(std::string& s, const std::string& from, const std::string& to) {
        std::size_t at = s.find(from);
        if (at != std::string::npos) s.replace(at, from.size(), to);
    }
    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        return a;
    }
    // Binding to port 0 lets the kernel pick a free port, and getsockname reads back which one it
    // was. Tests running side by side thus do not fight over a fixed number.
    static int listen_tcp(std::string* port) {
        int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(l, 1);
        socklen_t len = sizeof a;
        getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
        *port = std::to_string(ntohs(a.sin_port));
        return l;
    }
    // Appends one character in one, two or three bytes. U+2584, the lower half block, takes the
    // last branch: 0xE2, 0x96, 0x84. An accented letter such as U+00E9 takes the middle one: 0xC3,
    // 0xA9.
    static void put_utf8(std::uint32_t c, std::string& out) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    // The caller's telnet client: commands out, IAC IAC back to one 0xFF.
    std::string untelnet(const char* data, std::size_t n) {
        // The state lives in tstate_, not in a local, because a read may end in the middle of a
        // command and the next call must go on from there.
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            auto b = static_cast<unsigned char>(data[i]);
            switch (tstate_) {
            case 0:
                if (b == 255) tstate_ = 1;
                else out.push_back(static_cast<char>(b));
                break;
            case 1:
                // A doubled 0xFF is data: one goes to the text and none to commands_.
                if (b == 255) {
                    out.push_back('\xff');
                    tstate_ = 0;
                } else {
                    commands_ += '\xff';
                    commands_ += static_cast<char>(b);
                    // WILL, WONT, DO and DONT (251 to 254) are followed by one option byte, and
                    // 250 opens a subnegotiation; other commands are complete here. FF FE 18 thus
                    // passes through states 1 and 2 and adds three bytes to commands_ and none to
                    // the text.
                    tstate_ = (b >= 251 && b <= 254) ? 2 : (b == 250 ? 3 : 0);
                }
                break;
            case 2:
                commands_ += static_cast<char>(b);
                tstate_ = 0;
                break;
            default:  // inside a subnegotiation, until IAC SE
                commands_ += static_cast<char>(b);
                // 240 ends the subnegotiation only right after an 0xFF; elsewhere it is part of
                // the contents.
                if (b == 240 && commands_.size() >= 2 && commands_[commands_.size() - 2] == '\xff') tstate_ = 0;
                break;
            }
        }
        return out;
    }

    // Moves one chunk from the line to the terminal. False covers a closed line, a timeout, the
    // end of the line and a read error alike, so callers keep their own deadlines.
    bool read_some(int timeout_ms) {
        if (fd_ < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        // Stored before decoding, so a test can still see doubled 0xFF bytes.
        raw_.append(buf, static_cast<std::size_t>(n));
        std::string text = telnet_ ? untelnet(buf, static_cast<std::size_t>(n)) : std::string(buf, static_cast<std::size_t>(n));
        std::string shown;
        for (char c : text) {
            if (c == '\f') shown += "\x1b[2J\x1b[H";  // a BBS terminal clears on form feed
            else shown += c;
        }
        vterm_input_write(vt_, shown.data(), shown.size());
        return true;
    }

    bool telnet_;
    // 0 is plain text, 1 follows an 0xFF, 2 awaits an option byte, 3 is inside a subnegotiation.
    int tstate_ = 0;
    VTerm* vt_ = nullptr;
    VTermScreen* vs_ = nullptr;
    int fd_ = -1;
    // Used only when the door connects back; it stays open until the destructor.
    int listener_ = -1;
    pid_t pid_ = -1;
    // The raw value from waitpid, valid once exited_ is true; wait_exit decodes it.
    int status_ = -1;
    bool exited_ = false;
    std::string raw_;
    std::string commands_;
};

// Lines joined with a line end each.
std::string lines(const std::vector<std::string>& ls, const char* end = "\n") {
    std::string out;
    for (const std::string& l : ls) out += l + end;
    return out;
}

// Gives each test a door directory from the base fixture and a separate node directory for the
// drop file, as a BBS with several nodes has it.
class BbsRecipe : public E2eDoorTest {
protected:
    void SetUp() override {
        make_tree("bbs");
        node_ = root_ + "/node1";
        fs::create_directories(node_);
    }

    void write(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    std::string read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A DOOR32.SYS: comm type, handle, speed, BBS, minutes, emulation, with its line end.
    std::string door32(const std::string& comm, const std::string& handle, const std::string& bbs,
                       const std::string& minutes = "45", const std::string& emulation = "1",
                       const char* end = "\n") {
        std::string path = node_ + "/door32.sys";
        // Only the fields that differ between systems are parameters. The stream in write() has
        // closed by the time the path is returned, so the door can read the file at once.
        write(path, lines({comm, handle, "38400", bbs, "7", "Jane Caller", "Janey", "50", minutes, emulation, "1"}, end));
        return path;
    }
    // Puts 0xFF (a non-breaking space in code page 437) into the welcome screen.
    void welcome_with_ff() {
        std::string ans = read(door_dir_ + "/vota1.ans");
        // 0xDC is the lower half block the frame is drawn with. Swapping one byte for another
        // keeps the file's length and layout.
        std::size_t at = ans.find('\xdc');
        ASSERT_NE(at, std::string::npos);
        ans[at] = '\xff';
        write(door_dir_ + "/vota1.ans", ans);
    }
    // Welcome screen, main menu, quit: the whole visit of a caller who only looks.
    void visit_and_quit(BbsCaller& c) {
        ASSERT_TRUE(c.wait_for("Welcomes you to")) << c.screen();
        c.send(" ");
        // The key leaves the welcome screen; the pause lets the menu come up before Q is sent.
        c.pump(300ms);
        c.send("Q");
        ASSERT_TRUE(c.wait_for("Returning you to")) << c.screen();
        // wait_exit also reaps the door, so the destructor has nothing left to kill.
        EXPECT_EQ(c.wait_exit(), 0) << c.screen();
    }

    std::string node_;
};

// ---- One whole visit for each recipe, started exactly as the BBS starts it. ----

enum class Drop { door32, door_sys_wwiv, callinfo_wwiv };

struct Recipe {
    const char* name;
    Way way;
    Drop drop;
    std::string comm, handle;  // DOOR32.SYS lines 1 and 2; "fd" = the inherited socket's number
    std::string minutes, emulation;
    const char* line_end;
    std::vector<std::string> args;  // after -D <drop file>
    bool telnet;                    // the line carries telnet framing (the caller's client decodes it)
    const char* software = nullptr; // DOOR32.SYS line 4 as the BBS writes it (else the recipe's name)
};

// Joins the fixture with the parameter, so each recipe runs as a test of its own with a fresh
// tree.
class RecipeVisit : public BbsRecipe, public ::testing::WithParamInterface<Recipe> {};

TEST_P(RecipeVisit, CallerVisitsAndQuits) {
    const Recipe& r = GetParam();
    BbsCaller c(r.telnet, false);
    std::string drop = node_ + (r.drop == Drop::door32          ? "/door32.sys"
                                : r.drop == Drop::callinfo_wwiv ? "/CALLINFO.BBS"
                                                                : "/DOOR.SYS");
    auto prepare = [&](int fd) {
        if (r.drop == Drop::door32) {
            door32(r.comm, r.handle == "fd" ? std::to_string(fd) : r.handle, r.software ? r.software : r.name,
                   r.minutes, r.emulation, r.line_end);
        } else if (r.drop == Drop::callinfo_wwiv) {
            // WWIV's CALLINFO.BBS: the port on line 29 as a lone digit, the speed on
            // line 31, LF on some lines and CR LF on others.
            std::vector<std::string> ls = {"JANE CALLER", "5", "SPRINGFIELD", "50", "45", "COLOR", "SECRET", "7",
                                           "0", "01:23", "12/01/26", "A", "0", "0", "0", "0", "555-1234",
                                           "12/01/26", "01:23", "0", "0", "0", "25", "0", "0", "0", "0", "0", "1",
                                           "0", "38400"};
            std::string text;
            for (std::size_t i = 0; i < ls.size(); ++i) text += ls[i] + (i % 2 ? "\r\n" : "\n");
            write(drop, text);
        } else {
            // WWIV's door.sys: 52 lines with LF, "COM1" without a colon, the real
            // name on lines 10 and 13, seconds on 18 and minutes on 19, the handle on 36.
            std::vector<std::string> ls = e2e_door_sys_lines("Jane Caller", 1, 45);
            ls[0] = "COM1";
            ls[12] = "Jane Caller";
            ls[35] = "JANEY";
            write(drop, lines(ls, "\n"));
        }
    };
    std::vector<std::string> args{"-D", drop};
    args.insert(args.end(), r.args.begin(), r.args.end());
    ASSERT_TRUE(c.start(r.way, door_dir_, args, root_ + "/n1.sock", prepare));
    visit_and_quit(c);
    if (!r.telnet) {
        EXPECT_EQ(c.commands(), "") << "no telnet framing expected";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bbses, RecipeVisit,
    ::testing::Values(
        Recipe{"SynchronetStandard", Way::pty_stdio, Drop::door32, "0", "0", "45", "1", "\r\n", {}, false},
        Recipe{"SynchronetSocketHandleOption", Way::inherited_socket, Drop::door32, "2", "fd", "45", "1", "\r\n",
               {"-HANDLE", "{fd}"}, false},
        Recipe{"SynchronetSocketHandleFromDoor32", Way::inherited_socket, Drop::door32, "2", "fd", "45", "1", "\r\n",
               {}, false},
        Recipe{"Mystic", Way::pty_stdio, Drop::door32, "2", "-1", "45", "1", "\r\n", {}, false},
        Recipe{"WwivStdio", Way::pty_stdio, Drop::door_sys_wwiv, "", "", "", "", "", {}, false},
        Recipe{"WwivCallinfoStdio", Way::pty_stdio, Drop::callinfo_wwiv, "", "", "", "", "", {}, false},
        Recipe{"WwivCallinfoSocket", Way::inherited_socket, Drop::callinfo_wwiv, "", "", "", "", "",
               {"-HANDLE", "{fd}"}, false},
        // WWIV 5.9's door32.sys: comm type 0 in every mode, its socket on line 2,
        // line 9 in seconds (2700: 45 minutes).
        Recipe{"WwivSocket", Way::inherited_socket, Drop::door32, "0", "fd", "2700", "1", "\n",
               {"-HANDLE", "{fd}", "-TELNET"}, true, "WWIV 5.9.0"},
        Recipe{"WwivSockUnix", Way::connect_unix, Drop::door32, "0", "-1", "2700", "1", "\n",
               {"-SOCKET", "{path}"}, false, "WWIV 5.9.0"},
        Recipe{"WwivSockPort", Way::connect_tcp, Drop::door32, "0", "-1", "2700", "1", "\n",
               {"-CONNECT", "{port}"}, false, "WWIV 5.9.0"},
        Recipe{"EnigmaStdio", Way::pty_stdio, Drop::door32, "2", "-1", "546", "1", "\n", {}, false},
        Recipe{"EnigmaSocket", Way::connect_tcp, Drop::door32, "2", "-1", "546", "1", "\n",
               {"-CONNECT", "127.0.0.1:{port}"}, false},
        Recipe{"TalismanStdio", Way::pty_stdio, Drop::door32, "2", "-1", "45", "1", "\n", {}, false},
        Recipe{"MagickaSocket", Way::inherited_socket, Drop::door32, "2", "fd", "45", "1", "\n", {"-TELNET"}, true},
        Recipe{"MaximusDoor32", Way::inherited_socket, Drop::door32, "2", "fd", "45", "ANSI", "\r\n",
               {"-TELNET"}, true}),
    [](const ::testing::TestParamInfo<Recipe>& info) { return std::string(info.param.name); });

// ---- Telnet framing both ways on a raw telnet socket. ----

TEST_F(BbsRecipe, TelnetFramingBothWays) {
    // Must come before the start, so that the changed art is what the door sends.
    welcome_with_ff();
    BbsCaller c(true, false);
    auto prepare = [&](int fd) { door32("2", std::to_string(fd), "Magicka"); };
    ASSERT_TRUE(c.start(Way::inherited_socket, door_dir_, {"-D", node_ + "/door32.sys", "-TELNET"}, "", prepare));
    // The caller's client offers its terminal type; the door does not do it.
    c.send("\xff\xfb\x18");
    ASSERT_TRUE(c.wait_for("Welcomes you to")) << c.screen();
    c.pump(300ms);
    // FF FE 18 is DONT for option 24, the answer to the caller's WILL for the same option.
    EXPECT_NE(c.commands().find("\xff\xfe\x18"), std::string::npos) << "no refusal of TTYPE";
    // Looks at the raw bytes, because decoding has already turned each pair into a single 0xFF in
    // the text.
    EXPECT_NE(c.raw().find("\xff\xff"), std::string::npos) << "0xFF in the art not doubled";
    c.send(" ");
    c.pump(300ms);
    // Lines ended as telnet clients end them: CR NUL and CR LF, with an escaped 0xFF in between.
    c.send("E");
    ASSERT_TRUE(c.wait_for("Enter summary for this topic")) << c.screen();
    // The length is given because a plain literal would stop at the NUL: six letters, CR and NUL
    // make 8. If the NUL were taken as a key, it would disturb the next prompt.
    c.send(std::string("Telnet\r\0", 8));
    ASSERT_TRUE(c.wait_for("Enter new question to vote on:")) << c.screen();
    c.send("Does it work?\r\n");
    ASSERT_TRUE(c.wait_for("Do you want others to be able to add responses?")) << c.screen();
    c.send("N");
    ASSERT_TRUE(c.wait_for("Enter response #1")) << c.screen();
    c.send(std::string("Yes\r\0", 5));
    ASSERT_TRUE(c.wait_for("Enter response #2")) << c.screen();
    c.send("No\r\n");
    ASSERT_TRUE(c.wait_for("Enter response #3")) << c.screen();
    // An empty response ends the list; two have been entered by now.
    c.send("\r\n");
    ASSERT_TRUE(c.wait_for("Is this acceptable")) << c.screen();
    c.send("Y");
    c.pump(300ms);
    c.send("Q");
    ASSERT_TRUE(c.wait_for("Returning you to")) << c.screen();
    EXPECT_EQ(c.wait_exit(), 0);
    // Read only after the door has ended, so its writes are finished.
    std::string questions = read(door_dir_ + "/question.dat");
    EXPECT_NE(questions.find("Telnet"), std::string::npos);
    EXPECT_NE(questions.find("Does it work?"), std::string::npos);
    EXPECT_NE(questions.find("Yes"), std::string::npos);
}

// ---- UTF-8 callers. ----

TEST_F(BbsRecipe, Utf8CallerSeesBoxDrawingAndTypesAccents) {
    struct Case {
        const char* what;
        Way way;
        bool telnet;
    };
    const Case cases[] = {{"pty", Way::pty_stdio, false}, {"raw telnet socket", Way::inherited_socket, true}};
    for (const Case& k : cases) {
        // The second round must begin without the first round's question, or a leftover record
        // could satisfy the checks at the end.
        fs::remove(door_dir_ + "/question.dat");
        BbsCaller c(k.telnet, true);
        // A pty caller has no socket handle, so the drop file says -1; the socket caller gets the
        // real descriptor number.
        auto prepare = [&](int fd) { door32("2", k.way == Way::pty_stdio ? "-1" : std::to_string(fd), "Talisman"); };
        std::vector<std::string> args{"-D", node_ + "/door32.sys", "-UTF8"};
        if (k.telnet) args.push_back("-TELNET");
        ASSERT_TRUE(c.start(k.way, door_dir_, args, "", prepare)) << k.what;
        ASSERT_TRUE(c.wait_for("Welcomes you to")) << k.what << c.screen();
        // vota1.ans draws its frame with code page 437 half blocks.
        EXPECT_NE(c.screen().find("▄▄▄▄"), std::string::npos) << k.what << c.screen();
        c.send(" ");
        c.pump(300ms);
        c.send("E");
        ASSERT_TRUE(c.wait_for("Enter summary for this topic")) << k.what << c.screen();
        // The accented letters leave the caller as two bytes each. A door that took the bytes one
        // by one would see twice as many foreign characters.
        c.send("Café Müller\r");
        ASSERT_TRUE(c.wait_for("Enter new question to vote on:")) << k.what << c.screen();
        // Each accented letter arrived as one code page 437 character, which the
        // booth's text fields (printable ASCII only) leave out: no stray bytes.
        EXPECT_NE(c.screen().find("Caf Mller"), std::string::npos) << k.what << c.screen();
        c.send("Où?\r");
        ASSERT_TRUE(c.wait_for("Do you want others to be able to add responses?")) << k.what << c.screen();
        c.send("N");
        ASSERT_TRUE(c.wait_for("Enter response #1")) << k.what << c.screen();
        c.send("Oui\r");
        ASSERT_TRUE(c.wait_for("Enter response #2")) << k.what << c.screen();
        c.send("\r");
        ASSERT_TRUE(c.wait_for("Is this acceptable")) << k.what << c.screen();
        c.send("Y");
        c.pump(300ms);
        c.send("Q");
        ASSERT_TRUE(c.wait_for("Returning you to")) << k.what << c.screen();
        EXPECT_EQ(c.wait_exit(), 0) << k.what;
        std::string questions = read(door_dir_ + "/question.dat");
        // The file must hold the same text as the screen showed: "Café Müller" without its two
        // accented letters.
        EXPECT_NE(questions.find("Caf Mller"), std::string::npos) << k.what;
        // "Où?" loses its middle character and is stored as "O?".
        EXPECT_NE(questions.find("O?"), std::string::npos) << k.what;
    }
}

// ---- Hang-ups: the drop file is written back and the door ends. ----

// A Synchronet "GAP" DOOR.SYS: 31 lines and 21 empty ones.
std::string gap_door_sys() {
    std::vector<std::string> ls = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Jane Caller",
                                   "Springfield", "555-1234", "555-5678", "secret", "50", "12", "12/01/26",
                                   "2700", "45", "GR", "23", "N", "", "", "12/31/99", "1", "Y", "0", "0", "0",
                                   "999"};
    std::string text = lines(ls, "\r\n");
    // Brings the file to 52 lines, which lets a test tell an untouched file from a rewritten one
    // by its length.
    for (int i = 0; i < 21; ++i) text += "\r\n";
    return text;
}

TEST_F(BbsRecipe, SignalsFromTheBbsWriteTheDropFileBackAndEnd) {
    for (int sig : {SIGHUP, SIGTERM}) {
        write(node_ + "/DOOR.SYS", gap_door_sys());
        BbsCaller c(false, false);
        ASSERT_TRUE(c.start(Way::pty_stdio, door_dir_, {"-D", node_ + "/DOOR.SYS"}));
        ASSERT_TRUE(c.wait_for("Welcomes you to")) << c.screen();
        c.send(" ");
        c.pump(300ms);
        kill(c.pid(), sig);
        int status = c.wait_exit();
        EXPECT_GE(status, 0) << strsignal(sig) << ": the door did not end";
        EXPECT_LT(status, 128) << strsignal(sig) << ": killed instead of ending";
        std::string after = read(node_ + "/DOOR.SYS");
        EXPECT_NE(after.find("\r\nJANE CALLER\r\n"), std::string::npos) << strsignal(sig) << after;
        // The 31 lines the door writes, then Synchronet's empty ones as they were.
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 52) << strsignal(sig);
    }
}

TEST_F(BbsRecipe, EndOfFileOnASocketWritesTheDropFileBackAndEnds) {
    struct Case {
        const char* what;
        Way way;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"inherited socket", Way::inherited_socket, {"-HANDLE", "{fd}"}},
        {"inherited telnet socket", Way::inherited_socket, {"-HANDLE", "{fd}", "-TELNET"}},
        {"unix socket", Way::connect_unix, {"-SOCKET", "{path}"}},
        {"tcp port", Way::connect_tcp, {"-CONNECT", "{port}"}},
    };
    for (const Case& k : cases) {
        // bind fails on a path that already exists, so a socket file from an earlier round has to
        // go first.
        fs::remove(root_ + "/n1.sock");
        e2e_write_door_sys(node_, "Jane Caller", 1, 60, 50);
        // Three arguments with an inherited socket means that -TELNET is among them; that is the
        // one case whose caller must decode.
        BbsCaller c(k.way == Way::inherited_socket && k.args.size() == 3, false);
        std::vector<std::string> args{"-D", node_ + "/DOOR.SYS"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        ASSERT_TRUE(c.start(k.way, door_dir_, args, root_ + "/n1.sock")) << k.what;
        ASSERT_TRUE(c.wait_for("Welcomes you to")) << k.what << c.screen();
        c.send(" ");
        c.pump(300ms);
        // Closes the caller's end while the door waits in its menu, so the door sees the end of
        // the file, not a signal.
        c.hang_up();
        // A lost caller gives 1, where a normal quit gives 0.
        EXPECT_EQ(c.wait_exit(), 1) << k.what;
        std::string after = read(node_ + "/DOOR.SYS");
        EXPECT_NE(after.find("\r\nJANE CALLER\r\n"), std::string::npos) << k.what << after;
    }
}

// ---- Bad hand-overs end with a clear message. ----

TEST_F(BbsRecipe, BadLinesEndWithAClearMessage) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {"DOOR32.SYS handle not open", {}, "DOOR32.SYS names line handle 57, which is not open."},
        {"nobody at the port", {"-CONNECT", "1"}, "Unable to connect to the caller's line. (1: Connection refused)"},
        {"host name", {"-CONNECT", "bbs.example.com:23"}, "Only a numeric address or localhost"},
    };
    for (const Case& k : cases) {
        // Each round names handle 57. The first case has no other line and fails on it; the other
        // two give -CONNECT and fail on that address instead.
        door32("2", "57", "Synchronet");
        BbsCaller c(false, false);
        std::vector<std::string> args{"-D", node_ + "/door32.sys"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        // Started on a pty, so that the message printed to standard output can be read from the
        // caller's screen.
        ASSERT_TRUE(c.start(Way::pty_stdio, door_dir_, args)) << k.what;
        EXPECT_TRUE(c.wait_for(k.says)) << k.what << c.screen();
        // The exit status itself is left open; the door only has to end within the time allowed.
        EXPECT_GE(c.wait_exit(), 0) << k.what;
    }
}

}  // namespace
