// A networked server as it runs for a while with a client at it: the built program polling
// the built controller simulator over TCP, and a client station's traffic on the station
// link (its online poll, and a pulse open after each one, five times a second) for two
// hundred door commands.
// Every command is answered "OK" and its frame reaches the controller, polling goes on
// between the commands, every record the controller was told "received" is stored once, and
// SIGTERM ends the program without waiting out any reply wait. How long polling paused is a
// figure of the machine's load, noted only; the poll-gap benchmark measures it.

#include "TestPorts.h"
#include "net/station/StationLinkProof.h"
#include "StationProcess.h"

#include "CtrlSimProcess.h"
#include "LoggedInForm.h"
#include "NotifyPeers.h"

#include "comm/commands/StationScrambler.h"
#include "core/Conversions.h"

#include "readers/forms/ReaderMenuForms.h"
#include "readers/forms/RdrControlForm.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <QElapsedTimer>
#include <QJsonObject>
#include <algorithm>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>

namespace {

class ServerSoak : public StationProcessTest {
protected:
    void SetUp() override
    {
        if (PostgresConnInfo().isEmpty()) GTEST_SKIP() << "no PostgreSQL server configured";
        onServer = true;
    }
    void TearDown() override
    {
        sim.Stop();
        StationProcessTest::TearDown();
    }
    static quint16 FreePort()
    {
        return FreeTestPort();
    }
    // The simulator: unit 3 with its records, saying what it acknowledged and each frame.
    void StartSimulator(int count)
    {
        ASSERT_TRUE(sim.Start(count, {QStringLiteral("3:OV5500")}));
    }
    void Prepare(const QByteArray &options = {}, const QByteArray &moreSettings = {})
    {
        server_ = std::make_unique<ScratchServerDb>(folder);
        linkPort = FreePort();
        folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\n" + options + "[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                                    "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                        QByteArray::number(linkPort) + "\r\n" + moreSettings);
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                "values ('Gate3', '3', 'OV5500', :a, :s, :m, :m, :m, :z, 'Hall')"),
                                 {{"a", true},
                                  {"s", sim.Address()},
                                  {"m", QString(30, QLatin1Char('1'))},
                                  {"z", QString(30, QLatin1Char('0'))}},
                                 false))
            << log();
        // The installation's link key, which the server reads from the same database.
        linkKey = StationLinkKey(form->Db());
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
    }
    QByteArray linkKey;
    // One request of the client station and its reply (NUL bytes dropped), unscrambled.
    QByteArray ask(QTcpSocket &link, const QByteArray &plain)
    {
        link.write(SP_Encrypt(plain));
        link.flush();
        QByteArray raw;
        if (!PumpUntil([&] { return (raw += link.readAll()).contains('\r'); }, 30000)) return "<no reply>";
        raw.replace(QByteArray(1, '\0'), QByteArray());
        return SP_Decrypt(raw.left(raw.indexOf('\r') + 1));
    }
    static bool isPoll(const QString &cmd)
    {
        return cmd == QLatin1String("DB") || cmd == QLatin1String("QA") || cmd == QLatin1String("QR");
    }
    // The longest run of door commands that reached the controller with no poll of the unit
    // between them, among the frames from index from on, and the frames around that run.
    int longestCommandRun(qsizetype from, QStringList *around = nullptr) const
    {
        const QList<TCtrlSimProcess::Frame> &frames = sim.Frames;
        int longest = 0, run = 0;
        for (qsizetype i = from; i < frames.size(); ++i) {
            const QString &cmd = frames[i].command;
            if (isPoll(cmd)) run = 0;
            if (cmd != QLatin1String("PR") || ++run <= longest) continue;
            longest = run;
            if (around) {
                around->clear();
                for (qsizetype k = qMax(from, i - 2 * run - 2); k <= qMin(frames.size() - 1, i + 2); ++k) *around << frames[k].command;
            }
        }
        return longest;
    }
    // The longest time between two polls of the unit (ms) among the frames from index from
    // on, and the frames that came between those two polls.
    qint64 largestPollGap(qsizetype from, QStringList *between = nullptr) const
    {
        const QList<TCtrlSimProcess::Frame> &frames = sim.Frames;
        qint64 gap = 0;
        qsizetype last = -1;
        for (qsizetype i = from; i < frames.size(); ++i) {
            const QString &cmd = frames[i].command;
            if (!isPoll(cmd)) continue;
            if (last >= 0 && frames[i].ms - frames[last].ms > gap) {
                gap = frames[i].ms - frames[last].ms;
                if (between) {
                    between->clear();
                    for (qsizetype k = last; k <= i; ++k) *between << frames[k].command;
                }
            }
            last = i;
        }
        return gap;
    }
    // SIGTERM: the program ends in order without waiting out any reply wait of the
    // controller or the client, and every record the controller was told "received" is
    // stored, once. leftAtStop: what the log must say was left unfinished by the stop rather
    // than waited for.
    void TerminateAndCheckStored(const char *leftAtStop = nullptr)
    {
        QElapsedTimer stop;
        stop.start();
        ::kill(pid_t(child.processId()), SIGTERM);
        ASSERT_TRUE(child.waitForFinished(60000)) << log();
        // How long the end takes is a figure of the machine's load (seconds on a loaded one
        // running the suite), noted only; what makes a stop slow whatever the load is a wait
        // for an answer that runs its whole time, and the log tells each such wait.
        RecordProperty("stop_ms", int(stop.elapsed()));
        EXPECT_EQ(child.exitCode(), 0);
        const QString text = logText();
        const qsizetype signal = text.lastIndexOf(QLatin1String("Stop signal 15 received."));
        ASSERT_GE(signal, 0) << log();
        const QString stopping = text.mid(signal);
        EXPECT_TRUE(stopping.contains(QLatin1String("Manager Ended."))) << log();
        // No poll's or acknowledgement's reply wait ran out, no command went unanswered, and
        // the engine came to rest before its bound.
        for (const char *waitedOut : {"SR.OnPollState : TimeOut", "ack_error is true", "Send.Dev - TimeOut", "SendDev - No Reply",
                                      "did not reach idle"})
            EXPECT_FALSE(stopping.contains(QLatin1String(waitedOut))) << waitedOut << "\n" << stopping.toStdString();
        if (leftAtStop) EXPECT_TRUE(stopping.contains(QLatin1String(leftAtStop))) << leftAtStop << "\n" << stopping.toStdString();
        PumpFor(500); // the simulator's last word on what it was told "received"

        // Every record the controller was told "received" is stored, once.
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        QStringList expected;
        for (int i = 0; i < acked(); ++i) expected << QStringLiteral("Gate3|%1|0").arg(100000 + i);
        expected.sort();
        EXPECT_EQ(storedRows(), expected);
    }

    // The polls of the unit among the frames from index from on.
    int pollsSince(qsizetype from) const
    {
        int n = 0;
        for (qsizetype i = from; i < sim.Frames.size(); ++i) n += isPoll(sim.Frames[i].command);
        return n;
    }

    int framesOf(const QString &cmd) const
    {
        int n = 0;
        for (const auto &f : sim.Frames) n += f.command == cmd ? 1 : 0;
        return n;
    }

    int acked() const { return sim.Acked.value(3); }

    TCtrlSimProcess sim;
    quint16 linkPort = 0;
};

