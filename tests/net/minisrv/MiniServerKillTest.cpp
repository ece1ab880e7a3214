// The TRN texts of a mini server stored through the station's real transaction store, on
// both database kinds: a station killed while it stores a text, or one whose acknowledgement
// could not be written, stores each record of the text exactly once when the mini server
// sends it again.

#include "MiniServerStore.h"
#include "KindDb.h"
#include "MsvSim.h"
#include "SimTransport.h"
#include "AwaitTask.h"

#include "comm/trans/TransDayTables.h"
#include "comm/trans/TransJournal.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransRecord.h"
#include "comm/trans/TransSaver.h"
#include "core/Globals.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/WireProtocol.h"
#include "net/minisrv/MiniServer.h"
#include "platform/Clock.h"
#include "platform/Query.h"
#include "platform/SerialPortNames.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <csignal>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The station's engine over a store of its own, as the station hands records to it; the
// process is killed as record number KillBefore is handed over (-1: never).
struct KillTestWire {
    TWireProtocol Wire;
};
class KillTestStoringEngine final : private KillTestWire, public TStationCommEngine {
public:
    explicit KillTestStoringEngine(TTransSaver &saver) : TStationCommEngine(Wire, saver)
    {
        NewRecordKey = [&saver] { return saver.NewRecordKey(); };
    }
    bool SaveAcknowledged(int unit, const QString &device, const QByteArray &record, const QString &key) override
    {
        if (KillBefore >= 0 && handed_++ == KillBefore) ::raise(SIGKILL);
        return TStationCommEngine::SaveAcknowledged(unit, device, record, key);
    }
    int KillBefore = -1;

private:
    int handed_ = 0;
};

const TMsvKey kKillSimKey{3, 1, 4, 1, 5, 9, 2, 6, 5};

// A whole TRN text of reader R1 with one 15-character record per card, all at 14:05 on
// 13 December.
QByteArray trnText(const QList<QByteArray> &cards)
{
    QByteArray text = "TRN" + QByteArray("R1").leftJustified(12, ' ') + "002" + "NORMAL";
    for (const QByteArray &card : cards) text += "13121405" + card + '0';
    return text;
}

