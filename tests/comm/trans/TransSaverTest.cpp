#include "ScratchServerDb.h"
#include "TestSupport.h"

#include "comm/trans/IORunList.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransRecord.h"
#include "comm/trans/TransSaver.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The globals a saver test changes, restored afterwards.
struct SaverGlobalsGuard {
    bool std_ = StdEdition, net_ = NetEdition, linkDown_ = SqlLinkDown, scanning_ = ScanningOn, firstLast_ = FirstLastNames,
         second_ = SecondCardOn, tenDigit_ = TenDigitCard;
    QString type_ = DBType, folder_ = DBFolder, alias_ = DBAliasName, role_ = StationRole;
    int inactive_ = CardInactiveDays;
    TIniSettings ini_ = IniCfg;
    QStringList pins_ = PinEntryList;
    ~SaverGlobalsGuard()
    {
        StdEdition = std_; NetEdition = net_; SqlLinkDown = linkDown_; ScanningOn = scanning_; FirstLastNames = firstLast_;
        SecondCardOn = second_; TenDigitCard = tenDigit_; DBType = type_; DBFolder = folder_; DBAliasName = alias_;
        StationRole = role_; CardInactiveDays = inactive_; IniCfg = ini_; PinEntryList = pins_;
        SetTransLookupStores(nullptr, nullptr);
        TestClock::Release();
    }
};

TransMasks allCodes()
{
    const QString ones(30, QLatin1Char('1'));
    return TransMasks{ones, ones, ones, ones};
}

// What the saver hands on, noted: each record fanned out and each device whose condition
// rules ran.
class SaverNotedReceivers final : public ITransReceivers {
public:
    void Run(const TSavedTrans &t) override
    {
        Records << t.record;
        Saved << t;
    }
    void ConditionRules(const TSavedTrans &t) override { Devices << t.device; }
    QStringList Records, Devices;
    QList<TSavedTrans> Saved;
};

// A station database of either kind with one reader, a few card holders and one input and
// one output on the reader.
class SaverTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        TestClock::Set(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb_ = std::make_unique<ScratchServerDb>(folder);
            NetEdition = true;
            StdEdition = false;
            StationRole = QStringLiteral("S");
            DBType = QStringLiteral("S");
            DBAliasName = QStringLiteral("ZarvPro");
            ASSERT_TRUE(db.SQLDB_Connect(false));
            ASSERT_TRUE(db.Database1.Connected());
        } else {
            NetEdition = false;
            StdEdition = true;
            DBType = QStringLiteral("P");
            DBFolder.clear();
            db.ConnectLocal();
        }
        ASSERT_TRUE(CreateStationSchema(db)) << log().toStdString();
        saver.DayTables().MakeTranFile();
        // The look-ups read the readers' rows: DOOR1 stores and alarms every code.
        SetTransLookupStores(&db, nullptr);
        addReader(QStringLiteral("DOOR1"), QStringLiteral("'1', 'OV4500', 'Lobby', 'Inside', 'Outside'"));
        run("insert into cards (staff_number, card_number, name, access_level, user1, user2, user3, user4, spare1) "
            "values ('S1', '000123', 'Ann Lee', 'Staff', 'Sales', 'Floor 2', 'U3', 'U4', 'ann.jpg')");
        run("insert into cards (staff_number, card_number, name) values ('S2', '000777', 'Pat O''Brien')");
        run("insert into cardext (staff_number, cp_card) values ('S1', '000555')");
        run("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, On_Text, Off_Text, Location) "
            "values ('IN1', 'DOOR1', '3', 'Door forced', 'Secured', 'Hall')");
        IOInputRec in;
        in.Name = QStringLiteral("IN1");
        in.Device = QStringLiteral("DOOR1");
        in.PointNo = 3;
        in.AlarmMode = true;
        io.AddInput(in);
        saver.Receivers = &receivers;
    }
    bool server() const { return GetParam() == DbKind::Server; }
    void run(const char *sql) { run(QLatin1String(sql)); }
    void run(const QString &sql) { ASSERT_TRUE(db.RunSQL(db.Query3, sql, false)) << log().toStdString(); }
    // A reader's row, its Logical_Point, Controller_Type, Location, InArea and OutArea given as
    // SQL values, that stores and alarms every code.
    void addReader(const QString &tag, const QString &columns)
    {
        const TransMasks m = allCodes();
        ASSERT_TRUE(db.RunSQL(db.Query3,
                              QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Location, InArea, OutArea, "
                                             "Sbar_Trans, Photo_Trans, Log_Trans, Alarm_Trans) values (:t, ") +
                                  columns + QStringLiteral(", :s, :p, :l, :a)"),
                              {{QStringLiteral("t"), tag}, {QStringLiteral("s"), m.sbar_trans}, {QStringLiteral("p"), m.photo_trans},
                               {QStringLiteral("l"), m.Log_Trans}, {QStringLiteral("a"), m.Alarm_Trans}},
                              false))
            << log().toStdString();
    }
    // The readers' table cannot be read (it is away), or can again.
    void readersAway(bool away)
    {
        run(away ? "alter table rdrmain rename to rdrmain_away" : "alter table rdrmain_away rename to rdrmain");
    }
    QString log() const { return folder.logLines().join(QLatin1Char('\n')); }

    // The stored rows of a day in a common form: device|yyyymmdd|hhmm|card|name|code.
    QStringList rows(const QDate &day)
    {
        QStringList out;
        TQuery q(db.Database1.DatabaseName);
        if (server()) {
            q.SetSQL(QStringLiteral("select * from trans where date=:d order by seqno"));
            q.SetParam(QStringLiteral("d"), day.toString(QStringLiteral("yyyyMMdd")));
        } else {
            const QString table = TTransDayTables::TableFor(day, Date());
            if (!saver.DayTables().TableExists(table)) return out;
            q.SetSQL(QStringLiteral("select * from \"") + table + QStringLiteral("\" order by \"SeqNo\""));
        }
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const auto f = [&](const char *s, const char *p) { return q.FieldByName(QLatin1String(server() ? s : p)).AsString(); };
            QString date = f("Date", "Date").remove(QLatin1Char('-'));
            QString time = f("Time", "Time").remove(QLatin1Char(':')).left(4);
            out << QStringList{f("Device_Name", "Device Name"), date, time, f("Card_No", "Card No"), f("Name", "Name"), f("Trans_Code", "Trans Code")}
                       .join(QLatin1Char('|'));
        }
        return out;
    }

    SaverGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb_;
    StationDb db;
    TIORunList io;
    TTransSaver saver{db, &io};
    SaverNotedReceivers receivers;
    QStringList &fannedOut = receivers.Records;
    QStringList &conditions = receivers.Devices;
};

