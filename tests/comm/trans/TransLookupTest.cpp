/*
 * Checks the look-ups that decide whether a transaction code is stored, counts as an alarm or
 * belongs to a device's filter, along with the PIN entry and code text helpers. Masks reach them
 * by two paths: reader() writes a rdrmain row, which Log_Trans and IsAlarmTrans consult, while
 * device() fills the scan list behind GetTransFilters. Both stores are handed over as pointers
 * through SetTransLookupStores. The answers also depend on globals such as DBType and MiniSvrOn,
 * so the fixture saves those before a test and puts them back afterwards.
 */
#include "TestSupport.h"

#include "comm/trans/TransLookup.h"
#include "comm/wire/DeviceScanList.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "core/TranCodes.h"

#include <optional>

namespace {

// Positions count from 1 and must not exceed length, since each one is written at index p - 1.
// With {1, 11} the characters at indexes 0 and 10 become '1', which the tests below read as codes
// '0' and 'A'.
QString maskWith(std::initializer_list<int> positions, int length = 30)
{
    QString m(length, QLatin1Char('0'));
    for (int p : positions) m[p - 1] = QLatin1Char('1');
    return m;
}

// A station database of local tables holding the readers' rows, and a scan list holding the
// devices' copies of their masks: the look-ups read both.
class TransLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saving comes before anything that can fail: TearDown runs even when the schema assertion
        // below ends SetUp early, and it would otherwise restore unset values.
        savedDBType_ = DBType;
        savedFolder_ = DBFolder;
        savedPins_ = PinEntryList;
        savedMiniSvr_ = MiniSvrOn;
        savedOV9000_ = IniCfg.Options.OV9000Support;
        DBType = QStringLiteral("P");
        DBFolder.clear();
        db.ConnectLocal();
        ASSERT_TRUE(CreateStationSchema(db)) << folder.logLines().join('\n').toStdString();
        // The look-ups get bare pointers to fixture members, so the stores are attached only once
        // the schema exists.
        SetTransLookupStores(&db, &scanList);
    }
    void TearDown() override
    {
        // Detached first, because db and scanList are destroyed with the fixture right after this
        // and the look-ups must not keep pointers to them.
        SetTransLookupStores(nullptr, nullptr);
        DBType = savedDBType_;
        DBFolder = savedFolder_;
        PinEntryList = savedPins_;
        MiniSvrOn = savedMiniSvr_;
        IniCfg.Options.OV9000Support = savedOV9000_;
    }
    void reader(const QString &tag, const TransMasks &m)
    {
        const QString sql = QStringLiteral("insert into rdrmain (Tag_Name, Sbar_Trans, Photo_Trans, Log_Trans, Alarm_Trans) "
                                           "values (:t, :s, :p, :l, :a)");
        ASSERT_TRUE(db.RunSQL(db.Query1, sql,
                              {{QStringLiteral("t"), tag}, {QStringLiteral("s"), m.sbar_trans}, {QStringLiteral("p"), m.photo_trans},
                               {QStringLiteral("l"), m.Log_Trans}, {QStringLiteral("a"), m.Alarm_Trans}},
                              false))
            << folder.logLines().join('\n').toStdString();
    }
    void device(const QString &name, const TransMasks &m)
    {
        ASSERT_TRUE(scanList.AddDevice(name, QStringLiteral("OV4500"), QString(), 1, 0, m.sbar_trans, m.photo_trans, m.Log_Trans,
                                       m.Alarm_Trans));
    }

    // Declared ahead of db and scanList, so it is destroyed after them.
    TempProgramFolder folder;
    StationDb db;
    TDeviceScanList scanList;
    QString savedDBType_, savedFolder_;
    QStringList savedPins_;
    bool savedMiniSvr_ = false, savedOV9000_ = false;
};

