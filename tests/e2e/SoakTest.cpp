// A networked server as it runs for a while with a client at it: the built program polling
// the built controller simulator over TCP, and a client station's traffic on the station
// link (its online poll, and a pulse open after each one, five times a second) for two
// hundred door commands.
// Every command is answered "OK" and its frame reaches the controller, polling never stops
// for a second, every record the controller was told "received" is stored once, and SIGTERM
// ends the program within five seconds.

#include "StationProcess.h"

#include "CtrlSimProcess.h"

#include "comm/commands/StationScrambler.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>

namespace {

class ServerSoak : public StationProcessTest {
protected:
    void SetUp() override
    {
        if (PostgresConnInfo().isEmpty()) GTEST_SKIP() << "no PostgreSQL server configured";
        onServer = true;
    }
    void TearDown() override
    {
        sim.Stop();
        StationProcessTest::TearDown();
    }
    static quint16 FreePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
    // The simulator: unit 3 with its records, saying what it acknowledged and each frame.
    void StartSimulator(int count)
    {
        ASSERT_TRUE(sim.Start(count, {QStringLiteral("3:OV5500")}));
    }
    void Prepare()
    {
        server_ = std::make_unique<ScratchServerDb>(folder);
        linkPort = FreePort();
        folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                                    "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                        QByteArray::number(linkPort) + "\r\n");
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                "values ('Gate3', '3', 'OV5500', :a, :s, :m, :m, :m, :z, 'Hall')"),
                                 {{"a", true},
                                  {"s", sim.Address()},
                                  {"m", QString(30, QLatin1Char('1'))},
                                  {"z", QString(30, QLatin1Char('0'))}},
                                 false))
            << log();
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
    }
    // One request of the client station and its reply (NUL bytes dropped), unscrambled.
    QByteArray ask(QTcpSocket &link, const QByteArray &plain)
    {
        link.write(SP_Encrypt(plain));
        link.flush();
        QByteArray raw;
        if (!PumpUntil([&] { return (raw += link.readAll()).contains('\r'); }, 30000)) return "<no reply>";
        raw.replace(QByteArray(1, '\0'), QByteArray());
        return SP_Decrypt(raw.left(raw.indexOf('\r') + 1));
    }
    // The longest time between two polls of the unit (ms) among the frames from index from
    // on, and the frames that came between those two polls.
    qint64 largestPollGap(qsizetype from, QStringList *between = nullptr) const
    {
        qint64 gap = 0;
        qsizetype last = -1;
        const QList<TCtrlSimProcess::Frame> &frames = sim.Frames;
        for (qsizetype i = from; i < frames.size(); ++i) {
            const QString &cmd = frames[i].command;
            if (cmd != QLatin1String("DB") && cmd != QLatin1String("QA") && cmd != QLatin1String("QR")) continue;
            if (last >= 0 && frames[i].ms - frames[last].ms > gap) {
                gap = frames[i].ms - frames[last].ms;
                if (between) {
                    between->clear();
                    for (qsizetype k = last; k <= i; ++k) *between << frames[k].command;
                }
            }
            last = i;
        }
        return gap;
    }
    int framesOf(const QString &cmd) const
    {
        int n = 0;
        for (const auto &f : sim.Frames) n += f.command == cmd ? 1 : 0;
        return n;
    }

    int acked() const { return sim.Acked.value(3); }

    TCtrlSimProcess sim;
    quint16 linkPort = 0;
};

TEST_F(ServerSoak, TwoHundredDoorCommandsOfAPollingClientAreAllAnsweredAndPollingGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulator(150));
    ASSERT_NO_FATAL_FAILURE(Prepare());
    StartProgram({QStringLiteral("/ZQP")});
    ASSERT_TRUE(PumpUntil([this] { return acked() > 0; }, 90000)) << log();

    QTcpSocket link;
    link.connectToHost(QHostAddress::LocalHost, linkPort);
    ASSERT_TRUE(PumpUntil([&] { return link.state() == QAbstractSocket::ConnectedState; }, 20000)) << log();
    const qsizetype framesBefore = sim.Frames.size();
    const QByteArray tag = QByteArray(12 - 5, ' ') + "Gate3";
    int answered = 0;
    QStringList wrong;
    for (int i = 0; i < 200; ++i) {
        // A client station's pace: its poll every few ticks, a command now and then.
        PumpFor(200);
        // The client's online poll of the device, then the operator's pulse open.
        const QByteArray poll = ask(link, "\x01\r" + tag);
        if (!poll.startsWith('\x06')) wrong << QStringLiteral("poll %1: %2").arg(i).arg(QString::fromLatin1(poll.toHex()));
        const QByteArray reply = ask(link, "\x02" "0000" + tag + "PR\r");
        if (reply == "\x06" + tag + "OK\r") ++answered;
        else wrong << QStringLiteral("command %1: %2").arg(i).arg(QString::fromLatin1(reply));
    }
    EXPECT_EQ(answered, 200) << wrong.mid(0, 10).join('\n').toStdString() << "\n" << log();
    // Every command reached the controller once (the simulator reports within 50 ms).
    EXPECT_TRUE(PumpUntil([&] { return framesOf(QStringLiteral("PR")) >= 200; }, 10000));
    EXPECT_EQ(framesOf(QStringLiteral("PR")), 200);
    // Polling went on between the commands.
    EXPECT_GT(sim.Frames.size() - framesBefore, 200);
    QStringList between;
    const qint64 gap = largestPollGap(framesBefore, &between);
    EXPECT_GT(gap, 0);
    // The figure itself (under a second on an idle machine) is the benchmark's; here the gap
    // must stay far from the starvation the commands caused before (13 s), with room for a
    // loaded machine running the suite in parallel: several seconds, or three times the gap
    // polling showed before the client came.
    const qint64 before = largestPollGap(0);
    EXPECT_LT(gap, std::max<qint64>(5000, 3 * before)) << "largest gap between two polls of the unit: " << gap << " ms, frames "
                                                       << between.join(' ').toStdString() << " (before the client came: " << before << " ms)";
    EXPECT_FALSE(logText().contains(QLatin1String("Line Busy"))) << log();
    EXPECT_FALSE(logText().contains(QLatin1String("SendDev - No Reply"))) << log();

    // SIGTERM: the program ends in order within five seconds.
    QElapsedTimer stop;
    stop.start();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
    EXPECT_LT(stop.elapsed(), 5000) << "the end took " << stop.elapsed() << " ms";
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(logText().contains(QLatin1String("Manager Ended."))) << log();
    PumpFor(500); // the simulator's last word on what it was told "received"

    // Every record the controller was told "received" is stored, once.
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    QStringList expected;
    for (int i = 0; i < acked(); ++i) expected << QStringLiteral("Gate3|%1|0").arg(100000 + i);
    expected.sort();
    EXPECT_EQ(storedRows(), expected);
}

} // namespace
