// A networked server, the built program polling the built controller simulator over TCP,
// runs a long card download that a browser's operator started from its web pages; a client
// station, the real main window in this process, polls that server. While the download runs
// on the server's line, the client's operator gives a pulse open by keyboard and by mouse: the
// server answers the client's polls, its live lines and a browser's page meanwhile, the pulse
// open reaches the controller once, between two cards of the download, which goes on after
// it, the client is told it succeeded, and the server polls its controller again afterwards.

#include "TestPorts.h"
#include "StationProcess.h"
#include "ServerDbSetup.h"

#include "CtrlSimProcess.h"
#include "BrowserStationRows.h"
#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "StepScript.h"
#include "WebPeer.h"

#include "core/Conversions.h"
#include "console/forms/MainMenus.h"
#include "cards/forms/ImpCardForm.h"
#include "net/forms/ClientWaitForm.h"
#include "platform/forms/ModalDialog.h"
#include "net/station/StationLinkClient.h"
#include "platform/MessageBox.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "readers/forms/CmdQForm.h"
#include "readers/forms/PointPopUpDlg.h"
#include "readers/forms/RdrSendParaForm.h"
#include "access/forms/SysTmrForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

namespace {

using operator_input::Input;

// Far more cards than the download is let run through: it ends when the test takes the
// cards it has not reached yet away, whatever the machine's pace.
constexpr int kCards = 20000;
constexpr int kUnit = 3;

quint16 FreePort() { return FreeTestPort(); }

// A browser's connection to the server's web pages.
using Browser = WebPeer;

QByteArray Post(const QByteArray &target, const QByteArray &body) { return PostTo(target, body); }

class ClientDuringServerUpload : public StationProcessTest {
protected:
    void SetUp() override
    {
        onServer = true;
        SKIP_WITHOUT_POSTGRES();
    }
    void TearDown() override
    {
        script.Stop();
        download.reset();
        if (client) client->FreeThemUp();
        client.reset();
        desk.reset();
        if (QSqlDatabase::contains(QStringLiteral("cards_of_test"))) QSqlDatabase::removeDatabase(QStringLiteral("cards_of_test"));
        sim.Stop();
        StationProcessTest::TearDown();
    }

    // The simulator answers every frame a while after it came, the server's database has the
    // controller, the access level that opens it and the browser's operator, and the server
    // runs, polling the controller.
    void StartServer()
    {
        ASSERT_TRUE(sim.Start(simRecords, {QStringLiteral("%1:OV5500").arg(kUnit)}, 0, {QStringLiteral("--reply-delay"), QString::number(replyDelayMs)}));
        server_ = std::make_unique<ScratchServerDb>(folder);
        linkPort = FreePort();
        webPort = FreePort();
        folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\nNewOnlineGrid=1\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nCommTimeOut10ms=" +
                                        QByteArray::number(qMax(300, replyDelayMs / 10 + 300)) + "\r\n"
                                    "[System Status]\r\nQuery=0\r\n[Web Server]\r\nWebEnabled=1\r\nWebControl=1\r\nIPPort=" +
                                        QByteArray::number(webPort) + "\r\n[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                        QByteArray::number(linkPort) + "\r\n");
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        ASSERT_TRUE(form->RunSQL(GateReaderInsert(), GateReaderValues(kUnit, sim.Address()), false)) << log();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LVL1', 'Gate3', 'TZ-A')"), {}, false));
        // The browser's operator has a password of his own and every web right.
        ASSERT_NO_FATAL_FAILURE(WebOperatorWithEveryRight(*form, QStringLiteral("web-pw7")));
        if (beforeProgram) ASSERT_NO_FATAL_FAILURE(beforeProgram());
        StartProgram({QStringLiteral("/ZQP")});
        // The server polls its controller, or goes to the job it holds first.
        ASSERT_TRUE(PumpUntil([this] { return sim.Acked.value(kUnit) > 0 || (beforeProgram && framesOf(QStringLiteral("AC")) > 0); }, 90000))
            << log();
    }

    // The browser's operator logs in; the token of his session's links.
    void LogIn()
    {
        QByteArray refusal;
        token = WebLogIn(webPort, DefaultOperatorID, QStringLiteral("web-pw7"), &refusal);
        ASSERT_FALSE(token.isEmpty()) << refusal.toStdString() << log();
    }

    // The client station: the real main window on a program folder of its own, polling the
    // server; the texts of its message boxes are kept.
    void StartClient()
    {
        desk = std::make_unique<TempProgramFolder>();
        desk->write("ZarvPro.dbc", folder.read("ZarvPro.dbc"));
        desk->write("_MULTI_", "");
        desk->write("ZarvPro.ini", "[Options]\r\nDebug=31\r\nNewOnlineGrid=1\r\nRedirectServer=127.0.0.1\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n"
                                   "[System Status]\r\nQuery=0\r\n[Server]\r\nCSMode=C\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                       QByteArray::number(linkPort) + "\r\n" + clientIni);
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            icons << r.icon;
            return 0;
        });
        client = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(client->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")}));
        client->show();
        ASSERT_FALSE(client->ExitRequested());
        ASSERT_EQ(StationRole, QStringLiteral("C"));
    }
    // The replies the client's station link has had from the server.
    void CountClientReplies()
    {
        auto *link = client->Part<TStationLinkClient>();
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(PumpUntil([link] { return link->Socket() != nullptr; }, 20000));
        QObject::connect(link->Socket(), &QIODevice::readyRead, client.get(), [this] { ++clientReplies; });
    }
    // A statement on the server's database through a connection of the test's own, whichever
    // station's folder the program's settings point at.
    void cardsSql(const QString &sql) { RunOnServerDb(QStringLiteral("cards_of_test"), *server_, sql); }
    int transfers() const { return desk ? int(desk->logLines().filter(QStringLiteral("Transfer: ")).size()) : 0; }
    std::string clientLog() const
    {
        const QStringList lines = desk ? desk->logLines() : QStringList();
        return lines.mid(qMax(0, int(lines.size()) - 60)).join('\n').toStdString();
    }

    int framesOf(const QString &cmd, qsizetype from = 0) const
    {
        int n = 0;
        for (qsizetype i = from; i < sim.Frames.size(); ++i) n += sim.Frames[i].command == cmd;
        return n;
    }
    static bool isPoll(const QString &cmd) { return cmd == QLatin1String("DB") || cmd == QLatin1String("QA") || cmd == QLatin1String("QR"); }
    static bool isCard(const QString &cmd) { return cmd == QLatin1String("AC") || cmd == QLatin1String("DC"); }
    qsizetype lastIndexOf(bool (*which)(const QString &)) const
    {
        for (qsizetype i = sim.Frames.size() - 1; i >= 0; --i)
            if (which(sim.Frames[i].command)) return i;
        return -1;
    }
    qsizetype lastIndexOf(const QString &cmd) const
    {
        for (qsizetype i = sim.Frames.size() - 1; i >= 0; --i)
            if (sim.Frames[i].command == cmd) return i;
        return -1;
    }

