/*
 * Runs the station database layer against real databases, a local SQLite file and a scratch
 * PostgreSQL server, and judges it by returned values, table contents and log lines. The main
 * fixture sets the program-wide edition and database globals, connects, then creates the schema,
 * in that order, so its tests start from filled tables. Those globals are shared by the whole test
 * program, so a guard saves them before a test and puts them back afterwards. Later tests build
 * their own setup to cover failed connections, choice of alias and login, and agreement between
 * the local kind and Qt's own SQL driver.
 */
#include "ScratchServerDb.h"
#include "TestSupport.h"

#include "core/DBIniSettings.h"
#include "core/DBLoginFile.h"
#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "core/TranCodes.h"
#include "platform/MessageBox.h"
#include "platform/Table.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <array>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// Saves and restores the start-up globals a database test changes.
struct GlobalsGuard {
    // The initialisers copy the globals at the moment the guard is constructed, so it has to exist
    // before a test changes any of them. A global that a test changes but that is not listed here
    // must be put back by the test itself.
    bool std_ = StdEdition, net_ = NetEdition, token_ = TokenLaunch;
    QString type_ = DBType, folder_ = DBFolder, alias_ = DBAliasName;
    bool scanning_ = ScanningOn, closing_ = ClosingFlag, linkDown_ = SqlLinkDown;
    // A destructor does this because a failed ASSERT returns from the test at once and would skip
    // clean-up at its end. Removing the responder and discarding the collected messages keeps one
    // test's message boxes out of the next test's checks.
    ~GlobalsGuard()
    {
        StdEdition = std_; NetEdition = net_; TokenLaunch = token_;
        DBType = type_; DBFolder = folder_; DBAliasName = alias_;
        ScanningOn = scanning_; ClosingFlag = closing_; SqlLinkDown = linkDown_;
        MsgBox::SetResponder(nullptr);
        MsgBox::TakeShown();
    }
};

// One station database of either kind in a temporary program folder.
class StationDbTest : public ::testing::TestWithParam<DbKind> {
protected:
    // The globals are set before the connection is made, since they choose edition, kind and
    // alias. Without PostgreSQL the server run is skipped here, before anything is created, and
    // the test body does not run.
    void SetUp() override
    {
        if (GetParam() == DbKind::Server) {
            SKIP_WITHOUT_POSTGRES();
            server_ = std::make_unique<ScratchServerDb>(folder);
            NetEdition = true;
            StdEdition = false;
            DBType = QStringLiteral("S");
            DBAliasName = QStringLiteral("ZarvPro");
            ASSERT_TRUE(db.SQLDB_Connect(false));
            // SQLDB_Connect(false) also answers true when the connection failed, as
            // UnreachableServerIsLoggedAndEndsOnlyAtStart expects, so the connection is asserted
            // separately.
            ASSERT_TRUE(db.Database1.Connected()) << folder.logLines().join('\n').toStdString();
        } else {
            NetEdition = false;
            StdEdition = true;
            DBType = QStringLiteral("P");
            DBFolder.clear();
            db.ConnectLocal();
        }
        // Both kinds pass through the same schema creation, which is why one test body can serve
        // both. The log is printed on failure because the cause is written there and not returned.
        ASSERT_TRUE(CreateStationSchema(db)) << folder.logLines().join('\n').toStdString();
    }
    bool server() const { return GetParam() == DbKind::Server; }
    // Failed statements are logged under this tag, so an empty list is how the tests state that no
    // statement failed. Other log lines, such as the one for an added table, do not count.
    QStringList runSqlLines() const
    {
        QStringList out;
        for (const QString &l : folder.logLines())
            if (l.contains(QLatin1String("<RunSQL>"))) out << l;
        return out;
    }
    // An aggregate without grouping gives one row even for an empty table, so RunSQL must answer
    // true here whatever the count. The call runs on Query1 and replaces any result a test still
    // holds there.
    int count(const QString &table)
    {
        EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select count(*) as n from ") + table, true));
        return db.Query1.FieldByName(QStringLiteral("n")).AsInteger();
    }

    // Members are destroyed in reverse order, so db goes first, while the scratch database and the
    // folder still exist, and the guard goes last. Moving db above the others would leave it open
    // when they are removed.
    GlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    StationDb db;
};

// The last argument of RunSQL decides what true means: with true it says that a row was found,
// with false that the statement ran. The same select on the empty table therefore gives false and
// then true. Active and Eof tell "no rows" apart from a failure, and finding nothing leaves no log
// line.
TEST_P(StationDbTest, RunSqlFoundNoneAndExecuted)
{
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("select * from cards"), true));
    EXPECT_TRUE(db.Query1.Active());
    EXPECT_TRUE(db.Query1.Eof());
    EXPECT_EQ(db.Query1.RecordCount(), 0);
    EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select * from cards"), false));
    EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("insert into cards (staff_number, card_number, name) values ('S1', '000123', 'Ann')"), false));
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select * from cards"), true));
    // The column was created and inserted as "name"; asking for "NAME" shows that fields are
    // looked up without regard to letter case.
    EXPECT_EQ(db.Query1.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("Ann"));
    EXPECT_TRUE(runSqlLines().isEmpty());
}

// A failed statement on any table that keeps a password, or on a settings value, logs no
// secret: by the column the value goes to, not only by the operator table's name.
TEST_P(StationDbTest, FailedStatementsLogNoPassword)
{
    // Both the password and the setting value contain the word "Secret", and so does the literal
    // in the rdrmain statement, so one search covers values passed as parameters and values
    // written in the text. The statements fail on purpose, through the column nocolumn or the
    // surplus value 'extra'.
    const QVariantMap p{{QStringLiteral("p"), QStringLiteral("Secret-pw1")}, {QStringLiteral("u"), QStringLiteral("ANN")},
                        {QStringLiteral("v"), QStringLiteral("Secret-digest")}};
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("update IntSysOp set password=:p, nocolumn=1 where userid=:u"), p, false));
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("insert into IntSysOp (UserID, Password, nocolumn) values (:u, :p, 1)"), p, false));
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("insert into zw_ini values(:u, 'ZEZUR', 'PW', :v, 'extra')"), p, false));
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("update zw_ini set i_value=:v, nocolumn=1 where i_entry='PW'"), p, false));
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("update rdrmain set ConnInfo='host=x Secret-conn', nocolumn=1"), false));
    const QStringList lines = runSqlLines();
    // Exactly one line per failed statement also fixes the positions used below: index 3 is the
    // zw_ini update and index 4 the rdrmain update.
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    for (const QString &l : lines) EXPECT_FALSE(l.contains(QLatin1String("Secret"))) << l.toStdString();
    // What is not secret still helps find the fault.
    EXPECT_TRUE(lines[3].contains(QLatin1String("where i_entry='PW'"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].contains(QLatin1String("[update rdrmain set ConnInfo=***, nocolumn=1]"))) << lines[4].toStdString();
}

// The statement text normally stands in square brackets at the end of the line. For sys_opr the
// missing bracket shows that the text was left out whole, for SysOpr the value at least must be
// absent, and for rdrmain the full text is expected because it helps to find the fault.
TEST_P(StationDbTest, FailingStatementLoggedWithStatementExceptForOperators)
{
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("update sys_opr set nocolumn='x'"), false));
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("update SysOpr set nocolumn='secret'"), false));
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("update rdrmain set nocolumn='x'"), false));
    const QStringList lines = runSqlLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_FALSE(lines[0].contains('['));
    EXPECT_FALSE(lines[1].contains(QLatin1String("secret")));
    EXPECT_TRUE(lines[2].endsWith(QLatin1String(" [update rdrmain set nocolumn='x']"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QLatin1String("<RunSQL> :")));
}

// The first select meets a missing table, creates it and still answers false, without a "<RunSQL>"
// line. The second also answers false, but now because the table is empty, which Active confirms.
// The row put into cards beforehand shows that the new table takes over the columns of cards and
// not its rows.
TEST_P(StationDbTest, MissingVisitorCardsTableIsCreatedSilently)
{
    db.RunSQL(db.Query1, QStringLiteral("insert into cards (staff_number, card_number, name) values ('S1', '000123', 'Ann')"), false);
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("select * from VisitorCards"), true));
    EXPECT_TRUE(runSqlLines().isEmpty()) << runSqlLines().join('\n').toStdString();
    EXPECT_TRUE(folder.logLines().value(folder.logLines().size() - 1).endsWith(QLatin1String("VisitorCards added.")));
    // The next call succeeds: an empty table with the columns of cards.
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("select * from VisitorCards"), true));
    EXPECT_TRUE(db.Query1.Active());
    EXPECT_TRUE(db.Query1.HasField(QStringLiteral("staff_number")));
    EXPECT_TRUE(db.Query1.HasField(QStringLiteral("pin")));
    EXPECT_TRUE(runSqlLines().isEmpty());
}