TEST_F(TransLookupTest, AllZeroLogMaskStillStoresTheFixedCodes)
{
    reader(QStringLiteral("R1"), {QString(), QString(), maskWith({}), maskWith({})});
    const QString fixed = QStringLiteral("abcdefgijklmnopqrstuvRSTU[]\\/");
    for (const QChar c : fixed) EXPECT_TRUE(Log_Trans(QStringLiteral("R1"), QString(c))) << QString(c).toStdString();
    // These codes have a mask position or none at all, but are not in the fixed set, so a mask of
    // zeros refuses them. An empty code and one beyond ASCII are refused as well.
    for (const char c : {'0', '9', 'A', 'E', 'X', 'Y', 'h', 'V', 'W', 'Z', '@', 'w', 'z'})
        EXPECT_FALSE(Log_Trans(QStringLiteral("R1"), QString(QLatin1Char(c)))) << c;
    EXPECT_FALSE(Log_Trans(QStringLiteral("R1"), QString()));
    EXPECT_FALSE(Log_Trans(QStringLiteral("R1"), QString(QChar(0x81))));
}

TEST_F(TransLookupTest, LogMaskDecidesForOtherCodes)
{
    // Position 1 stands for '0' and 11 for 'A'; 28 and 29 cover 'X' and 'Y'. Position 10, the one
    // for '9', stays clear.
    reader(QStringLiteral("R1"), {QString(), QString(), maskWith({1, 11, 28, 29}), maskWith({})});
    EXPECT_TRUE(Log_Trans(QStringLiteral("R1"), QStringLiteral("0")));
    EXPECT_TRUE(Log_Trans(QStringLiteral("R1"), QStringLiteral("A")));
    EXPECT_TRUE(Log_Trans(QStringLiteral("R1"), QStringLiteral("Y")));
    EXPECT_TRUE(Log_Trans(QStringLiteral("R1"), QStringLiteral("X")));
    EXPECT_FALSE(Log_Trans(QStringLiteral("R1"), QStringLiteral("9")));
    // an unknown reader stores only the fixed codes
    EXPECT_FALSE(Log_Trans(QStringLiteral("R9"), QStringLiteral("0")));
    EXPECT_TRUE(Log_Trans(QStringLiteral("R9"), QStringLiteral("a")));
}

TEST_F(TransLookupTest, MiniServerCodesStoredOnlyOnTheSqlBackEnd)
{
    // The log mask is all zeros, so a code accepted here owes it to the mini server rule alone.
    // That rule needs both MiniSvrOn and DBType "S": the first loop lacks the second condition,
    // the last check lacks the first.
    reader(QStringLiteral("R1"), {QString(), QString(), maskWith({}), maskWith({})});
    MiniSvrOn = true;
    const QString codes = QStringLiteral("EFABCIJ");
    for (const QChar c : codes) EXPECT_FALSE(Log_Trans(QStringLiteral("R1"), QString(c))) << "P " << QString(c).toStdString();
    DBType = QStringLiteral("S");
    for (const QChar c : codes) EXPECT_TRUE(Log_Trans(QStringLiteral("R1"), QString(c))) << "S " << QString(c).toStdString();
    EXPECT_FALSE(Log_Trans(QStringLiteral("R1"), QStringLiteral("G")));
    MiniSvrOn = false;
    EXPECT_FALSE(Log_Trans(QStringLiteral("R1"), QStringLiteral("E")));
}

struct AlarmCase {
    const char *dbType;
    bool ov9000;
    const char *code;
    bool alarm;
};

TEST_F(TransLookupTest, AlarmMaskAndForcedAlarms)
{
    // Positions 11 and 12 make 'A' and 'B' alarms by mask. In the table, 'R', 'S' and 'T' are
    // alarms with no mask bit, whereas 'm' and 'q' need OV9000 support and are refused for "m"
    // once DBType is "S".
    reader(QStringLiteral("R1"), {QString(), QString(), maskWith({}), maskWith({11, 12})});
    const AlarmCase cases[] = {
        {"P", false, "A", true},  {"P", false, "B", true},  {"P", false, "C", false}, {"P", false, "R", true},
        {"P", false, "S", true},  {"P", false, "T", true},  {"P", false, "m", false}, {"P", true, "m", true},
        {"P", true, "q", true},   {"P", true, "r", false},  {"S", true, "m", false},  {"S", false, "T", true},
        {"P", false, "a", false}, {"P", false, "Z", false}, {"P", true, "", false},
    };
    for (const AlarmCase &c : cases) {
        DBType = QString::fromLatin1(c.dbType);
        IniCfg.Options.OV9000Support = c.ov9000;
        EXPECT_EQ(IsAlarmTrans(QStringLiteral("R1"), QString::fromLatin1(c.code)), c.alarm)
            << c.dbType << " " << c.ov9000 << " " << c.code;
    }
    // an unknown reader has no alarms
    EXPECT_FALSE(IsAlarmTrans(QStringLiteral("R9"), QStringLiteral("A")));
    // 'R' is forced only for a reader that has a row, unlike the fixed log codes, which are stored
    // for an unknown reader too.
    EXPECT_FALSE(IsAlarmTrans(QStringLiteral("R9"), QStringLiteral("R")));
}

