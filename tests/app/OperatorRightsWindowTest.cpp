#include "ScratchServerDb.h"
#include "TestSupport.h"
#include "TextFit.h"
#include "UrlCatcher.h"

#include "app/KamuWinMain.h"
#include "reports/plug/LocationReportsPlug.h"
#include "reports/forms/LocationForms.h"
#include "app/MainCommands.h"
#include "app/MainScreenPanels.h"
#include "core/CompanionArguments.h"
#include "core/HelpFiles.h"
#include "platform/forms/DataControls.h"
#include "app/ProgramEntry.h"
#include "app/StationForms.h"
#include "net/station/plug/StationLinkPlug.h"
#include "net/station/plug/MessageChannelPlug.h"
#include "comm/forms/CommStsForm.h"
#include "net/forms/PopMsgForm.h"
#include "console/OperatorRights.h"
#include "console/forms/MainMenus.h"
#include "console/map/forms/MapForm.h"
#include "console/forms/ImgViewerForm.h"
#include "devices/iomodule/IOModuleStation.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/PriorityLevels.h"
#include "core/StationServices.h"
#include "core/MapWindow.h"
#include "core/TypedServices.h"
#include "core/DBIniSettings.h"
#include "core/forms/LoginListForm.h"
#include "core/forms/PreferForm.h"
#include "core/forms/UtilityMenuForms.h"
#include "core/forms/InfoForms.h"
#include "readers/forms/RdrDBForm.h"
#include "readers/forms/SettingForms.h"
#include "platform/SerialPortNames.h"
#include "readers/forms/ReaderDetailForms.h"
#include "access/forms/SysTzonesForm.h"
#include "access/forms/SysTmrForm.h"
#include "access/forms/FloorZoneForms.h"
#include "core/forms/SysUserForm.h"
#include "core/TextScramblers.h"
#include "core/forms/LoginScr.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/PrinterChoice.h"
#include "app/UtilityMenus.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QShortcut>
#include <QTimer>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QButtonGroup>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>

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
        // The local kind opens the day's transaction table when the form is made: a test
        // that sets the clock keeps to that day, whatever the date the suite runs on.
        created = QDate::currentDate();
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
    QDate created;
};

TEST_P(OperatorRightsWindowTest, LoginOfATimerOperatorThenLogout)
{
    TestClock::Set(QDateTime(created, QTime(9, 5, 7)));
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
    const QString table = server() ? QStringLiteral("audit_trail") : QStringLiteral("AUD") + created.toString(QStringLiteral("yyMM"));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("select * from ") + table + QStringLiteral(" where ACode='User Login'"), {}, true));
    TQuery &q = form->Db().Query1;
    EXPECT_EQ(q.FieldByName("ADate").AsString().trimmed(), created.toString(QStringLiteral("yyyyMMdd")));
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
    // "Contents" is offered only with a help file installed; the test's folder has none.
    administrator.remove("Contents1");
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

// The map's Help button is offered as "Contents" is: hidden while the program folder holds no
// help file, shown once one is installed and the operator logs in again, hidden again once it
// is gone.
TEST_P(OperatorRightsWindowTest, TheMapsHelpButtonFollowsTheInstalledHelpFile)
{
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    auto *help = map->ToolBar->findChild<QWidget *>(QStringLiteral("HelpBut"));
    ASSERT_NE(help, nullptr);
    QAction *contents = FindControlAction(form.get(), QStringLiteral("Contents1"));
    ASSERT_NE(contents, nullptr);
    const QString file = ExeDir + HelpContentsFile(NetEdition, LangIDs.LanguageID);
    for (const bool installed : {false, true, false}) {
        SCOPED_TRACE(installed ? "installed" : "not installed");
        if (installed) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        } else {
            QFile::remove(file);
        }
        form->RegisterUserLogin(QStringLiteral("All"));
        EXPECT_EQ(help->isVisibleTo(map->ToolBar), installed);
        EXPECT_EQ(contents->isVisible(), installed);
    }
}

// The map's panic button is a door command: an operator without the right to control the
// doors finds it disabled, and a click sends nothing and writes no audit row; the
// administrator's click is asked and audited under his name.
TEST_P(OperatorRightsWindowTest, ThePanicButtonNeedsTheRightToControlTheDoors)
{
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    QStringList asked;
    MsgBox::SetResponder([&](const MsgBox::Request &r) {
        asked << r.text.trimmed();
        return 0; // Yes, and OK
    });
    const auto click = [map] {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(5, 5), map->UnlockImg_Up->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(map->UnlockImg_Up, &e);
        }
    };
    const QString table = server() ? QStringLiteral("audit_trail") : QStringLiteral("AUD") + QDate::currentDate().toString(QStringLiteral("yyMM"));
    const auto panicRows = [&] {
        QStringList who;
        if (form->RunSQL(QStringLiteral("select * from ") + table + QStringLiteral(" where ACode='Panic Button'"), {}, true))
            for (TQuery &q = form->Db().Query1; !q.Eof(); q.Next()) who << q.FieldByName("AUser").AsString().trimmed();
        return who;
    };

    QString level;
    {
        LoginScript script({{QStringLiteral("ANNA"), QStringLiteral("PW1"), nullptr}});
        ASSERT_TRUE(login(1, level));
    }
    form->RegisterUserLogin(level);
    EXPECT_FALSE(map->UnlockImg_Up->isEnabled());
    click();
    EXPECT_FALSE(map->UnlockImg_Down->isVisibleTo(map));
    EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
    EXPECT_TRUE(panicRows().isEmpty());

    {
        LoginScript script({{QString(), QStringLiteral("PW1"), nullptr}, {QStringLiteral("OVRA"), QStringLiteral("QEBW"), nullptr}});
        form->LogoutButtonClick();
        ASSERT_TRUE(script.done());
    }
    EXPECT_TRUE(map->UnlockImg_Up->isEnabled());
    asked.clear();
    click();
    EXPECT_EQ(asked.value(0), QStringLiteral("Permanently Unlock All Doors ?"));
    EXPECT_EQ(panicRows(), QStringList{QStringLiteral("OVRA")});
}

// The map docks and floats in the default edition, which the local kind is.
class OperatorRightsOnLocal : public OperatorRightsWindowTest {};

