// Stored texts made fit to show: control bytes replaced one for one.
#include "booth/safe_text.h"

// Printable ASCII and the glyphs above 127; controls and DEL are not.
bool safe_text_byte(unsigned char c) {
    return c >= 32 && c != 127;
}

// Stops at the terminator, the field's length or the room in out, whichever comes first.
void safe_text_copy(char* out, std::size_t out_size, const char* text, std::size_t max_length) {
    if (out == nullptr || out_size == 0) return;
    std::size_t n = 0;
    if (text != nullptr) {
        for (; n < max_length && n + 1 < out_size && text[n] != '\0'; ++n) {
            const unsigned char c = static_cast<unsigned char>(text[n]);
            out[n] = safe_text_byte(c) ? text[n] : kSafeTextSubstitute;
        }
    }
    out[n] = '\0';
}