TEST_F(ServerSoak, TwoHundredDoorCommandsOfAPollingClientAreAllAnsweredAndPollingGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulator(150));
    ASSERT_NO_FATAL_FAILURE(Prepare());
    StartProgram({QStringLiteral("/ZQP")});
    ASSERT_TRUE(PumpUntil([this] { return acked() > 0; }, 90000)) << log();

    QTcpSocket link;
    link.connectToHost(QHostAddress::LocalHost, linkPort);
    ASSERT_TRUE(PumpUntil([&] { return link.state() == QAbstractSocket::ConnectedState; }, 20000)) << log();
    // A client station of the installation proves itself with the key of the shared database.
    const QByteArray challenge = ChallengeOfProofReply(ask(link, StationProofAsk()));
    ASSERT_EQ(challenge.size(), 32) << log();
    ASSERT_EQ(ask(link, StationProofAnswer(StationLinkAnswer(linkKey, challenge))), StationProofVerdict(true)) << log();
    const qsizetype framesBefore = sim.Frames.size();
    const QByteArray tag = QByteArray(12 - 5, ' ') + "Gate3";
    int answered = 0;
    QStringList wrong;
    for (int i = 0; i < 200; ++i) {
        // A client station's pace: its poll every few ticks, a command now and then.
        PumpFor(200);
        // The client's online poll of the device, then the operator's pulse open.
        const QByteArray poll = ask(link, "\x01\r" + tag);
        if (!poll.startsWith('\x06')) wrong << QStringLiteral("poll %1: %2").arg(i).arg(QString::fromLatin1(poll.toHex()));
        const QByteArray reply = ask(link, "\x02" "0000" + tag + "PR\r");
        if (reply == "\x06" + tag + "OK\r") ++answered;
        else wrong << QStringLiteral("command %1: %2").arg(i).arg(QString::fromLatin1(reply));
    }
    EXPECT_EQ(answered, 200) << wrong.mid(0, 10).join('\n').toStdString() << "\n" << log();
    // Every command reached the controller once (the simulator reports within 50 ms).
    EXPECT_TRUE(PumpUntil([&] { return framesOf(QStringLiteral("PR")) >= 200; }, 10000));
    EXPECT_EQ(framesOf(QStringLiteral("PR")), 200);
    // Polling went on between the commands: the unit was polled between one command and the
    // next. The next command waits for the engine's step after the command before it, which
    // starts the poll cycle owed, and lets that cycle end for a few steps; a cycle broken off
    // before its poll went out lets two commands meet, not more. Commands starving polling
    // (the thirteen seconds of them seen before) run on by the dozen.
    EXPECT_GT(sim.Frames.size() - framesBefore, 200);
    QStringList around;
    const int run = longestCommandRun(framesBefore, &around);
    EXPECT_GE(run, 1);
    EXPECT_LE(run, 2) << "door commands with no poll of the unit between them: " << run << ", frames " << around.join(' ').toStdString();
    // How long polling paused, for reading (the poll-gap benchmark measures it).
    QStringList between;
    const qint64 gap = largestPollGap(framesBefore, &between);
    RecordProperty("largest_poll_gap_ms", int(gap));
    RecordProperty("largest_poll_gap_before_ms", int(largestPollGap(0)));
    EXPECT_FALSE(logText().contains(QLatin1String("Line Busy"))) << log();
    EXPECT_FALSE(logText().contains(QLatin1String("SendDev - No Reply"))) << log();

    ASSERT_NO_FATAL_FAILURE(TerminateAndCheckStored());
}

} // namespace

