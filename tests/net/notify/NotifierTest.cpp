// E-mail by web mail, by the external mailer and by SMTP, and SMS through the gateway,
// against real peers on 127.0.0.1: an aiosmtpd server and a Python HTTP stub.
#include "NotifyPeers.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "net/notify/Notifier.h"
#include "net/notify/NotifyText.h"

#include <QFileDevice>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <optional>
#include <optional>
#include <gtest/gtest.h>

namespace {
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // nothing listens there once the probe is gone
}

bool logSays(const TNotifyLog &log, const QString &piece, int level = -1)
{
    for (const TNotifyLogLine &l : log)
        if (l.Text.contains(piece) && (level < 0 || l.Level == level)) return true;
    return false;
}

QString logText(const TNotifyLog &log)
{
    QStringList lines;
    for (const TNotifyLogLine &l : log) lines << QString::number(l.Level) + QLatin1Char(' ') + l.Text;
    return lines.join(QLatin1Char('\n'));
}

TNotifySettings baseSettings()
{
    TNotifySettings s;
    s.FromAddr = QStringLiteral("station@site.example");
    s.FromName = QStringLiteral("Front Desk");
    s.Edition = QStringLiteral("Zarv.Win");
    s.SMSPassCode = QStringLiteral("PC-SECRET-77");
    s.MailerAccount = QStringLiteral("acct-SECRET-99");
    s.Host = QStringLiteral("127.0.0.1");
    s.SmtpPort = closedPort();
    s.SmtpTimeoutMs = 20000;
    s.Timeouts = {300, 300, 300, 600};
    return s;
}

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(http.ok()) << http.error.toStdString();
        s = baseSettings();
        s.SMSGateway = http.url();
    }
    TempProgramFolder folder;
    TPythonPeer http{QStringLiteral("http_stub.py")};
    TNotifySettings s;
    TNotifyLog log;
};
} // namespace

TEST_F(NotifyTest, WebMailSendsTheFourFieldsAndSucceedsOnStatus200)
{
    s.EMailURL1 = http.url(QStringLiteral("/ok/"));
    EXPECT_TRUE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("Zarv.Win: Alert ! "), QStringLiteral("Door 1 forced"), log)) << logText(log).toStdString();
    const auto r = http.records();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0]["path"].toString(), QStringLiteral("/ok/send.php"));
    EXPECT_EQ(r[0]["p"].toString(), QStringLiteral("ann@x.org|Zarv.Win: Alert ! |Door 1 forced|station@site.example"));
    EXPECT_EQ(r[0]["raw"].toString().size(), r[0]["p"].toString().toUtf8().size() * 3);
    EXPECT_TRUE(logSays(log, QStringLiteral("WebMail - sent - OK"), 10)) << logText(log).toStdString();
}

TEST_F(NotifyTest, WebMailThatFailsIsFalseAndNeverFallsBackToSmtp)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"));
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    s.SmtpPort = smtp.port();
    const struct {
        QString base;
        const char *logged;
    } cases[] = {
        {http.url(QStringLiteral("/e500/")), "WHG.Err: 500"},
        {http.url(QStringLiteral("/close/")), "<WHGet>"},
        {http.url(QStringLiteral("/slow/")), "<WHGet>"},
        {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()), "<WHGet>"},
    };
    for (const auto &c : cases) {
        TNotifyLog lines;
        s.EMailURL1 = c.base;
        EXPECT_FALSE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("S"), QStringLiteral("B"), lines)) << c.logged;
        EXPECT_TRUE(logSays(lines, QLatin1String(c.logged), 999)) << logText(lines).toStdString();
    }
    EXPECT_TRUE(smtp.records().isEmpty());
}

TEST_F(NotifyTest, WebMailReplyOfAnyBodyStillCountsAsSent)
{
    s.EMailURL1 = http.url(QStringLiteral("/junk/"));
    EXPECT_TRUE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("S"), QStringLiteral("B"), log));
    EXPECT_TRUE(logSays(log, QStringLiteral("<WDC>"), 999));
    EXPECT_TRUE(logSays(log, QStringLiteral("WebMail - sent - "), 10));
}

