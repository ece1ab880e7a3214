// The mini-server link of a server station against simulated mini servers on
// pseudo-terminals, on both database kinds: loading, the ring and its mirror, configuration
// jobs, card operations, transaction polls with their acknowledgement and the link health.

#include "MiniServerStore.h"
#include "KindDb.h"
#include "../station/StationLinkTestSupport.h"
#include "MsvSim.h"
#include "SimTransport.h"
#include "AwaitTask.h"

#include "cards/CardHolder.h"
#include "core/HostInfo.h"
#include "core/TextScramblers.h"
#include "net/minisrv/MiniServer.h"
#include "net/station/CommandQueue.h"
#include "net/station/CommandLog.h"
#include "net/station/MessageChannel.h"
#include "net/station/MessageSender.h"
#include "platform/Clock.h"
#include "platform/SerialPortNames.h"

#include <QElapsedTimer>

namespace {

// Both ends get this one key, the link through SetMsvKey and the simulator through sim.Key, so
// that each can read what the other sends. A change on one side alone breaks the tests that talk
// over the line.
const TMsvKey kSimKey{5, 7, 11, 13, 17, 19, 23, 29, 31};

// Fixture that ties a TMiniServer to a simulated one. Rows in the database name the servers and
// readers, port 7 leads through the pseudo-terminal to sim, and sim keeps the requests and card
// tables the tests look at. What the link tells a client station ends up in toClient, what it
// reports as a result in doneList, and what it stores in saved. The body runs once for each
// database kind.
class MiniServerOnSimulator : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        DebugLevel = 100; // the link's lines of level 10 and 30 are logged
        SetMsvKey(kSimKey);
        sim.Key = kSimKey;
        ASSERT_TRUE(pty.IsOpen());
        // The MSvr rows give '7:115200' as address, so the link opens port 7. Mapping that port to
        // the slave side of the pseudo-terminal is what brings its bytes to sim.
        SetComPortPath(7, pty.SlavePath());
    }
    void TearDown() override
    {
        // The mini server goes first, while its port path, key and result list are still there.
        // The path and the key are set outside the fixture and would otherwise reach into the next
        // test.
        ms.reset();
        SetComPortPath(7, QString());
        SetMsvKey(TMsvKey{});
        TestClock::Release();
    }
    // A failed ASSERT_TRUE leaves just this helper. The test is marked as failed but runs on, so
    // when several checks fail, look for a refused statement first.
    void exec(const QString &sql, const QVariantMap &p = {}) { ASSERT_TRUE(kind->exec(sql, p)) << sql.toStdString(); }
    void addReader(const QString &tag, const QString &spare3, const QString &point, const QString &type = QStringLiteral("OV5500"))
    {
        exec(QStringLiteral("insert into rdrmain (Tag_Name, Spare3, Logical_Point, Controller_Type, Acc_TZ2, Acc_TZ6) values (:t,:s,:p,:k,'ZA','ZB')"),
             {{"t", tag}, {"s", spare3}, {"p", point}, {"k", type}});
    }
    // Hooks, result list and store are set before Start, which loads the rows and opens the lines.
    // Tests therefore insert servers and readers before they call this. For a restart, call
    // ms.reset() first: the assignment builds the new object before it destroys the old one, and
    // two would share the port and the database for a while.
    void make()
    {
        ms = std::make_unique<TMiniServer>(db);
        ms->Hooks.Pause = [](int) { PumpFor(1); };
        ms->Hooks.Folder = [this] { return folder.path(); };
        ms->Done = &doneList;
        ms->Engine = &store;
        ms->Start();
    }
    // One tick of the scheduler, to its end: it goes on from the event loop while it waits.
    void tick()
    {
        // The call returns while the job may still be waiting for a reply, so the state is looked
        // at only when TickBusy() has gone false. The two minutes are a limit for a tick that
        // hangs.
        ms->Timer1Timer();
        ASSERT_TRUE(PumpUntil([this] { return !ms->TickBusy(); }, 120000));
    }
    // A query that fails counts as 0 rows, just like an empty result. Expect at least one row from
    // it; an expected 0 would also pass on bad SQL.
    int rows(const QString &sql)
    {
        TQuery q(db.Query1.DatabaseName);
        if (!db.RunSQL(q, sql, true)) return 0;
        return q.RecordCount();
    }

    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    TMsvSim sim;
    // Takes the address of sim, so sim has to be declared before it.
    TSimPty pty{&sim};
    TMiniServerStoreEngine store;
    // Members are destroyed in reverse order, so doneList and clients, declared below, would go
    // before this one. The reset in TearDown ends the mini server while they still exist.
    std::unique_ptr<TMiniServer> ms;
    TMiniServerClientNotes clients;
    QStringList &toClient = clients.Notes;
    // The station link's result list the clients' progress goes to.
    TDoneList doneList;
    QStringList done() const { return doneList.Entries(); }
    QStringList &saved = store.Saved;
    bool &storeDown = store.Down;
};

