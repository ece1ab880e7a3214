// The role start: what the main window does when it is first shown. A networked server
// station (and the communication station) logs its operator in, builds the scan list,
// starts the timers and opens the station link; every other station builds the scan list
// first, then logs the operator in and starts the timers.
#include "app/KamuWinMain.h"
#include "core/StationServices.h"
#include "app/HookWiring.h"
#include "console/map/forms/MapForm.h"
#include "console/forms/MainMenus.h"

#include "app/MainCommands.h"
#include "app/MainScreenPanels.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/CmsgLayout.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/OperatorLogin.h"
#include "core/RoleStartChecks.h"
#include "core/forms/LoginScr.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/Sound.h"
#include "readers/CmdQueue.h"
#include "access/CardValidity.h"
#include "access/ScheduledImports.h"
#include "access/SlotHolds.h"

#include <QAction>
#include <QMenuBar>
#include <QToolButton>
#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QLayout>
#include <QVBoxLayout>

namespace {

bool IsServerStation() { return NetEdition && StationRole == QLatin1String("S"); }
bool IsClientStation() { return NetEdition && StationRole == QLatin1String("C"); }
// A controller reached over the serial line (no network address; a null address is none too).
bool SerialControllersListed(TKamuWinMain &form) { return form.RunSQL(QStringLiteral("select tag_name from rdrmain where coalesce(spare3, '')=''")); }
// Lays a window's bars and panels out now, inner ones first, as showing it would a moment
// later: the window's own least size then counts each as it will be.
void settleLayoutsBeforeShow(QWidget *w)
{
    for (QObject *child : w->children())
        if (auto *c = qobject_cast<QWidget *>(child); c && !c->isWindow() && !c->isHidden()) settleLayoutsBeforeShow(c);
    if (QLayout *l = w->layout()) l->activate();
}
}

void TKamuWinMain::FormShow()
{
    // The role start runs once; a window hidden and shown again (a tray restore) keeps its state.
    if (shown_) return;
    shown_ = true;
    try {
        ShowStart();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<M.FSh>") + ExceptionText(e));
    }
    // The bars and panels the start added make the window's least size now, before the window
    // system is asked to show it: taken up later, the window would grow itself to that size
    // once shown, and a window manager takes such a change as the end of its maximized state.
    settleLayoutsBeforeShow(this);
}

