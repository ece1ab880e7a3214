// Whole poll cycles of the engine against simulated controllers on a pseudo-terminal and
// on a TCP port of 127.0.0.1, stepped tick by tick as CommTimer steps them.

#include "PlainStation.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "WireSeams.h"
#include "WireTestSupport.h"
#include "comm/wire/BusPorts.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "comm/wire/TcpLink.h"
#include "comm/trans/TransJournal.h"
#include "comm/trans/UserStatus.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "platform/SerialPortNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace {
const QDateTime EngineWhen(QDate(2024, 6, 15), QTime(14, 30));

QByteArray Rec(int i, char code = '0')
{
    return TSimController::MakeRecord(EngineWhen.addSecs(60 * i), QByteArray::number(100000 + i), code);
}

QByteArray Poll(int unit, const char *cmd) { return FrameOf(unit, cmd); }

class EngineFixture : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        PlainStation();
        ASSERT_TRUE(pty.IsOpen());
        SetComPortPath(5, pty.SlavePath());
        drv.SetPort(4);
        ASSERT_NO_THROW(drv.Open());
        drv.TmpPath = folder.path();
        drv.TimeOutReload = 8;
        engine.State = TLineState::Start;
        engine.Hooks.Sleep = [](int ms) { PumpFor(qMin(ms, 5)); };
        DebugLevel = 99;
    }
    void TearDown() override
    {
        drv.Close();
        SetComPortPath(5, QString());
        PlainStation();
    }
    TSimController &Add(const QString &name, int unit, const QString &model = QStringLiteral("OV5500"))
    {
        drv.ScanList().AddDevice(name, model, QString(), unit, 0, "", "", "", "");
        return bus.AddController(unit, model);
    }
    // One CommTimer tick; the states it went through are collected (repeats folded).
    void Tick()
    {
        engine.CommTimerTimer();
        if (States.isEmpty() || States.last() != engine.State) States.append(engine.State);
        PumpFor(4);
    }
    // Ticks until the engine is back at the start state after a cycle.
    bool Cycle(int maxTicks = 400)
    {
        States.clear();
        for (int i = 0; i < maxTicks; ++i) {
            Tick();
            if (engine.State == TLineState::Start && States.size() > 1) return true;
        }
        return false;
    }
    QList<QByteArray> Saved(int mode = 0) const
    {
        QList<QByteArray> out;
        for (const auto &r : engine.UnsavedTrans)
            if (r.mode == mode) out.append(r.record);
        return out;
    }
    bool Logged(const QString &text) const
    {
        for (const QString &l : folder.logLines())
            if (l.endsWith(text)) return true;
        return false;
    }
    int LoggedCount(const QString &text) const
    {
        int n = 0;
        for (const QString &l : folder.logLines())
            if (l.endsWith(text)) ++n;
        return n;
    }

    TSimBus bus;
    TSimPty pty{&bus};
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    QList<TLineState> States;
};
} // namespace

TEST_F(EngineFixture, GoodBatchRunsEveryStateAndIsHandedOnOneRecordPerTick)
{
    TSimController &sim = Add("R7", 7);
    sim.AddRecord(Rec(1));
    sim.AddRecord(Rec(2));
    ASSERT_TRUE(Cycle());
    // 100 -> switch and bus wait in one tick -> the model's detection -> status query ->
    // poll and receive -> acknowledgement -> two records -> idle -> start.
    const QList<TLineState> expected{TLineState::Query1, TLineState::DetectWait, TLineState::Query2, TLineState::SendPoll, TLineState::OnPoll, TLineState::SendAck, TLineState::WaitAck, TLineState::GetPData, TLineState::Idle, TLineState::Start};
    QList<TLineState> folded;
    for (TLineState s : States)
        if (folded.isEmpty() || folded.last() != s) folded.append(s);
    EXPECT_EQ(folded, expected);
    // The status query detects the model first ("VN"), then asks its status ("RS").
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Poll(7, "VN"), Poll(7, "RS"), Poll(7, "DB"), Poll(7, "AD")}));
    EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(2)}));
    EXPECT_EQ(sim.OutstandingRecords(), 0);
    EXPECT_EQ(engine.ScanMsgText, QStringLiteral("R7 - Process 2/2"));
    EXPECT_TRUE(Logged(QStringLiteral("Scan R7 (OV5500) #7")));
    EXPECT_EQ(engine.Line.Owner, TLineOwner::None);
}

TEST_F(EngineFixture, ThreeDevicesWithOnePriorityDeviceGetEveryOtherTurn)
{
    for (int u = 1; u <= 3; ++u) Add(QStringLiteral("D%1").arg(u), u).AddRecord(Rec(u));
    drv.ScanList().SetPriorityList(QStringLiteral("02"));
    IniCfg.SystemStatus.Query = false;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(Cycle());
    QList<QByteArray> polls;
    for (const QByteArray &f : bus.AllFrames)
        if (f.mid(1, 2) == "DB") polls.append(f);
    EXPECT_EQ(polls, (QList<QByteArray>{Poll(2, "DB"), Poll(1, "DB"), Poll(2, "DB"), Poll(2, "DB"), Poll(2, "DB"),
                                        Poll(3, "DB")}));
    EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(2), Rec(1), Rec(3)}));
}

TEST_F(EngineFixture, BadChecksumIsNeitherAcknowledgedNorSavedAndTheResendIsSavedOnce)
{
    // The acknowledgement is implicit for this family in "QA" mode: the resend asks "QR".
    drv.QAPollOn = true;
    TSimController &sim = Add("L1", 1, QStringLiteral("OV4800"));
    sim.AddRecord(Rec(1));
    sim.AddRecord(Rec(2));
    sim.Faults.badChecksum = true;
    sim.Faults.remaining = 1;
    IniCfg.SystemStatus.Query = false;
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(Saved().isEmpty());
    EXPECT_EQ(engine.ScanMsgText, QStringLiteral("L1 - OK"));
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Poll(1, "QA"), Poll(1, "QR")}));
    // The corrupted first arrival did not become the last-batch mark, so the resend is
    // stored, and the next fresh poll is no repeat either.
    EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(2)}));
    sim.AddRecord(Rec(3));
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(2), Rec(3)}));
}

TEST_F(EngineFixture, BadChecksumWithAcknowledgingModelSendsNoAcknowledgement)
{
    TSimController &sim = Add("R7", 7);
    sim.AddRecord(Rec(1));
    sim.Faults.badChecksum = true;
    sim.Faults.remaining = 1;
    IniCfg.SystemStatus.Query = false;
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Poll(7, "DB")}));
    EXPECT_TRUE(Saved().isEmpty());
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(bus.AllFrames.last(), Poll(7, "AD"));
    EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1)}));
}

struct WayCase {
    const char *name;
    const char *model;
    bool queryMode, speedMode;
    QByteArray poll; // the fresh poll
    bool ack;        // each batch acknowledged with "AD"
};

class EachWayOfPolling : public EngineFixture, public ::testing::WithParamInterface<WayCase> {};