TEST_P(MiniServerOnSimulator, LoadsKnownDevicesOfAtMostEightServers)
{
    // Nine servers are one more than are taken. Each has a reader of its own, so leaving out MS9
    // also leaves out R9 and both counts come to 8.
    for (int i = 1; i <= 9; ++i) {
        exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values (:i, '7:115200', '4001')"), {{"i", QStringLiteral("MS%1").arg(i)}});
        exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values (:i, :d)"), {{"i", QStringLiteral("MS%1").arg(i)}, {"d", QStringLiteral("R%1").arg(i)}});
        // The number is padded to three digits: 1 gives 010000000001, which is loaded as 10.0.0.1.
        addReader(QStringLiteral("R%1").arg(i), QStringLiteral("010000000%1").arg(i, 3, 10, QLatin1Char('0')), QString::number(i));
    }
    // A device with no rdrmain row. Were it loaded, MS1 would bring two devices and the count
    // below would be 9.
    exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'GHOST')"));
    // A server last noted as DOWN starts with health 0, while one without such a row starts with
    // 3.
    exec(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State) values ('P','MS2','MSvr','DOWN')"));
    make();
    EXPECT_EQ(ms->ServerCount(), 8);
    EXPECT_EQ(ms->Devices().size(), 8);
    int slot = 0;
    EXPECT_FALSE(ms->GetMSvrIdx(QStringLiteral("MS9"), slot));
    ASSERT_TRUE(ms->GetMSvrIdx(QStringLiteral("MS2"), slot));
    EXPECT_EQ(ms->Link(slot)->Health, 0);
    // Slots count from 1, so Link(1) is MS1.
    EXPECT_EQ(ms->Link(1)->Health, 3);
    EXPECT_EQ(ms->Devices().first().Address, QStringLiteral("10.0.0.1"));
    // The cast shows which kind of line was made: an M_IP of the form port:baud gives a serial
    // line, here port 7 at 115200.
    auto *line = dynamic_cast<TSerialMsvLine *>(ms->Link(1)->Line());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Setting.Port, 7);
    EXPECT_EQ(line->Setting.Baud, 115200);
    EXPECT_TRUE(line->IsOpen());
    EXPECT_TRUE(logHas(folder, QStringLiteral("MSvr.Init: 8 Doors/UMZ")));
}

TEST_P(MiniServerOnSimulator, TellMSvrJobTextsAndTheRingSurvivesARestart)
{
    make();
    QString reply;
    ASSERT_TRUE(ms->TellMSvr(QStringLiteral("_*ALL*_"), QStringLiteral("AC"), QStringLiteral("123456"), reply, QStringLiteral("10.0.0.5")));
    ASSERT_TRUE(ms->TellMSvr(QStringLiteral("_*ALL*_"), QStringLiteral("SP"), QString(), reply, QStringLiteral("10.0.0.5")));
    // This call succeeds too but puts nothing in the ring, which is why three calls leave two
    // jobs.
    ASSERT_TRUE(ms->TellMSvr(QStringLiteral("R1"), QStringLiteral("J3"), QString(), reply, QStringLiteral("10.0.0.5")));
    const QStringList jobs = ms->RingJobs();
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0], QStringLiteral("$2123456") + QStringLiteral("10.0.0.5").rightJustified(15, QLatin1Char(' ')));
    EXPECT_EQ(jobs[1], QStringLiteral("$7") + QStringLiteral("10.0.0.5").rightJustified(15, QLatin1Char(' ')) + QStringLiteral("SP"));
    EXPECT_EQ(rows(QStringLiteral("select * from CXQueue where C_Remark='Install 123456 to All Controllers'")), 1);
    // A new start finds both jobs waiting.
    ms.reset();
    make();
    EXPECT_EQ(ms->RingJobs(), jobs);
    // RingJobs() leaves the jobs where they are, GetCmd() takes the oldest one out. The second
    // restart shows that the taking out was stored as well: only the second job comes back.
    EXPECT_EQ(ms->GetCmd(), jobs[0]);
    ms.reset();
    make();
    EXPECT_EQ(ms->RingJobs(), QStringList{jobs[1]});
}

