#include "app/MainScreenPanels.h"

#include "app/KamuWinMain.h"
#include "app/MainCommands.h"
#include "app/UtilityMenus.h"
#include "comm/trans/NewInterfaceStart.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/HelpFiles.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/forms/DataControls.h"

#include <QAction>
#include <QDockWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace main_screen_panels {

// A status picture that answers a click or a double click.
class TStatusPicture : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> Clicked, DoubleClicked;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (Clicked && event->button() == Qt::LeftButton) Clicked();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QLabel::mouseDoubleClickEvent(event);
        if (DoubleClicked) DoubleClicked();
    }
};

QAction *addPanelItem(QMenu *menu, QAction *before, const char *name, const QString &caption, bool checkable)
{
    auto *a = new QAction(caption, menu);
    a->setObjectName(QLatin1String(name));
    a->setCheckable(checkable);
    menu->insertAction(before, a);
    return a;
}

// The large buttons, each with the menu item whose command it gives; the attendance button
// starts the attendance program through the attendance links, which connect it themselves.
const struct {
    const char *button, *caption, *item;
} kLargeButtons[] = {{"NI_ACK_button", "Off Alarm", "AcknowledgeAlarm1"}, {"NI_Control_button", "Control", "Ctrl_Controller"},
                     {"NI_Access_button", "Access", "DoorAccessibility1"}, {"NI_TZone_button", "T.Zone", "TimeZones1"},
                     {"NI_Timer_button", "Timers", "Timers1"},        {"NI_report_button", "Report", "Report1"},
                     {"NI_Card_button", "Cards", "Cardholders1"},     {"NI_sensor_button", "Sensor", "ctrl_sensor"},
                     {"NI_Output_button", "Output", "ctrl_output"},   {"NI_photo_button", "Photo", "ShowLatestPhoto1"},
                     {"NI_TMS_button", "Attendance", nullptr},        {"NI_Help_button", "Help", nullptr},
                     {"NI_exit_button", "Exit", "Exit1"}};