    // The controller takes a second and a half over each card (unless told otherwise); a browser's operator starts the
    // download of many cards on the server, and the client starts while it runs, its wait for
    // the server shown at once: a command given just after a card went out waits that long for
    // the server's line, and the operator has that time to withdraw it.
    void StartSlowDownloadAndClient(int cardMs = 1500)
    {
        replyDelayMs = cardMs;
        simRecords = 2;
        ASSERT_NO_FATAL_FAILURE(StartServer());
        if (IsSkipped()) return;
        cardsSql(QStringLiteral("delete from cards"));
        cardsSql(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) "
                                "select 'S' || g, g::text, 'Holder ' || g, 'LVL1' from generate_series(100000, %1) g")
                     .arg(100000 + kCards - 1));
        const qsizetype framesBefore = sim.Frames.size();
        ASSERT_NO_FATAL_FAILURE(LogIn());
        download = std::make_unique<Browser>(webPort);
        ASSERT_TRUE(download->Connected());
        download->Send(Post("WC004?" + token, "CDB=1&CFR=100000&CTO=199999&cb1=Gate3&TCT=1"));
        ASSERT_TRUE(PumpUntil([&] { return framesOf(QStringLiteral("AC"), framesBefore) >= 2; }, 120000)) << log();
        ASSERT_NO_FATAL_FAILURE(StartClient());
        client->Commands().ClientWaitShowMs = 100;
        ASSERT_NO_FATAL_FAILURE(CountClientReplies());
        EXPECT_TRUE(PumpUntil([&] { return transfers() > 0; }, 60000)) << clientLog();
    }
    // The download ends once the cards it has not reached are taken away; the server polls its
    // controller again, and the client its server.
    void EndDownload()
    {
        cardsSql(QStringLiteral("delete from cards"));
        ASSERT_TRUE(PumpUntil([&] { return download->Answered(); }, 120000)) << log();
        ASSERT_TRUE(PumpUntil([&] { return lastIndexOf(&isPoll) > lastIndexOf(&isCard); }, 60000)) << log();
        const int repliesAfter = clientReplies;
        EXPECT_TRUE(PumpUntil([&] { return clientReplies >= repliesAfter + 3; }, 60000)) << clientLog();
    }
    QString scanMessage() const
    {
        auto *label = client->findChild<QLabel *>(QStringLiteral("ScanMsg"));
        return label ? label->text() : QString();
    }
    // What the operator saw of a command withdrawn while it waited.
    struct TWithdrawSeen {
        int cardsAtDialog = -1;
        int repliesAtWait = -1;
        QStringList scanDuring; // the scan message while it waited
        QString waitShown, stateShown; // the wait window's texts
    };
    // The steps from a window's send to the withdrawal: the send is given just after a card
    // went out to the controller; once the server says the command waits for its line the wait
    // is shown, and once the client has polled its server twice more its operator withdraws
    // it (Escape by keyboard, the Withdraw button by mouse).
    QList<TStepScript::Step> WithdrawnWhileWaiting(Input input, const TStepScript::Step &send, qsizetype waitingBefore, TWithdrawSeen &seen)
    {
        using Step = TStepScript::Step;
        using operator_input::modal;
        QList<Step> steps;
        steps << Step{send.ready, [this, &seen] { seen.cardsAtDialog = framesOf(QStringLiteral("AC")); }};
        steps << Step{[this, &seen, ready = send.ready] { return ready() && framesOf(QStringLiteral("AC")) > seen.cardsAtDialog; }, send.act};
        steps << Step{[this, waitingBefore] {
                          return modal<TClientWaitForm>() != nullptr &&
                                 logText().count(QLatin1String("client command waits its turn")) > waitingBefore;
                      },
                      [this, &seen] {
                          seen.repliesAtWait = clientReplies;
                          seen.scanDuring << scanMessage();
                      }};
        const auto polledOn = [this, &seen] { return seen.repliesAtWait >= 0 && clientReplies >= seen.repliesAtWait + 2; };
        const auto withdrawNow = [this, &seen, input] {
            seen.scanDuring << scanMessage();
            TClientWaitForm *wait = modal<TClientWaitForm>();
            seen.waitShown = wait->WhatLabel->text();
            seen.stateShown = wait->StateLabel->text();
            if (input == Input::Keyboard) operator_input::keyTo(wait, Qt::Key_Escape);
            else operator_input::clickOn(wait->WithdrawButton);
        };
        if (input == Input::Keyboard)
            steps << Step{[polledOn] { return polledOn() && operator_input::keyboardModal<TClientWaitForm>() != nullptr; }, withdrawNow};
        else
            steps << Step{[polledOn] { return polledOn() && modal<TClientWaitForm>() != nullptr; }, withdrawNow};
        return steps;
    }

    // The controller's timers and time zones as the server's database gives them: timer slot
    // 1 holds "Day" with these hours, the time zone of slot 1 opens by it every day, every
    // other slot is closed.
    void DayHours(const QString &start, const QString &end)
    {
        cardsSql(QStringLiteral("delete from timers where Tag_Name='Day'"));
        cardsSql(QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                                "values ('Day', '%1', '%2', '0000', '0000')")
                     .arg(start, end));
        cardsSql(QStringLiteral("delete from tzones where Tag_Name='TZ-A'"));
        cardsSql(QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
                                "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('TZ-A', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day')"));
        QStringList slots{QStringLiteral("Acc_TZ0='TZ-A'"), QStringLiteral("Timer0='Day'")};
        for (int i = 1; i < 10; ++i) slots << QStringLiteral("Acc_TZ%1='No Acc'").arg(i);
        for (int i = 1; i < 24; ++i) slots << QStringLiteral("Timer%1='No Entry'").arg(i);
        cardsSql(QStringLiteral("update rdrmain set ") + slots.join(QLatin1Char(',')) + QStringLiteral(" where Tag_Name='Gate3'"));
    }
    // Control > Controllers > Send Parameters with "Timers" and "Access Time Zones" ticked,
    // by keyboard (Alt+P, Tab to each box and Space) or by mouse; the last step sends them
    // (Alt+N or the Send button).
    QList<TStepScript::Step> SendParameters(Input input)
    {
        using Step = TStepScript::Step;
        using operator_input::clickOn;
        using operator_input::keyboardModal;
        using operator_input::keyTo;
        using operator_input::modal;
        QList<Step> steps = operator_input::controllersWindow(client.get(), input);
        const auto ticked = [] {
            TRdrSendParaForm *f = modal<TRdrSendParaForm>();
            return f && f->Boxes[3]->isChecked() && f->Boxes[4]->isChecked() && f->SendButton->isEnabled();
        };
        if (input == Input::Keyboard) {
            steps << Step{[] { return keyboardModal<TReaderCommandForm>() != nullptr; },
                          [] { keyTo(modal<TReaderCommandForm>(), Qt::Key_P, Qt::AltModifier); }};
            steps << Step{[] { return keyboardModal<TRdrSendParaForm>() != nullptr; }, [] {
                              TRdrSendParaForm *f = modal<TRdrSendParaForm>();
                              for (QCheckBox *box : {f->Boxes[3], f->Boxes[4]}) {
                                  for (int i = 0; i < 40 && QApplication::focusWidget() != box; ++i) keyTo(f, Qt::Key_Tab);
                                  keyTo(f, Qt::Key_Space);
                              }
                          }};
            steps << Step{[ticked] { return ticked() && keyboardModal<TRdrSendParaForm>() != nullptr; },
                          [] { keyTo(modal<TRdrSendParaForm>(), Qt::Key_N, Qt::AltModifier); }};
        } else {
            steps << Step{[] { return modal<TReaderCommandForm>() != nullptr; }, [] { clickOn(modal<TReaderCommandForm>()->ParamButton); }};
            steps << Step{[] { return modal<TRdrSendParaForm>() != nullptr; }, [] {
                              TRdrSendParaForm *f = modal<TRdrSendParaForm>();
                              for (QCheckBox *box : {f->Boxes[3], f->Boxes[4]}) clickOn(box, QPoint(8, box->height() / 2));
                          }};
            steps << Step{ticked, [] { clickOn(modal<TRdrSendParaForm>()->SendButton); }};
        }
        return steps;
    }
    // The operator closes Send Parameters once its send has ended (Escape or Close); the
    // controllers' window it came from closes with it. (A button's shortcut clicks it a moment
    // after the key: the send has begun only once its controls went off.)
    static TStepScript::Step CloseSendParameters(Input input)
    {
        using operator_input::modal;
        const auto ended = [] {
            TRdrSendParaForm *f = modal<TRdrSendParaForm>();
            return f && f->LastResult != TRdrSendPara::NothingTicked && f->SendButton->isEnabled() && f->CloseButton->isEnabled();
        };
        if (input == Input::Keyboard)
            return {[ended] { return ended() && operator_input::keyboardModal<TRdrSendParaForm>() != nullptr; },
                    [] { operator_input::keyTo(modal<TRdrSendParaForm>(), Qt::Key_Escape); }};
        return {ended, [] { operator_input::clickOn(modal<TRdrSendParaForm>()->CloseButton); }};
    }
    // Setup > Timers by keyboard (Alt+S, its first entry), the timer "Day" chosen in the grid by
    // the arrow keys, Tab to its first start and the time typed in; the last step saves it (Alt+U).
    QList<TStepScript::Step> TimerByKeyboard(const QString &start)
    {
        using Step = TStepScript::Step;
        using operator_input::keyboardModal;
        using operator_input::keyTo;
        using operator_input::modal;
        QList<Step> s;
        const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
        s << Step{[] { return true; }, [this] { client->activateWindow(); }};
        s << Step{[this] { return QGuiApplication::focusWindow() == client->windowHandle(); },
                  [this] { keyTo(client.get(), Qt::Key_S, Qt::AltModifier); }};
        s << Step{[popup] { return popup() != nullptr; }, [popup] {
                      if (!popup()->activeAction()) keyTo(popup(), Qt::Key_Down);
                      keyTo(popup(), Qt::Key_Return);
                  }};
        s << Step{[] { return keyboardModal<TSysTmrForm>() != nullptr; }, [start] {
                      TSysTmrForm *f = modal<TSysTmrForm>();
                      // The grid has the keyboard: the arrow keys choose the row; Tab passes
                      // the timer's tag to its first start.
                      keyTo(f, Qt::Key_Home, Qt::ControlModifier);
                      for (int i = 0; i < 40 && f->CurrentTag() != QLatin1String("Day"); ++i) keyTo(f, Qt::Key_Down);
                      keyTo(f, Qt::Key_Tab);
                      keyTo(f, Qt::Key_Tab);
                      keyTo(f, Qt::Key_Home);
                      for (const QChar c : start) keyTo(f, Qt::Key(Qt::Key_0 + c.digitValue()));
                  }};
        const QString shownStart = start.left(2) + QLatin1Char(':') + start.mid(2);
        s << Step{[shownStart] {
                      TSysTmrForm *f = keyboardModal<TSysTmrForm>();
                      return f && f->CurrentTag() == QLatin1String("Day") && f->Start1Edit->text() == shownStart;
                  },
                  [] { keyTo(modal<TSysTmrForm>(), Qt::Key_U, Qt::AltModifier); }};
        return s;
    }
    // The timer "Day" as the server's database holds it: first start and end.
    QString storedDay()
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("cards_of_test")));
        if (!q.exec(QStringLiteral("select StartTimer1, EndTimer1 from timers where Tag_Name='Day'")) || !q.next()) return QStringLiteral("(not read)");
        return q.value(0).toString().trimmed() + QLatin1Char('-') + q.value(1).toString().trimmed();
    }
    static bool isParameter(const QString &cmd) { return cmd == QLatin1String("ST") || cmd == QLatin1String("AT"); }

    TCtrlSimProcess sim;
    // The download a browser's operator started on the server.
    std::unique_ptr<Browser> download;
    // How long the controller takes to answer each frame.
    int replyDelayMs = 150;
    // The records it holds at the start.
    int simRecords = 30;
    quint16 linkPort = 0, webPort = 0;
    QByteArray token;
    std::unique_ptr<TempProgramFolder> desk;
    std::unique_ptr<LoggedInForm> client;
    // More of the client's settings, and what is done on the server's folder and database
    // before its program starts.
    QByteArray clientIni;
    std::function<void()> beforeProgram;
    QStringList shown;
    QList<MsgBox::Icon> icons;
    int clientReplies = 0;
    TStepScript script;
};

