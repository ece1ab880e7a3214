// A real browser logs in: headless chromium, driven through chromedriver's WebDriver API,
// loads the login page, hashes the password with the page's script and reaches the main page.
#include "WebPagesSupport.h"

#include "net/web/FirstPage.h"
#include "net/web/WebTables.h"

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
// Chromium under chromedriver with one WebDriver session; unusable (and the test skipped or
// failed by the caller) when either could not be started.
class BrowserSession {
public:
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
                              QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile_.path()};
        const QJsonObject caps{{QStringLiteral("capabilities"),
                                QJsonObject{{QStringLiteral("alwaysMatch"),
                                             QJsonObject{{QStringLiteral("browserName"), QStringLiteral("chrome")},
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
    void click(const QString &element) { session("POST", QStringLiteral("/element/") + element + QStringLiteral("/click")); }
    QString css(const QString &element, const QString &property)
    {
        return session("GET", QStringLiteral("/element/") + element + QStringLiteral("/css/") + property).value(QStringLiteral("value")).toString();
    }
    // Types the credentials into the login page already open and submits them.
    bool submitLogin(const QString &user, const QString &password)
    {
        const QString us = element(QStringLiteral("input[name=us]")), pw = element(QStringLiteral("input[name=pw]"));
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
        const QString us = element(QStringLiteral("input[name=us]")), pw = element(QStringLiteral("input[name=pw]"));
        const QString submit = element(QStringLiteral("input[type=submit]"));
        if (us.isEmpty() || pw.isEmpty() || submit.isEmpty()) return false;
        type(us, QStringLiteral("OVRA"));
        type(pw, QStringLiteral("qebw"));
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

bool browserMissing(std::string &why)
{
    if (!QFile::exists(QLatin1String(kChromium)) || !QFile::exists(QLatin1String(kDriver)))
        why = "chromium and chromium-driver are not installed (tools/deps.sh installs them)";
    else if (!QFile::exists(QLatin1String(BlueimpMd5)))
        why = "node-blueimp-md5 is not installed (tools/deps.sh installs it)";
    return !why.empty();
}
} // namespace

TEST(WebBrowser, ChromiumLogsInAndReachesTheMainPage)
{
    std::string why;
    if (browserMissing(why)) GTEST_SKIP() << why;

    WebServerFixture web;
    ASSERT_TRUE(web.dbOk());
    ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));
    BrowserSession browser;
    ASSERT_TRUE(browser.ok()) << browser.error.toStdString();
    ASSERT_TRUE(browser.login(web.server->ListeningPort()));

    EXPECT_TRUE(PumpUntil([&] { return !browser.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    EXPECT_EQ(web.server->Sessions().Count(), 1);
    EXPECT_GE(web.server->Sessions().GetWebUserIdx(QStringLiteral("OVRA")), 1);
}

TEST(WebBrowser, TheMainPageShowsAnIconPerPlanPointAndItsPopupPulsesTheDoor)
{
    std::string why;
    if (browserMissing(why)) GTEST_SKIP() << why;

    WebPagesFixture f;
    ASSERT_TRUE(f.web.dbOk());
    f.addReader(QStringLiteral("Door1"));
    f.exec(QStringLiteral("insert into flrplan (tag_name, Filename) values ('P1', 'none.jpg')"));
    for (const auto &[tag, type, x, y] : {std::tuple{"Door1", "Reader", 100, 50}, std::tuple{"In1", "Sensor", 400, 300}, std::tuple{"Out1", "Output", 600, 300}})
        f.exec(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, Fp_x, Fp_y) values ('P1', :p, :t, :x, :y)"),
               {{QStringLiteral("p"), QLatin1String(tag)}, {QStringLiteral("t"), QLatin1String(type)}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
    // Pictures for the icons and the pop-up button, so the browser has something to click.
    for (const char *name : {"zw2_ov4800.gif", "zw2_sensor.gif", "zw2_output.gif"})
        QFile::copy(SourceWebFolder() + QStringLiteral("dot.gif"), f.web.folder.file(QStringLiteral("web/")) + QLatin1String(name));
    QFile::copy(SourceWebFolder() + QStringLiteral("title2.jpg"), f.web.folder.file(QStringLiteral("web/menu_1.jpg")));
    ASSERT_TRUE(f.web.server->WSControl(QLatin1Char('S')));

    BrowserSession browser;
    ASSERT_TRUE(browser.ok()) << browser.error.toStdString();
    ASSERT_TRUE(browser.login(f.web.server->ListeningPort()));
    ASSERT_TRUE(PumpUntil([&] { return !browser.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));

    EXPECT_EQ(browser.count(QStringLiteral("div > img[onclick^='combo(']")), 3);
    const QString icon = browser.element(QStringLiteral("div[id='Door1'] > img"));
    ASSERT_FALSE(icon.isEmpty());
    browser.click(icon);
    const QString popup = browser.element(QStringLiteral("#cont"));
    ASSERT_TRUE(PumpUntil([&] { return browser.css(popup, QStringLiteral("visibility")) == QLatin1String("visible"); }, 10000));
    EXPECT_EQ(browser.css(popup, QStringLiteral("left")), QStringLiteral("140px"));
    EXPECT_EQ(browser.css(popup, QStringLiteral("top")), QStringLiteral("162px"));
    const QString pulse = browser.element(QStringLiteral("#cont img[src='menu_1.jpg']"));
    ASSERT_FALSE(pulse.isEmpty());
    browser.click(pulse);
    ASSERT_TRUE(PumpUntil([&] { return !f.sent.isEmpty(); }, 30000));
    EXPECT_EQ(f.sent.at(0).Code, 13);
    EXPECT_EQ(f.sent.at(0).From, QStringLiteral("Door1"));
    EXPECT_TRUE(f.auditTargets().contains(QStringLiteral("Door1: PD Open by [OVRA]")));
}

TEST(WebBrowser, ChromiumPagesATwentyFiveRowListAndSavesACardHolder)
{
    std::string why;
    if (browserMissing(why)) GTEST_SKIP() << why;

    WebPagesFixture f;
    ASSERT_TRUE(f.web.dbOk());
    TWebTables tables(*f.web.server);
    InstallWebTables(*f.web.server, tables);
    for (int i = 1; i <= 25; ++i)
        f.exec(QStringLiteral("insert into user1 (tag_name) values (:t)"), {{QStringLiteral("t"), QStringLiteral("D%1").arg(i, 2, 10, QLatin1Char('0'))}});
    ASSERT_TRUE(f.web.server->WSControl(QLatin1Char('S')));
    BrowserSession browser;
    ASSERT_TRUE(browser.ok()) << browser.error.toStdString();
    ASSERT_TRUE(browser.login(f.web.server->ListeningPort()));
    ASSERT_TRUE(PumpUntil([&] { return !browser.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    const QString site = QStringLiteral("http://127.0.0.1:%1/").arg(f.web.server->ListeningPort());
    const QString token = f.web.token();

    // The rows shown: their first cells on the two row colours.
    const auto firstCells = [&browser] {
        QStringList out;
        const QJsonArray cells = browser.session("POST", QStringLiteral("/elements"),
                                                 {{QStringLiteral("using"), QStringLiteral("css selector")},
                                                  {QStringLiteral("value"), QStringLiteral("tr > td:first-child[bgcolor='#BBBBFF'], tr > td:first-child[bgcolor='#9999FF']")}})
                                     .value(QStringLiteral("value")).toArray();
        for (const QJsonValue &c : cells) {
            const QString id = c.toObject().value(QLatin1String(kElementKey)).toString();
            const QString text = browser.session("GET", QStringLiteral("/element/") + id + QStringLiteral("/text")).value(QStringLiteral("value")).toString().trimmed();
            if (!text.isEmpty()) out << text;
        }
        return out;
    };
    browser.open(site + QStringLiteral("dptlist") + token);
    ASSERT_TRUE(PumpUntil([&] { return firstCells().size() == 10; }, 30000));
    EXPECT_EQ(firstCells().first(), QStringLiteral("D01"));
    browser.click(browser.element(QStringLiteral("img[src='right1.jpg']")));
    ASSERT_TRUE(PumpUntil([&] { return firstCells().value(0) == QLatin1String("D11"); }, 30000));
    browser.click(browser.element(QStringLiteral("img[src='last1.jpg']")));
    ASSERT_TRUE(PumpUntil([&] { return firstCells().value(0) == QLatin1String("D16"); }, 30000));
    EXPECT_EQ(firstCells().last(), QStringLiteral("D25"));
    EXPECT_EQ(browser.count(QStringLiteral("img[src='right1_x.jpg']")), 1);

    // The new card holder form of the card list (shown below a list that has rows), filled
    // and sent.
    f.addCard(QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("L"));
    browser.open(site + QStringLiteral("cardlist2") + token);
    ASSERT_TRUE(PumpUntil([&] { return !browser.element(QStringLiteral("input[name=stf]")).isEmpty(); }, 30000));
    browser.type(browser.element(QStringLiteral("input[name=stf]")), QStringLiteral("B1"));
    browser.type(browser.element(QStringLiteral("input[name=crd]")), QStringLiteral("55"));
    browser.type(browser.element(QStringLiteral("input[name=nam]")), QStringLiteral("Bea O'Hara"));
    browser.click(browser.element(QStringLiteral("input[type=submit][value=Update]")));
    TQuery &q = f.web.kindDb().q;
    ASSERT_TRUE(PumpUntil([&] { return f.web.kindDb().exec(QStringLiteral("select * from cards where staff_number='B1'"), {}, true); }, 30000));
    EXPECT_EQ(q.FieldByName(QStringLiteral("card_number")).AsString().trimmed(), QStringLiteral("000055"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("name")).AsString().trimmed(), QStringLiteral("Bea O'Hara"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("user1")).AsString().trimmed(), QStringLiteral("D01"));
}

TEST(WebBrowser, TwoBrowsersGivenTheLoginPageAtOnceBothLogIn)
{
    std::string why;
    if (browserMissing(why)) GTEST_SKIP() << why;

    WebServerFixture web;
    ASSERT_TRUE(web.dbOk());
    InstallFirstPage(*web.server);
    ASSERT_TRUE(web.kindDb().exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) "
                                                  "values ('SECOND', 'Second', 'pw2', '', 'All', '')")));
    ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));
    BrowserSession first, second;
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    ASSERT_TRUE(second.ok()) << second.error.toStdString();
    const QString site = QStringLiteral("http://127.0.0.1:%1/").arg(web.server->ListeningPort());
    // Both pages are out before either browser posts.
    first.open(site);
    second.open(site);
    EXPECT_EQ(web.server->Sessions().ChallengeCount(), 2);
    const QString banner = first.element(QStringLiteral("table[bgcolor='#33337F']"));
    EXPECT_FALSE(banner.isEmpty());
    ASSERT_TRUE(second.submitLogin(QStringLiteral("SECOND"), QStringLiteral("pw2")));
    ASSERT_TRUE(first.submitLogin(QStringLiteral("OVRA"), QStringLiteral("qebw")));
    EXPECT_TRUE(PumpUntil([&] { return !first.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    EXPECT_TRUE(PumpUntil([&] { return !second.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    EXPECT_EQ(web.server->Sessions().Count(), 2);
    EXPECT_EQ(web.server->Sessions().ChallengeCount(), 0);
}
