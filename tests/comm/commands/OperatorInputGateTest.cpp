// Clicks that come while the poll engine waits inside its own tick are held and run once the
// tick is over: each in the order it came, each once, each on a free line with its outcome
// shown; a window the tick itself opens still gets its clicks.

#include "CommandFixture.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/StationScrambler.h"
#include "comm/poll/OperatorInputGate.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

class OperatorInputGateTest : public CommandsOnPty {
protected:
    void SetUp() override
    {
        CommandsOnPty::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The station as it runs: CommTimer steps the engine, the waits run the event loop.
        cmds.Hooks.ProcessMessages = nullptr;
        engine.Hooks.Sleep = nullptr;
        commTimer.setInterval(10);
        QObject::connect(&commTimer, &QTimer::timeout, [this] { engine.CommTimerTimer(); });
        gate.Install();
        engine.TickEnded = [this] { gate.TickEnded(); };
        auto *layout = new QVBoxLayout(&window);
        for (const char *tag : {"R1", "R2"}) {
            auto *b = new QPushButton(QString::fromLatin1(tag), &window);
            layout->addWidget(b);
            buttons << b;
            QObject::connect(b, &QPushButton::clicked, [this, tag] {
                ran << QString::fromLatin1(tag);
                if (engine.CommBusy) ranInsideTick = true;
                results << cmds.Send_Command(13, TReaderTarget{QString::fromLatin1(tag), "", false, false, 0, 0});
            });
        }
        window.show();
        ASSERT_TRUE(PumpUntil([this] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        commTimer.stop();
        engine.TickEnded = nullptr;
        engine.ModemChecks = nullptr;
        cmds.Hooks.LineFreed = nullptr;
        gate.LineTaken = nullptr;
        CommandsOnPty::TearDown();
    }
    // A click as the window system delivers it: press and release to the window, at the
    // button's place.
    static void click(QWidget *top, QWidget *b)
    {
        const QPointF at = b->mapTo(top, b->rect().center());
        const QPointF global = top->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(top->windowHandle(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(top->windowHandle(), &release);
    }
    void click(QPushButton *b) { click(&window, b); }
    // The pulse opens among the frames (polling goes on around them).
    QList<QByteArray> pulseOpens() const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) == "PR") out << f;
        return out;
    }
    // The engine's next start waits 300 ms inside its tick, as a status query or a client
    // poll waits for its answer, and runs what comes meanwhile.
    void waitInNextTick(const std::function<void()> &during)
    {
        engine.ModemChecks = [this, during, once = true]() mutable {
            if (!once) return;
            once = false;
            QTimer::singleShot(20, during);
            for (int i = 0; i < 15; ++i) engine.sleep(20);
            clicksHeldInTick = gate.Held();
        };
    }

    TOperatorInputGate gate{engine};
    QTimer commTimer;
    QWidget window;
    QList<QPushButton *> buttons;
    QStringList ran;
    QList<bool> results;
    bool ranInsideTick = false;
    int clicksHeldInTick = 0;
};

} // namespace

TEST_F(OperatorInputGateTest, ClicksDuringTheEnginesWaitRunAfterItInOrderOnceEachAndReachTheirControllers)
{
    Add("R1", 1);
    Add("R2", 2);
    drv.State = psStart;
    ScanningOn = true;
    waitInNextTick([this] {
        click(buttons[0]);
        click(buttons[1]);
    });
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }, 20000)) << ran.join(',').toStdString();
    // Held while the tick waited (press and release of each), then run outside it.
    EXPECT_GE(clicksHeldInTick, 4);
    EXPECT_FALSE(ranInsideTick);
    EXPECT_EQ(ran, (QStringList{"R1", "R2"}));
    EXPECT_EQ(results, (QList<bool>{true, true}));
    EXPECT_EQ(pulseOpens(), (QList<QByteArray>{Frame(1, "PR"), Frame(2, "PR")}));
    EXPECT_TRUE(Status.contains(QStringLiteral("PULSE OPEN - R1: SENT.")));
    EXPECT_TRUE(Status.contains(QStringLiteral("PULSE OPEN - R2: SENT.")));
    EXPECT_TRUE(Status.filter(QStringLiteral("LINE BUSY")).isEmpty());
    EXPECT_TRUE(Boxes.isEmpty());
    // Nothing more comes later: each click ran once.
    PumpFor(200);
    EXPECT_EQ(ran.size(), 2);
    EXPECT_EQ(pulseOpens().size(), 2);
    EXPECT_EQ(gate.Held(), 0);
}

