// The web client as shipped, walked page by page in headless chromium: a running station
// (the real main window, its web server started by the form) with the project's web folder
// and Debian's MD5 script, both as the README sets it up (web control and camera off) and
// with both on; an operator with every web right and one with few log in and open every
// page their menus and buttons reach. A page fails on an image that did not
// draw, a script or style that came empty, a console error, or raw error text; its
// screenshot is kept beside the test's output (web-walk/). With STATION_WEB_SHOTS set, every
// page's screenshot is kept there.
#include "BrowserSession.h"
#include "core/TypedServices.h"
#include "core/WebServerSwitch.h"
#include "ScratchServerDb.h"
#include "StationGuard.h"

#include "app/KamuWinMain.h"
#include "core/TextScramblers.h"
#include "net/web/WebServer.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace {

QString shippedWebFolder() { return QStringLiteral(STATION_SOURCE_DIR "/web/"); }

// The settings a walk runs in: the README's (web control and camera off) or everything on.
enum class WebSetup { Default, ControlOn };
// The edition the station runs: the single station on its local tables (the default), the
// plain edition, and the networked server on the SQL server.
enum class WebEdition { Single, Plain, Server };

class WebSiteWalk : public ::testing::TestWithParam<std::tuple<WebEdition, WebSetup>> {
protected:
    void SetUp() override
    {
        std::string why;
        if (browserMissing(why)) GTEST_SKIP() << why;
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        // The shipped folder as the start command lays it out.
        const QString web = folder.file(QStringLiteral("web/"));
        QDir().mkpath(web);
        for (const QString &name : QDir(shippedWebFolder()).entryList(QDir::Files)) QFile::copy(shippedWebFolder() + name, web + name);
        QFile::copy(QString::fromLatin1(BlueimpMd5), web + QStringLiteral("md5.js"));
        // The camera's last picture, as a snapshot leaves it in the program folder.
        QFile::copy(shippedWebFolder() + QStringLiteral("title2.jpg"), folder.file(QStringLiteral("1.jpg")));
        // A floor plan picture kept in the program folder; the server serves a copy of it.
        QFile::copy(shippedWebFolder() + QStringLiteral("w_first.jpg"), folder.file(QStringLiteral("plan one.jpg")));
        folder.write(server() ? QStringLiteral("ZarvPro.ini") : plain() ? QStringLiteral("Kamuwin.ini") : QStringLiteral("Zarvwin.ini"),
                     (QByteArray("[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n") + (controlOn() ? "WebControl=1\r\nCameraOn=1\r\n" : "") +
                      "[Folders]\r\nWEB=" + web.toUtf8() + "\r\n"));
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        form = std::make_unique<TKamuWinMain>();
        const QStringList args = server() ? QStringList{"kamuwin", "/ZQP"} : plain() ? QStringList{"kamuwin", "/KMW"} : QStringList{"kamuwin"};
        ASSERT_TRUE(form->FormCreate(args))
            << folder.logLines().join('\n').toStdString();
        ASSERT_TRUE(Service<IWebServerSwitch>()->StartServer());
        ASSERT_NE(form->Part<TWebServer>(), nullptr);
        ASSERT_TRUE(form->Part<TWebServer>()->IsListening());
        site = QStringLiteral("http://127.0.0.1:%1/").arg(form->Part<TWebServer>()->ListeningPort());

        // The data the lists and the plan show.
        for (const char *sql : {"insert into rdrmain (Tag_Name, Controller_Type) values ('Door1', 'OV4800')",
                                "insert into flrplan (tag_name, Filename) values ('P1', 'plan one.jpg')",
                                "insert into flrdet (Tag_Name, Point_Tag, Point_Type, Fp_x, Fp_y) values ('P1', 'Door1', 'Reader', 100, 60)",
                                "insert into flrdet (Tag_Name, Point_Tag, Point_Type, Fp_x, Fp_y) values ('P1', 'In1', 'Sensor', 300, 200)",
                                "insert into flrdet (Tag_Name, Point_Tag, Point_Type, Fp_x, Fp_y) values ('P1', 'Out1', 'Output', 500, 200)",
                                "insert into user1 (tag_name) values ('Sales')",
                                // A photo named whose file is not in the photo folder.
                                "insert into cards (staff_number, card_number, name, spare1) values ('S1001', '001001', 'Ann Lee', 'ann lee.jpg')"})
            ASSERT_TRUE(form->RunSQL(QString::fromLatin1(sql), {}, false)) << sql;
        // The default operator with a password of his own (the web refuses the default), and
        // an operator whose level has two web rights: the card list and the access report.
        const auto stored = [this](const char *pw) { return server() ? EncID(QLatin1String(pw)) : QString::fromLatin1(pw); };
        ASSERT_TRUE(form->RunSQL(QStringLiteral("update sysopr set Password=:p where UserID='OVRA'"), {{QStringLiteral("p"), stored("walk-pw1")}}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values ('ANNA', 'Anna', :p, '', 'FEW', '')"),
                                 {{QStringLiteral("p"), stored("anna-pw2")}}, false));
        QString few(19, QLatin1Char('N'));
        few[0] = few[14] = QLatin1Char('Y');
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into webacc (tag_name, optionlist) values ('FEW', :o)"), {{QStringLiteral("o"), few}}, false));
        if (server()) {
            form->RunSQL(QStringLiteral("delete from webacc where tag_name='All'"), {}, false);
            ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into webacc (tag_name, optionlist) values ('All', :o)"),
                                     {{QStringLiteral("o"), QString(19, QLatin1Char('Y'))}}, false));
        }
        shots = QDir::current().filePath(QStringLiteral("web-walk/") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                         .replace(QLatin1Char('/'), QLatin1Char('_')));
    }
    void TearDown() override
    {
        if (form) Service<IWebServerSwitch>()->StopServer();
        form.reset();
    }
    bool server() const { return std::get<0>(GetParam()) == WebEdition::Server; }
    bool plain() const { return std::get<0>(GetParam()) == WebEdition::Plain; }
    bool controlOn() const { return std::get<1>(GetParam()) == WebSetup::ControlOn; }
    QString mainToken(const QString &user) const { return WebEncrypt(form->Part<TWebServer>()->Sessions().LinkText(user.toUpper())); }

    // What is wrong with the page shown now; empty when nothing is.
    QStringList faults(BrowserSession &b)
    {
        QStringList out;
        const QJsonArray broken = b.script(QStringLiteral(
            "return Array.from(document.images).filter(function(i){return i.getAttribute('src')&&i.complete&&i.naturalWidth==0;})"
            ".map(function(i){return 'broken image '+i.getAttribute('src');});")).toArray();
        for (const QJsonValue &v : broken) out << v.toString();
        // The server answers a file it does not have with an empty body: a script or style
        // of two bytes or less did not come.
        const QJsonArray empty = b.script(QStringLiteral(
            "return performance.getEntriesByType('resource').filter(function(e){return ['script','link','css','img'].indexOf(e.initiatorType)>=0"
            "&&e.decodedBodySize<=2;}).map(function(e){return 'empty '+e.initiatorType+' '+e.name;});")).toArray();
        for (const QJsonValue &v : empty) out << v.toString();
        const QJsonArray scripts = b.script(QStringLiteral(
            "var got=performance.getEntriesByType('resource').map(function(e){return e.name;});"
            "return Array.from(document.querySelectorAll('script[src],link[rel=stylesheet]')).map(function(s){return s.src||s.href;})"
            ".filter(function(u){return got.indexOf(u)<0;}).map(function(u){return 'not loaded '+u;});")).toArray();
        for (const QJsonValue &v : scripts) out << v.toString();
        for (const QString &line : b.consoleLines(QStringLiteral("SEVERE"))) out << QStringLiteral("console: ") + line;
        const QString text = b.script(QStringLiteral("return document.body?document.body.innerText:'';")).toString();
        static const QRegularExpression raw(QStringLiteral("Session Expired|Exception|exception|syntax error|no such (table|column)|undefined|NaN|"
                                                           "under construction|No right for this command|Invalid Username|<[A-Za-z.]+>"));
        const QRegularExpressionMatch m = raw.match(text);
        if (m.hasMatch()) out << QStringLiteral("raw text: ") + text.mid(qMax<qsizetype>(0, m.capturedStart() - 40), 120).simplified();
        return out;
    }
    // Waits for the page to finish, checks it, keeps its screenshot when it failed (or when
    // asked to keep them all).
    void check(BrowserSession &b, const QString &name)
    {
        PumpUntil([&] { return b.script(QStringLiteral("return document.readyState;")).toString() == QLatin1String("complete"); }, 30000);
        // Pictures load after the document: give them the time they need, no more. A picture
        // still loading is judged once it has come (the camera page asks for a new one each
        // second); one that never comes fails here.
        EXPECT_TRUE(PumpUntil([&] {
            return b.script(QStringLiteral("return Array.from(document.images).every(function(i){return !i.getAttribute('src')||i.complete;});")).toBool();
        }, 30000)) << name.toStdString() << ": a picture never came";
        const QStringList found = faults(b);
        QString file = name;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        const QString shot = shots + QLatin1Char('/') + file + QStringLiteral(".png");
        if (!found.isEmpty() || qEnvironmentVariableIsSet("STATION_WEB_SHOTS")) {
            QDir().mkpath(shots);
            b.screenshot(shot);
        }
        EXPECT_TRUE(found.isEmpty()) << name.toStdString() << ": " << found.join(QStringLiteral("; ")).toStdString() << " (screenshot " << shot.toStdString() << ")";
        ++pagesChecked;
    }
    // The station's own links of the page shown (no logout, no outside address), in order.
    QStringList ownLinks(BrowserSession &b)
    {
        QStringList out;
        const QJsonArray links = b.script(QStringLiteral(
            "return Array.from(document.querySelectorAll('a[href]')).map(function(a){return a.href;})"
            ".filter(function(h){return h.indexOf(location.origin+'/')==0&&!/logout1|javascript:|#$/i.test(h);});")).toArray();
        for (const QJsonValue &v : links)
            if (!out.contains(v.toString())) out << v.toString();
        return out;
    }
    // Logs in as user and opens every page the main page's menus and buttons lead to; the
    // pages seen, by their command.
    QStringList walk(const QString &user, const QString &password)
    {
        BrowserSession &b = BrowserSession::Shared();
        EXPECT_TRUE(b.ok()) << b.error.toStdString();
        if (!b.ok()) return {};
        b.open(site);
        check(b, user + QStringLiteral("-login"));
        EXPECT_EQ(b.script(QStringLiteral("return typeof md5;")).toString(), QStringLiteral("function"));
        EXPECT_TRUE(b.submitLogin(user, password));
        EXPECT_TRUE(PumpUntil([&] { return !b.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000)) << user.toStdString();
        check(b, user + QStringLiteral("-main"));
        QStringList seen;
        for (const QString &link : ownLinks(b)) {
            const QString command = QUrl(link).path().mid(1).section(QLatin1Char('_'), -1).toLower();
            b.open(link);
            check(b, user + QLatin1Char('-') + command);
            seen << command;
            if (command == QLatin1String("cam1")) {
                EXPECT_TRUE(PumpUntil([&] { return b.script(QStringLiteral("var i=document.getElementById('snap');return i&&i.naturalWidth>0;")).toBool(); }, 30000))
                    << "the camera's picture did not show";
            }
        }
        // Logging out ends on a clean login page.
        b.open(site + QStringLiteral("main?") + mainToken(user));
        const QString logout = b.script(QStringLiteral("var a=Array.from(document.querySelectorAll('a[href]')).filter(function(a){return /logout1/i.test(a.href);});"
                                                      "return a.length?a[0].href:'';")).toString();
        EXPECT_FALSE(logout.isEmpty());
        if (!logout.isEmpty()) {
            b.open(logout);
            check(b, user + QStringLiteral("-logout"));
            EXPECT_FALSE(b.element(QStringLiteral("input[type=password]")).isEmpty());
        }
        return seen;
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    std::unique_ptr<TKamuWinMain> form;
    QString site, shots;
    int pagesChecked = 0;
};

} // namespace