TEST_F(ClientDuringServerUpload, AClientsPulseOpenByKeyboardAndMouseGoesBetweenTheDownloadsCardsAndReachesTheControllerOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (IsSkipped()) return;

    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        // The cards the download sends, every one with access at the controller.
        cardsSql(QStringLiteral("delete from cards"));
        cardsSql(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) "
                                               "select 'S' || g, g::text, 'Holder ' || g, 'LVL1' from generate_series(100000, %1) g")
                                    .arg(100000 + kCards - 1));
        const int pulsesBefore = framesOf(QStringLiteral("PR"));
        const qsizetype framesBefore = sim.Frames.size();
        const int successesBefore = int(shown.filter(QStringLiteral("Success")).size());

        // The browser's operator installs the cards at the controller: the download runs on
        // the server's line until the test takes the cards away. (His session of the round
        // before has run out while the download of that round held its request.)
        ASSERT_NO_FATAL_FAILURE(LogIn());
        Browser upload(webPort);
        ASSERT_TRUE(upload.Connected());
        upload.Send(Post("WC004?" + token, "CDB=1&CFR=100000&CTO=199999&cb1=Gate3&TCT=1"));
        ASSERT_TRUE(PumpUntil([&] { return framesOf(QStringLiteral("AC"), framesBefore) >= 2; }, 60000)) << log();

        // The client starts while the download runs: its login, its polls and the live lines
        // it fetches are answered meanwhile.
        if (!client) {
            ASSERT_NO_FATAL_FAILURE(StartClient());
            ASSERT_NO_FATAL_FAILURE(CountClientReplies());
            EXPECT_TRUE(PumpUntil([&] { return transfers() > 0; }, 60000)) << clientLog();
        }
        const int repliesBefore = clientReplies;
        EXPECT_TRUE(PumpUntil([&] { return clientReplies >= repliesBefore + 2; }, 60000)) << clientLog();

        // The client's operator opens the door; the server keeps the command waiting for its
        // line until the download is between two cards. The client waits for the answer inside
        // its event loop: what is done meanwhile is a step of the script.
        bool pageAnswered = false, uploadAnsweredFirst = true;
        QByteArray page;
        QList<TStepScript::Step> steps = operator_input::pulseOpen(client.get(), input);
        const qsizetype waitingBefore = logText().count(QLatin1String("client command waits its turn"));
        steps << TStepScript::Step{[&] { return logText().count(QLatin1String("client command waits its turn")) > waitingBefore; }, [&] {
            // Meanwhile a browser's page is answered, before the download's own page.
            Browser other(webPort);
            page = other.Connected() ? other.Ask("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") : QByteArray();
            pageAnswered = page.startsWith("HTTP/1.1 200");
            uploadAnsweredFirst = upload.Answered();
        }};
        script.Run(steps);

        // The pulse open reaches the controller between two cards of the download, which goes
        // on after it; then the cards not yet reached are taken away, and the download ends
        // after the card in hand.
        ASSERT_TRUE(PumpUntil([&] { return framesOf(QStringLiteral("PR")) > pulsesBefore; }, 60000)) << log() << clientLog();
        const qsizetype pulse = lastIndexOf(QStringLiteral("PR"));
        ASSERT_TRUE(PumpUntil([&] { return lastIndexOf(&isCard) > pulse; }, 60000)) << log();
        EXPECT_FALSE(upload.Answered()) << "the download had ended before the pulse open reached the controller";
        cardsSql(QStringLiteral("delete from cards"));
        ASSERT_TRUE(PumpUntil([&] { return script.Done() && upload.Answered(); }, 120000)) << log() << clientLog();
        EXPECT_TRUE(pageAnswered) << page.left(200).toStdString();
        EXPECT_FALSE(uploadAnsweredFirst) << "the download had ended before the page was asked for";
        EXPECT_TRUE(upload.page.contains("(Install Card) - Success !")) << upload.page.toStdString();
        ASSERT_TRUE(PumpUntil([&] { return shown.filter(QStringLiteral("Success")).size() > successesBefore; }, 60000))
            << shown.join('|').toStdString() << clientLog();

        // The server polls its controller again, and the client its server.
        EXPECT_TRUE(PumpUntil([&] { return lastIndexOf(&isPoll) > pulse; }, 60000)) << log();
        const int repliesAfter = clientReplies;
        EXPECT_TRUE(PumpUntil([&] { return clientReplies >= repliesAfter + 2; }, 60000)) << clientLog();
        EXPECT_EQ(framesOf(QStringLiteral("PR")), pulsesBefore + 1);
        EXPECT_EQ(shown.filter(QStringLiteral("Success")).size(), successesBefore + 1) << shown.join('|').toStdString();
        EXPECT_TRUE(shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << shown.join('|').toStdString();
        EXPECT_TRUE(shown.filter(QStringLiteral("unknown"), Qt::CaseInsensitive).isEmpty()) << shown.join('|').toStdString();
        // The browser's operator logs out (his session may have run out already).
        Browser web(webPort);
        ASSERT_TRUE(web.Connected());
        web.Ask("GET /LOGOUT1?" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
}

// The server imports 5,000 holders from the outside system's import table on its schedule and
// installs them at the controller one by one; the client's operator opens the door by
// keyboard and a browser's operator by its page meanwhile: each pulse open goes between two
// holders, reaches the controller once and is answered, and the import goes on after them.
TEST_F(ClientDuringServerUpload, PulseOpensFromAClientByKeyboardAndABrowserGoBetweenTheHoldersOfAScheduledImport)
{
    beforeProgram = [this] { folder.write("ZarvPro.ini", folder.read("ZarvPro.ini") + "[Cards]\r\nAutoSQLCardImportInterval=5\r\n"); };
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (IsSkipped()) return;
    // The client starts before the outside system's rows come: its start's card upkeep has
    // no holder of the import to send.
    ASSERT_NO_FATAL_FAILURE(StartClient());
    ASSERT_NO_FATAL_FAILURE(CountClientReplies());
    EXPECT_TRUE(PumpUntil([&] { return transfers() > 0; }, 60000)) << clientLog();
    cardsSql(QStringLiteral("insert into int_card_import (operation_code, staff_number, card_number, name, department, job_title, misc, "
                            "pin, access_level, starting_date, expiry_date) select 'A', 'I' || g, g::text, 'Imported ' || g, 'Sales', "
                            "'Clerk', '', '1234', 'LVL1', '20240101', '20991231' from generate_series(500000, 504999) g"));
    const auto installed = [this] { return logText().count(QLatin1String(": Installed.")); };
    ASSERT_TRUE(PumpUntil([&] { return installed() >= 2; }, 300000)) << log();

    // The client's operator, by keyboard.
    const qsizetype successesBefore = shown.filter(QStringLiteral("Success")).size();
    // The client waits for the answer inside its event loop: the time is taken by a step of
    // the script as the send is given, and when the controller has the pulse open.
    QElapsedTimer given;
    qint64 reachedMs = -1;
    QList<TStepScript::Step> steps = operator_input::pulseOpen(client.get(), Input::Keyboard);
    const TStepScript::Step send = steps.takeLast();
    steps << TStepScript::Step{send.ready, [&, act = send.act] {
                                   given.start();
                                   act();
                               }};
    steps << TStepScript::Step{[&] { return framesOf(QStringLiteral("PR")) >= 1; }, [&] { reachedMs = given.elapsed(); }};
    script.Run(steps);
    ASSERT_TRUE(PumpUntil([&] { return script.Done(); }, 60000)) << log() << clientLog();
    std::cout << "the client's pulse open reached the controller " << reachedMs << " ms after its send\n";
    ASSERT_TRUE(PumpUntil([&] { return shown.filter(QStringLiteral("Success")).size() > successesBefore; }, 60000))
        << shown.join('|').toStdString() << clientLog();
    EXPECT_LT(installed(), 5000);

    // A browser's operator, logged in now: a session left idle while a loaded machine took
    // the first holders would have expired before its command was given.
    ASSERT_NO_FATAL_FAILURE(LogIn());
    Browser door(webPort);
    ASSERT_TRUE(door.Connected());
    given.restart();
    door.Send(Post("WC001?" + token, "all1=Y&cb1=Gate3&TCT=1"));
    ASSERT_TRUE(PumpUntil([&] { return door.Answered(); }, 120000)) << log();
    std::cout << "the browser's pulse open was answered " << given.elapsed() << " ms after it came\n";
    EXPECT_TRUE(door.page.contains("(Pulse Door Open) - Success !")) << door.page.toStdString();

    // The import goes on after them, and each reached the controller once.
    const qsizetype after = installed();
    EXPECT_LT(after, 5000);
    EXPECT_TRUE(PumpUntil([&] { return installed() > after + 2; }, 300000)) << log();
    EXPECT_EQ(framesOf(QStringLiteral("PR")), 2);
    EXPECT_TRUE(shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << shown.join('|').toStdString();
}

// The server imports 40 holders from the outside system's import table on its schedule and
// installs them one by one; meanwhile the client's operator imports a card file of his own
// through the Import Cards window, naming the server's last holder again as he stands. The
// card's job is the server's and the client's at once: whichever takes it first sends it, the
// other leaves it, and the controller is given each holder's card once.
TEST_F(ClientDuringServerUpload, ACardOfBothTheServersImportAndAClientsOwnFileReachesTheControllerOnce)
{
    constexpr int kImported = 40;
    replyDelayMs = 300;
    beforeProgram = [this] { folder.write("ZarvPro.ini", folder.read("ZarvPro.ini") + "[Cards]\r\nAutoSQLCardImportInterval=5\r\n"); };
    clientIni = "[Options]\r\nAutoInsDelImportedCards=1\r\n";
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(StartClient());
    ASSERT_NO_FATAL_FAILURE(CountClientReplies());
    EXPECT_TRUE(PumpUntil([&] { return transfers() > 0; }, 60000)) << clientLog();
    const int cardsBefore = framesOf(QStringLiteral("AC"));
    cardsSql(QStringLiteral("insert into int_card_import (operation_code, staff_number, card_number, name, department, job_title, misc, "
                            "pin, access_level, starting_date, expiry_date) select 'A', 'I' || g, g::text, 'Imported ' || g, 'Sales', "
                            "'Clerk', '', '1234', 'LVL1', '20240101', '20991231' from generate_series(800000, %1) g")
                 .arg(800000 + kImported - 1));
    const QString last = QString::number(800000 + kImported - 1);
    // The holders the server's own run installed.
    const auto installed = [this] {
        static const QRegularExpression done(QStringLiteral("Imported \\d+: Installed\\."));
        return int(logText().count(done));
    };
    ASSERT_TRUE(PumpUntil([&] { return installed() >= 2; }, 120000)) << log();

    // The client's own file names the server's last holder, as the server's import stored him.
    desk->write("own.txt", ("A,I" + last + "," + last + ",Imported " + last + ",Sales,Clerk,,1234,LVL1,20240101,20991231\r\n").toLatin1());
    QAction *import = client->findChild<QAction *>("ImportCards1");
    ASSERT_NE(import, nullptr);
    QString memo;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TImpCardForm &>(d);
        f.Edit1->setText(desk->file("own.txt"));
        Q_EMIT f.Edit1->returnPressed();
        memo = f.Memo1->toPlainText();
        return 0;
    });
    const auto noRunner = qScopeGuard([] { SetModalRunner(nullptr); });
    import->trigger();
    SetModalRunner(nullptr);
    EXPECT_TRUE(memo.contains(QLatin1String("Import done: 1 of 1 lines read"))) << memo.toStdString();
    // The client carried its file's card out while the server had not reached it.
    ASSERT_TRUE(PumpUntil([&] { return desk->logLines().join('\n').contains("Imported " + last + ": Installed."); }, 120000))
        << clientLog();
    EXPECT_FALSE(logText().contains("Imported " + last + ": Installed.")) << "the server reached the card first";

    // The server's import ends: every job is done, none is left in the shared table.
    const auto jobsLeft = [this] { return CountOnServerDb(QStringLiteral("cards_of_test"), *server_, QStringLiteral("select count(*) from cardmgmt")); };
    ASSERT_TRUE(PumpUntil([&] { return installed() >= kImported - 1 && jobsLeft() == 0; }, 300000)) << log();
    ASSERT_TRUE(PumpUntil([&] { return lastIndexOf(&isPoll) > lastIndexOf(&isCard); }, 60000)) << log();
    PumpFor(1000);
    // Each holder's card reached the controller once.
    EXPECT_EQ(framesOf(QStringLiteral("AC")) - cardsBefore, kImported) << log() << clientLog();
    EXPECT_EQ(installed(), kImported - 1) << log();
}

