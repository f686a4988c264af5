// The one control record of the door runtime and the hooks kept beside it.
#include "door/session/door_control.h"

DoorControl door_control{};

void (*log_event_hook)(std::uint16_t) = nullptr;
void (*log_close_hook)(std::uint8_t) = nullptr;
int (*select_personality_hook)(const char*) = nullptr;
DoorStatusLineFunction status_line_function = nullptr;
