#include "app/KamuWinMain.h"
#include "platform/forms/MenuBarLetters.h"
#include "platform/forms/WholeTexts.h"
#include "app/HookWiring.h"
#include "app/MainScreenPanels.h"
#include "app/StatusLinePanels.h"
#include "app/UtilityMenus.h"

#include "access/CardCache.h"
#include "access/forms/ProgressStatusForm.h"
#include "net/station/StationLinkServer.h"
#include "net/station/StationLinkClient.h"
#include "skin/plug/StationSkinPlug.h"
#include "net/web/WebServer.h"
#include "access/ScheduledImports.h"
#include "cards/SqlCardHolders.h"
#include "devices/deskreader/forms/UX787Form.h"
#include "console/forms/ConsoleForms.h"
#include "console/OperatorRights.h"
#include "console/map/MapDocking.h"
#include "readers/ReaderTableWindows.h"
#include "comm/trans/NewInterfaceStart.h"
#include "core/CardHolderWindow.h"
#include "core/MapWindow.h"
#include "core/MainWindowStatus.h"
#include "core/TextConsole.h"
#include "core/TransOnlineWindow.h"
#include "core/TypedServices.h"
#include "console/forms/MainMenus.h"
#include "core/StartFiles.h"
#include "core/StationConnect.h"
#include "core/IPSecurityCode.h"
#include "comm/trans/TransDayTables.h"
#include "comm/poll/NetworkController.h"
#include "core/StationServices.h"
#include "core/LanguageSwitchService.h"
#include "core/TypedServices.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/ClientPoll.h"
#include "comm/poll/LineJobs.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "devices/enrol/EnrolInstall.h"
#include "net/notify/Notifier.h"
#include "comm/forms/CommViewForm.h"
#include "comm/poll/ActionExecutor.h"
#include "comm/forms/SCSCardForm.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/poll/CommTimers.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/poll/ReaderScanBuild.h"
#include "comm/trans/IORunList.h"
#include "comm/wire/PollState.h"
#include "core/CommandLine.h"
#include "core/forms/CmsgForm.h"
#include "core/Globals.h"
#include "core/HostInfo.h"
#include "core/IniSettings.h"
#include "core/StationRole.h"
#include "platform/Database.h"
#include "core/CmsgLayout.h"
#include "core/LocalText.h"
#include "core/PriorityLevels.h"
#include "core/RawFormat.h"
#include "core/Logger.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "platform/forms/EscapeKey.h"
#include "platform/forms/MessageBoxDialog.h"
#include "platform/forms/WorkAreaWindows.h"
#include "platform/Paths.h"
#include "platform/SharedMemoryView.h"
#include "readers/CmdQueue.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QStyle>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUrl>

TKamuWinMain *KamuWinMain = nullptr;

namespace {
const QString kVersion = QString::fromLatin1(StationVersion);
}

TKamuWinMain::TKamuWinMain(QWidget *parent) : TFormBase(parent)
{
    KamuWinMain = this;
    CmsgOwner = this;
    ForgetStop();
    // The main form wires the windows of the lower subsystems before it builds them.
    InstallMessageBoxDialog();
    InstallCommForms();
    setObjectName(QStringLiteral("TKamuWinMain"));
    // The skin's style is the application's before the panels are made and measured.
    PrepareSkinEngine(this);
    mdi_ = new QMdiArea(this);
    setCentralWidget(mdi_);
    menuLetters_ = new TMenuBarLetters(this, mdi_);
    // Ctrl+F4 and Alt+F4 close the work area's active window alone, on every platform.
    workAreaWindows_ = new TWorkAreaWindows(this, mdi_);
    comm_ = new TCommStation(db_, nullptr, this);
    BuildRightsControls();
    InstallConsoleForms({&db_, &comm_->OnlineLines(), this, [this] { return newInterfaceOn_; }});
    InstallUtilityActions(*this);
    InstallMainScreenPanels(*this);
    commands_ = std::make_unique<TUserCommands>(comm_->Engine(), &db_);
    // The command layer's, the engine's and the client poll's hooks are filled by their
    // installers (net/station/plug/ClientPollPlug, CommEventsPlug).
    clientPoll_ = std::make_unique<TClientPoll>(comm_->Engine(), &db_);
    clientPoll_->Online = &comm_->OnlineLines();
    SCSCardForm = new TSCSCardForm(commands_->Cards().Progress, this);
    SCSCardForm->SetCommands(commands_.get());
    SCSCardForm->Line = &comm_->LineJobs();
    MakePlugContext();
    RegisterInstallers();
    PublishStatusService();
}

