// The poll engine's login to a LAN converter on 127.0.0.1, stepped by a timer as CommTimer
// steps it: while the converter takes its time to answer, the engine's step has returned
// and the event loop serves everything else; a slow, a silent and a refusing converter end
// as they always did, with the same bytes on the wire.

#include "PlainStation.h"
#include "SimBus.h"
#include "SimLan.h"
#include "SimWire.h"
#include "TestSupport.h"
#include "WireTestSupport.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/LanCipher.h"
#include "comm/wire/LanLogin.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "comm/wire/TcpLink.h"
#include "core/Globals.h"
#include "core/IniSettings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

namespace {

const QDateTime LoginWhen(QDate(2024, 6, 15), QTime(14, 30));

class EngineLanLogin : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        PlainStation();
        IniCfg.SystemStatus.Query = false;
        IniCfg.CommSetting.IPTimeOut50ms = 100;
        DebugLevel = 99;
        ASSERT_TRUE(conv.IsListening());
        sim = &bus.AddController(1, "OV4880");
        sim->VersionText = "OV4880 V1.10  ";
        drv.TmpPath = folder.path();
        drv.TimeOutReload = 50;
        engine.State = TLineState::Start;
        const QString address = QStringLiteral("127000000001:") + QString::number(conv.Port());
        drv.ScanList().AddDevice("LAN1", "OV4880", address, 1, 0, "", "", "", "");
        drv.ScanList().SetVersionOf(drv.ScanList().IndexOf("LAN1"), sim->VersionText);
        LanLoginMode = 1;
        conv.SecurityCode = QStringLiteral("1234ABCD");
        IPSecurityCode = QStringLiteral("1234ABCD");
        engine.UseLink(&link);
        // The engine is stepped as the station's CommTimer steps it; another timer stands
        // for the rest of the station (the action queue, a peer, a window) and notes whether
        // it ever ran inside one of the engine's steps.
        commTimer.setInterval(50);
        QObject::connect(&commTimer, &QTimer::timeout, [this] { engine.CommTimerTimer(); });
        otherWork.setInterval(20);
        QObject::connect(&otherWork, &QTimer::timeout, [this] {
            if (engine.CommBusy) ++insideStep;
            if (engine.State == TLineState::LoginWait) ++servedDuringLogin;
        });
    }
    void TearDown() override
    {
        commTimer.stop();
        otherWork.stop();
        link.Close();
        // The engine goes before the link: the link keeps no more of its line.
        link.UseLine(nullptr);
        IPSecurityCode = savedCode;
        PlainStation();
    }
    void run()
    {
        commTimer.start();
        otherWork.start();
    }
    // The engine has left the login state and is back at its start (or idle) after it.
    bool loginEnded()
    {
        return PumpUntil([this] { return loginSeen() && engine.State != TLineState::LoginWait; }, 20000);
    }
    bool loginSeen()
    {
        if (engine.State == TLineState::LoginWait) sawLogin = true;
        return sawLogin;
    }
    QByteArray loginFrame(const char *body) const { return QByteArray("\xE0") + body + "\r"; }
    int polls() const
    {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames) n += f.mid(1, 2) == "DL";
        return n;
    }

    QString savedCode = IPSecurityCode;
    TSimBus bus;
    TSimLanConverter conv{&bus};
    TSimController *sim = nullptr;
    TOVRACommDrv drv;
    TTcpLink link{&drv};
    TCommEngine engine{drv};
    QTimer commTimer, otherWork;
    int insideStep = 0;
    int servedDuringLogin = 0;
    bool sawLogin = false;
};

} // namespace

TEST_F(EngineLanLogin, SlowLoginAnswerLeavesTheStationServingAndThePollFollows)
{
    conv.LoginAnswerDelayMs = 1500;
    sim->AddRecord(TSimController::MakeRecord(LoginWhen, "123456", '0'));
    run();
    ASSERT_TRUE(loginEnded()) << folder.logLines().join('\n').toStdString();
    // The login waited in a state: the rest of the station was served meanwhile, never from
    // inside an engine step.
    EXPECT_GT(servedDuringLogin, 3);
    EXPECT_EQ(insideStep, 0);
    EXPECT_EQ(drv.LastLanLoginResult, QStringLiteral("IPC OK"));
    EXPECT_EQ(quint8(drv.LanKeyByte), conv.KeyByte);
    ASSERT_TRUE(PumpUntil([this] { return !engine.UnsavedTrans.isEmpty(); }, 20000));
    EXPECT_EQ(engine.UnsavedTrans.first().record, TSimController::MakeRecord(LoginWhen, "123456", '0'));
    // The bytes of the exchange: challenge, answer with the site's code, the ciphered poll
    // the converter deciphered for its controller, the logout at the cycle's end.
    ASSERT_TRUE(PumpUntil([this] { return conv.Logouts >= 1; }, 10000));
    ASSERT_GE(conv.LoginFrames.size(), 3);
    EXPECT_EQ(conv.LoginFrames.mid(0, 3),
              (QList<QByteArray>{loginFrame("C1"), loginFrame("C2" + SimWire::LoginAnswer(conv.Challenge, conv.SecurityCode)),
                                 loginFrame("C3")}));
    EXPECT_EQ(sim->ReceivedFrames.value(0), FrameOf(1, "DL"));
    EXPECT_GE(conv.CipheredFrames, 1);
    EXPECT_EQ(insideStep, 0);
}

TEST_F(EngineLanLogin, RefusedLoginEndsTheCycleWithoutAPollAndLogsOut)
{
    IPSecurityCode = QStringLiteral("00000000");
    conv.LoginAnswerDelayMs = 300;
    sim->AddRecord(TSimController::MakeRecord(LoginWhen, "123456", '0'));
    run();
    ASSERT_TRUE(loginEnded());
    ASSERT_TRUE(PumpUntil([this] { return conv.Logouts >= 1; }, 10000));
    commTimer.stop();
    EXPECT_EQ(drv.LastLanLoginResult, QStringLiteral("IPC Error"));
    EXPECT_GE(conv.FailedLogins, 1);
    EXPECT_EQ(polls(), 0);
    EXPECT_EQ(conv.LoginFrames.mid(0, 3),
              (QList<QByteArray>{loginFrame("C1"), loginFrame("C2" + SimWire::LoginAnswer(conv.Challenge, "00000000")),
                                 loginFrame("C3")}));
    EXPECT_EQ(sim->PendingRecords(), 1);
    EXPECT_EQ(insideStep, 0);
    bool logged = false;
    for (const QString &l : folder.logLines()) logged |= l.endsWith(QStringLiteral("LAN.C2.End: IPC Error"));
    EXPECT_TRUE(logged);
}

TEST_F(EngineLanLogin, SilentConverterGivesNoReplyAfterFiveSecondsAndTheScanGoesOn)
{
    conv.NeverAnswer = true;
    run();
    ASSERT_TRUE(PumpUntil([this] { return loginSeen(); }, 10000));
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(loginEnded());
    // The challenge was awaited its whole time, with the station served throughout.
    EXPECT_GE(waited.elapsed(), TLanLoginExchange::AnswerWaitMs / 2);
    EXPECT_GT(servedDuringLogin, 10);
    EXPECT_EQ(insideStep, 0);
    EXPECT_EQ(drv.LastLanLoginResult, QStringLiteral("IPC NoReply"));
    EXPECT_EQ(polls(), 0);
    // The cycle ended: the engine starts the next one.
    sawLogin = false;
    ASSERT_TRUE(PumpUntil([this] { return loginSeen(); }, 10000));
}
