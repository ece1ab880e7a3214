// The web server on the main form: started and stopped by the form, its window opened from
// the menu item "WebServer1", and the saved transactions handed to its live list.

#include "MainFormTest.h"
#include "core/TypedServices.h"
#include "core/WebServerSwitch.h"
#include "TestSupport.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/TransFanOut.h"
#include "net/web/WebServer.h"
#include "net/web/WebToken.h"
#include "net/web/forms/WebServerForm.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
// Exercises the web server that the main form owns from two sides: its life on the form and its
// answers to requests. One test starts and stops it through the service interface and follows the
// menu item and the log window. The other passes request text straight to ProcessWebRequest, so it
// needs no client connection. Both tests add a user to the server's session list directly instead
// of going through a login page.
class WebWiring : public MainFormTest {
protected:
    void BeforeCreate() override { folder.write("Zarvwin.ini", "[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n"); }
};
} // namespace

TEST_F(WebWiring, TheFormStartsTheServerAndItsWindowShowsTheLog)
{
    TWebServer *web = form->Part<TWebServer>();
    ASSERT_NE(web, nullptr);
    QAction *item = form->findChild<QAction *>("WebServer1");
    ASSERT_NE(item, nullptr);
    // The item's visibility follows the server: hidden before the start, shown while it listens,
    // hidden again after the stop.
    EXPECT_FALSE(item->isVisible());
    ASSERT_TRUE(Service<IWebServerSwitch>()->StartServer());
    ASSERT_TRUE(web->IsListening());
    EXPECT_TRUE(item->isVisible());

    // The comm side's hand-offs reach the server.
    ASSERT_TRUE(bool(form->Comm().FanOut().Hooks.insertWebTran));
    form->Comm().FanOut().Hooks.insertWebTran("Door1", "01/03/2024", "10:00", "Lobby", "000123", "Ann", "Valid", false);
    EXPECT_EQ(web->Ring().Tail(), 2);
    EXPECT_TRUE(bool(form->Comm().Engine().Hooks.RefreshIconStatus));

    item->trigger();
    auto *window = form->findChild<TWebServerForm *>("TWebServerForm");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Memo2->toPlainText().contains("Ready."));
    // The session is added first so that the count of 0 after the click shows that Button10
    // removed it.
    web->Sessions().ManageThisUser("OVRA", QString());
    window->Button10->click();
    EXPECT_EQ(web->Sessions().Count(), 0);
    window->Button6->click();
    EXPECT_FALSE(window->isVisible());

    Service<IWebServerSwitch>()->StopServer();
    EXPECT_FALSE(web->IsListening());
    EXPECT_FALSE(item->isVisible());
}

TEST_F(WebWiring, TheFormsServerServesTheTablePagesAndTheReports)
{
    TWebServer *web = form->Part<TWebServer>();
    ASSERT_NE(web, nullptr);
    web->Sessions().ManageThisUser("OVRA", QString(19, QLatin1Char('Y')));
    // The token is made from the session's own link text, so the user must be in the session list
    // before this line.
    const QByteArray token = WebEncrypt(web->Sessions().LinkText("OVRA")).toLatin1();
    const auto get = [&](const QByteArray &path) { return QString::fromUtf8(web->ProcessWebRequest("GET /" + path + "?" + token + " HTTP/1.1\r\n\r\n")); };
    EXPECT_TRUE(get("tmlist").contains("List of Timers"));
    EXPECT_TRUE(get("oltran1").contains("Online Transaction Monitor"));
    EXPECT_TRUE(get("accrep").contains("name=\"Tran_opt\""));
    EXPECT_TRUE(get("tmsrp2").contains("name=\"d_date2\""));
    // The length header is computed from this text, so the body can be changed without touching
    // the request.
    const QByteArray body = "HIDTAG=&FLD1=Sales";
    const QString stored = QString::fromUtf8(web->ProcessWebRequest("POST /UPDDP?" + token + " HTTP/1.1\r\nContent-Length: " +
                                                                    QByteArray::number(body.size()) + "\r\n\r\n" + body));
    // Web control is off in this station: the store is refused, for that reason.
    EXPECT_TRUE(stored.contains("Web control is off at this station !"));
}