TEST_P(MiniServerOnSimulator, AFullRingRefusesTheJob)
{
    make();
    QString reply;
    // 499 jobs fill the ring; the next one is refused.
    for (int i = 0; i < 499; ++i) ASSERT_TRUE(ms->PutCmd(QStringLiteral("XCPR job %1").arg(i), QString())) << i;
    EXPECT_EQ(ms->CmdCount(), 499);
    EXPECT_FALSE(ms->TellMSvr(QStringLiteral("R1"), QStringLiteral("PR"), QString(), reply, QStringLiteral("10.0.0.5")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("<MS.PutCmd> Buffer Overflow !")));
    EXPECT_EQ(ms->CmdCount(), 499);
    // The refused job has overwritten nothing: the first job put in is still the first to come
    // out.
    EXPECT_EQ(ms->GetCmd(), QStringLiteral("XCPR job 0"));
}

TEST_P(MiniServerOnSimulator, ConfigurationJobsRunByPriorityAndUnknownOnesAreRemoved)
{
    exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:9600', '4001')"));
    exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')"));
    addReader(QStringLiteral("R1"), QStringLiteral("010000000001"), QStringLiteral("1"));
    make();
    // The rows go in out of order on purpose. The lower G_Prio is served first and, where it is
    // equal, the lower G_ID: ...001 (55), ...003 (55), then ...002 (56). In the job text the
    // server's name is padded to 12 characters after the two-character code.
    exec(QStringLiteral("insert into GAAQueue (G_ID, G_Prio, G_data) values ('260101000000002', '56', :d)"), {{"d", HexScramble(QStringLiteral("R2MS1         R1"))}});
    exec(QStringLiteral("insert into GAAQueue (G_ID, G_Prio, G_data) values ('260101000000003', '55', :d)"), {{"d", HexScramble(QStringLiteral("O1MS1         NOOUT"))}});
    exec(QStringLiteral("insert into GAAQueue (G_ID, G_Prio, G_data) values ('260101000000001', '55', :d)"), {{"d", HexScramble(QStringLiteral("R3MS1         R1"))}});
    QString id, job;
    ASSERT_TRUE(ms->DB_GetCmd(id, job));
    EXPECT_EQ(id, QStringLiteral("260101000000001"));
    EXPECT_TRUE(Finish(ms->DB_ExecCmd(id, job))); // no request for R3: removed, not stuck
    ASSERT_TRUE(ms->DB_GetCmd(id, job));
    EXPECT_EQ(id, QStringLiteral("260101000000003"));
    // A job whose output does not exist also ends with true, so it leaves the queue and the job
    // behind it gets its turn.
    EXPECT_TRUE(Finish(ms->DB_ExecCmd(id, job)));
    EXPECT_TRUE(logHas(folder, QStringLiteral("MS.Q.Ex: Not such Output - NOOUT - Cmd cancelled")));
    ASSERT_TRUE(ms->DB_GetCmd(id, job));
    EXPECT_EQ(id, QStringLiteral("260101000000002"));
    EXPECT_TRUE(Finish(ms->DB_ExecCmd(id, job)));
    // The removal has to happen on both sides: the mini server is told to drop R1, and the
    // station's own device list is empty afterwards.
    EXPECT_TRUE(sim.Requests.contains("CTRLD|R1||"));
    EXPECT_TRUE(ms->Devices().isEmpty());
    EXPECT_FALSE(ms->DB_GetCmd(id, job));
}

