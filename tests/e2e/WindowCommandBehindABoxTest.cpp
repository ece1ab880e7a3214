// A window's command waits for its controller while the operator opens something else over the
// main window: the command goes on behind it. A single station polls a simulated controller over
// the network, with its real main window in this process; the simulator keeps its answer to the
// command until told. Once it answers, the command ends (its outcome told, the line let go) while
// the other window is still open, and a browser's pulse open given then reaches the controller.
// A card holder window closed while its send waits stays until the send has ended; one taken
// down meanwhile ends the send where it stands.

#include "BrowserStationRows.h"
#include "CtrlSimProcess.h"
#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "StationGuard.h"
#include "StepScript.h"
#include "TestPorts.h"
#include "TestSupport.h"
#include "WebPeer.h"

#include "cards/forms/CardHolderDlg.h"
#include "comm/poll/LineJobs.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

namespace window_command_behind_a_box_test {

constexpr int kUnit = 3;
// How long the box may stay open waiting for the command before the test gives up.
constexpr qint64 kOpenBoundMs = 60000;

using operator_input::Input;
using operator_input::keyboardModal;
using operator_input::keyTo;
using Step = TStepScript::Step;

class WindowCommandBehindABox : public ::testing::Test {
protected:
    // The simulator keeps its answer to the first frame of command (two letters).
    void start(const QString &command)
    {
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        ASSERT_TRUE(sim.Start(1, {QStringLiteral("%1:OV5500").arg(kUnit)}, 0, {QStringLiteral("--hold-reply"), command}));
        webPort = FreeTestPort();
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nCommTimeOut10ms=300\r\n"
                                    "[System Status]\r\nQuery=0\r\n[Web Server]\r\nWebEnabled=1\r\nWebControl=1\r\nIPPort=" +
                                        QByteArray::number(webPort) + "\r\n");
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")})) << log();
        exec(GateReaderInsert(), GateReaderValues(kUnit, sim.Address()));
        exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LVL1', 'Gate3', 'TZ-A')"));
        exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, spare2) values ('S1', '100001', 'Ann', 'LVL1', 'T')"));
        const QString op = QString::fromLatin1(DefaultOperatorID);
        exec(QStringLiteral("update sysopr set Password='web-pw7' where UserID=:u"), {{"u", op}});
        ASSERT_TRUE(GiveEveryWebRight(*form, op)) << log();
        ASSERT_TRUE(form->ShowPolling()) << log();
        form->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return sim.Acked.value(kUnit) > 0; }, 60000)) << log();
        QByteArray refusal;
        token = WebLogIn(webPort, DefaultOperatorID, QStringLiteral("web-pw7"), &refusal);
        ASSERT_FALSE(token.isEmpty()) << refusal.toStdString() << log();
    }
    void TearDown() override
    {
        script.Stop();
        if (form) form->FreeThemUp();
        form.reset();
        sim.Stop();
        MsgBox::SetResponder(nullptr);
    }
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString() << "\n" << log();
    }
    std::string log() const { return folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 60)).join("\n").toStdString(); }
    int framesOf(const char *command) const
    {
        int n = 0;
        for (const TCtrlSimProcess::Frame &f : sim.Frames) n += f.unit == kUnit && f.command == QLatin1String(command);
        return n;
    }
    bool holding(const char *command) const { return sim.Holding.contains(QString::number(kUnit) + QLatin1Char(' ') + QLatin1String(command)); }
    TLineJobs &jobs() { return form->Comm().LineJobs(); }

    // Once the controller holds its answer to command: a message box over the main window;
    // once it is up, the controller answers. While the box stays open the window's command
    // ends (ended() true, the line let go) and a browser's pulse open reaches the controller.
    void boxOverTheHeldCommand(const char *command, std::function<bool()> ended, QList<Step> give)
    {
        const auto box = [] { return keyboardModal<QMessageBox>(); };
        // The pulse frames the controller has taken once the browser's has come (the frame of a
        // held pulse open is told once it is answered).
        const int browsers = framesOf("PR") + (QLatin1String(command) == QLatin1String("PR") ? 1 : 0) + 1;
        QList<Step> steps = std::move(give);
        steps << Step{[this, command] { return holding(command); }, [this] {
                          inHandAtOpen = jobs().Running();
                          QMessageBox message(QMessageBox::Information, QStringLiteral("Station"), QStringLiteral("A message for the operator"));
                          ShowModal(message);
                      }};
        steps << Step{[box] { return box() != nullptr; }, [this] {
                          open.start();
                          sim.Release();
                      }};
        steps << Step{[this, box, ended] { return box() && ((ended() && !jobs().Running()) || open.elapsed() > kOpenBoundMs); }, [this, ended] {
                          endedWhileOpen = ended() && !jobs().Running();
                          door->Send(PostTo("WC001?" + token, "all1=Y&cb1=Gate3&TCT=1"));
                      }};
        steps << Step{[this, box, browsers] { return box() && (framesOf("PR") >= browsers || open.elapsed() > kOpenBoundMs); }, [this, box, browsers] {
                          browserPulseWhileOpen = framesOf("PR") >= browsers;
                          keyTo(box(), Qt::Key_Return);
                      }};
        door = std::make_unique<WebPeer>(webPort);
        ASSERT_TRUE(door->Connected());
        script.Run(steps);
        ASSERT_TRUE(PumpUntil([this] { return script.Done() && !QApplication::activeModalWidget() && door->Answered(); }, 180000))
            << "step " << script.Next() << " of " << script.Count() << "\n"
            << log();
        ASSERT_TRUE(inHandAtOpen.has_value());
        EXPECT_TRUE(*inHandAtOpen) << "the box opened before the command had the line\n" << log();
        EXPECT_TRUE(endedWhileOpen) << "the command was still going on when the box closed\n" << log();
        EXPECT_TRUE(browserPulseWhileOpen) << "the browser's pulse open did not reach the controller while the box stood\n" << log();
        EXPECT_TRUE(door->page.contains("Success")) << door->page.toStdString();
        // Each pulse open once.
        PumpFor(500);
        EXPECT_EQ(framesOf("PR"), browsers) << log();
    }
    // The card holder window opened from the main window's menu.
    TCardHolderDlg *cardHolders()
    {
        QAction *action = FindControlAction(form.get(), QStringLiteral("Cardholders1"));
        EXPECT_TRUE(action && action->isEnabled());
        if (!action) return nullptr;
        action->trigger();
        auto *dlg = form->findChild<TCardHolderDlg *>();
        EXPECT_TRUE(dlg && dlg->isVisibleTo(form.get()));
        return dlg;
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    TCtrlSimProcess sim;
    std::unique_ptr<LoggedInForm> form;
    TStepScript script;
    std::unique_ptr<WebPeer> door;
    quint16 webPort = 0;
    QByteArray token;
    QStringList shown;
    QElapsedTimer open;
    std::optional<bool> inHandAtOpen;
    bool endedWhileOpen = false, browserPulseWhileOpen = false;
};