class MiniServerKill : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        TestClock::Set(QDateTime(QDate(2026, 12, 13), QTime(14, 6, 0)));
        KIND_DB_SETUP(folder, db, kind);
        SetMsvKey(kKillSimKey);
        sim.Key = kKillSimKey;
        ASSERT_TRUE(pty.IsOpen());
        SetComPortPath(7, pty.SlavePath());
        // The look-ups read R1's row, which stores every code.
        SetTransLookupStores(&db, nullptr);
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')")));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')")));
        const QString ones(30, QLatin1Char('1'));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Spare3, Logical_Point, Controller_Type, Location, Sbar_Trans, "
                                              "Photo_Trans, Log_Trans, Alarm_Trans) values ('R1', '010000000009', '2', 'OV5500', 'Lobby', "
                                              "'%1', '%1', '%1', '%1')")
                                   .arg(ones)));
    }
    void TearDown() override
    {
        ms.reset();
        engine.reset();
        saver.reset();
        SetTransLookupStores(nullptr, nullptr);
        SetComPortPath(7, QString());
        SetMsvKey(TMsvKey{});
        TestClock::Release();
    }

    // A station's mini-server link over its own store; onLine false gives it no line (the
    // child only stores, it never writes an acknowledgement).
    static std::unique_ptr<TMiniServer> makeStation(StationDb &on, TCommEngine &engine, const TempProgramFolder &in, bool onLine,
                                                    std::function<std::unique_ptr<ILine>(const TMsvLineSetting &)> makeLine = {})
    {
        auto s = std::make_unique<TMiniServer>(on);
        s->Hooks.Pause = [](int) { PumpFor(1); };
        s->Hooks.Folder = [&in] { return in.path(); };
        s->Engine = &engine;
        if (!onLine) s->Hooks.MakeLine = [](const TMsvLineSetting &) { return std::unique_ptr<ILine>(); };
        if (makeLine) s->Hooks.MakeLine = std::move(makeLine);
        s->Start();
        return s;
    }
    void restart()
    {
        saver = std::make_unique<TTransSaver>(db, nullptr);
        saver->DayTables().MakeTranFile();
        engine = std::make_unique<KillTestStoringEngine>(*saver);
        ms = makeStation(db, *engine, folder, true);
    }

    bool connect() { return GetParam() == DbKind::Server ? db.SQLDB_Connect(false) : (db.ConnectLocal(), true); }
    // Runs work in a child station on a connection of its own (the two must not share one
    // session); true when the child was killed (work is expected to end it with SIGKILL),
    // with this side connected again.
    bool inKilledChild(const std::function<void()> &work)
    {
        db.Database1.Close();
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            connect();
            work();
            ::_exit(3);
        }
        int status = 0;
        const bool killed = ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        return connect() && killed;
    }

    // As inKilledChild, with the simulator answering the child meanwhile (this side's events
    // run while it waits for the child to end).
    bool inKilledServedChild(const std::function<void()> &work)
    {
        db.Database1.Close();
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            connect();
            work();
            ::_exit(3);
        }
        int status = 0;
        pid_t ended = 0;
        PumpUntil([&] { return (ended = ::waitpid(pid, &status, WNOHANG)) != 0; }, 120000);
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        return connect() && ended == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // A child station stores text on a connection of its own and is killed before its record
    // number killBefore is handed to the store (the number of records: all stored, killed
    // before the ACK is written); true when it was killed.
    bool killedWhileStoring(const QByteArray &text, int killBefore)
    {
        return inKilledChild([&] {
            TTransSaver store(db, nullptr);
            store.DayTables().MakeTranFile();
            KillTestStoringEngine storing(store);
            storing.KillBefore = killBefore;
            auto station = makeStation(db, storing, folder, false);
            station->ProcessSRTrans(1, text);
            ::raise(SIGKILL);
        });
    }
    // The cards of R1's stored rows, in order.
    QStringList storedCards()
    {
        QStringList out;
        TQuery q(db.Database1.DatabaseName);
        if (GetParam() == DbKind::Server) {
            q.SetSQL(QStringLiteral("select card_no from trans where device_name='R1' order by card_no"));
        } else {
            const QString table = TTransDayTables::TableFor(QDate(2026, 12, 13), Date());
            TTransDayTables tables(db);
            if (!tables.TableExists(table)) return out;
            q.SetSQL(QStringLiteral("select \"Card No\" from \"") + table + QStringLiteral("\" where \"Device Name\"='R1' order by \"Card No\""));
        }
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
        return out;
    }
    void clearStored()
    {
        TQuery q(db.Database1.DatabaseName);
        if (GetParam() == DbKind::Server) {
            q.SetSQL(QStringLiteral("delete from trans"));
        } else {
            const QString table = TTransDayTables::TableFor(QDate(2026, 12, 13), Date());
            TTransDayTables tables(db);
            if (!tables.TableExists(table)) return;
            q.SetSQL(QStringLiteral("delete from \"") + table + QStringLiteral("\""));
        }
        q.ExecSQL();
    }
    QString log() const { return folder.logLines().join(QLatin1Char('\n')); }
    int keptFiles() const { return int(QDir(folder.path()).entryList({QStringLiteral("_MSV*.PND")}).size()); }
    // Polls until the mini server has had every text acknowledged (at most polls times).
    void pollUntilDrained(int polls)
    {
        for (int i = 0; i < polls && !sim.Transactions.isEmpty(); ++i) {
            const qsizetype seen = sim.Requests.size();
            Finish(ms->PollNext());
            // The ACK (when one was written) reaches the mini server before the next poll.
            PumpUntil([&] { return sim.Requests.size() > seen + 1; }, 300);
        }
    }

    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    TMsvSim sim;
    TSimPty pty{&sim};
    std::unique_ptr<TTransSaver> saver;
    std::unique_ptr<KillTestStoringEngine> engine;
    std::unique_ptr<TMiniServer> ms;
};

const QList<QByteArray> kCards{"100001", "100002", "100003", "100004"};
const QStringList kStoredCards{"100001", "100002", "100003", "100004"};

