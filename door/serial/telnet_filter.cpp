// Telnet framing through libtelnet: the filter feeds bytes to a libtelnet
// state tracker and collects what its events give: data for the door, bytes to
// send for the caller. libtelnet answers option requests itself from the table
// below (RFC 1143), refusing every option that is not in it; the scan in front
// of it sees that each refusal is sent once. Where libtelnet is shared
// (VOTARIA_LOAD_TELNET), it is loaded with the first filter: a session on a
// line without telnet never loads it or the zlib it brings.
#include "door/serial/telnet_filter.h"

#include <libtelnet.h>

#include <bitset>
#include <new>

#include "door/pc/pc_library.h"

namespace {

// The libtelnet calls the filter makes, reached through one table.
struct TelnetCalls {
    decltype(&::telnet_init) init = nullptr;
    decltype(&::telnet_free) free = nullptr;
    decltype(&::telnet_send) send = nullptr;
    decltype(&::telnet_recv) recv = nullptr;
};

TelnetCalls tc;

// Fills the table: from the library, loaded on first use, or from the linked
// archive. False (and the table left empty) when the library or a name is missing.
bool load_telnet() {
    if (tc.init != nullptr) return true;
    TelnetCalls calls;
#ifdef VOTARIA_LOAD_TELNET
    void* lib = pc_library_open(VOTARIA_LOAD_TELNET);
    if (lib == nullptr) return false;
    calls.init = reinterpret_cast<decltype(calls.init)>(pc_library_symbol(lib, "telnet_init"));
    calls.free = reinterpret_cast<decltype(calls.free)>(pc_library_symbol(lib, "telnet_free"));
    calls.send = reinterpret_cast<decltype(calls.send)>(pc_library_symbol(lib, "telnet_send"));
    calls.recv = reinterpret_cast<decltype(calls.recv)>(pc_library_symbol(lib, "telnet_recv"));
    if (calls.init == nullptr || calls.free == nullptr || calls.send == nullptr || calls.recv == nullptr)
        return false;
#else
    calls = {.init = &::telnet_init, .free = &::telnet_free, .send = &::telnet_send, .recv = &::telnet_recv};
#endif
    tc = calls;
    return true;
}

// Options the door agrees to: it echoes and suppresses go-ahead (character at
// a time), and both sides may send 8-bit binary. Anything else is refused.
constexpr telnet_telopt_t kTelopts[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

struct TelnetFilter {
    telnet_t* telnet = nullptr;
    std::string* data_out = nullptr;   // where DATA goes during one input call
    std::string* send_out = nullptr;   // where SEND goes during one output call
    std::size_t data_budget = 0;       // data bytes the current input call may still add
    std::string replies;               // SEND produced while reading input
    bool after_cr = false;             // the last data byte handed out was CR
    std::uint8_t scan = 0;             // ScanState of the input scan before libtelnet
    std::uint8_t command = 0;          // WILL, WONT, DO or DONT waiting for its option byte
    std::size_t sb_length = 0;         // bytes of the current subnegotiation passed on
    std::bitset<256> refused_will;     // options whose WILL was answered DONT
    std::bitset<256> refused_do;       // options whose DO was answered WONT
};

namespace {

// Where the input scan is in the telnet stream. It keeps a caller from
// switching the door's input to compressed (IAC SB COMPRESS2), cuts
// subnegotiations short so that what follows an unterminated one is read as
// the caller's typing again, and holds each negotiation until its option byte
// has come, so that a refusal already sent is not sent again.
enum ScanState : std::uint8_t { kScanData, kScanIac, kScanSbOption, kScanOption, kScanSb, kScanSbIac };

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kCompress2 = 86;

// Longest subnegotiation passed on; a longer one is ended there and the bytes
// after it are data.
constexpr std::size_t kSubnegotiationLimit = 1024;

// True when the table agrees to the option on the caller's side (WILL) or on
// the door's (DO).
bool agreed(std::uint8_t command, std::uint8_t option) {
    for (const telnet_telopt_t* t = kTelopts; t->telopt >= 0; ++t) {
        if (t->telopt != option) continue;
        return command == kWill ? t->him == TELNET_DO : t->us == TELNET_WILL;
    }
    return false;
}

// True when a request would only draw a refusal the caller has had already.
// RFC 1143's state for a refused option never leaves "no", so answering again
// changes nothing and only feeds a client that loops on the answer.
bool refused_before(TelnetFilter* f, std::uint8_t command, std::uint8_t option) {
    if ((command != kWill && command != kDo) || agreed(command, option)) return false;
    std::bitset<256>& refused = command == kWill ? f->refused_will : f->refused_do;
    if (refused.test(option)) return true;
    refused.set(option);
    return false;
}

// The byte after an IAC outside a subnegotiation.
void scan_command(TelnetFilter* f, std::uint8_t b, std::string& out) {
    if (b >= kWill && b <= kDont) {
        f->command = b;
        f->scan = kScanOption;
        return;
    }
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(b));
    f->scan = b == kSb ? kScanSbOption : kScanData;
}

// Ends the current subnegotiation for libtelnet.
void end_subnegotiation(TelnetFilter* f, std::string& out) {
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(kSe));
    f->scan = kScanData;
}

// Copies received bytes to out for libtelnet: COMPRESS2 subnegotiations made
// BINARY ones (which mean nothing), overlong subnegotiations ended, repeated
// requests for a refused option left out.
void scan_input(TelnetFilter* f, const std::uint8_t* bytes, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = bytes[i];
        switch (f->scan) {
        case kScanData:
            if (b == kIac) f->scan = kScanIac;
            else out.push_back(static_cast<char>(b));
            break;
        case kScanIac:
            scan_command(f, b, out);
            break;
        case kScanOption:
            f->scan = kScanData;
            if (refused_before(f, f->command, b)) break;
            out.push_back(static_cast<char>(kIac));
            out.push_back(static_cast<char>(f->command));
            out.push_back(static_cast<char>(b));
            break;
        case kScanSbOption:
            if (b == kCompress2) b = TELNET_TELOPT_BINARY;
            out.push_back(static_cast<char>(b));
            f->scan = kScanSb;
            f->sb_length = 0;
            break;
        case kScanSb:
            if (b == kIac) {
                f->scan = kScanSbIac;  // passed on with the byte after it
                break;
            }
            if (f->sb_length >= kSubnegotiationLimit) {
                end_subnegotiation(f, out);
                out.push_back(static_cast<char>(b));
                break;
            }
            ++f->sb_length;
            out.push_back(static_cast<char>(b));
            break;
        case kScanSbIac:
            if (b == kIac) {
                // An escaped 0xFF: inside the limit it belongs to the
                // subnegotiation, past it it is the caller's data.
                if (f->sb_length >= kSubnegotiationLimit) {
                    end_subnegotiation(f, out);
                } else {
                    f->scan = kScanSb;
                    ++f->sb_length;
                }
                out.push_back(static_cast<char>(kIac));
                out.push_back(static_cast<char>(kIac));
                break;
            }
            // SE ends the subnegotiation; any other command ends it too and is read as itself.
            end_subnegotiation(f, out);
            if (b != kSe) scan_command(f, b, out);
            break;
        }
    }
}

