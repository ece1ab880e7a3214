#include "ScratchServerDb.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "console/OperatorRights.h"
#include "console/forms/MainMenus.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/PriorityLevels.h"
#include "core/TextScramblers.h"
#include "core/forms/LoginScr.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTimer>

namespace {

// Restores what a creation run and a login change.
struct LoginGlobalsGuard {
    bool std_ = StdEdition, net = NetEdition, cst = CommStationRole, hidden = HiddenLaunch, token = TokenLaunch;
    QString db = DBType, folder = DBFolder, user = CurUserID, role = StationRole, edition = EditionName;
    ~LoginGlobalsGuard()
    {
        StdEdition = std_; NetEdition = net; CommStationRole = cst; HiddenLaunch = hidden; TokenLaunch = token;
        DBType = db; DBFolder = folder; CurUserID = user; StationRole = role; EditionName = edition;
        PriorityRights = TPriorityRights{};
        AuditUserName.clear();
        MsgBox::SetResponder(nullptr);
        MsgBox::TakeShown();
    }
};

void enter(QWidget *w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// Answers each login dialog that appears with the next step of a script: a user ID and a
// password, or an empty ID with "cancel" to press Cancel. Runs a check before each step.
class LoginScript {
public:
    struct Step {
        QString id, password;
        std::function<void()> check;
    };
    explicit LoginScript(QList<Step> steps) : steps_(std::move(steps))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { act(); });
        timer_.start();
    }
    bool done() const { return steps_.isEmpty(); }

private:
    void act()
    {
        auto *dlg = qobject_cast<TLoginScr *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible() || steps_.isEmpty() || dlg == last_) return;
        last_ = dlg;
        const Step s = steps_.takeFirst();
        if (s.check) s.check();
        if (s.password == QLatin1String("cancel")) {
            dlg->CancelButtonClick();
            return;
        }
        if (dlg->UserID->isEnabled()) {
            dlg->UserID->setText(s.id);
            enter(dlg->UserID);
        }
        dlg->Password->setText(s.password);
        enter(dlg->Password);
        if (dlg->isVisible()) last_ = nullptr; // refused: the same dialog takes the next step
    }
    QList<Step> steps_;
    QTimer timer_;
    QPointer<TLoginScr> last_;
};

class OperatorRightsWindowTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(server() ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        // A level with the right F1 only, and an operator on it.
        QStringList cols, values;
        for (int i = 1; i <= 28; ++i) {
            cols << QStringLiteral("F%1").arg(i);
            values << (i == 1 ? (server() ? "'Y'" : "1") : (server() ? "'N'" : "0"));
        }
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into priority (Tag_Name, ") + cols.join(',') + QStringLiteral(") values ('TIMERS', ") +
                                     values.join(',') + ')', {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values ('ANNA', 'Anna', :p, '', 'TIMERS', '')"),
                                 {{QStringLiteral("p"), server() ? EncID(QStringLiteral("pw1")) : QStringLiteral("pw1")}}, false));
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    }
    void TearDown() override
    {
        form.reset();
        TestClock::Release();
    }
    bool server() const { return GetParam() == DbKind::Server; }
    // The rights-driven menu items that are enabled now.
    QSet<QString> enabledMenus() const
    {
        QSet<QString> out;
        for (const TControlState &c : AllPDMenusDisabled())
            if (QAction *a = FindControlAction(form.get(), c.name); a && a->isEnabled()) out << c.name;
        return out;
    }
    bool login(int tag, QString &level) { return form->ShowLogin(tag, QStringLiteral("Login"), level); }

    LoginGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    std::unique_ptr<TKamuWinMain> form;
};