// A child station stores the text on a connection of its own and is killed before its
// record number killBefore is handed to the store (4: every record stored, the ACK not yet
// written). The restarted station gets the same text again, as the mini server had no ACK.
TEST_P(MiniServerKill, KilledWhileStoringATextStoresEachRecordOnceAfterTheRestart)
{
    for (const int killBefore : {0, 1, 3, 4}) {
        SCOPED_TRACE(killBefore);
        clearStored();
        const QByteArray text = trnText(kCards);
        ASSERT_TRUE(killedWhileStoring(text, killBefore));
        EXPECT_EQ(storedCards(), kStoredCards.mid(0, killBefore)) << log().toStdString();

        restart();
        const int acks = sim.Acks;
        sim.Transactions = {text};
        Finish(ms->PollNext());
        ASSERT_TRUE(PumpUntil([&] { return sim.Acks == acks + 1; })) << log().toStdString();
        EXPECT_EQ(storedCards(), kStoredCards) << log().toStdString();
        // The keys stay until the mini server shows it had the ACK.
        EXPECT_EQ(keptFiles(), 1);
        Finish(ms->PollNext());
        EXPECT_EQ(keptFiles(), 0);
        ms.reset();
    }
}

// A mini server's line that ends its station at the first bytes handed to it.
class TKilledAtFirstWriteLine : public ILine {
public:
    bool Open() override { return open_ = true; }
    bool IsOpen() const override { return open_; }
    void Close() override { open_ = false; }
    bool Write(const QByteArray &) override
    {
        ::raise(SIGKILL);
        return false;
    }
    qint64 Pending() const override { return 0; }
    bool Flush(int) override { return true; }

private:
    bool open_ = false;
};

// A station killed while it runs a job of its ring finds the job waiting at the next start:
// the job's row goes only once the job has run.
TEST_P(MiniServerKill, AJobKilledWhileItRunsIsStillWaitingAfterTheRestart)
{
    restart();
    QString reply;
    ASSERT_TRUE(ms->TellMSvr(QStringLiteral("_*ALL*_"), QStringLiteral("SP"), QString(), reply, QStringLiteral("10.0.0.5")));
    const QStringList jobs = ms->RingJobs();
    ASSERT_EQ(jobs.size(), 1);
    ms.reset();
    engine.reset();
    saver.reset();
    ASSERT_TRUE(inKilledChild([&] {
        TTransSaver store(db, nullptr);
        KillTestStoringEngine storing(store);
        // The first sign of the job at work (a request to a mini server, a message or a wait)
        // ends the station.
        auto station = makeStation(db, storing, folder, true, [](const TMsvLineSetting &) {
            return std::unique_ptr<ILine>(std::make_unique<TKilledAtFirstWriteLine>());
        });
        station->Hooks.Pause = [](int) { ::raise(SIGKILL); };
        TMiniServerClientNotes clients;
        clients.HandOn = [](const QString &, const QString &) { ::raise(SIGKILL); };
        station->TimerEnabled = true;
        station->Timer1Timer();
        PumpUntil([&] { return !station->TickBusy(); }, 20000);
    }));
    restart();
    EXPECT_EQ(ms->RingJobs(), jobs) << log().toStdString();
}

// The records are stored but the ACK cannot be written (the line went away): the mini
// server sends the same text at the next poll, and none of it is stored a second time.
TEST_P(MiniServerKill, AnAcknowledgementThatWasNotWrittenStoresNothingTwice)
{
    restart();
    sim.Transactions = {trnText(kCards)};
    ms->Hooks.CountTrans = [this] {
        if (ms->Link(1)->Line()) ms->Link(1)->Line()->Close();
    };
    Finish(ms->PollNext());
    EXPECT_EQ(sim.Acks, 0);
    EXPECT_EQ(storedCards(), kStoredCards);
    ms->Hooks.CountTrans = nullptr;
    Finish(ms->PollNext());
    ASSERT_TRUE(PumpUntil([&] { return sim.Acks == 1; })) << log().toStdString();
    EXPECT_EQ(storedCards(), kStoredCards) << log().toStdString();
}

