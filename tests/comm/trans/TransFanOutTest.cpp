// What a saved transaction is handed to, in order, the live table of the last 50, the
// status line and printer, and the condition rules that queue follow-up actions.
#include "StationDbTest.h"

#include "comm/trans/IORunList.h"
#include "comm/trans/LiveTable.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransDbLookups.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransPrinter.h"
#include "comm/trans/TransSaver.h"
#include "comm/wire/DeviceScanList.h"

#include "core/DbTransaction.h"

#include <QFile>
#include <atomic>
#include <memory>
#include <sqlite3.h>

namespace {

// Reader masks: stored and photo for all codes, status bar for "0" only, alarm for "1" only.
TransMasks masks()
{
    const QString ones(30, QLatin1Char('1'));
    QString sbar(30, QLatin1Char('0')), alarm(30, QLatin1Char('0'));
    sbar[0] = QLatin1Char('1');
    alarm[1] = QLatin1Char('1');
    return TransMasks{sbar, ones, ones, alarm};
}

class FanOutTest : public StationDbTest {
protected:
    void SetUp() override
    {
        StationDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The reader of the records, whose row the look-ups read.
        const TransMasks m = masks();
        ASSERT_TRUE(db.RunSQL(db.Query3,
                              QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Location, Sbar_Trans, Photo_Trans, "
                                             "Log_Trans, Alarm_Trans) values ('DOOR1', '3', 'OV4500', 'Lobby', :s, :p, :l, :a)"),
                              {{QStringLiteral("s"), m.sbar_trans}, {QStringLiteral("p"), m.photo_trans}, {QStringLiteral("l"), m.Log_Trans},
                               {QStringLiteral("a"), m.Alarm_Trans}},
                              false))
            << log().toStdString();
        ASSERT_TRUE(scanList.AddDevice(QStringLiteral("DOOR1"), QStringLiteral("OV4500"), QString(), 3, 0, m.sbar_trans, m.photo_trans,
                                       m.Log_Trans, m.Alarm_Trans));
        SetTransLookupStores(&db, &scanList);
        TransFanOutHooks &h = fan.Hooks;
        h.insertWebTran = [this](const QString &d, const QString &date, const QString &, const QString &, const QString &, const QString &,
                                 const QString &, bool alarm) { calls << QStringLiteral("web ") + d + QLatin1Char(' ') + date + (alarm ? " alarm" : ""); };
        h.updateCarParkCount = [this](int unit, const QString &d, QChar c) { calls << QStringLiteral("carpark %1 %2 %3").arg(unit).arg(d).arg(c); };
        h.showNewTranPanel = [this](const QString &text, QChar c, const QString &) { calls << QStringLiteral("panel ") + c + QLatin1Char(' ') + text; };
        fan.Online = &online;
        online.Changed = [this] {
            calls << QStringLiteral("online ") + online.Cell(online.LineCount, 0).trimmed() + QLatin1Char(' ') + online.Cell(online.LineCount, 1);
        };
        h.setAlarmMark = [this](const QString &d, QChar m) { calls << QStringLiteral("mark ") + d + QLatin1Char(' ') + m; };
        h.pointInAlarm = [this](const QString &tag, const QString &type) { calls << QStringLiteral("point ") + tag + QLatin1Char(' ') + type + QLatin1Char(' ') + PointStateText; };
        h.onAlarmBuzzer = [this] { calls << QStringLiteral("buzzer"); };
        h.showLastMsg = [this](const QString &caption, quint32 colour) { calls << QStringLiteral("lastmsg %1 ").arg(colour, 6, 16, QLatin1Char('0')) + caption; };
        fan.Printer().printPage = [this](const QStringList &lines) { pages << lines; };
    }
    void TearDown() override { SetTransLookupStores(nullptr, nullptr); }