// The client's operator withdraws a pulse open that waits behind the download, by keyboard
// and by mouse: while it waits the client shows the wait and keeps polling its server (its
// live lines and scan message go on), the server drops the command unrun, the operator is
// told it was withdrawn, and nothing of it reaches the controller, during the download or
// after it.
TEST_F(ClientDuringServerUpload, AWaitingPulseOpenIsWithdrawnByKeyboardAndMouseWhileTheClientPollsOn)
{
    ASSERT_NO_FATAL_FAILURE(StartSlowDownloadAndClient());
    if (IsSkipped()) return;
    const int pulsesBefore = framesOf(QStringLiteral("PR"));

    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        const qsizetype withdrawnBefore = shown.filter(QStringLiteral("Withdrawn, not carried out: Gate3")).size();
        const qsizetype waitingBefore = logText().count(QLatin1String("client command waits its turn"));
        const qsizetype droppedBefore = logText().count(QLatin1String("withdrew its command PR to Gate3"));
        TWithdrawSeen seen;
        QList<TStepScript::Step> steps = operator_input::pulseOpen(client.get(), input);
        const TStepScript::Step send = steps.takeLast();
        steps << WithdrawnWhileWaiting(input, send, waitingBefore, seen);
        script.Run(steps);
        ASSERT_TRUE(PumpUntil([&] { return script.Done() && shown.filter(QStringLiteral("Withdrawn, not carried out: Gate3")).size() > withdrawnBefore; },
                              120000))
            << "step " << script.Next() << " of " << script.Count() << "\n" << shown.join('|').toStdString() << clientLog();
        EXPECT_TRUE(seen.stateShown.contains(QLatin1String("turn"))) << seen.stateShown.toStdString();
        for (const QString &scan : seen.scanDuring) {
            EXPECT_TRUE(scan.startsWith(QLatin1String("Scanning "))) << scan.toStdString();
            EXPECT_NE(scan, QStringLiteral("Scanning Off"));
        }
        EXPECT_TRUE(PumpUntil([&] { return logText().count(QLatin1String("withdrew its command PR to Gate3")) > droppedBefore; }, 20000)) << log();
        EXPECT_TRUE(PumpUntil([] { return operator_input::modal<TClientWaitForm>() == nullptr; }, 20000));
        EXPECT_EQ(framesOf(QStringLiteral("PR")), pulsesBefore) << "a withdrawn pulse open reached the controller";
    }
    EXPECT_TRUE(shown.filter(QStringLiteral("Success")).isEmpty()) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.filter(QStringLiteral("Fail to Send")).isEmpty()) << shown.join('|').toStdString();

    // The download ends; the withdrawn commands' turns pass and nothing reaches the door.
    ASSERT_NO_FATAL_FAILURE(EndDownload());
    EXPECT_EQ(framesOf(QStringLiteral("PR")), pulsesBefore);

    // A pulse open given now reaches the door once.
    const qsizetype successesBefore = shown.filter(QStringLiteral("Success")).size();
    script.Run(operator_input::pulseOpen(client.get(), Input::Keyboard));
    ASSERT_TRUE(PumpUntil([&] { return script.Done() && shown.filter(QStringLiteral("Success")).size() > successesBefore; }, 60000))
        << shown.join('|').toStdString() << clientLog();
    EXPECT_EQ(framesOf(QStringLiteral("PR")), pulsesBefore + 1);
}

