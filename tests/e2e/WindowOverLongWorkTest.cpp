// Long work on the line goes on while a window stays open over the main window: a browser's
// download of every card to a door on a single station, and a server's scheduled import of an
// outside system's holders, whose card jobs install them one by one.
//
// A browser's download of every card to a door runs on a single station while a window stays
// open over the main window (one the operator opened by keyboard, a message box the station
// showed): the download goes on card after card behind the open window, ends with every card
// sent once and answers its browser while the window is still open. The station runs in this process with its real main window;
// the controller is a simulator that answers each frame a while after it came.

#include "CtrlSimProcess.h"
#include "BrowserStationRows.h"
#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "StepScript.h"
#include "TestPorts.h"
#include "TestSupport.h"
#include "WebPeer.h"

#include "access/forms/SysTmrForm.h"
#include "core/forms/UtilityMenuForms.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"
#include "readers/ReaderMenus.h"
#include "readers/forms/CardCommForm.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSet>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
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

// The real main window in this process, polling a simulated controller over the network,
// and the steps an operator takes meanwhile.
class StationWithLongWork : public ::testing::Test {
protected:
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
    // The cards an import's jobs installed, as the log tells them, each as often as told.
    QStringList installed() const
    {
        static const QRegularExpression line(QStringLiteral("Imported (\\d+): Installed\\."));
        QStringList cards;
        for (const QString &l : folder.logLines()) {
            const auto m = line.match(l);
            if (m.hasMatch()) cards << m.captured(1);
        }
        return cards;
    }
    // Every one of count cards was installed once, as the log and the controller tell.
    void expectEachCardInstalledOnce(int count) const
    {
        const QStringList cards = installed();
        EXPECT_EQ(cards.size(), count) << log();
        EXPECT_EQ(QSet<QString>(cards.begin(), cards.end()).size(), count) << log();
        EXPECT_EQ(cardsSent(), count) << log();
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    TCtrlSimProcess sim;
    std::unique_ptr<LoggedInForm> form;
    TStepScript script;
};

class WindowOverLongWork : public StationWithLongWork {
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
    // The browser's download of every card to the door.
    void startDownload(WebPeer &browser)
    {
        ASSERT_TRUE(browser.Connected());
        browser.Send(PostTo("WC004?" + token, "CDB=1&CFR=" + QByteArray::number(kFirstCard) + "&CTO=" +
                                                  QByteArray::number(kFirstCard + kCards - 1) + "&cb1=Gate3&TCT=1"));
    }

    quint16 webPort = 0;
    QByteArray token;
    QStringList shown;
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
QList<Step> TimersWindowKeys(QMainWindow *form)
{
    const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    QList<Step> steps;
    steps << Step{[] { return true; }, [form] { form->activateWindow(); }};
    steps << Step{[form] { return QGuiApplication::focusWindow() == form->windowHandle(); },
                  [form] { keyTo(form, Qt::Key_S, Qt::AltModifier); }};
    steps << Step{[popup] { return popup() != nullptr; }, [popup] {
                      if (!popup()->activeAction()) keyTo(popup(), Qt::Key_Down);
                      keyTo(popup(), Qt::Key_Return);
                  }};
    return steps;
}
QList<Step> TimersWindowByKeyboard(WindowOverLongWork &t) { return TimersWindowKeys(&t.Form()); }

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

// The Card Holder Control of the door, opened from its reader menu's routine, and its
// "Install All" pressed by keyboard (Alt+I): the download of every card to the door.
QList<Step> CardControlInstallAll()
{
    const auto control = [] { return keyboardModal<TCardCommForm>(); };
    return {Step{[] { return true; }, [] { OpenCardCommForm(QStringLiteral("Gate3"), 1); }},
            Step{[control] { return control() != nullptr; }, [control] { keyTo(control(), Qt::Key_I, Qt::AltModifier); }}};
}

// A message box the station shows over the Card Holder Control once a few cards have gone
// stays open until every card has gone (or the bound has passed): the download went on behind
// it, each card once; then the operator closes the box and the control.
TEST_F(WindowOverLongWork, TheCardControlsDownloadGoesOnBehindAMessageBox)
{
    int atOpen = -1, whileOpen = -1;
    QElapsedTimer open;
    const auto box = [] { return keyboardModal<QMessageBox>(); };
    QList<Step> steps = CardControlInstallAll();
    steps << Step{[this] { return cardsSent() >= 3; }, [] {
                      QMessageBox message(QMessageBox::Information, QStringLiteral("Station"), QStringLiteral("A message for the operator"));
                      ShowModal(message);
                  }};
    steps << Step{[box] { return box() != nullptr; }, [&] {
                      atOpen = cardsSent();
                      open.start();
                  }};
    steps << Step{[&] { return box() && (cardsSent() >= kCards || open.elapsed() > kOpenBoundMs); }, [&] {
                      whileOpen = cardsSent() - atOpen;
                      keyTo(box(), Qt::Key_Return);
                  }};
    const auto control = [] { return keyboardModal<TCardCommForm>(); };
    steps << Step{[control] { return control() && !control()->Working(); }, [control] { keyTo(control(), Qt::Key_Escape); }};
    script.Run(steps);
    ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget(); }, 120000))
        << "step " << script.Next() << " of " << script.Count() << "\n"
        << log();
    EXPECT_LT(atOpen, kCards) << log();
    EXPECT_EQ(whileOpen, kCards - atOpen) << "the download stood still behind the box: " << atOpen << " cards before it opened, " << whileOpen
                                          << " while it was open\n"
                                          << log();
    EXPECT_EQ(cardsSent(), kCards) << log();
}

