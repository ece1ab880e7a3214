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

// A job made while the link was down names no origin (zeros): it takes the station's
// address when it goes, and keeps it when sent again; a job that names one keeps its own.
TEST(ClientJobSlot, AJobWithoutAnOriginTakesTheStationsAddressOnce)
{
    const QByteArray head = QByteArray(1, '\x04') + "DOOR1       " + "0007" + "000123" + "8U";
    const struct {
        QByteArray origin, address, sent;
    } cases[] = {{"000000000000", "127000000001", "127000000001"},
                 {"192168001010", "127000000001", "192168001010"},
                 {"000000000000", "", "000000000000"},
                 {"000000000000", "1270000001", "000000000000"}};
    for (const auto &c : cases) {
        QList<QByteArray> queue{head + c.origin + "13120000001" + "DATA\r"};
        const auto take = [&](QByteArray &rec) {
            if (queue.isEmpty()) return false;
            rec = queue.takeFirst();
            return true;
        };
        TClientJobSlot slot;
        QByteArray job;
        ASSERT_TRUE(slot.NextJob(take, job));
        slot.FillOrigin(QString::fromLatin1(c.address));
        EXPECT_EQ(slot.Job().mid(25, 12), c.sent) << c.origin.constData() << " " << c.address.constData();
        slot.FillOrigin(QStringLiteral("010000000002")); // sent again later from elsewhere
        ASSERT_TRUE(slot.NextJob(take, job));
        EXPECT_EQ(job.mid(25, 12), c.origin == "000000000000" && c.address.size() != 12 ? QByteArray("010000000002") : c.sent);
    }
    // Not confirmed, or no job: never overdue.
    TClientJobSlot idle;
    EXPECT_FALSE(idle.Overdue(0));
}