// Undocked, the map window is a window of its own: the next operator's rights still reach
// its buttons, and the last operator's do not stay behind.
TEST_P(OperatorRightsOnLocal, UndockedMapButtonsFollowTheOperatorLoggedIn)
{
    ASSERT_TRUE(StdEdition) << "the map docks and floats in the default edition";
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    QString level;
    {
        LoginScript script({{QStringLiteral("OVRA"), QStringLiteral("QEBW"), nullptr}});
        ASSERT_TRUE(login(1, level));
    }
    form->RegisterUserLogin(level);
    QAction *docked = FindControlAction(form.get(), QStringLiteral("FloorPlanPanel1"));
    ASSERT_NE(docked, nullptr);
    docked->setChecked(true);
    docked->trigger(); // unchecked: the map floats
    ASSERT_FALSE(form->isAncestorOf(map));
    for (QToolButton *b : {map->Locate2Button, map->MapPlayButton}) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    {
        LoginScript script({{QString(), QStringLiteral("QEBW"), nullptr}, {QStringLiteral("ANNA"), QStringLiteral("PW1"), nullptr}});
        form->LogoutButtonClick();
        ASSERT_TRUE(script.done());
    }
    for (QToolButton *b : {map->Locate2Button, map->MapPlayButton}) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(map->UnlockImg_Up->isEnabled());
    EXPECT_EQ(map->StatusPanel(0)->text(), QStringLiteral("ANNA"));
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
    // The map's view items follow the menu.
    e["ShowDeviceTag1"] = e["AutoMapSwitch1"] = e["PreviousFloorPlan1"] = e["NextFloorPlan1"] = view;
    e["StaffMovement1"] = view && net && r[4];
    e["TreeViewPanel1"] = e["ExpandAll1"] = e["CollapseAll1"] = view && net && r[15];
    e["TransactionPanel1"] = view && r[17];
    e["ShowLatestPhoto1"] = view && r[16];
    e["MainPanel1"] = e["StatusPanel1"] = view;
    e["DailyAnalysis1"] = view && IniWindow.DailyAnalysis1Visible;
    e["Notifications1"] = view && IniWindow.Notifications1Visible;
    e["Controllers1"] = e["AcknowledgeAlarm1"] = control;
    e["Ctrl_Controller"] = r[13];
    e["ctrl_sensor"] = r[23];
    e["ctrl_output"] = r[24];
    e["ctrl_modem"] = r[13];
    e["Database3"] = database;
    e["Cardholders1"] = r[8];
    e["Controllers2"] = r[9];
    e["Sensors1"] = r[27];
    e["Outputs1"] = r[26];
    e["Report1"] = r[18];
    for (const char *item : {"Utilities1", "Locate1", "AreaTrace1", "Backup1", "Restore1", "ExportTransactions1", "ChangePassword1",
                             "Reindex1", "SystemInformation1", "AuditTrail1", "ImportCards1", "Expo1", "ModemTester1", "UX8400Templates1"})
        e[item] = utilities;
    e["CommandQueue1"] = false; // shown only with the mini-server link or the command queue mode
    e["RefreshSulcrin1"] = utilities && IniWindow.RefreshSulcrin1Visible;
    e["TMS1"] = r[28];
    e["Help1"] = e["About1"] = e["OVRA1"] = e["WebAgent1"] = help;
    // Offered only with a help file installed: the test's folder has none.
    e["Contents1"] = false;
    // The button bar and the server panel's settings.
    e["SystemButton"] = r[1] || r[2] || r[3] || r[4] || r[5] || r[6] || r.ExitAllowed;
    e["DatabaseButton"] = r[8] || r[9] || r[23] || r[24];
    e["reportbutton"] = r[18];
    e["UtilButton"] = r[25];
    e["TransMonitorButton"] = r[17];
    e["logoutbutton"] = true;
    e["mHelpButton"] = true; // no right governs it; its picker enables the contents by F10
    // The server window's settings exist on a server and a communication station alone.
    if (CurrentHookEdition() & (heServer | heCommStation)) e["ServerSetting1"] = r[4];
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


// Closes each modal window as it comes up and records its class; a script given for a class
// acts in that window first (what it opens is closed and recorded the same way).
class ModalCloser {
public:
    ModalCloser()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    QMap<QString, std::function<void(QWidget *)>> Scripts;
    // Looks at every window as it comes up, before its script.
    std::function<void(QWidget *)> Every;
    // Closes each window as its title-bar X does (close()), not by a dialog's reject; a
    // window still shown a moment later is noted as stuck and ended, so the walk goes on.
    bool ByClose = false;
    QStringList Stuck;
    QStringList Take() { return std::exchange(seen_, {}); }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        handled_.removeAll(nullptr);
        for (const QPointer<QWidget> &p : handled_)
            if (p == w) return;
        handled_ << w;
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        seen_ << cls;
        QPointer<QWidget> p(w);
        // Acted on outside this timer's own call, which a nested window's loop would block.
        QTimer::singleShot(0, w, [this, p, cls, script = Scripts.value(cls)] {
            if (p && Every) Every(p);
            if (p && script) script(p);
            if (!p || !p->isVisible()) return;
            auto *d = qobject_cast<QDialog *>(p.data());
            if (d && !ByClose) d->reject();
            else p->close();
            if (!ByClose) return;
            QTimer::singleShot(200, [this, p, cls] {
                if (!p || !p->isVisible()) return;
                Stuck << cls;
                if (auto *dd = qobject_cast<QDialog *>(p.data())) dd->done(QDialog::Rejected);
                else p->hide();
            });
        });
    }
    QTimer timer_;
    QStringList seen_;
    QList<QPointer<QWidget>> handled_;
};

// What one command did: the windows it opened (modal or not, each closed again), the
// messages it showed and the services it asked for that nobody published.
struct Outcome {
    QStringList windows, messages, unanswered, stuck;
};

