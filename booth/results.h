// Results: the selection of one question or all of them, and the results
// screen with vote counts and percentages.
#pragma once

#include <cstdint>

// The R dialogue: one question's results, or every question's on Enter.
void booth_results_menu();
// Reads question n and shows its results screen, then waits for a key.
void booth_show_results(std::int16_t n);
// Whole percentage of votes out of total: the quotient in single precision, times 100, truncated.
int results_percentage(std::int16_t votes, std::int16_t total);