// The name holds a quote, a semicolon and a comment mark, so it comes back unchanged only if it is
// treated as a value and not as part of the statement. In the log the quote is doubled: S'1
// appears as 'S''1'.
TEST_P(StationDbTest, ApostropheStoredAndReadBackIntact)
{
    const QString name = QStringLiteral("O'Brien; drop table cards --");
    QVariantMap p{{"s", QStringLiteral("S'1")}, {"n", name}};
    EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("insert into cards (staff_number, name) values (:s, :n)"), p, false));
    // The map still holds "n", which this select does not use; surplus parameters have to be
    // accepted.
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select name from cards where staff_number=:s"), p, true));
    EXPECT_EQ(db.Query1.FieldByName(QStringLiteral("name")).AsString(), name);
    // A failing statement is logged with the values in place.
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("insert into nosuch values (:s)"), p, false));
    EXPECT_TRUE(runSqlLines().value(0).endsWith(QLatin1String("[insert into nosuch values ('S''1')]"))) << runSqlLines().value(0).toStdString();
}

// The counts are taken after the fixture has created the schema once. A second creation must find
// the default rows and add none, because a station can run it again on a database already in use,
// as the reconnect hook further down does.
TEST_P(StationDbTest, SchemaTwiceChangesNothing)
{
    const int codes = count(QStringLiteral("trcode")), levels = count(QStringLiteral("priority")), ops = count(QStringLiteral("sysopr"));
    EXPECT_EQ(codes, 61);
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(ops, 1);
    EXPECT_TRUE(CreateStationSchema(db));
    EXPECT_EQ(count(QStringLiteral("trcode")), codes);
    EXPECT_EQ(count(QStringLiteral("priority")), levels);
    EXPECT_EQ(count(QStringLiteral("sysopr")), ops);
    EXPECT_EQ(count(QStringLiteral("webacc")), 1);
    // The default operator can log in with level "All" holding every right.
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select * from sysopr where UserID='OVRA'"), true));
    const QString pw = db.Query1.FieldByName(QStringLiteral("Password")).AsString();
    // The two kinds store the default operator differently: the server column has to be decoded
    // with DecID first, while the local one holds the text itself. The rights below differ as
    // well, "Y" as text on the server and a boolean locally.
    EXPECT_EQ(server() ? DecID(pw) : pw, QString::fromLatin1(DefaultOperatorPassword));
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select * from priority where tag_name='All'"), true));
    for (int i = 1; i <= 28; ++i) {
        const TField f = db.Query1.FieldByName(QStringLiteral("F%1").arg(i));
        EXPECT_TRUE(server() ? f.AsString() == QLatin1String("Y") : f.AsBoolean()) << i;
    }
}

// The string in the loop holds 30 + 9 + 22 = 61 characters, the same number as the rows
// SchemaTwiceChangesNothing expects in trcode, so a code added to the table belongs in both
// places.
TEST_P(StationDbTest, FreshDatabaseNamesEveryStoredCodeAndHasTheTablesStartUpReads)
{
    db.GetTranCodeFromTable();
    // GlobalsGuard does not save IntlMode, so it is kept and put back by hand. The checks in
    // between are EXPECTs, which let the test go on to the line that restores it.
    const bool intl = IntlMode;
    IntlMode = false;
    for (QChar code : QStringLiteral("0123456789ABCDEFGHIJKLMNOPQYXU" "RSTVW[]/\\" "abcdefghijklmnopqrstuv"))
        EXPECT_FALSE(GetTranStr(code).endsWith(QLatin1String(":Unknown"))) << QString(code).toStdString();
    // Letter case counts: "a" is not "A".
    EXPECT_EQ(GetTranStr(QLatin1Char('A')), QStringLiteral("Sensor Alarm"));
    EXPECT_EQ(GetTranStr(QLatin1Char('a')), QStringLiteral("Operator Login"));
    IntlMode = intl;
    // The upkeep of the fingerprint texts finds its codes, so it runs once and touches no other.
    db.QJ804_ReworkTRCODE(true);
    db.GetTranCodeFromTable();
    EXPECT_EQ(GetTranStr(QLatin1Char('m')), QStringLiteral("Unidentified FP"));
    EXPECT_EQ(GetTranStr(QLatin1Char('M')), QStringLiteral("Sensor Alarm #2"));
    EXPECT_EQ(GetTranStr(QLatin1Char('N')), QStringLiteral("Status On #2"));
    for (const char *table : {"cond_pck", "cond_trn", "cond_ios", "cond_crd"})
        EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select * from ") + QLatin1String(table), false)) << table;
    EXPECT_TRUE(runSqlLines().isEmpty()) << runSqlLines().join('\n').toStdString();
}

// Follows one statement text through the cache of its connection: shared by two queries, made
// afresh after a table change, prepared again when the change came from elsewhere, and dropped
// when the connection closes.
TEST_P(StationDbTest, EachStatementTextIsPreparedOncePerConnection)
{
    TDatabase &conn = db.Database1;
    const QString byCard = QStringLiteral("select * from cards where card_number=:c");
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("insert into cards (staff_number, card_number, name) values ('S1', '000001', 'Ann')"), false));
    // Taken after the insert, so the entries for earlier statements are already in the number. The
    // loop then runs one text ten times, five on each of two queries, and may add a single entry.
    const int before = conn.CachedStatementCount();
    TQuery other(conn.DatabaseName);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(db.RunSQL(db.Query1, byCard, {{"c", QStringLiteral("000001")}}, true));
        ASSERT_TRUE(db.RunSQL(other, byCard, {{"c", QStringLiteral("000001")}}, true));
    }
    EXPECT_EQ(conn.CachedStatementCount(), before + 1);
    EXPECT_EQ(other.FieldByName(QStringLiteral("name")).AsString().trimmed(), QStringLiteral("Ann"));
    // This is the baseline for the two added columns: the count must grow by one after the change
    // made through the station and by two after the one made elsewhere. A stale statement would go
    // on giving the old number.
    const int columns = other.FieldCount();

    // A table changed through the station: its statements are made afresh.
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("alter table cards add column extra1 varchar(10)"), false));
    ASSERT_TRUE(db.RunSQL(other, byCard, {{"c", QStringLiteral("000001")}}, true));
    EXPECT_EQ(other.FieldCount(), columns + 1);
    // Changed behind the station's back: the stale statement is prepared again once.
    const auto behindTheBack = [&](const QStringList &statements) {
        if (server()) {
            for (const QString &sql : statements) server_->ExecInDatabase(sql);
            return;
        }
        {
            // The inner block ends the life of side and of its queries before removeDatabase is
            // called; Qt requires that no object still uses a connection when it is removed.
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("side"));
            side.setDatabaseName(db.Database1.LocalFile());
            ASSERT_TRUE(side.open());
            for (const QString &sql : statements) ASSERT_TRUE(QSqlQuery(side).exec(sql)) << sql.toStdString();
            side.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("side"));
    };
    behindTheBack({QStringLiteral("alter table cards add column extra2 varchar(10)")});
    ASSERT_TRUE(db.RunSQL(other, byCard, {{"c", QStringLiteral("000001")}}, true)) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(other.FieldCount(), columns + 2);
    EXPECT_TRUE(other.HasField(QStringLiteral("extra2")));
    EXPECT_TRUE(runSqlLines().isEmpty()) << runSqlLines().join('\n').toStdString();

    // A statement that names its columns reads the right ones, and a kept insert writes the
    // right ones, after their table was made anew behind the back with its columns in
    // another order.
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("create table pairs (a varchar(5), b varchar(5))"), false));
    const QString bOfA = QStringLiteral("select b from pairs where a=:a");
    const QString put = QStringLiteral("insert into pairs (a, b) values (:a, :b)");
    ASSERT_TRUE(db.RunSQL(db.Query1, put, {{"a", QStringLiteral("a1")}, {"b", QStringLiteral("b1")}}, false));
    ASSERT_TRUE(db.RunSQL(other, bOfA, {{"a", QStringLiteral("a1")}}, true));
    EXPECT_EQ(other.Fields(0).AsString().trimmed(), QStringLiteral("b1"));
    // The new table has its columns reversed, and the insert without column names fills them by
    // position, so b becomes 'b2' and a becomes 'a2'. The kept select must still find a='a2' and
    // give 'b2'.
    behindTheBack({QStringLiteral("drop table pairs"), QStringLiteral("create table pairs (b varchar(5), a varchar(5))"),
                   QStringLiteral("insert into pairs values ('b2', 'a2')")});
    ASSERT_TRUE(db.RunSQL(other, bOfA, {{"a", QStringLiteral("a2")}}, true)) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(other.Fields(0).AsString().trimmed(), QStringLiteral("b2"));
    // If the kept insert still wrote to the old positions, 'a3' would land in b and the select for
    // a='a3' would find no row.
    ASSERT_TRUE(db.RunSQL(db.Query1, put, {{"a", QStringLiteral("a3")}, {"b", QStringLiteral("b3")}}, false)) << folder.logLines().join('\n').toStdString();
    ASSERT_TRUE(db.RunSQL(other, bOfA, {{"a", QStringLiteral("a3")}}, true));
    EXPECT_EQ(other.Fields(0).AsString().trimmed(), QStringLiteral("b3"));
    EXPECT_TRUE(runSqlLines().isEmpty()) << runSqlLines().join('\n').toStdString();

    // The cache is bounded, and a closed connection keeps none.
    for (int i = 0; i < 200; ++i) db.RunSQL(db.Query1, QStringLiteral("select %1 as n").arg(i), true);
    EXPECT_LE(conn.CachedStatementCount(), TDatabase::StatementCacheSize);
    EXPECT_EQ(db.Query1.FieldByName(QStringLiteral("n")).AsInteger(), 199);
    conn.Close();
    EXPECT_EQ(conn.CachedStatementCount(), 0);
}

