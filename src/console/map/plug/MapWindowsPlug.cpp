#include "console/map/plug/MapWindowsPlug.h"

#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/ActionExecutor.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/AlarmSound.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransSaver.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "console/OperatorRights.h"
#include "console/ImageViewer.h"
#include "console/LocationReports.h"
#include "console/PictureBlobs.h"
#include "console/forms/LatestPhotoDlg.h"
#include "console/forms/MainMenus.h"
#include "console/map/MapDocking.h"
#include "readers/ReaderTableWindows.h"
#include "console/map/forms/MapForm.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/PriorityLevels.h"
#include "core/Logger.h"
#include "core/MapWindow.h"
#include "core/ReportWindows.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/TransOnlineWindow.h"
#include "core/TypedServices.h"
#include "devices/dialer/DialerWindow.h"
#include "devices/iomodule/IOModuleStation.h"
#include "host/PlugContext.h"
#include "platform/GuardedPath.h"
#include "platform/Query.h"
#include "skin/draw/SkinBitmaps.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace {

// The last transaction's line in the transaction's colour (navy, red for an alarm) as far as
// it reads on the background the line is shown on: that background is the window's face,
// which a dark skin makes dark, so the colour is chosen when the line is painted.
class TTransLineLabel : public QLabel {
public:
    using QLabel::QLabel;
    void SetLine(const QString &caption, QRgb colour)
    {
        colour_ = QColor::fromRgb(colour);
        setText(caption);
        update();
    }
    // The text is read on the window's face, which shows through the row and the line
    // (neither paints a background of its own).
    QColor ShownColour() const { return ReadableTextColour(colour_, palette().color(QPalette::Window)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, ShownColour());
        style()->drawItemText(&p, contentsRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())), pal, isEnabled(), text(),
                              QPalette::WindowText);
    }

private:
    QColor colour_{Qt::black};
};

// The map's tool-bar buttons that the main window's own actions answer.
const char *const kToolActions[][2] = {{"RdrExeButton", "Ctrl_Controller"}, {"ReportBut", "Report1"},   {"ReaderBut", "Controllers2"},
                                       {"CardBut", "Cardholders1"},         {"TimerBut", "Timers1"},    {"TimeZoneBut", "TimeZones1"},
                                       {"AcclvlButton", "DoorAccessibility1"}, {"FZoneBut", "FloorZones1"},
                                       {"FAcclvlBut", "FloorAccessibility1"}, {"HoliBut", "Holiday1"}, {"SensorButton", "ctrl_sensor"},
                                       {"OutputButton", "ctrl_output"},     {"SysuserBut", "SystemUsers1"}, {"ExitBut", "Exit1"},
                                       {"HelpBut", "Contents1"},            {"AckAlarmButton", "AcknowledgeAlarm1"},
                                       {"ShwPhotobutton", "ShowLatestPhoto1"}, {"Hidephotobutton", "ShowLatestPhoto1"}};

// A holder's photo from the photo folder; empty (with a log line) when it cannot be read.
QImage holderPhoto(const QString &file)
{
    if (file.isEmpty()) return {};
    QString why;
    const QImage photo = ReadPictureFile(file, &why);
    if (photo.isNull()) DText(999, QStringLiteral("<LatestPhoto> ") + file + QStringLiteral(" ") + why);
    return photo;
}

int busPort(int bus)
{
    if (bus == 1 && !MultiCommOn) return CommPortNo;
    return bus >= 1 && bus < int(BusPortTable.size()) ? BusPortTable[size_t(bus)].Port : 0;
}

// The map's windows, made once at the end of the main window's creation.
class TMapParts : public QObject {
public:
    using QObject::QObject;
    std::unique_ptr<TPictureBlobs> Blobs;
    QPointer<TMapForm> Map;
    QPointer<TLatestPhotoDlg> LatestPhoto;
};

void refreshCards(TMapForm *map)
{
    if (!map) return;
    map->RefreshTreeView();
    if (DeptFilterOn) return;
    map->UpdateCardDisplay(MiniSvrOn ? QStringLiteral("Plovex") : QStringLiteral("QuiVas"), QStringLiteral("select * from cards order by name"));
}