TEST_P(MiniServerOnSimulator, AllCardsListAndCommandsReachTheSimulator)
{
    exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')"));
    exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')"));
    addReader(QStringLiteral("R1"), QStringLiteral("010000000009"), QStringLiteral("2"));
    exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('A', 'R1', 'ZA')"));
    exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('B', 'R1', 'ZB')"));
    exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values ('1', '100001', 'One', 'A')"));
    exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values ('2', '100002', 'Two', 'B')"));
    make();
    int count = 0;
    QByteArray list;
    ASSERT_TRUE(ms->PrepareCardList(QStringLiteral("R1"), false, count, list));
    // An entry is the card number, the two digits of its access and 99. Card 100001 has level A,
    // which gives ZA at R1, found in Acc_TZ2: 03. Card 100002 has level B, which gives ZB, found
    // in Acc_TZ6: 07.
    EXPECT_EQ(list, "1000010399" "1000020799");

    QString reply;
    ASSERT_TRUE(ms->TellMSvr(QStringLiteral("R1"), QStringLiteral("$1"), QString(), reply, QStringLiteral("10.0.0.5")));
    // TellMSvr only queues the job; the list is sent during the tick.
    tick();
    EXPECT_EQ(sim.Cards.value(QStringLiteral("10.0.0.9|2")).value(QStringLiteral("100002")), QStringLiteral("0799"));
    EXPECT_TRUE(toClient.contains(QStringLiteral("10.0.0.5>OK")));

    // A client's "AC" to all readers: the card lands in the controller's table.
    sim.Cards.clear();
    exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values ('3', '100003', 'Three', 'B')"));
    ASSERT_TRUE(ms->TellMSvr(QStringLiteral("_*ALL*_"), QStringLiteral("AC"), QStringLiteral("100003"), reply, QStringLiteral("10.0.0.5")));
    tick();
    EXPECT_TRUE(sim.Cards.value(QStringLiteral("10.0.0.9|2")).contains(QStringLiteral("100003")));
    EXPECT_TRUE(toClient.contains(QStringLiteral("10.0.0.5>MG> Done (100003).")));

    // A command to one controller that the mini server keeps "working" on ends within its polls.
    sim.WorkingPolls = -1;
    EXPECT_FALSE(Finish(ms->SendNWait(QStringLiteral("10.0.0.5"), QStringLiteral("R1"), reply, QString(), QStringLiteral("PR"))));
    const auto polls = std::count_if(sim.Requests.begin(), sim.Requests.end(), [](const QByteArray &r) { return r.startsWith("CHKRS"); });
    // Requests still holds those of the earlier jobs, so their CHKRS polls are counted as well;
    // the 5 leaves room for them.
    EXPECT_LE(polls, TMiniServer::MaxNWaitPolls + 5);
    EXPECT_TRUE(done().last().endsWith(QStringLiteral("R1 : P.Open - XX")));
}