// A read without a stored entry gives the default that was passed in. Writing the same entry twice
// has to leave one row, which means the second write updates the first, and the apostrophe in the
// second value must survive.
TEST_P(StationDbTest, SettingsInsertThenUpdate)
{
    EXPECT_EQ(db.DBIni_Read("-", "Cards", "SecondCard", "0"), QStringLiteral("0"));
    db.DBIni_Write("-", "Cards", "SecondCard", "Y");
    db.DBIni_Write("-", "Cards", "SecondCard", "It's 1");
    EXPECT_EQ(count(QStringLiteral("zw_ini")), 1);
    EXPECT_EQ(db.DBIni_Read("-", "Cards", "SecondCard", "0"), QStringLiteral("It's 1"));
    EXPECT_TRUE(runSqlLines().isEmpty());
}

// Covers how stored text becomes a setting. "Y" does not switch MiniSvrOn on, while "Yes" is
// enough for SecondCardOn. An interval of 3 is raised to 5, the mail address gains a closing
// slash, and a label of 30 characters is cut to 20 for the menu.
TEST_P(StationDbTest, LoadDBIniReadsFlagsAndClamps)
{
    db.DBIni_Write("-", "MiniServer", "Enable", "Y");
    db.DBIni_Write("-", "Cards", "SecondCard", "Yes");
    db.DBIni_Write("-", "Cards", "CardImportInterval", "3");
    db.DBIni_Write("-", "EMail", "URL1", "http://mail.example");
    db.DBIni_Write("-", "OEM", "CompanyURLLabel", "123456789012345678901234567890");
    db.LoadDBIni();
    EXPECT_FALSE(MiniSvrOn);
    EXPECT_TRUE(SecondCardOn);
    EXPECT_EQ(CardImportInterval, 5);
    EXPECT_EQ(EMailURL1, QStringLiteral("http://mail.example/"));
    EXPECT_EQ(CompanyURLMenuCaption, QStringLiteral("12345678901234567890"));
    EXPECT_EQ(KedaComPW, QStringLiteral("vaspo374"));

    // Zero is exempt from the lower limit: 3 became 5 above, but 0 stays 0. The launch parameter
    // given to the load switches ZKFPMasterReaderOn on, although nothing was stored for it in this
    // test.
    db.DBIni_Write("-", "Cards", "CardImportInterval", "0");
    db.LoadDBIni({QStringLiteral("F8-1")});
    EXPECT_EQ(CardImportInterval, 0);
    EXPECT_TRUE(ZKFPMasterReaderOn);

    // A value that is no number ends the load at that entry.
    SecondCardOn = false;
    db.DBIni_Write("-", "Cards", "CardUserFields", "abc");
    db.LoadDBIni();
    EXPECT_TRUE(folder.logLines().value(folder.logLines().size() - 1).endsWith(QLatin1String("<LoadDBIni>'abc' is not a valid integer value")))
        << folder.logLines().value(folder.logLines().size() - 1).toStdString();
    EXPECT_FALSE(SecondCardOn);
}

// Every setting of the installation's table, by its group and entry as the table keeps it:
// what a read gives when the table has none and when it names one, and what the load fills.
TEST_P(StationDbTest, EverySettingOfTheTableReadsWrittenAndLoaded)
{
    // One row per setting: the key, the group and entry it is stored under, the text read when
    // nothing is stored, and the text to store. A setting added to the table needs a row here to
    // be covered.
    struct Case {
        DbIniKey key;
        const char *group, *entry, *none, *named;
        QString (*loaded)(); // what the load fills from the named value; nullptr: nothing
    };
// These lambdas capture nothing, so they convert to the plain function pointer in Case; that works
// because the variables they read are globals. Flags and numbers are turned into text so that one
// comparison serves every row.
#define DBINI_FLAG(var) [] { return (var) ? QStringLiteral("1") : QStringLiteral("0"); }
#define DBINI_TEXT(var) [] { return QString(var); }
#define DBINI_NUMBER(var) [] { return QString::number(var); }
    const Case cases[] = {
        {DbIniKey::CardUserFields, "Cards", "CardUserFields", "0", "4", DBINI_NUMBER(CardUserFieldsOn)},
        {DbIniKey::HolidaySet, "Options", "HolidaySet", "0", "Y", DBINI_FLAG(HolidaySetOn)},
        {DbIniKey::SecondCard, "Cards", "SecondCard", "0", "1", DBINI_FLAG(SecondCardOn)},
        {DbIniKey::DeptFilter, "Options", "AccessRights", "0", "Yes", DBINI_FLAG(DeptFilterOn)},
        {DbIniKey::AmendStaffNumber, "Cards", "AmendStaffNumber", "0", "1", DBINI_FLAG(AmendStaffNumberOn)},
        {DbIniKey::ServerAutoLogin, "Server", "AutoLogin", "0", "1", DBINI_FLAG(ServerAutoLoginOn)},
        {DbIniKey::HidePin, "Cards", "HidePIN", "0", "1", DBINI_FLAG(PinHidden)},
        {DbIniKey::VisitorList, "Cards", "VisitorList", "0", "1", DBINI_FLAG(VisitorListOn)},
        {DbIniKey::MagicCard, "Cards", "MagicCard", "0", "1", DBINI_FLAG(MagicCardOn)},
        {DbIniKey::OV8KSMasterReader, "OV8KS", "MasterReader", "0", "1", DBINI_FLAG(OV8KSMasterReaderOn)},
        {DbIniKey::OV8KSAllowDelMTemplate, "OV8KS", "AllowDelMTemplate", "0", "1", DBINI_FLAG(OV8KSAllowDelMTemplateOn)},
        {DbIniKey::ZKFPMasterReader, "ZKFP", "MasterReader", "0", "1", DBINI_FLAG(ZKFPMasterReaderOn)},
        {DbIniKey::ZKFPAllowDelMTemplate, "ZKFP", "AllowDelMTemplate", "0", "1", DBINI_FLAG(ZKFPAllowDelMTemplateOn)},
        {DbIniKey::SCAllowDup, "Cards", "SCAllowDup", "0", "1", DBINI_FLAG(SCAllowDupOn)},
        {DbIniKey::Company, "OEM", "Company", "", "Acme", DBINI_TEXT(OEMCompany)},
        {DbIniKey::CompanyURL, "OEM", "CompanyURL", "", "http://acme", DBINI_TEXT(OEMCompanyURL)},
        {DbIniKey::UMZEnable, "UMZ", "Enable", "0", "1", DBINI_FLAG(UMZEnableOn)},
        {DbIniKey::MiniServerEnable, "MiniServer", "Enable", "0", "1", DBINI_FLAG(MiniSvrOn)},
        {DbIniKey::KedaComID, "KedaCom", "ID", "admin", "cam", DBINI_TEXT(KedaComID)},
        {DbIniKey::KedaComPW, "KedaCom", "PW", "vaspo374", "pw", DBINI_TEXT(KedaComPW)},
        {DbIniKey::CompanyURLLabel, "OEM", "CompanyURLLabel", "", "Acme site", DBINI_TEXT(OEMCompanyURLLabel)},
        {DbIniKey::KamuNETFZ, "LiftAccess", "KamuNETFZ", "0", "1", DBINI_FLAG(KamuNETFZOn)},
        {DbIniKey::LocalFloorZone, "Options", "LocalFloorZone", "0", "1", DBINI_FLAG(LocalFZOn)},
        {DbIniKey::SMSPassCode, "SMS", "PassCode", "", "pc", DBINI_TEXT(SMSPassCode)},
        {DbIniKey::SMSGateway, "SMS", "Gateway", "", "http://sms", DBINI_TEXT(SMSGateway)},
        {DbIniKey::EMailURL1, "EMail", "URL1", "", "http://mail/", DBINI_TEXT(EMailURL1)},
        {DbIniKey::CardImportInterval, "Cards", "CardImportInterval", "0", "7", DBINI_NUMBER(CardImportInterval)},
        {DbIniKey::PasswordRule, "Password", "Rule1", "", "r1", DBINI_TEXT(PWRule)},
        {DbIniKey::PasswordRuleDesc, "Password", "Desc1", "", "d1", DBINI_TEXT(PWRuleDesc)},
        {DbIniKey::ServerAddress, "Server", "IPAddress", "127.0.0.1", "10.1.2.3", nullptr},
        {DbIniKey::AutoLoginUser, "Server", "AutoLoginUser", "", "guard", nullptr},
        {DbIniKey::StationLinkKey, "Server", "LinkKey", "", "abcd", nullptr},
        {DbIniKey::MiniServerKey, "MiniServer", "Key", "", "1,2,3", nullptr},
        {DbIniKey::ApiID, "ZEZUR", "ID", "ZEZUR", "API1", nullptr},
        {DbIniKey::ApiPassword, "ZEZUR", "PW", "", "digest", nullptr},
        {DbIniKey::UserField1, "Cards", "UserField1", "", "Car", nullptr},
        {DbIniKey::UserField2, "Cards", "UserField2", "", "Floor", nullptr},
        {DbIniKey::UserField3, "Cards", "UserField3", "", "Desk", nullptr},
        {DbIniKey::UserField4, "Cards", "UserField4", "", "Badge", nullptr},
    };
#undef DBINI_FLAG
#undef DBINI_TEXT
#undef DBINI_NUMBER
    // All defaults are read before the first write, while the table has none of these entries. The
    // writes follow, and then one load, so each setting is checked with its neighbours present;
    // two keys sharing a group and entry would overwrite each other and show up below.
    for (const Case &c : cases) EXPECT_EQ(db.DbIniText(c.key), QLatin1String(c.none)) << c.group << ' ' << c.entry;
    for (const Case &c : cases) ASSERT_TRUE(db.SetDbIni(c.key, QLatin1String(c.named))) << c.group << ' ' << c.entry;
    db.LoadDBIni();
    for (const Case &c : cases) {
        // Written under its own group and entry, as the other stations and programs read it.
        EXPECT_EQ(db.DBIni_Read(QStringLiteral("-"), QLatin1String(c.group), QLatin1String(c.entry), QStringLiteral("?")), QLatin1String(c.named))
            << c.group << ' ' << c.entry;
        EXPECT_EQ(db.DbIniText(c.key), QLatin1String(c.named));
        if (!c.loaded) continue;
        // The stored text and the loaded value differ for flags written as words: "Y" or "Yes" is
        // loaded as on, which the flag macro gives as "1". The remaining values come back as
        // stored; the interval 7 is above the limit of 5 and the mail address already ends in a
        // slash, so the load changes neither.
        const QString expected = QLatin1String(c.named) == QLatin1String("Y") || QLatin1String(c.named) == QLatin1String("Yes")
                                     ? QStringLiteral("1")
                                     : QLatin1String(c.named);
        EXPECT_EQ(c.loaded(), expected) << c.group << ' ' << c.entry;
    }
    // A switch of the load reads alike when read alone: "Y..." is on, but on for exactly "1"
    // where the load wants exactly "1".
    EXPECT_TRUE(db.DbIniFlag(DbIniKey::HolidaySet));
    ASSERT_TRUE(db.SetDbIni(DbIniKey::UMZEnable, QStringLiteral("Y")));
    EXPECT_FALSE(db.DbIniFlag(DbIniKey::UMZEnable));
    ASSERT_TRUE(db.SetDbIni(DbIniKey::UMZEnable, QStringLiteral("1")));
    EXPECT_TRUE(db.DbIniFlag(DbIniKey::UMZEnable));

    // The program-wide settings back to their defaults for the tests that follow.
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("delete from zw_ini"), false));
    db.LoadDBIni();
    EXPECT_TRUE(PWRule.isEmpty());
}