// The operator closes the Card Holder Control by Escape while its download goes on: the
// window goes at once, the download goes on to its end with every card once, and the window's
// parts are let go only after it (the download never touches a window that is gone).
TEST_F(WindowOverLongWork, ClosingTheCardControlDuringItsDownloadLetsItEndWhole)
{
    const auto control = [] { return modal<TCardCommForm>(); };
    QPointer<TCardCommForm> closed;
    bool workingAtClose = false, hiddenByEscape = false, keptWhileWorking = true;
    int atClose = -1;
    QList<Step> steps = CardControlInstallAll();
    steps << Step{[this] { return cardsSent() >= 3; }, [&, control] {
                      closed = control();
                      workingAtClose = closed && closed->Working();
                      atClose = cardsSent();
                      keyTo(closed, Qt::Key_Escape);
                      hiddenByEscape = closed && closed->isHidden();
                  }};
    steps << Step{[&] {
                      // The window stays (hidden) while its download goes on.
                      if (cardsSent() < kCards && !closed) keptWhileWorking = false;
                      return cardsSent() >= kCards && !closed;
                  },
                  [] {}};
    script.Run(steps);
    ASSERT_TRUE(PumpUntil([&] { return script.Done(); }, 120000)) << "step " << script.Next() << " of " << script.Count() << "\n" << log();
    EXPECT_TRUE(workingAtClose);
    EXPECT_TRUE(hiddenByEscape);
    EXPECT_LT(atClose, kCards) << log();
    EXPECT_TRUE(keptWhileWorking);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(Form().Comm().LineJobs().Running());
    PumpFor(500);
    EXPECT_EQ(cardsSent(), kCards) << log();
    EXPECT_TRUE(folder.logLines().join(QLatin1Char('\n')).contains(QLatin1String("the window was closed; its operation goes on to its end"))) << log();
}

} // namespace window_over_long_work_test

namespace window_over_long_work_test {

// A networked server imports holders from the outside system's import table on its schedule
// and installs each at the simulated controller; the operator opens the System window by
// keyboard (Alt+S) once a few cards have gone and keeps it open. The main window is the real one, in
// this process, on a scratch PostgreSQL database.
class ImportUnderWindow : public StationWithLongWork {
protected:
    static constexpr int kImported = 40;
    static constexpr int kFirstImported = 500000;

    void SetUp() override
    {
        SKIP_WITHOUT_POSTGRES();
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        ASSERT_TRUE(sim.Start(1, {QStringLiteral("%1:OV5500").arg(kUnit)}, 0, {QStringLiteral("--reply-delay"), QStringLiteral("40")}));
        server = std::make_unique<ScratchServerDb>(folder);
        folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nCommTimeOut10ms=300\r\n"
                                    "[System Status]\r\nQuery=0\r\n[Cards]\r\nAutoSQLCardImportInterval=5\r\n"
                                    "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=0\r\n");
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")})) << log();
        exec(GateReaderInsert(), GateReaderValues(kUnit, sim.Address()));
        exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LVL1', 'Gate3', 'TZ-A')"));
        exec(QStringLiteral("insert into int_card_import (operation_code, staff_number, card_number, name, department, job_title, misc, pin, "
                            "access_level, starting_date, expiry_date) select 'A', 'I' || g, g::text, 'Imported ' || g, 'Sales', 'Clerk', '', "
                            "'1234', 'LVL1', '20240101', '20991231' from generate_series(%1, %2) g")
                 .arg(kFirstImported)
                 .arg(kFirstImported + kImported - 1));
        ASSERT_TRUE(form->ShowPolling()) << log();
        form->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return sim.Acked.value(kUnit) > 0; }, 60000)) << log();
    }
    void TearDown() override
    {
        StationWithLongWork::TearDown();
        server.reset();
    }
    std::unique_ptr<ScratchServerDb> server;
};