bool TKamuWinMain::installEdition()
{
    // The main screen's refresh docks the map; the database chooser opens the reader tables.
    NeedService<IMapDocking>(QStringLiteral("main window"));
    NeedService<IReaderTables>(QStringLiteral("main window"));
    NeedService<INewInterfaceStart>(QStringLiteral("main window"));
    NeedService<ITextConsole>(QStringLiteral("main window"));
    // The View menu's transaction panel.
    NeedService<ITransOnlineWindow>(QStringLiteral("main window"));
    // The map's status panels, help button and rights; the database chooser's card holders.
    NeedService<IMapWindow>(QStringLiteral("main window"));
    NeedService<ICardHolderWindows>(QStringLiteral("main window"));
    // The start's card list for LAN commands and fast transactions.
    NeedService<ICardCache>(QStringLiteral("main window"));
    // The store code's read at the role start.
    plug_->NeedPart<TScheduledImports>(QStringLiteral("scheduled imports"), QStringLiteral("main window"));
    installers_.RunAll(*plug_, CurrentHookEdition());
    ProgressStatusForm = plug_->Part<TProgressStatusForm>();
    InstallStatusLinePanels(*this);
    const bool servicesMissing = RefuseUnpublishedServices();
    const bool partsMissing = RefuseMissingParts(*plug_);
    return !servicesMissing && !partsMissing;
}

TKamuWinMain::~TKamuWinMain()
{
    // Long work still on a stack of its own (a station taken apart without its exit) ends
    // where it stands now, while the commands, hooks and parts it uses are all still there.
    if (comm_) comm_->LineJobs().EndWorkOnItsOwnStack();
    ClearNotedHooks();
    if (plug_) plug_->RunEnd();
    WithdrawStatusService();
    RemoveConsoleForms();
    // The window shows the card sender's progress, which goes with the commands below.
    delete SCSCardForm;
    SCSCardForm = nullptr;
    if (IORunList && IORunList->parent() == this) {
        delete IORunList;
        IORunList = nullptr;
    }
    if (CmsgOwner == this) CmsgOwner = nullptr;
    if (KamuWinMain == this) KamuWinMain = nullptr;
}

void TKamuWinMain::err_log(const QString &message) { ::err_log(message); }

void TKamuWinMain::PermanentAllDoors(const QString &mode)
{
    // Unlocking every door is a controller command: it needs the operator's right to send them.
    if (!PriorityRights[13]) {
        DText(999, QStringLiteral("<PermanentAllDoors> refused for ") + CurUserID + QStringLiteral(": no right to control the doors"));
        CMessageDlg(InIntern(656, QStringLiteral("Access Denied.")), CmsgOkOnly);
        return;
    }
    commands_->Doors().PermanentAllDoors(mode);
}