TEST_F(NotifyTest, ProxyIsUsedWhenSetAndARefusingProxyFails)
{
    // The page's host does not exist: only the proxy can reach it.
    s.EMailURL1 = QStringLiteral("http://webmail.invalid/ok/");
    s.ProxyIP = QStringLiteral("127.0.0.1");
    s.ProxyPort = http.port();
    EXPECT_TRUE(SendEMail(s, QStringLiteral("a@x.org"), QStringLiteral("S"), QStringLiteral("B"), log)) << logText(log).toStdString();
    ASSERT_EQ(http.records().size(), 1);
    EXPECT_TRUE(http.records()[0]["proxied"].toBool());
    EXPECT_EQ(http.records()[0]["host"].toString(), QStringLiteral("webmail.invalid"));
    EXPECT_TRUE(logSays(log, QStringLiteral("Proxy:127.0.0.1:%1  Web TimeOut: 300,300,300,600").arg(http.port()), 10));

    TNotifyLog refused;
    s.ProxyPort = closedPort();
    EXPECT_FALSE(SendEMail(s, QStringLiteral("a@x.org"), QStringLiteral("S"), QStringLiteral("B"), refused));
    EXPECT_TRUE(logSays(refused, QStringLiteral("<WHGet>"), 999));
}

TEST_F(NotifyTest, SmsGoesToTheGatewayWithDigitsAndBlanksAsPercent20)
{
    s.Timeouts = {};
    EXPECT_TRUE(SendSMS(s, QStringLiteral("+44 (20) 555-1234"), QStringLiteral("Alert ! "), QStringLiteral("Door 1 forced"), log));
    const auto r = http.records();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0]["path"].toString(), QStringLiteral("/sms/qs.php"));
    EXPECT_EQ(r[0]["p"].toString(), QStringLiteral("PC-SECRET-77|44205551234|QuiVas|Alert%20!%20|Door%201%20forced"));
    EXPECT_TRUE(logSays(log, QStringLiteral("SMS: OK 1 SMS"), 10));
    // Time-outs 0: the defaults apply and nothing about them is logged.
    EXPECT_FALSE(logSays(log, QStringLiteral("Web TimeOut")));
}

TEST_F(NotifyTest, SmsFailuresAndTheMissingPassCode)
{
    TNotifyLog none;
    s.SMSPassCode.clear();
    EXPECT_FALSE(SendSMS(s, QStringLiteral("123"), QStringLiteral("T"), QStringLiteral("X"), none));
    EXPECT_TRUE(logSays(none, QStringLiteral("Error: No SMS PassCode defined."), 999));
    EXPECT_TRUE(http.records().isEmpty());

    s.SMSPassCode = QStringLiteral("PC-SECRET-77");
    // A site that set no gateway sends nothing anywhere.
    TNotifyLog noGateway;
    const QString kept = s.SMSGateway;
    s.SMSGateway.clear();
    EXPECT_FALSE(SendSMS(s, QStringLiteral("123"), QStringLiteral("T"), QStringLiteral("X"), noGateway));
    EXPECT_TRUE(logSays(noGateway, QStringLiteral("Error: No SMS Gateway defined."), 999));
    EXPECT_TRUE(http.records().isEmpty());
    s.SMSGateway = kept;
    for (const QString &gateway : {http.url(QStringLiteral("/e500")), http.url(QStringLiteral("/close")), http.url(QStringLiteral("/slow"))}) {
        TNotifyLog lines;
        s.SMSGateway = gateway;
        EXPECT_FALSE(SendSMS(s, QStringLiteral("123"), QStringLiteral("T"), QStringLiteral("X"), lines)) << gateway.toStdString();
        EXPECT_TRUE(logSays(lines, QStringLiteral("SMS: failed to access web."), 10)) << logText(lines).toStdString();
    }
    // [SMS] Proxy serves when [Comm Setting] ProxyIP is empty.
    TNotifyLog proxied;
    s.SMSGateway = QStringLiteral("http://gateway.invalid");
    s.SMSProxy = QStringLiteral("127.0.0.1:%1").arg(http.port());
    EXPECT_TRUE(SendSMS(s, QStringLiteral("123"), QStringLiteral("T"), QStringLiteral("X"), proxied)) << logText(proxied).toStdString();
    EXPECT_TRUE(http.records().last()["proxied"].toBool());
}