// A station killed after storing part of a text meets, at its next start, answers that are
// not that text: the answer of the killed run's last request still waiting on the line, or a
// mini server with nothing to hand out for a poll. Neither is taken for the reply to a new
// request nor makes the station forget the keys of the text it stored in part: when the
// text comes, each record is stored once and no other text is acknowledged in its place.
TEST_P(MiniServerKill, AnswersThatAreNotTheKeptTextLeaveItsKeys)
{
    const QByteArray text = trnText(kCards);
    const QByteArray stale = trnText({"100009"});
    struct Case {
        const char *name;
        QByteArray waitingOnTheLine; // written before the station opens its line
        int emptyPolls;              // polls the mini server answers with nothing first
    };
    const Case cases[] = {
        {"an earlier run's answer on the line", stale, 0},
        {"an earlier run's empty answer on the line", "NOTRN0", 0},
        {"nothing to hand out at first", {}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearStored();
        ASSERT_TRUE(killedWhileStoring(text, 2));
        ASSERT_EQ(storedCards(), kStoredCards.mid(0, 2)) << log().toStdString();

        if (!c.waitingOnTheLine.isEmpty()) pty.WriteRaw('\x02' + TMsvSim::Substitute(c.waitingOnTheLine, sim.Key, true) + '\r');
        PumpFor(50);
        restart();
        const int acks = sim.Acks;
        for (int i = 0; i < c.emptyPolls; ++i) {
            const qsizetype seen = sim.Requests.size();
            Finish(ms->PollNext());
            PumpUntil([&] { return sim.Requests.size() > seen; }, 300);
        }
        sim.Transactions = {text};
        pollUntilDrained(4);
        EXPECT_EQ(sim.Acks, acks + 1);
        EXPECT_EQ(storedCards(), kStoredCards) << log().toStdString();
        ms.reset();
    }
}

// The ACK of a text has left the station when the poll ends: a station gone at that
// moment (before its event loop turns again) has still acknowledged the text, and the
// mini server goes on with the next one.
TEST_P(MiniServerKill, AnAcknowledgementHasLeftTheStationWhenThePollEnds)
{
    restart();
    sim.Transactions = {trnText(kCards), trnText({"100005"})};
    Finish(ms->PollNext());
    ms.reset();
    ASSERT_TRUE(PumpUntil([&] { return sim.Acks == 1; })) << log().toStdString();
    TestClock::Set(QDateTime(QDate(2026, 12, 13), QTime(14, 7, 0))); // the next start's keys are its own
    restart();
    pollUntilDrained(4);
    EXPECT_EQ(storedCards(), kStoredCards + QStringList{"100005"}) << log().toStdString();
}

// The serial line of a mini server that kills its station the moment the station has
// handed it an ACK, before the event loop turns again.
class TKilledAfterAckLine : public ILine {
public:
    explicit TKilledAfterAckLine(const TMsvLineSetting &setting) : line_(setting)
    {
        line_.Received = [this](const QByteArray &bytes) {
            if (Received) Received(bytes);
        };
        line_.Moved = [this] {
            if (Moved) Moved();
        };
    }
    bool Open() override { return line_.Open(); }
    bool IsOpen() const override { return line_.IsOpen(); }
    void Close() override { line_.Close(); }
    bool Write(const QByteArray &bytes) override
    {
        const bool taken = line_.Write(bytes);
        if (bytes == MsvFrame(msv_request::Ack(), kKillSimKey)) ::raise(SIGKILL);
        return taken;
    }
    qint64 Pending() const override { return line_.Pending(); }
    bool Flush(int ms) override { return line_.Flush(ms); }

private:
    TSerialMsvLine line_;
};

// A station killed just after it handed the ACK of a stored text to the line (the text
// already marked acknowledged): the ACK has reached the mini server all the same, which goes
// on with its next text, a twin of the first, and each is stored once.
TEST_P(MiniServerKill, AnAcknowledgementHandedToTheLineReachesTheMiniServerThoughTheStationIsKilledAtOnce)
{
    const QByteArray twin = trnText({"100008"});
    sim.Transactions = {twin, twin};
    ASSERT_TRUE(inKilledServedChild([&] {
        TTransSaver store(db, nullptr);
        store.DayTables().MakeTranFile();
        KillTestStoringEngine storing(store);
        auto station = makeStation(db, storing, folder, true, [](const TMsvLineSetting &setting) {
            return std::unique_ptr<ILine>(std::make_unique<TKilledAfterAckLine>(setting));
        });
        Finish(station->PollNext());
    }));
    ASSERT_EQ(storedCards(), QStringList{"100008"});
    ASSERT_TRUE(PumpUntil([&] { return sim.Acks == 1; })) << "the ACK died with the station";
    TestClock::Set(QDateTime(QDate(2026, 12, 13), QTime(14, 7, 0))); // the next start's keys are its own
    restart();
    pollUntilDrained(4);
    EXPECT_EQ(sim.Acks, 2);
    EXPECT_EQ(storedCards(), QStringList(2, QStringLiteral("100008"))) << log().toStdString();
}

// ACKs lost on the line: the mini server sends the same text again and again. An ACK
// went out for each, so each looks just like a new text of the same records (a person
// badging again in the same minute): it is stored again, with a line in the log, rather
// than risk losing one. Then the next text is stored too.
TEST_P(MiniServerKill, TextsSentAgainAfterLostAcknowledgementsAreStoredAndLogged)
{
    restart();
    sim.LoseAcks = 2;
    sim.Transactions = {trnText(kCards), trnText({"100005"})};
    pollUntilDrained(12);
    EXPECT_EQ(sim.LostAcks, 2);
    EXPECT_EQ(sim.Acks, 2);
    QStringList expected = kStoredCards + kStoredCards + kStoredCards + QStringList{"100005"};
    expected.sort();
    EXPECT_EQ(storedCards(), expected) << log().toStdString();
    EXPECT_EQ(log().count(QStringLiteral("a text like the one acknowledged last, stored as a new one")), 2) << log().toStdString();
}

// Texts alike, one after another (one person badging twice in a minute at one door, each
// in a text of its own): every one the mini server was told "received" is stored. A station
// killed after storing one and before its ACK recognises that one when it comes again, and
// still stores its twin after it.
TEST_P(MiniServerKill, TwinTextsAreEachStoredOnceAlsoAcrossAKillBeforeTheAck)
{
    const QByteArray twin = trnText({"100007"});
    restart();
    sim.Transactions = {twin, twin, twin};
    pollUntilDrained(6);
    EXPECT_EQ(sim.Acks, 3);
    EXPECT_EQ(storedCards(), QStringList(3, QStringLiteral("100007"))) << log().toStdString();
    // Each twin looks just like a text whose ACK was lost: stored, and said so.
    EXPECT_EQ(log().count(QStringLiteral("stored as a new one")), 2);
    ms.reset();
    engine.reset();
    saver.reset();

    clearStored();
    ASSERT_TRUE(inKilledChild([&] {
        TTransSaver store(db, nullptr);
        store.DayTables().MakeTranFile();
        KillTestStoringEngine storing(store);
        auto station = makeStation(db, storing, folder, false);
        station->ProcessSRTrans(1, twin);
        ::raise(SIGKILL); // stored, killed before the ACK is written
    }));
    ASSERT_EQ(storedCards(), QStringList{"100007"});
    TestClock::Set(QDateTime(QDate(2026, 12, 13), QTime(14, 7, 0))); // the next start's keys are its own
    restart();
    const int acks = sim.Acks;
    sim.Transactions = {twin, twin};
    pollUntilDrained(6);
    EXPECT_EQ(sim.Acks, acks + 2);
    EXPECT_EQ(storedCards(), QStringList(2, QStringLiteral("100007"))) << log().toStdString();
}

// A text the station can keep nowhere (the store refuses its rows and the set-aside file
// cannot be written) gets no ACK: the mini server keeps it and sends it again, and once the
// store is back it is stored once and acknowledged.
TEST_P(MiniServerKill, ATextKeptNowhereIsNotAcknowledgedAndIsStoredOnceLater)
{
    restart();
    const bool server = GetParam() == DbKind::Server;
    const QString table = server ? QStringLiteral("trans") : TTransDayTables::TableFor(QDate(2026, 12, 13), Date());
    const auto direct = [&](const QString &sql) {
        QSqlQuery q(db.Database1.Handle());
        return q.exec(sql);
    };
    // On the server the table goes away; the local data file refuses rows by a trigger.
    ASSERT_TRUE(direct(server ? QStringLiteral("alter table trans rename to trans_away")
                              : QStringLiteral("create trigger refuse_rows before insert on \"") + table +
                                    QStringLiteral("\" begin select raise(fail, 'refused'); end")));
    const QString setAside = folder.file(SetAsideFileName(QStringLiteral("R1")));
    ASSERT_TRUE(QDir().mkpath(setAside));
    sim.Transactions = {trnText(kCards)};
    for (int i = 0; i < 3; ++i) {
        const qsizetype seen = sim.Requests.size();
        Finish(ms->PollNext());
        PumpUntil([&] { return sim.Requests.size() > seen + 1; }, 300);
    }
    EXPECT_EQ(sim.Acks, 0);
    EXPECT_EQ(sim.Transactions.size(), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("not stored, no ACK"))) << log().toStdString();
    ASSERT_TRUE(direct(server ? QStringLiteral("alter table trans_away rename to trans") : QStringLiteral("drop trigger refuse_rows")));
    EXPECT_TRUE(storedCards().isEmpty());
    ASSERT_TRUE(QDir().rmdir(setAside));
    pollUntilDrained(6);
    EXPECT_EQ(sim.Acks, 1);
    EXPECT_EQ(storedCards(), kStoredCards) << log().toStdString();
}

