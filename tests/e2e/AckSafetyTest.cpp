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
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/TransDayTables.h"
#include "comm/trans/TransJournal.h"
#include "comm/trans/TransSaver.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <functional>
#include <linux/fs.h>
#include <random>
#include <sys/ioctl.h>
#include <unistd.h>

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
    // without a dialog (on the server, by the automatic login its settings table gives).
    void StartProgram()
    {
        if (onServer && form) {
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
        }
        StationProcessTest::StartProgram(onServer ? QStringList{QStringLiteral("/ZQP")}
                                                  : QStringList{HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))});
    }

    // The settings, a network controller on the serial line with two records (an input's
    // alarm and its end) and its reader and input rows.
    void prepareNetworkController(const QString &device, TSimController *&net)
    {
        const QByteArray ini = "[Options]\r\nDebug=31\r\nOV9000Support=1\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n"
                               "MultiCommSupport=1\r\nCommPortList=1111\r\n[System Status]\r\nQuery=0\r\n[Comm Ports]\r\nCOM1=" +
                               pty.SlavePath().toLatin1() + "\r\n";
        if (onServer) server_ = std::make_unique<ScratchServerDb>(folder);
        folder.write(onServer ? "ZarvPro.ini" : "Zarvwin.ini", ini + (onServer ? "[Server]\r\nCSMode=S\r\n" : ""));
        net = &serialBus.AddController(1, "OV9000");
        // Day, month, two spare digits, hour and minute; qualifier, point, event.
        const QDateTime now = Now();
        const QByteArray stamp = now.toString(QStringLiteral("ddMM")).toLatin1() + "00" + now.toString(QStringLiteral("HHmm")).toLatin1();
        net->AddRecord(stamp + "03ABCDEF22");
        net->AddRecord(stamp + "04ABCDEF23");
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        const QString mask(30, QLatin1Char('1'));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, log_trans, sbar_trans, "
                                                "photo_trans, alarm_trans, Location) values (:t, '1', 'OV9000', :a, :m, :m, :m, :m, 'Hall')"),
                                 {{"t", device}, {"a", true}, {"m", mask}}, false))
            << log();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into input (Tag_Name, AttachDevice, Description) values ('LOBBY', :t, 'Lobby [ACDBEF]')"),
                                 {{"t", device}}, false))
            << log();
    }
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
        for (const QByteArray &r : records) {
            // The 22-byte record of the model that sends them carries its card and code further on.
            const bool longRecord = r.size() == 22;
            out << s.device + QLatin1Char('|') + QString::fromLatin1(r.mid(longRecord ? 12 : 8, 6)) + QLatin1Char('|') +
                       QChar(r.at(longRecord ? 21 : 14));
        }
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

// The moments between a batch's arrival and its acknowledgement, and just after it.
enum class KillStep {
    NotJournalled,   // the reply sent, the batch not yet journalled: the controller holds it
    BeforeTheAck,    // journalled, the acknowledgement not yet gone out: the controller holds the batch
    AckWithoutEcho,  // the acknowledgement went out and was lost on the line: the controller holds it
    AckTakenNoEcho,  // the acknowledgement was taken, its echo not yet read: the controller forgot the batch
    DuringHandOver,  // echoed, the records not all stored yet: the controller forgot the batch
    HandOverBeforeTheNextPoll, // journalled and being stored, the next poll (which acknowledges
                               // it) not yet sent: the controller holds the batch
    AfterTheAckPoll, // acknowledged by the next poll (no acknowledgement of its own), that poll's
                     // reply not yet taken: the controller forgot the batch and sent the next one
    AckEchoedBadly,  // the acknowledgement was taken and echoed altered: the controller forgot the batch
    AckDroppedByThePort, // the serial line held (a pulled cable) until the port dropped the
                         // acknowledgement (an "AD", or the fresh poll that carries it in the
                         // query modes) unsent: the controller holds the batch
};

// Replies are waited for 1.5 s: the cases whose controllers answer 300 ms late.
#define SlowReplies "[Comm Setting]\r\nCommTimeOut10ms=150\r\n"

struct KillCase {
    const char *name;
    const char *model;
    QByteArray ini;
    KillStep step;
    bool onServer;
};

class KillBetweenBatchAndAck : public AckSafety, public ::testing::WithParamInterface<KillCase> {
protected:
    // Runs the built program and kills it at the step, on a batch of either controller; the
    // station is stopped first (SIGSTOP) to see that the moment is the one meant, and let go
    // again when it is not. True once killed there.
    bool killAt(KillStep step)
    {
        const QString path = folder.file("TRANS.JNL");
        QSet<QString> tried;
        qint64 seenSize = -1;
        for (int spins = 0; spins < 60000; ++spins) {
            PumpFor(1);
            if (step == KillStep::NotJournalled) {
                if (killBeforeTheJournal(path, tried)) return child.waitForFinished(10000);
                continue;
            }
            if (step == KillStep::AfterTheAckPoll) {
                if (killAfterTheAckPoll(path, tried)) return child.waitForFinished(10000);
                continue;
            }
            const qint64 size = QFileInfo(path).size();
            if (size == seenSize) continue;
            seenSize = size;
            const auto moment = [&](TJournalBatch &last) {
                QList<TJournalRecord> records;
                QList<TJournalBatch> notes;
                if (!TTransJournal(path).ReadRecords(records, &notes) || notes.isEmpty()) return false;
                last = notes.last();
                // The door's own batch, whatever the gate noted since.
                if (step == KillStep::AckDroppedByThePort)
                    for (const TJournalBatch &b : std::as_const(notes))
                        if (b.device == door.device) last = b;
                bool pending = false;
                for (const TJournalRecord &r : records) pending |= !r.done && r.device == last.device;
                switch (step) {
                case KillStep::NotJournalled:
                case KillStep::AfterTheAckPoll: return false;
                case KillStep::BeforeTheAck: return !last.ackSent && !last.acked;
                case KillStep::AckWithoutEcho:
                case KillStep::AckTakenNoEcho:
                case KillStep::AckEchoedBadly: return last.ackSent && !last.acked;
                case KillStep::AckDroppedByThePort:
                    // The journal was told that none went out, the batch handed on.
                    return last.device == door.device && !last.ackSent && !last.acked && !pending &&
                           logText().contains(QRegularExpression(QStringLiteral("Acknowledgement not sent, the line took none of "
                                                                                "(it|the poll that carried it): Door1")));
                case KillStep::DuringHandOver: return last.acked && pending;
                case KillStep::HandOverBeforeTheNextPoll: return !last.ackSent && !last.acked && pending;
                }
                return false;
            };
            TJournalBatch last;
            if (!moment(last) || tried.contains(last.id + QString::number(int(step)))) continue;
            tried.insert(last.id + QString::number(int(step)));
            ::kill(pid_t(child.processId()), SIGSTOP);
            PumpFor(100); // what the station wrote before it stopped reaches the controllers
            const Source &from = last.device == door.device ? door : gate;
            const bool holds = from.sim->OutstandingRecords() > 0;
            if (moment(last) && holds == (step != KillStep::DuringHandOver && step != KillStep::AckTakenNoEcho &&
                                          step != KillStep::AckEchoedBadly)) {
                killedAt = last;
                ::kill(pid_t(child.processId()), SIGKILL);
                return child.waitForFinished(10000);
            }
            ::kill(pid_t(child.processId()), SIGCONT);
        }
        return false;
    }
    // For a controller at the moment (and not tried before with as many records left): the
    // station is stopped, and killed when that is still so. True once killed.
    bool killWhen(const std::function<bool(const Source &)> &moment, QSet<QString> &tried)
    {
        for (const Source *s : {&door, &gate}) {
            const QString key = s->device + QString::number(s->sim->PendingRecords());
            if (tried.contains(key) || !moment(*s)) continue;
            tried.insert(key);
            ::kill(pid_t(child.processId()), SIGSTOP);
            PumpFor(100);
            if (moment(*s)) {
                ::kill(pid_t(child.processId()), SIGKILL);
                return true;
            }
            ::kill(pid_t(child.processId()), SIGCONT);
        }
        return false;
    }
    // A controller took the poll that acknowledged its last journalled batch (it counts every
    // record the journal holds of it as received) and has sent its next batch, which the
    // journal does not hold yet. The station is stopped, and killed when that is still so.
    bool killAfterTheAckPoll(const QString &path, QSet<QString> &tried)
    {
        const auto moment = [&](const Source &s) {
            if (s.sim->OutstandingRecords() == 0) return false;
            QList<TJournalRecord> records;
            QList<TJournalBatch> notes;
            if (!TTransJournal(path).ReadRecords(records, &notes)) return false;
            int journalled = 0;
            for (const TJournalRecord &r : records) journalled += r.device == s.device;
            return journalled > 0 && int(acked(s).size()) == journalled;
        };
        return killWhen(moment, tried);
    }
    // A controller has sent a batch (it waits for the acknowledgement) that the journal does
    // not hold yet: every batch of that device noted so far was echoed. The station is
    // stopped, and killed when that is still so. True once killed.
    bool killBeforeTheJournal(const QString &path, QSet<QString> &tried)
    {
        const auto moment = [&](const Source &s) {
            if (s.sim->OutstandingRecords() == 0) return false;
            QList<TJournalRecord> records;
            QList<TJournalBatch> notes;
            if (!TTransJournal(path).ReadRecords(records, &notes)) return false;
            for (const TJournalBatch &b : notes)
                if (b.device == s.device && !b.acked) return false;
            return true;
        };
        return killWhen(moment, tried);
    }
    // The journal's last batch when the station was killed at a step that the journal shows.
    TJournalBatch killedAt;
};