    TSavedTrans trans(QChar code, const char *card = "000123", const char *name = "Ann Lee")
    {
        TSavedTrans t;
        t.unit = 3;
        t.record = QStringLiteral("3101") + QStringLiteral("0805") + QLatin1String(card) + code;
        t.device = t.reportingDevice = QStringLiteral("DOOR1");
        t.dateText = QStringLiteral("31/01");
        t.timeText = QStringLiteral("08:05");
        t.transDate = QDate(2024, 1, 31);
        t.transTime = QTime(8, 5);
        t.card = t.shownCard = QLatin1String(card);
        t.name = t.shownName = QLatin1String(name);
        t.staff = QStringLiteral("S1");
        t.user1 = QStringLiteral("Sales");
        t.location = QStringLiteral("Lobby");
        t.code = code;
        t.transText = DecodeTrans(QString(code));
        const TransFilters f = GetTransFilters(t.device);
        t.sbarFilter = f.sbarFilter;
        t.photoFilter = f.photoFilter;
        t.eventFlag = true;
        return t;
    }

    // A saver on the fixture's database whose records reach this fan-out.
    TTransSaver &saverToFan()
    {
        saver_ = std::make_unique<TTransSaver>(db, &io_);
        saver_->DayTables().MakeTranFile();
        saver_->Receivers = &fan;
        return *saver_;
    }

    TTransFanOut fan{db};
    TIORunList io_;
    std::unique_ptr<TTransSaver> saver_;
    TOnlineLines online;
    QStringList calls;
    QList<QStringList> pages;
    TDeviceScanList scanList;
};

TEST_P(FanOutTest, ReceiversInTheirOrder)
{
    IniCfg.WebServer.WebEnabled = true;
    IniCfg.Options.CarParkCounters = QStringLiteral("DOOR1");
    IniCfg.Options.NewInterface = true;
    IniCfg.Options.NewOnlineGrid = true;
    IniCfg.CommSetting.BuzzerOnAlarm = true;
    YmdDates = true;
    fan.Run(trans(QLatin1Char('1')));
    const QString line = TTransFanOut::LineText(trans(QLatin1Char('1')));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("web DOOR1 2024/01/31 alarm"), QStringLiteral("carpark 3 DOOR1 1"),
                                  QStringLiteral("panel 1 ") + line, QStringLiteral("online DOOR1 2024/01/31"), QStringLiteral("mark DOOR1 A"),
                                  QStringLiteral("point DOOR1 Reader ALARM"), QStringLiteral("buzzer")}));
    EXPECT_TRUE(line.startsWith(QStringLiteral("DOOR1        01/31 08:05 Lobby        000123 Ann Lee")));
}

TEST_P(FanOutTest, StatusLineAndPrinterCarryTheTransactionsOwnText)
{
    IniCfg.CommSetting.OnLinePrinting = true;
    fan.Run(trans(QLatin1Char('0')));
    const QString shown = QStringLiteral("31/01/2024 08:05 DOOR1        000123 Ann Lee              ") + DecodeTrans(QStringLiteral("0"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("lastmsg 000080 ") + shown});
    EXPECT_EQ(fan.LastMsgCaption, shown);
    // Code "7" is not on the status bar: the caption stays, the printer prints code 7's line.
    calls.clear();
    fan.Run(trans(QLatin1Char('7'), "000777", "Pat O'Brien"));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(fan.LastMsgCaption, shown);
    EXPECT_EQ(fan.Printer().PrintLineCount, 2);
    EXPECT_EQ(fan.Printer().PrintBuffer.at(0), shown);
    EXPECT_TRUE(fan.Printer().PrintBuffer.at(1).contains(QStringLiteral("000777 Pat O'Brien")));
    // Operator events are shown but never printed.
    TSavedTrans op = trans(QLatin1Char('a'), "      ", "OVRA");
    op.sbarFilter = QStringLiteral("abcd");
    fan.Run(op);
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(fan.Printer().PrintLineCount, 2);
}

