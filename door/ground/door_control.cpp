// The one control record of the door runtime and the hooks kept beside it.
#include "door/ground/door_control.h"

#include <cctype>

DoorControl door_control{};

void (*log_event_hook)(std::uint16_t) = nullptr;
void (*log_close_hook)(std::uint8_t) = nullptr;
void (*log_problem_hook)(const char*) = nullptr;
int (*select_personality_hook)(const char*) = nullptr;
DoorStatusLineFunction status_line_function = nullptr;

// Lowers the whole name, drops one trailing line feed, then raises the first
// character and every character after a space, tab, comma, hyphen or full stop.
void capitalise_name(char* text) {
    if (text == nullptr) return;
    std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[--length] = '\0';
    bool raise = true;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(raise ? std::toupper(c) : std::tolower(c));
        raise = c == ' ' || c == '\t' || c == ',' || c == '-' || c == '.';
    }
}