// Each way a controller is polled: a batch polled with "DB"/"DL" stays in the controller
// until its "AD", whatever the mode, and one polled with a query until the next fresh query;
// either way every record is handed on once and the controller is left holding none.
TEST_P(EachWayOfPolling, EveryBatchIsAcknowledgedAndEveryRecordHandedOnOnce)
{
    const WayCase &c = GetParam();
    drv.QAPollOn = c.queryMode;
    drv.SpeedTransOn = SpeedTransOn = c.speedMode;
    IniCfg.SystemStatus.Query = false;
    TSimController &sim = Add("L1", 1, QLatin1String(c.model));
    sim.BatchSize = 2;
    for (int i = 1; i <= 4; ++i) sim.AddRecord(Rec(i));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Cycle());
    EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(2), Rec(3), Rec(4)}));
    EXPECT_EQ(sim.PendingRecords() + sim.OutstandingRecords(), 0);
    QSet<QByteArray> letters;
    for (const QByteArray &f : bus.AllFrames) letters.insert(f.mid(1, 2));
    EXPECT_TRUE(letters.contains(c.poll));
    EXPECT_EQ(letters.contains("AD"), c.ack);
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("may be stored twice")).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, EachWayOfPolling,
                         ::testing::Values(WayCase{"pollDB", "OV5500", false, false, "DB", true},
                                           WayCase{"speedQA", "OV5500", false, true, "QA", false},
                                           WayCase{"pollDL", "OV4800", false, false, "DL", true},
                                           WayCase{"queryQA", "OV4800", true, false, "QA", false},
                                           WayCase{"queryAndSpeedQA", "OV4800", true, true, "QA", false},
                                           WayCase{"speedPollDL", "OV4800", false, true, "DL", true},
                                           WayCase{"speedOtherModelDL", "OV60", false, true, "DL", true},
                                           WayCase{"speedAndQueryOtherModelDL", "OV60", true, true, "DL", true},
                                           WayCase{"queryModeOtherModelDL", "OV60", true, false, "DL", true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct AckCase {
    const char *name;
    const char *model;
    bool manageAck;
    bool heldBack; // the journal could not mark any acknowledgement as going out: none went out
    bool wrongEcho; // the controller takes each acknowledgement and echoes it altered
};

class LostAck : public EngineFixture, public ::testing::WithParamInterface<AckCase> {};

// Four acknowledgements unanswered (or echoed altered), then the next poll. A model that can
// send its last batch again is asked for it with "QR": the batch again shows the controller
// never took one (it is acknowledged, nothing stored twice), no record that it did (the
// next batch, just like it, is a new one). A model polled with "DL" alone cannot be asked:
// once an acknowledgement went out, the wire cannot tell that batch from a new one just like
// it (the echo lost, the same badges in the same minute): it is stored again, and the log
// says it may be a double. When the journal held every one back, the controller surely
// still holds the batch: the one sent again is left out.
TEST_P(LostAck, FourAcknowledgementsThenTheBatchSentAgainIsStoredAgainOnlyWhereTheControllerCannotBeAsked)
{
    const AckCase &c = GetParam();
    IniCfg.Server.ManageACK = c.manageAck;
    IniCfg.SystemStatus.Query = false;
    TSimController &sim = Add("L1", 1, QLatin1String(c.model));
    sim.AddRecord(Rec(1));
    sim.AddRecord(Rec(2));
    if (c.wrongEcho) {
        sim.Faults.wrongEcho = true;
        sim.Faults.passFirst = 1; // the poll's reply
        sim.Faults.remaining = 4;
    } else {
        sim.Faults.lostAck = true;
    }
    const bool askable = QLatin1String(c.model) != QLatin1String("OV60");
    if (c.heldBack) {
        // The batch is journalled; then the journal's place is taken by a folder until the
        // records are handed on.
        for (int i = 0; i < 400 && engine.State != TLineState::SendAck; ++i) Tick();
        ASSERT_EQ(engine.State, TLineState::SendAck);
        ASSERT_TRUE(QFile::rename(engine.Journal.Path(), engine.Journal.Path() + ".aside"));
        ASSERT_TRUE(QDir().mkpath(engine.Journal.Path()));
        for (int i = 0; i < 400 && engine.State != TLineState::GetPData; ++i) Tick();
        ASSERT_EQ(engine.State, TLineState::GetPData);
        ASSERT_TRUE(QDir().rmdir(engine.Journal.Path()));
        ASSERT_TRUE(QFile::rename(engine.Journal.Path() + ".aside", engine.Journal.Path()));
        EXPECT_TRUE(Logged(QStringLiteral("Acknowledgement held back, journal not written: L1")));
    }
    ASSERT_TRUE(Cycle());
    int acks = 0;
    for (const QByteArray &f : bus.AllFrames) acks += f.mid(1, 2) == "AD";
    EXPECT_EQ(acks, c.heldBack ? 0 : 4);
    EXPECT_EQ(Logged(QStringLiteral("<WaitAckPollState> Managed ACK Trans")), c.manageAck);
    // Only the echoes may have been lost while the controller took an acknowledgement and
    // forgot the batch: it is stored with or without ManageACK.
    EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(2)}));
    EXPECT_TRUE(engine.Journal.Pending().isEmpty());
    // Lost: the controller still holds the batch and sends it again; taken with an altered
    // echo: it holds none. Now the echo comes back whole.
    sim.Faults = TSimFaults{};
    const qsizetype framesBefore = bus.AllFrames.size();
    ASSERT_TRUE(Cycle());
    const bool doubt = !c.heldBack;
    EXPECT_EQ(bus.AllFrames.at(framesBefore), Poll(1, doubt && askable ? "QR" : askable && QLatin1String(c.model) == QLatin1String("OV5500") ? "DB" : "DL"));
    if (!c.wrongEcho) EXPECT_EQ(bus.AllFrames.last(), Poll(1, "AD"));
    EXPECT_EQ(sim.OutstandingRecords(), 0);
    if (!doubt || askable || c.wrongEcho) {
        EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(2)}));
        EXPECT_EQ(folder.logLines().filter(QStringLiteral("may be stored twice")).size(), 0);
    } else {
        EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(2), Rec(1), Rec(2)}));
        EXPECT_EQ(folder.logLines().filter(QStringLiteral("may be stored twice")).size(), 1);
        // One line, naming the unit, the journal's batch and the rows.
        const QStringList doubt = folder.logLines().filter(QStringLiteral("L1.Batch like the last one, whose acknowledgement may have "
                                                                          "reached the controller: stored, 2 trans. may be stored twice (unit 1, batch "));
        ASSERT_EQ(doubt.size(), 1);
        EXPECT_TRUE(doubt.first().endsWith(QStringLiteral("): [") + QString::fromLatin1(Rec(1)) + QStringLiteral("][") +
                                           QString::fromLatin1(Rec(2)) + QLatin1Char(']')));
    }
    EXPECT_TRUE(engine.Journal.Pending().isEmpty());
    // A batch after it, just like it, is a new one.
    sim.AddRecord(Rec(1));
    sim.AddRecord(Rec(2));
    ASSERT_TRUE(Cycle());
    // Only the batch sent again to a model that cannot be asked was stored twice; an empty
    // answer to its poll (the altered echo's case) showed the acknowledgement was taken.
    const bool twice = doubt && !askable && !c.wrongEcho;
    EXPECT_EQ(Saved().size(), twice ? 6 : 4);
    EXPECT_EQ(Saved().mid(Saved().size() - 2), (QList<QByteArray>{Rec(1), Rec(2)}));
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("may be stored twice")).size(), twice ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, LostAck,
                         ::testing::Values(AckCase{"plain", "OV4800", false, false, false}, AckCase{"managed", "OV4800", true, false, false},
                                           AckCase{"plainHeldBack", "OV4800", false, true, false},
                                           AckCase{"managedHeldBack", "OV4800", true, true, false},
                                           AckCase{"pollDBLost", "OV5500", false, false, false},
                                           AckCase{"pollDBWrongEcho", "OV5500", false, false, true},
                                           AckCase{"pollDLWrongEcho", "OV4800", false, false, true},
                                           AckCase{"onlyDLLost", "OV60", false, false, false},
                                           AckCase{"onlyDLWrongEcho", "OV60", false, false, true},
                                           AckCase{"onlyDLHeldBack", "OV60", false, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct GivenUpCase {
    const char *name;
    const char *model;
    bool queryMode, speedMode;
    QByteArray nextPoll; // the poll after the one given up
};

class PollGivenUpForACommand : public EngineFixture, public ::testing::WithParamInterface<GivenUpCase> {};

// An operator's command takes the line while a poll's answer is still awaited (scanning goes
// off): the controller had taken the poll, and with a fresh poll the acknowledgement of the
// last batch, and sends its next batch after the station stopped listening. The next poll
// asks for that batch again instead of acknowledging it unseen: every record is handed on,
// once.
TEST_P(PollGivenUpForACommand, TheBatchItsAnswerCarriedIsAskedForAgainAndHandedOnOnce)
{
    const GivenUpCase &c = GetParam();
    drv.QAPollOn = c.queryMode;
    drv.SpeedTransOn = SpeedTransOn = c.speedMode;
    IniCfg.SystemStatus.Query = false;
    drv.TimeOutReload = 100; // the answers below come well within the wait
    TSimController &sim = Add("L1", 1, QLatin1String(c.model));
    sim.BatchSize = 2;
    for (int i = 1; i <= 4; ++i) sim.AddRecord(Rec(i));
    ASSERT_TRUE(Cycle());
    ASSERT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(2)}));
    // The next poll is answered late; scanning goes off while its answer is awaited.
    bus.ReplyDelaysMs = {300};
    const qsizetype frames = bus.AllFrames.size();
    for (int i = 0; i < 400 && bus.AllFrames.size() == frames; ++i) Tick();
    ASSERT_EQ(engine.State, TLineState::OnPoll);
    ScanningOn = false;
    Tick();
    EXPECT_TRUE(Logged(QStringLiteral("Get out of OnPoll.")));
    ASSERT_NE(engine.State, TLineState::OnPoll);
    PumpFor(500); // the answer comes, to nobody
    bus.ReplyDelaysMs.clear();
    ScanningOn = true;
    for (int i = 0; i < 2000 && (sim.PendingRecords() + sim.OutstandingRecords() > 0 || Saved().size() < 4 || engine.State != TLineState::Start); ++i)
        Tick();
    ASSERT_GT(bus.AllFrames.size(), frames + 1);
    EXPECT_EQ(bus.AllFrames.at(frames + 1), Poll(1, c.nextPoll.constData()));
    EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(2), Rec(3), Rec(4)}));
    EXPECT_EQ(sim.PendingRecords(), 0);
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("may be stored twice")).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, PollGivenUpForACommand,
                         ::testing::Values(GivenUpCase{"queryMode", "OV4800", true, false, "QR"},
                                           GivenUpCase{"speedMode", "OV5500", false, true, "QR"},
                                           GivenUpCase{"pollDB", "OV5500", false, false, "DB"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SpeedFault {
    const char *name;
    TSimFaults faults;
};

class SpeedModeFault : public EngineFixture, public ::testing::WithParamInterface<SpeedFault> {};

// A reply that fails in speed mode leaves nothing queued, the batch is asked for once with
// "QR", and fresh "QA" polls follow: every record is handed on once.
TEST_P(SpeedModeFault, NothingQueuedAskedAgainOnceEveryRecordOnce)
{
    SpeedTransOn = true;
    drv.SpeedTransOn = true;
    IniCfg.SystemStatus.Query = false;
    TSimController &sim = Add("R7", 7);
    sim.BatchSize = 2;
    for (int i = 1; i <= 4; ++i) sim.AddRecord(Rec(i));
    sim.Faults = GetParam().faults;
    sim.Faults.remaining = 1;
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(drv.QueuedLines(), 0);
    EXPECT_TRUE(Saved().isEmpty());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Cycle());
    EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(2), Rec(3), Rec(4)}));
    QList<QByteArray> polls;
    for (const QByteArray &f : bus.AllFrames) polls.append(f.mid(1, 2));
    EXPECT_EQ(polls, (QList<QByteArray>{"QA", "QR", "QA", "QA", "QA"}));
    EXPECT_FALSE(drv.GetResendFlag(QString(), 7));
}