TEST_F(NotifyTest, SmtpDeliversToAiosmtpdWithSenderReplyToAndBody)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"));
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    s.SmtpPort = smtp.port();
    EXPECT_TRUE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("Zarv.Win: Alert ! "), QStringLiteral("Door 1 forced\nline 2"), log))
        << logText(log).toStdString();
    EXPECT_TRUE(logSays(log, QStringLiteral("EMail Sent !"), 10));
    const auto r = smtp.records();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0]["from"].toString(), QStringLiteral("station@site.example"));
    EXPECT_EQ(r[0]["to"].toArray().first().toString(), QStringLiteral("ann@x.org"));
    const QString content = r[0]["content"].toString();
    EXPECT_TRUE(content.contains(QStringLiteral("From: Front Desk <station@site.example>\r\n"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("Reply-To: <station@site.example>\r\n")));
    EXPECT_TRUE(content.contains(QStringLiteral("Subject: Zarv.Win: Alert ! \r\n")));
    EXPECT_TRUE(content.contains(QStringLiteral("\r\n\r\nMessage from Zarv.Win: \r\n\r\nDoor 1 forced\r\nline 2"))) << content.toStdString();
}

// An alert about a holder of any name reaches the mail server with the name intact: the
// subject and the sender's name as encoded words of UTF-8, the body as declared UTF-8.
TEST_F(NotifyTest, SmtpCarriesNamesInAnyScriptInTheHeadersAndTheBody)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"));
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    s.SmtpPort = smtp.port();
    s.FromName = QStringLiteral("前台 José");
    const QStringList names{QStringLiteral("张伟明"), QStringLiteral("محمد بن علي"), QStringLiteral("สมชาย ใจดี"), QStringLiteral("Zoë 😀 O'Hara")};
    for (const QString &name : names)
        EXPECT_TRUE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("Alarm: ") + name, QStringLiteral("Forced door by ") + name, log))
            << logText(log).toStdString();
    const auto r = smtp.records();
    ASSERT_EQ(r.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString content = r[i]["content"].toString();
        const auto encoded = [](const QString &text) { return QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(text.toUtf8().toBase64()) + QStringLiteral("?="); };
        EXPECT_TRUE(content.contains(QStringLiteral("Subject: ") + encoded(QStringLiteral("Alarm: ") + names.at(i)) + QStringLiteral("\r\n")))
            << content.toStdString();
        EXPECT_TRUE(content.contains(QStringLiteral("From: ") + encoded(s.FromName) + QStringLiteral(" <station@site.example>\r\n")));
        EXPECT_TRUE(content.contains(QStringLiteral("Content-Type: text/plain; charset=UTF-8\r\n")));
        EXPECT_TRUE(content.contains(QStringLiteral("Forced door by ") + names.at(i))) << content.toStdString();
    }
}

// The mail server setting may carry its port after the host; without one it is port 25.
TEST_F(NotifyTest, SmtpServerSettingNamesItsPortAfterTheHost)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"));
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    EXPECT_EQ(TNotifySettings{}.SmtpPort, 25);
    s.SmtpPort = closedPort();
    s.Host = QStringLiteral(" 127.0.0.1:%1 ").arg(smtp.port());
    EXPECT_TRUE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("S"), QStringLiteral("B"), log)) << logText(log).toStdString();
    EXPECT_EQ(smtp.records().size(), 1);
    // A port that is no number leaves the default: the closed port here.
    TNotifyLog lines;
    s.Host = QStringLiteral("127.0.0.1:x%1").arg(smtp.port());
    EXPECT_FALSE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("S"), QStringLiteral("B"), lines));
    EXPECT_EQ(smtp.records().size(), 1);
}

