// The second fingerprint terminal family: its records, and the driver against simulated
// terminals of the second make on loopback ports, with both database kinds.

#include "AuditRows.h"
#include "AwaitTask.h"
#include "FpTermPoll.h"
#include "KindDb.h"
#include "SimFpTerm.h"
#include "TestSupport.h"
#include "comm/trans/TransJournal.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "devices/fpterm/FpTermClient.h"
#include "devices/fpterm/JwTerminals.h"

#include <QDir>
#include <QFile>
#include <stdexcept>
#include <utility>

namespace {
TFpItemBuffer words(quint32 seed)
{
    TFpItemBuffer w(FpItemWords);
    for (int i = 0; i < FpItemWords; ++i) w[i] = seed * 2654435761u + quint32(i);
    return w;
}

TEST(JwRecords, MaskEntryAndRecord)
{
    QString mask = jwfp::EmptyMask;
    for (int backup : {0, 3, jwfp::PasswordItem}) ASSERT_TRUE(jwfp::MarkItem(mask, backup));
    EXPECT_EQ(mask, "0**3******P*");
    EXPECT_FALSE(jwfp::MarkItem(mask, 12));
    EXPECT_EQ(jwfp::EnrolEntry(42, mask), "000042-0**3******P*");
    EXPECT_EQ(jwfp::MakeCardRecord(mask.left(10), 0, "3E8"), "0**3******0000000000A3E8");
    EXPECT_EQ(jwfp::MakeCardRecord("01********", 12345, "0"), "01********0000012345A0");
    EXPECT_TRUE(jwfp::MakeCardRecord("0*3*******", 0, "1").isEmpty()); // finger 2 in place 3
    EXPECT_TRUE(jwfp::MakeCardRecord("**********", 0, "XYZ").isEmpty());
    for (int i = 0; i < 50; ++i) {
        jwfp::TJwCardRecord r;
        ASSERT_TRUE(jwfp::ParseCardRecord(jwfp::MakeCardRecord("**********", 5, "  "), r));
        const qint64 pw = r.Password.toLongLong(nullptr, 16);
        EXPECT_GE(pw, 1000);
        EXPECT_LE(pw, 100998);
    }
    jwfp::TJwCardRecord r;
    EXPECT_FALSE(jwfp::ParseCardRecord("0**3******00000000x0A3E8", r));
    EXPECT_FALSE(jwfp::ParseCardRecord("0**3******0000000000B3E8", r));
}

TEST(JwRecords, TemplateTextAndEightByteRecords)
{
    const TFpItemBuffer w = words(7);
    const QByteArray text = jwfp::TemplateText(w);
    EXPECT_EQ(text.count('\n'), 460);
    TFpItemBuffer back;
    ASSERT_TRUE(jwfp::ParseTemplateText(text, back));
    EXPECT_EQ(back, w);
    EXPECT_FALSE(jwfp::ParseTemplateText(text.left(text.size() / 2), back));
    EXPECT_FALSE(jwfp::ParseTemplateText(text + "5\n", back));
    EXPECT_FALSE(jwfp::ParseTemplateText("4294967296\n" + text.mid(text.indexOf('\n') + 1), back));
    EXPECT_FALSE(jwfp::ParseTemplateText("abc\n", back));
    EXPECT_EQ(jwfp::TemplateFileName(42, 3), "JW00004203.tpl");
    EXPECT_EQ(jwfp::TimerRecord("0800173000000000"), QByteArray("\x08\x00\x11\x1E\x00\x00\x00\x00", 8));
    EXPECT_EQ(jwfp::UserTZRecord("01020304050607"), QByteArray("\x01\x02\x03\x04\x05\x06\x07\x00", 8));
    EXPECT_TRUE(jwfp::UserTZRecord("010203").isEmpty());
    EXPECT_TRUE(jwfp::TimerRecord("08001730").isEmpty());
}

class Jw : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        DebugLevel = 50;
        savedJW_ = IniCfg.JWFP;
        savedDomain_ = IPByDomainName;
        IniCfg.JWFP = decltype(IniCfg.JWFP){};
        IniCfg.JWFP.Enable = true;
        IniCfg.JWFP.MasterJW = "JM";
        IPByDomainName = false;
        master = terminal("JM", 1);
        other = terminal("J2", 2);
        terms = std::make_unique<TJwTerminals>(db, folder.path() + "templates/");
        terms->Poll = &poll;
        terms->Hooks.MemoLine = [this](const QString &l) { memo << l; };
        terms->Timers = &poll.Timers;
        poll.Timers.Hooks.ServerMemoLine = [this](const QString &l) { memo << l; };
        terms->FormCreate();
    }
    void TearDown() override
    {
        terms.reset();
        IniCfg.JWFP = savedJW_;
        IPByDomainName = savedDomain_;
        StationKindTest::TearDown();
    }
    QString terminal(const QString &tag, int point)
    {
        const quint16 port = simServer.Listen('B');
        EXPECT_NE(port, 0);
        const QString address = "127000000001:" + QString::number(port);
        EXPECT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values (:t, 'JW764', :p, :s)",
                               {{"t", tag}, {"p", QString::number(point)}, {"s", address}}));
        return address;
    }
    std::shared_ptr<SimFpTermB> sim(const QString &address) { return sims.FindB("127.0.0.1:" + address.section(':', 1)); }
    int port(const QString &address) const { return address.section(':', 1).toInt(); }


    SimFpTerms sims;
    SimFpServer simServer{sims};
    FpTermPoll poll;
    // What reached the store, as "unit|tag|record".
    QStringList &saved = poll.Saved;
    std::unique_ptr<TJwTerminals> terms;
    QString master, other;
    QStringList memo;

