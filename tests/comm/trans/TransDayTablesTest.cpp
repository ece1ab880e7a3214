#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "comm/trans/TransDayTables.h"
#include "platform/Clock.h"

#include <QFile>

namespace {

class DayTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NetEdition = false;
        DBType = QStringLiteral("P");
        DBFolder.clear();
        TestClock::Set(QDateTime(QDate(2024, 3, 15), QTime(9, 0)));
        db.ConnectLocal();
        ASSERT_TRUE(CreateStationSchema(db));
    }
    void TearDown() override
    {
        TestClock::Release();
        NetEdition = net_;
        DBType = type_;
    }
    void addRow(const QString &table, double seq, const QString &card)
    {
        ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("insert into \"") + table + QStringLiteral("\" (\"SeqNo\", \"Time\", \"Card No\") values (:s, '10:00:00', :c)"),
                              {{QStringLiteral("s"), seq}, {QStringLiteral("c"), card}}, false));
    }
    int rows(const QString &table)
    {
        if (!db.RunSQL(db.Query1, QStringLiteral("select count(*) as n from \"") + table + QLatin1Char('"'), true)) return -1;
        return db.Query1.FieldByName(QStringLiteral("n")).AsInteger();
    }
    QString log() const { return folder.logLines().join(QLatin1Char('\n')); }

    bool net_ = NetEdition;
    QString type_ = DBType;
    TempProgramFolder folder;
    StationDb db;
    TTransDayTables tables{db};
};

TEST_F(DayTablesTest, DayLife)
{
    // A new day: "Trans" made from the template, with its indexes.
    tables.MakeTranFile();
    ASSERT_TRUE(tables.TableExists(QStringLiteral("Trans")));
    EXPECT_TRUE(tables.IndexesComplete(QStringLiteral("Trans")));
    addRow(QStringLiteral("Trans"), 1.0, QStringLiteral("000001"));

    // Shutdown gives it today's name; a start the same day gives the name back.
    tables.DateTransFile(Date());
    EXPECT_FALSE(tables.TableExists(QStringLiteral("Trans")));
    EXPECT_EQ(rows(QStringLiteral("TR240315")), 1);
    tables.MakeTranFile();
    EXPECT_FALSE(tables.TableExists(QStringLiteral("TR240315")));
    EXPECT_EQ(rows(QStringLiteral("Trans")), 1);
    EXPECT_TRUE(tables.IndexesComplete(QStringLiteral("Trans")));

    // The change of day: yesterday's rows under yesterday's name, a fresh "Trans".
    TestClock::Set(QDateTime(QDate(2024, 3, 16), QTime(0, 0, 5)));
    tables.SwitchTrans();
    EXPECT_EQ(rows(QStringLiteral("TR240315")), 1);
    EXPECT_EQ(rows(QStringLiteral("Trans")), 0);
    EXPECT_TRUE(tables.IndexesComplete(QStringLiteral("Trans")));
    // The unique row key holds in the new table.
    addRow(QStringLiteral("Trans"), 2.0, QStringLiteral("000002"));
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Time\", \"Card No\") values (2.0, '10:00:00', '000002')"), false));
}

TEST_F(DayTablesTest, CrashLeftBothTables)
{
    tables.CreateFromTemplate(QStringLiteral("Trans"));
    tables.CreateFromTemplate(QStringLiteral("TR240315"));
    addRow(QStringLiteral("TR240315"), 1.0, QStringLiteral("000001"));
    tables.DropIndexes(QStringLiteral("Trans"));
    tables.MakeTranFile();
    EXPECT_TRUE(log().contains(QLatin1String("Trans.db found, recreate indexes.")));
    EXPECT_TRUE(log().contains(QLatin1String("But, ") + DataFolder() + QLatin1String("TR240315.db found too ?"))) << log().toStdString();
    EXPECT_TRUE(tables.IndexesComplete(QStringLiteral("Trans")));
    EXPECT_EQ(rows(QStringLiteral("TR240315")), 1);
    // At shutdown the rows of "Trans" join today's table instead of being left undated.
    addRow(QStringLiteral("Trans"), 2.0, QStringLiteral("000002"));
    tables.DateTransFile(Date());
    EXPECT_FALSE(tables.TableExists(QStringLiteral("Trans")));
    EXPECT_EQ(rows(QStringLiteral("TR240315")), 2);
}

