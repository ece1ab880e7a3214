// The second make's interface over the line protocol against its simulated terminal.

#include "SimFpTerm.h"
#include "TestSupport.h"
#include "devices/fpterm/FpTermClient.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {
// Exercises the TNetFpTermB client over real loopback sockets, first against the simulated
// terminal, then against a scripted one and last against a port where nobody listens. The calls
// return 1 when done and 0 when refused or when nothing is left. A connection comes first,
// UnitFirstItem starts the walk that UnitNextItem continues, and UnitOpenLog starts each read of
// the log. The checks look both at what the client hands back and at what the terminal holds or
// was asked.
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
    // Unsigned multiplication wraps, and the odd factor gives each index its own word: 0,
    // 2654435761, then 1013904226. A lost or shifted word therefore shows when the buffer is read
    // back.
    for (int i = 0; i < FpItemWords; ++i) words[i] = quint32(i) * 2654435761u;
    EXPECT_EQ(t.UnitSetItem(12, 0, 0, words, 0), 1);
    // Item 11 carries its value in the number, with an empty buffer, whereas item 0 carries words.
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
    // The length has to be given, because the bytes contain zeros and the text constructor would
    // stop after the first byte.
    EXPECT_EQ(t.UnitSetTimer(3, QByteArray("\x08\x00\x11\x30\x00\x00\x00\x00", 8), 48), 1);
    EXPECT_EQ(t.UnitSetTimer(3, "short", 48), 0);
    EXPECT_EQ(t.UnitSetUserTimeZone(12, QByteArray(8, '\1')), 1);
    // Still eight bytes: the refused five-byte text did not replace the timer set before it.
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

// A terminal answering each log request with the reply of the table: the record as read,
// and whether the next request names it as taken. Any record the terminal gives, even one
// that makes no sense, is one record (to be skipped) and is taken, so it cannot hold back
// the records after it; a new read takes nothing before its first record.
TEST(FpTermB, EachLogRequestNamesTheRecordHandedOverBefore)
{
    struct Case {
        TFpFields reply;
        int result, user;
        qint64 number;
        QByteArray nextRequest;
    };
    // A user of -1 marks a record that cannot be understood. A missing or negative number reads as
    // 0, and the following request then names no record.
    const Case cases[] = {
        {{"OK", "12", "1", "0", "2026-03-07T14:05:30", "7"}, 1, 12, 7, "B.NEXTLOG 7"},
        {{"OK", "x", "1", "0", "2026-03-07T14:05:30", "8"}, 1, -1, 8, "B.NEXTLOG 8"},
        {{"OK", "12", "1", "0", "no date", "9"}, 1, -1, 9, "B.NEXTLOG 9"},
        {{"OK", "12", "1", "0", "2026-03-07T14:05:30"}, 1, 12, 0, "B.NEXTLOG"},
        {{"OK", "12", "1", "0", "2026-03-07T14:05:30", "-3"}, 1, 12, 0, "B.NEXTLOG"},
        {{"NO"}, 0, 0, 0, "B.NEXTLOG"},
    };
    QTcpServer terminal;
    ASSERT_TRUE(terminal.listen(QHostAddress::LocalHost));
    QList<TFpFields> asked;
    TFpFields next{"OK"};
    QObject::connect(&terminal, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = terminal.nextPendingConnection()) {
            // One reader per connection, kept alive by the slot's copy, so that a line split over
            // two arrivals is put together.
            auto reader = std::make_shared<TFpLineReader>();
            QObject::connect(s, &QTcpSocket::readyRead, [&, s, reader] {
                reader->Feed(s->readAll());
                TFpFields f;
                while (reader->Next(f) > 0) {
                    asked << f;
                    // Only log requests get the scripted reply; connecting and opening the log are
                    // answered with OK. The slot holds next by reference, so each case can change
                    // it.
                    s->write(fpline::Encode(f.value(0) == "B.NEXTLOG" ? next : TFpFields{"OK"}));
                }
            });
        }
    });
    TNetFpTermB t;
    ASSERT_EQ(t.UnitConnect(1, "127.0.0.1", terminal.serverPort(), 5000, 0, 0, 1), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(fpline::Encode(c.reply).toStdString());
        // Opening the log again drops the number left by the previous case, so the first request
        // below must be bare.
        ASSERT_EQ(t.UnitOpenLog(1), 1);
        int user = 0, vm = 0, inOut = 0;
        QDateTime when;
        next = c.reply;
        EXPECT_EQ(t.UnitNextLog(user, vm, inOut, when), c.result);
        EXPECT_EQ(asked.last(), TFpFields{"B.NEXTLOG"});
        if (c.result == 1) {
            EXPECT_EQ(user, c.user);
        }
        EXPECT_EQ(t.UnitLogNumber(), c.number);
        next = {"NO"};
        EXPECT_EQ(t.UnitNextLog(user, vm, inOut, when), 0);
        EXPECT_EQ(asked.last(), c.nextRequest.split(' '));
    }
}

TEST(FpTermB, NothingAnswersWhereNothingListens)
{
    quint16 port;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        // The system picks a free port, and the end of this block closes the probe, leaving
        // nothing that listens there.
        port = probe.serverPort();
    }
    TNetFpTermB t;
    EXPECT_EQ(t.UnitConnect(1, "127.0.0.1", port, 5000, 0, 0, 1), 0);
    EXPECT_EQ(t.UnitEnable(1), 0);
    // 70000 is above 65535 and must be refused, not cut to sixteen bits, which would give port
    // 4464.
    EXPECT_EQ(t.UnitConnect(1, "127.0.0.1", 70000, 5000, 0, 0, 1), 0);
}
}
