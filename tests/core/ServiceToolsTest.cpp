/*
 * Runs the index rebuild, the service console and the system information texts against a station
 * database with the real schema. Most tests share a fixture that opens a local database for each
 * test; the fresh-installation test runs once per database kind. The code under test reports
 * through hooks, and the tests fill these with lambdas that record progress, pulses and late
 * answers for comparison. Index names are read back from the engine's own catalogue, so a rebuild
 * is judged by what the database holds and not only by its messages.
 */
#include "KindDb.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Reindex.h"
#include "core/Schema.h"
#include "core/ServiceConsole.h"
#include "core/StationDb.h"
#include "core/SystemInfo.h"

#include <QRegularExpression>
#include <deque>

namespace {

// Gives each test a local database with the station's tables already made. The type and folder
// globals are set before ConnectLocal, and a schema that cannot be created fails the test before
// its body runs.
class LocalDbTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        DBType = QStringLiteral("P");
        DBFolder.clear();
        db.ConnectLocal();
        ASSERT_TRUE(CreateStationSchema(db));
    }
    // Runs a statement that returns no rows, hence the false at the end; the select in indexes
    // passes true. The result tells whether the engine accepted it, so tests also use it to prove
    // that a row is refused.
    bool run(const QString &sql) { TQuery q(db.Query1.DatabaseName); return db.RunSQL(q, sql, false); }
    // Lists a table's indexes in name order. SQLite keeps no SQL text for indexes it makes itself
    // for key constraints, so "sql is not null" leaves those out. The name comparison is
    // case-sensitive: pass the table name as the schema spells it. A failed query gives an empty
    // list.
    QStringList indexes(const QString &table)
    {
        QStringList out;
        TQuery q(db.Query1.DatabaseName);
        if (db.RunSQL(q, QStringLiteral("select name from sqlite_master where type = 'index' and sql is not null and tbl_name = :t order by name"),
                      {{QStringLiteral("t"), table}}, true))
            for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString();
        return out;
    }
    StationDb db;
};

// Both kinds of slash end the folder part, and the name stops at its first dot, not its last:
// "rdr.main.db" gives RDR.
TEST(ReindexName, FolderExtensionAndCase)
{
    EXPECT_EQ(ReindexTableName(QStringLiteral("/data/x/Cards.db")), QStringLiteral("CARDS"));
    EXPECT_EQ(ReindexTableName(QStringLiteral("C:\\kw\\cArDs.DB")), QStringLiteral("CARDS"));
    EXPECT_EQ(ReindexTableName(QStringLiteral("rdr.main.db")), QStringLiteral("RDR"));
}

