// The "Download Templates" windows' reads wait for their device while the operator opens
// something else over the main window: the read goes on behind it. A single station polls a
// simulated controller with its real main window in this process, its windows run by their own
// loops as an operator's are; a fingerprint terminal (either make) or an enrolment unit keeps
// its answer until a box stands over the main window. Once it answers, the read ends (its
// templates stored, the line let go) while the box is still open, and a browser's pulse open
// given then reaches the controller. A window taken down while its read waits never takes the
// station with it: a terminal's read goes on to its end, an enrolment unit's link period ends
// where it stands with the unit back at its door.

#include "BrowserStationRows.h"
#include "CtrlSimProcess.h"
#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "StationGuard.h"
#include "StepScript.h"
#include "TestPorts.h"
#include "TestSupport.h"
#include "WebPeer.h"

#include "EnrolSim.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimFpTerm.h"
#include "SimTransport.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "devices/enrol/EnrolFrames.h"
#include "devices/enrol/EnrolInstall.h"
#include "devices/enrol/forms/EnrolForm.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/fpterm/JwInstall.h"
#include "devices/fpterm/forms/FpTemplatesForm.h"
#include "devices/fpterm/forms/JwTemplatesForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

namespace device_read_behind_a_box_test {

// How long a box may stay open waiting for the read before the test gives up.
constexpr qint64 kOpenBoundMs = 60000;

using operator_input::Input;
using operator_input::clickOn;
using operator_input::keyboardModal;
using operator_input::keyTo;
using operator_input::modal;
using Step = TStepScript::Step;

// What the operator does while the device keeps its answer.
enum class Meanwhile {
    Box,        // opens a message box over the main window
    TakeDown,   // closes the read's window by Escape (its caller then takes it down)
    CloseButton // clicks the read's window's Close
};

// The station's side common to both fixtures: the web server for the browser's pulse open, the
// operator's web rights, the steps and what they saw.
class BehindABoxBase {
protected:
    QByteArray webIni()
    {
        webPort = FreeTestPort();
        return "[Web Server]\r\nWebEnabled=1\r\nWebControl=1\r\nIPPort=" + QByteArray::number(webPort) + "\r\n";
    }
    void logInTheBrowser()
    {
        const QString op = QString::fromLatin1(DefaultOperatorID);
        ASSERT_TRUE(form->RunSQL(QStringLiteral("update sysopr set Password='web-pw7' where UserID=:u"), {{"u", op}}, false));
        ASSERT_TRUE(GiveEveryWebRight(*form, op)) << log();
        QByteArray refusal;
        token = WebLogIn(webPort, DefaultOperatorID, QStringLiteral("web-pw7"), &refusal);
        ASSERT_FALSE(token.isEmpty()) << refusal.toStdString() << log();
        door = std::make_unique<WebPeer>(webPort);
        ASSERT_TRUE(door->Connected());
    }
    void browserPulseOpen(const QByteArray &reader) { door->Send(PostTo("WC001?" + token, "all1=Y&cb1=" + reader + "&TCT=1")); }
    std::string log() const { return folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 60)).join("\n").toStdString(); }
    TLineJobs &jobs() { return form->Comm().LineJobs(); }

    // The steps after the read was given and the device holds its answer (held()): what the
    // operator does meanwhile, the device's answer (release()), the read's end (ended()) and a
    // browser's pulse open, which reaches the controller once pulses() grew. With a box, the
    // read must end and the pulse arrive while it stays open.
    QList<Step> meanwhile(Meanwhile how, std::function<bool()> held, std::function<void()> release, std::function<bool()> ended,
                          std::function<int()> pulses, const QByteArray &reader, std::function<QDialog *()> window)
    {
        const auto box = [] { return keyboardModal<QMessageBox>(); };
        QList<Step> s;
        if (how == Meanwhile::Box) {
            s << Step{held, [this] {
                          inHandAtHold = jobs().Running();
                          QMessageBox message(QMessageBox::Information, QStringLiteral("Station"), QStringLiteral("A message for the operator"));
                          ShowModal(message);
                      }};
            s << Step{[box] { return box() != nullptr; }, [this, release] {
                          open.start();
                          release();
                      }};
            s << Step{[this, box, ended] { return box() && ((ended() && !jobs().Running()) || open.elapsed() > kOpenBoundMs); },
                      [this, ended, pulses, reader] {
                          endedWhileOpen = ended() && !jobs().Running();
                          pulsesBefore = pulses();
                          browserPulseOpen(reader);
                      }};
            s << Step{[this, box, pulses] { return box() && (pulses() > pulsesBefore || open.elapsed() > kOpenBoundMs); }, [this, box, pulses] {
                          pulseWhileOpen = pulses() > pulsesBefore;
                          keyTo(box(), Qt::Key_Return);
                      }};
            // The read's window is the operator's again; he closes it.
            s << Step{[window] { return window() && window()->isEnabled() && !QApplication::activeModalWidget()->inherits("QMessageBox"); },
                      [window] { keyTo(window(), Qt::Key_Escape); }};
            return s;
        }
        s << Step{held, [this, how, window] {
                      inHandAtHold = jobs().Running();
                      if (how == Meanwhile::TakeDown) keyTo(window(), Qt::Key_Escape);
                      else clickOn(window()->findChild<QPushButton *>(QStringLiteral("CloseButtonOfTheTest")));
                  }};
        if (how == Meanwhile::TakeDown) {
            // Gone while the device still keeps its answer.
            s << Step{[window] { return window() == nullptr; }, [this, release] {
                          goneWhileHeld = true;
                          release();
                      }};
        } else {
            // The close waits for the read: the window stays while the device keeps its answer.
            s << Step{[] { return true; }, [this, window, release] {
                          PumpFor(300);
                          stayedWhileHeld = window() != nullptr && window()->isVisible();
                          release();
                      }};
            s << Step{[window] { return window() == nullptr; }, [] {}};
        }
        s << Step{[this, ended] { return ended() && !jobs().Running() && jobs().Waiting() == 0; }, [this, pulses, reader] {
                      pulsesBefore = pulses();
                      browserPulseOpen(reader);
                  }};
        // The pulse open reached the controller and the browser has its answer.
        s << Step{[this, pulses] { return pulses() > pulsesBefore && door->Answered(); }, [] {}};
        return s;
    }
    void play(QList<Step> steps)
    {
        script.Run(std::move(steps));
        // A box standing over a stalled read is closed at a bound: the test then fails instead
        // of waiting below it for ever.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [] {
            if (auto *m = modal<QMessageBox>()) m->reject();
        });
        bound.start(2 * kOpenBoundMs);
        ASSERT_TRUE(PumpUntil([this] { return script.Done() && !QApplication::activeModalWidget() && door->Answered(); }, 180000))
            << "step " << script.Next() << " of " << script.Count() << "\n"
            << log();
        script.Stop();
    }
    void checkOutcome(Meanwhile how)
    {
        ASSERT_TRUE(inHandAtHold.has_value());
        EXPECT_TRUE(*inHandAtHold) << "the device held its answer before the read had the line\n" << log();
        if (how == Meanwhile::Box) EXPECT_TRUE(endedWhileOpen) << "the read was still going on when the box closed\n" << log();
        if (how == Meanwhile::TakeDown) EXPECT_TRUE(goneWhileHeld);
        if (how == Meanwhile::CloseButton) EXPECT_TRUE(stayedWhileHeld) << "the window closed while its read waited\n" << log();
        if (how == Meanwhile::Box) EXPECT_TRUE(pulseWhileOpen) << "the browser's pulse open did not reach the controller while the box stood\n" << log();
        EXPECT_TRUE(door->page.contains("Success")) << door->page.toStdString();
    }
    void tearDown()
    {
        script.Stop();
        if (form) form->FreeThemUp();
        form.reset();
        door.reset();
        MsgBox::SetResponder(nullptr);
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<LoggedInForm> form;
    TStepScript script;
    std::unique_ptr<WebPeer> door;
    quint16 webPort = 0;
    QByteArray token;
    QStringList shown;
    QElapsedTimer open;
    std::optional<bool> inHandAtHold;
    int pulsesBefore = 0;
    bool endedWhileOpen = false, pulseWhileOpen = false, goneWhileHeld = false, stayedWhileHeld = false;
};

