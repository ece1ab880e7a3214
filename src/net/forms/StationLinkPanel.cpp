/*
 * Builds the panel's widgets once, in the constructor, and turns each click, double click or menu
 * choice into a call of a hook held in hooks_. Buttons and menu actions go through Qt signals,
 * while the two clickable labels use a callback passed to a small QLabel subclass. Apart from the
 * hooks, the panel keeps only pointers to widgets it owns as their parent. Later changes come
 * through the client count and the poll label's text.
 */
#include "net/forms/StationLinkPanel.h"

#include "comm/commands/CommandGlobals.h"
#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "net/station/ServerScanning.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>

namespace station_panel {
// A label that reports its double clicks.
class TStationClickLabel : public QLabel {
public:
    // The action is a plain callback, not a signal, so the class needs no Q_OBJECT. It may be
    // empty, and then a double click does nothing.
    TStationClickLabel(const QString &text, std::function<void()> onDouble, QWidget *parent)
        : QLabel(text, parent), onDouble_(std::move(onDouble))
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override
    {
        if (onDouble_) onDouble_();
    }

private:
    std::function<void()> onDouble_;
};

// Lets a hook stay unset: calling an empty std::function would throw std::bad_function_call.
void call(const std::function<void()> &f)
{
    if (f) f();
}
} // namespace station_panel

// The parameter is moved from here, so the body must read hooks_, never hooks.
TStationLinkPanel::TStationLinkPanel(TStationPanelHooks hooks, QWidget *parent) : QWidget(parent), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("StationLinkPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *row = new QHBoxLayout;
    auto *total = new station_panel::TStationClickLabel(QStringLiteral("Total Trans:"), [this] { station_panel::call(hooks_.ShowMiniServer); }, this);
    total->setObjectName(QStringLiteral("Label3"));
    row->addWidget(total);
    ServerPoll_Panel = new station_panel::TStationClickLabel(QStringLiteral("Ready"), [this] { ServerPoll_PanelDblClick(); }, this);
    ServerPoll_Panel->setObjectName(QStringLiteral("ServerPoll_Panel"));
    ServerPoll_Panel->setFrameShape(QFrame::Panel);
    ServerPoll_Panel->setStyleSheet(QStringLiteral("background: black; color: lime;"));
    row->addWidget(ServerPoll_Panel, 1);
    layout->addLayout(row);

    auto *buttons = new QHBoxLayout;
    // The lambda captures its own copy of the hook, since the reference ends with this call; the
    // labels and menu actions read hooks_ when they fire.
    const auto button = [this, buttons](const char *name, const QString &text, const std::function<void()> &hook) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [hook] { station_panel::call(hook); });
        buttons->addWidget(b);
        return b;
    };
    button("Button2", QStringLiteral("&Transactions"), hooks_.ToggleTransactions);
    button("Button5", QStringLiteral("..."), hooks_.CommSetting);
    QPushButton *list = button("ListofClient_Btn", QStringLiteral("List of Clients"), hooks_.ShowLoginList);
    // Read once: a later change of TokenLogin does not show or hide the button.
    list->setVisible(TokenLogin);
    button("Button4", QStringLiteral("&Close"), hooks_.CloseMain);
    layout->addLayout(buttons);

    ServerStatusBar = new QStatusBar(this);
    ServerStatusBar->setObjectName(QStringLiteral("ServerStatusBar"));
    ServerStatusBar->setSizeGripEnabled(false);
    for (const int width : {250, 50, 40, 80}) {
        auto *panel = new QLabel(ServerStatusBar);
        panel->setFixedWidth(width);
        ServerStatusBar->addWidget(panel);
        // The width doubles as the marker of the client count, so exactly one entry must be 40;
        // with none, clients_ would still be null when it is named below.
        if (width == 40) clients_ = panel;
    }
    clients_->setObjectName(QStringLiteral("ServerStatusBarClients"));
    layout->addWidget(ServerStatusBar);

    // The panel's menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *users = new QAction(QStringLiteral("List of Users"), this);
    users->setObjectName(QStringLiteral("ListofUser1"));
    connect(users, &QAction::triggered, this, [this] { station_panel::call(hooks_.ShowLoginList); });
    addAction(users);
    auto *queue = new QAction(QStringLiteral("Command Queue"), this);
    queue->setObjectName(QStringLiteral("Menu_CmdQ"));
    queue->setVisible(MiniSvrOn || CmdQueueMode);
    connect(queue, &QAction::triggered, this, [this] { station_panel::call(hooks_.ShowCommandLog); });
    addAction(queue);
}

void TStationLinkPanel::SetClientCount(const QString &count)
{
    if (clients_) clients_->setText(count);
}

// The label shows whatever text the toggle returns, so no polling state is kept here.
void TStationLinkPanel::ServerPoll_PanelDblClick() { ServerPoll_Panel->setText(ToggleServerScanning(hooks_.AuditTrail)); }
