// The alerts and the web login on the main form: the action queue's e-mail and SMS, the
// server settings' test mail, the login page, icon states and applet credentials of the
// form's web server, and the server's template jobs.

#include "MainFormTest.h"
#include "TestSupport.h"

#include "comm/poll/ActionExecutor.h"
#include "comm/poll/CommStation.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "net/station/ServerJobs.h"
#include "net/web/JVWCipher.h"
#include "net/web/WebServer.h"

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

TEST_F(NotifyWiring, TheWebServerServesTheLoginPageIconsAndAppletLogin)
{
    TWebServer *web = form->WebServer();
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(bool(web->Hooks.FirstPage));
    ASSERT_TRUE(bool(web->Hooks.RefreshIconStatus));
    ASSERT_TRUE(bool(web->Hooks.JVWDecrypt));
    const QByteArray page = web->ProcessWebRequest("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(page.contains("ovra.jpg"));
    EXPECT_TRUE(page.contains("#33337F"));
    EXPECT_EQ(web->Hooks.JVWDecrypt(JVWEncrypt("OVRA", 7)), QStringLiteral("OVRA"));
    web->RefreshIconStatus("Door1", "NORMAL");
    web->RefreshIconStatus("Door1", "ALARM1");
    EXPECT_TRUE(web->IconChanged());
}

TEST_F(NotifyWiring, TheMasterListAndTheTemplateJobs)
{
    EXPECT_EQ(form->F8MasterList, (QStringList{"A", "B"}));
    EXPECT_TRUE(IniCfg.ZKFP.MasterF8.isEmpty());
    TServerJobHooks &h = form->ServerJobs().Hooks;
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