TEST_F(TransLookupTest, FailingReaderLookupIsLoggedAndRefused)
{
    reader(QStringLiteral("R1"), {QString(), QString(), maskWith({1}), maskWith({})});
    // The readers' table cannot be read: no row of it is taken for "no such reader".
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("drop table rdrmain"), false));
    // Remembers how much was logged earlier, so that only lines caused by the look-ups below are
    // counted.
    const qsizetype before = folder.logLines().size();
    // The Try forms return no value on a failed read, which a caller can tell from a plain "no";
    // the bool forms turn it into false. Each call logs its own line, hence two per function.
    EXPECT_EQ(TryLog_Trans(QStringLiteral("R1"), QStringLiteral("0")), std::nullopt);
    EXPECT_EQ(TryIsAlarmTrans(QStringLiteral("R1"), QStringLiteral("R")), std::nullopt);
    EXPECT_FALSE(Log_Trans(QStringLiteral("R1"), QStringLiteral("0")));
    EXPECT_FALSE(IsAlarmTrans(QStringLiteral("R1"), QStringLiteral("R")));
    const QStringList told = folder.logLines().mid(before);
    EXPECT_EQ(told.filter(QStringLiteral("<SR.Log_Trans>rdrmain could not be read for R1")).size(), 2) << told.join('\n').toStdString();
    EXPECT_EQ(told.filter(QStringLiteral("<SR.IsAlarmTrans>rdrmain could not be read for R1")).size(), 2) << told.join('\n').toStdString();
}

// While a memo lives, a reader's row is read once: an edit of the row in the middle of one
// transaction is seen by the next transaction, not half-way through this one.
TEST_F(TransLookupTest, AMemoReadsTheReadersRowOnceAndTheNextReadsItAfresh)
{
    reader(QStringLiteral("R1"), {QString(), QString(), maskWith({1}), maskWith({11})});
    const auto clear = [this] {
        ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("update rdrmain set Log_Trans=:z, Alarm_Trans=:z where Tag_Name='R1'"),
                              {{QStringLiteral("z"), maskWith({})}}, false));
    };
    {
        // The memo needs a name: an unnamed temporary would be gone at the end of the statement,
        // before the look-ups ran.
        const TReaderMasksMemo memo;
        EXPECT_TRUE(Log_Trans(QStringLiteral("R1"), QStringLiteral("0")));
        clear();
        // The alarm mask is first asked for after the update, yet still gives the old answer, so
        // the earlier Log_Trans call must have kept the whole row and not just the log mask.
        EXPECT_TRUE(IsAlarmTrans(QStringLiteral("R1"), QStringLiteral("A")));
        EXPECT_TRUE(Log_Trans(QStringLiteral("R1"), QStringLiteral("0")));
        // Another reader is read for itself.
        EXPECT_FALSE(Log_Trans(QStringLiteral("R2"), QStringLiteral("0")));
    }
    EXPECT_FALSE(Log_Trans(QStringLiteral("R1"), QStringLiteral("0")));
    EXPECT_FALSE(IsAlarmTrans(QStringLiteral("R1"), QStringLiteral("A")));
}