// A table the card list or a card's record is read from cannot be read: no list replaces the
// controller's cards, no card is installed without its access, and the failure is reported.
TEST_P(MiniServerOnSimulator, UnreadableAccessTablesSendNoCardList)
{
    exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')"));
    exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')"));
    addReader(QStringLiteral("R1"), QStringLiteral("010000000009"), QStringLiteral("2"));
    exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('A', 'R1', 'ZA')"));
    exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values ('1', '100001', 'One', 'A')"));
    make();
    const auto allCardLists = [this] {
        return std::count_if(sim.Requests.begin(), sim.Requests.end(), [](const QByteArray &r) { return r.startsWith("ALLCD"); });
    };
    for (const QString &table : {QStringLiteral("acclvl"), QStringLiteral("rdrmain"), QStringLiteral("cards")}) {
        SCOPED_TRACE(table.toStdString());
        // Renaming makes the table unreadable without losing its rows. It gets its name back at
        // the end of the pass, so one table at a time is missing.
        exec(QStringLiteral("alter table ") + table + QStringLiteral(" rename to gone_") + table);
        int count = 0;
        QByteArray list;
        // The false matters: a list that is empty because no card may open is returned with true.
        // If a failed read looked the same, the controller's cards would be replaced by nothing.
        EXPECT_FALSE(ms->PrepareCardList(QStringLiteral("R1"), false, count, list));
        // Empties the result list, so the single entry expected below belongs to this pass.
        doneList.Queue_InitDone();
        Finish(ms->SendALLCards(QStringLiteral("R1"), QStringLiteral("10.0.0.5")));
        EXPECT_EQ(allCardLists(), 0);
        EXPECT_EQ(done().size(), 1);
        exec(QStringLiteral("alter table gone_") + table + QStringLiteral(" rename to ") + table);
    }
    // The access goes away between the card's removal and its installation.
    const QMetaObject::Connection renaming = QObject::connect(&sim, &TMsvSim::RequestSeen, &sim, [this](const QByteArray &r) {
        if (r.contains("|DC|")) exec(QStringLiteral("alter table acclvl rename to gone_acclvl"));
    });
    Finish(ms->SendOneCard(QStringLiteral("100001"), QStringLiteral("10.0.0.5")));
    EXPECT_FALSE(std::any_of(sim.Requests.begin(), sim.Requests.end(), [](const QByteArray &r) { return r.contains("|AC|"); }));
    EXPECT_TRUE(toClient.contains(QStringLiteral("10.0.0.5>MGR1: Ins 100001 - XX"))) << toClient.join('|').toStdString();
    EXPECT_TRUE(toClient.contains(QStringLiteral("10.0.0.5>MG> Done - 1 Errors.")));
    // acclvl stays renamed for the last call. With the handler still connected, another DC request
    // would try to rename a table that is no longer there and fail the test.
    QObject::disconnect(renaming);
    EXPECT_FALSE(Finish(ms->SendOneCtrl(true, QStringLiteral("100001"), QStringLiteral("10.0.0.5"), QStringLiteral("R1"))));
    EXPECT_FALSE(std::any_of(sim.Requests.begin(), sim.Requests.end(), [](const QByteArray &r) { return r.contains("|AC|"); }));
}