// Killed at each step between a batch's arrival and its acknowledgement, on every way of
// acknowledging and both database kinds. Batches alike follow each other (two badges in a
// minute): a batch that came but was not journalled yet is simply sent again and stored
// once; the batch sent again after the restart is known as the one journalled when its
// acknowledgement never went out; the batch after it, just like it, is a new one and
// stored. Once the acknowledgement went out (the journal marks it first) the wire cannot
// tell that batch sent again from a new one just like it: a batch like it is stored and
// logged as a possible double, so where the acknowledgement was lost on the line that batch
// is stored twice, and where it was taken the new batch just like it is not lost. That holds
// only where the controller cannot be asked: a model polled with "DB"/"DL" that has a form
// for its last batch again ("QR") is asked with it first after a restart in doubt, and the
// answer tells (the batch again: never acknowledged; no record: it was). An acknowledgement
// the port dropped unsent (the cable pulled) is marked as never gone out, so no doubt is left.
TEST_P(KillBetweenBatchAndAck, EveryRecordIsStoredOnceAndNoneIsTakenForARepeat)
{
    const KillCase &c = GetParam();
    onServer = c.onServer;
    if (onServer) SKIP_WITHOUT_POSTGRES();
    Prepare(0, c.ini, QLatin1String(c.model));
    const QDateTime now = Now();
    for (Source *s : {&door, &gate}) {
        s->sim->BatchSize = 2;
        const QByteArray base = s == &door ? "3" : "4";
        QList<QByteArray> records;
        for (const char *card : {"00011", "00012", "00011", "00012", "00013", "00014", "00013", "00014"})
            records << (s->sim->LongRecords() ? TSimController::MakeLongRecord(now, base + card, s == &door ? '0' : '9')
                                              : TSimController::MakeRecord(now, base + card, s == &door ? '0' : '9'));
        for (const QByteArray &r : records) {
            s->records << r;
            s->sim->AddRecord(r);
        }
    }
    // The next poll's reply comes a while after the poll: the moment after the controller
    // took it is one the station can be stopped in.
    if (c.step == KillStep::AfterTheAckPoll)
        for (TSimBus *bus : {&serialBus, &tcpBus}) {
            bus->SplitChunk = 4096;
            bus->SplitDelayMs = 300;
        }
    if (c.step == KillStep::AckWithoutEcho || c.step == KillStep::AckEchoedBadly)
        for (Source *s : {&door, &gate}) {
            s->sim->Faults.lostAck = c.step == KillStep::AckWithoutEcho;
            s->sim->Faults.wrongEcho = c.step == KillStep::AckEchoedBadly;
            s->sim->Faults.remaining = 2; // the poll's reply, then one acknowledgement
        }
    // The serial line is held (as a pulled cable holds it) as soon as the door's controller
    // has answered a poll with records: its acknowledgement waits, and is dropped unsent.
    const int flow = c.step == KillStep::AckDroppedByThePort
                         ? ::open(pty.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)
                         : -1;
    if (c.step == KillStep::AckDroppedByThePort) {
        ASSERT_GE(flow, 0);
        serialBus.Sent = [&, held = false](const QByteArray &reply) mutable {
            if (held || reply.size() < 20 || door.sim->OutstandingRecords() == 0) return;
            held = true;
            ::tcflow(flow, TCOOFF);
        };
    }
    StartProgram();
    ASSERT_TRUE(killAt(c.step)) << "the station was never at the step meant\n" << log();
    if (flow >= 0) {
        serialBus.Sent = nullptr;
        ::tcflow(flow, TCOON);
        ::close(flow);
    }
    for (Source *s : {&door, &gate}) s->sim->Faults = TSimFaults{};
    for (TSimBus *bus : {&serialBus, &tcpBus}) {
        bus->SplitChunk = 0;
        bus->SplitDelayMs = 1;
    }
    StartStation();
    QStringList expected = expectedRows(false);
    // A model polled with "DB"/"DL" is asked for its last batch again ("QR") when its
    // acknowledgement is in doubt: the batch again or no record tells. In the query and speed
    // modes, and on a model polled with "DL" alone, nothing can: there the acknowledgement
    // lost on the line after the journal marked it as going out has the batch sent again
    // stored again, the one double the wire leaves no way to avoid.
    const QByteArray model(c.model);
    const bool askable = !c.ini.contains("SpeedTrans=1") && !c.ini.contains("OV4500QA=1") && model != "OV5200" && model != "OV60";
    const bool inDoubt = c.step == KillStep::AckWithoutEcho || c.step == KillStep::AckTakenNoEcho || c.step == KillStep::AckEchoedBadly;
    if (c.step == KillStep::AckWithoutEcho && !askable) {
        expected += asRows(killedAt.device == door.device ? door : gate, killedAt.records);
        expected.sort();
    }
    EXPECT_TRUE(PumpUntil([&] { return storedRows() == expected; }, 60000)) << log();
    PumpFor(1000);
    form->Comm().Stop();
    QStringList rows = storedRows();
    QStringList extra = rows;
    for (const QString &r : expected) EXPECT_TRUE(extra.removeOne(r)) << "lost: " << r.toStdString() << "\n" << log();
    EXPECT_TRUE(extra.isEmpty()) << "twice: " << extra.join(' ').toStdString() << "\n" << log();
    if (inDoubt)
        EXPECT_TRUE(logText().contains(QLatin1String("Journal replay: acknowledgement of the last batch of"))) << log();
    if (inDoubt && askable)
        EXPECT_TRUE(logText().contains(QLatin1String("in doubt, the controller is asked for it again"))) << log();
    // Where nothing can tell, the batch like the last one is logged as a possible double; after
    // an acknowledgement taken, only if the controller had a batch like it to send next (a kill
    // at its last batch leaves it nothing, and its empty answer settles the doubt).
    const bool doubtTold = logText().contains(QLatin1String("whose acknowledgement may have reached the controller: stored, 2 trans. may be stored twice"));
    if ((inDoubt && !askable && c.step != KillStep::AckTakenNoEcho) || c.step == KillStep::AfterTheAckPoll)
        EXPECT_TRUE(doubtTold) << log();
    else if (askable || !inDoubt)
        EXPECT_FALSE(logText().contains(QLatin1String("may be stored twice"))) << log();
    // The port dropped the acknowledgement: the journal knows none went out, so there is no
    // doubt, and the batch the controller sends again is left out.
    if (c.step == KillStep::AckDroppedByThePort) {
        EXPECT_FALSE(logText().contains(QLatin1String("acknowledgement of the last batch of Door1 in doubt"))) << log();
        EXPECT_TRUE(logText().contains(QLatin1String("Door1.Duplicates:"))) << log();
    }
    if (c.step == KillStep::BeforeTheAck || c.step == KillStep::HandOverBeforeTheNextPoll)
        EXPECT_TRUE(logText().contains(QLatin1String(".Duplicates:"))) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KillBetweenBatchAndAck,
    ::testing::Values(KillCase{"PollDBNotJournalled", "OV5500", {}, KillStep::NotJournalled, false},
                      KillCase{"PollDLNotJournalledOnServer", "OV4800", {}, KillStep::NotJournalled, true},
                      KillCase{"PollDBAckBeforeTheAck", "OV5500", {}, KillStep::BeforeTheAck, false},
                      KillCase{"PollDBAckBeforeTheAckOnServer", "OV5500", {}, KillStep::BeforeTheAck, true},
                      KillCase{"PollDLAckBeforeTheAck", "OV4800", {}, KillStep::BeforeTheAck, false},
                      KillCase{"QAPollNotJournalled", "OV4800", "[System Status]\r\nOV4500QA=1\r\n", KillStep::NotJournalled, false},
                      KillCase{"QTPollNotJournalled", "OV5200", {}, KillStep::NotJournalled, false},
                      KillCase{"QTPollNotJournalledOnServer", "OV5200", "[System Status]\r\nOV4500QA=1\r\n", KillStep::NotJournalled, true},
                      KillCase{"SpeedNotJournalledOnServer", "OV5500", "[Comm Setting]\r\nSpeedTrans=1\r\n", KillStep::NotJournalled, true},
                      KillCase{"QAPollBeforeTheNextPoll", "OV4800", "[System Status]\r\nOV4500QA=1\r\n", KillStep::BeforeTheAck, false},
                      KillCase{"QAPollBeforeTheNextPollOnServer", "OV4800", "[System Status]\r\nOV4500QA=1\r\n", KillStep::BeforeTheAck, true},
                      KillCase{"QTPollBeforeTheNextPollOnServer", "OV5200", "[System Status]\r\nOV4500QA=1\r\n", KillStep::BeforeTheAck, true},
                      KillCase{"SpeedBeforeTheNextPoll", "OV5500", "[Comm Setting]\r\nSpeedTrans=1\r\n", KillStep::BeforeTheAck, false},
                      KillCase{"SpeedBeforeTheNextPollOnServer", "OV5500", "[Comm Setting]\r\nSpeedTrans=1\r\n", KillStep::BeforeTheAck, true},
                      KillCase{"PollDBAckWithoutEcho", "OV5500", {}, KillStep::AckWithoutEcho, false},
                      KillCase{"PollDBAckWithoutEchoOnServer", "OV5500", {}, KillStep::AckWithoutEcho, true},
                      KillCase{"PollDLAckWithoutEchoOnServer", "OV4800", {}, KillStep::AckWithoutEcho, true},
                      KillCase{"PollDLAckBeforeTheAckOnServer", "OV4800", {}, KillStep::BeforeTheAck, true},
                      KillCase{"PollDBAckTakenNoEcho", "OV5500", {}, KillStep::AckTakenNoEcho, false},
                      // Speed mode on a controller it does not poll with a query: each batch
                      // still waits in the controller for its "AD".
                      KillCase{"SpeedModePollDLAckBeforeTheAck", "OV4800", "[Comm Setting]\r\nSpeedTrans=1\r\n", KillStep::BeforeTheAck, false},
                      KillCase{"SpeedModePollDLAckTakenNoEchoOnServer", "OV4800", "[Comm Setting]\r\nSpeedTrans=1\r\n", KillStep::AckTakenNoEcho,
                               true},
                      KillCase{"SpeedModePollDLAckDuringHandOver", "OV4800", "[Comm Setting]\r\nSpeedTrans=1\r\n", KillStep::DuringHandOver, false},
                      KillCase{"PollDLAckTakenNoEchoOnServer", "OV4800", {}, KillStep::AckTakenNoEcho, true},
                      KillCase{"PollDBAckEchoedBadly", "OV5500", {}, KillStep::AckEchoedBadly, false},
                      KillCase{"PollDLAckEchoedBadlyOnServer", "OV4800", {}, KillStep::AckEchoedBadly, true},
                      KillCase{"PollDBAckDroppedByThePort", "OV5500", {}, KillStep::AckDroppedByThePort, false},
                      KillCase{"PollDLAckDroppedByThePortOnServer", "OV4800", {}, KillStep::AckDroppedByThePort, true},
                      KillCase{"QAPollDroppedByThePort", "OV4800", "[System Status]\r\nOV4500QA=1\r\n", KillStep::AckDroppedByThePort, false},
                      KillCase{"QTPollDroppedByThePortOnServer", "OV5200", {}, KillStep::AckDroppedByThePort, true},
                      // A model polled with "DL" alone: no way to ask it for its last batch.
                      KillCase{"OnlyDLAckWithoutEcho", "OV60", {}, KillStep::AckWithoutEcho, false},
                      KillCase{"OnlyDLAckTakenNoEcho", "OV60", {}, KillStep::AckTakenNoEcho, false},
                      KillCase{"OnlyDLAckDroppedByThePort", "OV60", {}, KillStep::AckDroppedByThePort, false},
                      KillCase{"PollDBAckDuringHandOver", "OV5500", {}, KillStep::DuringHandOver, false},
                      KillCase{"PollDLAckDuringHandOverOnServer", "OV4800", {}, KillStep::DuringHandOver, true},
                      KillCase{"QAPollDuringHandOver", "OV4800", "[System Status]\r\nOV4500QA=1\r\n", KillStep::HandOverBeforeTheNextPoll, false},
                      KillCase{"QAPollDuringHandOverOnServer", "OV4800", "[System Status]\r\nOV4500QA=1\r\n", KillStep::HandOverBeforeTheNextPoll,
                               true},
                      KillCase{"SpeedDuringHandOver", "OV5500", "[Comm Setting]\r\nSpeedTrans=1\r\n", KillStep::HandOverBeforeTheNextPoll, false},
                      KillCase{"SpeedDuringHandOverOnServer", "OV5500", "[Comm Setting]\r\nSpeedTrans=1\r\n", KillStep::HandOverBeforeTheNextPoll,
                               true},
                      KillCase{"QAPollAfterTheAckPoll", "OV4800", "[System Status]\r\nOV4500QA=1\r\n" SlowReplies, KillStep::AfterTheAckPoll, false},
                      KillCase{"QAPollAfterTheAckPollOnServer", "OV4800", "[System Status]\r\nOV4500QA=1\r\n" SlowReplies, KillStep::AfterTheAckPoll,
                               true},
                      KillCase{"SpeedAfterTheAckPoll", "OV5500", "[Comm Setting]\r\nSpeedTrans=1\r\n" SlowReplies, KillStep::AfterTheAckPoll, false},
                      KillCase{"SpeedAfterTheAckPollOnServer", "OV5500", "[Comm Setting]\r\nSpeedTrans=1\r\n" SlowReplies, KillStep::AfterTheAckPoll,
                               true}),
    [](const auto &info) { return std::string(info.param.name); });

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
    // Polling stays on for the next start, as the operator left it.
    const QString ini = QString::fromLatin1(folder.read("Zarvwin.ini"));
    EXPECT_TRUE(ini.mid(ini.indexOf(QLatin1String("[Comm Setting]"))).contains(QRegularExpression(QStringLiteral("\\nOnLine=1\\r?\\n"))))
        << ini.toStdString();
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

