// The booth's shared state, the sysop check and its printing.
#include "booth/booth_state.h"

#include <cstdarg>
#include <cstdio>

#include "door/ground/door_control.h"
#include "door/term/output.h"

char display_name[41] = {};
SysopSettings settings{};

bool booth_caller_is_sysop() { return door_control.user_security >= settings.sysop_editor_security; }

// Formats into a 512-byte buffer and shows the text without colour codes.
void booth_print(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    door_disp_str(text);
}
