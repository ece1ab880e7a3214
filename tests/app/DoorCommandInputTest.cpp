// The door commands of the real main window, given by keyboard (the menu's mnemonic, Enter,
// the dialogs' Alt shortcuts) and by mouse through the window system's path, while the
// station polls: a networked server polling a simulated controller on a pseudo-terminal, and
// a networked client station polling its server. Every command reaches its controller (the
// server's command layer, for the client), also while a long card upload holds the line; and
// while that upload runs, a browser's page and a client station's live lines are answered.

#include "LinkRecorders.h"
#include "LoggedInForm.h"
#include "ScratchServerDb.h"
#include "ServerPeers.h"
#include "SimFpCtrl.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "OperatorInput.h"
#include "HolderRows.h"
#include "StepScript.h"
#include "TestSupport.h"
#include "UmzSim.h"
#include "UploadOnWire.h"

#include "access/CardSteps.h"
#include "access/TurboDownload.h"
#include "access/forms/FloorZoneForms.h"
#include "access/forms/LevelForms.h"
#include "app/KamuWinMain.h"
#include "app/ProgramEntry.h"
#include "cards/plug/CardUpkeepPlug.h"
#include "cards/CardHolder.h"
#include "cards/forms/ImpCardForm.h"
#include "platform/Clock.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/StationScrambler.h"
#include "comm/forms/SCSCardForm.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/CommTimers.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/ActionQueue.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "net/station/ClientCommands.h"
#include "net/station/StationLinkProof.h"
#include "net/station/StationLinkServer.h"
#include "net/web/WebServer.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/SerialPortNames.h"
#include "readers/ReaderMenus.h"
#include "readers/forms/CardCommForm.h"
#include "readers/forms/PointPopUpDlg.h"
#include "readers/forms/RdrControlForm.h"
#include "readers/forms/ReaderMenuForms.h"
#include "cards/forms/DCVerifyForm.h"
#include "console/forms/MainMenus.h"
#include "core/forms/RAZizoForm.h"
#include "core/forms/UtilityMenuForms.h"
#include "devices/fpctrl/forms/FpCtrlTemplatesForm.h"
#include "console/map/forms/MapForm.h"
#include "net/web/WebToken.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QAction>
#include <QApplication>
#include <QMap>
#include <QScopeGuard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <algorithm>
#include <optional>

namespace door_command_input_test {

// The server's command layer as the stand-in server of a client station in this same process
// has it: the stand-in notes the commands it is asked to carry out and answers each as its
// case says (unanswered, failed or carried out).
class RecordingCommandLine final : public IClientCommandLine {
public:
    bool Send(quint8 number, const TReaderTarget &target, const TSendCommandArgs &) override
    {
        Sent << QStringLiteral("%1 %2").arg(number).arg(target.FromReader);
        return Carried;
    }
    bool LastUnanswered() const override { return Unanswered; }
    bool LineStopped() const override { return true; }
    void CloseLanLink() override {}
    QString UploadFile() const override { return QString(); }
    QStringList Sent;
    bool Carried = true, Unanswered = false;
};

using server_peers::connectProved;
using server_peers::exchange;
using server_peers::freePort;

// A client station's poll on the station link: its reply, unscrambled, once its CR came.
QByteArray livePoll(quint16 port, const QByteArray &tag, const QByteArray &key)
{
    QTcpSocket s;
    if (!connectProved(s, port, key)) return "<not proved>";
    return exchange(s, "\x01\r" + QByteArray(12 - tag.size(), ' ') + tag);
}

using operator_input::clickOn;
using operator_input::Input;
using operator_input::keyTo;
using operator_input::keyboardModal;
using operator_input::modal;

class DoorCommandInput : public ::testing::Test {
protected:
    void TearDown() override
    {
        script_.Stop();
        if (form) form->FreeThemUp();
        form.reset();
        link.reset();
        server_.reset();
        SetComPortPath(5, QString());
    }
    // The single station polls its controllers itself; a networked server polls them for
    // its clients and has no menus; a client station polls its server.
    enum class Role { Single, Server, Client };
    void start(Role role)
    {
        const bool client = role == Role::Client, net = role != Role::Single;
        if (net) {
            SKIP_WITHOUT_POSTGRES();
            server_ = std::make_unique<ScratchServerDb>(folder);
        }
        QByteArray ini = "[Options]\r\nDebug=31\r\n[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n" + extraIni;
        if (client) {
            // The client's server: a station link on this computer that records the commands
            // it is asked to carry out.
            link = std::make_unique<TStationLinkServer>();
            IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
            // It listens before the client is told its port: a port that another program took
            // between its choice and the listen is chosen again.
            bool listening = false;
            for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
                IniCfg.Server.ServerPort = freePort();
                listening = link->Listen();
            }
            ASSERT_TRUE(listening);
            ini += "[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[Server]\r\nCSMode=C\r\nServerPort=" +
                   QByteArray::number(IniCfg.Server.ServerPort) + "\r\n[Options]\r\nRedirectServer=127.0.0.1\r\nClientDelaySec=5\r\n";
        } else {
            ASSERT_TRUE(pty.IsOpen());
            ini += "[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() + "\r\n";
            ini += "[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n";
            if (net) ini += "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" + QByteArray::number(freePort()) + "\r\n";
        }
        folder.write(net ? "ZarvPro.ini" : "Zarvwin.ini", ini);
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        QStringList args{QStringLiteral("kamuwin")};
        if (net) args << QStringLiteral("/ZQP");
        ASSERT_TRUE(form->FormCreate(args));
        // The program folder stays from one case to the next: its reader is made anew.
        form->RunSQL(QStringLiteral("delete from rdrmain where Tag_Name='DOOR1'"), {}, false);
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('DOOR1', '1', 'OV5500', :a, '', 'Hall')"),
                                 {{"a", net ? QVariant(QStringLiteral("Y")) : QVariant(true)}}, false));
        controller = &bus.AddController(1, QStringLiteral("OV5500"));
        if (beforePolling) beforePolling();
        ASSERT_TRUE(form->ShowPolling());
        if (client) {
            serverLine = RecordingCommandLine();
            link->Commands().Commands = &serverLine;
            // The stand-in server knows the installation's key, as a real server reading the
            // shared database does.
            link->SetLinkKey(StationLinkKey(form->Db()));
        }
        form->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return QGuiApplication::focusWindow() == form->windowHandle(); }));
        // Polling runs: the controller (or the server) is asked for its lines.
        ASSERT_TRUE(PumpUntil([this, client] { return client ? link->RequestsServed() > 1 : polls() > 1; }, 20000))
            << folder.logLines().join('\n').toStdString();
    }
    int polls() const
    {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) != "PR" && f.mid(1, 2) != "RC") ++n;
        return n;
    }
    QList<QByteArray> commandFrames() const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) == "PR" || f.mid(1, 2) == "RC") out << f.mid(1, 2);
        return out;
    }

    // The operator's steps, each once its window is there, inside the dialogs' own loops.
    using Step = TStepScript::Step;
    void run(QList<Step> steps) { script_.Run(std::move(steps)); }
    bool scriptDone() const { return script_.Done(); }
    // Where the operator's steps stand, for a failure's message.
    std::string where() const
    {
        QWidget *m = QApplication::activeModalWidget();
        QWidget *p = QApplication::activePopupWidget();
        QWindow *f = QGuiApplication::focusWindow();
        return "step " + std::to_string(script_.Next()) + " of " + std::to_string(script_.Count()) + ", modal " +
               (m ? m->metaObject()->className() : "none") + ", popup " + (p ? p->metaObject()->className() : "none") + ", focus " +
               (f ? f->objectName().toStdString() + "/" + f->title().toStdString() : "none") + "\n";
    }

    // The controller holds sixty cards and answers an upload slowly, 20 bytes at a time,
    // until the test lets it go (SplitDelayMs back to 1).
    void slowCards()
    {
        for (int i = 0; i < 60; ++i) controller->InstallCard(QByteArray::number(100000 + i), QByteArray::number(100000 + i) + "1234");
        bus.SplitChunk = 20;
        bus.SplitDelayMs = 150;
    }
    // The card upload of DOOR1 as a job on the line, as a menu gives it. The job may wait its
    // turn behind a poll cycle under way, so whether it worked reaches result when it has run,
    // not when it was given.
    void upload(bool &result)
    {
        result = false;
        form->Comm().LineJobs().Submit(QStringLiteral("upload"), [this, &result] {
            TReaderTarget t = TReaderTarget::One(QStringLiteral("DOOR1"));
            result = form->Commands().Send_Command(19, t);
            return result;
        });
    }
    // A browser's first page: answered with 200.
    bool webPage() { return server_peers::webPageAnswered(form->Part<TWebServer>()->ListeningPort()); }

    // Control > Controllers > Pulse Open > Send, by keyboard or mouse.
    QList<Step> pulseOpen(Input input) { return operator_input::pulseOpen(form.get(), input); }

    // Once the stop has begun nothing starts on the line: the log shows neither polling
    // switched on again nor a controller scanned after the stop's first line.
    void expectNothingStartedAfterTheStop() const
    {
        const QStringList lines = folder.logLines();
        qsizetype begun = -1;
        for (qsizetype i = 0; i < lines.size() && begun < 0; ++i)
            if (lines[i].contains(QLatin1String("Exit: the stop begins"))) begun = i;
        ASSERT_GE(begun, 0) << lines.join('\n').toStdString();
        for (const QString &l : lines.mid(begun)) {
            EXPECT_FALSE(l.contains(QLatin1String("Poll.Scan: On"))) << lines.mid(begun).join('\n').toStdString();
            EXPECT_FALSE(l.contains(QLatin1String("Scan DOOR1"))) << lines.mid(begun).join('\n').toStdString();
        }
    }

    // A holder of a scheduled import with its card's job (act) in the shared table, as the
    // server's import leaves them while it carries its jobs out.
    void serversImportJob(const QString &card, const QString &act)
    {
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values (:s, :c, :n, 'No Acc')"),
                                 {{"s", QStringLiteral("I") + card}, {"c", card}, {"n", QStringLiteral("Imported ") + card}}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cardmgmt (card_number, act, spare1, spare2) values (:c, :a, '', '')"),
                                 {{"c", card}, {"a", act}}, false));
    }

    // Lines the station's settings file gets besides the role's own.
    QByteArray extraIni;
    // Runs once the main window and its reader are made, before its start.
    std::function<void()> beforePolling;
    // Frames of one wire command the controller was sent.
    int framesOf(const QByteArray &command) const
    {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) == command) ++n;
        return n;
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    std::unique_ptr<LoggedInForm> form;
    std::unique_ptr<TStationLinkServer> link;
    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *controller = nullptr;
    QStringList Shown;
    RecordingCommandLine serverLine;
    QStringList &serverCommands = serverLine.Sent;

private:
    TStepScript script_;
};

TEST_F(DoorCommandInput, EachPulseOpenReachesItsControllerByKeyboardAndMouseWhilePolling)
{
    struct Case {
        bool client;
        Input input;
    };
    for (const Case c : {Case{false, Input::Keyboard}, Case{false, Input::Mouse}, Case{true, Input::Keyboard}, Case{true, Input::Mouse}}) {
        SCOPED_TRACE(std::string(c.client ? "client station" : "single station") + (c.input == Input::Keyboard ? " keyboard" : " mouse"));
        ASSERT_NO_FATAL_FAILURE(start(c.client ? Role::Client : Role::Single));
        if (IsSkipped()) return;
        for (int i = 1; i <= 3; ++i) {
            run(pulseOpen(c.input));
            const auto reached = [&] {
                return c.client ? serverCommands.size() >= i : commandFrames().size() >= i;
            };
            ASSERT_TRUE(PumpUntil([&] { return scriptDone() && reached() && !QApplication::activeModalWidget(); }, 30000))
                << "try " << i << ": " << where() << folder.logLines().mid(folder.logLines().size() - 30).join('\n').toStdString();
        }
        PumpFor(200);
        if (c.client) EXPECT_EQ(serverCommands, (QStringList{"13 DOOR1", "13 DOOR1", "13 DOOR1"}));
        else EXPECT_EQ(commandFrames(), (QList<QByteArray>{"PR", "PR", "PR"}));
        EXPECT_EQ(Shown.filter(QStringLiteral("Success")).size(), 3) << Shown.join('|').toStdString();
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty());
        // Polling goes on after the commands.
        const int before = c.client ? link->RequestsServed() : polls();
        EXPECT_TRUE(PumpUntil([&] { return (c.client ? link->RequestsServed() : polls()) > before + 1; }, 20000));
        TearDown();
        Shown.clear();
        serverCommands.clear();
        bus.AllFrames.clear();
    }
}

// Control > Controllers open, by keyboard or by mouse: the controller is polled while the
// window is open, and polling is as it was once it has closed by Escape.
TEST_F(DoorCommandInput, TheControllersWindowLeavesPollingOnWhileItIsOpen)
{
    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        ASSERT_NO_FATAL_FAILURE(start(Role::Single));
        bool scanningWhileOpen = false, polledWhileOpen = false;
        int pollsAtOpen = 0;
        QList<Step> steps = operator_input::controllersWindow(form.get(), input);
        steps << Step{[] { return keyboardModal<TReaderCommandForm>() != nullptr; }, [&] {
                          scanningWhileOpen = ScanningOn;
                          pollsAtOpen = polls();
                      }};
        steps << Step{[&] { return polls() > pollsAtOpen + 1; }, [&] {
                          polledWhileOpen = modal<TReaderCommandForm>() != nullptr;
                          keyTo(modal<TReaderCommandForm>(), Qt::Key_Escape);
                      }};
        run(steps);
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && !QApplication::activeModalWidget(); }, 30000)) << where();
        EXPECT_TRUE(scanningWhileOpen);
        EXPECT_TRUE(polledWhileOpen);
        EXPECT_TRUE(ScanningOn);
        TearDown();
        Shown.clear();
        bus.AllFrames.clear();
    }
}