TEST_F(LocalDbTest, ReindexFromTheCatalogue)
{
    // One row describes one index: its table, whether it is the primary one, its fields separated
    // by semicolons, and a tag. Primary is an SQL keyword, so it needs the quotes. NOSUCH names a
    // table that does not exist, which gives RebuildAll below something to fail on.
    ASSERT_TRUE(run(QStringLiteral("create table IMTable (TableName text, \"Primary\" boolean, IndexFields text, Index_Tag text)")));
    ASSERT_TRUE(run(QStringLiteral("insert into IMTable values ('CARDS', 1, 'staff_number', ''), ('CARDS', 0, 'card_number', 'ByCard'), "
                                   "('CARDS', 0, 'name;user1', 'ByName'), ('RDRMAIN', 1, 'Tag_Name', ''), ('NOSUCH', 1, 'x', '')")));
    // This index is not in the catalogue, so the rebuild must drop it; the exact list expected
    // below has no place for it.
    ASSERT_TRUE(run(QStringLiteral("create index stale_one on cards (spare1)")));
    ASSERT_TRUE(run(QStringLiteral("insert into cards (staff_number, card_number, name) values ('S1', '000001', 'Ann'), ('S2', '000002', 'bob')")));

    QStringList progress;
    int records = -1;
    TReindex r(db, {[&](const QString &t) { progress << t; }, [&](int n) { records = n; }, nullptr});
    EXPECT_EQ(r.RebuildTable(QStringLiteral("/anywhere/CaRdS.Db")), QString());
    EXPECT_EQ(records, 2);
    // A primary index is named after the table plus _PRIMARY, the others after the table plus
    // their tag.
    EXPECT_EQ(indexes(QStringLiteral("cards")), (QStringList{QStringLiteral("CARDS_ByCard"), QStringLiteral("CARDS_ByName"), QStringLiteral("CARDS_PRIMARY")}));
    EXPECT_EQ(progress.first(), QStringLiteral("Reindex CARDS ..."));
    EXPECT_EQ(progress.last(), QStringLiteral("CARDS Reindexed."));
    EXPECT_TRUE(progress.contains(QStringLiteral("Reindex CARDS : ByCard")));
    // The primary index is unique; the others ignore case.
    EXPECT_FALSE(run(QStringLiteral("insert into cards (staff_number) values ('S1')")));

    EXPECT_EQ(r.RebuildTable(QStringLiteral("timers.db")), QStringLiteral("TIMERS Not Defined."));
    // CARDS has three rows in the catalogue but is listed once, and the tables keep the order in
    // which they first appear.
    EXPECT_EQ(r.CatalogueTables(), (QStringList{QStringLiteral("CARDS"), QStringLiteral("RDRMAIN"), QStringLiteral("NOSUCH")}));
    // A table of the catalogue that fails does not stop the others.
    ASSERT_TRUE(run(QStringLiteral("drop index CARDS_PRIMARY")));
    const QStringList failed = r.RebuildAll();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.first().contains(QStringLiteral("NOSUCH"), Qt::CaseInsensitive)) << failed.first().toStdString();
    EXPECT_TRUE(indexes(QStringLiteral("rdrmain")).contains(QStringLiteral("RDRMAIN_PRIMARY")));
    EXPECT_TRUE(indexes(QStringLiteral("cards")).contains(QStringLiteral("CARDS_PRIMARY")));
}

// A fresh installation of either kind ships no catalogue: the engine rebuilds the indexes the
// station's schema gave each table, one named table or all of them, and says how many.
class FreshReindex : public StationKindTest {};

TEST_P(FreshReindex, TheEngineRebuildsTheStationsTablesAndSaysHowMany)
{
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into cards (staff_number, card_number, name) values ('S1', '000001', 'Ann'), ('S2', '000002', 'Bob')")));
    QStringList progress;
    int records = -1;
    TReindex r(db, {[&](const QString &t) { progress << t; }, [&](int n) { records = n; }, nullptr});
    EXPECT_EQ(r.RebuildTable(QStringLiteral("C:\\data\\Cards.DB")), QString());
    EXPECT_EQ(records, 2);
    // Without a catalogue there are no index tags to report, so just the opening and closing lines
    // come, unlike the catalogue rebuild, which also names ByCard.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Reindex CARDS ..."), QStringLiteral("CARDS Reindexed.")}));
    EXPECT_EQ(r.RebuildTable(QStringLiteral("nosuch.db")), QStringLiteral("NOSUCH Not Defined."));

    progress.clear();
    EXPECT_EQ(r.RebuildAll(), QStringList());
    ASSERT_FALSE(progress.isEmpty());
    // The last progress line holds two numbers, tables done and tables found; equal numbers mean
    // that none was left out.
    const QRegularExpressionMatch all = QRegularExpression(QStringLiteral("^(\\d+) of (\\d+) tables reindexed\\.$")).match(progress.last());
    ASSERT_TRUE(all.hasMatch()) << progress.last().toStdString();
    EXPECT_EQ(all.captured(1), all.captured(2));
    EXPECT_GT(all.captured(1).toInt(), 20) << "every table of the station";
    EXPECT_TRUE(progress.contains(QStringLiteral("RDRMAIN Reindexed.")));
    // The tables keep their keys: a second holder of one staff number is still refused.
    EXPECT_FALSE(kind->exec(QStringLiteral("insert into cards (staff_number, card_number, name) values ('S1', '000003', 'Cy')")));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, FreshReindex, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// A catalogue that cannot be read is reported, not taken for an empty one.
TEST_F(LocalDbTest, AnUnreadableCatalogueIsReported)
{
    // The table exists but lacks the expected columns, so reading it fails. The engine's message
    // names the missing column, and RebuildAll must hand back that same text as its one result.
    ASSERT_TRUE(run(QStringLiteral("create table IMTable (Something text)")));
    TReindex r(db);
    QString failure;
    EXPECT_EQ(r.CatalogueTables(&failure), QStringList());
    EXPECT_TRUE(failure.contains(QStringLiteral("TableName"), Qt::CaseInsensitive)) << failure.toStdString();
    const QStringList messages = r.RebuildAll();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), failure);
}