class MainWindowWalk : public OperatorRightsWindowTest {
protected:
    void SetUp() override
    {
        OperatorRightsWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            messages << r.text;
            return 0;
        });
        // A lift reader with its lock-release zone, a sensor, an output and a point in alarm.
        const QString yes = server() ? "'Y'" : "1";
        ASSERT_TRUE(form->RunSQL("insert into tzones (Tag_Name) values ('Z1')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, State, Auto_LR_TZ, Auto_Pin_TZ, Acc_TZ0) "
                                 "values ('R1', 'OV5500L', '1', " + yes + ", 'NORMAL', 'Z1', 'No Acc', 'Z1')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into input (Tag_Name, AttachDevice, Arming_TZ, State) values ('S1', 'R1', 'Z1', 'NORMAL')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into output (Tag_Name, AttachDevice, State) values ('O1', 'R1', 'OFF')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State) values ('P1', 'R1', 'Reader', 'ALARM')", {}, false));
        CurUserID = QStringLiteral("OVRA");
        form->RegisterUserLogin(QStringLiteral("All"));
        TakeMissedServices();
    }
    void TearDown() override
    {
        HolidaySetOn = false;
        OperatorRightsWindowTest::TearDown();
    }
    Outcome run(const std::function<void()> &act)
    {
        messages.clear();
        closer.Take();
        TakeMissedServices();
        const QList<QMdiSubWindow *> mdiBefore = form->mdiArea()->subWindowList();
        QList<QWidget *> topBefore;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) topBefore << w;
        act();
        QCoreApplication::processEvents();
        Outcome o;
        o.windows = closer.Take();
        for (QMdiSubWindow *sub : form->mdiArea()->subWindowList())
            if (!mdiBefore.contains(sub)) {
                o.windows << QString::fromLatin1(sub->widget()->metaObject()->className());
                if (closer.Every) closer.Every(sub->widget());
                QPointer<QMdiSubWindow> p(sub);
                sub->close();
                QCoreApplication::processEvents();
                if (p && p->isVisible()) o.stuck << QString::fromLatin1(p->widget()->metaObject()->className());
            }
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != form.get() && !topBefore.contains(w) && !qobject_cast<QMenu *>(w)) {
                o.windows << QString::fromLatin1(w->metaObject()->className());
                if (closer.Every) closer.Every(w);
                QPointer<QWidget> p(w);
                w->close();
                // A window that fades out goes a few turns of the event loop later.
                PumpUntil([p] { return !p || !p->isVisible(); }, 2000);
                if (p && p->isVisible()) o.stuck << QString::fromLatin1(p->metaObject()->className());
            }
        QCoreApplication::processEvents();
        o.stuck << std::exchange(closer.Stuck, {});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        o.messages = messages;
        o.unanswered = TakeMissedServices();
        return o;
    }
    QAction *action(const char *name) { return FindControlAction(form.get(), QLatin1String(name)); }
    // The actions the administrator can reach that open windows or run commands, leaving out
    // the logout (it asks for the next operator) and the exit (it ends the walk).
    QList<QAction *> windowActions()
    {
        QList<QAction *> out;
        for (QAction *a : form->findChildren<QAction *>()) {
            const QString name = a->objectName();
            if (name.isEmpty() || a->menu() || name == QLatin1String("Exit1") || name == QLatin1String("Logout1") ||
                name == QLatin1String("logoutbutton") || !reachable(form.get(), a))
                continue;
            out << a;
        }
        return out;
    }
    // Checks an outcome against its expectation: a window class, "command" (no window),
    // "message:" and the start of the one message shown; every service asked for answered.
    static void expectOutcome(const Outcome &o, const QString &want)
    {
        EXPECT_TRUE(o.unanswered.isEmpty()) << "not published: " << o.unanswered.join(',').toStdString();
        if (want.startsWith("message:")) {
            ASSERT_EQ(o.messages.size(), 1) << o.messages.join('|').toStdString();
            EXPECT_TRUE(o.messages[0].startsWith(want.mid(8))) << o.messages[0].toStdString();
        } else if (want == "command") {
            EXPECT_TRUE(o.windows.isEmpty()) << o.windows.join(',').toStdString();
        } else {
            EXPECT_EQ(o.windows, QStringList{want}) << o.messages.join('|').toStdString();
        }
    }
    Outcome trigger(const char *name)
    {
        QAction *a = action(name);
        if (!a) return {};
        return run([a] { a->trigger(); });
    }
    // The window of a class among the main form's MDI children, left open.
    template <class T> T *openMdi(const char *actionName)
    {
        action(actionName)->trigger();
        for (QMdiSubWindow *sub : form->mdiArea()->subWindowList())
            if (auto *w = qobject_cast<T *>(sub->widget())) return w;
        return nullptr;
    }
    ModalCloser closer;
    QStringList messages;
};

// Every action the administrator can reach on the real main window, and what it must do:
// open its window, run its command, or make the named call of a subsystem still to come.
TEST_P(MainWindowWalk, EveryReachableActionOpensItsWindowOrRunsItsCommand)
{
    const bool sql = server();
    const QMap<QString, QString> expected{
        {"Timers1", "TSysTmrForm"}, {"TimeZones1", "TSysTzonesForm"}, {"Holiday1", "THolidayDateDlg"},
        {"DoorAccessibility1", "TAcclvlForm"}, {"FloorZones1", "TFlrZoneForm"}, {"FloorAccessibility1", "TFaccForm"},
        {"SystemUsers1", "TSysUserForm"}, {"SystemSetup1", "TSysSetupForm"}, {"PrinterSetup1", "QPrintDialog"},
        {"CommunicationSetup1", "TCommSettingForm"}, {"Preferences1", "TPreferForm"}, {"Logout1", "TLoginScr"},
        {"FloorPlanPanel1", "command"}, {"StaffMovement1", "TBAnaForm"},
        {"TreeViewPanel1", "command"}, {"ExpandAll1", "command"}, {"CollapseAll1", "command"},
        {"ShowDeviceTag1", "command"}, {"AutoMapSwitch1", "command"}, {"PreviousFloorPlan1", "command"}, {"NextFloorPlan1", "command"},
        {"TransactionPanel1", "TTransOnlineForm"}, {"ShowLatestPhoto1", "TLatestPhotoDlg"},
        {"Ctrl_Controller", "TReaderCommandForm"}, {"ctrl_sensor", "TInputPopUpDlg"}, {"ctrl_output", "TOutputPopUpDlg"}, {"ctrl_modem", "TDialerForm"},
        {"AcknowledgeAlarm1", "command"},
        {"Cardholders1", sql ? "TSQL_CardHolderDlg" : "TCardHolderDlg"}, {"Controllers2", "TRdrDBForm"},
        {"Sensors1", "TSenDBForm"}, {"Outputs1", "TOutDBForm"}, {"Report1", "TAccRepSelForm"},
        {"Locate1", "TmaplstrdForm"}, {"AreaTrace1", "TmapLststForm"},
        {"Backup1", sql ? "TSQL_BackRestForm" : "TBackupForm"},
        {"Restore1", sql ? "TSQL_BackRestForm" : "TBackupForm"},
        {"ExportTransactions1", "TExportTrForm"}, {"ChangePassword1", "TChgPwordForm"},
        {"Reindex1", "TReidxForm"}, {"SystemInformation1", "TSysInfoForm"}, {"AuditTrail1", "TAuditTForm"},
        {"ImportCards1", "TImpCardForm"}, {"Expo1", "TImpCardForm"}, {"ModemTester1", "TModemTestForm"},
        {"UX8400Templates1", "message:No UX8400 Defined."},
        {"Contents1", "message:No help is installed"}, {"About1", "TAboutBox"},
        {"SystemButton", "TMenuForm"}, {"DatabaseButton", "TdatabaseForm"}, {"reportbutton", "TAccRepSelForm"},
        {"UtilButton", "TMenuForm"}, {"TransMonitorButton", "TTransOnlineForm"}, {"logoutbutton", "TLoginScr"},
        {"mHelpButton", "Thelpselform"},
        {"WebServer1", "TWebServerForm"}, {"MainPanel1", "command"}, {"StatusPanel1", "command"},
        {"OVRA1", "command"}, {"WebAgent1", "message:Error Running Web Agent."}, {"DailyAnalysis1", "command"},
        {"TMS1", "command"}, {"RefreshSulcrin1", "message:Refresh all card holders"},
        // A client station lists the jobs it queued on its server there.
        {"CommandQueue1", "TCmdQForm"}};
    // The companion programs are not in the test's program folder; the home page goes to
    // the catcher, not a browser. The daily analysis is offered with the charts, the
    // attendance refresh with its setting.
    UrlCatcher urls;
    const bool charts = IniWindow.DailyAnalysis1Visible, refresh = IniWindow.RefreshSulcrin1Visible;
    IniWindow.DailyAnalysis1Visible = IniWindow.RefreshSulcrin1Visible = true;
    Q_EMIT form->findChild<QMenu *>(QStringLiteral("View1Menu"))->aboutToShow();
    Q_EMIT form->findChild<QMenu *>(QStringLiteral("Utilities1Menu"))->aboutToShow();

    QStringList walked;
    for (QAction *a : form->findChildren<QAction *>()) {
        const QString name = a->objectName();
        // Menus are walked through their entries; the exit ends the walk.
        if (name.isEmpty() || a->menu() || name == QLatin1String("Exit1") || !reachable(form.get(), a)) continue;
        SCOPED_TRACE(name.toStdString());
        walked << name;
        ASSERT_TRUE(expected.contains(name)) << "an action nobody has said what it does";
        expectOutcome(run([a] { a->trigger(); }), expected.value(name));
    }
    IniWindow.DailyAnalysis1Visible = charts;
    IniWindow.RefreshSulcrin1Visible = refresh;
    EXPECT_EQ(urls.Opened, QStringList{"https://www.example.com/"}) << "the maker's site, no company address being set";
    // The alarm acknowledgement turned the point back.
    ASSERT_TRUE(form->RunSQL("select State from flrdet where Point_Tag='R1'", {}, true));
    EXPECT_EQ(form->Db().Query1.Fields(0).AsString().trimmed(), QStringLiteral("NORMAL"));
    for (const char *name : {"Timers1", "Ctrl_Controller", "DatabaseButton", "mHelpButton", "Report1", "MainPanel1",
                             "StatusPanel1", "OVRA1", "WebAgent1", "DailyAnalysis1", "TMS1", "RefreshSulcrin1"})
        EXPECT_TRUE(walked.contains(name)) << name;

    // The exit, last: nobody logged in by hand, so it runs to its end.
    trigger("Exit1");
    EXPECT_TRUE(form->CanClose());
}