// Folds CR LF and CR NUL to CR and appends the caller's data within the budget.
void add_data(TelnetFilter* f, const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char c = bytes[i];
        bool folded = f->after_cr && (c == '\n' || c == '\0');
        f->after_cr = c == '\r';
        if (folded) continue;
        if (f->data_budget == 0) continue;
        f->data_out->push_back(c);
        --f->data_budget;
    }
}

// The libtelnet event handler: data for the door, bytes for the line.
void on_event(telnet_t*, telnet_event_t* ev, void* user) {
    auto* f = static_cast<TelnetFilter*>(user);
    switch (ev->type) {
    case TELNET_EV_DATA:
        if (f->data_out != nullptr) add_data(f, ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        if (f->send_out != nullptr) {
            f->send_out->append(ev->data.buffer, ev->data.size);
        } else if (f->replies.size() + ev->data.size <= kTelnetReplyLimit) {
            f->replies.append(ev->data.buffer, ev->data.size);
        }
        break;
    default:
        // Commands, negotiations, subnegotiations, warnings and errors carry
        // nothing for the door; libtelnet has already recovered from errors.
        break;
    }
}

}  // namespace

// Creates a filter with its libtelnet tracker.
TelnetFilter* telnet_filter_create() {
    if (!load_telnet()) return nullptr;
    auto* f = new (std::nothrow) TelnetFilter{};
    if (f == nullptr) return nullptr;
    f->telnet = tc.init(kTelopts, on_event, 0, f);
    if (f->telnet == nullptr) {
        delete f;
        return nullptr;
    }
    return f;
}

// Releases the filter and its tracker.
void telnet_filter_destroy(TelnetFilter* filter) {
    if (filter == nullptr) return;
    tc.free(filter->telnet);
    delete filter;
}

// Door output in telnet form: libtelnet doubles every IAC.
void telnet_filter_output(TelnetFilter* filter, const std::uint8_t* data, std::size_t n, std::string& out) {
    if (filter == nullptr || n == 0) return;
    filter->send_out = &out;
    tc.send(filter->telnet, reinterpret_cast<const char*>(data), n);
    filter->send_out = nullptr;
}

// The caller's data out of received bytes; answers are queued.
void telnet_filter_input(TelnetFilter* filter, const std::uint8_t* data, std::size_t n, std::string& out) {
    if (filter == nullptr || n == 0) return;
    filter->data_out = &out;
    filter->data_budget = kTelnetInputLimit;
    std::string bytes;
    bytes.reserve(n);
    scan_input(filter, data, n, bytes);
    tc.recv(filter->telnet, bytes.data(), bytes.size());
    filter->data_out = nullptr;
}

// Hands the queued replies over.
void telnet_filter_take_replies(TelnetFilter* filter, std::string& out) {
    if (filter == nullptr) return;
    out.append(filter->replies);
    filter->replies.clear();
}