// A client's command of another window waits behind the download on its server, given by
// keyboard and by mouse through the real main window: an output switched from Output Control
// and a sensor included from Sensor Control. Each shows the "Waiting for the Server" window
// while the client goes on polling its server (its scan message never "Scanning Off"), and is
// withdrawn there: the server drops it unrun, the operator is told it was not carried out,
// never that it failed, and nothing of it reaches the controller.
TEST_F(ClientDuringServerUpload, AWaitingCommandOfAnyWindowIsWithdrawnByKeyboardAndMouseWhileTheClientPollsOn)
{
    ASSERT_NO_FATAL_FAILURE(StartSlowDownloadAndClient());
    if (IsSkipped()) return;
    cardsSql(QStringLiteral("delete from output where Tag_Name='OUT1'"));
    cardsSql(QStringLiteral("delete from input where Tag_Name='SEN1'"));
    cardsSql(QStringLiteral("insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, Auto_Activation_TZ, State, AttachToRdr) "
                            "values ('OUT1', 'Gate3', '02', '', 'OFF', 'YES')"));
    cardsSql(QStringLiteral("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, Operation_Mode, Arming_TZ, State, AttachToRdr) "
                            "values ('SEN1', 'Gate3', '01', 'Status', '', 'NORMAL', 'YES')"));

    enum class What { Output, Sensor };
    struct Case {
        const char *name;
        What what;
        Input input;
        const char *wire;   // the command the server drops
        const char *device; // and its device field
        const char *told;   // the operator's box
        const char *shown;  // what the wait window names
    };
    const Case cases[] = {
        {"output, keyboard", What::Output, Input::Keyboard, "OF", "OUT1", "Withdrawn, not carried out: OUT1", "Off Output to OUT1"},
        {"output, mouse", What::Output, Input::Mouse, "OF", "OUT1", "Withdrawn, not carried out: OUT1", "Off Output to OUT1"},
        {"sensor, mouse", What::Sensor, Input::Mouse, "AS", "SEN1", "Withdrawn, not carried out: SEN1", "Include Sensor to SEN1"},
    };
    using Step = TStepScript::Step;
    using operator_input::clickOn;
    using operator_input::keyboardModal;
    using operator_input::keyTo;
    using operator_input::modal;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dropped = QStringLiteral("withdrew its command %1 to %2").arg(QLatin1String(c.wire), QLatin1String(c.device));
        const qsizetype droppedBefore = logText().count(dropped);
        const qsizetype waitingBefore = logText().count(QLatin1String("client command waits its turn"));
        const qsizetype shownBefore = shown.size();
        const int outputsBefore = framesOf(QStringLiteral("OF")), sensorsBefore = framesOf(QStringLiteral("AS"));
        TWithdrawSeen seen;
        // The operator's way to the window's send, which is given just after a card went out.
        // Sensor Control sends by "&Send", Output Control by "Se&nd".
        const bool sensor = c.what == What::Sensor;
        QList<Step> steps;
        steps << Step{[] { return true; }, [this, sensor] {
                          FindControlAction(client.get(), sensor ? QStringLiteral("ctrl_sensor") : QStringLiteral("ctrl_output"))->trigger();
                      }};
        const Step send = c.input == Input::Keyboard
                              ? Step{[] { return keyboardModal<TPointPopUpDlg>() != nullptr; },
                                     [sensor] { keyTo(modal<TPointPopUpDlg>(), sensor ? Qt::Key_S : Qt::Key_N, Qt::AltModifier); }}
                              : Step{[] { return modal<TPointPopUpDlg>() != nullptr; }, [] { clickOn(modal<TPointPopUpDlg>()->SendButton); }};
        steps << WithdrawnWhileWaiting(c.input, send, waitingBefore, seen);
        script.Run(steps);
        ASSERT_TRUE(PumpUntil([&] { return script.Done() && logText().count(dropped) > droppedBefore && !QApplication::activeModalWidget(); },
                              180000))
            << "step " << script.Next() << " of " << script.Count() << "\n" << shown.join('|').toStdString() << clientLog() << log();
        ASSERT_TRUE(PumpUntil([&] { return shown.mid(shownBefore).contains(QLatin1String(c.told)); }, 20000)) << shown.join('|').toStdString();
        EXPECT_EQ(seen.waitShown, QLatin1String(c.shown));
        for (const QString &scan : seen.scanDuring) {
            EXPECT_TRUE(scan.startsWith(QLatin1String("Scanning "))) << scan.toStdString();
            EXPECT_NE(scan, QStringLiteral("Scanning Off"));
        }
        const QStringList boxes = shown.mid(shownBefore);
        EXPECT_TRUE(boxes.filter(QStringLiteral("Fail")).isEmpty()) << boxes.join('|').toStdString();
        EXPECT_TRUE(boxes.filter(QStringLiteral("unknown"), Qt::CaseInsensitive).isEmpty()) << boxes.join('|').toStdString();
        EXPECT_EQ(framesOf(QStringLiteral("OF")), outputsBefore) << "a withdrawn output command reached the controller";
        EXPECT_EQ(framesOf(QStringLiteral("AS")), sensorsBefore) << "a withdrawn sensor command reached the controller";
        EXPECT_EQ(boxes, QStringList{QLatin1String(c.told)});
    }

    // The download ends; the withdrawn commands' turns pass and nothing of them reaches the
    // controller.
    const int outputs = framesOf(QStringLiteral("OF")), sensors = framesOf(QStringLiteral("AS"));
    ASSERT_NO_FATAL_FAILURE(EndDownload());
    EXPECT_EQ(framesOf(QStringLiteral("OF")), outputs);
    EXPECT_EQ(framesOf(QStringLiteral("AS")), sensors);
}

// The server is stopped (SIGTERM) while a browser's download holds its line and two browsers'
// pulse opens and the client operator's pulse open wait for it: the server ends in order,
// every requester is answered before its connection closes (the download and the browsers'
// door commands as not carried out, the client's operator never that it succeeded, and the
// client's wait ends), nothing reaches the controller after the signal but the card in hand,
// and the database is not opened again. How long the end took is noted, not judged.
TEST_F(ClientDuringServerUpload, ASigtermToTheServerAnswersTheWaitingClientAndBrowsersAndSendsNothingMore)
{
    ASSERT_NO_FATAL_FAILURE(StartSlowDownloadAndClient());
    if (IsSkipped()) return;

    // Just after a card went out, the client's operator opens the door by keyboard: the
    // command waits on the server for the card's reply and the client shows its wait; two
    // browsers' pulse opens come to wait behind it, and then the signal comes. The client
    // waits inside its event loop: what is done meanwhile is a step of the script.
    const qsizetype clientWaitingBefore = logText().count(QLatin1String("client command waits its turn"));
    const qsizetype webWaitingBefore = logText().count(QLatin1String("web command waits its turn"));
    const qsizetype boxesBefore = shown.size();
    std::vector<std::unique_ptr<Browser>> doors;
    qsizetype framesAtSignal = -1;
    int cardsAtDialog = -1;
    bool answeredBeforeSignal = true;
    QElapsedTimer stopping;
    using Step = TStepScript::Step;
    QList<Step> steps = operator_input::pulseOpen(client.get(), Input::Keyboard);
    const Step send = steps.takeLast();
    steps << Step{send.ready, [&] { cardsAtDialog = framesOf(QStringLiteral("AC")); }};
    steps << Step{[&, ready = send.ready] { return ready() && framesOf(QStringLiteral("AC")) > cardsAtDialog; }, send.act};
    steps << Step{[&] {
                      return operator_input::modal<TClientWaitForm>() != nullptr &&
                             logText().count(QLatin1String("client command waits its turn")) > clientWaitingBefore;
                  },
                  [&] {
                      for (int i = 0; i < 2; ++i) {
                          doors.push_back(std::make_unique<Browser>(webPort));
                          doors.back()->Send(Post("WC001?" + token, "all1=Y&cb1=Gate3&TCT=1"));
                      }
                  }};
    steps << Step{[&] { return logText().count(QLatin1String("web command waits its turn")) >= webWaitingBefore + 2; },
                  [&] {
                      answeredBeforeSignal = download->Answered();
                      framesAtSignal = sim.Frames.size();
                      stopping.start();
                      ::kill(pid_t(child.processId()), SIGTERM);
                  }};
    script.Run(steps);
    ASSERT_TRUE(PumpUntil([&] { return script.Done() && child.state() == QProcess::NotRunning; }, 120000))
        << "step " << script.Next() << " of " << script.Count() << "\n"
        << logText().split(QLatin1Char('\n')).filter(QStringLiteral("turn")).join('\n').toStdString() << clientLog();
    EXPECT_FALSE(answeredBeforeSignal) << "the download ended before the stop";
    const qint64 stopMs = stopping.elapsed();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log();
    EXPECT_EQ(child.exitCode(), 0) << log();
    EXPECT_TRUE(logText().contains(QLatin1String("Manager Ended."))) << log();

    PumpUntil([&] { return download->Answered(); }, 10000);
    EXPECT_TRUE(download->page.contains("</html>")) << "the download's browser had no answer: " << download->page.toStdString();
    EXPECT_FALSE(download->page.contains("Success")) << download->page.toStdString();
    EXPECT_EQ(doors.size(), 2u);
    for (const auto &door : doors) {
        PumpUntil([&] { return door->Answered(); }, 10000);
        EXPECT_TRUE(door->page.contains("Failed to execute.")) << door->page.toStdString();
    }
    // The client's wait ends with a word for its operator, which is not a success.
    ASSERT_TRUE(PumpUntil([&] { return operator_input::modal<TClientWaitForm>() == nullptr && shown.size() > boxesBefore; }, 30000))
        << shown.join('|').toStdString() << clientLog();
    const QStringList boxes = shown.mid(boxesBefore);
    EXPECT_TRUE(boxes.filter(QStringLiteral("Success")).isEmpty()) << boxes.join('|').toStdString();
    EXPECT_FALSE(boxes.filter(QStringLiteral("Gate3")).isEmpty()) << boxes.join('|').toStdString();

    EXPECT_LE(framesOf(QStringLiteral("AC"), framesAtSignal) + framesOf(QStringLiteral("DC"), framesAtSignal), 1) << log();
    EXPECT_EQ(framesOf(QStringLiteral("PR")), 0) << log();
    const QString text = logText();
    const QString stopped = text.mid(text.lastIndexOf(QLatin1String("Stop signal 15 received.")));
    EXPECT_FALSE(stopped.contains(QLatin1String("Reconnect SQL.DB"))) << stopped.toStdString();
    EXPECT_FALSE(stopped.contains(QLatin1String("the work in hand did not end"))) << stopped.toStdString();
    RecordProperty("stop_ms", int(stopMs));
    std::cout << "server with a client and browsers waiting: ended " << stopMs << " ms after the signal\n";
    std::cout << "the client was told: " << boxes.join(QLatin1Char('|')).toStdString() << "\n";
}