class AckSafetyOnBothKinds : public AckSafety, public ::testing::WithParamInterface<bool> {
protected:
    // A statement on the station's database while the built program has it open.
    bool execBesideTheProgram(const QString &sql)
    {
        if (onServer) {
            server_->ExecInDatabase(sql);
            return true;
        }
        const QString name = QStringLiteral("beside_") + QUuid::createUuid().toString(QUuid::Id128);
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(folder.file("station.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            ok = db.open() && QSqlQuery(db).exec(sql);
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
    int networkQueries() const
    {
        int n = 0;
        for (const QByteArray &f : serialBus.AllFrames) n += f.contains("QA") ? 1 : 0;
        return n;
    }
};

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
    // Another replay turn (the system timer's run at a second ending in 5) finds nothing to
    // do: the test clock steps to the next such second.
    TMainTimerWork &work = form->Comm().TimerWork();
    TestClock::Set(Now());
    int steps = 0;
    do {
        TestClock::Advance(1000);
        work.SystemTimerTimer();
        PumpFor(10);
    } while (work.LastSecond % 10 != 5 && ++steps < 10);
    EXPECT_EQ(work.LastSecond % 10, 5);
    PumpFor(100);
    TestClock::Release();
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expectedRows(false));
}

// A network controller forgets its records as it reports them. While the journal cannot be
// written and the store refuses rows the station does not ask it, so its records stay on
// it; once both are back they come in, each stored once.
TEST_P(AckSafetyOnBothKinds, NetworkControllerKeepsItsRecordsWhileTheStationCouldKeepThemNowhere)
{
    onServer = GetParam();
    if (onServer) SKIP_WITHOUT_POSTGRES();
    // A name of its own per kind: the line about a controller left unasked is told once a
    // minute per controller.
    const QString device = onServer ? QStringLiteral("NETS") : QStringLiteral("NETL");
    TSimController *sim = nullptr;
    ASSERT_NO_FATAL_FAILURE(prepareNetworkController(device, sim));
    TSimController &net = *sim;
    // Neither the journal nor a set-aside file can be written, and the store refuses rows.
    const QString journal = folder.file("TRANS.JNL");
    QFile::remove(journal);
    ASSERT_TRUE(QDir().mkpath(journal));
    for (const QString &d : {device, QStringLiteral("LOBBY")}) ASSERT_TRUE(QDir().mkpath(folder.file(SetAsideFileName(d))));
    StartStation();
    // Taken away once the station has made its tables at its start.
    ASSERT_TRUE(form->RunSQL(QStringLiteral("alter table trans rename to trans_away"), {}, false));
    const QString unasked = QStringLiteral("OV9000 not asked, journal not written, its records stay on it: ") + device;
    ASSERT_TRUE(PumpUntil([&] { return logText().contains(unasked); }, 60000)) << log();
    // Several turns of the scan later, the controller was never asked for its records.
    const int cycles = int(logText().count(QStringLiteral("C.Type=OV9000")));
    ASSERT_TRUE(PumpUntil([&] { return logText().count(QStringLiteral("C.Type=OV9000")) >= cycles + 5; }, 60000)) << log();
    EXPECT_EQ(networkQueries(), 0);
    EXPECT_EQ(net.PendingRecords(), 2);
    EXPECT_TRUE(storedRows().isEmpty());

    // Both back: the records come in, once.
    ASSERT_TRUE(form->RunSQL(QStringLiteral("alter table trans_away rename to trans"), {}, false));
    ASSERT_TRUE(QDir().rmdir(journal));
    for (const QString &d : {device, QStringLiteral("LOBBY")}) ASSERT_TRUE(QDir().rmdir(folder.file(SetAsideFileName(d))));
    ASSERT_TRUE(PumpUntil([&] { return storedRows().size() >= 2; }, 60000)) << log();
    // A few more turns: nothing comes twice.
    const int after = int(logText().count(QStringLiteral("C.Type=OV9000")));
    ASSERT_TRUE(PumpUntil([&] { return logText().count(QStringLiteral("C.Type=OV9000")) >= after + 3; }, 60000)) << log();
    form->Comm().Stop();
    EXPECT_GE(networkQueries(), 1);
    EXPECT_EQ(net.PendingRecords(), 0);
    const QStringList rows = storedRows();
    ASSERT_EQ(rows.size(), 2) << rows.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("|m")) && rows[1].endsWith(QStringLiteral("|n"))) << rows.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(journalPending().isEmpty());
}