struct RecordCase {
    const char *what;
    QDate today;
    const char *record;
    SaveOutcome outcome;
    const char *row;      // expected stored row of the record's day, empty when none
    const char *logLine;  // a text the log must hold, may be empty
};

TEST_P(SaverTest, RecordsAreStoredOrRefused)
{
    PinEntryList = QStringList{QStringLiteral("004321")};
    SecondCardOn = true;
    const RecordCase cases[] = {
        {"known holder", {2024, 3, 15}, "15031030000123" "0", SaveOutcome::Stored, "DOOR1|20240315|1030|000123|Ann Lee|0", ""},
        {"apostrophe in the name", {2024, 3, 15}, "15031031000777" "9", SaveOutcome::Stored, "DOOR1|20240315|1031|000777|Pat O'Brien|9", ""},
        {"unknown card", {2024, 3, 15}, "15031032000999" "1", SaveOutcome::Stored, "DOOR1|20240315|1032|000999|Unknown|1", ""},
        {"unknown card, code 5", {2024, 3, 15}, "15031033000999" "5", SaveOutcome::Stored, "DOOR1|20240315|1033|||5", ""},
        {"PIN entry", {2024, 3, 15}, "15031034004321" "3", SaveOutcome::Stored, "DOOR1|20240315|1034|004321|Pin Code Entry|3", ""},
        {"second card", {2024, 3, 15}, "15031035000555" "0", SaveOutcome::Stored, "DOOR1|20240315|1035|000555|Ann Lee(2)|0", ""},
        {"December in January", {2025, 1, 2}, "24122359000123" "9", SaveOutcome::Stored, "DOOR1|20241224|2359|000123|Ann Lee|9", ""},
        {"cold start in July", {2024, 7, 1}, "09091030000123" "0", SaveOutcome::Refused, "",
         "DOOR1 - Cold started MC record, not processed : [090910300001230]"},
        {"cold start on 10 September", {2024, 9, 10}, "09091030000123" "0", SaveOutcome::Stored, "DOOR1|20240909|1030|000123|Ann Lee|0", ""},
        {"day 32", {2024, 3, 15}, "32031030000123" "0", SaveOutcome::Refused, "", "Bad Trans Format=320310300001230"},
        {"14 characters", {2024, 3, 15}, "15031030000123", SaveOutcome::Refused, "", ""},
        {"31 February", {2024, 3, 15}, "31021030000123" "0", SaveOutcome::Refused, "", "Bad Trans Format=310210300001230"},
        {"30 February", {2024, 3, 15}, "30021030000123" "0", SaveOutcome::Refused, "", "Bad Trans Format=300210300001230"},
        {"31 April", {2024, 5, 2}, "31041030000123" "0", SaveOutcome::Refused, "", "Bad Trans Format=310410300001230"},
        {"29 February of a common year", {2023, 3, 1}, "29021030000123" "0", SaveOutcome::Refused, "", "Bad Trans Format=290210300001230"},
        {"29 February of a leap year", {2024, 3, 1}, "29021030000123" "0", SaveOutcome::Stored, "DOOR1|20240229|1030|000123|Ann Lee|0", ""},
    };
    QString status;
    saver.Hooks.showUserStatus = [&](const QString &s) { status = s; };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.what);
        TestClock::Set(QDateTime(c.today, QTime(12, 0, 0)));
        saver.DayTables().MakeTranFile();
        const QString rec = QString::fromLatin1(c.record);
        TTransRecord r;
        const QDate day = TTransRecord::Parse(rec, r) ? TransRecordDate(r.Day, r.Month, c.today) : QDate();
        const QStringList before = day.isValid() ? rows(day) : QStringList();
        EXPECT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), rec, false, TransModePoll), c.outcome);
        const QStringList after = day.isValid() ? rows(day) : QStringList();
        if (*c.row) {
            ASSERT_EQ(after.size(), before.size() + 1);
            EXPECT_EQ(after.last(), QLatin1String(c.row));
        } else {
            EXPECT_EQ(after, before);
        }
        if (*c.logLine) {
            EXPECT_TRUE(log().contains(QLatin1String(c.logLine))) << log().toStdString();
        }
        saver.DayTables().DateTransFile(c.today);
    }
    EXPECT_EQ(status, QStringLiteral("BAD Trans Format"));
    // Only stored rows are fanned out; the refused ones also skip the condition rules.
    EXPECT_EQ(fannedOut.size(), 9);
    EXPECT_EQ(conditions.size(), 9);
}

