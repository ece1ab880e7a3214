// The main form's wiring of the fingerprint terminal family: the driver and its hooks, and
// the "Download Templates" item that opens the terminals' "Templates" dialog.
#include "app/KamuWinMain.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationSleep.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/fpterm/forms/FpTemplatesForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>

void TKamuWinMain::CreateFpTerminals()
{
    if (fpTerms_ || !comm_ || !commands_) return;
    fpTerms_ = InstallFpTerminals(db_, *comm_, *commands_, ExeDir, F8MasterList);
    if (QAction *a = FindControlAction(this, QStringLiteral("UploadTemplates1"))) a->setVisible(true);
}

void TKamuWinMain::OpenFpTemplates()
{
    try {
        if (!fpTerms_) return;
        SavedScanningOn = ScanningOn;
        comm_->TimerWork().PauseScanning();
        for (int i = 0; i < 20; ++i) ZW_Sleep(10);
        auto restore = [this] {
            ScanningOn = SavedScanningOn;
            comm_->CommDrv1().SetAbortFlag(false);
        };
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where controller_type='YBF7' or controller_type='YBF18'"), true)) {
            restore();
            MsgBox::Inform(windowTitle(), InIntern(673, QStringLiteral("No YBF7 Defined.")));
            return;
        }
        auto queue = [this](const QString &tag, const QString &code, const QString &address, const QString &card, int unit) {
            return commands_->QueueDeviceCommand(tag, code, address, card, unit);
        };
        if (NetEdition) {
            auto *form = new TFpTemplatesForm(*fpTerms_, db_, this);
            form->setAttribute(Qt::WA_DeleteOnClose);
            form->QueueJob = queue;
            form->show();
        } else {
            TFpTemplatesForm form(*fpTerms_, db_, this);
            form.QueueJob = queue;
            ShowModal(form);
        }
        restore();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpTmpl>") + QString::fromUtf8(e.what()));
    }
}
