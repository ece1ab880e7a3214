#include "cards/plug/OneCardPlug.h"

#include "access/CardSteps.h"
#include "cards/DeviceFamilyLinks.h"
#include "cards/OneCardSender.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "core/HookNotes.h"
#include "host/PlugContext.h"

void InstallOneCardSender(TPlugContext &ctx)
{
    auto *sender = new TOneCardSender(ctx.Commands, ctx.Db);
    ctx.SetPart(sender);
    // It goes after every installer listed behind it (their ends run first).
    ctx.AtEnd([&ctx, sender] {
        CardSteps() = TCardSteps{};
        ctx.SetPart<TOneCardSender>(nullptr);
        delete sender;
    });
    // The device family windows answer these by name once they exist.
    sender->Hooks.IsMaster8KS = [](const QString &reader) { return IsMaster8KS(reader); };
    ctx.Commands.Cards().Hooks.IsMaster8KS = [](const QString &reader) { return IsMaster8KS(reader); };
    NoteHooks(QStringLiteral("one card"), sender->Hooks);
    NoteHooks(QStringLiteral("card sender"), ctx.Commands.Cards().Hooks);
    CardSteps().DeleteSendOneCard = [sender](bool install, const QString &card, const QString &reader) {
        return sender->DeleteSendOneCard(install, card, reader);
    };
    CardSteps().SetPureCardOnly = [sender](bool on) { sender->SetPureCardOnly(on); };
}
