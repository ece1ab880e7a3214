// Names in any script through a real browser: the pages say they are UTF-8, a name typed
// into the card form is stored as typed, and the list, the edit form and the live feed show
// it back unchanged.
#include "BrowserSession.h"
#include "WebPagesSupport.h"

#include "net/web/WebTables.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

namespace {
// Names of many origins; each is typed into the card form of the browser.
const QStringList &holderNames()
{
    static const QStringList names{QStringLiteral("张伟明"),
                                   QStringLiteral("王小红"),
                                   QStringLiteral("محمد بن علي"),
                                   QStringLiteral("สมชาย ใจดี"),
                                   QStringLiteral("José Müller-Øst"),
                                   QStringLiteral("Zoë 😀 Lee"),
                                   QStringLiteral("Ann \"Q\", O'Hara; <b>&amp;"),
                                   QStringLiteral("<script>alert(1)</script>")};
    return names;
}
} // namespace

TEST(WebBrowserText, NamesInAnyScriptRoundTripThroughTheCardFormAndShowAsTyped)
{
    std::string why;
    if (browserMissing(why)) GTEST_SKIP() << why;

    WebPagesFixture f;
    ASSERT_TRUE(f.web.dbOk());
    TWebTables tables(*f.web.server);
    InstallWebTables(*f.web.server, tables);
    f.exec(QStringLiteral("insert into user1 (tag_name) values ('D01')"));
    f.addCard(QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("L"));
    ASSERT_TRUE(f.web.server->WSControl(QLatin1Char('S')));
    BrowserSession &browser = BrowserSession::Shared();
    ASSERT_TRUE(browser.ok()) << browser.error.toStdString();
    ASSERT_TRUE(browser.login(f.web.server->ListeningPort()));
    ASSERT_TRUE(PumpUntil([&] { return !browser.element(QStringLiteral("#mainpage")).isEmpty(); }, 30000));
    EXPECT_EQ(browser.script(QStringLiteral("return document.characterSet;")).toString(), QStringLiteral("UTF-8"));
    const QString site = QStringLiteral("http://127.0.0.1:%1/").arg(f.web.server->ListeningPort());
    TQuery &q = f.web.kindDb().q;

    for (qsizetype i = 0; i < holderNames().size(); ++i) {
        const QString name = holderNames().at(i);
        const QString staff = QStringLiteral("T%1").arg(i);
        SCOPED_TRACE(name.toStdString());
        browser.open(site + QStringLiteral("cardlist2") + f.web.token());
        ASSERT_TRUE(PumpUntil([&] { return !browser.element(QStringLiteral("input[name=stf]")).isEmpty(); }, 30000));
        EXPECT_EQ(browser.script(QStringLiteral("return document.characterSet;")).toString(), QStringLiteral("UTF-8"));
        browser.type(browser.element(QStringLiteral("input[name=stf]")), staff);
        browser.type(browser.element(QStringLiteral("input[name=crd]")), QString::number(100 + i));
        // Set as the page's own script would: typing through the driver cannot give
        // characters beyond the basic plane.
        browser.script(QStringLiteral("document.querySelector('input[name=nam]').value = arguments[0]; return true;"), {name});
        browser.click(browser.element(QStringLiteral("input[type=submit][value=Update]")));
        ASSERT_TRUE(PumpUntil([&] { return f.web.kindDb().exec(QStringLiteral("select * from cards where staff_number=:s"), {{QStringLiteral("s"), staff}}, true); }, 30000));
        EXPECT_EQ(q.FieldByName(QStringLiteral("name")).AsString().trimmed(), name);

        // The list the browser is shown after the save: the name as text, in a page read as UTF-8.
        ASSERT_TRUE(PumpUntil([&] { return browser.script(QStringLiteral("return document.body ? document.body.innerText : '';")).toString().contains(name); }, 30000));
        EXPECT_EQ(browser.script(QStringLiteral("return document.characterSet;")).toString(), QStringLiteral("UTF-8"));

        // The holder's edit form holds the name for editing as it is.
        browser.open(site + QStringLiteral("_[") + WebLinkArgument(staff) + QStringLiteral("]_CX02") + f.web.token());
        ASSERT_TRUE(PumpUntil([&] { return !browser.element(QStringLiteral("input[name=nam]")).isEmpty(); }, 30000));
        EXPECT_EQ(browser.script(QStringLiteral("return document.querySelector('input[name=nam]').value;")).toString(), name);
    }

    // The live feed the online page reads: declared UTF-8 and read back unchanged.
    for (const QString &name : holderNames())
        f.web.server->InsertWebTran(QStringLiteral("Door1"), QStringLiteral("01/03/2024"), QStringLiteral("10:00"), QStringLiteral("大门"),
                                    QStringLiteral("000100"), name, QStringLiteral("Valid Entry"), false);
    const QJsonValue feed = browser.script(QStringLiteral("var x = new XMLHttpRequest(); x.open('GET', arguments[0], false); x.send();"
                                                          "var d = document.createElement('div'); d.innerHTML = x.responseText;"
                                                          "return [x.getResponseHeader('Content-Type'), d.innerText];"),
                                           {site + QStringLiteral("data.xml") + f.web.token()});
    EXPECT_EQ(feed.toArray().at(0).toString().toLower(), QStringLiteral("text/xml; charset=utf-8"));
    const QString shown = feed.toArray().at(1).toString();
    EXPECT_TRUE(shown.contains(QStringLiteral("大门")));
    for (const QString &name : holderNames()) EXPECT_TRUE(shown.contains(name)) << name.toStdString();
}
