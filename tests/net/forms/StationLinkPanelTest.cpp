// The server window's station-link controls: the poll panel switches polling with an audit
// row and a log line, the buttons reach their hooks, the status bar counts the clients.
#include "TestSupport.h"

#include "core/Globals.h"
#include "net/forms/StationLinkPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

// Sends clicks and double clicks to the station-link panel and records what comes out through its
// hooks. The hooks append to two lists, one for plain calls and one for audit rows, and those are
// compared with the expected order. Polling itself is the global ScanningOn, which the panel
// flips.
TEST(StationLinkPanel, ThePollPanelSwitchesPollingAndTheButtonsReachTheirHooks)
{
    TempProgramFolder folder;
    // Even at level 0 the two scanning lines must reach the log.
    DebugLevel = 0;
    QStringList calls, audit;
    TStationPanelHooks hooks;
    hooks.ToggleTransactions = [&] { calls << "transactions"; };
    hooks.CloseMain = [&] { calls << "close"; };
    hooks.CommSetting = [&] { calls << "comm"; };
    hooks.ShowMiniServer = [&] { calls << "minisrv"; };
    hooks.ShowLoginList = [&] { calls << "users"; };
    hooks.AuditTrail = [&](const QString &a, const QString &t) { audit << a + "|" + t; };
    TStationLinkPanel panel(hooks);
    const bool saved = ScanningOn;
    ScanningOn = true;
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the new state can be checked on the next line without running
    // an event loop.
    QCoreApplication::sendEvent(panel.ServerPoll_Panel, &dbl);
    EXPECT_FALSE(ScanningOn);
    EXPECT_EQ(panel.ServerPoll_Panel->text(), "Scanning Off");
    QCoreApplication::sendEvent(panel.ServerPoll_Panel, &dbl);
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(panel.ServerPoll_Panel->text().isEmpty());
    EXPECT_EQ(audit, (QStringList{"Server|Online=false", "Server|Online=true"}));
    EXPECT_TRUE(logHas(folder, "changed scanning(online) = 0"));
    EXPECT_TRUE(logHas(folder, "changed scanning(online) = 1"));
    // Restored before the button checks, since a failed ASSERT_NE there leaves the test early.
    ScanningOn = saved;

    for (const char *name : {"Button2", "Button5", "ListofClient_Btn", "Button4"}) {
        auto *b = panel.findChild<QPushButton *>(QLatin1String(name));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    QCoreApplication::sendEvent(panel.findChild<QLabel *>("Label3"), &dbl);
    panel.findChild<QAction *>("ListofUser1")->trigger();
    // "users" appears twice because ListofClient_Btn and the ListofUser1 action share one hook.
    EXPECT_EQ(calls, (QStringList{"transactions", "comm", "users", "close", "minisrv", "users"}));
    panel.SetClientCount("3");
    EXPECT_EQ(panel.findChild<QLabel *>("ServerStatusBarClients")->text(), "3");
}
