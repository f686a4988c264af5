// The line filter: telnet framing and UTF-8 conversion chained in the right order.
#include "door/serial/line_filter.h"

#include <new>

LineFilter* line_filter_create(bool telnet, bool utf8) {
    if (!telnet && !utf8) return nullptr;
    auto* filter = new (std::nothrow) LineFilter{};
    if (filter == nullptr) return nullptr;
    filter->utf8 = utf8;
    if (telnet) {
        filter->telnet = telnet_filter_create();
        if (filter->telnet == nullptr) {
            delete filter;
            return nullptr;
        }
    }
    return filter;
}

// Releases the filter.
void line_filter_destroy(LineFilter* filter) {
    if (filter == nullptr) return;
    telnet_filter_destroy(filter->telnet);
    delete filter;
}

// Door output to line form: UTF-8 first, then the telnet framing.
void line_filter_output(LineFilter* filter, const std::uint8_t* data, std::size_t n, std::string& out) {
    if (filter == nullptr) {
        out.append(reinterpret_cast<const char*>(data), n);
        return;
    }
    std::string converted;
    if (filter->utf8) {
        utf8_encode_cp437(&filter->encoder, data, n, converted);
        data = reinterpret_cast<const std::uint8_t*>(converted.data());
        n = converted.size();
    }
    if (filter->telnet != nullptr)
        telnet_filter_output(filter->telnet, data, n, out);
    else
        out.append(reinterpret_cast<const char*>(data), n);
}

// Received bytes to door input: the telnet framing off first, then UTF-8 back to code page 437.
void line_filter_input(LineFilter* filter, const std::uint8_t* bytes, std::size_t n, std::string& data,
                       std::string& replies) {
    if (filter == nullptr) {
        data.append(reinterpret_cast<const char*>(bytes), n);
        return;
    }
    std::string unframed;
    if (filter->telnet != nullptr) {
        telnet_filter_input(filter->telnet, bytes, n, unframed);
        telnet_filter_take_replies(filter->telnet, replies);
        bytes = reinterpret_cast<const std::uint8_t*>(unframed.data());
        n = unframed.size();
    }
    if (filter->utf8)
        utf8_decode_to_cp437(&filter->decoder, bytes, n, data);
    else
        data.append(reinterpret_cast<const char*>(bytes), n);
}