// An output switched off from Control > Output Control (the choice its state "OFF" offers)
// or a status sensor included from Control > Sensor Control, by mouse or by keyboard, whose
// command goes out and is never answered may have been carried out all the same: the
// operator is asked to check the point, not told that it failed. On the single station its
// controller never answers the frame (the frame did go out); on a client station its server
// says it sent the command and had no answer. A command the server says failed is still
// told as failed, and one it carried out as a success.
TEST_F(DoorCommandInput, APointCommandLeftUnansweredIsToldAsOfUnknownOutcome)
{
    enum class Server { Unanswered, Failed, Done };
    struct Point {
        bool sensor;
        const char *tag, *wire, *number, *logged;
    };
    const Point output{false, "OUT1", "OF", "31", "OFF OUTPUT - OUT1 : outcome unknown, no answer from the controller"};
    const Point sensor{true, "SEN1", "AS", "35", "INCLUDE SENSOR - SEN1 : outcome unknown, no answer from the controller"};
    struct Case {
        const char *name;
        Point point;
        Role role;
        Input input;
        Server server; // a client's server's answer; the single station's controller is silent unless Done
        const char *shown; // %1: the point
    };
    const char *const unknown = "No answer from the controller; the command may have been carried out. Please check: %1";
    const Case cases[] = {
        {"output, single station, mouse", output, Role::Single, Input::Mouse, Server::Unanswered, unknown},
        {"output, single station, keyboard", output, Role::Single, Input::Keyboard, Server::Unanswered, unknown},
        {"output, single station, answered", output, Role::Single, Input::Keyboard, Server::Done, "Success !"},
        {"sensor, single station, keyboard", sensor, Role::Single, Input::Keyboard, Server::Unanswered, unknown},
        {"sensor, single station, answered", sensor, Role::Single, Input::Mouse, Server::Done, "Success !"},
        {"output, client station, mouse", output, Role::Client, Input::Mouse, Server::Unanswered, unknown},
        {"output, client station, keyboard", output, Role::Client, Input::Keyboard, Server::Unanswered, unknown},
        {"sensor, client station, mouse", sensor, Role::Client, Input::Mouse, Server::Unanswered, unknown},
        {"output, client station, failed on the server", output, Role::Client, Input::Mouse, Server::Failed, "%1 Failed"},
        {"output, client station, done on the server", output, Role::Client, Input::Keyboard, Server::Done, "Success !"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(c.role));
        if (IsSkipped()) return;
        const QString tag = QLatin1String(c.point.tag);
        form->RunSQL(QStringLiteral("delete from output where Tag_Name='OUT1'"), {}, false);
        form->RunSQL(QStringLiteral("delete from input where Tag_Name='SEN1'"), {}, false);
        ASSERT_TRUE(form->RunSQL(c.point.sensor ? QStringLiteral("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, Operation_Mode, "
                                                                 "Arming_TZ, State, AttachToRdr) values ('SEN1', 'DOOR1', '01', 'Status', '', "
                                                                 "'NORMAL', 'YES')")
                                                : QStringLiteral("insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, "
                                                                 "Auto_Activation_TZ, State, AttachToRdr) values ('OUT1', 'DOOR1', '02', '', 'OFF', 'YES')"),
                                 {}, false));
        if (c.role == Role::Client) {
            serverLine.Carried = c.server == Server::Done;
            serverLine.Unanswered = c.server == Server::Unanswered;
        } else if (c.server != Server::Done) {
            bus.Controller(1)->Faults.silent = true;
        }
        const qsizetype shownBefore = Shown.size();
        // The log stays from one case to the next.
        const auto unknownLogged = [&] { return folder.logLines().filter(QLatin1String(c.point.logged)).size(); };
        const qsizetype unknownBefore = unknownLogged();
        QList<Step> steps;
        steps << Step{[] { return true; }, [&] {
                          FindControlAction(form.get(), c.point.sensor ? QStringLiteral("ctrl_sensor") : QStringLiteral("ctrl_output"))->trigger();
                      }};
        // Sensor Control sends by "&Send", Output Control by "Se&nd".
        if (c.input == Input::Keyboard)
            steps << Step{[] { return keyboardModal<TPointPopUpDlg>() != nullptr; },
                          [&] { keyTo(modal<TPointPopUpDlg>(), c.point.sensor ? Qt::Key_S : Qt::Key_N, Qt::AltModifier); }};
        else
            steps << Step{[] { return modal<TPointPopUpDlg>() != nullptr; }, [] { clickOn(modal<TPointPopUpDlg>()->SendButton); }};
        run(steps);
        const auto told = [&] { return Shown.size() > shownBefore; };
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && told() && !QApplication::activeModalWidget(); }, 60000))
            << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
        PumpFor(300);
        const QStringList boxes = Shown.mid(shownBefore);
        EXPECT_EQ(boxes, QStringList{QString::fromLatin1(c.shown).arg(tag)});
        if (c.role == Role::Client) {
            EXPECT_EQ(serverCommands, QStringList{QLatin1String(c.point.number) + QLatin1Char(' ') + tag});
        } else {
            EXPECT_EQ(framesOf(c.point.wire), c.server == Server::Done ? 1 : CommMaxRetry) << commandFrames().size();
            EXPECT_EQ(unknownLogged() - unknownBefore, c.server == Server::Done ? 0 : 1)
                << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
        }
        // The program folder, and with it the bus's first controller of the unit, stay from
        // one case to the next.
        bus.Controller(1)->Faults = TSimFaults{};
        TearDown();
        Shown.clear();
        serverCommands.clear();
        bus.AllFrames.clear();
    }
}

// A client station's scan message follows its polling: a door command holds polling while
// it runs, and once the client polls its server again the status line says so instead of
// the "Scanning Off" of the command.
TEST_F(DoorCommandInput, AClientsScanMessageShowsItPollsAgainAfterACommand)
{
    ASSERT_NO_FATAL_FAILURE(start(Role::Client));
    if (IsSkipped()) return;
    auto *scanMsg = form->findChild<QLabel *>(QStringLiteral("ScanMsg"));
    ASSERT_NE(scanMsg, nullptr);
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    const QString polling = QStringLiteral("Scanning DOOR1");
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        run(pulseOpen(Input::Mouse));
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && serverCommands.size() >= i && !QApplication::activeModalWidget(); }, 30000))
            << where();
        // The client asks its server again, and its status line shows it.
        const int served = link->RequestsServed();
        EXPECT_TRUE(PumpUntil([&] { return link->RequestsServed() > served + 1 && scanMsg->text() == polling; }, 20000))
            << scanMsg->text().toStdString();
        EXPECT_TRUE(PumpUntil([&] { return map->StatusPanel(5)->text() == polling; }, 20000)) << map->StatusPanel(5)->text().toStdString();
    }
}

// A long card upload holds the line: a pulse open given meanwhile by keyboard or by mouse
// waits for it and then reaches the controller; a browser's page is answered while the upload
// still runs.
TEST_F(DoorCommandInput, DuringALongUploadTheOperatorsCommandWaitsItsTurnAndPagesAreAnswered)
{
    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        ASSERT_NO_FATAL_FAILURE(start(Role::Single));
        slowCards();
        TUserCommands &cmds = form->Commands();
        bool uploaded = false;
        const auto uploading = [&] { return CardUploadOnWire(cmds); };
        bool pageAnswered = false, pulseWaited = false;
        QString waitState;
        QList<Step> steps;
        steps << Step{uploading, [] {}};
        steps << pulseOpen(input);
        // The operator's dialogs have closed: the pulse open was given.
        steps << Step{[] { return !QApplication::activeModalWidget(); }, [&] {
                          pulseWaited = form->Comm().LineJobs().Waiting() == 1 && uploading();
                          waitState = QStringLiteral("waiting %1, uploading %2, frames %3")
                                          .arg(form->Comm().LineJobs().Waiting())
                                          .arg(uploading())
                                          .arg(QString::fromLatin1(commandFrames().join(','))) +
                                      QStringLiteral(", shown ") + Shown.join('|');
                          pageAnswered = webPage() && uploading();
                          bus.SplitDelayMs = 1;
                      }};
        run(steps);
        // The upload is a job on the line as a menu's is, given from the event loop; the
        // operator's steps go on inside its wait.
        QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
        // The upload runs inside this call until its answer is whole.
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && commandFrames().size() >= 2 && !QApplication::activeModalWidget(); }, 60000))
            << folder.logLines().join('\n').toStdString();
        PumpFor(200);
        EXPECT_TRUE(uploaded);
        EXPECT_TRUE(pulseWaited) << "the pulse open was given while the upload held the line: " << waitState.toStdString()
                                 << Shown.join('|').toStdString();
        EXPECT_TRUE(pageAnswered);
        EXPECT_EQ(commandFrames(), (QList<QByteArray>{"RC", "PR"}));
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
        TearDown();
        Shown.clear();
        bus.AllFrames.clear();
        bus.SplitChunk = 0;
    }
}

// The serial install of every card at a door gives the line back between two of its cards:
// a pulse open given meanwhile by keyboard or by mouse goes between two cards and reaches the
// controller, and the install goes on where it stood: the controller ends holding every card,
// each sent once.
TEST_F(DoorCommandInput, ASerialInstallOfAllCardsLetsAPulseOpenGoBetweenTwoCards)
{
    constexpr int holders = 60;
    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        ASSERT_NO_FATAL_FAILURE(start(Role::Single));
        // Cards of their own for each way, on the controller that answers the door's unit.
        const int first = input == Input::Keyboard ? 500001 : 600001;
        TSimController *door = bus.Controller(1);
        ASSERT_NE(door, nullptr);
        ASSERT_TRUE(form->RunSQL(QStringLiteral("update rdrmain set Acc_TZ0='Day' where Tag_Name='DOOR1'"), {}, false));
        form->RunSQL(QStringLiteral("delete from acclvl"), {}, false);
        form->RunSQL(QStringLiteral("delete from cards"), {}, false);
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'DOOR1', 'Day')"), {}, false));
        ASSERT_TRUE(form->RunSQL(NumberedHoldersInsert(first, holders, QStringLiteral("Staff")), {}, false));
        TTurboDownload *turbo = form->Part<TTurboDownload>();
        ASSERT_NE(turbo, nullptr);
        const auto cardFrames = [&] {
            QList<QByteArray> cards;
            for (const QByteArray &f : bus.AllFrames)
                if (f.mid(1, 2) == "AC") cards << f.mid(3, 6);
            return cards;
        };
        // The controller answers slowly until the pulse open was given.
        bus.SplitChunk = 2;
        bus.SplitDelayMs = 20;
        bool installing = false, installed = false;
        qsizetype cardsAtPulse = -1;
        QList<Step> steps;
        steps << Step{[&] { return installing && !cardFrames().isEmpty(); }, [] {}};
        steps << pulseOpen(input);
        steps << Step{[] { return !QApplication::activeModalWidget(); }, [&] {
                          cardsAtPulse = cardFrames().size();
                          bus.SplitDelayMs = 1;
                      }};
        run(steps);
        // The install is a job on the line, given from the event loop; the operator's steps go
        // on inside its waits.
        QTimer::singleShot(0, form.get(), [&] {
            form->Comm().LineJobs().Submit(QStringLiteral("serial install"), [&] {
                installing = true;
                installed = turbo->SerialTurboComm(QStringLiteral("INSC_ALL"), QStringLiteral("DOOR1"));
                installing = false;
                return installed;
            });
        });
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && cardFrames().size() >= holders && !installing; }, 60000))
            << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
        PumpFor(200);
        EXPECT_TRUE(installed);
        // The pulse open reached the controller between two cards, a card or two after it was
        // given, while most of the install was still to come.
        const QList<QByteArray> frames = commandFrames();
        EXPECT_EQ(frames, QList<QByteArray>{"PR"}) << Shown.join('|').toStdString();
        qsizetype cardsBeforePulse = 0;
        for (const QByteArray &f : bus.AllFrames) {
            if (f.mid(1, 2) == "PR") break;
            cardsBeforePulse += f.mid(1, 2) == "AC";
        }
        EXPECT_GT(cardsAtPulse, 0);
        EXPECT_LE(cardsBeforePulse, cardsAtPulse + 2);
        EXPECT_LT(cardsBeforePulse, holders);
        // Every card went once, in order, and the controller holds them all.
        QList<QByteArray> expected;
        for (int i = 0; i < holders; ++i) expected << QByteArray::number(first + i);
        EXPECT_EQ(cardFrames(), expected);
        for (const QByteArray &card : expected) EXPECT_TRUE(door->Cards().contains(card)) << card.constData();
        EXPECT_TRUE(ScanningOn);
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
        TearDown();
        Shown.clear();
        bus.AllFrames.clear();
        bus.SplitChunk = 0;
    }
}

// A fingerprint master on its slow converter lists every user to the station ("Download All"
// of the Download Template window) while the station polls a door controller: a pulse open
// given by keyboard meanwhile goes between two users and reaches the controller long before
// the listing ends, and the listing goes on where it stood: every user asked for once and
// stored once.
TEST_F(DoorCommandInput, AMastersListingOfEveryUserLetsAPulseOpenGoBetweenTwoUsers)
{
    constexpr int users = 40;
    SimFpCtrl master;
    const quint16 masterPort = master.Listen();
    ASSERT_NE(masterPort, 0);
    master.ReplyDelayMs = 150;
    const auto idOf = [](int i) { return QByteArray::number(i).rightJustified(12, '0'); };
    for (int i = 1; i <= users; ++i) master.Users[1].insert(idOf(i), SimFpCtrl::MakeRecord(i, 2));
    extraIni = "[OV8KS]\r\nEnable=1\r\nMaster=M1\r\n";
    beforePolling = [&] {
        form->RunSQL(QStringLiteral("delete from rdrmain where Tag_Name='M1'"), {}, false);
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('M1', 'OV8000', '1', :s)"),
                                 {{"s", QStringLiteral("127000000001:") + QString::number(masterPort)}}, false));
    };
    ASSERT_NO_FATAL_FAILURE(start(Role::Single));
    const auto asked = [&] {
        int n = 0;
        for (const QByteArray &m : master.Received) n += m.mid(1, 2) == "DU";
        return n;
    };
    const auto storedOnce = [&] {
        int n = 0;
        for (int i = 1; i <= users; ++i) n += !folder.read("templates/" + idOf(i) + "T_UX8400.efm").isEmpty();
        return n;
    };
    QAction *item = form->findChild<QAction *>("UploadTemplates1");
    ASSERT_NE(item, nullptr);
    int askedAtPulse = -1;
    QList<Step> steps;
    steps << Step{[] { return true; }, [item] { item->trigger(); }};
    steps << Step{[] { return modal<TFpCtrlTemplatesForm>() != nullptr; }, [] { clickOn(modal<TFpCtrlTemplatesForm>()->Button2); }};
    // The listing has begun: the operator closes the window and gives the pulse open.
    steps << Step{[&] { return asked() > 0 && modal<TFpCtrlTemplatesForm>() && modal<TFpCtrlTemplatesForm>()->isEnabled(); },
                  [] { clickOn(modal<TFpCtrlTemplatesForm>()->Button5); }};
    steps << Step{[] { return !QApplication::activeModalWidget(); }, [&] { form->activateWindow(); }};
    steps << Step{[&] { return QGuiApplication::focusWindow() == form->windowHandle(); }, [] {}};
    steps << pulseOpen(Input::Keyboard);
    run(steps);
    ASSERT_TRUE(PumpUntil([&] {
        if (askedAtPulse < 0 && commandFrames().contains("PR")) askedAtPulse = asked();
        return scriptDone() && askedAtPulse >= 0 && asked() > users && !form->Comm().LineJobs().Running();
    }, 60000)) << where() << "asked " << asked() << "\n" << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    PumpFor(200);
    EXPECT_EQ(commandFrames(), QList<QByteArray>{"PR"}) << Shown.join('|').toStdString();
    EXPECT_LT(askedAtPulse, users / 2) << "the pulse open waited for the listing";
    // Every user was asked for once, the end of the listing once more, and each stored once.
    EXPECT_EQ(asked(), users + 1);
    EXPECT_EQ(storedOnce(), users);
    const QStringList list = QString::fromLatin1(folder.read("templates/OV8KS.Dat")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 1; i <= users; ++i) {
        const QString id6 = QString::number(i).rightJustified(6, QLatin1Char('0'));
        EXPECT_EQ(list.filter(id6).size(), 1) << id6.toStdString() << "\n" << list.join('\n').toStdString();
    }
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
}

