// The web server on the main form: started and stopped by the form, its window opened from
// the menu item "WebServer1", and the saved transactions handed to its live list.

#include "MainFormTest.h"
#include "TestSupport.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/TransFanOut.h"
#include "net/web/WebServer.h"
#include "net/web/forms/WebServerForm.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
class WebWiring : public MainFormTest {
protected:
    void BeforeCreate() override { folder.write("Zarvwin.ini", "[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n"); }
};
} // namespace

TEST_F(WebWiring, TheFormStartsTheServerAndItsWindowShowsTheLog)
{
    TWebServer *web = form->WebServer();
    ASSERT_NE(web, nullptr);
    QAction *item = form->findChild<QAction *>("WebServer1");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isVisible());
    form->WSControl("S");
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
    web->Sessions().ManageThisUser("OVRA", QString());
    window->Button10->click();
    EXPECT_EQ(web->Sessions().Count(), 0);
    window->Button6->click();
    EXPECT_FALSE(window->isVisible());

    form->WSControl("E");
    EXPECT_FALSE(web->IsListening());
    EXPECT_FALSE(item->isVisible());
}
