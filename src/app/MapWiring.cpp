#include "app/MapWiring.h"
#include "app/StatusLinePanels.h"

#include "app/KamuWinMain.h"
#include "app/HookWiring.h"
#include "app/MainCommands.h"
#include "app/UtilityMenus.h"
#include "cards/DupCardVerify.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/ActionExecutor.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/TransFanOut.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "console/forms/MainMenus.h"
#include "console/map/forms/MapForm.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/PointPopUpDlg.h"
#include "readers/forms/ReaderMenuForms.h"
#include "skin/draw/SkinBitmaps.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <memory>

namespace map_wiring_cmds {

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

const char *const kMapServices[] = {"MapCommand", "MapRefreshCards", "ShowStatusMessage", "RestoreStatusMessage", "MapCCTVRequestLatest"};

// The status text saved by ShowStatusMessage.
QString SavedStatusText;

// The map's tool-bar buttons that the main window's own actions answer.
const char *const kToolActions[][2] = {{"RdrExeButton", "Ctrl_Controller"}, {"ReportBut", "Report1"},   {"ReaderBut", "Controllers2"},
                                       {"CardBut", "Cardholders1"},         {"TimerBut", "Timers1"},    {"TimeZoneBut", "TimeZones1"},
                                       {"AcclvlButton", "DoorAccessibility1"}, {"FZoneBut", "FloorZones1"},
                                       {"FAcclvlBut", "FloorAccessibility1"}, {"HoliBut", "Holiday1"}, {"SensorButton", "ctrl_sensor"},
                                       {"OutputButton", "ctrl_output"},     {"SysuserBut", "SystemUsers1"}, {"ExitBut", "Exit1"},
                                       {"HelpBut", "Contents1"},            {"AckAlarmButton", "AcknowledgeAlarm1"},
                                       {"ShwPhotobutton", "ShowLatestPhoto1"}, {"Hidephotobutton", "ShowLatestPhoto1"}};

bool pauseLine(TKamuWinMain &main)
{
    SavedScanningOn = ScanningOn;
    if (main.Comm().TimerWork().PauseScanning()) return true;
    ScanningOn = SavedScanningOn;
    return false;
}

void restoreLine(TKamuWinMain &main)
{
    ScanningOn = SavedScanningOn;
    main.Comm().CommDrv1().SetAbortFlag(false);
}

int busPort(int bus)
{
    if (bus == 1 && !MultiCommOn) return CommPortNo;
    return bus >= 1 && bus < int(BusPortTable.size()) ? BusPortTable[size_t(bus)].Port : 0;
}

void refreshCards(TKamuWinMain &main)
{
    TMapForm *map = main.MapForm();
    if (!map) return;
    map->RefreshTreeView();
    if (DeptFilterOn) return;
    map->UpdateCardDisplay(MiniSvrOn ? QStringLiteral("Plovex") : QStringLiteral("QuiVas"), QStringLiteral("select * from cards order by name"));
}

} // namespace map_wiring_cmds

using namespace map_wiring_cmds;

