// Telnet framing for a caller whose line is a raw telnet socket: door output
// with IAC doubled, caller input with commands, negotiations and
// subnegotiations taken out (a refusal for an option the door does not do is
// queued to be sent back, once per option and side; a subnegotiation is cut
// after 1 KB and what follows is data again), and CR LF / CR NUL folded to CR. A pure filter over
// byte buffers: it never touches a descriptor. The protocol itself is libtelnet's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TelnetFilter;

// Received bytes handed out by one input call, at most; more are dropped (a
// decompression or junk flood must not grow the door's memory).
inline constexpr std::size_t kTelnetInputLimit = 65536;
// Replies waiting to be sent, at most; later ones are dropped.
inline constexpr std::size_t kTelnetReplyLimit = 4096;

// Creates a filter; nullptr when memory is short or libtelnet cannot be loaded.
TelnetFilter* telnet_filter_create();
// Releases a filter (nullptr is ignored).
void telnet_filter_destroy(TelnetFilter* filter);

// Appends the telnet form of door output to out: every 0xFF doubled.
void telnet_filter_output(TelnetFilter* filter, const std::uint8_t* data, std::size_t n, std::string& out);

// Appends the caller's data bytes found in n received bytes to out; telnet
// commands are removed and answers to them queued for telnet_filter_take_replies.
void telnet_filter_input(TelnetFilter* filter, const std::uint8_t* data, std::size_t n, std::string& out);

// Moves the queued replies (already in telnet form) into out, emptying the queue.
void telnet_filter_take_replies(TelnetFilter* filter, std::string& out);
