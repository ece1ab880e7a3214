// The installers of the station's libraries, in the order they run, and the context the main
// window gives them. A library plugs itself in through its installer; the main window only
// names it here.
#include "app/KamuWinMain.h"

#include "app/StationForms.h"
#include "app/StatusLinePanels.h"
#include "access/ScheduledImports.h"
#include "access/plug/AccessWindowsPlug.h"
#include "access/plug/TimeModelPlug.h"
#include "access/plug/CardListsPlug.h"
#include "cards/forms/CardCompanionForms.h"
#include "cards/plug/CardCompanionWindowsPlug.h"
#include "cards/plug/CardHolderWindowsPlug.h"
#include "cards/plug/CardUpkeepPlug.h"
#include "cards/plug/OneCardSenderPlug.h"
#include "comm/plug/CommSettingsPlug.h"
#include "comm/plug/CommWindowsPlug.h"
#include "comm/plug/ControllerLinePlug.h"
#include "comm/plug/NewInterfacePlug.h"
#include "comm/plug/StatusLinePlug.h"
#include "console/forms/ImgViewerForm.h"
#include "console/plug/ImageViewerLinkPlug.h"
#include "console/forms/MainMenus.h"
#include "console/map/plug/MapWindowsPlug.h"
#include "console/plug/ConsoleLivePlug.h"
#include "console/plug/LanguageSwitchPlug.h"
#include "core/StationServices.h"
#include "devices/deskreader/forms/UX787Form.h"
#include "devices/plug/DeskReaderLinkPlug.h"
#include "devices/dialer/forms/DialerForm.h"
#include "devices/plug/DialersPlug.h"
#include "devices/plug/DeviceFamiliesPlug.h"
#include "host/PlugContext.h"
#include "host/plug/AdminWindowsPlug.h"
#include "host/plug/CompanionProgramsPlug.h"
#include "host/plug/StationCorePlug.h"
#include "net/attendance/plug/AttendanceLinksPlug.h"
#include "net/minisrv/plug/MiniServersPlug.h"
#include "net/notify/plug/NotificationsPlug.h"
#include "net/station/plug/ClientPollPlug.h"
#include "net/station/plug/CommEventsPlug.h"
#include "net/station/plug/MessageChannelPlug.h"
#include "net/station/plug/ServerSettingsWindowPlug.h"
#include "net/station/plug/StationLinkPlug.h"
#include "net/web/plug/WebCameraPlug.h"
#include "net/web/plug/WebServerPlug.h"
#include "readers/plug/ReaderWindowsPlug.h"
#include "readers/plug/CardHolderControlPlug.h"
#include "readers/plug/CardQueuePlug.h"
#include "readers/plug/ReaderTableWindowsPlug.h"
#include "readers/plug/SettingsWindowsPlug.h"
#include "readers/plug/VerifyServicesPlug.h"
#include "reports/forms/ReportForms.h"
#include "reports/plug/ReportWindowsPlug.h"
#include "reports/plug/BackupWindowsPlug.h"
#include "reports/plug/LocationReportsPlug.h"
#include "skin/plug/StationSkinPlug.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>