// ---- the fingerprint terminals ----

enum class TermMake { A, B };

struct TerminalCase {
    const char *Name;
    TermMake Make;
    Input Given; // how the read is given
    Meanwhile How;
    bool One; // "Download" of the master's one user instead of "Download All"
};

const TerminalCase kTerminalCases[] = {
    {"FirstMakeByKeyboardBehindABox", TermMake::A, Input::Keyboard, Meanwhile::Box, false},
    {"FirstMakeByMouseBehindABox", TermMake::A, Input::Mouse, Meanwhile::Box, false},
    {"SecondMakeByKeyboardBehindABox", TermMake::B, Input::Keyboard, Meanwhile::Box, false},
    {"SecondMakeByMouseBehindABox", TermMake::B, Input::Mouse, Meanwhile::Box, false},
    {"FirstMakeWindowTakenDown", TermMake::A, Input::Mouse, Meanwhile::TakeDown, false},
    {"SecondMakeWindowTakenDown", TermMake::B, Input::Keyboard, Meanwhile::TakeDown, false},
    {"FirstMakeOneBehindABox", TermMake::A, Input::Mouse, Meanwhile::Box, true},
    {"FirstMakeOneWindowTakenDown", TermMake::A, Input::Keyboard, Meanwhile::TakeDown, true},
    {"SecondMakeOneBehindABox", TermMake::B, Input::Keyboard, Meanwhile::Box, true},
    // The second make's one-user read tells its failure in its window: the window stays.
    {"SecondMakeOneClosedWhileItWaits", TermMake::B, Input::Mouse, Meanwhile::CloseButton, true},
};

