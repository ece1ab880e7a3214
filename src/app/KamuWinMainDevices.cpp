// The main form's fingerprint families: each family's driver made when the family is on (its
// library fills its hooks); "Download Templates" shown once one is.
#include "app/KamuWinMain.h"
#include "app/HookWiring.h"
#include "core/StationServices.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "devices/fpctrl/FpCtrlInstall.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/fpterm/JwInstall.h"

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

void TKamuWinMain::F8Recov_BtnClick() { CallService(QStringLiteral("F8Recover")); }