// The map window as other windows and parts reach it, while it is made.
class TMapWindowAnswer final : public IMapWindow {
public:
    explicit TMapWindowAnswer(const TMapParts &parts) : parts_(&parts) {}
    void RefreshCards() override { refreshCards(map()); }
    void SetModemPanel(const QString &text) override
    {
        if (TMapForm *m = map()) m->SetModemPanel(text);
    }
    void SetStatusPanel(int panel, const QString &text) override
    {
        TMapForm *m = map();
        QLabel *label = m ? m->StatusPanel(panel) : nullptr;
        if (label && label->text() != text) label->setText(text);
    }
    void OfferHelp(bool installed) override
    {
        TMapForm *m = map();
        if (QWidget *button = m ? m->ToolBar->findChild<QWidget *>(QStringLiteral("HelpBut")) : nullptr) button->setVisible(installed);
    }
    void ApplyOperatorRights(bool treeViewShown) override
    {
        if (TMapForm *m = map()) ApplyControlStates(m, MapButtonStates(PriorityRights, NetEdition, treeViewShown));
    }
    // The image viewer's "Show Current" asks for the newest picture of the map's camera.
    bool RequestLatestPicture() override
    {
        TMapForm *m = map();
        if (!m) return false;
        m->CCTVRequestLatest();
        return true;
    }

private:
    TMapForm *map() const { return parts_ ? parts_->Map.data() : nullptr; }
    QPointer<const TMapParts> parts_;
};