constexpr int kUnit = 3;

class TerminalReadBehindABox : public BehindABoxBase, public ::testing::TestWithParam<TerminalCase> {
protected:
    void TearDown() override
    {
        setSlow(false);
        tearDown();
        sim.Stop();
    }
    bool firstMake() const { return GetParam().Make == TermMake::A; }
    void setSlow(bool slow)
    {
        if (masterA) masterA->Slow = slow;
        if (masterB) masterB->Slow = slow;
    }
    bool waiting() const { return firstMake() ? masterA->Waiting : masterB->Waiting; }
    int pulses() const
    {
        int n = 0;
        for (const TCtrlSimProcess::Frame &f : sim.Frames) n += f.unit == kUnit && f.command == QLatin1String("PR");
        return n;
    }
    // The terminals' lines: the driver keeps them, and its window shows them while it is there.
    QStringList memo() const
    {
        if (firstMake()) return form->Part<TFpTermDriver>()->Memo;
        return form->Part<TJwTermDriver>()->Memo;
    }
    // The master's templates as the store holds them once the read ended whole.
    bool stored() const
    {
        if (firstMake())
            return memo().contains(QStringLiteral("000005 - Finger0 uploaded. (77)")) && folder.read("templates/Users_000005.tpl").size() == 2048 &&
                   (GetParam().One || memo().contains(QStringLiteral("Total 1 Templates Uploaded.")));
        return memo().contains(QStringLiteral("000007 - ***********C"));
    }

    // The controller at unit 3 behind the simulator's converter, and the master terminal M1
    // holding one user.
    void start()
    {
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        ASSERT_TRUE(sim.Start(1, {QStringLiteral("%1:OV5500").arg(kUnit)}));
        const quint16 masterPort = server.Listen(firstMake() ? 'A' : 'B');
        ASSERT_NE(masterPort, 0);
        const QString key = "127.0.0.1:" + QString::number(masterPort);
        if (firstMake()) {
            masterA = sims.A(key);
            masterA->Users[5].Card = 77;
            masterA->Users[5].Templates[0] = QByteArray(300, 'q');
        } else {
            masterB = sims.B(key);
            masterB->Items[7][11] = SimItemB{4321, {}};
        }
        QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nCommTimeOut10ms=300\r\n[System Status]\r\nQuery=0\r\n";
        ini += firstMake() ? "[ZKFP]\r\nEnable=1\r\nMasterF8=M1\r\n" : "[JWFP]\r\nEnable=1\r\nMasterJW=M1\r\n";
        folder.write("Zarvwin.ini", ini + webIni());
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")})) << log();
        ASSERT_TRUE(form->RunSQL(GateReaderInsert(), GateReaderValues(kUnit, sim.Address()), false)) << log();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('M1', '1', :c, :a, :s, 'Hall')"),
                                 {{"c", firstMake() ? QStringLiteral("YBF7") : QStringLiteral("JW764")},
                                  {"a", true},
                                  {"s", "127000000001:" + QString::number(masterPort)}},
                                 false))
            << log();
        ASSERT_TRUE(form->ShowPolling()) << log();
        form->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return sim.Acked.value(kUnit) > 0; }, 60000)) << log();
        ASSERT_NO_FATAL_FAILURE(logInTheBrowser());
    }
    QDialog *window() const
    {
        if (auto *d = modal<TFpTemplatesForm>()) return d;
        return modal<TJwTemplatesForm>();
    }
    // The read's button, the user asked for typed first when it reads one; the window's Close
    // named for the steps.
    QPushButton *read(QDialog *d) const
    {
        if (auto *a = qobject_cast<TFpTemplatesForm *>(d)) {
            a->Button2->setObjectName(QStringLiteral("CloseButtonOfTheTest"));
            if (GetParam().One) a->Edit2->setText(QStringLiteral("5"));
            return GetParam().One ? a->Button13 : a->Button1;
        }
        auto *b = qobject_cast<TJwTemplatesForm *>(d);
        b->Button19->setObjectName(QStringLiteral("CloseButtonOfTheTest"));
        if (GetParam().One) b->Edit5->setText(QStringLiteral("7"));
        return GetParam().One ? b->Button17 : b->Button18;
    }
    TCtrlSimProcess sim;
    SimFpTerms sims;
    SimFpServer server{sims};
    std::shared_ptr<SimFpTermA> masterA;
    std::shared_ptr<SimFpTermB> masterB;
};