// A card that may open no reader behind a mini server (no access level, one whose readers
// are elsewhere, outside its dates) is taken off every controller there and installed on
// none: it may hold the card from before. The all-cards list leaves such a card out.
TEST_P(MiniServerOnSimulator, ACardThatMayNotOpenIsTakenOffEveryControllerAndInstalledNowhere)
{
    exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')"));
    exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')"));
    addReader(QStringLiteral("R1"), QStringLiteral("010000000009"), QStringLiteral("2"));
    // The level is valid but names a reader that no mini server has, so the card may open nothing
    // here.
    exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('E', 'ELSEWHERE', 'ZA')"));
    exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('A', 'R1', 'ZA')"));
    exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values ('1', '100001', 'One', '')"));
    exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values ('2', '100002', 'Two', 'E')"));
    // Expiring today is the boundary: on the expiry date itself the card may no longer open. The
    // date's form depends on the database kind.
    exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, expiry_date) values ('3', '100003', 'Three', 'A', :e)"),
         {{QStringLiteral("e"), HolderDateValue(Now().date().toString(QStringLiteral("yyyyMMdd")), GetParam() == DbKind::Server)}});
    // The other end of the range: a card that starts tomorrow may not open today.
    exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, starting_date) values ('4', '100004', 'Four', 'A', :s)"),
         {{QStringLiteral("s"), HolderDateValue(Now().date().addDays(1).toString(QStringLiteral("yyyyMMdd")), GetParam() == DbKind::Server)}});
    make();
    for (const QString &card : {QStringLiteral("100001"), QStringLiteral("100002"), QStringLiteral("100003"), QStringLiteral("100004")}) {
        SCOPED_TRACE(card.toStdString());
        // The card is put on the controller beforehand; without that, its absence afterwards would
        // prove nothing.
        sim.Cards[QStringLiteral("10.0.0.9|2")].insert(card, QStringLiteral("0399"));
        // Cleared for each card, so that the DC and AC checks see the requests of this card alone.
        sim.Requests.clear();
        toClient.clear();
        Finish(ms->SendOneCard(card, QStringLiteral("10.0.0.5")));
        EXPECT_FALSE(sim.Cards.value(QStringLiteral("10.0.0.9|2")).contains(card));
        EXPECT_TRUE(std::any_of(sim.Requests.begin(), sim.Requests.end(), [&](const QByteArray &r) { return r.contains("|DC|" + card.toLatin1()); }));
        EXPECT_FALSE(std::any_of(sim.Requests.begin(), sim.Requests.end(), [](const QByteArray &r) { return r.contains("|AC|"); }));
        EXPECT_TRUE(toClient.contains(QStringLiteral("10.0.0.5>MG> Done (") + card + QStringLiteral(")."))) << toClient.join('|').toStdString();
        // Taking the card off is the proper outcome here, so no failure is reported for it.
        EXPECT_TRUE(done().isEmpty()) << done().join('|').toStdString();
        // One controller alone: taken off, said so, and not installed.
        sim.Cards[QStringLiteral("10.0.0.9|2")].insert(card, QStringLiteral("0399"));
        // Returns true although nothing was installed. Compare the unreadable access table above,
        // where the same call returns false.
        EXPECT_TRUE(Finish(ms->SendOneCtrl(true, card, QStringLiteral("10.0.0.5"), QStringLiteral("R1"))));
        EXPECT_FALSE(sim.Cards.value(QStringLiteral("10.0.0.9|2")).contains(card));
        EXPECT_TRUE(toClient.contains(QStringLiteral("10.0.0.5>MG> ") + card + QStringLiteral(" removed.")));
    }
    int count = 0;
    QByteArray list;
    ASSERT_TRUE(ms->PrepareCardList(QStringLiteral("R1"), false, count, list));
    // No card qualifies, and that is a good result: true with an empty list.
    EXPECT_TRUE(list.isEmpty()) << list.toStdString();
    // The other road: the card in its dates is installed.
    exec(QStringLiteral("update cards set expiry_date=null, starting_date=null where card_number='100003'"));
    Finish(ms->SendOneCard(QStringLiteral("100003"), QStringLiteral("10.0.0.5")));
    EXPECT_EQ(sim.Cards.value(QStringLiteral("10.0.0.9|2")).value(QStringLiteral("100003")), QStringLiteral("03"));
}

// Noise on the line: a zero count and late frames come with every read, but their log lines
// come at most once a second, the next one telling how many were held back.
TEST_P(MiniServerOnSimulator, PerReadLogLinesUnderLineNoiseAreRateLimited)
{
    exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')"));
    exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')"));
    addReader(QStringLiteral("R1"), QStringLiteral("010000000009"), QStringLiteral("2"));
    make();
    ASSERT_NE(ms->Link(1), nullptr);
    QElapsedTimer took;
    took.start();
    // A complete frame, STX to CR, that no request is waiting for, so the link counts it as a late
    // reply. The eleven zero bytes in front of it set off the zero count line.
    const QByteArray lateFrame = '\x02' + QByteArray("NOTRN0") + '\r';
    for (int i = 0; i < 300; ++i) {
        pty.WriteRaw(QByteArray(11, '\0') + lateFrame);
        // Waiting until this frame is counted keeps the writes apart; otherwise several could
        // arrive together and be handled in fewer reads.
        PumpUntil([&] { return ms->Link(1)->LateReplies > i; }, 2000);
    }
    // One line is allowed for each second begun: after 2400 ms this gives 3, for lines at 0, 1 and
    // 2 seconds.
    const qint64 seconds = took.elapsed() / 1000 + 1;
    const QStringList lines = folder.logLines();
    const auto count = [&](const QString &piece) { return std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(piece); }); };
    EXPECT_EQ(ms->Link(1)->LateReplies, 300);
    EXPECT_GE(count(QStringLiteral("MS1: Zero count = ")), 1);
    EXPECT_LE(count(QStringLiteral("MS1: Zero count = ")), seconds);
    EXPECT_GE(count(QStringLiteral("MS1: late reply dropped")), 1);
    EXPECT_LE(count(QStringLiteral("MS1: late reply dropped")), seconds);
    // The number held back is told along with the next line of the same kind, so with a single
    // line there is nothing to find yet.
    if (count(QStringLiteral("MS1: Zero count = ")) >= 2) {
        EXPECT_GE(count(QStringLiteral(" lines like the next not logged")), 1);
    }
}

