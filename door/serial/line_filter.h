// What stands between the door's bytes and the caller's line when the line is
// not plain: telnet framing, UTF-8, or both. Output is converted to UTF-8 first
// and then framed; input is unframed first and then converted back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "door/serial/telnet_filter.h"
#include "door/serial/utf8_filter.h"

struct LineFilter {
    TelnetFilter* telnet = nullptr;  // nullptr: no telnet framing
    bool utf8 = false;
    Utf8Encoder encoder;
    Utf8Decoder decoder;
};

// Creates the filter for a line; nullptr when neither is wanted or memory is short.
LineFilter* line_filter_create(bool telnet, bool utf8);
// Releases a filter (nullptr is ignored).
void line_filter_destroy(LineFilter* filter);

// Deleter for owning a filter in a unique_ptr.
struct LineFilterDeleter {
    void operator()(LineFilter* filter) const { line_filter_destroy(filter); }
};
using LineFilterPtr = std::unique_ptr<LineFilter, LineFilterDeleter>;

// Appends the line form of n bytes of door output to out.
void line_filter_output(LineFilter* filter, const std::uint8_t* data, std::size_t n, std::string& out);
// Appends the door's bytes found in n received bytes to data and the answers
// owed to the caller (telnet refusals, already framed) to replies.
void line_filter_input(LineFilter* filter, const std::uint8_t* bytes, std::size_t n, std::string& data,
                       std::string& replies);
