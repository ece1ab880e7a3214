// The "Change Password" and "Preferences" windows over their logic: the focus moves and the
// close of the password dialog, the poll delay kept on close, and the scan selection change
// handed on.

#include "KindDb.h"

#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "core/TextScramblers.h"
#include "core/forms/ChgPwordForm.h"
#include "core/forms/PreferForm.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Runs each test on both database kinds. The password rule and the settings record are globals the
// windows work with, so the fixture keeps copies and puts them back.
class PasswordPreferFormsTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        // Without a rule, short passwords such as NEW can be stored, so the tests meet only the
        // dialog's own checks.
        PWRule.clear();
        ini_ = IniCfg;
    }
    void TearDown() override
    {
        PWRule = rule_;
        IniCfg = ini_;
    }
    // Empties the collected list as it reads it, so an expectation sees only the messages since
    // the previous call. The texts are compared untrimmed.
    QStringList shown()
    {
        QStringList out;
        for (const MsgBox::Request &r : MsgBox::TakeShown()) out << r.text;
        return out;
    }
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    // Initialised when the fixture is constructed, which is before SetUp clears the rule, so it
    // holds the value from outside the test.
    QString rule_ = PWRule;
    TIniSettings ini_;
};

TEST_P(PasswordPreferFormsTest, PasswordDialogChecksTheOldOneThenStoresAndCloses)
{
    const bool server = GetParam() == DbKind::Server;
    // The stored form follows the kind: EncID of the password on the server, plain text locally.
    // The dialog is given the plain OLD in both cases.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into sysopr (UserID, Name, Password) values ('ANN', 'Ann', :p)"),
                           {{QStringLiteral("p"), server ? EncID(QStringLiteral("OLD")) : QStringLiteral("OLD")}}));
    TChgPwordForm form(db, QStringLiteral("ANN"));
    form.show();
    form.Edit1->setText(QStringLiteral("WRONG"));
    // Calling the handler directly runs the check of the old password without a key event.
    form.Edit1KeyDown();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Invalid Password.")});
    form.Edit1->setText(QStringLiteral("OLD"));
    form.Edit1KeyDown();
    EXPECT_TRUE(shown().isEmpty());
    form.Edit2->setText(QStringLiteral("NEW"));
    form.Edit3->setText(QStringLiteral("NEX"));
    // Leaving the retype box compares the two new passwords and, when they agree, stores the new
    // one and closes the dialog. NEW against NEX is refused and leaves it open.
    form.Edit3Exit();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("New Passwords Mismatch, Enter Again.")});
    EXPECT_TRUE(form.isVisible());
    // Only the retype box is corrected: after a mismatch the first new password and the check of
    // the old one still stand.
    form.Edit3->setText(QStringLiteral("NEW"));
    form.Edit3Exit();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Password Changed.")});
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
}

// The tab row shows every tab's whole caption: no tab is hidden behind scroll arrows or cut.
TEST_P(PasswordPreferFormsTest, PreferencesShowEveryTabWhole)
{
    TPreferForm form(db, TPreferHooks{});
    form.show();
    auto *tabs = form.findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    QTabBar *bar = tabs->tabBar();
    ASSERT_EQ(bar->count(), 4);
    // A bar at least as wide as its size hint has room for all tabs, so it needs no scroll arrows.
    EXPECT_GE(bar->width(), bar->sizeHint().width());
    for (int i = 0; i < bar->count(); ++i) {
        // The tab must be wider than its caption drawn in the bar's font, or the text would be
        // cut; the next check keeps its right edge inside the bar.
        EXPECT_GT(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i))) << bar->tabText(i).toStdString();
        EXPECT_LE(bar->tabRect(i).right(), bar->width()) << bar->tabText(i).toStdString();
    }
}

TEST_P(PasswordPreferFormsTest, PreferencesKeepAnEmptyPollDelayAndHandOnTheScanChange)
{
    int changes = 0;
    TPreferHooks hooks;
    hooks.ScanSelectionChanged = [&] { ++changes; };
    TPreferForm form(db, hooks);
    form.show();
    form.PollDelay_MEdit->setVisible(true);
    form.PollDelay_MEdit->setText(QString());
    // The first close finds the delay empty, writes 0 into the box and stays open without calling
    // the hook, so the operator can see the value before closing again.
    form.Button7Click();
    EXPECT_EQ(form.PollDelay_MEdit->text().trimmed(), QStringLiteral("0"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(changes, 0);
    // The click only marks the scan selection as changed; the hook is called once, by the close
    // that follows.
    form.Scan_Radio->button(0)->click(); // "All"
    EXPECT_TRUE(form.ScanChanged);
    form.Button7Click();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(form.isVisible());
    // The fallback 9 differs from the expected 0, so a missing entry cannot pass for a saved one.
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('I'), QStringLiteral("System"), QStringLiteral("ScanRdr"), QStringLiteral("9")), QStringLiteral("0"));
}

