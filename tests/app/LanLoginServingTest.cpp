// The real main window of a single station polling a controller behind a LAN converter on
// 127.0.0.1 that logs each exchange in and takes its time to answer the login: while the
// login waits, a browser's page is answered and the station's timers run, from the event
// loop (never from inside the engine's step); then the login ends and the poll goes out.

#include "LoggedInForm.h"
#include "SimLan.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/LanLogin.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "net/web/WebServer.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

class LanLoginServing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(conv.IsListening());
        ASSERT_TRUE(pty.IsOpen());
        controller = &lanBus.AddController(1, QStringLiteral("OV4880"));
        controller->VersionText = "OV4880 V1.10  ";
        // The station learns the controller's version (asked in clear) before it logs in.
        conv.RequireLogin = false;
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n"
                                    "[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() +
                                        "\r\n[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\nLANMode=1\r\nIPTimeOut50ms=100\r\n"
                                        "[System Status]\r\nQuery=1\r\n");
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('LAN1', '1', 'OV4880', :a, :s, 'Hall')"),
                                 {{"a", true}, {"s", QStringLiteral("127000000001:") + QString::number(conv.Port())}}, false));
        conv.SecurityCode = IPSecurityCode;
        form->show();
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested());
        form->Comm().BuildScanList();
        ScanningOn = true;
    }
    void TearDown() override
    {
        if (form) form->FreeThemUp();
        form.reset();
        SetComPortPath(5, QString());
    }
    TCommEngine &engine() { return form->Comm().Engine(); }
    bool loginAsked() const { return conv.LoginFrames.contains(QByteArray("\xE0" "C1\r")); }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    TSimBus serialBus;
    TSimPty pty{&serialBus};
    TSimBus lanBus;
    TSimLanConverter conv{&lanBus};
    TSimController *controller = nullptr;
    std::unique_ptr<LoggedInForm> form;
    QStringList Shown;
};

} // namespace

TEST_F(LanLoginServing, ABrowsersPageAndTheTimersAreServedWhileTheLoginWaits)
{
    // Once the version is known, every exchange starts with the login; each answer takes 3 s.
    ASSERT_TRUE(PumpUntil([this] { return !engine().Drv.ScanList().GetVersion("LAN1").isEmpty(); }, 20000))
        << folder.logLines().join('\n').toStdString();
    conv.LoginAnswerDelayMs = 3000;
    // A timer of the station's kind notes every turn it gets while the login waits, and
    // whether any turn came from inside the engine's step.
    int turnsDuringLogin = 0, turnsInsideStep = 0;
    QTimer other;
    other.setInterval(20);
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (engine().CommBusy) ++turnsInsideStep;
        if (engine().Drv.State == psLoginWait) ++turnsDuringLogin;
    });
    other.start();
    ASSERT_TRUE(PumpUntil([this] { return loginAsked() && engine().Drv.State == psLoginWait; }, 20000))
        << folder.logLines().join('\n').toStdString();

    // A browser asks for the first page while the converter has not answered yet.
    QTcpSocket browser;
    browser.connectToHost(QHostAddress::LocalHost, form->Part<TWebServer>()->ListeningPort());
    browser.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    bool answeredInsideStep = true;
    quint32 stateAtAnswer = 0;
    ASSERT_TRUE(PumpUntil([&] {
        if (browser.bytesAvailable() == 0) return false;
        answeredInsideStep = engine().CommBusy;
        stateAtAnswer = engine().Drv.State;
        return true;
    }, 10000));
    EXPECT_TRUE(browser.readAll().startsWith("HTTP/1.1 200"));
    EXPECT_FALSE(answeredInsideStep);
    EXPECT_EQ(stateAtAnswer, quint32(psLoginWait));

    // The login ends as before: logged in with the site's code, then the ciphered poll.
    ASSERT_TRUE(PumpUntil([this] { return conv.CipheredFrames > 0; }, 20000)) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(LastLanLoginResult, QStringLiteral("IPC OK"));
    EXPECT_GE(conv.Logins, 1);
    EXPECT_GT(turnsDuringLogin, 3);
    EXPECT_EQ(turnsInsideStep, 0);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}
