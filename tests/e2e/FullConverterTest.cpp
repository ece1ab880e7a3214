// The networked server edition, the built program, polling a LAN converter at its full size:
// 64 controllers behind the converter's bus switcher (four buses of sixteen), all played by
// one simulator process, each unit with records of its own. Every unit is reached on its own
// bus, and every record a controller was told "received" is stored once.

#include "TestPorts.h"
#include "StationProcess.h"

#include "CtrlSimProcess.h"

#include <QTcpServer>
#include <csignal>

namespace {

constexpr int kConverterUnits = 64;
constexpr int kRecordsEach = 2;

class FullConverter : public StationProcessTest {
protected:
    void SetUp() override
    {
        onServer = true;
        SKIP_WITHOUT_POSTGRES();
    }
    static QString tagOf(int unit) { return QStringLiteral("U%1").arg(unit, 2, 10, QLatin1Char('0')); }
    bool allAcked() const
    {
        for (int u = 1; u <= kConverterUnits; ++u)
            if (sim.Acked.value(u) < kRecordsEach) return false;
        return true;
    }

    TCtrlSimProcess sim;
};

TEST_F(FullConverter, EveryUnitBehindTheSwitcherIsPolledAndEachRecordStoredOnce)
{
    QStringList units{QStringLiteral("--switcher")};
    for (int u = 1; u <= kConverterUnits; ++u) units << QStringLiteral("%1:OV5500").arg(u);
    ASSERT_TRUE(sim.Start(kRecordsEach, units)) << "the simulator did not say where it listens";
    server_ = std::make_unique<ScratchServerDb>(folder);
    folder.write("ZarvPro.ini", "[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nInterfaceType=OV62\r\n[System Status]\r\nQuery=0\r\n"
                                "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                    QByteArray::number(FreeTestPort()) + "\r\n");
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    for (int u = 1; u <= kConverterUnits; ++u)
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                "values (:t, :u, 'OV5500', :a, :s, :m, :m, :m, :z, 'Hall')"),
                                 {{"t", tagOf(u)}, {"u", QString::number(u)}, {"a", true}, {"s", sim.Address()},
                                  {"m", QString(30, QLatin1Char('1'))}, {"z", QString(30, QLatin1Char('0'))}},
                                 false))
            << log();
    form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
    form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));

    StartProgram({QStringLiteral("/ZQP")});
    // A round of 64 units with their records is about 40 s at the design's pace.
    ASSERT_TRUE(PumpUntil([this] { return allAcked(); }, 150000)) << log();
    PumpFor(1000); // the last batch handed on
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
    EXPECT_EQ(child.exitCode(), 0);

    // Each unit took its polls on its own bus: a unit of another bus answering in its place
    // would have left its records unacknowledged and the asked unit's polls unanswered.
    for (int u = 1; u <= kConverterUnits; ++u) EXPECT_GT(sim.FramesOf(u), 0) << u;
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    QStringList rows = storedRows(), expected;
    for (int u = 1; u <= kConverterUnits; ++u)
        for (int i = 0; i < kRecordsEach; ++i) expected << tagOf(u) + QStringLiteral("|%1|0").arg(100000 + i);
    // The controllers' own up and down events aside.
    rows.removeIf([](const QString &r) { return r.section(QLatin1Char('|'), 1, 1).isEmpty(); });
    QStringList missing, extra = rows;
    for (const QString &r : expected)
        if (!extra.removeOne(r)) missing << r;
    EXPECT_TRUE(missing.isEmpty() && extra.isEmpty()) << "missing: " << missing.join(' ').toStdString()
                                                      << "\ntwice or unexpected: " << extra.join(' ').toStdString() << "\n" << log();
}

} // namespace
