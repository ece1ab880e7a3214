// A real browser logs in: headless chromium, driven through chromedriver's WebDriver API,
// loads the login page, hashes the password with the page's script and reaches the main page.
#include "BrowserSession.h"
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


// The server under test is an object in this same process, so the wait for the browser goes
// through PumpUntil instead of a plain sleep, which would keep the server from answering the page
// being waited for.
TEST(WebBrowser, ChromiumLogsInAndReachesTheMainPage)
{
    std::string why;
    // A machine without the browser skips the test with the reason in why, rather than failing it.
    // The check comes before any fixture is built.
    if (browserMissing(why)) GTEST_SKIP() << why;

    WebServerFixture web;
    ASSERT_TRUE(web.dbOk());
    ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));
    // Tests that need one browser use this shared session, so each logs in anew against its own
    // server's port.
    BrowserSession &browser = BrowserSession::Shared();
    ASSERT_TRUE(browser.ok()) << browser.error.toStdString();
    ASSERT_TRUE(browser.login(web.server->ListeningPort()));

    EXPECT_TRUE(PumpUntil([&] { return !browser.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    EXPECT_EQ(web.server->Sessions().Count(), 1);
    // The count above shows that exactly one session opened; this ties it to OVRA, so a session
    // under another name would not pass.
    EXPECT_GE(web.server->Sessions().GetWebUserIdx(QStringLiteral("OVRA")), 1);
}

// Follows one click from the plan picture to the device: the icon opens the pop-up, the pop-up's
// button sends the command, and the command and its audit line are read back on the server side.
TEST(WebBrowser, TheMainPageShowsAnIconPerPlanPointAndItsPopupPulsesTheDoor)
{
    std::string why;
    if (browserMissing(why)) GTEST_SKIP() << why;

    WebPagesFixture f;
    ASSERT_TRUE(f.ok());
    f.addReader(QStringLiteral("Door1"));
    f.exec(QStringLiteral("insert into flrplan (tag_name, Filename) values ('P1', 'none.jpg')"));
    // One point of each type, at well separated places, so that each gets its own icon and Door1's
    // pop-up position can be told from the others.
    for (const auto &[tag, type, x, y] : {std::tuple{"Door1", "Reader", 100, 50}, std::tuple{"In1", "Sensor", 400, 300}, std::tuple{"Out1", "Output", 600, 300}})
        f.exec(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, Fp_x, Fp_y) values ('P1', :p, :t, :x, :y)"),
               {{QStringLiteral("p"), QLatin1String(tag)}, {QStringLiteral("t"), QLatin1String(type)}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
    // Pictures for the icons and the pop-up button, so the browser has something to click.
    for (const char *name : {"zw2_ov4800.gif", "zw2_sensor.gif", "zw2_output.gif"})
        QFile::copy(SourceWebFolder() + QStringLiteral("dot.gif"), f.web.folder.file(QStringLiteral("web/")) + QLatin1String(name));
    // The pop-up's button is found further down by the picture name menu_1.jpg, so the copy must
    // carry exactly that name.
    QFile::copy(SourceWebFolder() + QStringLiteral("title2.jpg"), f.web.folder.file(QStringLiteral("web/menu_1.jpg")));
    ASSERT_TRUE(f.web.server->WSControl(QLatin1Char('S')));

    BrowserSession &browser = BrowserSession::Shared();
    ASSERT_TRUE(browser.ok()) << browser.error.toStdString();
    ASSERT_TRUE(browser.login(f.web.server->ListeningPort()));
    ASSERT_TRUE(PumpUntil([&] { return !browser.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));

    // Only images whose onclick starts with combo( are counted, which leaves out the page's other
    // pictures. Three points were inserted, so three must match.
    EXPECT_EQ(browser.count(QStringLiteral("div > img[onclick^='combo(']")), 3);
    const QString icon = browser.element(QStringLiteral("div[id='Door1'] > img"));
    ASSERT_FALSE(icon.isEmpty());
    browser.click(icon);
    const QString popup = browser.element(QStringLiteral("#cont"));
    // The pop-up element is already in the page before the click, so finding it proves nothing.
    // Its visibility is what changes, and the position is read only once it is shown.
    ASSERT_TRUE(PumpUntil([&] { return browser.css(popup, QStringLiteral("visibility")) == QLatin1String("visible"); }, 10000));
    // The pop-up opens at an offset from its point: Door1 lies at 100, 50, and the expected corner
    // is 100 + 40 = 140 across and 50 + 112 = 162 down.
    EXPECT_EQ(browser.css(popup, QStringLiteral("left")), QStringLiteral("140px"));
    EXPECT_EQ(browser.css(popup, QStringLiteral("top")), QStringLiteral("162px"));
    const QString pulse = browser.element(QStringLiteral("#cont img[src='menu_1.jpg']"));
    ASSERT_FALSE(pulse.isEmpty());
    browser.click(pulse);
    // The click does not wait for the command to reach the device side. Without this wait, at(0)
    // below could index an empty list.
    ASSERT_TRUE(PumpUntil([&] { return !f.received().isEmpty(); }, 30000));
    EXPECT_EQ(f.received().at(0).Command, QByteArray("PR"));
    EXPECT_EQ(f.received().at(0).Device, QStringLiteral("Door1"));
    EXPECT_TRUE(f.auditTargets().contains(QStringLiteral("Door1: PD Open by [OVRA]")));
}

// Walks a list longer than one page with the picture buttons, then fills in a form and checks the
// stored row, all within one login.
TEST(WebBrowser, ChromiumPagesATwentyFiveRowListAndSavesACardHolder)
{
    std::string why;
    if (browserMissing(why)) GTEST_SKIP() << why;

    WebPagesFixture f;
    ASSERT_TRUE(f.web.dbOk());
    TWebTables tables(*f.web.server);
    InstallWebTables(*f.web.server, tables);
    // The numbers are padded to two digits (3 becomes D03), so that sorting the names as text
    // gives the same order as counting, and the first and last row of each page can be predicted.
    for (int i = 1; i <= 25; ++i)
        f.exec(QStringLiteral("insert into user1 (tag_name) values (:t)"), {{QStringLiteral("t"), QStringLiteral("D%1").arg(i, 2, 10, QLatin1Char('0'))}});
    ASSERT_TRUE(f.web.server->WSControl(QLatin1Char('S')));
    BrowserSession &browser = BrowserSession::Shared();
    ASSERT_TRUE(browser.ok()) << browser.error.toStdString();
    ASSERT_TRUE(browser.login(f.web.server->ListeningPort()));
    ASSERT_TRUE(PumpUntil([&] { return !browser.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    const QString site = QStringLiteral("http://127.0.0.1:%1/").arg(f.web.server->ListeningPort());
    // The token is taken after the login has reached the main page and is appended directly to the
    // page name in each address opened below.
    const QString token = f.web.token();

    // The rows shown: their first cells on the two row colours.
    const auto firstCells = [&browser] {
        // The cells are looked up anew on each call, because element ids from a page that has been
        // left are no longer valid. Cells without text are dropped, so the size of the result
        // counts only filled rows.
        QStringList out;
        const QJsonArray cells = browser.session("POST", QStringLiteral("/elements"),
                                                 {{QStringLiteral("using"), QStringLiteral("css selector")},
                                                  {QStringLiteral("value"), QStringLiteral("tr > td:first-child[bgcolor='#BBBBFF'], tr > td:first-child[bgcolor='#9999FF']")}})
                                     .value(QStringLiteral("value")).toArray();
        for (const QJsonValue &c : cells) {
            // WebDriver returns each element as an object holding its id under a fixed key; the
            // text then takes one more request per cell.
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
    // value(0) gives an empty string while the next page is still loading and no rows are found,
    // where first() would need a non-empty list.
    ASSERT_TRUE(PumpUntil([&] { return firstCells().value(0) == QLatin1String("D11"); }, 30000));
    browser.click(browser.element(QStringLiteral("img[src='last1.jpg']")));
    // The last page is a full one counted back from the end, not the remainder: 25 - 10 + 1 = 16,
    // so it runs from D16 to D25 and not from D21.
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
    // The apostrophe checks that a quote in a typed name reaches the database intact.
    browser.type(browser.element(QStringLiteral("input[name=nam]")), QStringLiteral("Bea O'Hara"));
    browser.click(browser.element(QStringLiteral("input[type=submit][value=Update]")));
    TQuery &q = f.web.kindDb().q;
    // The form is handled after the click returns, so the select is repeated until it succeeds; q
    // then reads the row it found.
    ASSERT_TRUE(PumpUntil([&] { return f.web.kindDb().exec(QStringLiteral("select * from cards where staff_number='B1'"), {}, true); }, 30000));
    // The number typed as 55 is stored padded to six digits.
    EXPECT_EQ(q.FieldByName(QStringLiteral("card_number")).AsString().trimmed(), QStringLiteral("000055"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("name")).AsString().trimmed(), QStringLiteral("Bea O'Hara"));
    // No value for user1 was entered above; the stored one is D01, the first of the rows inserted.
    EXPECT_EQ(q.FieldByName(QStringLiteral("user1")).AsString().trimmed(), QStringLiteral("D01"));
}

// Each login page carries its own challenge, and handing out a second must not spoil the first.
// The browsers therefore post in the reverse order of their pages, so the older challenge has to
// outlive the use of the newer one.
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
    BrowserSession &first = BrowserSession::Shared();
    // A separate session of its own, since Shared() would give the same browser again and the
    // second page would replace the first.
    BrowserSession second;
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
    ASSERT_TRUE(first.submitLogin(QStringLiteral("OVRA"), WebTestPassword));
    EXPECT_TRUE(PumpUntil([&] { return !first.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    EXPECT_TRUE(PumpUntil([&] { return !second.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    EXPECT_EQ(web.server->Sessions().Count(), 2);
    // Each login used up its challenge, taking the count from 2 back to 0.
    EXPECT_EQ(web.server->Sessions().ChallengeCount(), 0);
}

// Without its MD5 script the login page sends nothing: the submit is refused, the page says
// why, no session opens and no request carries the password typed.
TEST(WebBrowser, WithoutTheMd5ScriptTheLoginFormSendsNothing)
{
    std::string why;
    if (browserMissing(why)) GTEST_SKIP() << why;

    WebServerFixture web;
    ASSERT_TRUE(web.dbOk());
    InstallFirstPage(*web.server);
    // Asserted because, if the script had not been there to remove, the rest would not show what
    // its absence does. It must be gone before the browser loads the page.
    ASSERT_TRUE(QFile::remove(web.folder.file(QStringLiteral("web/md5.js"))));
    const auto before = web.server->Sessions().ChallengeCount();
    ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));
    BrowserSession &browser = BrowserSession::Shared();
    ASSERT_TRUE(browser.ok()) << browser.error.toStdString();
    browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(web.server->ListeningPort()));
    // True here means only that the form was filled in and submitted in the browser, not that a
    // login was sent or taken.
    ASSERT_TRUE(browser.submitLogin(QStringLiteral("OVRA"), WebTestPassword));
    const QString note = browser.element(QStringLiteral("#nomd5"));
    ASSERT_FALSE(note.isEmpty());
    // The note is in the page from the start, so the test waits for its display to change, not for
    // the element to appear.
    EXPECT_TRUE(PumpUntil([&] { return browser.css(note, QStringLiteral("display")) == QLatin1String("block"); }, 30000));
    // Still the same page: its challenge was not used, and the password is still typed in.
    EXPECT_EQ(web.server->Sessions().ChallengeCount(), before + 1);
    EXPECT_EQ(web.server->Sessions().Count(), 0);
    // Read through a script because typed text lives in the field's value property, not in the
    // page's markup.
    EXPECT_EQ(browser.script(QStringLiteral("return document.getElementById('pw').value;")).toString(), WebTestPassword);
}