class PulseOpenBehindABox : public WindowCommandBehindABox, public ::testing::WithParamInterface<Input> {};

// Control > Controllers > Pulse Open > Send by keyboard or by mouse; the controller keeps its
// answer until a box stands over the main window.
TEST_P(PulseOpenBehindABox, TheControllersWindowsPulseOpenEndsWhileTheBoxStaysOpen)
{
    start(QStringLiteral("PR"));
    boxOverTheHeldCommand("PR", [this] { return shown.contains(QStringLiteral("Success !")); },
                          operator_input::pulseOpen(form.get(), GetParam()));
    EXPECT_EQ(shown.count(QStringLiteral("Success !")), 1) << shown.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Inputs, PulseOpenBehindABox, ::testing::Values(Input::Keyboard, Input::Mouse),
                         [](const auto &info) { return std::string(info.param == Input::Keyboard ? "Keyboard" : "Mouse"); });

// The card holder window's Send (a holder with no fingerprint terminal on the station): the
// controller keeps its answer to the card until a box stands over the main window.
TEST_F(WindowCommandBehindABox, ACardHolderWindowsSendEndsWhileTheBoxStaysOpen)
{
    start(QStringLiteral("AC"));
    TCardHolderDlg *dlg = cardHolders();
    ASSERT_TRUE(dlg);
    const int cardsBefore = framesOf("AC");
    QPointer<TCardHolderDlg> window(dlg);
    boxOverTheHeldCommand("AC", [this, cardsBefore] { return framesOf("AC") > cardsBefore; },
                          {Step{[] { return true; }, [window] { window->SendButton->click(); }}});
    EXPECT_EQ(framesOf("AC"), cardsBefore + 1) << log();
    EXPECT_TRUE(shown.filter("Fail").isEmpty()) << shown.join('|').toStdString();
    ASSERT_TRUE(window);
    window->CloseButton->click();
}

// Closed while its send waits for the controller, the card holder window stays until the send
// has ended, and then closes as asked.
TEST_F(WindowCommandBehindABox, ACardHolderWindowClosedWhileItsSendWaitsClosesOnceTheSendHasEnded)
{
    start(QStringLiteral("AC"));
    QPointer<TCardHolderDlg> window(cardHolders());
    ASSERT_TRUE(window);
    const int cardsBefore = framesOf("AC");
    window->SendButton->click();
    ASSERT_TRUE(PumpUntil([this] { return holding("AC"); }, 60000)) << log();
    EXPECT_TRUE(jobs().Running());
    window->close();
    PumpFor(300);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible()) << "the window closed while its send waited";
    sim.Release();
    ASSERT_TRUE(PumpUntil([&] { return !jobs().Running() && (!window || !window->isVisible()); }, 60000)) << log();
    EXPECT_EQ(framesOf("AC"), cardsBefore + 1) << log();
    EXPECT_TRUE(folder.logLines().filter("the window closes as asked").size() == 1) << log();
}

// Taken down while its send waits for the controller, the card holder window ends the send
// where it stands: the line is let go at once, and the next command reaches the controller.
TEST_F(WindowCommandBehindABox, ACardHolderWindowTakenDownWhileItsSendWaitsEndsTheSend)
{
    start(QStringLiteral("AC"));
    TCardHolderDlg *dlg = cardHolders();
    ASSERT_TRUE(dlg);
    dlg->SendButton->click();
    ASSERT_TRUE(PumpUntil([this] { return holding("AC"); }, 60000)) << log();
    ASSERT_TRUE(jobs().Running());
    delete dlg;
    EXPECT_FALSE(jobs().Running()) << "the send went on after its window was taken down\n" << log();
    sim.Release();
    const int pulses = framesOf("PR");
    door = std::make_unique<WebPeer>(webPort);
    ASSERT_TRUE(door->Connected());
    door->Send(PostTo("WC001?" + token, "all1=Y&cb1=Gate3&TCT=1"));
    ASSERT_TRUE(PumpUntil([&] { return door->Answered() && framesOf("PR") > pulses; }, 120000)) << log();
    EXPECT_TRUE(door->page.contains("Success")) << door->page.toStdString();
}

} // namespace window_command_behind_a_box_test