// Opened once a few holders have gone, the window stays open until every holder has been
// installed (or the bound has passed), then closes by Escape: the import's card jobs went on
// behind it, each card once, and polling comes back after them.
TEST_F(ImportUnderWindow, TheImportsCardJobsGoOnBehindTheSystemWindowOpenedByKeyboard)
{
    if (IsSkipped()) return;
    int atOpen = -1, whileOpen = -1;
    QElapsedTimer open;
    const auto shown = [] { return keyboardModal<TMenuForm>(); };
    QList<Step> steps;
    steps << Step{[this] { return installed().size() >= 3; }, [] {}};
    steps << Step{[] { return true; }, [this] { form->activateWindow(); }};
    // The server's System button answers Alt+S.
    steps << Step{[this] { return QGuiApplication::focusWindow() == form->windowHandle(); }, [this] { keyTo(form.get(), Qt::Key_S, Qt::AltModifier); }};
    steps << Step{[shown] { return shown() != nullptr; }, [&] {
                      atOpen = cardsSent();
                      open.start();
                  }};
    steps << Step{[&] { return shown() && (installed().size() >= kImported || open.elapsed() > kOpenBoundMs); }, [&] {
                      whileOpen = cardsSent() - atOpen;
                      keyTo(shown(), Qt::Key_Escape);
                  }};
    script.Run(steps);
    ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget() && installed().size() >= kImported; }, 180000))
        << "step " << script.Next() << " of " << script.Count() << "\n"
        << log();
    EXPECT_LT(atOpen, kImported) << log();
    EXPECT_EQ(whileOpen, kImported - atOpen) << "the import's card jobs stood still behind the window: " << atOpen << " cards before it opened, "
                                             << whileOpen << " while it was open\n"
                                             << log();
    expectEachCardInstalledOnce(kImported);
    ASSERT_TRUE(PumpUntil([] { return ScanningOn; }, 20000)) << log();
}

} // namespace window_over_long_work_test

namespace window_over_long_work_test {

// A single station carries out the card jobs an import left when it last ended (installs of
// holders the database already holds) at its start, once the operator agreed, installing each
// at the simulated controller. Meanwhile the operator gives a pulse open by keyboard and then
// keeps the Timers window open. The main window and its start are the real ones, in this
// process.
class CardJobsUnderWindow : public StationWithLongWork {
protected:
    static constexpr int kJobs = 80;
    static constexpr int kFirstJob = 700000;
    // How long the Timers window may stay open waiting for the jobs before the test gives up.
    static constexpr qint64 kJobsBoundMs = 120000;