TEST_P(SaverTest, RowCarriesItsValuesInColumnOrder)
{
    IniCfg.AccessReport.AccessLevelField = true;
    ASSERT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), QStringLiteral("150310300001230"), false, TransModePoll), SaveOutcome::Stored);
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(server() ? QStringLiteral("select * from trans") : QStringLiteral("select * from \"Trans\""));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    QStringList values;
    for (int i = 0; i < q.FieldCount(); ++i) values << q.Fields(i).AsString();
    if (server()) {
        ASSERT_EQ(values.size(), 15);
        EXPECT_EQ(values[0].size(), 14);
        EXPECT_TRUE(values[0].startsWith(QLatin1String("240315100000")));
        values[0] = QStringLiteral("<seq>");
        EXPECT_EQ(values, (QStringList{"<seq>", "103000", "000123", "20240315", "DOOR1", "Lobby", "Ann Lee", "S1", "Sales", "Staff", "U3", "",
                                       "0", "", "0"}));
    } else {
        // SeqNo is the moment of saving in days since 30/12/1899.
        EXPECT_NEAR(values[0].toDouble(), 45366.0 + 10.0 / 24.0, 1e-6);
        values[0] = QStringLiteral("<stamp>");
        EXPECT_EQ(values, (QStringList{"<stamp>", "DOOR1", "2024-03-15", "10:30:00", "Lobby", "000123", "Ann Lee", "Sales", "Staff", "U3", "S1",
                                       "0", "0"}));
    }
    // The holder's last location and area follow the entry.
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select * from cards where card_number='000123'"), true));
    EXPECT_EQ(db.Query1.FieldByName(server() ? QStringLiteral("last_location") : QStringLiteral("last location")).AsString(), QStringLiteral("Lobby"));
    EXPECT_EQ(db.Query1.FieldByName(QStringLiteral("area")).AsString(), QStringLiteral("Inside"));
}

TEST_P(SaverTest, SensorEventNamesTheInputAndAlarmsIt)
{
    ASSERT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), QStringLiteral("15031030000003A"), false, TransModePoll), SaveOutcome::Stored);
    EXPECT_EQ(rows(Date()).value(0), QStringLiteral("IN1|20240315|1030|000003||A"));
    EXPECT_EQ(io.InputState(QStringLiteral("IN1")), IOAlarm);
    EXPECT_EQ(PointStateText, QStringLiteral("ALARM"));
    // The condition rules are looked up under the reporting controller.
    EXPECT_EQ(conditions.value(0), QStringLiteral("DOOR1"));
    // A point number that is no number stores nothing, but the rules still run.
    EXPECT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), QStringLiteral("1503103000000xA"), false, TransModePoll), SaveOutcome::NotStored);
    EXPECT_EQ(conditions.size(), 2);
}

TEST_P(SaverTest, StationMadeEvents)
{
    EXPECT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), QStringLiteral("X"), false, TransModeDevice), SaveOutcome::Stored);
    EXPECT_EQ(PointStateText, QStringLiteral("DOWN"));
    EXPECT_EQ(saver.SaveTrans(0, QString(), MakeOperatorEvent(QStringLiteral("OVRA"), QLatin1Char('a')), false, TransModeOperator),
              SaveOutcome::Stored);
    EXPECT_EQ(saver.SaveTrans(0, QStringLiteral("InputName"), MakePointEvent(QStringLiteral("IN1"), QLatin1Char('g')), false, TransModePoint),
              SaveOutcome::Stored);
    const QStringList r = rows(Date());
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0], QStringLiteral("DOOR1|20240315|1000|||X"));
    EXPECT_EQ(r[1], QStringLiteral("|20240315|1000||OVRA|a"));
    EXPECT_EQ(r[2], QStringLiteral("IN1|20240315|1000|3||g"));
}

TEST_P(SaverTest, SequenceKeysStayUniqueWithinOneSecond)
{
    const QDateTime now(QDate(2024, 3, 15), QTime(10, 0, 0, 7));
    const QString a = saver.NextSeqKey(now), b = saver.NextSeqKey(now), c = saver.NextSeqKey(now.addMSecs(100));
    EXPECT_EQ(a, QStringLiteral("24031510000007"));
    EXPECT_EQ(b, QStringLiteral("24031510000008"));
    EXPECT_EQ(c, QStringLiteral("24031510000009"));
    // Two identical records saved at the same moment are two rows.
    const QString rec = QStringLiteral("150310300001230");
    EXPECT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), rec, false, TransModePoll), SaveOutcome::Stored);
    EXPECT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), rec, false, TransModePoll), SaveOutcome::Stored);
    EXPECT_EQ(rows(Date()).size(), 2);
    // The same holds in the table of another day.
    const QString earlier = QStringLiteral("140310300001230");
    EXPECT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), earlier, false, TransModePoll), SaveOutcome::Stored);
    EXPECT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), earlier, false, TransModePoll), SaveOutcome::Stored);
    EXPECT_EQ(rows(Date().addDays(-1)).size(), 2);
}

TEST_P(SaverTest, SetAsideRecordsAreReplayedOnceWithTheRecordYear)
{
    // Kept on 31 December, replayed on 2 January: the December date is recognised.
    TestClock::Set(QDateTime(QDate(2024, 12, 31), QTime(23, 0)));
    saver.DayTables().MakeTranFile();
    ASSERT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), QStringLiteral("311222000001230"), false, TransModePoll), SaveOutcome::Stored);
    saver.DayTables().DateTransFile(Date());
    folder.write(QStringLiteral("_SQLDOOR1.$R$"), "311222000001230\r\n311222010001239\r\n");
    folder.write(QStringLiteral("_SQLNOSUCH.$R$"), "311222000001230\r\n");
    TestClock::Set(QDateTime(QDate(2025, 1, 2), QTime(8, 0)));
    saver.DayTables().MakeTranFile();
    saver.RecoverAllToSQLDB();
    EXPECT_EQ(rows(QDate(2024, 12, 31)),
              (QStringList{"DOOR1|20241231|2200|000123|Ann Lee|0", "DOOR1|20241231|2201|000123|Ann Lee|9"}));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_SQLDOOR1.$R$"))));
    // A device that is not in the reader table keeps its file.
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("_SQLNOSUCH.$R$"))));
    EXPECT_TRUE(log().contains(QLatin1String("RecoverSQL: DevName not found: NOSUCH")));
}

