// The real main window of a single station polling a controller behind a LAN converter on
// 127.0.0.1 that logs each exchange in and takes its time to answer the login: while the
// login waits, a browser's page is answered and the station's timers run, from the event
// loop (never from inside the engine's step); then the login ends and the poll goes out.
// A reset of its anti-passback given from the controllers' window rests between its two
// sends: nothing else reaches the controller meanwhile, a page is still answered, and
// polling comes back afterwards.

#include "LoggedInForm.h"
#include "SimLan.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "OperatorInput.h"
#include "HolderRows.h"
#include "StepScript.h"
#include "TestSupport.h"

#include "access/TurboDownload.h"
#include "app/KamuWinMain.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/LanLogin.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "net/web/WebServer.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"
#include "readers/forms/RdrControlForm.h"
#include "readers/forms/ReaderMenuForms.h"
#include "readers/forms/ReaderTargetBox.h"
#include "readers/forms/SettingForms.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <iostream>

namespace {

using operator_input::clickOn;
using operator_input::modal;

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
    // Where each anti-passback frame stands among the frames the controller received.
    QList<int> resetFrames() const
    {
        QList<int> at;
        for (int i = 0; i < controller->ReceivedFrames.size(); ++i)
            if (controller->ReceivedFrames[i].mid(1, 2) == "PB") at << i;
        return at;
    }
    QString receivedFrames() const
    {
        QStringList s;
        for (const QByteArray &f : controller->ReceivedFrames) s << QString::fromLatin1(f.mid(1, 2));
        return s.join(QLatin1Char(' '));
    }
    // Control > Controllers > Send Control Signal > LAN1 > Reset, by mouse, as the operator
    // gives it (the controllers' window closes with the dialog).
    QList<TStepScript::Step> resetAntiPassback()
    {
        using Step = TStepScript::Step;
        QList<Step> s = operator_input::controllersWindow(form.get(), operator_input::Input::Mouse);
        if (s.isEmpty()) return s;
        s << Step{[] { return modal<TReaderCommandForm>() != nullptr; }, [] { clickOn(modal<TReaderCommandForm>()->ControlButton); }};
        s << Step{[] { return modal<TRdrControlForm>() != nullptr; }, [] {
                      TRdrControlForm *d = modal<TRdrControlForm>();
                      d->Target->ReaderCombo->setCurrentIndex(d->Target->ReaderCombo->findText(QStringLiteral("LAN1")));
                      clickOn(d->ResetButton);
                  }};
        return s;
    }

    // Once the station knows the controller's version (its exchanges log in from then on), count
    // card holders from first get access at LAN1.
    void giveHolders(int first, int count)
    {
        ASSERT_TRUE(PumpUntil([this] { return !engine().Drv.ScanList().GetVersion("LAN1").isEmpty(); }, 20000))
            << folder.logLines().join('\n').toStdString();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("update rdrmain set Acc_TZ0='Day' where Tag_Name='LAN1'"), {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'LAN1', 'Day')"), {}, false));
        ASSERT_TRUE(form->RunSQL(NumberedHoldersInsert(first, count, QStringLiteral("Staff")), {}, false));
    }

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
        if (engine().State == TLineState::LoginWait) ++turnsDuringLogin;
    });
    other.start();
    ASSERT_TRUE(PumpUntil([this] { return loginAsked() && engine().State == TLineState::LoginWait; }, 20000))
        << folder.logLines().join('\n').toStdString();

    // A browser asks for the first page while the converter has not answered yet.
    QTcpSocket browser;
    browser.connectToHost(QHostAddress::LocalHost, form->Part<TWebServer>()->ListeningPort());
    browser.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    bool answeredInsideStep = true;
    TLineState stateAtAnswer = TLineState::Idle;
    ASSERT_TRUE(PumpUntil([&] {
        if (browser.bytesAvailable() == 0) return false;
        answeredInsideStep = engine().CommBusy;
        stateAtAnswer = engine().State;
        return true;
    }, 10000));
    EXPECT_TRUE(browser.readAll().startsWith("HTTP/1.1 200"));
    EXPECT_FALSE(answeredInsideStep);
    EXPECT_EQ(stateAtAnswer, TLineState::LoginWait);

    // The login ends as before: logged in with the site's code, then the ciphered poll.
    ASSERT_TRUE(PumpUntil([this] { return conv.CipheredFrames > 0; }, 20000)) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(engine().Drv.LastLanLoginResult, QStringLiteral("IPC OK"));
    EXPECT_GE(conv.Logins, 1);
    EXPECT_GT(turnsDuringLogin, 3);
    EXPECT_EQ(turnsInsideStep, 0);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}