TEST_F(LocalDbTest, AReindexThatFailsPartWayKeepsTheOldIndexes)
{
    ASSERT_TRUE(run(QStringLiteral("create table IMTable (TableName text, \"Primary\" boolean, IndexFields text, Index_Tag text)")));
    // The second unique index cannot be made over two holders sharing a card number: it
    // fails after the old indexes were dropped and the first new one made.
    ASSERT_TRUE(run(QStringLiteral("insert into IMTable values ('CARDS', 1, 'staff_number', ''), ('CARDS', 1, 'card_number', 'Second')")));
    ASSERT_TRUE(run(QStringLiteral("insert into cards (staff_number, card_number) values ('S1', '000001'), ('S2', '000001')")));
    // The catalogue does not know this index, so a successful rebuild would remove it. Finding it
    // afterwards shows that the drops were undone together with the new indexes.
    ASSERT_TRUE(run(QStringLiteral("create index keep_by_name on cards (name)")));
    const QStringList before = indexes(QStringLiteral("cards"));
    ASSERT_TRUE(before.contains(QStringLiteral("keep_by_name")));

    int pumped = 0;
    TReindex r(db, {nullptr, nullptr, [&] { ++pumped; }});
    EXPECT_FALSE(r.RebuildTable(QStringLiteral("cards.db")).isEmpty());
    EXPECT_EQ(indexes(QStringLiteral("cards")), before);

    // Mended, the rebuild replaces them; window messages only ran outside the rebuild.
    ASSERT_TRUE(run(QStringLiteral("update IMTable set \"Primary\" = 0 where Index_Tag = 'Second'")));
    pumped = 0;
    EXPECT_EQ(r.RebuildTable(QStringLiteral("cards.db")), QString());
    EXPECT_EQ(indexes(QStringLiteral("cards")), (QStringList{QStringLiteral("CARDS_PRIMARY"), QStringLiteral("CARDS_Second")}));
    EXPECT_EQ(pumped, 2);
}

