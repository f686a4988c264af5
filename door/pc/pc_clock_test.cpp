// Tests of the platform wait: quiet descriptors, hung-up ones, the next second.
#include "door/pc/pc_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "tests/support/pc_tables.h"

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

// A wait that saw the line readable spares its reader one look, once; a
// hang-up is never passed on that way, since the reader must look for it.
TEST(PcIdleReadable, IsTakenOnceAndNeverForAHangUp) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pc_idle_unwatch_all();
    pc_idle_watch(p[0], true, false);
    EXPECT_FALSE(pc_idle_take_readable(p[0])) << "nothing has been waited for yet";
    pc_idle(1);
    EXPECT_FALSE(pc_idle_take_readable(p[0])) << "the wait saw it quiet";
    ASSERT_EQ(write(p[1], "k", 1), 1);
    pc_idle(1);
    EXPECT_FALSE(pc_idle_take_readable(p[1])) << "not watched";
    EXPECT_TRUE(pc_idle_take_readable(p[0]));
    EXPECT_FALSE(pc_idle_take_readable(p[0])) << "taken already";
    close(p[1]);
    pc_idle(1);
    EXPECT_FALSE(pc_idle_take_readable(p[0])) << "a byte and a hang-up";
    pc_idle_unwatch_all();
    close(p[0]);
}

// A read that emptied the line after the wait counts as a quiet look for a
// moment, and no longer than until the next wait that sees input.
TEST(PcIdleReadable, AnEmptiedLineIsQuietUntilTheNextWaitSeesInput) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pc_idle_unwatch_all();
    pc_idle_watch(p[0], true, false);
    ASSERT_EQ(write(p[1], "k", 1), 1);
    pc_idle(1);
    EXPECT_FALSE(pc_idle_quiet(p[0]));
    char byte = 0;
    ASSERT_EQ(read(p[0], &byte, 1), 1);
    pc_idle_note_emptied(p[0]);
    EXPECT_TRUE(pc_idle_quiet(p[0]));
    ASSERT_EQ(write(p[1], "k", 1), 1);
    pc_idle(1);
    EXPECT_FALSE(pc_idle_quiet(p[0])) << "the wait saw the new key";
    ASSERT_EQ(read(p[0], &byte, 1), 1);
    pc_idle_note_emptied(p[0]);
    // Real time: the mark is timed on the monotonic clock the real wait uses.
    usleep(3000);
    EXPECT_FALSE(pc_idle_quiet(p[0])) << "the mark has run out";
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

namespace {
std::vector<int> g_polled_fds;
int g_poll_timeout = -2;
int record_poll(struct pollfd* fds, nfds_t n, int timeout) {
    g_polled_fds.clear();
    for (nfds_t i = 0; i < n; ++i) g_polled_fds.push_back(fds[i].fd);
    g_poll_timeout = timeout;
    return 0;
}
bool polled(int fd) { return std::find(g_polled_fds.begin(), g_polled_fds.end(), fd) != g_polled_fds.end(); }
}  // namespace

TEST(PcIdleGone, AHungUpDescriptorEndsOneWaitAndIsNeverPolledAgain) {
    int p[2], quiet[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(pipe(quiet), 0);
    close(p[1]);  // the other side has gone: poll reports a hang-up at once, every time
    pc_idle_unwatch_all();
    pc_idle_watch(quiet[0], true, false);
    pc_idle_watch(p[0], true, false);
    EXPECT_FALSE(pc_idle_gone(p[0]));
    pc_idle(60'000);  // ends at once with the hang-up
    EXPECT_TRUE(pc_idle_gone(p[0]));
    {
        PcSysOverride sys;
        pc_sys.poll = record_poll;
        pc_idle(500);
        EXPECT_FALSE(polled(p[0]));
        EXPECT_EQ(g_poll_timeout, 500) << "the next wait sleeps its whole time";
        pc_idle_watch(p[0], true, false);  // its owner asks again: still not polled
        pc_idle(500);
        EXPECT_FALSE(polled(p[0]));
        pc_idle_forget(p[0]);  // closed by its owner: the number may come back as another file
        pc_idle_watch(p[0], true, false);
        pc_idle(500);
        EXPECT_TRUE(polled(p[0]));
    }
    pc_idle_unwatch_all();
    close(p[0]);
    close(quiet[0]);
    close(quiet[1]);
}