// The whole card list of the controller goes to it in blocks over its LAN converter, logged in
// for the download, while the controller takes its time over each block. A pulse open given
// meanwhile by keyboard or by mouse through the main window goes between two blocks, a block
// or two after it was given, with its own login; the download logs in again and goes on where
// it stood: every card goes once, the controller ends holding them all, and polling comes back.
TEST_F(LanLoginServing, ACardListDownloadLetsAPulseOpenGoBetweenTwoBlocks)
{
    constexpr int holders = 600; // twelve blocks of fifty
    ASSERT_TRUE(PumpUntil([this] { return !engine().Drv.ScanList().GetVersion("LAN1").isEmpty(); }, 20000))
        << folder.logLines().join('\n').toStdString();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("update rdrmain set Acc_TZ0='Day' where Tag_Name='LAN1'"), {}, false));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'LAN1', 'Day')"), {}, false));
    TTurboDownload *turbo = form->Part<TTurboDownload>();
    ASSERT_NE(turbo, nullptr);
    // The records of the list blocks the controller took: the cards in each block, in order.
    const auto blocks = [this] {
        QList<QList<QByteArray>> out;
        for (const QByteArray &f : controller->ReceivedFrames) {
            if (f.mid(1, 2) != "FL") continue;
            const int length = f.mid(19, 8).toInt();
            QList<QByteArray> cards;
            for (int at = 27; at + 4 <= 27 + length; at += 4) {
                QByteArray card;
                for (int k = 0; k < 3; ++k) card += QByteArray::number(quint8(f[at + k])).rightJustified(2, '0');
                cards << card;
            }
            out << cards;
        }
        return out;
    };
    const auto pulses = [this] {
        int n = 0;
        for (const QByteArray &f : controller->ReceivedFrames) n += f.mid(1, 2) == "PR";
        return n;
    };
    using operator_input::Input;
    using Step = TStepScript::Step;
    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        const int first = input == Input::Keyboard ? 500001 : 600001;
        form->RunSQL(QStringLiteral("delete from cards"), {}, false);
        ASSERT_TRUE(form->RunSQL(NumberedHoldersInsert(first, holders, QStringLiteral("Staff")), {}, false));
        controller->ReceivedFrames.clear();
        const int loginsBefore = conv.Logins;
        bool listing = false, listed = false;
        qsizetype blocksAtPulse = -1;
        QList<Step> steps;
        // Once the list goes out, the controller takes 150 ms over each frame.
        steps << Step{[&] { return listing && !blocks().isEmpty(); }, [this] { lanBus.ReplyDelaysMs = {150}; }};
        QList<Step> pulse = operator_input::pulseOpen(form.get(), input);
        // How long the pulse open waits from the operator's send to the controller.
        QElapsedTimer given;
        qint64 waitedMs = -1;
        pulse.last().act = [send = pulse.last().act, &given] {
            given.start();
            send();
        };
        steps << pulse;
        steps << Step{[] { return !QApplication::activeModalWidget(); }, [&] { blocksAtPulse = blocks().size(); }};
        TStepScript operatorSteps;
        operatorSteps.Run(steps);
        // The download is a job on the line, given from the event loop as the card window
        // gives it; the operator's steps go on inside its waits.
        QTimer::singleShot(0, form.get(), [&] {
            form->Comm().LineJobs().Submit(QStringLiteral("card list"), [&] {
                listing = true;
                listed = turbo->TurboIPComm(QStringLiteral("CARDLIST"), QStringLiteral("LAN1"));
                listing = false;
                return listed;
            });
        });
        // Watched from a timer: the download runs inside the event that started it.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (waitedMs < 0 && given.isValid() && pulses() > 0) waitedMs = given.elapsed();
        });
        watch.start(5);
        ASSERT_TRUE(PumpUntil([&] { return operatorSteps.Done() && !listing && blocks().size() >= 12; }, 120000))
            << "step " << operatorSteps.Next() << '\n' << receivedFrames().toStdString() << '\n'             << folder.logLines().filter(QRegularExpression(QStringLiteral("CardList|Line:|card list|LAN\\.C|<"))).join('\n').toStdString();
        PumpUntil([&] { return !form->Comm().LineJobs().Running(); }, 20000);
        lanBus.ReplyDelaysMs.clear();
        EXPECT_TRUE(listed);
        // The pulse open reached the controller once, between two blocks, a block or two after
        // it was given, while most of the list was still to come.
        EXPECT_EQ(pulses(), 1) << receivedFrames().toStdString();
        qsizetype blocksBeforePulse = 0;
        for (const QByteArray &f : controller->ReceivedFrames) {
            if (f.mid(1, 2) == "PR") break;
            blocksBeforePulse += f.mid(1, 2) == "FL";
        }
        EXPECT_GT(blocksAtPulse, 0);
        EXPECT_LE(blocksBeforePulse, blocksAtPulse + 2) << receivedFrames().toStdString();
        EXPECT_LT(blocksBeforePulse, 12) << receivedFrames().toStdString();
        std::cout << "pulse open given after " << blocksAtPulse << " of 12 blocks, reached the controller after " << blocksBeforePulse
                  << " blocks, " << waitedMs << " ms after its send\n";
        // Every card went once, in order, and the controller holds them all.
        QList<QByteArray> sent, expected;
        for (const QList<QByteArray> &b : blocks()) sent += b;
        for (int i = 0; i < holders; ++i) expected << QByteArray::number(first + i);
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(controller->Cards().size(), holders);
        for (const QByteArray &card : expected) EXPECT_TRUE(controller->Cards().contains(card)) << card.constData();
        // The download and the pulse open each logged in.
        EXPECT_GE(conv.Logins, loginsBefore + 3);
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
        // Polling reaches the controller again.
        const qsizetype before = controller->ReceivedFrames.size();
        EXPECT_TRUE(PumpUntil([&] { return controller->ReceivedFrames.size() > before; }, 20000)) << receivedFrames().toStdString();
        EXPECT_TRUE(ScanningOn);
    }
}