TEST_F(LocalDbTest, ConsoleCommands)
{
    ASSERT_TRUE(run(QStringLiteral("insert into rdrmain (tag_name, logical_point, controller_type, spare3) values ('Door 1', '1', 'OV4500', 'x')")));
    ASSERT_TRUE(run(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values ('S2', '000002', 'Bob', 'All'), ('S1', '000001', 'Ann', 'Free')")));
    QStringList pulsed;
    bool scanningSeen = true;
    // The hook notes whether scanning was on at the moment of the pulse, and succeeds for Door 1
    // only. scanningSeen starts as true, so a hook that is not called fails the check too.
    TRAZizoConsole console(db, {[&](const QString &tag) { pulsed << tag; scanningSeen = ScanningOn; return tag == QLatin1String("Door 1"); },
                                nullptr});
    // Types a text key by key, then Enter, and gathers whatever lines each key returns.
    auto type = [&](const QString &text) {
        QStringList out;
        for (const QChar c : text) out << console.KeyPress(c);
        out << console.KeyPress(QLatin1Char('\r'));
        return out;
    };
    // A command without its parameter is not echoed and stays in the buffer, so typing " ctrl"
    // next completes it to "list ctrl".
    EXPECT_EQ(type(QStringLiteral("list")), QStringList{QStringLiteral("> Parameter missing.")});
    EXPECT_EQ(console.Buffer(), QStringLiteral("list")); // kept
    EXPECT_EQ(type(QStringLiteral(" ctrl")), (QStringList{QStringLiteral("> You said: list ctrl"), QStringLiteral("> Door 1, 1, OV4500, x")}));
    // Bob was inserted first, yet Ann is listed first: the rows are sorted, not given in order of
    // insertion.
    EXPECT_EQ(type(QStringLiteral("list card")),
              (QStringList{QStringLiteral("> You said: list card"), QStringLiteral("> 1. 000001, Ann, Free"), QStringLiteral("> 2. 000002, Bob, All")}));
    ScanningOn = true;
    EXPECT_EQ(type(QStringLiteral("pdo Door 1")).value(1), QStringLiteral("> Success !"));
    EXPECT_EQ(pulsed, QStringList{QStringLiteral("Door 1")});
    EXPECT_FALSE(scanningSeen);
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(type(QStringLiteral("pdo Door 9")).value(1), QStringLiteral("> Failed."));
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(type(QStringLiteral("table x")), QStringList{QStringLiteral("> You said: table x")});
    EXPECT_EQ(type(QStringLiteral("show psh")),
              (QStringList{QStringLiteral("> You said: show psh"), QStringLiteral("> No remote connection.")}));
    EXPECT_EQ(type(QStringLiteral("what now")).value(1), QStringLiteral("> Unknown command."));

    // 101 characters fit; the 102nd clears the line.
    QStringList out;
    for (int i = 0; i < 101; ++i) out << console.KeyPress(QLatin1Char('a'));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(console.Buffer().size(), 101);
    EXPECT_EQ(console.KeyPress(QLatin1Char('a')), (QStringList{QStringLiteral("> Buffer size exceeded."), QStringLiteral(">")}));
    EXPECT_TRUE(console.Buffer().isEmpty());

    // Two spaces in a row give an empty token between the words; they are not merged into one
    // separator.
    EXPECT_EQ(ConsoleTokens(QStringLiteral("a  b")), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
}

// A pulse open given while the line is taken waits as a job: the console answers the typed
// line at once and the pulse open's outcome when its turn came, once; a console closed before
// the turn withdraws it (nothing is sent) and a job dropped with its line is answered failed.
TEST_F(LocalDbTest, AConsolePulseOpenWaitingForTheLineIsAnsweredWhenItRan)
{
    QStringList pulsed;
    std::deque<std::function<bool()>> line;
    TRazizoHooks hooks;
    hooks.SendPulseOpen = [&](const QString &tag) {
        pulsed << tag;
        return true;
    };
    // Stands in for the busy line: the job is moved into the queue and nothing runs until the test
    // calls it.
    hooks.OnLine = [&](const QString &, std::function<bool()> job) { line.push_back(std::move(job)); };
    const auto type = [](TRAZizoConsole &console, const QString &text) {
        QStringList out;
        for (const QChar c : text) out << console.KeyPress(c);
        out << console.KeyPress(QLatin1Char('\r'));
        return out;
    };
    {
        TRAZizoConsole console(db, hooks);
        QStringList late;
        console.LateLines = [&](const QStringList &lines) { late << lines; };
        EXPECT_EQ(type(console, QStringLiteral("pdo Door 1")), QStringList{QStringLiteral("> You said: pdo Door 1")});
        EXPECT_EQ(console.Waiting(), 1);
        EXPECT_TRUE(pulsed.isEmpty());
        ASSERT_EQ(line.size(), 1u);
        // Calling the job sends the pulse and delivers the late answer. The pop then destroys the
        // finished job, which must not add a "Failed" line.
        EXPECT_TRUE(line.front()());
        line.pop_front();
        EXPECT_EQ(pulsed, QStringList{QStringLiteral("Door 1")});
        EXPECT_EQ(late, QStringList{QStringLiteral("> Success !")});
        EXPECT_EQ(console.Waiting(), 0);

        // The line goes down before the turn: the job is dropped unrun.
        late.clear();
        type(console, QStringLiteral("pdo Door 2"));
        EXPECT_EQ(console.Waiting(), 1);
        // Destroying a job that has not run is what answers it as failed, and it also brings the
        // waiting count back to 0.
        line.clear();
        EXPECT_EQ(late, QStringList{QStringLiteral("> Failed.")});
        EXPECT_EQ(console.Waiting(), 0);

        // Left in the queue on purpose: the block ends here and destroys the console before the
        // job has had its turn.
        type(console, QStringLiteral("pdo Door 3"));
    }
    // The console closed before the turn.
    ASSERT_EQ(line.size(), 1u);
    // The job outlives its console, so it must notice that the console is gone, send nothing and
    // return false.
    EXPECT_FALSE(line.front()());
    line.clear();
    EXPECT_EQ(pulsed, QStringList{QStringLiteral("Door 1")});
}

TEST_F(LocalDbTest, SystemInformationTexts)
{
    const struct { const char *in, *out; } groups[] = {{"1234567", "1,234,567"}, {"123456", "123,456"}, {"123", "123"}, {"", ""}, {"1000", "1,000"}};
    for (const auto &g : groups) EXPECT_EQ(GroupThousands(QLatin1String(g.in)), QLatin1String(g.out)) << g.in;
    // Sizes are given in units of 1024 bytes, rounded down: 2^30 bytes are 1,048,576 and 2047
    // bytes are 1.
    EXPECT_EQ(KBytesText(qint64(1) << 30), QStringLiteral("1,048,576"));
    EXPECT_EQ(KBytesText(2047), QStringLiteral("1"));

    ASSERT_TRUE(run(QStringLiteral("insert into cards (staff_number) values ('S1'), ('S2')")));
    ASSERT_TRUE(run(QStringLiteral("create table Trans as select * from tran_tpl")));
    ASSERT_TRUE(run(QStringLiteral("insert into Trans (\"Card No\") values ('1')")));
    const TSysInfoTexts t = ReadSysInfo(db);
    EXPECT_EQ(t.Cards, QStringLiteral("2"));
    EXPECT_EQ(t.Transactions, QStringLiteral("1"));
    // Disk size and directory depend on the machine, so the test asks only that they are not
    // empty.
    EXPECT_FALSE(t.TotalDiskK.isEmpty());
    EXPECT_FALSE(t.CurrentDirectory.isEmpty());

    const TAboutTexts a = AboutTexts(QStringLiteral("KamuWIN"), QStringLiteral("2.1.2.10"), QStringLiteral("Ignored for local tables"));
    EXPECT_EQ(a.Caption, QStringLiteral("About KamuWIN"));
    EXPECT_EQ(a.Title, QStringLiteral("KamuWIN Access Manager"));
    EXPECT_EQ(a.Version, QStringLiteral("Version 2.1.2.10"));
    EXPECT_TRUE(a.Owner.isEmpty());
    // The owner line appears for this database type but not for "P", and the name is cut to 25
    // characters, here in the middle of "than". The type is a global, so it is set back
    // afterwards.
    DBType = QStringLiteral("S");
    EXPECT_EQ(AboutTexts(QStringLiteral("K"), QStringLiteral("1"), QStringLiteral("A company name longer than 25 chars")).Owner,
              QStringLiteral("Licensed to: A company name longer tha"));
    DBType = QStringLiteral("P");
}

} // namespace