bool TKamuWinMain::FormCreate(const QStringList &arguments)
{
    createStep_ = 0;
    try {
        RunCreateSteps(arguments);
        // Made and wired: the station refuses an installer that left a hook empty which no
        // library names as left empty on purpose. The device families the role start makes
        // fill some hooks only then, so here a hook listed for any edition passes; the role
        // start's end checks for the edition the station runs as.
        if (!exitRequested_ && RefuseIncompleteInstallers(installers_, 0)) {
            exitRequested_ = true;
            CloseDown();
        }
        return !exitRequested_;
    } catch (const std::exception &e) {
        QString message = QString::fromLocal8Bit(e.what());
        // The local data file found damaged by a later step: the message names it and says
        // what to do, and a copy of it is kept.
        if (DBType == QLatin1String("P") && !dynamic_cast<const StartFileFault *>(&e) && IsDamagedStoreMessage(message)) {
            const QString file = DataFolder() + QLatin1String(LocalDatabaseFile);
            try {
                RefuseStartFile(LocalStoreWhat(), file, {StartFileState::Damaged, message});
            } catch (const StartFileFault &fault) {
                message = fault.Message();
            }
        }
        MsgBox::Inform(QApplication::applicationName(),
                       QStringLiteral("System Exception ") + QString::number(createStep_) +
                           QStringLiteral(", Program Terminate. ") + QLatin1Char('\r') + message,
                       MsgBox::Error);
        try {
            err_log(QStringLiteral("Error ") + QString::number(createStep_) + QStringLiteral(" : System Exception") + message);
        } catch (const std::exception &) {
            // The log itself is unusable; the message box has told the operator.
        }
        if (createStep_ == 1) SetAsideDamagedTransTable();
        CloseDown();
        return false;
    }
}

void TKamuWinMain::ApplyCommandLine(const QStringList &arguments)
{
    const TLaunchOptions opt = ParseCommandLine(arguments.mid(1), Now());
    StdEdition = opt.StdEdition;
    NetEdition = opt.NetEdition;
    CommStationRole = opt.CommStationRole;
    HiddenLaunch = opt.HiddenLaunch;
    TokenLaunch = opt.TokenLaunch;
    if (opt.TokenLaunch || opt.HiddenLaunch) CurUserID = opt.CurUserID;
    LaunchPassword = opt.LaunchPassword;
    LaunchIniName = opt.LaunchIniName;
}

