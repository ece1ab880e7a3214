/*
 * Checks the text work done on SQL statements before they are run or logged. TranslateSql turns
 * Transact-SQL forms into what the chosen kind of database takes and replaces named parameters by
 * question marks, listing their names in the order of the marks. StatementWithValues and
 * StatementForLog go the other way and put values into a statement for reading, the second masking
 * secrets. The tests compare whole strings, so spacing and letter case outside the rewritten parts
 * count too.
 */
#include "platform/SqlDialect.h"

#include <gtest/gtest.h>

namespace {
// One statement, the database it is meant for and the exact text expected. Forms that need no
// change are listed too, with equal input and output, since a rewrite that does too much is as
// wrong as one that does too little.
struct DialectCase {
    const char *in;
    DbKind kind;
    const char *out;
};

class SqlDialectCases : public ::testing::TestWithParam<DialectCase> {};

TEST_P(SqlDialectCases, Rewrites)
{
    const DialectCase &c = GetParam();
    EXPECT_EQ(TranslateSql(QString::fromUtf8(c.in), c.kind).text, QString::fromUtf8(c.out));
}

// A plus sign becomes || where a text literal takes part, as in name + ' (', but stays in
// Logical_Point + 1, which is arithmetic. Quoted names are put in lower case for the server, while
// bracketed names for the local database only change their brackets to quotes. LIKE turns into
// ILIKE with a collation for the server alone.
INSTANTIATE_TEST_SUITE_P(
    Forms, SqlDialectCases,
    ::testing::Values(
        DialectCase{"select * into VisitorCards from cards where card_number='$XXX$'", DbKind::Local,
                    "create table VisitorCards as select * from cards where card_number='$XXX$'"},
        DialectCase{"select top 100 Device_name,Date from trans where card_no='1' order by date desc", DbKind::Server,
                    "select Device_name,Date from trans where card_no='1' order by date desc limit 100"},
        DialectCase{"insert areaTRC(a,b) values('x','y')", DbKind::Local, "insert into areaTRC(a,b) values('x','y')"},
        DialectCase{"insert into zw_ini values('a')", DbKind::Local, "insert into zw_ini values('a')"},
        DialectCase{"select name + ' (' + staff_number + ')' from cards", DbKind::Server,
                    "select name || ' (' || staff_number || ')' from cards"},
        DialectCase{"select Logical_Point + 1 from rdrmain", DbKind::Server, "select Logical_Point + 1 from rdrmain"},
        DialectCase{"select upper(a.name) + 'x' from cards a", DbKind::Local, "select upper(a.name) || 'x' from cards a"},
        DialectCase{"select [Card No] from Trans where [Trans Code]='0'", DbKind::Local,
                    "select \"Card No\" from Trans where \"Trans Code\"='0'"},
        DialectCase{"select \"Card_No\" from trans", DbKind::Server, "select \"card_no\" from trans"},
        // A collation keeps its name's case: the server has "C" and no "c".
        DialectCase{"select \"Card_No\" collate \"C\" from trans where Date COLLATE \"C\" = :d", DbKind::Server,
                    "select \"card_no\" collate \"C\" from trans where Date COLLATE \"C\" = ?"},
        DialectCase{"select getdate()", DbKind::Server, "select LOCALTIMESTAMP(0)"},
        DialectCase{"select isnull(len(name),0) from cards", DbKind::Local, "select coalesce(length(name),0) from cards"},
        DialectCase{"select * from cards where name like 'A%'", DbKind::Server,
                    "select * from cards where name COLLATE \"und-x-icu\" ILIKE 'A%'"},
        DialectCase{"select * from cards where upper(name) not like 'A%'", DbKind::Server,
                    "select * from cards where upper(name) COLLATE \"und-x-icu\" not ILIKE 'A%'"},
        DialectCase{"select * from cards where name like 'A%'", DbKind::Local, "select * from cards where name like 'A%'"},
        // Nothing inside a literal is touched: not "+", not "top", not ":name", not "like".
        DialectCase{"select 'top 5 + it''s :x like [y]' from t", DbKind::Server, "select 'top 5 + it''s :x like [y]' from t"}),
    [](const ::testing::TestParamInfo<DialectCase> &info) {
        // The index keeps the test names unique, as many cases share a kind.
        return std::string(info.param.kind == DbKind::Local ? "Local" : "Server") + std::to_string(info.index);
    });

TEST(SqlDialect, NamedParametersBecomePositionalInOrder)
{
    const TranslatedSql t = TranslateSql(QStringLiteral("update zw_ini set i_value=:V where i_user=:u and i_group=:g and x=:u"), DbKind::Server);
    EXPECT_EQ(t.text, QStringLiteral("update zw_ini set i_value=? where i_user=? and i_group=? and x=?"));
    // The names come back in lower case, so :V is listed as v. A name used twice is listed twice,
    // because each question mark takes its own value: four marks, four names.
    EXPECT_EQ(t.paramNames, (QStringList{"v", "u", "g", "u"}));
    // A cast is not a parameter.
    EXPECT_TRUE(TranslateSql(QStringLiteral("select '1'::int"), DbKind::Server).paramNames.isEmpty());
}

TEST(SqlDialect, LoggedStatementShowsValuesQuoted)
{
    // A text is quoted with its inner quote doubled, a number stands bare, and an invalid QVariant
    // is written as NULL.
    EXPECT_EQ(StatementWithValues(QStringLiteral("insert into t values(:a, :b, :c)"),
                                  {{"a", QStringLiteral("O'Brien")}, {"b", 7}, {"c", QVariant()}}),
              QStringLiteral("insert into t values('O''Brien', 7, NULL)"));
}

// Values of password-bearing columns are hidden by the column they go to, whatever the table;
// the rest of the statement keeps its values.
TEST(SqlDialect, LoggedStatementHidesSecretColumns)
{
    // One set of values serves all the cases. The parameter named password is there for the
    // statement whose column, x, tells nothing: its value is masked because of the parameter's own
    // name.
    const QVariantMap p{{"p", QStringLiteral("pw1")}, {"u", QStringLiteral("ANN")}, {"v", QStringLiteral("digest")}, {"n", QStringLiteral("Ann")},
                        {"e", QStringLiteral("PW")}, {"password", QStringLiteral("pw2")}};
    // Literals are masked as well as parameters. An insert into sysopr or zw_ini without a column
    // list loses all its values, as the statement does not say which column each one goes to.
    const struct {
        const char *statement, *logged;
        bool masked;
    } cases[] = {
        {"update IntSysOp set password=:p where userid=:u", "update IntSysOp set password=*** where userid='ANN'", true},
        {"update sysopr set Password = 'pw1', name=:n where userid=:u", "update sysopr set Password = ***, name='Ann' where userid='ANN'", true},
        {"select * from sysopr where userid=:u and \"Password\"<>:p", "select * from sysopr where userid='ANN' and \"Password\"<>***", true},
        {"insert into IntSysOp (UserID, Name, Password) values (:u, :n, :p)", "insert into IntSysOp (UserID, Name, Password) values ('ANN', 'Ann', ***)", true},
        {"insert into sysopr values(:u, :n, 'pw1', '', 'All', '')", "insert into sysopr values(***, ***, ***, ***, ***, ***)", true},
        {"insert into zw_ini values(:u,:g,:e,:v)", "insert into zw_ini values(***,***,***,***)", true},
        {"update zw_ini set i_value=:v where i_user=:u and i_entry=:e", "update zw_ini set i_value=*** where i_user='ANN' and i_entry='PW'", true},
        {"update links set ConnInfo='host=a password=b' where id=1", "update links set ConnInfo=*** where id=1", true},
        {"update web set x=:password", "update web set x=***", true},
        {"update rdrmain set name=:n where tag_name=:u", "update rdrmain set name='Ann' where tag_name='ANN'", false},
        {"insert into cards (name, staff_number) values (:n, 'S1'), ('Bob', 'S2')", "insert into cards (name, staff_number) values ('Ann', 'S1'), ('Bob', 'S2')", false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of what is expected, so a call that never sets the flag fails the
        // check.
        bool masked = !c.masked;
        EXPECT_EQ(StatementForLog(QString::fromUtf8(c.statement), p, &masked), QString::fromUtf8(c.logged)) << c.statement;
        EXPECT_EQ(masked, c.masked) << c.statement;
    }
    // The DETAIL part of a server error repeats the values of the failing row, so it is cut off
    // together with the space before it.
    EXPECT_EQ(WithoutRowDetail(QStringLiteral("null value in column \"name\" violates not-null constraint DETAIL: Failing row contains (ANN, null, pw1).")),
              QStringLiteral("null value in column \"name\" violates not-null constraint"));
}
}