// Two spells of three GETTR answered after the station stopped waiting: each late reply is
// dropped with a log line and never acknowledged; a later request never takes it for its
// own reply. Every record is stored once and nothing acknowledged is left unstored.
TEST_P(MiniServerKill, RepliesAfterTheWaitAreDroppedAndNeverAcknowledged)
{
    DebugLevel = 100;
    restart();
    ms->Link(1)->ReplyWaitMs = 400;
    sim.LateMs = 700;
    QStringList expected;
    for (int t = 0; t < 6; ++t) {
        QList<QByteArray> cards;
        for (int r = 0; r < 3; ++r) cards << QByteArray::number(200000 + t * 10 + r);
        sim.Transactions << trnText(cards);
        for (const QByteArray &c : cards) expected << QString::fromLatin1(c);
    }
    sim.LateReplies = 3;
    pollUntilDrained(3);
    sim.LateReplies = 3;
    // Reported down after its late replies, it is asked again after pauses of 1, 2, 4 and 8 s.
    pollUntilDrained(120);
    EXPECT_TRUE(sim.Transactions.isEmpty());
    EXPECT_EQ(sim.Acks, 6);
    EXPECT_EQ(storedCards(), expected) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("MS1: late reply dropped"))) << log().toStdString();
    EXPECT_GE(ms->Link(1)->LateReplies, 1);
}

