// Sysop chat: the sysop and the caller type to each other, each in their own
// colour, with simple word wrap. Started and ended by the sysop only.
#pragma once

#include <cstdint>

// Runs one chat until chat_active is cleared (chat key, local Escape, a personality key).
void door_chat();