private:
    decltype(IniCfg.JWFP) savedJW_;
    bool savedDomain_ = false;
};

TEST_P(Jw, DownloadAllStoresRecordsAndTemplateFiles)
{
    auto m = sim(master);
    m->Items[5][0] = SimItemB{0, words(1)};
    m->Items[5][3] = SimItemB{0, words(2)};
    m->Items[5][jwfp::PasswordItem] = SimItemB{1000, {}};
    m->Items[9][jwfp::CardItem] = SimItemB{12345, {}};
    EXPECT_TRUE(terms->JW_DownloadAll(master.section(':', 0, 0), port(master)));
    EXPECT_TRUE(memo.contains("000005 - 0**3******P*"));
    EXPECT_TRUE(memo.contains("000009 - ***********C"));
    EXPECT_TRUE(memo.contains("Total 2 Templates Uploaded."));
    EXPECT_EQ(TodaysAuditRows(db, server()), QStringList{"J.Temp.DAll|Total 2 Uploaded."});
    const auto entries = terms->Store.CurrentEntries();
    EXPECT_EQ(entries.value("000005"), "0**3******0000000000A3E8");
    EXPECT_EQ(entries.value("000009"), "**********0000012345A0");
    TFpItemBuffer back;
    ASSERT_TRUE(terms->Store.ReadTemplate(5, 3, back));
    EXPECT_EQ(back, words(2));
    EXPECT_EQ(QFile(folder.file("templates/JW00000500.tpl")).size() > 0, true);
    const QStringList view = terms->UserListLines();
    EXPECT_EQ(view.value(0), "   1: 000005 F:03 PIN");
    EXPECT_EQ(view.value(1), "   2: 000009 0000012345");
    EXPECT_EQ(view.last(), "> Total: 2 Users.");
}

TEST_P(Jw, InstallAndDeleteOnAnotherTerminal)
{
    ASSERT_TRUE(terms->Store.SaveTemplate(5, 0, words(3)));
    ASSERT_TRUE(terms->Store.SavetoCardFile("000005", "0*********", 777, "3E8"));
    ASSERT_TRUE(kind->exec("insert into timers (Tag_Name, StartTimer1, EndTimer1) values ('Day', :s, :e)",
                           {{"s", server() ? "0800" : "08:00"}, {"e", server() ? "1730" : "17:30"}}));
    ASSERT_TRUE(kind->exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
                           "Friday_Timer, Saturday_Timer) values ('Week', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day')"));
    ASSERT_TRUE(kind->exec("update rdrmain set Timer0='No Entry', Timer1='Day' where Tag_Name='J2'"));
    ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('L1', 'J2', 'Week')"));
    ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, access_level) values ('S5', '5', 'L1')"));
    EXPECT_TRUE(terms->JW_Send("J2", other, "2", "INS", "5", "", "JW764"));
    auto t = sim(other);
    EXPECT_EQ(t->Items[5][0].Words, words(3));
    EXPECT_EQ(t->Items[5][jwfp::PasswordItem].Number, 1000);
    EXPECT_EQ(t->Items[5][jwfp::CardItem].Number, 777);
    EXPECT_EQ(t->UserZones.value(5), QByteArray("\x02\x02\x02\x02\x02\x02\x02\x00", 8));
    EXPECT_TRUE(terms->JW_Send("J2", other, "2", "TMR", "", "", "JW764"));
    EXPECT_EQ(t->Timers.value(2), QByteArray("\x08\x00\x11\x1E\x00\x00\x00\x00", 8));
    EXPECT_TRUE(terms->JW_Send("J2", other, "2", "DEL", "5", "", "JW764"));
    EXPECT_TRUE(t->Items.value(5).isEmpty());
    // The master is never a target.
    EXPECT_FALSE(terms->JW_Send("JM", master, "1", "DEL", "5", "", "JW764"));
    EXPECT_TRUE(logHas(folder, "No operation on MasterUnit. (DEL 5)"));
}