namespace {

// Everything at once for most of a minute: the built program as networked server polling
// the simulator, a browser pipelining picture and live-feed requests with a door command
// among them twice a second, and a mail server that greets only after 20 s while every
// stored record raises an e-mail alert. Every door command is answered and reaches the
// controller, polling goes on while the mail server holds back its greeting and after the
// flood, every record is stored once, and SIGTERM ends the program without waiting for the
// mail server: the alert it still waits for is left.
TEST_F(ServerSoak, ABrowsersFloodAndASlowMailServerStopNeitherPollingNorAnyDoorCommand)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"), {QStringLiteral("--greet-delay"), QStringLiteral("20")});
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    ASSERT_NO_FATAL_FAILURE(StartSimulator(120));
    const quint16 webPort = FreePort();
    QDir().mkpath(folder.file("web"));
    folder.write("web/dot.gif", QByteArray(512, 'g'));
    ASSERT_NO_FATAL_FAILURE(Prepare("CondIOEnabled=1\r\nCondEmail=1\r\n", "[Web Server]\r\nWebEnabled=1\r\nWebControl=1\r\nIPPort=" +
                                    QByteArray::number(webPort) + "\r\n[Folders]\r\nWEB=" + folder.file("web").toUtf8() +
                                    "\r\n[Email]\r\nHost=127.0.0.1:" + QByteArray::number(smtp.port()) +
                                    "\r\nFromAddr=station@site.example\r\n"));
    // Every record of the unit raises an alert by e-mail; the browser's operator has a password
    // of his own (the web refuses the installation's default).
    for (const QString &sql : {QStringLiteral("insert into cond_pck (cd_device, cd_code, Trans) values ('Gate3', 'C05', '0')"),
                               QStringLiteral("insert into cond_eml (cd_code, Email_Addr) values ('C05', 'guard@site.example')")})
        ASSERT_TRUE(form->RunSQL(sql, {}, false)) << sql.toStdString();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("update sysopr set Password=:p where UserID=:u"),
                             {{"p", EncID(QStringLiteral("web-pw7"))}, {"u", QString::fromLatin1(DefaultOperatorID)}}, false));
    StartProgram({QStringLiteral("/ZQP")});
    ASSERT_TRUE(PumpUntil([this] { return acked() > 0; }, 90000)) << log();
    // The polls the baseline below is taken from, before the browser comes (it may sit idle
    // only so long).
    const qsizetype baselineFrom = sim.Frames.size();
    ASSERT_TRUE(PumpUntil([&] { return pollsSince(baselineFrom) >= 5; }, 120000)) << log();

    // The browser logs in.
    QTcpSocket web;
    web.connectToHost(QHostAddress::LocalHost, webPort);
    ASSERT_TRUE(PumpUntil([&] { return web.state() == QAbstractSocket::ConnectedState; }, 20000)) << log();
    QByteArray webIn;
    const auto webAsk = [&](const QByteArray &request, int timeoutMs = 30000) {
        webIn.clear();
        web.write(request);
        PumpUntil([&] { return (webIn += web.readAll()).contains("</html>"); }, timeoutMs);
        return webIn;
    };
    static const QRegularExpression challengeRe(QStringLiteral("name=\"hts\" value=\"(\\d{6})\""));
    const QString challenge = challengeRe.match(QString::fromLatin1(webAsk("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))).captured(1);
    ASSERT_FALSE(challenge.isEmpty()) << webIn.toStdString();
    const QByteArray loginBody = "us=" + QByteArray(DefaultOperatorID) + "&pw=&phash=" +
                                 Md5Lower(Md5Lower(QStringLiteral("web-pw7")) + challenge).toLatin1() + "&hts=" + challenge.toLatin1();
    const QByteArray loggedIn =
        webAsk("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(loginBody.size()) + "\r\n\r\n" + loginBody);
    static const QRegularExpression tokenRe(QStringLiteral("\\?([0-9A-Za-z]{30,})"));
    const QByteArray token = tokenRe.match(QString::fromLatin1(loggedIn)).captured(1).toLatin1();
    ASSERT_FALSE(token.isEmpty()) << loggedIn.toStdString();

    // Polling on this machine as it is before the flood, once the start is over: a run of
    // polls with one pulse open of the browser among them, as the flood's polls will have.
    // Its largest gap is what the machine's own load makes of a poll cycle with a door
    // command in it.
    const QByteArray pulse = "GET /_[Gate3]_WX001?" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The door command waits for the poll in hand, whose records each raise an alert: as
    // long as the flood's last replies are given.
    ASSERT_TRUE(webAsk(pulse, 60000).contains("Pulse Door Open - Success !")) << webIn.toStdString() << log();
    const qsizetype afterPulse = sim.Frames.size();
    ASSERT_TRUE(PumpUntil([&] { return pollsSince(afterPulse) >= 5; }, 120000)) << log();
    // A loaded machine may have taken longer than the web server lets a browser sit idle.
    if (web.state() != QAbstractSocket::ConnectedState) {
        web.abort();
        web.connectToHost(QHostAddress::LocalHost, webPort);
        ASSERT_TRUE(PumpUntil([&] { return web.state() == QAbstractSocket::ConnectedState; }, 20000)) << log();
    }
    ASSERT_EQ(framesOf(QStringLiteral("PR")), 1);
    // Every stored record has raised an alert for the slow mail server by now.
    const qint64 gapBefore = largestPollGap(baselineFrom);
    const qsizetype framesBefore = sim.Frames.size();

    // The browser: every half second 40 pipelined requests, one of them a pulse open.
    int webCommands = 0;
    QByteArray webStream;
    QObject::connect(&web, &QTcpSocket::readyRead, [&] { webStream += web.readAll(); });
    QTimer browser;
    browser.setInterval(500);
    QObject::connect(&browser, &QTimer::timeout, [&] {
        if (webCommands >= 60) return;
        QByteArray batch;
        for (int i = 0; i < 20; ++i) batch += "GET /dot.gif HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /live.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        batch += pulse;
        ++webCommands;
        web.write(batch);
    });
    QElapsedTimer run;
    run.start();
    browser.start();
    PumpUntil([&] { return run.elapsed() > 40000; }, 60000);
    browser.stop();
    // What was started ends: the last replies.
    EXPECT_TRUE(PumpUntil([&] { return webStream.count("Pulse Door Open - ") >= webCommands; }, 60000))
        << webStream.count("Pulse Door Open - ") << " of " << webCommands;

    // Every command of the browser was answered and reached the controller.
    EXPECT_GE(webCommands, 40);
    EXPECT_EQ(webStream.count("Pulse Door Open - Success !"), webCommands);
    EXPECT_GE(webStream.count("HTTP/1.1 200 OK"), webCommands * 41);
    EXPECT_TRUE(PumpUntil([&] { return framesOf(QStringLiteral("PR")) >= 1 + webCommands; }, 10000));
    EXPECT_EQ(framesOf(QStringLiteral("PR")), 1 + webCommands);
    EXPECT_FALSE(logText().contains(QLatin1String("Line Busy"))) << log();
    EXPECT_FALSE(logText().contains(QLatin1String("SendDev - No Reply"))) << log();
    // The slow mail server got its first alert while all this went on.
    EXPECT_GE(smtp.records().size(), 1) << log();
    // Polling went on while the mail server held back its greeting: the unit was polled
    // between each connection of the station's alerts and its greeting, so nothing waited
    // for the mail server however fast the machine runs.
    const QList<QJsonObject> greetings = smtp.records(QStringLiteral(".greetings"));
    EXPECT_FALSE(greetings.isEmpty());
    for (const QJsonObject &g : greetings) {
        const qint64 came = qint64(g.value(QStringLiteral("came")).toDouble()), greeted = qint64(g.value(QStringLiteral("greeted")).toDouble());
        int polls = 0;
        for (const auto &f : sim.Frames) polls += isPoll(f.command) && f.ms > came && f.ms < greeted;
        EXPECT_GT(polls, 0) << "no poll while the mail server held its greeting from " << came << " to " << greeted << " ms";
    }
    // And it goes on after the flood's last door command.
    qsizetype lastCommand = sim.Frames.size() - 1;
    while (lastCommand >= 0 && sim.Frames[lastCommand].command != QLatin1String("PR")) --lastCommand;
    EXPECT_TRUE(PumpUntil([&] { return pollsSince(lastCommand + 1) > 0; }, 60000)) << log();
    // How long polling paused and how many door commands queued behind one another in the
    // flood, for reading (the poll-gap benchmark measures the gap under a web flood).
    RecordProperty("largest_poll_gap_ms", int(largestPollGap(framesBefore)));
    RecordProperty("largest_poll_gap_before_ms", int(gapBefore));
    RecordProperty("longest_command_run", longestCommandRun(framesBefore));

    // SIGTERM with alerts still waiting for the mail server.
    ASSERT_NO_FATAL_FAILURE(TerminateAndCheckStored("at shutdown, abandoned"));
}

} // namespace

namespace {

// The built program as networked server with every stored record raising an alert mail, and a
// mail server that stays silent a minute before its greeting on every third connection: the
// station leaves each silent connection after its greeting bound and tries that alert again,
// so every record's alert arrives exactly once and every record is stored once; the
// log tells each try that was not sent and nothing is left when the station stops.
TEST_F(ServerSoak, EveryAlarmMailArrivesOnceThroughAMailServerSilentOnEveryThirdConnection)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"), {QStringLiteral("--greet-delay"), QStringLiteral("60"), QStringLiteral("--every"), QStringLiteral("3")});
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    constexpr int records = 9;
    ASSERT_NO_FATAL_FAILURE(StartSimulator(records));
    ASSERT_NO_FATAL_FAILURE(Prepare("CondIOEnabled=1\r\nCondEmail=1\r\n", "[Email]\r\nHost=127.0.0.1:" + QByteArray::number(smtp.port()) +
                                                                            "\r\nFromAddr=station@site.example\r\n"));
    for (const QString &sql : {QStringLiteral("insert into cond_pck (cd_device, cd_code, Trans) values ('Gate3', 'C05', '0')"),
                               QStringLiteral("insert into cond_eml (cd_code, Email_Addr) values ('C05', 'guard@site.example')")})
        ASSERT_TRUE(form->RunSQL(sql, {}, false)) << sql.toStdString();
    StartProgram({QStringLiteral("/ZQP")});
    ASSERT_TRUE(PumpUntil([this] { return acked() == records; }, 180000)) << acked() << "\n" << log();
    // Each record's alert carries its card in the transaction's line.
    const auto mailsOf = [&](int record) {
        int n = 0;
        for (const QJsonObject &m : smtp.records()) n += m.value(QStringLiteral("content")).toString().contains(QString::number(100000 + record));
        return n;
    };
    const auto allArrived = [&] {
        for (int i = 0; i < records; ++i)
            if (mailsOf(i) == 0) return false;
        return true;
    };
    // Silent connections cost the greeting's bound (30 s) each, and their alerts a pause.
    ASSERT_TRUE(PumpUntil(allArrived, 600000)) << smtp.records().size() << " mails\n" << log();
    EXPECT_TRUE(PumpUntil([&] { return logText().count(QLatin1String("EMail Sent !")) >= records; }, 60000)) << log();
    for (int i = 0; i < records; ++i) EXPECT_EQ(mailsOf(i), 1) << "record " << i;
    EXPECT_EQ(smtp.records().size(), records);
    int silent = 0;
    for (const QJsonObject &c : smtp.records(QStringLiteral(".connections"))) silent += c.value(QStringLiteral("slow")).toBool() ? 1 : 0;
    EXPECT_GE(silent, records / 3);
    EXPECT_EQ(logText().count(QLatin1String("Notify: e-mail to guard@site.example not sent at try")), silent) << log();
    EXPECT_FALSE(logText().contains(QLatin1String("<TakeAction> e-mail not sent"))) << log();
    ASSERT_NO_FATAL_FAILURE(TerminateAndCheckStored());
    EXPECT_FALSE(logText().contains(QLatin1String("abandoned: not sent"))) << log();
}

// A click as the window system delivers it: press and release posted to the widget's
// window, at the widget's place (an item of a menu or a menu bar: at the item), and handled
// by whichever event loop runs when they come.
void Click(QWidget *w, const QRect &area = {})
{
    QWidget *top = w->window();
    const QPoint inside = area.isNull() ? w->rect().center() : area.center();
    const QPointF at = w->mapTo(top, inside);
    const QPointF global = top->mapToGlobal(at);
    QCoreApplication::postEvent(top->windowHandle(),
                                new QMouseEvent(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(top->windowHandle(),
                                new QMouseEvent(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

template <class Form> Form *Shown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<Form *>(w); f && f->isVisible()) return f;
    return nullptr;
}

// A client station polling the networked server, whose operator opens the door from the
// Control menu every second: Controllers, Pulse Open, Send. Every click comes through the
// client's windows while it polls, whenever it comes; every pulse open reaches the
// controller and is reported sent, and the client's live lines keep coming meanwhile.
TEST_F(ServerSoak, PulseOpensFromAPollingClientsMenusEachReachTheController)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulator(800));
    // The online grid: the server keeps the live lines its clients fetch.
    ASSERT_NO_FATAL_FAILURE(Prepare("NewOnlineGrid=1\r\n"));
    StartProgram({QStringLiteral("/ZQP")});
    ASSERT_TRUE(PumpUntil([this] { return acked() > 0; }, 90000)) << log();
    const int pulsesBefore = framesOf(QStringLiteral("PR"));

    int rounds = 0;
    QString stuck;
    int transfersAtFirst = -1, transfersHalfway = -1;
    // Records the server took in (told the controller "received") by round 1 and by a few
    // rounds before each check, so that their lines had time to reach the client.
    int storedAtFirst = -1, storedBeforeHalf = -1, storedHalfway = -1, storedBeforeEnd = -1;
    {
        TempProgramFolder desk;
        desk.write("ZarvPro.dbc", folder.read("ZarvPro.dbc"));
        desk.write("_MULTI_", "");
        desk.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\nNewOnlineGrid=1\r\nRedirectServer=127.0.0.1\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n"
                                  "[System Status]\r\nQuery=0\r\n[Server]\r\nCSMode=C\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                      QByteArray::number(linkPort) + "\r\n");
        const auto transfers = [&desk] { return int(desk.logLines().filter(QStringLiteral("Transfer: ")).size()); };
        LoggedInForm client;
        ASSERT_TRUE(client.FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")}));
        client.show();
        ASSERT_FALSE(client.ExitRequested());
        ASSERT_EQ(StationRole, QStringLiteral("C"));
        ASSERT_TRUE(PumpUntil([&] { return transfers() > 0; }, 60000)) << desk.logLines().mid(0, 80).join('\n').toStdString();

        QMenuBar *bar = client.menuBar();
        auto *control = client.findChild<QAction *>(QStringLiteral("Controllers1"));
        auto *controllers = client.findChild<QAction *>(QStringLiteral("Ctrl_Controller"));
        ASSERT_TRUE(bar && control && control->menu() && controllers);
        ASSERT_TRUE(controllers->isEnabled());

        // The operator: one step as soon as the window it needs is there; a round starts a
        // second after the one before ended.
        enum Step { Menu, Item, Pulse, Send, Closing } step = Menu;
        constexpr int wanted = 20;
        QElapsedTimer sinceRound, inStep;
        sinceRound.start();
        inStep.start();
        const auto next = [&](Step s) {
            step = s;
            inStep.restart();
        };
        QTimer hand;
        hand.setInterval(50);
        QObject::connect(&hand, &QTimer::timeout, [&] {
            if (rounds >= wanted || !stuck.isEmpty()) return;
            if (inStep.elapsed() > 30000) {
                stuck = QStringLiteral("round %1 waits at step %2").arg(rounds + 1).arg(int(step));
                return;
            }
            switch (step) {
            case Menu:
                if (sinceRound.elapsed() < 1000 && rounds > 0) return;
                Click(bar, bar->actionGeometry(control->menu()->menuAction()));
                next(Item);
                return;
            case Item:
                if (!control->menu()->isVisible()) return;
                Click(control->menu(), control->menu()->actionGeometry(controllers));
                next(Pulse);
                return;
            case Pulse:
                if (auto *f = Shown<TReaderCommandForm>()) {
                    Click(f->PulseButton);
                    next(Send);
                }
                return;
            case Send:
                if (auto *f = Shown<TRdrPopenForm>(); f && f->SendButton->isEnabled()) {
                    Click(f->SendButton);
                    next(Closing);
                }
                return;
            case Closing:
                if (Shown<TRdrPopenForm>() || Shown<TReaderCommandForm>()) return;
                // The next round comes a second after this one ended: a command holds
                // polling off while it runs, and the operator leaves the line to it between.
                sinceRound.restart();
                if (++rounds == 1) {
                    transfersAtFirst = transfers();
                    storedAtFirst = acked();
                }
                if (rounds == wanted / 2 - 3) storedBeforeHalf = acked();
                if (rounds == wanted / 2) {
                    transfersHalfway = transfers();
                    storedHalfway = acked();
                }
                if (rounds == wanted - 3) storedBeforeEnd = acked();
                next(Menu);
                return;
            }
        });
        hand.start();
        PumpUntil([&] { return rounds >= wanted || !stuck.isEmpty(); }, 240000);
        hand.stop();
        // The pulse window closes as its Send is clicked; the last command's outcome follows.
        PumpUntil([&] { return desk.logLines().filter(QStringLiteral("PULSE OPEN - Gate3: SENT.")).size() >= rounds; }, 60000);
        const QStringList clientLog = desk.logLines();
        EXPECT_TRUE(stuck.isEmpty()) << stuck.toStdString() << "\n"
                                     << clientLog.mid(qMax(0, int(clientLog.size()) - 80)).join('\n').toStdString();
        EXPECT_EQ(rounds, wanted);
        // Each pulse open was reported sent, none refused.
        EXPECT_EQ(clientLog.filter(QStringLiteral("PULSE OPEN - Gate3: SENT.")).size(), rounds)
            << clientLog.mid(qMax(0, int(clientLog.size()) - 80)).join('\n').toStdString();
        EXPECT_TRUE(clientLog.filter(QStringLiteral("Line Busy"), Qt::CaseInsensitive).isEmpty());
        EXPECT_TRUE(clientLog.filter(QStringLiteral("FAILED")).isEmpty());
        // The client's live lines kept coming in both halves of the run, as long as the server
        // took in new records: once the controller has handed over all it held there is no new
        // line to fetch, however well the client polls.
        if (storedBeforeHalf > storedAtFirst) {
            EXPECT_GT(transfersHalfway, transfersAtFirst) << "records stored meanwhile: " << storedBeforeHalf - storedAtFirst;
        }
        if (storedBeforeEnd > storedHalfway) {
            EXPECT_GT(transfers(), transfersHalfway) << "records stored meanwhile: " << storedBeforeEnd - storedHalfway << "\n"
                                                     << clientLog.mid(qMax(0, int(clientLog.size()) - 60)).join('\n').toStdString() << "\n"
                                                     << log();
        }
        RecordProperty("records_stored_during_run", acked() - storedAtFirst);
        client.FreeThemUp();
    }
    // Every pulse open reached the controller, once.
    EXPECT_TRUE(PumpUntil([&] { return framesOf(QStringLiteral("PR")) - pulsesBefore >= rounds; }, 10000));
    EXPECT_EQ(framesOf(QStringLiteral("PR")) - pulsesBefore, rounds);

    ASSERT_NO_FATAL_FAILURE(TerminateAndCheckStored());
}

} // namespace