// A network controller forgets its records as it reports them. The built program is killed
// after a query whose records the journal took while the store refused them and no set-aside
// file could be written: at the next start, with the store back, they are stored from the
// journal, once, and the controller, which no longer holds them, gives nothing twice.
TEST_P(AckSafetyOnBothKinds, NetworkControllerRecordsOnlyTheJournalHeldAreStoredOnceAfterAKill)
{
    onServer = GetParam();
    if (onServer) SKIP_WITHOUT_POSTGRES();
    const QString device = onServer ? QStringLiteral("NKS") : QStringLiteral("NKL");
    TSimController *sim = nullptr;
    ASSERT_NO_FATAL_FAILURE(prepareNetworkController(device, sim));
    TSimController &net = *sim;
    // Off the line until the store refuses rows.
    net.Faults.unplugged = true;
    StartProgram();
    ASSERT_TRUE(PumpUntil([&] { return logText().count(QStringLiteral("C.Type=OV9000")) >= 2; }, 60000)) << log();
    ASSERT_TRUE(PumpUntil([&] { return execBesideTheProgram(QStringLiteral("alter table trans rename to trans_away")); }, 30000)) << log();
    for (const QString &d : {device, QStringLiteral("LOBBY")}) ASSERT_TRUE(QDir().mkpath(folder.file(SetAsideFileName(d))));
    net.Faults.unplugged = false;
    ASSERT_TRUE(PumpUntil([&] { return net.PendingRecords() == 0 && journalPending().size() == 2; }, 60000)) << log();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));

    // The store back, the station started again: the journal's records go in once.
    ASSERT_TRUE(execBesideTheProgram(QStringLiteral("alter table trans_away rename to trans")));
    for (const QString &d : {device, QStringLiteral("LOBBY")}) ASSERT_TRUE(QDir().rmdir(folder.file(SetAsideFileName(d))));
    StartStation();
    ASSERT_TRUE(PumpUntil([&] { return storedRows().size() >= 2; }, 60000)) << log();
    // A few more turns: nothing comes twice.
    const int after = int(logText().count(QStringLiteral("C.Type=OV9000")));
    ASSERT_TRUE(PumpUntil([&] { return logText().count(QStringLiteral("C.Type=OV9000")) >= after + 3; }, 60000)) << log();
    form->Comm().Stop();
    const QStringList rows = storedRows();
    ASSERT_EQ(rows.size(), 2) << rows.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("|m")) && rows[1].endsWith(QStringLiteral("|n"))) << rows.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(journalPending().isEmpty());
    EXPECT_EQ(net.PendingRecords(), 0);
}

