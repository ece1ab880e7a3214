// The alerts and the web login on the main form: the action queue's e-mail and SMS, the
// server settings' test mail, the login page, icon states and applet credentials of the
// form's web server, and the server's template jobs.

#include "MainFormTest.h"
#include "NotifyPeers.h"
#include "ScratchServerDb.h"
#include "ShownWindows.h"
#include "TestSupport.h"

#include "comm/poll/ActionExecutor.h"
#include "comm/poll/CommStation.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "net/notify/Notifier.h"
#include "net/station/ServerJobs.h"
#include "net/web/WebServer.h"
#include "console/forms/MainMenus.h"
#include "core/forms/SettingsForms.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {
class NotifyWiring : public MainFormTest {
protected:
    void BeforeCreate() override
    {
        folder.write("Zarvwin.ini", "[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n[ZKFP]\r\nEnable=1\r\nMasterF8=M1\r\nMasterF8List=A,B,\r\n"
                                    "[Email]\r\nUsePosko=1\r\n");
        folder.write("_Posko.$$$", "scrambled-account\r\n");
    }
};
} // namespace

TEST_F(NotifyWiring, AlertsGoThroughTheSendersAndReportTheirRealOutcome)
{
    ActionExecutorHooks &actions = form->Comm().Actions().Hooks;
    ASSERT_TRUE(bool(actions.sendEMail));
    ASSERT_TRUE(bool(actions.sendSMS));
    // No mailer beside the program and no SMS pass code: the sends are taken and run off the
    // GUI thread; nothing went out, and once each has ended the log says so.
    EXPECT_TRUE(actions.sendEMail("ann@x.org", "Zarv.Win: Alert ! ", "text"));
    EXPECT_TRUE(actions.sendSMS("+1 555", "Alert ! ", "text"));
    EXPECT_TRUE(PumpUntil([&] { return logHas(folder, "<TakeAction> SMS not sent: +1 555"); }, 20000));
    EXPECT_TRUE(logHas(folder, "<Email> mailer not started"));
    EXPECT_TRUE(logHas(folder, "<TakeAction> e-mail not sent: ann@x.org"));
    EXPECT_TRUE(logHas(folder, "Error: No SMS PassCode defined."));
    EXPECT_FALSE(logHas(folder, "scrambled-account"));
}

TEST_F(NotifyWiring, TheWebServerServesTheLoginPageAndIcons)
{
    TWebServer *web = form->Part<TWebServer>();
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(bool(web->Hooks.FirstPage));
    ASSERT_TRUE(bool(web->Hooks.RefreshIconStatus));
    const QByteArray page = web->ProcessWebRequest("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(page.contains("ovra.jpg"));
    EXPECT_TRUE(page.contains("#33337F"));
    web->RefreshIconStatus("Door1", "NORMAL");
    web->RefreshIconStatus("Door1", "ALARM1");
    EXPECT_TRUE(web->IconChanged());
}

TEST_F(NotifyWiring, TheMasterListAndTheTemplateJobs)
{
    EXPECT_EQ(form->F8MasterList, (QStringList{"A", "B"}));
    EXPECT_TRUE(IniCfg.ZKFP.MasterF8.isEmpty());
    TServerJobHooks &h = form->Part<TServerJobs>()->Hooks;
    ASSERT_TRUE(bool(h.UploadTemplate));
    ASSERT_TRUE(bool(h.JWUploadTemplate));
    TQueuedJob job;
    job.Tag = "M1";
    job.Number = "0001";
    // M1 is no longer a master once the list is given; the JWFP family is not enabled.
    const bool savedScanning = ScanningOn;
    EXPECT_FALSE(h.UploadTemplate(true, job, "10.0.0.5"));
    EXPECT_TRUE(logHas(folder, "Server.UploadTemp - M1 is not Master Unit ()"));
    EXPECT_FALSE(h.JWUploadTemplate(true, job, "10.0.0.5"));
    EXPECT_TRUE(logHas(folder, "<JW.SvrUploadT> JWFP not enabled."));
    EXPECT_EQ(ScanningOn, savedScanning);
}

namespace {
// A station whose mail goes by SMTP to a mail server on this computer that waits three
// seconds before it greets, with the settings' test mail offered.
// The server settings are a networked server's: the station is one, on a scratch database.
class TestMailWiring : public MainFormTest {
protected:
    void BeforeCreate() override
    {
        if (PostgresConnInfo().isEmpty()) GTEST_SKIP() << "no PostgreSQL server (STATION_PG_CONNINFO)";
        if (AiosmtpdMissing(missing)) return;
        server = std::make_unique<ScratchServerDb>(folder);
        smtp = std::make_unique<TPythonPeer>(QStringLiteral("smtp_peer.py"), QStringList{QStringLiteral("--greet-delay"), QStringLiteral("3")});
        folder.write("ZarvPro.ini", QStringLiteral("[Server]\r\nCSMode=S\r\nServerPort=0\r\nTestMode=1\r\n[Email]\r\nUsePosko=0\r\n"
                                                   "Host=127.0.0.1:%1\r\nFromAddr=station@x.org\r\nFromName=Station\r\n")
                                        .arg(smtp->port())
                                        .toUtf8());
    }
    QStringList Arguments() const override { return {QStringLiteral("kamuwin"), QStringLiteral("/ZQP")}; }
    void TearDown() override
    {
        MainFormTest::TearDown();
        server.reset();
    }
    std::string missing;
    std::unique_ptr<ScratchServerDb> server;
    std::unique_ptr<TPythonPeer> smtp;
};
} // namespace

// "Test Email" in the server settings, reached from the main window's menu and clicked with the
// mouse: the click returns at once with the button off, the station's loop goes on while the
// mail server is silent, and "Success!" is shown once the mail has gone; the mail server got
// the one test mail.
TEST_F(TestMailWiring, TestEmailShowsItsResultWhenTheMailHasGoneAndTheWindowGoesOnMeanwhile)
{
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(smtp && smtp->ok()) << (smtp ? smtp->error.toStdString() : std::string());
    form->RegisterUserLogin(QStringLiteral("All"));
    QAction *settings = FindControlAction(form.get(), QStringLiteral("ServerSetting1"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isEnabled());
    settings->trigger();
    auto *w = ShownWindow<TQVSvrSettingForm>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Email_Btn->isVisibleTo(w));
    w->Email_Edit->setText(QStringLiteral("ann@x.org"));
    const qsizetype shownBefore = Shown.size();
    QTest::mouseClick(w->Email_Btn, Qt::LeftButton);
    const bool offAfterClick = !w->Email_Btn->isEnabled() && Shown.size() == shownBefore;
    int ticksBeforeResult = 0;
    bool onAtResult = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (Shown.size() == shownBefore) ++ticksBeforeResult;
    });
    look.start();
    const bool result = PumpUntil([&] {
        onAtResult = w->Email_Btn->isEnabled();
        return Shown.size() > shownBefore;
    }, 60000);
    look.stop();
    w->reject();
    EXPECT_TRUE(offAfterClick) << "the click waited for the mail: " << Shown.join('|').toStdString();
    ASSERT_TRUE(result) << "no result within a minute";
    EXPECT_EQ(Shown.last(), QStringLiteral("Success!")) << Shown.join('|').toStdString();
    EXPECT_TRUE(onAtResult);
    // The server waited three seconds before its greeting: the station's timers ran meanwhile.
    EXPECT_GE(ticksBeforeResult, 20);
    ASSERT_TRUE(PumpUntil([&] { return smtp->records().size() == 1; }, 10000));
    const QJsonObject mail = smtp->records().first();
    EXPECT_EQ(mail.value(QStringLiteral("to")).toArray().first().toString(), QStringLiteral("ann@x.org"));
    EXPECT_TRUE(mail.value(QStringLiteral("content")).toString().contains(QStringLiteral("QuiVas Test")));
}