    void SetUp() override
    {
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        // Each card's answer comes a while after it went: the jobs take several seconds.
        ASSERT_TRUE(sim.Start(1, {QStringLiteral("%1:OV5500").arg(kUnit)}, 0, {QStringLiteral("--reply-delay"), QStringLiteral("100")}));
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\nAutoInsDelImportedCards=1\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n"
                                    "CommTimeOut10ms=300\r\n[System Status]\r\nQuery=0\r\n");
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")})) << log();
        exec(GateReaderInsert(), GateReaderValues(kUnit, sim.Address()));
        exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LVL1', 'Gate3', 'TZ-A')"));
    }
    static QString card(int i) { return QString::number(kFirstJob + i); }
    // The holders, marked as given to the controllers already; with jobs, each with the
    // install job an import queued for it and the station did not carry out before it ended.
    void holdersWithJobs()
    {
        for (int i = 0; i < kJobs; ++i) {
            exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, spare2) values (:s, :c, :n, 'LVL1', 'T')"),
                 {{"s", QStringLiteral("S") + card(i)}, {"c", card(i)}, {"n", QStringLiteral("Holder ") + card(i)}});
            exec(QStringLiteral("insert into cardmgmt (card_number, act, spare1, spare2) values (:c, 'A', '', '')"), {{"c", card(i)}});
        }
    }
    void startPolling()
    {
        ASSERT_TRUE(form->ShowPolling()) << log();
        form->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return sim.Acked.value(kUnit) > 0; }, 60000)) << log();
    }
    int framesOf(const char *command) const
    {
        int n = 0;
        for (const TCtrlSimProcess::Frame &f : sim.Frames) n += f.command == QLatin1String(command);
        return n;
    }
    // The card frames the controller took before its first pulse frame and after it.
    std::pair<int, int> cardsAroundThePulse() const
    {
        int before = 0, after = 0;
        bool pulsed = false;
        for (const TCtrlSimProcess::Frame &f : sim.Frames) {
            if (f.command == QLatin1String("PR")) pulsed = true;
            if (f.command == QLatin1String("AC")) ++(pulsed ? after : before);
        }
        return {before, after};
    }

    // Once a few cards have gone: a pulse open by keyboard (Control > Controllers, Pulse
    // Open, Send), then the Timers window by keyboard, kept open until every job is done (or
    // the bound has passed) and closed by Escape.
    QList<Step> pulseThenTimersWindow()
    {
        QList<Step> steps;
        steps << Step{[this] { return installed().size() >= 3; }, [] {}};
        steps << operator_input::pulseOpen(form.get(), operator_input::Input::Keyboard);
        // The pulse open's windows have closed; its frame reached the controller.
        steps << Step{[this] { return !QApplication::activeModalWidget() && framesOf("PR") > 0; }, [] {}};
        steps << TimersWindowKeys(form.get());
        const auto timers = [] { return keyboardModal<TSysTmrForm>(); };
        steps << Step{[timers] { return timers() != nullptr; }, [this] {
                          atOpen = cardsSent();
                          open.start();
                      }};
        steps << Step{[this, timers] { return timers() && (installed().size() >= kJobs || open.elapsed() > kJobsBoundMs); }, [this, timers] {
                          whileOpen = cardsSent() - atOpen;
                          keyTo(timers(), Qt::Key_Escape);
                      }};
        return steps;
    }
    // What the controller and the log tell once the script has run: the pulse went between
    // two cards, the jobs went on behind the Timers window, every card went once.
    void expectEveryCardOnceAndThePulseBetween()
    {
        ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget() && installed().size() >= kJobs; }, 180000))
            << "step " << script.Next() << " of " << script.Count() << "\n"
            << log();
        EXPECT_EQ(framesOf("PR"), 1) << log();
        const auto [before, after] = cardsAroundThePulse();
        EXPECT_GE(before, 3) << log();
        EXPECT_GT(after, 0) << "the jobs had ended before the pulse open reached the controller\n" << log();
        EXPECT_LT(atOpen, kJobs) << log();
        EXPECT_EQ(whileOpen, kJobs - atOpen) << "the card jobs stood still behind the window: " << atOpen << " cards before it opened, "
                                             << whileOpen << " while it was open\n"
                                             << log();
        expectEachCardInstalledOnce(kJobs);
        // Every job done leaves its table.
        EXPECT_TRUE(PumpUntil([this] { return !form->RunSQL(QStringLiteral("select * from cardmgmt"), {}, true); }, 20000)) << log();
        EXPECT_TRUE(shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << shown.join('|').toStdString();
    }

    QStringList shown;
    int atOpen = -1, whileOpen = -1;
    QElapsedTimer open;
};

// The start asks whether the jobs an import left go to the controllers now; the operator
// agrees, and the jobs install their cards while he opens a door and keeps a window open.
TEST_F(CardJobsUnderWindow, TheStartsCardJobsGoOnBehindAWindowAndLetAPulseOpenGoFirst)
{
    ASSERT_NO_FATAL_FAILURE(holdersWithJobs());
    script.Run(pulseThenTimersWindow());
    ASSERT_NO_FATAL_FAILURE(startPolling());
    EXPECT_EQ(shown.filter(QStringLiteral("cards to be installed/deleted")),
              QStringList{QStringLiteral("There are %1 cards to be installed/deleted, proceed ?").arg(kJobs)});
    ASSERT_NO_FATAL_FAILURE(expectEveryCardOnceAndThePulseBetween());
}

} // namespace window_over_long_work_test
