// A station whose controllers sit behind several LAN converters polls them side by side: the
// first line keeps the serial line and the first converter, each further converter has a
// line of its own. Records a controller was told "received" are stored once through kills
// of the station while two lines are in an exchange, a door command reaches a controller
// whose converter's line is polling without a record lost, and the window's close brings
// every line to rest within the stop's bound.

#include "StationProcess.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "app/KamuWinMain.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/StationLines.h"
#include "comm/trans/TransJournal.h"
#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QSet>
#include <csignal>
#include <memory>
#include <random>
#include <vector>

namespace {

struct LinesSource {
    TSimController *sim = nullptr;
    QString device;
    QList<QByteArray> records;
};

class ConverterLines : public StationProcessTest {
protected:
    static constexpr int kConverters = 3;
    static constexpr int kUnitsEach = 2;

    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        for (int c = 0; c < kConverters; ++c) {
            buses.push_back(std::make_unique<TSimBus>());
            converters.push_back(std::make_unique<TSimTcp>(buses.back().get()));
            ASSERT_TRUE(converters.back()->IsListening());
        }
    }
    QString address(int c) const { return QStringLiteral("127000000001:") + QString::number(converters[size_t(c)]->Port()); }
    // Door1 on the serial line, units 2 to 7 behind the converters in turn (the scan list
    // turns to another converter at every slot), count records each.
    void Prepare(int count)
    {
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                               "[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n";
        folder.write("Zarvwin.ini", ini);
        const QDateTime now = Now();
        sources.push_back({&serialBus.AddController(1, QStringLiteral("OV5500")), QStringLiteral("Door1"), {}});
        for (int unit = 2; unit < 2 + kConverters * kUnitsEach; ++unit)
            sources.push_back({&buses[size_t(converterOf(unit))]->AddController(unit, QStringLiteral("OV5500")),
                               QStringLiteral("Gate%1").arg(unit), {}});
        for (size_t s = 0; s < sources.size(); ++s) {
            for (int i = 0; i < count; ++i) {
                sources[s].records << TSimController::MakeRecord(now, QByteArray::number(100000 + int(s) * 1000 + i), '0');
                sources[s].sim->AddRecord(sources[s].records.last());
            }
        }
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        const QString mask(30, QLatin1Char('1'));
        for (int unit = 1; unit < 2 + kConverters * kUnitsEach; ++unit)
            ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                    "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                    "values (:t, :u, 'OV5500', :a, :s, :m, :m, :m, :z, 'Hall')"),
                                     {{"t", sources[size_t(unit - 1)].device}, {"u", QString::number(unit)}, {"a", true},
                                      {"s", unit == 1 ? QString() : address(converterOf(unit))}, {"m", mask},
                                      {"z", QString(30, QLatin1Char('0'))}},
                                     false))
                << log();
    }
    static int converterOf(int unit) { return (unit - 2) % kConverters; }
    void StartStation()
    {
        form.reset();
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        form->StartCommunication();
    }
    void StartProgram() { StationProcessTest::StartProgram({HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))}); }

    static QList<QByteArray> acked(const LinesSource &s)
    {
        const int n = int(s.records.size()) - s.sim->PendingRecords() - s.sim->OutstandingRecords();
        return s.records.mid(0, n);
    }
    // Records acknowledged by the controllers behind converter c.
    int ackedBehind(int c) const
    {
        int n = 0;
        for (int unit = 2; unit < 2 + kConverters * kUnitsEach; ++unit)
            if (converterOf(unit) == c) n += int(acked(sources[size_t(unit - 1)]).size());
        return n;
    }
    int ackedCount() const
    {
        int n = 0;
        for (const LinesSource &s : sources) n += int(acked(s).size());
        return n;
    }
    int total() const
    {
        int n = 0;
        for (const LinesSource &s : sources) n += int(s.records.size());
        return n;
    }
    QStringList expectedRows(bool ackedOnly) const
    {
        QStringList out;
        for (const LinesSource &s : sources)
            for (const QByteArray &r : ackedOnly ? acked(s) : s.records)
                out << s.device + QLatin1Char('|') + QString::fromLatin1(r.mid(8, 6)) + QLatin1Char('|') + QChar(r.at(14));
        out.sort();
        return out;
    }
    QStringList recordRows() const
    {
        QStringList rows = storedRows();
        rows.removeIf([](const QString &r) { return r.section(QLatin1Char('|'), 1, 1).isEmpty(); });
        return rows;
    }
    void expectNoneTwice(const QString &when) const
    {
        const QStringList rows = recordRows();
        const QStringList sent = expectedRows(false);
        for (const QString &r : QSet<QString>(rows.begin(), rows.end()))
            EXPECT_LE(rows.count(r), sent.count(r)) << when.toStdString() << ", stored twice: " << r.toStdString();
    }

    TSimBus serialBus;
    TSimPty pty{&serialBus};
    std::vector<std::unique_ptr<TSimBus>> buses;
    std::vector<std::unique_ptr<TSimTcp>> converters;
    std::vector<LinesSource> sources;
};