void WireMapCommands(TKamuWinMain &main)
{
    TMapForm *map = main.MapForm();
    if (!map) return;
    TMapFormHooks &h = map->Hooks;
    NoteHooks(QStringLiteral("map window"), h, map);
    h.HasRight = [](int right) { return OperatorHasRight(right); };
    h.PauseScanning = [&main] { return pauseLine(main); };
    h.RestoreScanning = [&main] { restoreLine(main); };
    h.SendCommand = [&main](quint8 code, const QString &tag) {
        TReaderTarget target;
        target.FromReader = tag.left(20);
        target.ToReader = tag.left(20);
        TSendCommandArgs args;
        args.ReaderTable = QStringLiteral("rdrmain");
        return main.Commands().Send_Command(code, target, args);
    };
    // The pop-up menus' commands are jobs on the line, taken in their turn.
    h.OnLine = [&main](const QString &what, std::function<bool()> job) { main.Comm().LineJobs().Submit(what, std::move(job)); };
    h.DupCardCommands = [&main](TDupCardVerify &verify) { verify.UseCommands(main.Commands()); };
    h.OpenReaderOperation = [&main](const QString &tag) {
        OpenRdrOprForm(main.Db(), tag, ReaderDialogHooks(main), [&main] { return main.Comm().TimerWork().PauseScanning(); }, &main);
    };
    h.ShowPointControl = [&main](const QString &tag, bool sensor) { ShowPointControlDialog(main, sensor, tag); };
    h.RestoreStatusLine = [&main] {
        if (main.User_label) main.User_label->setText(CurUserID);
    };
    h.Audit = [&main](const QString &action, const QString &target) { main.WriteToAuditTrail(action, target); };
    h.LastTrans = [] {
        // The transaction that asked for the pictures: kept by the saver for the camera step.
        return camimage::TImageTrans{CameraEventSlot.device, CameraEventSlot.date, CameraEventSlot.record};
    };
    h.ThisTranHasImage = [&main](const QString &device, const QString &date, const QString &time, const QString &card, const QString &code,
                                 const QString &key) { main.Comm().OnlineLines().ThisTranHasImage(device, date, time, card, code, key); };
    h.RunProgram = [&main](const QString &program, const QStringList &args) { return main.RunThis(program, args.join(QLatin1Char(' '))); };
    h.BusPort = busPort;
    h.Departments = [&main] {
        QString departments, controllers;
        main.GetARDeptList(departments, controllers);
        return departments;
    };
    h.ToolButton = [&main](const QString &button) {
        if (button == QLatin1String("DialerButton")) {
            CallService(QStringLiteral("OpenDialer"));
            return;
        }
        if (button == QLatin1String("LocatePersonButton")) {
            CallService(QStringLiteral("OpenLocateCardHolder"));
            return;
        }
        for (const auto &pair : kToolActions)
            if (button == QLatin1String(pair[0])) {
                if (QAction *a = FindControlAction(&main, QLatin1String(pair[1])); a && a->isEnabled()) a->trigger();
                return;
            }
        DText(10, QStringLiteral("<MForm.ToolBar> ") + button + QStringLiteral(" has no command here"));
    };

    ActionExecutorHooks &actions = main.Comm().Actions().Hooks;
    actions.cctvRequestLatest = [&main](const QString &camera, const QString &ref) {
        if (TMapForm *m = main.MapForm()) {
            m->SelectedPointTag = camera.left(20);
            m->ImgRefNo = ref;
            m->CCTVRequestLatest();
        }
    };
    actions.retrieveFrames = [&main](const QString &device) {
        if (TMapForm *m = main.MapForm()) m->RetrieveFrames(device);
    };
    actions.showStatusMessage = [](const QString &text) { ShowStatusMessage(text); };

    // The last transaction's line, in its colour, on a row of its own above the status line:
    // beside the status panels a whole line has no room on a narrow screen.
    auto *lastMsg = main.findChild<QLabel *>(QStringLiteral("LastMsg"));
    if (!lastMsg) {
        auto *row = new QToolBar(&main);
        row->setObjectName(QStringLiteral("Panel3Bar"));
        row->setMovable(false);
        lastMsg = new TTransLineLabel(row);
        lastMsg->setObjectName(QStringLiteral("LastMsg"));
        lastMsg->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // A long line is cut at the window's edge rather than widen the window past the screen.
        lastMsg->setMinimumWidth(60);
        row->addWidget(lastMsg);
        main.addToolBarBreak(Qt::BottomToolBarArea);
        main.addToolBar(Qt::BottomToolBarArea, row);
    }
    main.Comm().FanOut().Hooks.showLastMsg = [lastMsg](const QString &caption, quint32 colour) {
        if (auto *line = dynamic_cast<TTransLineLabel *>(lastMsg)) line->SetLine(caption, QRgb(colour & 0xffffff));
        else lastMsg->setText(caption);
    };

    SetServiceHandler(QStringLiteral("MapCommand"), [&main](const QStringList &a) {
        TMapForm *m = main.MapForm();
        if (!m) return QVariant(false);
        const QString command = a.value(0);
        if (command == QLatin1String("Locate2ButtonClick")) m->Locate2ButtonClick();
        else if (command == QLatin1String("List2ButtonClick")) m->List2ButtonClick();
        else if (command == QLatin1String("ExpandAll")) m->ExpandAll(true);
        else if (command == QLatin1String("CollapseAll")) m->ExpandAll(false);
        else if (command == QLatin1String("TreeViewPanel")) m->SetTreePanelVisible(a.value(1) == QLatin1String("Y"));
        else {
            DText(999, QStringLiteral("<MapCommand> no command ") + command);
            return QVariant(false);
        }
        return QVariant(true);
    });
    // The image viewer's "Show Current" asks for the newest picture of the map's camera.
    SetServiceHandler(QStringLiteral("MapCCTVRequestLatest"), [&main](const QStringList &) {
        TMapForm *m = main.MapForm();
        if (!m) return QVariant(false);
        m->CCTVRequestLatest();
        return QVariant(true);
    });
    // The engine dials automatically only while the map's Dialer button is offered.
    // Asked on every idle turn of the engine, so the button is looked up once here.
    QPointer<QToolButton> dialerButton = map->ToolBar->findChild<QToolButton *>(QStringLiteral("DialerButton"));
    main.Comm().TimerWork().Hooks.DialerButtonShown = [dialerButton] { return dialerButton && !dialerButton->isHidden(); };
    SetServiceHandler(QStringLiteral("MapRefreshCards"), [&main](const QStringList &) {
        refreshCards(main);
        return QVariant(main.MapForm() != nullptr);
    });
    SetServiceHandler(QStringLiteral("ShowStatusMessage"), [&main](const QStringList &a) {
        if (!main.User_label) return QVariant(false);
        SavedStatusText = main.User_label->text().left(80);
        main.User_label->setText(a.value(0));
        main.User_label->repaint();
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("RestoreStatusMessage"), [&main](const QStringList &) {
        if (!main.User_label) return QVariant(false);
        main.User_label->setText(SavedStatusText);
        main.User_label->repaint();
        return QVariant(true);
    });
    // Alt+5 opens the system selection, as its button does; no other modifier does.
    auto *alt5 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_5), &main);
    alt5->setObjectName(QStringLiteral("SystemShortcut"));
    QObject::connect(alt5, &QShortcut::activated, &main, [&main] {
        if (QAction *a = FindControlAction(&main, QStringLiteral("SystemButton")); a && a->isEnabled()) a->trigger();
    });

    // The view menu's map items.
    if (QAction *a = FindControlAction(&main, QStringLiteral("ShowDeviceTag1"))) {
        a->setChecked(IniCfg.MapSetting.ShowDeviceTag);
        QObject::connect(a, &QAction::triggered, map, [map](bool on) {
            IniCfg.MapSetting.ShowDeviceTag = on;
            WritetoZWINIni(QLatin1Char('I'), QStringLiteral("Map Setting"), QStringLiteral("ShowDeviceTag"), on ? QStringLiteral("1") : QStringLiteral("0"));
            for (QLabel *l : map->DevTag) l->hide();
            map->UpdateFloorPlan();
        });
    }
    if (QAction *a = FindControlAction(&main, QStringLiteral("AutoMapSwitch1"))) {
        a->setChecked(map->Model().Cycle.MapMode == QLatin1String("Play"));
        QObject::connect(a, &QAction::triggered, map, [map](bool on) {
            if (on) map->MapPlayButtonClick();
            else map->MapPauseButtonClick();
        });
    }
    if (QAction *a = FindControlAction(&main, QStringLiteral("PreviousFloorPlan1")))
        QObject::connect(a, &QAction::triggered, map, [map] { map->MapBackwardButtonClick(); });
    if (QAction *a = FindControlAction(&main, QStringLiteral("NextFloorPlan1")))
        QObject::connect(a, &QAction::triggered, map, [map] { map->MapForwardButtonClick(); });

    if (QAction *docked = FindControlAction(&main, QStringLiteral("FloorPlanPanel1")))
        docked->setChecked(IniCfg.Options.MainScreenMode == 1);
    refreshCards(main);
}