void wireMapCommands(TPlugContext &ctx, TMapParts &parts)
{
    TMapForm *map = parts.Map;
    TCommStation &comm = ctx.Comm;
    TMapFormHooks &h = map->Hooks;
    NoteHooks(QStringLiteral("map window"), h, map);
    h.HasRight = [](int right) { return PriorityRights[right]; };
    map->TimerWork = &comm.TimerWork();
    // The pop-up menus' commands are jobs on the line, taken in their turn.
    map->Line = &comm.LineJobs();
    map->Commands = &ctx.Commands;
    map->UserCommands = &ctx.Commands;
    h.OpenReaderOperation = [](const QString &tag) {
        if (IReaderTables *tables = Service<IReaderTables>()) tables->OpenReaderOperation(tag);
    };
    h.ShowPointControl = [](const QString &tag, bool sensor) {
        if (IReaderTables *tables = Service<IReaderTables>()) tables->ShowPointControl(tag, sensor);
    };
    h.RestoreStatusLine = [label = ctx.Status.UserLabel] { label(CurUserID); };
    h.Audit = ctx.Main.WriteToAuditTrail;
    h.LastTrans = [] {
        // The transaction that asked for the pictures: kept by the saver for the camera step.
        return camimage::TImageTrans{CameraEventSlot.device, CameraEventSlot.date, CameraEventSlot.record};
    };
    h.ThisTranHasImage = [&comm](const QString &device, const QString &date, const QString &time, const QString &card, const QString &code,
                                 const QString &key) { comm.OnlineLines().ThisTranHasImage(device, date, time, card, code, key); };
    h.RunProgram = [&comm](const QString &program, const QStringList &args) {
        return comm.Engine().Hooks.RunThis && comm.Engine().Hooks.RunThis(program, args.join(QLatin1Char(' ')));
    };
    h.BusPort = busPort;
    h.Departments = [&db = ctx.Db] {
        QString departments, controllers;
        GetARDeptList(db, CurUserID, departments, controllers);
        return departments;
    };
    h.ToolButton = [find = ctx.Menus.Find](const QString &button) {
        if (button == QLatin1String("DialerButton")) {
            if (IDialerWindow *dialer = Service<IDialerWindow>()) dialer->OpenDialer();
            return;
        }
        if (button == QLatin1String("LocatePersonButton")) {
            if (ILocationReports *reports = Service<ILocationReports>()) reports->OpenLocateCardHolder();
            return;
        }
        for (const auto &pair : kToolActions)
            if (button == QLatin1String(pair[0])) {
                if (QAction *a = find(QLatin1String(pair[1])); a && a->isEnabled()) a->trigger();
                return;
            }
        DText(10, QStringLiteral("<MForm.ToolBar> ") + button + QStringLiteral(" has no command here"));
    };

    QPointer<TMapForm> alive = map;
    ActionExecutorHooks &actions = comm.Actions().Hooks;
    actions.cctvRequestLatest = [alive](const QString &camera, const QString &ref) {
        if (!alive) return;
        alive->SelectedPointTag = camera.left(20);
        alive->ImgRefNo = ref;
        alive->CCTVRequestLatest();
    };
    actions.retrieveFrames = [alive](const QString &device) {
        if (alive) alive->RetrieveFrames(device);
    };
    actions.showStatusMessage = [](const QString &text) { ShowStatusMessage(text); };

    // The last transaction's line, in its colour, on a row of its own above the status line:
    // beside the status panels a whole line has no room on a narrow screen.
    auto *main = qobject_cast<QMainWindow *>(ctx.Parent);
    auto *lastMsg = ctx.Parent->findChild<QLabel *>(QStringLiteral("LastMsg"));
    if (!lastMsg && main) {
        auto *row = new QToolBar(main);
        row->setObjectName(QStringLiteral("Panel3Bar"));
        row->setMovable(false);
        lastMsg = new TTransLineLabel(row);
        lastMsg->setObjectName(QStringLiteral("LastMsg"));
        lastMsg->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // A long line is cut at the window's edge rather than widen the window past the screen.
        lastMsg->setMinimumWidth(60);
        row->addWidget(lastMsg);
        main->addToolBarBreak(Qt::BottomToolBarArea);
        main->addToolBar(Qt::BottomToolBarArea, row);
    }
    if (lastMsg)
        comm.FanOut().Hooks.showLastMsg = [lastMsg](const QString &caption, quint32 colour) {
            if (auto *line = dynamic_cast<TTransLineLabel *>(lastMsg)) line->SetLine(caption, QRgb(colour & 0xffffff));
            else lastMsg->setText(caption);
        };

    // The engine dials automatically only while the map's Dialer button is offered.
    // Asked on every idle turn of the engine, so the button is looked up once here.
    QPointer<QToolButton> dialerButton = map->ToolBar->findChild<QToolButton *>(QStringLiteral("DialerButton"));
    comm.TimerWork().Hooks.DialerButtonShown = [dialerButton] { return dialerButton && !dialerButton->isHidden(); };

    // The map's commands on the main window's menus: locating a holder, the area trace, the
    // system tree, the latest photo, and "Floor Plan Panel" (the map docked or apart, kept
    // for the next start).
    const struct {
        const char *item;
        void (*run)(TMapForm &, const QAction &);
    } commands[] = {
        {"Locate1", [](TMapForm &m, const QAction &) { m.Locate2ButtonClick(); }},
        {"AreaTrace1", [](TMapForm &m, const QAction &) { m.List2ButtonClick(); }},
        {"ExpandAll1", [](TMapForm &m, const QAction &) { m.ExpandAll(true); }},
        {"CollapseAll1", [](TMapForm &m, const QAction &) { m.ExpandAll(false); }},
        {"TreeViewPanel1", [](TMapForm &m, const QAction &a) { m.SetTreePanelVisible(a.isChecked()); }},
        {"FloorPlanPanel1",
         [](TMapForm &, const QAction &a) {
             RefreshMainScreen();
             IniCfg.Options.MainScreenMode = a.isChecked() ? 1 : 2;
             SaveSetting(IniCfg.Options.MainScreenMode);
         }},
    };
    for (const auto &c : commands)
        if (QAction *a = ctx.Menus.Find(QLatin1String(c.item)))
            QObject::connect(a, &QAction::triggered, map, [map, a, run = c.run] { run(*map, *a); });
    // The latest photo shown, or hidden when it is showing.
    if (QAction *a = ctx.Menus.Find(QStringLiteral("ShowLatestPhoto1")))
        QObject::connect(a, &QAction::triggered, map, [latest = parts.LatestPhoto] {
            if (latest) latest->setVisible(!latest->isVisible());
        });

    // The view menu's map items.
    if (QAction *a = ctx.Menus.Find(QStringLiteral("ShowDeviceTag1"))) {
        a->setChecked(IniCfg.MapSetting.ShowDeviceTag);
        QObject::connect(a, &QAction::triggered, map, [map](bool on) {
            IniCfg.MapSetting.ShowDeviceTag = on;
            SaveSetting(IniCfg.MapSetting.ShowDeviceTag);
            for (QLabel *l : map->DevTag) l->hide();
            map->UpdateFloorPlan();
        });
    }
    if (QAction *a = ctx.Menus.Find(QStringLiteral("AutoMapSwitch1"))) {
        a->setChecked(map->Model().Cycle.MapMode == QLatin1String("Play"));
        QObject::connect(a, &QAction::triggered, map, [map](bool on) {
            if (on) map->MapPlayButtonClick();
            else map->MapPauseButtonClick();
        });
    }
    if (QAction *a = ctx.Menus.Find(QStringLiteral("PreviousFloorPlan1")))
        QObject::connect(a, &QAction::triggered, map, [map] { map->MapBackwardButtonClick(); });
    if (QAction *a = ctx.Menus.Find(QStringLiteral("NextFloorPlan1")))
        QObject::connect(a, &QAction::triggered, map, [map] { map->MapForwardButtonClick(); });

    if (QAction *docked = ctx.Menus.Find(QStringLiteral("FloorPlanPanel1"))) docked->setChecked(IniCfg.Options.MainScreenMode == 1);
    refreshCards(map);
}

