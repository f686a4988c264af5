// Tests of the idle wait's record of quiet descriptors.
#include "door/pc/pc_clock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

TEST(PcIdleQuiet, ReportsAQuietDescriptorAndNeverAReadyOne) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pc_idle_unwatch_all();
    pc_idle_watch(p[0], true, false);
    EXPECT_FALSE(pc_idle_quiet(p[0])) << "nothing has been waited for yet";
    pc_idle(1);
    EXPECT_TRUE(pc_idle_quiet(p[0]));
    ASSERT_EQ(write(p[1], "k", 1), 1);
    pc_idle(1);
    EXPECT_FALSE(pc_idle_quiet(p[0]));
    EXPECT_FALSE(pc_idle_quiet(p[1])) << "a descriptor nobody watches is never quiet";
    pc_idle_unwatch_all();
    close(p[0]);
    close(p[1]);
}

TEST(PcIdleLong, WakesJustPastTheNextWholeSecond) {
    struct Case { long ns; std::uint32_t ms; } cases[] = {
        {0, 1002}, {999'999'999, 3}, {500'000'000, 502}, {-1, 1002}, {2'000'000'000, 1002},
    };
    for (const Case& c : cases) EXPECT_EQ(pc_ms_to_next_second(c.ns), c.ms) << c.ns;
}