void TKamuWinMain::RegisterInstallers()
{
    // First, so that the skin goes after every other installer's part.
    installers_.Add(QStringLiteral("skin"), heSingle | heClient, InstallStationSkin);
    // Before every installer whose start needs the line: its start comes first in a stage and
    // its stop last (the mini servers take its polling over through it).
    installers_.Add(QStringLiteral("controller line"), heAll, InstallControllerLine);
    // Before the card upkeep, whose notifications item follows its daily analysis in the View menu.
    installers_.Add(QStringLiteral("companion programs"), heAll, InstallCompanionPrograms);
    installers_.Add(QStringLiteral("station core"), heAll, InstallStationCore);
    installers_.Add(QStringLiteral("communication settings"), heAll, InstallCommSettings);
    installers_.Add(QStringLiteral("one card sender"), heAll, InstallOneCardSender);
    // After the one card sender, whose failed sends it queues again.
    installers_.Add(QStringLiteral("status line"), heAll, InstallStatusLine);
    installers_.Add(QStringLiteral("new interface"), heAll, InstallNewInterface);
    installers_.Add(QStringLiteral("card queue"), heSingle | hePlain | heServer | heCommStation, InstallCardQueue);
    installers_.Add(QStringLiteral("card upkeep"), heAll, InstallCardUpkeep);
    installers_.Add(QStringLiteral("time model"), heAll, InstallTimeModel);
    // After the time model, whose progress window it shares.
    installers_.Add(QStringLiteral("card lists"), heAll, InstallCardLists);
    installers_.Add(QStringLiteral("card holder control"), heAll, InstallCardHolderControl);
    installers_.Add(QStringLiteral("card holder windows"), heAll, InstallCardHolderWindows);
    installers_.Add(QStringLiteral("verify view"), heAll, InstallVerifyServices);
    installers_.Add(QStringLiteral("web server"), heAll, InstallWebServer);
    installers_.Add(QStringLiteral("station link"), heAll, InstallStationLink);
    installers_.Add(QStringLiteral("notifications"), heAll, InstallNotifications);
    // After the station link, whose server it answers for.
    installers_.Add(QStringLiteral("mini servers"), heServer | heCommStation, InstallMiniServers);
    // After the mini servers: the start makes the families the settings switch on, in the
    // order of their table, after the mini servers. Each family's own installer comes with it.
    AddDeviceFamilies(installers_);
    installers_.Add(QStringLiteral("companion links"), heAll, InstallAttendanceLinks);
    installers_.Add(QStringLiteral("location reports"), heAll, InstallLocationReports);
    installers_.Add(QStringLiteral("map windows"), heAll, InstallMapWindows);
    installers_.Add(QStringLiteral("console live windows"), heAll, InstallConsoleLive);
    installers_.Add(QStringLiteral("web camera"), heAll, InstallWebCamera);
    installers_.Add(QStringLiteral("image viewer"), heAll, InstallImageViewerLink);
    installers_.Add(QStringLiteral("desk reader"), heAll, InstallDeskReaderLink);
    installers_.Add(QStringLiteral("dialers"), heAll, InstallDialers);
    installers_.Add(QStringLiteral("client poll"), heAll, InstallClientPoll);
    // After the client poll, whose engine steps it extends with the verify list received.
    installers_.Add(QStringLiteral("message channel"), heAll, InstallMessageChannel);
    installers_.Add(QStringLiteral("reader windows"), heAll, InstallReaderWindows);
    installers_.Add(QStringLiteral("reader and point tables"), heAll, InstallReaderTableWindows);
    installers_.Add(QStringLiteral("access windows"), heAll, InstallAccessWindows);
    installers_.Add(QStringLiteral("card companion windows"), heAll, InstallCardCompanionWindows);
    installers_.Add(QStringLiteral("report windows"), heAll, InstallReportWindows);
    installers_.Add(QStringLiteral("administration windows"), heAll, InstallAdminWindows);
    installers_.Add(QStringLiteral("settings windows"), heAll, InstallSettingsWindows);
    installers_.Add(QStringLiteral("communication windows"), heAll, InstallCommWindows);
    installers_.Add(QStringLiteral("backup windows"), heAll, InstallBackupWindows);
    installers_.Add(QStringLiteral("server settings window"), heServer | heCommStation, InstallServerSettingsWindow);
    installers_.Add(QStringLiteral("language switch"), heAll, InstallLanguageSwitch);
    // After the station link, whose server it asks whether a client's command holds the line.
    installers_.Add(QStringLiteral("communication events"), heAll, InstallCommEvents);
}