TEST_F(NotifyTest, SmtpRefusalsAndAnUnreachableServerAreFalse)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"));
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    s.SmtpPort = smtp.port();
    EXPECT_FALSE(SendEMail(s, QStringLiteral("reject@x.org"), QStringLiteral("S"), QStringLiteral("B"), log));
    EXPECT_TRUE(logSays(log, QStringLiteral("<Email>"), 999)) << logText(log).toStdString();
    EXPECT_FALSE(logSays(log, QStringLiteral("EMail Sent !")));
    EXPECT_TRUE(smtp.records().isEmpty());

    // A header cannot be smuggled in through the subject.
    TNotifyLog smuggled;
    EXPECT_TRUE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("Hi\r\nBcc: eve@x.org"), QStringLiteral("B"), smuggled));
    EXPECT_FALSE(smtp.records().last()["content"].toString().contains(QStringLiteral("\r\nBcc:")));

    for (const QString &host : {QStringLiteral("127.0.0.1"), QString()}) {
        TNotifyLog lines;
        s.Host = host;
        s.SmtpPort = closedPort();
        EXPECT_FALSE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("S"), QStringLiteral("B"), lines));
        EXPECT_TRUE(logSays(lines, QStringLiteral("EMail server not connected."), 10)) << logText(lines).toStdString();
    }
}

TEST_F(NotifyTest, TheMailerGetsItsArgumentsAndItsExitStatusIsTheResult)
{
    const QString mailer = folder.file(QStringLiteral("Posko.exe"));
    const QString args = folder.file(QStringLiteral("args.txt"));
    folder.write(QStringLiteral("Posko.exe"), ("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + args.toUtf8() +
                                               "'\nexit ${POSKO_EXIT:-0}\n"));
    QFile::setPermissions(mailer, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    s.UsePosko = true;
    s.MailerProgram = mailer;
    s.Host = QStringLiteral("mail.site.example");
    EXPECT_TRUE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("Subj"), QStringLiteral("Body"), log)) << logText(log).toStdString();
    EXPECT_EQ(QString::fromUtf8(folder.read(QStringLiteral("args.txt"))),
              QStringLiteral("[mail.site.example]\n[Front Desk]\n[station@site.example]\n[acct-SECRET-99]\n[ann@x.org]\n[Subj]\n"
                             "[Message from Zarv.Win: \r\n\r\nBody]\n"));

    qputenv("POSKO_EXIT", "3");
    TNotifyLog failed;
    EXPECT_FALSE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("Subj"), QStringLiteral("Body"), failed));
    qunsetenv("POSKO_EXIT");
    EXPECT_TRUE(logSays(failed, QStringLiteral("exit code 3"), 999));

    TNotifyLog missing;
    s.MailerProgram = folder.file(QStringLiteral("none/Posko.exe"));
    EXPECT_FALSE(SendEMail(s, QStringLiteral("ann@x.org"), QStringLiteral("Subj"), QStringLiteral("Body"), missing));
    EXPECT_TRUE(logSays(missing, QStringLiteral("<Email>"), 999));
    // The account text went to the mailer, never to a log line.
    for (const TNotifyLog *l : {&log, &failed, &missing}) EXPECT_FALSE(logText(*l).contains(QStringLiteral("SECRET")));
}