// A network controller forgets its records as it reports them. The built program asks it
// (the journal could be written then), the journal fails before the reply, the store
// refuses rows and no set-aside file can be written: the records are held, and the
// program is killed right then. At the next start, everything back, they are stored once.
TEST_P(AckSafetyOnBothKinds, NetworkControllerRecordsHeldWhenNothingElseTookThemOutliveAKill)
{
    onServer = GetParam();
    if (onServer) SKIP_WITHOUT_POSTGRES();
    const QString device = onServer ? QStringLiteral("NHS") : QStringLiteral("NHL");
    TSimController *sim = nullptr;
    ASSERT_NO_FATAL_FAILURE(prepareNetworkController(device, sim));
    TSimController &net = *sim;
    net.Faults.unplugged = true;
    StartProgram();
    ASSERT_TRUE(PumpUntil([&] { return logText().count(QStringLiteral("C.Type=OV9000")) >= 2; }, 60000)) << log();
    ASSERT_TRUE(PumpUntil([&] { return execBesideTheProgram(QStringLiteral("alter table trans rename to trans_away")); }, 30000)) << log();
    for (const QString &d : {device, QStringLiteral("LOBBY")}) ASSERT_TRUE(QDir().mkpath(folder.file(SetAsideFileName(d))));
    // The journal holds nothing yet; the station's check before it asks the controller makes
    // it again, and right then (the station stopped meanwhile) a folder takes its place.
    // The query goes out some 200 ms after that check; a try that missed it (the query went
    // out while the controller was still off the line) is made again at a later turn.
    const QString journal = folder.file("TRANS.JNL");
    ASSERT_TRUE(journalPending().isEmpty());
    const pid_t pid = pid_t(child.processId());
    bool asked = false;
    for (int attempt = 0; attempt < 6 && !asked; ++attempt) {
        ::kill(pid, SIGSTOP);
        if (QFileInfo(journal).isDir()) QDir().rmdir(journal);
        QFile::remove(journal);
        net.Faults.unplugged = true;
        ::kill(pid, SIGCONT);
        ASSERT_TRUE(PumpUntil([&] { return QFileInfo(journal).isFile(); }, 60000)) << log();
        ::kill(pid, SIGSTOP);
        ASSERT_TRUE(QFile::remove(journal));
        ASSERT_TRUE(QDir().mkpath(journal));
        net.Faults.unplugged = false;
        ::kill(pid, SIGCONT);
        const int turns = int(logText().count(QStringLiteral("C.Type=OV9000")));
        PumpUntil([&] { return net.PendingRecords() == 0 || logText().count(QStringLiteral("C.Type=OV9000")) >= turns + 2; }, 60000);
        asked = net.PendingRecords() == 0;
    }
    ASSERT_TRUE(asked) << "the controller was never asked between the journal's check and its failure\n" << log();
    const QString heldFile = folder.file("NETHELD.$H$");
    ASSERT_TRUE(PumpUntil([&] { return logText().contains(QLatin1String("neither journalled nor stored, held")); }, 30000)) << log();
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo(heldFile).isFile(); }, 10000)) << log();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_FALSE(logText().contains(QLatin1String("held in memory only"))) << log();

    // Everything back, the station started again: the held records go in once.
    ASSERT_TRUE(QDir().rmdir(journal));
    ASSERT_TRUE(execBesideTheProgram(QStringLiteral("alter table trans_away rename to trans")));
    for (const QString &d : {device, QStringLiteral("LOBBY")}) ASSERT_TRUE(QDir().rmdir(folder.file(SetAsideFileName(d))));
    StartStation();
    ASSERT_TRUE(PumpUntil([&] { return storedRows().size() >= 2; }, 60000)) << log();
    const int after = int(logText().count(QStringLiteral("C.Type=OV9000")));
    ASSERT_TRUE(PumpUntil([&] { return logText().count(QStringLiteral("C.Type=OV9000")) >= after + 3; }, 60000)) << log();
    form->Comm().Stop();
    const QStringList rows = storedRows();
    ASSERT_EQ(rows.size(), 2) << rows.join(QLatin1Char(' ')).toStdString() << "\n" << log();
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("|m")) && rows[1].endsWith(QStringLiteral("|n"))) << rows.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFile::exists(heldFile));
    EXPECT_TRUE(journalPending().isEmpty());
    EXPECT_EQ(net.PendingRecords(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AckSafetyOnBothKinds, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Server" : "Local"; });

// A network controller forgets its records as it sends them and takes no acknowledgement.
// It answers the query with two records and, while the station still waits for more (the
// line brings a NUL byte every 50 ms), once more with a third. The built program is killed
// once the journal holds the first reply's records, before the second reply came (the third
// record stays on the controller), or once it holds both; or it runs on. Each reply is in
// the journal while the query still waits, and at the next start every record is stored once.
enum class NetKill { AfterFirstReply, AfterSecondReply, None };
struct NetKillCase {
    const char *name;
    NetKill kill;
    bool onServer;
};

class NetworkControllerKills : public AckSafety, public ::testing::WithParamInterface<NetKillCase> {
protected:
    int journalled(const QString &device) const
    {
        QList<TJournalRecord> records;
        if (!TTransJournal(folder.file("TRANS.JNL")).ReadRecords(records)) return 0;
        int n = 0;
        for (const TJournalRecord &r : records) n += r.device == device;
        return n;
    }
};

TEST_P(NetworkControllerKills, EveryReplyIsJournalledAsItEndsAndStoredOnce)
{
    const NetKillCase &c = GetParam();
    onServer = c.onServer;
    if (onServer) SKIP_WITHOUT_POSTGRES();
    const QString device = QStringLiteral("NW%1%2").arg(int(c.kill)).arg(onServer ? QLatin1Char('S') : QLatin1Char('L'));
    TSimController *net = nullptr;
    ASSERT_NO_FATAL_FAILURE(prepareNetworkController(device, net));
    const QDateTime now = Now();
    const QByteArray third = now.toString(QStringLiteral("ddMM")).toLatin1() + "00" + now.toString(QStringLiteral("HHmm")).toLatin1() + "03ABCDEF24";
    // The second reply as it comes over the line: start byte, "00" and the unit, "QA", the
    // record, two check characters, CR.
    const QByteArray secondReply = QByteArray(1, char(0xD0)) + "0001QA" + third + "00\r";
    qsizetype framesAtReply = -1;
    QTimer chatter;
    chatter.setInterval(50);
    QObject::connect(&chatter, &QTimer::timeout, [&] { pty.WriteRaw(QByteArray(1, '\0')); });
    serialBus.Sent = [&](const QByteArray &reply) {
        if (framesAtReply >= 0 || !reply.startsWith(char(0xD0)) || reply.mid(5, 2) != "QA" || reply.size() < 30) return;
        framesAtReply = serialBus.AllFrames.size();
        chatter.start();
    };
    StartProgram();
    ASSERT_TRUE(PumpUntil([&] { return framesAtReply >= 0; }, 60000)) << log();
    // In the journal while the query still waits: no frame went out since.
    ASSERT_TRUE(PumpUntil([&] { return journalled(device) >= 2; }, 20000)) << log();
    EXPECT_EQ(serialBus.AllFrames.size(), framesAtReply);
    if (c.kill == NetKill::AfterFirstReply) {
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        net->AddRecord(third); // never sent: the controller still holds it
    } else {
        pty.WriteRaw(secondReply);
        ASSERT_TRUE(PumpUntil([&] { return journalled(device) >= 3; }, 20000)) << log();
        EXPECT_EQ(serialBus.AllFrames.size(), framesAtReply);
        if (c.kill == NetKill::AfterSecondReply) {
            ::kill(pid_t(child.processId()), SIGKILL);
            ASSERT_TRUE(child.waitForFinished(10000));
        }
    }
    chatter.stop();
    if (c.kill != NetKill::None) StartStation();
    const auto rowsOf = [&] {
        QStringList rows = storedRows();
        rows.removeIf([](const QString &r) { return r.section(QLatin1Char('|'), 1, 1).isEmpty(); });
        return rows;
    };
    ASSERT_TRUE(PumpUntil([&] { return rowsOf().size() >= 3; }, 60000)) << log();
    // A few more turns: nothing comes twice.
    PumpFor(1500);
    if (c.kill != NetKill::None) {
        form->Comm().Stop();
    } else {
        ::kill(pid_t(child.processId()), SIGTERM);
        ASSERT_TRUE(child.waitForFinished(30000));
    }
    const QStringList rows = rowsOf();
    ASSERT_EQ(rows.size(), 3) << rows.join(QLatin1Char(' ')).toStdString() << "\n" << log();
    QStringList codes;
    for (const QString &r : rows) codes << r.section(QLatin1Char('|'), 2, 2);
    codes.sort();
    EXPECT_EQ(codes, (QStringList{QStringLiteral("m"), QStringLiteral("n"), QStringLiteral("o")}));
    EXPECT_EQ(net->PendingRecords(), 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, NetworkControllerKills,
                         ::testing::Values(NetKillCase{"KilledAfterTheFirstReply", NetKill::AfterFirstReply, false},
                                           NetKillCase{"KilledAfterTheSecondReply", NetKill::AfterSecondReply, false},
                                           NetKillCase{"KilledAfterTheFirstReplyOnServer", NetKill::AfterFirstReply, true},
                                           NetKillCase{"KilledAfterTheSecondReplyOnServer", NetKill::AfterSecondReply, true},
                                           NetKillCase{"RunsOn", NetKill::None, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A network controller and a door controller share one serial line. The network
// controller answers its query only after the station's wait for it is over, while the door
// controller is being polled: its reply is kept, in the journal at its last byte, and the
// door's reply around it is read whole. The built program is killed right then, or the
// station runs on; every record of both is stored once.
struct AmidCase {
    const char *name;
    bool killed;
    bool onServer;
};

class NetworkReplyAmidPolls : public AckSafety, public ::testing::WithParamInterface<AmidCase> {};

TEST_P(NetworkReplyAmidPolls, IsJournalledAtItsLastByteAndStoredOnce)
{
    const AmidCase &c = GetParam();
    onServer = c.onServer;
    if (onServer) SKIP_WITHOUT_POSTGRES();
    const QString device = QStringLiteral("NP%1%2").arg(c.killed ? QLatin1Char('K') : QLatin1Char('R')).arg(onServer ? QLatin1Char('S') : QLatin1Char('L'));
    TSimController *net = nullptr;
    ASSERT_NO_FATAL_FAILURE(prepareNetworkController(device, net));
    // Never heard in time: the test answers for it, late.
    net->Faults.unplugged = true;
    // The door controller on the same line, with two records of its own.
    door.sim = &serialBus.AddController(2, "OV5500");
    door.device = QStringLiteral("Door2");
    const QDateTime now = Now();
    for (const char *card : {"300001", "300002"}) {
        door.records << TSimController::MakeRecord(now, card, '0');
        door.sim->AddRecord(door.records.last());
    }
    const QString mask(30, QLatin1Char('1'));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, log_trans, sbar_trans, "
                                            "photo_trans, alarm_trans, Location) values ('Door2', '2', 'OV5500', :a, :m, :m, :m, :z, 'Hall')"),
                             {{"a", true}, {"m", mask}, {"z", QString(30, QLatin1Char('0'))}}, false))
        << log();
    const QByteArray stamp = now.toString(QStringLiteral("ddMM")).toLatin1() + "00" + now.toString(QStringLiteral("HHmm")).toLatin1();
    const QByteArray late = QByteArray(1, char(0xD0)) + "0001QA" + stamp + "03ABCDEF22" + stamp + "04ABCDEF23" + "00\r";
    // Once the network controller was asked (and its wait is over), its reply goes out on
    // the line just before the door controller's answer to a poll.
    const auto asked = [&] {
        for (const QByteArray &f : serialBus.AllFrames)
            if (f.startsWith(char(0xD0)) && f.contains("QA")) return true;
        return false;
    };
    bool written = false;
    serialBus.Sent = [&](const QByteArray &reply) {
        if (written || reply.startsWith(char(0xD0)) || !asked()) return;
        written = true;
        pty.WriteRaw(late);
    };
    const auto journalled = [&] {
        QList<TJournalRecord> records;
        int n = 0;
        if (TTransJournal(folder.file("TRANS.JNL")).ReadRecords(records))
            for (const TJournalRecord &r : records) n += r.device == device;
        return n;
    };
    const auto rowsOf = [&](const QString &name) {
        QStringList rows = storedRows();
        rows.removeIf([&](const QString &r) { return r.section(QLatin1Char('|'), 0, 0) != name || r.section(QLatin1Char('|'), 1, 1).isEmpty(); });
        return rows;
    };
    if (c.killed) {
        StartProgram();
        ASSERT_TRUE(PumpUntil([&] { return written && journalled() >= 2; }, 60000)) << log();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
    }
    StartStation();
    ASSERT_TRUE(PumpUntil([&] { return written && rowsOf(device).size() >= 2 && rowsOf(door.device).size() >= 2; }, 60000)) << log();
    // A few more turns: nothing comes twice.
    PumpFor(1500);
    form->Comm().Stop();
    serialBus.Sent = nullptr;
    QStringList codes;
    for (const QString &r : rowsOf(device)) codes << r.section(QLatin1Char('|'), 2, 2);
    codes.sort();
    EXPECT_EQ(codes, (QStringList{QStringLiteral("m"), QStringLiteral("n")})) << log();
    EXPECT_EQ(rowsOf(door.device), (QStringList{QStringLiteral("Door2|300001|0"), QStringLiteral("Door2|300002|0")})) << log();
    EXPECT_TRUE(logText().contains(QStringLiteral("late reply of ") + device + QStringLiteral(" kept: 2 records"))) << log();
    EXPECT_TRUE(journalPending().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Moments, NetworkReplyAmidPolls,
                         ::testing::Values(AmidCase{"KilledAtItsLastByte", true, false}, AmidCase{"KilledAtItsLastByteOnServer", true, true},
                                           AmidCase{"RunsOn", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A file made unchangeable (even to root) for as long as the object lives; false when this
// file system or user cannot do it.
class Unchangeable {
public:
    explicit Unchangeable(const QString &path) : path_(QFile::encodeName(path)) { on_ = set(true); }
    ~Unchangeable() { Release(); }
    bool On() const { return on_; }
    void Release()
    {
        if (on_) set(false);
        on_ = false;
    }

private:
    bool set(bool on)
    {
        const int fd = ::open(path_.constData(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    QByteArray path_;
    bool on_ = false;
};

// The poll file, where each reply's records are copied as they come, cannot be written
// while the station runs: made unchangeable while it still holds a batch stored before, or
// a folder put in its place. The batches that come meanwhile are each stored once (the
// stored batch never again, the new ones not lost), the failure is told in the log, and
// once the file can be written again that is told too.
class PollFileUnwritable : public AckSafety, public ::testing::WithParamInterface<bool> {};

TEST_P(PollFileUnwritable, EveryBatchIsStoredOnceAndTheFailureIsTold)
{
    const bool folderInItsPlace = GetParam();
    Prepare(0);
    const QDateTime now = Now();
    const auto add = [&](const QByteArray &card) {
        const QByteArray r = TSimController::MakeRecord(now, card, '0');
        door.records << r;
        door.sim->AddRecord(r);
    };
    door.sim->BatchSize = 2;
    add("500001");
    add("500002");
    StartStation();
    ASSERT_TRUE(PumpUntil([&] { return allDelivered() && journalPending().isEmpty(); }, 30000)) << log();
    const QString pollFile = folder.file("POLL.TMP");
    ASSERT_TRUE(QFileInfo(pollFile).isFile()) << "the station keeps no poll file there";

    std::unique_ptr<Unchangeable> locked;
    if (folderInItsPlace) {
        ASSERT_TRUE(QFile::remove(pollFile));
        ASSERT_TRUE(QDir().mkpath(pollFile));
    } else {
        locked = std::make_unique<Unchangeable>(pollFile);
        if (!locked->On()) GTEST_SKIP() << "this file system cannot make a file unchangeable";
        QFile probe(pollFile);
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly | QIODevice::Append));
    }
    add("500003");
    add("500004");
    add("500005");
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 30000)) << log();
    PumpFor(1000);
    EXPECT_TRUE(logText().contains(QLatin1String("POLL.TMP not written"))) << log();
    EXPECT_TRUE(logText().contains(QLatin1String("is taken as received"))) << log();

    // Repaired: the next batch is copied again, and that is told.
    if (locked) locked->Release();
    else ASSERT_TRUE(QDir().rmdir(pollFile));
    add("500006");
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 30000)) << log();
    PumpFor(1000);
    form->Comm().Stop();
    EXPECT_TRUE(logText().contains(QLatin1String("POLL.TMP written again"))) << log();
    const QStringList rows = storedRows();
    QStringList extra = rows;
    for (const QString &r : expectedRows(false)) EXPECT_TRUE(extra.removeOne(r)) << "lost: " << r.toStdString() << "\n" << log();
    EXPECT_TRUE(extra.isEmpty()) << "twice: " << extra.join(' ').toStdString() << "\n" << log();
    EXPECT_TRUE(journalPending().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, PollFileUnwritable, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "FolderInItsPlace" : "Unchangeable"; });

// Controllers that answer some frames after the station's reply wait (200 ms) has run out:
// such a late answer comes while the station waits for the answer to a later frame (the
// poll asked again, the acknowledgement, the next poll) or rests between two. Every record
// a controller was told "received" is stored, and none more often than it was sent.
struct LateCase {
    const char *name;
    const char *model;
    QByteArray ini;
    bool onServer;
    QList<int> delaysMs; // each answer's delay in turn
};

class LateAnswers : public AckSafety, public ::testing::WithParamInterface<LateCase> {
protected:
    // Twelve records a controller, in batches of two, some alike (the same badge twice in a
    // minute, in one batch and in two batches that follow each other), answered late as the
    // case says.
    void prepareLate()
    {
        const LateCase &c = GetParam();
        onServer = c.onServer;
        Prepare(0, c.ini, QLatin1String(c.model));
        const QDateTime now = Now();
        for (Source *s : {&door, &gate}) {
            s->sim->BatchSize = 2;
            const QByteArray base = s == &door ? "3" : "4";
            for (const char *card : {"00011", "00011", "00012", "00013", "00012", "00013", "00014", "00015", "00016", "00017",
                                     "00018", "00019"}) {
                const QByteArray r = TSimController::MakeRecord(now, base + card, s == &door ? '0' : '9');
                s->records << r;
                s->sim->AddRecord(r);
            }
        }
        for (TSimBus *bus : {&serialBus, &tcpBus}) bus->ReplyDelaysMs = c.delaysMs;
    }
    // The stored rows of records (not those the station writes when a device goes down or up).
    QStringList recordRows() const
    {
        QStringList rows = storedRows();
        rows.removeIf([](const QString &r) { return r.section(QLatin1Char('|'), 1, 1).isEmpty(); });
        return rows;
    }
    // Each record the controllers were told "received" is stored, and no record is stored
    // more often than its controller sent it.
    void expectNoneLostNoneTwice(const QString &when) const
    {
        const QStringList rows = recordRows();
        const QStringList sent = expectedRows(false), acknowledged = expectedRows(true);
        for (const QString &r : QSet<QString>(rows.begin(), rows.end()))
            EXPECT_LE(rows.count(r), sent.count(r)) << "stored twice " << when.toStdString() << ": " << r.toStdString() << "\n" << log();
        for (const QString &r : QSet<QString>(acknowledged.begin(), acknowledged.end()))
            EXPECT_GE(rows.count(r), acknowledged.count(r)) << "lost " << when.toStdString() << ": " << r.toStdString() << "\n" << log();
    }
};

// The station alone, answers late now and then: everything arrives, once.
TEST_P(LateAnswers, EveryAcknowledgedRecordIsStoredOnce)
{
    if (GetParam().onServer) SKIP_WITHOUT_POSTGRES();
    prepareLate();
    StartStation();
    const bool alwaysLate = GetParam().delaysMs.size() == 1;
    if (alwaysLate) {
        // A controller that answers every frame too late is never heard in time: nothing it
        // sends may be taken for the answer to a later frame.
        PumpFor(12000);
        form->Comm().Stop();
        PumpFor(1000);
        expectNoneLostNoneTwice(QStringLiteral("answering every frame late"));
        return;
    }
    EXPECT_TRUE(PumpUntil([&] { return ackedCount() == int(door.records.size() + gate.records.size()) && recordRows() == expectedRows(false); }, 120000))
        << log();
    PumpFor(1500);
    form->Comm().Stop();
    PumpFor(500);
    expectNoneLostNoneTwice(QStringLiteral("at the end"));
    EXPECT_EQ(recordRows(), expectedRows(false));
}

// The built program, answered late now and then, killed at random moments: after each kill
// nothing is stored twice, and once started again every record arrives, once.
TEST_P(LateAnswers, KilledAtRandomMomentsStoresEveryAcknowledgedRecordOnce)
{
    if (GetParam().onServer) SKIP_WITHOUT_POSTGRES();
    if (GetParam().delaysMs.size() == 1) GTEST_SKIP() << "a controller never heard in time is never acknowledged";
    prepareLate();
    std::mt19937 rng(1108);
    const int total = int(door.records.size() + gate.records.size());
    for (int run = 0; run < 5 && ackedCount() < total; ++run) {
        StartProgram();
        const int before = ackedCount();
        ASSERT_TRUE(PumpUntil([&] { return ackedCount() > before; }, 60000)) << log();
        PumpFor(int(rng() % 700));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        // (The server's rows are read through the station in this process, at the end.)
        if (onServer) continue;
        const QStringList rows = recordRows();
        const QStringList sent = expectedRows(false);
        for (const QString &r : QSet<QString>(rows.begin(), rows.end()))
            EXPECT_LE(rows.count(r), sent.count(r)) << "run " << run << ", stored twice: " << r.toStdString() << "\n" << log();
    }
    StartStation();
    EXPECT_TRUE(PumpUntil([&] { return ackedCount() == total && recordRows() == expectedRows(false); }, 120000)) << log();
    PumpFor(1500);
    form->Comm().Stop();
    PumpFor(500);
    expectNoneLostNoneTwice(QStringLiteral("at the end"));
    EXPECT_EQ(recordRows(), expectedRows(false));
}

#define QueryMode "[System Status]\r\nOV4500QA=1\r\n"
#define SpeedMode "[Comm Setting]\r\nSpeedTrans=1\r\n"
INSTANTIATE_TEST_SUITE_P(
    Ways, LateAnswers,
    ::testing::Values(LateCase{"PollDBSometimesLate", "OV5500", {}, false, {400, 100, 100}},
                      LateCase{"PollDBSometimesLateOnServer", "OV5500", {}, true, {400, 100, 100}},
                      LateCase{"PollDLSometimesLate", "OV4800", {}, false, {100, 400, 100}},
                      LateCase{"QueryModeSometimesLate", "OV4800", QueryMode, false, {400, 100, 100}},
                      LateCase{"QueryModeSometimesLateOnServer", "OV4800", QueryMode, true, {100, 100, 400}},
                      LateCase{"SpeedModeSometimesLate", "OV5500", SpeedMode, false, {400, 100, 100}},
                      LateCase{"SpeedModeSometimesLateOnServer", "OV5500", SpeedMode, true, {400, 100, 100}},
                      LateCase{"PollDBAlwaysLate", "OV5500", {}, false, {400}},
                      LateCase{"QueryModeAlwaysLate", "OV4800", QueryMode, false, {400}},
                      LateCase{"QueryModeAlwaysLateOnServer", "OV4800", QueryMode, true, {400}}),
    [](const auto &info) { return std::string(info.param.name); });
#undef QueryMode
#undef SpeedMode

struct CommandCase {
    const char *name;
    const char *model;
    QByteArray ini;
    bool onServer;
};

class AnswerDuringACommand : public AckSafety, public ::testing::WithParamInterface<CommandCase> {};

// An operator's door command comes while the station awaits a controller's slow answer to a
// poll: the command takes the line, and the answer, carrying the controller's next batch,
// comes while the command waits for its own reply. That answer is not the command's reply
// (the command's own is taken, and its result shown), and the batch it carried is not lost:
// the next poll asks for it again, and every record is stored once.
TEST_P(AnswerDuringACommand, TheBatchIsStoredOnceAndTheCommandGetsItsOwnReply)
{
    const CommandCase &c = GetParam();
    onServer = c.onServer;
    if (onServer) SKIP_WITHOUT_POSTGRES();
    // Replies are waited for 3 s: the poll's answer 1.2 s late is still awaited when the
    // command breaks the cycle off, and the command's reply, as late, is within its wait.
    Prepare(0, "[Comm Setting]\r\nCommTimeOut10ms=300\r\n" + c.ini, QLatin1String(c.model));
    const QDateTime now = Now();
    door.sim->BatchSize = 2;
    for (const char *card : {"300011", "300012", "300013", "300014"}) {
        door.records << TSimController::MakeRecord(now, card, '0');
        door.sim->AddRecord(door.records.last());
    }
    QStringList shown;
    MsgBox::SetResponder([&shown](const MsgBox::Request &r) {
        shown << r.text;
        return 0;
    });
    const auto recordRows = [&] {
        QStringList rows = storedRows();
        rows.removeIf([](const QString &r) { return r.section(QLatin1Char('|'), 1, 1).isEmpty(); });
        return rows;
    };
    StartStation();
    // The first batch is stored.
    ASSERT_TRUE(PumpUntil([&] { return recordRows().size() == 2; }, 30000)) << log();
    // The next poll of the door is answered late; the command is given as it goes out.
    serialBus.ReplyDelaysMs = {1200};
    const qsizetype frames = serialBus.AllFrames.size();
    ASSERT_TRUE(PumpUntil([&] { return serialBus.AllFrames.size() > frames; }, 30000)) << log();
    const QByteArray poll = serialBus.AllFrames.at(frames).mid(1, 2);
    bool ran = false, result = false;
    form->Comm().LineJobs().Submit(QStringLiteral("pulse open"), [&] {
        TReaderTarget t = TReaderTarget::One(door.device);
        result = form->Commands().Send_Command(13, t);
        ran = true;
        return result;
    });
    ASSERT_TRUE(PumpUntil([&] { return ran; }, 30000)) << log();
    serialBus.ReplyDelaysMs.clear();
    EXPECT_TRUE(result) << log();
    EXPECT_TRUE(logText().contains(QLatin1String(" - Door1: SENT."))) << log();
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    QList<QByteArray> sent;
    for (const QByteArray &f : serialBus.AllFrames.mid(frames)) sent << f.mid(1, 2);
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent.mid(0, 2), (QList<QByteArray>{poll, "PR"})) << QByteArray(sent.join(',')).toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("<Receive> answer ") + QString::fromLatin1(poll) +
                                   QStringLiteral(" to another frame passed over, PR awaited")))
        << log();
    EXPECT_TRUE(PumpUntil([&] { return recordRows() == expectedRows(false) && ackedCount() == 4; }, 60000)) << log();
    PumpFor(1000);
    form->Comm().Stop();
    EXPECT_EQ(recordRows(), expectedRows(false)) << log();
    MsgBox::SetResponder(nullptr);
}

#define QueryMode "[System Status]\r\nOV4500QA=1\r\n"
#define SpeedMode "[Comm Setting]\r\nSpeedTrans=1\r\n"
INSTANTIATE_TEST_SUITE_P(Ways, AnswerDuringACommand,
                         ::testing::Values(CommandCase{"QueryMode", "OV4800", QueryMode, false},
                                           CommandCase{"QueryModeOnServer", "OV4800", QueryMode, true},
                                           CommandCase{"SpeedModeOnServer", "OV5500", SpeedMode, true},
                                           CommandCase{"PollDB", "OV5500", {}, false},
                                           CommandCase{"PollDBOnServer", "OV5500", {}, true}),
                         [](const auto &info) { return std::string(info.param.name); });
#undef QueryMode
#undef SpeedMode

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

// Four acknowledgements went out unanswered: the controller may have taken one and lost only
// the echo, or taken none. A model that has a form for its last batch again is asked with it
// ("QR"): the batch comes again, so it is acknowledged and not stored again. A model polled
// with "DL" alone cannot be asked: the batch it then sends cannot be told from a new one
// just like it (the records carry no number of their own): it is stored again, and the log
// says it may be a double.
class FourLostAcknowledgements : public AckSafety, public ::testing::WithParamInterface<const char *> {};

TEST_P(FourLostAcknowledgements, TheBatchSavedIsStoredAgainOnlyWhereTheControllerCannotBeAsked)
{
    const QString model = QLatin1String(GetParam());
    const bool askable = model != QLatin1String("OV60");
    Prepare(3, "[Server]\r\nManageACK=1\r\n", model);
    door.sim->Faults.lostAck = true;
    door.sim->Faults.remaining = 5; // the poll's reply, then four acknowledgements
    StartStation();
    // Saved unacknowledged, then sent again by the controller and acknowledged this time.
    QStringList expected = expectedRows(false);
    if (!askable) expected += asRows(door, door.records);
    expected.sort();
    EXPECT_TRUE(PumpUntil([&] { return ackedCount() == 6 && storedRows() == expected; }, 60000)) << log();
    PumpFor(1000);
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expected);
    int acks = 0, asked = 0;
    for (const QByteArray &f : serialBus.AllFrames) {
        acks += f.mid(1, 2) == "AD";
        asked += f.mid(1, 2) == "QR";
    }
    EXPECT_GE(acks, 5);
    EXPECT_EQ(asked > 0, askable);
    EXPECT_TRUE(folder.logLines().join('\n').contains(QLatin1String("<WaitAckPollState> Managed ACK Trans")));
    const QString doubt = QStringLiteral("Door1.Batch like the last one, whose acknowledgement may have reached the controller: "
                                         "stored, 3 trans. may be stored twice (unit 1, batch ");
    EXPECT_EQ(int(logText().count(doubt)), askable ? 0 : 1) << log();
}