TEST_P(OperatorRightsWindowTest, LoginOfATimerOperatorThenLogout)
{
    TestClock::Set(QDateTime(QDate(2026, 12, 12), QTime(9, 5, 7)));
    EXPECT_EQ(enabledMenus(), QSet<QString>{"Setup1"}) << "nothing but the setup menu's logout and exit before a login";

    LoginScript script({{QStringLiteral("NOBODY"), QStringLiteral("x"), nullptr}, {QStringLiteral("ANNA"), QStringLiteral("PW1"), nullptr}});
    QString level;
    ASSERT_TRUE(login(1, level));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(MsgBox::TakeShown().value(0).text, QStringLiteral("Invalid User ID"));
    form->RegisterUserLogin(level);

    QSet<QString> expected{"Setup1", "Timers1"};
    if (NetEdition) expected << "View1" << "FloorPlanPanel1"; // always there in the networked edition
    EXPECT_EQ(enabledMenus(), expected);
    EXPECT_EQ(form->User_label->text(), QStringLiteral("ANNA"));
    EXPECT_TRUE(FindControlAction(form.get(), QStringLiteral("SystemButton"))->isEnabled());
    EXPECT_FALSE(FindControlAction(form.get(), QStringLiteral("reportbutton"))->isEnabled());

    // The audit row of the login, in its widths.
    const QString table = server() ? QStringLiteral("audit_trail") : QStringLiteral("AUD2612");
    ASSERT_TRUE(form->RunSQL(QStringLiteral("select * from ") + table + QStringLiteral(" where ACode='User Login'"), {}, true));
    TQuery &q = form->Db().Query1;
    EXPECT_EQ(q.FieldByName("ADate").AsString().trimmed(), QStringLiteral("20261212"));
    EXPECT_EQ(q.FieldByName("ATime").AsString().trimmed(), QStringLiteral("090507"));
    EXPECT_EQ(q.FieldByName("ADesc").AsString().trimmed(), QString());
    EXPECT_EQ(q.FieldByName("AUser").AsString().trimmed(), QStringLiteral("ANNA"));

    // The login went to the transaction store as an operator event.
    ASSERT_TRUE(form->RunSQL(server() ? QStringLiteral("select * from trans where name='ANNA'") : QStringLiteral("select * from Trans where Name='ANNA'"), {}, true))
        << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(form->Db().Query1.FieldByName(server() ? "Trans_Code" : "Trans Code").AsString().trimmed(), QStringLiteral("a"));

    // Logout: confirmed by ANNA; while the next login is asked for nothing is usable, a cancel
    // asks again, then OVRA (the administrator) logs in.
    QSet<QString> duringRelogin;
    LoginScript logout({{QString(), QStringLiteral("PW1"), nullptr},
                        {QString(), QStringLiteral("cancel"), [&] { duringRelogin = enabledMenus(); }},
                        {QStringLiteral("OVRA"), QStringLiteral("QEBW"), nullptr}});
    form->LogoutButtonClick();
    EXPECT_TRUE(logout.done());
    EXPECT_EQ(duringRelogin, QSet<QString>{"Setup1"}) << duringRelogin.values().join(',').toStdString();
    TPriorityRights all;
    all.F.fill(true);
    all.ExitAllowed = true;
    QSet<QString> administrator;
    for (const TControlState &c : PDMenuStates(all, NetEdition))
        if (c.enabled && *c.enabled) administrator << c.name;
    if (NetEdition) administrator << "ExpandAll1" << "CollapseAll1";
    EXPECT_EQ(enabledMenus(), administrator);
    EXPECT_EQ(form->User_label->text(), QStringLiteral("OVRA"));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("select * from ") + table + QStringLiteral(" where ACode='User Logout'"), {}, true));
    EXPECT_EQ(form->Db().Query1.FieldByName("AUser").AsString().trimmed(), QStringLiteral("ANNA"));
}

TEST_P(OperatorRightsWindowTest, AnOperatorWithoutALevelRowGetsNoRights)
{
    form->RegisterUserLogin(QStringLiteral("All"));
    EXPECT_FALSE(enabledMenus().isEmpty());
    // The next operator's level has no row: none of the previous rights stay, but he can
    // still log out and exit.
    form->RegisterUserLogin(QStringLiteral("DELETED"));
    QSet<QString> expected{"Setup1"};
    if (NetEdition) expected << "View1" << "FloorPlanPanel1";
    EXPECT_EQ(enabledMenus(), expected);
    EXPECT_TRUE(PriorityRights.ExitAllowed);
}

// Whether the operator can reach an action: it is enabled and shown, and so is every menu on
// the way to it; a button bar or window action needs nothing more.
bool reachable(QMainWindow *window, QAction *a)
{
    if (!a->isEnabled() || !a->isVisible()) return false;
    for (QObject *o : a->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(o)) {
            if (reachable(window, menu->menuAction())) return true;
        } else if (qobject_cast<QMenuBar *>(o) || qobject_cast<QToolBar *>(o) || o == window) {
            return true;
        }
    }
    return false;
}