TEST_P(WebSiteWalk, EveryPageOfAFullAndALimitedOperatorIsWhole)
{
    const QStringList all = walk(QStringLiteral("OVRA"), QStringLiteral("walk-pw1"));
    if (plain() && controlOn()) {
        // The plain edition with web control has neither menu nor report panel: the main
        // page's device pop-ups, the camera and the online transactions are its pages.
        EXPECT_TRUE(all.contains(QStringLiteral("cam1"))) << all.join(',').toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("oltran1")));
        EXPECT_FALSE(all.contains(QStringLiteral("cardlist2")));
        walk(QStringLiteral("ANNA"), QStringLiteral("anna-pw2"));
        EXPECT_GT(pagesChecked, 6);
        return;
    }
    for (const char *page : {"cardlist2", "rdrlist", "tmlist", "tzlist", "acclist", "dptlist", "poslist", "hollist", "accrep", "tmsrep", "tmsrp2",
                             "qvabt", "oltran1"})
        EXPECT_TRUE(all.contains(QLatin1String(page))) << page << " not reached; reached: " << all.join(',').toStdString();
    // The controller commands and the camera are offered only where they work.
    for (const char *page : {"puldr", "sparam", "scsignal", "inscrd", "delcrd", "vercrd", "cam1"})
        EXPECT_EQ(all.contains(QLatin1String(page)), controlOn()) << page << "; reached: " << all.join(',').toStdString();
    const QStringList few = walk(QStringLiteral("ANNA"), QStringLiteral("anna-pw2"));
    EXPECT_TRUE(few.contains(QStringLiteral("cardlist2"))) << few.join(',').toStdString();
    EXPECT_TRUE(few.contains(QStringLiteral("accrep")));
    EXPECT_FALSE(few.contains(QStringLiteral("puldr")));
    // With web control off the main page's report panel links the configuration lists for
    // everybody; with it on only the menu does, by right.
    if (controlOn()) EXPECT_FALSE(few.contains(QStringLiteral("tmlist")));
    EXPECT_GT(pagesChecked, 25);
}