INSTANTIATE_TEST_SUITE_P(Models, FourLostAcknowledgements, ::testing::Values("OV5500", "OV4800", "OV60"),
                         [](const auto &info) { return std::string(info.param); });

TEST_F(AckSafety, SpeedModeSilentAndCutShortRepliesLoseAndDoubleNothing)
{
    Prepare(6, "[Comm Setting]\r\nSpeedTrans=1\r\n");
    for (Source *s : {&door, &gate}) s->sim->BatchSize = 2;
    // The start's first poll asks each unit for a batch it may still hold; the fault is on
    // the answer to the first poll after it, which takes a batch.
    door.sim->Faults.silent = true;
    door.sim->Faults.passFirst = 1;
    door.sim->Faults.remaining = 1;
    gate.sim->Faults.truncateAt = 20; // inside the first record
    gate.sim->Faults.passFirst = 1;
    gate.sim->Faults.remaining = 1;
    StartStation();
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 60000)) << log();
    PumpFor(1000);
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expectedRows(false));
    // Each unit is asked for its batch again at the start and after the fault, then polled
    // fresh again. A loaded machine may let a simulated answer come after the station's wait
    // and so add a further "QR"; what was stored above is the point.
    for (TSimBus *bus : {&serialBus, &tcpBus}) {
        QList<QByteArray> polls;
        for (const QByteArray &f : bus->AllFrames)
            if (f.mid(1, 2) == "QA" || f.mid(1, 2) == "QR") polls << f.mid(1, 2);
        ASSERT_GE(polls.size(), 4);
        const std::string seen = QByteArray(polls.join(',')).toStdString();
        EXPECT_EQ(polls.first(), "QR") << seen;
        EXPECT_GE(polls.count("QR"), 2) << seen;
        EXPECT_EQ(polls.last(), "QA") << seen;
    }
}


