/*
 * Connects the main window's live displays to the events that feed them. InstallConsoleLive builds
 * the backdrop panel and the counter store, registers the named services, fills two fan-out hooks
 * and adds a menu item, while the notice and counter windows are made on first use. The handlers
 * find these objects through shared file-level pointers and either test them or remake the window.
 * RemoveConsoleLive takes the handlers away before the objects, and needs the main window and its
 * comm station still alive.
 */
#include "app/ConsoleLiveWiring.h"
#include "cards/OneCardSender.h"

#include "app/KamuWinMain.h"
#include "app/HookWiring.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/commands/CommandData.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/TransFanOut.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "console/CarParkCounters.h"
#include "console/forms/CarParkForms.h"
#include "console/forms/ConsoleForms.h"
#include "console/forms/MainMenus.h"
#include "console/forms/PhotoWallPanel.h"
#include "console/forms/StatsForms.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QEvent>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace console_live_wiring {

// RemoveConsoleLive unregisters by this list. A service registered in InstallConsoleLive has to be
// named here too, or its handler would stay behind with a reference to a main window that is gone.
const char *const kLiveServices[] = {"OpenCarParkForm", "WNU_RefreshPhoto", "Notice_Clear", "Notice_Add"};

// These windows have Qt parents that may delete them first; QPointer then turns null, so a test
// before use is enough and a later delete does nothing.
QPointer<TPhotoWallPanel> LivePanel;
QPointer<TNoticeForm> LiveNotices;
QPointer<TCpCountForm> LiveCounters;
QPointer<QAction> LiveCarParkItem;
std::unique_ptr<TCarParkCounters> LiveCounterStore;

// Keeps the backdrop panel the size of the area behind the windows.
class TBackdropSizer : public QObject {
public:
    // The sizer is a child of the panel and is deleted with it, so the caller keeps no pointer to
    // it.
    TBackdropSizer(QWidget *area, QWidget *panel) : QObject(panel), area_(area), panel_(panel) { area->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == area_ && event->type() == QEvent::Resize && panel_) {
            panel_->setGeometry(area_->rect());
            panel_->lower();
        }
        // The event is only observed: returning true would keep the area from handling its own
        // resize.
        return false;
    }

private:
    QPointer<QWidget> area_, panel_;
};

// NewUI matters only to the networked edition; the standard edition shows the backdrop whatever
// that setting says.
bool backdropShown() { return StdEdition || (NetEdition && IniCfg.System.NewUI); }

// The card holder window opened on one card (the photo wall's "Properties", a notice's
// double click); the panel behind it comes back when the main screen is refreshed.
void openLiveCard(TKamuWinMain &main, const QString &card)
{
    if (TMapForm *m = main.MapForm()) m->ToolBar->hide();
    if (LivePanel) LivePanel->hide();
    QWidget *w = main.OpenCardHolders();
    auto *dlg = qobject_cast<TSQL_CardHolderDlg *>(w);
    if (!dlg) return;
    TQuery q(main.Db().Query1.DatabaseName);
    if (!main.Db().RunSQL(q, QStringLiteral("select staff_number from cards where card_number=:c"), {{QStringLiteral("c"), card}}, true)) return;
    dlg->Holders().OpenList(q.Fields(0).AsString().trimmed());
    dlg->RefreshView();
    // This waits for the dialog's destruction, not for its hiding. With main as the context object
    // the connection ends with the main window, and the edition and setting are read again at that
    // moment.
    QObject::connect(dlg, &QObject::destroyed, &main, [] {
        if (LivePanel && backdropShown()) LivePanel->show();
    });
}

TNoticeForm *liveNoticeWindow(TKamuWinMain &main)
{
    // A window that was deleted leaves the pointer null, so the next call makes a new one and must
    // set OpenCard on it again.
    if (!LiveNotices) {
        LiveNotices = new TNoticeForm(&main);
        LiveNotices->OpenCard = [&main](const QString &card) { openLiveCard(main, card); };
    }
    return LiveNotices;
}

// A car park command is a job on the line, taken in its turn; its data is set when it runs.
bool sendCarPark(TKamuWinMain &main, const TCarParkCommand &command, const QString &tag)
{
    // The job may run after this function has returned, so the result is shared on the heap and
    // the lambda copies the command and tag. A failed send reaches the caller only when the job
    // ran at once.
    auto result = std::make_shared<bool>(true);
    const bool now = main.Comm().LineJobs().Submit(QStringLiteral("car park ") + tag, [&main, command, tag, result] {
        // CarParkText is shared by the commands. Setting it at submission would let a later car
        // park command overwrite the text of one still waiting.
        main.Commands().Data().CarParkText = command.Data.toLatin1();
        TReaderTarget target;
        // Both ends of the target are the same reader, so the command addresses one unit. A tag of
        // 25 characters is cut to its first 20.
        target.FromReader = tag.left(20);
        target.ToReader = tag.left(20);
        const bool ok = main.Commands().Send_Command(command.Code, target);
        *result = ok;
        return ok;
    });
    // A command waiting for its turn has been given; the form shows nothing more of it.
    return now ? *result : true;
}

} // namespace console_live_wiring

using namespace console_live_wiring;

TPhotoWallPanel *PhotoWallPanel() { return LivePanel; }
TNoticeForm *NoticeWindow() { return LiveNotices; }

TCpCountForm *CpCountWindow(TKamuWinMain &main)
{
    if (!LiveCounters) LiveCounters = new TCpCountForm(main.Db(), &main);
    return LiveCounters;
}

