#include "console/plug/ConsoleLivePlug.h"

#include "cards/NoticeWindow.h"
#include "cards/OneCardSender.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/commands/CommandData.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/trans/TransFanOut.h"
#include "console/CarParkCounters.h"
#include "console/forms/CarParkForms.h"
#include "console/forms/PhotoWallPanel.h"
#include "console/forms/StatsForms.h"
#include "console/map/forms/MapForm.h"
#include "cards/CardHolderDialogs.h"
#include "core/CardHolderWindow.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/PictureBlobStore.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"
#include "readers/CarParkWindow.h"

#include <QAction>
#include <QEvent>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace {

// The live windows, while they exist; they go with the main window at the latest.
class TLiveParts : public QObject {
public:
    using QObject::QObject;
    QPointer<TPhotoWallPanel> Panel;
    QPointer<TNoticeForm> Notices;
    QPointer<TCpCountForm> Counters;
    QPointer<QAction> CarParkItem;
    std::unique_ptr<TCarParkCounters> CounterStore;
    // The notices gathered for the notifications window.
    QStringList NoticeLines;
};

// Keeps the backdrop panel the size of the area behind the windows.
class TBackdropSizer : public QObject {
public:
    TBackdropSizer(QWidget *area, QWidget *panel) : QObject(panel), area_(area), panel_(panel) { area->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == area_ && event->type() == QEvent::Resize && panel_) {
            panel_->setGeometry(area_->rect());
            panel_->lower();
        }
        return false;
    }

private:
    QPointer<QWidget> area_, panel_;
};

bool backdropShown() { return StdEdition || (NetEdition && IniCfg.System.NewUI); }

// The card holder window opened on one card (the photo wall's "Properties", a notice's
// double click); the panel behind it comes back when the main screen is refreshed.
void openLiveCard(TPlugContext &ctx, TLiveParts &parts, const QString &card)
{
    if (TMapForm *m = ctx.Part<TMapForm>()) m->ToolBar->hide();
    if (parts.Panel) parts.Panel->hide();
    ICardHolderWindows *holders = Service<ICardHolderWindows>();
    QWidget *w = holders ? holders->OpenCardHolders() : nullptr;
    auto *dlg = qobject_cast<TSQL_CardHolderDlg *>(w);
    if (!dlg) return;
    TQuery q(ctx.Db.Query1.DatabaseName);
    if (!ctx.Db.RunSQL(q, QStringLiteral("select staff_number from cards where card_number=:c"), {{QStringLiteral("c"), card}}, true)) return;
    dlg->Holders().OpenList(q.Fields(0).AsString().trimmed());
    dlg->RefreshView();
    QPointer<TPhotoWallPanel> panel = parts.Panel;
    QObject::connect(dlg, &QObject::destroyed, &parts, [panel] {
        if (panel && backdropShown()) panel->show();
    });
}

TNoticeForm *noticeWindow(TPlugContext &ctx, TLiveParts &parts)
{
    if (!parts.Notices) {
        parts.Notices = new TNoticeForm(ctx.Parent);
        parts.Notices->OpenCard = [&ctx, &parts](const QString &card) { openLiveCard(ctx, parts, card); };
    }
    return parts.Notices;
}

TCpCountForm *counterWindow(TPlugContext &ctx, TLiveParts &parts)
{
    if (!parts.Counters) parts.Counters = new TCpCountForm(ctx.Db, ctx.Parent);
    return parts.Counters;
}

// A car park command is a job on the line, taken in its turn; its data is set when it runs.
// It is work on a stack of its own: a window the operator opens while the controller is asked
// never holds it. The command tells the operator of a failure as any reader command does; the
// job's outcome is logged.
bool sendCarPark(TPlugContext &ctx, const TCarParkCommand &command, const QString &tag)
{
    TUserCommands &commands = ctx.Commands;
    const QString what = QStringLiteral("car park ") + tag;
    ctx.Comm.LineJobs().Submit(TLineJobs::LongWork(
        what,
        [&commands, command, tag] {
            commands.Data().CarParkText = command.Data;
            const TReaderTarget target = TReaderTarget::One(tag);
            return commands.Send_Command(command.Code, target);
        },
        [what, code = command.Code](TLineJobOutcome outcome) {
            const QString how = outcome == TLineJobOutcome::Done     ? QStringLiteral("carried out")
                                : outcome == TLineJobOutcome::Failed ? QStringLiteral("not carried out")
                                                                     : QStringLiteral("not run, the line went down");
            DText(10, QStringLiteral("Line: ") + what + QStringLiteral(" command ") + QString::number(code) + QStringLiteral(" ") + how);
        }));
    // The command has been given; its outcome comes when it has run.
    return true;
}

void makeBackdrop(TPlugContext &ctx, TLiveParts &parts)
{
    QMdiArea *work = ctx.Main.WorkArea ? ctx.Main.WorkArea() : nullptr;
    if (!work) return;
    QWidget *area = work->viewport();
    auto *panel = new TPhotoWallPanel(ctx.Db, NetEdition && IniCfg.System.NewUI, area);
    parts.Panel = panel;
    panel->setGeometry(area->rect());
    panel->lower();
    new TBackdropSizer(area, panel);
    panel->LoadBackdrop(IniCfg.Options.BackDropImageFile);
    panel->setVisible(backdropShown());
    TPhotoWallHooks &h = panel->Hooks;
    NoteHooks(QStringLiteral("photo wall"), h, panel);
    h.DeleteSendOneCard = [&ctx](bool install, const QString &card) {
        TOneCardSender *sender = ctx.Part<TOneCardSender>();
        return sender && sender->DeleteSendOneCard(install, card, QString());
    };
    h.OpenCard = [&ctx, &parts](const QString &card) { openLiveCard(ctx, parts, card); };
    h.MainCommand = [&ctx](const QString &item) {
        if (QAction *a = ctx.Menus.Find(item); a && a->isEnabled()) a->trigger();
    };
    h.RefreshMainScreen = [] { RefreshMainScreen(); };
    QWidget *main = ctx.Parent;
    h.MainWindowSize = [main] { return main->size(); };
}

