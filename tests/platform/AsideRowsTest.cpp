// A statement's rows read on a thread and connection of their own (a local database file):
// every row comes once and in order whatever is read and stepped over, and where; a failed
// statement says why; and a report laid out over such rows, each page asked for only once
// its rows are at hand, is the report laid out over the same rows held in memory. On the
// server the values reach the statement as given and the rows come as the server makes them.

#include "TestSupport.h"

#include "platform/AsideReportRows.h"
#include "platform/AsideRows.h"
#include "platform/BandReport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QDate>
#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// More rows than the reading thread's queue holds, so that steps over rows land in the
// queue, in rows made and not yet handed over, and among rows not read yet.
constexpr int kAsideTableRows = 3 * int(TAsideRows::QueueRows) + 123;

QString asideKeyOf(int i) { return QStringLiteral("K%1").arg(i, 6, 10, QLatin1Char('0')); }

class AsideRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("aside_rows_test"));
        db.setDatabaseName(dir.filePath(QStringLiteral("rows.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        ASSERT_TRUE(q.exec(QStringLiteral("create table t (key text, name text, other text)")));
        db.transaction();
        // Stored out of order: the statement's sort puts them in order.
        q.prepare(QStringLiteral("insert into t values (?, ?, 'x')"));
        for (int i = kAsideTableRows - 1; i >= 0; --i) {
            q.bindValue(0, asideKeyOf(i));
            q.bindValue(1, QStringLiteral("N%1").arg(i));
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(db.commit());
    }
    void TearDown() override
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("aside_rows_test"));
    }
    std::unique_ptr<TAsideRows> ordered(const QStringList &wanted = {})
    {
        return std::make_unique<TAsideRows>(db, QStringLiteral("select key, name, other from t where key >= :from order by key"),
                                            QVariantMap{{QStringLiteral("from"), asideKeyOf(0)}}, wanted);
    }
    QTemporaryDir dir;
    QSqlDatabase db;
};

