// The main form's part of the time model: the slot compiler and the timer and zone sends
// wired to the command sender and the shared progress window, and the two editors' menu
// entries.
#include "app/KamuWinMain.h"

#include "access/SlotCompiler.h"
#include "access/TimeModel.h"
#include "access/forms/ProgressStatusForm.h"
#include "access/forms/SysTmrForm.h"
#include "access/forms/SysTzonesForm.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>

void TKamuWinMain::InstallTimeModel()
{
    slotCompiler_ = std::make_shared<TSlotCompiler>(db_);
    timeModel_ = std::make_shared<TTimeModel>(db_, *slotCompiler_);
    ProgressStatusForm = new TProgressStatusForm(this);
    ProgressStatusForm->hide();
    TTimeModelHooks &h = timeModel_->Hooks;
    h.SendCommand = [this](quint8 code, const TReaderTarget &target) {
        TSendCommandArgs args;
        args.ReaderTable = QStringLiteral("rdrmain");
        return commands_->Send_Command(code, target, args);
    };
    // A download after an editor's save is a job on the line, taken in its turn.
    h.OnLine = [this](const QString &what, std::function<bool()> job) { comm_->LineJobs().Submit(what, std::move(job)); };
    h.ShowProgress = [this](const QString &caption, const QString &text) {
        ProgressStatusForm->setWindowTitle(caption);
        ProgressStatusForm->StatusPanel->setText(text);
        ProgressStatusForm->ProgressBar->setValue(0);
        ProgressStatusForm->show();
    };
    h.SetProgress = [this](int percent) { ProgressStatusForm->ProgressBar->setValue(percent); };
    h.HideProgress = [this] { ProgressStatusForm->hide(); };
    h.ProcessMessages = [] { QApplication::processEvents(); };
}

bool TKamuWinMain::ShowSysTmrForm(const QString &startTag)
{
    TSysTmrForm form(*timeModel_, this);
    form.StartTag = startTag;
    ShowModal(form);
    return form.TimerSaved;
}

void TKamuWinMain::ShowSysTzonesForm()
{
    TSysTzonesForm form(*timeModel_, this);
    ShowModal(form);
}

void TKamuWinMain::VerifyButtonClick()
{
    slotCompiler_->MemoLine = [this](const QString &line) { AddServerMemo(line); };
    slotCompiler_->VerifyButtonClick();
    slotCompiler_->MemoLine = nullptr;
}