// The code column has an underscore in its name on the server and a space in the local file, where
// it has to be quoted. A blank code is loaded as a null character and still takes an entry, so the
// count is 2.
TEST_P(StationDbTest, TranCodesFromTable)
{
    db.RunSQL(db.Query1, QStringLiteral("delete from trcode"), false);
    const QString col = server() ? QStringLiteral("trans_code") : QStringLiteral("\"trans code\"");
    db.RunSQL(db.Query1, QStringLiteral("insert into trcode (%1, description) values ('A', 'Sensor Alarm')").arg(col), false);
    db.RunSQL(db.Query1, QStringLiteral("insert into trcode (%1, description) values (' ', 'Nothing')").arg(col), false);
    db.GetTranCodeFromTable();
    EXPECT_EQ(TranCodes.count, 2);
    EXPECT_EQ(TranCodes.entries[0].code, QChar('A'));
    EXPECT_EQ(TranCodes.entries[0].description, QStringLiteral("Sensor Alarm"));
    EXPECT_TRUE(TranCodes.entries[1].code.isNull());
}

// With false the texts stay as they are; with true both are rewritten. By the third call "m" still
// has its reworked text and "n" has been changed by hand, and that change must survive, so
// finished work has to be recognised and not repeated.
TEST_P(StationDbTest, FingerprintCodeTextsReworkedOnce)
{
    const QString col = server() ? QStringLiteral("trans_code") : QStringLiteral("\"trans code\"");
    db.RunSQL(db.Query1, QStringLiteral("delete from trcode"), false);
    db.RunSQL(db.Query1, QStringLiteral("insert into trcode (%1, description) values ('m', 'Code m')").arg(col), false);
    db.RunSQL(db.Query1, QStringLiteral("insert into trcode (%1, description) values ('n', 'Code n')").arg(col), false);
    // The description is trimmed so that padding in the column cannot decide the comparison. Each
    // call runs on Query1 and replaces its previous result.
    auto description = [&](const char *code) {
        db.RunSQL(db.Query1, QStringLiteral("select description from trcode where %1=:c").arg(col), {{"c", QLatin1String(code)}}, true);
        return db.Query1.FieldByName(QStringLiteral("description")).AsString().trimmed();
    };
    db.QJ804_ReworkTRCODE(false);
    EXPECT_EQ(description("m"), QStringLiteral("Code m"));
    db.QJ804_ReworkTRCODE(true);
    EXPECT_EQ(description("m"), QStringLiteral("Unidentified FP"));
    EXPECT_EQ(description("n"), QStringLiteral("Unverified FP"));
    // Once done, a changed text of "n" is left alone.
    db.RunSQL(db.Query1, QStringLiteral("update trcode set description='Mine' where %1='n'").arg(col), false);
    db.QJ804_ReworkTRCODE(true);
    EXPECT_EQ(description("n"), QStringLiteral("Mine"));
    EXPECT_TRUE(runSqlLines().isEmpty()) << runSqlLines().join('\n').toStdString();
}

// A name other than VisitorCards is answered with a log line and not with an exception, so a
// caller cannot tell from the call itself that no table was made.
TEST_P(StationDbTest, OnlyTheVisitorCardTableIsMadeOnDemand)
{
    db.CreateTableIfNone(QStringLiteral("Other"));
    EXPECT_TRUE(folder.logLines().value(folder.logLines().size() - 1).endsWith(QLatin1String("  Error adding Other")));
}

// The table is dropped first so that creating it can be observed. "DeptCtrl" is not recognised
// although the table bears that name; "DEPTCTRL" is. The selects pass false because a newly
// created table is empty and just needs to be readable.
TEST_P(StationDbTest, CreateIfNotThereKnowsOnlyExactNames)
{
    db.RunSQL(db.Query1, QStringLiteral("drop table DeptCtrl"), false);
    db.CreateIfNotThere(QStringLiteral("DeptCtrl"));
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("select * from DeptCtrl"), false));
    db.CreateIfNotThere(QStringLiteral("DEPTCTRL"));
    EXPECT_TRUE(folder.logLines().value(folder.logLines().size() - 1).endsWith(QLatin1String("Table DEPTCTRL Created.")));
    EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select tag_name from DeptCtrl"), false));
    db.CreateIfNotThere(QStringLiteral("IMGF8"));
    EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select d17, spare2 from ImgF8"), false));
    // No company name has been stored, and an empty text is expected. In Qt a null string and an
    // empty one compare equal, so this does not tell them apart.
    EXPECT_EQ(db.GetCompanyName(), QString());
}

