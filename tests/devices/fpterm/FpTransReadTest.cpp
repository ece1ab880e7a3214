// A terminal's attendance log read into the station's transactions.

#include "FpTermFixture.h"
#include "comm/trans/TransJournal.h"
#include "core/Globals.h"
#include "devices/fpterm/FpTermClient.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>

namespace {
using TransRead = FpTermTest;

struct RecordCase {
    int point, mode1, mode2;
    bool evenExit, f18ext;
    const char *code;
};

TEST_P(TransRead, RecordAndCode)
{
    const RecordCase cases[] = {
        {3, 1, 0, true, false, "0"},    {4, 1, 0, true, false, "9"},   {4, 1, 0, false, false, "0"},
        {3, 1, 7, true, false, "7"},    {4, 1, 7, true, true, "7"},    {3, 1, 255, false, false, "7"},
        {3, 1, 255, false, true, "0"},  {3, 101, 0, false, true, "9"}, {3, 101, 0, false, false, "0"},
        {4, 2, 0, true, true, "9"},
    };
    TFpLogRecord r;
    r.Year = 2026, r.Month = 3, r.Day = 7, r.Hour = 14, r.Minute = 5;
    for (const RecordCase &c : cases) {
        IniCfg.ZKFP.EvenUnitAsExit = c.evenExit;
        IniCfg.ZKFP.F18Ext = c.f18ext;
        r.Mode1 = c.mode1;
        r.Mode2 = c.mode2;
        QString record;
        ASSERT_TRUE(TFpTerminals::BuildTransRecord(r, 123, c.point, record));
        EXPECT_EQ(record, QString("07031405000123") + c.code) << c.point << " " << c.mode1 << " " << c.mode2;
    }
    // Impossible dates and times, and IDs that do not fit six digits, make no record.
    QString record;
    for (auto change : std::initializer_list<std::function<void(TFpLogRecord &, int &)>>{
             [](TFpLogRecord &x, int &) { x.Day = 31, x.Month = 2; }, [](TFpLogRecord &x, int &) { x.Month = 13; },
             [](TFpLogRecord &x, int &) { x.Hour = 24; }, [](TFpLogRecord &x, int &) { x.Minute = 60; },
             [](TFpLogRecord &x, int &) { x.Day = 0; }, [](TFpLogRecord &, int &id) { id = 1000000; },
             [](TFpLogRecord &, int &id) { id = -1; }}) {
        TFpLogRecord bad = r;
        int id = 123;
        change(bad, id);
        EXPECT_FALSE(TFpTerminals::BuildTransRecord(bad, id, 3, record));
    }
}

TEST_P(TransRead, EachRecordStoredOnceWithItsRawLine)
{
    IniCfg.ZKFP.EvenUnitAsExit = true;
    const QString address = terminal("F18", 18);
    terms->FormCreate();
    auto t = sim(address);
    t->Log << SimLogA{123, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9))}
           << SimLogA{45, 1, 7, QDateTime(QDate(2026, 3, 7), QTime(14, 6))};
    EXPECT_TRUE(Finish(terms->GetTransactions(18, "F18", address)));
    EXPECT_EQ(terms->MachineNo, 2);
    EXPECT_EQ(saved, (QStringList{"18|F18|070314050001239", "18|F18|070314060000457"}));
    const QString raw = QString::fromUtf8(folder.read(QDate::currentDate().toString("yyMMdd") + ".raw"));
    EXPECT_TRUE(raw.startsWith(" 18070314050001239 127.0.0.1\r\n")) << raw.toStdString();
    // The terminal forgets what it handed over: the next poll stores nothing again.
    EXPECT_TRUE(Finish(terms->GetTransactions(18, "F18", address)));
    EXPECT_EQ(saved.size(), 2);
    EXPECT_TRUE(t->Log.isEmpty());
}

// A read reports through the poll engine's own hooks: a standalone station lights the
// terminal's LED on the new interface; a server shows the read on its poll panel and counts
// each record stored, a client station counts none.
TEST_P(TransRead, AReadReachesTheEnginesPanels)
{
    const bool newUi = IniCfg.Options.NewInterface;
    const QString role = StationRole;
    IniCfg.Options.NewInterface = true;
    const QString address = terminal("T1", 3);
    terms->FormCreate();
    auto t = sim(address);
    for (const char *r : {"S", "C"}) {
        SCOPED_TRACE(r);
        StationRole = r;
        poll.Leds.clear();
        poll.PollPanel.clear();
        poll.Counted = 0;
        t->Log << SimLogA{1, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 1))} << SimLogA{2, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 2))};
        EXPECT_TRUE(Finish(terms->GetTransactions(3, "T1", address)));
        if (StdEdition) {
            EXPECT_EQ(poll.Leds, QStringList{QString::number(terms->MachineNo) + "|1|T1 - OK"});
            EXPECT_TRUE(poll.PollPanel.isEmpty());
            EXPECT_EQ(poll.Counted, 0);
        } else {
            EXPECT_TRUE(poll.Leds.isEmpty());
            EXPECT_EQ(poll.PollPanel, QStringList{"T1 - OK"});
            EXPECT_EQ(poll.Counted, QString(r) == "S" ? 2 : 0);
        }
    }
    StationRole = role;
    IniCfg.Options.NewInterface = newUi;
}

