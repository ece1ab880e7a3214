#include "readers/plug/VerifyServicesPlug.h"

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
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"
#include "readers/CardDetailWindow.h"
#include "readers/CardVerifyDb.h"
#include "readers/VerifyUploads.h"
#include "readers/VerifyView.h"
#include "readers/forms/OptInsAllForm.h"
#include "readers/forms/ViewDataForm.h"

#include <QFile>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace {
// An uploaded card list verified against the card table and shown.
class TVerifyUploadsAnswer final : public IVerifyUploads {
public:
    TVerifyUploadsAnswer(TCommStation &comm, StationDb &db) : comm_(comm), db_(db) {}
    bool ShowUploadedCards(const QString &readerTag) override
    {
        try {
            // The list is read where the driver keeps its uploads, the same file the comparison reads.
            const QString path = UploadFilePath(comm_.CommDrv1());
            if (!QFile::exists(path)) return false;
            TCardVerifyDb verify(db_);
            VerifyOptions options;
            options.magicCard = MagicCardOn;
            options.tenDigit = TenDigitCard;
            int count = 0;
            // A verify table that could not be written would show another upload's rows.
            if (!verify.ConvertRawDatatoDatabase(readerTag, path, options, count)) {
                DText(999, QStringLiteral("<SPVR> verify table not written for ") + readerTag);
                return false;
            }
            OpenVerifyView(readerTag, count);
            return true;
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<SPVR>") + ExceptionText(e));
            return false;
        }
    }

private:
    TCommStation &comm_;
    StationDb &db_;
};
} // namespace

void InstallVerifyServices(TPlugContext &ctx)
{
    TCommStation &comm = ctx.Comm;
    TUserCommands &commands = ctx.Commands;
    TVerifyServices &s = VerifyServices();
    s.Db = &ctx.Db;
    s.Commands = &commands;
    // "Correct" is a job on the line, taken in its turn.
    s.Line = &comm.LineJobs();
    s.Progress = &commands.Cards().Progress;
    s.ImportCards = ctx.Main.ImportCardFile;
    // The card holder windows' installer shows the holder (the view asks only on the local tables).
    s.ShowCardDetail = [](const QString &card) {
        if (ICardDetailWindow *detail = Service<ICardDetailWindow>()) detail->ShowCardDetail(card);
    };
    NeedService<ICardDetailWindow>(QStringLiteral("verify view"));
    // The services point into the main window; they go with it.
    auto *guard = new QObject(ctx.Parent);
    QObject::connect(guard, &QObject::destroyed, [] { VerifyServices() = TVerifyServices{}; });
    auto *form = new TOptInsAllForm(ctx.Db, ctx.Parent);
    form->CloseMainIPLink = [&comm] {
        if (comm.Engine().Hooks.IPSocketClose) comm.Engine().Hooks.IPSocketClose();
    };
    const auto insAll = [] {
        if (TOptInsAllForm *open = OptInsAllForm()) ShowModal(*open);
    };
    // The engine's start step asks for the window; its modal loop runs from the event loop
    // once that step has returned, never inside it.
    comm.Engine().Hooks.OptimizedInsAll = [insAll, form] { QTimer::singleShot(0, form, insAll); };
    auto uploads = std::make_shared<TVerifyUploadsAnswer>(comm, ctx.Db);
    PublishService<IVerifyUploads>(uploads.get(), QStringLiteral("verify view"));
    ctx.AtEnd([uploads] { WithdrawService<IVerifyUploads>(uploads.get()); });
}