// Follows the cursor through a table edited row by row. After Post it stands on the row just
// written, after Locate on the row found, and Edit, Delete and the field reads act on that row, so
// the order of these calls matters.
TEST_P(StationDbTest, TableAppendEditLocateDelete)
{
    TTable t(db.Database1.DatabaseName);
    // The name carries a file extension and capitals, yet it must reach the table the other tests
    // call sysopr. The single row at the start is the default operator made with the schema.
    t.TableName = QStringLiteral("SYSOPR.DB");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
    t.Append();
    t.SetFieldValue(QStringLiteral("UserID"), QStringLiteral("JO'E"));
    t.SetFieldValue(QStringLiteral("Name"), QStringLiteral("Joe"));
    t.Post();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Joe"));
    ASSERT_TRUE(t.Locate(QStringLiteral("UserID"), QStringLiteral("JO'E")));
    t.Edit();
    t.SetFieldValue(QStringLiteral("Name"), QStringLiteral("Joseph"));
    t.Post();
    EXPECT_EQ(t.FieldByName(QStringLiteral("UserID")).AsString(), QStringLiteral("JO'E"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("Joseph"));
    // The Post before this ended the edit, and a value may be set only between Edit or Append and
    // Post, so this call has to throw.
    EXPECT_THROW(t.SetFieldValue(QStringLiteral("Name"), QStringLiteral("x")), EDatabaseError); // not editing
    t.Delete();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_FALSE(t.Locate(QStringLiteral("UserID"), QStringLiteral("JO'E")));
    // A second row with the same key is refused and the table keeps its rows.
    t.Append();
    t.SetFieldValue(QStringLiteral("UserID"), QString::fromLatin1(DefaultOperatorID));
    EXPECT_THROW(t.Post(), EDatabaseError);
    // The refused Post leaves the appended row pending. Cancel gives it up before Refresh reads
    // the table again, and the count of 1 shows that nothing of it was stored.
    t.Cancel();
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 1);
}

// Every StationDbTest case runs twice, once per kind, and the name generator makes the runs
// readable as Local and Server in the test output.
INSTANTIATE_TEST_SUITE_P(Kinds, StationDbTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const auto &info) { return info.param == DbKind::Local ? "Local" : "Server"; });

// ---- server only ----

class ServerDbTest : public StationDbTest {};

// Comparison and storage are separate matters: the keys match in any letter case and with trailing
// blanks, but the value read back keeps the spelling it was inserted with. The same rule makes
// 'DOOR1' a duplicate of 'Door1', so the insert at the end must fail.
TEST_P(ServerDbTest, TextComparesWithoutCaseAndTrailingBlanks)
{
    db.RunSQL(db.Query1, QStringLiteral("insert into rdrmain (Tag_Name, Location) values ('Door1', 'Lobby')"), false);
    for (const char *key : {"DOOR1", "door1   ", "Door1"})
        EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select * from rdrmain where tag_name=:t"), {{"t", QString::fromLatin1(key)}}, true)) << key;
    EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select * from rdrmain where location like 'lob%'"), true));
    EXPECT_EQ(db.Query1.FieldByName(QStringLiteral("tag_name")).AsString(), QStringLiteral("Door1"));
    // The key is unique without regard to case.
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("insert into rdrmain (Tag_Name) values ('DOOR1')"), false));
}

// A statement the server plans for its values at every run reads what the same statement
// kept prepared reads, values being written in safely whatever they hold, and leaves no plan
// behind on the connection however often it runs.
TEST_P(ServerDbTest, AStatementPlannedEachRunReadsAsAKeptOneAndKeepsNoPlan)
{
    for (const char *row : {"('Door1', 'Lobby')", "('O''Brien \\ x', 'Lobby')", "('Gate', 'Yard')"})
        ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("insert into rdrmain (Tag_Name, Location) values ") + QLatin1String(row), false));
    // Each case aims at one danger of writing values into the text. The embedded delete must match
    // no row and do no harm, as the count of 3 at the end confirms. The number has to stay a
    // number, so that 41 + 1 gives 42. The mark :Where must find the value named "where". A null
    // value equals nothing, so that count is 0.
    const struct {
        const char *name;
        QString sql;
        QVariantMap params;
    } cases[] = {
        {"a quote and a backslash", QStringLiteral("select tag_name, location from rdrmain where tag_name=:t"), {{"t", QStringLiteral("O'Brien \\ x")}}},
        {"a statement inside a value", QStringLiteral("select tag_name from rdrmain where tag_name=:t"), {{"t", QStringLiteral("x'; delete from rdrmain; --")}}},
        {"a number and a pattern", QStringLiteral("select tag_name, :n + 1 as n from rdrmain where location like :p order by tag_name"),
         {{"n", 41}, {"p", QStringLiteral("lob%")}}},
        {"a mark in another letter case", QStringLiteral("select tag_name from rdrmain where Location=:Where order by tag_name"), {{"where", QStringLiteral("LOBBY")}}},
        {"no value", QStringLiteral("select count(*) as n from rdrmain where location=:none"), {{"none", QVariant()}}},
    };
    // The column names form the first row of the list, so comparing two lists compares the
    // headings too. First is called because the query may already have been moved.
    const auto rowsOf = [](TQuery &q) {
        QList<QStringList> rows{q.FieldNames()};
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList row;
            for (int i = 0; i < q.FieldCount(); ++i) row << q.Fields(i).AsString();
            rows << row;
        }
        return rows;
    };
    TDatabase &conn = db.Database1;
    // PostgreSQL lists prepared statements per session, so the question has to be asked on the
    // connection under test.
    const auto plans = [&conn] {
        TQuery q(conn.DatabaseName);
        q.SetSQL(QStringLiteral("select count(*) from pg_prepared_statements"));
        q.Open();
        return q.Fields(0).AsInteger();
    };
    // The counting query is itself kept prepared. Running it once beforehand puts its own plan on
    // the connection, so later differences come from the statement under test alone.
    plans();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int plansBefore = plans(), keptBefore = conn.CachedStatementCount();
        TQuery prepared(conn.DatabaseName), planned(conn.DatabaseName);
        planned.SetSQL(c.sql);
        planned.SetParams(c.params);
        planned.SetPlanEachRun(true);
        // Repeating the run makes a plan left behind each time, or kept after several runs,
        // visible in the count. The ordinary query that follows must add exactly one plan, which
        // proves that the count reacts at all.
        for (int run = 0; run < 7; ++run) planned.Open();
        EXPECT_EQ(plans(), plansBefore);
        EXPECT_EQ(conn.CachedStatementCount(), keptBefore);
        prepared.SetSQL(c.sql);
        prepared.SetParams(c.params);
        prepared.Open();
        EXPECT_EQ(plans(), plansBefore + 1) << "the same statement kept is on the connection";
        EXPECT_EQ(rowsOf(planned), rowsOf(prepared));
    }
    EXPECT_EQ(count(QStringLiteral("rdrmain")), 3);
    // A mark without its value fails as it fails prepared.
    TQuery missing(conn.DatabaseName);
    missing.SetSQL(QStringLiteral("select * from rdrmain where tag_name=:absent"));
    missing.SetPlanEachRun(true);
    EXPECT_THROW(missing.Open(), EDatabaseError);
}

// The sessions are ended on the server side, so the station learns of it with its next statement.
// Both selects answer false, but for different reasons: the first could not be read, while the
// second, after reconnecting, ran and found no cards, which Active confirms.
TEST_P(ServerDbTest, LostLinkIsReportedAsReadFailure)
{
    server_->KillSessions();
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("select * from cards"), true));
    EXPECT_TRUE(runSqlLines().value(0).contains(QLatin1String("READ FAILURE"))) << runSqlLines().join('\n').toStdString();
    // Reconnecting brings the link back.
    EXPECT_TRUE(db.SQLDB_Connect(false));
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("select * from cards"), true));
    EXPECT_TRUE(db.Query1.Active());
}

// The fixture has already connected with good credentials; the new login file takes effect when
// SQLDB_Connect reads it again. RunThis is replaced by a recorder, so no program is started and
// the test can see which one would have been.
TEST_P(ServerDbTest, UnknownUserAtStartEndsAfterStartingTheLoginTool)
{
    ASSERT_TRUE(WriteDBLogin(QStringLiteral("nobody_here"), QStringLiteral("x"), folder.file("ZarvPro.tab")));
    QStringList started;
    db.RunThis = [&](const QString &f, const QString &) { started << f; return true; };
    EXPECT_TRUE(db.SQLDB_Connect(false)); // a reconnect only logs
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(folder.logLines().value(folder.logLines().size() - 1).contains(QLatin1String("DB:Unknown user"))) << folder.logLines().value(folder.logLines().size() - 1).toStdString();
    // The argument true stands for start-up. There the same failure starts the login tool, shows a
    // message and answers false, telling the caller to end, whereas a reconnect leaves a log line
    // and lets the program go on.
    EXPECT_FALSE(db.SQLDB_Connect(true));
    EXPECT_EQ(started, QStringList{folder.file("qv_sqlid.exe")});
    const auto shown = MsgBox::TakeShown();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.last().text.startsWith(QStringLiteral("SQL User ID or password is incorrect, please redefine.\n")));
    // The station says where it reads its credentials.
    EXPECT_TRUE(shown.last().text.contains(QStringLiteral("ZarvPro.dbc"))) << shown.last().text.toStdString();
    EXPECT_TRUE(shown.last().text.contains(QStringLiteral("ZarvPro.tab"))) << shown.last().text.toStdString();
    EXPECT_TRUE(folder.logLines().filter(QStringLiteral("DB:Unknown user")).last().contains(QStringLiteral("User= and Password= lines in ZarvPro.dbc")));
}