TEST_P(TransRead, ImpossibleRecordsAreSkipped)
{
    const QString address = terminal("T1", 3);
    terms->FormCreate();
    sim(address)->Log << SimLogA{1, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(8, 0))}
                      << SimLogA{2000000, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(8, 1))}
                      << SimLogA{3, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(8, 2))};
    EXPECT_TRUE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_EQ(saved, (QStringList{"3|T1|070308000000010", "3|T1|070308020000030"}));
    EXPECT_TRUE(logHas(folder, "ZK.Bad record of T1 skipped"));
}

TEST_P(TransRead, ALineLostMidReadStoresNothingAndTheNextPollTakesAll)
{
    const QString address = terminal("T1", 3);
    terms->FormCreate();
    auto t = sim(address);
    for (int i = 1; i <= 3; ++i) t->Log << SimLogA{i, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, i))};
    t->CloseAfterRecords = 2;
    EXPECT_FALSE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(logHas(folder, "TR.Line lost during read, 127.0.0.1, 2 records left on the terminal"));
    t->CloseAfterRecords = -1;
    // Connected again after the pause of one failure, a second.
    EXPECT_FALSE(Finish(terms->GetTransactions(3, "T1", address)));
    terms->Timer1Timer();
    EXPECT_TRUE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_EQ(saved.size(), 3);
}

TEST_P(TransRead, ASlowFailedFetchHoldsTheTerminalBack)
{
    const QString address = terminal("T1", 3);
    IniCfg.ZKFP.RetryWaitSec = 120;
    terms->FormCreate();
    auto t = sim(address);
    t->FailReadLog = true;
    // A fetch that fails quickly reads as an empty log.
    const QDateTime start(QDate(2026, 3, 7), QTime(10, 0));
    QList<QDateTime> clock{start, start.addSecs(1)};
    terms->Hooks.Now = [&] { return clock.size() > 1 ? clock.takeFirst() : clock.first(); };
    EXPECT_TRUE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_TRUE(logHas(folder, "ZK.NoData "));
    // One that fails after 20 s is a failed poll, and holds the terminal back for the retry wait.
    clock = {start, start.addSecs(20)};
    EXPECT_FALSE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_EQ(logCount("TR.Failed to ReadGeneral, 127.0.0.1 Retry in 120 sec. [    0.000231]"), 1);
    t->FailReadLog = false;
    t->Log << SimLogA{7, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(10, 1))};
    for (int s = 0; s < 119; ++s) {
        EXPECT_FALSE(Finish(terms->GetTransactions(3, "T1", address)));
        terms->Timer1Timer();
    }
    terms->Timer1Timer();
    clock = {start};
    EXPECT_TRUE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_EQ(saved, QStringList{"3|T1|070310010000070"});
}

// A terminal that drops its connection and stays off, then comes back: the poll that finds
// the line gone fails, the unit waits out the retry period once the connection is refused,
// and the records added meanwhile are stored once when it is back.
TEST_P(TransRead, ATerminalThatDropsIsReconnectedAndItsNewRecordsStoredOnce)
{
    const QString address = terminal("T1", 3);
    IniCfg.ZKFP.RetryWaitSec = 3;
    terms->FormCreate();
    auto t = sim(address);
    t->Log << SimLogA{1, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 1))};
    ASSERT_TRUE(Finish(terms->GetTransactions(3, "T1", address)));
    ASSERT_EQ(saved.size(), 1);
    ASSERT_TRUE(simServer.SetDown(quint16(port(address)), true));
    t->Log << SimLogA{2, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 2))} << SimLogA{3, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 3))};
    ASSERT_TRUE(PumpUntil([&] { return simServer.OpenConnections() == 0; }, 10000));
    // The lost line is no empty log: the poll fails, and the first one after the pause of
    // one failure (a second) connects again.
    EXPECT_FALSE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_TRUE(logHas(folder, "TR.Line lost") || logHas(folder, "IP.Line to 127.0.0.1 lost"));
    terms->Timer1Timer();
    EXPECT_FALSE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_TRUE(logHas(folder, "IP.Failed to Connect to 127.0.0.1 Retry in 3 sec."));
    EXPECT_EQ(terms->Units()[0].Retry, 3);
    ASSERT_TRUE(simServer.SetDown(quint16(port(address)), false));
    for (int s = 0; s < 3; ++s) {
        EXPECT_FALSE(Finish(terms->GetTransactions(3, "T1", address))) << s;
        terms->Timer1Timer();
    }
    EXPECT_TRUE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_TRUE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_EQ(saved, (QStringList{"3|T1|070309010000010", "3|T1|070309020000020", "3|T1|070309030000030"}));
    EXPECT_EQ(logCount("ZK.NoData"), 0);
}