// The printer chosen in Printer Setup is the one the station prints to afterwards.
TEST_P(MainWindowWalk, PrinterSetupKeepsThePrinterChosen)
{
    const QString pdf = ExeDir + QStringLiteral("chosen.pdf");
    QString title, button;
    SetModalRunner([&](QDialog &d) {
        auto *dlg = qobject_cast<QPrintDialog *>(&d);
        if (!dlg) return int(QDialog::Rejected);
        // A choice of printer, not a print.
        title = dlg->windowTitle();
        for (QDialogButtonBox *box : dlg->findChildren<QDialogButtonBox *>())
            if (QAbstractButton *ok = box->button(QDialogButtonBox::Ok)) button = ok->text();
        dlg->printer()->setOutputFormat(QPrinter::PdfFormat);
        dlg->printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    action("PrinterSetup1")->trigger();
    SetModalRunner(nullptr);
    EXPECT_EQ(title, QStringLiteral("Printer Setup"));
    EXPECT_EQ(button, QStringLiteral("OK"));
    QPrinter printer;
    ApplyChosenPrinter(printer);
    EXPECT_EQ(printer.outputFileName(), pdf);
    // The next start finds it in the settings.
    KeepChosenPrinter(QString(), QString());
    LoadChosenPrinter();
    EXPECT_EQ(ChosenOutputFile(), pdf);
    // A choice cancelled keeps the one made before.
    SetModalRunner([](QDialog &d) {
        if (auto *dlg = qobject_cast<QPrintDialog *>(&d)) dlg->printer()->setOutputFileName(QStringLiteral("/nowhere.pdf"));
        return int(QDialog::Rejected);
    });
    action("PrinterSetup1")->trigger();
    SetModalRunner(nullptr);
    QPrinter again;
    ApplyChosenPrinter(again);
    EXPECT_EQ(again.outputFileName(), pdf);
    // Back to the system's printer, for the tests after this one.
    SetModalRunner([](QDialog &d) {
        if (auto *dlg = qobject_cast<QPrintDialog *>(&d)) {
            dlg->printer()->setOutputFileName(QString());
            dlg->printer()->setOutputFormat(QPrinter::NativeFormat);
        }
        return int(QDialog::Accepted);
    });
    action("PrinterSetup1")->trigger();
    SetModalRunner(nullptr);
    QPrinter plain;
    ApplyChosenPrinter(plain);
    EXPECT_TRUE(plain.outputFileName().isEmpty());
}

// Every window reached from the main window closes by its title-bar X (close()), and
// afterwards nothing modal is left and the main window takes input again.
TEST_P(MainWindowWalk, EveryWindowClosesByItsTitleBarAndLeavesTheMainWindowUsable)
{
    closer.ByClose = true;
    QStringList walked;
    for (QAction *a : windowActions()) {
        const QString name = a->objectName();
        SCOPED_TRACE(name.toStdString());
        walked << name;
        const Outcome o = run([a] { a->trigger(); });
        EXPECT_TRUE(o.stuck.isEmpty()) << "still open after its close: " << o.stuck.join(',').toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(form->isEnabled());
    }
    for (const char *name : {"DoorAccessibility1", "FloorAccessibility1", "Cardholders1", "Report1"})
        EXPECT_TRUE(walked.contains(name)) << name;
}

// Every window reached from the main window, at the size it opens with, shows its texts
// whole: no label, button, check box, combo item, group box title, column header or title
// is wider than its room or shown elided.
TEST_P(MainWindowWalk, EveryWindowShowsItsTextsWhole)
{
    // Names as long as their fields hold (twelve characters for a tag), for the lists that
    // offer them.
    const QString yes = server() ? "'Y'" : "1";
    ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, State, Auto_LR_TZ, Auto_Pin_TZ, Acc_TZ0) "
                             "values ('LOADING BAY2', 'OV5500L', '2', " + yes + ", 'NORMAL', 'Z1', 'No Acc', 'Z1')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, user1, user2, spare2) "
                             "values ('WWW000000123', '000777', 'MAXIMILIANA WOLKENSTEIN-WEBERN', '1234', 'Acc All', 'No Acc', "
                             "'MAINTENANCE WORKSHOP', 'WAREHOUSE SUPERVISOR', ' ')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into timers (Tag_Name) values ('WEEKEND CREW')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into user1 (tag_name) values ('MAINTENANCE WORKSHOP')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into user2 (tag_name) values ('WAREHOUSE SUPERVISOR')", {}, false));
    QStringList cut, looked;
    closer.Every = [&](QWidget *w) {
        // A window without a class of its own goes by its object's name.
        QString cls = QString::fromLatin1(w->metaObject()->className());
        if (cls.startsWith(QLatin1Char('Q')) && !w->objectName().isEmpty()) cls = w->objectName();
        looked << cls;
        for (const QString &c : CutTexts(w)) cut << cls + QStringLiteral(" ") + c;
    };
    // The windows opened from windows: the time-zone finder, the listings' range choices and
    // the help picker's about box.
    closer.Scripts["TSysTzonesForm"] = [](QWidget *w) {
        static_cast<TSysTzonesForm *>(w)->BrowseButton->click();
        static_cast<TSysTzonesForm *>(w)->ReportButton->click();
    };
    closer.Scripts["TSysTmrForm"] = [](QWidget *w) { static_cast<TSysTmrForm *>(w)->ReportButton->click(); };
    closer.Scripts["TFlrZoneForm"] = [](QWidget *w) { static_cast<TFlrZoneForm *>(w)->ReportButton->click(); };
    closer.Scripts["TSysUserForm"] = [](QWidget *w) { static_cast<TSysUserForm *>(w)->ReportButton->click(); };
    closer.Scripts["Thelpselform"] = [](QWidget *w) { static_cast<Thelpselform *>(w)->AboutBtn->click(); };
    // The car park counters are offered with their setting, on the single station.
    const bool carPark = IniWindow.CarParkCounters1Visible;
    IniWindow.CarParkCounters1Visible = true;
    Q_EMIT form->findChild<QMenu *>(QStringLiteral("Utilities1Menu"))->aboutToShow();
    for (QAction *a : windowActions()) {
        SCOPED_TRACE(a->objectName().toStdString());
        run([a] { a->trigger(); });
    }
    IniWindow.CarParkCounters1Visible = carPark;
    closer.Scripts.clear();
    closer.Every = nullptr;
    if (!server()) {
        EXPECT_TRUE(looked.contains(QLatin1String("TCpCountForm")));
    }
    for (const char *cls : {"TAboutBox", "TAccRepSelForm", "TmapLststForm", "TLocateTzForm", "TReportSelectionForm"})
        EXPECT_TRUE(looked.contains(QLatin1String(cls))) << cls;
    cut.removeDuplicates();
    EXPECT_TRUE(cut.isEmpty()) << looked.size() << " windows looked at, " << cut.size() << " texts cut:\n"
                               << cut.join('\n').toStdString();
}