// The client's operator switches three outputs at once ("All" in Output Control) while the
// download holds the server's line, and withdraws the command of one of them while it waits
// there, by keyboard and by mouse: the outputs after it are withdrawn with it and never reach
// the server, the ones before it were carried out, and one box names them all.
TEST_F(ClientDuringServerUpload, WithdrawingOneOfSeveralOutputsWithdrawsEveryOutputNotYetRun)
{
    // Three outputs and two withdrawals take more of the operator's steps than one pulse open: a
    // loaded machine needs a longer card to take them all inside one card's wait.
    ASSERT_NO_FATAL_FAILURE(StartSlowDownloadAndClient(3500));
    if (IsSkipped()) return;
    cardsSql(QStringLiteral("delete from output"));
    for (int i = 1; i <= 3; ++i)
        cardsSql(QStringLiteral("insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, Auto_Activation_TZ, State, AttachToRdr) "
                                "values ('OUT%1', 'Gate3', '0%2', '', 'OFF', 'YES')")
                     .arg(i)
                     .arg(i + 1));
    using Step = TStepScript::Step;
    using operator_input::clickOn;
    using operator_input::keyboardModal;
    using operator_input::keyTo;
    using operator_input::modal;
    const struct {
        const char *name;
        Input input;
        const char *withdrawnAt; // the output whose wait the operator withdraws
        const char *told;
        int carried; // outputs switched at the controller
    } cases[] = {
        {"at the first, keyboard", Input::Keyboard, "OUT1", "Withdrawn, not carried out: OUT1,OUT2,OUT3", 0},
        {"at the second, mouse", Input::Mouse, "OUT2", "Withdrawn, not carried out: OUT2,OUT3\nCarried out: OUT1", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dropped = QStringLiteral("withdrew its command OF to %1").arg(QLatin1String(c.withdrawnAt));
        const qsizetype droppedBefore = logText().count(dropped);
        const qsizetype shownBefore = shown.size();
        const int outputsBefore = framesOf(QStringLiteral("OF"));
        const QString waitsFor = QStringLiteral("Off Output to %1").arg(QLatin1String(c.withdrawnAt));
        QString stateSeen;
        QList<Step> steps;
        steps << Step{[] { return true; }, [this] { FindControlAction(client.get(), QStringLiteral("ctrl_output"))->trigger(); }};
        // "All" is chosen, and the command is sent just after a card went out to the controller.
        int cardsAtDialog = -1;
        steps << Step{[] { return modal<TPointPopUpDlg>() != nullptr; }, [&] {
                          QRadioButton *all = modal<TPointPopUpDlg>()->AllButton;
                          clickOn(all, QPoint(6, all->height() / 2));
                          cardsAtDialog = framesOf(QStringLiteral("AC"));
                      }};
        if (c.input == Input::Keyboard)
            steps << Step{[&] { return keyboardModal<TPointPopUpDlg>() != nullptr && framesOf(QStringLiteral("AC")) > cardsAtDialog; },
                          [] { keyTo(modal<TPointPopUpDlg>(), Qt::Key_N, Qt::AltModifier); }};
        else
            steps << Step{[&] { return modal<TPointPopUpDlg>() != nullptr && framesOf(QStringLiteral("AC")) > cardsAtDialog; },
                          [] { clickOn(modal<TPointPopUpDlg>()->SendButton); }};
        // The output's command waits its turn on the server's line: it is withdrawn there.
        const auto waiting = [waitsFor] {
            TClientWaitForm *wait = modal<TClientWaitForm>();
            return wait && wait->WhatLabel->text() == waitsFor && wait->StateLabel->text().contains(QLatin1String("turn")) &&
                   wait->WithdrawButton->isEnabled();
        };
        if (c.input == Input::Keyboard)
            steps << Step{[waiting] { return waiting() && keyboardModal<TClientWaitForm>() != nullptr; }, [&] {
                              stateSeen = modal<TClientWaitForm>()->StateLabel->text();
                              keyTo(modal<TClientWaitForm>(), Qt::Key_Escape);
                          }};
        else
            steps << Step{waiting, [&] {
                              stateSeen = modal<TClientWaitForm>()->StateLabel->text();
                              clickOn(modal<TClientWaitForm>()->WithdrawButton);
                          }};
        // The withdrawal races the server's line: an output the server has started when it
        // comes finishes (a loaded machine's operator may be that late), and the operator is
        // told so. Either way every output not yet run is withdrawn, and what he is told is
        // what the controller got.
        const QString ranAlready = QStringLiteral("Client Cmd: %1 runs on the server already").arg(QLatin1String(c.withdrawnAt));
        const auto ranCount = [&] { return desk->logLines().join('\n').count(ranAlready); };
        const qsizetype ranBefore = ranCount();
        script.Run(steps);
        ASSERT_TRUE(PumpUntil(
            [&] {
                return script.Done() && (logText().count(dropped) > droppedBefore || ranCount() > ranBefore) &&
                       !QApplication::activeModalWidget();
            },
            180000))
            << "step " << script.Next() << " of " << script.Count() << "\n" << shown.join('|').toStdString() << clientLog() << log();
        EXPECT_TRUE(stateSeen.contains(QLatin1String("turn"))) << stateSeen.toStdString();
        if (ranCount() > ranBefore) {
            const QString carriedToo = QStringLiteral("Carried out: ");
            ASSERT_TRUE(PumpUntil([&] { return shown.size() > shownBefore; }, 20000)) << shown.join('|').toStdString();
            ASSERT_EQ(shown.mid(shownBefore).size(), 1) << shown.join('|').toStdString();
            const QString told = shown.mid(shownBefore).first();
            EXPECT_TRUE(told.startsWith(QLatin1String("Withdrawn, not carried out: "))) << told.toStdString();
            EXPECT_TRUE(told.contains(carriedToo) && told.mid(told.indexOf(carriedToo)).contains(QLatin1String(c.withdrawnAt))) << told.toStdString();
            EXPECT_EQ(framesOf(QStringLiteral("OF")), outputsBefore + c.carried + 1);
            continue;
        }
        ASSERT_TRUE(PumpUntil([&] { return shown.mid(shownBefore).contains(QLatin1String(c.told)); }, 20000)) << shown.join('|').toStdString();
        EXPECT_EQ(shown.mid(shownBefore), QStringList{QLatin1String(c.told)});
        EXPECT_EQ(framesOf(QStringLiteral("OF")), outputsBefore + c.carried);
    }

    // The download ends; nothing withdrawn reaches the controller afterwards.
    const int outputs = framesOf(QStringLiteral("OF"));
    ASSERT_NO_FATAL_FAILURE(EndDownload());
    EXPECT_EQ(framesOf(QStringLiteral("OF")), outputs);
}

// Another station's install of every card at the controller runs on the server as a queued
// job, which holds the server's queue for as long as it lasts. A job the client queues on its
// server (the store's card import asked from the Utilities menu) waits there behind it: the
// client hears that it waits and says so, never that it failed, however much longer than its
// wait for a result that is. Its operator withdraws it in the Command Queue window, by
// keyboard and by mouse: the server drops it unrun, its row reads "Withdrawn", and the client's
// next job goes to the server. The server never runs a withdrawn job.
TEST_F(ClientDuringServerUpload, AJobQueuedBehindALongJobWaitsThereAndIsWithdrawnByKeyboardAndMouse)
{
    replyDelayMs = 1500;
    simRecords = 2;
    clientIni = "[Interface]\r\nCode=P001\r\n";
    // The cards are there and the other station's job is in the server's queue when it starts.
    beforeProgram = [this] {
        cardsSql(QStringLiteral("delete from cards"));
        cardsSql(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) "
                                "select 'S' || g, g::text, 'Holder ' || g, 'LVL1' from generate_series(100000, %1) g")
                     .arg(100000 + kCards - 1));
        const QByteArray installAll = QueuedCommandRecord(QStringLiteral("Gate3"), 1, QString(6, QLatin1Char(' ')), QStringLiteral("_C"),
                                                          QStringLiteral("010000000002"), QDateTime::currentDateTime(), QString());
        folder.write("_SVRJOBS.TMP", "Q:" + installAll.toBase64() + "\n");
    };
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (IsSkipped()) return;
    ASSERT_TRUE(PumpUntil([&] { return framesOf(QStringLiteral("AC")) >= 2; }, 120000)) << log();
    ASSERT_NO_FATAL_FAILURE(StartClient());
    ASSERT_NO_FATAL_FAILURE(CountClientReplies());
    TClientPoll &poll = client->ClientPoller();
    poll.JobResultWaitMs = 3000;
    using Step = TStepScript::Step;
    using operator_input::clickOn;
    using operator_input::keyboardModal;
    using operator_input::keyTo;
    using operator_input::modal;
    const auto rowStatus = [] {
        TCmdQForm *form = modal<TCmdQForm>();
        QTableWidgetItem *item = form && form->Grid->rowCount() > 0 ? form->Grid->item(0, 3) : nullptr;
        return item ? item->text() : QString();
    };
    const QString dropped = QStringLiteral("withdrawn before its turn; not run");
    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        cardsSql(QStringLiteral("delete from cmdlist"));
        const qsizetype queuedBefore = logText().count(QLatin1String("S.Q.Cmd: _MISC_"));
        const qsizetype droppedBefore = logText().count(dropped);
        const qsizetype shownBefore = shown.size();
        FindControlAction(client.get(), QStringLiteral("ImportCards1"))->trigger();
        ASSERT_TRUE(PumpUntil([&] { return logText().count(QLatin1String("S.Q.Cmd: _MISC_")) > queuedBefore; }, 60000)) << clientLog() << log();
        // The job waits on the server well past the client's wait for a result; the client
        // keeps polling meanwhile.
        QElapsedTimer waiting;
        waiting.start();
        const int repliesAt = clientReplies;
        ASSERT_TRUE(PumpUntil([&] { return waiting.elapsed() > 3 * poll.JobResultWaitMs && clientReplies >= repliesAt + 4; }, 60000));
        ASSERT_TRUE(poll.QueuedCmdInFlight());

        QString statusSeen, lastStatus;
        QList<Step> steps;
        steps << Step{[] { return true; }, [this] { FindControlAction(client.get(), QStringLiteral("CommandQueue1"))->trigger(); }};
        if (input == Input::Keyboard) {
            // The window opens with its first row chosen.
            steps << Step{[&] {
                              return keyboardModal<TCmdQForm>() != nullptr && rowStatus() == QLatin1String("Waiting") &&
                                     modal<TCmdQForm>()->WithdrawButton->isEnabled();
                          },
                          [&] {
                              statusSeen = rowStatus();
                              keyTo(modal<TCmdQForm>(), Qt::Key_W, Qt::AltModifier);
                          }};
            steps << Step{[&] { return rowStatus() == QLatin1String("Withdrawn"); }, [] { keyTo(modal<TCmdQForm>(), Qt::Key_Escape); }};
        } else {
            steps << Step{[&] { return modal<TCmdQForm>() != nullptr && rowStatus() == QLatin1String("Waiting"); }, [&] {
                              statusSeen = rowStatus();
                              QTableWidget *grid = modal<TCmdQForm>()->Grid;
                              clickOn(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center());
                          }};
            steps << Step{[] { return modal<TCmdQForm>() && modal<TCmdQForm>()->WithdrawButton->isEnabled(); },
                          [] { clickOn(modal<TCmdQForm>()->WithdrawButton); }};
            steps << Step{[&] { return rowStatus() == QLatin1String("Withdrawn"); }, [] { clickOn(modal<TCmdQForm>()->CloseButton); }};
        }
        // The window the operator did not get through is closed in the end, so the test goes on
        // to say where it stopped.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            lastStatus = rowStatus();
            if (TCmdQForm *form = modal<TCmdQForm>()) form->reject();
        });
        giveUp.start(120000);
        script.Run(steps);
        ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget(); }, 130000))
            << "step " << script.Next() << " of " << script.Count() << " status " << lastStatus.toStdString() << "\n"
            << clientLog() << log();
        giveUp.stop();
        EXPECT_EQ(statusSeen, QStringLiteral("Waiting"));
        EXPECT_EQ(logText().count(dropped), droppedBefore + 1) << log();
        EXPECT_FALSE(poll.QueuedCmdInFlight());
        const QStringList boxes = shown.mid(shownBefore);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
        EXPECT_EQ(clientLog().find("no result from the server"), std::string::npos);
    }

    // The install ends once the cards it has not reached are taken away: the withdrawn jobs
    // never run, and a job queued now runs once.
    EXPECT_EQ(logText().count(QLatin1String("Q.Exec: _MISC_")), 0) << log();
    cardsSql(QStringLiteral("delete from cards"));
    ASSERT_TRUE(PumpUntil([&] { return lastIndexOf(&isPoll) > lastIndexOf(&isCard); }, 120000)) << log();
    const int repliesAfter = clientReplies;
    EXPECT_TRUE(PumpUntil([&] { return clientReplies >= repliesAfter + 3; }, 60000)) << clientLog();
    EXPECT_EQ(logText().count(QLatin1String("Q.Exec: _MISC_")), 0) << log();
    FindControlAction(client.get(), QStringLiteral("ImportCards1"))->trigger();
    EXPECT_TRUE(PumpUntil([&] { return logText().count(QLatin1String("Q.Exec: _MISC_")) == 1; }, 60000)) << clientLog() << log();
}