// The test bodies belong to the suite they name, so the tests of StationDbTest are not run again
// here; only the fixture's set-up is shared.
INSTANTIATE_TEST_SUITE_P(Kinds, ServerDbTest, ::testing::Values(DbKind::Server),
                         [](const auto &) { return "Server"; });

// ---- connection failures ----

TEST(StationDbConnect, UnreachableServerIsLoggedAndEndsOnlyAtStart)
{
    GlobalsGuard guard;
    TempProgramFolder folder;
    // Listening without naming a port lets the system choose a free one. Closing the probe then
    // leaves a port number that refuses connections, so the failure comes from a real attempt and
    // not from a made-up address.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close(); // nothing listens there now
    folder.write(QStringLiteral("ZarvPro.dbc"), QStringLiteral("Host=127.0.0.1\nPort=%1\nDatabase=x\nConnectTimeout=2\n").arg(port).toUtf8());
    NetEdition = true;
    StdEdition = false;
    DBAliasName = QStringLiteral("ZarvPro");
    StationDb db;
    // The answer says whether the program may go on, not whether the database is connected: true
    // after a failed reconnect, false after the same failure at start.
    EXPECT_TRUE(db.SQLDB_Connect(false));
    EXPECT_FALSE(db.Database1.Connected());
    EXPECT_TRUE(folder.logLines().value(0).contains(QLatin1String("  DB:Unable to connect"))) << folder.logLines().join('\n').toStdString();
    EXPECT_FALSE(db.SQLDB_Connect(true));
    EXPECT_FALSE(MsgBox::TakeShown().isEmpty());
    // Statements on the lost database fail and say so.
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("select * from cards"), true));
    EXPECT_TRUE(folder.logLines().join('\n').contains(QLatin1String("<RunSQL> :READ FAILURE")));
    EXPECT_TRUE(SqlLinkDown);
}

// The logger reconnects after a lost link; a reconnection that fails again must not start
// statements that report another lost link, and so on without end.
TEST(StationDbConnect, FailedReconnectDoesNotReconnectAgain)
{
    GlobalsGuard guard;
    TempProgramFolder folder;
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    folder.write(QStringLiteral("ZarvPro.dbc"), QStringLiteral("Host=127.0.0.1\nPort=%1\nDatabase=x\nConnectTimeout=2\n").arg(port).toUtf8());
    NetEdition = true;
    StdEdition = false;
    DBType = QStringLiteral("S");
    DBAliasName = QStringLiteral("ZarvPro");
    StationDb db;
    EXPECT_TRUE(db.SQLDB_Connect(false));
    int reconnects = 0;
    LoggerHooks hooks;
    // The chain under test is this: RunSQL fails, the logger calls this hook, the connection fails
    // again yet SQLDB_Connect answers true, and so schema creation runs without a database. It has
    // to stop at once with its "<Schema>" line; a statement run there would report a lost link and
    // call the hook again.
    hooks.reconnectDatabases = [&] {
        ++reconnects;
        if (reconnects > 5) return; // the fault: the test ends instead of the stack
        if (db.SQLDB_Connect(false)) CreateStationSchema(db);
    };
    SetLoggerHooks(hooks);
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("select * from cards"), true));
    // The hook refers to local variables of this test, so it has to be removed before they go out
    // of scope.
    SetLoggerHooks({});
    EXPECT_EQ(reconnects, 1) << folder.logLines().join('\n').toStdString();
    EXPECT_TRUE(folder.logLines().join('\n').contains(QLatin1String("<Schema> the database is not connected")));
}

// An alias file that names a port where nothing listens: connecting fails at once.
QString closedPortAlias()
{
    // Returns an empty text when no port could be had, which the callers assert on, because an
    // ASSERT cannot be used in a function that returns a value.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) return {};
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("Host=127.0.0.1\nPort=%1\nDatabase=x\nConnectTimeout=2\n").arg(port);
}

// No connection succeeds here; the test looks at the alias and parameters left on the database
// after the attempt. Both alias files point to a closed port, so each case gets as far as
// connecting, whichever alias is chosen.
TEST(StationDbConnect, AliasAndLoginParametersByEdition)
{
    struct Case {
        const char *name;
        bool net;
        const char *launchName; // a launch token's INI name, or nullptr
        QList<std::array<const char *, 3>> tabs; // file, user, password
        const char *alias;
        QStringList params;
    };
    // A missing login file gives no parameters at all, while a user without a password still gives
    // an empty "Password=" entry. A launch token's own file is used instead of the one named after
    // the alias. The single-station edition goes to ZarvWin, although DBAliasName says ZarvPro.
    const Case cases[] = {
        {"networked, no login file", true, nullptr, {}, "ZarvPro", {}},
        {"networked, user without password", true, nullptr, {{"ZarvPro.tab", "sa", ""}}, "ZarvPro", {"User Name=sa", "Password="}},
        {"networked, launch token's file", true, "SiteB", {{"ZarvPro.tab", "sa", "x"}, {"SiteB.tab", "u2", "p2"}}, "ZarvPro",
         {"User Name=u2", "Password=p2"}},
        {"single-station, always its own alias", false, nullptr, {{"ZarvPro.tab", "sa", "x"}, {"ZarvWin.tab", "zw", "pw"}}, "ZarvWin",
         {"User Name=zw", "Password=pw"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GlobalsGuard guard;
        TempProgramFolder folder;
        const QString alias = closedPortAlias();
        ASSERT_FALSE(alias.isEmpty());
        folder.write(QStringLiteral("ZarvPro.dbc"), alias.toUtf8());
        folder.write(QStringLiteral("ZarvWin.dbc"), alias.toUtf8());
        for (const auto &t : c.tabs) {
            ASSERT_TRUE(WriteDBLogin(QLatin1String(t[1]), QLatin1String(t[2]), folder.file(QLatin1String(t[0]))));
        }
        NetEdition = c.net;
        StdEdition = !c.net;
        DBType = QStringLiteral("S");
        DBAliasName = QStringLiteral("ZarvPro");
        TokenLaunch = c.launchName != nullptr;
        StationDb db;
        if (c.launchName) db.LaunchIniName = QLatin1String(c.launchName);
        EXPECT_TRUE(db.SQLDB_Connect(false));
        EXPECT_EQ(db.Database1.DatabaseName, QStringLiteral("ZQW1"));
        // The queries have to be bound to the database name even though connecting failed, so that
        // they work once a later attempt succeeds.
        EXPECT_EQ(db.Query3.DatabaseName, QStringLiteral("ZQW1"));
        EXPECT_EQ(db.Database1.AliasName, QLatin1String(c.alias));
        EXPECT_EQ(db.Database1.Params, c.params);
    }
}

TEST(StationDbConnect, AttendanceDatabaseAliasAndLoginFile)
{
    struct Case {
        const char *name;
        bool pzp, zolun, sulcrin;
        bool timeTab;           // ZarvTime.tab beside the program
        const char *alias;      // nullptr: the database is left alone
        const char *user;
    };
    // The flags overlap on purpose to show which one wins: with all three set the alias is
    // Peskarp, with Zolun and Sulcrin set it is Zolun, and ZarvTimeSQL is used for Sulcrin alone.
    // The user is "time" in the linked cases that have ZarvTime.tab and "pro" in the one without
    // it.
    const Case cases[] = {
        {"no link", false, false, false, true, nullptr, nullptr},
        {"PZP link", true, true, true, false, "Peskarp", "pro"},
        {"Zolun link", false, true, true, true, "Zolun", "time"},
        {"Sulcrin link", false, false, true, true, "ZarvTimeSQL", "time"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GlobalsGuard guard;
        TempProgramFolder folder;
        DBType = QStringLiteral("S");
        ASSERT_TRUE(WriteDBLogin(QStringLiteral("pro"), QStringLiteral("p1"), folder.file(QStringLiteral("ZarvPro.tab"))));
        if (c.timeTab) {
            ASSERT_TRUE(WriteDBLogin(QStringLiteral("time"), QStringLiteral("p2"), folder.file(QStringLiteral("ZarvTime.tab"))));
        }
        const QString alias = closedPortAlias();
        for (const char *a : {"Peskarp", "Zolun", "ZarvTimeSQL"}) folder.write(QLatin1String(a) + QStringLiteral(".dbc"), alias.toUtf8());
        StationDb db;
        db.PZPSQL_Link = c.pzp;
        db.Zolun_Link = c.zolun;
        db.Sulcrin_Link = c.sulcrin;
        EXPECT_TRUE(db.TMSSQL_Connect(false));
        // Without a link the call still answers true but must have no effect: the database keeps
        // its initial name and no peskarp.tab appears.
        if (!c.alias) {
            EXPECT_EQ(db.Database2.DatabaseName, QStringLiteral("ZW_PZP"));
            EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("peskarp.tab"))));
            continue;
        }
        EXPECT_EQ(db.Database2.AliasName, QLatin1String(c.alias));
        EXPECT_EQ(db.Database2.DatabaseName, QStringLiteral("ZTM1"));
        EXPECT_EQ(db.PZPQuery2.DatabaseName, QStringLiteral("ZTM1")) << "bound also after a failure";
        EXPECT_EQ(db.Database2.ParamValue(QStringLiteral("User Name")), QLatin1String(c.user));
        // In every linked case, not just for the Peskarp alias, a missing peskarp.tab is made as a
        // copy of ZarvPro.tab. The second call below finds one in place and must leave its
        // contents alone.
        EXPECT_EQ(folder.read(QStringLiteral("peskarp.tab")), folder.read(QStringLiteral("ZarvPro.tab")));
        EXPECT_TRUE(folder.logLines().value(folder.logLines().size() - 1).contains(QLatin1String("  TMS.SQL DB:")));
        // At start the failure is shown with the alias and ends the program; an existing
        // peskarp.tab is kept.
        folder.write(QStringLiteral("peskarp.tab"), "kept");
        EXPECT_FALSE(db.TMSSQL_Connect(true));
        const auto shown = MsgBox::TakeShown();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.last().text.startsWith(QLatin1String("TMS.SQL DB:")));
        EXPECT_TRUE(shown.last().text.endsWith(QStringLiteral(" [") + QLatin1String(c.alias) + QStringLiteral("]")));
        EXPECT_EQ(folder.read(QStringLiteral("peskarp.tab")), QByteArray("kept"));
    }
}

