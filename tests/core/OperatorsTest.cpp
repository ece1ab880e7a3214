/*
 * Covers adding, changing and deleting operators through TSysUsers, and moving a photo between a
 * file and the database. The fixture runs each of its tests on a local and a server database, and
 * the expectations split where the two differ: password encoding, password rule, access group and
 * photo. Outcomes are checked by the returned result, by the message boxes shown and by the row
 * read back with a separate query. The code under test also obeys globals such as CurUserID and
 * PWRule, so the fixture sets them and puts them back. The last test stands alone, with a second
 * local database linked in.
 */
#include "KindDb.h"

#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "core/Operators.h"
#include "core/TextScramblers.h"

#include <QDir>

namespace {

class OperatorsTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        // Every box is answered 0 at once, which lets a delete go ahead; the test that declines
        // one answers 1 instead.
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        savedUser = CurUserID;
        // OVRA is the one operator in a fresh database, so the tests start out logged in as the
        // only administrator.
        CurUserID = QStringLiteral("OVRA");
    }
    void TearDown() override
    {
        // These globals outlive the test. A rule left behind could make a later server save refuse
        // its password.
        CurUserID = savedUser;
        PWRule.clear();
        PWRuleDesc.clear();
        DeptFilterOn = false;
    }
    bool server() const { return GetParam() == DbKind::Server; }
    // Taking the boxes also empties the list, so a second call returns only what was shown since
    // the first.
    QStringList shown()
    {
        QStringList out;
        for (const MsgBox::Request &r : MsgBox::TakeShown()) out << r.text;
        return out;
    }
    // For ANNA this gives the name "ANNA Name" and the password "PassANNA"; fields not set here
    // keep the defaults of TOperatorRow.
    TOperatorRow op(const QString &id, const QString &level)
    {
        TOperatorRow r;
        r.UserID = id;
        r.Name = id + QStringLiteral(" Name");
        r.Password = QStringLiteral("Pass") + id;
        r.Priority = level;
        return r;
    }
    QString stored(const QString &id, const char *column)
    {
        return kind->exec(QStringLiteral("select * from sysopr where userid=:u"), {{QStringLiteral("u"), id}}, true)
                   ? kind->q.FieldByName(QLatin1String(column)).AsString().trimmed()
                   : QStringLiteral("<none>");
    }

    QString savedUser;
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};

TEST_P(OperatorsTest, TheDefaultOperatorAndPasswordsAsTheKindKeepsThem)
{
    TSysUsers users(db);
    const QList<TOperatorRow> rows = users.Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].UserID, QStringLiteral("OVRA"));
    EXPECT_EQ(rows[0].Priority, QStringLiteral("All"));
    EXPECT_EQ(rows[0].Password, QStringLiteral("qebw"));

    // The second argument of Save is true to add a new operator and false to change an existing
    // one.
    ASSERT_EQ(users.Save(op(QStringLiteral("ANNA"), QStringLiteral("All")), true), TSysUsers::SaveResult::Saved);
    const QString pw = stored(QStringLiteral("ANNA"), "Password");
    if (server()) {
        EXPECT_NE(pw, QStringLiteral("PassANNA"));
        EXPECT_EQ(DecID(pw), QStringLiteral("PassANNA"));
    } else {
        EXPECT_EQ(pw, QStringLiteral("PassANNA"));
    }
    // Saved again: the server's encoding differs each time, the password stays the same.
    ASSERT_EQ(users.Save(op(QStringLiteral("ANNA"), QStringLiteral("All")), false), TSysUsers::SaveResult::Saved);
    if (server()) {
        EXPECT_EQ(DecID(stored(QStringLiteral("ANNA"), "Password")), QStringLiteral("PassANNA"));
    }
}

TEST_P(OperatorsTest, AddingAnExistingIdIsRefused)
{
    TSysUsers users(db);
    EXPECT_EQ(users.Save(op(QStringLiteral("OVRA"), QStringLiteral("All")), true), TSysUsers::SaveResult::AlreadyDefined);
    EXPECT_EQ(shown(), QStringList{"OVRA : Is Already Defined."});
    // A typed ID is a value, not part of the statement.
    ASSERT_EQ(users.Save(op(QStringLiteral("O'NEIL"), QStringLiteral("All")), true), TSysUsers::SaveResult::Saved);
    EXPECT_EQ(stored(QStringLiteral("O'NEIL"), "Name"), QStringLiteral("O'NEIL Name"));
}