// Without a logo file in the program folder the about box shows its own picture, not a
// character standing in for one.
TEST_P(MainWindowWalk, TheAboutBoxShowsAPictureWithoutALogoFile)
{
    ASSERT_FALSE(QFile::exists(ExeDir + QStringLiteral("Misc/logo.bmp")));
    QSize shown;
    QString text;
    closer.Scripts["TAboutBox"] = [&](QWidget *w) {
        const QLabel *icon = static_cast<TAboutBox *>(w)->ProgramIcon;
        shown = icon->pixmap().size();
        text = icon->text();
    };
    EXPECT_EQ(trigger("About1").windows, QStringList{"TAboutBox"});
    EXPECT_EQ(shown, QSize(64, 64));
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
}

// "Floor Plan Panel" docks the map as a maximised child and puts it away again, keeping the
// choice in the INI file; the networked edition without its new screen leaves it docked.
TEST_P(MainWindowWalk, FloorPlanPanelDocksTheMapOrPutsItAway)
{
    QAction *panel = FindControlAction(form.get(), QStringLiteral("FloorPlanPanel1"));
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(map, nullptr);
    panel->setChecked(false);
    panel->trigger();
    ASSERT_TRUE(panel->isChecked());
    auto *frame = qobject_cast<QMdiSubWindow *>(map->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('I'), "Options", "MainScreenMode", "0"), "1");
    panel->trigger();
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('I'), "Options", "MainScreenMode", "0"), "2");
    if (server()) {
        EXPECT_NE(qobject_cast<QMdiSubWindow *>(map->parentWidget()), nullptr);
        return;
    }
    EXPECT_EQ(map->parentWidget(), nullptr);
    EXPECT_FALSE(map->isVisible());
    panel->trigger();
    EXPECT_NE(qobject_cast<QMdiSubWindow *>(map->parentWidget()), nullptr);
}

// Alt+5 is the system button's chord; Alt+Shift+5 and Ctrl+5 are not.
TEST_P(MainWindowWalk, AltFiveOpensTheSystemSelectionAndNoOtherChordDoes)
{
    auto *chord = form->findChild<QShortcut *>(QStringLiteral("SystemShortcut"));
    ASSERT_NE(chord, nullptr);
    EXPECT_EQ(chord->key(), QKeySequence(Qt::ALT | Qt::Key_5));
    EXPECT_EQ(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_5).matches(chord->key()), QKeySequence::NoMatch);
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_5).matches(chord->key()), QKeySequence::NoMatch);
    const Outcome o = run([chord] { Q_EMIT chord->activated(); });
    EXPECT_EQ(o.windows, QStringList{"TMenuForm"});
    // Another language than the two Chinese ones reads the English help.
    EXPECT_EQ(HelpContentsFile(false, 3), QStringLiteral("ZarvWin.Chm"));
    EXPECT_EQ(HelpContentsFile(true, 3), QStringLiteral("QuiVas.chm"));
}

// The map's camera commands reach the image viewer, the viewer's Show Current reaches the
// map, and the map's Dialer button opens the dialer, polling going on while it stands open
// (only its dial and hang-up take the port).
TEST_P(MainWindowWalk, TheMapsCameraAndDialerCommandsReachTheirWindows)
{
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    map->SelectedPointTag = QStringLiteral("CAM1");
    map->ViewImagesClick();
    auto *viewer = form->findChild<TImgViewerForm *>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->DeviceTag, QStringLiteral("CAM1"));
    EXPECT_EQ(viewer->FromDt_DTP->date(), Now().date());
    EXPECT_EQ(viewer->ToDt_DTP->date(), Now().date());
    viewer->close();
    EXPECT_TRUE(Service<IMapWindow>()->RequestLatestPicture());

    ScanningOn = true;
    bool scanningInside = true;
    closer.Scripts["TDialerForm"] = [&scanningInside](QWidget *) { scanningInside = ScanningOn; };
    auto *dialer = map->ToolBar->findChild<QToolButton *>(QStringLiteral("DialerButton"));
    ASSERT_NE(dialer, nullptr);
    const Outcome o = run([dialer] { dialer->click(); });
    closer.Scripts.clear();
    EXPECT_EQ(o.windows, QStringList{"TDialerForm"});
    EXPECT_TRUE(scanningInside);
    EXPECT_TRUE(ScanningOn);
}

