// What the booth's dialogues share besides its state (booth_state.h): the
// key prompts, the paged topic list and the picking of a question from it.
// Every dialogue builds on this file; it calls none of them.
#pragma once

#include <cstdint>
#include <string>

#include "booth/booth_state.h"

// Reads sysop.cfg into settings; 0 when read, 1 when it could not be opened
// (after "Cannot open Sysop.cfg file" and a key). text, when given, receives
// the file as read (empty when it could not be).
int read_sysop_settings(std::string* text = nullptr);

// Waits for any key and returns it in upper case.
char booth_get_upper_key();
// Reads a number of at most three digits; an empty entry gives 0 (and *empty,
// when given, tells whether Enter came alone).
std::int16_t booth_read_number(bool* empty = nullptr);
// Reads a text of at most max_length characters: 32 to 126, or with
// InternationalText on (door.cfg) and the extensions on also the code page
// 437 letters and signs 128 to 254; control bytes never.
void booth_input_text(char* buffer, int max_length);
// The opening of the dialogues that pick one question from the topic list:
// with no questions calls tell_none and waits for a key; otherwise counts
// afresh, lists the topics and shows prompt at the foot of the screen. The
// number typed (0 for none), or -1 when there was nothing to pick or the
// number names no question (the caller has been told).
std::int16_t booth_pick_question(void (*tell_none)(), const char* prompt);
// True when n names a listed question; otherwise shows "That is an invalid
// question number." and waits for a key.
bool booth_question_listed(long n);
// Lists every question 20 to a page; the last listed record stays in current_question.
void booth_topic_list();
// A listed question's mark (the question in current_question) and its
// foreground colour, printed after its summary; null or "" for none.
// Installed by the extensions, null for none.
extern const char* (*booth_topic_marks)(std::uint8_t* colour);