TEST_F(NotifyTest, SendsRunOffTheGuiThreadAndLogThereWithoutSecrets)
{
    // The web-mail page is served from this thread's event loop: a send that blocked the
    // thread could never be answered.
    QTcpServer page;
    ASSERT_TRUE(page.listen(QHostAddress::LocalHost, 0));
    QByteArray request;
    QObject::connect(&page, &QTcpServer::newConnection, [&] {
        QTcpSocket *c = page.nextPendingConnection();
        QObject::connect(c, &QTcpSocket::readyRead, [&, c] {
            request += c->readAll();
            if (!request.contains("\r\n\r\n")) return;
            const QByteArray body = notify_text::EncodeParam(QStringLiteral("OK")).toLatin1();
            c->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            c->disconnectFromHost();
        });
    });
    DebugLevel = 100;
    TNotifier notifier;
    notifier.Settings = [&] {
        TNotifySettings t = s;
        t.EMailURL1 = QStringLiteral("http://127.0.0.1:%1/").arg(page.serverPort());
        return t;
    };
    std::optional<bool> mailed;
    EXPECT_TRUE(notifier.PostEMail(QStringLiteral("ann@x.org"), QStringLiteral("S"), QStringLiteral("B"), [&](bool ok) { mailed = ok; }));
    ASSERT_TRUE(PumpUntil([&] { return mailed.has_value(); }, 20000));
    EXPECT_TRUE(*mailed);
    EXPECT_TRUE(request.startsWith("GET /send.php?p="));
    EXPECT_EQ(notifier.Running(), 0);
    EXPECT_TRUE(logHas(folder, QStringLiteral("WebMail - sent - OK")));

    // SMS through the stub; the pass code never reaches the station's log.
    notifier.Settings = [&] { return s; };
    std::optional<bool> texted;
    EXPECT_TRUE(notifier.PostSMS(QStringLiteral("0044 1"), QStringLiteral("T"), QStringLiteral("X"), [&](bool ok) { texted = ok; }));
    ASSERT_TRUE(PumpUntil([&] { return texted.has_value(); }, 20000));
    EXPECT_TRUE(*texted);
    EXPECT_TRUE(logHas(folder, QStringLiteral("SMS: OK 1 SMS")));
    EXPECT_FALSE(logHas(folder, QStringLiteral("SECRET")));
}

// A mail server that takes seconds to greet: the send is queued and the call returns, the
// GUI thread's timers go on meanwhile, and the outcome comes back later through the event
// loop. At the end a send still waiting is abandoned within the bound, says so in the log and
// never reports back; nothing is taken after that.
TEST_F(NotifyTest, ASlowMailServerHoldsNeitherTheGuiThreadNorTheShutdown)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"), {QStringLiteral("--greet-delay"), QStringLiteral("2")});
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    s.SmtpPort = smtp.port();
    DebugLevel = 100;
    TNotifier notifier;
    notifier.Settings = [&] { return s; };
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);

    std::optional<bool> outcome;
    ASSERT_TRUE(notifier.PostEMail(QStringLiteral("ann@x.org"), QStringLiteral("S"), QStringLiteral("B"), [&](bool ok) { outcome = ok; }));
    EXPECT_FALSE(outcome.has_value()) << "the post returned before the server greeted";
    EXPECT_EQ(notifier.Running(), 1);
    ASSERT_TRUE(PumpUntil([&] { return outcome.has_value(); }, 60000));
    EXPECT_TRUE(*outcome);
    EXPECT_GE(ticks, 10) << "the timers ran while the server was silent";
    EXPECT_EQ(smtp.records().size(), 1);
    EXPECT_TRUE(logHas(folder, QStringLiteral("EMail Sent !")));
    EXPECT_EQ(notifier.Running(), 0);

    // Two more: one in flight, one waiting behind it; the end gives them a short bound.
    bool late = false;
    ASSERT_TRUE(notifier.PostEMail(QStringLiteral("bob@x.org"), QStringLiteral("S"), QStringLiteral("B"), [&](bool) { late = true; }));
    ASSERT_TRUE(notifier.PostSMS(QStringLiteral("555"), QStringLiteral("T"), QStringLiteral("X"), [&](bool) { late = true; }));
    EXPECT_EQ(notifier.Shutdown(200), 2);
    EXPECT_TRUE(logHas(folder, QStringLiteral("Notify: e-mail to bob@x.org still running at shutdown, abandoned")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Notify: SMS to 555 not started at shutdown, abandoned")));
    EXPECT_EQ(notifier.Running(), 0);
    EXPECT_FALSE(notifier.PostEMail(QStringLiteral("cy@x.org"), QStringLiteral("S"), QStringLiteral("B")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("<Notify> the station is closing: e-mail to cy@x.org not sent")));
    // The abandoned send ends on its own and tells nobody.
    PumpFor(3000);
    EXPECT_FALSE(late);
}

// A peer that takes the connection and never answers holds the one send in flight; the
// sends queued behind it are bounded: the oldest waiting one gives way, is told it failed,
// and a log line says so. Nothing of this waits on the GUI thread.
TEST_F(NotifyTest, BehindAStalledPeerTheWaitingSendsAreBoundedOldestDroppedFirst)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    DebugLevel = 100;
    TNotifier notifier;
    notifier.Settings = [&] {
        TNotifySettings t = s;
        t.SMSGateway = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
        return t;
    };
    QList<int> failed;
    for (int i = 0; i <= TNotifier::MaxWaiting + 1; ++i)
        EXPECT_TRUE(notifier.PostSMS(QStringLiteral("%1").arg(i), QStringLiteral("T"), QStringLiteral("X"), [&failed, i](bool ok) {
            if (!ok) failed << i;
        }));
    // One in flight, the bound waiting; the first waiting one (the second posted) was dropped.
    EXPECT_EQ(notifier.Running(), TNotifier::MaxWaiting + 1);
    EXPECT_EQ(failed, QList<int>{1});
    EXPECT_TRUE(logHas(folder, QStringLiteral("Notify: %1 sends waiting, SMS to 1 dropped").arg(TNotifier::MaxWaiting)));
    EXPECT_EQ(notifier.Shutdown(0), TNotifier::MaxWaiting + 1);
}