// The menu windows of the button bar: each enabled button opens its window.
TEST_P(MainWindowWalk, TheButtonBarsPickersOpenTheirWindows)
{
    const struct {
        const char *button, *key, *window;
    } system[] = {{"SystemButton", "Timers", "TSysTmrForm"},       {"SystemButton", "TimeZones", "TSysTzonesForm"},
                  {"SystemButton", "Holidays", "THolidayDateDlg"}, {"SystemButton", "SystemUser", "TSysUserForm"},
                  {"SystemButton", "PrinterSetup", "QPrintDialog"}, {"SystemButton", "CommSetup", "TCommSettingForm"},
                  {"SystemButton", "Preferences", "TPreferForm"},  {"UtilButton", "Reindex", "TReidxForm"},
                  {"UtilButton", "ChangePassword", "TChgPwordForm"}, {"UtilButton", "SystemInformation", "TSysInfoForm"}};
    for (const auto &c : system) {
        SCOPED_TRACE(c.key);
        closer.Scripts["TMenuForm"] = [key = QString::fromLatin1(c.key)](QWidget *w) {
            auto *menu = static_cast<TMenuForm *>(w);
            ASSERT_TRUE(menu->Buttons.value(key) && menu->Buttons.value(key)->isEnabled());
            menu->Buttons.value(key)->click();
        };
        EXPECT_EQ(trigger(c.button).windows, (QStringList{"TMenuForm", c.window}));
    }
    // The Utilities picker opens the same backup, restore and export windows as the menu items.
    const QString backup = server() ? "TSQL_BackRestForm" : "TBackupForm";
    for (const auto &[key, window] : {std::pair<QString, QString>{"Backup", backup}, {"Restore", backup}, {"Export", "TExportTrForm"}}) {
        SCOPED_TRACE(key.toStdString());
        closer.Scripts["TMenuForm"] = [key = key](QWidget *w) {
            auto *menu = static_cast<TMenuForm *>(w);
            ASSERT_TRUE(menu->Buttons.value(key) && menu->Buttons.value(key)->isEnabled());
            menu->Buttons.value(key)->click();
        };
        EXPECT_EQ(trigger("UtilButton").windows, (QStringList{"TMenuForm", window}));
    }
    closer.Scripts.remove("TMenuForm");
    // The communication setting offers the ports this computer has.
    QTemporaryDir ports;
    QFile device(ports.filePath(QStringLiteral("ttyPORT7")));
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.close();
    SetComPortPath(7, device.fileName());
    QStringList offered;
    closer.Scripts["TCommSettingForm"] = [&offered](QWidget *w) {
        auto *dlg = static_cast<TCommSettingForm *>(w);
        for (int i = 0; i < dlg->PortBox->count(); ++i) offered << dlg->PortBox->itemText(i);
    };
    EXPECT_EQ(trigger("CommunicationSetup1").windows, QStringList{"TCommSettingForm"});
    closer.Scripts.remove("TCommSettingForm");
    SetComPortPath(7, QString());
    EXPECT_TRUE(offered.contains(QStringLiteral("COM7"))) << offered.join(',').toStdString();
    // The database picker: each choice opens its editor.
    const QString holders = server() ? "TSQL_CardHolderDlg" : "TCardHolderDlg";
    const QStringList editors{holders, "TRdrDBForm", "TSenDBForm", "TOutDBForm"};
    for (int choice = 0; choice < 4; ++choice) {
        closer.Scripts["TdatabaseForm"] = [choice](QWidget *w) {
            auto *picker = static_cast<TdatabaseForm *>(w);
            QPushButton *buttons[] = {picker->CardBtn, picker->ReaderBtn, picker->SensorBtn, picker->OutputBtn};
            buttons[choice]->click();
        };
        EXPECT_EQ(trigger("DatabaseButton").windows, (QStringList{"TdatabaseForm", editors[choice]})) << choice;
    }
    // The help picker: the contents are not offered (no help file is installed) and the about box.
    bool contentsOffered = true;
    closer.Scripts["Thelpselform"] = [&contentsOffered](QWidget *w) {
        auto *picker = static_cast<Thelpselform *>(w);
        contentsOffered = picker->ContentsBtn->isEnabled();
        picker->CloseBtn->click();
    };
    Outcome help = trigger("mHelpButton");
    EXPECT_EQ(help.windows, QStringList{"Thelpselform"});
    EXPECT_FALSE(contentsOffered);
    EXPECT_TRUE(help.messages.isEmpty()) << help.messages.join('|').toStdString();
    closer.Scripts["Thelpselform"] = [](QWidget *w) { static_cast<Thelpselform *>(w)->AboutBtn->click(); };
    EXPECT_EQ(trigger("mHelpButton").windows, (QStringList{"Thelpselform", "TAboutBox"}));

    // With holiday sets in use the sets take the holiday list's place.
    HolidaySetOn = true;
    EXPECT_EQ(trigger("Holiday1").windows, QStringList{"THolidaySetDlg"});
}