// The operator gives the port settings again (a double click on the port panel, then
// Update) while the reset rests with the line kept: the port closes under the reset, so it
// ends there, its second send never reaches the controller, and polling comes back on the
// reopened line.
TEST_F(LanLoginServing, PortSettingsGivenDuringAResetsRestEndItAndPollingComesBack)
{
    ASSERT_TRUE(PumpUntil([this] { return !engine().Drv.ScanList().GetVersion("LAN1").isEmpty(); }, 20000))
        << folder.logLines().join('\n').toStdString();
    TLineJobs &line = form->Comm().LineJobs();
    using Step = TStepScript::Step;
    QList<Step> steps = resetAntiPassback();
    bool restingAtUpdate = false;
    steps << Step{[&] { return resetFrames().size() == 1 && line.Running() && !QApplication::activeModalWidget(); }, [this] {
                      auto *panel = form->findChild<QLabel *>(QStringLiteral("CommPanel"));
                      ASSERT_NE(panel, nullptr);
                      QTest::mouseDClick(panel, Qt::LeftButton);
                  }};
    steps << Step{[] { return modal<TCommSettingForm>() != nullptr; }, [&] {
                      restingAtUpdate = line.Running();
                      clickOn(modal<TCommSettingForm>()->UpdateButton);
                  }};
    TStepScript operatorSteps;
    operatorSteps.Run(steps);
    ASSERT_TRUE(PumpUntil([&] { return operatorSteps.Done() && !QApplication::activeModalWidget() && !line.Running(); }, 30000))
        << "step " << operatorSteps.Next() << '\n' << folder.logLines().join('\n').toStdString();
    EXPECT_TRUE(restingAtUpdate) << "the reset had ended before the settings were given";
    // The rest's end passes without the second send.
    ASSERT_TRUE(PumpUntil([this] { return logHas(folder, QStringLiteral("the second send is not made")); }, 20000))
        << folder.logLines().join('\n').toStdString();
    // Polling reaches the controller again.
    const qsizetype before = controller->ReceivedFrames.size();
    EXPECT_TRUE(PumpUntil([&] { return controller->ReceivedFrames.size() > before; }, 20000))
        << receivedFrames().toStdString() << '\n' << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(resetFrames().size(), 1) << receivedFrames().toStdString();
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(Shown.contains(QStringLiteral("Success !"))) << Shown.join('|').toStdString();
}