// The access level editors' and the floor zone editor's sends, made through the main window's
// menus while a long card upload holds the line: each waits for its turn as a job on the line,
// its window's controls off, while a browser's page is answered, and reaches its controller
// once, after the upload. Closing the window instead withdraws the waiting send, with a line
// in the log, and nothing of it reaches the controller.
TEST_F(DoorCommandInput, AnEditorsSendDuringAnUploadWaitsItsTurnAndReachesTheControllerOnce)
{
    // The card upload's and the editors' commands the controllers were sent, repeats folded,
    // and the floor-zone downloads (each leads with zone 01).
    const auto sent = [this] {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.AllFrames) {
            const QByteArray c = f.mid(1, 2);
            if (c != "RC" && c != "ST" && c != "AT" && c != "FZ") continue;
            if (out.isEmpty() || out.last() != c) out << c;
        }
        return out;
    };
    const auto zoneDownloads = [this] {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 4) == "FZ01") ++n;
        return n;
    };
    struct Case {
        const char *name;
        const char *item;
        bool withdraw;
        // The operator's change and the click that sends, in the editor's window.
        std::function<void(QWidget *)> edit;
        // The editor's send waits for the line.
        std::function<bool(QWidget *)> waiting;
        QList<QByteArray> sentAfter;
        int zoneDownloads;
    };
    const auto levelAdd = [](const char *level, const char *reader, const char *zone) {
        return [=](QWidget *w) {
            auto *f = static_cast<TLevelForm *>(w);
            f->MoveTo(QLatin1String(level));
            f->AddButton->click();
            f->ReaderCombo->setCurrentText(QLatin1String(reader));
            f->ZoneCombo->setCurrentText(QLatin1String(zone));
            f->SaveButton->click();
            f->CloseButton->click();
        };
    };
    const auto levelWaits = [](QWidget *w) { return static_cast<TLevelForm *>(w)->SendsWaiting(); };
    const auto zoneNarrowed = [](QWidget *w) {
        auto *z = static_cast<TFlrZoneForm *>(w);
        z->MoveTo(QStringLiteral("Lobby"));
        z->RangeEdits[1]->setText(QStringLiteral("03"));
        z->UpdateButton->click();
    };
    const auto zoneWaits = [](QWidget *w) { return static_cast<TFlrZoneForm *>(w)->UpdateWaiting(); };
    const Case cases[] = {
        {"door level", "DoorAccessibility1", false, levelAdd("L1", "DOOR1", "Office"), levelWaits, {"RC", "ST", "AT"}, 0},
        {"floor level", "FloorAccessibility1", false, levelAdd("FL1", "LIFT1", "Lobby"), levelWaits, {"RC", "FZ"}, 1},
        {"floor zone", "FloorZones1", false, zoneNarrowed, zoneWaits, {"RC", "FZ"}, 1},
        {"door level closed before its turn", "DoorAccessibility1", true, levelAdd("L1", "DOOR1", "Office"), levelWaits, {"RC"}, 0},
        {"floor zone closed before its turn", "FloorZones1", true, zoneNarrowed, zoneWaits, {"RC"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(Role::Single));
        // The program folder and its log stay from one case to the next.
        const qsizetype withdrawnBefore = folder.logLines().filter(QStringLiteral("withdrawn")).size();
        // The time model, a lift with its floor zone held by a floor level, and the levels to edit.
        QString slots = QStringLiteral("Auto_LR_TZ='No Acc', Auto_Pin_TZ='No Acc'");
        for (int i = 0; i < 10; ++i) slots += QStringLiteral(", Acc_TZ%1='No Acc', Pin_EntryTZ%1='No Acc'").arg(i);
        for (int i = 0; i < 24; ++i) slots += QStringLiteral(", Timer%1='No Entry'").arg(i);
        for (const char *sql : {"delete from timers where tag_name='Day'", "delete from tzones where tag_name='Office'",
                                "delete from rdrmain where tag_name='LIFT1'", "delete from flrzone where tag_name='Lobby'",
                                "delete from accmain where tag_name='L1'", "delete from acclvl where acc_tag='L1'",
                                "delete from faccmain where tag_name in ('FL1', 'FL2')", "delete from facclvl where facc_tag in ('FL1', 'FL2')",
                                "create table if not exists faccrdr (Tag_name varchar(12) not null)", "delete from faccrdr"})
            form->RunSQL(QLatin1String(sql), {}, false);
        for (const char *sql : {"insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Day', '08:00', '18:00', '00:00', '00:00')",
                                "insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
                                "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Office', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day')",
                                "insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) values ('LIFT1', '2', 'OV5500L', 1, '', 'Hall')",
                                "insert into faccrdr (Tag_name) values ('LIFT1')",
                                "insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) "
                                "values ('Lobby', '01', '05', '00', '00', '00', '00', '00', '00', '03')",
                                "insert into accmain (tag_name) values ('L1')", "insert into faccmain (tag_name) values ('FL1')",
                                "insert into faccmain (tag_name) values ('FL2')",
                                "insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values ('FL2', 'LIFT1', 'Lobby', '03')"})
            ASSERT_TRUE(form->RunSQL(QLatin1String(sql), {}, false)) << sql;
        ASSERT_TRUE(form->RunSQL(QStringLiteral("update rdrmain set ") + slots + QStringLiteral(" where tag_name in ('DOOR1', 'LIFT1')"), {}, false));
        if (!bus.Controller(2)) bus.AddController(2, QStringLiteral("OV5500L"));
        form->Comm().BuildScanList();
        slowCards();
        bus.AllFrames.clear();
        TUserCommands &cmds = form->Commands();
        const auto uploading = [&] { return CardUploadOnWire(cmds); };
        bool uploaded = false, sendWaited = false, controlsOff = false, pageAnswered = false;
        QPointer<QWidget> editor;
        QList<Step> steps;
        // The operator has the editor open when a long card upload (a job given by a peer
        // meanwhile) takes the line, and makes the change then.
        steps << Step{[] { return true; }, [&] { FindControlAction(form.get(), QLatin1String(c.item))->trigger(); }};
        steps << Step{[] { return QApplication::activeModalWidget() != nullptr; }, [&] {
                          editor = QApplication::activeModalWidget();
                          QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
                      }};
        steps << Step{uploading, [&] { c.edit(editor); }};
        steps << Step{[&] { return editor && c.waiting(editor); }, [&] {
                          sendWaited = uploading() && form->Comm().LineJobs().Waiting() == 1 && sent() == QList<QByteArray>{"RC"};
                          controlsOff = !editor->isEnabled();
                          pageAnswered = webPage() && uploading();
                          if (c.withdraw) editor->windowHandle()->close();
                          bus.SplitDelayMs = 1;
                      }};
        run(steps);
        // The floor zone editor stays open after its update: the operator closes it then.
        QTimer closer;
        closer.setInterval(100);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (scriptDone() && editor && editor->isEnabled() && !c.waiting(editor) && form->Comm().LineJobs().Waiting() == 0 && !cmds.LineTaken())
                if (auto *z = qobject_cast<TFlrZoneForm *>(QApplication::activeModalWidget())) z->CloseButton->click();
        });
        closer.start();
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && uploaded && form->Comm().LineJobs().Waiting() == 0 && !cmds.LineTaken() &&
                                           !QApplication::activeModalWidget(); }, 60000))
            << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
        closer.stop();
        PumpFor(300);
        EXPECT_TRUE(sendWaited) << "the send was given while the upload held the line: " << sent().join(',').toStdString();
        EXPECT_TRUE(controlsOff);
        EXPECT_TRUE(pageAnswered);
        EXPECT_EQ(sent(), c.sentAfter) << Shown.join('|').toStdString();
        EXPECT_EQ(zoneDownloads(), c.zoneDownloads);
        EXPECT_EQ(folder.logLines().filter(QStringLiteral("withdrawn")).size() - withdrawnBefore, c.withdraw ? 1 : 0);
        EXPECT_TRUE(Shown.filter(QStringLiteral("Fail")).isEmpty()) << Shown.join('|').toStdString();
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
        if (c.item == std::string("FloorZones1")) {
            // The update waits whole: withdrawn, the zone keeps its floors.
            const bool narrowed = form->RunSQL(QStringLiteral("select * from flrzone where tag_name='Lobby' and To1='03'"), {}, true);
            EXPECT_EQ(narrowed, !c.withdraw);
        }
        TearDown();
        Shown.clear();
        bus.AllFrames.clear();
        bus.SplitChunk = 0;
    }
}

// The server's text console, opened from the server panel's transaction counter, is typed a
// pulse open ("pdo") while a long card upload holds the line: the pulse open waits for its
// turn as a job on the line, the console's controls off, while a browser's page is answered,
// and reaches the controller once after the upload, its answer shown in the console then.
// Closing the console instead withdraws it, with a line in the log.
TEST_F(DoorCommandInput, AConsolePulseOpenDuringAnUploadWaitsItsTurnAndReachesTheControllerOnce)
{
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "closed before its turn" : "left open");
        ASSERT_NO_FATAL_FAILURE(start(Role::Server));
        if (IsSkipped()) return;
        const qsizetype withdrawnBefore = folder.logLines().filter(QStringLiteral("withdrawn")).size();
        auto *counter = form->findChild<QLabel *>(QStringLiteral("ServerTran_Panel"));
        ASSERT_NE(counter, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return counter->isVisible(); }, 10000));
        DebugLevel = 7093;
        slowCards();
        TUserCommands &cmds = form->Commands();
        const auto uploading = [&] { return CardUploadOnWire(cmds); };
        const auto console = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *c = qobject_cast<TRAZizoForm *>(w); c && c->isVisible()) return c;
            return static_cast<TRAZizoForm *>(nullptr);
        };
        bool uploaded = false, pulseWaited = false, controlsOff = false, pageAnswered = false;
        QList<Step> steps;
        steps << Step{[] { return true; }, [counter] {
                          QTest::mouseDClick(counter->window()->windowHandle(), Qt::LeftButton, {},
                                             counter->mapTo(counter->window(), counter->rect().center()));
                      }};
        steps << Step{[console] { return console() != nullptr; }, [&] { QTimer::singleShot(0, form.get(), [&] { upload(uploaded); }); }};
        steps << Step{uploading, [console] {
                          QPlainTextEdit *memo = console()->Memo1;
                          QTest::keyClicks(memo, QStringLiteral("pdo DOOR1"));
                          QTest::keyClick(memo, Qt::Key_Return);
                      }};
        steps << Step{[console] { return console() && console()->Waiting(); }, [&] {
                          pulseWaited = uploading() && form->Comm().LineJobs().Waiting() == 1 && commandFrames() == QList<QByteArray>{"RC"};
                          controlsOff = !console()->isEnabled();
                          pageAnswered = webPage() && uploading();
                          if (closeFirst) console()->windowHandle()->close();
                          bus.SplitDelayMs = 1;
                      }};
        run(steps);
        const auto answered = [&] {
            return closeFirst ? console() == nullptr : console() && console()->Memo1->toPlainText().contains(QLatin1String("> Success !"));
        };
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && uploaded && answered() && form->Comm().LineJobs().Waiting() == 0 && !cmds.LineTaken(); },
                              60000))
            << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
        PumpFor(300);
        EXPECT_TRUE(pulseWaited) << "the pulse open was given while the upload held the line";
        EXPECT_TRUE(controlsOff);
        EXPECT_TRUE(pageAnswered);
        if (closeFirst) {
            EXPECT_EQ(commandFrames(), QList<QByteArray>{"RC"});
            EXPECT_EQ(folder.logLines().filter(QStringLiteral("withdrawn")).size() - withdrawnBefore, 1);
        } else {
            EXPECT_EQ(commandFrames(), (QList<QByteArray>{"RC", "PR"}));
            // The answer follows the command it answers; the console takes commands again.
            const QStringList lines = console()->Memo1->toPlainText().split(QLatin1Char('\n'));
            EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"> You said: pdo DOOR1", "> Success !"}));
            EXPECT_TRUE(console()->isEnabled());
            console()->close();
        }
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
        TearDown();
        Shown.clear();
        bus.AllFrames.clear();
        bus.SplitChunk = 0;
    }
}

// The floor plan's "Verify MIFARE Cards" on a door's icon opens the duplicate-card verify; a
// long card upload takes the line while it is open, and its Retrieve clicked then waits for
// its turn as a job on the line, the window's controls off, while a browser's page is
// answered: the controller is asked for its list once, after the upload, and the window shows
// it. Closing the window instead withdraws the retrieve, with a line in the log.
TEST_F(DoorCommandInput, AMIFAREVerifyDuringAnUploadWaitsItsTurnAndAsksTheControllerOnce)
{
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "closed before its turn" : "left open");
        // The main screen shows the floor plan; the duplicate-card register is kept.
        extraIni = "[Options]\r\nMainScreenMode=1\r\n[Cards]\r\nMIFAREDupCardDB=1\r\n";
        ASSERT_NO_FATAL_FAILURE(start(Role::Single));
        const qsizetype withdrawnBefore = folder.logLines().filter(QStringLiteral("withdrawn")).size();
        TMapForm *map = form->Part<TMapForm>();
        ASSERT_NE(map, nullptr);
        form->RunSQL(QStringLiteral("delete from flrdet"), {}, false);
        form->RunSQL(QStringLiteral("delete from flrplan"), {}, false);
        // The register lives in the server's database; this station keeps one of its own.
        form->RunSQL(QStringLiteral("create table if not exists MDupCard (card_number text, RefNo text, FullID text, Reserved text, ANo text)"), {},
                     false);
        form->RunSQL(QStringLiteral("delete from MDupCard"), {}, false);
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into flrplan (tag_name, Filename) values ('A', 'a.bmp')"), {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State, Fp_x, Fp_y) "
                                                "values ('A', 'DOOR1', 'Reader', 'NORMAL', 40, 50)"),
                                 {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into MDupCard (card_number, RefNo, FullID, Reserved, ANo) "
                                                "values ('000011', '*', 'ID000001', 'RRRR', 'AA')"),
                                 {}, false));
        controller->DupCards = {"ID000001000011RRRRAA"};
        map->Model().LoadPlans();
        map->UpdateFloorPlan();
        ASSERT_TRUE(PumpUntil([&] { return map->UnitImage[0]->isVisible(); }, 10000));
        slowCards();
        TUserCommands &cmds = form->Commands();
        const auto uploading = [&] { return CardUploadOnWire(cmds); };
        bool uploaded = false, retrieveWaited = false, controlsOff = false, pageAnswered = false;
        const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
        QList<Step> steps;
        steps << Step{[] { return true; }, [map] {
                          QLabel *icon = map->UnitImage[0];
                          QTest::mouseClick(icon->window()->windowHandle(), Qt::RightButton, {}, icon->mapTo(icon->window(), icon->rect().center()));
                      }};
        steps << Step{[popup] { return popup() && popup()->findChild<QAction *>(QStringLiteral("VerifyMIFARECards1")); }, [popup] {
                          QMenu *m = popup();
                          clickOn(m, m->actionGeometry(m->findChild<QAction *>(QStringLiteral("VerifyMIFARECards1"))).center());
                      }};
        // A peer's upload takes the line while the window is open.
        steps << Step{[] { return modal<TDCVerifyForm>() != nullptr; }, [&] { QTimer::singleShot(0, form.get(), [&] { upload(uploaded); }); }};
        steps << Step{uploading, [] { clickOn(modal<TDCVerifyForm>()->Button2); }};
        steps << Step{[] { return modal<TDCVerifyForm>() && modal<TDCVerifyForm>()->Waiting(); }, [&] {
                          retrieveWaited = uploading() && form->Comm().LineJobs().Waiting() == 1 && framesOf("GD") == 0;
                          controlsOff = !modal<TDCVerifyForm>()->isEnabled();
                          pageAnswered = webPage() && uploading();
                          if (closeFirst) modal<TDCVerifyForm>()->windowHandle()->close();
                          bus.SplitDelayMs = 1;
                      }};
        run(steps);
        const auto over = [&] {
            return scriptDone() && uploaded && form->Comm().LineJobs().Waiting() == 0 && !cmds.LineTaken() &&
                   (closeFirst || framesOf("GD") > 0);
        };
        // Once its turn came the operator closes the window.
        QString remark;
        QTimer closer;
        closer.setInterval(100);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!over()) return;
            if (auto *d = modal<TDCVerifyForm>(); d && d->isEnabled()) {
                if (d->Grid->rowCount() > 0 && d->Grid->item(0, 5)) remark = d->Grid->item(0, 5)->text();
                d->reject();
            }
        });
        closer.start();
        ASSERT_TRUE(PumpUntil([&] { return over() && !QApplication::activeModalWidget(); }, 60000))
            << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
        closer.stop();
        PumpFor(300);
        EXPECT_TRUE(uploaded);
        EXPECT_TRUE(retrieveWaited) << "the retrieve was clicked while the upload held the line";
        EXPECT_TRUE(controlsOff);
        EXPECT_TRUE(pageAnswered);
        EXPECT_EQ(framesOf("RC") > 0, true);
        if (closeFirst) {
            EXPECT_EQ(framesOf("GD"), 0);
            EXPECT_EQ(folder.logLines().filter(QStringLiteral("withdrawn")).size() - withdrawnBefore, 1);
        } else {
            EXPECT_EQ(framesOf("GD"), 1);
            // The controller's list matched the register.
            EXPECT_EQ(remark, QStringLiteral("OK"));
            // The list was asked after the upload's frames.
            qsizetype lastUpload = -1, list = -1;
            for (qsizetype i = 0; i < bus.AllFrames.size(); ++i) {
                if (bus.AllFrames[i].mid(1, 2) == "RC") lastUpload = i;
                if (bus.AllFrames[i].mid(1, 2) == "GD") list = i;
            }
            EXPECT_GT(list, lastUpload);
        }
        EXPECT_TRUE(Shown.filter(QStringLiteral("Failed")).isEmpty()) << Shown.join('|').toStdString();
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
        TearDown();
        Shown.clear();
        bus.AllFrames.clear();
        bus.SplitChunk = 0;
        controller = nullptr;
    }
}