// The reader windows' detail buttons, the time-zone finder and the preferences' reader and
// code selections open their windows.
TEST_P(MainWindowWalk, DetailAndSelectionButtonsOpenTheirWindows)
{
    TRdrDBForm *readers = openMdi<TRdrDBForm>("Controllers2");
    ASSERT_NE(readers, nullptr);
    const std::pair<QPushButton *, const char *> buttons[] = {{readers->TimeZoneButton, "TRdrTzForm"},
                                                              {readers->TimerButton, "TRdrTmrForm"},
                                                              {readers->FloorZoneButton, "TRdrFzForm"},
                                                              {readers->LRDetailsButton, "TTzDetailForm"}};
    for (const auto &[button, window] : buttons) {
        SCOPED_TRACE(window);
        ASSERT_TRUE(button->isEnabled());
        const Outcome o = run([b = button] { b->click(); });
        EXPECT_EQ(o.windows, QStringList{window}) << o.messages.join('|').toStdString();
        EXPECT_TRUE(o.unanswered.isEmpty()) << o.unanswered.join(',').toStdString();
    }
    // A zone slot of the reader's zones window opens that zone's details.
    closer.Scripts["TRdrTzForm"] = [](QWidget *w) { static_cast<TRdrTzForm *>(w)->ZoneButtons[0]->click(); };
    EXPECT_EQ(run([readers] { readers->TimeZoneButton->click(); }).windows, (QStringList{"TRdrTzForm", "TTzDetailForm"}));
    closer.Scripts.clear();
    for (QMdiSubWindow *sub : form->mdiArea()->subWindowList()) sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The time zones' browse opens the finder.
    closer.Scripts["TSysTzonesForm"] = [](QWidget *w) { static_cast<TSysTzonesForm *>(w)->BrowseButton->click(); };
    EXPECT_EQ(trigger("TimeZones1").windows, (QStringList{"TSysTzonesForm", "TLocateTzForm"}));

    // Preferences: the three "Select" and two "Mask" buttons, each once its group reads "Selective".
    closer.Scripts["TPreferForm"] = [](QWidget *w) {
        auto *p = static_cast<TPreferForm *>(w);
        const std::pair<QButtonGroup *, QPushButton *> pairs[] = {
            {p->Scan_Radio, p->Button1}, {p->Sbr_radio, p->Button2}, {p->sbt_radio, p->Button3}, {p->lpr_radio, p->Button4}, {p->lpt_radio, p->Button5}};
        for (const auto &[group, button] : pairs) {
            group->button(1)->click();
            button->click();
        }
    };
    EXPECT_EQ(trigger("Preferences1").windows,
              (QStringList{"TPreferForm", "TSelRdrDlg", "TSelRdrDlg", "TRdrTransDlg", "TSelRdrDlg", "TRdrTransDlg"}));
}

// Every service interface the sources ask for where they need it has its publisher once the
// main form is made.
TEST_P(MainWindowWalk, EveryServiceTheSourcesAskForIsPublished)
{
    const QRegularExpression site(QStringLiteral(R"re(\bService<\s*(I[A-Za-z0-9_]+)\s*>\s*\()re"));
    QSet<QString> asked;
    QDirIterator it(QStringLiteral(STATION_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = site.globalMatch(text); m.hasNext();) asked << m.next().captured(1);
    }
    // The scan finds the call sites: one known to be asked for is among them.
    ASSERT_TRUE(asked.contains(QStringLiteral("ICardHolderDialogs"))) << "the scan found the call sites";
    QSet<QString> published;
    for (const QString &entry : PublishedServices()) published << entry.section(QLatin1Char(' '), 0, 0);
    for (const QString &name : asked) EXPECT_TRUE(published.contains(name)) << "asked for, published by nobody: " << name.toStdString();
}

// The server panel's transaction counter shows the text console on a double click only while
// [Options] Debug is 7093; its "Settings" button is a server's alone (ServerPanelButtonsTest),
// not this station's.
TEST_P(MainWindowWalk, TheServerPanelsSettingsButtonAndConsole)
{
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    AddServerPanelCommands(*form, &panel, layout);
    EXPECT_EQ(action("ServerSetting1"), nullptr);
    EXPECT_EQ(panel.findChild<QToolButton *>(QStringLiteral("Button1")), nullptr);

    auto *counter = panel.findChild<QLabel *>(QStringLiteral("ServerTran_Panel"));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->text(), QStringLiteral("0"));
    const auto doubleClick = [counter] {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(2, 2), counter->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(counter, &e);
    };
    EXPECT_TRUE(run(doubleClick).windows.isEmpty());
    const int debug = DebugLevel;
    DebugLevel = 7093;
    const Outcome console = run(doubleClick);
    DebugLevel = debug;
    EXPECT_EQ(console.windows, QStringList{"TRAZizoForm"});
}

// "Main Panel" and "Status Panel" show and hide the large buttons and the status pictures;
// each large button gives its menu item's command, and the pictures theirs.
TEST_P(MainWindowWalk, TheLargeButtonsAndStatusPicturesGiveTheirCommands)
{
    auto *large = form->findChild<QWidget *>(QStringLiteral("Panel4"));
    auto *status = form->findChild<QWidget *>(QStringLiteral("Panel1"));
    ASSERT_NE(large, nullptr);
    ASSERT_NE(status, nullptr);
    const struct {
        const char *item;
        QWidget *panel;
    } toggles[] = {{"MainPanel1", large}, {"StatusPanel1", status}};
    for (const auto &t : toggles) {
        SCOPED_TRACE(t.item);
        QAction *item = action(t.item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->isChecked(), t.panel->isVisibleTo(form.get()));
        for (int i = 0; i < 2; ++i) {
            item->trigger();
            EXPECT_EQ(t.panel->isVisibleTo(form.get()), item->isChecked());
        }
    }
    action("MainPanel1")->trigger();
    ASSERT_TRUE(large->isVisibleTo(form.get()));

    const bool sql = server();
    const struct {
        const char *button, *want;
    } buttons[] = {{"NI_ACK_button", "command"},          {"NI_Control_button", "TReaderCommandForm"},
                   {"NI_Access_button", "TAcclvlForm"},   {"NI_TZone_button", "TSysTzonesForm"},
                   {"NI_Timer_button", "TSysTmrForm"},    {"NI_report_button", "TAccRepSelForm"},
                   {"NI_Card_button", sql ? "TSQL_CardHolderDlg" : "TCardHolderDlg"},
                   {"NI_sensor_button", "TInputPopUpDlg"}, {"NI_Output_button", "TOutputPopUpDlg"},
                   {"NI_photo_button", "TLatestPhotoDlg"}, {"NI_TMS_button", "command"},
                   {"NI_Help_button", "message:No help is installed"}};
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.button);
        auto *button = large->findChild<QToolButton *>(QLatin1String(b.button));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isEnabled());
        expectOutcome(run([button] { button->click(); }), QString::fromLatin1(b.want));
    }
    ASSERT_NE(large->findChild<QToolButton *>(QStringLiteral("NI_exit_button")), nullptr);

    const auto mouse = [](QWidget *w, QEvent::Type type) {
        return [w, type] {
            QMouseEvent e(type, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        };
    };
    const auto picture = [status](const char *name) { return status->findChild<QLabel *>(QLatin1String(name)); };
    for (const char *name : {"Image1", "Image2", "Image3", "Image4"}) ASSERT_NE(picture(name), nullptr) << name;
    EXPECT_EQ(run(mouse(picture("Image2"), QEvent::MouseButtonDblClick)).windows, QStringList{"TAboutBox"});
    EXPECT_EQ(run(mouse(picture("Image4"), QEvent::MouseButtonRelease)).windows, QStringList{"TTransOnlineForm"});
    const bool scanning = ScanningOn;
    run(mouse(picture("Image3"), QEvent::MouseButtonDblClick));
    EXPECT_EQ(ScanningOn, !scanning);
    run(mouse(picture("Image3"), QEvent::MouseButtonDblClick));
    EXPECT_EQ(ScanningOn, scanning);
    EXPECT_TRUE(run(mouse(picture("Image1"), QEvent::MouseButtonDblClick)).windows.isEmpty());
    // Four indicator lamps sit beside the pictures, unlit, silver and not blinking.
    for (const char *name : {"hhALed1", "hhALed2", "hhALed3", "hhALed4"}) {
        SCOPED_TRACE(name);
        auto *led = status->findChild<ThhALed *>(QLatin1String(name));
        ASSERT_NE(led, nullptr);
        EXPECT_TRUE(led->isVisibleTo(status));
        EXPECT_FALSE(led->Value());
        EXPECT_TRUE(led->Blink());
        EXPECT_FALSE(led->BlinkTimerActive());
        EXPECT_EQ(led->Picture().pixelColor(led->Picture().width() / 2, led->Picture().height() / 2), QColor(192, 192, 192));
    }
}