TEST_P(FanOutTest, LiveTableNeverHoldsMoreThanFifty)
{
    TOnlineTable &table = fan.OnlineTable();
    for (int i = 1; i <= 55; ++i) {
        TestClock::Advance(1000);
        TSavedTrans t = trans(QLatin1Char('0'), qPrintable(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))));
        ASSERT_TRUE(table.Append(t, 1)) << log().toStdString();
        ASSERT_LE(table.RowCount(), TOnlineTable::MaxRows);
    }
    EXPECT_EQ(table.RowCount(), 50);
    const QString cardCol = server() ? QStringLiteral("card_no") : QStringLiteral("\"Card No\"");
    const QString seqCol = server() ? QStringLiteral("seq") : QStringLiteral("\"Seq\"");
    const QStringList cards = rows(QStringLiteral("select ") + cardCol + QStringLiteral(" from ONLINE order by ") + seqCol);
    EXPECT_EQ(cards.first(), QStringLiteral("000006")); // the five oldest made room
    EXPECT_EQ(cards.last(), QStringLiteral("000055"));
    // Two rows within the same millisecond still get keys of their own.
    ASSERT_TRUE(table.Append(trans(QLatin1Char('0')), 1));
    ASSERT_TRUE(table.Append(trans(QLatin1Char('9')), 1));
    EXPECT_EQ(rows(QStringLiteral("select distinct ") + seqCol + QStringLiteral(" from ONLINE")).size(), 50);
    // Rows another program added beyond the fifty, one without its key, go with the next row.
    for (const char *seq : {"'2000-01-01 00:00:00.000'", "'2099-01-01 00:00:00.000'", "null"})
        run(QStringLiteral("insert into ONLINE (") + seqCol + QLatin1Char(',') + cardCol + QStringLiteral(") values (") + QLatin1String(seq)
            + QStringLiteral(", 'extra')"));
    ASSERT_EQ(table.RowCount(), 53);
    TestClock::Advance(1000);
    ASSERT_TRUE(table.Append(trans(QLatin1Char('0'), "000056"), 1)) << log().toStdString();
    EXPECT_EQ(table.RowCount(), 50);
    const QStringList kept = rows(QStringLiteral("select ") + cardCol + QStringLiteral(" from ONLINE order by ") + seqCol);
    EXPECT_EQ(kept.count(QStringLiteral("extra")), 1); // the newest key of the three stays
    EXPECT_TRUE(kept.contains(QStringLiteral("000056")));
    EXPECT_TRUE(rows(QStringLiteral("select 1 from ONLINE where ") + seqCol + QStringLiteral(" is null")).isEmpty());
}

// A row's key is moved on while another row has it: ten times at most with OnlineCheck 1
// (then the row goes in with the key it has), as long as it takes otherwise.
TEST_P(FanOutTest, LiveTableLooksForAFreeKeyAsOftenAsOnlineCheckSays)
{
    const QString cardCol = server() ? QStringLiteral("card_no") : QStringLiteral("\"Card No\"");
    const QString seqCol = server() ? QStringLiteral("seq") : QStringLiteral("\"Seq\"");
    for (const auto &[check, sharing] : {std::pair{1, 2}, std::pair{0, 1}}) {
        SCOPED_TRACE(check);
        run(QStringLiteral("delete from ONLINE"));
        IniCfg.Options.OnlineCheck = check;
        // The clock stands still: now and the ten milliseconds after it are taken.
        for (int ms = 0; ms <= 10; ++ms)
            run(QStringLiteral("insert into ONLINE (") + seqCol + QLatin1Char(',') + cardCol + QStringLiteral(") values ('")
                + Now().addMSecs(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("', 'taken')"));
        ASSERT_TRUE(fan.OnlineTable().Append(trans(QLatin1Char('0'), "000777"), 1)) << log().toStdString();
        EXPECT_EQ(rows(QStringLiteral("select count(*) from ONLINE where ") + seqCol + QStringLiteral("=(select ") + seqCol
                       + QStringLiteral(" from ONLINE where ") + cardCol + QStringLiteral("='000777')")),
                  QStringList{QString::number(sharing)});
    }
}

TEST_P(FanOutTest, WebSnapshotIsShownAndKept)
{
    IniCfg.WebServer.WebEnabled = true;
    IniCfg.WebServer.SnapShotTrans = QStringLiteral("01");
    fan.Hooks.webSnapShot = [this] { folder.write(QStringLiteral("1.jpg"), "frame"); };
    QStringList shown;
    fan.Hooks.showSnapShot = [&](const QString &, const QString &a, const QString &b) { shown << a << b; };
    fan.Run(trans(QLatin1Char('0')));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("[ DOOR1 ]"), QStringLiteral("31/01  08:05  000123  ") + DecodeTrans(QStringLiteral("0"))}));
    EXPECT_EQ(folder.read(QStringLiteral("SnapShots/[DOOR1]_240131080500_000123_0.jpg")), QByteArray("frame"));
    // Without a camera frame there is nothing to show.
    shown.clear();
    fan.Hooks.webSnapShot = nullptr;
    fan.Run(trans(QLatin1Char('1')));
    EXPECT_TRUE(shown.isEmpty());
}

