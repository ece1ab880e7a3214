#include "app/StatusLinePanels.h"

#include "app/KamuWinMain.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/UserStatus.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationRole.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>

namespace status_line {

// A status panel that answers a double click.
class TStatusPanel : public QLabel {
public:
    TStatusPanel(const char *name, int width, QWidget *parent) : QLabel(parent)
    {
        setObjectName(QLatin1String(name));
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Sunken);
        setAlignment(Qt::AlignCenter);
        if (width > 0) setMinimumWidth(width);
    }
    std::function<void()> DoubleClicked;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QLabel::mouseDoubleClickEvent(event);
        if (DoubleClicked) DoubleClicked();
    }
};

TStatusPanel *panel(TKamuWinMain &main, const char *name, int width)
{
    auto *p = new TStatusPanel(name, width, &main);
    main.statusBar()->addPermanentWidget(p);
    return p;
}

void setText(QLabel *label, const QString &text)
{
    if (label && label->text() != text) label->setText(text);
}

// The scan message: navy with lime text when normal, red with yellow text on an error; the
// colours change only when they differ, the caption only when it differs.
void showScanMessage(QLabel *scanMsg, const QString &text, bool error)
{
    if (!scanMsg) return;
    const QString sheet = error ? QStringLiteral("background: rgb(255,0,0); color: rgb(255,255,0);")
                                : QStringLiteral("background: rgb(0,0,128); color: rgb(0,255,0);");
    if (scanMsg->styleSheet() != sheet) scanMsg->setStyleSheet(sheet);
    setText(scanMsg, text);
}

QLabel *mapPanel(TKamuWinMain &main, int n)
{
    TMapForm *map = main.MapForm();
    return map ? map->StatusPanel(n) : nullptr;
}

QLabel *serverPanel(TKamuWinMain &main, int n)
{
    auto *bar = main.findChild<QStatusBar *>(QStringLiteral("ServerStatusBar"));
    if (!bar) return nullptr;
    const QList<QLabel *> panels = bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    return n >= 0 && n < panels.size() ? panels[n] : nullptr;
}

} // namespace status_line

using namespace status_line;

void SetMapStatusPanel(TKamuWinMain &main, int panel, const QString &text) { setText(mapPanel(main, panel), text); }
void SetServerStatusPanel(TKamuWinMain &main, int panel, const QString &text) { setText(serverPanel(main, panel), text); }

void CountServerTran(TKamuWinMain &main)
{
    if (auto *counter = main.findChild<QLabel *>(QStringLiteral("ServerTran_Panel")))
        counter->setText(QString::number(counter->text().trimmed().toLongLong() + 1));
}

void ShowCommPanels(TKamuWinMain &main, bool shown)
{
    for (const char *name : {"CommPanel", "OVcomPanel"})
        if (auto *p = main.findChild<QLabel *>(QLatin1String(name))) p->setVisible(shown);
}

void ShowPortPanels(TKamuWinMain &main)
{
    setText(main.findChild<QLabel *>(QStringLiteral("CommPanel")), IniWindow.CommPanelText);
    setText(main.findChild<QLabel *>(QStringLiteral("OVcomPanel")), IniWindow.OVcomPanelText);
}

void InstallStatusLinePanels(TKamuWinMain &main)
{
    TCommStation &comm = main.Comm();
    auto *scanMsg = panel(main, "ScanMsg", 120);
    scanMsg->DoubleClicked = [&comm] { comm.TimerWork().ScanMsgDblClick(); };
    auto *commPanel = panel(main, "CommPanel", 90);
    auto *ovcomPanel = panel(main, "OVcomPanel", 60);
    // Either port panel opens the port settings.
    const auto commSetting = [&main] {
        if (QAction *a = main.findChild<QAction *>(QStringLiteral("CommunicationSetup1"))) a->trigger();
    };
    commPanel->DoubleClicked = commSetting;
    ovcomPanel->DoubleClicked = commSetting;
    auto *buzzer = panel(main, "BuzzerPanel", 60);
    buzzer->DoubleClicked = [&main] { main.BuzzerPanelDblClick(); };
    auto *printer = panel(main, "PrinterPanel", 60);
    printer->DoubleClicked = [&comm] { comm.TimerWork().PrinterPanelDblClick(); };
    auto *clock = panel(main, "TimePanel", 0);
    // Wide enough for the longest date and time it shows.
    clock->setMinimumWidth(clock->fontMetrics().horizontalAdvance(QStringLiteral("Wed, Sep 30 0000 00:00:00 PM")) + 8);

    TMainTimerHooks &timers = comm.TimerWork().Hooks;
    timers.ShowTime = [clock](const QString &text) { setText(clock, text); };
    timers.ShowServerTime = [&main](const QString &text) { SetServerStatusPanel(main, 3, text); };
    timers.SetPrinterPanel = [printer](const QString &text) { setText(printer, text); };
    timers.SetBuzzerPanel = [buzzer](const QString &text) { setText(buzzer, text); };

    ShowPortPanels(main);
    main.Comm().Engine().Hooks.CountServerTran = [&main] { CountServerTran(main); };
    main.Comm().Engine().Hooks.ShowNormalScanMessage = [&main, scanMsg](const QString &text) {
        if (station_role::clientStation()) SetMapStatusPanel(main, 5, text);
        else if (NetEdition) setText(main.findChild<QLabel *>(QStringLiteral("ServerPoll_Panel")), text);
        showScanMessage(scanMsg, text, false);
    };
    main.Comm().Engine().Hooks.ShowErrorScanMessage = [&main, scanMsg](const QString &text) {
        if (station_role::clientStation()) SetMapStatusPanel(main, 5, text);
        else if (NetEdition) setText(main.findChild<QLabel *>(QStringLiteral("ServerPoll_Panel")), text);
        showScanMessage(scanMsg, text, true);
    };

    // The command status: the user label, and the server status bar's first panel.
    UserLabelHook = [&main](const QString &text) {
        if (!main.User_label) return;
        main.User_label->setText(text);
        main.User_label->repaint();
    };
    ServerStatusPanelHook = [&main](const QString &text) { SetServerStatusPanel(main, 0, text); };
    TUserCommandHooks &commands = main.Commands().Hooks;
    commands.ShowUserStatus = [](const QString &text) { ShowUserStatus(text); };
    commands.MapStatusPanel = [&main](const QString &text) { SetMapStatusPanel(main, 5, text); };
    main.Commands().Cards().Hooks.ServerStatusPanel = [&main](const QString &text) { SetServerStatusPanel(main, 1, text); };
    // A door command run hides the port panel while it goes and shows it again after.
    main.Commands().Doors().Hooks.ShowCommPanel = [&main](bool shown) { ShowCommPanels(main, shown); };
}