// A station that stopped without its shutdown before midnight and starts after it: the
// rows of "Trans" go to their own day's table before today's are stored.
TEST_F(DayTablesTest, TableLeftBeforeMidnightIsFiledUnderItsRowsDay)
{
    struct Case {
        const char *name;
        QStringList leftDates;    // the "Date" of each row left in "Trans"
        int inYesterdayBefore;    // rows TR240314 already held
        int inYesterday, inTrans; // afterwards
    };
    const Case cases[] = {
        {"yesterday only", {"2024-03-14", "2024-03-14"}, 0, 2, 0},
        {"yesterday's table exists", {"2024-03-14"}, 1, 2, 0},
        {"both days", {"2024-03-14", "2024-03-15", "2024-03-15"}, 0, 1, 2},
        {"today only", {"2024-03-15"}, 0, -1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &t : {QStringLiteral("Trans"), QStringLiteral("TR240314"), QStringLiteral("TR240315")})
            ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("drop table if exists \"") + t + QLatin1Char('"'), false));
        TestClock::Set(QDateTime(QDate(2024, 3, 14), QTime(23, 58)));
        tables.CreateFromTemplate(QStringLiteral("Trans"));
        double seq = 1.0;
        for (const QString &d : c.leftDates)
            ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Date\", \"Time\", \"Card No\") values (:s, :d, '23:58:00', '000001')"),
                                  {{QStringLiteral("s"), seq++}, {QStringLiteral("d"), d}}, false));
        if (c.inYesterdayBefore > 0) {
            tables.CreateFromTemplate(QStringLiteral("TR240314"));
            addRow(QStringLiteral("TR240314"), 100.0, QStringLiteral("000009"));
        }
        TestClock::Set(QDateTime(QDate(2024, 3, 15), QTime(0, 0, 30)));
        tables.MakeTranFile();
        EXPECT_EQ(rows(QStringLiteral("TR240314")), c.inYesterday);
        EXPECT_EQ(rows(QStringLiteral("Trans")), c.inTrans);
        EXPECT_TRUE(tables.IndexesComplete(QStringLiteral("Trans")));
        EXPECT_FALSE(tables.TableExists(QStringLiteral("TR240315")));
        // Nothing of today is left outside "Trans", nothing of yesterday in it.
        ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select count(*) as n from \"Trans\" where \"Date\" <> '2024-03-15'"), true));
        EXPECT_EQ(db.Query1.FieldByName(QStringLiteral("n")).AsInteger(), 0);
    }
}

TEST_F(DayTablesTest, MissingIndexRebuiltBeforeRename)
{
    tables.CreateFromTemplate(QStringLiteral("TR240315"));
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("drop index \"TR240315_date_key\""), false));
    EXPECT_FALSE(tables.IndexesComplete(QStringLiteral("TR240315")));
    tables.MakeTranFile();
    EXPECT_TRUE(tables.IndexesComplete(QStringLiteral("Trans")));
}

// Today's table carries the card and code indexes today's statistics read; a data folder
// from before them gets them at the next start, and a table that gets its date gives them up.
TEST_F(DayTablesTest, TodaysTableAloneCarriesTheStatisticsIndexes)
{
    const auto indexes = [this](const QString &table) {
        QStringList names;
        if (db.RunSQL(db.Query1, QStringLiteral("select name from sqlite_master where type = 'index' and tbl_name = :t order by name"),
                      {{QStringLiteral("t"), table}}, true))
            for (db.Query1.First(); !db.Query1.Eof(); db.Query1.Next()) names << db.Query1.FieldByName(QStringLiteral("name")).AsString();
        return names;
    };
    const QStringList today{"Trans_PX", "Trans_card_key", "Trans_code_key", "Trans_date_key", "Trans_dname_key", "Trans_time_key"};
    tables.CreateFromTemplate(QStringLiteral("Trans"));
    EXPECT_EQ(indexes(QStringLiteral("Trans")), today);
    for (const char *old : {"Trans_card_key", "Trans_code_key"})
        ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("drop index \"%1\"").arg(QLatin1String(old)), false));
    addRow(QStringLiteral("Trans"), 1.0, QStringLiteral("000001"));
    EXPECT_FALSE(tables.IndexesComplete(QStringLiteral("Trans")));
    tables.MakeTranFile();
    EXPECT_EQ(indexes(QStringLiteral("Trans")), today);
    EXPECT_EQ(rows(QStringLiteral("Trans")), 1);
    // A dated table keeps its rows and the time key they were stored under.
    tables.DateTransFile(Date());
    EXPECT_EQ(indexes(QStringLiteral("TR240315")), QStringList({"Trans_time_key"}));
    tables.MakeTranFile();
    EXPECT_EQ(indexes(QStringLiteral("Trans")), today);
    EXPECT_EQ(rows(QStringLiteral("Trans")), 1);
}

TEST_F(DayTablesTest, BusyTableRowsCopiedIntoFreshTable)
{
    tables.MakeTranFile();
    for (int i = 0; i < 5; ++i) addRow(QStringLiteral("Trans"), i, QStringLiteral("00000%1").arg(i));
    tables.GetNewTranTablenCopy(QStringLiteral("trans.db"));
    EXPECT_EQ(rows(QStringLiteral("Trans")), 5);
    EXPECT_TRUE(tables.IndexesComplete(QStringLiteral("Trans")));
    EXPECT_FALSE(tables.TableExists(QStringLiteral("tr_tmp")));
    EXPECT_TRUE(log().contains(QLatin1String("Recreate trans table with 5 appended.")));
}