// Every action of the main window with the rights that make it reachable, written out from
// the rights table: r are the rights read at login (all false, no exit, before one).
QMap<QString, bool> expectedReach(const TPriorityRights &r, bool loggedIn, bool net)
{
    QMap<QString, bool> e;
    const bool view = net ? loggedIn : r[19];
    const bool control = r[13] || r[23] || r[24], database = r[8] || r[9] || r[26] || r[27];
    const bool utilities = r[25], help = r[10];
    // The setup menu: its logout and exit are there before a login and for every operator.
    e["Setup1"] = true;
    e["Logout1"] = e["Exit1"] = true;
    e["Timers1"] = r[1];
    e["TimeZones1"] = r[2];
    e["Holiday1"] = r[3];
    e["DoorAccessibility1"] = e["FloorZones1"] = e["FloorAccessibility1"] = r[8];
    e["SystemUsers1"] = e["SystemSetup1"] = e["Preferences1"] = r[4];
    e["PrinterSetup1"] = r[5];
    e["CommunicationSetup1"] = r[6];
    e["View1"] = e["FloorPlanPanel1"] = view;
    e["StaffMovement1"] = view && net && r[4];
    e["TreeViewPanel1"] = e["ExpandAll1"] = e["CollapseAll1"] = view && net && r[15];
    e["TransactionPanel1"] = view && r[17];
    e["ShowLatestPhoto1"] = view && r[16];
    e["Notifications1"] = view && IniWindow.Notifications1Visible;
    e["Controllers1"] = e["AcknowledgeAlarm1"] = control;
    e["Ctrl_Controller"] = r[13];
    e["ctrl_sensor"] = r[23];
    e["ctrl_output"] = r[24];
    e["Database3"] = database;
    e["Cardholders1"] = r[8];
    e["Controllers2"] = r[9];
    e["Sensors1"] = r[27];
    e["Outputs1"] = r[26];
    e["Report1"] = r[18];
    for (const char *item : {"Utilities1", "Locate1", "AreaTrace1", "Backup1", "Restore1", "ExportTransactions1", "ChangePassword1",
                             "Reindex1", "SystemInformation1", "AuditTrail1", "ImportCards1", "Expo1", "ModemTester1"})
        e[item] = utilities;
    e["CommandQueue1"] = false; // shown only with the mini-server link or the command queue mode
    e["TMS1"] = r[28];
    e["Help1"] = e["Contents1"] = e["About1"] = help;
    // The button bar and the server panel's settings.
    e["SystemButton"] = r[1] || r[2] || r[3] || r[4] || r[5] || r[6] || r.ExitAllowed;
    e["DatabaseButton"] = r[8] || r[9] || r[23] || r[24];
    e["reportbutton"] = r[18];
    e["UtilButton"] = r[25];
    e["TransMonitorButton"] = r[17];
    e["logoutbutton"] = true;
    e["ServerSetting1"] = r[4];
    return e;
}

// The main window's actions by name, each reachable or not; an action that is reachable but
// not in the rights walk's list is reported as well (a second, unguarded way in).
void checkReach(QMainWindow *window, const TPriorityRights &r, bool loggedIn, const char *who)
{
    SCOPED_TRACE(who);
    const QMap<QString, bool> expected = expectedReach(r, loggedIn, NetEdition);
    QMap<QString, QAction *> actions;
    for (QAction *a : window->findChildren<QAction *>())
        if (!a->objectName().isEmpty()) actions.insert(a->objectName(), a);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QAction *a = actions.value(it.key());
        ASSERT_NE(a, nullptr) << it.key().toStdString();
        EXPECT_EQ(reachable(window, a), it.value()) << it.key().toStdString();
    }
    for (auto it = actions.cbegin(); it != actions.cend(); ++it)
        if (!expected.contains(it.key())) {
            EXPECT_FALSE(reachable(window, it.value())) << "unguarded: " << it.key().toStdString();
        }
}

// Three operators log in and out on the real main window: all rights, none, and a level that
// has no row; before the first login only logging in and exiting are possible.
TEST_P(OperatorRightsWindowTest, EveryActionIsReachableExactlyWhenTheRightsAllowIt)
{
    QStringList cols, none;
    for (int i = 1; i <= 28; ++i) {
        cols << QStringLiteral("F%1").arg(i);
        none << (server() ? "'N'" : "0");
    }
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into priority (Tag_Name, ") + cols.join(',') + QStringLiteral(") values ('NONE', ") + none.join(',') + ')', {}, false));
    for (const auto &[id, level] : {std::pair{"NOBODY", "NONE"}, std::pair{"GHOST", "DELETED"}})
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values (:u, :u, :p, '', :l, '')"),
                                 {{QStringLiteral("u"), QString::fromLatin1(id)}, {QStringLiteral("l"), QString::fromLatin1(level)},
                                  {QStringLiteral("p"), server() ? EncID(QStringLiteral("PW")) : QStringLiteral("PW")}}, false));

    checkReach(form.get(), TPriorityRights{}, false, "before a login");

    TPriorityRights all;
    all.F.fill(true);
    all.ExitAllowed = true;
    TPriorityRights exitOnly;
    exitOnly.ExitAllowed = true;
    QString level;
    {
        LoginScript script({{QStringLiteral("OVRA"), QStringLiteral("QEBW"), nullptr}});
        ASSERT_TRUE(login(1, level));
        form->RegisterUserLogin(level);
    }
    checkReach(form.get(), all, true, "administrator");
    // Each operator confirms his logout, then the next one logs in.
    const struct {
        const char *confirm, *id, *password;
        const TPriorityRights *rights;
        const char *who;
    } next[] = {{"QEBW", "NOBODY", "PW", &exitOnly, "a level with every right off"},
                {"PW", "GHOST", "PW", &exitOnly, "a level without a row"}};
    for (const auto &n : next) {
        LoginScript script({{QString(), QString::fromLatin1(n.confirm), nullptr}, {QString::fromLatin1(n.id), QString::fromLatin1(n.password), nullptr}});
        form->LogoutButtonClick();
        ASSERT_TRUE(script.done()) << n.who;
        EXPECT_EQ(CurUserID, QString::fromLatin1(n.id));
        checkReach(form.get(), *n.rights, true, n.who);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OperatorRightsWindowTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &i) { return std::string(i.param == DbKind::Server ? "Server" : "Local"); });

} // namespace
