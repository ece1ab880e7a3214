// Three communication stations and the networked server on one PostgreSQL database, each
// the built program polling the controllers its station number lists, each controller played
// by a simulator process of its own: every record a controller was told "received" is
// stored once, no station polls another's controller, and stations killed at random moments
// of their polling (the server among them) lose nothing, each one's records stored after it
// starts again.

#include "TestPorts.h"
#include "StationProcess.h"

#include "CtrlSimProcess.h"

#include "comm/trans/TransJournal.h"
#include "core/StationDb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <array>
#include <csignal>
#include <random>
#include <vector>

namespace {

constexpr int kRecords = 150;
constexpr int kKills = 3;

struct Station {
    QString id;      // its [Server] StationID
    QString device;  // its controller's reader
    int unit = 0;    // the controller's unit number
    std::unique_ptr<TempProgramFolder> folder;
    TCtrlSimProcess sim;
    QProcess process;
};

class CommStations : public StationProcessTest {
protected:
    void SetUp() override
    {
        onServer = true;
        SKIP_WITHOUT_POSTGRES();
        // The server's station number lists its own controller; the reader "Orph9" is listed
        // for no station, so nobody polls it.
        stations[0].id = QStringLiteral("HQ");
        stations[0].device = QStringLiteral("Hq4");
        stations[0].unit = 4;
        for (int k = 1; k <= 3; ++k) {
            stations[k].id = QStringLiteral("CS%1").arg(k);
            stations[k].device = QStringLiteral("Gate%1").arg(k);
            stations[k].unit = k;
            stations[k].folder = std::make_unique<TempProgramFolder>();
        }
        // The station in this process works on the server's folder.
        ExeDir = folder.path();
    }
    void TearDown() override
    {
        for (Station &s : stations)
            if (s.process.state() != QProcess::NotRunning) {
                s.process.kill();
                s.process.waitForFinished(5000);
            }
        StationProcessTest::TearDown();
    }
    const TempProgramFolder &folderOf(const Station &s) const { return s.folder ? *s.folder : folder; }
    QProcess &processOf(Station &s) { return &s == &stations[0] ? child : s.process; }
    static quint16 FreePort()
    {
        return FreeTestPort();
    }
    static QByteArray settings(const Station &s)
    {
        return "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
               "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" +
               QByteArray::number(FreePort()) + "\r\nStationID=" + s.id.toLatin1() + "\r\n";
    }
    // The simulators, the database with every reader and the station each belongs to, and
    // the settings of each station's folder.
    // loseEveryNthAck: every this many acknowledgements one never reaches its controller.
    void Prepare(int loseEveryNthAck = 0)
    {
        for (Station &s : stations) {
            QStringList units{QStringLiteral("%1:OV5500").arg(s.unit)};
            if (&s == &stations[0]) units << QStringLiteral("9:OV5500");
            ASSERT_TRUE(s.sim.Start(kRecords, units, loseEveryNthAck)) << "a simulator did not say where it listens";
        }
        server_ = std::make_unique<ScratchServerDb>(folder);
        for (const Station &s : stations) {
            folderOf(s).write("ZarvPro.ini", settings(s));
            if (s.folder) s.folder->write("ZarvPro.dbc", folder.read("ZarvPro.dbc"));
        }
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        const auto reader = [this](const QString &tag, int unit, const QString &address) {
            return form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                               "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                               "values (:t, :u, 'OV5500', :a, :s, :m, :m, :m, :z, 'Hall')"),
                                {{"t", tag}, {"u", QString::number(unit)}, {"a", true}, {"s", address},
                                 {"m", QString(30, QLatin1Char('1'))}, {"z", QString(30, QLatin1Char('0'))}},
                                false);
        };
        for (const Station &s : stations) {
            ASSERT_TRUE(reader(s.device, s.unit, s.sim.Address())) << log();
            ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into comm_station (device_name, IPAddr, station_id) values (:d, '', :s)"),
                                     {{"d", s.device}, {"s", s.id}}, false))
                << log();
        }
        ASSERT_TRUE(reader(QStringLiteral("Orph9"), 9, stations[0].sim.Address())) << log();
        // Every station logs its operator in by itself.
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
        form.reset();
    }
    void Start(Station &s)
    {
        StartProgramIn(processOf(s), folderOf(s), {&s == &stations[0] ? QStringLiteral("/ZQP") : QStringLiteral("/CST")});
    }
    std::string logs() const
    {
        std::string out;
        for (const Station &s : stations)
            out += "--- " + s.id.toStdString() + "\n" +
                   folderOf(s).logLines().mid(qMax(0, int(folderOf(s).logLines().size()) - 25)).join("\n").toStdString() + "\n";
        return out;
    }
    // The stations' logs without the idle polls' lines.
    std::string victimLogs() const
    {
        std::string out;
        for (const Station &s : stations) {
            QStringList lines = folderOf(s).logLines();
            lines.removeIf([](const QString &l) { return l.contains(QLatin1String("Scan ")) || l.contains(QLatin1String("Poll - OK")); });
            out += "--- " + s.id.toStdString() + "\n" + lines.join('\n').toStdString() + "\n";
        }
        return out;
    }
    // The records of a station's journal not yet handed on.
    QStringList pendingIn(const Station &s) const
    {
        QList<TJournalRecord> records;
        QStringList pending;
        if (!TTransJournal(folderOf(s).file("TRANS.JNL")).ReadRecords(records)) return {QStringLiteral("unreadable")};
        for (const TJournalRecord &r : records)
            if (!r.done) pending << QString::fromLatin1(r.record);
        return pending;
    }
    bool nothingPending() const
    {
        for (const Station &s : stations)
            if (!pendingIn(s).isEmpty()) return false;
        return true;
    }
    bool allAcked(int n) const
    {
        for (const Station &s : stations)
            if (s.sim.Acked.value(s.unit) < n) return false;
        return true;
    }

    std::array<Station, 4> stations; // the server first
};