// The same editors on a client station of the server's database: while the client's long card
// upload waits for its server, a door level's sends and a floor zone's update wait as jobs on
// the client's line with their window's controls off, and reach the server's command layer
// once, after the upload's answer came. (A client station serves no browser.)
TEST_F(DoorCommandInput, AClientsEditorSendDuringAnUploadWaitsItsTurnAndReachesTheServerOnce)
{
    struct Case {
        const char *name;
        const char *item;
        std::function<void(QWidget *)> edit;
        std::function<bool(QWidget *)> waiting;
        QStringList commands;
    };
    const Case cases[] = {
        {"door level", "DoorAccessibility1",
         [](QWidget *w) {
             auto *f = static_cast<TLevelForm *>(w);
             f->MoveTo(QStringLiteral("L1"));
             f->ReaderCombo->setCurrentText(QStringLiteral("DOOR1"));
             f->ZoneCombo->setCurrentText(QStringLiteral("Office"));
             f->AddButton->click();
             f->CloseButton->click();
         },
         [](QWidget *w) { return static_cast<TLevelForm *>(w)->SendsWaiting(); }, {"19 DOOR1", "7 DOOR1", "8 DOOR1"}},
        {"floor zone", "FloorZones1",
         [](QWidget *w) {
             auto *z = static_cast<TFlrZoneForm *>(w);
             z->MoveTo(QStringLiteral("Lobby"));
             z->RangeEdits[1]->setText(QStringLiteral("03"));
             z->UpdateButton->click();
         },
         [](QWidget *w) { return static_cast<TFlrZoneForm *>(w)->UpdateWaiting(); }, {"19 DOOR1", "26 LIFT1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(Role::Client));
        if (IsSkipped()) return;
        QString slots = QStringLiteral("Auto_LR_TZ='No Acc', Auto_Pin_TZ='No Acc'");
        for (int i = 0; i < 10; ++i) slots += QStringLiteral(", Acc_TZ%1='No Acc', Pin_EntryTZ%1='No Acc'").arg(i);
        for (int i = 0; i < 24; ++i) slots += QStringLiteral(", Timer%1='No Entry'").arg(i);
        for (const char *sql : {"delete from timers where tag_name='Day'", "delete from tzones where tag_name='Office'",
                                "delete from rdrmain where tag_name='LIFT1'", "delete from flrzone where tag_name='Lobby'",
                                "delete from accmain where tag_name='L1'", "delete from acclvl where acc_tag='L1'",
                                "delete from faccmain where tag_name='FL2'", "delete from facclvl where facc_tag='FL2'"})
            form->RunSQL(QLatin1String(sql), {}, false);
        for (const char *sql : {"insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Day', '0800', '1800', '0000', '0000')",
                                "insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
                                "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Office', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day')",
                                "insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) values ('LIFT1', '2', 'OV5500L', 'Y', '', 'Hall')",
                                "insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo, Spare) "
                                "values ('Lobby', '01', '05', '00', '00', '00', '00', '00', '00', '03', '')",
                                "insert into accmain (tag_name) values ('L1')", "insert into faccmain (tag_name) values ('FL2')",
                                "insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values ('FL2', 'LIFT1', 'Lobby', '03')"})
            ASSERT_TRUE(form->RunSQL(QLatin1String(sql), {}, false)) << sql;
        ASSERT_TRUE(form->RunSQL(QStringLiteral("update rdrmain set ") + slots + QStringLiteral(" where tag_name in ('DOOR1', 'LIFT1')"), {}, false));
        // The server's line is taken until the editor's send was given: the upload waits there.
        TLineJobs serverLine;
        bool serverLineTaken = true;
        serverLine.LineFree = [&serverLineTaken] { return !serverLineTaken; };
        link->Line = &serverLine;
        const auto releaseServerLine = [&] {
            serverLineTaken = false;
            serverLine.Kick();
        };
        serverCommands.clear();
        TUserCommands &cmds = form->Commands();
        bool uploaded = false, sendWaited = false, controlsOff = false;
        QPointer<QWidget> editor;
        QList<Step> steps;
        steps << Step{[] { return true; }, [&] { FindControlAction(form.get(), QLatin1String(c.item))->trigger(); }};
        steps << Step{[] { return QApplication::activeModalWidget() != nullptr; }, [&] {
                          editor = QApplication::activeModalWidget();
                          QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
                      }};
        steps << Step{[&] { return serverLine.Waiting() == 1; }, [&] { c.edit(editor); }};
        steps << Step{[&] { return editor && c.waiting(editor); }, [&] {
                          sendWaited = cmds.LineTaken() && form->Comm().LineJobs().Waiting() == 1 && serverCommands.isEmpty();
                          controlsOff = !editor->isEnabled();
                          QTimer::singleShot(0, form.get(), releaseServerLine);
                      }};
        run(steps);
        QTimer closer;
        closer.setInterval(100);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (scriptDone() && editor && editor->isEnabled() && !c.waiting(editor) && form->Comm().LineJobs().Waiting() == 0 && !cmds.LineTaken())
                if (auto *z = qobject_cast<TFlrZoneForm *>(QApplication::activeModalWidget())) z->CloseButton->click();
        });
        closer.start();
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && uploaded && serverCommands.size() >= c.commands.size() &&
                                           form->Comm().LineJobs().Waiting() == 0 && !cmds.LineTaken() && !QApplication::activeModalWidget(); },
                              60000))
            << where() << serverCommands.join('|').toStdString() << "\n" << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
        closer.stop();
        PumpFor(300);
        EXPECT_TRUE(sendWaited) << "the send was given while the upload waited for the server";
        EXPECT_TRUE(controlsOff);
        EXPECT_EQ(serverCommands, c.commands);
        EXPECT_TRUE(Shown.filter(QStringLiteral("Fail")).isEmpty()) << Shown.join('|').toStdString();
        TearDown();
        Shown.clear();
        serverCommands.clear();
    }
}

// The server holds a client station's command as a job on its line longer than the client's
// reply wait (ClientDelaySec 5) while another job runs there: the server tells the waiting
// client with keep-alive bytes that its command is still waiting, the client waits on, and
// its pulse open, given by keyboard and by mouse through the real main window, is reported
// done, not of unknown outcome.
TEST_F(DoorCommandInput, AClientsCommandQueuedOnTheServerLongerThanItsReplyWaitIsAnswered)
{
    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        ASSERT_NO_FATAL_FAILURE(start(Role::Client));
        if (IsSkipped()) return;
        // The server's line is taken for seven seconds from when the client's command comes.
        TLineJobs serverLine;
        bool serverLineFree = false;
        serverLine.LineFree = [&serverLineFree] { return serverLineFree; };
        link->Line = &serverLine;
        int queued = 0;
        QTimer arrival;
        arrival.setInterval(10);
        QObject::connect(&arrival, &QTimer::timeout, [&] {
            if (queued > 0 || serverLine.Waiting() == 0) return;
            ++queued;
            QTimer::singleShot(7000, &arrival, [&] {
                serverLineFree = true;
                serverLine.Kick();
            });
        });
        arrival.start();
        run(pulseOpen(input));
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && serverCommands.size() >= 1 && !QApplication::activeModalWidget(); }, 40000))
            << where() << folder.logLines().mid(folder.logLines().size() - 30).join('\n').toStdString();
        PumpFor(300);
        EXPECT_EQ(queued, 1);
        EXPECT_EQ(serverCommands, QStringList{"13 DOOR1"});
        EXPECT_GE(link->KeepAlivesSent(), 5);
        EXPECT_EQ(Shown.filter(QStringLiteral("Success")).size(), 1) << Shown.join('|').toStdString();
        EXPECT_TRUE(Shown.filter(QStringLiteral("unknown"), Qt::CaseInsensitive).isEmpty()) << Shown.join('|').toStdString();
        EXPECT_FALSE(form->Commands().LastOutcomeUnknown);
        TearDown();
        Shown.clear();
        serverCommands.clear();
    }
}

// A client station's pulse open, by keyboard and by mouse through its real main window, given
// while a long card upload holds its server's line: the server keeps the command as a job on
// its line's queue behind the upload and carries it out once, after the upload; meanwhile the
// server answers a station's live lines, the operator is told of success, never LINE BUSY, and
// the client polls its server again afterwards. (The client holds its own polling while its
// command is out, as on an idle line.)
TEST_F(DoorCommandInput, DuringALongUploadOnItsServerAClientsPulseOpenWaitsItsTurnThere)
{
    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        ASSERT_NO_FATAL_FAILURE(start(Role::Client));
        if (IsSkipped()) return;
        // The server's line: its first job, the upload, holds it until the test ends the upload.
        TLineJobs serverLine;
        std::function<void(bool)> uploadEnds;
        serverLine.Submit(QStringLiteral("upload"), [&] {
            uploadEnds = TLineJobs::KeepLine();
            return true;
        });
        ASSERT_TRUE(uploadEnds);
        link->Line = &serverLine;
        const QByteArray key = StationLinkKey(form->Db());
        bool commandWaited = false, uploadRunning = false, ended = false;
        QByteArray live;
        QList<Step> steps = pulseOpen(input);
        steps << Step{[&] { return serverLine.Waiting() == 1; }, [&] {
                          commandWaited = serverCommands.isEmpty();
                          uploadRunning = serverLine.Running();
                          live = livePoll(link->Port(), "DOOR1", key);
                          // The upload goes on for a while before it ends.
                          QTimer::singleShot(4000, form.get(), [&] {
                              ended = true;
                              uploadEnds(true);
                          });
                      }};
        run(steps);
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && ended && serverCommands.size() >= 1 && !QApplication::activeModalWidget(); }, 40000))
            << where() << folder.logLines().mid(folder.logLines().size() - 30).join('\n').toStdString();
        PumpFor(300);
        EXPECT_TRUE(commandWaited) << "the command reached the server's command layer before the upload ended";
        EXPECT_TRUE(uploadRunning);
        EXPECT_EQ(serverCommands, QStringList{"13 DOOR1"});
        EXPECT_EQ(serverLine.Waiting(), 0);
        EXPECT_TRUE(live.startsWith('\x06')) << live.toStdString();
        EXPECT_EQ(Shown.filter(QStringLiteral("Success")).size(), 1) << Shown.join('|').toStdString();
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
        EXPECT_TRUE(Shown.filter(QStringLiteral("unknown"), Qt::CaseInsensitive).isEmpty()) << Shown.join('|').toStdString();
        // The client polls its server again after the command.
        const int before = link->RequestsServed();
        EXPECT_TRUE(PumpUntil([&] { return link->RequestsServed() > before + 1; }, 20000));
        link->Line = nullptr;
        TearDown();
        Shown.clear();
        serverCommands.clear();
    }
}

// The server takes a client station's pulse open and goes away before it answers (its
// process ended with the command in hand): the client, by keyboard and by mouse through the
// real main window, reports the command as of unknown outcome and tells the operator to check
// the door, never that it failed; the box that says so is shown with the client's own polling
// already on again.
TEST_F(DoorCommandInput, AClientsCommandWhoseServerWentAwayBeforeAnsweringIsOfUnknownOutcome)
{
    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        ASSERT_NO_FATAL_FAILURE(start(Role::Client));
        if (IsSkipped()) return;
        QList<bool> scanningAtBox;
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            Shown << r.text;
            scanningAtBox << ScanningOn;
            return 0;
        });
        // The server takes the command onto its line's queue and ends before its turn.
        TLineJobs serverLine;
        serverLine.LineFree = [] { return false; };
        link->Line = &serverLine;
        int taken = 0;
        QTimer arrival;
        arrival.setInterval(10);
        QObject::connect(&arrival, &QTimer::timeout, [&] {
            if (taken > 0 || !link || serverLine.Waiting() == 0) return;
            ++taken;
            QTimer::singleShot(0, [this] { link.reset(); });
        });
        arrival.start();
        run(pulseOpen(input));
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && !Shown.filter(QStringLiteral("Please check")).isEmpty(); }, 40000))
            << where() << Shown.join('|').toStdString() << folder.logLines().mid(folder.logLines().size() - 30).join('\n').toStdString();
        PumpFor(300);
        EXPECT_EQ(taken, 1);
        const QStringList check = Shown.filter(QStringLiteral("Please check"));
        ASSERT_EQ(check.size(), 1) << Shown.join('|').toStdString();
        EXPECT_EQ(check.first(), QStringLiteral("No answer from the server; the command may have been carried out. Please check: DOOR1"));
        EXPECT_TRUE(scanningAtBox.value(int(Shown.indexOf(check.first())), false)) << "the box held polling off";
        EXPECT_TRUE(Shown.filter(QStringLiteral("Fail to Send")).isEmpty()) << Shown.join('|').toStdString();
        EXPECT_TRUE(Shown.filter(QStringLiteral("Success")).isEmpty()) << Shown.join('|').toStdString();
        EXPECT_TRUE(logHas(folder, QStringLiteral("DOOR1 : outcome unknown, no answer from the server")));
        EXPECT_FALSE(logHas(folder, QStringLiteral("DOOR1 : FAILED")));
        EXPECT_TRUE(ScanningOn);
        TearDown();
        Shown.clear();
        serverCommands.clear();
    }
}

// A client station's pulse open waits on its server's line behind a long upload, and the
// server's line goes down before its turn (the upload is cut short with it): the server
// answers the waiting command failed and never carries it out, and the client, by keyboard
// and by mouse through its real main window, tells the operator the command failed, not
// success and not an unknown outcome; the client polls its server again afterwards.
TEST_F(DoorCommandInput, AClientsCommandWhoseServersLineWentDownBeforeItsTurnIsShownFailed)
{
    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        ASSERT_NO_FATAL_FAILURE(start(Role::Client));
        if (IsSkipped()) return;
        TLineJobs serverLine;
        TLineJobs::TKeptLine upload;
        serverLine.Submit(QStringLiteral("upload"), [&] {
            upload = TLineJobs::KeepLine();
            return true;
        });
        ASSERT_TRUE(upload.Held());
        link->Line = &serverLine;
        bool waited = false;
        QList<Step> steps = pulseOpen(input);
        steps << Step{[&] { return serverLine.Waiting() == 1; }, [&] {
                          waited = serverCommands.isEmpty();
                          serverLine.LineDown();
                      }};
        run(steps);
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && !Shown.isEmpty() && !QApplication::activeModalWidget(); }, 40000))
            << where() << Shown.join('|').toStdString() << folder.logLines().mid(folder.logLines().size() - 30).join('\n').toStdString();
        PumpFor(300);
        EXPECT_TRUE(waited);
        EXPECT_FALSE(upload.Held());
        EXPECT_TRUE(serverCommands.isEmpty()) << serverCommands.join('|').toStdString();
        EXPECT_EQ(serverLine.Waiting(), 0);
        EXPECT_EQ(Shown, QStringList{QStringLiteral("Fail to Send: DOOR1")}) << Shown.join('|').toStdString();
        EXPECT_TRUE(logHas(folder, QStringLiteral("DOOR1 : FAILED"))) << folder.logLines().mid(folder.logLines().size() - 30).join('\n').toStdString();
        // The client polls its server again after the command.
        const int before = link->RequestsServed();
        EXPECT_TRUE(PumpUntil([&] { return link->RequestsServed() > before + 1; }, 20000));
        EXPECT_TRUE(ScanningOn);
        link->Line = nullptr;
        TearDown();
        Shown.clear();
        serverCommands.clear();
    }
}

