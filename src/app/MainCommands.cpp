#include "app/MainCommands.h"
#include "comm/poll/LinePause.h"
#include "app/StatusLinePanels.h"
#include "reports/plug/LocationPlug.h"

#include "app/KamuWinMain.h"
#include "app/UtilityMenus.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/PriorityLevels.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "core/forms/InfoForms.h"
#include "console/forms/MainMenus.h"
#include "console/map/forms/MapForm.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/PointDBForm.h"
#include "readers/forms/PointPopUpDlg.h"
#include "readers/forms/RdrDBForm.h"
#include "readers/forms/ReaderMenuForms.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <memory>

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

// Runs a window that needs the controller line: polling is paused for it and given back
// as it was, with the driver's abort flag cleared, when it closes.
template <class Show> void withLine(TKamuWinMain &main, Show &&show) { RunWithLinePaused(main.Comm(), show); }

} // namespace

void ShowDatabaseChoice(TKamuWinMain &main) { main.DatabaseButtonClick(); }

void ShowAccessReports(TKamuWinMain &main)
{
    withLine(main, [] { OpenAccessReportSelection(QString()); });
}

void RunWithLinePaused(TKamuWinMain &main, const std::function<void()> &show) { withLine(main, show); }

void ShowTransactionWindow(TKamuWinMain &)
{
    // The older monitor stands in for the online window while the newer grid is off.
    if (IniCfg.Options.NewOnlineGrid || !ShowTransMonitor()) ShowTransOnline(true);
}

QString HelpContentsFile(bool netEdition, int languageId)
{
    if (netEdition) return languageId == 1 ? QStringLiteral("Qva_Cgb.chm") : languageId == 2 ? QStringLiteral("Qva_Cb5.chm") : QStringLiteral("QuiVas.chm");
    return languageId == 1 ? QStringLiteral("Zqw_Cgb.chm") : languageId == 2 ? QStringLiteral("Zqw_Cb5.chm") : QStringLiteral("ZarvWin.Chm");
}

bool OpenHelpFile(const QString &name)
{
    // The help files come from a system whose file names ignore letter case.
    const QString path = FindFileNoCase(name);
    if (!QFileInfo::exists(path)) {
        MsgBox::Inform(EditionName, QStringLiteral("No help is installed with this station: the help file ") + QDir::toNativeSeparators(path) +
                                        QStringLiteral(" is not there."),
                       MsgBox::Warning);
        return false;
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return true;
    DText(999, QStringLiteral("<Help> no viewer for ") + path);
    MsgBox::Inform(EditionName, QStringLiteral("No program to show the help file ") + QDir::toNativeSeparators(path) + QLatin1Char('.'), MsgBox::Warning);
    return false;
}

void ShowHelpContents(TKamuWinMain &) { OpenHelpFile(ExeDir + HelpContentsFile(NetEdition, LangIDs.LanguageID)); }

bool HelpInstalled() { return QFileInfo::exists(FindFileNoCase(ExeDir + HelpContentsFile(NetEdition, LangIDs.LanguageID))); }

void OfferHelpContents(TKamuWinMain &main)
{
    // The station ships no help of its own: "Contents" (F1) and the map's Help button are
    // offered only where a help file has been installed beside the program.
    const bool installed = HelpInstalled();
    if (QAction *contents = FindControlAction(&main, QStringLiteral("Contents1"))) contents->setVisible(installed);
    if (TMapForm *map = main.MapForm())
        if (QWidget *button = map->ToolBar->findChild<QWidget *>(QStringLiteral("HelpBut"))) button->setVisible(installed);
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