// Records set aside for a controller are replayed under the unit the poll addressed it by,
// however its row writes the unit: one written "$11" is polled as unit 17, and one whose row
// gives no number as unit 0; neither file stays behind.
TEST_P(SaverTest, SetAsideRecordsAreReplayedUnderTheUnitThePollAddressed)
{
    struct Case {
        const char *tag, *unit;
        int polledAs;
    };
    const Case cases[] = {{"DOOR2", "'$11'", 17}, {"DOOR3", "''", 0}, {"DOOR4", "' 5'", 5}};
    for (const Case &c : cases) {
        addReader(QLatin1String(c.tag), QLatin1String(c.unit) + QStringLiteral(", 'OV4500', 'Lobby', 'Inside', 'Outside'"));
        folder.write(QStringLiteral("_SQL%1.$R$").arg(QLatin1String(c.tag)), "150310000001230\r\n");
    }
    saver.RecoverAllToSQLDB();
    ASSERT_EQ(receivers.Saved.size(), std::size(cases)) << log().toStdString();
    for (const Case &c : cases) {
        const QString tag = QLatin1String(c.tag);
        EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_SQL%1.$R$").arg(tag)))) << c.tag;
        bool found = false;
        for (const TSavedTrans &t : receivers.Saved)
            if (t.device == tag) {
                found = true;
                EXPECT_EQ(t.unit, c.polledAs) << c.tag;
            }
        EXPECT_TRUE(found) << c.tag;
    }
}

// A set-aside file with damaged lines: the good records are stored once, the bad lines are
// logged and passed over, and a keyed line cut by a crash (its record is still in the
// journal) is not replayed.
TEST_P(SaverTest, SetAsideFileWithBadLinesStoresEachGoodRecordOnce)
{
    saver.DayTables().MakeTranFile();
    DebugLevel = 1;
    const QByteArray key1 = saver.NewRecordKey().toLatin1(), key2 = saver.NewRecordKey().toLatin1();
    folder.write(QStringLiteral("_SQLDOOR1.$R$"),
                 "150310300001230\t" + key1 + "\r\n"
                 + "150310300001230\t" + key1 + "\r\n"          // written twice
                 + QByteArray(5000, '7') + "\r\n"                // overlong
                 + QByteArray("\x00\x01\xfe\t\x02\r\n", 7)        // binary
                 + "15031031000\t#torn\r\n"                      // closed off after a crash
                 + "150310310001239\r\n"                         // an older line without a key
                 + "150310320007770\t" + key2.left(5));          // cut by a crash
    EXPECT_TRUE(saver.RecoverAllToSQLDB());
    EXPECT_EQ(rows(Date()), (QStringList{"DOOR1|20240315|1030|000123|Ann Lee|0", "DOOR1|20240315|1031|000123|Ann Lee|9"}));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_SQLDOOR1.$R$"))));
    EXPECT_GE(log().count(QLatin1String("RecoverSQL: line passed over")), 2) << log().toStdString();
}

// A set-aside file whose name came back in lower case is found and replayed like any
// other; a link that leads out of the program folder is not read.
TEST_P(SaverTest, SetAsideFileOfAnyNameCaseIsReplayed)
{
    saver.DayTables().MakeTranFile();
    folder.write(QStringLiteral("_sqlDOOR1.$r$"), "150310300001230\r\n");
    ASSERT_TRUE(TTransSaver::SetAsideWaiting());
    EXPECT_TRUE(saver.RecoverAllToSQLDB());
    EXPECT_EQ(rows(Date()), QStringList{"DOOR1|20240315|1030|000123|Ann Lee|0"});
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_sqlDOOR1.$r$"))));

    QTemporaryDir outside;
    QFile away(outside.filePath(QStringLiteral("records")));
    ASSERT_TRUE(away.open(QIODevice::WriteOnly));
    away.write("150310310001239\r\n");
    away.close();
    ASSERT_TRUE(QFile::link(away.fileName(), folder.file(QStringLiteral("_SQLDOOR1.$R$"))));
    EXPECT_FALSE(saver.RecoverAllToSQLDB());
    EXPECT_EQ(rows(Date()).size(), 1);
    EXPECT_TRUE(QFile::exists(away.fileName()));
}

// Only a file whose name ends in ".$R$", in any case and hidden or not, counts as a set-aside
// file waiting for its replay; a folder of that name or a name that merely holds it does not.
TEST_P(SaverTest, SetAsideWaitingSeesOnlySetAsideFiles)
{
    struct Case {
        const char *name;
        bool folder, waiting;
    } const cases[] = {
        {"_SQLDOOR1.$R$.bak", false, false}, {"_SQLDOOR1.R", false, false}, {"_SQLDOOR1.$R$", true, false},
        {"_SQLDOOR1.$R$", false, true},      {".door1.$r$", false, true},   {"x.$r$", false, true},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        if (c.folder) ASSERT_TRUE(QDir().mkdir(folder.file(name)));
        else folder.write(name, "150310300001230\r\n");
        EXPECT_EQ(TTransSaver::SetAsideWaiting(), c.waiting) << c.name << (c.folder ? " (folder)" : "");
        if (c.folder) QDir().rmdir(folder.file(name));
        else QFile::remove(folder.file(name));
    }
    EXPECT_FALSE(TTransSaver::SetAsideWaiting());
}