TEST_P(FanOutTest, AttendanceLinkFiltersByUnitAndReprocessesTheDays)
{
    IniCfg.AccessReport.TimeClock = true;
    IniCfg.Options.ZWTMS = true;
    IniCfg.Options.TMSControllers = QStringLiteral("0010");
    IniCfg.Options.PZPCutOffTime = QStringLiteral("0600");
    IniCfg.RawFormat.Enable = true;
    IniCfg.RawFormat.Controllers = QStringLiteral("01");
    QStringList days;
    fan.Hooks.reprocessThis = [&](const QString &staff, const QString &day) { days << staff + QLatin1Char(' ') + day; };
    TSavedTrans t = trans(QLatin1Char('0'));
    t.record = QStringLiteral("310105300001230");
    fan.Run(t);
    // 05:30 is before the cutoff: the day before is re-processed too.
    EXPECT_EQ(days, (QStringList{QStringLiteral("S1 20240131"), QStringLiteral("S1 20240130")}));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("m20240131.txt"))));
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("RAW Filtered: [3] 310105300001230")).size(), 1);
    days.clear();
    t.unit = 2;
    fan.Run(t);
    EXPECT_TRUE(days.isEmpty());
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("TMS Filtered: [2] 310105300001230")).size(), 1);
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("m20240131.txt"))));
}

TEST_P(FanOutTest, LiveTableThatCannotBeWrittenIsMadeAfresh)
{
    ASSERT_TRUE(fan.OnlineTable().Append(trans(QLatin1Char('0')), 1));
    run(QStringLiteral("drop table ONLINE"));
    EXPECT_FALSE(fan.OnlineTable().Append(trans(QLatin1Char('0')), 1));
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("Exception 15: trtime, stamp,card=240131080500 ")).size(), 1) << log().toStdString();
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("Online Table - Recovered")).size(), 1);
    EXPECT_EQ(fan.OnlineTable().RowCount(), 0);
    EXPECT_TRUE(fan.OnlineTable().Append(trans(QLatin1Char('9')), 1));
    EXPECT_EQ(fan.OnlineTable().RowCount(), 1);
}