// The companion programs' launch arguments: the web agent's five random digits and the
// minute, and the daily analysis's digits around the minute at a random place.
TEST(CompanionLaunchArguments, DigitsAndMinuteInTheirPlaces)
{
    const QTime at(14, 7, 59);
    const struct {
        QList<int> draws;
        const char *webAgent, *dailyAnalysis;
    } cases[] = {
        // The daily analysis takes two six-digit numbers, then the place 0 to 7.
        {{42, 123456, 654321, 0}, "0004207", "20723456654"},
        {{99998, 123456, 654321, 7}, "9999807", "91234566074"},
        {{7, 12, 345678, 3}, "0000707", "50000712345"},
        // A source out of its bounds counts as zero.
        {{-5, 1000000, -1, 8}, "0000007", "20700000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.webAgent);
        int next = 0;
        const TRandomBelow draws = [&](int bound) {
            const int n = c.draws.value(next++);
            EXPECT_GT(bound, 0);
            return n;
        };
        EXPECT_EQ(WebAgentPlainArgument(draws, at), QLatin1String(c.webAgent));
        next = 1;
        const QString daily = DailyAnalysisArgument(draws, at);
        EXPECT_EQ(daily, QLatin1String(c.dailyAnalysis));
        EXPECT_EQ(daily.size(), 11);
    }
    // The largest draws at midnight.
    const TRandomBelow largest = [](int bound) { return bound - 1; };
    EXPECT_EQ(WebAgentPlainArgument(largest, QTime(0, 0)), QStringLiteral("9999800"));
    EXPECT_EQ(DailyAnalysisArgument(largest, QTime(0, 0)), QStringLiteral("99999989009"));
}

// The forms made at start-up are the station's windows where it has them, made by their
// libraries' installers, which keep them for their own use; any other is a kept placeholder.
TEST_P(MainWindowWalk, TheListOfUsersIsMadeAtStartUp)
{
    const std::unique_ptr<QWidget> users = CreateStartupForm(QStringLiteral("TLoginListForm"), *form);
    EXPECT_NE(qobject_cast<TLoginListForm *>(users.get()), nullptr);
    ASSERT_NE(form->Part<TStationLinkPlug>(), nullptr);
    EXPECT_EQ(form->Part<TStationLinkPlug>()->LoginForm.data(), users.get());

    const std::unique_ptr<QWidget> status = CreateStartupForm(QStringLiteral("TPopMsgForm"), *form);
    EXPECT_NE(qobject_cast<TPopMsgForm *>(status.get()), nullptr);
    ASSERT_NE(form->Part<TMessagePlug>(), nullptr);
    EXPECT_EQ(form->Part<TMessagePlug>()->Form.data(), status.get());

    const std::unique_ptr<QWidget> viewer = CreateStartupForm(QStringLiteral("TCommStsForm"), *form);
    ASSERT_NE(qobject_cast<TCommStsForm *>(viewer.get()), nullptr);
    EXPECT_EQ(static_cast<TCommStsForm *>(viewer.get())->MainWindow, form.get());

    const std::unique_ptr<QWidget> kept = CreateStartupForm(QStringLiteral("TChartForm"), *form);
    ASSERT_NE(qobject_cast<TStationForm *>(kept.get()), nullptr);
    EXPECT_EQ(static_cast<TStationForm *>(kept.get())->ClassName(), QStringLiteral("TChartForm"));
}

// The people-location windows open from the real main window: the map's Area Trace button
// (the kept area trace window with the option, the area listing without), its Locate Card
// Holder button, and the transaction button on the monitor while the newer grid is off.
TEST_P(MainWindowWalk, ThePeopleLocationWindowsOpenFromTheMainWindowAndTheMap)
{
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    const bool extended = IniCfg.Options.ExtendedAreaTrace, grid = IniCfg.Options.NewOnlineGrid;
    IniCfg.Options.ExtendedAreaTrace = false;
    EXPECT_EQ(run([map] { map->List2Button->click(); }).windows, QStringList{"TmapLststForm"});
    IniCfg.Options.ExtendedAreaTrace = true;
    EXPECT_EQ(run([map] { map->List2Button->click(); }).windows, QStringList{"TAreaTraceForm"});
    EXPECT_EQ(run([map] { map->List2Button->click(); }).windows, QStringList{"TAreaTraceForm"});
    EXPECT_EQ(form->findChildren<TAreaTraceForm *>().size(), 1) << "made once and kept";

    auto *locate = map->ToolBar->findChild<QToolButton *>(QStringLiteral("LocatePersonButton"));
    ASSERT_NE(locate, nullptr);
    const Outcome o = run([locate] { locate->click(); });
    EXPECT_EQ(o.windows, QStringList{"TLocateCardHolderForm"});
    EXPECT_TRUE(o.unanswered.isEmpty()) << o.unanswered.join(',').toStdString();

    const std::unique_ptr<QWidget> monitor = MakeTransMonitorForm(form->Plug());
    IniCfg.Options.NewOnlineGrid = false;
    EXPECT_EQ(trigger("TransactionPanel1").windows, QStringList{"TTransMonitorForm"});
    IniCfg.Options.NewOnlineGrid = true;
    EXPECT_EQ(trigger("TransactionPanel1").windows, QStringList{"TTransOnlineForm"});
    IniCfg.Options.ExtendedAreaTrace = extended;
    IniCfg.Options.NewOnlineGrid = grid;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OperatorRightsWindowTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &i) { return std::string(i.param == DbKind::Server ? "Server" : "Local"); });
INSTANTIATE_TEST_SUITE_P(Local, OperatorRightsOnLocal, ::testing::Values(DbKind::Local),
                         [](const ::testing::TestParamInfo<DbKind> &) { return std::string("Local"); });
INSTANTIATE_TEST_SUITE_P(Kinds, MainWindowWalk, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &i) { return std::string(i.param == DbKind::Server ? "Server" : "Local"); });

} // namespace