// Reads (positive) and steps over (negative) rows in turn; each read row is the next one of
// the order, and the read ends exactly at the last row.
TEST_F(AsideRowsTest, EveryRowComesOnceInOrderWhateverIsSteppedOver)
{
    const int queue = int(TAsideRows::QueueRows);
    const struct {
        const char *name;
        QList<int> steps;
        bool waitFirst;   // the rows are let come (the queue filled) before the first step
    } cases[] = {
        {"every row", {kAsideTableRows}, false},
        {"a step over nothing", {0, 10}, false},
        {"a step over rows at hand", {10, -100, 10}, true},
        {"a step from the start, before any row came", {-5, 3}, false},
        {"a step past the queue into unread rows", {10, -(queue + 500), 10}, true},
        {"steps one after the other", {1, -1, 1, -1000, 1, -(2 * queue), 5}, true},
        {"a step to the last row", {-(kAsideTableRows - 1), 1}, false},
        {"a step past the end", {5, -kAsideTableRows}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = ordered();
        EXPECT_EQ(rows->Columns(), (QStringList{"key", "name", "other"}));
        if (c.waitFirst)
            while (!rows->Ready(TAsideRows::QueueRows)) rows->Await(50);
        int at = 0;
        QStringList values;
        for (int step : c.steps) {
            if (step < 0) {
                rows->Skip(-step);
                at = qMin(kAsideTableRows, at - step);
                continue;
            }
            for (int k = 0; k < step; ++k, ++at) {
                ASSERT_TRUE(rows->Next(values)) << "row " << at;
                ASSERT_EQ(values, (QStringList{asideKeyOf(at), QStringLiteral("N%1").arg(at), QStringLiteral("x")}));
            }
        }
        // Nothing after the last row, and nothing failed.
        if (at >= kAsideTableRows) {
            EXPECT_FALSE(rows->Next(values));
            EXPECT_TRUE(rows->Ready(1));
        }
        EXPECT_TRUE(rows->Error().isEmpty()) << rows->Error().toStdString();
    }
}

TEST_F(AsideRowsTest, OnlyTheWantedColumnsAreRead)
{
    auto rows = ordered({QStringLiteral(" NAME")});
    QStringList values;
    ASSERT_TRUE(rows->Next(values));
    EXPECT_EQ(values, (QStringList{QString(), QStringLiteral("N0"), QString()}));
}

// Statements read one after the other in one read: the columns come by name in the order
// asked (a missing one and an unnamed one empty, blanks around values cut), the rows of
// every statement come once and in order when taken a batch at a time, and rows stored or
// removed after the reading began are not seen, though the station's connection wrote them
// at once.
TEST_F(AsideRowsTest, StatementsInOneReadGiveTheNamedColumnsOfTheRowsAsTheReadingBegan)
{
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("update t set other = '  padded  ' where key = '") + asideKeyOf(5) + QLatin1Char('\'')));
    const QString half = asideKeyOf(kAsideTableRows / 2);
    const QList<TAsideRows::Statement> statements{
        {QStringLiteral("select key, name, other from t where key < :half order by key"), {{QStringLiteral("half"), half}}},
        {QStringLiteral("select other, key from t where key >= :half order by key"), {{QStringLiteral("half"), half}}},
    };
    for (const bool oneRead : {true, false}) {
        SCOPED_TRACE(oneRead ? "one read" : "each statement on its own");
        TAsideRows::Shape shape;
        shape.Columns = QStringList{QStringLiteral("KEY"), QString(), QStringLiteral("other"), QStringLiteral("name")};
        shape.Trimmed = true;
        shape.OneRead = oneRead;
        TAsideRows rows(db, statements, shape);
        // Written by the station's own connection while the reading goes on.
        ASSERT_TRUE(q.exec(QStringLiteral("delete from t where key = '") + asideKeyOf(kAsideTableRows - 1) + QLatin1Char('\'')));
        ASSERT_TRUE(q.exec(QStringLiteral("insert into t values ('ZZZ', 'late', 'x')")));
        EXPECT_EQ(rows.Columns(), (QStringList{QStringLiteral("key"), QString(), QStringLiteral("other"), QStringLiteral("name")}));
        // The first row by itself, the rest as they come: the block begun goes over whole too.
        QStringList first;
        ASSERT_TRUE(rows.Next(first));
        std::vector<QString> values;
        for (TAsideRows::Got g; (g = rows.Take(values, 50)) != TAsideRows::Got::End;) {
        }
        ASSERT_EQ(rows.Width(), size_t(4));
        std::vector<QStringList> got{first};
        for (size_t i = 0; i + 4 <= values.size(); i += 4) got.push_back(QStringList{values[i], values[i + 1], values[i + 2], values[i + 3]});
        EXPECT_EQ(values.size() % 4, size_t(0));
        EXPECT_EQ(rows.Error(), QString());
        // The queue fills before the first statement's end, so the second runs after the
        // station's writes: only the one read keeps them out.
        if (oneRead) {
            ASSERT_EQ(int(got.size()), kAsideTableRows);
            for (int i = 0; i < kAsideTableRows; ++i) {
                const QStringList want{asideKeyOf(i), QString(), i == 5 ? QStringLiteral("padded") : QStringLiteral("x"),
                                       asideKeyOf(i) < half ? QStringLiteral("N%1").arg(i) : QString()};
                ASSERT_EQ(got[size_t(i)], want) << i;
            }
        }
        // The second statement's rows follow the first's, each once.
        for (size_t i = 1; i < got.size(); ++i) ASSERT_LT(got[i - 1].value(0), got[i].value(0)) << i;
        ASSERT_TRUE(q.exec(QStringLiteral("insert into t values ('") + asideKeyOf(kAsideTableRows - 1) + QStringLiteral("', 'N%1', 'x')").arg(kAsideTableRows - 1)));
        ASSERT_TRUE(q.exec(QStringLiteral("delete from t where key = 'ZZZ'")));
    }
}