// Killed at random moments, again and again: every acknowledged record is stored once. The
// local store syncs each commit before it returns (a power cut cannot roll back a row whose
// journal mark survived it).
TEST_F(AckSafety, KilledAtRandomMomentsStoresEveryAcknowledgedRecordOnce)
{
    Prepare(30);
    std::mt19937 rng(3707);
    for (int run = 0; run < 4; ++run) {
        StartProgram();
        const int before = ackedCount();
        if (before == int(door.records.size() + gate.records.size())) break;
        ASSERT_TRUE(PumpUntil([&] { return ackedCount() > before; }, 60000)) << log();
        PumpFor(int(rng() % 600));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        const QStringList rows = storedRows();
        EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()).size(), rows.size()) << "run " << run;
        for (const QString &r : rows) EXPECT_TRUE(expectedRows(true).contains(r)) << r.toStdString();
    }
    StartStation();
    QSqlQuery q(form->Db().Database1.Handle());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2); // FULL
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    EXPECT_EQ(q.value(0).toString().toLower(), QStringLiteral("wal"));
    q.finish();
    EXPECT_TRUE(journalPending().isEmpty());
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 60000)) << log();
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expectedRows(false)) << log();
}

// Stored, then the station dies before the mark at 23:58; it starts again at 00:00:30. The
// rows left in "Trans" go to their own day's table before anything is replayed, and the
// replay looks for each record in the table of its own date.
TEST_F(AckSafety, CrashBeforeMidnightAndStartAfterItFilesEachRecordUnderItsDayOnce)
{
    const QDate yesterday(2024, 5, 20), today(2024, 5, 21);
    TestClock::Set(QDateTime(yesterday, QTime(23, 58)));
    Prepare(0);
    const QByteArray stored = TSimController::MakeRecord(QDateTime(yesterday, QTime(23, 57)), "100001", '0');
    const QByteArray waiting = TSimController::MakeRecord(QDateTime(yesterday, QTime(23, 58)), "100002", '0');
    const QByteArray ofToday = TSimController::MakeRecord(QDateTime(today, QTime(0, 0)), "100003", '0');
    {
        TCommStation &comm = form->Comm();
        QList<TJournalRecord> batch;
        for (const QByteArray &r : {stored, waiting, ofToday}) batch.append({1, QStringLiteral("Door1"), r, comm.Saver().NewRecordKey()});
        ASSERT_TRUE(comm.Engine().Journal.Append(batch));
        // The first one is stored; the station dies before its mark.
        ASSERT_EQ(comm.Saver().SaveTrans(1, QStringLiteral("Door1"), QString::fromLatin1(stored), false, 0, batch[0].key), SaveOutcome::Stored);
    }
    form.reset();
    TestClock::Set(QDateTime(today, QTime(0, 0, 30)));
    StartStation();
    form->Comm().Stop();
    EXPECT_TRUE(journalPending().isEmpty());
    const auto cardsIn = [&](const QString &table) {
        QStringList cards;
        TQuery q(form->Db().Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select \"Card No\" from \"") + table + QStringLiteral("\" order by \"Card No\""));
        try {
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) cards << q.Fields(0).AsString().trimmed();
        } catch (const std::exception &) {
            cards << QStringLiteral("(no table)");
        }
        return cards;
    };
    EXPECT_EQ(cardsIn(TTransDayTables::DatedName(yesterday)), (QStringList{"100001", "100002"}));
    EXPECT_EQ(cardsIn(QStringLiteral("Trans")), (QStringList{"100003"}));
    EXPECT_EQ(storedRows().size(), 3);
    TestClock::Release();
}

