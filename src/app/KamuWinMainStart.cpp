// The role start: what the main window does when it is first shown. A networked server
// station (and the communication station) logs its operator in, builds the scan list,
// starts the timers and opens the station link; every other station builds the scan list
// first, then logs the operator in and starts the timers.
#include "app/KamuWinMain.h"
#include "core/StationServices.h"
#include "app/HookWiring.h"
#include "console/map/MapDocking.h"
#include "console/map/forms/MapForm.h"
#include "core/TypedServices.h"
#include "console/forms/MainMenus.h"

#include "app/MainCommands.h"
#include "app/MainScreenPanels.h"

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
        startStage(TStartStage::Opening);
        if (!CheckDiskSpace()) {
            // An orderly end without a log line.
            if (splash_) splash_->close();
            FreeThemUp();
            exitRequested_ = true;
            starting_ = false;
            return;
        }
        startStage(TStartStage::DiskChecked);
        StartStep = QStringLiteral("2");
        ClosingFlag = false;
        canClose_ = false;
        startStage(TStartStage::QueuesRead);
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
    if (!exitRequested_ && RefuseIncompleteInstallers(installers_, CurrentHookEdition())) EndFromStart(QStringLiteral("Ended: an installer is incomplete."));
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
    if (CommStationRole || DbIniFlag(DbIniKey::ServerAutoLogin)) {
        user = DbIniText(DbIniKey::AutoLoginUser);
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
    startStage(TStartStage::ServerWindow);
    if (splash_) splash_->close();

    // The links and device families a server opens before its operator logs in (mini
    // servers that poll in its place take its polling over).
    StartStep = QStringLiteral("2b");
    startStage(TStartStage::ServerLinks);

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

    // The scan list and the engine; the server always polls unless its mini servers do.
    startStage(TStartStage::ServerLoggedIn);
    startStage(TStartStage::ServerPolling);
    StartStep = QStringLiteral("2d");
    startStage(TStartStage::ServerRunning);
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
    if (!IsClientStation() && splash_) splash_->close();
    startStage(TStartStage::StationConnect);

    StartStep = QStringLiteral("4");
    startStage(TStartStage::StationScanned);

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
    startStage(TStartStage::StationLoggedIn);
    // Polling waits for the rest of the start; the timers run from here.
    startStage(TStartStage::StationEngine);
    StartStep = QStringLiteral("5.2");
    if (newInterfaceOn_) StartNewInterfacePanels(*this, InIntern(1, QStringLiteral("ZARV.WIN Access Control Management System")));

    // Polling comes back (the serial port closed where no controller is on it); the start's
    // card steps, as jobs on the line once it is.
    StartStep = QStringLiteral("6");
    startStage(TStartStage::StationPolling);

    StartStep = QStringLiteral("7");
    startStage(TStartStage::StationShown);
    startStage(TStartStage::StationGreeted);
    startStage(TStartStage::StationReady);
    DText(0, QStringLiteral("KMain.FSH End."));
}

// Every installer serving the edition the station runs as starts its part of this stage.
void TKamuWinMain::startStage(TStartStage stage) { installers_.Start(stage, CurrentHookEdition()); }

void TKamuWinMain::AddServerMemo(const QString &line)
{
    if (serverMemo_) serverMemo_->appendPlainText(line);
}

QStringList TKamuWinMain::ServerMemoLines() const
{
    return serverMemo_ ? serverMemo_->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

void TKamuWinMain::RefreshMainScreen()
{
    if (IMapDocking *map = Service<IMapDocking>()) map->DockMapWindow();
}
