// The main form's wiring of the enrolment units: the driver and its hooks, the "Download
// Templates" window over them and the "QJ804 Setup" editor of their table.
#include "app/KamuWinMain.h"
#include "app/HookWiring.h"
#include "core/StationSleep.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "devices/enrol/EnrolInstall.h"
#include "devices/enrol/forms/EnrolConfigForm.h"
#include "devices/enrol/forms/EnrolForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QMenu>

// Installs the enrolment units once. A call made before the station, command and client poll
// objects exist does nothing and can be repeated later; after a successful install, enrol_ is set
// and further calls return at once.
void TKamuWinMain::CreateEnrolUnits()
{
    if (enrol_ || !comm_ || !commands_ || !clientPoll_) return;
    enrol_ = InstallEnrolUnits(db_, *comm_, *commands_, *clientPoll_, ExeDir);
    TEnrolHooks &h = enrol_->Units.Hooks;
    NoteHooks(QStringLiteral("enrolment units"), h, enrol_.get());
    h.Sleep = [](int ms) { ZW_Sleep(ms); };
    h.Ask = [this](const QString &question) {
        // A box closed without an answer replaces nothing.
        return MsgBox::AskYesNo(windowTitle(), question);
    };
    h.Inform = [this](const QString &text) { MsgBox::Inform(windowTitle(), text); };
    // An existing menu item is reused under a new caption. If it is not found, the setup entry is
    // not added either, because it takes its place from this action's parent.
    if (QAction *a = FindControlAction(this, QStringLiteral("UploadTemplates1"))) {
        a->setText(QStringLiteral("Download Templates"));
        a->setVisible(true);
        // Looked up by object name so that a second setup entry is never added beside an existing
        // one.
        if (!FindControlAction(this, QStringLiteral("QJ804Setup1"))) {
            auto *setup = new QAction(QStringLiteral("QJ804 Setup"), a->parent());
            setup->setObjectName(QStringLiteral("QJ804Setup1"));
            if (auto *menu = qobject_cast<QMenu *>(a->parent())) menu->addAction(setup);
            connect(setup, &QAction::triggered, this, [this] { OpenEnrolSetup(); });
        }
    }
}

void TKamuWinMain::OpenEnrolUnits()
{
    try {
        if (!enrol_) return;
        // The window takes the engine's line while it is open.
        SavedScanningOn = ScanningOn;
        // If scanning cannot be paused, the window is not opened.
        if (!comm_->TimerWork().PauseScanning()) {
            ScanningOn = SavedScanningOn;
            return;
        }
        TEnrolForm form(*enrol_, this);
        ShowModal(form);
        ScanningOn = SavedScanningOn;
        // Cleared once the window has closed, so an abort raised meanwhile does not carry over
        // into the resumed polling.
        comm_->CommDrv1().SetAbortFlag(false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJ.Open>") + ExceptionText(e));
    }
}

// Edits the table through db_ alone, so it needs neither enrol_ nor a scanning pause.
void TKamuWinMain::OpenEnrolSetup()
{
    try {
        TEnrolConfigForm form(db_, this);
        ShowModal(form);
    } catch (const std::exception &e) {
        // Logged here because an exception must not travel out of a slot into Qt's event loop.
        DText(999, QStringLiteral("<QJ8.Open>") + ExceptionText(e));
    }
}
