#include "app/MainCommands.h"

#include "app/KamuWinMain.h"
#include "app/UtilityMenus.h"
#include "console/forms/MainMenus.h"
#include "core/MapWindow.h"
#include "core/Globals.h"
#include "core/HelpFiles.h"
#include "core/IniSettings.h"
#include "core/PriorityLevels.h"
#include "core/ReportWindows.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "core/forms/InfoForms.h"
#include "platform/Paths.h"
#include "reports/plug/LocationReportsPlug.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

namespace {

// A label that answers a double click.
class TClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> DoubleClicked;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QLabel::mouseDoubleClickEvent(event);
        if (DoubleClicked) DoubleClicked();
    }
};

} // namespace

void ShowDatabaseChoice(TKamuWinMain &main) { main.DatabaseButtonClick(); }

void ShowAccessReports(TKamuWinMain &)
{
    // The report reads the stored records only: the controllers are polled while it is open.
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenAccessReportSelection(QString());
}

void ShowTransactionWindow(TKamuWinMain &)
{
    // The older monitor stands in for the online window while the newer grid is off.
    if (IniCfg.Options.NewOnlineGrid || !ShowTransMonitor()) ShowTransOnline(true);
}

void ShowHelpContents(TKamuWinMain &) { OpenHelpFile(ExeDir + HelpContentsFile(NetEdition, LangIDs.LanguageID)); }

void OfferHelpContents(TKamuWinMain &main)
{
    // The station ships no help of its own: "Contents" (F1) and the map's Help button are
    // offered only where a help file has been installed beside the program.
    const bool installed = HelpInstalled();
    if (QAction *contents = FindControlAction(&main, QStringLiteral("Contents1"))) contents->setVisible(installed);
    if (IMapWindow *map = ServiceIfPublished<IMapWindow>()) map->OfferHelp(installed);
}

void ShowHelpChoice(TKamuWinMain &main)
{
    // The chooser's "Contents" opens the window's own help file: offered only when it is there.
    const bool installed = QFileInfo::exists(FindFileNoCase(ExeDir + main.HelpFile()));
    const auto hasRight = [installed](int right) { return OperatorHasRight(right) && (right != 10 || installed); };
    if (ShowHelpSelForm(&main, hasRight, [&main] { ShowAbout(main); }) == 1) OpenHelpFile(ExeDir + main.HelpFile());
}

void AddServerPanelCommands(TKamuWinMain &main, QWidget *panel, QBoxLayout *layout)
{
    if (QAction *settings = FindControlAction(&main, QStringLiteral("ServerSetting1"))) {
        auto *button = new QToolButton(panel);
        button->setObjectName(QStringLiteral("Button1"));
        button->setDefaultAction(settings);
        layout->addWidget(button);
    }
    auto *counter = new TClickLabel(QStringLiteral("0"), panel);
    counter->setObjectName(QStringLiteral("ServerTran_Panel"));
    counter->setFrameShape(QFrame::Panel);
    counter->DoubleClicked = [&main] {
        if (DebugLevel == 7093) ShowConsole(main);
    };
    layout->addWidget(counter);
}