// A browser's door command that comes inside the tick waits in the same line as the clicks:
// after the click before it, before the click after it, each run once on a free line.
TEST_F(OperatorInputGateTest, APeersCommandHeldInTheTickRunsInItsTurnAmongTheClicks)
{
    Add("R1", 1);
    Add("R2", 2);
    drv.State = psStart;
    ScanningOn = true;
    // At rest nothing is held: the peer goes on at once.
    EXPECT_FALSE(gate.Hold([] {}));
    QList<bool> held;
    const auto peerCommand = [this] {
        ran << QStringLiteral("web R2");
        if (engine.CommBusy) ranInsideTick = true;
        results << cmds.Send_Command(13, TReaderTarget{QStringLiteral("R2"), "", false, false, 0, 0});
    };
    waitInNextTick([&] {
        click(buttons[0]);
        held << gate.Hold(peerCommand);
        click(buttons[1]);
    });
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 3; }, 20000)) << ran.join(',').toStdString();
    EXPECT_EQ(held, QList<bool>{true});
    EXPECT_FALSE(ranInsideTick);
    EXPECT_EQ(ran, (QStringList{"R1", "web R2", "R2"}));
    EXPECT_EQ(results, (QList<bool>{true, true, true}));
    EXPECT_EQ(pulseOpens(), (QList<QByteArray>{Frame(1, "PR"), Frame(2, "PR"), Frame(2, "PR")}));
    EXPECT_TRUE(Status.filter(QStringLiteral("LINE BUSY")).isEmpty());
    PumpFor(200);
    EXPECT_EQ(ran.size(), 3);
    EXPECT_EQ(pulseOpens().size(), 3);
    EXPECT_EQ(gate.Held(), 0);
}

// A peer's command that comes while an operator's command holds the line waits for it to
// end instead of being refused; the operator's own windows keep their input meanwhile.
TEST_F(OperatorInputGateTest, APeersCommandWaitsForTheCommandHoldingTheLine)
{
    Add("R1", 1);
    Add("R2", 2);
    drv.State = psStart;
    ScanningOn = true;
    gate.LineTaken = [this] { return cmds.LineTaken(); };
    cmds.Hooks.LineFreed = [this] { gate.LineFreed(); };
    QList<bool> held;
    int heldWhileRunning = -1;
    cmds.Hooks.ShowUserStatus = [&](const QString &t) {
        Status.append(t);
        // The operator's pulse open is on the line: a browser's command comes now.
        if (!t.contains(QStringLiteral("R1")) || !held.isEmpty()) return;
        held << gate.Hold([this] {
            ran << QStringLiteral("web R2");
            results << cmds.Send_Command(13, TReaderTarget{QStringLiteral("R2"), "", false, false, 0, 0});
        });
        heldWhileRunning = gate.Held();
    };
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return !engine.CommBusy; }));
    click(buttons[0]);
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }, 20000)) << ran.join(',').toStdString();
    EXPECT_EQ(held, QList<bool>{true});
    EXPECT_EQ(heldWhileRunning, 1);
    EXPECT_EQ(ran, (QStringList{"R1", "web R2"}));
    EXPECT_EQ(results, (QList<bool>{true, true}));
    EXPECT_EQ(pulseOpens(), (QList<QByteArray>{Frame(1, "PR"), Frame(2, "PR")}));
    EXPECT_TRUE(Status.filter(QStringLiteral("LINE BUSY")).isEmpty());
    EXPECT_EQ(gate.Held(), 0);
}

// A held click whose handler opens a dialog (a menu item's): the dialog's own clicks that
// come inside a later tick are handed on after that tick, inside the dialog's loop, so its
// command reaches the controller instead of waiting for the dialog to close.
TEST_F(OperatorInputGateTest, ADialogOpenedByAHeldClickGetsItsClicksAfterEachTick)
{
    Add("R1", 1);
    drv.State = psStart;
    ScanningOn = true;
    QDialog dialog(&window);
    auto *send = new QPushButton(QStringLiteral("Send"), &dialog);
    QObject::connect(send, &QPushButton::clicked, [&] {
        ran << QStringLiteral("send");
        if (engine.CommBusy) ranInsideTick = true;
        results << cmds.Send_Command(13, TReaderTarget{QStringLiteral("R1"), "", false, false, 0, 0});
        dialog.accept();
    });
    auto *menu = new QPushButton(QStringLiteral("Menu"), &window);
    window.layout()->addWidget(menu);
    QObject::connect(menu, &QPushButton::clicked, [&] {
        ran << QStringLiteral("menu");
        // Shown: the operator's click on Send comes while the engine waits in its next tick.
        QTimer::singleShot(0, [&] { waitInNextTick([&] { click(&dialog, send); }); });
        dialog.exec();
    });
    PumpFor(50);
    waitInNextTick([&] { click(menu); });
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 1; }, 20000)) << ran.join(',').toStdString();
    EXPECT_EQ(ran, (QStringList{"menu", "send"}));
    EXPECT_FALSE(ranInsideTick);
    EXPECT_EQ(results, QList<bool>{true});
    EXPECT_EQ(pulseOpens(), QList<QByteArray>{Frame(1, "PR")});
    EXPECT_TRUE(PumpUntil([&] { return !dialog.isVisible(); }, 10000));
    EXPECT_EQ(gate.Held(), 0);
}