// The hooks and services that point into the windows, cleared before the windows go.
void unwireMapWindows(TPlugContext &ctx, TMapParts &parts)
{
    TCommStation &comm = ctx.Comm;
    if (parts.Map) parts.Map->Hooks = TMapFormHooks{};
    ActionExecutorHooks &actions = comm.Actions().Hooks;
    actions.cctvRequestLatest = nullptr;
    actions.retrieveFrames = nullptr;
    actions.showStatusMessage = nullptr;
    comm.FanOut().Hooks.showLastMsg = nullptr;
    comm.TimerWork().Hooks.DialerButtonShown = nullptr;
    AlarmPointHooks &alarms = comm.AlarmPoints().Hooks;
    alarms.currentMapPlan = nullptr;
    alarms.showRelatedMap = nullptr;
    alarms.updateFloorPlan = nullptr;
    alarms.changeIconsNow = nullptr;
    comm.TimerWork().Hooks.MapTick = nullptr;
    comm.TimerWork().Hooks.ReopenFlrPlanQuery = nullptr;
    comm.Saver().Hooks.showPhoto = nullptr;
    ctx.ClientPoll.Hooks.QVRefreshAlarm = nullptr;
    ctx.ClientPoll.Hooks.ShowLatestPhoto = nullptr;
}

// The map docks in the work area in the default edition and the networked edition's new UI.
bool mapDocks() { return StdEdition || (NetEdition && IniCfg.System.NewUI); }

