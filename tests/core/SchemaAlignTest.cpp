// The tables of the reader, access and card parts: the built-in records of a fresh
// database, and earlier layouts of a few tables brought to the current one with every
// stored row kept.

#include "KindDb.h"
#include "core/Globals.h"
#include "core/Schema.h"

namespace {
// Runs on both kinds with the schema already created by the setup, so a test can read the tables
// at once.
class SchemaKinds : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override { KIND_DB_SETUP(folder, db, kind); }
    bool server() const { return GetParam() == DbKind::Server; }
    // A failed query gives an empty list, which looks the same as an empty table.
    QStringList tags(const QString &table)
    {
        TQuery q(db.Database1.DatabaseName);
        QStringList t;
        if (!db.RunSQL(q, "select * from " + table + " order by tag_name", {}, true)) return t;
        for (q.First(); !q.Eof(); q.Next()) t << q.FieldByName("Tag_Name").AsString().trimmed();
        return t;
    }
    // The condition 1=0 fetches no rows yet still yields the field names, so this works on empty
    // tables too. Names are put in lower case to compare alike on both kinds, and a table that
    // can't be read gives an empty list.
    QStringList columns(const QString &table)
    {
        TQuery q(db.Database1.DatabaseName);
        db.RunSQL(q, "select * from " + table + " where 1=0", {}, true);
        QStringList names;
        for (const QString &n : q.FieldNames()) names << n.toLower();
        return names;
    }
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};
} // namespace

TEST_P(SchemaKinds, FreshDatabaseHoldsTheBuiltInRecords)
{
    EXPECT_EQ(tags("timers"), (QStringList{"Free", "No Entry"}));
    EXPECT_EQ(tags("tzones"), (QStringList{"Free Acc", "No Acc"}));
    EXPECT_EQ(tags("accmain"), (QStringList{"Acc All", "No Acc"}));
    EXPECT_EQ(tags("faccmain"), (QStringList{"Acc All", "No Acc"}));
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select * from flrzone order by FzNo", {}, true));
    // The query already stands on its first row after RunSQL, so no First() is needed before
    // reading.
    EXPECT_EQ(q.FieldByName("FzNo").AsString().trimmed(), "01");
    q.Next();
    EXPECT_EQ(q.FieldByName("FzNo").AsString().trimmed(), "02");
    // The server's table has one column more than the local one.
    EXPECT_EQ(columns("flrzone").size(), server() ? 11 : 10);
    EXPECT_EQ(columns("CQueue"), (QStringList{"c_idx", "c_type", "c_data"}));
    EXPECT_TRUE(columns("modmain").contains("desc"));
    // The same six columns are reached under two names: userview on the server and a quoted USER
    // locally.
    EXPECT_EQ(columns(server() ? "userview" : "\"USER\""), (QStringList{"cardno", "name", "tzinrdr", "tzinkamuwin", "inrdr", "error"}));
    EXPECT_EQ(columns("cardpref").first(), server() ? "sort_order" : "sort order");
    // A nonempty column list serves as proof that the table exists.
    for (const char *t : {"cardmgmt", "KE_CardSts"}) EXPECT_FALSE(columns(t).isEmpty()) << t;
    if (server()) {
        for (const char *t : {"ImgCard", "MDupCard", "int_card_import"}) EXPECT_FALSE(columns(t).isEmpty()) << t;
    }
    // A second start adds nothing.
    ASSERT_TRUE(CreateStationSchema(db));
    EXPECT_EQ(tags("timers").size(), 2);
    EXPECT_EQ(tags("flrzone").size(), 2);
}