void TKamuWinMain::MakePlugContext()
{
    plug_ = std::make_unique<TPlugContext>(db_, *comm_, *commands_, *clientPoll_, this);
    TPlugContext &c = *plug_;
    c.Menus.AddCommand = [this](const QString &menu, const QString &name, const QString &text, std::function<void()> run) {
        auto *item = new QAction(text, this);
        item->setObjectName(name);
        connect(item, &QAction::triggered, this, [run = std::move(run)] { run(); });
        // No menu named: the window's own action (a name left empty would match any menu).
        if (QMenu *m = menu.isEmpty() ? nullptr : findChild<QMenu *>(menu)) m->addAction(item);
        else addAction(item);
        return item;
    };
    c.Menus.Find = [this](const QString &name) { return FindControlAction(this, name); };
    c.Status.Message = [this](const QString &text) { statusBar()->showMessage(text); };
    c.Status.CountServerTran = [this] { CountServerTran(*this); };
    c.Status.MapPanel = SetMapStatusPanel;
    FillStatusLine(*this, c.Status);
    c.Main.AddServerMemo = [this](const QString &line) { AddServerMemo(line); };
    c.Main.ServerPanelLayout = [this] { return serverPanel_ ? qobject_cast<QBoxLayout *>(serverPanel_->layout()) : nullptr; };
    c.Main.WriteToAuditTrail = [this](const QString &action, const QString &target) { WriteToAuditTrail(action, target); };
    c.Main.CardTableName = [this] { return CardTableName(); };
    c.Main.AllPinsDefault = [this] { return AllPinDefault; };
    c.Main.OffAlarmBuzzer = [this] { OffAlarmBuzzer(); };
    c.Main.PointOffAlarm = [this] { PointOffAlarm(); };
    c.Main.SplashProgress = [this](int percent) {
        if (auto *splash = qobject_cast<TSplashForm *>(splash_.data()); splash && splash->Progress()) splash->Progress()->setValue(percent);
    };
    c.Main.CloseSplash = [this] {
        if (splash_) splash_->close();
    };
    c.Main.CloseMain = [this] { close(); };
    c.Main.StopBySystem = [this] { StopBySystem = true; };
    c.Main.SettingsTableFlag = [this](DbIniKey key) { return DbIniFlag(key); };
    c.Main.AutoRestartPending = [this] { return AutoRestartPending; };
    c.Main.UserLabelText = [this] { return User_label ? User_label->text() : QString(); };
    c.Main.SetUserLabel = [this](const QString &text) {
        if (User_label) User_label->setText(text);
    };
    c.Main.DisableAllMenus = [this] { DisablePDMenuALLItems(); };
    c.Main.F8MasterList = [this] { return F8MasterList; };
    c.Main.OV8KSMasterList = [this] { return OV8KSMasterList; };
    c.Main.SetMasterUnits = [this](bool controllers, const QStringList &units) { (controllers ? OV8KSMasterList : F8MasterList) = units; };
    c.Status.ShowPortPanels = [this] { ShowPortPanels(*this); };
    c.Main.RunThis = [this](const QString &file, const QString &params) { return RunThis(file, params); };
    c.Main.CardRowCount = [this] { return CountCards().toInt(); };
    c.Main.GetARDeptList = [this](QString &departments, QString &controllers) { GetARDeptList(departments, controllers); };
    c.Main.ImportCardFile = [this](const QString &file) {
        auto *upkeep = Part<TCardUpkeep>();
        return upkeep && upkeep->ImportFile(file);
    };
    c.Main.PermanentAllDoors = [this](const QString &mode) { PermanentAllDoors(mode); };
    c.Main.ShowChild = [this](QWidget *child, bool maximized) { ShowMdiChild(child, maximized); };
    c.Main.WorkArea = [this] { return mdi_; };
}

bool TKamuWinMain::Zantrel_GetStoreCode()
{
    TScheduledImports *imports = Part<TScheduledImports>();
    const bool ok = imports->Zantrel_GetStoreCode();
    StoreCode = imports->StoreCode;
    return ok;
}

