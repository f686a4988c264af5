// The local keyboard: the sysop's terminal keys turned into the PC's 16-bit
// key codes (scan code in the high byte, character in the low byte), the
// BIOS keyboard service the kernel polls.
#pragma once

#include <cstdint>

#include "door/pc/pc_screen.h"

// Takes the next local key as a PC code; false when none waits. Never blocks.
// Injected keys come before the terminal's.
bool console_key_poll(std::uint16_t* code);
// Queues a key that the next console_key_poll returns before the terminal's keys.
void console_key_inject(std::uint16_t code);
// Forgets every injected key (tests).
void console_key_clear_injected();
// The PC code of a terminal key; false when it has none.
bool console_key_decode(const PcTermKey& key, std::uint16_t* code);

// True when the sysop's terminal has gone (its keyboard hung up or failed).
bool console_terminal_gone();