TEST_P(SaverTest, OutageInTheMiddleOfABatchLosesNothing)
{
    const QStringList batch{QStringLiteral("150310300001230"), QStringLiteral("150310310001239"), QStringLiteral("150310320007770"),
                            QStringLiteral("150310330009991")};
    // The records go to their own device's file, whatever device is being polled.
    DebugLevel = 1; // the trace lines of level 0
    const QString device = QStringLiteral("DOOR1");
    EXPECT_EQ(saver.SaveTrans(1, device, batch[0], false, TransModePoll), SaveOutcome::Stored);
    EXPECT_EQ(saver.SaveTrans(1, device, batch[1], false, TransModePoll), SaveOutcome::Stored);
    if (server())
        serverDb_->KillSessions();
    else
        ASSERT_TRUE(db.RunSQL(db.Query3, QStringLiteral("alter table \"Trans\" rename to \"TransAway\""), false));
    EXPECT_EQ(saver.SaveTrans(1, device, batch[2], false, TransModePoll), SaveOutcome::SetAside);
    EXPECT_EQ(saver.SaveTrans(1, device, batch[3], false, TransModePoll), SaveOutcome::SetAside);
    // Exactly the records that were not stored are kept, each with its own key.
    const QList<QByteArray> kept = folder.read(QStringLiteral("_SQLDOOR1.$R$")).split('\n');
    ASSERT_EQ(kept.size(), 3);
    EXPECT_TRUE(kept[0].startsWith(batch[2].toLatin1() + '\t'));
    EXPECT_TRUE(kept[1].startsWith(batch[3].toLatin1() + '\t'));
    EXPECT_NE(kept[0].mid(16), kept[1].mid(16));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_SQLDOOR2.$R$"))));
    // Nothing that was not stored went to the receivers or the condition rules.
    EXPECT_EQ(fannedOut, (QStringList{batch[0], batch[1]}));
    EXPECT_EQ(conditions.size(), 2);
    if (server()) {
        EXPECT_TRUE(SqlLinkDown);
        EXPECT_TRUE(log().contains(QLatin1String("SQL down, skipped."))) << log().toStdString();
        ASSERT_TRUE(db.SQLDB_Connect(false));
        SqlLinkDown = false;
    } else {
        ASSERT_TRUE(db.RunSQL(db.Query3, QStringLiteral("alter table \"TransAway\" rename to \"Trans\""), false));
    }
    saver.RecoverAllToSQLDB();
    EXPECT_EQ(rows(Date()), (QStringList{"DOOR1|20240315|1030|000123|Ann Lee|0", "DOOR1|20240315|1031|000123|Ann Lee|9",
                                         "DOOR1|20240315|1032|000777|Pat O'Brien|0", "DOOR1|20240315|1033|000999|Unknown|1"}));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_SQLDOOR1.$R$"))));
    // A second replay finds nothing left to do.
    saver.RecoverAllToSQLDB();
    EXPECT_EQ(rows(Date()).size(), 4);
}

TEST_P(SaverTest, ReplayStopsAndKeepsTheFileWhileTheStoreFails)
{
    folder.write(QStringLiteral("_SQLDOOR1.$R$"), "150310300001230\r\n150310310001239\r\n");
    if (server()) {
        ASSERT_TRUE(db.RunSQL(db.Query3, QStringLiteral("alter table trans rename to trans_away"), false));
    } else {
        ASSERT_TRUE(db.RunSQL(db.Query3, QStringLiteral("alter table \"Trans\" rename to \"TransAway\""), false));
    }
    saver.RecoverAllToSQLDB();
    EXPECT_EQ(folder.read(QStringLiteral("_SQLDOOR1.$R$")), QByteArray("150310300001230\r\n150310310001239\r\n"));
    EXPECT_TRUE(fannedOut.isEmpty());
}

TEST_P(SaverTest, ReplayGoesOnPastARecordThatCannotBeDated)
{
    // Kept while the link was down, before any check: a date that does not exist must not
    // hold back the records behind it.
    folder.write(QStringLiteral("_SQLDOOR1.$R$"), "310210300001230\r\n150310310001239\r\n");
    saver.RecoverAllToSQLDB();
    EXPECT_EQ(rows(Date()), (QStringList{"DOOR1|20240315|1031|000123|Ann Lee|9"}));
    EXPECT_TRUE(log().contains(QLatin1String("Bad Trans Format=310210300001230"))) << log().toStdString();
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_SQLDOOR1.$R$"))));
}

TEST_P(SaverTest, ARecordIsKnownByItsKeySoIdenticalEventsAreBothStoredAndAReplayIsNot)
{
    addReader(QStringLiteral("DOOR2"), QStringLiteral("'2', NULL, NULL, NULL, NULL"));
    const QString record = QStringLiteral("150310300001230");
    const QString k1 = saver.NewRecordKey(), k2 = saver.NewRecordKey(), k3 = saver.NewRecordKey();
    EXPECT_NE(k1, k2);
    ASSERT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), record, false, TransModePoll, k1), SaveOutcome::Stored);
    ASSERT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), record, false, TransModePoll, k2), SaveOutcome::Stored);
    EXPECT_TRUE(saver.IsStored(QStringLiteral("DOOR1"), record, k1));
    EXPECT_FALSE(saver.IsStored(QStringLiteral("DOOR1"), record, k3));
    // The key names one row. Another station on the shared database stored its own reader's
    // event under the key k3 gave out here: with the earlier event of DOOR1 just like it,
    // neither row is this record of DOOR1.
    ASSERT_EQ(saver.SaveTrans(2, QStringLiteral("DOOR2"), record, false, TransModePoll, k3), SaveOutcome::Stored);
    EXPECT_FALSE(saver.IsStored(QStringLiteral("DOOR1"), record, k3));
    EXPECT_TRUE(saver.IsStored(QStringLiteral("DOOR2"), record, k3));
    EXPECT_FALSE(saver.IsStored(QStringLiteral("DOOR1"), QStringLiteral("150310300004560"), k1));
    // The replay finds k1 stored and stores the third genuine event.
    folder.write(QStringLiteral("_SQLDOOR1.$R$"), (record + '\t' + k1 + "\r\n" + record + '\t' + k3 + "\r\n").toLatin1());
    EXPECT_TRUE(saver.RecoverAllToSQLDB());
    QStringList expected = QStringList(3, QStringLiteral("DOOR1|20240315|1030|000123|Ann Lee|0"));
    expected << QStringLiteral("DOOR2|20240315|1030|000123|Ann Lee|0");
    QStringList stored = rows(Date());
    stored.sort();
    EXPECT_EQ(stored, expected);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_SQLDOOR1.$R$"))));
}

TEST_P(SaverTest, AReaderRowThatCannotBeReadSetsTheRecordAside)
{
    readersAway(true);
    // A card event asks whether its code is stored; an input event whether it is an alarm.
    for (const char *record : {"150310300001230", "15031031000003A"})
        EXPECT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), QLatin1String(record), false, TransModePoll), SaveOutcome::SetAside) << record;
    EXPECT_TRUE(fannedOut.isEmpty());
    readersAway(false);
    EXPECT_TRUE(saver.RecoverAllToSQLDB());
    EXPECT_EQ(fannedOut, (QStringList{"150310300001230", "15031031000003A"}));
}