TEST_P(MiniServerOnSimulator, SetMSvrSendsSyncBOrRepliesXX)
{
    exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')"));
    make();
    // The station's own address goes with it.
    const QString address = StationIPAddress(QString());
    ASSERT_FALSE(address.isEmpty());
    // Registered by the request itself, though it has no device yet.
    EXPECT_EQ(WaitNested(ms->SetMSvrAsync(QStringLiteral("S1MS1         ABCDEFGHIJKL")), 60000, QString()), QStringLiteral("DONE"));
    EXPECT_EQ(sim.Requests.last(), msv_request::SyncB("MS1", "4001", address, 0, "melka", "ABCDEFGHIJKL"));
    EXPECT_EQ(WaitNested(ms->SetMSvrAsync(QStringLiteral("S1NOSUCH      ABCDEFGHIJKL")), 60000, QString()), QStringLiteral("XX"));
    EXPECT_TRUE(logHas(folder, QStringLiteral("MSvr: not found - NOSUCH")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("MSvr: not found (2) - NOSUCH")));
}

TEST_P(MiniServerOnSimulator, TransactionsAreStoredOnceThenAcknowledgedAndHealthIsTracked)
{
    if (GetParam() == DbKind::Local) exec(QStringLiteral("create table trans (SeqNo text, Time text, Card_No text, Date text, Device_Name text, "
                                                         "Location text, Name text, Staff_No text, User1 text, User2 text, User3 text, "
                                                         "User4 text, Trans_Code text, Trans_Text text, Type text)"));
    exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')"));
    exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')"));
    addReader(QStringLiteral("R1"), QStringLiteral("010000000009"), QStringLiteral("2"));
    make();
    // A set time makes the SeqNo and Time of the rows checked below predictable.
    TestClock::Set(QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9, 123)));
    const QByteArray rec = "131214051234561";
    // The device name takes 12 characters. The record after NORMAL is what gets stored.
    const QByteArray text = "TRN" + QByteArray("R1").leftJustified(12, ' ') + "002" + "NORMAL" + rec;
    // The store is down: nothing acknowledged, the mini server sends the same text again.
    sim.Transactions << text;
    // The acknowledgement must come after the storing. If it were sent while the store is down,
    // the mini server would drop the text and the record would be lost.
    storeDown = true;
    Finish(ms->PollNext());
    EXPECT_EQ(sim.Acks, 0);
    storeDown = false;
    Finish(ms->PollNext());
    // PollNext can end before the simulator has read the acknowledgement, so the event loop is
    // given time to deliver it.
    PumpUntil([this] { return sim.Acks == 1; }, 2000);
    EXPECT_EQ(sim.Acks, 1);
    // The text was offered twice, once with the store down, and is stored once.
    EXPECT_EQ(saved, QStringList{QStringLiteral("K1=") + QString::fromLatin1(rec)});
    EXPECT_EQ(ms->Link(1)->Health, 30);

    // A silent mini server: from 3, the second failed poll reports it down, once.
    ms.reset();
    make();
    sim.Silent = true;
    // Two failed polls are enough to report it down; the third shows that no second row is
    // written.
    for (auto &&l : {1, 2, 3}) {
        (void)l;
        ms->Link(1)->ReplyWaitMs = 200;
        Finish(ms->PollNext());
    }
    EXPECT_EQ(rows(QStringLiteral("select * from trans where Trans_Code='X'")), 1);
    // For 14:05:09.123 on 13 December 2026, SeqNo is the date and time to the second followed by
    // 23 from the milliseconds, while Time keeps hour and minute and has 00 for the seconds.
    EXPECT_EQ(rows(QStringLiteral("select * from trans where Trans_Code='X' and SeqNo='26121314050923' and Time='140500'")), 1);
    // Down, it is asked again only after a pause; its next text reports it up, once.
    EXPECT_TRUE(ms->Link(1)->Hold.Held());
    sim.Silent = false;
    // No record follows NORMAL here; any proper text is enough to bring the health back to 30.
    sim.Transactions << "TRN" + QByteArray("R1").leftJustified(12, ' ') + "002" + "NORMAL";
    // Polls made during the pause leave the health as it is, so polling goes on until the pause is
    // over and the text has been taken.
    ASSERT_TRUE(PumpUntil([&] {
        Finish(ms->PollNext());
        return ms->Link(1)->Health == 30;
    }, 10000));
    EXPECT_EQ(rows(QStringLiteral("select * from trans where Trans_Code='Y'")), 1);
    EXPECT_EQ(ms->Link(1)->Health, 30);
}

