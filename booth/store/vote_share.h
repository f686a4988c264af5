// The share of a question's votes that one response has, as the booth shows
// it on its results screen and the sysop's tool in its exports.
#pragma once

#include <cstdint>

// Whole percentage of votes out of total: the quotient in single precision,
// times 100, truncated; 0 when there are no votes.
int vote_share_percentage(std::int16_t votes, std::int16_t total);