TEST_P(SaverTest, DeviceNamesWithDotsAndSlashesGetAWorkingSetAsideFile)
{
    const QString device = QStringLiteral("GATE.2/B");
    addReader(device, QStringLiteral("'2', NULL, 'Yard', NULL, NULL"));
    SqlLinkDown = true;
    ASSERT_EQ(saver.SaveTrans(2, device, QStringLiteral("150310300001230"), false, TransModePoll), SaveOutcome::SetAside);
    SqlLinkDown = false;
    ASSERT_TRUE(QFile::exists(folder.file(QStringLiteral("_SQLGATE%2E2%2FB.$R$"))));
    EXPECT_TRUE(saver.RecoverAllToSQLDB());
    EXPECT_EQ(rows(Date()), (QStringList{"GATE.2/B|20240315|1030|000123|Ann Lee|0"}));
}

// The cases that concern the local edition's table per day only.
class SaverLocalTest : public SaverTest {};

TEST_P(SaverLocalTest, ARecordOfTheNewDaySavedBeforeTheSwitchGoesToItsOwnDaysTable)
{
    // Just after midnight "Trans" still holds yesterday until the day change switches it.
    TestClock::Set(QDateTime(QDate(2024, 3, 16), QTime(0, 0, 40)));
    saver.CurrentTableDay = [] { return QDate(2024, 3, 15); };
    ASSERT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), QStringLiteral("150323590001230"), false, TransModePoll), SaveOutcome::Stored);
    ASSERT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), QStringLiteral("160300000001239"), false, TransModePoll), SaveOutcome::Stored);
    saver.DayTables().SwitchTrans();
    saver.CurrentTableDay = nullptr;
    EXPECT_EQ(rows(QDate(2024, 3, 15)), (QStringList{"DOOR1|20240315|2359|000123|Ann Lee|0"}));
    EXPECT_EQ(rows(QDate(2024, 3, 16)), (QStringList{"DOOR1|20240316|0000|000123|Ann Lee|9"}));
}

// The station's clock stepped back over midnight, jumped days ahead (a machine woken after a
// weekend) or set back an hour in autumn while the controllers go on with their own clocks:
// every record is stored once, with its own time, under its own date; the local edition
// names a table only for a day with rows.
TEST_P(SaverTest, EachRecordIsFiledUnderItsOwnDayWhateverTheClockDoes)
{
    struct Step {
        QDateTime clock;    // the station's clock when the record comes
        const char *record; // as the controller reports it (ddmmhhnn, card, code)
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
    };
    const auto at = [](int day, int h, int m) { return QDateTime(QDate(2024, 3, day), QTime(h, m)); };
    const Case cases[] = {
        {"back an hour over midnight, on a day, back again",
         {{at(17, 0, 30), "170300290001230"},
          {at(16, 23, 30), "170300310001230"},
          {at(18, 0, 30), "170300320001239"},
          {at(17, 0, 40), "170300400001230"}}},
        {"a jump of days",
         {{at(15, 10, 0), "150310000001230"},
          {at(18, 9, 0), "150310050001239"},
          {at(18, 9, 1), "180309010001230"}}},
        {"back over midnight with records of both days",
         {{at(16, 0, 10), "160300050001230"},
          {at(15, 23, 50), "150323490001239"},
          {at(16, 0, 20), "160300150001230"}}},
        {"the autumn hour twice",
         {{at(27, 1, 30), "270301300001230"},
          {at(27, 1, 59), "270301590001239"},
          {at(27, 1, 0), "270301000001230"},
          {at(27, 1, 30), "270301300001230"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (server()) run("delete from trans");
        else
            for (int d = 10; d <= 31; ++d) {
                const QString t = TTransDayTables::DatedName(QDate(2024, 3, d));
                ASSERT_TRUE(db.RunSQL(db.Query3, QStringLiteral("drop table if exists \"") + t + QLatin1Char('"'), false));
            }
        // The station's day change, as its timer runs it: when the date differs from the last
        // day switched to, "Trans" is switched (local edition).
        TestClock::Set(c.steps.front().clock);
        if (!server()) {
            ASSERT_TRUE(db.RunSQL(db.Query3, QStringLiteral("drop table if exists \"Trans\""), false));
            saver.DayTables().MakeTranFile();
        }
        QDate lastDay = Date();
        saver.CurrentTableDay = [&lastDay] { return lastDay; };
        QMap<QDate, QStringList> expected;
        for (const Step &s : c.steps) {
            TestClock::Set(s.clock);
            if (Date() != lastDay) {
                if (!server()) saver.DayTables().SwitchTrans(lastDay);
                lastDay = Date();
            }
            ASSERT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), QLatin1String(s.record), false, TransModePoll), SaveOutcome::Stored) << s.record;
            const QString r = QLatin1String(s.record);
            const QDate day(2024, r.mid(2, 2).toInt(), r.left(2).toInt());
            expected[day] << QStringLiteral("DOOR1|%1|%2|000123|Ann Lee|%3").arg(day.toString(QStringLiteral("yyyyMMdd")), r.mid(4, 4), r.right(1));
        }
        for (int d = 10; d <= 31; ++d) {
            const QDate day(2024, 3, d);
            SCOPED_TRACE(day.toString().toStdString());
            EXPECT_EQ(rows(day), expected.value(day));
            if (!server() && day != Date())
                EXPECT_EQ(saver.DayTables().TableExists(TTransDayTables::DatedName(day)), expected.contains(day));
        }
        saver.CurrentTableDay = nullptr;
    }
}

