// The main form's wiring of the upload-and-verify view and the install-all over TCP: the
// view's sends, progress, card import and card detail view, the install-all window the
// comm engine's start step opens, and the verify of a card list that came as a file.
#include "app/KamuWinMain.h"

#include "cards/forms/CardDetailForms.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/forms/ModalDialog.h"
#include "readers/CardVerifyDb.h"
#include "readers/VerifyView.h"
#include "readers/forms/OptInsAllForm.h"
#include "readers/forms/ViewDataForm.h"

#include <QFile>

void TKamuWinMain::InstallVerifyServices()
{
    TVerifyServices &s = VerifyServices();
    s.Db = &db_;
    s.SendCommand = [this](quint8 code, const TReaderTarget &target, const TSendCommandArgs &args) {
        return commands_->Send_Command(code, target, args);
    };
    // "Correct" is a job on the line, taken in its turn.
    s.OnLine = [this](const QString &what, std::function<bool()> job) { comm_->LineJobs().Submit(what, std::move(job)); };
    s.Progress = &commands_->Cards().Progress;
    s.ImportCards = [this](const QString &file) { return INT_ImportCard(file); };
    s.ShowCardDetail = [this](const QString &card) {
        TCardDetailForm form(db_, this);
        form.CardNumber = card;
        ShowModal(form);
    };
    // The services point into this form; they go with it.
    auto *guard = new QObject(this);
    connect(guard, &QObject::destroyed, [] { VerifyServices() = TVerifyServices{}; });
    auto *form = new TOptInsAllForm(db_, this);
    form->CloseMainIPLink = [this] {
        if (comm_->Engine().Hooks.IPSocketClose) comm_->Engine().Hooks.IPSocketClose();
    };
    comm_->Engine().Hooks.OptimizedInsAll = [this] { OptimizedInsAll(); };
}

void TKamuWinMain::OptimizedInsAll()
{
    if (TOptInsAllForm *form = OptInsAllForm()) ShowModal(*form);
}

void TKamuWinMain::HandleSPVRCard(const QString &readerTag)
{
    try {
        // The list is read where the driver keeps its uploads, the same file the comparison reads.
        const QString path = UploadFilePath(comm_->CommDrv1());
        if (!QFile::exists(path)) return;
        TCardVerifyDb verify(db_);
        VerifyOptions options;
        options.magicCard = MagicCardOn;
        options.tenDigit = TenDigitCard;
        int count = 0;
        // A verify table that could not be written would show another upload's rows.
        if (!verify.ConvertRawDatatoDatabase(readerTag, path, options, count)) {
            DText(999, QStringLiteral("<SPVR> verify table not written for ") + readerTag);
            return;
        }
        OpenVerifyView(readerTag, count);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SPVR>") + ExceptionText(e));
    }
}
