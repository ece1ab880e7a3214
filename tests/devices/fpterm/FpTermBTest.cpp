// The second make's interface over the line protocol against its simulated terminal.

#include "SimFpTerm.h"
#include "TestSupport.h"
#include "devices/fpterm/FpTermClient.h"

#include <QTcpServer>

namespace {
TEST(FpTermB, ItemsTimersAndLogOverTheLine)
{
    SimFpTerms sims;
    SimFpServer server(sims);
    const quint16 port = server.Listen('B');
    ASSERT_NE(port, 0);
    auto sim = sims.FindB("127.0.0.1:" + QString::number(port));
    sim->Log << SimLogB{12, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(14, 5, 30))};

    TNetFpTermB t;
    EXPECT_EQ(t.UnitConnect(1, "127.0.0.1", port, 5000, 0, 0, 1), 1);
    EXPECT_EQ(t.UnitEnable(0), 1);
    EXPECT_FALSE(sim->Enabled);
    TFpItemBuffer words(FpItemWords);
    for (int i = 0; i < FpItemWords; ++i) words[i] = quint32(i) * 2654435761u;
    EXPECT_EQ(t.UnitSetItem(12, 0, 0, words, 0), 1);
    EXPECT_EQ(t.UnitSetItem(12, 11, 4242, TFpItemBuffer(), 0), 1);
    EXPECT_EQ(t.UnitCommit(), 1);
    EXPECT_EQ(t.UnitFirstItem(), 1);
    int user = 0, backup = 0, u1 = 0, u2 = 0, unused = 0;
    EXPECT_EQ(t.UnitNextItem(user, backup, u1, u2), 1);
    EXPECT_EQ(user, 12);
    EXPECT_EQ(backup, 0);
    EXPECT_EQ(t.UnitNextItem(user, backup, u1, u2), 1);
    EXPECT_EQ(backup, 11);
    EXPECT_EQ(t.UnitNextItem(user, backup, u1, u2), 0);
    TFpItemBuffer back;
    qint64 number = -1;
    EXPECT_EQ(t.UnitGetItem(12, 0, unused, back, number), 1);
    EXPECT_EQ(back, words);
    EXPECT_EQ(t.UnitGetItem(12, 11, unused, back, number), 1);
    EXPECT_EQ(number, 4242);
    EXPECT_EQ(t.UnitRemoveItem(12, 11), 1);
    EXPECT_EQ(t.UnitRemoveItem(12, 11), 0);
    EXPECT_EQ(t.UnitSetTimer(3, QByteArray("\x08\x00\x11\x30\x00\x00\x00\x00", 8), 48), 1);
    EXPECT_EQ(t.UnitSetTimer(3, "short", 48), 0);
    EXPECT_EQ(t.UnitSetUserTimeZone(12, QByteArray(8, '\1')), 1);
    EXPECT_EQ(sim->Timers.value(3).size(), 8);
    const QDateTime when(QDate(2026, 3, 8), QTime(6, 0));
    EXPECT_EQ(t.UnitSetTime(when), 1);
    EXPECT_EQ(sim->Clock, when);
    EXPECT_EQ(t.UnitOpenLog(1), 1);
    int vm = 0, inOut = 0;
    QDateTime at;
    EXPECT_EQ(t.UnitNextLog(user, vm, inOut, at), 1);
    EXPECT_EQ(user, 12);
    EXPECT_EQ(vm, 1);
    EXPECT_EQ(at, QDateTime(QDate(2026, 3, 7), QTime(14, 5, 30)));
    EXPECT_EQ(t.UnitNextLog(user, vm, inOut, at), 0);
}

TEST(FpTermB, NothingAnswersWhereNothingListens)
{
    quint16 port;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    TNetFpTermB t;
    EXPECT_EQ(t.UnitConnect(1, "127.0.0.1", port, 5000, 0, 0, 1), 0);
    EXPECT_EQ(t.UnitEnable(1), 0);
    EXPECT_EQ(t.UnitConnect(1, "127.0.0.1", 70000, 5000, 0, 0, 1), 0);
}
}
