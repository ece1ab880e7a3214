/*
 * Runs the operator login on both database kinds: the dialog, the check behind it, the modal
 * helper and a login through a flag file. Each parameterised test starts with one operator in the
 * table, sends keys to the dialog as events, and reads back the collected message texts and
 * operator events. The login rule, the language switch, the text table and the current operator
 * are globals shared with the tested code, so the fixture resets them after each test.
 */
#include "KindDb.h"

#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "core/Operators.h"
#include "core/LocalText.h"
#include "core/OperatorLogin.h"
#include "core/TextScramblers.h"
#include "core/forms/LoginScr.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace {

// sendEvent delivers the key before it returns, so the dialog has dealt with Enter when the next
// line of a test runs. No event loop is needed.
void pressEnter(QWidget *w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

class LoginScrTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        // Needs the database handle in kind, so it has to follow the set-up macro.
        addOperator(QStringLiteral("ADMIN"), QStringLiteral("Abc1"), QStringLiteral("All"));
        // Joins user and code with a bar, so "ADMIN|a" is code a for ADMIN and "|c" is code c with
        // no user.
        OperatorEventHook = [this](const QString &user, QChar code) { events << user + QLatin1Char('|') + code; };
        // Answers a message box with 0 at once, so no test waits for a click.
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        savedUser = CurUserID;
        CurUserID.clear();
    }
    void TearDown() override
    {
        // The hook captures this fixture and must not outlive it; a later login would write into a
        // destroyed list.
        OperatorEventHook = nullptr;
        PWRule.clear();
        IntlMode = false;
        // Entries loaded by the international test would otherwise give later tests translated
        // messages.
        for (ITextRec &e : ITextTable) e = ITextRec{};
        CurUserID = savedUser;
    }
    bool server() const { return GetParam() == DbKind::Server; }
    void addOperator(const QString &id, const QString &password, const QString &level)
    {
        // The server kind keeps the password as EncID makes it, the local kind as plain text, so
        // the stored form has to follow the kind or no login would match.
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values (:u, :u, :p, '', :l, '')"),
                               {{QStringLiteral("u"), id}, {QStringLiteral("p"), server() ? EncID(password) : password}, {QStringLiteral("l"), level}}));
    }
    // Types into the dialog as an operator would and presses Enter in both boxes.
    void type(TLoginScr &dlg, const QString &id, const QString &password)
    {
        // When the dialog confirms the current operator this box is disabled, so id is ignored and
        // the caller may pass an empty one.
        if (dlg.UserID->isEnabled()) {
            dlg.UserID->setText(id);
            pressEnter(dlg.UserID);
        }
        dlg.Password->setText(password);
        pressEnter(dlg.Password);
    }
    // Takes the texts out of the collected list, so each call covers what was shown since the last
    // one. Trimming keeps padding around a message out of the comparison.
    QStringList shown()
    {
        QStringList out;
        for (const MsgBox::Request &r : MsgBox::TakeShown()) out << r.text.trimmed();
        return out;
    }

    QStringList events;
    QString savedUser;
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};

TEST_P(LoginScrTest, WrongEntriesKeepTheDialogOpenUntilARightOne)
{
    TLoginScr dlg(db);
    // Tag picks the kind of login and is set before show: 1 is a start-up login, 2 confirms the
    // current operator.
    dlg.Tag = 1;
    dlg.show();
    // The password box opens only once Enter has been pressed in the user ID box.
    EXPECT_FALSE(dlg.Password->isEnabled());

    type(dlg, QStringLiteral("NOBODY"), QStringLiteral("Abc1"));
    EXPECT_EQ(shown(), QStringList{"Invalid User ID"});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);

    // Typed SQL is only an unknown user ID.
    type(dlg, QStringLiteral("' OR '1'='1"), QStringLiteral("' OR '1'='1"));
    EXPECT_EQ(shown(), QStringList{"Invalid User ID"});

    type(dlg, QStringLiteral("ADMIN"), QStringLiteral("WRONG"));
    EXPECT_EQ(shown(), QStringList{"Invalid Password."});
    EXPECT_TRUE(dlg.isVisible());
    // Refused entries record no event, so the list at the end holds the accepted login alone.
    EXPECT_TRUE(events.isEmpty());

    // The stored password is Abc1. With no rule in force case does not count, so ABC1 matches on
    // both kinds.
    type(dlg, QStringLiteral("ADMIN"), QStringLiteral("ABC1"));
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(CurUserID, QStringLiteral("ADMIN"));
    EXPECT_EQ(dlg.LoginPriority, QStringLiteral("All"));
    EXPECT_EQ(events, QStringList{"ADMIN|a"});
}

TEST_P(LoginScrTest, PasswordCaseFollowsTheKindAndTheRule)
{
    // The boxes upper-case what is typed unless a rule is in force; the comparison itself is
    // checked here with the text as it reaches the check.
    struct Case { QString rule; QString typed; bool local, serverKind; };
    // Columns are the rule, the typed text, and whether the local and the server kind accept it.
    // With rule 04, abc1 against the stored Abc1 passes locally and fails on the server, while
    // Abc1 passes on both.
    const Case cases[] = {
        {QString(), QStringLiteral("ABC1"), true, true},
        {QString(), QStringLiteral("abc1"), true, true},
        {QStringLiteral("04"), QStringLiteral("abc1"), true, false}, // server with a rule: exact
        {QStringLiteral("04"), QStringLiteral("Abc1"), true, true},
    };
    for (const Case &c : cases) {
        PWRule = c.rule;
        QString level;
        const bool ok = CheckOperatorLogin(db, QStringLiteral("ADMIN"), c.typed, level) == LoginCheck::Accepted;
        EXPECT_EQ(ok, server() ? c.serverKind : c.local) << c.rule.toStdString() << " " << c.typed.toStdString();
    }
}