TEST_P(FanOutTest, ConditionRulesQueueTheirEntries)
{
    IniCfg.Options.CondIOEnabled = true;
    run(QStringLiteral("insert into cond_pck (cd_device, cd_code, Trans) values ('DOOR1', 'C01', '01'), ('DOOR1', 'C02', '9'), ('DOOR1', 'C03', '0')"));
    run(QStringLiteral("insert into cond_trn (cd_device, cd_code, cd_tcode, cd_delay) values ('DOOR1', 'C01', '0', 10)"));
    TSavedTrans t = trans(QLatin1Char('0'));
    t.seqKey = QStringLiteral("24013108050012");
    fan.ConditionRules(t);
    EXPECT_EQ(ActionQueue, (QStringList{QStringLiteral(" 10C01"), QStringLiteral("  0C03")}));
    // With alerts the entry carries the sequence key (zeros on local tables) and this
    // transaction's status line.
    ActionQueue.clear();
    IniCfg.Options.CondEmail = true;
    fan.ConditionRules(t);
    const QString key = server() ? t.seqKey : QStringLiteral("00000000000000");
    ASSERT_EQ(ActionQueue.size(), 2);
    EXPECT_EQ(ActionQueue.at(0), QStringLiteral(" 10C01") + key + TTransFanOut::StatusLine(t));
    // Cards listed for a rule: a card not in the list gives no reaction (server rules).
    ActionQueue.clear();
    IniCfg.Options.CondEmail = false;
    IniCfg.Options.CondCards = true;
    run(QStringLiteral("insert into cond_crd (cd_code, CardList) values ('C01', '000555,000556')"));
    fan.ConditionRules(t);
    EXPECT_EQ(ActionQueue, server() ? QStringList{QStringLiteral("  0C03")} : (QStringList{QStringLiteral(" 10C01"), QStringLiteral("  0C03")}));
    // Rules are off without CondIOEnabled, and a device without rules queues nothing.
    ActionQueue.clear();
    IniCfg.Options.CondIOEnabled = false;
    fan.ConditionRules(t);
    IniCfg.Options.CondIOEnabled = true;
    t.device = QStringLiteral("DOOR2");
    fan.ConditionRules(t);
    EXPECT_TRUE(ActionQueue.isEmpty());
}

// The cases that concern the sensor points a rule keeps on the SQL server only.
class FanOutServerTest : public FanOutTest {};

TEST_P(FanOutServerTest, ExtendedIORulesNameTheirSensorPoint)
{
    IniCfg.Options.CondIOEnabled = true;
    IniCfg.Options.ExtendedIO = true;
    run(QStringLiteral("insert into cond_pck (cd_device, cd_code, Trans) values ('DOOR1', 'S01', 'A')"));
    run(QStringLiteral("insert into cond_ios (cd_device, SensorPnt) values ('DOOR1', '3')"));
    fan.ConditionRules(trans(QLatin1Char('A'), "000004"));
    EXPECT_TRUE(ActionQueue.isEmpty());
    fan.ConditionRules(trans(QLatin1Char('A'), "000003"));
    EXPECT_EQ(ActionQueue, QStringList{QStringLiteral("  0S01")});
}

// The whole road: a poll record saved by the saver reaches the live table, the raw export
// and the action queue.
TEST_P(FanOutTest, SavedRecordReachesItsReceivers)
{
    run(QStringLiteral("insert into cards (staff_number, card_number, name) values ('S1', '000123', 'Ann Lee')"));
    run(QStringLiteral("insert into cond_pck (cd_device, cd_code, Trans) values ('DOOR1', 'C01', '0')"));
    IniCfg.Options.CondIOEnabled = true;
    IniCfg.RawFormat.Enable = true;
    TTransSaver &saver = saverToFan();
    EXPECT_EQ(saver.SaveTrans(3, QStringLiteral("DOOR1"), QStringLiteral("310108050001230"), false, 0), SaveOutcome::Stored) << log().toStdString();
    EXPECT_EQ(fan.OnlineTable().RowCount(), 1);
    EXPECT_EQ(QString::fromUtf8(folder.read(QStringLiteral("m20240131.txt"))), QStringLiteral("DOOR1,31012024,0805,S1,<\r\n"));
    EXPECT_EQ(ActionQueue, QStringList{QStringLiteral("  0C01")});
}