void InstallConsoleLive(TKamuWinMain &main)
{
    LiveCounterStore = std::make_unique<TCarParkCounters>(main.Db());
    if (main.mdiArea()) {
        // The panel is a child of the viewport, where the MDI windows also live, so lowering it
        // puts it behind them.
        QWidget *area = main.mdiArea()->viewport();
        LivePanel = new TPhotoWallPanel(main.Db(), NetEdition && IniCfg.System.NewUI, area);
        LivePanel->setGeometry(area->rect());
        LivePanel->lower();
        new TBackdropSizer(area, LivePanel);
        LivePanel->LoadBackdrop(IniCfg.Options.BackDropImageFile);
        LivePanel->setVisible(backdropShown());
        TPhotoWallHooks &h = LivePanel->Hooks;
        NoteHooks(QStringLiteral("photo wall"), h, LivePanel);
        // The sender is looked up at each call, so it need not be published yet when the hook is
        // set.
        h.DeleteSendOneCard = [&main](bool install, const QString &card) { return main.Part<TOneCardSender>()->DeleteSendOneCard(install, card, QString()); };
        h.OpenCard = [&main](const QString &card) { openLiveCard(main, card); };
        h.MainCommand = [&main](const QString &item) {
            // Going through the menu's own action means that an item missing or disabled there
            // does nothing from the photo wall either.
            if (QAction *a = FindControlAction(&main, item); a && a->isEnabled()) a->trigger();
        };
        h.RefreshMainScreen = [&main] { main.RefreshMainScreen(); };
        h.MainWindowSize = [&main] { return main.size(); };
    }
    SetServiceHandler(QStringLiteral("WNU_RefreshPhoto"), [](const QStringList &a) {
        if (!LivePanel || !LivePanel->Built()) return QVariant(false);
        const QString department = a.value(0);
        // An empty department passes 1 as the second argument, a named one passes 0.
        LivePanel->WNU_RefreshPhoto(department, department.isEmpty() ? 1 : 0);
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("Notice_Clear"), [&main](const QStringList &) {
        // NoticeLines and the window are changed together, because ShowNoticeWindow later refills
        // the window from that list.
        main.NoticeLines.clear();
        liveNoticeWindow(main)->ClearNotice();
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("Notice_Add"), [&main](const QStringList &a) {
        main.NoticeLines << a.value(0);
        liveNoticeWindow(main)->AddNotice(a.value(0));
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("OpenCarParkForm"), [&main](const QStringList &a) {
        TCarParkForm form(main.Db(), [&main](const TCarParkCommand &c, const QString &tag) { return sendCarPark(main, c, tag); }, &main);
        form.PresetTag = a.value(0);
        // The form lives on the stack and its callback is used while the modal loop runs. The true
        // below says that the dialog was shown, not that a command was sent.
        ShowModal(form);
        return QVariant(true);
    });

    TransFanOutHooks &fan = main.Comm().FanOut().Hooks;
    fan.updateCarParkCount = [](int unit, const QString &device, QChar code) {
        // The order of the tests matters: UpdateCnt must run even with no counter window open, or
        // passages would go uncounted. The window is reopened only when UpdateCnt answers true.
        if (LiveCounterStore && LiveCounterStore->UpdateCnt(IniCfg.Options.CarParkCounters, unit, device, code) && LiveCounters) LiveCounters->Reopen();
    };
    fan.showSnapShot = [](const QString &file, const QString &text, const QString &text2) {
        if (LivePanel) LivePanel->StatsPopUp()->ShowSnapShot(file, text, text2);
    };

    // "Car Park Counters" of the utilities menu: the default edition with counting devices.
    if (QMenu *utilities = main.findChild<QMenu *>(QStringLiteral("Utilities1Menu"))) {
        LiveCarParkItem = utilities->addAction(QStringLiteral("Car Park Counters"));
        LiveCarParkItem->setObjectName(QStringLiteral("CarParkCounters1"));
        const auto visible = [] { return StdEdition && IniWindow.CarParkCounters1Visible; };
        LiveCarParkItem->setVisible(visible());
        // Visibility is worked out again at each opening of the menu, so a setting changed after
        // installation takes effect without a restart.
        QObject::connect(utilities, &QMenu::aboutToShow, LiveCarParkItem, [visible] {
            if (LiveCarParkItem) LiveCarParkItem->setVisible(visible());
        });
        QObject::connect(LiveCarParkItem, &QAction::triggered, &main, [&main] {
            TCpCountForm *w = CpCountWindow(main);
            w->Reopen();
            w->show();
            w->raise();
        });
    }
}

void RemoveConsoleLive(TKamuWinMain &main)
{
    // Handlers go first: a Notice_Add arriving after the deletes below would make a new notice
    // window during the teardown.
    for (const char *name : kLiveServices) SetServiceHandler(QLatin1String(name), nullptr);
    TransFanOutHooks &fan = main.Comm().FanOut().Hooks;
    fan.updateCarParkCount = nullptr;
    fan.showSnapShot = nullptr;
    delete LiveCounters;
    delete LiveNotices;
    delete LivePanel;
    delete LiveCarParkItem;
    LiveCounterStore.reset();
}

void StartPhotoWall(TKamuWinMain &)
{
    if (LivePanel && NetEdition && IniCfg.System.NewUI) LivePanel->InitQV_Timer->start();
}

void ShowNoticeWindow(TKamuWinMain &main)
{
    TNoticeForm *w = liveNoticeWindow(main);
    // The window may already hold lines from Notice_Add or an earlier showing; without clearing,
    // the kept list would appear twice.
    w->ClearNotice();
    for (const QString &line : main.NoticeLines) w->AddNotice(line);
    w->show();
    w->raise();
}