TEST_P(OperatorsTest, TheLastAdministratorStays)
{
    TSysUsers users(db);
    // Deleting oneself is refused first.
    EXPECT_EQ(users.Delete(QStringLiteral("ovra")), TSysUsers::DeleteResult::InUse);
    // With someone else logged in, the check for one's own ID no longer answers first and the
    // administrator check is reached.
    CurUserID = QStringLiteral("SOMEONE");
    EXPECT_EQ(users.Delete(QStringLiteral("OVRA")), TSysUsers::DeleteResult::LastAdministrator);
    // Lowering the level of the last administrator is refused just as deleting the row is.
    EXPECT_EQ(users.Save(op(QStringLiteral("OVRA"), QStringLiteral("PRIO002")), false), TSysUsers::SaveResult::LastAdministrator);
    EXPECT_EQ(shown(), (QStringList{"User ID is in use.", "You must have at least 1 administrator.", "You must have at least 1 administrator."}));
    EXPECT_EQ(stored(QStringLiteral("OVRA"), "Priority_Lvl"), QStringLiteral("All"));

    // With a second administrator either may go.
    ASSERT_EQ(users.Save(op(QStringLiteral("BERT"), QStringLiteral("All")), true), TSysUsers::SaveResult::Saved);
    EXPECT_EQ(users.Save(op(QStringLiteral("OVRA"), QStringLiteral("PRIO002")), false), TSysUsers::SaveResult::Saved);
    // OVRA was lowered to PRIO002 one line earlier, so this delete takes no administrator away;
    // BERT is now the only one left.
    EXPECT_EQ(users.Delete(QStringLiteral("OVRA")), TSysUsers::DeleteResult::Deleted);
    EXPECT_EQ(stored(QStringLiteral("OVRA"), "Name"), QStringLiteral("<none>"));
    EXPECT_EQ(users.Delete(QStringLiteral("BERT")), TSysUsers::DeleteResult::LastAdministrator);
    // With no administrator at all, nothing holds the changes back.
    ASSERT_TRUE(kind->exec(QStringLiteral("update sysopr set priority_lvl='PRIO002'")));
    EXPECT_EQ(users.Save(op(QStringLiteral("BERT"), QStringLiteral("PRIO003")), false), TSysUsers::SaveResult::Saved);
    MsgBox::SetResponder([](const MsgBox::Request &) { return 1; }); // "No"
    EXPECT_EQ(users.Delete(QStringLiteral("BERT")), TSysUsers::DeleteResult::Declined);
    // Only the last text is compared, since the boxes of the earlier saves and deletes in this
    // test are still in the list.
    EXPECT_EQ(shown().last(), QStringLiteral("Delete Record ?"));
}

TEST_P(OperatorsTest, PasswordRuleOnTheServer)
{
    // The rule reads as at least 08 characters and 2 digits (N). "short" has five letters and no
    // digit, so it breaks both parts; local tables store it all the same.
    PWRule = QStringLiteral("082N");
    PWRuleDesc = QStringLiteral("8 characters, 2 digits");
    TSysUsers users(db);
    TOperatorRow r = op(QStringLiteral("CARL"), QStringLiteral("All"));
    r.Password = QStringLiteral("short");
    const TSysUsers::SaveResult result = users.Save(r, true);
    if (server()) {
        EXPECT_EQ(result, TSysUsers::SaveResult::PasswordRule);
        EXPECT_EQ(shown(), QStringList{"Password must have: 8 characters, 2 digits"});
    } else {
        EXPECT_EQ(result, TSysUsers::SaveResult::Saved);
    }
}