TEST_F(TransLookupTest, NoStoresMeansUnknownReader)
{
    reader(QStringLiteral("R1"), {QString(), QString(), maskWith({1}), maskWith({11})});
    // The row for R1 exists but can no longer be reached. '0' is therefore refused despite its
    // mask bit, while 'R' is still stored as a fixed code.
    SetTransLookupStores(nullptr, nullptr);
    EXPECT_FALSE(Log_Trans(QStringLiteral("R1"), QStringLiteral("0")));
    EXPECT_TRUE(Log_Trans(QStringLiteral("R1"), QStringLiteral("R")));
    EXPECT_FALSE(IsAlarmTrans(QStringLiteral("R1"), QStringLiteral("R")));
    EXPECT_EQ(GetTransFilters(QStringLiteral("R1")).sbarFilter, QStringLiteral("abcdmnopqrstuv/W[]UV"));
}

TEST_F(TransLookupTest, FiltersOfADevice)
{
    // Position 31 lies outside the default 30 characters, so the length is given. Positions 30 and
    // 31 together add a single 'h' to the filter, after the '0' from position 1.
    QString sbar = maskWith({1, 30, 31}, 31);
    // The log and alarm texts are not real masks, which shows that they are handed back unchanged,
    // while the first two masks are turned into codes appended to a fixed beginning.
    device(QStringLiteral("D1"), {sbar, maskWith({10, 11}), QStringLiteral("LOG"), QStringLiteral("ALM")});
    TransFilters f = GetTransFilters(QStringLiteral("D1"));
    EXPECT_EQ(f.sbarFilter, QStringLiteral("abcdmnopqrstuv/W[]UV0h"));
    EXPECT_EQ(f.photoFilter, QStringLiteral("mnopqrstuv/W[]UV9A"));
    EXPECT_EQ(f.logMask, QStringLiteral("LOG"));
    EXPECT_EQ(f.alarmMask, QStringLiteral("ALM"));
    EXPECT_TRUE(CodeInFilter(f.sbarFilter, QLatin1Char('a')));
    EXPECT_FALSE(CodeInFilter(f.sbarFilter, QLatin1Char('9')));

    f = GetTransFilters(QStringLiteral("nowhere"));
    EXPECT_EQ(f.sbarFilter, QStringLiteral("abcdmnopqrstuv/W[]UV"));
    EXPECT_EQ(f.photoFilter, QStringLiteral("mnopqrstuv/W[]UV"));
    EXPECT_TRUE(f.logMask.isEmpty());
    EXPECT_TRUE(f.alarmMask.isEmpty());
}

TEST_F(TransLookupTest, PinEntryCodes)
{
    PinEntryList = {QStringLiteral("111111"), QStringLiteral("123456")};
    EXPECT_TRUE(CheckIfPINCode(QStringLiteral("123456")));
    EXPECT_FALSE(CheckIfPINCode(QStringLiteral("0000123456"))); // long-card mode never matches
    EXPECT_FALSE(CheckIfPINCode(QStringLiteral("12345")));
    EXPECT_FALSE(CheckIfPINCode(QString()));
    // Even with an empty entry in the list, an empty code is no match.
    PinEntryList.append(QString());
    EXPECT_FALSE(CheckIfPINCode(QString()));
}

TEST_F(TransLookupTest, DecodeTransUsesTheCodeTexts)
{
    // The fixture does not save these two globals, so the test keeps its own copies.
    const TranCodeArrayType savedCodes = TranCodes;
    const bool savedIntl = IntlMode;
    IntlMode = false;
    TranCodes.clear();
    EXPECT_EQ(DecodeTrans(QStringLiteral("A")), QStringLiteral("A:Unknown"));
    TranCodes.entries[0] = {QLatin1Char('0'), QStringLiteral("Valid Entry")};
    TranCodes.count = 1;
    // Only the first character selects the text: "0xyz" is looked up as '0'.
    EXPECT_EQ(DecodeTrans(QStringLiteral("0xyz")), QStringLiteral("Valid Entry"));
    EXPECT_EQ(DecodeTrans(QString()), QStringLiteral(" "));
    ASSERT_FALSE(folder.logLines().isEmpty());
    EXPECT_TRUE(folder.logLines().last().endsWith(QStringLiteral("<DecodeTrans> tcode is NULL.")));
    TranCodes = savedCodes;
    IntlMode = savedIntl;
}

} // namespace
