#include "app/StatusLinePanels.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "core/MapWindow.h"
#include "core/TypedServices.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "host/PlugContext.h"
#include "core/StationServices.h"

#include <QAction>
#include <QLabel>
#include <QHash>
#include <QMouseEvent>
#include <QPointer>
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
    if (!label || label->text() == text) return;
    // A panel of a fixed size (the clock) grows for a text wider than it; otherwise its new
    // text repaints it alone, without laying the whole status line out again.
    if (label->minimumSize() == label->maximumSize()) {
        const int margins = label->contentsMargins().left() + label->contentsMargins().right() + 2 * label->margin();
        const int wanted = label->fontMetrics().horizontalAdvance(text) + margins + 8;
        if (wanted > label->width()) label->setFixedWidth(wanted);
    }
    label->setText(text);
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

QLabel *serverPanel(TKamuWinMain &main, int n)
{
    auto *bar = main.findChild<QStatusBar *>(QStringLiteral("ServerStatusBar"));
    if (!bar) return nullptr;
    const QList<QLabel *> panels = bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    return n >= 0 && n < panels.size() ? panels[n] : nullptr;
}

} // namespace status_line

using namespace status_line;

void SetMapStatusPanel(int panel, const QString &text)
{
    if (IMapWindow *map = ServiceIfPublished<IMapWindow>()) map->SetStatusPanel(panel, text);
}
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
    // Wide enough for the longest date and time it shows, and of a fixed size, so that the
    // second's change does not lay the status line out again (a longer text widens it).
    const int margins = clock->contentsMargins().left() + clock->contentsMargins().right();
    clock->setFixedSize(clock->fontMetrics().horizontalAdvance(QStringLiteral("Wed, Sep 30 0000 00:00:00 PM")) + margins + 8,
                        clock->sizeHint().height());

    ShowPortPanels(main);
}

void FillStatusLine(TKamuWinMain &main, TStatusLine &status)
{
    status.UserLabel = [&main](const QString &text) {
        if (!main.User_label) return;
        main.User_label->setText(text);
        main.User_label->repaint();
    };
    // A panel is looked for by its name until it is made, then kept: the clock and the scan
    // message are written often.
    auto found = std::make_shared<QHash<QString, QPointer<QLabel>>>();
    const auto label = [&main, found](const QString &name) -> QLabel * {
        QPointer<QLabel> &kept = (*found)[name];
        if (!kept) kept = main.findChild<QLabel *>(name);
        return kept;
    };
    status.Panel = [label](const QString &name, const QString &text) { setText(label(name), text); };
    status.ServerPanel = [&main](int panel, const QString &text) { SetServerStatusPanel(main, panel, text); };
    status.ScanMessage = [label](const QString &text, bool error) { showScanMessage(label(QStringLiteral("ScanMsg")), text, error); };
    status.CommPanels = [&main](bool shown) { ShowCommPanels(main, shown); };
}

namespace {
// The status text saved by ShowStatusText.
QString SavedStatusText;
} // namespace

void ShowStatusText(TKamuWinMain &main, const QString &text)
{
    if (!main.User_label) return;
    SavedStatusText = main.User_label->text().left(80);
    main.User_label->setText(text);
    main.User_label->repaint();
}

void RestoreStatusText(TKamuWinMain &main)
{
    if (!main.User_label) return;
    main.User_label->setText(SavedStatusText);
    main.User_label->repaint();
}
