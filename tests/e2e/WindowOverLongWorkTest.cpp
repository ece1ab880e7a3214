// A browser's download of every card to a door runs on a single station while a window stays
// open over the main window (one the operator opened by keyboard, a message box the station
// showed): the download goes on card after card behind the open window, ends with every card
// sent once and answers its browser while the window is still open. The station runs in this process with its real main window;
// the controller is a simulator that answers each frame a while after it came.

#include "CtrlSimProcess.h"
#include "BrowserStationRows.h"
#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "StationGuard.h"
#include "StepScript.h"
#include "TestPorts.h"
#include "TestSupport.h"
#include "WebPeer.h"

#include "access/forms/SysTmrForm.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>

#include <functional>
#include <memory>

namespace window_over_long_work_test {

constexpr int kUnit = 3;
constexpr int kCards = 60;
constexpr int kFirstCard = 100000;
// How long the window may stay open waiting for the download before the test gives up.
constexpr qint64 kOpenBoundMs = 30000;

using operator_input::keyboardModal;
using operator_input::keyTo;
using operator_input::modal;
using Step = TStepScript::Step;

class WindowOverLongWork : public ::testing::Test {
public:
    LoggedInForm &Form() { return *form; }

protected:
    void SetUp() override
    {
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        ASSERT_TRUE(sim.Start(1, {QStringLiteral("%1:OV5500").arg(kUnit)}, 0, {QStringLiteral("--reply-delay"), QStringLiteral("40")}));
        webPort = FreeTestPort();
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nCommTimeOut10ms=300\r\n"
                                    "[System Status]\r\nQuery=0\r\n[Web Server]\r\nWebEnabled=1\r\nWebControl=1\r\nIPPort=" +
                                        QByteArray::number(webPort) + "\r\n");
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")})) << log();
        exec(GateReaderInsert(), GateReaderValues(kUnit, sim.Address()));
        exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LVL1', 'Gate3', 'TZ-A')"));
        for (int i = 0; i < kCards; ++i) {
            const QString card = QString::number(kFirstCard + i);
            exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, spare2) values (:s, :c, :n, 'LVL1', 'T')"),
                 {{"s", QStringLiteral("S") + card}, {"c", card}, {"n", QStringLiteral("Holder ") + card}});
        }
        // The browser's operator: a password of his own and every web right.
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
    // The card frames the controller was sent.
    int cardsSent() const
    {
        int n = 0;
        for (const TCtrlSimProcess::Frame &f : sim.Frames) n += f.command == QLatin1String("AC");
        return n;
    }
    // The browser's download of every card to the door.
    void startDownload(WebPeer &browser)
    {
        ASSERT_TRUE(browser.Connected());
        browser.Send(PostTo("WC004?" + token, "CDB=1&CFR=" + QByteArray::number(kFirstCard) + "&CTO=" +
                                                  QByteArray::number(kFirstCard + kCards - 1) + "&cb1=Gate3&TCT=1"));
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    TCtrlSimProcess sim;
    std::unique_ptr<LoggedInForm> form;
    quint16 webPort = 0;
    QByteArray token;
    QStringList shown;
    TStepScript script;
};

// A window over the download: how it opens once a few cards have gone, whether it is the one
// open now, and how it closes.
struct WindowCase {
    const char *name;
    std::function<QList<Step>(WindowOverLongWork &)> open;
    std::function<QWidget *()> shown;
    Qt::Key closeKey;
};

class WindowsOverLongWork : public WindowOverLongWork, public ::testing::WithParamInterface<WindowCase> {};

// The operator's Setup menu by Alt+S and its first entry, the Timers window, by Enter.
QList<Step> TimersWindowByKeyboard(WindowOverLongWork &t)
{
    const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    QList<Step> steps;
    steps << Step{[] { return true; }, [&t] { t.Form().activateWindow(); }};
    steps << Step{[&t] { return QGuiApplication::focusWindow() == t.Form().windowHandle(); },
                  [&t] { keyTo(&t.Form(), Qt::Key_S, Qt::AltModifier); }};
    steps << Step{[popup] { return popup() != nullptr; }, [popup] {
                      if (!popup()->activeAction()) keyTo(popup(), Qt::Key_Down);
                      keyTo(popup(), Qt::Key_Return);
                  }};
    return steps;
}

// A message box shown by the station's one routine for modal windows.
QList<Step> StationMessageBox(WindowOverLongWork &)
{
    return {Step{[] { return true; }, [] {
                     QMessageBox box(QMessageBox::Information, QStringLiteral("Station"), QStringLiteral("A message for the operator"));
                     ShowModal(box);
                 }}};
}

const WindowCase kWindows[] = {
    {"TimersWindowByKeyboard", TimersWindowByKeyboard, [] { return static_cast<QWidget *>(keyboardModal<TSysTmrForm>()); }, Qt::Key_Escape},
    {"StationMessageBox", StationMessageBox, [] { return static_cast<QWidget *>(keyboardModal<QMessageBox>()); }, Qt::Key_Return},
};

// The window opens once a few cards have gone and stays open until the browser is answered
// (or the bound has passed); then it is closed by its key.
TEST_P(WindowsOverLongWork, ADownloadGoesOnBehindTheWindowAndEndsWhileItIsOpen)
{
    const WindowCase &c = GetParam();
    WebPeer browser(webPort);
    int atOpen = -1, whileOpen = -1;
    bool answeredWhileOpen = false;
    QElapsedTimer open;
    QList<Step> steps;
    steps << Step{[this] { return cardsSent() >= 3; }, [] {}};
    steps << c.open(*this);
    steps << Step{[&c] { return c.shown() != nullptr; }, [&] {
                      atOpen = cardsSent();
                      open.start();
                  }};
    // The simulator tells of each frame it took on a pipe of its own: the last card is told
    // a moment after the browser may have its answer.
    steps << Step{[&] { return c.shown() && ((browser.Answered() && cardsSent() >= kCards) || open.elapsed() > kOpenBoundMs); }, [&] {
                      whileOpen = cardsSent() - atOpen;
                      answeredWhileOpen = browser.Answered();
                      keyTo(c.shown(), c.closeKey);
                  }};
    script.Run(steps);
    startDownload(browser);
    ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget() && browser.Answered(); }, 120000))
        << "step " << script.Next() << " of " << script.Count() << "\n"
        << log();

    EXPECT_TRUE(answeredWhileOpen) << "the download was still running when the window closed: " << atOpen << " cards before it opened, "
                                   << whileOpen << " while it was open\n"
                                   << log();
    // Every card went once, those after the window opened while it stayed open.
    EXPECT_EQ(whileOpen, kCards - atOpen) << log();
    EXPECT_EQ(cardsSent(), kCards) << log();
    EXPECT_TRUE(browser.page.contains("(Install Card) - Success !")) << browser.page.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsOverLongWork, ::testing::ValuesIn(kWindows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace window_over_long_work_test
