#pragma once
// Headless chromium under chromedriver, driven through the WebDriver API from a test: one
// browser with a fresh profile on 127.0.0.1, and the calls the web tests make.

#include "TestPorts.h"
#include "WebTestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

inline const char *const kChromium = "/usr/bin/chromium";
inline const char *const kDriver = "/usr/bin/chromedriver";
inline const char *const kElementKey = "element-6066-11e4-a52e-4f735466cecf";

inline quint16 freePort() { return FreeTestPort(); }

// One WebDriver call; the event loop runs meanwhile, so the station's server can answer the
// browser. A null object when no answer came within the time allowed.
inline QJsonObject driverCall(QNetworkAccessManager &net, quint16 port, const QByteArray &verb, const QString &path,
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
// Chromium under chromedriver with one WebDriver session; unusable (and the test skipped or
// failed by the caller) when either could not be started.
class BrowserSession {
public:
    // The browser the tests of this program share: started by the first test that asks, and
    // handed to each later one as a fresh browser would be (a blank page, no cache, no
    // cookies, no stored data, no console lines left). Starting chromium took a web test's
    // processor as long as walking a dozen pages. A second browser a test needs at once is
    // a BrowserSession of its own.
    static BrowserSession &Shared()
    {
        static BrowserSession *shared = nullptr;
        static const bool endedInOrder = [] {
            AtEndOfTests([] {
                delete shared;
                shared = nullptr;
            });
            return true;
        }();
        (void)endedInOrder;
        if (shared && !shared->reset()) {
            delete shared;
            shared = nullptr;
        }
        if (!shared) shared = new BrowserSession;
        return *shared;
    }

    BrowserSession()
    {
        driverPort_ = freePort();
        driver_.setProcessChannelMode(QProcess::MergedChannels);
        driver_.start(QLatin1String(kDriver), {QStringLiteral("--port=%1").arg(driverPort_)});
        PumpUntil([&] { return driver_.state() == QProcess::Running || driver_.state() == QProcess::NotRunning; }, 10000);
        if (driver_.state() != QProcess::Running) {
            error = driver_.errorString();
            return;
        }
        if (!PumpUntil([&] { return call("GET", QStringLiteral("/status"), {}, 2000)
                                    .value(QStringLiteral("value")).toObject().value(QStringLiteral("ready")).toBool(); },
                       30000)) {
            error = QString::fromUtf8(driver_.readAll());
            return;
        }
        const QJsonArray args{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                              QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                              QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                              QStringLiteral("--disable-sync"), QStringLiteral("--window-size=1280,900"),
                              QStringLiteral("--user-data-dir=") + profile_.path()};
        const QJsonObject caps{{QStringLiteral("capabilities"),
                                QJsonObject{{QStringLiteral("alwaysMatch"),
                                             QJsonObject{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                                                         {QStringLiteral("goog:loggingPrefs"), QJsonObject{{QStringLiteral("browser"), QStringLiteral("ALL")}}},
                                                         {QStringLiteral("goog:chromeOptions"),
                                                          QJsonObject{{QStringLiteral("binary"), QLatin1String(kChromium)}, {QStringLiteral("args"), args}}}}}}}};
        const QJsonObject session = call("POST", QStringLiteral("/session"), caps);
        const QString id = session.value(QStringLiteral("value")).toObject().value(QStringLiteral("sessionId")).toString();
        if (id.isEmpty()) error = QString::fromUtf8(QJsonDocument(session).toJson());
        else base_ = QStringLiteral("/session/") + id;
    }
    ~BrowserSession()
    {
        if (!base_.isEmpty()) call("DELETE", base_, {}, 20000);
        driver_.kill();
        driver_.waitForFinished(10000);
    }
    bool ok() const { return !base_.isEmpty(); }
    // Forgets what earlier tests left: the page, the cache (a later server may listen on an
    // earlier one's port), cookies, the origins' stored data and the console lines. False
    // when the browser no longer answers.
    bool reset()
    {
        if (!ok()) return false;
        // A WebDriver answer without an error in it.
        const auto done = [](const QJsonObject &answer) {
            return answer.contains(QStringLiteral("value")) && !answer.value(QStringLiteral("value")).toObject().contains(QStringLiteral("error"));
        };
        const auto cdp = [&](const char *cmd, const QJsonObject &params = {}) {
            return done(session("POST", QStringLiteral("/goog/cdp/execute"), {{QStringLiteral("cmd"), QLatin1String(cmd)}, {QStringLiteral("params"), params}}));
        };
        if (!done(session("POST", QStringLiteral("/url"), {{QStringLiteral("url"), QStringLiteral("about:blank")}}))) return false;
        if (!cdp("Network.clearBrowserCache") || !cdp("Network.clearBrowserCookies")
            || !cdp("Storage.clearDataForOrigin", {{QStringLiteral("origin"), QStringLiteral("*")}, {QStringLiteral("storageTypes"), QStringLiteral("all")}}))
            return false;
        consoleLines(QString());
        return true;
    }
    QString error;

    QJsonObject call(const QByteArray &verb, const QString &path, const QJsonObject &body = {}, int timeoutMs = 60000)
    {
        return driverCall(net_, driverPort_, verb, path, body, timeoutMs);
    }
    QJsonObject session(const QByteArray &verb, const QString &path, const QJsonObject &body = {}) { return call(verb, base_ + path, body); }
    void open(const QString &url) { session("POST", QStringLiteral("/url"), {{QStringLiteral("url"), url}}); }
    QString element(const QString &css)
    {
        return session("POST", QStringLiteral("/element"), {{QStringLiteral("using"), QStringLiteral("css selector")}, {QStringLiteral("value"), css}})
            .value(QStringLiteral("value")).toObject().value(QLatin1String(kElementKey)).toString();
    }
    int count(const QString &css)
    {
        return int(session("POST", QStringLiteral("/elements"), {{QStringLiteral("using"), QStringLiteral("css selector")}, {QStringLiteral("value"), css}})
                       .value(QStringLiteral("value")).toArray().size());
    }
    void type(const QString &element, const QString &text)
    {
        session("POST", QStringLiteral("/element/") + element + QStringLiteral("/value"), {{QStringLiteral("text"), text}});
    }
    // Runs a script in the page; its return value.
    QJsonValue script(const QString &body, const QJsonArray &args = {})
    {
        return session("POST", QStringLiteral("/execute/sync"), {{QStringLiteral("script"), body}, {QStringLiteral("args"), args}})
            .value(QStringLiteral("value"));
    }
    // The console lines logged since the last call (level and message).
    QStringList consoleLines(const QString &level)
    {
        QStringList out;
        const QJsonArray entries = session("POST", QStringLiteral("/se/log"), {{QStringLiteral("type"), QStringLiteral("browser")}})
                                       .value(QStringLiteral("value")).toArray();
        for (const QJsonValue &e : entries)
            if (level.isEmpty() || e.toObject().value(QStringLiteral("level")).toString() == level)
                out << e.toObject().value(QStringLiteral("message")).toString();
        return out;
    }
    // A PNG of the page as shown, written to path; false when none came.
    bool screenshot(const QString &path)
    {
        const QByteArray png = QByteArray::fromBase64(session("GET", QStringLiteral("/screenshot")).value(QStringLiteral("value")).toString().toLatin1());
        QFile f(path);
        return !png.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(png) == png.size();
    }
    void click(const QString &element) { session("POST", QStringLiteral("/element/") + element + QStringLiteral("/click")); }
    QString css(const QString &element, const QString &property)
    {
        return session("GET", QStringLiteral("/element/") + element + QStringLiteral("/css/") + property).value(QStringLiteral("value")).toString();
    }
    // Types the credentials into the login page already open and submits them.
    bool submitLogin(const QString &user, const QString &password)
    {
        const QString us = element(QStringLiteral("input[name=us]")), pw = element(QStringLiteral("input[type=password]"));
        const QString submit = element(QStringLiteral("input[type=submit]"));
        if (us.isEmpty() || pw.isEmpty() || submit.isEmpty()) return false;
        type(us, user);
        type(pw, password);
        click(submit);
        return true;
    }
    // Logs in on the login page of the server at port.
    bool login(quint16 port)
    {
        open(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        const QString us = element(QStringLiteral("input[name=us]")), pw = element(QStringLiteral("input[type=password]"));
        const QString submit = element(QStringLiteral("input[type=submit]"));
        if (us.isEmpty() || pw.isEmpty() || submit.isEmpty()) return false;
        type(us, QStringLiteral("OVRA"));
        type(pw, WebTestPassword);
        click(submit);
        return true;
    }

private:
    quint16 driverPort_ = 0;
    QProcess driver_;
    QTemporaryDir profile_;
    QNetworkAccessManager net_;
    QString base_;
};

inline bool browserMissing(std::string &why)
{
    if (!QFile::exists(QLatin1String(kChromium)) || !QFile::exists(QLatin1String(kDriver)))
        why = "chromium and chromium-driver are not installed (tools/deps.sh installs them)";
    else if (!QFile::exists(QLatin1String(BlueimpMd5)))
        why = "node-blueimp-md5 is not installed (tools/deps.sh installs it)";
    return !why.empty();
}