INSTANTIATE_TEST_SUITE_P(Engine, SpeedModeFault,
                         ::testing::Values(SpeedFault{"silent", [] { TSimFaults f; f.silent = true; return f; }()},
                                           SpeedFault{"cutShort", [] { TSimFaults f; f.truncateAt = 12; return f; }()},
                                           SpeedFault{"badChecksum", [] { TSimFaults f; f.badChecksum = true; return f; }()}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EngineFixture, AcknowledgedBatchIsInTheJournalUntilHandedOnAndReplayedOnceAfterACrash)
{
    IniCfg.SystemStatus.Query = false;
    TSimController &sim = Add("R7", 7);
    sim.AddRecord(Rec(1));
    sim.AddRecord(Rec(2));
    // Up to the echo of the acknowledgement: the controller has forgotten the batch.
    for (int i = 0; i < 400 && engine.State != TLineState::GetPData; ++i) Tick();
    ASSERT_EQ(engine.State, TLineState::GetPData);
    EXPECT_EQ(sim.OutstandingRecords() + sim.PendingRecords(), 0);
    ASSERT_EQ(engine.Journal.Pending().size(), 2);
    Tick(); // one record handed on, then the station dies
    ASSERT_EQ(Saved(), (QList<QByteArray>{Rec(1)}));

    TOVRACommDrv next;
    next.ScanList().AddDevice("R7", "OV5500", QString(), 7, 0, "", "", "", "");
    TCommEngine restarted{next};
    ASSERT_TRUE(restarted.ReplayJournal());
    QList<QByteArray> replayed;
    for (const auto &r : restarted.UnsavedTrans) replayed.append(r.record);
    EXPECT_EQ(replayed, (QList<QByteArray>{Rec(2)}));
    EXPECT_TRUE(restarted.Journal.Pending().isEmpty());
    // The controller echoed the acknowledgement and forgot the batch: a batch just like it
    // (the same badges again in the same minute) is a new one, not a resend.
    EXPECT_FALSE(next.GetResendFlag(QString(), 7));
    EXPECT_EQ(next.ScanList().RepeatedRecords("R7", {Rec(1), Rec(2)}), 0);
    EXPECT_TRUE(restarted.ReplayJournal());
    EXPECT_EQ(restarted.UnsavedTrans.size(), 1);
}

// A station started again within moments of a stop makes its row keys from the same clock
// as the run before: a key the journal still holds (a record of that run, marked handed on)
// is not given to a new record. Given it, the old record's mark would be read as the new
// one's, and the new record, journalled and acknowledged but not yet stored when the station
// stopped again, would never be handed on.
TEST_F(EngineFixture, ARecordJournalledRightAfterARestartNeverTakesAKeyOfTheRunBefore)
{
    // Keys as a clock gives them, each run's own going up from the same moment.
    const auto clock = [](int from) { return [next = from]() mutable { return QString::number(next++); }; };
    drv.ScanList().AddDevice("R7", "OV5500", QString(), 7, 0, "", "", "", "");
    engine.NewRecordKey = clock(100);
    // The run before handed two records on; their marks stay in the journal (a small one is
    // not rewritten).
    ASSERT_EQ(engine.HandOnJournalled(7, "R7", {Rec(1), Rec(2)}), 2);
    ASSERT_EQ(engine.Journal.Records().size(), 2);

    for (const bool handedOn : {false, true}) {
        SCOPED_TRACE(handedOn ? "stored before the next stop" : "stopped before it was stored");
        TOVRACommDrv next;
        next.ScanList().AddDevice("R7", "OV5500", QString(), 7, 0, "", "", "", "");
        TCommEngine restarted{next};
        restarted.NewRecordKey = clock(100);
        restarted.ReplayJournal();
        // A record of this run, journalled; the station stops before it is stored, or stores it.
        TJournalRecord fresh;
        fresh.unit = 7;
        fresh.device = QStringLiteral("R7");
        fresh.record = Rec(3);
        fresh.key = restarted.newKey();
        EXPECT_NE(fresh.key, QStringLiteral("100"));
        EXPECT_NE(fresh.key, QStringLiteral("101"));
        ASSERT_TRUE(restarted.Journal.Append({fresh}));
        if (handedOn) ASSERT_TRUE(restarted.Journal.MarkDone({fresh.key}));

        TOVRACommDrv third;
        third.ScanList().AddDevice("R7", "OV5500", QString(), 7, 0, "", "", "", "");
        TCommEngine again{third};
        again.ReplayJournal();
        QList<QByteArray> replayed;
        for (const auto &r : again.UnsavedTrans)
            if (r.device == QLatin1String("R7")) replayed.append(r.record);
        EXPECT_EQ(replayed, handedOn ? QList<QByteArray>{} : QList<QByteArray>{Rec(3)});
    }
}

// The station dies at each step between a batch's arrival and its acknowledgement's echo;
// the one started next finds the journal and polls the same controller, which holds or
// forgot the batch as it was told. Before the acknowledgement went out, the batch the
// controller sends again is known by its records and handed on once; the batch after it,
// just like it, is handed on too. A reply that is not the batch again (another batch, or
// none) shows the controller forgot it: a batch like it that comes later is new. Once the
// acknowledgement may have gone out, a model that can send its last batch again ("QR") is
// asked for it first: the batch again means the acknowledgement never arrived (it is
// acknowledged, nothing handed on twice), no record that it did. A model polled with "DL"
// alone cannot be asked: the wire cannot tell the batch sent again (the acknowledgement
// lost) from the controller's next batch record for record the same (the same badges in
// the same minutes): such a batch is handed on, and the log says it may be a double.
TEST_F(EngineFixture, DiesBetweenABatchAndItsAcknowledgementAndHandsEachRecordOnOnce)
{
    struct Case {
        const char *name;
        TLineState stopAt;   // the state the station dies in, when it first reaches it
        bool adLost;      // the acknowledgement that went out never reached the controller
        bool twin;        // the controller's second batch is the first one's records again
        bool secondLater; // the second batch comes after the first poll of the restarted station
        QList<QByteArray> handedOn; // what the restarted station hands on, in all, when the model cannot be asked
        QList<QByteArray> askedHandedOn; // the same, when it can
    };
    const QList<QByteArray> once{Rec(1), Rec(2), Rec(3), Rec(4)};
    const QList<QByteArray> twins{Rec(1), Rec(2), Rec(1), Rec(2)};
    const Case cases[] = {
        {"journalled, before the acknowledgement", TLineState::SendAck, false, true, false, twins, twins},
        {"journalled, before the acknowledgement, then another batch", TLineState::SendAck, false, false, false, once, once},
        {"acknowledgement sent and lost", TLineState::WaitAck, true, true, false, twins + QList<QByteArray>{Rec(1), Rec(2)}, twins},
        {"acknowledgement sent and lost, then another batch", TLineState::WaitAck, true, false, false, once + QList<QByteArray>{Rec(1), Rec(2)},
         once},
        {"acknowledgement sent and taken, then another batch", TLineState::WaitAck, false, false, false, once, once},
        {"acknowledgement sent and taken, nothing more, then a twin", TLineState::WaitAck, false, true, true, twins, twins},
        {"acknowledgement sent and taken, then a twin at once", TLineState::WaitAck, false, true, false, twins, twins},
    };
    int unit = 6, doubts = 0, takenAgain = 0;
    // A model polled with "DB" that can be asked with "QR", and one polled with "DL" alone.
    for (const QString &model : {QStringLiteral("OV5500"), QStringLiteral("OV60")})
    for (const Case &c : cases) {
        SCOPED_TRACE(model.toStdString() + ": " + c.name);
        const bool askable = model == QLatin1String("OV5500");
        QFile::remove(engine.Journal.Path());
        engine.UnsavedTrans.clear();
        drv.ScanList().Clear();
        engine.State = TLineState::Start;
        // The station of each case holds no line yet (the last case's died holding it).
        engine.Line = TLineBook{};
        IniCfg.SystemStatus.Query = false;
        const QString name = QStringLiteral("R") + QString::number(++unit);
        TSimController &sim = Add(name, unit, model);
        sim.BatchSize = 2;
        const QList<QByteArray> second = c.twin ? QList<QByteArray>{Rec(1), Rec(2)} : QList<QByteArray>{Rec(3), Rec(4)};
        sim.AddRecord(Rec(1));
        sim.AddRecord(Rec(2));
        if (!c.secondLater)
            for (const QByteArray &r : second) sim.AddRecord(r);
        if (c.adLost) {
            sim.Faults.lostAck = true;
            sim.Faults.remaining = 2; // the poll's reply, then the acknowledgement
        }
        int ticks = 0;
        while (engine.State != c.stopAt && ++ticks < 400) Tick();
        ASSERT_EQ(engine.State, c.stopAt);
        if (c.stopAt == TLineState::WaitAck) {
            // The acknowledgement has gone out; what the controller made of it arrives.
            PumpFor(50);
            EXPECT_EQ(sim.OutstandingRecords(), c.adLost ? 2 : 0);
        }
        ASSERT_TRUE(engine.UnsavedTrans.isEmpty());
        sim.Faults = TSimFaults{};

        // The next start: a new driver and engine on the same line and journal.
        drv.Close();
        TOVRACommDrv next;
        next.SetPort(4);
        ASSERT_NO_THROW(next.Open());
        next.TmpPath = folder.path();
        next.TimeOutReload = 8;
        next.ScanList().AddDevice(name, model, QString(), unit, 0, "", "", "", "");
        TCommEngine restarted{next};
        restarted.State = TLineState::Start;
        restarted.Hooks.Sleep = engine.Hooks.Sleep;
        ASSERT_TRUE(restarted.ReplayJournal());
        const auto drain = [&] {
            for (int i = 0; i < 600 && (sim.PendingRecords() + sim.OutstandingRecords() > 0 || restarted.State != TLineState::Start); ++i) {
                restarted.CommTimerTimer();
                PumpFor(4);
            }
        };
        if (c.secondLater) {
            // One whole poll first, answered with no record.
            const qsizetype polls = sim.ReceivedFrames.size();
            for (int i = 0; i < 600 && (sim.ReceivedFrames.size() == polls || restarted.State != TLineState::Start); ++i) {
                restarted.CommTimerTimer();
                PumpFor(4);
            }
            ASSERT_GT(sim.ReceivedFrames.size(), polls);
            for (const QByteArray &r : second) sim.AddRecord(r);
        }
        drain();
        next.Close();
        drv.Open();
        EXPECT_EQ(sim.PendingRecords() + sim.OutstandingRecords(), 0) << folder.logLines().mid(folder.logLines().size() - 30).join('\n').toStdString();
        QList<QByteArray> handed;
        for (const auto &r : restarted.UnsavedTrans) handed.append(r.record);
        std::sort(handed.begin(), handed.end());
        QList<QByteArray> expected = askable ? c.askedHandedOn : c.handedOn;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(handed, expected);
        // Asked after a doubt: the first poll of the restarted station was its "QR".
        if (askable && c.stopAt == TLineState::WaitAck) EXPECT_TRUE(sim.ReceivedFrames.contains(Poll(unit, "QR")));
        // Only an acknowledgement that may have gone out leaves a doubt, said once; a batch
        // like the last one then handed on as a possible double is said once too.
        const int now = int(folder.logLines().filter(QStringLiteral("Journal replay: acknowledgement of the last batch of")).size());
        EXPECT_EQ(now - doubts, c.stopAt == TLineState::WaitAck ? 1 : 0);
        doubts = now;
        const int again = int(folder.logLines().filter(QStringLiteral("may be stored twice")).size());
        EXPECT_EQ(again - takenAgain, !askable && c.stopAt == TLineState::WaitAck && (c.adLost || (c.twin && !c.secondLater)) ? 1 : 0);
        takenAgain = again;
        EXPECT_TRUE(restarted.Journal.Pending().isEmpty());
    }
}

namespace {
// A store that can neither take nor set aside the records whose cards are listed.
class DoubtfulStore : public TCommEngine {
public:
    using TCommEngine::TCommEngine;
    QSet<QByteArray> refused;
    QList<QByteArray> stored;
    bool SaveAcknowledged(int, const QString &, const QByteArray &record, const QString &) override
    {
        if (refused.contains(record.mid(8, 6))) return false;
        stored.append(record);
        return true;
    }
};
} // namespace

// A record the store could not take nor set aside keeps its place in the journal: it is
// handed on again by the retry (and at the next start) until the store is done with it.
TEST_F(EngineFixture, RecordTheStoreCouldNotKeepStaysInTheJournalAndIsHandedOnAgain)
{
    IniCfg.SystemStatus.Query = false;
    TOVRACommDrv d2;
    TSimBus bus2;
    TSimPty pty2{&bus2};
    ASSERT_TRUE(pty2.IsOpen());
    SetComPortPath(6, pty2.SlavePath());
    d2.SetPort(5);
    ASSERT_NO_THROW(d2.Open());
    d2.TmpPath = folder.path();
    d2.TimeOutReload = 8;
    d2.ScanList().AddDevice("R7", "OV5500", QString(), 7, 0, "", "", "", "");
    TSimController &sim = bus2.AddController(7, QStringLiteral("OV5500"));
    DoubtfulStore store{d2};
    store.State = TLineState::Start;
    store.Hooks.Sleep = [](int ms) { PumpFor(qMin(ms, 5)); };
    store.refused.insert(Rec(2).mid(8, 6));
    sim.AddRecord(Rec(1));
    sim.AddRecord(Rec(2));
    sim.AddRecord(Rec(3));
    bool back = false;
    for (int i = 0; i < 600 && !back; ++i) {
        store.CommTimerTimer();
        PumpFor(4);
        back = store.State == TLineState::Start && sim.PendingRecords() == 0 && sim.OutstandingRecords() == 0 && store.stored.size() == 2;
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(store.stored, (QList<QByteArray>{Rec(1), Rec(3)}));
    ASSERT_EQ(store.Journal.Pending().size(), 1);
    EXPECT_EQ(store.Journal.Pending().at(0).record, Rec(2));
    EXPECT_TRUE(store.JournalRecordsLeft());
    // Still in doubt: it stays.
    EXPECT_FALSE(store.RetryJournal());
    EXPECT_EQ(store.Journal.Pending().size(), 1);
    // The store is back: handed on once, and marked.
    store.refused.clear();
    EXPECT_TRUE(store.RetryJournal());
    EXPECT_EQ(store.stored, (QList<QByteArray>{Rec(1), Rec(3), Rec(2)}));
    EXPECT_TRUE(store.Journal.Pending().isEmpty());
    EXPECT_FALSE(store.JournalRecordsLeft());
    EXPECT_TRUE(store.RetryJournal());
    EXPECT_EQ(store.stored.size(), 3);
    d2.Close();
    SetComPortPath(6, QString());
}

// A controller's record whose date or time cannot be (a day its month does not have, day 32,
// month 13, hour 24) is refused while the controller still holds it: told on the status line
// and in the log before the batch is acknowledged, whether by "AD" or by the next query, and
// never journalled nor handed on; the records beside it are, and the controller keeps none.
namespace {
struct BadDateWay {
    const char *name;
    const char *model;
    bool queryMode, speedMode;
};

class BadDateInBatch : public EngineFixture, public ::testing::WithParamInterface<BadDateWay> {};
} // namespace

TEST_P(BadDateInBatch, IsRefusedBeforeTheAcknowledgementAndTheRestHandedOn)
{
    const BadDateWay &w = GetParam();
    drv.QAPollOn = w.queryMode;
    drv.SpeedTransOn = SpeedTransOn = w.speedMode;
    IniCfg.SystemStatus.Query = false;
    TSimController &sim = Add("L1", 1, QLatin1String(w.model));
    // ddmmhhnn, card, code
    const QList<QByteArray> bad{"310210302000010", "300210302000020", "310410302000030", "320610302000040",
                                "151310302000050", "150010302000060", "000610302000070", "150624002000080",
                                "150610602000090"};
    QList<QByteArray> good{Rec(1), Rec(2), Rec(3)};
    sim.BatchSize = 12;
    sim.AddRecord(good[0]);
    for (qsizetype i = 0; i < bad.size(); ++i) {
        sim.AddRecord(bad[i]);
        if (i == 4) sim.AddRecord(good[1]);
    }
    sim.AddRecord(good[2]);
    QString status;
    UserLabelHook = [&status](const QString &s) { status = s; };
    // What the log holds when the controller is told "received": "AD", or the next query.
    int queries = 0;
    QStringList refusedAtAck;
    bool acked = false;
    QSet<QByteArray> journalledAtAck;
    bus.Sent = [&](const QByteArray &reply) {
        const QByteArray cmd = reply.mid(1, 2);
        const bool ack = cmd == "AD" || (cmd == "QA" && ++queries > 1);
        if (!ack || acked) return;
        acked = true;
        refusedAtAck = folder.logLines().filter(QStringLiteral("Bad Trans Format="));
        for (const TJournalRecord &j : engine.Journal.Pending()) journalledAtAck.insert(j.record);
    };
    for (int i = 0; i < 3 && sim.PendingRecords() + sim.OutstandingRecords() > 0; ++i) ASSERT_TRUE(Cycle());
    if (!acked) ASSERT_TRUE(Cycle()); // the query that acknowledges the batch
    UserLabelHook = nullptr;
    ASSERT_TRUE(acked);
    EXPECT_EQ(sim.PendingRecords() + sim.OutstandingRecords(), 0);
    EXPECT_EQ(Saved(), good);
    EXPECT_EQ(refusedAtAck.size(), bad.size()) << refusedAtAck.join('\n').toStdString();
    for (const QByteArray &r : bad) {
        SCOPED_TRACE(r.constData());
        EXPECT_EQ(LoggedCount(QStringLiteral("Bad Trans Format=") + QString::fromLatin1(r)), 1);
        EXPECT_FALSE(journalledAtAck.contains(r));
    }
    EXPECT_EQ(status, QStringLiteral("BAD Trans Format"));
    EXPECT_TRUE(engine.Journal.Pending().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engine, BadDateInBatch,
                         ::testing::Values(BadDateWay{"pollDB", "OV5500", false, false}, BadDateWay{"pollDL", "OV4800", false, false},
                                           BadDateWay{"queryQA", "OV4800", true, false}, BadDateWay{"speedQA", "OV5500", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A batch the station could not take (its journal refused by the disk, a reply whose
// checksum failed) is asked for until it is taken, and one whose acknowledgement was lost
// comes again: the day's raw file traces each record once all the same.
namespace {
enum class RawFault { JournalRefused, BadChecksum, AckLost };
struct RawCase {
    const char *name;
    const char *model;
    bool queryMode;
    RawFault fault;
};

class RawFileOfResentBatches : public EngineFixture, public ::testing::WithParamInterface<RawCase> {};
} // namespace

TEST_P(RawFileOfResentBatches, TraceEachRecordOnce)
{
    const RawCase &c = GetParam();
    drv.QAPollOn = c.queryMode;
    IniCfg.SystemStatus.Query = false;
    TSimController &sim = Add("L1", 1, QLatin1String(c.model));
    const QList<QByteArray> records{Rec(1), Rec(2), Rec(3)};
    for (const QByteArray &r : records) sim.AddRecord(r);
    int refusals = 0;
    switch (c.fault) {
    case RawFault::JournalRefused:
        ASSERT_TRUE(QDir().mkpath(engine.Journal.Path()));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(Cycle());
        refusals = LoggedCount(QStringLiteral("Batch not acknowledged, journal not written: L1"));
        EXPECT_EQ(refusals, 3);
        EXPECT_TRUE(Saved().isEmpty());
        ASSERT_TRUE(QDir().rmdir(engine.Journal.Path()));
        break;
    case RawFault::BadChecksum:
        sim.Faults.badChecksum = true;
        sim.Faults.remaining = 2;
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(Cycle());
        EXPECT_TRUE(Saved().isEmpty());
        break;
    case RawFault::AckLost:
        sim.Faults.lostAck = true;
        ASSERT_TRUE(Cycle());
        EXPECT_EQ(Saved(), records);
        sim.Faults = TSimFaults{};
        break;
    }
    for (int i = 0; i < 3 && sim.PendingRecords() + sim.OutstandingRecords() > 0; ++i) ASSERT_TRUE(Cycle());
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(sim.PendingRecords() + sim.OutstandingRecords(), 0);
    EXPECT_EQ(Saved(), records);
    const QList<QByteArray> raw = folder.read(drv.RawFileName).split('\n');
    for (const QByteArray &r : records) {
        SCOPED_TRACE(r.constData());
        int lines = 0;
        for (const QByteArray &l : raw) lines += l.contains(r);
        EXPECT_EQ(lines, 1) << folder.read(drv.RawFileName).constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, RawFileOfResentBatches,
                         ::testing::Values(RawCase{"journalRefusedDB", "OV5500", false, RawFault::JournalRefused},
                                           RawCase{"journalRefusedQR", "OV4800", true, RawFault::JournalRefused},
                                           RawCase{"journalRefusedDL", "OV60", false, RawFault::JournalRefused},
                                           RawCase{"badChecksumDB", "OV5500", false, RawFault::BadChecksum},
                                           RawCase{"badChecksumQR", "OV4800", true, RawFault::BadChecksum},
                                           RawCase{"ackLostQR", "OV5500", false, RawFault::AckLost}),
                         [](const auto &info) { return std::string(info.param.name); });

// A journal that cannot be read at the start holds records nobody knows: nothing new is
// acknowledged, so the controllers keep theirs.
TEST_F(EngineFixture, UnreadableJournalStopsTheAcknowledgements)
{
    IniCfg.SystemStatus.Query = false;
    TSimController &sim = Add("R7", 7);
    sim.AddRecord(Rec(1));
    ASSERT_TRUE(QDir().mkpath(engine.Journal.Path()));
    EXPECT_FALSE(engine.ReplayJournal());
    ASSERT_TRUE(Cycle());
    for (const QByteArray &f : bus.AllFrames) EXPECT_NE(f.mid(1, 2), "AD");
    EXPECT_TRUE(Saved().isEmpty());
    EXPECT_TRUE(drv.GetResendFlag(QString(), 7));
    EXPECT_EQ(sim.PendingRecords() + sim.OutstandingRecords(), 1);
    QDir().rmdir(engine.Journal.Path());
}

TEST_F(EngineFixture, SilentDeviceGoesDownAtTheEleventhPollAndUpAtTheNextAnswer)
{
    TSimController &sim = Add("R7", 7);
    IniCfg.SystemStatus.Query = false;
    sim.Faults.silent = true;
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(Cycle());
        EXPECT_TRUE(Saved(1).isEmpty()) << "poll " << i;
    }
    EXPECT_EQ(engine.ScanMsgText, QStringLiteral("Poll Error -R7"));
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Saved(1), QList<QByteArray>{"X"});
    EXPECT_TRUE(drv.ScanList().IsDown("R7"));
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Saved(1), QList<QByteArray>{"X"});
    sim.Faults = TSimFaults{};
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Saved(1), (QList<QByteArray>{"X", "Y"}));
    EXPECT_FALSE(drv.ScanList().IsDown("R7"));
    EXPECT_EQ(engine.UnsavedTrans.at(0).device, QStringLiteral("R7"));
    EXPECT_EQ(engine.UnsavedTrans.at(0).unit, 7);
    DebugLevel = 99;
    sim.Faults.silent = true;
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(Logged(QStringLiteral("DevDown : R7 1")));
    EXPECT_TRUE(Logged(QStringLiteral("SR.OnPollState : TimeOut")));
}

TEST_F(EngineFixture, PollTillNoMorePollsAgainAfterFullBatches)
{
    IniCfg.Server.PollTillNoMore = true;
    IniCfg.SystemStatus.Query = false;
    TSimController &vip = Add("V1", 1);
    Add("R2", 2).AddRecord(Rec(50));
    drv.ScanList().SetPriorityList(QStringLiteral("01"));
    for (int i = 0; i < 20; ++i) vip.AddRecord(Rec(i));
    ASSERT_TRUE(Cycle(2000));
    // 9 + 9 + 2 records in one cycle: two full batches are each followed by a new poll.
    QList<QByteArray> expected;
    for (int i = 0; i < 20; ++i) expected.append(Rec(i));
    EXPECT_EQ(Saved(), expected);
    int polls = 0;
    for (const QByteArray &f : bus.AllFrames) polls += f == Poll(1, "DB");
    EXPECT_EQ(polls, 3);
    // A device off the priority list moves on after its batch.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Cycle());
    EXPECT_EQ(Saved().last(), Rec(50));
    int otherPolls = 0;
    for (const QByteArray &f : bus.AllFrames) otherPolls += f == Poll(2, "DB");
    EXPECT_EQ(otherPolls, 1);
}

TEST_F(EngineFixture, BusSwitchBetweenUnitsOnTwoBuses)
{
    drv.Communicator_Type = QStringLiteral("OV62");
    drv.SetBusRange(1, 16, 1);
    drv.SetBusRange(17, 32, 2);
    drv.MaxSwitchBusWaitCount = 1;
    bus.BusSwitcher = true;
    IniCfg.SystemStatus.Query = false;
    Add("A1", 1).AddRecord(Rec(1));
    Add("B17", 17).AddRecord(Rec(17));
    ASSERT_TRUE(Cycle());
    ASSERT_TRUE(Cycle());
    const QByteArray sw1 = Bytes({0x9A}) + "01\r", sw2 = Bytes({0x9A}) + "02\r";
    // Unit 17 shares the address byte of unit 1; only the switcher tells them apart.
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{sw1, Poll(1, "DB"), Poll(1, "AD"), sw2, Poll(17, "DB"), Poll(17, "AD")}));
    EXPECT_EQ(Saved(), (QList<QByteArray>{Rec(1), Rec(17)}));
}

TEST_F(EngineFixture, ScanningOffIdlesWithoutSendingAndResumesWithTheNextDevice)
{
    DebugLevel = 99;
    IniCfg.SystemStatus.Query = false;
    Add("D1", 1);
    Add("D2", 2);
    ASSERT_TRUE(Cycle());
    ScanningOn = false;
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_TRUE(States.contains(TLineState::Idle));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Poll(1, "DB")});
    EXPECT_EQ(engine.ScanMsgText, QStringLiteral("Scanning Off"));
    EXPECT_EQ(LoggedCount(QStringLiteral("Poll.Scan: Off")), 1);
    ScanningOn = true;
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(bus.AllFrames.last(), Poll(2, "DB"));
    EXPECT_EQ(LoggedCount(QStringLiteral("Poll.Scan: On")), 1);
}