TEST_P(SaverTest, OutputAndCardlessEvents)
{
    run("insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, On_Text, Off_Text, State) "
        "values ('OUT1', 'DOOR1', '2', 'Siren on', 'Siren off', 'OFF')");
    IOOutputRec out;
    out.Name = QStringLiteral("OUT1");
    out.Device = QStringLiteral("DOOR1");
    out.PointNo = 2;
    io.AddOutput(out);
    QList<TSavedTrans> &saved = receivers.Saved;
    struct Case {
        const char *record;
        const char *row;       // stored row, empty when none
        const char *shownCard; // card the live displays show
        const char *outputState;
    };
    const Case cases[] = {
        {"150310300000 2E", "OUT1|20240315|1030|0000 2||E", "", "ON"},
        {"15031031000002F", "OUT1|20240315|1031|000002||F", "", "OFF"},
        {"15031032000009E", "", "", "OFF"}, // no output on that point
        {"150310330000004", "DOOR1|20240315|1033|||4", "", "OFF"}, // 000000 is no card for code 4
        {"15031034      1", "DOOR1|20240315|1034|||1", "", "OFF"},
        {"150310350000000", "DOOR1|20240315|1035|000000|Unknown|0", "000000", "OFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        const QStringList before = rows(Date());
        saved.clear();
        saver.SaveTrans(1, QStringLiteral("DOOR1"), QLatin1String(c.record), false, TransModePoll);
        const QStringList after = rows(Date());
        if (*c.row) {
            ASSERT_EQ(after.size(), before.size() + 1);
            QStringList got = after.last().split(QLatin1Char('|'));
            got[3] = got[3].trimmed(); // a card-less row holds six blanks
            EXPECT_EQ(got.join(QLatin1Char('|')), QLatin1String(c.row));
            ASSERT_EQ(saved.size(), 1);
            EXPECT_EQ(saved[0].shownCard, QLatin1String(c.shownCard));
        } else {
            EXPECT_EQ(after, before);
            EXPECT_TRUE(saved.isEmpty());
        }
        ASSERT_TRUE(db.RunSQL(db.Query3, QStringLiteral("select state from output where tag_name='OUT1'"), true));
        EXPECT_EQ(db.Query3.FieldByName(QStringLiteral("state")).AsString().trimmed(), QLatin1String(c.outputState));
    }
    EXPECT_TRUE(log().contains(QLatin1String("Failed to get Output point: 000009,DOOR1")));
    // The reader's alarm mask holds both codes: the list follows the relay.
    EXPECT_EQ(io.FGetOutputPhysicalState(QStringLiteral("OUT1")), IOOutputOff);
}

// The cases that concern the server's transaction table only.
class SaverServerTest : public SaverTest {
protected:
    // The rows a statement finds for a card, their columns from the first named on joined
    // by "|"; "~" stands for NULL.
    QStringList cardValues(const char *sql, const QString &card, int first)
    {
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(QLatin1String(sql));
        q.SetParam(QStringLiteral("c"), card);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList values;
            for (int i = first; i < q.FieldCount(); ++i) values << (q.Fields(i).Value.isNull() ? QStringLiteral("~") : q.Fields(i).AsString());
            out << values.join(QLatin1Char('|'));
        }
        return out;
    }
    // Every column of the rows of a card after their key.
    QStringList transRows(const QString &card) { return cardValues("select * from trans where card_no=:c order by seqno", card, 1); }
    // last_location|last_transaction|area of the holders of a card, by staff number.
    QStringList cardRows(const QString &card)
    {
        return cardValues("select last_location, last_transaction, area from cards where card_number=:c order by staff_number", card, 0);
    }
    void addHolder(const QString &staff, const QString &card, const QVariant &name, const QVariant &user1 = QVariant())
    {
        ASSERT_TRUE(db.RunSQL(db.Query3,
                              QStringLiteral("insert into cards (staff_number, card_number, name, access_level, user1, user2, user3, last_location, area) "
                                             "values (:s, :c, :n, 'Staff', :u, 'Floor 2', 'U3', 'Nowhere', 'Away')"),
                              {{QStringLiteral("s"), staff}, {QStringLiteral("c"), card}, {QStringLiteral("n"), name}, {QStringLiteral("u"), user1}},
                              false))
            << log().toStdString();
    }
};

