// Stored texts made fit to show: question.dat, vota.usr, sysop.cfg and the
// drop file may come from another machine, an older version or a damaged
// disk, and what they hold goes to every caller's terminal. The booth shows
// them through copies in which every control byte stands as one visible
// substitute, so no stored text can move the cursor, clear or retitle the
// screen, ring the bell or start an AVATAR code, and every field keeps its width.
#pragma once

#include <cstddef>

// What a control byte of a stored text shows as.
inline constexpr char kSafeTextSubstitute = '?';

// True when byte c may reach the caller's terminal as it is: 32 to 126 and
// the code page 437 glyphs above 127. 0 to 31 (among them ESC, BEL, form feed
// and the AVATAR introducers ^V and ^Y) and DEL are not.
bool safe_text_byte(unsigned char c);

// Copies text up to its terminator, at most max_length bytes and never more
// than out_size - 1, into out with every unsafe byte replaced by the
// substitute; out is always terminated. A backquote stays: booth_print shows
// it as it is.
void safe_text_copy(char* out, std::size_t out_size, const char* text, std::size_t max_length);

// A shown copy of one text field: as long as the field, terminator included.
template <std::size_t N>
struct SafeText {
    char text[N];
};

// The shown copy of a fixed text field; use it within the print call, e.g.
// booth_print("%.50s", safe_text(current_question.summary).text).
template <std::size_t N>
SafeText<N> safe_text(const char (&field)[N]) {
    SafeText<N> shown;
    safe_text_copy(shown.text, N, field, N - 1);
    return shown;
}