void TKamuWinMain::RunCreateSteps(const QStringList &arguments)
{
    // 1. Program folder, month log, launch fields, command line.
    KeepDialogTitlesWhole();
    ExeDir = ProgramFolder();
    LogFileName = MonthLogFileName(Date());
    F8MasterList.clear();
    OV8KSMasterList.clear();
    CurUserID.clear();
    LaunchPassword.clear();
    LaunchIniName.clear();
    ApplyCommandLine(arguments);
    // A settings file that is there but empty or damaged is not read as defaults.
    const QString settings = ZWIniFileName();
    const StartFileCheck settingsCheck = CheckSettingsFile(settings);
    if (!settingsCheck.usable()) RefuseStartFile(QStringLiteral("settings file"), settings, settingsCheck);

    // 2. Edition name and help file.
    if (NetEdition) {
        EditionName = QStringLiteral("QuiVas");
        helpFile_ = QStringLiteral("ZarvPro.Hlp");
    } else if (StdEdition) {
        EditionName = QStringLiteral("Zarv.Win");
        helpFile_ = QStringLiteral("ZarvWin.Hlp");
    } else {
        EditionName = QStringLiteral("KamuWIN");
        helpFile_ = QStringLiteral("kamuwin.hlp");
    }

    // 3. A pending software update hands over to the updater.
    AutoUpdateOn = ReloadSetting(IniCfg.System.AutoUpdate);
    if (AutoUpdateOn && StdEdition && QFile::exists(ExeDir + QStringLiteral("_$SWU"))) {
        DText(999, QStringLiteral("** Software Update Found."));
        RunThis(ExeDir + QStringLiteral("Yarbel.Exe"), QStringLiteral("/R"));
        exitRequested_ = true;
        return;
    }

    // 4. Working fields, the comm and link counters and flags.
    ResetPollState();
    IPSecurityCode = QStringLiteral("00000000");
    DBType = QStringLiteral("P");
    SqlLinkDown = false;
    AltLangText = false;

    // 5. Caption.
    setWindowTitle(TokenLaunch && !LaunchIniName.isEmpty() ? EditionName + QStringLiteral(" (") + LaunchIniName + QLatin1Char(')')
                                                            : EditionName);

    // 6-7. Start lines.
    err_log(QString());
    err_log(NetEdition ? EditionName + QLatin1Char(' ') + kVersion + QStringLiteral(" Started.")
                       : EditionName + QStringLiteral(" Manager ") + kVersion + QStringLiteral(" Started."));

    // 8. The edition is known now, a networked station's role read from the settings: its
    // installers install, and the station goes no further when one asks for a service that
    // none of them publishes.
    LoadStationRole();
    commands_->Role = SettingsStationRole();
    if (!installEdition()) {
        exitRequested_ = true;
        CloseDown();
        return;
    }

    // 9. Keys needed before the database.
    DBAliasName = IniKeyText(IniKey::DatabaseAlias);
    const int delay = ReloadSetting(IniCfg.Server.StartUpDelaySec);
    if (delay > 0) {
        err_log(QStringLiteral("StartUp Delay: ") + QString::number(delay) + QStringLiteral(" Sec."));
        QThread::sleep(static_cast<unsigned long>(delay));
    }

    // 10. Database kind.
    if (NetEdition) {
        DBType = QStringLiteral("S");
        shownMenuItems_ << QStringLiteral("Full Expand") << QStringLiteral("Full Collapse") << QStringLiteral("Acknowledge Alarm");
    } else if (StdEdition) {
        // The single-station edition's own file, even after a launch token named another.
        const QString kind = IniKeyText(IniKey::LocalDatabaseKind);
        DBType = kind.isEmpty() ? QStringLiteral("P") : kind.left(1).toUpper();
        NetFileDir = IniKeyText(IniKey::LocalNetDir);
        DBFolder = IncludeTrailingSlash(IniKeyText(IniKey::LocalDatabaseFolder));
    }
    // The menu items of the edition: the installers added theirs before the edition was known.
    ApplyControlStates(this, EditionMenuStates(NetEdition, StdEdition));

    // 11. Connect.
    if (DBType != QLatin1String("P")) {
        DText(999, QStringLiteral("SQL Database"));
        if (!SQLDB_Connect(true)) {
            // The connection routine has told the operator; the program ends here.
            exitRequested_ = true;
            CloseDown();
            return;
        }
    } else {
        DText(999, QStringLiteral("Paradox Database"));
        // Throws when the data folder or file cannot be opened: start-up reports it with its step.
        ConnectLocalDatabase(db_);
    }

    // 12. Shared tables of the main unit.
    createStep_ = 32;
    ResetRawtype();
    GetAutoDialList();

    // 13. The transaction day table (local tables), or the SQL menu items.
    createStep_ = 1;
    if (DBType == QLatin1String("P")) {
        TTransDayTables(db_).PrepareTransTable();
    } else {
        shownMenuItems_ << QStringLiteral("Tree View Panel");
        hiddenMenuItems_ << QStringLiteral("Reindex");
    }

    // 14. Comm defaults, then the settings file.
    createStep_ = 25;
    CommPortNo = 1;
    CommBaudRate = 2400;
    CommInterfaceType = QStringLiteral("OV60");
    ScanningOn = true;
    LoadPINEntry();
    ::LoadIniInfo();
    LoadChosenPrinter();

    // 15. Networked edition: settings table and role.
    if (NetEdition) {
        LoadDBIni();
        if (StationRole == QLatin1String("S")) {
            DText(999, CommStationRole ? QStringLiteral("Plovex CommStation") : QStringLiteral("QuiVas Server"));
            if (IniCfg.ZKFP.Enable && !IniCfg.ZKFP.USBScanner && IniCfg.ZKFP.MasterF8.isEmpty() && F8MasterList.isEmpty())
                MsgBox::Inform(EditionName, QStringLiteral("No F8 Master Unit Defined."), MsgBox::Warning);
            if (IniCfg.OV8KS.Enable && IniCfg.OV8KS.Master.isEmpty() && OV8KSMasterList.isEmpty())
                MsgBox::Inform(EditionName, QStringLiteral("No OV8KS Master Unit Defined."), MsgBox::Warning);
            if (IniCfg.JWFP.Enable && IniCfg.JWFP.MasterJW.isEmpty())
                MsgBox::Inform(EditionName, QStringLiteral("No JWFP Master Unit Defined."), MsgBox::Warning);
        } else {
            DText(999, QStringLiteral("QuiVas Client"));
            hiddenMenuItems_ << QStringLiteral("Communication Setup");
        }
        if (DBAliasName.toUpper() != QLatin1String("ZARVPRO"))
            DText(20, QStringLiteral("DBAlias Redirect: ") + DBAliasName);
        Queue_InitDone();
        if (StationRole == QLatin1String("S") && IniCfg.ZKFP.USBScanner)
            db_.CreateIfNotThere(QStringLiteral("IMGF8"));
    }

    // 16.
    if (StdEdition) DText(20, QStringLiteral("NetDir = ") + NetFileDir);
    DText(0, QStringLiteral("D.Mode = ") + QString::number(DebugLevel) +
                 QStringLiteral("  Path=") + ExeDir);

    // 17. Transaction codes.
    db_.QJ804_ReworkTRCODE(StdEdition && IniCfg.QJ804.Enable);
    db_.GetTranCodeFromTable();

    // 18.
    if (FirstLastNames) cardTableName_ = QStringLiteral("IntCards");

    // 19. LAN security code.
    if (LanLoginMode == 1) {
        std::array<quint8, 4> code{};
        ::ReadIPSecurityCode(code);
        IPSecurityCode = Format(QStringLiteral("%2.2X%2.2X%2.2X%2.2X"), int(code[0]), int(code[1]), int(code[2]), int(code[3]));
    }

    // 20.
    if (StdEdition && (IniCfg.CommSetting.LANCommand || SpeedTransOn))
        if (ICardCache *cache = Service<ICardCache>()) cache->BuildCardList(QStringLiteral("_ALL_"));

    // 21.
    if (!ConnectAttendanceDatabase(db_, true)) {
        exitRequested_ = true;
        CloseDown();
        return;
    }

    // 22. Machine facts for a detailed log.
    if (DebugLevel > 10) {
        err_log(QStringLiteral("OS  = ") + WindowsVersionText());
        err_log(QStringLiteral("H/D = ") + DiskSizeText(QStringLiteral("C")));
        err_log(QStringLiteral("RAM = ") + MemorySizeText());
        err_log(QStringLiteral("  Total Cards = ") + CountCards());
    }

    // 23. Shared memory: the companion links open their views.
    startStage(TStartStage::CreatedViews);

    // 24.
    if (IniCfg.Options.OV9000Support) ::PrepareOV9000DeviceList(db_, comm_->OV9000Points);

    // 25. The attendance program's tables.
    if (DBType == QLatin1String("P") && !IniCfg.Options.ZWTMSDBPath.isEmpty()) ConnectAttendanceTables(db_, IniCfg.Options.ZWTMSDBPath);

    // 26. Skin: the one the settings choose (its installer's).
    startStage(TStartStage::CreatedSkin);

    // 27. Interface and language.
    // The settings' own value was dropped when they were read: the edition decides.
    if (StdEdition) newInterfaceOn_ = IniCfg.Options.NewInterface = true;
    if (ILanguageSwitch *language = Service<ILanguageSwitch>()) language->SwitchLanguage(false);

    // 28. Audit row.
    const QString target = InIntern(53, QStringLiteral("Ver")) + QLatin1Char(' ') + kVersion;
    if (NetEdition && StationRole == QLatin1String("S")) {
        CheckCardPIN();
        WriteToAuditTrail(InIntern(374, QStringLiteral("Server Started")), target);
    } else {
        WriteToAuditTrail(InIntern(374, QStringLiteral("Manager Started")), target);
    }

    // 29.
    if (DBType == QLatin1String("P")) {
        if (IniCfg.Options.AutoPreindex) db_.AutoExecPreindex();
        comm_->TimerWork().Upd_BzrPrn();
    } else {
        db_.CheckIfIDExists();
    }

    // 30. Own pictures for the main buttons: the console owns the pictures.

    // 31. Alarm point lists.
    CreateIORunList();
    createStep_ = 26;
    createStep_ = 27;
    BuildAlarmPointList();
    createStep_ = 28;
    BuildOutputPointList();
    createStep_ = 29;
    CheckLiftController();
    setWindowState(windowState() | Qt::WindowMaximized);

    // 32.
    createStep_ = 30;
    createStep_ = 31;
    ModemReaderList.clear();

    // 33. Application title.
    if (NetEdition && CommStationRole) appTitle_ = EditionName + QStringLiteral(" CommStation");
    else if (NetEdition && StationRole == QLatin1String("S")) appTitle_ = EditionName + QStringLiteral(" Server");
    else if (NetEdition || StdEdition)
        appTitle_ = TokenLaunch && !LaunchIniName.isEmpty() ? QStringLiteral("QuiVas (") + LaunchIniName + QLatin1Char(')')
                                                             : EditionName + QStringLiteral(" Access Manager");
    else appTitle_ = windowTitle();
    // Kept as the station's title, not made the display name: the windowing system would
    // append that to every window's caption, and a small dialog would show neither whole.

    // 34.
    if (DbIniFlag(DbIniKey::VisitorList)) RunSQL(QStringLiteral("select * from VisitorCards"));
    Zantrel_GetStoreCode();

    // 35. Station message channel.
    startStage(TStartStage::CreatedLinks);

    // 36. The online lines kept over the restart.
    comm_->OnlineLines().LoadRetained();

    // 37. The floor-plan map and the latest-photo windows.
    startStage(TStartStage::CreatedWindows);
    DText(10, QStringLiteral("KMain.FCr.End"));
}