// "Car Park Counters" of the utilities menu: the default edition with counting devices.
void addCarParkItem(TPlugContext &ctx, TLiveParts &parts)
{
    QMenu *utilities = ctx.Parent->findChild<QMenu *>(QStringLiteral("Utilities1Menu"));
    if (!utilities) return;
    QAction *item = utilities->addAction(QStringLiteral("Car Par&k Counters"));
    parts.CarParkItem = item;
    item->setObjectName(QStringLiteral("CarParkCounters1"));
    const auto visible = [] { return StdEdition && IniWindow.CarParkCounters1Visible; };
    item->setVisible(visible());
    QObject::connect(utilities, &QMenu::aboutToShow, item, [item, visible] { item->setVisible(visible()); });
    QObject::connect(item, &QAction::triggered, &parts, [&ctx, &parts] {
        TCpCountForm *w = counterWindow(ctx, parts);
        w->Reopen();
        w->show();
        w->raise();
    });
}

// The notifications window with the card upkeep's notices, and the car park dialog.
class TLiveWindowsAnswer final : public INoticeWindow, public ICarParkWindow {
public:
    TLiveWindowsAnswer(TPlugContext &ctx, TLiveParts &parts) : ctx_(ctx), parts_(&parts) {}
    void ShowNotices(const QStringList &lines) override
    {
        if (!parts_) return;
        parts_->NoticeLines = lines;
        TNoticeForm *w = noticeWindow(ctx_, *parts_);
        w->ClearNotice();
        for (const QString &line : std::as_const(parts_->NoticeLines)) w->AddNotice(line);
        w->show();
        w->raise();
    }
    void OpenCarParkForm(const QString &readerTag) override
    {
        TPlugContext &ctx = ctx_;
        TCarParkForm form(ctx.Db, [&ctx](const TCarParkCommand &c, const QString &tag) { return sendCarPark(ctx, c, tag); }, ctx.Parent);
        form.PresetTag = readerTag;
        ShowModal(form);
    }

private:
    TPlugContext &ctx_;
    QPointer<TLiveParts> parts_;
};

} // namespace

void InstallConsoleLive(TPlugContext &ctx)
{
    // The photo wall's snapshot and the photos kept in the database.
    NeedService<ICardHolderDialogs>(QStringLiteral("console live windows"));
    NeedService<IPictureBlobs>(QStringLiteral("console live windows"));
    // The photo wall's and the notices' card open in the card holder editor.
    NeedService<ICardHolderWindows>(QStringLiteral("console live windows"));
    auto *parts = new TLiveParts(ctx.Parent);
    ctx.SetPartGetter<TPhotoWallPanel>([parts] { return parts->Panel.data(); });
    ctx.SetPartGetter<TNoticeForm>([parts] { return parts->Notices.data(); });
    ctx.SetPartGetter<TCpCountForm>([parts] { return parts->Counters.data(); });
    parts->CounterStore = std::make_unique<TCarParkCounters>(ctx.Db);
    makeBackdrop(ctx, *parts);
    // Once a networked station's main screen is shown, the photo wall starts (while
    // [System] NewUI is on).
    ctx.OnStart([parts](const TStartStep &step) {
        if (step.Stage != TStartStage::StationShown || !parts->Panel || !NetEdition || !IniCfg.System.NewUI) return;
        parts->Panel->InitQV_Timer->start();
        step.Did(QStringLiteral("photo wall started"));
    });
    auto answer = std::make_shared<TLiveWindowsAnswer>(ctx, *parts);
    PublishService<INoticeWindow>(answer.get(), QStringLiteral("console live windows"));
    PublishService<ICarParkWindow>(answer.get(), QStringLiteral("console live windows"));

    TransFanOutHooks &fan = ctx.Comm.FanOut().Hooks;
    fan.updateCarParkCount = [parts](int unit, const QString &device, QChar code) {
        if (parts->CounterStore && parts->CounterStore->UpdateCnt(IniCfg.Options.CarParkCounters, unit, device, code) && parts->Counters)
            parts->Counters->Reopen();
    };
    fan.showSnapShot = [parts](const QString &file, const QString &text, const QString &text2) {
        if (parts->Panel) parts->Panel->StatsPopUp()->ShowSnapShot(file, text, text2);
    };
    addCarParkItem(ctx, *parts);

    ctx.AtEnd([&ctx, parts, answer] {
        WithdrawService<INoticeWindow>(answer.get());
        WithdrawService<ICarParkWindow>(answer.get());
        TransFanOutHooks &hooks = ctx.Comm.FanOut().Hooks;
        hooks.updateCarParkCount = nullptr;
        hooks.showSnapShot = nullptr;
        delete parts->Counters.data();
        delete parts->Notices.data();
        delete parts->Panel.data();
        delete parts->CarParkItem.data();
        parts->CounterStore.reset();
    });
}
