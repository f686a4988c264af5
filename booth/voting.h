// Voting: the paged topic list, the vote and change-of-vote dialogues and the
// caller's own added response (option 99).
#pragma once

#include <cstdint>

// Lists every question 20 to a page; the last listed record stays in current_question.
void booth_topic_list();
// The V dialogue: pick a question, read it and vote on it.
void booth_vote();
// The dialogue for a caller who has voted on question n (held in current_question) before.
void booth_change_vote(std::int16_t n);
// Adds one response to question n (held in current_question) and stores it.
void booth_add_response(std::int16_t n);

// Reads a number of at most three digits; an empty entry gives 0.
std::int16_t booth_read_number();