TEST_F(EngineFixture, CommTimerStepsNothingWhileClosingOrBusy)
{
    Add("D1", 1);
    ClosingFlag = true;
    Tick();
    EXPECT_EQ(engine.State, TLineState::Start);
    ClosingFlag = false;
    engine.CommBusy = true;
    Tick();
    EXPECT_EQ(engine.State, TLineState::Start);
    engine.CommBusy = false;
    engine.DialerVisible = [] { return true; };
    Tick();
    EXPECT_EQ(engine.State, TLineState::Start);
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}

TEST_F(EngineFixture, IdleClientStationWaitsElevenTicks)
{
    NetEdition = true;
    StdEdition = false;
    StationRole = QStringLiteral("C");
    engine.State = TLineState::Idle;
    int ticks = 0;
    while (engine.State == TLineState::Idle && ticks < 50) {
        engine.CommTimerTimer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 11);
    StationRole = QStringLiteral("S");
    engine.State = TLineState::Idle;
    engine.CommTimerTimer();
    EXPECT_EQ(engine.State, TLineState::Start);
}

TEST_F(EngineFixture, EvenUnitsAreSkippedAsExitReaders)
{
    IniCfg.OV8KS.EvenUnitAsOutRdr = true;
    IniCfg.SystemStatus.Query = false;
    Add("D1", 1);
    Add("D2", 2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Cycle());
    for (const QByteArray &f : bus.AllFrames) EXPECT_NE(f, Poll(2, "DB"));
}

