// The exchanges of the device families that answer slowly, run by the engine as CommTimer
// runs it: a network controller on a pseudo-terminal whose reply comes late, and a UX8400
// terminal whose companion program (a stand-in script) answers late. While they answer the
// rest of the station keeps its turns, none of them inside the engine's step; silence and
// failure end the exchange as before.

#include "PlainStation.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "TestSupport.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/NetworkController.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "platform/SerialPortNames.h"

#include <QFile>
#include <QProcess>
#include <QTimer>

namespace {

class FamilyPolls : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        PlainStation();
        ASSERT_TRUE(pty.IsOpen());
        SetComPortPath(5, pty.SlavePath());
        drv.SetPort(4);
        ASSERT_NO_THROW(drv.Open());
        drv.TmpPath = folder.path();
        drv.TimeOutReload = 20;
        engine.State = TLineState::Start;
        // The station's nested wait: an exchange that still used it would be counted here.
        engine.Hooks.Sleep = [this](int) { ++nestedWaits; };
        DebugLevel = 99;
    }
    void TearDown() override
    {
        drv.Close();
        SetComPortPath(5, QString());
        SetComPortPath(9, QString());
        BusPortTable = {};
        PlainStation();
    }
    // Runs the engine every 50 ms as CommTimer does, while a second timer stands for the rest
    // of the station (the action queue, a peer's socket, the operator's input): it counts its
    // turns while the engine waits in `waitState`, and any turn that came inside a step.
    bool runUntil(const std::function<bool()> &done, TLineState waitState, int timeoutMs = 60000)
    {
        QTimer comm, other;
        QObject::connect(&comm, &QTimer::timeout, [this] { engine.CommTimerTimer(); });
        QObject::connect(&other, &QTimer::timeout, [this, waitState] {
            if (engine.CommBusy) ++turnsInsideStep;
            else if (engine.State == waitState) ++turnsWhileWaiting;
        });
        comm.start(50);
        other.start(5);
        return PumpUntil(done, timeoutMs);
    }
    QStringList programCalls() const
    {
        return QString::fromLatin1(folder.read(QStringLiteral("fake-tasvoll.calls"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The stand-in terminal program, started as the station starts a companion program.
    void useFakeTerminalProgram()
    {
        engine.Hooks.RunThis = [this](const QString &, const QString &params) {
            return QProcess::startDetached(QStringLiteral("/bin/sh"),
                                           QStringList{QStringLiteral(STATION_SOURCE_DIR "/tests/support/fake-tasvoll.sh")} +
                                               QProcess::splitCommand(params),
                                           folder.path());
        };
    }
    QList<QByteArray> saved() const
    {
        QList<QByteArray> out;
        for (const auto &r : engine.UnsavedTrans) out << r.record;
        return out;
    }
    bool logged(const QString &text) const
    {
        for (const QString &l : folder.logLines())
            if (l.contains(text)) return true;
        return false;
    }

    TSimBus bus;
    TSimPty pty{&bus};
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    int nestedWaits = 0, turnsInsideStep = 0, turnsWhileWaiting = 0;
};

const QByteArray NetQuery = QByteArray("\xD0" "0001QA\r");

TEST_F(FamilyPolls, ANetworkControllerThatAnswersLateLeavesTheStationServing)
{
    MultiCommOn = true;
    BusPortTable[1] = TBusPort{5, 9600};
    drv.ScanList().AddDevice("NET1", "OV9000", QString(), 1, 0, "", "", "", "");
    TSimController &net = bus.AddController(1, "OV9000");
    const QByteArray r1 = "310100080003ABCDEF22", r2 = "310100080105ABCDEF22";
    net.AddRecord(r1);
    net.AddRecord(r2);
    // The whole reply comes a second and a half after the query.
    bus.SplitChunk = 4096;
    bus.SplitDelayMs = 1500;
    QList<QByteArray> handed;
    engine.Hooks.ProcessNetworkRecords = [&] { handed << folder.read(drv.PollFileName); };
    ASSERT_TRUE(runUntil([&] { return !handed.isEmpty(); }, TLineState::NetworkWait));
    EXPECT_EQ(handed.first(), r1 + "\r\n" + r2 + "\r\n");
    ASSERT_FALSE(bus.AllFrames.isEmpty());
    EXPECT_EQ(bus.AllFrames.first(), NetQuery);
    // The port was opened again on the bus's port after its pause, with the station's
    // events running through the pause and the reply's wait.
    EXPECT_TRUE(drv.Connected());
    EXPECT_FALSE(BusPortFailed);
    EXPECT_GT(turnsWhileWaiting, 5);
    EXPECT_EQ(turnsInsideStep, 0);
    EXPECT_EQ(nestedWaits, 0);
}

TEST_F(FamilyPolls, ASilentNetworkControllerEndsItsCycleAtTheTimeOutAndAFailedPortAtOnce)
{
    MultiCommOn = true;
    BusPortTable[1] = TBusPort{5, 9600};
    drv.TimeOutReload = 8; // silence for twenty reloads: 1.6 s
    drv.ScanList().AddDevice("NET1", "OV9000", QString(), 1, 0, "", "", "", "");
    bus.AddController(1, "OV9000").Faults.silent = true;
    int handed = 0;
    engine.Hooks.ProcessNetworkRecords = [&] { ++handed; };
    // The next cycle asks again: the first one was given up.
    ASSERT_TRUE(runUntil([&] { return bus.AllFrames.count(NetQuery) >= 2; }, TLineState::NetworkWait));
    EXPECT_EQ(handed, 0);
    EXPECT_GT(turnsWhileWaiting, 5);
    EXPECT_EQ(turnsInsideStep, 0);

    // A bus port that cannot be opened ends the exchange without a query, and says so.
    SetComPortPath(9, folder.path() + QStringLiteral("no-such-port"));
    BusPortTable[1] = TBusPort{9, 9600};
    const qsizetype before = bus.AllFrames.size();
    ASSERT_TRUE(runUntil([&] { return logged(QStringLiteral("<Serial.ProcessOV9000>")); }, TLineState::NetworkWait));
    EXPECT_TRUE(BusPortFailed);
    EXPECT_EQ(bus.AllFrames.size(), before);
    EXPECT_EQ(handed, 0);
    EXPECT_EQ(turnsInsideStep, 0);
    EXPECT_EQ(nestedWaits, 0);
}

TEST_F(FamilyPolls, AUX8400ProgramThatAnswersLateLeavesTheStationServing)
{
    useFakeTerminalProgram();
    drv.ScanList().AddDevice("UX1", "UX8400", "192168001010", 3, 0, "", "", "", "");
    folder.write(QStringLiteral("fake-tasvoll.records"), "011506xx1430123456zz\r\nERR 12\r\n");
    folder.write(QStringLiteral("fake-tasvoll.delay"), "1");
    ASSERT_TRUE(runUntil([&] { return programCalls().size() >= 2; }, TLineState::UX8400Wait));
    const QStringList calls = programCalls();
    EXPECT_EQ(calls.value(0), QStringLiteral("-T 192.168.1.10 22000 03 DL x UX8400"));
    EXPECT_EQ(calls.value(1), QStringLiteral("-T 192.168.1.10 22000 03 AC x UX8400"));
    ASSERT_FALSE(saved().isEmpty());
    EXPECT_EQ(saved().first(), QByteArray("150614301234560"));
    EXPECT_EQ(engine.ScanMsgText, QStringLiteral("Poll Error -UX1"));
    EXPECT_GT(turnsWhileWaiting, 5);
    EXPECT_EQ(turnsInsideStep, 0);
    EXPECT_EQ(nestedWaits, 0);
}

TEST_F(FamilyPolls, AUX8400ProgramThatNeverAnswersIsGivenUpAtItsTimeAndNothingAcknowledged)
{
    useFakeTerminalProgram();
    engine.UX8400AnswerMs = 1500;
    drv.ScanList().AddDevice("UX1", "UX8400", "192168001010", 3, 0, "", "", "", "");
    folder.write(QStringLiteral("fake-tasvoll.records"), "011506xx1430123456zz\r\n");
    folder.write(QStringLiteral("fake-tasvoll.mode"), "noflag");
    ASSERT_TRUE(runUntil([&] { return logged(QStringLiteral("UX8400.GetTrans: no answer from 192.168.1.10")); }, TLineState::UX8400Wait));
    EXPECT_TRUE(saved().isEmpty());
    for (const QString &call : programCalls()) EXPECT_FALSE(call.contains(QLatin1String(" AC "))) << call.toStdString();
    EXPECT_GT(turnsWhileWaiting, 5);
    EXPECT_EQ(turnsInsideStep, 0);
    EXPECT_EQ(nestedWaits, 0);

    // Switched off, polling gives the wait up at the engine's next step.
    turnsWhileWaiting = 0;
    folder.write(QStringLiteral("fake-tasvoll.calls"), "");
    engine.UX8400AnswerMs = 600000;
    ASSERT_TRUE(runUntil([&] { return engine.State == TLineState::UX8400Wait; }, TLineState::UX8400Wait));
    ScanningOn = false;
    ASSERT_TRUE(runUntil([&] { return engine.State != TLineState::UX8400Wait; }, TLineState::UX8400Wait, 10000));
    EXPECT_TRUE(saved().isEmpty());
}

} // namespace