// No alias file is written, so the failure comes before any server is contacted. The alias is
// named in the log because it tells the maintainer of a station which file to look for.
TEST(StationDbConnect, MissingAliasFileNamesTheAlias)
{
    GlobalsGuard guard;
    TempProgramFolder folder;
    NetEdition = true;
    DBAliasName = QStringLiteral("Elsewhere");
    StationDb db;
    EXPECT_TRUE(db.SQLDB_Connect(false));
    EXPECT_TRUE(folder.logLines().value(folder.logLines().size() - 1).contains(QLatin1String("DB:Unknown database. Alias: Elsewhere")));
}

// ConnectLocal reports failure by throwing, unlike SQLDB_Connect, which logs and returns a value.
// The message must name the folder. Afterwards RunSQL on the unconnected database does not throw;
// it answers false and logs the reason.
TEST(StationDbConnect, MissingDataFolderIsAClearError)
{
    GlobalsGuard guard;
    TempProgramFolder folder;
    DBFolder = folder.file("nosuch/");
    StationDb db;
    try {
        db.ConnectLocal();
        FAIL() << "expected an error";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("nosuch"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("select * from cards"), true));
    EXPECT_TRUE(folder.logLines().value(folder.logLines().size() - 1).contains(QLatin1String("<RunSQL> :The database KamuWinTable is not connected")));
}

// A local station database in a temporary program folder.
class StationDbLocal : public ::testing::Test {
protected:
    // The schema is not created here; the tests on this fixture make the few tables they need, so
    // nothing else is in the file.
    void SetUp() override
    {
        DBFolder.clear();
        DBType = QStringLiteral("P");
        db.ConnectLocal();
    }
    GlobalsGuard guard;
    TempProgramFolder folder;
    StationDb db;
};

// The local kind runs its kept statements on the engine's own interface. What they bind,
// read and fail with must be what the driver layer gives for the same statement on the same
// connection: every value kind both ways, NULL and empty text apart, column names, and the
// messages and codes of the failures the station logs and tests for.
TEST_F(StationDbLocal, KeptStatementsBindReadAndFailAsTheDriverLayerDoes)
{
    // A copy of a QSqlDatabase refers to the same connection, so plain Qt queries and RunSQL work
    // on one SQLite connection and see the same tables and transaction.
    const QSqlDatabase handle = db.Database1.Handle();
    // The column v has no declared type, so SQLite stores each value in the form it was bound.
    // With a numeric type "000123" would become 123, and a difference between the two ways of
    // binding could be hidden.
    ASSERT_TRUE(QSqlQuery(handle).exec(QStringLiteral("create table kinds (k integer, v, unique (k))")));

    const QDateTime stamp(QDate(2026, 12, 14), QTime(23, 5, 7, 250));
    // The pairs of null and empty values are here because they are easily merged. The byte array
    // is given its length of 3, since it begins with a zero byte and would otherwise be taken as
    // empty.
    const std::vector<std::pair<const char *, QVariant>> values = {
        {"null text", QString()},
        {"empty text", QStringLiteral("")},
        {"text like a number", QStringLiteral("000123")},
        {"text beyond Latin-1", QStringLiteral("Zoë Ł 東")},
        {"int", 42},
        {"negative long", qint64(-1) << 40},
        {"unsigned", 7u},
        {"bool", true},
        {"double", 2.5},
        {"stamp-like double", 46000123456.789},
        {"bytes", QByteArray("\x00\x01\xff", 3)},
        {"empty bytes", QByteArray("")},
        {"null bytes", QByteArray()},
        {"date", QDate(2026, 12, 14)},
        {"date and time", stamp},
        {"time", QTime(8, 9, 10)},
        {"invalid date", QDate()},
        {"invalid variant", QVariant()},
    };
    // Each value written twice, once by each way, and read back by each way.
    for (size_t i = 0; i < values.size(); ++i) {
        // The driver writes the even key 2i and the station the odd key 2i + 1, so for i = 3 the
        // rows are 6 and 7. The 18 values take the keys 0 to 35, which leaves 1000 free for the
        // failure cases.
        const auto &[what, value] = values[i];
        QSqlQuery byDriver(handle);
        ASSERT_TRUE(byDriver.prepare(QStringLiteral("insert into kinds (k, v) values (?, ?)")));
        byDriver.bindValue(0, int(2 * i));
        byDriver.bindValue(1, value);
        ASSERT_TRUE(byDriver.exec()) << what;
        ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("insert into kinds (k, v) values (:k, :v)"), {{"k", int(2 * i + 1)}, {"v", value}}, false))
            << what;
        EXPECT_EQ(db.Query1.RowsAffected(), 1) << what;

        // typeof(v) shows the storage class SQLite chose, which reveals a difference in binding
        // even where the values read alike. Sorting by k puts the driver's row first, and the
        // alias with a blank in it checks that column names come through unchanged.
        const QString read = QStringLiteral("select k, typeof(v) as \"kind\", v, v as \"quoted name\" from kinds where k in (%1, %2) order by k")
                                 .arg(2 * i)
                                 .arg(2 * i + 1);
        QSqlQuery back(handle);
        ASSERT_TRUE(back.exec(read));
        std::vector<QVector<QVariant>> driverRows;
        while (back.next()) {
            QVector<QVariant> row;
            for (int c = 0; c < back.record().count(); ++c) row << back.value(c);
            driverRows.push_back(row);
        }
        ASSERT_EQ(driverRows.size(), 2u) << what;
        ASSERT_TRUE(db.RunSQL(db.Query2, read, true)) << what;
        ASSERT_EQ(db.Query2.RecordCount(), 2) << what;
        const QStringList names = db.Query2.FieldNames();
        ASSERT_EQ(names.size(), back.record().count()) << what;
        for (int c = 0; c < names.size(); ++c) EXPECT_EQ(names[c], back.record().fieldName(c)) << what;
        for (int row = 0; row < 2; ++row, db.Query2.Next()) {
            for (int c = 1; c < names.size(); ++c) {
                const QVariant &driver = driverRows[size_t(row)][c];
                const QVariant kept = db.Query2.Fields(c).Value;
                // Type and null state are compared separately because equality is not enough: a
                // null QString equals an empty one. Both readers go over both rows, so a fault in
                // writing and a fault in reading each show up.
                EXPECT_EQ(kept.typeId(), driver.typeId()) << what << " column " << c << " row " << row;
                EXPECT_EQ(kept.isNull(), driver.isNull()) << what << " column " << c << " row " << row;
                EXPECT_EQ(kept, driver) << what << " column " << c << " row " << row << ": " << kept.toString().toStdString() << " against "
                                        << driver.toString().toStdString();
            }
        }
    }

    // Failures: the same message and code as the driver layer's for the same statement.
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("insert into kinds (k, v) values (:k, :v)"), {{"k", 1000}, {"v", 1}}, false));
    // The last case fails in the middle of the result. For k = 0 the expression is
    // abs(-9223372036854775807), which fits. For k = 1 it is abs(-9223372036854775808), whose
    // positive value does not fit in 64 bits, and SQLite reports an overflow. Rows 0 and 1 are
    // there from the first value written above.
    const struct {
        const char *what;
        QString sql;
        QVariantMap params;
    } failures[] = {
        {"a duplicate key", QStringLiteral("insert into kinds (k, v) values (:k, :v)"), {{"k", 1000}, {"v", 2}}},
        {"a missing table", QStringLiteral("select v from nosuch where k=:k"), {{"k", 1}}},
        {"a missing column", QStringLiteral("update kinds set nocolumn=:v where k=:k"), {{"k", 1}, {"v", 1}}},
        {"a failure past the first row", QStringLiteral("select k, abs(-9223372036854775807 - k) from kinds where k>=:k order by k"), {{"k", 0}}},
    };
    for (const auto &f : failures) {
        QString driverMessage, driverCode;
        {
            // The driver takes values by position, so the named marks are translated first and
            // paramNames gives the order in which to bind them. The inner block also ends the
            // driver's query before the station runs the same statement.
            const TranslatedSql t = TranslateSql(f.sql, DbKind::Local);
            QSqlQuery q(handle);
            bool ok = q.prepare(t.text);
            for (int i = 0; ok && i < t.paramNames.size(); ++i) q.bindValue(i, f.params.value(t.paramNames[i]));
            if (ok) ok = q.exec();
            // The rows have to be read to the end, because an error past the first row appears
            // during next and not in exec.
            while (ok && q.next()) {
            }
            ASSERT_TRUE(q.lastError().isValid()) << f.what;
            driverMessage = DbErrorText(q.lastError(), DbKind::Local, f.sql);
            driverCode = q.lastError().nativeErrorCode();
        }
        TQuery kept(db.Database1.DatabaseName);
        kept.SetSQL(f.sql);
        kept.SetParams(f.params);
        try {
            // Nothing calls Next afterwards, so even the failure on the second row has to surface
            // from Open.
            kept.Open();
            ADD_FAILURE() << f.what << ": no failure";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.Message(), driverMessage) << f.what;
            EXPECT_EQ(e.NativeCode(), driverCode) << f.what;
        }
        // The statement is left ready: a good run of another statement on the connection
        // commits, and a transaction begins and ends.
        EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("update kinds set v=v where k=:k"), {{"k", 1000}}, false)) << f.what;
        QSqlDatabase h = db.Database1.Handle();
        ASSERT_TRUE(h.transaction()) << f.what;
        ASSERT_TRUE(h.commit()) << f.what << ": " << h.lastError().text().toStdString();
    }
    EXPECT_TRUE(db.Database1.Connected());
}