TEST_F(DayTablesTest, DamagedTableSetAsideUnderFreeName)
{
    tables.MakeTranFile();
    EXPECT_EQ(tables.SetAsideTransTable(QStringLiteral("240315")), QStringLiteral("X2403150"));
    tables.MakeTranFile();
    EXPECT_EQ(tables.SetAsideTransTable(QStringLiteral("240315")), QStringLiteral("X2403151"));
    EXPECT_FALSE(tables.TableExists(QStringLiteral("Trans")));
    // The start-up preparation makes a readable table again.
    EXPECT_NO_THROW(tables.PrepareTransTable());
    EXPECT_EQ(rows(QStringLiteral("Trans")), 0);
}

TEST_F(DayTablesTest, MirrorCopiesListedFilesOnlyWhenNewer)
{
    tables.MirrorFiles(); // no list: nothing happens, nothing is logged
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("mirror"))));
    folder.write(QStringLiteral("a.dat"), "one");
    folder.write(QStringLiteral("mirror.lst"), "a.dat\nmissing.dat\n");
    QStringList shown;
    tables.MirrorFiles([&](const QString &s) { shown << s; });
    EXPECT_EQ(folder.read(QStringLiteral("mirror/a.dat")), QByteArray("one"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QLatin1String("Mirroring a.dat ...")));
    tables.MirrorFiles([&](const QString &s) { shown << s; });
    EXPECT_EQ(shown.size(), 1);
}


// Every day table is made with its time key, which the day's rows are stored under: closing
// the day renames the table and the key goes with it as it is (the same stored index, not one
// built again), the new day's table gets a key of its own, and a table from before the key
// gets it at the next start. A work table made from the template can give it up.
TEST_F(DayTablesTest, TheTimeKeyIsMadeWithTheTableAndGoesWithItsRows)
{
    const auto keyOf = [this](const QString &table) {
        QStringList found;
        if (db.RunSQL(db.Query1, QStringLiteral("select name, rootpage from sqlite_master where type = 'index' and tbl_name = :t and sql like '%(\"Date\", \"Time\")%'"),
                      {{QStringLiteral("t"), table}}, true))
            for (db.Query1.First(); !db.Query1.Eof(); db.Query1.Next())
                found << db.Query1.FieldByName(QStringLiteral("name")).AsString() + QLatin1Char('@') + db.Query1.FieldByName(QStringLiteral("rootpage")).AsString();
        return found;
    };
    tables.MakeTranFile();
    ASSERT_TRUE(tables.HasTimeKey(QStringLiteral("Trans")));
    const QStringList first = keyOf(QStringLiteral("Trans"));
    ASSERT_EQ(first.size(), 1);
    for (int i = 0; i < 50; ++i) addRow(QStringLiteral("Trans"), 1.0 + i, QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')));

    TestClock::Set(QDateTime(QDate(2024, 3, 16), QTime(0, 0, 5)));
    tables.SwitchTrans();
    EXPECT_EQ(keyOf(QStringLiteral("TR240315")), first);
    EXPECT_EQ(rows(QStringLiteral("TR240315")), 50);
    ASSERT_TRUE(tables.HasTimeKey(QStringLiteral("Trans")));
    const QStringList second = keyOf(QStringLiteral("Trans"));
    ASSERT_EQ(second.size(), 1);
    EXPECT_NE(second.first().section(QLatin1Char('@'), 0, 0), first.first().section(QLatin1Char('@'), 0, 0));
    addRow(QStringLiteral("Trans"), 100.0, QStringLiteral("000100"));

    // The next change of day again moves the key with its rows.
    TestClock::Set(QDateTime(QDate(2024, 3, 17), QTime(0, 0, 5)));
    tables.SwitchTrans();
    EXPECT_EQ(keyOf(QStringLiteral("TR240316")), second);
    EXPECT_EQ(keyOf(QStringLiteral("TR240315")), first);
    EXPECT_EQ(keyOf(QStringLiteral("Trans")).size(), 1);

    // A table of the last day from before the key: the next start gives it one.
    tables.DropTimeKey(QStringLiteral("Trans"));
    EXPECT_FALSE(tables.HasTimeKey(QStringLiteral("Trans")));
    tables.MakeTranFile();
    EXPECT_TRUE(tables.HasTimeKey(QStringLiteral("Trans")));

    // The merge's work table is made bare.
    tables.CreateFromTemplate(QStringLiteral("tran_bkp"));
    EXPECT_TRUE(tables.HasTimeKey(QStringLiteral("tran_bkp")));
    tables.DropIndexes(QStringLiteral("tran_bkp"));
    tables.DropTimeKey(QStringLiteral("tran_bkp"));
    EXPECT_FALSE(tables.HasTimeKey(QStringLiteral("tran_bkp")));
    EXPECT_TRUE(keyOf(QStringLiteral("tran_bkp")).isEmpty());
}

} // namespace