// A client station's "AC" to all readers, through the station link to the server: queued,
// run by the scheduler, installed on the simulated controller, and its progress handed to
// the message channel for that client.
TEST_P(MiniServerOnSimulator, AClientsCardToAllReadersThroughTheStationLink)
{
    // IniCfg is shared by the whole test program, so it is put back at the end.
    const TIniSettings savedIni = IniCfg;
    IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
    IniCfg.Server.ServerPort = FreeLoopbackPort();
    exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')"));
    exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')"));
    addReader(QStringLiteral("R1"), QStringLiteral("010000000009"), QStringLiteral("2"));
    exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('B', 'R1', 'ZB')"));
    exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values ('3', '100003', 'Three', 'B')"));
    make();
    // The client's message listener and Status window log; the server's sender to it.
    TCommandLog statusLog;
    TMessageChannel channel(&statusLog);
    channel.Hooks.ServerAddress = [] { return QStringLiteral("127.0.0.1"); };
    ASSERT_TRUE(channel.Listen(0));
    TMessageSender sender;
    // The channel was told to listen on port 0, so the port to send to is known only after Listen.
    sender.Port = channel.Port();
    // Passes each note on to the real sender as well, so the text travels the whole way to the
    // client's channel and can still be found in toClient.
    clients.HandOn = [&sender](const QString &c, const QString &t) { sender.MsgToClient(c, t); };
    TStationLinkServer server(&db);
    server.SetLinkKey(TestLinkKey);
    server.Commands().Hooks.MiniServerOn = [] { return true; };
    // The address of the connected client goes into the job in place of a fixed one. That is how
    // the progress finds its way back to 127.0.0.1.
    server.Commands().Hooks.TellMSvr = [this](const QString &tag, const QString &code, const QString &data, QString &reply, const TStationClient &c) {
        return ms->TellMSvr(tag, code, data, reply, c.Address);
    };
    ASSERT_TRUE(server.Listen());
    LinkClient client(server.Port());
    ASSERT_TRUE(client.connected());
    client.sendPlain(DeviceRequest("_*ALL*_", "AC", "100003"));
    const QByteArray answer = client.reply();
    EXPECT_TRUE(answer.contains("OK")) << answer.toStdString();
    // The client's OK means that the job is queued, not that the card is installed: the job still
    // waits here until the tick runs it.
    ASSERT_EQ(ms->CmdCount(), 1);
    tick();
    // Level B gives ZB at R1, which stands in Acc_TZ6: 07. A single card is stored without the 99
    // that list entries carry.
    EXPECT_EQ(sim.Cards.value(QStringLiteral("10.0.0.9|2")).value(QStringLiteral("100003")), QStringLiteral("07"));
    EXPECT_TRUE(toClient.contains(QStringLiteral("127.0.0.1>MG> Done (100003)."))) << toClient.join('|').toStdString();
    // The progress reaches the client's Status window.
    EXPECT_TRUE(PumpUntil([&] { return statusLog.Lines().contains(QStringLiteral("> Done (100003).")); }))
        << statusLog.Lines().join('|').toStdString();
    // The Status window shows the text without its leading "MG", so "MG> Done (100003)." was
    // looked for there as "> Done (100003).".
    IniCfg = savedIni;
}

// Runs each test on both database kinds, with the kind in the test's name.
INSTANTIATE_TEST_SUITE_P(BothKinds, MiniServerOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
