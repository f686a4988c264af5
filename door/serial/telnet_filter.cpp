// Telnet framing through libtelnet: the filter feeds bytes to a libtelnet
// state tracker and collects what its events give: data for the door, bytes to
// send for the caller. libtelnet answers option requests itself from the table
// below (RFC 1143), refusing every option that is not in it.
#include "door/serial/telnet_filter.h"

#include <libtelnet.h>

#include <new>

namespace {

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
    std::size_t sb_length = 0;         // bytes of the current subnegotiation passed on
};

namespace {

// Where the input scan is in the telnet stream. It keeps a caller from
// switching the door's input to compressed (IAC SB COMPRESS2) and cuts
// subnegotiations short, so libtelnet never has to give up on one and read the
// rest of it as the caller's typing.
enum ScanState : std::uint8_t { kScanData, kScanIac, kScanSbOption, kScanOption, kScanSb, kScanSbIac };

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kCompress2 = 86;

// Longest subnegotiation passed on; the rest of a longer one is dropped.
constexpr std::size_t kSubnegotiationLimit = 1024;

// Copies received bytes to out for libtelnet: COMPRESS2 subnegotiations made
// BINARY ones (which mean nothing), overlong subnegotiations cut.
void scan_input(TelnetFilter* f, const std::uint8_t* bytes, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = bytes[i];
        switch (f->scan) {
        case kScanData:
            if (b == kIac) f->scan = kScanIac;
            break;
        case kScanOption:
            f->scan = kScanData;
            break;
        case kScanSbOption:
            if (b == kCompress2) b = TELNET_TELOPT_BINARY;
            f->scan = kScanSb;
            f->sb_length = 0;
            break;
        case kScanSb:
            if (b == kIac) {
                f->scan = kScanSbIac;
                continue;  // passed on with the byte after it
            }
            if (f->sb_length >= kSubnegotiationLimit) continue;
            ++f->sb_length;
            break;
        case kScanSbIac:
            if (b == kIac) {
                f->scan = kScanSb;
                if (f->sb_length >= kSubnegotiationLimit) continue;
                f->sb_length += 2;
                out.push_back(static_cast<char>(kIac));
                break;
            }
            out.push_back(static_cast<char>(kIac));
            if (b == kSe) {
                f->scan = kScanData;
                break;
            }
            [[fallthrough]];  // a command inside a subnegotiation ends it
        case kScanIac:
            if (b == kSb) f->scan = kScanSbOption;
            else if (b >= kWill && b <= kDont) f->scan = kScanOption;
            else f->scan = kScanData;
            break;
        }
        out.push_back(static_cast<char>(b));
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
    auto* f = new (std::nothrow) TelnetFilter{};
    if (f == nullptr) return nullptr;
    f->telnet = telnet_init(kTelopts, on_event, 0, f);
    if (f->telnet == nullptr) {
        delete f;
        return nullptr;
    }
    return f;
}

// Releases the filter and its tracker.
void telnet_filter_destroy(TelnetFilter* filter) {
    if (filter == nullptr) return;
    telnet_free(filter->telnet);
    delete filter;
}

// Door output in telnet form: libtelnet doubles every IAC.
void telnet_filter_output(TelnetFilter* filter, const std::uint8_t* data, std::size_t n, std::string& out) {
    if (filter == nullptr || n == 0) return;
    filter->send_out = &out;
    telnet_send(filter->telnet, reinterpret_cast<const char*>(data), n);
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
    telnet_recv(filter->telnet, bytes.data(), bytes.size());
    filter->data_out = nullptr;
}

// Hands the queued replies over.
void telnet_filter_take_replies(TelnetFilter* filter, std::string& out) {
    if (filter == nullptr) return;
    out.append(filter->replies);
    filter->replies.clear();
}
