// The filter that keeps terminal answers out of the caller's keys: a small
// state machine over ESC, CSI and the OSC/DCS strings.
#include "door/term/report_filter.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;

// Passes on the held bytes, then forgets them.
std::size_t release(ReportFilter* f, ReportKeys& keys, std::size_t count) {
    for (std::size_t i = 0; i < f->held_count; ++i) keys[count++] = f->held[i];
    f->held_count = 0;
    f->state = ReportFilterState::ground;
    return count;
}

// Drops the held bytes: they were an answer.
void discard(ReportFilter* f) {
    f->held_count = 0;
    f->string_length = 0;
    f->state = ReportFilterState::ground;
}

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// One byte seen from the ground state (or re-read after a sequence broke off).
std::size_t from_ground(ReportFilter* f, std::uint8_t byte, ReportKeys& keys, std::size_t count) {
    if (byte == kEsc) {
        f->held[0] = byte;
        f->held_count = 1;
        f->state = ReportFilterState::escape;
        return count;
    }
    keys[count++] = byte;
    return count;
}

// One byte right after an Escape.
std::size_t after_escape(ReportFilter* f, std::uint8_t byte, ReportKeys& keys, std::size_t count) {
    if (byte == '[') {
        f->held[f->held_count++] = byte;
        f->state = ReportFilterState::csi;
        return count;
    }
    if (byte == ']' || byte == 'P') {  // OSC, DCS
        f->held_count = 0;
        f->string_length = 0;
        f->state = ReportFilterState::string;
        return count;
    }
    // Escape then a key (or a second Escape): the first Escape is a key of its own.
    count = release(f, keys, count);
    return from_ground(f, byte, keys, count);
}

}  // namespace

void report_filter_reset(ReportFilter* filter) {
    if (filter != nullptr) *filter = ReportFilter{};
}

bool report_filter_is_report(const std::uint8_t* body, std::size_t length, std::uint8_t final) {
    const std::uint8_t first = length > 0 ? body[0] : 0;
    const bool has_separator = std::find(body, body + length, ';') != body + length;
    switch (final) {
    case 'R':  // cursor position ESC[r;cR (and the DEC form ESC[?r;c;pR)
        return has_separator &&
               std::all_of(body, body + length, [](std::uint8_t b) { return is_digit(b) || b == ';' || b == '?'; });
    case 'c':  // primary, secondary and tertiary device attributes
        return first == '?' || first == '>' || first == '=';
    case 'n':  // device status: ESC[0n, ESC[3n and the DEC ESC[?...n answers
        return (length == 1 && (first == '0' || first == '3')) || first == '?';
    case 't':  // window reports ESC[8;24;80t and the like
        return is_digit(first);
    case 'y':  // DECRQM answers ESC[?1;2$y and ESC[1;2$y
        return length > 0 && body[length - 1] == '$';
    case 'x':  // terminal parameters ESC[2;1;1;112;112;1;0x
        return has_separator;
    default: return false;
    }
}

std::size_t report_filter_feed(ReportFilter* f, std::uint8_t byte, std::int64_t now_ms, ReportKeys& keys) {
    std::size_t count = 0;
    if (f == nullptr) {
        keys[count++] = byte;
        return count;
    }
    f->last_byte_ms = now_ms;
    switch (f->state) {
    case ReportFilterState::ground: return from_ground(f, byte, keys, count);
    case ReportFilterState::escape: return after_escape(f, byte, keys, count);
    case ReportFilterState::csi: {
        if (byte >= 0x20 && byte <= 0x3F) {  // parameters and intermediates
            if (f->held_count == f->held.size()) {
                count = release(f, keys, count);  // too long for an answer: the caller's bytes
                keys[count++] = byte;
                return count;
            }
            f->held[f->held_count++] = byte;
            return count;
        }
        if (byte >= 0x40 && byte <= 0x7E) {
            if (report_filter_is_report(f->held.data() + 2, f->held_count - 2, byte)) {
                discard(f);
                return count;
            }
            count = release(f, keys, count);  // a cursor or function key: its bytes as now
            keys[count++] = byte;
            return count;
        }
        // Not part of a sequence: what was held, then the byte read afresh.
        count = release(f, keys, count);
        return from_ground(f, byte, keys, count);
    }
    case ReportFilterState::string:
        if (byte == kBel) {
            discard(f);
        } else if (byte == kEsc) {
            f->state = ReportFilterState::string_escape;
        } else if (++f->string_length >= kReportStringMax) {
            discard(f);  // never ended: read keys again
        }
        return count;
    case ReportFilterState::string_escape:
        discard(f);
        if (byte == '\\') return count;  // the string terminator
        // An Escape ends a string too; this one starts something new.
        f->held[0] = kEsc;
        f->held_count = 1;
        f->state = ReportFilterState::escape;
        return after_escape(f, byte, keys, count);
    }
    return count;
}

std::size_t report_filter_flush(ReportFilter* f, std::int64_t now_ms, ReportKeys& keys) {
    if (f == nullptr || f->state == ReportFilterState::ground) return 0;
    const std::int64_t wait = f->state == ReportFilterState::escape ? kReportEscapeWaitMs : kReportSequenceWaitMs;
    if (now_ms - f->last_byte_ms < wait) return 0;
    if (f->state == ReportFilterState::string || f->state == ReportFilterState::string_escape) {
        discard(f);  // an answer whose end was lost
        return 0;
    }
    return release(f, keys, 0);
}

bool report_filter_holding(const ReportFilter* f) {
    return f != nullptr && f->state != ReportFilterState::ground;
}