namespace {
// A station whose alerts go by SMTP to a port of this computer where no mail server listens.
class AlertMailWiring : public MainFormTest {
protected:
    void BeforeCreate() override
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 closed = probe.serverPort(); // nothing listens there once the probe is gone
        folder.write("Zarvwin.ini", QStringLiteral("[Email]\r\nUsePosko=0\r\nHost=127.0.0.1:%1\r\nFromAddr=station@x.org\r\nIMDelay=0\r\n")
                                        .arg(closed)
                                        .toUtf8());
    }
};
} // namespace

// An alert of the action queue whose mail server cannot be reached is tried again after its
// pauses; once the last try has failed too, one line of the log and the status line say it was
// not sent, with the tries it had.
TEST_F(AlertMailWiring, AnAlertThatNeverGetsThroughIsTriedAgainThenLoggedAndShownOnce)
{
    DebugLevel = 100;
    TNotifier *notifier = form->Part<TNotifier>();
    ASSERT_NE(notifier, nullptr);
    notifier->AlertRetry = {3, 50, 100};
    QStringList shown;
    QObject::connect(form->statusBar(), &QStatusBar::messageChanged, [&shown](const QString &text) { shown << text; });
    ActionExecutorHooks &actions = form->Comm().Actions().Hooks;
    ASSERT_TRUE(actions.sendEMail("ann@x.org", "Zarv.Win: Alert ! ", "Door 1 forced"));
    ASSERT_TRUE(PumpUntil([&] { return logHas(folder, "<TakeAction> e-mail not sent: ann@x.org"); }, 60000));
    EXPECT_EQ(notifier->Running(), 0);
    EXPECT_TRUE(logHas(folder, "Notify: e-mail to ann@x.org not sent at try 1 of 3"));
    EXPECT_TRUE(logHas(folder, "Notify: e-mail to ann@x.org not sent at try 2 of 3"));
    QStringList ends;
    for (const QString &l : folder.logLines())
        if (l.contains("<TakeAction> e-mail")) ends << l;
    ASSERT_EQ(ends.size(), 1) << ends.join('\n').toStdString();
    EXPECT_TRUE(ends.first().contains("<TakeAction> e-mail not sent: ann@x.org (3 tries)")) << ends.first().toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Alert e-mail not sent: ann@x.org (3 tries)"))) << shown.join('|').toStdString();
}