TEST_P(LoginScrTest, OperatorsWithFirstAndLastNamesLogInWhereTheDialogKeptThem)
{
    // A global switch, turned off again before the expectations; the outcomes are kept in
    // variables until then.
    FirstLastNames = true;
    TOperatorRow r;
    r.UserID = QStringLiteral("FLN");
    r.FirstName = QStringLiteral("First");
    r.LastName = QStringLiteral("Last");
    r.Password = QStringLiteral("PW");
    r.Priority = QStringLiteral("All");
    // The row goes in through Save and not by SQL, so the login has to find the password in the
    // form Save stores it.
    const bool saved = TSysUsers(db).Save(r, true) == TSysUsers::SaveResult::Saved;
    QString level;
    const LoginCheck check = CheckOperatorLogin(db, QStringLiteral("FLN"), QStringLiteral("PW"), level);
    FirstLastNames = false;
    EXPECT_TRUE(saved);
    EXPECT_EQ(check, LoginCheck::Accepted);
}

TEST_P(LoginScrTest, ConfirmationOfTheCurrentOperatorAndCancels)
{
    CurUserID = QStringLiteral("ADMIN");
    {
        TLoginScr dlg(db);
        dlg.Tag = 2;
        dlg.show();
        EXPECT_EQ(dlg.UserID->text(), QStringLiteral("ADMIN"));
        EXPECT_FALSE(dlg.UserID->isEnabled());
        EXPECT_TRUE(dlg.Password->isEnabled());
        dlg.CancelButtonClick();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    {
        TLoginScr dlg(db);
        dlg.Tag = 2;
        dlg.show();
        // The ID box is disabled here, so only the password is typed; abc1 passes for Abc1 because
        // no rule is set.
        type(dlg, QString(), QStringLiteral("abc1"));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    {
        // A start-up login cancelled before the password was asked records nothing; after it, "c".
        TLoginScr dlg(db);
        dlg.Tag = 1;
        dlg.show();
        dlg.CancelButtonClick();
        TLoginScr dlg2(db);
        dlg2.Tag = 1;
        dlg2.show();
        // Enter in the empty ID box is enough to reach the password step, which makes the cancel
        // below count.
        pressEnter(dlg2.UserID);
        dlg2.CancelButtonClick();
    }
    // In order: d for the cancelled confirmation, b for the accepted one, nothing for the first
    // start-up cancel, and c with an empty name because no ID was typed.
    EXPECT_EQ(events, (QStringList{"ADMIN|d", "ADMIN|b", "|c"}));
}

TEST_P(LoginScrTest, InternationalModeFindsUpperCaseIdsAndUsesNumberedTexts)
{
    // Each line holds a number, the English text and its translation; an unknown ID then shows the
    // third field of entry 674.
    folder.write(QStringLiteral("lang.txt"), "674,Invalid User ID,Pengguna salah,\n655,Invalid Password,Sandi salah,\n");
    ASSERT_TRUE(LoadInternText(QStringLiteral("lang.txt")));
    IntlMode = true;
    TLoginScr dlg(db);
    dlg.show();
    type(dlg, QStringLiteral("nobody"), QStringLiteral("x"));
    EXPECT_EQ(shown(), QStringList{"Pengguna salah"});
    type(dlg, QStringLiteral("admin"), QStringLiteral("abc1"));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The lower-case entry finds the ADMIN row, yet the current operator keeps the spelling that
    // was typed.
    EXPECT_EQ(CurUserID, QStringLiteral("admin"));
}

TEST_P(LoginScrTest, ShowLoginDialogRunsModally)
{
    // ShowLoginDialog blocks in its own event loop. The zero timer is queued beforehand and fires
    // inside that loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [this] {
        auto *dlg = qobject_cast<TLoginScr *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Login Test"));
        type(*dlg, QStringLiteral("ADMIN"), QStringLiteral("ABC1"));
    });
    QString level;
    EXPECT_TRUE(ShowLoginDialog(db, nullptr, 1, QStringLiteral("Login Test"), level));
    EXPECT_EQ(level, QStringLiteral("All"));
}

TEST(FaceLoginRun, TheProgramsFlagFileLogsTheOperatorIn)
{
    TempProgramFolder folder;
    // Left over from an earlier run; it must be deleted before the program starts, or its content
    // could be taken for the new answer.
    folder.write(QStringLiteral("_$$$.flg"), "stale");
    // One second after the 41:30 in the flag line, so the recognition counts as recent.
    TestClock::Set(QDateTime(QDate(2026, 12, 12), QTime(10, 41, 31)));
    QStringList started;
    // The recognition program writes its line: sum 579, recognised at mm:ss 41:30.
    const bool ok = RunFaceLogin(nullptr, [&](const QString &program, const QString &) {
        // This callback runs in place of the program, after the old file is cleared and before the
        // new one is read.
        started << program;
        EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_$$$.flg")))) << "the old flag file is gone first";
        folder.write(QStringLiteral("_$$$.flg"), "5791245360123413099999\r\n");
        return true;
    });
    TestClock::Release();
    EXPECT_TRUE(ok);
    EXPECT_EQ(started, QStringList{folder.file(QStringLiteral("jrt.exe"))});
    // The flag file is used up by the login, so the same line cannot log anyone in twice.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("_$$$.flg"))));
    EXPECT_TRUE(folder.logLines().last().endsWith(QLatin1String("FR Login Succeeded.")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoginScrTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