TEST_F(CommStations, EachPollsItsOwnAndAKilledStationLosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    for (Station &s : stations) ASSERT_NO_FATAL_FAILURE(Start(s));
    ASSERT_TRUE(PumpUntil([&] { return allAcked(1); }, 90000)) << logs();

    // Stations die at random moments of their polling, the server among them, each while its
    // controller still has records to give: the second communication station first, then
    // whichever the draw picks.
    std::mt19937 rng(9203);
    std::array<int, 4> starts{1, 1, 1, 1};
    for (int k = 0; k < kKills; ++k) {
        PumpFor(int(rng() % (k == 0 ? 300 : 2000)));
        std::vector<size_t> atRisk;
        for (size_t i = 0; i < stations.size(); ++i)
            if (stations[i].sim.Acked.value(stations[i].unit) < kRecords - 20) atRisk.push_back(i);
        // On a quick machine the controllers not killed may have given everything by now: the
        // kills go on only while one still has records to lose.
        ASSERT_FALSE(k == 0 && atRisk.empty()) << "every controller had given its records before the first kill: nothing was at risk";
        if (atRisk.empty()) break;
        const size_t which = k == 0 ? 2 : atRisk[rng() % atRisk.size()];
        Station &victim = stations[which];
        ::kill(pid_t(processOf(victim).processId()), SIGKILL);
        ASSERT_TRUE(processOf(victim).waitForFinished(10000));
        const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
        // The simulator's lines about what it took before the kill are read first.
        PumpFor(500);
        const int ackedBefore = victim.sim.Acked.value(victim.unit);
        ASSERT_LT(ackedBefore, kRecords) << "kill " << k << " came after every record of its controller was acknowledged";
        PumpFor(1000 + int(rng() % 2000));
        // Nobody else polls its controller meanwhile (the frames of its last moments, stamped
        // up to 50 ms late, left out).
        EXPECT_EQ(victim.sim.FramesOf(victim.unit, killedAt + 200, QDateTime::currentMSecsSinceEpoch()), 0) << victim.id.toStdString();
        EXPECT_EQ(victim.sim.Acked.value(victim.unit), ackedBefore) << victim.id.toStdString();
        ASSERT_NO_FATAL_FAILURE(Start(victim));
        const int started = ++starts[which];
        const QString filtered = QStringLiteral("Filtered by StationID: ") + victim.id;
        ASSERT_TRUE(PumpUntil([&] { return folderOf(victim).logLines().join(QLatin1Char('\n')).count(filtered) >= started; }, 60000))
            << logs();
    }

    ASSERT_TRUE(PumpUntil([&] { return allAcked(kRecords); }, 120000)) << logs();
    ASSERT_TRUE(PumpUntil([&] { return nothingPending(); }, 120000)) << logs(); // the last batches handed on
    for (Station &s : stations) {
        ::kill(pid_t(processOf(s).processId()), SIGTERM);
        ASSERT_TRUE(processOf(s).waitForFinished(60000)) << logs();
        EXPECT_EQ(processOf(s).exitCode(), 0) << s.id.toStdString();
    }

    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    QStringList rows = storedRows(), expected;
    for (const Station &s : stations)
        for (int i = 0; i < kRecords; ++i) expected << s.device + QStringLiteral("|%1|0").arg(100000 + i);
    expected.sort();
    // The controllers' own up and down events aside.
    rows.removeIf([](const QString &r) { return r.section(QLatin1Char('|'), 1, 1).isEmpty(); });
    QStringList missing, extra = rows;
    for (const QString &r : expected)
        if (!extra.removeOne(r)) missing << r;
    // No acknowledgement is lost here: one the journal says may have gone out was taken, and
    // the controller's next batch (other records) is stored as the new one it is.
    EXPECT_TRUE(missing.isEmpty() && extra.isEmpty()) << "missing: " << missing.join(' ').toStdString()
                                                      << "\ntwice or unexpected: " << extra.join(' ').toStdString() << "\n"
                                                      << logs() << "--- the killed stations' logs\n" << victimLogs();
    // Each station polled only its own controller: the reader of no station was never asked.
    EXPECT_EQ(stations[0].sim.FramesOf(9), 0);
    EXPECT_EQ(stations[0].sim.Acked.value(9), 0);
    for (const Station &s : stations) {
        const QString filtered = QStringLiteral("Filtered by StationID: ") + s.id;
        EXPECT_TRUE(folderOf(s).logLines().join(QLatin1Char('\n')).contains(filtered)) << s.id.toStdString();
    }
}