TEST_P(TerminalReadBehindABox, TheReadEndsAndThePulseOpenReachesTheController)
{
    const TerminalCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    QAction *item = form->findChild<QAction *>(QStringLiteral("UploadTemplates1"));
    ASSERT_TRUE(item && item->isVisible());
    QList<Step> steps;
    steps << Step{[] { return true; }, [item] { item->trigger(); }};
    steps << Step{[this] { return window() != nullptr && keyboardModal<QDialog>() != nullptr; }, [this, c] {
                      QDialog *d = window();
                      setSlow(true);
                      if (c.Given == Input::Keyboard) {
                          read(d)->setFocus();
                          keyTo(d, Qt::Key_Space);
                      } else {
                          clickOn(read(d));
                      }
                  }};
    steps << meanwhile(
        c.How, [this] { return waiting() && jobs().Running(); }, [this] { setSlow(false); }, [this] { return stored(); },
        [this] { return pulses(); }, "Gate3", [this] { return window(); });
    ASSERT_NO_FATAL_FAILURE(play(steps));
    checkOutcome(c.How);
    // The read whole, once, and polling on.
    EXPECT_TRUE(stored()) << memo().join('|').toStdString() << "\n" << log();
    EXPECT_EQ(pulses(), 1) << log();
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(shown.filter(QStringLiteral("Not carried out")).isEmpty()) << shown.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalReadBehindABox, ::testing::ValuesIn(kTerminalCases),
                         [](const ::testing::TestParamInfo<TerminalCase> &info) { return std::string(info.param.Name); });

// ---- the enrolment units ----

// The controller and the enrolment unit of one serial line; the unit's answers may be kept
// back and let go later.
class EnrolHeldLine : public TSimLine {
public:
    EnrolHeldLine()
    {
        Bus.Write = [this](const QByteArray &bytes) {
            if (Write) Write(bytes);
        };
        Units.Write = [this](const QByteArray &bytes) {
            if (Hold) {
                Kept += bytes;
                return;
            }
            if (Write) Write(bytes);
        };
    }
    void Feed(const QByteArray &bytes) override
    {
        Bus.Feed(bytes);
        Units.Feed(bytes);
    }
    void Release()
    {
        Hold = false;
        const QByteArray kept = std::exchange(Kept, {});
        if (Write && !kept.isEmpty()) Write(kept);
    }
    TSimBus Bus;
    TEnrolSim Units;
    bool Hold = false;
    QByteArray Kept;
};

struct EnrolCase {
    const char *Name;
    Input Given;
    Meanwhile How;
};

const EnrolCase kEnrolCases[] = {
    {"ByKeyboardBehindABox", Input::Keyboard, Meanwhile::Box},
    {"ByMouseBehindABox", Input::Mouse, Meanwhile::Box},
    {"WindowTakenDown", Input::Mouse, Meanwhile::TakeDown},
    {"CloseButton", Input::Keyboard, Meanwhile::CloseButton},
};