TEST_P(Jw, InstallWithAMissingFingerFileFailsAndDropsTheConnection)
{
    ASSERT_TRUE(terms->Store.SavetoCardFile("000006", "0*********", 0, "0"));
    EXPECT_FALSE(terms->JW_Send("J2", other, "2", "INS", "6", "", "JW764"));
    EXPECT_TRUE(logHas(folder, "JW.Ins: 6 F=0, P=1, C=1"));
    for (const TJwUnit &u : terms->Units()) {
        if (u.TagName == "J2") {
            EXPECT_FALSE(u.Connected);
        }
    }
}

TEST_P(Jw, TimersStopAtTheFirstMissingOne)
{
    ASSERT_TRUE(kind->exec("insert into timers (Tag_Name, StartTimer1, EndTimer1) values ('Day', :s, :e)",
                           {{"s", server() ? "0800" : "08:00"}, {"e", server() ? "1730" : "17:30"}}));
    ASSERT_TRUE(kind->exec("update rdrmain set Timer0='Day', Timer1='Day', Timer2='Day', Timer3='Day', Timer4='Day', Timer5='Gone' "
                           "where Tag_Name='J2'"));
    EXPECT_FALSE(terms->JW_Send("J2", other, "2", "TMR", "", "", "JW764"));
    EXPECT_EQ(sim(other)->Timers.keys(), (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(logHas(folder, "JW.Timer not found: Gone"));
}

TEST_P(Jw, GetTranSavesTheLogWithThisFamilysCodes)
{
    IniCfg.JWFP.EvenUnitAsExit = true;
    auto t = sim(other);
    t->Log << SimLogB{12, 0, 0, QDateTime(QDate(2026, 3, 7), QTime(14, 5, 30))}
           << SimLogB{13, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(14, 6))};
    EXPECT_TRUE(Finish(terms->GetTran(2, "J2", other)));
    EXPECT_EQ(saved, (QStringList{"2|J2|070314050000129", "2|J2|070314060000137"}));
}

// A read shows on the poll panel through the poll engine's own hook, and a server station
// counts each record stored there.
TEST_P(Jw, AReadReachesTheEnginesPanels)
{
    const QString role = StationRole;
    StationRole = "S";
    auto t = sim(other);
    t->Log << SimLogB{12, 0, 0, QDateTime(QDate(2026, 3, 7), QTime(14, 5))} << SimLogB{13, 1, 0, QDateTime(QDate(2026, 3, 7), QTime(14, 6))};
    EXPECT_TRUE(Finish(terms->GetTran(2, "J2", other)));
    EXPECT_EQ(poll.PollPanel, QStringList{"J2 - OK"});
    EXPECT_EQ(poll.Counted, NetEdition ? 2 : 0);
    StationRole = role;
}

// A terminal that drops and stays off for a while, then one that stops answering on a live
// connection: each poll in between fails, the unit is connected again once it answers, and
// what it logged meanwhile is stored once.
TEST_P(Jw, ATerminalThatDropsOrFallsSilentIsPolledAgainWhenBack)
{
    IniCfg.ZKFP.RetryWaitSec = 2;
    auto t = sim(other);
    t->Log << SimLogB{1, 0, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 1))};
    ASSERT_TRUE(Finish(terms->GetTran(2, "J2", other)));
    ASSERT_TRUE(simServer.SetDown(quint16(port(other)), true));
    t->Log << SimLogB{2, 0, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 2))};
    EXPECT_FALSE(Finish(terms->GetTran(2, "J2", other)));
    terms->Timer1Timer(); // the pause of one failure
    EXPECT_FALSE(Finish(terms->GetTran(2, "J2", other)));
    EXPECT_TRUE(logHas(folder, "IP.Failed to Connect to 127.0.0.1 Retry in 2 sec."));
    ASSERT_TRUE(simServer.SetDown(quint16(port(other)), false));
    terms->Timer1Timer();
    terms->Timer1Timer();
    EXPECT_TRUE(Finish(terms->GetTran(2, "J2", other)));
    EXPECT_EQ(saved, (QStringList{"2|J2|070309010000010", "2|J2|070309020000020"}));
    // The line gives up on a silent terminal after 300 ms instead of 20 s.
    TNetFpTermB *line = nullptr;
    for (const TJwUnit &u : terms->Units())
        if (u.TagName == "J2") line = dynamic_cast<TNetFpTermB *>(u.Control.get());
    ASSERT_NE(line, nullptr);
    line->Line.ReplyWaitMs = 300;
    t->Silent = true;
    t->Log << SimLogB{3, 0, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 3))};
    EXPECT_FALSE(Finish(terms->GetTran(2, "J2", other)));
    EXPECT_EQ(t->Log.size(), 1);
    t->Silent = false;
    // Held back for the pause of one failure, a second.
    EXPECT_FALSE(Finish(terms->GetTran(2, "J2", other)));
    terms->Timer1Timer();
    EXPECT_TRUE(Finish(terms->GetTran(2, "J2", other)));
    EXPECT_EQ(saved, (QStringList{"2|J2|070309010000010", "2|J2|070309020000020", "2|J2|070309030000030"}));
}