// A stored record reads its reader's row once for its store and its fan-out together (each
// read is a statement, on the server a round trip), and the next record reads it afresh, so
// an edited reader counts from the next record on.
TEST_P(FanOutTest, ARecordReadsItsReadersRowOnceAndTheNextReadsItAfresh)
{
    run(QStringLiteral("insert into cards (staff_number, card_number, name) values ('S1', '000123', 'Ann Lee')"));
    IniCfg.WebServer.WebEnabled = true;
    // The reader's row is edited while the record is fanned out (the web's copy comes before
    // the live display and the alarm): the record goes on with the masks it was stored with.
    int edits = 0;
    fan.Hooks.insertWebTran = [&](const QString &d, const QString &, const QString &, const QString &, const QString &, const QString &,
                                  const QString &, bool alarm) {
        calls << QStringLiteral("web ") + d + (alarm ? " alarm" : "");
        if (edits++ > 0) return;
        TQuery q(db.Database1.DatabaseName);
        EXPECT_TRUE(db.RunSQL(q, QStringLiteral("update rdrmain set Log_Trans=:z, Alarm_Trans=:z where Tag_Name='DOOR1'"),
                              {{QStringLiteral("z"), QString(30, QLatin1Char('0'))}}, false))
            << log().toStdString();
    };
    TTransSaver &saver = saverToFan();

    // Stored (the mask says so) and an alarm (the same read says so to the fan-out).
    EXPECT_EQ(saver.SaveTrans(3, QStringLiteral("DOOR1"), QStringLiteral("310108050001231"), false, 0), SaveOutcome::Stored) << log().toStdString();
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(calls.contains(QStringLiteral("web DOOR1 alarm"))) << calls.join('\n').toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("mark DOOR1 A"))) << calls.join('\n').toStdString();
    EXPECT_EQ(fan.OnlineTable().RowCount(), 1);

    // The next record reads the edited row: not stored.
    EXPECT_EQ(saver.SaveTrans(3, QStringLiteral("DOOR1"), QStringLiteral("310108060001231"), false, 0), SaveOutcome::NotStored);
    EXPECT_EQ(fan.OnlineTable().RowCount(), 1);
}

// The local engine's files opened from now on, counted at each sync the engine asks of them
// (the file system's wait for the disk); otherwise the machine's own files, unchanged.
namespace syncs {
std::atomic<int> asked{0};
sqlite3_vfs *machine = nullptr;
sqlite3_vfs counting;
struct File {
    sqlite3_file base;
    sqlite3_file *real;
};
sqlite3_file *realOf(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }
const sqlite3_io_methods methods = {
    3,
    [](sqlite3_file *f) { return realOf(f)->pMethods->xClose(realOf(f)); },
    [](sqlite3_file *f, void *b, int n, sqlite3_int64 at) { return realOf(f)->pMethods->xRead(realOf(f), b, n, at); },
    [](sqlite3_file *f, const void *b, int n, sqlite3_int64 at) { return realOf(f)->pMethods->xWrite(realOf(f), b, n, at); },
    [](sqlite3_file *f, sqlite3_int64 n) { return realOf(f)->pMethods->xTruncate(realOf(f), n); },
    [](sqlite3_file *f, int flags) {
        ++asked;
        return realOf(f)->pMethods->xSync(realOf(f), flags);
    },
    [](sqlite3_file *f, sqlite3_int64 *n) { return realOf(f)->pMethods->xFileSize(realOf(f), n); },
    [](sqlite3_file *f, int lock) { return realOf(f)->pMethods->xLock(realOf(f), lock); },
    [](sqlite3_file *f, int lock) { return realOf(f)->pMethods->xUnlock(realOf(f), lock); },
    [](sqlite3_file *f, int *out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); },
    [](sqlite3_file *f, int op, void *arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); },
    [](sqlite3_file *f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); },
    [](sqlite3_file *f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); },
    [](sqlite3_file *f, int region, int size, int extend, void volatile **p) { return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, p); },
    [](sqlite3_file *f, int offset, int n, int flags) { return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags); },
    [](sqlite3_file *f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); },
    [](sqlite3_file *f, int drop) { return realOf(f)->pMethods->xShmUnmap(realOf(f), drop); },
    [](sqlite3_file *f, sqlite3_int64 at, int n, void **p) { return realOf(f)->pMethods->xFetch(realOf(f), at, n, p); },
    [](sqlite3_file *f, sqlite3_int64 at, void *p) { return realOf(f)->pMethods->xUnfetch(realOf(f), at, p); },
};
void countFromNowOn()
{
    if (machine) return;
    machine = sqlite3_vfs_find(nullptr);
    ASSERT_NE(machine, nullptr);
    ASSERT_GE(machine->iVersion, 1);
    counting = *machine;
    counting.zName = "station-test-sync-count";
    counting.szOsFile = int(sizeof(File)) + machine->szOsFile;
    counting.xOpen = [](sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *out) {
        File *file = reinterpret_cast<File *>(f);
        file->base.pMethods = nullptr;
        file->real = reinterpret_cast<sqlite3_file *>(file + 1);
        const int rc = machine->xOpen(machine, name, file->real, flags, out);
        if (file->real->pMethods) file->base.pMethods = &methods;
        return rc;
    };
    ASSERT_EQ(sqlite3_vfs_register(&counting, 1), SQLITE_OK);
}
} // namespace syncs