// ---------------------------------------------------------------- over TCP

class EngineOverTcp : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        PlainStation();
        IniCfg.SystemStatus.Query = false;
        IniCfg.CommSetting.IPTimeOut50ms = 40;
        ASSERT_TRUE(tcp.IsListening());
        drv.TmpPath = folder.path();
        drv.TimeOutReload = 8;
        engine.State = TLineState::Start;
        const QString address = QStringLiteral("127000000001:") + QString::number(tcp.Port());
        drv.ScanList().AddDevice("N3", "OV5500", address, 3, 0, "", "", "", "");
        sim = &bus.AddController(3, "OV5500");
        drv.SendIPString = [this](const QByteArray &f) {
            if (sock.write(f) < 0) throw std::runtime_error("10054");
        };
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { drv.InjectRx(sock.readAll()); });
        QObject::connect(&sock, &QTcpSocket::connected, [this] { this->engine.Line.Link.Connected = true; });
        QObject::connect(&sock, &QTcpSocket::disconnected, [this] { this->engine.Line.Link.Connected = false; });
        QObject::connect(&sock, &QTcpSocket::errorOccurred, [this] { this->engine.Line.Link.ErrorSeen = true; });
        engine.Hooks.Sleep = [](int ms) { PumpFor(qMin(ms, 10)); };
        engine.Hooks.IPSocketActive = [this] { return sock.state() != QAbstractSocket::UnconnectedState; };
        engine.Hooks.IPSocketHost = [this] { return sock.peerName(); };
        engine.Hooks.IPSocketClose = [this] { sock.abort(); };
        engine.Hooks.IPSocketOpen = [this](const QString &host, int port) {
            opened.append(host + QLatin1Char(':') + QString::number(port));
            sock.connectToHost(host, quint16(port));
        };
    }
    void TearDown() override { PlainStation(); }
    bool Cycle()
    {
        bool left = false;
        for (int i = 0; i < 400; ++i) {
            engine.CommTimerTimer();
            if (engine.State != TLineState::Start) left = true;
            if (left && engine.State == TLineState::Start) return true;
            PumpFor(4);
        }
        return false;
    }

    TSimBus bus;
    TSimTcp tcp{&bus};
    TWireSeams<TWireProtocol> drv;
    TCommEngine engine{drv};
    QTcpSocket sock;
    TSimController *sim = nullptr;
    QStringList opened;
};