void buildLargeButtons(TKamuWinMain &main)
{
    auto *dock = new QDockWidget(&main);
    dock->setObjectName(QStringLiteral("Panel4"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setTitleBarWidget(new QWidget(dock));
    auto *panel = new QWidget(dock);
    auto *grid = new QGridLayout(panel);
    int n = 0;
    for (const auto &b : kLargeButtons) {
        auto *button = new QToolButton(panel);
        button->setObjectName(QLatin1String(b.button));
        button->setText(QLatin1String(b.caption));
        button->setMinimumSize(96, 48);
        grid->addWidget(button, n / 2, n % 2);
        ++n;
        QObject::connect(button, &QToolButton::clicked, &main, [&main, b] {
            try {
                if (QLatin1String(b.button) == QLatin1String("NI_Help_button")) {
                    // The large screen's help is always the default edition's file.
                    OpenHelpFile(ExeDir + HelpContentsFile(false, LangIDs.LanguageID));
                    return;
                }
                if (!b.item) return;
                if (QAction *a = FindControlAction(&main, QLatin1String(b.item))) a->trigger();
            } catch (const std::exception &e) {
                DText(999, QStringLiteral("<Kmain.NIButton> ") + QLatin1String(b.button) + QLatin1Char(' ') + ExceptionText(e));
            }
        });
    }
    dock->setWidget(panel);
    main.addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->hide();
}

void buildStatusPictures(TKamuWinMain &main)
{
    auto *panel = new QWidget(&main);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const char *const names[] = {"Image1", "Image2", "Image3", "Image4"};
    const char *const captions[] = {"Station", "About", "Scanning", "Transactions"};
    // The four pictures: the station, the about box, polling and the transaction window.
    const QStyle::StandardPixmap pictures[] = {QStyle::SP_ComputerIcon, QStyle::SP_MessageBoxInformation, QStyle::SP_BrowserReload,
                                               QStyle::SP_FileDialogDetailedView};
    for (int i = 0; i < 4; ++i) {
        auto *picture = new TStatusPicture(panel);
        picture->setObjectName(QLatin1String(names[i]));
        picture->setPixmap(main.style()->standardIcon(pictures[i], nullptr, picture).pixmap(20, 20));
        picture->setToolTip(QLatin1String(captions[i]));
        row->addWidget(picture);
    }
    auto picture = [panel](const char *name) { return panel->findChild<TStatusPicture *>(QLatin1String(name)); };
    picture("Image2")->DoubleClicked = [&main] { ShowAbout(main); };
    // The operator stops and restarts polling from here.
    picture("Image3")->DoubleClicked = [] { ScanningOn = !ScanningOn; };
    picture("Image4")->Clicked = [&main] { ShowTransactionWindow(main); };
    // The new interface's photo beside the panel and its two switches, shown once it starts.
    auto *photo = new QLabel(panel);
    photo->setObjectName(QStringLiteral("Image5"));
    photo->setScaledContents(true);
    photo->hide();
    row->addWidget(photo);
    const struct {
        const char *name, *tip;
        QStyle::StandardPixmap icon;
    } switches[] = {{"SpeedButton14", "Last Transaction", QStyle::SP_FileDialogListView},
                    {"SpeedButton15", "Transactions per Second", QStyle::SP_FileDialogContentsView}};
    // The switches one above the other and the lamps two by two, beside the panel: in a row
    // they would take the width an 800 pixel screen does not have.
    auto *switchColumn = new QVBoxLayout;
    switchColumn->setSpacing(0);
    for (const auto &s : switches) {
        auto *button = new QToolButton(panel);
        button->setObjectName(QLatin1String(s.name));
        button->setIcon(main.style()->standardIcon(s.icon, nullptr, button));
        button->setIconSize(QSize(16, 16));
        button->setToolTip(QLatin1String(s.tip));
        button->setAutoRaise(true);
        button->hide();
        switchColumn->addWidget(button);
    }
    row->addLayout(switchColumn);
    // The four indicator lamps of the panel, as they come: nothing lights them yet.
    auto *lamps = new QGridLayout;
    lamps->setSpacing(2);
    for (int i = 1; i <= 4; ++i) {
        auto *led = new ThhALed(panel);
        led->setObjectName(QStringLiteral("hhALed") + QString::number(i));
        lamps->addWidget(led, (i - 1) / 2, (i - 1) % 2);
    }
    row->addLayout(lamps);
    main.statusBar()->addPermanentWidget(panel);
}

// The status pictures, on the status line or in their own bar. Other windows of the station
// have panels of that name too, so they are looked for there alone.
QWidget *statusPictures(TKamuWinMain &main)
{
    if (auto *bar = main.findChild<QToolBar *>(QStringLiteral("Panel1Bar"))) return bar->findChild<QWidget *>(QStringLiteral("Panel1"));
    return main.statusBar()->findChild<QWidget *>(QStringLiteral("Panel1"), Qt::FindDirectChildrenOnly);
}

} // namespace main_screen_panels

using namespace main_screen_panels;

void StartNewInterfacePanels(TKamuWinMain &main, const QString &firstLine)
{
    QWidget *panel = statusPictures(main);
    // The pictures are too large for the status line: they get a bar of their own below the
    // window's work area, above the status line.
    if (panel && panel->parentWidget() == main.statusBar()) {
        main.statusBar()->removeWidget(panel);
        auto *bar = new QToolBar(&main);
        bar->setObjectName(QStringLiteral("Panel1Bar"));
        bar->setMovable(false);
        bar->addWidget(panel);
        main.addToolBarBreak(Qt::BottomToolBarArea);
        main.addToolBar(Qt::BottomToolBarArea, bar);
        panel->show();
        const QAction *item = FindControlAction(&main, QStringLiteral("StatusPanel1"));
        bar->setVisible(!item || item->isChecked());
    }
    if (INewInterfaceStart *ui = Service<INewInterfaceStart>()) ui->StartNewInterface(firstLine);
}

void InstallMainScreenPanels(TKamuWinMain &main)
{
    buildLargeButtons(main);
    buildStatusPictures(main);
    if (QMenu *view = main.findChild<QMenu *>(QStringLiteral("View1Menu"))) {
        QAction *before = FindControlAction(&main, QStringLiteral("TransactionPanel1"));
        QAction *large = addPanelItem(view, before, "MainPanel1", QStringLiteral("Main Panel"), true);
        QAction *status = addPanelItem(view, before, "StatusPanel1", QStringLiteral("Status Panel"), true);
        status->setChecked(true);
        auto toggles = [&main](QAction *item, const char *panel) {
            QObject::connect(item, &QAction::triggered, &main, [&main, panel](bool on) {
                QWidget *w = QLatin1String(panel) == QLatin1String("Panel1") ? statusPictures(main)
                                                                             : main.findChild<QWidget *>(QLatin1String(panel));
                // A panel that has a bar of its own goes with its bar.
                if (auto *bar = w ? qobject_cast<QToolBar *>(w->parentWidget()) : nullptr) bar->setVisible(on);
                else if (w) w->setVisible(on);
            });
        };
        toggles(large, "Panel4");
        toggles(status, "Panel1");
    }
}
