// The caller's terminal answers on the same line as the caller's keys: a
// cursor position report a BBS asked for just before starting the door, device
// attributes, window and mode reports, OSC and DCS strings. The filter takes
// the bytes from the line, throws such answers away whole (split across reads
// too) and passes everything else on as keys, in order. A lone Escape goes on
// once the line has been quiet a moment; other escape sequences (cursor keys)
// go on as the bytes they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// How long a lone Escape waits for the rest of a sequence.
inline constexpr std::int64_t kReportEscapeWaitMs = 250;
// How long a sequence already started waits for its next byte.
inline constexpr std::int64_t kReportSequenceWaitMs = 1000;
// The longest control sequence held back; a longer one is passed on as keys.
inline constexpr std::size_t kReportSequenceMax = 32;
// The longest OSC or DCS string discarded; past it the filter reads keys again.
inline constexpr std::size_t kReportStringMax = 512;

enum class ReportFilterState : std::uint8_t { ground, escape, csi, string, string_escape };

struct ReportFilter {
    ReportFilterState state = ReportFilterState::ground;
    std::array<std::uint8_t, kReportSequenceMax> held{};  // ESC and the bytes after it, not yet passed on
    std::size_t held_count = 0;
    std::size_t string_length = 0;
    std::int64_t last_byte_ms = 0;
};

// Room for what one feed or flush can pass on.
using ReportKeys = std::array<std::uint8_t, kReportSequenceMax + 1>;

// Back to reading keys, nothing held.
void report_filter_reset(ReportFilter* filter);
// Takes one byte from the line at now_ms; returns how many keys it lets go into keys.
std::size_t report_filter_feed(ReportFilter* filter, std::uint8_t byte, std::int64_t now_ms, ReportKeys& keys);
// Lets go what the filter holds once the line has been quiet long enough (a
// lone Escape, the start of a sequence that never ended); returns the keys.
std::size_t report_filter_flush(ReportFilter* filter, std::int64_t now_ms, ReportKeys& keys);
// True while bytes are held or a string is being discarded (a flush is due later).
bool report_filter_holding(const ReportFilter* filter);
// True when the body of a CSI sequence (the bytes between "ESC [" and the
// final byte) with that final byte is one a terminal sends as an answer.
bool report_filter_is_report(const std::uint8_t* body, std::size_t length, std::uint8_t final);
