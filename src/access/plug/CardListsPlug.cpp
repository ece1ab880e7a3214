#include "access/plug/CardListsPlug.h"

#include "access/CardCache.h"
#include "access/CardLists.h"
#include "access/TurboDownload.h"
#include "access/forms/ProgressStatusForm.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/HookNotes.h"
#include "core/StationSleep.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>

namespace {
// The list download and the card cache live as long as the main window.
class TCardCacheAnswer final : public ICardCache {
public:
    explicit TCardCacheAnswer(TCardCache &cache) : cache_(cache) {}
    void BuildCardList(const QString &selector) override { cache_.BuildCardList(selector); }

private:
    TCardCache &cache_;
};

class TCardListParts : public QObject {
public:
    TCardListParts(StationDb &db, TUserCommands &commands, QObject *parent) : QObject(parent), Turbo(db, commands), Cache(db), Answer(Cache) {}
    TTurboDownload Turbo;
    TCardCache Cache;
    TCardCacheAnswer Answer;
};
} // namespace

void InstallCardLists(TPlugContext &ctx)
{
    auto *parts = new TCardListParts(ctx.Db, ctx.Commands, ctx.Parent);
    TTurboDownload &turbo = parts->Turbo;
    ctx.SetPart(&turbo);
    ctx.SetPart(&parts->Cache);
    // The card holder editors refresh the card cache after they store or delete a holder.
    ICardCache *cacheAnswer = &parts->Answer;
    PublishService<ICardCache>(cacheAnswer, QStringLiteral("card lists"));
    ctx.AtEnd([cacheAnswer] { WithdrawService<ICardCache>(cacheAnswer); });
    NoteHooks(QStringLiteral("turbo download"), turbo.Hooks, parts);
    // The wait lets the station's events run; without it a wait loop would spin.
    turbo.Hooks.Sleep = [](int ms) { ZW_Sleep(ms); };
    // Both downloads let the jobs waiting for the line go between two of their sends. A client
    // station's list goes over the converter its server let go of for it: its commands, which
    // its server carries out on that converter, go only while the list gives the converter
    // back to the server (on the loan's terms, which the card window sets).
    turbo.Line = &ctx.Comm.LineJobs();
    turbo.CardProgress = &ctx.Commands.Cards().Progress;
    const QPointer<TProgressStatusForm> progress = ctx.Part<TProgressStatusForm>();
    TListProgress &p = turbo.Progress;
    p.Show = [progress](const QString &text) {
        if (!progress) return;
        progress->setWindowTitle(QStringLiteral("Install All Cards"));
        progress->StatusPanel->setText(text);
        progress->ProgressBar->setValue(0);
        progress->show();
    };
    p.Set = [progress](int percent, const QString &text) {
        if (!progress) return;
        progress->ProgressBar->setValue(percent);
        progress->StatusPanel->setText(text);
    };
    p.Close = [progress] {
        if (progress) progress->hide();
    };
    ctx.Commands.Cards().Hooks.IsDupCard = [&db = ctx.Db](const QString &card) { return IsDupCard(db, card); };
}