// A condition's action fires (its rule's entry comes due on the action timer) while an
// operator's long card upload holds the line: the action waits its turn as a job on the line
// and then reaches the controller; nothing says LINE BUSY. The other way round, an action that
// fires while the line is free runs at once.
TEST_F(DoorCommandInput, AConditionActionDuringAnOperatorsUploadWaitsItsTurnAndReachesTheController)
{
    ASSERT_NO_FATAL_FAILURE(start(Role::Single));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("delete from cond_act where cd_code='C01'"), {}, false));
    // Rule C01 pulses DOOR1 open.
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cond_act (cd_code, cd_device, cd_tcode, cd_trans) values ('C01', 'DOOR1', '0', '')"), {},
                             false));
    ActionQueue.clear();
    ActionQueue << QStringLiteral("  0C01");
    ASSERT_TRUE(PumpUntil([&] { return ActionQueue.isEmpty() && commandFrames().size() >= 1; }, 20000))
        << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(commandFrames(), (QList<QByteArray>{"PR"}));
    bus.AllFrames.clear();

    slowCards();
    TUserCommands &cmds = form->Commands();
    const auto uploading = [&] { return CardUploadOnWire(cmds); };
    bool uploaded = false, actionWaited = false;
    QList<Step> steps;
    steps << Step{uploading, [] { ActionQueue << QStringLiteral("  0C01"); }};
    steps << Step{[] { return ActionQueue.isEmpty(); }, [&] {
                      actionWaited = form->Comm().LineJobs().Waiting() == 1 && uploading();
                      bus.SplitDelayMs = 1;
                  }};
    run(steps);
    QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
    ASSERT_TRUE(PumpUntil([&] { return scriptDone() && commandFrames().size() >= 2 && form->Comm().LineJobs().Waiting() == 0; }, 60000))
        << folder.logLines().join('\n').toStdString();
    PumpFor(200);
    EXPECT_TRUE(uploaded);
    EXPECT_TRUE(actionWaited) << "the action came due while the upload held the line";
    EXPECT_EQ(commandFrames(), (QList<QByteArray>{"RC", "PR"}));
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
    EXPECT_TRUE(folder.logLines().filter(QStringLiteral("Line Busy")).isEmpty());
    ActionQueue.clear();
}

// Several condition actions come due at once on a polling station of either database kind:
// the action timer takes them one a turn and goes back to the event loop between them, so a
// timer of another kind and a browser's requests are served between two entries, never from
// inside the action timer's step. Each entry's pulse open reaches the controller once.
TEST_F(DoorCommandInput, DueConditionActionsTakeTurnsWithOtherTimersAndTheWeb)
{
    for (const Role role : {Role::Single, Role::Server}) {
        SCOPED_TRACE(role == Role::Single ? "single station" : "networked server");
        ASSERT_NO_FATAL_FAILURE(start(role));
        if (IsSkipped()) return;
        ASSERT_TRUE(form->RunSQL(QStringLiteral("delete from cond_act where cd_code='C01'"), {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cond_act (cd_code, cd_device, cd_tcode, cd_trans) values ('C01', 'DOOR1', '0', '')"),
                                 {}, false));
        const bool &actionsBusy = form->Comm().TimerWork().ActionsBusy;
        // What ran while the queue held how many entries, and whether the action timer's step
        // was under way then.
        struct Mark {
            char what;
            qsizetype left;
            bool inActionStep;
        };
        QList<Mark> marks;
        QTimer other;
        other.setInterval(0);
        QObject::connect(&other, &QTimer::timeout, &other, [&] { marks << Mark{'T', ActionQueue.size(), actionsBusy}; });
        // A browser asks for the first page again as soon as its last answer came.
        const quint16 port = form->Part<TWebServer>()->ListeningPort();
        QTcpSocket browser;
        QByteArray answer;
        const auto ask = [&] {
            answer.clear();
            browser.abort();
            browser.connectToHost(QHostAddress::LocalHost, port);
            browser.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        };
        QObject::connect(&browser, &QTcpSocket::readyRead, &browser, [&] {
            answer += browser.readAll();
            // Whole once its body has the length its head gives.
            const qsizetype head = answer.indexOf("\r\n\r\n");
            const qsizetype length = answer.indexOf("Content-Length: ");
            if (!answer.startsWith("HTTP/1.1 200") || head < 0 || length < 0 || length > head) return;
            const qsizetype lineEnd = answer.indexOf("\r\n", length);
            if (answer.size() - head - 4 < answer.mid(length + 16, lineEnd - length - 16).toLongLong()) return;
            marks << Mark{'W', ActionQueue.size(), actionsBusy};
            QTimer::singleShot(0, &browser, ask);
        });
        const int entries = 5;
        bus.AllFrames.clear();
        ActionQueue.clear();
        for (int i = 0; i < entries; ++i) ActionQueue << QStringLiteral("  0C01");
        other.start();
        ask();
        ASSERT_TRUE(PumpUntil([&] { return ActionQueue.isEmpty() && commandFrames().size() >= entries; }, 30000))
            << folder.logLines().join('\n').toStdString();
        PumpFor(200);
        other.stop();
        browser.disconnect();
        EXPECT_EQ(commandFrames(), QList<QByteArray>(entries, "PR")) << "each entry's action reaches the controller once";
        for (qsizetype left = entries - 1; left >= 1; --left) {
            const bool between = std::any_of(marks.cbegin(), marks.cend(), [left](const Mark &m) { return m.what == 'T' && m.left == left && !m.inActionStep; });
            EXPECT_TRUE(between) << "no turn of the other timer with " << left << " entries left";
        }
        EXPECT_TRUE(std::any_of(marks.cbegin(), marks.cend(), [](const Mark &m) { return m.what == 'W' && m.left > 0 && m.left < entries && !m.inActionStep; }))
            << "no page answered between two entries";
        EXPECT_TRUE(ScanningOn);
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
        TearDown();
        Shown.clear();
        bus.AllFrames.clear();
    }
}

// The operator has the card holder control open when a long card upload (a job given by a
// peer meanwhile) takes the line; "Verify & Rectify" started then waits its turn, its
// controls off, and uploads the controller's cards once the first upload ended: both reach
// the controller and nothing says LINE BUSY. Closing the dialog instead withdraws the
// waiting operation, with a line in the log.
TEST_F(DoorCommandInput, ACardControlOperationDuringAnUploadWaitsItsTurn)
{
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "closed before its turn" : "left open");
        ASSERT_NO_FATAL_FAILURE(start(Role::Single));
        slowCards();
        TUserCommands &cmds = form->Commands();
        const auto uploading = [&] { return CardUploadOnWire(cmds); };
        bool uploaded = false, verifyWaited = false, controlsOff = false;
        QList<Step> steps;
        steps << Step{[] { return true; }, [] { OpenCardCommForm(QStringLiteral("DOOR1"), 1); }};
        steps << Step{[] { return modal<TCardCommForm>() != nullptr; }, [&] {
                          modal<TCardCommForm>()->PageControl->setCurrentWidget(modal<TCardCommForm>()->VerifyPage);
                          // A peer's upload takes the line while the dialog is open.
                          QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
                      }};
        steps << Step{uploading, [] { clickOn(modal<TCardCommForm>()->StartButton); }};
        steps << Step{[] { return modal<TCardCommForm>() && modal<TCardCommForm>()->Waiting() == 1; }, [&] {
                          verifyWaited = uploading() && form->Comm().LineJobs().Waiting() == 1;
                          controlsOff = !modal<TCardCommForm>()->PageControl->isEnabled();
                          if (closeFirst) keyTo(modal<TCardCommForm>(), Qt::Key_Escape);
                          bus.SplitDelayMs = 1;
                      }};
        run(steps);
        const int wanted = closeFirst ? 1 : 2;
        const auto over = [&] {
            return scriptDone() && commandFrames().size() >= wanted && form->Comm().LineJobs().Waiting() == 0 && !cmds.LineTaken();
        };
        // Once all went out the operator closes the windows left (the verify's view, the
        // dialog), from inside their own loops.
        QTimer closer;
        closer.setInterval(100);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!over()) return;
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
        });
        closer.start();
        ASSERT_TRUE(PumpUntil([&] { return over() && !QApplication::activeModalWidget(); }, 60000))
            << where() << folder.logLines().join('\n').toStdString();
        closer.stop();
        PumpFor(300);
        EXPECT_TRUE(uploaded);
        EXPECT_TRUE(verifyWaited) << "the verify was started while the upload held the line";
        EXPECT_TRUE(controlsOff);
        if (closeFirst) {
            EXPECT_EQ(commandFrames(), QList<QByteArray>{"RC"});
            EXPECT_FALSE(folder.logLines().filter(QStringLiteral("withdrawn")).isEmpty());
        } else {
            EXPECT_EQ(commandFrames(), (QList<QByteArray>{"RC", "RC"}));
        }
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
        TearDown();
        Shown.clear();
        bus.AllFrames.clear();
        bus.SplitChunk = 0;
    }
}

// A networked server whose line a long card upload holds: a client station's pulse open
// waits as a job on the line and reaches the controller after the upload; meanwhile a client
// station's live lines and a browser's page are answered.
TEST_F(DoorCommandInput, DuringALongUploadOnTheServerAClientsCommandWaitsAndLiveLinesAreAnswered)
{
    ASSERT_NO_FATAL_FAILURE(start(Role::Server));
    if (IsSkipped()) return;
    ASSERT_NE(form->Part<TStationLinkServer>(), nullptr);
    slowCards();
    TUserCommands &cmds = form->Commands();
    const auto uploading = [&] { return CardUploadOnWire(cmds); };
    const QByteArray key = StationLinkKey(form->Db());
    ASSERT_FALSE(key.isEmpty());
    QTcpSocket station;
    bool proved = false;
    bool uploaded = false, commandWaited = false, liveAnswered = false, pageAnswered = false;
    QList<Step> steps;
    steps << Step{uploading, [&] {
                      proved = connectProved(station, form->Part<TStationLinkServer>()->Port(), key);
                      station.write(SP_Encrypt("\x02" "0000" + QByteArray(7, ' ') + "DOOR1" + "PR\r"));
                  }};
    steps << Step{[&] { return form->Comm().LineJobs().Waiting() == 1; }, [&] {
                      commandWaited = uploading();
                      liveAnswered = livePoll(form->Part<TStationLinkServer>()->Port(), "DOOR1", key).startsWith('\x06') && uploading();
                      pageAnswered = webPage() && uploading();
                      bus.SplitDelayMs = 1;
                  }};
    run(steps);
    QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
    QByteArray reply;
    ASSERT_TRUE(PumpUntil([&] {
        reply += station.readAll();
        return scriptDone() && reply.contains('\r');
    }, 60000)) << folder.logLines().join('\n').toStdString();
    // NUL bytes before the answer are the server's keep-alives while the command waited; a
    // station's client skips them.
    reply.replace(QByteArray(1, '\0'), QByteArray());
    EXPECT_EQ(SP_Decrypt(reply.left(reply.indexOf('\r') + 1)), "\x06" "       DOOR1OK\r");
    EXPECT_TRUE(proved);
    EXPECT_TRUE(uploaded);
    EXPECT_TRUE(commandWaited) << "the client's command came while the upload held the line";
    EXPECT_TRUE(liveAnswered);
    EXPECT_TRUE(pageAnswered);
    EXPECT_EQ(commandFrames(), (QList<QByteArray>{"RC", "PR"}));
}

// A client station holds its server's polling off with a J code across many commands (a card
// upload, a parameter download) and goes away before it gives polling back: killed (its
// connection cut) or closed. The server's polling comes back with that connection's end, and
// the controller is polled again.
TEST_F(DoorCommandInput, PollingAClientHeldOffComesBackWhenThatClientIsGone)
{
    ASSERT_NO_FATAL_FAILURE(start(Role::Server));
    if (IsSkipped()) return;
    auto *linkServer = form->Part<TStationLinkServer>();
    ASSERT_NE(linkServer, nullptr);
    const QByteArray key = StationLinkKey(form->Db());
    struct Case {
        const char *hold;
        bool killed;
    };
    for (const Case c : {Case{"J1", true}, Case{"J1", false}, Case{"J3", true}, Case{"J3", false}}) {
        SCOPED_TRACE(std::string(c.hold) + (c.killed ? " killed" : " closed"));
        QTcpSocket station;
        ASSERT_TRUE(connectProved(station, linkServer->Port(), key));
        station.write(SP_Encrypt("\x02" "0000" "          XX" + QByteArray(c.hold) + "\r"));
        QByteArray reply;
        ASSERT_TRUE(PumpUntil([&] {
            reply += station.readAll();
            return reply.contains('\r');
        }, 20000));
        // NUL bytes are the server's keep-alives while the request waited for the line.
        reply.replace(QByteArray(1, '\0'), QByteArray());
        // A J3's answer also carries the mark of the converter's loan.
        const QByteArray answer = SP_Decrypt(reply);
        if (QByteArray(c.hold) == "J3") {
            EXPECT_NE(LoanOfJ3Answer(answer), 0u) << answer.toStdString();
        } else {
            EXPECT_EQ(answer, "\x06" "          XXXX\r");
        }
        // Held: at most the poll under way when the code came still reaches the controller.
        const int held = polls();
        PumpFor(1500);
        EXPECT_LE(polls(), held + 1) << "polling went on while the client held it off";
        const int before = polls();
        if (c.killed) station.abort();
        else station.disconnectFromHost();
        EXPECT_TRUE(PumpUntil([&] { return polls() > before + 1; }, 20000))
            << folder.logLines().mid(folder.logLines().size() - 20).join('\n').toStdString();
    }
}

// Two client stations of a polling server: the first one's pulse open is at the controller,
// whose answer comes slowly, when the second one's comes. The second waits its turn as a job on
// the line and reaches the controller after the first, never turned away as busy (which its
// station reports as a command of unknown outcome).
TEST_F(DoorCommandInput, AClientsCommandComingWhileAnotherClientsRunsWaitsItsTurn)
{
    ASSERT_NO_FATAL_FAILURE(start(Role::Server));
    if (IsSkipped()) return;
    auto *linkServer = form->Part<TStationLinkServer>();
    ASSERT_NE(linkServer, nullptr);
    const QByteArray key = StationLinkKey(form->Db());
    QTcpSocket first, second;
    ASSERT_TRUE(connectProved(first, linkServer->Port(), key));
    ASSERT_TRUE(connectProved(second, linkServer->Port(), key));
    const QByteArray pulse = "\x02" "0000" + QByteArray(7, ' ') + "DOOR1" + "PR\r";
    // From now on each answer of the controller comes late, within the station's reply
    // time-out: the first command waits there.
    bus.ReplyDelaysMs = {150};
    const int before = framesOf("PR");
    // The second station sends once the first command's frame is at the controller: from a
    // timer, which also fires inside the server's wait for the controller's answer.
    QTimer whenAtController;
    bool secondSent = false;
    QObject::connect(&whenAtController, &QTimer::timeout, [&] {
        if (secondSent || framesOf("PR") != before + 1) return;
        secondSent = true;
        second.write(SP_Encrypt(pulse));
        second.flush();
    });
    whenAtController.start(1);
    first.write(SP_Encrypt(pulse));
    QByteArray a, b;
    ASSERT_TRUE(PumpUntil([&] {
        a += first.readAll();
        b += second.readAll();
        return a.contains('\r') && b.contains('\r');
    }, 30000)) << folder.logLines().mid(folder.logLines().size() - 30).join('\n').toStdString();
    whenAtController.stop();
    // NUL bytes before an answer are the server's keep-alives while its command waited.
    for (QByteArray *reply : {&a, &b}) reply->replace(QByteArray(1, '\0'), QByteArray());
    EXPECT_EQ(SP_Decrypt(a), "\x06" "       DOOR1OK\r");
    EXPECT_EQ(SP_Decrypt(b), "\x06" "       DOOR1OK\r") << "the second client's command was turned away";
    bus.ReplyDelaysMs.clear();
    EXPECT_TRUE(PumpUntil([&] { return framesOf("PR") == before + 2; }, 10000));
    PumpFor(300);
    EXPECT_EQ(framesOf("PR"), before + 2);
}