TEST_F(EngineOverTcp, PollsThroughTheSocketAndReusesTheConnection)
{
    sim->AddRecord(Rec(1));
    ASSERT_TRUE(Cycle());
    sim->AddRecord(Rec(2));
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(opened, QStringList{QStringLiteral("127.000.000.001:") + QString::number(tcp.Port())});
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Poll(3, "DB"), Poll(3, "AD"), Poll(3, "DB"), Poll(3, "AD")}));
    QList<QByteArray> saved;
    for (const auto &r : engine.UnsavedTrans) saved.append(r.record);
    EXPECT_EQ(saved, (QList<QByteArray>{Rec(1), Rec(2)}));
    EXPECT_EQ(engine.Line.Link.PrevHost, QStringLiteral("127.000.000.001"));
}

TEST_F(EngineOverTcp, PollTraceLinesFollowTheLogLevel)
{
    const QString port = QString::number(tcp.Port());
    const QString scan = QStringLiteral("Scan N3 (OV5500) #3");
    const QString link = QStringLiteral("I:127000000001:") + port + QStringLiteral(" H:127.000.000.001 P:") + port;
    const QString wait = QStringLiteral("Poll.Wait.40");
    const auto count = [this](const QString &text) {
        int n = 0;
        for (const QString &l : folder.logLines()) n += l.endsWith(text);
        return n;
    };
    // A line of level n is written from the log level n + 1 on.
    const struct {
        int level;
        bool scan, link;
    } cases[] = {{0, false, false}, {19, false, false}, {20, true, false}, {21, true, true}, {99, true, true}};
    for (const auto &c : cases) {
        DebugLevel = c.level;
        // Each case opens the connection afresh.
        sock.abort();
        engine.Line.Link.Connected = false;
        const int scans = count(scan), links = count(link), waits = count(wait);
        ASSERT_TRUE(Cycle()) << c.level;
        EXPECT_EQ(count(scan) - scans, c.scan ? 1 : 0) << c.level;
        EXPECT_EQ(count(link) - links, c.link ? 1 : 0) << c.level;
        EXPECT_EQ(count(wait) - waits, c.link ? 1 : 0) << c.level;
    }
    EXPECT_EQ(opened.size(), int(std::size(cases)));
}

