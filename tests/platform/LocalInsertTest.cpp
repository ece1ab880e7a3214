// Rows appended through the engine's own statement: each value reads back as the query
// layer would have stored it (a null text a null, an empty one a text, numbers as numbers,
// any script whole), and a refused row says why as the query layer would.

#include "TestSupport.h"

#include "platform/Database.h"
#include "platform/LocalInsert.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

namespace {

// Writes rows through TLocalInsert into a fresh SQLite file and reads them back with QSqlQuery, so
// that what was bound can be compared with what was stored. SetUp opens a named connection and
// creates the table, each test prepares its own statements on that connection, and TearDown closes
// it. A row is written by binding its placeholders, counted from 0, and then calling Run.
class LocalInsertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("local_insert_test"));
        db.setDatabaseName(dir.filePath(QStringLiteral("rows.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Column v has no declared type, so SQLite converts nothing and typeof(v) tells how the
        // value was bound. The unique k is there to be violated; rows that leave it null do not
        // clash.
        ASSERT_TRUE(q.exec(QStringLiteral("create table t (n integer, v, k text unique)")));
    }
    void TearDown() override
    {
        db.close();
        // The member must let go of the connection first, since Qt warns that it is still in use
        // if a handle remains when the name is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("local_insert_test"));
    }
    QTemporaryDir dir;
    QSqlDatabase db;
};

TEST_F(LocalInsertTest, EachValueReadsBackAsTheQueryLayerStoresIt)
{
    const struct {
        const char *name;
        std::function<void(TLocalInsert &)> bind;
        const char *type;   // the engine's type of the value stored
        QVariant value;
    } cases[] = {
        {"a null text", [](TLocalInsert &i) { i.Text(1, QString()); }, "null", QVariant()},
        {"an empty text", [](TLocalInsert &i) { i.Text(1, QStringLiteral("")); }, "text", QStringLiteral("")},
        {"a text of several scripts", [](TLocalInsert &i) { i.Text(1, QStringLiteral("Zoë Ωμέγα 東京 😀")); }, "text",
         QStringLiteral("Zoë Ωμέγα 東京 😀")},
        {"a whole number", [](TLocalInsert &i) { i.Integer(1, 9007199254740993LL); }, "integer", 9007199254740993LL},
        {"a real number", [](TLocalInsert &i) { i.Real(1, 12.5); }, "real", 12.5},
        {"a null", [](TLocalInsert &i) { i.Null(1); }, "null", QVariant()},
    };
    TLocalInsert ins(db, QStringLiteral("insert into t (n, v) values (?, ?)"));
    ASSERT_TRUE(ins.Ready());
    int n = 0;
    for (const auto &c : cases) {
        // Numbering the rows from 1 lets "order by n" return them in the order of the cases.
        ins.Integer(0, ++n);
        c.bind(ins);
        ASSERT_TRUE(ins.Run()) << c.name << ": " << ins.Error().text().toStdString();
    }
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("select typeof(v), v from t order by n")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QLatin1String(c.type));
        // Compared as text, so a whole number must keep every digit: 9007199254740993 passed
        // through a double would come back as 9007199254740992. Null rows are judged by their type
        // alone.
        if (c.value.isValid()) EXPECT_EQ(q.value(1).toString(), c.value.toString());
    }
    EXPECT_FALSE(q.next());
}

TEST_F(LocalInsertTest, ARefusedRowOrStatementSaysWhy)
{
    // The missing table already fails the statement at construction, so the error can be read
    // before any Run.
    TLocalInsert bad(db, QStringLiteral("insert into nosuch values (?)"));
    EXPECT_FALSE(bad.Ready());
    EXPECT_EQ(DbErrorText(bad.Error(), DbKind::Local), QStringLiteral("Invalid object name 'nosuch'."));
    EXPECT_FALSE(bad.Run());

    TLocalInsert ins(db, QStringLiteral("insert into t (k) values (?)"));
    ins.Text(0, QStringLiteral("same"));
    EXPECT_TRUE(ins.Run());
    ins.Text(0, QStringLiteral("same"));
    EXPECT_FALSE(ins.Run());
    EXPECT_TRUE(ins.Error().databaseText().contains(QStringLiteral("UNIQUE"))) << ins.Error().databaseText().toStdString();
    // 19 is SQLite's general code for a broken constraint.
    EXPECT_EQ(ins.Error().nativeErrorCode(), QStringLiteral("19"));
    // The statement goes on with the next row after a refused one.
    ins.Text(0, QStringLiteral("other"));
    EXPECT_TRUE(ins.Run()) << ins.Error().text().toStdString();

    QSqlDatabase server = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("local_insert_other"));
    TLocalInsert elsewhere(server, QStringLiteral("insert into t values (?)"));
    EXPECT_FALSE(elsewhere.Ready());
    server = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("local_insert_other"));
}

} // namespace
