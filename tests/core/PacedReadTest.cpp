// A long read opened at the long work's pace: the rows are those of the plain open, the
// progress is told the count far less often than once a row and never more often than the
// pace lets it, and a cancel closes the query holding nothing.
#include "KindDb.h"

#include "core/LongWork.h"
#include "core/PacedRead.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <initializer_list>
#include <utility>

namespace {

class PacedReadTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override { KIND_DB_SETUP(folder, db, kind); }
    bool server() const { return GetParam() == DbKind::Server; }
    void fill(int count)
    {
        const QString n = QString::number(count);
        ASSERT_TRUE(kind->exec(QStringLiteral("create table paced (k integer, t varchar(20))"), {}, false));
        const QString sql = server() ? QStringLiteral("insert into paced select i, 'row ' || cast(i as text) from generate_series(1, ") + n + QStringLiteral(") as g(i)")
                                     : QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < ") + n
                                           + QStringLiteral(") insert into paced select i, 'row ' || i from g");
        ASSERT_TRUE(kind->exec(sql, {}, false));
    }
    static QStringList texts(TQuery &q)
    {
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) out << q.FieldByName(QStringLiteral("k")).AsString() + QLatin1Char('|') + q.FieldByName(QStringLiteral("t")).AsString();
        return out;
    }

    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};

TEST_P(PacedReadTest, GivesThePlainOpensRowsAtThePace)
{
    fill(200000);
    TQuery plain(db.Query1.DatabaseName);
    plain.SetSQL(QStringLiteral("select * from paced where k >= :lo order by k"));
    plain.SetParam(QStringLiteral("LO"), 3);
    plain.Open();

    TQuery paced(db.Query1.DatabaseName);
    paced.SetSQL(plain.SQLText());
    paced.SetParams(plain.Params());
    TLongWork work;
    int calls = 0;
    qint64 last = -1;
    work.Progress = [&](qint64 done, qint64) {
        ++calls;
        last = done;
    };
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(OpenAtPace(paced, work));
    const qint64 ms = took.elapsed();
    EXPECT_EQ(paced.RecordCount(), 199998);
    EXPECT_EQ(texts(paced), texts(plain));
    EXPECT_EQ(last, 199998) << "the last count is the whole";
    // The first and last counts, and one for each 100 ms of the read at most.
    EXPECT_GE(calls, 2);
    EXPECT_LE(calls, ms / TProgressPace::IntervalMs + 2) << ms << " ms";
}

TEST_P(PacedReadTest, ACancelClosesTheQueryHoldingNothing)
{
    fill(20000);
    TQuery q(db.Query1.DatabaseName);
    q.SetSQL(QStringLiteral("select * from paced order by k"));
    // Cancelled before the read: the statement is not even run.
    TLongWork before;
    before.Cancelled = [] { return true; };
    EXPECT_FALSE(OpenAtPace(q, before));
    EXPECT_FALSE(q.Active());
    // Cancelled while reading: the rows read until then are let go.
    int asked = 0;
    EXPECT_FALSE(q.OpenPaced([&asked](qint64 rows) { return ++asked, rows < 500; }));
    EXPECT_EQ(asked, 500);
    EXPECT_FALSE(q.Active());
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.FieldCount(), 0);
    // A statement that fails is thrown as the plain open throws it.
    q.SetSQL(QStringLiteral("select * from no_such_table"));
    TLongWork work;
    EXPECT_THROW(OpenAtPace(q, work), EDatabaseError);
}

// A read row by row keeps nothing: each row is handed over as it comes, with its values bound
// as the plain open binds them (a quote in a value is a quote, never the statement's end), and
// the connection serves other statements after the read, a stopped or failed one too.
TEST_P(PacedReadTest, ReadEachHandsOverEveryRowAndStopsWhenTold)
{
    fill(20000);
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into paced values (0, 'O''Brien'), (-1, 'x'' or ''1''=''1')"), {}, false));
    const auto readAll = [&](TQuery &q, QStringList &seen) {
        return q.ReadEach([&seen](const QSqlQuery &row, qint64 n) {
            seen << row.value(0).toString() + QLatin1Char('|') + row.value(1).toString();
            return n == seen.size();
        });
    };
    TQuery plain(db.Query1.DatabaseName);
    plain.SetSQL(QStringLiteral("select k, t from paced where k >= :lo order by k"));
    plain.SetParam(QStringLiteral("LO"), 3);
    plain.Open();
    TQuery each(db.Query1.DatabaseName);
    each.SetSQL(plain.SQLText());
    each.SetParams(plain.Params());
    QStringList seen;
    ASSERT_TRUE(readAll(each, seen));
    EXPECT_EQ(seen, texts(plain));
    EXPECT_EQ(each.FieldNames().size(), 2);
    EXPECT_TRUE(each.IsEmpty()) << "no row is kept";

    // Values with quotes select exactly their own rows.
    for (const auto &[value, row] : std::initializer_list<std::pair<const char *, const char *>>{
             {"O'Brien", "0|O'Brien"}, {"x' or '1'='1", "-1|x' or '1'='1"}, {"x' or 1=1 --", nullptr}}) {
        TQuery quoted(db.Query1.DatabaseName);
        quoted.SetSQL(QStringLiteral("select k, t from paced where t = :t"));
        quoted.SetParam(QStringLiteral("t"), QString::fromUtf8(value));
        QStringList got;
        ASSERT_TRUE(readAll(quoted, got)) << value;
        EXPECT_EQ(got, row ? QStringList{QString::fromUtf8(row)} : QStringList{}) << value;
    }

    // Stopped: false, and the connection answers the next statement at once and exactly.
    int asked = 0;
    EXPECT_FALSE(each.ReadEach([&asked](const QSqlQuery &, qint64 n) { return ++asked, n < 500; }));
    EXPECT_EQ(asked, 500);
    plain.SetSQL(QStringLiteral("select count(*) from paced"));
    plain.ClearParams();
    plain.Open();
    EXPECT_EQ(plain.Fields(0).AsInteger(), 20002);

    // A statement that fails is thrown as the plain open throws it; on the server one that
    // fails after its first rows too.
    each.SetSQL(QStringLiteral("select * from no_such_table"));
    EXPECT_THROW(each.ReadEach([](const QSqlQuery &, qint64) { return true; }), EDatabaseError);
    if (server()) {
        each.SetSQL(QStringLiteral("select 100 / (k - 15000) from paced"));
        qint64 before = 0;
        EXPECT_THROW(each.ReadEach([&before](const QSqlQuery &, qint64 n) { return before = n, true; }), EDatabaseError);
        EXPECT_LT(before, 15002);
        plain.Open();
        EXPECT_EQ(plain.Fields(0).AsInteger(), 20002) << "the connection serves on after the failure";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PacedReadTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
