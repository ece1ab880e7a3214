// A record a controller was told "received" is stored exactly once, whatever happens next:
// the station killed or stopped right after an acknowledgement, closed while it hands a
// batch on, a database that refuses rows, identical events, lost acknowledgements and
// broken replies in speed mode. Each test runs the whole station (in this process or as the
// built program) against simulated controllers and looks at the stored rows.

#include "StationProcess.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/TransDayTables.h"
#include "comm/trans/TransJournal.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/Query.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <csignal>

namespace {

struct Source {
    TSimController *sim = nullptr;
    QString device;
    QList<QByteArray> records; // in the order the controller sends them
};

class AckSafety : public StationProcessTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        ASSERT_TRUE(tcp.IsListening());
    }

    // The station's settings, its tables, two readers (Door1 on the serial line, Gate3 over
    // TCP) and their controllers with count records each.
    void Prepare(int count, const QByteArray &extraIni = {}, const QString &model = QStringLiteral("OV5500"))
    {
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                               "[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n" + extraIni;
        if (onServer) server_ = std::make_unique<ScratchServerDb>(folder);
        folder.write(onServer ? "ZarvPro.ini" : "Zarvwin.ini", ini + (onServer ? "[Server]\r\nCSMode=S\r\n" : ""));
        door.sim = &serialBus.AddController(1, model);
        door.device = QStringLiteral("Door1");
        gate.sim = &tcpBus.AddController(3, model);
        gate.device = QStringLiteral("Gate3");
        const QDateTime now = Now();
        for (int i = 0; i < count; ++i) {
            door.records << TSimController::MakeRecord(now, QByteArray::number(100000 + i), '0');
            gate.records << TSimController::MakeRecord(now, QByteArray::number(200000 + i), '9');
        }
        for (Source *s : {&door, &gate})
            for (const QByteArray &r : s->records) s->sim->AddRecord(r);
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        const QString mask(30, QLatin1Char('1'));
        const QString address = QStringLiteral("127000000001:") + QString::number(tcp.Port());
        for (const auto &[tag, unit, spare3] : {std::tuple{"Door1", "1", QString()}, std::tuple{"Gate3", "3", address}})
            ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                    "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                    "values (:t, :u, :c, :a, :s, :m, :m, :m, :z, 'Hall')"),
                                     {{"t", QLatin1String(tag)}, {"u", QLatin1String(unit)}, {"c", model}, {"a", true},
                                      {"s", spare3}, {"m", mask}, {"z", QString(30, QLatin1Char('0'))}},
                                     false))
                << log();
    }
    // The station in this process, polling.
    void StartStation()
    {
        form.reset();
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        form->StartCommunication();
    }
    // The built program on the same folder and controllers, its operator logged in
    // without a dialog.
    void StartProgram() { StationProcessTest::StartProgram({HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))}); }

    // Records the controller has been told "received" (no longer pending nor sent and
    // unacknowledged).
    static QList<QByteArray> acked(const Source &s)
    {
        const int n = int(s.records.size()) - s.sim->PendingRecords() - s.sim->OutstandingRecords();
        return s.records.mid(0, n);
    }
    int ackedCount() const { return int(acked(door).size() + acked(gate).size()); }
    // device|card|code of records, as rows show them.
    static QStringList asRows(const Source &s, const QList<QByteArray> &records)
    {
        QStringList out;
        for (const QByteArray &r : records)
            out << s.device + QLatin1Char('|') + QString::fromLatin1(r.mid(8, 6)) + QLatin1Char('|') + QChar(r.at(14));
        return out;
    }
    QStringList expectedRows(bool ackedOnly) const
    {
        QStringList out = asRows(door, ackedOnly ? acked(door) : door.records) + asRows(gate, ackedOnly ? acked(gate) : gate.records);
        out.sort();
        return out;
    }
    bool allDelivered() const { return storedRows() == expectedRows(false); }
    QList<TJournalRecord> journalPending() const { return TTransJournal(folder.file("TRANS.JNL")).Pending(); }

    TSimBus serialBus, tcpBus;
    TSimPty pty{&serialBus};
    TSimTcp tcp{&tcpBus};
    Source door, gate;
};

TEST_F(AckSafety, KilledRightAfterAnAcknowledgementStoresTheBatchAtTheNextStart)
{
    Prepare(12);
    StartProgram();
    ASSERT_TRUE(PumpUntil([&] { return ackedCount() > 0; }, 60000)) << log();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    // The controller has forgotten records that only the journal still holds.
    const QList<TJournalRecord> pending = journalPending();
    ASSERT_FALSE(pending.isEmpty()) << "the kill came after the batch was stored; nothing was at risk";
    const QStringList before = storedRows();

    StartStation();
    // The journal is handed on before the first poll.
    EXPECT_TRUE(journalPending().isEmpty());
    EXPECT_EQ(storedRows().size(), before.size() + pending.size());
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 60000)) << log();
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expectedRows(false)) << log();
}

TEST_F(AckSafety, SigtermClosesInOrderAndKeepsEveryAcknowledgedRecord)
{
    Prepare(12);
    StartProgram();
    ASSERT_TRUE(PumpUntil([&] { return ackedCount() > 0; }, 60000)) << log();
    ::kill(pid_t(child.processId()), SIGTERM);
    // The batch in hand is finished, then the program ends normally.
    ASSERT_TRUE(child.waitForFinished(30000)) << log();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(storedRows(), expectedRows(true)) << log();
    EXPECT_TRUE(journalPending().isEmpty());
    // The day table took its dated name and the resend marks were saved.
    const QStringList tables = dataTables();
    EXPECT_FALSE(tables.contains(QStringLiteral("Trans"), Qt::CaseInsensitive)) << tables.join(',').toStdString();
    EXPECT_TRUE(tables.contains(TTransDayTables::DatedName(Date()), Qt::CaseInsensitive)) << tables.join(',').toStdString();
    EXPECT_TRUE(QFile::exists(folder.file("CSState.tmp")));
    EXPECT_TRUE(folder.logLines().join('\n').contains(QLatin1String("Stop signal 15 received.")));
}

