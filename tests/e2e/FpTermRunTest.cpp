// The built program polling a fingerprint terminal on the built terminal simulator: every
// record of the terminal's log is stored, once, however many polls follow.

#include "StationProcess.h"

#include "core/StationDb.h"

#include <QRegularExpression>
#include <csignal>

namespace {
class FpTermRun : public StationProcessTest {
protected:
    void TearDown() override
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
        StationProcessTest::TearDown();
    }
    int count(const QString &piece) const { return int(logText().count(piece)); }

    QProcess sim;
    int simPort = 0;
};

TEST_F(FpTermRun, PollsTheTerminalAndStoresEachRecordOnce)
{
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&sim, &QProcess::readyReadStandardOutput, [this] {
        static const QRegularExpression on(QStringLiteral("^A terminal on 127\\.0\\.0\\.1:(\\d+)$"));
        while (sim.canReadLine())
            if (const auto m = on.match(QString::fromLatin1(sim.readLine()).trimmed()); m.hasMatch()) simPort = m.captured(1).toInt();
    });
    sim.start(QStringLiteral(STATION_FPTERMSIM_PATH), {"A:0"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    ASSERT_TRUE(PumpUntil([this] { return simPort > 0; }, 10000)) << "the simulator did not say where it listens";

    const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n[ZKFP]\r\nEnable=1\r\n";
    folder.write("Zarvwin.ini", ini);
    folder.write("site.ini", ini);
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                            "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                            "values ('Finger5', '5', 'YBF7', :a, :s, :m, :m, :m, :z, 'Hall')"),
                             {{"a", true},
                              {"s", QStringLiteral("127000000001:") + QString::number(simPort)},
                              {"m", QString(30, QLatin1Char('1'))},
                              {"z", QString(30, QLatin1Char('0'))}},
                             false))
        << log();
    StartProgram({QStringLiteral("/WEP"), LaunchToken(QString::fromLatin1(DefaultOperatorID), QString::fromLatin1(DefaultOperatorPassword),
                                                      QStringLiteral("site"))});
    // Three reads of the whole log: the first takes the records, the others find none.
    ASSERT_TRUE(PumpUntil([this] { return count(QStringLiteral("No More.")) >= 3; }, 90000)) << log();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(count(QStringLiteral("ZK.Data=")), 3) << log();
    EXPECT_EQ(storedRows(), (QStringList{"Finger5|000001|0", "Finger5|000002|0", "Finger5|000003|0"})) << log();
}
}