// Focus moved around the boxes in any order never stores a password without the old one,
// nor an empty one; each refusal is told and the dialog stays open.
TEST_P(PasswordPreferFormsTest, PasswordDialogFocusGamesStoreNothing)
{
    const bool server = GetParam() == DbKind::Server;
    // Kept in its stored form, because the cases compare it with the raw column.
    const QString old = server ? EncID(QStringLiteral("OLD")) : QStringLiteral("OLD");
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into sysopr (UserID, Name, Password) values ('ANN', 'Ann', :p)"), {{QStringLiteral("p"), old}}));
    // Reads the column with a query of its own on the same database, so the result is what is
    // stored and not what the dialog believes.
    auto storedPassword = [&] {
        TQuery q(db.Query1.DatabaseName);
        q.SetSQL(QStringLiteral("select Password from sysopr where UserID='ANN'"));
        q.Open();
        return q.FieldByName(QStringLiteral("Password")).AsString();
    };
    TChgPwordForm form(db, QStringLiteral("ANN"));
    form.show();
    // The focus leaves the retype box (a click elsewhere).
    auto leaveRetype = [&] {
        // The events go straight to the box, entry before exit, as a real visit would bring them.
        // Pending events are then run, so that anything the exit queued has happened before the
        // messages are read.
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(form.Edit3, &in);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(form.Edit3, &out);
        QCoreApplication::processEvents();
    };
    // checkFirst runs the old password check before the new ones are typed. editOldAfter, when not
    // null, replaces the old password after that check. told is the first message expected on
    // leaving the retype box. In the fifth case OLD passes its check, then becomes WRONG, so NEW
    // typed twice is still refused: an earlier check does not cover edited text.
    const struct {
        const char *what, *oldTyped;
        bool checkFirst;
        const char *editOldAfter, *newTyped, *retyped, *told;
    } cases[] = {
        {"all boxes empty", "", false, nullptr, "", "", "Invalid Password."},
        {"wrong old password", "WRONG", false, nullptr, "NEW", "NEW", "Invalid Password."},
        {"old password never checked", "OLD", false, nullptr, "", "", "Enter a New Password."},
        {"old password checked, new empty", "OLD", true, nullptr, "", "", "Enter a New Password."},
        {"old password edited after its check", "OLD", true, "WRONG", "NEW", "NEW", "Invalid Password."},
        {"mismatch", "OLD", true, nullptr, "NEW", "NEX", "New Passwords Mismatch, Enter Again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        form.Edit1->setText(QString::fromLatin1(c.oldTyped));
        if (c.checkFirst) form.Edit1KeyDown();
        // Drops whatever the check itself said, so the first message below comes from leaving the
        // retype box.
        shown();
        if (c.editOldAfter) form.Edit1->setText(QString::fromLatin1(c.editOldAfter));
        form.Edit2->setText(QString::fromLatin1(c.newTyped));
        form.Edit3->setText(QString::fromLatin1(c.retyped));
        leaveRetype();
        // value(0) gives an empty string when nothing was shown, so a silent refusal fails the
        // comparison and does not read past the list.
        EXPECT_EQ(shown().value(0), QString::fromLatin1(c.told));
        EXPECT_EQ(storedPassword(), old);
        EXPECT_TRUE(form.isVisible());
        form.Edit1->clear(); // the next case starts unchecked
    }
}

// A settings file that cannot be written: every choice that did not last is told, and the
// dialog stays open on "Save" and on "&Close".
TEST_P(PasswordPreferFormsTest, PreferencesSayWhenTheSettingsFileIsReadOnly)
{
    const QString ini = ZWIniFileName();
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    // The 3 goes in before the file is locked; reading 3 at the end proves that the 7 typed below
    // never reached it. Append mode keeps what the file already held.
    f.write("[Options]\r\nPollDelaySec=3\r\n");
    f.close();
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    TPreferHooks hooks;
    TPreferForm form(db, hooks);
    form.show();
    // Clears messages from opening the window, since the counts below expect exactly one each.
    shown();
    form.PollDelay_MEdit->setVisible(true);
    form.PollDelay_MEdit->setText(QStringLiteral("7"));
    form.Button6Click();
    QStringList told = shown();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QLatin1String("Settings Not Saved: "))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QLatin1String("write-protected"))) << told[0].toStdString();
    EXPECT_TRUE(form.isVisible());
    // The 7 is still unsaved in the box, so closing tries to write it again and is refused in the
    // same way.
    form.Button7Click();
    told = shown();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QLatin1String("Settings Not Saved: ")));
    EXPECT_TRUE(form.isVisible());
    // The fallback is 0, so 3 can only come from the file.
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('I'), QStringLiteral("Options"), QStringLiteral("PollDelaySec"), QStringLiteral("0")), QStringLiteral("3"));
    // Writable again: the same close goes through.
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
    form.Button7Click();
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(form.isVisible());
}

// Each test runs once per database kind, with KindName supplying the suffix of its name.
INSTANTIATE_TEST_SUITE_P(Kinds, PasswordPreferFormsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
