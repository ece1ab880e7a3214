// The main form's map and photo windows: made once at the end of the creation handler,
// wired to the alarm points, the one-second kick, the transaction saver and the client poll,
// and answering the named calls of the picture blobs and the latest-photo window.
#include "app/KamuWinMain.h"
#include "app/ConsoleLiveWiring.h"
#include "app/MapWiring.h"

#include "comm/commands/ClientPoll.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransSaver.h"
#include "comm/wire/WireProtocol.h"
#include "console/PictureBlobs.h"
#include "console/forms/LatestPhotoDlg.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "devices/iomodule/IOModuleStation.h"
#include "platform/GuardedPath.h"
#include "platform/Query.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace map_wiring {
// These are the calls that CreateMapForms registers and RemoveMapForms takes off in one loop. A
// call registered there but not listed here would keep a handler that reaches into the main form
// after its windows are gone.
const char *const kServices[] = {"SaveBlobToFile", "LoadBlobFromFile", "ShowLatestPhoto", "MapModemPanel"};

// A holder's photo from the photo folder; empty (with a log line) when it cannot be read.
QImage holderPhoto(const QString &file)
{
    // An empty name is simply no photo, so it gives a null image and no log line. A name that was
    // given but cannot be read also gives a null image, with the reason logged.
    if (file.isEmpty()) return {};
    QString why;
    const QImage photo = ReadPictureFile(file, &why);
    if (photo.isNull()) DText(999, QStringLiteral("<LatestPhoto> ") + file + QStringLiteral(" ") + why);
    return photo;
}
} // namespace map_wiring

using namespace map_wiring;

TMapForm *TKamuWinMain::MapForm() const { return map_; }
TLatestPhotoDlg *TKamuWinMain::LatestPhotoDlg() const { return latestPhoto_; }

