// Voting: the vote and change-of-vote dialogues and the caller's own added
// response (option 99).
#pragma once

#include <cstdint>

// The V dialogue: pick a question, read it and vote on it.
void booth_vote();
// The dialogue for a caller who has voted on question n (held in current_question) before.
void booth_change_vote(std::int16_t n);
// Adds one response to question n (held in current_question) and stores it.
void booth_add_response(std::int16_t n);