class LiveTableSyncTest : public FanOutTest {
protected:
    void SetUp() override
    {
        syncs::countFromNowOn();
        if (HasFatalFailure()) return;
        FanOutTest::SetUp();
    }
    // The syncs a change of the station's tables asks for when it is committed.
    int syncsOfAStoredRow()
    {
        const int before = syncs::asked;
        TDbTransaction tx(db);
        run(QStringLiteral("insert into trcode (\"trans code\", description) values ('Z', 'test')"));
        run(QStringLiteral("delete from trcode where \"trans code\"='Z'"));
        tx.Commit();
        return syncs::asked - before;
    }
};

// The live table is a window on the last rows stored: its commit does not wait for the disk,
// and every commit after it (a stored record's row) still does, whether the live table took
// its row, failed and was made afresh, or was written inside a larger transaction.
TEST_P(LiveTableSyncTest, OnlyTheLiveTablesCommitGoesWithoutWaitingForTheDisk)
{
    TOnlineTable &table = fan.OnlineTable();
    ASSERT_GE(syncsOfAStoredRow(), 1) << "the counting files see no syncs";
    for (int i = 0; i < 3; ++i) {
        const int before = syncs::asked;
        ASSERT_TRUE(table.Append(trans(QLatin1Char('0')), 1)) << log().toStdString();
        EXPECT_EQ(syncs::asked - before, 0);
        EXPECT_GE(syncsOfAStoredRow(), 1);
    }
    run(QStringLiteral("drop table ONLINE"));
    EXPECT_FALSE(table.Append(trans(QLatin1Char('0')), 1));
    EXPECT_GE(syncsOfAStoredRow(), 1);
    {
        const int before = syncs::asked;
        TDbTransaction outer(db);
        ASSERT_TRUE(table.Append(trans(QLatin1Char('9')), 1)) << log().toStdString();
        outer.Commit();
        EXPECT_GE(syncs::asked - before, 1);
    }
    EXPECT_EQ(db.Database1.CommitSyncLevel(), 2);
    EXPECT_EQ(table.RowCount(), 1); // made afresh, then the one row
    // A connection set to wait less keeps its own setting.
    ASSERT_TRUE(db.Database1.SetCommitSyncLevel(1));
    ASSERT_TRUE(table.Append(trans(QLatin1Char('0')), 1));
    EXPECT_EQ(db.Database1.CommitSyncLevel(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LiveTableSyncTest, ::testing::Values(DbKind::Local),
                         [](const auto &) { return std::string("Local"); });
INSTANTIATE_TEST_SUITE_P(Kinds, FanOutTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const auto &info) { return info.param == DbKind::Local ? std::string("Local") : std::string("Server"); });
INSTANTIATE_TEST_SUITE_P(Kinds, FanOutServerTest, ::testing::Values(DbKind::Server),
                         [](const auto &info) { return info.param == DbKind::Local ? std::string("Local") : std::string("Server"); });

} // namespace
