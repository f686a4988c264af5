// The booth's percentage of a response's votes.
#include "booth/store/vote_share.h"

// Truncated whole percentage of votes out of total, as the results screen shows it.
int vote_share_percentage(std::int16_t votes, std::int16_t total) {
    if (total == 0) return 0;
    // The quotient is kept in single precision on purpose: 7 of 10 shows 69.
    const float quotient = static_cast<float>(votes) / static_cast<float>(total);
    return static_cast<int>(static_cast<double>(quotient) * 100.0);
}