// The client's main window says lastingly when its server is away and when it is back, and a
// pulse open given while it is away says why it was not sent, as a warning.
TEST_F(ClientDuringServerUpload, AClientShowsItsServerAwayAndBackAndSaysWhyAPulseOpenIsNotSent)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(StartClient());
    const auto serverState = [this] {
        auto *label = client->findChild<QLabel *>(QStringLiteral("ServerStatePanel"));
        return label ? label->text() : QString();
    };
    const QString answering = QStringLiteral("Server: 127.0.0.1");
    ASSERT_TRUE(PumpUntil([&] { return serverState() == answering; }, 60000)) << serverState().toStdString() << clientLog();

    child.terminate();
    ASSERT_TRUE(PumpUntil([&] { return child.state() == QProcess::NotRunning; }, 30000));
    QElapsedTimer away;
    away.start();
    ASSERT_TRUE(PumpUntil([&] { return serverState() == QLatin1String("Server: DOWN"); }, 10000)) << serverState().toStdString() << clientLog();
    // It stays so while the client polls on in vain.
    PumpFor(4000);
    EXPECT_EQ(serverState(), QStringLiteral("Server: DOWN"));

    const qsizetype boxesBefore = shown.size();
    script.Run(operator_input::pulseOpen(client.get(), Input::Keyboard));
    ASSERT_TRUE(PumpUntil([&] { return script.Done() && shown.size() > boxesBefore; }, 60000)) << clientLog();
    ASSERT_TRUE(PumpUntil([&] { return shown.filter(QStringLiteral("not reachable")).size() > 0; }, 20000)) << shown.join('|').toStdString();
    const qsizetype at = shown.indexOf(shown.filter(QStringLiteral("not reachable")).first());
    EXPECT_TRUE(shown.at(at).contains(QLatin1String("Gate3"))) << shown.at(at).toStdString();
    EXPECT_EQ(icons.at(at), MsgBox::Warning);
    EXPECT_TRUE(shown.mid(boxesBefore).filter(QStringLiteral("Fail to Send")).isEmpty()) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.mid(boxesBefore).filter(QStringLiteral("Success")).isEmpty()) << shown.join('|').toStdString();
    EXPECT_EQ(serverState(), QStringLiteral("Server: DOWN"));

    // The server comes back: so does the client's word for it.
    StartProgram({QStringLiteral("/ZQP")});
    ASSERT_TRUE(PumpUntil([&] { return serverState() == answering; }, 150000)) << serverState().toStdString() << clientLog();
}

// Send Parameters on the client through its real main window, by keyboard and by mouse, while
// the server polls its controller: the client holds the server's polling, the timers and time
// zones go to the controller as the server's jobs, the controller ends holding what the
// database gives, the operator is told it succeeded, and both stations poll on afterwards.
TEST_F(ClientDuringServerUpload, SendParametersFromTheClientReachTheControllerByKeyboardAndMouse)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(StartClient());
    ASSERT_NO_FATAL_FAILURE(CountClientReplies());
    ASSERT_TRUE(PumpUntil([&] { return transfers() > 0; }, 60000)) << clientLog();
    const struct {
        Input input;
        const char *start, *end;
        const char *timer; // what timer slot 1 then holds
    } rounds[] = {{Input::Keyboard, "0800", "1800", "0800180000000000"}, {Input::Mouse, "0715", "1930", "0715193000000000"}};
    for (const auto &r : rounds) {
        SCOPED_TRACE(r.input == Input::Keyboard ? "keyboard" : "mouse");
        ASSERT_NO_FATAL_FAILURE(DayHours(QLatin1String(r.start), QLatin1String(r.end)));
        const qsizetype shownBefore = shown.size();
        const qsizetype releasedBefore = logText().count(QLatin1String("J002 - On Scan"));
        const int parametersBefore = framesOf(QStringLiteral("ST")) + framesOf(QStringLiteral("AT"));
        QList<TStepScript::Step> steps = SendParameters(r.input);
        steps << CloseSendParameters(r.input);
        script.Run(steps);
        ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget(); }, 120000))
            << "step " << script.Next() << " of " << script.Count() << "\n" << shown.join('|').toStdString() << clientLog() << log();
        EXPECT_EQ(shown.mid(shownBefore), QStringList{QStringLiteral("Success !")}) << clientLog();
        // The controller keeps timer slot 1 with the day's hours, slot 2 closed, and time zone
        // slot 1 opening by timer 1 on every day, slot 2 closed.
        ASSERT_TRUE(PumpUntil([&] { return sim.Holds[kUnit]["ST"].value(QStringLiteral("01")) == QLatin1String(r.timer); }, 10000))
            << sim.Holds[kUnit]["ST"].value(QStringLiteral("01")).toStdString() << log();
        EXPECT_EQ(sim.Holds[kUnit]["ST"].value(QStringLiteral("02")), QString(16, QLatin1Char('0')));
        EXPECT_EQ(sim.Holds[kUnit]["AT"].value(QStringLiteral("01")), QStringLiteral("0101010101010101"));
        EXPECT_EQ(sim.Holds[kUnit]["AT"].value(QStringLiteral("02")), QString(16, QLatin1Char('0')));
        EXPECT_GT(framesOf(QStringLiteral("ST")) + framesOf(QStringLiteral("AT")), parametersBefore);
        // The hold ended on the server, which polls its controller again; the client polls on.
        EXPECT_TRUE(PumpUntil([&] { return logText().count(QLatin1String("J002 - On Scan")) > releasedBefore; }, 20000)) << log();
        EXPECT_TRUE(PumpUntil([&] { return lastIndexOf(&isPoll) > lastIndexOf(&isParameter); }, 30000)) << log();
        const int repliesAfter = clientReplies;
        EXPECT_TRUE(PumpUntil([&] { return clientReplies >= repliesAfter + 2; }, 30000)) << clientLog();
        EXPECT_TRUE(scanMessage().startsWith(QLatin1String("Scanning ")) && scanMessage() != QLatin1String("Scanning Off"))
            << scanMessage().toStdString();
    }
}