// A terminal that answers badly, poll after poll (every engine cycle, twenty a second, for
// thirty seconds): it is connected again only after a pause that doubles up to RetryWaitSec,
// and what is logged of it stays a handful of lines. Once it answers well it is read, and
// its next failure pauses one second again.
TEST_P(Jw, ATerminalAnsweringBadlyIsRetriedWithAGrowingPause)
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto t = sim(other);
        for (const TJwUnit &u : terms->Units())
            if (auto *line = dynamic_cast<TNetFpTermB *>(u.Control.get())) line->Line.ReplyWaitMs = 200;
        t->BadReply = c.badReply;
        t->Silent = c.silent;
        t->DropOnRequest = c.drop;
        const int connects = t->Connects;
        const qsizetype lines = folder.logLines().size();
        for (int second = 0; second < 30; ++second) {
            for (int poll = 0; poll < 20; ++poll) EXPECT_FALSE(Finish(terms->GetTran(2, "J2", other)));
            terms->Timer1Timer();
        }
        // Pauses of 1, 2, 4, 8 and 16 seconds: five connections, not six hundred.
        EXPECT_LE(t->Connects - connects, 6);
        EXPECT_LE(folder.logLines().size() - lines, 60) << folder.logLines().mid(lines).join('\n').toStdString();
        t->BadReply.clear();
        t->Silent = t->DropOnRequest = false;
        t->Log << SimLogB{7, 0, 0, QDateTime(QDate(2026, 3, 7), QTime(9, 7))};
        saved.clear();
        for (int second = 0; second < 60 && saved.isEmpty(); ++second) {
            Finish(terms->GetTran(2, "J2", other));
            terms->Timer1Timer();
        }
        EXPECT_EQ(saved, QStringList{"2|J2|070309070000070"});
        for (const TJwUnit &u : terms->Units())
            if (u.TagName == "J2") EXPECT_EQ(u.Failures, 0);
    }
}