// Turns the map frame's close into "Floor Plan Panel" unticked, after the close has been
// answered: the frame goes with the undocking and may not go inside its own close.
class TMapFrameClose : public QObject {
public:
    TMapFrameClose(TPlugContext &ctx, QObject *parent) : QObject(parent), ctx_(ctx) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        event->ignore();
        if (!mapDocks()) return true;
        QMetaObject::invokeMethod(
            ctx_.Parent,
            [&ctx = ctx_] {
                QAction *docked = ctx.Menus.Find(QStringLiteral("FloorPlanPanel1"));
                if (docked && docked->isChecked()) docked->trigger();
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    TPlugContext &ctx_;
};

// The map window's frame in the work area. Its X never takes the map along: where the map
// docks, closing the frame is "Floor Plan Panel" unticked (the map goes apart, hidden, and
// comes back by the same item); where the map is the main screen, the frame offers no close.
QMdiSubWindow *frameMapWindow(TPlugContext &ctx, QMdiArea &area, TMapForm *map)
{
    QMdiSubWindow *frame = area.addSubWindow(map);
    frame->setObjectName(QStringLiteral("MapFrame"));
    // The frame is undone by the docking alone, which takes the map out of it first.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!mapDocks()) frame->setWindowFlags(frame->windowFlags() & ~Qt::WindowCloseButtonHint);
    frame->installEventFilter(new TMapFrameClose(ctx, frame));
    return frame;
}

// Docks the map window as a maximised child or shows it apart (hidden), by the check mark
// of "Floor Plan Panel".
void dockMapWindow(TPlugContext &ctx, TMapForm *map)
{
    if (!mapDocks()) return;
    QMdiArea *area = ctx.Main.WorkArea ? ctx.Main.WorkArea() : nullptr;
    if (!map || !area) return;
    try {
        const QAction *docked = ctx.Menus.Find(QStringLiteral("FloorPlanPanel1"));
        auto *frame = qobject_cast<QMdiSubWindow *>(map->parentWidget());
        if (docked && docked->isChecked()) {
            map->ToolBar->hide();
            if (!frame) frame = frameMapWindow(ctx, *area, map);
            frame->showMaximized();
            map->show();
        } else {
            // The map leaves its frame before the frame goes, which would take it along.
            map->setParent(nullptr);
            map->hide();
            if (frame) {
                area->removeSubWindow(frame);
                delete frame;
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RefreshMainScr> ") + QString::fromLocal8Bit(e.what()));
    }
}

void createMapWindows(TPlugContext &ctx, TMapParts &parts)
{
    StationDb &db = ctx.Db;
    TCommStation &comm = ctx.Comm;
    auto *map = new TMapForm(db);
    parts.Map = map;
    TMapSources &src = map->Model().Sources;
    src.ControllerType = [&comm](const QString &device) { return comm.Engine().Drv.ScanList().GetControllerType(device); };
    src.PointStatusCode = [&comm](const QString &kind, const QString &device, int point) {
        return comm.Engine().Drv.ScanList().PointStatusCode(kind, device, point);
    };
    src.ModuleLinkOn = [&ctx] {
        TIOModuleStation *modules = ctx.Part<TIOModuleStation>();
        return modules && modules->Created();
    };
    src.ModuleStatus = [&ctx](const QString &kind, const QString &tag) {
        TIOModuleStation *modules = ctx.Part<TIOModuleStation>();
        return modules && modules->Created() ? modules->Modules().GetStatus(kind, tag) : QString();
    };
    TPictureBlobs *blobs = parts.Blobs.get();
    src.SaveBlobToFile = [blobs](const QString &kind, const QString &key, const QString &file) { return blobs->SaveBlobToFile(kind, key, file); };
    map->PermanentAllDoors = ctx.Main.PermanentAllDoors;
    map->Model().LoadPlans();
    map->UpdateFloorPlan();
    if (QMdiArea *area = ctx.Main.WorkArea ? ctx.Main.WorkArea() : nullptr) frameMapWindow(ctx, *area, map)->showMaximized();

    QPointer<TMapForm> alive = map;
    AlarmPointHooks &alarms = comm.AlarmPoints().Hooks;
    alarms.currentMapPlan = [alive] { return alive ? alive->CurrentPlanTag() : QString(); };
    alarms.showRelatedMap = [alive](const QString &plan) {
        if (alive) alive->ShowRelatedMap(plan);
    };
    alarms.updateFloorPlan = [alive] {
        if (alive) alive->UpdateFloorPlan();
    };
    alarms.changeIconsNow = [alive] {
        if (alive) alive->Chg_Icon_Now();
    };
    TMainTimerHooks &timers = comm.TimerWork().Hooks;
    timers.MapTick = [alive](const QDateTime &) {
        if (alive) alive->Timer1SKick();
    };
    timers.ReopenFlrPlanQuery = [alive] {
        if (!alive) return;
        alive->Model().LoadPlans();
        alive->UpdateFloorPlan();
    };

    auto *photo = new TLatestPhotoDlg(db, ctx.Parent);
    parts.LatestPhoto = photo;
    QPointer<TLatestPhotoDlg> latest = photo;
    comm.Saver().Hooks.showPhoto = [latest](const TSavedTrans &t) {
        if (!latest || t.photoFile.isEmpty() || !QFile::exists(t.photoFile)) return;
        latest->AssignImage(holderPhoto(t.photoFile), t.name, t.device, t.dateText + QLatin1Char(' ') + t.timeText,
                            t.transText.isEmpty() ? DecodeTrans(QString(t.code)) : t.transText);
    };
    TClientPollHooks &client = ctx.ClientPoll.Hooks;
    client.QVRefreshAlarm = [alive, &comm](const QString &point, const QString &code) {
        if (alive && alive->QVRefreshAlarm(point, code)) comm.AlarmSound().OnAlarmBuzzer();
    };
    client.ShowLatestPhoto = [latest, &db](const TOnlineLine &line) {
        if (!latest) return;
        TQuery q(db.Query1.DatabaseName);
        QString file;
        if (db.RunSQL(q, QStringLiteral("select spare1 from cards where card_number=:c"), {{QStringLiteral("c"), line.Card.trimmed()}}, true))
            file = GuardedJoin(HolderPhotoFolder(), q.Fields(0).AsString().trimmed());
        if (file.isEmpty() || !QFile::exists(file)) return;
        latest->AssignImage(holderPhoto(file), line.Name, line.Device, line.Date + QLatin1Char(' ') + line.Time, line.Text);
    };
    wireMapCommands(ctx, parts);
}

} // namespace

void InstallMapWindows(TPlugContext &ctx)
{
    // A client holds and resumes the server's polling around a map's zone send.
    NeedService<IStationLink>(QStringLiteral("map windows"));
    auto *parts = new TMapParts(ctx.Parent);
    // The floor plan list and the point listings are the report windows'.
    NeedService<IReportWindows>(QStringLiteral("map windows"));
    NeedService<IReaderTables>(QStringLiteral("map windows"));
    parts->Blobs = std::make_unique<TPictureBlobs>(ctx.Db);
    ctx.SetPart(parts->Blobs.get());
    ctx.SetPartGetter<TMapForm>([parts] { return parts->Map.data(); });
    ctx.SetPartGetter<TLatestPhotoDlg>([parts] { return parts->LatestPhoto.data(); });
    auto window = std::make_shared<TMapWindowAnswer>(*parts);
    PublishService<IMapWindow>(window.get(), QStringLiteral("map windows"));
    // The map's cameras open their pictures in the image viewer.
    NeedService<IImageViewer>(QStringLiteral("map windows"));
    NeedService<ILocationReports>(QStringLiteral("map windows"));
    NeedService<IDialerWindow>(QStringLiteral("map windows"));
    // The photos and plans kept in the database, for the card holder windows and the photo wall.
    PublishService<IPictureBlobs>(parts->Blobs.get(), QStringLiteral("map windows"));
    // The map's transactions button.
    NeedService<ITransOnlineWindow>(QStringLiteral("map windows"));
    // The main screen refreshed: the map docked or apart by "Floor Plan Panel".
    struct TDocking : IMapDocking {
        TDocking(TPlugContext &c, TMapParts *p) : ctx(c), parts(p) {}
        void DockMapWindow() override
        {
            if (parts) dockMapWindow(ctx, parts->Map);
        }
        TPlugContext &ctx;
        QPointer<TMapParts> parts;
    };
    auto docking = std::make_shared<TDocking>(ctx, parts);
    PublishService<IMapDocking>(docking.get(), QStringLiteral("map windows"));
    // The creation makes the map and the latest-photo windows; a server's map offers its
    // dialer, and a station that shows its main screen docks the map there.
    ctx.OnStart([&ctx, parts](const TStartStep &step) {
        if (step.Stage == TStartStage::CreatedWindows && !parts->Map) {
            createMapWindows(ctx, *parts);
            step.Did(QStringLiteral("map and photo windows made"));
        } else if (step.Stage == TStartStage::ServerLinks && parts->Map) {
            if (auto *dialer = parts->Map->ToolBar->findChild<QToolButton *>(QStringLiteral("DialerButton"))) dialer->show();
        } else if (step.Stage == TStartStage::StationShown) {
            dockMapWindow(ctx, parts->Map);
        }
    });
    // The windows go before the parts of the communication side they are wired to.
    ctx.AtEnd([&ctx, parts, window, docking] {
        WithdrawService<IMapWindow>(window.get());
        WithdrawService<IMapDocking>(docking.get());
        unwireMapWindows(ctx, *parts);
        // The zoom frames are kept for the next start as the window goes.
        delete parts->LatestPhoto.data();
        delete parts->Map.data();
        WithdrawService<IPictureBlobs>(parts->Blobs.get());
        ctx.SetPart<TPictureBlobs>(nullptr);
        parts->Blobs.reset();
    });
}
