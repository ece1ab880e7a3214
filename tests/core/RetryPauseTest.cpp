// The pause before a peer that answered badly is tried again: it doubles with each failure
// in a row up to its cap, and a good answer ends it.

#include "core/RetryPause.h"

#include <gtest/gtest.h>

TEST(RetryPause, DoublesUpToItsCap)
{
    const struct {
        int failures, cap, seconds;
    } cases[] = {{0, 120, 0}, {1, 120, 1}, {2, 120, 2}, {4, 120, 8}, {7, 120, 64}, {8, 120, 120}, {40, 120, 120},
                 {3, 60, 4},  {9, 60, 60},  {5, 0, 16},  {12, 0, 120}, {12, -5, 120}, {2, 1, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(RetryPause(c.failures, c.cap), c.seconds) << c.failures << " failures, cap " << c.cap;
}

TEST(RetryPause, HoldRunsFromTheFailureAndEndsOnAGoodAnswer)
{
    TRetryHold hold;
    EXPECT_FALSE(hold.Held());
    hold.Failed(60);
    EXPECT_TRUE(hold.Held());
    EXPECT_EQ(hold.Failures(), 1);
    EXPECT_EQ(hold.LeftSec(), 1);
    hold.Failed(60);
    hold.Failed(60);
    EXPECT_EQ(hold.Failures(), 3);
    EXPECT_GE(hold.LeftSec(), 3);
    EXPECT_LE(hold.LeftSec(), 4);
    hold.Succeeded();
    EXPECT_FALSE(hold.Held());
    EXPECT_EQ(hold.LeftSec(), 0);
    hold.Failed(60);
    EXPECT_EQ(hold.Failures(), 1); // counted afresh after the good answer
}