// Every kind of value the engine stores, and every kind of value bound, comes as the driver
// layer gives it (null told from empty), whichever way the rows are taken, blanks cut or not.
TEST_F(AsideRowsTest, ValuesComeAsTheDriverLayerGivesThem)
{
    const QString sql = QStringLiteral("select 'text', '', null, 42, -7, 0.1, 1.0, 1e20, x'41', x'', '  padded  ', '\u00c9l\u00e8ne \u5f20', "
                                       ":text, :number, :real, :bytes, :none, :date, :blank");
    const QVariantMap params{{QStringLiteral("text"), QStringLiteral("O'Brien")}, {QStringLiteral(":number"), 41},
                             {QStringLiteral("real"), 2.5},                       {QStringLiteral("bytes"), QByteArray("\xc3\xa9t\xc3\xa9")},
                             {QStringLiteral("none"), QVariant()},                {QStringLiteral("date"), QDate(2024, 2, 29)},
                             {QStringLiteral("blank"), QStringLiteral(" ")}};
    QSqlQuery q(db);
    ASSERT_TRUE(q.prepare(sql));
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key(), it.value());
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    ASSERT_TRUE(q.next());
    QStringList plain, cut;
    for (int i = 0; i < q.record().count(); ++i) {
        plain << q.value(i).toString();
        cut << q.value(i).toString().trimmed();
    }
    const auto same = [](const QStringList &got, const QStringList &want) {
        EXPECT_EQ(got, want);
        for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i) EXPECT_EQ(got[i].isNull(), want[i].isNull()) << "value " << i;
    };
    for (const bool trimmed : {false, true}) {
        SCOPED_TRACE(trimmed ? "blanks cut" : "as stored");
        const QStringList &want = trimmed ? cut : plain;
        TAsideRows::Shape shape;
        for (int i = 0; i < q.record().count(); ++i) shape.Columns << q.record().fieldName(i);
        shape.Trimmed = trimmed;
        const QList<TAsideRows::Statement> statements{{sql, params}};
        {
            TAsideRows rows(db, statements, shape);
            QStringList got;
            ASSERT_TRUE(rows.Next(got)) << rows.Error().toStdString();
            same(got, want);
        }
        {
            TAsideRows rows(db, statements, shape);
            std::vector<QString> values;
            while (rows.Take(values, 50) != TAsideRows::Got::End) {
            }
            same(QStringList(values.begin(), values.end()), want);
        }
        {
            TAsideRows rows(db, statements, shape);
            TAsideRows::Block block;
            ASSERT_EQ(rows.TakeBlock(block, 5000), TAsideRows::Got::Rows) << rows.Error().toStdString();
            ASSERT_EQ(block.Rows(), size_t(1));
            QStringList got;
            for (qsizetype c = 0; c < want.size(); ++c) {
                got << block.Text(0, size_t(c));
                EXPECT_EQ(block.Value(0, size_t(c)), want[c]) << c;
            }
            same(got, want);
            EXPECT_EQ(rows.TakeBlock(block, 5000), TAsideRows::Got::End);
        }
    }
    // A mark without its value is refused, as the driver layer refuses it.
    TAsideRows missing(db, QStringLiteral("select :given, :missing"), {{QStringLiteral("given"), 1}});
    QStringList values;
    EXPECT_FALSE(missing.Next(values));
    EXPECT_FALSE(missing.Error().isEmpty());
}

// Rows taken a block at a time come once and in order, a step over rows landing anywhere.
TEST_F(AsideRowsTest, BlocksGiveEveryRowOnceInOrder)
{
    for (const int skip : {0, 100, int(TAsideRows::QueueRows) + 7}) {
        SCOPED_TRACE(skip);
        auto rows = ordered();
        rows->Skip(skip);
        int next = skip;
        TAsideRows::Block block;
        for (TAsideRows::Got g; (g = rows->TakeBlock(block, 50)) != TAsideRows::Got::End;) {
            // Nothing read within the wait (a loaded machine): the block holds nothing new.
            if (g == TAsideRows::Got::NotYet) continue;
            for (size_t r = 0; r < block.Rows(); ++r) {
                ASSERT_EQ(block.Value(r, 0), asideKeyOf(next)) << r;
                ASSERT_EQ(block.Value(r, 1), QStringLiteral("N%1").arg(next));
                ++next;
            }
        }
        EXPECT_EQ(next, kAsideTableRows);
        EXPECT_TRUE(rows->Error().isEmpty());
    }
}

