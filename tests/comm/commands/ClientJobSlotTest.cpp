// A networked client's forwarded job: kept and sent again until the server answers.

#include "comm/commands/ClientJobSlot.h"

#include <QList>
#include <gtest/gtest.h>

TEST(ClientJobSlot, UnansweredJobIsSentAgainAndNoSecondJobOvertakesIt)
{
    QList<QByteArray> queue{"job-1", "job-2"};
    int taken = 0;
    const auto take = [&](QByteArray &rec) {
        if (queue.isEmpty()) return false;
        rec = queue.takeFirst();
        ++taken;
        return true;
    };
    TClientJobSlot slot;
    QByteArray job;
    ASSERT_TRUE(slot.NextJob(take, job));
    EXPECT_EQ(job, "job-1");
    // No answer in this run: the next runs send the same job; the queue is not touched.
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(slot.NextJob(take, job));
        EXPECT_EQ(job, "job-1");
    }
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(queue, QList<QByteArray>{"job-2"});
    // Confirmed by the server: held there, nothing is forwarded until its result.
    slot.Confirmed();
    EXPECT_FALSE(slot.NextJob(take, job));
    EXPECT_TRUE(slot.InFlight());
    slot.Finished();
    ASSERT_TRUE(slot.NextJob(take, job));
    EXPECT_EQ(job, "job-2");
    slot.Finished();
    EXPECT_FALSE(slot.NextJob(take, job));
    EXPECT_FALSE(slot.InFlight());
    EXPECT_EQ(taken, 2);
}
