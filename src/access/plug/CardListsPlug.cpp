#include "access/plug/CardListsPlug.h"

#include "access/CardCache.h"
#include "access/CardLists.h"
#include "access/TurboDownload.h"
#include "access/forms/ProgressStatusForm.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/HookNotes.h"
#include "core/StationRole.h"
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
    TCardListParts(StationDb &db, TWireProtocol &drv, QObject *parent) : QObject(parent), Turbo(db, drv), Cache(db), Answer(Cache) {}
    TTurboDownload Turbo;
    TCardCache Cache;
    TCardCacheAnswer Answer;
};
} // namespace

void InstallCardLists(TPlugContext &ctx)
{
    auto *parts = new TCardListParts(ctx.Db, ctx.Comm.CommDrv1(), ctx.Parent);
    TTurboDownload &turbo = parts->Turbo;
    ctx.SetPart(&turbo);
    ctx.SetPart(&parts->Cache);
    // The card holder editors refresh the card cache after they store or delete a holder.
    ICardCache *cacheAnswer = &parts->Answer;
    PublishService<ICardCache>(cacheAnswer, QStringLiteral("card lists"));
    ctx.AtEnd([cacheAnswer] { WithdrawService<ICardCache>(cacheAnswer); });
    NoteHooks(QStringLiteral("turbo download"), turbo.Hooks, parts);
    turbo.Hooks.ScanStatus = [&comm = ctx.Comm] { return comm.Engine().AllLinesOff() ? TCommEngine::ScanOffText() : comm.Engine().ScanMsgText; };
    // The link serves the reader as a command's does: its version chooses the LAN transform.
    turbo.Hooks.OpenLink = [&commands = ctx.Commands](const QString &address, const QString &version) {
        commands.Engine.Line.DeviceVersion = version;
        return commands.Engine.OpenDeviceLink(address);
    };
    // The wait lets the station's events run; without it a wait loop would spin.
    turbo.Hooks.Sleep = [](int ms) { ZW_Sleep(ms); };
    // Both downloads let the jobs waiting for the line go between two of their sends. A client
    // station's list holds the converter its server let go of for it: the client's commands,
    // which its server carries out on that converter, wait for the list's end.
    turbo.Hooks.BetweenCards = [&commands = ctx.Commands] { commands.LetWaitingJobsThrough(); };
    turbo.Hooks.JobsWaiting = [&comm = ctx.Comm] { return !station_role::clientStation() && comm.LineJobs().Waiting() > 0; };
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
