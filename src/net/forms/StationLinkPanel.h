#pragma once
// The station link's part of the server window: the poll panel (a double click switches
// polling), the status bar whose third panel counts the connected clients, the buttons
// "&Transactions", "&Close" and "...", the "Total Trans:" label, the "List of Clients"
// button and the panel's menu. What the controls open belongs to others; the main form
// sets the hooks.

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QStatusBar;

struct TStationPanelHooks {
    std::function<void()> ToggleTransactions;  // "&Transactions"
    std::function<void()> CloseMain;           // "&Close"
    std::function<void()> CommSetting;         // "..."
    std::function<void()> ShowMiniServer;      // double click on "Total Trans:"
    std::function<void()> ShowLoginList;       // "List of Clients", menu "List of Users"
    std::function<void()> ShowCommandLog;      // menu "Command Queue"
    std::function<void(const QString &action, const QString &target)> AuditTrail;
};

class TStationLinkPanel : public QWidget {
    Q_OBJECT
public:
    TStationLinkPanel(TStationPanelHooks hooks, QWidget *parent = nullptr);

    // The third panel of the status bar.
    void SetClientCount(const QString &count);
    // Double click on the poll panel: polling switched on or off.
    void ServerPoll_PanelDblClick();

    QLabel *ServerPoll_Panel = nullptr;
    QStatusBar *ServerStatusBar = nullptr;

private:
    TStationPanelHooks hooks_;
    QLabel *clients_ = nullptr;
};