TEST_P(SchemaKinds, EarlierLayoutsKeepTheirRows)
{
    // The current tables are dropped so that earlier layouts can take their names; the next schema
    // run then finds them as an older database would have them.
    for (const char *t : {"tempcard", "CQueue", "flrzone", "timers", "holdate"}) ASSERT_TRUE(kind->exec(QStringLiteral("drop table ") + t));
    const QString text = server() ? "bpchar" : "TEXT";
    ASSERT_TRUE(kind->exec("create table tempcard (staff_number " + text + ", issue_date " + text + ", temp_card " + text +
                           ", return_date " + text + ", own_card " + text + ", status " + text + ", name " + text + ")"));
    // The doubled apostrophe stores O'Brien, which shows that a name with a quote survives the
    // move.
    ASSERT_TRUE(kind->exec("insert into tempcard values ('S1', '20240101', '000777', '', '000123', 'I', 'O''Brien')"));
    ASSERT_TRUE(kind->exec("create table CQueue (C_Seq " + text + ", C_Data " + text + ", C_Status " + text + ")"));
    ASSERT_TRUE(kind->exec("insert into CQueue values ('0', 'AB12', 'I')"));
    // FzNo stands second here and several current columns are absent, so the row has to be carried
    // over by column name and not by position.
    ASSERT_TRUE(kind->exec("create table flrzone (Tag_Name " + text + ", FzNo " + text + ", From1 " + text + ", To1 " + text + ")"));
    ASSERT_TRUE(kind->exec("insert into flrzone values ('Lobby', '03', '01', '05')"));
    ASSERT_TRUE(kind->exec("create table timers (Tag_Name " + text + ", StartTimer1 " + text + ", EndTimer1 " + text +
                           ", StartTimer2 " + text + ", EndTimer2 " + text + ", Note " + text + ")"));
    ASSERT_TRUE(kind->exec("insert into timers values ('Office', '0800', '1200', '1300', '1700', 'kept')"));
    ASSERT_TRUE(kind->exec("create table holdate (Date " + text + ", Description " + text + ")"));
    ASSERT_TRUE(kind->exec("insert into holdate values ('20240101', 'New Year')"));
    // Set before the schema run whose log lines are counted at the end of this test.
    DebugLevel = 10;
    ASSERT_TRUE(CreateStationSchema(db));

    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select * from tempcard", {}, true));
    EXPECT_EQ(q.RecordCount(), 1);
    // The value was stored as own_card and issue_date became Date_issue: renamed columns have to
    // take their data with them.
    EXPECT_EQ(q.FieldByName("Original_card").AsString().trimmed(), "000123");
    EXPECT_EQ(q.FieldByName("Date_issue").AsString().trimmed(), server() ? "20240101" : "2024-01-01");
    EXPECT_EQ(q.FieldByName("Name").AsString().trimmed(), "O'Brien");
    // The order is compared as well: the earlier table began with staff_number, the current one
    // begins with name.
    EXPECT_EQ(columns("tempcard"),
              (QStringList{"name", "temp_card", "date_issue", "date_return", "original_card", "staff_number", "status"}));
    ASSERT_TRUE(db.RunSQL(q, "select * from CQueue", {}, true));
    // C_Seq is now C_Idx and C_Status is now C_Type, while C_Data has moved behind both.
    EXPECT_EQ(q.FieldByName("C_Idx").AsString().trimmed(), "0");
    EXPECT_EQ(q.FieldByName("C_Type").AsString().trimmed(), "I");
    EXPECT_EQ(q.FieldByName("C_Data").AsString().trimmed(), "AB12");
    // The stored zone stays; the built-in zones come only with an empty table.
    ASSERT_TRUE(db.RunSQL(q, "select * from flrzone", {}, true));
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("FzNo").AsString().trimmed(), "03");
    EXPECT_EQ(columns("flrzone").first(), "tag_name");
    // From1 right behind the tag shows that FzNo left its second place, though its value 03 was
    // kept.
    EXPECT_EQ(columns("flrzone").at(1), "from1");
    ASSERT_TRUE(db.RunSQL(q, "select * from timers", {}, true));
    EXPECT_EQ(q.RecordCount(), 1);
    // Local time and date columns hold times and dates; the server keeps its texts.
    EXPECT_EQ(q.FieldByName("StartTimer1").AsString().trimmed(), server() ? "0800" : "08:00");
    EXPECT_EQ(q.FieldByName("EndTimer2").AsString().trimmed(), server() ? "1700" : "17:00");
    EXPECT_EQ(q.FieldByName("Note").AsString().trimmed(), "kept");
    ASSERT_TRUE(db.RunSQL(q, "select * from holdate", {}, true));
    EXPECT_EQ(q.FieldByName("Date").AsString().trimmed(), server() ? "20240101" : "2024-01-01");
    // Both spellings, 20240101 and 2024-01-01, have to read as the same date.
    EXPECT_EQ(q.FieldByName("Date").AsDateTime().date(), QDate(2024, 1, 1));
    // Aligned tables are not rebuilt again.
    const int before = int(folder.logLines().filter("brought to its current layout").size());
    // tempcard, CQueue and flrzone change on both kinds. Locally timers and holdate are rebuilt
    // too, as their text columns become time and date columns, which makes five instead of three.
    EXPECT_EQ(before, server() ? 3 : 5);
    // An unchanged count proves that the rebuilt tables are recognised as current; otherwise each
    // start would rebuild them again.
    ASSERT_TRUE(CreateStationSchema(db));
    EXPECT_EQ(int(folder.logLines().filter("brought to its current layout").size()), before);
}

// The local kind keeps each day in a table of its own; only the server indexes the day.
class SchemaOnServer : public SchemaKinds {};
// A suite of its own keeps the index test off the local kind. Tests written for SchemaKinds are
// not inherited, so they do not run a second time here.
INSTANTIATE_TEST_SUITE_P(Server, SchemaOnServer, ::testing::Values(DbKind::Server), KindName);

// A server database made before today's statistics compared the day byte for byte keeps
// the former index of the day: the next start makes the new one and lets the old one go.
TEST_P(SchemaOnServer, EarlierIndexOfTheDayGivesWay)
{
    // Puts the database back into its earlier state: the new index is gone and the former one is
    // there.
    ASSERT_TRUE(kind->exec("drop index trans_today_key"));
    ASSERT_TRUE(kind->exec("create index trans_day_card_key on trans (date, card_no, trans_code)"));
    ASSERT_TRUE(CreateStationSchema(db));
    TQuery q(db.Database1.DatabaseName);
    // Both names are searched, so a single row bearing the new name shows at once that one index
    // was made and the other dropped.
    ASSERT_TRUE(db.RunSQL(q, "select indexname as n, indexdef as d from pg_indexes where indexname in ('trans_day_card_key', 'trans_today_key')", {}, true));
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("n").AsString().trimmed(), "trans_today_key");
    // The "C" collation compares bytes. It is asked for on date and trans_code but not on card_no.
    EXPECT_TRUE(q.FieldByName("d").AsString().contains("(date COLLATE \"C\", card_no, trans_code COLLATE \"C\")")) << q.FieldByName("d").AsString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SchemaKinds, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