// Pages the menus do not offer in the setup, asked for by their address all the same: the
// controller commands say web control is off, the camera page that there is no camera,
// without a console error or a broken picture.
TEST_P(WebSiteWalk, PagesNotOfferedSayWhyWhenAskedFor)
{
    if (controlOn()) GTEST_SKIP() << "every page is offered with web control and the camera on";
    BrowserSession &b = BrowserSession::Shared();
    ASSERT_TRUE(b.ok()) << b.error.toStdString();
    b.open(site);
    ASSERT_TRUE(b.submitLogin(QStringLiteral("OVRA"), QStringLiteral("walk-pw1")));
    ASSERT_TRUE(PumpUntil([&] { return !b.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    check(b, QStringLiteral("main"));
    const QString token = mainToken(QStringLiteral("OVRA"));
    for (const char *command : {"puldr", "sparam", "scsignal", "inscrd", "delcrd", "vercrd", "_[Door1]_WX001"}) {
        b.open(site + QLatin1String(command) + QLatin1Char('?') + token);
        check(b, QLatin1String(command));
        EXPECT_TRUE(b.script(QStringLiteral("return document.body.innerText;")).toString().contains(QStringLiteral("Web control is off at this station !")))
            << command;
    }
    b.open(site + QStringLiteral("cam1?") + token);
    check(b, QStringLiteral("cam1"));
    EXPECT_TRUE(b.script(QStringLiteral("return document.body.innerText;")).toString().contains(QStringLiteral("No camera is attached to this station.")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WebSiteWalk,
                         ::testing::Combine(::testing::Values(WebEdition::Single, WebEdition::Plain, WebEdition::Server),
                                            ::testing::Values(WebSetup::Default, WebSetup::ControlOn)),
                         [](const ::testing::TestParamInfo<std::tuple<WebEdition, WebSetup>> &info) {
                             const WebEdition e = std::get<0>(info.param);
                             return std::string(e == WebEdition::Server ? "Server" : e == WebEdition::Plain ? "Plain" : "Local") +
                                    (std::get<1>(info.param) == WebSetup::ControlOn ? "ControlOn" : "Default");
                         });