// One kind only: the store is not involved.
class TransReadLocal : public TransRead {};

// A terminal that stops answering on a live connection: the log fetch waits past 15.552 s,
// so the terminal is held back for the retry period; answering again, its records are read.
// The line gives up after 300 ms instead of 20 s, on a station clock running sixty times
// the real one, so the fetch has waited 18 s by the station's clock when it fails.
TEST_P(TransReadLocal, ASilentTerminalIsHeldBackAndReadWhenItAnswersAgain)
{
    const QString address = terminal("T1", 3);
    IniCfg.ZKFP.RetryWaitSec = 2;
    IniCfg.ZKFP.BlockIfPoll = true;
    terms->FormCreate();
    TNetFpTermA *line = nullptr;
    for (const FPTerminalUnit &u : terms->Units())
        if (u.TagName == "T1") line = dynamic_cast<TNetFpTermA *>(u.Control.get());
    ASSERT_NE(line, nullptr);
    line->Line.ReplyWaitMs = 300;
    const QDateTime base = QDateTime::currentDateTime();
    QElapsedTimer real;
    real.start();
    terms->Hooks.Now = [&] { return base.addMSecs(real.elapsed() * 60); };
    auto t = sim(address);
    t->Log << SimLogA{5, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 5))};
    t->Silent = true;
    EXPECT_FALSE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_EQ(logCount("TR.Failed to ReadGeneral, 127.0.0.1 Retry in 2 sec. ["), 1);
    EXPECT_FALSE(terms->Units()[0].Connected);
    EXPECT_TRUE(saved.isEmpty());
    t->Silent = false;
    EXPECT_FALSE(Finish(terms->GetTransactions(3, "T1", address)));
    terms->Timer1Timer();
    terms->Timer1Timer();
    EXPECT_TRUE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_EQ(saved, QStringList{"3|T1|070309050000050"});
    EXPECT_TRUE(t->Enabled);
}

// A read handed on but never ended on the terminal (the station stopped before the end, here
// the terminal refused it) is delivered again at the next poll, by a new driver as after a
// restart: its records are known by their note, stored again only when their row is
// missing (a row of another station's terminal under the same key is not theirs), and the
// records after them are stored once.
TEST_P(TransRead, ARecordDeliveredAgainAfterAStopIsKnown)
{
    for (const bool rowStored : {true, false}) {
        SCOPED_TRACE(rowStored);
        saved.clear();
        poll.Keys.clear();
        const QString address = terminal(rowStored ? "T1" : "T2", 3);
        const QString tag = rowStored ? "T1" : "T2";
        int next = 0;
        poll.NewRecordKey = [&] { return QString::number(++next); };
        // Stored under a key of another station's terminal when the row is not the record's.
        poll.OnStore = [&](const QString &entry, const QString &key) {
            poll.Keep(entry, rowStored ? tag : QString("T9"), key);
            return true;
        };
        const auto withKeys = [&] {
            QStringList out;
            for (qsizetype i = 0; i < saved.size(); ++i) out << saved[i] + "|" + poll.Keys.value(i);
            return out;
        };
        terms->FormCreate();
        auto t = sim(address);
        t->Log << SimLogA{1, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 1, 5))}
               << SimLogA{1, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 1, 6))};
        t->FailEndLog = true;
        ASSERT_TRUE(Finish(terms->GetTransactions(3, tag, address)));
        ASSERT_EQ(saved.size(), 2);
        EXPECT_EQ(t->Log.size(), 2);
        t->FailEndLog = false;
        t->Log << SimLogA{2, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 2))};
        terms = std::make_unique<TFpTerminals>(db, folder.path() + "templates/");
        terms->Poll = &poll;
        terms->FormCreate();
        ASSERT_TRUE(Finish(terms->GetTransactions(3, tag, address)));
        const QString p = "3|" + tag + "|";
        if (rowStored)
            EXPECT_EQ(withKeys(), (QStringList{p + "070309010000010|1", p + "070309010000010|2", p + "070309020000020|3"}));
        else // handed on again with the keys they had, which the store knows them by
            EXPECT_EQ(withKeys(), (QStringList{p + "070309010000010|1", p + "070309010000010|2", p + "070309010000010|1",
                                               p + "070309010000010|2", p + "070309020000020|3"}));
        EXPECT_TRUE(t->Log.isEmpty());
        EXPECT_FALSE(QFile::exists(terms->ReadMarkFile("127.0.0.1", port(address))));
        // A note whose read the terminal no longer holds (ended just before a stop) is stale.
        t->Log << SimLogA{4, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 4))};
        t->FailEndLog = true;
        ASSERT_TRUE(Finish(terms->GetTransactions(3, tag, address)));
        t->Log.clear();
        t->FailEndLog = false;
        t->Log << SimLogA{5, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 5))};
        saved.clear();
        poll.Keys.clear();
        ASSERT_TRUE(Finish(terms->GetTransactions(3, tag, address)));
        EXPECT_EQ(withKeys(), QStringList{p + "070309050000050|" + QString::number(next)});
    }
}