// A client station started, with the start's carrying out of imported card jobs set on, while
// its server works through the card jobs of a scheduled import (the shared table still holds
// them): those jobs are the server's, so the client neither asks the operator about them nor
// sends any of their cards to its server, and every job stays for the server to carry out.
TEST_F(DoorCommandInput, AClientsStartLeavesTheServersImportedCardJobsToIt)
{
    extraIni = "[Options]\r\nAutoInsDelImportedCards=1\r\n";
    const QStringList cards{QStringLiteral("700001"), QStringLiteral("700002"), QStringLiteral("700003")};
    beforePolling = [&] {
        for (const QString &card : cards) ASSERT_NO_FATAL_FAILURE(serversImportJob(card, QStringLiteral("A")));
    };
    ASSERT_NO_FATAL_FAILURE(start(Role::Client));
    if (IsSkipped()) return;
    const auto jobsLeft = [&] {
        TQuery q(form->Db().Database1.DatabaseName);
        return form->Db().RunSQL(q, QStringLiteral("select count(*) from cardmgmt"), true) ? q.Fields(0).AsInteger() : -1;
    };
    // The start's jobs on the line have run, and the client polls its server.
    const int served = link->RequestsServed();
    ASSERT_TRUE(PumpUntil([&] { return !form->Comm().LineJobs().Running() && form->Comm().LineJobs().Waiting() == 0 && link->RequestsServed() > served + 1; },
                          20000));
    const QString log = folder.logLines().join('\n');
    EXPECT_TRUE(log.contains(QLatin1String("imported card jobs left to the server"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("Imported 7000"))) << log.toStdString();
    EXPECT_TRUE(Shown.filter(QStringLiteral("cards to be installed/deleted")).isEmpty()) << Shown.join('|').toStdString();
    EXPECT_TRUE(serverCommands.isEmpty()) << serverCommands.join('|').toStdString();
    EXPECT_EQ(jobsLeft(), int(cards.size()));
}

// A client station's own card file import, with the carrying out of imported card jobs set on,
// while the shared table holds its server's jobs (installs and a removal): the client sends the
// cards of its file's lines once each, through the window's Import, and none of the server's;
// the server's jobs stay in the table for the server, the client's own are done and gone.
TEST_F(DoorCommandInput, AClientsOwnFileImportSendsOnlyItsOwnCardsAndLeavesTheServersJobs)
{
    extraIni = "[Options]\r\nAutoInsDelImportedCards=1\r\n";
    const QStringList serverCards{QStringLiteral("700001"), QStringLiteral("700002"), QStringLiteral("700003")};
    beforePolling = [&] {
        for (const QString &card : serverCards)
            ASSERT_NO_FATAL_FAILURE(serversImportJob(card, card.endsWith('3') ? QStringLiteral("D") : QStringLiteral("A")));
    };
    ASSERT_NO_FATAL_FAILURE(start(Role::Client));
    if (IsSkipped()) return;
    const auto jobs = [&] {
        QStringList out;
        TQuery q(form->Db().Database1.DatabaseName);
        if (form->Db().RunSQL(q, QStringLiteral("select card_number, act from cardmgmt order by card_number"), true))
            for (q.First(); !q.Eof(); q.Next()) out << q.FieldByName("card_number").AsString().trimmed() + QLatin1Char(' ') + q.FieldByName("act").AsString().trimmed();
        return out;
    };
    const QStringList serverJobs = jobs();
    ASSERT_EQ(serverJobs, (QStringList{"700001 A", "700002 A", "700003 D"}));
    // The start left the jobs to the server; every card the station's command layer is asked
    // to send from now on is counted.
    ASSERT_TRUE(PumpUntil([&] { return !form->Comm().LineJobs().Running() && form->Comm().LineJobs().Waiting() == 0; }, 20000));
    QMap<QString, int> sent;
    const auto sender = CardSteps().DeleteSendOneCard;
    ASSERT_TRUE(bool(sender));
    CardSteps().DeleteSendOneCard = [&sent, sender](bool install, const QString &card, const QString &reader, TCommandReport report) {
        ++sent[card];
        return sender(install, card, reader, report);
    };
    const auto restore = qScopeGuard([sender] { CardSteps().DeleteSendOneCard = sender; });

    folder.write("own.txt", "A,S801,800001,One,Sales,Clerk\r\nA,S802,800002,Two,Sales,Clerk\r\n");
    QAction *import = form->findChild<QAction *>("ImportCards1");
    ASSERT_NE(import, nullptr);
    QString memo;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TImpCardForm &>(d);
        f.Edit1->setText(ExeDir + "own.txt");
        Q_EMIT f.Edit1->returnPressed();
        memo = f.Memo1->toPlainText();
        return 0;
    });
    const auto noRunner = qScopeGuard([] { SetModalRunner(nullptr); });
    import->trigger();
    EXPECT_TRUE(memo.contains(QLatin1String("Import done: 2 of 2 lines read"))) << memo.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !form->Comm().LineJobs().Running() && form->Comm().LineJobs().Waiting() == 0 && sent.size() >= 2; }, 20000))
        << folder.logLines().join('\n').toStdString();
    // Each of the file's cards went once; none of the server's.
    EXPECT_EQ(sent, (QMap<QString, int>{{"800001", 1}, {"800002", 1}}));
    const QString log = folder.logLines().join('\n');
    EXPECT_FALSE(log.contains(QLatin1String("Imported 7000"))) << log.toStdString();
    // The server's jobs stay for it; the client's own, carried out, are gone.
    EXPECT_EQ(jobs(), serverJobs);
    TQuery holders(form->Db().Database1.DatabaseName);
    ASSERT_TRUE(form->Db().RunSQL(holders, QStringLiteral("select count(*) from cards where card_number in ('700001', '700002', '700003')"), true));
    EXPECT_EQ(holders.Fields(0).AsInteger(), 3);
}

// The floor plan's pop-up menu on a door's icon, used with the mouse while a long card upload
// holds the line: its pulse open waits its turn as a job on the line and reaches the
// controller once, after the upload; a browser's page is answered meanwhile and nothing says
// LINE BUSY.
TEST_F(DoorCommandInput, AMapPulseOpenDuringAnUploadWaitsItsTurnAndReachesTheControllerOnce)
{
    // The main screen shows the floor plan.
    extraIni = "[Options]\r\nMainScreenMode=1\r\n";
    ASSERT_NO_FATAL_FAILURE(start(Role::Single));
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    form->RunSQL(QStringLiteral("delete from flrdet"), {}, false);
    form->RunSQL(QStringLiteral("delete from flrplan"), {}, false);
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into flrplan (tag_name, Filename) values ('A', 'a.bmp')"), {}, false));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State, Fp_x, Fp_y) "
                                            "values ('A', 'DOOR1', 'Reader', 'NORMAL', 40, 50)"),
                             {}, false));
    map->Model().LoadPlans();
    map->UpdateFloorPlan();
    ASSERT_TRUE(PumpUntil([&] { return map->UnitImage[0]->isVisible(); }, 10000))
        << map->CurrentPlanTag().toStdString() << " icon " << map->Model().Icons()[0].Visible << " "
        << map->Model().Icons()[0].PointTag.toStdString() << " map shown " << map->isVisible();
    slowCards();
    TUserCommands &cmds = form->Commands();
    const auto uploading = [&] { return CardUploadOnWire(cmds); };
    bool uploaded = false, pulseWaited = false, pageAnswered = false;
    const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    QList<Step> steps;
    // A right click on the door's icon opens its menu; "Pulse Door Open" is clicked there.
    steps << Step{uploading, [map] {
                      QLabel *icon = map->UnitImage[0];
                      QTest::mouseClick(icon->window()->windowHandle(), Qt::RightButton, {}, icon->mapTo(icon->window(), icon->rect().center()));
                  }};
    steps << Step{[popup] { return popup() != nullptr; }, [popup] {
                      QMenu *m = popup();
                      QAction *pulse = m->findChild<QAction *>(QStringLiteral("PulseDoorOpen1"));
                      if (!pulse) pulse = m->findChild<QAction *>(QStringLiteral("PulseDoorOpen2"));
                      if (pulse) clickOn(m, m->actionGeometry(pulse).center());
                  }};
    steps << Step{[&] { return !popup() && form->Comm().LineJobs().Waiting() == 1; }, [&] {
                      pulseWaited = uploading() && commandFrames() == QList<QByteArray>{"RC"};
                      pageAnswered = webPage() && uploading();
                      bus.SplitDelayMs = 1;
                  }};
    run(steps);
    QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
    ASSERT_TRUE(PumpUntil([&] { return scriptDone() && commandFrames().size() >= 2 && form->Comm().LineJobs().Waiting() == 0; }, 60000))
        << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    PumpFor(300);
    EXPECT_TRUE(uploaded);
    EXPECT_TRUE(pulseWaited) << "the pulse open was given while the upload held the line";
    EXPECT_TRUE(pageAnswered);
    EXPECT_EQ(commandFrames(), (QList<QByteArray>{"RC", "PR"}));
    EXPECT_EQ(Shown.filter(QStringLiteral("Success")).size(), 1) << Shown.join('|').toStdString();
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
}

// The floor plan's "Unlock All" button, clicked while a long card upload holds the line: the
// question is answered while polling goes on, every reader row is set at once, and the door
// parameters go as a job on the line once the upload is done, reaching the controller once;
// the operator is told it worked then, and nothing says LINE BUSY.
TEST_F(DoorCommandInput, AMapUnlockAllDuringAnUploadWaitsItsTurnAndReachesTheControllerOnce)
{
    extraIni = "[Options]\r\nMainScreenMode=1\r\nUnlockAllButton=1\r\n";
    ASSERT_NO_FATAL_FAILURE(start(Role::Single));
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    QLabel *button = map->findChild<QLabel *>(QStringLiteral("UnlockImg_Up"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return button->isVisible(); }, 10000));
    slowCards();
    TUserCommands &cmds = form->Commands();
    const auto uploading = [&] { return CardUploadOnWire(cmds); };
    const auto released = [&] {
        TQuery q(form->Db().Database1.DatabaseName);
        return form->Db().RunSQL(q, QStringLiteral("select * from rdrmain where Tag_Name='DOOR1'"), true) &&
               q.FieldByName(QStringLiteral("Permanent Lock Release")).AsBoolean();
    };
    bool uploaded = false, waited = false, storedFirst = false;
    QList<Step> steps;
    steps << Step{uploading, [button] {
                      const QPoint at = button->mapTo(button->window(), button->rect().center());
                      QTest::mousePress(button->window()->windowHandle(), Qt::LeftButton, {}, at);
                      QTest::mouseRelease(button->window()->windowHandle(), Qt::LeftButton, {}, at);
                  }};
    steps << Step{[&] { return form->Comm().LineJobs().Waiting() == 1; }, [&] {
                      waited = uploading() && framesOf("SP") == 0 && Shown.filter(QStringLiteral("Success")).isEmpty();
                      storedFirst = released();
                      bus.SplitDelayMs = 1;
                  }};
    run(steps);
    QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
    ASSERT_TRUE(PumpUntil([&] { return scriptDone() && framesOf("SP") >= 1 && !Shown.filter(QStringLiteral("Success")).isEmpty(); }, 60000))
        << where() << Shown.join('|').toStdString() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    PumpFor(300);
    EXPECT_TRUE(uploaded);
    EXPECT_TRUE(waited) << "the doors' parameters were sent during the upload";
    EXPECT_TRUE(storedFirst) << "the readers were not set when the question was answered";
    EXPECT_TRUE(Shown.contains(QStringLiteral("Permanently Unlock All Doors ? "))) << Shown.join('|').toStdString();
    EXPECT_EQ(framesOf("SP"), 1);
    EXPECT_EQ(Shown.filter(QStringLiteral("Success")).size(), 1) << Shown.join('|').toStdString();
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
}

// The window closed (as a window manager closes it) while a long card upload holds the line and
// a pulse open waits for it: the close is taken up inside the upload's wait, the upload ends
// there as not carried out, the waiting pulse open is told it will not run and never reaches
// the controller, nothing more goes to the controller, and the station ends in order.
TEST_F(DoorCommandInput, TheWindowClosedDuringAnUploadEndsItAndAnswersTheWaitingCommand)
{
    ASSERT_NO_FATAL_FAILURE(start(Role::Single));
    slowCards();
    TUserCommands &cmds = form->Commands();
    const auto uploading = [&] { return CardUploadOnWire(cmds); };
    bool uploaded = true, pulseRan = false;
    std::optional<TLineJobOutcome> pulse;
    qsizetype framesAtClose = -1;
    int waiting = -1;
    // Inside the upload's wait: the pulse open is given, then the window is closed.
    QList<Step> steps;
    steps << Step{uploading, [&] {
                      form->Comm().LineJobs().Submit(
                          QStringLiteral("pulse"), [&] { return pulseRan = true; }, [&](TLineJobOutcome o) { pulse = o; });
                      waiting = form->Comm().LineJobs().Waiting();
                      framesAtClose = bus.AllFrames.size();
                      form->close();
                  }};
    run(steps);
    QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
    ASSERT_TRUE(PumpUntil([&] { return !form->isVisible(); }, 60000)) << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    const QString log = folder.logLines().join('\n');
    EXPECT_TRUE(scriptDone());
    EXPECT_EQ(waiting, 1);
    EXPECT_FALSE(uploaded);
    EXPECT_FALSE(pulseRan);
    ASSERT_TRUE(pulse.has_value());
    EXPECT_EQ(*pulse, TLineJobOutcome::LineDown);
    EXPECT_TRUE(log.contains(QLatin1String("Manager Ended."))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("the work in hand did not end"))) << log.toStdString();
    // The exit ran after the upload had unwound, not inside it.
    EXPECT_LT(log.indexOf(QLatin1String("SendDev - ended, the station stops")), log.indexOf(QLatin1String("Exit.001"))) << log.toStdString();
    PumpFor(300);
    EXPECT_EQ(bus.AllFrames.size(), framesAtClose);
    EXPECT_EQ(framesOf("PR"), 0);
}

// The station is stopped while a window the operator opened during a long card upload stands
// over it (its own loop above the upload's wait on the stack): the server's System window left
// by its Exit, or a service manager's stop (SIGTERM) while the System window or the
// controllers' window stands open. The stop closes the window at once, the upload ends there
// as not carried out, the waiting pulse open is told it will not run and never reaches the
// controller, and the exit runs after the upload has unwound, without waiting out its bound.
struct StopOverWindowCase {
    const char *name;
    bool server;
    bool bySystem;
};
class StopOverAWindow : public DoorCommandInput, public ::testing::WithParamInterface<StopOverWindowCase> {};