TEST_F(OperatorInputGateTest, AWindowTheTickOpensGetsItsClicksWhileTheMainWindowsWait)
{
    Add("R1", 1);
    drv.State = psStart;
    ScanningOn = true;
    bool answered = false;
    bool mainClickedBeforeAnswer = false;
    waitInNextTick([&] {
        click(buttons[0]);
        QMessageBox box(QMessageBox::Information, "Poll", "Session Invalid", QMessageBox::Ok);
        QTimer::singleShot(50, [&] {
            if (!ran.isEmpty()) mainClickedBeforeAnswer = true;
            click(&box, box.button(QMessageBox::Ok));
        });
        box.exec();
        answered = true;
    });
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 1; }, 20000));
    EXPECT_TRUE(answered);
    EXPECT_FALSE(mainClickedBeforeAnswer);
    EXPECT_FALSE(ranInsideTick);
    EXPECT_EQ(results, QList<bool>{true});
    EXPECT_EQ(pulseOpens(), QList<QByteArray>{Frame(1, "PR")});
}

// A networked client station: each start of its engine asks the server for the next device's
// lines and waits for the answer inside the tick. Door commands clicked meanwhile each go to
// the server once the poll is over, in order, and are answered; the polls go on around them.
TEST_F(OperatorInputGateTest, AClientStationThatPollsSendsEveryClickedCommandToTheServer)
{
    Add("R1", 1);
    Add("R2", 2);
    StdEdition = false;
    NetEdition = true;
    StationRole = QStringLiteral("C");
    IniCfg.Options.ClientDelaySec = 3;
    TClientPoll poll(engine, &db);
    int polls = 0;
    QList<QByteArray> commands;
    // The server: it answers a poll after 200 ms and a device command after 50 ms, each on
    // the one link, where both readers see it.
    const auto answer = [&](int ms, const QByteArray &reply) {
        QTimer::singleShot(ms, [&poll, this, reply] {
            poll.OnReply(reply + '\r');
            cmds.OnStationLinkReply(reply);
        });
    };
    poll.Hooks.LinkConnected = [] { return true; };
    poll.Hooks.LinkSend = [&](const QByteArray &scrambled) {
        const QByteArray request = SP_Decrypt(scrambled);
        if (request.startsWith('\x01')) {
            ++polls;
            answer(200, "\x06" "000000");
        } else if (request.contains("VN")) {
            answer(20, "\x06" "OV5500 V1.0    ");
        }
    };
    cmds.Hooks.StationLinkConnected = [] { return true; };
    cmds.Hooks.StationLinkSend = [&](const QByteArray &scrambled) {
        const QByteArray request = SP_Decrypt(scrambled);
        if (!request.startsWith("\x02" "0000")) return; // the scan switches
        commands << request.mid(5, 14);
        answer(50, "\x06" + request.mid(5, 12) + "OK");
    };
    engine.Hooks.ClientPoll = [&] { poll.Run(); };
    engine.ClientIdleTicks = 0;
    drv.State = psStart;
    ScanningOn = true;
    // Both clicks come while the first poll waits for its answer.
    engine.Hooks.ShowNormalScanMessage = nullptr;
    bool clicked = false;
    poll.Hooks.ScanPanel = [&](const QString &) {
        if (clicked) return;
        clicked = true;
        QTimer::singleShot(50, [this] {
            clicksHeldInTick = engine.CommBusy ? 1 : 0;
            click(buttons[0]);
            click(buttons[1]);
        });
    };
    commTimer.start();
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }, 30000)) << ran.join(',').toStdString();
    EXPECT_EQ(clicksHeldInTick, 1) << "the clicks came inside the poll's wait";
    EXPECT_FALSE(ranInsideTick);
    EXPECT_EQ(ran, (QStringList{"R1", "R2"}));
    EXPECT_EQ(results, (QList<bool>{true, true}));
    EXPECT_EQ(commands, (QList<QByteArray>{"          R1PR", "          R2PR"}));
    EXPECT_TRUE(Status.filter(QStringLiteral("LINE BUSY")).isEmpty());
    // Polling goes on afterwards.
    const int before = polls;
    EXPECT_TRUE(PumpUntil([&] { return polls > before + 1; }, 20000));
    EXPECT_EQ(commands.size(), 2);
}