namespace {
// The bodies of the alerts a peer's messages carry, by number ("alarm #7.").
QMap<int, int> alarmsDelivered(const QList<QJsonObject> &records, int alerts)
{
    QMap<int, int> seen;
    for (const QJsonObject &r : records)
        for (int i = 0; i < alerts; ++i)
            if (r["content"].toString().contains(QStringLiteral("alarm #%1.").arg(i))) ++seen[i];
    return seen;
}

// Alerts by e-mail, "alarm #0." and on, through a notifier whose pauses are short; each one's
// ends by number once all have ended, when nothing waits for another try.
QMap<int, QList<TNotifyOutcome>> sendAlerts(const TNotifySettings &settings, int alerts)
{
    TNotifier notifier;
    notifier.Settings = [settings] { return settings; };
    notifier.AlertRetry = {4, 100, 400};
    QMap<int, QList<TNotifyOutcome>> ended;
    for (int i = 0; i < alerts; ++i)
        EXPECT_TRUE(notifier.PostEMail(QStringLiteral("guard@site.example"), QStringLiteral("Zarv.Win: Alert ! "), QStringLiteral("alarm #%1.").arg(i),
                                       [&ended, i](TNotifyOutcome o) { ended[i] << o; }, TNotifier::TTries::Alert));
    EXPECT_TRUE(PumpUntil([&] { return ended.size() == alerts; }, 300000)) << ended.size();
    EXPECT_EQ(notifier.Running(), 0);
    return ended;
}
} // namespace

// A mail server that takes every third connection and stays silent a minute before its
// greeting: each alert whose try met the silence is given up after the greeting's bound and
// tried again after a pause, while the others go on; every alert arrives exactly once and is
// told once that it was sent.
TEST_F(NotifyTest, AlertsThroughAServerSilentOnEveryThirdConnectionArriveOnceEach)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"), {QStringLiteral("--greet-delay"), QStringLiteral("60"), QStringLiteral("--every"), QStringLiteral("3")});
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    s.SmtpPort = smtp.port();
    s.SmtpGreetTimeoutMs = 3000;
    s.SmtpTimeoutMs = 60000;
    DebugLevel = 100;
    constexpr int alerts = 15;
    QMap<int, QList<TNotifyOutcome>> ended = sendAlerts(s, alerts);
    const QMap<int, int> delivered = alarmsDelivered(smtp.records(), alerts);
    int tries = 0;
    for (int i = 0; i < alerts; ++i) {
        EXPECT_EQ(delivered.value(i), 1) << "alarm " << i;
        ASSERT_EQ(ended[i].size(), 1) << "alarm " << i;
        EXPECT_EQ(ended[i].first().Fate, TSendFate::Sent) << "alarm " << i;
        tries += ended[i].first().Tries;
    }
    const QList<QJsonObject> connections = smtp.records(QStringLiteral(".connections"));
    int silent = 0;
    for (const QJsonObject &c : connections) silent += c["slow"].toBool() ? 1 : 0;
    EXPECT_GE(silent, alerts / 3);
    // Each silent connection cost its alert one try more.
    EXPECT_EQ(tries, alerts + silent);
    EXPECT_EQ(connections.size(), tries);
    EXPECT_TRUE(logHas(folder, QStringLiteral("EMail server not connected.")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("not sent at try 1 of 4, next try in 0.1 s")));
}