TEST_F(AsideRowsTest, AFailedStatementEndsTheRowsAndSaysWhy)
{
    TAsideRows rows(db, QStringLiteral("select * from nosuch order by 1"), {});
    EXPECT_TRUE(rows.Columns().isEmpty());
    QStringList values;
    EXPECT_FALSE(rows.Next(values));
    EXPECT_TRUE(rows.Ready(1));
    EXPECT_TRUE(rows.Error().contains(QStringLiteral("nosuch"))) << rows.Error().toStdString();
}

// Rows left unread (the queue full, the thread waiting to hand more over; or the statement
// still sorting) end with their reader.
TEST_F(AsideRowsTest, RowsLeftUnreadEndWithTheirReader)
{
    for (bool filled : {true, false}) {
        auto rows = ordered();
        if (filled)
            while (!rows->Ready(TAsideRows::QueueRows)) rows->Await(50);
        rows.reset();
    }
    // The station's own connection writes on meanwhile and after.
    QSqlQuery q(db);
    auto rows = ordered();
    EXPECT_TRUE(q.exec(QStringLiteral("insert into t values ('Z', 'late', 'x')"))) << q.lastError().text().toStdString();
}

// A report over rows read aside, as a window that stays live pages through it: each page is
// laid out once Ready says its rows are at hand. Its pages are those of the same rows held
// in memory, in any order (back to the start reads the rows again), counted or not, with a
// filter or without.
class AsideReportData : public TReportData {
public:
    AsideReportData(QSqlDatabase db, bool counted) : db_(std::move(db)), counted_(counted) {}
    QStringList Columns() const override { return {QStringLiteral("key"), QStringLiteral("name")}; }
    void Rewind() override
    {
        rows_.reset();
        rows_ = std::make_unique<TAsideRows>(db_, QStringLiteral("select key, name from t order by key"), QVariantMap{});
        ++rewinds;
    }
    bool Next(QStringList &values) override { return rows_ && rows_->Next(values); }
    qint64 Count() const override { return counted_ ? kAsideTableRows : -1; }
    qint64 SkipAhead(qint64 n) override
    {
        if (rows_) rows_->Skip(n);
        return n;
    }
    bool Ready(qint64 n) const override { return !rows_ || rows_->Ready(n); }
    void Await(int ms) override
    {
        if (rows_) rows_->Await(ms);
    }
    int rewinds = 0;

private:
    QSqlDatabase db_;
    bool counted_;
    std::unique_ptr<TAsideRows> rows_;
};

TBandReport asideKeyReport()
{
    TBandReport r;
    r.PageSize = QSizeF(700, 1000);
    r.Margins = QMarginsF(48, 40, 40, 40);
    r.PrintedAt = QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6));
    TReportBand head{TReportBandKind::PageHeader, QStringLiteral("Head"), 100, {}};
    head.Elements << MakeReportElement(TReportElementKind::Label, QStringLiteral("Title"), QRectF(200, 10, 200, 20), QStringLiteral("Listing"));
    TReportBand detail{TReportBandKind::Detail, QStringLiteral("Detail"), 20, {}};
    TReportElement key = MakeReportElement(TReportElementKind::Field, QStringLiteral("Key"), QRectF(0, 0, 100, 20));
    key.Field = QStringLiteral("key");
    TReportElement name = MakeReportElement(TReportElementKind::Field, QStringLiteral("Name"), QRectF(110, 0, 100, 20));
    name.Field = QStringLiteral("name");
    detail.Elements << key << name;
    TReportBand foot{TReportBandKind::PageFooter, QStringLiteral("Foot"), 30, {}};
    TReportElement page = MakeReportElement(TReportElementKind::System, QStringLiteral("Page"), QRectF(500, 5, 100, 20), QStringLiteral("Page: "));
    page.System = TReportSystemText::PageOfPages;
    foot.Elements << page;
    r.Bands = {head, detail, foot};
    return r;
}