TEST_F(AckSafety, CloseWhileTheBatchIsHandedOnFinishesItFirst)
{
    Prepare(12);
    StartStation();
    ASSERT_TRUE(PumpUntil([&] { return ackedCount() > 0; }, 60000)) << log();
    ASSERT_FALSE(journalPending().isEmpty());
    form->close();
    EXPECT_EQ(storedRows(), expectedRows(true)) << log();
    EXPECT_TRUE(journalPending().isEmpty());
    // The next run goes on where this one stopped, storing nothing twice.
    StartStation();
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 60000)) << log();
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expectedRows(false));
}

class AckSafetyOnBothKinds : public AckSafety, public ::testing::WithParamInterface<bool> {};

TEST_P(AckSafetyOnBothKinds, RecordsTheDatabaseRefusedGoToTheirOwnDevicesFilesAndInOnce)
{
    onServer = GetParam();
    if (onServer) SKIP_WITHOUT_POSTGRES();
    Prepare(6);
    StartStation();
    // The card holders cannot be read: every record is set aside, not dropped.
    ASSERT_TRUE(form->RunSQL(QStringLiteral("alter table cards rename to cards_away"), {}, false));
    ASSERT_TRUE(PumpUntil([&] { return ackedCount() == 12 && journalPending().isEmpty(); }, 60000)) << log();
    EXPECT_TRUE(storedRows().isEmpty());
    for (const Source *s : {&door, &gate}) {
        QList<QByteArray> kept;
        for (const QByteArray &line : folder.read(SetAsideFileName(s->device)).split('\n')) {
            QByteArray record;
            QString key;
            ParseSetAsideLine(line, record, key);
            if (!record.isEmpty()) kept << record;
        }
        EXPECT_EQ(kept, s->records) << s->device.toStdString();
    }
    // Back again: the replay stores them, once.
    ASSERT_TRUE(form->RunSQL(QStringLiteral("alter table cards_away rename to cards"), {}, false));
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 30000)) << log();
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.$R$")}, QDir::Files).isEmpty());
    // Another replay turn (the system timer's run at a second ending in 5) finds nothing to do.
    const TMainTimerWork &work = form->Comm().TimerWork();
    ASSERT_TRUE(PumpUntil([&] { return work.LastSecond % 10 != 5; }, 5000));
    ASSERT_TRUE(PumpUntil([&] { return work.LastSecond % 10 == 5; }, 15000));
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expectedRows(false));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AckSafetyOnBothKinds, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Server" : "Local"; });

TEST_F(AckSafety, TwoIdenticalEventsInOneMinuteAreBothStored)
{
    // The model whose repeated batches are looked for: a fresh poll is never a repeat.
    Prepare(0, {}, QStringLiteral("OV4800"));
    const QByteArray same = TSimController::MakeRecord(Now(), "000777", '0');
    door.sim->BatchSize = 2;
    for (int i = 0; i < 3; ++i) {
        door.records << same;
        door.sim->AddRecord(same);
    }
    StartStation();
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 30000)) << log();
    PumpFor(500);
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), (QStringList(3, QStringLiteral("Door1|000777|0"))));
}

TEST_F(AckSafety, BatchSavedAfterFourLostAcknowledgementsIsStoredOnceWhenSentAgain)
{
    Prepare(3, "[Server]\r\nManageACK=1\r\n");
    door.sim->Faults.lostAck = true;
    door.sim->Faults.remaining = 5; // the poll's reply, then four acknowledgements
    StartStation();
    // Saved unacknowledged, then sent again by the controller and acknowledged this time.
    EXPECT_TRUE(PumpUntil([&] { return ackedCount() == 6 && allDelivered(); }, 60000)) << log();
    PumpFor(1000);
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expectedRows(false));
    int acks = 0;
    for (const QByteArray &f : serialBus.AllFrames) acks += f.mid(1, 2) == "AD";
    EXPECT_GE(acks, 5);
    EXPECT_TRUE(folder.logLines().join('\n').contains(QLatin1String("<WaitAckPollState> Managed ACK Trans")));
}

TEST_F(AckSafety, SpeedModeSilentAndCutShortRepliesLoseAndDoubleNothing)
{
    Prepare(6, "[Comm Setting]\r\nSpeedTrans=1\r\n");
    for (Source *s : {&door, &gate}) s->sim->BatchSize = 2;
    door.sim->Faults.silent = true;
    door.sim->Faults.remaining = 1;
    gate.sim->Faults.truncateAt = 20; // inside the first record
    gate.sim->Faults.remaining = 1;
    StartStation();
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 60000)) << log();
    PumpFor(1000);
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expectedRows(false));
    // Each unit is asked for its batch again once, then polled fresh again.
    for (TSimBus *bus : {&serialBus, &tcpBus}) {
        QList<QByteArray> polls;
        for (const QByteArray &f : bus->AllFrames)
            if (f.mid(1, 2) == "QA" || f.mid(1, 2) == "QR") polls << f.mid(1, 2);
        ASSERT_GE(polls.size(), 3);
        EXPECT_EQ(polls.count("QR"), 1) << QByteArray(polls.join(',')).toStdString();
        EXPECT_EQ(polls.last(), "QA");
    }
}

} // namespace
