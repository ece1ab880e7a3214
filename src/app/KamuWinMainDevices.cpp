// The main form's wiring of the fingerprint terminal family: the driver and its hooks, and
// the "Download Templates" item that opens the terminals' "Templates" dialog.
#include "app/KamuWinMain.h"
#include "app/HookWiring.h"
#include "core/StationServices.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationSleep.h"
#include "devices/fpctrl/FpCtrlInstall.h"
#include "devices/fpctrl/forms/FpCtrlTemplatesForm.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/fpterm/JwInstall.h"
#include "devices/fpterm/forms/FpRecoverForm.h"
#include "devices/fpterm/forms/FpTemplatesForm.h"
#include "devices/fpterm/forms/JwTemplatesForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>

void TKamuWinMain::CreateFpTerminals()
{
    if (fpTerms_ || !comm_ || !commands_) return;
    fpTerms_ = InstallFpTerminals(db_, *comm_, *commands_, ExeDir, F8MasterList);
    NoteHooks(QStringLiteral("fingerprint terminals"), fpTerms_->Terms.Hooks, fpTerms_.get());
    if (QAction *a = FindControlAction(this, QStringLiteral("UploadTemplates1"))) a->setVisible(true);
}

void TKamuWinMain::CreateJwTerminals()
{
    if (jwTerms_ || !comm_ || !commands_) return;
    jwTerms_ = InstallJwTerminals(db_, *comm_, *commands_, ExeDir);
    NoteHooks(QStringLiteral("second terminal family"), jwTerms_->Terms.Hooks, jwTerms_.get());
    // A client's job progress goes back to it over the message channel, as for the first family.
    jwTerms_->Terms.Hooks.MsgToClient = [](const QString &client, const QString &text) {
        CallService(QStringLiteral("MsgToClient"), {client, text});
    };
    if (QAction *a = FindControlAction(this, QStringLiteral("UploadTemplates1"))) a->setVisible(true);
}

void TKamuWinMain::CreateFpControllers()
{
    if (fpCtrls_ || !comm_ || !commands_) return;
    fpCtrls_ = InstallFpControllers(db_, *comm_, *commands_, ExeDir, OV8KSMasterList);
    NoteHooks(QStringLiteral("fingerprint controllers"), fpCtrls_->Ctrl.Hooks, fpCtrls_.get());
    if (QAction *a = FindControlAction(this, QStringLiteral("UploadTemplates1"))) a->setVisible(true);
}

bool TKamuWinMain::IsFpCtrlMaster(const QString &tag) const { return fpCtrls_ && fpCtrls_->Ctrl.IsMaster8KS(tag); }

// The families in the order of precedence of "Download Templates".
void TKamuWinMain::OpenFpTemplates()
{
    if (!fpTerms_ && jwTerms_) return OpenJwTemplates();
    if (!fpTerms_ && fpCtrls_) return OpenFpCtrlTemplates();
    if (!fpTerms_) return;
    OpenTerminalTemplates(QStringLiteral("select * from rdrmain where controller_type='YBF7' or controller_type='YBF18'"),
                          InIntern(673, QStringLiteral("No YBF7 Defined.")), [this](const TTemplatesJob &queue) -> QDialog * {
                              auto *form = new TFpTemplatesForm(*fpTerms_, db_, this);
                              form->QueueJob = queue;
                              return form;
                          });
}

void TKamuWinMain::OpenJwTemplates()
{
    OpenTerminalTemplates(QStringLiteral("select * from rdrmain where controller_type='JW764'"), QStringLiteral("No JWFP Defined."),
                          [this](const TTemplatesJob &queue) -> QDialog * {
                              auto *form = new TJwTemplatesForm(*jwTerms_, db_, this);
                              form->QueueJob = queue;
                              return form;
                          });
}

// Scanning pauses while a terminal family's templates window is open; without a reader of
// the family there is nothing to open. The networked edition keeps the window beside the
// main one, the single station shows it modally.
void TKamuWinMain::OpenTerminalTemplates(const QString &readersSql, const QString &noneText,
                                         const std::function<QDialog *(const TTemplatesJob &)> &makeForm)
{
    try {
        SavedScanningOn = ScanningOn;
        comm_->TimerWork().PauseScanning();
        for (int i = 0; i < 20; ++i) ZW_Sleep(10);
        auto restore = [this] {
            ScanningOn = SavedScanningOn;
            comm_->CommDrv1().SetAbortFlag(false);
        };
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, readersSql, true)) {
            restore();
            MsgBox::Inform(windowTitle(), noneText);
            return;
        }
        const TTemplatesJob queue = [this](const QString &tag, const QString &code, const QString &address, const QString &card, int unit) {
            return commands_->QueueDeviceCommand(tag, code, address, card, unit);
        };
        QDialog *form = makeForm(queue);
        if (NetEdition) {
            form->setAttribute(Qt::WA_DeleteOnClose);
            form->show();
        } else {
            ShowModal(*form);
            delete form;
        }
        restore();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpTmpl>") + QString::fromUtf8(e.what()));
    }
}

void TKamuWinMain::OpenFpCtrlTemplates()
{
    try {
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where controller_type='OV8000'"), true)) {
            MsgBox::Inform(windowTitle(), InIntern(673, QStringLiteral("No OV8000 Defined.")));
            return;
        }
        auto queue = [this](const QString &tag, const QString &code, const QString &address, const QString &card, int unit) {
            return commands_->QueueDeviceCommand(tag, code, address, card, unit);
        };
        auto confirm = [this](const QString &text) { return MsgBox::AskYesNo(windowTitle(), text); };
        if (NetEdition) {
            ScanningOn = true;
            auto *form = new TFpCtrlTemplatesForm(*fpCtrls_, this);
            form->setAttribute(Qt::WA_DeleteOnClose);
            form->QueueJob = queue;
            form->Confirm = confirm;
            form->show();
            return;
        }
        SavedScanningOn = ScanningOn;
        comm_->TimerWork().PauseScanning();
        if (comm_->Engine().socketActive()) {
            comm_->Engine().socketClose();
            for (int i = 0; i < 30; ++i) ZW_Sleep(10);
        }
        {
            TFpCtrlTemplatesForm form(*fpCtrls_, this);
            form.QueueJob = queue;
            form.Confirm = confirm;
            ShowModal(form);
        }
        ScanningOn = SavedScanningOn;
        comm_->CommDrv1().SetAbortFlag(false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpTmpl>") + QString::fromUtf8(e.what()));
    }
}

void TKamuWinMain::F8Recov_BtnClick()
{
    try {
        if (!fpTerms_) return;
        ScanningOn = false;
        TF8RecoverForm form(fpTerms_->Terms, db_, this);
        ShowModal(form);
        ScanningOn = true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<F8Rec>") + QString::fromUtf8(e.what()));
    }
}
