// The server settings of a networked server, opened from its window's "Settings" by the mouse
// and by the keyboard: a window of its own beside the station's, one at a time. While it is
// open the station polls its controller (simulated on a pseudo-terminal) and answers its client
// stations and browsers; its boxes switch what they say as they are clicked; Escape and its X
// close it; an operator without the right neither opens it nor keeps it open.

#include "AuditRows.h"
#include "LoggedInForm.h"
#include "ScratchServerDb.h"
#include "ServerPeers.h"
#include "ShownWindows.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/forms/SettingsForms.h"
#include "net/station/StationLinkProof.h"
#include "net/station/StationLinkServer.h"
#include "net/web/WebServer.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace server_settings_window_test {

using server_peers::connectProved;
using server_peers::exchange;

// A client station's poll for the reader DOOR1.
const QByteArray kPoll = "\x01\r" + QByteArray(7, ' ') + "DOOR1";

class ServerSettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_POSTGRES();
        ASSERT_TRUE(pty.IsOpen());
        server_ = std::make_unique<ScratchServerDb>(folder);
        folder.write("ZarvPro.ini", server_peers::serverIni("[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() +
                                                           "\r\n[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n"));
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")})) << folder.logLines().join('\n').toStdString();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3) "
                                                "values ('DOOR1', '1', 'OV5500', 'Y', '')"),
                                 {}, false));
        bus.AddController(1, QStringLiteral("OV5500"));
        form->resize(800, 600);
        ASSERT_TRUE(form->ShowPolling()) << Shown.join('|').toStdString();
        ASSERT_TRUE(ActivateWindow(form.get()));
        link = form->Part<TStationLinkServer>();
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->IsListening());
        key = StationLinkKey(form->Db());
        QWidget *panel = form->findChild<QWidget *>(QStringLiteral("ServerPanel"));
        ASSERT_NE(panel, nullptr);
        button = panel->findChild<QToolButton *>(QStringLiteral("Button1"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        ASSERT_TRUE(PumpUntil([this] { return polls() > 1; }, 30000)) << folder.logLines().join('\n').toStdString();
        // A settings window that held the station's input in a loop of its own would leave the
        // click that opened it unreturned: it is noted and sent away, so the test ends.
        QObject::connect(&modalGuard, &QTimer::timeout, [this] {
            if (auto *d = qobject_cast<TQVSvrSettingForm *>(QApplication::activeModalWidget())) {
                modalSeen = true;
                d->reject();
            }
        });
        modalGuard.start(100);
    }
    void TearDown() override
    {
        modalGuard.stop();
        EXPECT_FALSE(modalSeen) << "the settings held the station's input";
        if (form) form->FreeThemUp();
        form.reset();
        server_.reset();
        SetComPortPath(5, QString());
    }

    // The polls the controller received (its frames other than commands).
    int polls() const
    {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) != "PR" && f.mid(1, 2) != "RC") ++n;
        return n;
    }
    // A click in the middle of w; on a check box, on its box (beside a short text its middle
    // is empty room).
    static void click(QWidget *w)
    {
        QWidget *top = w->window();
        const QPoint at = qobject_cast<QCheckBox *>(w) ? QPoint(6, w->height() / 2) : w->rect().center();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, at));
    }
    // The key pressed where the keyboard's focus is, in the window of w, w having taken it as
    // the Tab key gives it.
    static void press(QWidget *w, Qt::Key key)
    {
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w->window()->windowHandle(), key);
    }
    static bool activeIs(QWidget *w)
    {
        return PumpUntil([w] { return QApplication::activeWindow() == w; }, 5000);
    }
    bool webPage() { return server_peers::webPageAnswered(form->Part<TWebServer>()->ListeningPort()); }
    // The station polls its controller and answers a client station's poll and a browser.
    void expectServed(const char *when)
    {
        SCOPED_TRACE(when);
        const int before = polls();
        EXPECT_TRUE(PumpUntil([&] { return polls() > before + 1; }, 30000)) << "no poll";
        QTcpSocket station;
        ASSERT_TRUE(connectProved(station, link->Port(), key));
        const QByteArray reply = exchange(station, kPoll);
        EXPECT_TRUE(reply.startsWith('\x06') && reply.endsWith('\r')) << reply.toHex().toStdString();
        EXPECT_TRUE(webPage());
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    TSimBus bus;
    TSimPty pty{&bus};
    std::unique_ptr<LoggedInForm> form;
    TStationLinkServer *link = nullptr;
    QByteArray key;
    QToolButton *button = nullptr;
    QStringList Shown;
    QTimer modalGuard;
    bool modalSeen = false;
};

