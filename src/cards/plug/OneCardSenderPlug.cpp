#include "cards/plug/OneCardSenderPlug.h"

#include "access/CardSteps.h"
#include "cards/ClientCardSends.h"
#include "cards/DeviceFamilyLinks.h"
#include "cards/OneCardSender.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/StationLinkService.h"
#include "core/StatusWindow.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "readers/CmdQueue.h"
#include "readers/FingerprintMasters.h"

void InstallOneCardSender(TPlugContext &ctx)
{
    // A card job handed to the server is followed in the Status window.
    NeedService<IStatusWindow>(QStringLiteral("one card sender"));
    // A client's card job is handed to the server station.
    NeedService<IStationLink>(QStringLiteral("one card sender"));
    auto *sender = new TOneCardSender(ctx.Commands, ctx.Db);
    ctx.SetPart(sender);
    // It goes after every installer listed behind it (their ends run first).
    ctx.AtEnd([&ctx, sender] {
        CardSteps() = TCardSteps{};
        ctx.SetPart<TOneCardSender>(nullptr);
        delete sender;
    });
    // The fingerprint families' installer answers whether a reader is a controllers' master.
    NeedService<IFingerprintMasters>(QStringLiteral("one card sender"));
    sender->Hooks.IsMaster8KS = [](const QString &reader) { return IsMaster8KS(reader); };
    ctx.Commands.Cards().Hooks.IsMaster8KS = [](const QString &reader) { return IsMaster8KS(reader); };
    // A card send that failed is retried by the card queue of the station that drives the
    // controllers. A client's commands that failed on the server are retried by the server's
    // own queue; those its server never had are kept by the client and sent again once the
    // server answers.
    auto kept = std::make_shared<std::unique_ptr<TClientCardSends>>();
    ctx.SetPartGetter<TClientCardSends>([kept] { return kept->get(); });
    ctx.AtEnd([kept] { kept->reset(); });
    ctx.OnStart([kept, sender, &ctx](const TStartStep &step) {
        if (step.Stage != TStartStage::StationConnect || step.Edition != heClient) return;
        *kept = std::make_unique<TClientCardSends>(ExeDir + QStringLiteral("ClientCardSends.lst"));
        TClientCardSends &sends = **kept;
        sends.Line = &ctx.Comm.LineJobs();
        // Sent as the database now holds the holder: a holder that is gone has its card
        // taken off every controller.
        sends.Send = [sender, &db = ctx.Db](const QString &card) {
            TOneCardHolder holder;
            const bool held = LoadOneCardHolder(db, card, holder);
            return sender->DeleteSendOneCard(held, card, QString()) || !sender->LastSendMissedServer();
        };
        step.Did(QStringLiteral("card sends kept for the server read"));
    });
    sender->Hooks.ResendLater = [&ctx, kept, sender](const QString &card, bool install) {
        if (NetEdition && StationRole != QLatin1String("S")) {
            if (*kept && sender->LastSendMissedServer()) (*kept)->Keep(card);
            return;
        }
        if (TCmdQueue *queue = ctx.Part<TCmdQueue>()) queue->QueueResend(card, install);
    };
    sender->Hooks.SentEverywhere = [&ctx](const QString &card) {
        if (NetEdition && StationRole != QLatin1String("S")) return;
        if (TCmdQueue *queue = ctx.Part<TCmdQueue>()) queue->ForgetResend(card);
    };
    NoteHooks(QStringLiteral("one card"), sender->Hooks);
    NoteHooks(QStringLiteral("card sender"), ctx.Commands.Cards().Hooks);
    CardSteps().DeleteSendOneCard = [sender](bool install, const QString &card, const QString &reader, TCommandReport report) {
        return sender->DeleteSendOneCard(install, card, reader, report);
    };
    CardSteps().SetPureCardOnly = [sender](bool on) { sender->SetPureCardOnly(on); };
    CardSteps().Commands = &ctx.Commands;
}
