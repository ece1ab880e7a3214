#include "host/plug/CompanionProgramsPlug.h"

#include "core/CompanionArguments.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/TextScramblers.h"
#include "host/PlugContext.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QRandomGenerator>
#include <QUrl>
#include <QWidget>

namespace {

// The maker's own site, opened when the settings name no company address.
const char *const kMakerUrl = "https://www.example.com/";

using TRun = std::function<bool(const QString &fileName, const QString &parameters)>;

int randomBelow(int bound) { return bound > 0 ? int(QRandomGenerator::global()->bounded(bound)) : 0; }

void openHomePage(const TRun &run)
{
    try {
        const QString url = OEMCompanyURL.trimmed().isEmpty() ? QString::fromLatin1(kMakerUrl) : OEMCompanyURL.trimmed();
        const QUrl address = QUrl::fromUserInput(url);
        // An address goes to the web browser; only a program named in its place is run.
        if (!address.isLocalFile() && address.isValid() && QDesktopServices::openUrl(address)) return;
        if (address.isLocalFile() && run(url, QString())) return;
        DText(999, QStringLiteral("<Kmain.OVRA1Clk> cannot open ") + url);
        MsgBox::Inform(EditionName, QStringLiteral("No web browser could be started to open ") + url + QLatin1Char('.'), MsgBox::Warning);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Kmain.OVRA1Clk>") + ExceptionText(e));
    }
}

void runWebAgent(const TRun &run)
{
    try {
        const QString argument = EncID(WebAgentPlainArgument(randomBelow, Time()));
        const QString program = ExeDir + QStringLiteral("VIzaDivuz.exe");
        if (run(program, argument)) return;
        // A program that is not there is named with the folder it is looked for in.
        const QString why = QFileInfo::exists(FindFileNoCase(program))
                                ? QString()
                                : QStringLiteral("\nThe web agent program \"VIzaDivuz.exe\" is not in ") + ExeDir + QLatin1Char('.');
        MsgBox::Inform(EditionName, QStringLiteral("Error Running Web Agent.") + why);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WAgent>") + ExceptionText(e));
    }
}

void runDailyAnalysis(const TRun &run)
{
    try {
        run(ExeDir + QStringLiteral("RODidez.exe"), DailyAnalysisArgument(randomBelow, Time()));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Kmain.DailyAnalysis1Clk>") + ExceptionText(e));
    }
}

} // namespace

void InstallCompanionPrograms(TPlugContext &ctx)
{
    const TRun run = ctx.Main.RunThis;
    // The programs the role start runs: the attendance agent once the station polls (a
    // server) or shows its main screen; on a server ZORuzid where it is installed, once (a
    // copy already running keeps its lock name); and on the single station the updater's
    // check, when the settings ask for it.
    ctx.OnStart([run](const TStartStep &step) {
        const bool server = step.Stage == TStartStage::ServerRunning;
        if ((server || step.Stage == TStartStage::StationGreeted) && IniCfg.Options.EnableAttendAgent &&
            run(ExeDir + QStringLiteral("um_eki.exe"), QStringLiteral("/s")))
            step.Did(QStringLiteral("attendance agent started"));
        if (server && FileExistsNoCase(ExeDir + QStringLiteral("ZORuzid.Exe")) && !SingleInstanceLock::IsRunning(QStringLiteral("TZORuzidForm")) &&
            run(ExeDir + QStringLiteral("ZORuzid.exe"), QString()))
            step.Did(QStringLiteral("ZORuzid started"));
        if (step.Stage == TStartStage::StationReady && StdEdition && AutoUpdateOn) {
            QString url = IniCfg.System.AutoUpdateURL;
            if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
            DText(10, QStringLiteral("Auto Update: ") + url);
            if (run(ExeDir + QStringLiteral("Yarbel.Exe"),
                    QStringLiteral("/A ZarvWin ZQW ") + QLatin1String(StationVersion) + QLatin1Char(' ') + url + QStringLiteral("data")))
                step.Did(QStringLiteral("update check started"));
        }
    });
    if (QMenu *view = ctx.Parent->findChild<QMenu *>(QStringLiteral("View1Menu"))) {
        view->addSeparator();
        QAction *analysis =
            ctx.Menus.AddCommand(QStringLiteral("View1Menu"), QStringLiteral("DailyAnalysis1"), QStringLiteral("Daily Analysis"),
                                 [run] { runDailyAnalysis(run); });
        // [Chart] Enable is read after the window is made.
        analysis->setVisible(IniWindow.DailyAnalysis1Visible);
        QObject::connect(view, &QMenu::aboutToShow, analysis, [analysis] { analysis->setVisible(IniWindow.DailyAnalysis1Visible); });
    }
    if (QMenu *help = ctx.Parent->findChild<QMenu *>(QStringLiteral("Help1Menu"))) {
        QAction *home = ctx.Menus.AddCommand(QStringLiteral("Help1Menu"), QStringLiteral("OVRA1"), QStringLiteral("OVRA Home Page"),
                                             [run] { openHomePage(run); });
        // A company of its own may name the item, read with the settings after the window is made.
        QObject::connect(help, &QMenu::aboutToShow, home, [home] {
            if (!CompanyURLMenuCaption.isEmpty()) home->setText(CompanyURLMenuCaption);
        });
        ctx.Menus.AddCommand(QStringLiteral("Help1Menu"), QStringLiteral("WebAgent1"), QStringLiteral("Web Agent"), [run] { runWebAgent(run); });
    }
}