QStringList asidePageTexts(const TLaidPage &page) { return page.Texts(); }

TEST_F(AsideRowsTest, AReportOverRowsReadAsideHasThePagesOfTheSameRowsInMemory)
{
    QList<QStringList> held;
    for (int i = 0; i < kAsideTableRows; ++i) held << QStringList{asideKeyOf(i), QStringLiteral("N%1").arg(i)};
    const struct {
        const char *name;
        bool counted, filtered;
    } cases[] = {{"counted", true, false}, {"uncounted", false, false}, {"filtered", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TBandReport inMemory = asideKeyReport();
        inMemory.Data = std::make_shared<TReportRows>(QStringList{QStringLiteral("key"), QStringLiteral("name")}, held);
        TBandReport aside = asideKeyReport();
        auto data = std::make_shared<AsideReportData>(db, c.counted);
        aside.Data = data;
        if (c.filtered) {
            const auto filter = [](const TReportRecord &rec) { return !rec.Value(QStringLiteral("key")).endsWith(QLatin1Char('3')); };
            inMemory.PrintFilter = filter;
            aside.PrintFilter = filter;
        }
        TReportPager want(inMemory);
        const int pages = want.PageCount();
        TReportPager pager(aside);
        // The count goes a stretch at a time, never waiting for rows still to come.
        while (!pager.CountSome(20)) pager.Await(20);
        ASSERT_EQ(pager.PagesFound(), pages);
        for (int n : {0, 1, pages - 1, pages / 2, 0, pages / 2 + 1}) {
            while (!pager.Ready(n)) pager.Await(20);
            EXPECT_EQ(asidePageTexts(pager.Page(n)), asidePageTexts(want.Page(n))) << "page " << n;
        }
        // Going back to the start read the rows again; going on did not.
        EXPECT_LE(data->rewinds, 4);
    }
}

// The listing's own rows read aside: the same pages as the rows held in memory, counted or
// not, the columns taken by name in the order given and each value without its end blanks;
// a failed statement lays out nothing and says why.
TEST_F(AsideRowsTest, AListingsRowsReadAsideAreItsRowsInMemory)
{
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("update t set name = name || '  ' where key = 'K000007'")));
    QList<QStringList> held;
    for (int i = 0; i < kAsideTableRows; ++i) held << QStringList{asideKeyOf(i), QStringLiteral("N%1").arg(i)};
    for (const qint64 count : {qint64(kAsideTableRows), qint64(-1)}) {
        SCOPED_TRACE(count);
        TBandReport inMemory = asideKeyReport();
        inMemory.Data = std::make_shared<TReportRows>(QStringList{QStringLiteral("key"), QStringLiteral("name")}, held);
        TBandReport aside = asideKeyReport();
        aside.Data = std::make_shared<TAsideReportRows>(db, QStringLiteral("select other, name, key from t where key >= :k order by key"),
                                                        QVariantMap{{QStringLiteral("k"), QStringLiteral("K")}},
                                                        QStringList{QStringLiteral("KEY"), QStringLiteral("Name")}, count);
        TReportPager want(inMemory);
        const int pages = want.PageCount();
        TReportPager pager(aside);
        while (!pager.CountSome(20)) pager.Await(20);
        ASSERT_EQ(pager.PagesFound(), pages);
        for (int n : {0, pages - 1, 0, pages / 2}) {
            while (!pager.Ready(n)) pager.Await(20);
            EXPECT_EQ(asidePageTexts(pager.Page(n)), asidePageTexts(want.Page(n))) << "page " << n;
        }
    }
    TAsideReportRows failed(db, QStringLiteral("select key from no_such_table"), {}, {QStringLiteral("key")});
    QStringList values;
    failed.Rewind();
    EXPECT_FALSE(failed.Next(values));
    EXPECT_FALSE(failed.Error().isEmpty());
}

