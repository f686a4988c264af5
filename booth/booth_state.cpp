// The booth's shared state and its printing.
#include "booth/booth_state.h"

#include <cstdarg>
#include <cstdio>

#include "door/term/output.h"

char display_name[41] = {};
SysopSettings settings{};

// Formats into a 512-byte buffer and shows the text without colour codes.
void booth_print(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    door_disp_str(text);
}
