// A real browser logs in: headless chromium, driven through chromedriver's WebDriver API,
// loads the login page, hashes the password with the page's script and reaches the main page.
#include "WebTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {
const char *const kChromium = "/usr/bin/chromium";
const char *const kDriver = "/usr/bin/chromedriver";
const char *const kElementKey = "element-6066-11e4-a52e-4f735466cecf";

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One WebDriver call; the event loop runs meanwhile, so the station's server can answer the
// browser. A null object when no answer came within the time allowed.
QJsonObject driverCall(QNetworkAccessManager &net, quint16 port, const QByteArray &verb, const QString &path,
                       const QJsonObject &body = {}, int timeoutMs = 60000)
{
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    req.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = net.sendCustomRequest(req, verb, verb == "GET" || verb == "DELETE" ? QByteArray() : QJsonDocument(body).toJson());
    const bool done = PumpUntil([&] { return reply->isFinished(); }, timeoutMs + 1000);
    const QJsonObject out = done ? QJsonDocument::fromJson(reply->readAll()).object() : QJsonObject();
    reply->deleteLater();
    return out;
}
} // namespace

TEST(WebBrowser, ChromiumLogsInAndReachesTheMainPage)
{
    if (!QFile::exists(QLatin1String(kChromium)) || !QFile::exists(QLatin1String(kDriver)))
        GTEST_SKIP() << "chromium and chromium-driver are not installed (tools/deps.sh installs them)";
    if (!QFile::exists(QLatin1String(BlueimpMd5))) GTEST_SKIP() << "node-blueimp-md5 is not installed (tools/deps.sh installs it)";

    WebServerFixture web;
    ASSERT_TRUE(web.dbOk());
    ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));
    const quint16 webPort = web.server->ListeningPort();

    const quint16 driverPort = freePort();
    QProcess driver;
    driver.setProcessChannelMode(QProcess::MergedChannels);
    driver.start(QLatin1String(kDriver), {QStringLiteral("--port=%1").arg(driverPort)});
    ASSERT_TRUE(PumpUntil([&] { return driver.state() == QProcess::Running || driver.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(driver.state(), QProcess::Running) << driver.errorString().toStdString();
    struct DriverEnd {
        QProcess &p;
        ~DriverEnd()
        {
            p.kill();
            p.waitForFinished(10000);
        }
    } driverEnd{driver};

    QNetworkAccessManager net;
    ASSERT_TRUE(PumpUntil([&] { return driverCall(net, driverPort, "GET", QStringLiteral("/status"), {}, 2000)
                                    .value(QStringLiteral("value")).toObject().value(QStringLiteral("ready")).toBool(); },
                          30000))
        << driver.readAll().toStdString();

    QTemporaryDir profile;
    const QJsonArray args{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                          QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile.path()};
    const QJsonObject caps{{QStringLiteral("capabilities"),
                            QJsonObject{{QStringLiteral("alwaysMatch"),
                                         QJsonObject{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                                                     {QStringLiteral("goog:chromeOptions"),
                                                      QJsonObject{{QStringLiteral("binary"), QLatin1String(kChromium)}, {QStringLiteral("args"), args}}}}}}}};
    const QJsonObject session = driverCall(net, driverPort, "POST", QStringLiteral("/session"), caps);
    const QString id = session.value(QStringLiteral("value")).toObject().value(QStringLiteral("sessionId")).toString();
    ASSERT_FALSE(id.isEmpty()) << QJsonDocument(session).toJson().toStdString();
    const QString base = QStringLiteral("/session/") + id;
    struct SessionEnd {
        QNetworkAccessManager &n;
        quint16 port;
        QString path;
        ~SessionEnd() { driverCall(n, port, "DELETE", path, {}, 20000); }
    } sessionEnd{net, driverPort, base};

    driverCall(net, driverPort, "POST", base + QStringLiteral("/url"), {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/").arg(webPort)}});
    const auto element = [&](const QString &css) {
        return driverCall(net, driverPort, "POST", base + QStringLiteral("/element"),
                          {{QStringLiteral("using"), QStringLiteral("css selector")}, {QStringLiteral("value"), css}})
            .value(QStringLiteral("value")).toObject().value(QLatin1String(kElementKey)).toString();
    };
    const QString us = element(QStringLiteral("input[name=us]")), pw = element(QStringLiteral("input[name=pw]"));
    const QString submit = element(QStringLiteral("input[type=submit]"));
    ASSERT_FALSE(us.isEmpty() || pw.isEmpty() || submit.isEmpty());
    driverCall(net, driverPort, "POST", base + QStringLiteral("/element/") + us + QStringLiteral("/value"), {{QStringLiteral("text"), QStringLiteral("OVRA")}});
    driverCall(net, driverPort, "POST", base + QStringLiteral("/element/") + pw + QStringLiteral("/value"), {{QStringLiteral("text"), QStringLiteral("qebw")}});
    driverCall(net, driverPort, "POST", base + QStringLiteral("/element/") + submit + QStringLiteral("/click"));

    EXPECT_TRUE(PumpUntil([&] { return !element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    EXPECT_EQ(web.server->Sessions().Count(), 1);
    EXPECT_GE(web.server->Sessions().GetWebUserIdx(QStringLiteral("OVRA")), 1);
}
