// The real main window of a single station polling a simulated controller on a
// pseudo-terminal whose output is held, as a device holding off the line would, either for
// the poll or for the acknowledgement of the batch it answered. While the frame waits in
// the station the engine's step has returned: another timer and a browser's page get their
// turns. Once the line takes bytes again the frame goes out once and the exchange ends with
// the record stored once. A frame still waiting at the port's write time-out is dropped and
// logged and never reaches the line; the exchange fails as for a reply time-out and the
// unit is asked again. A stop while a frame waits ends in order and sends nothing more.

#include "LoggedInForm.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "WatchedBus.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "net/web/WebServer.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace bus_stalled_line_test {

enum class Held { Poll, Ack };
struct StallCase {
    const char *name;
    Held held;        // the frame the line holds back
    bool neverLeaves; // the line takes nothing until after the write's time-out
};

// The letters of a frame ("DB", "AD").
QByteArray letters(const QByteArray &frame) { return frame.mid(1, 2); }

class BusStalledLineBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        // Opened before the station takes the line: through it the line's output is held.
        flow = ::open(pty.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(flow, 0);
        controller = &bus.AddController(1, QStringLiteral("OV5500"));
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n"
                                    "[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() +
                                        "\r\n[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n"
                                        // No status query before the poll: the poll is the frame held.
                                        "[System Status]\r\nQuery=0\r\n");
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('DOOR1', '1', 'OV5500', :a, '', 'Hall')"),
                                 {{"a", true}}, false));
        form->show();
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested());
        form->Comm().BuildScanList();
        ScanningOn = true;
        // Another timer of the station: it counts its turns while a frame waits, and any turn
        // that came from inside the engine's step.
        other.setInterval(20);
        QObject::connect(&other, &QTimer::timeout, [this] {
            if (!form) return;
            if (engine().CommBusy) ++turnsInsideStep;
            if (drv().FrameUnsent()) ++turnsWhileUnsent;
        });
        other.start();
        // Polling is under way before the line is held.
        ASSERT_TRUE(PumpUntil([this] { return polls() >= 2; }, 30000)) << folder.logLines().join('\n').toStdString();
    }
    void TearDown() override
    {
        other.stop();
        bus.Fed = nullptr;
        hold(false);
        if (form) form->FreeThemUp();
        form.reset();
        if (flow >= 0) ::close(flow);
        SetComPortPath(5, QString());
    }
    void hold(bool on)
    {
        if (flow >= 0) ::tcflow(flow, on ? TCOOFF : TCOON);
    }
    TCommEngine &engine() { return form->Comm().Engine(); }
    TOVRACommDrv &drv() { return form->Comm().CommDrv1(); }
    int polls() const
    {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames) n += letters(f) == "DB";
        return n;
    }
    // The port's write time-out for the controller's short frames: about ms.
    void writeWait(int ms)
    {
        TComTimeouts t;
        t.WriteTotalMultiplier = 0;
        t.WriteTotalConstant = ms;
        drv().SetTimeouts(t);
    }
    // The times the store took a record of that card, by its own log line.
    int storedOf(const QByteArray &card) const
    {
        return int(folder.logLines().filter(QStringLiteral("SaveTr: [DOOR1]")).filter(QString::fromLatin1(card)).size());
    }
    QStringList writeLog() const { return folder.logLines().filter(QStringLiteral("<CommDrv.Write>")); }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    TWatchedSimBus bus;
    TSimPty pty{&bus};
    int flow = -1;
    TSimController *controller = nullptr;
    std::unique_ptr<LoggedInForm> form;
    QTimer other;
    int turnsInsideStep = 0, turnsWhileUnsent = 0;
    QStringList Shown;
};

class BusStalledLine : public BusStalledLineBase, public ::testing::WithParamInterface<StallCase> {};

} // namespace bus_stalled_line_test

using namespace bus_stalled_line_test;

