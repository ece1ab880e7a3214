#include "app/MapWiring.h"

#include "app/KamuWinMain.h"
#include "console/forms/MainMenus.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationServices.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QShortcut>

namespace {
const char *const kStatusServices[] = {"ShowStatusMessage", "RestoreStatusMessage"};

// The status text saved by ShowStatusMessage.
QString SavedStatusText;
} // namespace

void InstallStatusMessages(TKamuWinMain &main)
{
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
}

void RemoveStatusMessages(TKamuWinMain &main)
{
    for (const char *name : kStatusServices) SetServiceHandler(QLatin1String(name), nullptr);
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