// The stations are killed at the moments between a batch's arrival and its acknowledgement:
// come but not yet journalled (the controller sends it again), journalled with the
// acknowledgement not yet gone out (the controller still holds the batch and sends it
// again), the acknowledgement gone out and lost on its way (every third one never reaches
// the controller: it still holds the batch; the restarted station asks it for its last
// batch with "QR", gets it again and acknowledges it without storing it again), the
// acknowledgement taken with its echo not yet read (the controller forgot the batch: asked,
// it answers without a record, and sends the next), and acknowledged with the records not
// all stored. Each kill is aimed: the station is stopped (SIGSTOP) when its journal shows the
// moment, the journal and the controller are looked at again to see it is still that
// moment, and only then is it killed. Every record is stored once across the stations
// sharing the database.
TEST_F(CommStations, KilledBetweenABatchAndItsAcknowledgementStoresEachRecordOnce)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(3));
    for (Station &s : stations) ASSERT_NO_FATAL_FAILURE(Start(s));
    enum Step { NotJournalled, BeforeTheAck, AckLost, AckTakenNoEcho, DuringHandOver, Steps };
    // The moment in a station's journal: the last batch noted, and whether it is at the step.
    // Before the journal: the controller, with records left, was polled after its last
    // echo, and every batch of the station noted so far was echoed.
    // settled: the station has been stopped long enough for the simulator to say whether its
    // controller took the acknowledgement; before that an acknowledgement gone out counts for
    // both its steps.
    const auto atStep = [this](Station &s, Step step, QString &batch, bool settled) {
        QList<TJournalRecord> records;
        QList<TJournalBatch> notes;
        if (!TTransJournal(folderOf(s).file("TRANS.JNL")).ReadRecords(records, &notes)) return false;
        if (step == NotJournalled) {
            qsizetype poll = -1;
            for (qsizetype i = 0; i < s.sim.Frames.size(); ++i)
                if (s.sim.Frames[i].unit == s.unit) poll = s.sim.Frames[i].command == QLatin1String("DB") ? i : -1;
            if (poll < 0 || s.sim.Acked.value(s.unit) >= kRecords) return false;
            for (const TJournalBatch &b : notes)
                if (!b.acked) return false;
            batch = QStringLiteral("poll") + QString::number(poll);
            return true;
        }
        if (notes.isEmpty()) return false;
        const TJournalBatch &last = notes.last();
        bool pending = false;
        for (const TJournalRecord &r : records) pending |= !r.done && r.device == last.device;
        // Whether the controller took the batch: its count of records told "received" covers
        // the batch's last record.
        int highest = -1;
        for (const QByteArray &r : last.records) highest = qMax(highest, QString::fromLatin1(r.mid(8, 6)).toInt() - 100000);
        const bool taken = s.sim.Acked.value(s.unit) > highest;
        batch = last.id;
        switch (step) {
        case NotJournalled: return false;
        case BeforeTheAck: return !last.ackSent && !last.acked;
        case AckLost: return last.ackSent && !last.acked && (!settled || !taken);
        case AckTakenNoEcho: return last.ackSent && !last.acked && (!settled || taken);
        case DuringHandOver: return last.acked && pending;
        case Steps: return false;
        }
        return false;
    };
    std::array<int, 4> starts{1, 1, 1, 1};
    QSet<QString> tried;
    QStringList doubtsLogged;
    int kills = 0;
    std::array<int, Steps> killsAt{};
    for (int k = 0; k < 2 * Steps; ++k) {
        const Step step = Step(k % Steps);
        std::array<qint64, 4> sizes{-1, -1, -1, -1};
        bool killed = false;
        // Until the step comes, or every controller has given all its records.
        QElapsedTimer searching;
        searching.start();
        while (!killed && !allAcked(kRecords) && searching.elapsed() < 180000) {
            PumpFor(1);
            for (size_t i = 0; i < stations.size() && !killed; ++i) {
                const size_t at = (i + size_t(k)) % stations.size();
                Station &s = stations[at];
                const qint64 size = QFileInfo(folderOf(s).file("TRANS.JNL")).size();
                if (size == sizes[at] && step != NotJournalled) continue;
                sizes[at] = size;
                QString batch;
                if (!atStep(s, step, batch, false) || tried.contains(s.id + batch)) continue;
                tried.insert(s.id + batch);
                ::kill(pid_t(processOf(s).processId()), SIGSTOP);
                // What the station wrote before it stopped reaches the controller, and the
                // simulator says what it took.
                PumpFor(200);
                if (!atStep(s, step, batch, true)) {
                    ::kill(pid_t(processOf(s).processId()), SIGCONT);
                    continue;
                }
                ::kill(pid_t(processOf(s).processId()), SIGKILL);
                ASSERT_TRUE(processOf(s).waitForFinished(10000));
                killed = true;
                ++kills;
                ++killsAt[step];
                // The acknowledgement gone out and lost: the restarted station asks the
                // controller for its last batch ("QR"); the batch comes again, so it is
                // acknowledged and nothing is stored twice.
                if (step == AckLost || step == AckTakenNoEcho) doubtsLogged << s.id;
                ASSERT_NO_FATAL_FAILURE(Start(s));
                const int started = ++starts[at];
                const QString filtered = QStringLiteral("Filtered by StationID: ") + s.id;
                ASSERT_TRUE(PumpUntil([&] { return folderOf(s).logLines().join(QLatin1Char('\n')).count(filtered) >= started; }, 60000))
                    << logs();
            }
        }
        if (!killed) break; // every controller gave its records before the step came again
    }
    EXPECT_GE(kills, 2) << "the stations were never at the steps meant\n" << logs();
    for (int step = 0; step < Steps; ++step)
        EXPECT_GE(killsAt[size_t(step)], 1) << "no station was killed at step " << step << "\n" << logs();

    ASSERT_TRUE(PumpUntil([&] { return allAcked(kRecords); }, 180000)) << logs();
    // The last batches are handed on before the stations stop: an acknowledged record still
    // in a journal is stored at the station's next start, which this test does not make.
    ASSERT_TRUE(PumpUntil([&] { return nothingPending(); }, 120000)) << logs();
    for (Station &s : stations) {
        ::kill(pid_t(processOf(s).processId()), SIGTERM);
        ASSERT_TRUE(processOf(s).waitForFinished(60000)) << logs();
        EXPECT_EQ(processOf(s).exitCode(), 0) << s.id.toStdString();
        EXPECT_TRUE(pendingIn(s).isEmpty()) << s.id.toStdString() << " kept acknowledged records in its journal at the stop";
    }
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    QStringList rows = storedRows(), expected;
    for (const Station &s : stations)
        for (int i = 0; i < kRecords; ++i) expected << s.device + QStringLiteral("|%1|0").arg(100000 + i);
    rows.removeIf([](const QString &r) { return r.section(QLatin1Char('|'), 1, 1).isEmpty(); });
    QStringList missing, extra = rows;
    for (const QString &r : expected)
        if (!extra.removeOne(r)) missing << r;
    EXPECT_TRUE(missing.isEmpty() && extra.isEmpty()) << "missing: " << missing.join(' ').toStdString()
                                                      << "\ntwice or unexpected: " << extra.join(' ').toStdString() << "\n"
                                                      << victimLogs();
    for (const Station &s : stations) {
        const QString text = folderOf(s).logLines().join(QLatin1Char('\n'));
        if (doubtsLogged.contains(s.id))
            EXPECT_TRUE(text.contains(QLatin1String("in doubt, the controller is asked for it again"))) << s.id.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("may be stored twice"))) << s.id.toStdString();
    }
}

} // namespace