// The server, reached through the shared test server's connection settings.
class AsideServerRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_POSTGRES();
        for (const char *name : {"aside_server_rows", "aside_server_lock"}) {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QLatin1String(name));
            d.setConnectOptions(PostgresConnInfo());
            ASSERT_TRUE(d.open()) << d.lastError().text().toStdString();
        }
        db = QSqlDatabase::database(QStringLiteral("aside_server_rows"));
    }
    void TearDown() override
    {
        db = QSqlDatabase();
        for (const char *name : {"aside_server_rows", "aside_server_lock"}) QSqlDatabase::removeDatabase(QLatin1String(name));
    }
    void rowsBeforeALock(bool firstRowsFirst);
    QSqlDatabase db;
};

TEST_F(AsideServerRows, TheValuesReachTheStatementAsGiven)
{
    const struct {
        const char *name;
        QString sql;
        QVariantMap params;
        QStringList row; // empty: the statement fails
    } cases[] = {
        {"quotes and backslashes", QStringLiteral("select :a::text, :b::text"),
         {{QStringLiteral("a"), QStringLiteral("O'Brien")}, {QStringLiteral("b"), QStringLiteral("back\\slash \\' end")}},
         {QStringLiteral("O'Brien"), QStringLiteral("back\\slash \\' end")}},
        {"a statement inside a value", QStringLiteral("select :a::text"), {{QStringLiteral("a"), QStringLiteral("x'; select 1; --")}},
         {QStringLiteral("x'; select 1; --")}},
        {"a mark inside a quoted text stays text", QStringLiteral("select ':a', \":a\".v from (select :a::text as v) as \":a\""),
         {{QStringLiteral("a"), QStringLiteral("given")}}, {QStringLiteral(":a"), QStringLiteral("given")}},
        {"a number and a name written with its mark", QStringLiteral("select cast(:n as integer) + 1, :t_2::text"),
         {{QStringLiteral("n"), 41}, {QStringLiteral(":t_2"), QStringLiteral("two")}}, {QStringLiteral("42"), QStringLiteral("two")}},
        {"no value", QStringLiteral("select :a::text is null"), {{QStringLiteral("a"), QVariant()}}, {QStringLiteral("true")}},
        {"a text in another script", QStringLiteral("select :a::text"), {{QStringLiteral("a"), QStringLiteral("Ελένη \u5f20")}},
         {QStringLiteral("Ελένη \u5f20")}},
        {"a mark without a value", QStringLiteral("select :missing"), {}, {}},
    };
    for (const auto &c : cases) {
        TAsideRows rows(db, c.sql, c.params);
        QStringList values;
        const bool got = rows.Next(values);
        if (c.row.isEmpty()) {
            EXPECT_FALSE(got) << c.name;
            EXPECT_FALSE(rows.Error().isEmpty()) << c.name;
            continue;
        }
        ASSERT_TRUE(got) << c.name << ": " << rows.Error().toStdString();
        EXPECT_EQ(values, c.row) << c.name;
        EXPECT_FALSE(rows.Next(values)) << c.name;
        EXPECT_TRUE(rows.Error().isEmpty()) << c.name << ": " << rows.Error().toStdString();
    }
}

// The rows before one that waits for a lock another session holds are at hand while it
// waits; the rest come once the lock is let go. Read for the whole and for the first rows.
TEST_F(AsideServerRows, RowsComeAsTheServerMakesThem)
{
    for (const bool firstRowsFirst : {false, true}) {
        SCOPED_TRACE(firstRowsFirst ? "first rows first" : "the whole read");
        rowsBeforeALock(firstRowsFirst);
    }
}