// The station is killed at moments while the lines of two converters are in their
// exchanges; each line's journal is named after its converter and handed on at the next
// start, so every acknowledged record is stored, and none twice.
TEST_F(ConverterLines, KilledWhileTwoLinesAreBusyStoresEveryAcknowledgedRecordOnce)
{
    Prepare(30);
    for (const LinesSource &s : sources) s.sim->BatchSize = 3;
    std::mt19937 rng(1309);
    bool journalled = false;
    for (int run = 0; run < 4 && ackedCount() < total(); ++run) {
        StartProgram();
        const int b1 = ackedBehind(1), b2 = ackedBehind(2);
        ASSERT_TRUE(PumpUntil([&] { return ackedBehind(1) > b1 && ackedBehind(2) > b2; }, 60000)) << log();
        PumpFor(int(rng() % 400));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        for (int c = 1; c < kConverters; ++c)
            journalled = journalled || QFile::exists(folder.file(LineJournalName(address(c))));
        expectNoneTwice(QStringLiteral("run %1").arg(run));
    }
    EXPECT_TRUE(journalled) << "no line wrote a journal of its own";
    EXPECT_FALSE(QFile::exists(folder.file(LineJournalName(address(0))))) << "the first converter is the first line's";
    StartStation();
    EXPECT_EQ(form->Comm().Lines().Addresses(), (QStringList{address(1), address(2)}));
    EXPECT_TRUE(PumpUntil([&] { return ackedCount() == total() && recordRows() == expectedRows(false); }, 120000)) << log();
    form->Comm().Stop();
    expectNoneTwice(QStringLiteral("at the end"));
    EXPECT_EQ(recordRows(), expectedRows(false));
}

// A door command to a controller behind the second converter, given while that converter's
// line polls: the line gives the converter up, the command reaches the controller through
// the first line, polling comes back on every line and no record is lost or stored twice.
TEST_F(ConverterLines, ADoorCommandReachesAControllerWhoseLineIsPolling)
{
    Prepare(24);
    for (const LinesSource &s : sources) s.sim->BatchSize = 2;
    QStringList shown;
    MsgBox::SetResponder([&shown](const MsgBox::Request &r) {
        shown << r.text;
        return 0;
    });
    StartStation();
    ASSERT_EQ(form->Comm().Lines().Count(), kConverters);
    const LinesSource &target = sources[2]; // Gate3, behind converter 1
    ASSERT_EQ(converterOf(3), 1);
    const int before = ackedBehind(1);
    ASSERT_TRUE(PumpUntil([&] { return ackedBehind(1) > before; }, 30000)) << log();
    const qsizetype frames = target.sim->ReceivedFrames.size();
    bool ran = false, result = false;
    form->Comm().LineJobs().Submit(QStringLiteral("pulse open"), [&] {
        TReaderTarget t = TReaderTarget::One(target.device);
        result = form->Commands().Send_Command(13, t);
        ran = true;
        return result;
    });
    ASSERT_TRUE(PumpUntil([&] { return ran; }, 30000)) << log();
    EXPECT_TRUE(result) << log();
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    QList<QByteArray> got;
    for (const QByteArray &f : target.sim->ReceivedFrames.mid(frames)) got << f.mid(1, 2);
    EXPECT_TRUE(got.contains("PR")) << QByteArray(got.join(',')).toStdString();
    // Polling goes on behind that converter after the command.
    const int after = ackedBehind(1);
    EXPECT_TRUE(PumpUntil([&] { return ackedBehind(1) > after || ackedBehind(1) == 2 * 24; }, 30000)) << log();
    EXPECT_TRUE(PumpUntil([&] { return ackedCount() == total() && recordRows() == expectedRows(false); }, 120000)) << log();
    form->Comm().Stop();
    EXPECT_EQ(recordRows(), expectedRows(false)) << log();
    MsgBox::SetResponder(nullptr);
}

// The window closes while every line is in its exchanges: each line ends the batch in hand
// and comes to rest within the stop's bound, whichever of its ticks the close meets, and
// what the controllers were told "received" is stored.
TEST_F(ConverterLines, ClosingTheWindowBringsEveryLineToRestWithinTheStopsBound)
{
    Prepare(40);
    for (const LinesSource &s : sources) s.sim->BatchSize = 3;
    std::mt19937 rng(2024);
    for (int round = 0; round < 3; ++round) {
        StartStation();
        ASSERT_EQ(form->Comm().Lines().Count(), kConverters);
        const int b1 = ackedBehind(1), b2 = ackedBehind(2);
        ASSERT_TRUE(PumpUntil([&] { return ackedBehind(1) > b1 && ackedBehind(2) > b2; }, 60000)) << log();
        PumpFor(int(rng() % 300));
        const qsizetype logged = folder.logLines().size();
        form->close();
        const QString during = folder.logLines().mid(logged).join('\n');
        EXPECT_FALSE(during.contains(QLatin1String("did not reach idle"))) << "round " << round << "\n" << log();
        EXPECT_TRUE(during.contains(QLatin1String("Exit.004"))) << log();
        EXPECT_EQ(recordRows(), expectedRows(true)) << "round " << round << "\n" << log();
        for (int c = 1; c < kConverters; ++c)
            EXPECT_TRUE(TTransJournal(folder.file(LineJournalName(address(c)))).Pending().isEmpty()) << "round " << round;
    }
}

} // namespace