QMdiSubWindow *TKamuWinMain::ShowMdiChild(QWidget *child, bool maximized)
{
    // The server window shows its memo in place of the MDI area: a child put there could be
    // neither seen nor closed, and the polling it paused would never come back. There it is
    // a window of its own, above the station's.
    if (centralWidget() != mdi_) {
        // At least the size its controls need, within the screen's room beside the window
        // manager's frame; scrolled where the screen is smaller.
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        QSize room = screen ? screen->availableGeometry().size() : QSize();
        // A window manager draws a maximized window without side borders: a window of its own
        // has them, and a title bar at least as tall.
        if (room.isValid()) room -= (frameGeometry().size() - geometry().size()).expandedTo(QSize(12, 32));
        QWidget *window = TWorkAreaWindows::OwnWindow(child, this, room);
        // Ctrl+F4 and Alt+F4 close it as they would close the child it is elsewhere.
        CloseKeysClose(child);
        window->show();
        window->raise();
        window->activateWindow();
        return nullptr;
    }
    // At least the size its controls need; where the work area is smaller, its scroll bars
    // reach the rest.
    workAreaWindows_->PrepareOpening(child);
    QMdiSubWindow *frame = mdi_->addSubWindow(child);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    workAreaWindows_->Adopt(frame);
    // Queued: a frame closed by its own title bar is being destroyed when its child goes.
    connect(child, &QObject::destroyed, frame, &QMdiSubWindow::close, Qt::QueuedConnection);
    if (maximized) frame->showMaximized();
    else frame->show();
    // Its captions, as it shows them, leave the menu bar its letters, in whatever language
    // they came.
    menuLetters_->Keep(child);
    // The new window takes the keyboard: its frame's Ctrl+F4, and its own keys, answer only
    // while the focus is inside it.
    mdi_->setActiveSubWindow(frame);
    // Its first field, else the window itself, so that its own keys (Escape) reach it; also
    // when the station's window is not yet active again (a picker just closed): the focus is
    // kept for it and given as the station's window comes back.
    if (!child->isAncestorOf(child->focusWidget())) {
        QWidget *first = child;
        for (QWidget *w = child->nextInFocusChain(); w && w != child; w = w->nextInFocusChain())
            if (child->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(child) && w->isEnabled()) {
                first = w;
                break;
            }
        first->setFocus(Qt::OtherFocusReason);
    }
    return frame;
}