void UnwireMapCommands(TKamuWinMain &main)
{
    for (const char *name : kMapServices) SetServiceHandler(QLatin1String(name), nullptr);
    if (main.MapForm()) main.MapForm()->Hooks = TMapFormHooks{};
    ActionExecutorHooks &actions = main.Comm().Actions().Hooks;
    actions.cctvRequestLatest = nullptr;
    actions.retrieveFrames = nullptr;
    actions.showStatusMessage = nullptr;
    main.Comm().FanOut().Hooks.showLastMsg = nullptr;
    main.Comm().TimerWork().Hooks.DialerButtonShown = nullptr;
    delete main.findChild<QShortcut *>(QStringLiteral("SystemShortcut"));
}

namespace {
bool mapDocks() { return StdEdition || (NetEdition && IniCfg.System.NewUI); }

// Turns the map frame's close into "Floor Plan Panel" unticked, after the close has been
// answered: the frame goes with the undocking and may not go inside its own close.
class TMapFrameClose : public QObject {
public:
    TMapFrameClose(TKamuWinMain &main, QObject *parent) : QObject(parent), main_(main) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        event->ignore();
        if (!mapDocks()) return true;
        QMetaObject::invokeMethod(
            &main_,
            [main = QPointer<TKamuWinMain>(&main_)] {
                QAction *docked = main ? FindControlAction(main, QStringLiteral("FloorPlanPanel1")) : nullptr;
                if (docked && docked->isChecked()) docked->trigger();
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    TKamuWinMain &main_;
};
} // namespace

QMdiSubWindow *FrameMapWindow(TKamuWinMain &main, TMapForm *map)
{
    QMdiSubWindow *frame = main.mdiArea()->addSubWindow(map);
    frame->setObjectName(QStringLiteral("MapFrame"));
    // The frame is undone by the docking alone, which takes the map out of it first.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!mapDocks()) frame->setWindowFlags(frame->windowFlags() & ~Qt::WindowCloseButtonHint);
    frame->installEventFilter(new TMapFrameClose(main, frame));
    return frame;
}

void DockMapWindow(TKamuWinMain &main)
{
    if (!mapDocks()) return;
    TMapForm *map = main.MapForm();
    if (!map || !main.mdiArea()) return;
    try {
        const QAction *docked = FindControlAction(&main, QStringLiteral("FloorPlanPanel1"));
        auto *frame = qobject_cast<QMdiSubWindow *>(map->parentWidget());
        if (docked && docked->isChecked()) {
            map->ToolBar->hide();
            if (!frame) frame = FrameMapWindow(main, map);
            frame->showMaximized();
            map->show();
        } else {
            // The map leaves its frame before the frame goes, which would take it along.
            map->setParent(nullptr);
            map->hide();
            if (frame) {
                main.mdiArea()->removeSubWindow(frame);
                delete frame;
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RefreshMainScr> ") + QString::fromLocal8Bit(e.what()));
    }
}