// Read for its first rows, an ordered statement still gives every row once and in order, over
// many of the server's batches, whatever is stepped over.
TEST_F(AsideServerRows, FirstRowsFirstGivesEveryRowInOrder)
{
    constexpr int total = 30000;
    const QList<int> steps[] = {{total}, {10, -300, 10, -20000, 5}, {-(total - 1), 1}, {3, -total}};
    for (const QList<int> &plan : steps) {
        TAsideRows rows(db, QStringLiteral("select g from generate_series(1, :n) g order by g desc"), {{QStringLiteral("n"), total}}, {}, true);
        int at = 0; // rows read or stepped over
        QStringList values;
        for (const int step : plan) {
            if (step < 0) {
                rows.Skip(-step);
                at = qMin(total, at - step);
                continue;
            }
            for (int i = 0; i < step && at < total; ++i, ++at) {
                ASSERT_TRUE(rows.Next(values)) << at << ": " << rows.Error().toStdString();
                ASSERT_EQ(values.value(0), QString::number(total - at));
            }
        }
        // The rest, to the last.
        while (rows.Next(values)) ASSERT_EQ(values.value(0), QString::number(total - at++));
        EXPECT_EQ(at, total);
        EXPECT_TRUE(rows.Error().isEmpty()) << rows.Error().toStdString();
    }
}

// Texts and whole numbers come by the server's COPY lines: every value is what the driver
// layer gives for it, escapes undone (tab, line ends, backslashes), a missing value null and
// an empty text empty, other scripts whole, over more lines than one stretch of them, with or
// without the blanks around them. A statement of other kinds of values comes as before.
TEST_F(AsideServerRows, TextsAndWholeNumbersComeAsTheDriverLayerGivesThem)
{
    constexpr int total = 4000; // a few stretches of lines
    const QString sql = QStringLiteral(
        "select g, g::bigint * 3000000000 as big, 'row ' || g || repeat('x', 90) as filler, "
        "case g % 7 when 0 then null when 1 then '' when 2 then E'tab\\there' when 3 then E'two\\nlines\\r\\n' "
        "when 4 then E'back\\\\slash \\\\N' when 5 then '  padded  ' else 'Élène 张 😀' end as odd, "
        "E'\\\\N' as literal from generate_series(1, :n) g order by g");
    const QVariantMap params{{QStringLiteral("n"), total}};
    QList<QStringList> want;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        ASSERT_TRUE(q.exec(QString(sql).replace(QStringLiteral(":n"), QString::number(total)))) << q.lastError().text().toStdString();
        while (q.next()) {
            QStringList row;
            for (int c = 0; c < q.record().count(); ++c) row << q.value(c).toString();
            want << row;
        }
    }
    ASSERT_EQ(want.size(), total);
    // Row g is at g - 1.
    ASSERT_EQ(want[1][3], QStringLiteral("tab\there"));
    ASSERT_EQ(want[2][3], QStringLiteral("two\nlines\r\n"));
    ASSERT_TRUE(want[6][3].isNull());
    ASSERT_EQ(want[0][4], QStringLiteral("\\N"));
    for (const bool trimmed : {false, true}) {
        SCOPED_TRACE(trimmed ? "blanks cut" : "as stored");
        TAsideRows::Shape shape;
        shape.Columns = QStringList{QStringLiteral("g"), QStringLiteral("big"), QStringLiteral("filler"), QStringLiteral("odd"), QStringLiteral("literal")};
        shape.Trimmed = trimmed;
        TAsideRows rows(db, {{sql, params}}, shape);
        std::vector<QString> values;
        while (rows.Take(values, 50) != TAsideRows::Got::End) {
        }
        ASSERT_TRUE(rows.Error().isEmpty()) << rows.Error().toStdString();
        ASSERT_EQ(values.size(), size_t(total) * 5);
        for (int r = 0; r < total; ++r)
            for (int c = 0; c < 5; ++c) {
                const QString &got = values[size_t(r) * 5 + size_t(c)];
                const QString expected = trimmed ? want[r][c].trimmed() : want[r][c];
                ASSERT_EQ(got, expected) << "row " << r << " column " << c;
                ASSERT_EQ(got.isNull(), want[r][c].isNull()) << "row " << r << " column " << c;
            }
    }
    // A value of another kind (a truth value, a date) comes as the driver layer writes it.
    TAsideRows mixed(db, QStringLiteral("select 'a'::text, true, date '2024-02-29'"), {});
    QStringList values;
    ASSERT_TRUE(mixed.Next(values)) << mixed.Error().toStdString();
    EXPECT_EQ(values, (QStringList{QStringLiteral("a"), QStringLiteral("true"), QStringLiteral("2024-02-29")}));
    // A statement the server refuses says why, by either road.
    TAsideRows refused(db, QStringLiteral("select nosuchcolumn from generate_series(1, 3) g"), {});
    EXPECT_FALSE(refused.Next(values));
    EXPECT_FALSE(refused.Error().isEmpty());
}