TEST_F(EngineOverTcp, UnreachableConverterCountsAsFailedPoll)
{
    const QString address = QStringLiteral("127000000001:1");
    drv.ScanList().Clear();
    drv.ScanList().AddDevice("N9", "OV5500", address, 9, 0, "", "", "", "");
    DebugLevel = 99;
    // The start step opens the connection and returns; the steps after it look for the
    // link, see it fail, and the cycle ends back at the start.
    engine.CommTimerTimer();
    EXPECT_EQ(engine.State, TLineState::ConnectWait);
    EXPECT_FALSE(engine.CommBusy);
    ASSERT_TRUE(PumpUntil([&] {
        engine.CommTimerTimer();
        return engine.State != TLineState::ConnectWait;
    }));
    EXPECT_EQ(engine.State, TLineState::Start);
    EXPECT_TRUE(drv.ScanList().HasFailures("N9"));
    EXPECT_EQ(engine.Line.Link.FailCount, 1);
    bool logged = false;
    for (const QString &l : folder.logLines()) logged |= l.endsWith(QStringLiteral("Failed to connect to remote T.Server: N9"));
    EXPECT_TRUE(logged);
}

TEST_F(EngineOverTcp, FailedConnectRecordsTheDownDeviceWithItsOwnUnit)
{
    drv.ScanList().AddDevice("N9", "OV5500", QStringLiteral("127000000002:1"), 9, 0, "", "", "", "");
    drv.ScanList().MaxDeviceDownCount = 0;
    sim->AddRecord(Rec(1));
    ASSERT_TRUE(Cycle()); // N3 answers; the engine addresses unit 3 afterwards
    for (int i = 0; i < 3 && engine.Device.Unit != 9; ++i) engine.CommTimerTimer();
    // The link to N3 closes, then the failed connect is seen, in the steps after the start.
    ASSERT_TRUE(PumpUntil([&] {
        engine.CommTimerTimer();
        return engine.State != TLineState::CloseWait && engine.State != TLineState::ConnectWait;
    }));
    QList<int> downUnits;
    for (const auto &r : engine.UnsavedTrans)
        if (r.record == "X") downUnits.append(r.unit);
    EXPECT_EQ(downUnits, QList<int>{9});
}

TEST_F(EngineOverTcp, DeviceOnAnotherPortOfTheSameHostGetsItsOwnConnection)
{
    TSimTcp second{&bus};
    ASSERT_TRUE(second.IsListening());
    drv.ScanList().AddDevice("N4", "OV5500", QStringLiteral("127000000001:") + QString::number(second.Port()), 4, 0, "",
                             "", "", "");
    bus.AddController(4, "OV5500").AddRecord(Rec(4));
    sim->AddRecord(Rec(3));
    ASSERT_TRUE(Cycle());
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(opened, (QStringList{QStringLiteral("127.000.000.001:") + QString::number(tcp.Port()),
                                   QStringLiteral("127.000.000.001:") + QString::number(second.Port())}));
    QList<QByteArray> saved;
    for (const auto &r : engine.UnsavedTrans) saved.append(r.record);
    EXPECT_EQ(saved, (QList<QByteArray>{Rec(3), Rec(4)}));
}

namespace {
struct BusPortCase {
    const char *label;
    bool indiComm;
    int unit;
    int busPort;        // BusPortTable entry of the unit's bus
    bool opens;         // the per-bus port opens
    int sicsBus;        // bus the bus sender picks
    int currentBusPort; // after the status step
};
class BusPortChoice : public EngineFixture, public ::testing::WithParamInterface<BusPortCase> {};
} // namespace

TEST_P(BusPortChoice, StatusStepSwitchesToThePortOfTheUnitsBus)
{
    const BusPortCase &c = GetParam();
    MultiCommOn = true;
    IndiCommOn = c.indiComm;
    IniCfg.SystemStatus.Query = false;
    IniCfg.CommSetting.CommSwitchDelayMSec = 0;
    SetComPortPath(7, folder.path() + QStringLiteral("no-such-tty"));
    BusPortTable = {};
    BusPortTable[size_t((c.unit - 1) / 16 + 1)] = TBusPort{c.busPort, 9600};
    engine.Line.BusPort = 0;
    Add("U", c.unit).AddRecord(Rec(1));
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(drv.SicsBusNo, c.sicsBus);
    EXPECT_EQ(engine.Line.BusPort, c.currentBusPort);
    EXPECT_EQ(engine.Line.PortFailed, !c.opens);
    if (!c.indiComm) {
        EXPECT_EQ(drv.Port(), c.busPort - 1);
        EXPECT_EQ(Logged(QStringLiteral("<Query1State> Com") + QString::number(c.busPort) + QStringLiteral(" OK.")), c.opens);
    }
    // Only a port that opened carried the poll and its record.
    EXPECT_EQ(Saved().size(), c.opens ? 1 : 0);
    SetComPortPath(7, QString());
    MultiCommOn = false;
    IndiCommOn = false;
    BusPortTable = {};
}

INSTANTIATE_TEST_SUITE_P(Engine, BusPortChoice,
                         ::testing::Values(BusPortCase{"OwnPortPerBus", false, 1, 5, true, 1, 5},
                                           BusPortCase{"MissingPort", false, 1, 7, false, 1, -1},
                                           BusPortCase{"ExtraBusPorts", true, 33, 0, true, 3, 0}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- a full server scan

// A networked server polling 640 controllers on forty LAN converters of sixteen units each,
// one in ten with records to give: every unit is asked once in each round of the scan list,
// whatever the unit before it did (a batch handed on, an empty reply, a new connection).
class FullServerScan : public ProgramFolderTest {
protected:
    static constexpr int kConverters = 40;
    void SetUp() override
    {
        PlainStation();
        StdEdition = false;
        NetEdition = true;
        IniCfg.CommSetting.IPTimeOut50ms = 40;
        IniCfg.SystemStatus.Query = false;
        DebugLevel = 99;
        drv.TmpPath = folder.path();
        drv.TimeOutReload = 8;
        engine.State = TLineState::Start;
        for (int c = 0; c < kConverters; ++c) {
            buses.push_back(std::make_unique<TSimBus>());
            converters.push_back(std::make_unique<TSimTcp>(buses.back().get()));
            ASSERT_TRUE(converters.back()->IsListening());
            const QString address = QStringLiteral("127000000001:") + QString::number(converters.back()->Port());
            for (int k = 1; k <= 16; ++k) {
                const int unit = c * 16 + k;
                drv.ScanList().AddDevice(QStringLiteral("U%1").arg(unit), "OV5500", address, unit, 0, "", "", "", "");
                TSimController &sim = buses.back()->AddController(unit, "OV5500");
                if (unit % 10 == 3)
                    for (int r = 0; r < 12; ++r) sim.AddRecord(Rec(unit * 100 + r));
            }
        }
        // The station's own TCP link, as the program has it.
        link = std::make_unique<TTcpLink>(&drv);
        engine.UseLink(link.get());
    }
    void TearDown() override
    {
        PlainStation();
    }
    // The polls ("DB") each unit's controller took, by unit.
    QMap<int, int> polls() const
    {
        QMap<int, int> n;
        for (size_t c = 0; c < buses.size(); ++c)
            for (const QByteArray &f : buses[c]->AllFrames)
                if (f.mid(1, 2) == "DB") ++n[int(c) * 16 + (quint8(f[0]) - 0xD0) + 1];
        return n;
    }

    std::vector<std::unique_ptr<TSimBus>> buses;
    std::vector<std::unique_ptr<TSimTcp>> converters;
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    std::unique_ptr<TTcpLink> link;
};

TEST_F(FullServerScan, EveryUnitIsPolledInEachRound)
{
    constexpr int kRounds = 2;
    const int total = kConverters * 16;
    // A round ends when the scan list comes back to its first unit; the polls are counted
    // then, before the frames of that tick reach the converters.
    int starts = 0;
    QString last;
    QMap<int, int> n;
    for (int tick = 0; tick < 400000 && starts <= kRounds; ++tick) {
        engine.CommTimerTimer();
        if (engine.CurrentReader.Name != last) {
            last = engine.CurrentReader.Name;
            if (last == QLatin1String("U1") && ++starts > kRounds) n = polls();
        }
        PumpFor(1);
    }
    ASSERT_GT(starts, kRounds) << "the scan did not come round " << kRounds << " times, at " << last.toStdString() << "\n"
                               << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    QStringList wrong;
    for (int unit = 1; unit <= total; ++unit)
        if (n.value(unit) != kRounds) wrong << QStringLiteral("U%1:%2").arg(unit).arg(n.value(unit));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(' ').toStdString();
}

// As the program runs by default, each unit's status asked before its poll: every unit is
// still polled once in each round.
TEST_F(FullServerScan, EveryUnitIsPolledInEachRoundWithItsStatusAskedFirst)
{
    IniCfg.SystemStatus.Query = true;
    constexpr int kRounds = 2;
    const int total = kConverters * 16;
    int starts = 0;
    QString last;
    QMap<int, int> n;
    for (int tick = 0; tick < 400000 && starts <= kRounds; ++tick) {
        engine.CommTimerTimer();
        if (engine.CurrentReader.Name != last) {
            last = engine.CurrentReader.Name;
            if (last == QLatin1String("U1") && ++starts > kRounds) n = polls();
        }
        PumpFor(1);
    }
    ASSERT_GT(starts, kRounds) << "the scan did not come round " << kRounds << " times, at " << last.toStdString();
    QStringList wrong;
    for (int unit = 1; unit <= total; ++unit)
        if (n.value(unit) != kRounds) wrong << QStringLiteral("U%1:%2").arg(unit).arg(n.value(unit));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(' ').toStdString();
}

// The scan list built again in the middle of a round (a reader taken out and another
// added while the server scans): the round goes on after the unit it stood at, and every
// unit, the new one included, is asked once in each round.
TEST_F(FullServerScan, EveryUnitKeepsItsTurnWhenTheListIsBuiltAgainMidRound)
{
    constexpr int kRounds = 2;
    const int total = kConverters * 16;
    // The reader added: a seventeenth unit would take another's address, so the new reader
    // is unit 16 of a forty-first converter.
    buses.push_back(std::make_unique<TSimBus>());
    converters.push_back(std::make_unique<TSimTcp>(buses.back().get()));
    ASSERT_TRUE(converters.back()->IsListening());
    buses.back()->AddController(16, "OV5500");
    const auto rebuild = [&](bool withNew) {
        TDeviceScanList &list = drv.ScanList();
        list.BeginRebuild();
        for (int c = 0; c < kConverters; ++c) {
            const QString address = QStringLiteral("127000000001:") + QString::number(converters[size_t(c)]->Port());
            for (int k = 1; k <= 16; ++k)
                if (!withNew || c * 16 + k != total) // the list holds 640: the last reader makes room
                    list.AddDevice(QStringLiteral("U%1").arg(c * 16 + k), "OV5500", address, c * 16 + k, 0, "", "", "", "");
        }
        if (withNew)
            list.AddDevice(QStringLiteral("NEW"), "OV5500", QStringLiteral("127000000001:") + QString::number(converters.back()->Port()), 16, 0, "",
                           "", "", "");
        list.EndRebuild();
    };
    int starts = 0;
    bool rebuilt = false;
    QString last;
    QMap<int, int> n;
    for (int tick = 0; tick < 400000 && starts <= kRounds; ++tick) {
        engine.CommTimerTimer();
        if (engine.CurrentReader.Name != last) {
            last = engine.CurrentReader.Name;
            if (last == QLatin1String("U1") && ++starts > kRounds) n = polls();
            // Halfway through the first round, while that unit's poll runs.
            if (last == QLatin1String("U300") && !rebuilt) {
                rebuild(true);
                rebuilt = true;
            }
        }
        PumpFor(1);
    }
    ASSERT_TRUE(rebuilt);
    ASSERT_GT(starts, kRounds) << "the scan did not come round " << kRounds << " times, at " << last.toStdString();
    QStringList wrong;
    for (int unit = 1; unit < total; ++unit)
        if (n.value(unit) != kRounds) wrong << QStringLiteral("U%1:%2").arg(unit).arg(n.value(unit));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(' ').toStdString();
    EXPECT_EQ(n.value(total), 0) << "the reader taken out was still polled";
    EXPECT_EQ(n.value(total + 16), kRounds) << "the reader added was not polled in each round";
}

// ---------------------------------------------------------------- converters that answer badly

namespace {
enum class Misbehaviour { Garbage, HalfFrame, Silence, Drop, None };
struct MisbehaviourCase {
    const char *name;
    Misbehaviour what;
};

// A LAN converter that takes every connection and answers each frame badly: bytes that are
// no reply, the first half of a good empty reply, nothing at all, or a closed line.
class BadConverter : public QObject {
public:
    explicit BadConverter(Misbehaviour what) : what_(what)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                ++Connections;
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray frame = s->readAll();
                    if (frame.mid(1, 2) == "DB") ++Polls;
                    switch (what_) {
                    case Misbehaviour::None: s->write(frame.left(3) + "\r"); break; // a good empty reply
                    case Misbehaviour::Garbage: s->write("\x07?!garbage~~\r"); break;
                    case Misbehaviour::HalfFrame: s->write(frame.left(3) + "0"); break; // header cut after one status character
                    case Misbehaviour::Silence: break;
                    case Misbehaviour::Drop: s->abort(); break;
                    }
                });
            }
        });
    }
    quint16 Port() const { return server_.serverPort(); }
    void Heal() { what_ = Misbehaviour::None; }
    int Connections = 0;
    int Polls = 0;