// A server that records the message at once but confirms it only after the exchange's bound:
// that try's outcome is unknown and it is not tried again, so the slow server does not get
// the alert twice; the others go through.
TEST_F(NotifyTest, AnAlertWhoseAcceptanceIsMerelySlowIsNotSentTwice)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"), {QStringLiteral("--accept-delay"), QStringLiteral("30"), QStringLiteral("--every"), QStringLiteral("2")});
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    s.SmtpPort = smtp.port();
    s.SmtpTimeoutMs = 4000;
    DebugLevel = 100;
    constexpr int alerts = 4;
    QMap<int, QList<TNotifyOutcome>> ended = sendAlerts(s, alerts);
    const QMap<int, int> delivered = alarmsDelivered(smtp.records(), alerts);
    for (int i = 0; i < alerts; ++i) {
        EXPECT_EQ(delivered.value(i), 1) << "alarm " << i;
        ASSERT_EQ(ended[i].size(), 1);
        // Connections 2 and 4 confirm late.
        EXPECT_EQ(ended[i].first().Fate, i % 2 ? TSendFate::Unknown : TSendFate::Sent) << "alarm " << i;
        EXPECT_EQ(ended[i].first().Tries, 1);
    }
    EXPECT_EQ(smtp.records(QStringLiteral(".connections")).size(), alerts);
    EXPECT_TRUE(logHas(folder, QStringLiteral("<Email> the server took the message without confirming it")));
}