// How the controller takes the second send of the reset.
enum class SecondSend {
    Answered,
    Unanswered,   // the controller stays silent from the second send on
    LoginRefused, // the converter refuses the station's login for it
};

class LanResetAntiPassback : public LanLoginServing, public ::testing::WithParamInterface<SecondSend> {};

// The controller answers both sends, or the second send fails: the operator is told of the
// failure instead of success, the line is given back, and polling reaches the controller again.
TEST_P(LanResetAntiPassback, RestsBetweenItsTwoSendsWhileTheStationIsServed)
{
    const SecondSend second = GetParam();
    const bool secondAnswered = second == SecondSend::Answered;
    {
        ASSERT_TRUE(PumpUntil([this] { return !engine().Drv.ScanList().GetVersion("LAN1").isEmpty(); }, 20000))
            << folder.logLines().join('\n').toStdString();
        // Where the reset stood each time the success box showed.
        QList<int> successAt;
        MsgBox::SetResponder([this, &successAt](const MsgBox::Request &r) {
            Shown << r.text;
            if (r.text.contains(QLatin1String("Success"))) successAt << int(resetFrames().size());
            return 0;
        });
        QTcpSocket browser;
        browser.connectToHost(QHostAddress::LocalHost, form->Part<TWebServer>()->ListeningPort());
        ASSERT_TRUE(browser.waitForConnected(5000));

        TStepScript operatorSteps;
        operatorSteps.Run(resetAntiPassback());
        ASSERT_TRUE(PumpUntil([this] { return resetFrames().size() >= 1; }, 30000)) << folder.logLines().join('\n').toStdString();
        const int refusedBefore = conv.FailedLogins;
        if (second == SecondSend::Unanswered) controller->Faults.silent = true;
        if (second == SecondSend::LoginRefused) {
            conv.RequireLogin = true;
            conv.SecurityCode = QStringLiteral("FFFFFFFF");
        }
        // A browser asks for a page once the first send has reached the controller.
        browser.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        int resetFramesAtAnswer = -1;
        ASSERT_TRUE(PumpUntil([&] {
            if (browser.bytesAvailable() == 0) return false;
            resetFramesAtAnswer = int(resetFrames().size());
            return true;
        }, 10000));
        EXPECT_TRUE(browser.readAll().startsWith("HTTP/1.1 200"));
        EXPECT_EQ(resetFramesAtAnswer, 1) << "the page was answered only after the second send";

        // A refused login keeps the second send from the controller.
        const bool reaches = second != SecondSend::LoginRefused;
        ASSERT_TRUE(PumpUntil([&] {
            return operatorSteps.Done() && (reaches ? resetFrames().size() >= 2 : conv.FailedLogins > refusedBefore) &&
                   !form->Comm().LineJobs().Running() && !QApplication::activeModalWidget();
        }, 30000)) << receivedFrames().toStdString() << '\n' << folder.logLines().join('\n').toStdString();
        PumpFor(300);
        const QList<int> at = resetFrames();
        // Nothing else reached the controller between the two sends: no poll, no other job.
        if (reaches) EXPECT_EQ(at[1], at[0] + 1) << receivedFrames().toStdString();
        else EXPECT_EQ(at.size(), 1) << receivedFrames().toStdString();
        if (secondAnswered) {
            EXPECT_EQ(at.size(), 2) << receivedFrames().toStdString();
            EXPECT_EQ(successAt, QList<int>{2}) << Shown.join('|').toStdString();
        } else if (second == SecondSend::Unanswered) {
            // The second frame went out and no answer came: the reset may have been carried
            // out, and the operator is told so, not that it failed.
            EXPECT_TRUE(successAt.isEmpty()) << Shown.join('|').toStdString();
            EXPECT_TRUE(Shown.contains(QStringLiteral("No answer from the controller; the command may have been carried out. Please check: LAN1")))
                << Shown.join('|').toStdString();
            EXPECT_EQ(form->User_label->text(), QStringLiteral("ANTI-PASSBACK MODE - LAN1: NO ANSWER - CHECK"));
        } else {
            EXPECT_TRUE(successAt.isEmpty()) << Shown.join('|').toStdString();
            EXPECT_TRUE(Shown.contains(QStringLiteral("Fail to Send: LAN1"))) << Shown.join('|').toStdString();
            EXPECT_EQ(form->User_label->text(), QStringLiteral("ANTI-PASSBACK MODE - LAN1: FAILED"));
        }
        // The converter takes the station's login again.
        conv.SecurityCode = IPSecurityCode;
        // Polling comes back once the reset has let go of the line.
        EXPECT_TRUE(PumpUntil([this, last = at.last()] {
            for (qsizetype i = last + 1; i < controller->ReceivedFrames.size(); ++i)
                if (controller->ReceivedFrames[i].mid(1, 2) != "PB") return true;
            return false;
        }, 20000)) << receivedFrames().toStdString() << '\n' << folder.logLines().join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(SecondSend, LanResetAntiPassback,
                         ::testing::Values(SecondSend::Answered, SecondSend::Unanswered, SecondSend::LoginRefused),
                         [](const ::testing::TestParamInfo<SecondSend> &i) {
                             switch (i.param) {
                             case SecondSend::Answered: return "Answered";
                             case SecondSend::Unanswered: return "Unanswered";
                             case SecondSend::LoginRefused: return "LoginRefused";
                             }
                             return "";
                         });

// The serial install of a reader behind the converter, as the line's long work: the job logs in
// at the converter through the engine's login state, every card goes out and is installed,
// the job logs out at its end, and polling comes back.
TEST_F(LanLoginServing, TheSerialInstallLogsInAtTheConverterAndInstallsEveryCard)
{
    ASSERT_NO_FATAL_FAILURE(giveHolders(700001, 3));
    TTurboDownload *turbo = form->Part<TTurboDownload>();
    ASSERT_NE(turbo, nullptr);
    const int loginsBefore = conv.Logins, logoutsBefore = conv.Logouts;
    bool ended = false, installed = false;
    TLineJobs::TJob job{QStringLiteral("serial install"), [&] {
                            installed = turbo->SerialTurboComm(QStringLiteral("INSC_ALL"), QStringLiteral("LAN1"));
                            ended = true;
                            return installed;
                        },
                        {}};
    job.OwnStack = true;
    QTimer::singleShot(0, form.get(), [&] { form->Comm().LineJobs().Submit(std::move(job)); });
    ASSERT_TRUE(PumpUntil([&] { return ended; }, 60000)) << folder.logLines().join('\n').toStdString();
    EXPECT_TRUE(installed) << folder.logLines().join('\n').toStdString();
    int cardFrames = 0;
    for (const QByteArray &f : controller->ReceivedFrames) cardFrames += f.mid(1, 2) == "AC";
    EXPECT_EQ(cardFrames, 3) << receivedFrames().toStdString();
    for (const QByteArray &card : {QByteArray("700001"), QByteArray("700002"), QByteArray("700003")})
        EXPECT_TRUE(controller->Cards().contains(card)) << card.constData();
    EXPECT_GT(conv.Logins, loginsBefore);
    EXPECT_TRUE(PumpUntil([&] { return conv.Logouts > logoutsBefore; }, 10000));
    const qsizetype before = controller->ReceivedFrames.size();
    EXPECT_TRUE(PumpUntil([&] { return controller->ReceivedFrames.size() > before; }, 20000)) << receivedFrames().toStdString();
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}

// A converter that never answers the card list's login: the list fails and nothing reaches the
// controller; the login waited in the engine's state with the station served and the list's
// wait giving the thread back; the failure is the list's alone: the poll cycle ends nothing,
// marks no device down, and once the converter answers again polling reaches the controller.
TEST_F(LanLoginServing, AConverterSilentAtTheListsLoginFailsTheListAloneAndPollingGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(giveHolders(800001, 2));
    TTurboDownload *turbo = form->Part<TTurboDownload>();
    ASSERT_NE(turbo, nullptr);
    // The operator stops polling; once the line rests the converter falls silent at its logins.
    ScanningOn = false;
    ASSERT_TRUE(PumpUntil([this] { return engine().AllLinesOff(); }, 20000));
    conv.SilentLogin = true;
    const int failsBefore = engine().Drv.ScanList().GetFailCount("LAN1");
    controller->ReceivedFrames.clear();
    int turnsDuringLogin = 0, turnsInsideStep = 0;
    bool ended = false, listed = true;
    QTimer other;
    other.setInterval(20);
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (engine().CommBusy) ++turnsInsideStep;
        if (!ended && engine().State == TLineState::LoginWait) ++turnsDuringLogin;
    });
    other.start();
    TLineJobs::TJob job{QStringLiteral("card list"), [&] {
                            listed = turbo->TurboIPComm(QStringLiteral("CARDLIST"), QStringLiteral("LAN1"));
                            ended = true;
                            return listed;
                        },
                        {}};
    job.OwnStack = true;
    QElapsedTimer took;
    took.start();
    QTimer::singleShot(0, form.get(), [&] { form->Comm().LineJobs().Submit(std::move(job)); });
    ASSERT_TRUE(PumpUntil([&] { return ended; }, 60000)) << folder.logLines().join('\n').toStdString();
    other.stop();
    EXPECT_FALSE(listed);
    // The converter's challenge was awaited its time in the engine's state, not the job's own.
    EXPECT_GE(took.elapsed(), TLanLoginExchange::AnswerWaitMs / 2);
    EXPECT_GT(turnsDuringLogin, 10);
    EXPECT_EQ(turnsInsideStep, 0);
    EXPECT_EQ(engine().Drv.LastLanLoginResult, QStringLiteral("IPC NoReply"));
    EXPECT_TRUE(folder.logLines().filter(QStringLiteral("Line job: no login at")).size() == 1) << folder.logLines().join('\n').toStdString();
    int listFrames = 0;
    for (const QByteArray &f : controller->ReceivedFrames) listFrames += f.mid(1, 2) == "CZ" || f.mid(1, 2) == "FL";
    EXPECT_EQ(listFrames, 0);
    EXPECT_EQ(engine().Drv.ScanList().GetFailCount("LAN1"), failsBefore);
    EXPECT_NE(engine().State, TLineState::LoginWait);
    // Polling on again, the converter answering: the next cycles log in and poll the controller.
    conv.SilentLogin = false;
    ScanningOn = true;
    const int logins = conv.Logins;
    ASSERT_TRUE(PumpUntil([&] { return conv.Logins > logins && !controller->ReceivedFrames.isEmpty(); }, 20000))
        << receivedFrames().toStdString() << '\n' << folder.logLines().join('\n').toStdString();
    EXPECT_TRUE(PumpUntil([this] { return engine().Drv.LastLanLoginResult == QStringLiteral("IPC OK"); }, 10000));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}