TEST_P(StopOverAWindow, ClosesTheWindowAndEndsTheUploadAtOnce)
{
    const StopOverWindowCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.server ? Role::Server : Role::Single));
    if (IsSkipped()) return;
    slowCards();
    TUserCommands &cmds = form->Commands();
    const auto uploading = [&] { return CardUploadOnWire(cmds); };
    bool uploaded = true, pulseRan = false;
    std::optional<TLineJobOutcome> pulse;
    qsizetype framesAtStop = -1;
    // Inside the upload's wait: a pulse open comes to wait for the line, and the operator opens
    // a window by keyboard; with it open, the stop comes.
    QList<Step> steps;
    steps << Step{uploading, [&] {
                      form->Comm().LineJobs().Submit(
                          QStringLiteral("pulse"), [&] { return pulseRan = true; }, [&](TLineJobOutcome o) { pulse = o; });
                      form->activateWindow();
                  }};
    const auto stop = [&] {
        framesAtStop = bus.AllFrames.size();
        if (c.bySystem) {
            StopAskedBySystem(*form, SIGTERM);
            form->QuitWhenClosed = false;
        } else {
            keyTo(modal<TMenuForm>(), Qt::Key_E, Qt::AltModifier);
        }
    };
    if (c.server) {
        steps << Step{[&] { return QGuiApplication::focusWindow() == form->windowHandle(); },
                      [&] { keyTo(form.get(), Qt::Key_S, Qt::AltModifier); }};
        steps << Step{[] { return keyboardModal<TMenuForm>() != nullptr; }, stop};
    } else {
        steps << operator_input::controllersWindow(form.get(), Input::Keyboard);
        steps << Step{[] { return keyboardModal<TReaderCommandForm>() != nullptr; }, stop};
    }
    run(steps);
    QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
    ASSERT_TRUE(PumpUntil([&] { return !form->isVisible(); }, 60000)) << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    const QString log = folder.logLines().join('\n');
    EXPECT_TRUE(scriptDone()) << where();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(uploaded);
    EXPECT_FALSE(pulseRan);
    ASSERT_TRUE(pulse.has_value());
    EXPECT_EQ(*pulse, TLineJobOutcome::LineDown);
    EXPECT_TRUE(log.contains(QLatin1String("Manager Ended."))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("the work in hand did not end"))) << log.toStdString();
    // The exit ran after the upload had unwound, not inside it.
    EXPECT_LT(log.indexOf(QLatin1String("SendDev - ended, the station stops")), log.indexOf(QLatin1String("Exit.001"))) << log.toStdString();
    PumpFor(300);
    EXPECT_EQ(bus.AllFrames.size(), framesAtStop);
    EXPECT_EQ(framesOf("PR"), 0);
    expectNothingStartedAfterTheStop();
}

INSTANTIATE_TEST_SUITE_P(HowStopped, StopOverAWindow,
                         ::testing::Values(StopOverWindowCase{"ServerSystemWindowExitByKeyboard", true, false},
                                           StopOverWindowCase{"ServerSigtermWithTheSystemWindowOpen", true, true},
                                           StopOverWindowCase{"SingleSigtermWithTheControllersWindowOpen", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The operator leaves by Setup > Exit on the main window, by keyboard (the menu's mnemonic,
// the arrow to its last entry, Enter) and by mouse, while the station polls, and while a long
// card upload holds the line (the upload had switched polling off and puts it back as it
// unwinds). Once the stop has begun nothing starts again: no poll cycle is begun (the log
// shows neither polling switched on nor a controller scanned), and no frame reaches the
// controller after the upload's reply in hand.
struct MenuExitCase {
    const char *name;
    Input input;
    bool duringUpload;
};
class StopFromTheMenu : public DoorCommandInput, public ::testing::WithParamInterface<MenuExitCase> {};

TEST_P(StopFromTheMenu, NothingStartsOnTheLineOnceTheStopHasBegun)
{
    const MenuExitCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(Role::Single));
    QAction *setup = nullptr;
    for (QAction *a : form->menuBar()->actions())
        if (a->text() == QLatin1String("&Setup")) setup = a;
    ASSERT_NE(setup, nullptr);
    bool uploaded = true;
    if (c.duringUpload) slowCards();
    TUserCommands &cmds = form->Commands();
    const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    qsizetype framesAtStop = -1;
    const auto ready = [&] { return !c.duringUpload || CardUploadOnWire(cmds); };
    QList<Step> steps;
    if (c.input == Input::Keyboard) {
        steps << Step{ready, [&] { form->activateWindow(); }};
        steps << Step{[&] { return QGuiApplication::focusWindow() == form->windowHandle(); },
                      [&] { keyTo(form.get(), Qt::Key_S, Qt::AltModifier); }};
        // The last entry of the menu is Exit: one step up from the first.
        steps << Step{[popup] { return popup() != nullptr; }, [&, popup] {
                          QMenu *m = popup();
                          if (!m->activeAction()) keyTo(m, Qt::Key_Down);
                          keyTo(m, Qt::Key_Up);
                          EXPECT_EQ(m->activeAction() ? m->activeAction()->objectName() : QString(), QStringLiteral("Exit1"));
                          pty.Drain();
                          framesAtStop = bus.AllFrames.size();
                          keyTo(m, Qt::Key_Return);
                      }};
    } else {
        steps << Step{ready, [&] {
                          QMenuBar *bar = form->menuBar();
                          clickOn(bar, bar->actionGeometry(setup).center());
                      }};
        steps << Step{[popup] { return popup() != nullptr; }, [&, popup] {
                          QMenu *m = popup();
                          QAction *exit = m->findChild<QAction *>(QStringLiteral("Exit1"));
                          if (!exit)
                              for (QAction *a : m->actions())
                                  if (a->objectName() == QLatin1String("Exit1")) exit = a;
                          ASSERT_NE(exit, nullptr);
                          pty.Drain();
                          framesAtStop = bus.AllFrames.size();
                          clickOn(m, m->actionGeometry(exit).center());
                      }};
    }
    run(steps);
    if (c.duringUpload) QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
    ASSERT_TRUE(PumpUntil([&] { return !form->isVisible(); }, 60000)) << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    EXPECT_TRUE(scriptDone()) << where();
    PumpFor(300);
    expectNothingStartedAfterTheStop();
    const QString after = folder.logLines().join('\n');
    EXPECT_TRUE(after.contains(QLatin1String("Manager Ended."))) << after.toStdString();
    if (c.duringUpload) EXPECT_FALSE(uploaded);
    QStringList late;
    for (qsizetype i = qMax<qsizetype>(0, framesAtStop); i < bus.AllFrames.size(); ++i) late << QString::fromLatin1(bus.AllFrames[i].toHex(' '));
    EXPECT_EQ(bus.AllFrames.size(), framesAtStop) << late.join('|').toStdString() << "\n" << after.toStdString();
}

INSTANTIATE_TEST_SUITE_P(HowStopped, StopFromTheMenu,
                         ::testing::Values(MenuExitCase{"ByKeyboardWhilePolling", Input::Keyboard, false},
                                           MenuExitCase{"ByMouseWhilePolling", Input::Mouse, false},
                                           MenuExitCase{"ByKeyboardDuringAnUpload", Input::Keyboard, true},
                                           MenuExitCase{"ByMouseDuringAnUpload", Input::Mouse, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A browser's edit of a timer a reader uses, posted while a long card upload holds a polling
// server's line: the edit's page waits for its turn as a job on the line while another page
// and a client station's live lines are answered, and the controller gets the timer exactly
// as often as for the same edit made on an idle line, after the upload.
TEST_F(DoorCommandInput, ABrowsersTimerEditDuringAnUploadWaitsItsTurnAndReachesTheControllerOnce)
{
    extraIni = "[Web Server]\r\nWebControl=1\r\n";
    ASSERT_NO_FATAL_FAILURE(start(Role::Server));
    if (IsSkipped()) return;
    for (const char *sql : {"delete from timers where tag_name='Open'", "delete from tzones where tag_name='Day'"}) form->RunSQL(QLatin1String(sql), {}, false);
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                                            "values ('Open', '0800', '1800', '0000', '0000')"),
                             {}, false));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                                            "Thursday_Timer, Friday_Timer, Saturday_Timer, Holiday_Timer) "
                                            "values ('Day', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open')"),
                             {}, false));
    // DOOR1 holds the timer in its first slot and no other.
    QString timers;
    for (int i = 1; i < 24; ++i) timers += QStringLiteral(", Timer%1='No Entry'").arg(i);
    ASSERT_TRUE(form->RunSQL(QStringLiteral("update rdrmain set Acc_TZ0='Day', Timer0='Open'") + timers + QStringLiteral(" where Tag_Name='DOOR1'"),
                             {}, false));
    TWebServer *web = form->Part<TWebServer>();
    ASSERT_NE(web, nullptr);
    web->Sessions().ManageThisUser(QStringLiteral("OVRA"), QString(19, QLatin1Char('Y')));
    const QByteArray token = WebEncrypt(web->Sessions().LinkText(QStringLiteral("OVRA"))).toLatin1();
    const auto postTimer = [&](QTcpSocket &browser, const QByteArray &from, const QByteArray &to) {
        const QByteArray body = "HIDTAG=Open&FLD1=Open&FLD2=" + from + "&FLD3=" + to + "&FLD4=00:00&FLD5=00:00";
        browser.connectToHost(QHostAddress::LocalHost, web->ListeningPort());
        browser.write("POST /UPDTM?" + token + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                      body);
    };
    const auto answered = [](QTcpSocket &browser, QByteArray &reply) {
        reply += browser.readAll();
        return reply.contains("</html>") || reply.contains("</HTML>");
    };
    // The same edit on an idle line: the timer frames one edit sends.
    {
        QTcpSocket browser;
        QByteArray reply;
        postTimer(browser, "06:00", "20:00");
        ASSERT_TRUE(PumpUntil([&] { return answered(browser, reply); }, 30000)) << folder.logLines().join('\n').toStdString();
        EXPECT_FALSE(reply.contains("did not reach")) << folder.logLines().mid(folder.logLines().size() - 60).join('\n').toStdString();
    }
    const int perEdit = framesOf("ST");
    ASSERT_GT(perEdit, 0) << folder.logLines().join('\n').toStdString();

    slowCards();
    TUserCommands &cmds = form->Commands();
    const auto uploading = [&] { return CardUploadOnWire(cmds); };
    const QByteArray key = StationLinkKey(form->Db());
    QTcpSocket browser;
    QByteArray reply;
    bool uploaded = false, editWaited = false, pageAnswered = false, liveAnswered = false;
    QList<Step> steps;
    steps << Step{uploading, [&] { postTimer(browser, "07:00", "19:00"); }};
    steps << Step{[&] { return form->Comm().LineJobs().Waiting() == 1; }, [&] {
                      editWaited = uploading() && framesOf("ST") == perEdit && browser.bytesAvailable() == 0;
                      pageAnswered = webPage() && uploading();
                      liveAnswered = livePoll(form->Part<TStationLinkServer>()->Port(), "DOOR1", key).startsWith('\x06') && uploading();
                      bus.SplitDelayMs = 1;
                  }};
    run(steps);
    QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
    ASSERT_TRUE(PumpUntil([&] { return scriptDone() && answered(browser, reply) && form->Comm().LineJobs().Waiting() == 0; }, 60000))
        << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    PumpFor(500);
    EXPECT_TRUE(uploaded);
    EXPECT_TRUE(editWaited) << "the edit was posted while the upload held the line";
    EXPECT_TRUE(pageAnswered);
    EXPECT_TRUE(liveAnswered);
    EXPECT_FALSE(reply.contains("did not reach")) << reply.toStdString();
    EXPECT_EQ(framesOf("ST"), 2 * perEdit);
    // The timer went after the upload's frames.
    qsizetype upload = -1, lastTimer = -1;
    for (qsizetype i = 0; i < bus.AllFrames.size(); ++i) {
        if (bus.AllFrames[i].mid(1, 2) == "RC") upload = i;
        if (bus.AllFrames[i].mid(1, 2) == "ST") lastTimer = i;
    }
    EXPECT_GT(lastTimer, upload);
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
}


// A long card download holds the line no longer than one card: a pulse open given by keyboard
// through the main window's menus and one from a browser while it runs go between two of its
// cards and reach the controller within the download, which then goes on where it stood and
// leaves every card on the controller, each sent once.
TEST_F(DoorCommandInput, DuringALongCardDownloadAnOperatorsAndABrowsersPulseOpenGoBetweenTwoCards)
{
    extraIni = "[Web Server]\r\nWebControl=1\r\n";
    ASSERT_NO_FATAL_FAILURE(start(Role::Single));
    if (IsSkipped()) return;
    const int cardCount = 40;
    ASSERT_TRUE(form->RunSQL(QStringLiteral("update rdrmain set Acc_TZ0='Day' where Tag_Name='DOOR1'"), {}, false));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'DOOR1', 'Day')"), {}, false));
    for (int i = 0; i < cardCount; ++i)
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, access_level, pin) values (:s, :c, 'Staff', '1111')"),
                                 {{"s", QStringLiteral("S%1").arg(i)}, {"c", QString::number(200000 + i)}}, false));
    TWebServer *web = form->Part<TWebServer>();
    ASSERT_NE(web, nullptr);
    web->Sessions().ManageThisUser(QStringLiteral("OVRA"), QString(19, QLatin1Char('Y')));
    const QByteArray token = WebEncrypt(web->Sessions().LinkText(QStringLiteral("OVRA"))).toLatin1();
    QTcpSocket browser;
    QByteArray reply;
    const auto answered = [&] {
        reply += browser.readAll();
        return reply.contains("</html>") || reply.contains("</HTML>");
    };
    // The controller answers slowly while the commands are given.
    bus.SplitChunk = 20;
    bus.SplitDelayMs = 100;
    bool downloaded = false, downloadEnded = false, givenDuringDownload = false;
    const auto downloading = [&] { return !downloadEnded && controller->Cards().size() >= 3; };
    QList<Step> steps;
    steps << Step{downloading, [&] {
                      const QByteArray body = "all1=Y&cb1=DOOR1&TCT=1";
                      browser.connectToHost(QHostAddress::LocalHost, web->ListeningPort());
                      browser.write("POST /WC001?" + token + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) +
                                    "\r\n\r\n" + body);
                  }};
    steps << pulseOpen(Input::Keyboard);
    steps << Step{[&] { return !QApplication::activeModalWidget() && framesOf("PR") == 2; }, [&] {
                      givenDuringDownload = !downloadEnded;
                      bus.SplitDelayMs = 1;
                  }};
    run(steps);
    QTimer::singleShot(0, form.get(), [&] {
        form->Comm().LineJobs().Submit(QStringLiteral("card download"), [&] {
            TReaderTarget t = TReaderTarget::One(QStringLiteral("DOOR1"));
            TSendCommandArgs args;
            args.FromCard = QString::number(200000);
            args.ToCard = QString::number(200000 + cardCount - 1);
            downloaded = form->Commands().Send_Command(0, t, args);
            downloadEnded = true;
            return downloaded;
        });
    });
    ASSERT_TRUE(PumpUntil([&] { return scriptDone() && downloadEnded && answered() && !QApplication::activeModalWidget(); }, 120000))
        << where() << folder.logLines().mid(folder.logLines().size() - 60).join('\n').toStdString();
    PumpFor(200);
    EXPECT_TRUE(downloaded);
    EXPECT_TRUE(givenDuringDownload) << "both pulse opens reached the controller while the download ran";
    EXPECT_TRUE(reply.contains("Success")) << reply.toStdString();
    EXPECT_EQ(Shown.filter(QStringLiteral("Success")).size(), 1) << Shown.join('|').toStdString();
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
    // Both pulse opens went out between two of the download's cards.
    qsizetype lastCard = -1;
    QList<qsizetype> pulses;
    for (qsizetype i = 0; i < bus.AllFrames.size(); ++i) {
        if (bus.AllFrames[i].mid(1, 2) == "AC") lastCard = i;
        if (bus.AllFrames[i].mid(1, 2) == "PR") pulses << i;
    }
    ASSERT_EQ(pulses.size(), 2);
    EXPECT_LT(pulses.last(), lastCard);
    // Every card is on the controller, each sent once.
    EXPECT_EQ(controller->Cards().size(), cardCount);
    for (int i = 0; i < cardCount; ++i) {
        const QByteArray card = QByteArray::number(200000 + i);
        int sent = 0;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) == "AC" && f.mid(3, 6) == card) ++sent;
        EXPECT_EQ(sent, 1) << card.constData();
        EXPECT_TRUE(controller->Cards().contains(card)) << card.constData();
    }
}