// A read neither journalled nor stored (the journal's folder is a file, and the store
// refuses) is not ended on the terminal: it keeps the records, delivers them again at the
// next poll, and each is stored once.
TEST_P(TransRead, AReadNeitherJournalledNorStoredStaysOnTheTerminal)
{
    const QString address = terminal("T1", 3);
    bool refuse = true;
    folder.write("nodir", "a file");
    poll.Journal = TTransJournal(folder.file("nodir/TRANS.JNL"));
    poll.OnStore = [&](const QString &entry, const QString &) {
        if (refuse) return false;
        saved << entry.section('|', 2);
        return true;
    };
    terms->FormCreate();
    auto t = sim(address);
    t->Log << SimLogA{1, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 1, 5))} << SimLogA{2, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 2))};
    EXPECT_FALSE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_EQ(t->Log.size(), 2);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(logHas(folder, "neither journalled nor stored, left on the terminal"));
    refuse = false;
    poll.Journal = TTransJournal();
    ASSERT_TRUE(Finish(terms->GetTransactions(3, "T1", address)));
    EXPECT_EQ(saved, (QStringList{"070309010000010", "070309020000020"}));
    EXPECT_TRUE(t->Log.isEmpty());
}

// A terminal that answers badly, poll after poll (every engine cycle, twenty a second, for
// thirty seconds): it is connected again only after a pause that doubles up to RetryWaitSec,
// and what is logged of it stays a handful of lines. Once it answers well it is read.
TEST_P(TransRead, ATerminalAnsweringBadlyIsRetriedWithAGrowingPause)
{
    struct Case {
        const char *name;
        QByteArray badReply;
        bool silent, drop;
    };
    const Case cases[] = {
        {"garbage", "%%junk%%\n", false, false},
        {"half a line", "OK\t12", false, false},
        {"silence", {}, true, false},
        {"a dropped line", {}, false, true},
    };
    IniCfg.ZKFP.RetryWaitSec = 60;
    const QString address = terminal("T1", 3);
    terms->FormCreate();
    for (const FPTerminalUnit &u : terms->Units())
        if (auto *net = dynamic_cast<TNetFpTermA *>(u.Control.get())) net->Line.ReplyWaitMs = 200;
    auto t = sim(address);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        t->BadReply = c.badReply;
        t->Silent = c.silent;
        t->DropOnRequest = c.drop;
        const int connects = t->Connects;
        const qsizetype lines = folder.logLines().size();
        for (int second = 0; second < 30; ++second) {
            for (int poll = 0; poll < 20; ++poll) Finish(terms->GetTransactions(3, "T1", address));
            terms->Timer1Timer();
        }
        EXPECT_LE(t->Connects - connects, 6);
        EXPECT_LE(folder.logLines().size() - lines, 60) << folder.logLines().mid(lines).join('\n').toStdString();
        t->BadReply.clear();
        t->Silent = t->DropOnRequest = false;
        t->Log << SimLogA{7, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 7))};
        saved.clear();
        for (int second = 0; second < 60 && saved.isEmpty(); ++second) {
            Finish(terms->GetTransactions(3, "T1", address));
            terms->Timer1Timer();
        }
        EXPECT_EQ(saved, QStringList{"3|T1|070309070000070"});
        EXPECT_EQ(terms->Units()[0].Failures, 0);
    }
}

TEST_P(TransRead, UnknownAddressFails)
{
    terms->FormCreate();
    EXPECT_FALSE(Finish(terms->GetTransactions(3, "X", "127000000001:1")));
    EXPECT_FALSE(Finish(terms->GetTransactions(3, "X", "not an address")));
    EXPECT_TRUE(logHas(folder, "No such IP address defined: 127.0.0.1, P=1"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransRead, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, TransReadLocal, ::testing::Values(DbKind::Local), KindName);
}