// A reader closed while the server still sends its COPY lines stops the server's statement
// rather than taking the lines not wanted (five million of 2,000 bytes, which would hold
// the close for minutes): afterwards the statement runs nowhere on the server.
TEST_F(AsideServerRows, AReaderClosedDuringItsLinesStopsTheServersStatement)
{
    const QString marker = QStringLiteral("aside_copy_stop_%1").arg(QCoreApplication::applicationPid());
    {
        TAsideRows rows(db, QStringLiteral("select g, repeat('y', 2000) as %1 from generate_series(1, 5000000) g").arg(marker), {});
        QStringList values;
        ASSERT_TRUE(rows.Next(values)) << rows.Error().toStdString();
        EXPECT_EQ(values.value(0), QStringLiteral("1"));
    }
    // The reader's connection is closed by now; the server process behind it ends on its own
    // time and is listed until it has. A statement still running would stay listed as active.
    QSqlQuery q(db);
    const QString running = QStringLiteral("select count(*) from pg_stat_activity where query like '%") + marker +
                            QStringLiteral("%' and pid <> pg_backend_pid()");
    int left = -1;
    for (int i = 0; i < 200 && left != 0; ++i) {
        if (i > 0) QThread::msleep(50);
        ASSERT_TRUE(q.exec(running));
        ASSERT_TRUE(q.next());
        left = q.value(0).toInt();
    }
    EXPECT_EQ(left, 0) << "the statement still runs on the server 10 s after its reader closed";
}

void AsideServerRows::rowsBeforeALock(bool firstRowsFirst)
{
    constexpr int before = 2000; // well over what the server keeps before it sends
    QSqlQuery holder(QSqlDatabase::database(QStringLiteral("aside_server_lock")));
    ASSERT_TRUE(holder.exec(QStringLiteral("select pg_advisory_lock(4129)")));
    TAsideRows rows(db,
                    QStringLiteral("select g, case when g <= :before then repeat('x', 100) else pg_advisory_lock(4129 + 0 * g)::text end "
                                   "from generate_series(1, :before + 1) g order by g"),
                    {{QStringLiteral("before"), before}}, {}, firstRowsFirst);
    // A guard against a reader that waits for the whole result: it would wait here forever.
    for (int i = 0; i < 400 && !rows.Ready(64); ++i) rows.Await(50);
    const bool early = rows.Ready(64);
    EXPECT_TRUE(early) << "no row came before the statement's end";
    QStringList values;
    int read = 0;
    while (early && read < 64 && rows.Next(values)) EXPECT_EQ(values.value(0), QString::number(++read));
    ASSERT_TRUE(holder.exec(QStringLiteral("select pg_advisory_unlock(4129)")));
    while (rows.Next(values)) EXPECT_EQ(values.value(0), QString::number(++read));
    EXPECT_EQ(read, before + 1);
    EXPECT_TRUE(rows.Error().isEmpty()) << rows.Error().toStdString();
}

} // namespace