// The start's questions about cards (a holder whose start date came, the card jobs an import
// left) wait with polling going on and the line free: a door command given while one is open
// reaches the controller at once, and the cards agreed to reach it afterwards.
TEST_F(DoorCommandInput, TheStartsCardQuestionsWaitWithPollingGoingOnAndTheLineFree)
{
    extraIni = "[Options]\r\nStartExpiryEnforce=1\r\nAutoInsDelImportedCards=1\r\n";
    struct Asked {
        QString question;
        bool polled = false, doorOpened = false;
    };
    QList<Asked> asked;
    beforePolling = [&] {
        const QString today = Date().toString(QStringLiteral("yyyyMMdd"));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("update rdrmain set Acc_TZ0='Day' where Tag_Name='DOOR1'"), {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'DOOR1', 'Day')"), {}, false));
        // A holder whose start date is today, and one an import gave before the station ended.
        for (const auto &[staff, card, start] : {std::tuple{"S1", "300001", today}, std::tuple{"S2", "300002", QStringLiteral("20240101")}})
            ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, pin, starting_date, expiry_date, spare2) "
                                                    "values (:s, :c, :s, 'Staff', '1111', :b, :e, :m)"),
                                     {{"s", QString::fromLatin1(staff)}, {"c", QString::fromLatin1(card)}, {"b", HolderDateValue(start, false)},
                                      {"e", HolderDateValue(QStringLiteral("20991231"), false)}, {"m", QString::fromLatin1(card) == "300002" ? "T" : " "}},
                                     false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cardmgmt values ('300002', 'A', '', '')"), {}, false));
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            Shown << r.text;
            if (!r.text.contains(QLatin1String("Is Valid Now")) && !r.text.contains(QLatin1String("cards to be installed")))
                return 0;
            // The operator takes a while to answer; meanwhile polling goes on and a door
            // command given now is carried out.
            Asked a{r.text};
            const int before = polls();
            const int pulses = framesOf("PR");
            bool ran = false;
            form->Comm().LineJobs().Submit(QStringLiteral("pulse open"), [&] {
                TReaderTarget t = TReaderTarget::One(QStringLiteral("DOOR1"));
                ran = form->Commands().Send_Command(13, t);
                return ran;
            });
            a.doorOpened = PumpUntil([&] { return ran && framesOf("PR") == pulses + 1; }, 15000);
            a.polled = PumpUntil([&] { return polls() > before + 2; }, 15000);
            asked << a;
            return 0;
        });
    };
    ASSERT_NO_FATAL_FAILURE(start(Role::Single));
    ASSERT_EQ(asked.size(), 2) << Shown.join('|').toStdString() << "\n" << folder.logLines().join('\n').toStdString();
    for (const Asked &a : asked) {
        SCOPED_TRACE(a.question.toStdString());
        EXPECT_TRUE(a.polled);
        EXPECT_TRUE(a.doorOpened);
    }
    EXPECT_TRUE(asked[0].question.contains(QLatin1String("300001")));
    EXPECT_EQ(asked[1].question, QStringLiteral("There are 1 cards to be installed/deleted, proceed ?"));
    // The answers' cards reached the controller, and the import's job is done.
    EXPECT_TRUE(PumpUntil([&] { return controller->Cards().contains("300001") && controller->Cards().contains("300002"); }, 30000))
        << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    EXPECT_TRUE(PumpUntil([&] { return form->RunSQL(QStringLiteral("select * from cardmgmt"), {}, true) == false; }, 10000));
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
    MsgBox::SetResponder([this](const MsgBox::Request &r) {
        Shown << r.text;
        return 0;
    });
}


// A card file imported while a long upload holds the line (the interfacer's request or the
// interface folder's timer, its turn coming inside the upload's wait): its holders are stored
// at once and their cards go to the controller as a job in its turn, after the upload,
// instead of failing as line busy.
TEST_F(DoorCommandInput, ACardFileImportedDuringAnUploadSendsItsCardsInTheirTurn)
{
    extraIni = "[Options]\r\nAutoInsDelImportedCards=1\r\n";
    ASSERT_NO_FATAL_FAILURE(start(Role::Single));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("update rdrmain set Acc_TZ0='Day' where Tag_Name='DOOR1'"), {}, false));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'DOOR1', 'Day')"), {}, false));
    folder.write("import.txt", "A,S9,300009,Nine,Sales,Clerk,,1111,Staff\r\n");
    slowCards();
    TUserCommands &cmds = form->Commands();
    const auto uploading = [&] { return CardUploadOnWire(cmds); };
    bool uploaded = false, imported = false, importedDuringUpload = false;
    QList<Step> steps;
    steps << Step{uploading, [&] {
                      imported = form->Part<TCardUpkeep>()->ImportFile(ExeDir + QStringLiteral("import.txt"));
                      importedDuringUpload = uploading() && form->RunSQL(QStringLiteral("select * from cards where card_number='300009'"), {}, true);
                      bus.SplitDelayMs = 1;
                  }};
    run(steps);
    QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
    ASSERT_TRUE(PumpUntil([&] { return scriptDone() && uploaded && controller->Cards().contains("300009"); }, 60000))
        << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    EXPECT_TRUE(imported);
    EXPECT_TRUE(importedDuringUpload) << "the holder was stored while the upload ran";
    // The card went after the upload's frames, once.
    qsizetype upload = -1, card = -1;
    for (qsizetype i = 0; i < bus.AllFrames.size(); ++i) {
        if (bus.AllFrames[i].mid(1, 2) == "RC") upload = i;
        if (bus.AllFrames[i].mid(1, 2) == "AC") card = i;
    }
    EXPECT_GT(card, upload);
    EXPECT_EQ(framesOf("AC"), 1);
    EXPECT_TRUE(PumpUntil([&] { return form->RunSQL(QStringLiteral("select * from cardmgmt"), {}, true) == false; }, 10000));
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
    EXPECT_FALSE(folder.logLines().join('\n').contains(QLatin1String("Failed to install")));
}

// An alarm I/O module's line whose answers to output frames are held until the test lets
// them go; its status answers go at once.
class HeldOutputAnswers final : public TSimLine {
public:
    HeldOutputAnswers()
    {
        Module.Write = [this](const QByteArray &reply) {
            const bool output = !Module.Frames.isEmpty() && Module.Frames.last().mid(1, 2) == "SR";
            if (output && Hold) Held << reply;
            else if (Write) Write(reply);
        };
    }
    void Feed(const QByteArray &bytes) override { Module.Feed(bytes); }
    void Release()
    {
        Hold = false;
        for (const QByteArray &reply : std::exchange(Held, {}))
            if (Write) Write(reply);
    }
    int OutputFrames() const
    {
        int n = 0;
        for (const QByteArray &f : Module.Frames) n += f.mid(1, 2) == "SR";
        return n;
    }
    TUmzSim Module;
    bool Hold = true;
    QList<QByteArray> Held;
};

// A sensor of an alarm I/O module switches an output of the same module on through a
// condition's action, and the module is slow to answer the output frame. While the action
// waits for that answer, the operator types a pulse open into the server's text console and
// opens the system selection by Alt+5: the pulse open reaches its controller while the
// module's answer is still out (the module has a link of its own; the controllers' line is
// not held for it), and the action's exchange ends, the output on, while the window stays
// open. The module takes the output once, and no "LINE BUSY" is shown.
TEST_F(DoorCommandInput, AnIOModulesSlowAnswerHoldsNeitherTheLineNorAWindowOpenedMeanwhile)
{
    HeldOutputAnswers modules;
    TSimPty modulePty{&modules};
    ASSERT_TRUE(modulePty.IsOpen());
    TUmzSimModule &module = modules.Module.AddModule(1);
    const auto portBack = qScopeGuard([] { SetComPortPath(7, QString()); });
    beforePolling = [&] {
        SetComPortPath(7, modulePty.SlavePath());
        ASSERT_TRUE(SetIniKey(IniKey::IOModulePort, QStringLiteral("7")));
        ASSERT_TRUE(SetIniKey(IniKey::IOModuleBaud, QStringLiteral("9600")));
        const QStringList rows = {
            QStringLiteral("insert into UMZmain (tag_name, Description, IPAddr, state, Logical_Point) values ('UMZ1', '', '', '', '1')"),
            QStringLiteral("insert into input (Tag_Name, Description, Logical_Point, State, AttachDevice, AttachDevicePointNo, Operation_Mode, "
                           "Arming_TZ, On_Text, Off_Text, Location, AttachToRdr, Floor_Plan, Spare1) values ('S1', '', '', '', 'UMZ1', '1', "
                           "'Status', 'No Acc', '', '', '', '', '', '0')"),
            QStringLiteral("insert into output (Tag_Name, Description, Logical_Point, State, AttachDevice, AttachDevicePointNo, On_Text, "
                           "Off_Text, Auto_Activation_TZ, Location, AttachToRdr, Floor_Plan, Spare1) values ('OUT3', '', '', '', 'UMZ1', '3', "
                           "'', '', 'No Acc', '', 'YES', '', '')"),
            QStringLiteral("insert into cond_ios (cd_device, SensorPnt, cd_tcode, cd_code) values ('UMZ1', '1', 'I', 'RON')"),
            QStringLiteral("insert into cond_act (cd_code, cd_device, cd_tcode, cd_trans) values ('RON', 'UMZ1', '7', '(OUT3)')"),
        };
        for (const QString &sql : rows) ASSERT_TRUE(form->RunSQL(sql, {}, false)) << sql.toStdString();
        ASSERT_TRUE(form->Db().SetDbIni(DbIniKey::UMZEnable, QStringLiteral("1")));
        form->Db().LoadDBIni({}, {});
    };
    ASSERT_NO_FATAL_FAILURE(start(Role::Server));
    if (IsSkipped()) return;
    const auto log = [&] { return folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 60)).join('\n').toStdString(); };
    ASSERT_TRUE(PumpUntil([&] { return module.StatusRequests > 0; }, 20000)) << log();
    QAction *system = FindControlAction(form.get(), QStringLiteral("SystemButton"));
    ASSERT_TRUE(system && system->isEnabled());

    auto *counter = form->findChild<QLabel *>(QStringLiteral("ServerTran_Panel"));
    ASSERT_NE(counter, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return counter->isVisible(); }, 10000));
    const auto console = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<TRAZizoForm *>(w); c && c->isVisible()) return c;
        return static_cast<TRAZizoForm *>(nullptr);
    };
    // The console's own debug level opens it from the counter.
    DebugLevel = 7093;
    QTest::mouseDClick(counter->window()->windowHandle(), Qt::LeftButton, {}, counter->mapTo(counter->window(), counter->rect().center()));
    ASSERT_TRUE(PumpUntil([&] { return console() != nullptr; }, 10000));

    const auto exchangeEnded = [&] { return !folder.logLines().filter(QStringLiteral("SR.UMZ.Send.Res = ")).isEmpty(); };
    bool pulsedWhileOut = false, endedWhileOpen = false;
    QList<Step> steps;
    // The output frame went out; its answer is held.
    steps << Step{[&] { return modules.OutputFrames() > 0; }, [&] {
                      QPlainTextEdit *memo = console()->Memo1;
                      QTest::keyClicks(memo, QStringLiteral("pdo DOOR1"));
                      QTest::keyClick(memo, Qt::Key_Return);
                  }};
    steps << Step{[] { return true; }, [&] { form->activateWindow(); }};
    steps << Step{[&] { return QGuiApplication::focusWindow() == form->windowHandle(); }, [&] { keyTo(form.get(), Qt::Key_5, Qt::AltModifier); }};
    steps << Step{[&] { return modal<TMenuForm>() != nullptr && framesOf("PR") > 0; }, [&] {
                      pulsedWhileOut = !modules.Held.isEmpty() && !exchangeEnded();
                      modules.Release();
                  }};
    steps << Step{exchangeEnded, [&] {
                      endedWhileOpen = modal<TMenuForm>() != nullptr;
                      if (modal<TMenuForm>()) keyTo(modal<TMenuForm>(), Qt::Key_Escape);
                  }};
    run(steps);
    // A window standing over a stalled exchange is closed at a bound: the test then fails
    // instead of waiting below it for ever.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
        if (TMenuForm *m = modal<TMenuForm>()) m->reject();
    });
    bound.start(15000);
    module.Inputs = 1;
    ASSERT_TRUE(PumpUntil(
        [&] {
            return scriptDone() && !QApplication::activeModalWidget() && console() &&
                   console()->Memo1->toPlainText().contains(QLatin1String("> Success !"));
        },
        30000))
        << where() << log();
    PumpFor(300);
    EXPECT_TRUE(pulsedWhileOut) << "the pulse open waited for the module's answer\n" << log();
    EXPECT_TRUE(endedWhileOpen) << "the module's exchange waited for the window to close\n" << log();
    EXPECT_FALSE(folder.logLines().filter(QStringLiteral("SR.UMZ.Send.Res = true")).isEmpty()) << log();
    EXPECT_EQ(module.SetOutputs, QList<QByteArray>{"04000000"});
    EXPECT_EQ(framesOf("PR"), 1);
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
    console()->close();
    TearDown();
}

// The card window's rectify, a double click on its "Successful:" given while a long card
// upload holds the line, re-sends
// the card that failed once the upload has given the line back: it waits its turn as a job
// on the line instead of finding the line taken, and no "LINE BUSY" is shown.
TEST_F(DoorCommandInput, TheCardWindowsRectifyDuringAnUploadWaitsItsTurn)
{
    ASSERT_NO_FATAL_FAILURE(start(Role::Single));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values ('S9', '100999', "
                                            "'Failed Once', 'No Acc')"),
                             {}, false));
    // A card run left its window open with one card that failed.
    TCardProgress &progress = form->Commands().Cards().Progress;
    progress.AddLines(QStringLiteral("DOOR1 : Failed to Install : 100999"));
    progress.Show(true);
    TSCSCardForm *cardWindow = form->SCSCardForm;
    ASSERT_NE(cardWindow, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return cardWindow->isVisible(); }, 10000));
    slowCards();
    TUserCommands &cmds = form->Commands();
    const auto uploading = [&] { return CardUploadOnWire(cmds); };
    const auto cardFrames = [&] {
        QList<int> at;
        for (int i = 0; i < bus.AllFrames.size(); ++i)
            if (bus.AllFrames[i].contains("100999")) at << i;
        return at;
    };
    bool uploaded = false, waited = false;
    QList<Step> steps;
    steps << Step{uploading, [&] {
                      QLabel *successful = cardWindow->Labels[3];
                      QTest::mouseDClick(cardWindow->windowHandle(), Qt::LeftButton, {}, successful->mapTo(cardWindow, successful->rect().center()));
                  }};
    steps << Step{[] { return true; }, [&] {
                      waited = uploading() && form->Comm().LineJobs().Waiting() == 1 && cardFrames().isEmpty();
                      bus.SplitDelayMs = 1;
                  }};
    run(steps);
    QTimer::singleShot(0, form.get(), [&] { upload(uploaded); });
    ASSERT_TRUE(PumpUntil([&] { return scriptDone() && uploaded && !cardFrames().isEmpty() && !cmds.LineTaken() &&
                                       form->Comm().LineJobs().Waiting() == 0; },
                          60000))
        << where() << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
    EXPECT_TRUE(waited) << "the rectify was given while the upload held the line";
    // The card went after the upload's answer.
    qsizetype uploadFrame = -1;
    for (qsizetype i = 0; i < bus.AllFrames.size(); ++i)
        if (bus.AllFrames[i].mid(1, 2) == "RC") uploadFrame = i;
    ASSERT_GE(uploadFrame, 0);
    EXPECT_GT(cardFrames().first(), uploadFrame);
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
    EXPECT_TRUE(folder.logLines().filter(QStringLiteral("Line Busy")).isEmpty());
}

} // namespace door_command_input_test