private:
    Misbehaviour what_;
    QTcpServer server_;
};

class BadConverterScan : public ProgramFolderTest, public ::testing::WithParamInterface<MisbehaviourCase> {
protected:
    void SetUp() override
    {
        PlainStation();
        StdEdition = false;
        NetEdition = true;
        IniCfg.SystemStatus.Query = false;
        DebugLevel = 99;
        drv.TmpPath = folder.path();
        drv.TimeOutReload = 8;
        engine.State = TLineState::Start;
        link = std::make_unique<TTcpLink>(&drv);
        engine.UseLink(link.get());
    }
    void TearDown() override
    {
        PlainStation();
    }
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    std::unique_ptr<TTcpLink> link;
};
} // namespace

// Scanned until the bad converter was connected five times, a converter answering badly is
// tried at its turns until it is marked down (two failures here, so the alarm is not
// delayed), then connected again only after a pause that doubles (1, 2 s), not at every
// turn of the scan, and its lines in the log stay few; the good converter beside it is polled
// at every turn meanwhile, and once the bad one answers well again it is polled at every turn
// too. Counted by the scan's own events, not by a window of time, so a slow machine scans
// fewer turns in a pause but never fails the count.
TEST_P(BadConverterScan, IsRetriedAfterAGrowingPauseWithFewLogLines)
{
    BadConverter bad(GetParam().what);
    TSimBus goodBus;
    TSimTcp good(&goodBus);
    ASSERT_TRUE(good.IsListening());
    goodBus.AddController(1, "OV5500");
    drv.ScanList().AddDevice("Good1", "OV5500", QStringLiteral("127000000001:") + QString::number(good.Port()), 1, 0, "", "", "", "");
    drv.ScanList().AddDevice("Bad2", "OV5500", QStringLiteral("127000000001:") + QString::number(bad.Port()), 2, 0, "", "", "", "");
    drv.ScanList().MaxDeviceDownCount = 1;
    const int linesBefore = int(folder.logLines().size());
    const auto goodPolls = [&] {
        int n = 0;
        for (const QByteArray &f : goodBus.AllFrames) n += f.mid(1, 2) == "DB";
        return n;
    };
    // At each connection of the bad converter: the good one's polls so far and the time.
    struct Turn {
        int goodPolls;
        qint64 ms;
    };
    QList<Turn> turns;
    QElapsedTimer clock;
    clock.start();
    const int wanted = 5;
    ASSERT_TRUE(PumpUntil([&] {
        engine.CommTimerTimer();
        PumpFor(50);
        while (turns.size() < bad.Connections) turns.append({goodPolls(), clock.elapsed()});
        return bad.Connections >= wanted;
    }, 180000)) << GetParam().name << ": connected " << bad.Connections << " times";
    // Between two connections the scan went on with the good converter. The first three
    // connections come at its turns (the pauses begin after the failure that follows its down
    // mark); from then on each pause lasted at
    // least its length, 1 then 2 s (a slow machine only makes it longer).
    for (int i = 1; i < wanted; ++i) {
        EXPECT_GE(turns.at(i).goodPolls - turns.at(i - 1).goodPolls, 1)
            << GetParam().name << ": the good converter was not polled between connections " << i << " and " << i + 1;
        if (i >= 3) EXPECT_GE(turns.at(i).ms - turns.at(i - 1).ms, (1000 << (i - 3)) - 100) << GetParam().name << ": pause before connection " << i + 1;
    }
    const QStringList lines = folder.logLines().mid(linesBefore);
    int badLines = 0;
    for (const QString &l : lines) badLines += l.contains(QLatin1String("Bad2")) || l.contains(QString::number(bad.Port()));
    EXPECT_LE(badLines, 8 * bad.Connections + 4) << GetParam().name << "\n" << lines.join('\n').toStdString();

    // Healed: tried at the end of its pause, then polled at every turn again.
    bad.Heal();
    const int polls = bad.Polls;
    ASSERT_TRUE(PumpUntil([&] {
        engine.CommTimerTimer();
        PumpFor(20);
        return bad.Polls >= polls + 10;
    }, 60000)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Engine, BadConverterScan,
                         ::testing::Values(MisbehaviourCase{"garbage", Misbehaviour::Garbage}, MisbehaviourCase{"half_frame", Misbehaviour::HalfFrame},
                                           MisbehaviourCase{"silence", Misbehaviour::Silence}, MisbehaviourCase{"drop", Misbehaviour::Drop}),
                         [](const auto &info) { return std::string(info.param.name); });
