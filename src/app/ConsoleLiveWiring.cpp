#include "app/ConsoleLiveWiring.h"

#include "app/KamuWinMain.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/commands/CommandData.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/TransFanOut.h"
#include "console/CarParkCounters.h"
#include "console/LanguageSwitch.h"
#include "console/forms/CarParkForms.h"
#include "console/forms/ConsoleForms.h"
#include "console/forms/LatestPhotoDlg.h"
#include "console/forms/MainMenus.h"
#include "console/forms/PhotoWallPanel.h"
#include "console/forms/StatsForms.h"
#include "console/forms/TransOnlineForm.h"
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

const char *const kLiveServices[] = {"OpenCarParkForm", "WNU_RefreshPhoto", "Notice_Clear", "Notice_Add"};

QPointer<TPhotoWallPanel> Panel;
QPointer<TNoticeForm> Notices;
QPointer<TCpCountForm> Counters;
QPointer<QAction> CarParkItem;
std::unique_ptr<TCarParkCounters> CounterStore;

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
void openCard(TKamuWinMain &main, const QString &card)
{
    if (TMapForm *m = main.MapForm()) m->ToolBar->hide();
    if (Panel) Panel->hide();
    QWidget *w = main.OpenCardHolders();
    auto *dlg = qobject_cast<TSQL_CardHolderDlg *>(w);
    if (!dlg) return;
    TQuery q(main.Db().Query1.DatabaseName);
    if (!main.Db().RunSQL(q, QStringLiteral("select staff_number from cards where card_number=:c"), {{QStringLiteral("c"), card}}, true)) return;
    dlg->Holders().OpenList(q.Fields(0).AsString().trimmed());
    dlg->RefreshView();
    QObject::connect(dlg, &QObject::destroyed, &main, [] {
        if (Panel && backdropShown()) Panel->show();
    });
}

TNoticeForm *noticeWindow(TKamuWinMain &main)
{
    if (!Notices) {
        Notices = new TNoticeForm(&main);
        Notices->OpenCard = [&main](const QString &card) { openCard(main, card); };
    }
    return Notices;
}

bool sendCarPark(TKamuWinMain &main, const TCarParkCommand &command, const QString &tag)
{
    main.Commands().Data().CarParkText = command.Data.toLatin1();
    TReaderTarget target;
    target.FromReader = tag.left(20);
    target.ToReader = tag.left(20);
    return main.Commands().Send_Command(command.Code, target);
}

} // namespace console_live_wiring

using namespace console_live_wiring;

TPhotoWallPanel *PhotoWallPanel() { return Panel; }
TNoticeForm *NoticeWindow() { return Notices; }

TCpCountForm *CpCountWindow(TKamuWinMain &main)
{
    if (!Counters) Counters = new TCpCountForm(main.Db(), &main);
    return Counters;
}

void RecaptionConsole(TKamuWinMain &main)
{
    if (!IntlMode) return;
    ApplyCaptionTable(&main, MainCaptionTable(NetEdition), AltLangText);
    if (TTransOnlineForm *online = TransOnlineForm()) online->TR_SwitchLang();
}

void InstallConsoleLive(TKamuWinMain &main)
{
    CounterStore = std::make_unique<TCarParkCounters>(main.Db());
    if (main.mdiArea()) {
        QWidget *area = main.mdiArea()->viewport();
        Panel = new TPhotoWallPanel(main.Db(), NetEdition && IniCfg.System.NewUI, area);
        Panel->setGeometry(area->rect());
        Panel->lower();
        new TBackdropSizer(area, Panel);
        Panel->LoadBackdrop(IniCfg.Options.BackDropImageFile);
        Panel->setVisible(backdropShown());
        TPhotoWallHooks &h = Panel->Hooks;
        h.DeleteSendOneCard = [&main](bool install, const QString &card) { return main.DeleteSendOneCard(install, card, QString()); };
        h.OpenCard = [&main](const QString &card) { openCard(main, card); };
        h.MainCommand = [&main](const QString &item) {
            if (QAction *a = FindControlAction(&main, item); a && a->isEnabled()) a->trigger();
        };
        h.RefreshMainScreen = [&main] { main.RefreshMainScreen(); };
        h.MainWindowSize = [&main] { return main.size(); };
    }
    SetServiceHandler(QStringLiteral("WNU_RefreshPhoto"), [](const QStringList &a) {
        if (!Panel || !Panel->Built()) return QVariant(false);
        const QString department = a.value(0);
        Panel->WNU_RefreshPhoto(department, department.isEmpty() ? 1 : 0);
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("Notice_Clear"), [&main](const QStringList &) {
        main.NoticeLines.clear();
        noticeWindow(main)->ClearNotice();
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("Notice_Add"), [&main](const QStringList &a) {
        main.NoticeLines << a.value(0);
        noticeWindow(main)->AddNotice(a.value(0));
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("OpenCarParkForm"), [&main](const QStringList &a) {
        TCarParkForm form(main.Db(), [&main](const TCarParkCommand &c, const QString &tag) { return sendCarPark(main, c, tag); }, &main);
        form.PresetTag = a.value(0);
        ShowModal(form);
        return QVariant(true);
    });

    TransFanOutHooks &fan = main.Comm().FanOut().Hooks;
    fan.updateCarParkCount = [](int unit, const QString &device, QChar code) {
        if (CounterStore && CounterStore->UpdateCnt(IniCfg.Options.CarParkCounters, unit, device, code) && Counters) Counters->Reopen();
    };
    fan.showSnapShot = [](const QString &file, const QString &text, const QString &text2) {
        if (Panel) Panel->StatsPopUp()->ShowSnapShot(file, text, text2);
    };

    // "Car Park Counters" of the utilities menu: the default edition with counting devices.
    if (QMenu *utilities = main.findChild<QMenu *>(QStringLiteral("Utilities1Menu"))) {
        CarParkItem = utilities->addAction(QStringLiteral("Car Park Counters"));
        CarParkItem->setObjectName(QStringLiteral("CarParkCounters1"));
        const auto visible = [] { return StdEdition && IniWindow.CarParkCounters1Visible; };
        CarParkItem->setVisible(visible());
        QObject::connect(utilities, &QMenu::aboutToShow, CarParkItem, [visible] {
            if (CarParkItem) CarParkItem->setVisible(visible());
        });
        QObject::connect(CarParkItem, &QAction::triggered, &main, [&main] {
            TCpCountForm *w = CpCountWindow(main);
            w->Reopen();
            w->show();
            w->raise();
        });
    }
}

void RemoveConsoleLive(TKamuWinMain &main)
{
    for (const char *name : kLiveServices) SetServiceHandler(QLatin1String(name), nullptr);
    TransFanOutHooks &fan = main.Comm().FanOut().Hooks;
    fan.updateCarParkCount = nullptr;
    fan.showSnapShot = nullptr;
    delete Counters;
    delete Notices;
    delete Panel;
    delete CarParkItem;
    CounterStore.reset();
}

void StartPhotoWall(TKamuWinMain &)
{
    if (Panel && NetEdition && IniCfg.System.NewUI) Panel->InitQV_Timer->start();
}

void ShowNoticeWindow(TKamuWinMain &main)
{
    TNoticeForm *w = noticeWindow(main);
    w->ClearNotice();
    for (const QString &line : main.NoticeLines) w->AddNotice(line);
    w->show();
    w->raise();
}
