#include "ScratchServerDb.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "console/OperatorRights.h"
#include "console/forms/MainMenus.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/PriorityLevels.h"
#include "core/TextScramblers.h"
#include "core/forms/LoginScr.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QAction>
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
    EXPECT_TRUE(enabledMenus().isEmpty()) << "nothing before a login";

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
    EXPECT_TRUE(duringRelogin.isEmpty()) << duringRelogin.values().join(',').toStdString();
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
    // The next operator's level has no row: none of the previous rights stay.
    form->RegisterUserLogin(QStringLiteral("DELETED"));
    QSet<QString> expected;
    if (NetEdition) expected << "View1" << "FloorPlanPanel1";
    EXPECT_EQ(enabledMenus(), expected);
    EXPECT_FALSE(PriorityRights.ExitAllowed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OperatorRightsWindowTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &i) { return std::string(i.param == DbKind::Server ? "Server" : "Local"); });

} // namespace