void TKamuWinMain::ShowStart()
{
    starting_ = true;
    try {
        // Common beginning.
        StartStep = QStringLiteral("1");
        // A computer without a sound device says so once in the log; the alarms go on.
        Sound::SetLogger([](const QString &text) { DText(999, QStringLiteral("<Sound> ") + text); });
        CallService(QStringLiteral("StartAttendanceLinks"));
        if (!CheckDiskSpace()) {
            // An orderly end without a log line.
            if (splash_) splash_->close();
            FreeThemUp();
            exitRequested_ = true;
            starting_ = false;
            return;
        }
        CallService(QStringLiteral("CheckAttendanceProgram"));
        StartStep = QStringLiteral("2");
        ClosingFlag = false;
        canClose_ = false;
        // The card queue's jobs survive a restart on every station that drives the
        // controllers (the single station, the networked server, the communication
        // station): read before anything of the start can send a card or queue one.
        if (TCmdQueue *queue = Part<TCmdQueue>(); queue && !IsClientStation()) {
            queue->LoadQ();
            // Cards a level lost at a reader while the station last ran, whose sends never
            // went (it ended with the level window open): each is sent again at that reader.
            RequeueUnsentHolds(Db(), [queue](const QString &reader, const QString &card) {
                return queue->PutRetryCmd(SnFCardJob(QStringLiteral("$2"), reader, card, QString()));
            });
        }
        if (IsServerStation()) ShowStartServer();
        else ShowStartStation();
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<Main.FormShow> Exception ") + StartStep + QLatin1Char(' ') + ExceptionText(e));
        if (splash_) splash_->close();
        FreeThemUp();
        exitRequested_ = true;
    }
    starting_ = false;
    // Started: the windows and links the role start made are wired for the edition too.
    if (!exitRequested_) RefuseIncompleteInstallers(installers_, CurrentHookEdition());
    // A stop asked while the login dialog was open is carried out now.
    if (closeAskedWhileStarting_ && !exitRequested_) {
        closeAskedWhileStarting_ = false;
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
}

bool TKamuWinMain::CheckDiskSpace()
{
    const qint64 free = FreeDiskSpaceUnits(ExeDir);
    const int limit = IniCfg.SystemStatus.DiskSpaceWarning;
    if (free < 0 || free >= limit) return true;
    if (IntlMode)
        return CMessageDlg(GetIText(448) + QLatin1Char(' ') + QString::number(limit) + QLatin1Char(' ') + GetIText(449), CmsgOkCancel) == 1;
    return MsgBox::AskYesNo(EditionName, QStringLiteral("Caution : Disk Space less than ") + QString::number(limit) +
                                             QStringLiteral(" MB ! Continue ?"));
}

// A failed start: the start-up objects go, the line is written and the program ends.
void TKamuWinMain::EndFromStart(const QString &line)
{
    if (splash_) splash_->close();
    FreeThemUp();
    err_log(line);
    exitRequested_ = true;
}

// The server's operator: the communication station's or the automatic login's user, the
// operator of an auto-restart, else the login dialog.
bool TKamuWinMain::StartLoginServer(QString &priority)
{
    QString user;
    bool automatic = true;
    if (CommStationRole || DBIniFlag(QStringLiteral("Server"), QStringLiteral("AutoLogin"))) {
        user = DBIni_Read(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString());
        const QString what = CommStationRole ? QStringLiteral("CommStation") : QStringLiteral("Auto Login");
        DText(999, (CommStationRole ? QStringLiteral("CommStation: ") : QStringLiteral("AutoLogin: ")) + user);
        WriteToAuditTrail(what, user);
    } else if (QFile::exists(ExeDir + QStringLiteral("_$$99_"))) {
        DText(999, QStringLiteral("AutoStart 1"));
        user = TakeAutoRestartUser(ExeDir + QStringLiteral("_$$99_"));
        DText(999, QStringLiteral("AutoStart 2 ") + user);
    } else {
        automatic = false;
    }
    if (!automatic) return ShowLogin(1, QString(), priority);
    CurUserID = user;
    QString stored;
    if (!user.isEmpty() && FindOperator(db_, user, priority, stored)) return true;
    // The station ends here: it says why, on the screen and in the log, rather than vanish.
    const QString why = user.isEmpty()
        ? QStringLiteral("No operator is named for the automatic login ([Server] AutoLoginUser): the station cannot start.")
        : QStringLiteral("The operator \"%1\" named for the automatic login is not in the operator list: the station cannot start.").arg(user);
    err_log(why);
    MsgBox::Inform(EditionName, why, MsgBox::Error);
    return false;
}

void TKamuWinMain::ShowStartServer()
{
    StartStep = QStringLiteral("2a");
    if (!serverPanel_) {
        serverPanel_ = new QWidget(this);
        serverPanel_->setObjectName(QStringLiteral("ServerPanel"));
        serverMemo_ = new QPlainTextEdit(serverPanel_);
        serverMemo_->setObjectName(QStringLiteral("ServerMemo"));
        serverMemo_->setReadOnly(true);
        auto *panelLayout = new QVBoxLayout(serverPanel_);
        panelLayout->addWidget(serverMemo_);
        AddServerPanelCommands(*this, serverPanel_, panelLayout);
        for (const auto &make : plug_->ServerPanels())
            if (QWidget *panel = make(serverPanel_)) panelLayout->addWidget(panel);
        serverPanel_->hide();
    }
    // The serial port stays open only for controllers on a serial line.
    comm_->CommDrv1().Close();
    if (SerialControllersListed(*this)) {
        const QString failure = comm_->OpenCommPort();
        if (!failure.isEmpty()) err_log(QStringLiteral("<CommPort> ") + failure);
    }
    if (TMapForm *map = MapForm())
        if (auto *dialer = map->ToolBar->findChild<QToolButton *>(QStringLiteral("DialerButton"))) dialer->show();
    if (IniCfg.WebServer.WebEnabled) CallService(QStringLiteral("WebServerControl"), {QStringLiteral("S")});
    if (splash_) splash_->close();

    StartStep = QStringLiteral("2b");
    bool miniServers = false;
    if (IniCfg.Server.TokenMode == 2 && !IniCfg.Server.TM_IPList.isEmpty()) CallService(QStringLiteral("FillLoginList"));
    if (DBIniFlag(QStringLiteral("MiniServer"), QStringLiteral("Enable"))) {
        CreateDeviceFamilyForm(QStringLiteral("TMiniSvrForm"));
        miniServers = true;
        ScanningOn = false;
        IniCfg.CommSetting.ScanResumeSec = 0;
        DText(20, QStringLiteral("No polling/resume for Plovex"));
    }
    if (IniCfg.ZKFP.Enable) CreateDeviceFamilyForm(QStringLiteral("TZKF7Form"));
    if (IniCfg.JWFP.Enable) CreateDeviceFamilyForm(QStringLiteral("TJWFPForm"));
    const bool umz = DBIniFlag(QStringLiteral("UMZ"), QStringLiteral("Enable"));
    if (umz) CallService(QStringLiteral("CreateIOModules"), {QStringLiteral("S")});
    if (IniCfg.OV8KS.Enable) CreateDeviceFamilyForm(QStringLiteral("TOV8KSForm"));

    StartStep = QStringLiteral("2c");
    QString priority;
    if (!StartLoginServer(priority)) {
        EndFromStart(QStringLiteral("QuiVas Server Ended. (Cancel Login)"));
        return;
    }
    RegisterUserLogin(priority);
    operatorIn_ = true;
    AddServerMemo(InIntern(98, QStringLiteral("Started")) + QStringLiteral(": ") +
                  FormatDateTime(QStringLiteral("ddd  dd/mm/yyyy  hh:nn:ss"), Now()));
    const QString server = InIntern(825, QStringLiteral("Server"));
    if (CommStationRole) {
        setWindowTitle(QStringLiteral("Plovex CommStation ") + QLatin1String(StationVersion));
    } else if (IniCfg.Naro.Header) {
        AddServerMemo(QStringLiteral("QuiVas ") + server + QLatin1Char(' ') + QLatin1String(StationVersion));
        setWindowTitle(QStringLiteral("NARO TELVI INTERNAL USE ONLY <<RESTRICTED>>"));
    } else {
        setWindowTitle(QStringLiteral("QuiVas ") + server + QLatin1Char(' ') + QLatin1String(StationVersion));
    }
    // The server window: the memo alone, no menus. The window it replaces stays, hidden.
    if (centralWidget() != serverPanel_) {
        if (QWidget *previous = takeCentralWidget()) {
            previous->setParent(this);
            previous->hide();
        }
        setCentralWidget(serverPanel_);
    }
    serverPanel_->show();
    // A hidden menu would still hold its Alt letter on the menu bar: it leaves the bar, and the
    // buttons take the letters.
    for (const char *menu : {"Setup1", "View1", "Controllers1", "Database3", "Report1", "Utilities1", "Help1"})
        if (QAction *a = findChild<QAction *>(QLatin1String(menu))) {
            a->setVisible(false);
            menuBar()->removeAction(a);
        }
    GiveButtonBarKeys(this);

    // The scan list and the timers; the server always polls unless its mini servers do.
    if (IniCfg.QJ804.Enable) CreateDeviceFamilyForm(QStringLiteral("TQJ804Form"));
    comm_->BuildScanList();
    ScanningOn = !miniServers;
    comm_->Start();
    if (umz) CallService(QStringLiteral("StartIOModules"), {QStringLiteral("S")});
    Part<TScheduledImports>()->StartTimers();
    CallService(QStringLiteral("OpenServerJobsJournal"));
    CallService(QStringLiteral("OpenStationLink"));

    StartStep = QStringLiteral("2d");
    if (IniCfg.Options.EnableAttendAgent) RunThis(ExeDir + QStringLiteral("um_eki.exe"), QStringLiteral("/s"));
    // The companion program runs once; a copy already running keeps its lock name.
    if (FileExistsNoCase(ExeDir + QStringLiteral("ZORuzid.Exe")) && !SingleInstanceLock::IsRunning(QStringLiteral("TZORuzidForm")))
        RunThis(ExeDir + QStringLiteral("ZORuzid.exe"), QString());
    DText(10, QStringLiteral("End of QVS init."));
}

// The operator of a station that is not a server: face login, hidden launch, launch
// token, else the login dialog.
bool TKamuWinMain::StartLoginStation(QString &priority)
{
    QString stored;
    if (IniCfg.Options.FRLogin) {
        if (!RunFaceLogin(this, [this](const QString &f, const QString &p) { return RunThis(f, p); })) return false;
        // The face-recognition program vouches for the station's own operator.
        CurUserID = QString::fromLatin1(DefaultOperatorID);
        FindOperator(db_, CurUserID, priority, stored);
        return true;
    }
    if (HiddenLaunch) return HiddenLaunchLogin(db_, CurUserID, priority);
    if (TokenLaunch) {
        const bool in = TokenLaunchLogin(db_, CurUserID, LaunchPassword, priority);
        // The launch password has done its work: it is kept no longer.
        LaunchPassword.clear();
        return in;
    }
    return ShowLogin(1, QString(), priority);
}

void TKamuWinMain::ShowStartStation()
{
    if (serverPanel_) serverPanel_->hide();
    StartStep = QStringLiteral("3");
    // A client station's splash closes once its connection is made or given up.
    if (IsClientStation()) CallService(QStringLiteral("ConnectToServer"));
    else if (splash_) splash_->close();

    StartStep = QStringLiteral("4");
    comm_->BuildScanList();
    if (IsClientStation()) {
        if (DBIniFlag(QStringLiteral("UMZ"), QStringLiteral("Enable"))) CallService(QStringLiteral("CreateIOModules"));
        CreateFirstDeviceFamilyForm({QStringLiteral("QJ804"), QStringLiteral("ZKFP"), QStringLiteral("OV8KS"), QStringLiteral("JWFP")});
    }

    StartStep = QStringLiteral("5");
    QString priority;
    if (!StartLoginStation(priority)) {
        StartStep = QStringLiteral("5.1");
        EndFromStart(QStringLiteral("Manager Ended. (Cancel Login)"));
        return;
    }
    StartStep = QStringLiteral("5.1");
    RegisterUserLogin(priority);
    operatorIn_ = true;
    if (StdEdition) CreateFirstDeviceFamilyForm({QStringLiteral("QJ804"), QStringLiteral("ZKFP"), QStringLiteral("JWFP"), QStringLiteral("OV8KS")});
    // Polling waits for the rest of the start; the timers run from here.
    const bool scanning = ScanningOn;
    ScanningOn = false;
    comm_->Start();
    StartStep = QStringLiteral("5.2");
    if (newInterfaceOn_) StartNewInterfacePanels(*this, InIntern(1, QStringLiteral("ZARV.WIN Access Control Management System")));

    StartStep = QStringLiteral("6");
    if (!SerialControllersListed(*this)) {
        DText(10, QStringLiteral("No serial Ctrl - Off"));
        comm_->CommDrv1().Close();
    }
    ScanningOn = scanning || IniCfg.Options.OnStartSendDTSec > 0;
    // The start's card steps are jobs on the line, given once polling is back: the operator's
    // questions wait with polling going on and no command holding the line, and a command
    // given meanwhile takes its turn. Access an import took away and the station could not
    // carry out before it last ended goes first, without a question; the rest waits for the
    // operator's answers.
    StartStep = QStringLiteral("6a");
    TLineJobs &line = comm_->LineJobs();
    if (!IsClientStation())
        line.Submit(QStringLiteral("removals an import left"), [this] { return Part<TScheduledImports>()->InsDelImportedCards(true, true); });
    Part<TCardValidity>()->DeleteExpiredCards();
    if (IniCfg.Options.AutoInsDelImportedCards && Part<TScheduledImports>()->ConfirmCardJobs())
        line.Submit(QStringLiteral("imported card jobs"), [this] { return Part<TScheduledImports>()->InsDelImportedCards(true); });

    StartStep = QStringLiteral("7");
    RefreshMainScreen();
    CallService(QStringLiteral("StartPhotoWall"));
    if (IniCfg.Options.EnableAttendAgent) RunThis(ExeDir + QStringLiteral("um_eki.exe"), QStringLiteral("/s"));
    if (IsClientStation() && TokenLogin) CallService(QStringLiteral("TellServerWhoAMI"), {QStringLiteral("I")});
    if (StdEdition && AutoUpdateOn) {
        QString url = IniCfg.System.AutoUpdateURL;
        if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
        DText(10, QStringLiteral("Auto Update: ") + url);
        RunThis(ExeDir + QStringLiteral("Yarbel.Exe"), QStringLiteral("/A ZarvWin ZQW ") + QLatin1String(StationVersion) + QLatin1Char(' ') + url + QStringLiteral("data"));
    }
    if (IniCfg.Notifications.Enable) Part<TCardValidity>()->RetrieveNotice();
    // The single-station edition offers the web server in its preferences: a setting that
    // reads "on" has it listening once the station runs, as the server does.
    if (StdEdition && IniCfg.WebServer.WebEnabled) CallService(QStringLiteral("WebServerControl"), {QStringLiteral("S")});
    DText(0, QStringLiteral("KMain.FSH End."));
}

// The first device family that is on gets its window.
void TKamuWinMain::CreateFirstDeviceFamilyForm(const QStringList &order)
{
    for (const QString &family : order) {
        const bool on = family == QLatin1String("QJ804") ? IniCfg.QJ804.Enable
                      : family == QLatin1String("ZKFP")  ? IniCfg.ZKFP.Enable
                      : family == QLatin1String("JWFP")  ? IniCfg.JWFP.Enable
                                                         : IniCfg.OV8KS.Enable;
        if (!on) continue;
        CreateDeviceFamilyForm(family == QLatin1String("QJ804") ? QStringLiteral("TQJ804Form")
                               : family == QLatin1String("ZKFP") ? QStringLiteral("TZKF7Form")
                               : family == QLatin1String("JWFP") ? QStringLiteral("TJWFPForm")
                                                                 : QStringLiteral("TOV8KSForm"));
        return;
    }
}

void TKamuWinMain::AddServerMemo(const QString &line)
{
    if (serverMemo_) serverMemo_->appendPlainText(line);
}

QStringList TKamuWinMain::ServerMemoLines() const
{
    return serverMemo_ ? serverMemo_->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

// Later subsystems.
void TKamuWinMain::CreateDeviceFamilyForm(const QString &formClass)
{
    if (formClass == QLatin1String("TZKF7Form")) CallService(QStringLiteral("CreateFpTerminals"));
    if (formClass == QLatin1String("TQJ804Form")) CallService(QStringLiteral("CreateEnrolUnits"));
    if (formClass == QLatin1String("TJWFPForm")) CallService(QStringLiteral("CreateJwTerminals"));
    if (formClass == QLatin1String("TOV8KSForm")) CallService(QStringLiteral("CreateFpControllers"));
    if (formClass == QLatin1String("TMiniSvrForm")) CallService(QStringLiteral("CreateMiniServer"));
}
void TKamuWinMain::RefreshMainScreen() { CallService(QStringLiteral("DockMapWindow")); }