// Send Parameters on the client while a download holds the server's line: the client's hold
// of the server's polling waits there, shown in the "Waiting for the Server" window, and its
// operator withdraws it by keyboard and by mouse. The server drops it unrun, no parameter
// reaches the controller then or after the download, nothing is said to have succeeded, and
// both stations poll on.
TEST_F(ClientDuringServerUpload, SendParametersWithdrawnWhileTheirHoldWaitsSendNothingAndPollingGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(StartSlowDownloadAndClient());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(DayHours(QStringLiteral("0800"), QStringLiteral("1800")));
    const int parametersBefore = framesOf(QStringLiteral("ST")) + framesOf(QStringLiteral("AT"));
    for (const Input input : {Input::Keyboard, Input::Mouse}) {
        SCOPED_TRACE(input == Input::Keyboard ? "keyboard" : "mouse");
        const qsizetype waitingBefore = logText().count(QLatin1String("client command waits its turn"));
        const qsizetype droppedBefore = logText().count(QLatin1String("withdrew its command J1"));
        const qsizetype shownBefore = shown.size();
        TWithdrawSeen seen;
        QList<TStepScript::Step> steps = SendParameters(input);
        const TStepScript::Step send = steps.takeLast();
        steps << WithdrawnWhileWaiting(input, send, waitingBefore, seen);
        steps << CloseSendParameters(input);
        script.Run(steps);
        ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget(); }, 180000))
            << "step " << script.Next() << " of " << script.Count() << "\n" << shown.join('|').toStdString() << clientLog() << log();
        EXPECT_TRUE(PumpUntil([&] { return logText().count(QLatin1String("withdrew its command J1")) > droppedBefore; }, 20000)) << log();
        EXPECT_EQ(seen.waitShown, QStringLiteral("Hold the server's polling"));
        EXPECT_TRUE(seen.stateShown.contains(QLatin1String("turn"))) << seen.stateShown.toStdString();
        for (const QString &scan : seen.scanDuring) {
            EXPECT_TRUE(scan.startsWith(QLatin1String("Scanning "))) << scan.toStdString();
            EXPECT_NE(scan, QStringLiteral("Scanning Off"));
        }
        EXPECT_EQ(framesOf(QStringLiteral("ST")) + framesOf(QStringLiteral("AT")), parametersBefore) << "a withdrawn parameter reached the controller";
        // The operator is told what was not carried out, never that it succeeded.
        EXPECT_EQ(shown.mid(shownBefore), QStringList{QStringLiteral("Withdrawn, not carried out: Gate3")}) << clientLog();
    }

    // The download ends: the server polls its controller and the client its server, and no
    // parameter of the withdrawn sends comes after.
    ASSERT_NO_FATAL_FAILURE(EndDownload());
    const int pollsAfter = framesOf(QStringLiteral("DB")) + framesOf(QStringLiteral("QA")) + framesOf(QStringLiteral("QR"));
    EXPECT_TRUE(PumpUntil([&] { return framesOf(QStringLiteral("DB")) + framesOf(QStringLiteral("QA")) + framesOf(QStringLiteral("QR")) >= pollsAfter + 3; },
                          60000))
        << log();
    EXPECT_EQ(framesOf(QStringLiteral("ST")) + framesOf(QStringLiteral("AT")), parametersBefore);
    EXPECT_TRUE(sim.Holds[kUnit]["ST"].isEmpty() && sim.Holds[kUnit]["AT"].isEmpty());
}

// A timer changed on the client by keyboard while a download holds the server's line: the
// client's hold of the server's polling for the timer's download waits there, shown in the
// "Waiting for the Server" window, and its operator withdraws it by Escape. The server drops
// it unrun, the timer stays saved as the operator typed it, nothing of it reaches the
// controller then or after the download, the operator is told it was not carried out, and
// the client polls on. Saved again once the download ended, it reaches the controller.
TEST_F(ClientDuringServerUpload, ATimerDownloadWithdrawnWhileItsHoldWaitsSendsNothingAndTheTimerStaysSaved)
{
    ASSERT_NO_FATAL_FAILURE(StartSlowDownloadAndClient());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(DayHours(QStringLiteral("0800"), QStringLiteral("1800")));
    const int timersBefore = framesOf(QStringLiteral("ST"));
    const qsizetype waitingBefore = logText().count(QLatin1String("client command waits its turn"));
    const qsizetype droppedBefore = logText().count(QLatin1String("withdrew its command J1"));
    const qsizetype shownBefore = shown.size();
    TWithdrawSeen seen;
    QList<TStepScript::Step> steps = TimerByKeyboard(QStringLiteral("0930"));
    const TStepScript::Step save = steps.takeLast();
    steps << WithdrawnWhileWaiting(Input::Keyboard, save, waitingBefore, seen);
    // The timer window closes by Escape once the save has ended.
    steps << TStepScript::Step{[this, shownBefore] {
                                   return shown.size() > shownBefore && operator_input::keyboardModal<TSysTmrForm>() != nullptr;
                               },
                               [] { operator_input::keyTo(operator_input::modal<TSysTmrForm>(), Qt::Key_Escape); }};
    script.Run(steps);
    ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget(); }, 180000))
        << "step " << script.Next() << " of " << script.Count() << "\n" << shown.join('|').toStdString() << clientLog() << log();
    EXPECT_TRUE(PumpUntil([&] { return logText().count(QLatin1String("withdrew its command J1")) > droppedBefore; }, 20000)) << log();
    EXPECT_EQ(seen.waitShown, QStringLiteral("Hold the server's polling"));
    EXPECT_TRUE(seen.stateShown.contains(QLatin1String("turn"))) << seen.stateShown.toStdString();
    for (const QString &scan : seen.scanDuring) {
        EXPECT_TRUE(scan.startsWith(QLatin1String("Scanning "))) << scan.toStdString();
        EXPECT_NE(scan, QStringLiteral("Scanning Off"));
    }
    EXPECT_EQ(shown.mid(shownBefore), QStringList{QStringLiteral("Withdrawn, not carried out: Gate3")}) << clientLog();
    EXPECT_EQ(storedDay(), QStringLiteral("0930-1800"));
    EXPECT_EQ(framesOf(QStringLiteral("ST")), timersBefore) << "a withdrawn timer reached the controller";

    // The download ends: nothing of the withdrawn download comes after it.
    ASSERT_NO_FATAL_FAILURE(EndDownload());
    const int pollsAfter = framesOf(QStringLiteral("DB")) + framesOf(QStringLiteral("QA")) + framesOf(QStringLiteral("QR"));
    EXPECT_TRUE(PumpUntil([&] { return framesOf(QStringLiteral("DB")) + framesOf(QStringLiteral("QA")) + framesOf(QStringLiteral("QR")) >= pollsAfter + 3; },
                          60000))
        << log();
    EXPECT_EQ(framesOf(QStringLiteral("ST")), timersBefore);

    // Saved again now, the timer reaches the controller, whose slot 1 then holds its hours.
    const qsizetype shownAfter = shown.size();
    steps = TimerByKeyboard(QStringLiteral("1015"));
    steps << TStepScript::Step{[this, timersBefore] {
                                   return framesOf(QStringLiteral("ST")) > timersBefore && operator_input::keyboardModal<TSysTmrForm>() != nullptr;
                               },
                               [] { operator_input::keyTo(operator_input::modal<TSysTmrForm>(), Qt::Key_Escape); }};
    script.Run(steps);
    ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget(); }, 120000))
        << "step " << script.Next() << " of " << script.Count() << "\n" << shown.join('|').toStdString() << clientLog() << log();
    EXPECT_TRUE(PumpUntil([&] { return sim.Holds[kUnit]["ST"].value(QStringLiteral("01")) == QLatin1String("1015180000000000"); }, 20000))
        << sim.Holds[kUnit]["ST"].value(QStringLiteral("01")).toStdString() << log();
    EXPECT_EQ(storedDay(), QStringLiteral("1015-1800"));
    EXPECT_TRUE(shown.mid(shownAfter).filter(QStringLiteral("Withdrawn")).isEmpty()) << shown.join('|').toStdString();
}

} // namespace