// The set-aside file cannot be written while the store refuses rows: the records keep
// their place in the journal, and once the file can be written again they are set aside,
// and stored once the store is back.
TEST_F(AckSafety, RecordsNeitherStoredNorSetAsideStayInTheJournalUntilRepaired)
{
    Prepare(3);
    StartStation();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("alter table cards rename to cards_away"), {}, false));
    for (const Source *s : {&door, &gate}) ASSERT_TRUE(QDir().mkpath(folder.file(SetAsideFileName(s->device))));
    ASSERT_TRUE(PumpUntil([&] { return ackedCount() == 6; }, 60000)) << log();
    PumpFor(500);
    EXPECT_EQ(journalPending().size(), 6);
    EXPECT_TRUE(storedRows().isEmpty());
    // Repaired: the retry sets them aside and marks them.
    for (const Source *s : {&door, &gate}) ASSERT_TRUE(QDir().rmdir(folder.file(SetAsideFileName(s->device))));
    EXPECT_TRUE(PumpUntil([&] { return journalPending().isEmpty(); }, 30000)) << log();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("alter table cards_away rename to cards"), {}, false));
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 30000)) << log();
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expectedRows(false));
}

// "OnStartSendDTSec" of the settings file: the station is built before the file is read,
// and every controller still gets the date and time once, some seconds after the timers
// start.
TEST_F(AckSafety, OnStartDateTimeGoesToEveryControllerOnce)
{
    Prepare(0);
    const QByteArray ini = folder.read("Zarvwin.ini").replace("Debug=31\r\n", "Debug=31\r\nOnStartSendDTSec=5\r\n");
    folder.write("Zarvwin.ini", ini);
    TestClock::Set(Now());
    StartStation();
    const auto scFrames = [](const TSimBus &bus) {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames) n += f.mid(1, 2) == "SC";
        return n;
    };
    QList<int> sentAt;
    for (int second = 1; second <= 7; ++second) {
        TestClock::Advance(1000);
        form->Comm().TimerWork().SystemTimerTimer();
        if (second == 5) PumpUntil([&] { return scFrames(serialBus) > 0 && scFrames(tcpBus) > 0; }, 20000);
        PumpFor(200);
        sentAt << scFrames(serialBus) + scFrames(tcpBus);
    }
    form->Comm().Stop();
    EXPECT_EQ(sentAt, (QList<int>{0, 0, 0, 0, 2, 2, 2})) << log();
    EXPECT_TRUE(logText().contains(QLatin1String("On start - Send Date/Time."))) << log();
    TestClock::Release();
}

// A TCP relay on 127.0.0.1 in a thread of its own (the station's database calls block the
// test's thread), which can be cut (connections dropped, no new ones taken) and restored.
class CutProxy {
public:
    explicit CutProxy(quint16 target) : target_(target)
    {
        worker_.moveToThread(&thread_);
        thread_.start();
        run([this] {
            server_ = new QTcpServer(&worker_);
            QObject::connect(server_, &QTcpServer::newConnection, &worker_, [this] { accept(); });
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
        });
    }
    ~CutProxy()
    {
        run([this] {
            dropAll();
            delete server_;
        });
        thread_.quit();
        thread_.wait();
    }
    quint16 Port() const { return port_; }
    void Cut()
    {
        run([this] {
            server_->close();
            dropAll();
        });
    }
    bool Restore()
    {
        bool ok = false;
        run([this, &ok] { ok = server_->listen(QHostAddress::LocalHost, port_); });
        return ok;
    }

private:
    void run(const std::function<void()> &f) { QMetaObject::invokeMethod(&worker_, f, Qt::BlockingQueuedConnection); }
    void accept()
    {
        while (QTcpSocket *client = server_->nextPendingConnection()) {
            auto *upstream = new QTcpSocket(&worker_);
            client->setParent(&worker_);
            QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
            QObject::connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
            QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            upstream->connectToHost(QHostAddress::LocalHost, target_);
            sockets_ << client << upstream;
        }
    }
    void dropAll()
    {
        for (const QPointer<QTcpSocket> &s : sockets_)
            if (s) {
                s->abort();
                s->deleteLater();
            }
        sockets_.clear();
    }
    quint16 target_;
    quint16 port_ = 0;
    QThread thread_;
    QObject worker_;
    QTcpServer *server_ = nullptr;
    QList<QPointer<QTcpSocket>> sockets_;
};

class ServerOutage : public AckSafety, public ::testing::WithParamInterface<int> {};

// The server edition with its database behind the relay, cut for a while: the records
// acknowledged meanwhile are set aside, the link is taken up again within about ten seconds
// of the server's return, polling goes on and every record is stored once.
TEST_P(ServerOutage, LinkResumesAndEveryRecordIsStoredOnce)
{
    onServer = true;
    SKIP_WITHOUT_POSTGRES();
    Prepare(4);
    const QRegularExpressionMatch port = QRegularExpression(QStringLiteral("port=(\\d+)")).match(PostgresConnInfo());
    CutProxy proxy(port.hasMatch() ? quint16(port.captured(1).toUInt()) : 5432);
    ASSERT_NE(proxy.Port(), 0);
    QByteArray dbc = folder.read("ZarvPro.dbc");
    dbc = QString::fromUtf8(dbc).remove(QRegularExpression(QStringLiteral("\\s(host|port)=\\S+"))).toUtf8();
    folder.write("ZarvPro.dbc", dbc.replace("ConnInfo=", "ConnInfo=host=127.0.0.1 port=" + QByteArray::number(proxy.Port()) + " "));
    StartStation();
    ASSERT_TRUE(PumpUntil([&] { return allDelivered(); }, 60000)) << log();

    proxy.Cut();
    const QDateTime when = Now();
    const auto add = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            for (Source *s : {&door, &gate}) {
                const QByteArray r = TSimController::MakeRecord(when, QByteArray::number(s == &door ? 300000 + i : 400000 + i), '0');
                s->records << r;
                s->sim->AddRecord(r);
            }
    };
    add(0, 3); // acknowledged while the server is away: set aside
    ASSERT_TRUE(PumpUntil([&] { return SqlLinkDown; }, 60000)) << log();
    add(3, 3); // waiting in the controllers while polling is off
    // The outage is counted in the station's seconds: the test clock steps one second at a
    // time and the second's work (the link retry every tenth second) runs at each step.
    TMainTimerWork &work = form->Comm().TimerWork();
    int retries = 0;
    const auto second = [&] {
        TestClock::Advance(1000);
        work.SystemTimerTimer();
        if (work.LastSecond % 10 == 0) ++retries;
        PumpFor(10);
    };
    const auto resumed = [&] { return logText().contains(QLatin1String("SQLDB Resumed")); };
    TestClock::Set(Now());
    for (int s = 0; s < GetParam(); ++s) second();
    EXPECT_EQ(retries, GetParam() / 10);
    EXPECT_FALSE(resumed());
    ASSERT_TRUE(proxy.Restore());
    // Taken up again at the next retry, within ten seconds of the server's return.
    for (int s = 0; s < 10 && !resumed(); ++s) second();
    TestClock::Release();
    EXPECT_TRUE(resumed()) << log();
    EXPECT_TRUE(PumpUntil([&] { return allDelivered(); }, 60000)) << log();
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.$R$")}, QDir::Files).isEmpty());
    form->Comm().Stop();
    EXPECT_EQ(storedRows(), expectedRows(false));
}

INSTANTIATE_TEST_SUITE_P(Outage, ServerOutage, ::testing::Values(20, 90),
                         [](const auto &info) { return std::to_string(info.param) + "s"; });

} // namespace
