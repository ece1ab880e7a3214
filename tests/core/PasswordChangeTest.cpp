// An operator's own password change: the old-password check of each database kind, the
// rule, the mismatch, and "Password Changed." only for a password that was really stored.

#include "KindDb.h"

#include "core/DBIniSettings.h"
#include "core/PasswordChange.h"
#include "core/TextScramblers.h"

namespace {

class PasswordChangeTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        PWRule.clear();
        PWRuleDesc.clear();
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        setStored(QStringLiteral("abc"));
    }
    void TearDown() override
    {
        PWRule = rule_;
        PWRuleDesc = desc_;
    }
    bool server() const { return GetParam() == DbKind::Server; }
    void setStored(const QString &plain)
    {
        kind->exec(QStringLiteral("delete from sysopr"));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into sysopr (UserID, Name, Password) values ('ANN', 'Ann', :p)"),
                               {{QStringLiteral("p"), server() ? EncID(plain) : plain}}));
    }
    QString stored()
    {
        TQuery q(db.Query1.DatabaseName);
        q.SetSQL(QStringLiteral("select Password from sysopr where UserID='ANN'"));
        q.Open();
        const QString s = q.FieldByName(QStringLiteral("Password")).AsString();
        return server() ? DecID(s) : s;
    }
    static QStringList shown()
    {
        QStringList out;
        for (const MsgBox::Request &r : MsgBox::TakeShown()) out << r.text;
        return out;
    }
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    QString rule_ = PWRule, desc_ = PWRuleDesc;
};

TEST_P(PasswordChangeTest, OldPasswordCheckFollowsTheKindAndTheRule)
{
    TPasswordChange change(db, QStringLiteral("ANN"));
    MsgBox::TakeShown();
    // Without a rule the box upper-cases and the stored value is upper-cased for the compare.
    EXPECT_EQ(TPasswordChange::BoxText(QStringLiteral("abc")), QStringLiteral("ABC"));
    EXPECT_TRUE(change.CheckOld(QStringLiteral("ABC")));
    EXPECT_FALSE(change.CheckOld(QStringLiteral("XYZ")));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Invalid Password.")});
    PWRule = QStringLiteral("03");
    EXPECT_EQ(TPasswordChange::BoxText(QStringLiteral("abc")), QStringLiteral("abc"));
    // With a rule the server wants the stored case exactly; local tables still compare upper.
    EXPECT_EQ(change.CheckOld(QStringLiteral("abc")), server());
    EXPECT_EQ(change.CheckOld(QStringLiteral("ABC")), !server());
    TPasswordChange nobody(db, QStringLiteral("BOB"));
    EXPECT_FALSE(nobody.CheckOld(QStringLiteral("ABC")));
}

TEST_P(PasswordChangeTest, RuleRefusalAndMismatchAreToldAndNothingIsStored)
{
    PWRule = QStringLiteral("062N");
    PWRuleDesc = QStringLiteral("6 characters, 2 digits");
    TPasswordChange change(db, QStringLiteral("ANN"));
    MsgBox::TakeShown();
    EXPECT_FALSE(change.CheckRule(QStringLiteral("short")));
    EXPECT_TRUE(change.RuleFlag);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Password must have: 6 characters, 2 digits")});
    ASSERT_EQ(change.CheckOld(server() ? QStringLiteral("abc") : QStringLiteral("ABC")), true);
    const auto r = change.Save(QStringLiteral("short"), QStringLiteral("short"));
    if (server()) {
        // The server never stores a password that broke the rule.
        EXPECT_EQ(r, TPasswordChange::SaveResult::Blocked);
        EXPECT_EQ(stored(), QStringLiteral("abc"));
    } else {
        // Local tables: the rule is told, a matching retype still stores it.
        EXPECT_EQ(r, TPasswordChange::SaveResult::Stored);
        EXPECT_EQ(stored(), QStringLiteral("short"));
    }
    MsgBox::TakeShown();
    EXPECT_TRUE(change.CheckRule(QStringLiteral("pass12")));
    EXPECT_FALSE(change.RuleFlag);
    EXPECT_EQ(change.Save(QStringLiteral("pass12"), QStringLiteral("pass13")), TPasswordChange::SaveResult::Mismatch);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("New Passwords Mismatch, Enter Again.")});
    EXPECT_NE(stored(), QStringLiteral("pass12"));
    EXPECT_EQ(change.Save(QStringLiteral("pass12"), QStringLiteral("pass12")), TPasswordChange::SaveResult::Stored);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Password Changed.")});
    EXPECT_EQ(stored(), QStringLiteral("pass12"));
}

TEST_P(PasswordChangeTest, NothingIsStoredWithoutTheOldPasswordOrWithAnEmptyNewOne)
{
    TPasswordChange change(db, QStringLiteral("ANN"));
    MsgBox::TakeShown();
    // Never checked, or checked wrong, or checked and then edited: nothing is stored.
    EXPECT_EQ(change.Save(QString(), QString()), TPasswordChange::SaveResult::NotChecked);
    EXPECT_FALSE(change.CheckOld(QStringLiteral("XYZ")));
    EXPECT_EQ(change.Save(QStringLiteral("NEW1"), QStringLiteral("NEW1")), TPasswordChange::SaveResult::NotChecked);
    EXPECT_TRUE(change.CheckOld(QStringLiteral("ABC")));
    change.OldChanged();
    EXPECT_EQ(change.Save(QStringLiteral("NEW1"), QStringLiteral("NEW1")), TPasswordChange::SaveResult::NotChecked);
    EXPECT_EQ(stored(), QStringLiteral("abc"));
    MsgBox::TakeShown();
    // Checked, but an empty new password is refused with a word to the operator.
    EXPECT_TRUE(change.CheckOld(QStringLiteral("ABC")));
    EXPECT_EQ(change.Save(QString(), QString()), TPasswordChange::SaveResult::Empty);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Enter a New Password.")});
    EXPECT_EQ(stored(), QStringLiteral("abc"));
}

TEST_P(PasswordChangeTest, ChangedIsToldOnlyWhenTheUpdateTook)
{
    // The operator's row went away between the old-password check and the store.
    TPasswordChange gone(db, QStringLiteral("ANN"));
    ASSERT_TRUE(gone.CheckOld(QStringLiteral("ABC")));
    ASSERT_TRUE(kind->exec(QStringLiteral("delete from sysopr")));
    MsgBox::TakeShown();
    EXPECT_EQ(gone.Save(QStringLiteral("NEW1"), QStringLiteral("NEW1")), TPasswordChange::SaveResult::UserNotFound);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("User Not Found !")});
    setStored(QStringLiteral("abc"));

    // A table that refuses the update silently.
    if (server())
        ASSERT_TRUE(kind->exec(QStringLiteral("create rule keep_pw as on update to sysopr do instead nothing")));
    else
        ASSERT_TRUE(kind->exec(QStringLiteral("create trigger keep_pw before update on sysopr begin select raise(ignore); end")));
    TPasswordChange change(db, QStringLiteral("ANN"));
    ASSERT_TRUE(change.CheckOld(QStringLiteral("ABC")));
    EXPECT_EQ(change.Save(QStringLiteral("NEW1"), QStringLiteral("NEW1")), TPasswordChange::SaveResult::NotStored);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Password Not Changed.")});
    EXPECT_EQ(stored(), QStringLiteral("abc"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PasswordChangeTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