TEST_P(BusStalledLine, TheEngineGoesOnFromTheEventLoopAndTheFrameLeavesOnceOrNever)
{
    const StallCase c = GetParam();
    // A frame that is to leave late is not given up meanwhile, however slow the machine.
    // One that never leaves is dropped at a second; the line is let go after the first drop,
    // well before the acknowledgement's next try is dropped too.
    writeWait(c.neverLeaves ? 1000 : 600000);
    const QByteArray card = "246810";
    const QByteArray heldLetters = c.held == Held::Poll ? "DB" : "AD";
    qsizetype atHold = -1;
    if (c.held == Held::Poll) {
        hold(true);
        // A frame already on its way when the line was held is taken first.
        PumpFor(100);
        atHold = bus.AllFrames.size();
        turnsWhileUnsent = 0;
        controller->AddRecord(TSimController::MakeRecord(QDateTime::currentDateTime(), card, '0'));
    } else {
        // Held once the controller has answered the poll with the record: its acknowledgement waits.
        bus.Fed = [&] {
            if (atHold < 0 && !bus.AllFrames.isEmpty() && letters(bus.AllFrames.last()) == "DB" && controller->OutstandingRecords() > 0) {
                hold(true);
                atHold = bus.AllFrames.size();
                turnsWhileUnsent = 0;
            }
        };
        controller->AddRecord(TSimController::MakeRecord(QDateTime::currentDateTime(), card, '0'));
    }
    ASSERT_TRUE(PumpUntil([&] { return atHold >= 0 && turnsWhileUnsent >= 3; }, 30000)) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(bus.AllFrames.size(), atHold);

    if (!c.neverLeaves) {
        // A browser's page is answered while the frame waits, from the event loop.
        QTcpSocket browser;
        browser.connectToHost(QHostAddress::LocalHost, form->Part<TWebServer>()->ListeningPort());
        browser.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        bool unsentAtAnswer = false, answeredInsideStep = true;
        ASSERT_TRUE(PumpUntil([&] {
            if (browser.bytesAvailable() == 0) return false;
            unsentAtAnswer = drv().FrameUnsent();
            answeredInsideStep = engine().CommBusy;
            return true;
        }, 30000));
        EXPECT_TRUE(browser.readAll().startsWith("HTTP/1.1 200"));
        EXPECT_TRUE(unsentAtAnswer);
        EXPECT_FALSE(answeredInsideStep);
        EXPECT_EQ(bus.AllFrames.size(), atHold);
        EXPECT_TRUE(writeLog().isEmpty()) << writeLog().join('\n').toStdString();
    } else {
        // The write's time-out: the frame is dropped and logged, and the exchange fails as a
        // reply time-out does, the unit to be asked again.
        ASSERT_TRUE(PumpUntil([&] { return !writeLog().isEmpty(); }, 30000));
        EXPECT_TRUE(writeLog().first().contains(QStringLiteral("COM5: frame not sent within 1000 ms, dropped - DOOR1")))
            << writeLog().join('\n').toStdString();
        if (c.held == Held::Poll) EXPECT_TRUE(PumpUntil([&] { return drv().GetResendFlag(QString(), 1); }, 30000));
        EXPECT_EQ(bus.AllFrames.size(), atHold);
    }

    hold(false);
    ASSERT_TRUE(PumpUntil([&] { return controller->PendingRecords() == 0 && controller->OutstandingRecords() == 0 && storedOf(card) == 1 &&
                                     bus.AllFrames.size() >= atHold + 2; }, 30000))
        << folder.logLines().join('\n').toStdString();
    // What reached the line after it was let go: the held kind of frame first and once, not
    // again behind itself, so neither a frame held nor one dropped at its time-out went out
    // twice. An acknowledgement dropped at its time-out is not sent again into a line that
    // took none of it: the cycle ends, the journal is told none went out, and the next poll
    // brings the batch again, which that poll's acknowledgement settles.
    const QList<QByteArray> after = bus.AllFrames.mid(atHold);
    QByteArray seen;
    for (const QByteArray &f : after) seen += f.toHex(' ') + " | ";
    ASSERT_GE(after.size(), 2) << seen.constData();
    const bool ackDropped = c.held == Held::Ack && c.neverLeaves;
    EXPECT_EQ(letters(after[0]), ackDropped ? QByteArray("DB") : heldLetters) << seen.constData();
    if (ackDropped) {
        EXPECT_EQ(letters(after[1]), "AD") << seen.constData();
        EXPECT_EQ(folder.logLines().filter(QStringLiteral("Acknowledgement not sent, the line took none of it: DOOR1")).size(), 1);
    }
    EXPECT_NE(after[1], after[0]) << seen.constData();
    // Later polls bring nothing again.
    const int pollsNow = polls();
    ASSERT_TRUE(PumpUntil([&] { return polls() >= pollsNow + 2; }, 30000));
    EXPECT_EQ(storedOf(card), 1);
    EXPECT_EQ(turnsInsideStep, 0);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Bus, BusStalledLine,
                         ::testing::Values(StallCase{"PollLeavesLate", Held::Poll, false}, StallCase{"PollNeverLeaves", Held::Poll, true},
                                           StallCase{"AckLeavesLate", Held::Ack, false}, StallCase{"AckNeverLeaves", Held::Ack, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The station is stopped while its poll waits in it: the stop ends in order, the frame is
// not sent, and that is logged.
TEST_F(BusStalledLineBase, AStopWhileTheFrameWaitsEndsInOrderAndSendsNothingMore)
{
    writeWait(600000);
    hold(true);
    PumpFor(100);
    const qsizetype atHold = bus.AllFrames.size();
    turnsWhileUnsent = 0;
    ASSERT_TRUE(PumpUntil([&] { return turnsWhileUnsent >= 3; }, 30000));
    form->StopBySystem = true;
    form->close();
    ASSERT_TRUE(PumpUntil([&] { return logHas(folder, QStringLiteral("Manager Ended.")) && !writeLog().isEmpty(); }, 60000))
        << folder.logLines().join('\n').toStdString();
    EXPECT_TRUE(writeLog().first().contains(QStringLiteral("COM5")) && writeLog().first().contains(QStringLiteral("not sent")))
        << writeLog().join('\n').toStdString();
    hold(false);
    PumpFor(300);
    EXPECT_EQ(bus.AllFrames.size(), atHold);
}
