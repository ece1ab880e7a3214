/*
 * Reader masks, device filters and point lists are read back here from rows that each test writes
 * first. Look-ups such as Log_Trans and GetTransFilters take no store as a parameter; they read
 * the database and scan list last given to SetTransLookupStores. SetUp therefore creates the
 * schema before it connects them, and TearDown disconnects them before the fixture's members are
 * destroyed. Point lists take the other road: a DbPointRowSource on the same database fills a
 * TIORunList.
 */
#include "TestSupport.h"

#include "comm/wire/DeviceScanList.h"
#include "comm/trans/IORunList.h"
#include "comm/trans/TransDbLookups.h"
#include "core/Globals.h"
#include "core/Schema.h"
#include "core/StationDb.h"

namespace {

// A station database of local tables in a temporary program folder, with the look-ups of
// the transaction saver connected to it.
class TransDbLookupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both are globals that outlive the test, so TearDown puts the saved values back.
        DBType = QStringLiteral("P");
        DBFolder.clear();
        db.ConnectLocal();
        // A failure here leaves SetUp before the stores are connected; the test body is then
        // skipped, but TearDown still runs.
        ASSERT_TRUE(CreateStationSchema(db)) << folder.logLines().join('\n').toStdString();
        SetTransLookupStores(&db, &scanList);
    }
    void TearDown() override
    {
        // The look-ups hold plain pointers to db and scanList, which would dangle once the fixture
        // is gone.
        SetTransLookupStores(nullptr, nullptr);
        DBType = savedType_;
        DBFolder = savedFolder_;
    }
    // A failed ASSERT_TRUE returns from this helper only, so the calling test records the failure
    // and carries on.
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        ASSERT_TRUE(db.RunSQL(db.Query1, sql, params, false)) << sql.toStdString() << folder.logLines().join('\n').toStdString();
    }
    void addReader(const QString &tag, const QString &log, const QString &alarm)
    {
        exec(QStringLiteral("insert into rdrmain (Tag_Name, Log_Trans, Alarm_Trans, Sbar_Trans, Photo_Trans) values (:t, :l, :a, :s, :p)"),
             {{QStringLiteral("t"), tag}, {QStringLiteral("l"), log}, {QStringLiteral("a"), alarm},
              {QStringLiteral("s"), QString(30, QLatin1Char('0'))}, {QStringLiteral("p"), QString(30, QLatin1Char('0'))}});
    }
    // The time zone, duration and delay are the same for every input; the point list test expects
    // them back as Office, 15 and 3.
    void addInput(const QString &tag, const QString &device, const QString &pointNo, const QString &state, const QString &mode)
    {
        exec(QStringLiteral("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, State, Operation_Mode, Arming_TZ, "
                            "AlarmDuration, DelayPeskar) values (:t, :d, :n, :s, :m, 'Office', 15, 3)"),
             {{QStringLiteral("t"), tag}, {QStringLiteral("d"), device}, {QStringLiteral("n"), pointNo},
              {QStringLiteral("s"), state}, {QStringLiteral("m"), mode}});
    }

    QString savedType_ = DBType, savedFolder_ = DBFolder;
    // Members are destroyed in reverse order, so db goes before the folder its tables are in.
    TempProgramFolder folder;
    StationDb db;
    TDeviceScanList scanList;
};