// By the mouse: "Settings" opens the window and returns at once, with no window holding the
// station's input; the station goes on serving. "Settings" again brings the same window to the
// front. Its boxes switch the web server's control and the web server itself, each kept in the
// settings and audited; its X closes it and the station still serves.
TEST_F(ServerSettingsWindow, ByTheMouseItOpensBesideTheStationOnceAndItsBoxesDoWhatTheySay)
{
    if (IsSkipped()) return;
    click(button);
    ASSERT_EQ(ShownWindows<TQVSvrSettingForm>().size(), 1);
    TQVSvrSettingForm *w = ShownWindow<TQVSvrSettingForm>();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Settings"));
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(activeIs(w));
    EXPECT_TRUE(w->CheckBox1->isChecked());
    EXPECT_FALSE(w->CheckBox2->isChecked());
    ASSERT_NO_FATAL_FAILURE(expectServed("while the settings are open"));

    // The operator goes back to the station's window and clicks "Settings" again.
    ASSERT_TRUE(ActivateWindow(form.get()));
    click(button);
    EXPECT_EQ(ShownWindows<TQVSvrSettingForm>(), QList<TQVSvrSettingForm *>{w});
    EXPECT_TRUE(activeIs(w));

    const qsizetype auditBefore = TodaysAuditRows(form->Db(), true).size();
    click(w->CheckBox2);
    EXPECT_TRUE(w->CheckBox2->isChecked());
    EXPECT_TRUE(IniCfg.WebServer.WebControl);
    EXPECT_TRUE(folder.read("ZarvPro.ini").contains("WebControl=1"));
    click(w->CheckBox1);
    EXPECT_FALSE(IniCfg.WebServer.WebEnabled);
    EXPECT_FALSE(w->Button1->isEnabled());
    EXPECT_TRUE(folder.read("ZarvPro.ini").contains("WebEnabled=0"));
    EXPECT_FALSE(form->Part<TWebServer>()->IsListening()) << "the web server was stopped";
    click(w->CheckBox1);
    EXPECT_TRUE(IniCfg.WebServer.WebEnabled);
    EXPECT_TRUE(w->Button1->isEnabled());
    EXPECT_TRUE(webPage()) << "the web server was started again";
    EXPECT_EQ(TodaysAuditRows(form->Db(), true).mid(auditBefore),
              (QStringList{QStringLiteral("Web Control|Set to 1"), QStringLiteral("Web Enable|Set to 0"), QStringLiteral("Web Enable|Set to 1")}));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();

    // The title bar's X.
    w->windowHandle()->close();
    EXPECT_TRUE(PumpUntil([w] { return !w->isVisible(); }));
    EXPECT_TRUE(ShownWindows<TQVSvrSettingForm>().isEmpty());
    ASSERT_NO_FATAL_FAILURE(expectServed("after the settings closed"));
}

// By the keyboard: Space on "Settings" opens the window; Space on "Full Control" switches it;
// Escape closes the window and changes nothing more. Opened again, the window shows the box as
// it was left; Space on "Settings" while it is open brings the one window to the front.
TEST_F(ServerSettingsWindow, ByTheKeyboardItOpensSwitchesAndClosesWhileTheStationServes)
{
    if (IsSkipped()) return;
    press(button, Qt::Key_Space);
    TQVSvrSettingForm *w = ShownWindow<TQVSvrSettingForm>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(activeIs(w));
    press(w->CheckBox2, Qt::Key_Space);
    EXPECT_TRUE(w->CheckBox2->isChecked());
    EXPECT_TRUE(IniCfg.WebServer.WebControl);
    ASSERT_NO_FATAL_FAILURE(expectServed("while the settings are open"));

    ASSERT_TRUE(ActivateWindow(w));
    QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(PumpUntil([w] { return !w->isVisible(); }));
    EXPECT_TRUE(IniCfg.WebServer.WebControl);
    EXPECT_TRUE(IniCfg.WebServer.WebEnabled);
    EXPECT_TRUE(folder.read("ZarvPro.ini").contains("WebControl=1"));

    ASSERT_TRUE(ActivateWindow(form.get()));
    press(button, Qt::Key_Space);
    ASSERT_EQ(ShownWindows<TQVSvrSettingForm>(), QList<TQVSvrSettingForm *>{w});
    EXPECT_TRUE(w->CheckBox2->isChecked());
    EXPECT_TRUE(activeIs(w));
    ASSERT_TRUE(ActivateWindow(form.get()));
    press(button, Qt::Key_Space);
    EXPECT_EQ(ShownWindows<TQVSvrSettingForm>(), QList<TQVSvrSettingForm *>{w});
    EXPECT_TRUE(activeIs(w));
    ASSERT_NO_FATAL_FAILURE(expectServed("with the settings open again"));
}

// An operator logs in whose level lacks the right: the open window closes and "Settings" opens
// nothing, by the mouse or by its action; the right given back, it opens again.
TEST_F(ServerSettingsWindow, AnOperatorWithoutTheRightNeitherOpensItNorKeepsItOpen)
{
    if (IsSkipped()) return;
    click(button);
    TQVSvrSettingForm *w = ShownWindow<TQVSvrSettingForm>();
    ASSERT_NE(w, nullptr);
    form->RegisterUserLogin(QStringLiteral("DELETED"));
    EXPECT_TRUE(PumpUntil([w] { return !w->isVisible(); }));
    EXPECT_FALSE(button->isEnabled());
    click(button);
    if (QAction *settings = FindControlAction(form.get(), QStringLiteral("ServerSetting1"))) settings->trigger();
    EXPECT_TRUE(ShownWindows<TQVSvrSettingForm>().isEmpty());
    ASSERT_NO_FATAL_FAILURE(expectServed("while the operator has no right to the settings"));

    form->RegisterUserLogin(QStringLiteral("All"));
    ASSERT_TRUE(button->isEnabled());
    click(button);
    EXPECT_EQ(ShownWindows<TQVSvrSettingForm>().size(), 1);
}

} // namespace server_settings_window_test