// The kept file of a text, damaged in any way (seeded), is read or set aside: the text is
// stored whole, each record once, and acknowledged.
TEST_P(MiniServerKill, DamagedPendingFilesNeitherLoseNorDoubleARecord)
{
    TMiniServerStoreEngine store;
    QStringList &saved = store.Saved;
    bool &storeDown = store.Down;
    storeDown = true;
    auto s = std::make_unique<TMiniServer>(db);
    s->Hooks.Folder = [this] { return folder.path(); };
    s->Hooks.MakeLine = [](const TMsvLineSetting &) { return std::unique_ptr<ILine>(); };
    s->Engine = &store;
    s->Start();
    const QByteArray text = trnText(kCards);
    EXPECT_TRUE(s->ProcessSRTrans(1, text).isEmpty());
    const QStringList files = QDir(folder.path()).entryList({QStringLiteral("_MSV*.PND")});
    ASSERT_EQ(files.size(), 1);
    const QString path = folder.file(files.first());
    const QByteArray kept = folder.read(files.first());
    storeDown = false;
    std::mt19937 rnd(4242);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = kept;
        switch (rnd() % 4) {
        case 0: bytes[qsizetype(rnd() % bytes.size())] = char(rnd()); break;
        case 1: bytes.truncate(qsizetype(rnd() % bytes.size())); break;
        case 2: bytes.insert(qsizetype(rnd() % bytes.size()), QByteArray(int(rnd() % 8 + 1), char(rnd()))); break;
        default:
            bytes = QByteArray(int(rnd() % 2000), '\0');
            for (char &c : bytes) c = char(rnd());
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        saved.clear();
        EXPECT_EQ(s->ProcessSRTrans(1, text), QStringLiteral("ACK")) << "round " << round;
        EXPECT_EQ(saved.size(), kCards.size()) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, MiniServerKill, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