TEST_F(TransDbLookupsTest, ReaderMasksFromTheReaderTable)
{
    // A code's place in the mask is its value as a digit, with letters following on: "0" is at 0,
    // "9" at 9, "A" at 10 and "B" at 11.
    QString log(30, QLatin1Char('0')), alarm(30, QLatin1Char('0'));
    log[0] = QLatin1Char('1');  // "0" stored
    alarm[10] = QLatin1Char('1'); // "A" an alarm
    addReader(QStringLiteral("Front Door"), log, alarm);
    addReader(QStringLiteral("O'Hara's gate"), log, alarm);

    const std::optional<TransMasks> m = ReadReaderTransMasks(db, QStringLiteral("Front Door"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Log_Trans, log);
    EXPECT_EQ(m->Alarm_Trans, alarm);
    // An unknown reader gives an empty optional, which a caller can tell from a reader whose masks
    // are all zeros.
    EXPECT_FALSE(ReadReaderTransMasks(db, QStringLiteral("Back Door")).has_value());

    for (const QString &reader : {QStringLiteral("Front Door"), QStringLiteral("O'Hara's gate")}) {
        EXPECT_TRUE(Log_Trans(reader, QStringLiteral("0"))) << reader.toStdString();
        EXPECT_FALSE(Log_Trans(reader, QStringLiteral("9"))) << reader.toStdString();
        EXPECT_TRUE(IsAlarmTrans(reader, QStringLiteral("A"))) << reader.toStdString();
        EXPECT_FALSE(IsAlarmTrans(reader, QStringLiteral("B"))) << reader.toStdString();
    }
    // a tag that tries to widen the statement is just an unknown reader
    EXPECT_FALSE(Log_Trans(QStringLiteral("x' or '1'='1"), QStringLiteral("0")));
    EXPECT_FALSE(IsAlarmTrans(QStringLiteral("x' or '1'='1"), QStringLiteral("R")));
}

TEST_F(TransDbLookupsTest, FiltersFromTheScanList)
{
    QString sbar(30, QLatin1Char('0'));
    // Place 9 switches on code "9", which is then appended to the codes the status bar filter has
    // for any device here.
    sbar[9] = QLatin1Char('1');
    ASSERT_TRUE(scanList.AddDevice(QStringLiteral("CTRL1"), QStringLiteral("OV4500"), QString(), 1, 0, sbar,
                                   QString(30, QLatin1Char('0')), QStringLiteral("L"), QStringLiteral("A")));
    const TransFilters f = GetTransFilters(QStringLiteral("CTRL1"));
    EXPECT_EQ(f.sbarFilter, QStringLiteral("abcdmnopqrstuv/W[]UV9"));
    EXPECT_EQ(f.photoFilter, QStringLiteral("mnopqrstuv/W[]UV"));
    // "L" and "A" are not real masks, just marks that show each one comes back unchanged in its
    // own field.
    EXPECT_EQ(f.logMask, QStringLiteral("L"));
    EXPECT_EQ(f.alarmMask, QStringLiteral("A"));
    // A device missing from the scan list still gets the fixed codes, without the "9".
    EXPECT_EQ(GetTransFilters(QStringLiteral("CTRL2")).sbarFilter, QStringLiteral("abcdmnopqrstuv/W[]UV"));
}

TEST_F(TransDbLookupsTest, PointListsFromThePointTables)
{
    addInput(QStringLiteral("IN1"), QStringLiteral("CTRL1"), QStringLiteral("1"), QStringLiteral("ALARM"), QStringLiteral("Alarm"));
    addInput(QStringLiteral("IN2"), QStringLiteral("CTRL1"), QStringLiteral("2"), QStringLiteral("arm"), QStringLiteral("Normal"));
    // An input with no point number, state or mode still counts, hence the three below.
    addInput(QStringLiteral("IN3"), QStringLiteral("CTRL1"), QString(), QString(), QString());
    exec(QStringLiteral("insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, State, Auto_Activation_TZ) "
                        "values ('OUT1', 'CTRL1', '4', 'ON', 'Night')"));

    TIORunList list;
    DbPointRowSource source(db);
    ASSERT_EQ(BuildAlarmPointList(list, source), 3);
    ASSERT_EQ(BuildOutputPointList(list, source), 1);

    const IOInputRec &in1 = list.Input(list.IndexOfInput(QStringLiteral("IN1")));
    EXPECT_EQ(in1.State, IOAlarm);
    EXPECT_TRUE(in1.AlarmMode);
    EXPECT_EQ(in1.ArmingTZ, QStringLiteral("Office"));
    EXPECT_EQ(in1.AlarmDuration, 15);
    // OnDelay is filled from the DelayPeskar column.
    EXPECT_EQ(in1.OnDelay, 3);
    EXPECT_EQ(list.InputState(QStringLiteral("IN2")), IOArm);
    EXPECT_EQ(list.SetInputAlarm(QStringLiteral("IN2"), IOAlarm), IORefused);
    QString name;
    // The point number is stored as the text "2" but looked up as a number.
    EXPECT_TRUE(list.FindInputByPoint(name, QStringLiteral("CTRL1"), 2));
    EXPECT_EQ(name, QStringLiteral("IN2"));

    // the table says ON, yet every output starts off
    EXPECT_EQ(list.FGetOutputPhysicalState(QStringLiteral("OUT1")), IOOutputOff);
    EXPECT_TRUE(list.FindOutputByPoint(name, QStringLiteral("CTRL1"), 4));
    // The single output is at index 1, so the list counts from one.
    EXPECT_EQ(list.Output(1).AutoActivationTZ, QStringLiteral("Night"));
}

} // namespace