class EnrolPeriodBehindABox : public BehindABoxBase, public ::testing::TestWithParam<EnrolCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        controller = &line.Bus.AddController(1, QStringLiteral("OV5500"));
        unit = &line.Units.AddUnit(1);
        unit->Templates = {{123, QByteArray(300, '\x11')}, {456, QByteArray(320, '\x33')}};
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() +
                                        "\r\n[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n[QJ804]\r\nEnable=1\r\n" +
                                        webIni());
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('DOOR1', '1', 'OV5500', :a, '', 'Hall')"),
                                 {{"a", true}}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into QJDev (Tag_Name, InRdr, InUnitNo, InAsMaster, OutRdr, OutUnitNo, In_IPAddr, Out_IPAddr) "
                                                "values ('DOOR1', 'Y', '01', 'Y', 'N', '', '', '')"),
                                 {}, false));
        ASSERT_TRUE(form->ShowPolling()) << log();
        ASSERT_NO_FATAL_FAILURE(logInTheBrowser());
        form->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return QGuiApplication::focusWindow() == form->windowHandle(); }));
    }
    void TearDown() override
    {
        line.Units.OnModule = nullptr;
        line.Release();
        tearDown();
    }
    int pulses() const
    {
        int n = 0;
        for (const QByteArray &f : controller->ReceivedFrames) n += f.mid(1, 2) == "PR";
        return n;
    }

    EnrolHeldLine line;
    TSimPty pty{&line};
    TSimController *controller = nullptr;
    TEnrolSimUnit *unit = nullptr;
};

TEST_P(EnrolPeriodBehindABox, TheLinkPeriodEndsAndThePulseOpenReachesTheController)
{
    const EnrolCase c = GetParam();
    TEnrolDriver *driver = form->Part<TEnrolDriver>();
    ASSERT_NE(driver, nullptr);
    TEnrolUnits &units = driver->Units;
    QAction *item = form->findChild<QAction *>(QStringLiteral("UploadTemplates1"));
    ASSERT_TRUE(item && item->isVisible());
    QList<int> codes;
    // The unit keeps its answer to the first user's templates.
    line.Units.OnModule = [&](int, int code, quint32) {
        if (code == EnrolCmd::UTP && !codes.contains(code)) line.Hold = true;
        codes << code;
    };
    const auto window = [] { return modal<TEnrolForm>(); };
    const auto periodOver = [&units] { return !units.LineHeld; };
    QList<Step> steps;
    steps << Step{[] { return true; }, [item] { item->trigger(); }};
    steps << Step{[window] { return window() && keyboardModal<QDialog>() != nullptr; }, [window, c] {
                      TEnrolForm *w = window();
                      // The test finds the Close by a name of its own.
                      w->CloseBtn->setObjectName(QStringLiteral("CloseButtonOfTheTest"));
                      if (c.Given == Input::Keyboard) {
                          w->DownAllBtn->setFocus();
                          keyTo(w, Qt::Key_Space);
                      } else {
                          clickOn(w->DownAllBtn);
                      }
                  }};
    const auto ended = [&units, periodOver, c] {
        return periodOver() && (c.How == Meanwhile::TakeDown || units.TemplateList == QStringList{"000123", "000456"});
    };
    steps << meanwhile(
        c.How, [this] { return line.Hold && !line.Kept.isEmpty() && jobs().Running(); }, [this] { line.Release(); }, ended,
        [this] { return pulses(); }, "DOOR1", [window]() -> QDialog * { return window(); });
    ASSERT_NO_FATAL_FAILURE(play(steps));
    line.Units.OnModule = nullptr;
    checkOutcome(c.How);
    EXPECT_EQ(pulses(), 1) << log();
    // The unit is back at its door and the line is the engine's.
    EXPECT_TRUE(PumpUntil([&] { return unit->Mode == 'C'; }, 60000)) << "the unit was left in mode " << unit->Mode << "\n" << log();
    EXPECT_EQ(unit->Letters.last(), 'C');
    EXPECT_FALSE(units.LineHeld);
    EXPECT_FALSE(units.SerialOpen());
    EXPECT_TRUE(ScanningOn);
    if (c.How != Meanwhile::TakeDown) {
        // The download whole: the list and each user asked once, every template stored.
        EXPECT_EQ(codes, (QList<int>{EnrolCmd::UAP, EnrolCmd::UTP, EnrolCmd::UTP}));
        EXPECT_EQ(units.TemplateList, (QStringList{"000123", "000456"}));
        for (const char *card : {"000123", "000456"}) EXPECT_TRUE(QFile::exists(units.TemplateFile(QLatin1String(card), 0))) << card;
        // However the window was closed (Escape or its Close), the list read is offered for
        // saving (the box answered Yes) and is what the station holds when read again.
        EXPECT_TRUE(shown.contains(QStringLiteral("Templates List Changed, Saved ?"))) << shown.join('|').toStdString();
        units.LoadLists();
        EXPECT_EQ(units.TemplateList, (QStringList{"000123", "000456"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, EnrolPeriodBehindABox, ::testing::ValuesIn(kEnrolCases),
                         [](const ::testing::TestParamInfo<EnrolCase> &info) { return std::string(info.param.Name); });

} // namespace device_read_behind_a_box_test