// How an alert that cannot go ends: a peer that cannot be reached is tried the bound number of
// times, the pauses between growing, and ends once as not sent; a refusal for good and a
// missing setting end at the first try; a request that reached its peer without an answer is
// not tried again. An operator's send is tried once. The outcome's words name the tries.
TEST_F(NotifyTest, AnAlertThatCannotGoEndsOnceAfterItsTries)
{
    std::string why;
    if (AiosmtpdMissing(why)) GTEST_SKIP() << why;
    TPythonPeer smtp(QStringLiteral("smtp_peer.py"));
    ASSERT_TRUE(smtp.ok()) << smtp.error.toStdString();
    const quint16 closed = closedPort();
    const struct {
        const char *name;
        bool sms;
        TNotifier::TTries tries;
        QString host;       // e-mail: the server; SMS: the gateway
        QString target;
        TSendFate fate;
        int triesMade;
        int peerRequests;   // what the HTTP peer got (SMS)
        QString words;
    } cases[] = {
        {"no server reached", false, TNotifier::TTries::Alert, QStringLiteral("127.0.0.1:%1").arg(closed), QStringLiteral("ann@x.org"),
         TSendFate::Failed, 3, 0, QStringLiteral("e-mail not sent: ann@x.org (3 tries)")},
        {"operator's send", false, TNotifier::TTries::Once, QStringLiteral("127.0.0.1:%1").arg(closed), QStringLiteral("bob@x.org"),
         TSendFate::Failed, 1, 0, QStringLiteral("e-mail not sent: bob@x.org")},
        {"recipient refused", false, TNotifier::TTries::Alert, QStringLiteral("127.0.0.1:%1").arg(smtp.port()), QStringLiteral("reject@x.org"),
         TSendFate::Refused, 1, 0, QStringLiteral("e-mail not sent: reject@x.org")},
        {"no server set", false, TNotifier::TTries::Alert, QString(), QStringLiteral("cy@x.org"), TSendFate::Refused, 1, 0,
         QStringLiteral("e-mail not sent: cy@x.org")},
        {"gateway fails", true, TNotifier::TTries::Alert, http.url(QStringLiteral("/e500")), QStringLiteral("555"), TSendFate::Failed, 3, 3,
         QStringLiteral("SMS not sent: 555 (3 tries)")},
        {"gateway silent", true, TNotifier::TTries::Alert, http.url(QStringLiteral("/slow")), QStringLiteral("556"), TSendFate::Unknown, 1, 1,
         QStringLiteral("SMS outcome unknown: 556 (its peer never answered; not sent again)")},
    };
    DebugLevel = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype requestsBefore = http.records().size();
        TNotifier notifier;
        notifier.AlertRetry = {3, 50, 100};
        notifier.Settings = [&] {
            TNotifySettings t = s;
            (c.sms ? t.SMSGateway : t.Host) = c.host;
            return t;
        };
        QList<TNotifyOutcome> ended;
        const auto done = [&ended](TNotifyOutcome o) { ended << o; };
        ASSERT_TRUE(c.sms ? notifier.PostSMS(c.target, QStringLiteral("Alert ! "), QStringLiteral("X"), done, c.tries)
                          : notifier.PostEMail(c.target, QStringLiteral("S"), QStringLiteral("B"), done, c.tries));
        ASSERT_TRUE(PumpUntil([&] { return !ended.isEmpty(); }, 60000));
        EXPECT_EQ(notifier.Running(), 0);
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended.first().Fate, c.fate);
        EXPECT_EQ(ended.first().Tries, c.triesMade);
        EXPECT_EQ(NotifyOutcomeText(c.sms ? QStringLiteral("SMS") : QStringLiteral("e-mail"), c.target, ended.first()), c.words);
        if (c.sms) EXPECT_EQ(http.records().size() - requestsBefore, c.peerRequests);
        const QString what = (c.sms ? QStringLiteral("SMS to ") : QStringLiteral("e-mail to ")) + c.target;
        EXPECT_EQ(logHas(folder, QStringLiteral("Notify: ") + what + QStringLiteral(" not sent at try 2 of 3, next try in 0.1 s")),
                  c.triesMade == 3);
        EXPECT_FALSE(logHas(folder, QStringLiteral("Notify: ") + what + QStringLiteral(" not sent at try 3 of 3")));
    }
    EXPECT_TRUE(smtp.records().isEmpty());
    // Sent: no words at the first try (the sender's line said it), the try when it took more.
    EXPECT_TRUE(NotifyOutcomeText(QStringLiteral("e-mail"), QStringLiteral("ann@x.org"), {TSendFate::Sent, 1}).isEmpty());
    EXPECT_EQ(NotifyOutcomeText(QStringLiteral("e-mail"), QStringLiteral("ann@x.org"), {TSendFate::Sent, 2}),
              QStringLiteral("e-mail sent: ann@x.org (try 2)"));
}

// The end of the program while an alert waits for its next try: nothing keeps it for the next
// start, so the log says it was not sent, and it reports back to nobody.
TEST_F(NotifyTest, AtTheEndAnAlertWaitingForItsNextTryIsLoggedAsNotSent)
{
    DebugLevel = 100;
    TNotifier notifier;
    notifier.AlertRetry = {5, 600000, 600000};
    notifier.Settings = [&] { return s; }; // the SMTP server's port is closed
    bool told = false;
    ASSERT_TRUE(notifier.PostEMail(QStringLiteral("ann@x.org"), QStringLiteral("S"), QStringLiteral("B"), [&](bool) { told = true; },
                                   TNotifier::TTries::Alert));
    ASSERT_TRUE(PumpUntil([&] { return logHas(folder, QStringLiteral("Notify: e-mail to ann@x.org not sent at try 1 of 5, next try in 600 s")); },
                          60000));
    EXPECT_EQ(notifier.Running(), 1);
    EXPECT_EQ(notifier.Shutdown(0), 1);
    EXPECT_TRUE(logHas(folder, QStringLiteral("Notify: e-mail to ann@x.org waiting for try 2 of 5 at shutdown, abandoned: not sent")));
    EXPECT_EQ(notifier.Running(), 0);
    EXPECT_FALSE(told);
}