TEST_P(OperatorsTest, AccessGroupAndPhotoBlob)
{
    DeptFilterOn = true;
    TSysUsers users(db);
    TOperatorRow r = op(QStringLiteral("DORA"), QStringLiteral("All"));
    r.Group = QStringLiteral("Night");
    r.FileName = QStringLiteral("dora.jpg");
    ASSERT_EQ(users.Save(r, true), TSysUsers::SaveResult::Saved);
    // On the server the operator's group is kept in the Photo column of sysopr; local tables leave
    // that column empty. The picture itself goes elsewhere, as the count on ImgSysU below shows.
    EXPECT_EQ(stored(QStringLiteral("DORA"), "Photo"), server() ? QStringLiteral("Night") : QString());
    EXPECT_EQ(stored(QStringLiteral("DORA"), "FileName"), QStringLiteral("dora.jpg"));

    // The length is given because the third byte is zero and would end a plain C string: 4 bytes
    // and the 7 letters of "picture" make 11.
    folder.write(QStringLiteral("in.jpg"), QByteArray("\xff\xd8\x00\x01picture", 11));
    const bool loaded = LoadBlobFromFile(db, DBType, QStringLiteral("DORA"), folder.file(QStringLiteral("in.jpg")));
    EXPECT_EQ(loaded, server());
    // Stored again replaces the row.
    LoadBlobFromFile(db, DBType, QStringLiteral("DORA"), folder.file(QStringLiteral("in.jpg")));
    EXPECT_EQ(SaveBlobToFile(db, DBType, QStringLiteral("DORA"), folder.file(QStringLiteral("out.jpg"))), server());
    if (server()) {
        EXPECT_EQ(folder.read(QStringLiteral("out.jpg")), QByteArray("\xff\xd8\x00\x01picture", 11));
        EXPECT_TRUE(kind->exec(QStringLiteral("select count(*) as n from ImgSysU"), {}, true));
        // DORA's picture was loaded twice, so a count of 1 proves that the second load did not add
        // another row.
        EXPECT_EQ(kind->q.FieldByName(QStringLiteral("n")).AsInteger(), 1);
        EXPECT_FALSE(SaveBlobToFile(db, DBType, QStringLiteral("NOBODY"), folder.file(QStringLiteral("none.jpg"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OperatorsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// The attendance program's local tables go with the station's local tables.
TEST(LocalOperators, ReachTheLinkedAttendanceProgramOnce)
{
    TempProgramFolder folder;
    StationDb db;
    KindDb kind(folder, DbKind::Local, db);
    ASSERT_TRUE(kind.ok());
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    auto op = [](const QString &id) {
        TOperatorRow r;
        r.UserID = id;
        r.Name = id;
        r.Password = QStringLiteral("x");
        r.Priority = QStringLiteral("All");
        return r;
    };
    // The folder has to exist before Database2 opens, as the database is created inside it.
    QDir().mkpath(folder.file(QStringLiteral("tms")));
    db.Database2.Params = QStringList{QStringLiteral("PATH=") + folder.file(QStringLiteral("tms/"))};
    db.Database2.Open();
    ASSERT_TRUE(db.RunSQL(db.PZPQuery, QStringLiteral("create table sys_opr (UserID text, Name text, Password text, Priority_Lvl text, "
                                                      "Remarks text, S1 text, S2 text, S3 text, S4 text, S5 text)"), false));
    IniCfg.Options.Vandrel_Link = true;
    TSysUsers users(db);
    const TSysUsers::SaveResult first = users.Save(op(QStringLiteral("EVA")), true);
    const TSysUsers::SaveResult second = users.Save(op(QStringLiteral("EVA")), false);
    // The link is switched off before the results are checked, so a failing ASSERT below cannot
    // leave it on for later tests.
    IniCfg.Options.Vandrel_Link = false;
    EXPECT_EQ(first, TSysUsers::SaveResult::Saved);
    EXPECT_EQ(second, TSysUsers::SaveResult::Saved);
    ASSERT_TRUE(db.RunSQL(db.PZPQuery, QStringLiteral("select * from sys_opr"), true));
    // Both saves reach the linked table: the first adds EVA there and the second finds her, so one
    // row remains.
    EXPECT_EQ(db.PZPQuery.RecordCount(), 1);
    // The linked table does not hold the password as typed: "x" is stored there as "8215".
    EXPECT_EQ(db.PZPQuery.FieldByName(QStringLiteral("Password")).AsString(), QStringLiteral("8215"));
    EXPECT_EQ(db.PZPQuery.FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("EVA"));
    DebugLevel = 21;
    IniCfg.Options.Vandrel_Link = true;
    users.Save(op(QStringLiteral("EVA")), false);
    IniCfg.Options.Vandrel_Link = false;
    // An operator already present in sys_opr is left as is, so a later change made here does not
    // carry over.
    EXPECT_TRUE(folder.logLines().last().endsWith(QLatin1String("PZP: Opr Found, not updated")));
    db.Database2.Close();
}

} // namespace
