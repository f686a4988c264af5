// Fuzzes what a caller's client can send through the line filters: the first
// byte chooses telnet framing and UTF-8, the rest arrives in pieces cut where
// the input says, and the door's own output (CP437 with escape codes) goes the
// other way; the unframed bytes then pass the terminal-answer filter, with
// time moving between pieces. The filters must hold no more than their bounds
// and let go no byte that never arrived, whatever arrives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/serial/line_filter.h"
#include "door/term/report_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool telnet = (data[0] & 1) != 0;
    const bool utf8 = (data[0] & 2) != 0 || !telnet;
    LineFilterPtr filter(line_filter_create(telnet, utf8));
    if (!filter) return 0;
    ReportFilter reports;
    ReportKeys keys;
    std::int64_t now_ms = 0;
    std::size_t decoded = 0, keys_out = 0;
    std::size_t at = 1;
    while (at < size) {
        // A length byte, then that many bytes of input (cut at the end).
        std::size_t piece = data[at++] % 64 + 1;
        if (piece > size - at) piece = size - at;
        std::string received, replies;
        line_filter_input(filter.get(), data + at, piece, received, replies);
        // Input can only shrink (unframing, decoding) and replies stay small.
        if (received.size() > piece || replies.size() > 4096) __builtin_trap();
        for (char c : received) keys_out += report_filter_feed(&reports, static_cast<std::uint8_t>(c), now_ms, keys);
        decoded += received.size();
        now_ms += (piece % 4) * 200;  // pieces close together, or a quiet line between them
        keys_out += report_filter_flush(&reports, now_ms, keys);
        if (keys_out > decoded || reports.held_count > kReportSequenceMax || reports.string_length > kReportStringMax)
            __builtin_trap();
        std::string sent;
        line_filter_output(filter.get(), data + at, piece, sent);
        // Worst cases: every byte a three-byte UTF-8 form, then every byte doubled.
        if (sent.size() > piece * 6) __builtin_trap();
        at += piece;
    }
    return 0;
}