TEST_P(SaverServerTest, AHolderRecordStoresItsRowAndMovesTheCardRow)
{
    addReader(QStringLiteral("DOOR2"), QStringLiteral("'2', NULL, NULL, NULL, NULL"));
    PinEntryList = QStringList{QStringLiteral("200011")};
    const QString nullText;
    struct Case {
        const char *what;
        QString name;         // the holder's name
        QVariant user1;
        const char *device;
        const char *record;
        bool accessLevel;     // [Access Report] AccessLevelField
        bool logged;          // the reader's log mask holds the code
        bool twoHolders;      // a second holder carries the same card
        const char *row;      // the stored row after its key, empty when none
        const char *card;     // the holder's card row afterwards
    };
    const Case cases[] = {
        {"entry", QStringLiteral("Ann Lee"), QStringLiteral("Sales"), "DOOR1", "150310302000010", false, true, false,
         "103000|200001|20240315|DOOR1|Lobby|Ann Lee|H200001|Sales|Floor 2|U3|~|0|~|0", "Lobby|0|Inside"},
        {"exit with the access level for the second group", QStringLiteral("Ann Lee"), QVariant(), "DOOR1", "150310312000029", true, true, false,
         "103100|200002|20240315|DOOR1|Lobby|Ann Lee|H200002|~|Staff|U3|~|9|~|0", "Lobby|9|Outside"},
        {"another code leaves the area", QStringLiteral("Ann Lee"), QVariant(), "DOOR1", "150310322000031", false, true, false,
         "103200|200003|20240315|DOOR1|Lobby|Ann Lee|H200003|~|Floor 2|U3|~|1|~|0", "Lobby|1|~"},
        {"blanks and tabs around the name", QStringLiteral("  Bo\tKim \t "), QVariant(), "DOOR1", "150310332000040", false, true, false,
         "103300|200004|20240315|DOOR1|Lobby|Bo\tKim|H200004|~|Floor 2|U3|~|0|~|0", "Lobby|0|Inside"},
        {"no-break and ideographic spaces around the name", QString::fromUtf8("\u00a0Ren\u00e9\u3000"), QVariant(), "DOOR1", "150310342000050",
         false, true, false, "103400|200005|20240315|DOOR1|Lobby|Ren\u00e9|H200005|~|Floor 2|U3|~|0|~|0", "Lobby|0|Inside"},
        {"a name ending outside ASCII", QString::fromUtf8("\u5f20\u4f1f"), QVariant(), "DOOR1", "150310352000060", false, true, false,
         "103500|200006|20240315|DOOR1|Lobby|\u5f20\u4f1f|H200006|~|Floor 2|U3|~|0|~|0", "Lobby|0|Inside"},
        {"no name", nullText, QVariant(), "DOOR1", "150310362000070", false, true, false,
         "103600|200007|20240315|DOOR1|Lobby|~|H200007|~|Floor 2|U3|~|0|~|0", "Lobby|0|Inside"},
        {"blanks after a group stay", QStringLiteral("Ann Lee"), QStringLiteral("Sales  "), "DOOR1", "150310372000080", false, true, false,
         "103700|200008|20240315|DOOR1|Lobby|Ann Lee|H200008|Sales  |Floor 2|U3|~|0|~|0", "Lobby|0|Inside"},
        // Its log mask is not known: no code of it is taken for one to store.
        {"a reader without a row", QStringLiteral("Ann Lee"), QVariant(), "DOOR9", "150310382000090", false, true, false, "", "~|0|~"},
        {"a reader without location or areas", QStringLiteral("Ann Lee"), QVariant(), "DOOR2", "150310392000100", false, true, false,
         "103900|200010|20240315|DOOR2|~|Ann Lee|H200010|~|Floor 2|U3|~|0|~|0", "|0|"},
        {"a PIN code", QStringLiteral("Ann Lee"), QVariant(), "DOOR1", "150310402000110", false, true, false,
         "104000|200011|20240315|DOOR1|Lobby|Pin Code Entry|H200011|~|Floor 2|U3|~|0|~|0", "Lobby|0|Inside"},
        {"two holders of one card", QStringLiteral("Ann Lee"), QVariant(), "DOOR1", "150310412000120", false, true, true,
         "104100|200012|20240315|DOOR1|Lobby|Ann Lee|H200012|~|Floor 2|U3|~|0|~|0", "Lobby|0|Inside"},
        {"a code the reader does not log", QStringLiteral("Ann Lee"), QVariant(), "DOOR1", "150310422000130", false, false, false, "",
         "Lobby|0|Inside"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString card = QLatin1String(c.record).mid(8, 6);
        addHolder(QStringLiteral("H") + card, card, c.name.isNull() ? QVariant() : QVariant(c.name), c.user1);
        if (c.twoHolders) addHolder(QStringLiteral("J") + card, card, QStringLiteral("Other"));
        IniCfg.AccessReport.AccessLevelField = c.accessLevel;
        run(QStringLiteral("update rdrmain set Log_Trans='%1'").arg(QString(30, c.logged ? QLatin1Char('1') : QLatin1Char('0'))));
        const SaveOutcome outcome = saver.SaveTrans(1, QLatin1String(c.device), QLatin1String(c.record), false, TransModePoll, saver.NewRecordKey());
        EXPECT_EQ(outcome, *c.row ? SaveOutcome::Stored : SaveOutcome::NotStored);
        EXPECT_EQ(transRows(card), *c.row ? QStringList{QString::fromUtf8(c.row)} : QStringList());
        EXPECT_EQ(cardRows(card), QStringList(c.twoHolders ? 2 : 1, QLatin1String(c.card)));
    }
}

// A holder's record that cannot be stored leaves the card row as it was; its replay stores
// the row and moves the card once.
TEST_P(SaverServerTest, ARecordThatIsNotStoredDoesNotMoveTheCard)
{
    struct Case {
        const char *what;
        const char *card;
        std::function<void()> breakIt, mendIt;
    };
    const Case cases[] = {
        {"the table refuses the row", "300001",
         [&] { run("alter table trans add constraint refuse_one check (card_no <> '300001')"); },
         [&] { run("alter table trans drop constraint refuse_one"); }},
        {"the reader's masks cannot be read", "300002",
         [&] { readersAway(true); },
         [&] { readersAway(false); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString card = QLatin1String(c.card);
        addHolder(QStringLiteral("H") + card, card, QStringLiteral("Ann Lee"));
        c.breakIt();
        fannedOut.clear();
        EXPECT_EQ(saver.SaveTrans(1, QStringLiteral("DOOR1"), QStringLiteral("15031030") + card + QLatin1Char('0'), false, TransModePoll,
                                  saver.NewRecordKey()),
                  SaveOutcome::SetAside);
        EXPECT_TRUE(transRows(card).isEmpty());
        EXPECT_EQ(cardRows(card), QStringList{QStringLiteral("Nowhere|~|Away")});
        c.mendIt();
        EXPECT_TRUE(saver.RecoverAllToSQLDB());
        EXPECT_TRUE(saver.RecoverAllToSQLDB());
        EXPECT_EQ(transRows(card), QStringList{QStringLiteral("103000|") + card + QStringLiteral("|20240315|DOOR1|Lobby|Ann Lee|H") + card
                                               + QStringLiteral("|~|Floor 2|U3|~|0|~|0")});
        EXPECT_EQ(cardRows(card), QStringList{QStringLiteral("Lobby|0|Inside")});
        EXPECT_EQ(fannedOut.size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaverTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const auto &info) { return info.param == DbKind::Server ? "Server" : "Local"; });
INSTANTIATE_TEST_SUITE_P(Kinds, SaverLocalTest, ::testing::Values(DbKind::Local),
                         [](const auto &info) { return info.param == DbKind::Server ? "Server" : "Local"; });
INSTANTIATE_TEST_SUITE_P(Kinds, SaverServerTest, ::testing::Values(DbKind::Server),
                         [](const auto &info) { return info.param == DbKind::Server ? "Server" : "Local"; });

} // namespace