// Each record goes to the journal the moment it is handed over, before the log line or the
// next request, and the terminal forgets it only once that next request says it was taken.
TEST_P(Jw, EachRecordIsHandedOnBeforeTheNextIsAskedFor)
{
    auto t = sim(other);
    for (int i = 1; i <= 3; ++i) t->Log << SimLogB{i, 0, 0, QDateTime(QDate(2026, 3, 7), QTime(9, i))};
    QList<int> left;
    poll.OnStore = [&](const QString &entry, const QString &) {
        const QString record = entry.section('|', 2);
        saved << record;
        left << int(t->Log.size());
        EXPECT_FALSE(logHas(folder, "Dat=" + record));
        // Journalled before it reached the store.
        bool journalled = false;
        for (const TJournalRecord &j : poll.Journal.Records()) journalled = journalled || QString::fromLatin1(j.record) == record;
        EXPECT_TRUE(journalled) << record.toStdString();
        return true;
    };
    EXPECT_TRUE(Finish(terms->GetTran(2, "J2", other)));
    EXPECT_EQ(saved.size(), 3);
    EXPECT_EQ(left, (QList<int>{3, 2, 1})); // each record still on the terminal as it was handed on
    EXPECT_TRUE(t->Log.isEmpty());
}

// A record neither journalled nor stored (the journal's folder is a file, and the store
// refuses the second) is not taken: the terminal keeps it and the records after it, and
// hands them over again at the next poll, each stored once.
TEST_P(Jw, ARecordNeitherJournalledNorStoredStaysOnTheTerminal)
{
    auto t = sim(other);
    for (int i = 1; i <= 3; ++i) t->Log << SimLogB{i, 0, 0, QDateTime(QDate(2026, 3, 7), QTime(9, i))};
    bool refuse = true;
    folder.write("nodir", "a file");
    poll.Journal = TTransJournal(folder.file("nodir/TRANS.JNL"));
    poll.OnStore = [&](const QString &entry, const QString &key) {
        if (refuse && saved.size() == 1) return false;
        poll.Keep(entry.section('|', 2) + "#" + key, "J2", key);
        return true;
    };
    EXPECT_FALSE(Finish(terms->GetTran(2, "J2", other)));
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(t->Log.size(), 2); // the first was taken; the refused one and the last stay
    refuse = false;
    poll.Journal = TTransJournal();
    EXPECT_TRUE(Finish(terms->GetTran(2, "J2", other)));
    EXPECT_TRUE(t->Log.isEmpty());
    QStringList records;
    for (const QString &s : saved) records << s.section('#', 0, 0);
    EXPECT_EQ(records, (QStringList{"070309010000010", "070309020000020", "070309030000030"}));
}

// The station stops after a record was handed over and before it asked for the next (here
// the store throws): the terminal hands that record over again, under the same number, to
// the next driver as after a restart. It is stored once, with the key noted for it, whether
// its row reached the store or not; the same user's next record of the same minute, the
// same text under another number, is stored too.
TEST_P(Jw, ARecordHandedOverAgainAfterAStopIsStoredOnce)
{
    struct Case {
        bool rowStored;
        int knownLines;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.rowStored);
        saved.clear();
        poll.StoredKeys.clear();
        QFile::remove(terms->ReadMarkFile("127.0.0.1", port(other)));
        int next = 0;
        bool stop = true;
        poll.NewRecordKey = [&] { return QString::number(++next); };
        poll.OnStore = [&](const QString &entry, const QString &key) {
            if (!stop || c.rowStored) poll.Keep(entry + "|" + key, "J2", key);
            if (std::exchange(stop, false)) throw std::runtime_error("stopped");
            return true;
        };
        auto t = sim(other);
        t->Log << SimLogB{12, 0, 0, QDateTime(QDate(2026, 3, 7), QTime(14, 5, 10))}
               << SimLogB{12, 0, 0, QDateTime(QDate(2026, 3, 7), QTime(14, 5, 40))};
        const auto known = [&] {
            int n = 0;
            for (const QString &l : folder.logLines()) n += l.contains("JW.Data known, stored before: 070314050000120");
            return n;
        };
        const int knownBefore = known();
        EXPECT_FALSE(Finish(terms->GetTran(2, "J2", other)));
        EXPECT_EQ(t->Log.size(), 2);
        terms = std::make_unique<TJwTerminals>(db, folder.path() + "templates/");
        terms->Poll = &poll;
        terms->FormCreate();
        ASSERT_TRUE(Finish(terms->GetTran(2, "J2", other)));
        EXPECT_EQ(saved, (QStringList{"2|J2|070314050000120|1", "2|J2|070314050000120|2"}));
        EXPECT_EQ(known() - knownBefore, c.knownLines);
        EXPECT_TRUE(t->Log.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Jw, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
} // namespace