// The local kind's transactions run on kept statements too: a transaction rolls back unless
// committed, a nested one leaves it to the outer, and a commit the engine refuses throws the
// driver layer's message and leaves nothing of the transaction.
TEST_F(StationDbLocal, TransactionsCommitRollBackNestAndFailAsTheDriverLayerDoes)
{
    QSqlDatabase h = db.Database1.Handle();
    // SQLite does not enforce foreign keys on a connection unless told to. The deferred key moves
    // the check from the insert to the commit, which is what lets a commit be refused further
    // down.
    ASSERT_TRUE(QSqlQuery(h).exec(QStringLiteral("PRAGMA foreign_keys=ON")));
    ASSERT_TRUE(QSqlQuery(h).exec(QStringLiteral("create table parent (id integer primary key)")));
    ASSERT_TRUE(QSqlQuery(h).exec(QStringLiteral("create table child (pid integer references parent(id) deferrable initially deferred)")));
    const auto children = [&] {
        EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select count(*) as n from child"), true));
        return db.Query1.FieldByName(QStringLiteral("n")).AsInteger();
    };
    const auto addChild = [&](int pid) {
        return db.RunSQL(db.Query1, QStringLiteral("insert into child (pid) values (:p)"), {{"p", pid}}, false);
    };
    ASSERT_TRUE(db.RunSQL(db.Query1, QStringLiteral("insert into parent (id) values (1)"), false));
    {
        // The block ends without Commit, and the destructor has to take the inserted row back,
        // hence the count of 0.
        TDbTransaction tx(db);
        ASSERT_TRUE(tx.Began());
        ASSERT_TRUE(addChild(1));
    }
    EXPECT_EQ(children(), 0);
    {
        TDbTransaction outer(db);
        ASSERT_TRUE(addChild(1));
        {
            // The inner transaction finds one already open and so did not begin its own; its
            // Commit makes nothing permanent. Both rows are visible while the outer one is open,
            // giving 2, and are gone when the outer one ends without a commit, giving 0.
            TDbTransaction inner(db);
            EXPECT_FALSE(inner.Began());
            ASSERT_TRUE(addChild(1));
            inner.Commit();
        }
        EXPECT_EQ(children(), 2);
    }
    EXPECT_EQ(children(), 0);
    {
        TDbTransaction tx(db);
        ASSERT_TRUE(addChild(1));
        tx.Commit();
    }
    EXPECT_EQ(children(), 1);

    // A commit the engine refuses (a deferred key with no parent).
    QString driverMessage;
    {
        // Gets the driver's own message for the refused commit to compare with. SQLite keeps the
        // transaction open after such a refusal, so it has to be rolled back here or the next one
        // could not begin.
        ASSERT_TRUE(h.transaction());
        ASSERT_TRUE(QSqlQuery(h).exec(QStringLiteral("insert into child (pid) values (99)")));
        ASSERT_FALSE(h.commit());
        driverMessage = DbErrorText(h.lastError(), DbKind::Local);
        h.rollback();
    }
    ASSERT_FALSE(driverMessage.isEmpty());
    {
        // The insert of 99 succeeds because the check is deferred, and Commit then throws. The
        // count of 1 afterwards shows that the row was rolled back, and the next block's Began
        // shows that no transaction was left open.
        TDbTransaction tx(db);
        ASSERT_TRUE(addChild(99));
        try {
            tx.Commit();
            ADD_FAILURE() << "the commit was taken";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.Message(), driverMessage);
        }
    }
    EXPECT_EQ(children(), 1);
    {
        TDbTransaction tx(db);
        EXPECT_TRUE(tx.Began());
        ASSERT_TRUE(addChild(1));
        EXPECT_TRUE(tx.TryCommit(QStringLiteral("<Test>")));
    }
    EXPECT_EQ(children(), 2);
}

// The first station object makes the file and its tables and is gone before the permissions
// change, so the second one opens a file it may read but not write. Reading must go on working,
// and the refused insert must be logged with the engine's message and the statement.
TEST(StationDbConnect, ReadOnlyLocalFileRefusesWritesWithTheEngineMessage)
{
    GlobalsGuard guard;
    TempProgramFolder folder;
    DBFolder.clear();
    DBType = QStringLiteral("P");
    {
        StationDb db;
        db.ConnectLocal();
        ASSERT_TRUE(CreateStationSchema(db));
    }
    const QString file = folder.file(QString::fromLatin1(LocalDatabaseFile));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    StationDb db;
    db.ConnectLocal();
    EXPECT_TRUE(db.RunSQL(db.Query1, QStringLiteral("select * from trcode"), true));
    EXPECT_FALSE(db.RunSQL(db.Query1, QStringLiteral("insert into cards (staff_number) values ('S1')"), false));
    const QString last = folder.logLines().value(folder.logLines().size() - 1);
    EXPECT_TRUE(last.contains(QLatin1String("<RunSQL> :attempt to write a readonly database")) && last.endsWith(QLatin1String("[insert into cards (staff_number) values ('S1')]")))
        << last.toStdString();
    // Write permission is given back before the temporary folder is removed, since some platforms
    // do not delete a read-only file.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

// With a server there is no local file to release, so neither of the form table hooks may be
// called and both counts stay 0. Scanning is still paused, and its earlier state, on in this case,
// comes back afterwards.
TEST(StationDbConnect, TempOffOnWithTheServerKeepsTheConnection)
{
    GlobalsGuard guard;
    TempProgramFolder folder;
    DBType = QStringLiteral("S");
    StationDb db;
    int closed = 0, reopened = 0;
    db.CloseFormTables = [&] { ++closed; };
    db.ReopenFormTables = [&] { ++reopened; };
    ScanningOn = true;
    db.TempOffAllDB();
    EXPECT_TRUE(ClosingFlag);
    EXPECT_FALSE(ScanningOn);
    db.TempOnAllDB();
    EXPECT_FALSE(ClosingFlag);
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(closed + reopened, 0);
}

// With the local kind the connection itself is closed between the two calls, which frees the
// database file for other work, and is opened again afterwards. ClosingFlag is set for that time,
// and ScanningOn returns to the value it had before.
TEST(StationDbConnect, TempOffOnKeepsScanningStateAroundLocalWork)
{
    GlobalsGuard guard;
    TempProgramFolder folder;
    DBType = QStringLiteral("P");
    DBFolder.clear();
    StationDb db;
    db.ConnectLocal();
    ScanningOn = true;
    db.TempOffAllDB();
    EXPECT_TRUE(ClosingFlag);
    EXPECT_FALSE(ScanningOn);
    EXPECT_FALSE(db.Database1.Connected());
    db.TempOnAllDB();
    EXPECT_FALSE(ClosingFlag);
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(db.Database1.Connected());
}
}