// The communication station and the client poll must exist before this runs, because their hooks
// are filled without a test. The I/O modules may be absent, so they are tested at each use.
void TKamuWinMain::CreateMapForms()
{
    // The blob store comes first, because both named calls and the map's own source for saving
    // blobs work through it.
    blobs_ = std::make_unique<TPictureBlobs>(db_);
    SetServiceHandler(QStringLiteral("SaveBlobToFile"), [this](const QStringList &a) {
        return QVariant(blobs_->SaveBlobToFile(a.value(0), a.value(1), a.value(2)));
    });
    SetServiceHandler(QStringLiteral("LoadBlobFromFile"), [this](const QStringList &a) {
        return QVariant(blobs_->LoadBlobFromFile(a.value(0), a.value(1), a.value(2)));
    });

    map_ = new TMapForm(db_);
    // The model asks the station only through these functions. They are filled before LoadPlans
    // and UpdateFloorPlan, so whatever those two ask already has an answer.
    TMapSources &src = map_->Model().Sources;
    src.ControllerType = [this](const QString &device) { return comm_->Engine().Drv.ScanList().GetControllerType(device); };
    src.PointStatusCode = [this](const QString &kind, const QString &device, int point) {
        return comm_->Engine().Drv.ScanList().PointStatusCode(kind, device, point);
    };
    src.ModuleLinkOn = [this] { return ioModules_ && ioModules_->Created(); };
    src.ModuleStatus = [this](const QString &kind, const QString &tag) {
        // Without a created module station the status is an empty string, and ModuleLinkOn answers
        // false by the same test.
        return ioModules_ && ioModules_->Created() ? ioModules_->Modules().GetStatus(kind, tag) : QString();
    };
    src.SaveBlobToFile = [this](const QString &kind, const QString &key, const QString &file) {
        return blobs_->SaveBlobToFile(kind, key, file);
    };
    map_->PermanentAllDoors = [this](const QString &mode) { PermanentAllDoors(mode); };
    map_->Model().LoadPlans();
    map_->UpdateFloorPlan();
    FrameMapWindow(*this, map_)->showMaximized();

    AlarmPointHooks &alarms = comm_->AlarmPoints().Hooks;
    alarms.currentMapPlan = [this] { return map_ ? map_->CurrentPlanTag() : QString(); };
    alarms.showRelatedMap = [this](const QString &plan) { if (map_) map_->ShowRelatedMap(plan); };
    alarms.updateFloorPlan = [this] { if (map_) map_->UpdateFloorPlan(); };
    alarms.changeIconsNow = [this] { if (map_) map_->Chg_Icon_Now(); };
    TMainTimerHooks &timers = comm_->TimerWork().Hooks;
    timers.MapTick = [this](const QDateTime &) { if (map_) map_->Timer1SKick(); };
    // The plans are read again before the floor plan is updated, the same pair of steps as at
    // creation.
    timers.ReopenFlrPlanQuery = [this] {
        if (!map_) return;
        map_->Model().LoadPlans();
        map_->UpdateFloorPlan();
    };

    latestPhoto_ = new TLatestPhotoDlg(db_, this);
    comm_->Saver().Hooks.showPhoto = [this](const TSavedTrans &t) {
        // With no window, no file name or no such file, the window keeps what it showed before. A
        // file that exists but cannot be read still goes on, with a null image beside the
        // transaction's texts.
        if (!latestPhoto_ || t.photoFile.isEmpty() || !QFile::exists(t.photoFile)) return;
        // The transaction's own text is preferred, and its code is decoded only when that text is
        // empty.
        latestPhoto_->AssignImage(holderPhoto(t.photoFile), t.name, t.device, t.dateText + QLatin1Char(' ') + t.timeText,
                                  t.transText.isEmpty() ? DecodeTrans(QString(t.code)) : t.transText);
    };
    TClientPollHooks &client = clientPoll_->Hooks;
    client.QVRefreshAlarm = [this](const QString &point, const QString &code) {
        // The buzzer handler runs only when there is a map and its refresh returns true.
        if (map_ && map_->QVRefreshAlarm(point, code)) OnAlarmBuzzer();
    };
    // The path is not taken from the client's line, so it is looked up by card number and joined
    // to the photo folder. If the query fails, the path stays empty and the window is left alone.
    client.ShowLatestPhoto = [this](const TOnlineLine &line) {
        if (!latestPhoto_) return;
        TQuery q(db_.Query1.DatabaseName);
        QString file;
        if (db_.RunSQL(q, QStringLiteral("select spare1 from cards where card_number=:c"), {{QStringLiteral("c"), line.Card.trimmed()}}, true))
            file = GuardedJoin(HolderPhotoFolder(), q.Fields(0).AsString().trimmed());
        if (file.isEmpty() || !QFile::exists(file)) return;
        latestPhoto_->AssignImage(holderPhoto(file), line.Name, line.Device, line.Date + QLatin1Char(' ') + line.Time, line.Text);
    };
    SetServiceHandler(QStringLiteral("ShowLatestPhoto"), [this](const QStringList &) {
        if (!latestPhoto_) return QVariant(false);
        // The call is a switch: a visible window is hidden and a hidden one shown. The answer is
        // true both ways, and false means there is no window.
        latestPhoto_->setVisible(!latestPhoto_->isVisible());
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("MapModemPanel"), [this](const QStringList &a) {
        if (map_) map_->SetModemPanel(a.value(0));
        // The answer tells whether there is a map, not what the panel did with the text.
        return QVariant(map_ != nullptr);
    });
    WireMapCommands(*this);
    InstallConsoleLive(*this);
}

// Everything that can call into the windows is detached before they are deleted. The tests let
// this run when the station, the client poll or the map is not there.
void TKamuWinMain::RemoveMapForms()
{
    for (const char *name : kServices) SetServiceHandler(QLatin1String(name), nullptr);
    if (comm_ && map_) UnwireMapCommands(*this);
    if (comm_) RemoveConsoleLive(*this);
    if (comm_) {
        // The closures sit in the station's objects, which can outlive the map, so they are
        // emptied here rather than left to the windows.
        comm_->AlarmPoints().Hooks.currentMapPlan = nullptr;
        comm_->AlarmPoints().Hooks.showRelatedMap = nullptr;
        comm_->AlarmPoints().Hooks.updateFloorPlan = nullptr;
        comm_->AlarmPoints().Hooks.changeIconsNow = nullptr;
        comm_->TimerWork().Hooks.MapTick = nullptr;
        comm_->TimerWork().Hooks.ReopenFlrPlanQuery = nullptr;
        comm_->Saver().Hooks.showPhoto = nullptr;
    }
    if (clientPoll_) {
        clientPoll_->Hooks.QVRefreshAlarm = nullptr;
        clientPoll_->Hooks.ShowLatestPhoto = nullptr;
    }
    // The zoom frames are kept for the next start as the window goes.
    delete latestPhoto_;
    delete map_;
    // The blob store goes after the map, whose source for saving blobs calls through it.
    blobs_.reset();
}
