/*
 * Keeps one floor plan and its icons in step with the database and the live point states, and
 * tells the view through Changed. A plan change moves current_, then UpdateFloorPlan empties the
 * slots, loads the picture, reads the rows and hands each to activate, which needs the picture's
 * size to judge positions. Between plan changes, Timer1SKick lets TMapCycle choose between
 * advancing the plan and blinking the icons. ShowFinger and QVRefreshAlarm start from a point
 * instead: they look up its plan, bring it up with ShowRelatedMap and then rebuild the icons.
 * Database and decoding errors are logged at this level so that the timer and the window keep
 * running.
 */
#include "console/map/MapModel.h"

#include "comm/trans/IORunList.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationRole.h"
#include "platform/GuardedPath.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace map_model {
// 32 * 1024 * 1024 is 33,554,432 bytes; a file of exactly that size is still read.
constexpr qint64 MaxPlanFileBytes = 32 * 1024 * 1024;
constexpr int MaxPlanSide = 16000;
// Also stands in for the picture's width and height in activate when the plan has no picture.
constexpr int MaxCoordinate = 100000;

// A stored position as a whole pixel; -1 (off the plan) for a value that is no number or lies
// beyond any plan.
int coordinate(const QString &text)
{
    // The fraction is cut off, not rounded: "12.7" gives 12, while "-0.5", "" and "100001" give
    // -1.
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Written as !(v >= 0) so that a NaN, which fails each comparison, is refused too; v < 0 would
    // let it through to the int conversion.
    if (!ok || !(v >= 0) || v > MaxCoordinate) return -1;
    return int(v);
}

bool knownType(const QString &t)
{
    // Only decides whether activate logs the type; an unknown type still gets an icon, handled as
    // an output.
    for (const char *k : {"Reader", "Sensor", "Output", "UMZ", "MSvr", "Camera"})
        if (t == QLatin1String(k)) return true;
    return false;
}
} // namespace map_model

using namespace map_model;
using query_fields::trimmedField;

QImage ReadPictureFile(const QString &file, QString *why)
{
    // Each failure leaves through here, so the caller gets a null image together with its reason.
    // On success *why is left untouched.
    const auto fail = [why](const QString &text) {
        if (why) *why = text;
        return QImage();
    };
    if (file.isEmpty()) return fail(QStringLiteral("no file name"));
    QFile f(file);
    if (!f.exists()) return fail(QStringLiteral("missing"));
    if (f.size() == 0) return fail(QStringLiteral("empty"));
    if (f.size() > MaxPlanFileBytes) return fail(QStringLiteral("too large"));
    if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
    QImageReader reader(&f);
    // The size is asked for before decoding, so an oversized picture is refused without allocating
    // its pixels. A format that can't tell its size in advance gives an invalid QSize and goes on
    // to the read.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MaxPlanSide || size.height() > MaxPlanSide)) return fail(QStringLiteral("too large"));
    QImage image;
    if (!reader.read(&image) || image.isNull()) return fail(QStringLiteral("not a picture: ") + reader.errorString());
    return image;
}

TMapCycle::Action TMapCycle::Tick(int maxPause)
{
    // With maxPause 5 the counter runs 0, 1, 2, 3, 4: one kick may change the plan and the next
    // four blink the icons. With maxPause 1 the counter stays at 0, so in Play each kick advances
    // and none blinks.
    Action a = Action::None;
    if (MapSecondCounter == 0) {
        if (MapMode == QLatin1String("Play") && MapReady) a = Action::NextMap;
    } else if (MapReady) {
        a = Action::Flash;
    }
    // The counter moves on even while MapReady is false, so a kick that falls into a rebuild is
    // dropped, not made up later. The test on maxPause also keeps the modulo from dividing by
    // zero.
    if (maxPause > 0) MapSecondCounter = (MapSecondCounter + 1) % maxPause;
    return a;
}

// Only a reference is kept: db must outlive the model.
TMapModel::TMapModel(StationDb &db) : db_(db) {}

// Changed runs synchronously, also from inside ShowFinger while MapReady is still false; a
// ShowFinger called from it at that point returns Busy.
void TMapModel::notify()
{
    if (Changed) Changed();
}

void TMapModel::LoadPlans()
{
    try {
        // Remembered by tag, because an index into the old list may name another plan once rows
        // are added or removed. If the tag is gone, the first plan becomes current.
        const QString shown = CurrentPlanTag();
        plans_.clear();
        current_ = 0;
        TQuery q(db_.Query1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select * from flrplan order by tag_name"), true)) {
            for (q.First(); !q.Eof() && plans_.size() < MaxPlans; q.Next())
                plans_.append({trimmedField(q, QStringLiteral("Tag_Name")), trimmedField(q, QStringLiteral("Filename"))});
        }
        for (int i = 0; i < plans_.size(); ++i)
            if (plans_[i].Tag == shown) current_ = i;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.LoadPlans>") + ExceptionText(e));
    }
}

QString TMapModel::CurrentPlanTag() const { return current_ < plans_.size() ? plans_[current_].Tag : QString(); }

QString TMapModel::Caption() const
{
    const QString caption = InIntern(525, QStringLiteral("Map Tag")) + QStringLiteral(" : ") + CurrentPlanTag();
    return Locating() ? caption + QStringLiteral(" - ") + LocatedPointTag : caption;
}

// The result tells only how the lookup went: the tag is kept as located and cycling is paused even
// for a point on no plan, so HideFinger is needed afterwards in that case too.
TMapModel::Locate TMapModel::ShowFinger(const QString &pointTag)
{
    if (!Cycle.MapReady) return Locate::Busy;
    Cycle.MapReady = false;
    Locate result = Locate::NotOnPlan;
    // Both values are taken before anything changes: ShowRelatedMap sets the mode to Pause, and
    // Locating() turns true once the tag is stored. For example, locating A in Play saves Play;
    // locating B next finds the mode at Pause but leaves Play saved, and HideFinger returns to
    // Play.
    const QString modeBefore = Cycle.MapMode;
    const bool wasLocating = Locating();
    try {
        DText(0, QStringLiteral("ShowFg: Devicename=") + pointTag);
        LocatedPointTag = pointTag.left(50);
        TQuery q(db_.Query1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select Tag_Name from flrdet where point_tag=:t"), {{QStringLiteral("t"), pointTag}}, true)) {
            const QString plan = trimmedField(q, QStringLiteral("Tag_Name"));
            DText(0, QStringLiteral("ShowFg: flrplan.tag=") + plan);
            result = ShowRelatedMap(plan) ? Locate::Located : Locate::PlanMissing;
        }
        if (!Locating()) LocatedPointTag = QStringLiteral("***"); // an empty tag locates nothing
        // A second locate keeps the mode saved by the first.
        if (!wasLocating) SavedMapMode = modeBefore;
        Cycle.MapMode = QStringLiteral("Pause");
        UpdateFloorPlan();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.Show_Finger>") + ExceptionText(e));
    }
    // Reached after a caught exception as well; otherwise further locates would stay Busy and Tick
    // would neither advance nor blink.
    Cycle.MapReady = true;
    notify();
    return result;
}

// Meant to follow a ShowFinger: the mode is overwritten with SavedMapMode, which is Pause until a
// locate has saved another.
void TMapModel::HideFinger()
{
    try {
        // Tag and index are cleared before the rebuild, so that activate places the icon with its
        // ordinary picture.
        LocatedPointTag = QStringLiteral("***");
        LocatedIconIndex = -1;
        UpdateFloorPlan();
        Cycle.MapMode = SavedMapMode;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.Hide_Finger>") + ExceptionText(e));
    }
    notify();
}

QString TMapModel::PlanPictureFile() const
{
    if (current_ >= plans_.size()) return {};
    // The file name comes from the table: it may only name a file of the map folder.
    return GuardedJoin(IniCfg.Server.MapPath, plans_[current_].Filename);
}

QImage TMapModel::LoadPlanPicture()
{
    QImage image;
    try {
        // The stored picture is written to the file first and then read back like any other, so
        // both sources pass the same checks in ReadPictureFile. An empty path skips the write and
        // is logged as "no file name".
        const QString file = PlanPictureFile();
        if (current_ < plans_.size() && !file.isEmpty() && station_role::serverKind() && IniCfg.MapSetting.MapFromDB && Sources.SaveBlobToFile)
            Sources.SaveBlobToFile(QStringLiteral("M"), plans_[current_].Tag, file);
        if (current_ < plans_.size()) {
            QString why;
            image = ReadPictureFile(file, &why);
            if (image.isNull())
                DText(999, QStringLiteral("<MForm.ShowFloorPlan> ") + plans_[current_].Tag + QStringLiteral(" [") + plans_[current_].Filename +
                               QStringLiteral("] ") + why);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.ShowFloorPlan>") + ExceptionText(e));
    }
    // A plan without its picture shows an empty plan, never another plan's picture.
    picture_ = image;
    // Set for an empty picture too, so that the view clears the plan drawn before.
    pictureChanged_ = true;
    return image;
}

// Doesn't catch exceptions; the caller has to. The query names no order, so which rows take the
// slots on a crowded plan is up to the database.
QList<TMapPointRow> TMapModel::ReadPlanRows(StationDb &db, const QString &planTag)
{
    QList<TMapPointRow> rows;
    TQuery q(db.Query1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select * from flrdet where tag_name=:p"), {{QStringLiteral("p"), planTag}}, true)) return rows;
    for (q.First(); !q.Eof() && rows.size() < IconSlots; q.Next()) {
        TMapPointRow r;
        r.PlanTag = planTag;
        r.PointTag = trimmedField(q, QStringLiteral("Point_Tag"));
        r.PointType = trimmedField(q, QStringLiteral("Point_Type"));
        r.State = trimmedField(q, QStringLiteral("State"));
        r.X = coordinate(q.FieldByName(QStringLiteral("Fp_x")).AsString());
        r.Y = coordinate(q.FieldByName(QStringLiteral("Fp_y")).AsString());
        rows << r;
    }
    return rows;
}

// Slots that get no row afterwards stay invisible, and Dirty makes the view remove what they
// showed before.
void TMapModel::resetIcons()
{
    for (TMapIcon &icon : icons_) {
        icon = TMapIcon{};
        icon.Dirty = true;
    }
}

void TMapModel::UpdateFloorPlan()
{
    if (ClosingFlag) return;
    try {
        resetIcons();
        // Must come before the activate loop, which checks positions against picture_; the other
        // way round they would be measured against the previous plan's picture.
        LoadPlanPicture();
        rows_ = current_ < plans_.size() ? ReadPlanRows(db_, plans_[current_].Tag) : QList<TMapPointRow>{};
        for (int i = 0; i < rows_.size() && i < IconSlots; ++i) activate(rows_[i], i);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.FplanMainDataChange>") + ExceptionText(e));
    }
    notify();
}

// Unlike UpdateFloorPlan this doesn't read flrdet again, so a changed position or State there goes
// unseen; activate still looks up the readers' rows and the live codes.
void TMapModel::Chg_Icon_Now()
{
    try {
        resetIcons();
        LoadPlanPicture();
        for (int i = 0; i < rows_.size() && i < IconSlots; ++i) activate(rows_[i], i);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.Chg_Icon_Now>") + ExceptionText(e));
    }
    notify();
}

// Picks the source of the live code. With the module link on, sensors and outputs are asked for by
// tag, kind "S" becoming "I". Otherwise IORunList first turns the tag into a device and point
// number. Readers skip both: their tag is the device itself, with point 0. An empty string means
// that no code could be had.
QString TMapModel::liveCode(const QString &kind, const QString &tag, bool sensorOrOutput) const
{
    if (sensorOrOutput && Sources.ModuleLinkOn && Sources.ModuleLinkOn())
        return Sources.ModuleStatus ? Sources.ModuleStatus(kind == QLatin1String("S") ? QStringLiteral("I") : QStringLiteral("O"), tag) : QString();
    if (!Sources.PointStatusCode) return {};
    if (!sensorOrOutput) return Sources.PointStatusCode(kind, tag, 0);
    QString device;
    int point = 0;
    if (!IORunList) return {};
    const bool found = kind == QLatin1String("S") ? IORunList->GetInputPoint(tag, device, point) : IORunList->GetOutputPoint(tag, device, point);
    return found ? Sources.PointStatusCode(kind, device, point) : QString();
}

// True when the point hangs on a device that has a DOWN row in flrdet, on whichever plan. The
// table name is joined into the SQL text, so pass only fixed names, as activate does with "input"
// and "output"; the tag goes in as a parameter.
bool TMapModel::moduleDown(const QString &table, const QString &tag)
{
    if (!Sources.ModuleLinkOn || !Sources.ModuleLinkOn()) return false;
    TQuery q(db_.Query1.DatabaseName);
    return db_.RunSQL(q,
                      QStringLiteral("select * from ") + table +
                          QStringLiteral(" where attachdevice in (select point_tag from flrdet where state='DOWN') and tag_name=:t"),
                      {{QStringLiteral("t"), tag}}, true);
}

// Fills one slot from its row. Exceptions are caught per slot, so one bad row hides its own icon
// and the rest are still placed.
void TMapModel::activate(const TMapPointRow &row, int slot)
{
    TMapIcon &icon = icons_[size_t(slot)];
    try {
        if (row.PointType == QLatin1String("Sensor")) DText(10, QStringLiteral("Sensor: ") + row.PointTag + QStringLiteral(" - ") + row.State);
        if (!knownType(row.PointType))
            DText(10, QStringLiteral("<MForm.ActivateUnitImage> type '") + row.PointType + QStringLiteral("' of ") + row.PointTag + QStringLiteral(" shown as an output"));
        // The far edge counts as on the plan: on an 800 by 600 picture x = 800 passes and 801 is
        // refused. The -1 from coordinate is refused here as well, and the slot then stays empty
        // as resetIcons left it.
        const QSize bounds = picture_.isNull() ? QSize(MaxCoordinate, MaxCoordinate) : picture_.size();
        if (row.X < 0 || row.Y < 0 || row.X > bounds.width() || row.Y > bounds.height()) {
            DText(999, QStringLiteral("<MForm.ActivateUnitImage> ") + row.PointTag + QStringLiteral(" lies off the plan at ") +
                           QString::number(row.X) + QLatin1Char(',') + QString::number(row.Y));
            return;
        }
        // Comes after the bounds check, so a located point that lies off the plan doesn't claim a
        // slot.
        if (row.PointTag == LocatedPointTag) LocatedIconIndex = slot;
        TIconSetup s;
        s.PointTag = row.PointTag;
        s.PointType = row.PointType;
        s.State = row.State;
        s.X = row.X;
        s.Y = row.Y;
        // The tag is compared too, because LocatedIconIndex may still hold a slot number from an
        // earlier plan, where another point now sits.
        s.Located = slot == LocatedIconIndex && row.PointTag == LocatedPointTag;
        s.CCTVCam = IniCfg.CamReader.CCTVCam;
        s.ShowThumbNail = IniCfg.CamReader.ShowThumbNail;
        s.DefaultEdition = StdEdition;
        const bool isReader = row.PointType == QLatin1String("Reader");
        const bool isSensor = row.PointType == QLatin1String("Sensor");
        // Defined by exclusion, so a row of unknown type gets its state and live code from the
        // output sources.
        const bool isOutput = !isReader && !isSensor && row.PointType != QLatin1String("UMZ") && row.PointType != QLatin1String("MSvr") &&
                              row.PointType != QLatin1String("Camera");
        if (isReader) {
            s.ControllerType = Sources.ControllerType ? Sources.ControllerType(row.PointTag) : QString();
            TQuery q(db_.Query1.DatabaseName);
            if (db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), row.PointTag}}, true)) {
                const TField active = q.FieldByName(QStringLiteral("Active"));
                // Only an explicit false makes the reader inactive; a null Active counts as
                // active.
                s.ReaderActive = active.IsNull() || active.AsBoolean();
            }
            s.LiveCode = liveCode(QStringLiteral("R"), row.PointTag, false);
        } else if (isSensor) {
            s.ModuleDown = moduleDown(QStringLiteral("input"), row.PointTag);
            s.LiveCode = liveCode(QStringLiteral("S"), row.PointTag, true);
        } else if (isOutput) {
            if (IORunList) IORunList->OutputStateText(row.PointTag, s.StateText);
            s.ModuleDown = moduleDown(QStringLiteral("output"), row.PointTag);
            s.LiveCode = liveCode(QStringLiteral("O"), row.PointTag, true);
        }
        const TIconShown shown = ActivateUnitImage(s, Look);
        // Assigns only the TIconShown part of the icon; the fields that TMapIcon adds are set one
        // by one below.
        static_cast<TIconShown &>(icon) = shown;
        icon.PointTag = row.PointTag;
        icon.PointType = row.PointType;
        icon.LabelPos = IconPlacement(row.X, row.Y, shown.Thumbnail, IniCfg.MapSetting.IconNoModelCode).Label;
        icon.Dirty = true;
        if (shown.SetOutputOn && IORunList) IORunList->SetOutputState(row.PointTag, *shown.SetOutputOn ? IOOutputOn : IOOutputOff);
    } catch (const std::exception &e) {
        icon.Visible = false;
        DText(999, QStringLiteral("<MForm.ActivateUnitImage>") + ExceptionText(e));
    }
}

// Collects fresh readings for one blink step. The icon must be the element inside icons_, since
// being located is decided by its address; a copy would not count as located.
TIconLive TMapModel::liveOf(const TMapIcon &icon) const
{
    TIconLive live;
    live.Located = LocatedIconIndex >= 0 && size_t(LocatedIconIndex) < icons_.size() && &icons_[size_t(LocatedIconIndex)] == &icon;
    // The code's range tells the kind of point: up to 9 a reader, 10 to 19 a sensor, 20 to 29 an
    // output. A code of 15, for example, reads the sensor's state text. Higher codes keep the
    // defaults of TIconLive.
    if (icon.Code <= 9) {
        live.ControllerType = Sources.ControllerType ? Sources.ControllerType(icon.PointTag) : QString();
        live.LiveCode = liveCode(QStringLiteral("R"), icon.PointTag, false);
    } else if (icon.Code <= 19) {
        QString text;
        if (IORunList) IORunList->InputStateText(icon.PointTag, text);
        live.SensorState = SensorStateCode(text);
        live.LiveCode = liveCode(QStringLiteral("S"), icon.PointTag, true);
    } else if (icon.Code <= 29) {
        QString text;
        if (IORunList) IORunList->OutputStateText(icon.PointTag, text);
        live.OutputState = OutputStateCode(text);
        live.LiveCode = liveCode(QStringLiteral("O"), icon.PointTag, true);
    }
    return live;
}

void TMapModel::flashIcon(int slot)
{
    TMapIcon &icon = icons_[size_t(slot)];
    if (!icon.Visible || icon.Code == 30) return;
    try {
        const TIconStep step = MapIconTag(icon.Code, liveOf(icon), Look);
        if (step.SetOutputOn && IORunList) IORunList->SetOutputState(icon.PointTag, *step.SetOutputOn ? IOOutputOn : IOOutputOff);
        // The code advances even when the picture stays the same, because the next step starts
        // from it. Dirty is set only for a real change of picture, which spares the view needless
        // drawing.
        icon.Code = step.Code;
        if (step.Picture != TMapPic::None && step.Picture != icon.Picture) {
            icon.Picture = step.Picture;
            icon.Dirty = true;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FlashUnitImage>") + ExceptionText(e));
    }
}

// The view is told once after the whole pass, not per icon.
void TMapModel::FlashAlarms()
{
    for (int i = 0; i < IconSlots; ++i) flashIcon(i);
    notify();
}

void TMapModel::NextMap()
{
    if (ClosingFlag) return;
    try {
        // With a single plan there is nothing to move to, so its icons aren't rebuilt. An empty
        // list goes on to UpdateFloorPlan, which clears the picture and the slots.
        if (plans_.size() == 1) return;
        if (!plans_.isEmpty()) current_ = (current_ + 1) % int(plans_.size());
        UpdateFloorPlan();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.NextMap>") + ExceptionText(e));
    }
}

void TMapModel::PrevMap()
{
    if (ClosingFlag) return;
    try {
        if (plans_.size() == 1) return;
        // Wraps backwards: with three plans, index 0 goes to 2.
        if (!plans_.isEmpty()) current_ = current_ == 0 ? int(plans_.size()) - 1 : current_ - 1;
        UpdateFloorPlan();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.PrevMap>") + ExceptionText(e));
    }
}

void TMapModel::Forward()
{
    // Tick advances only in "Play", so stepping by hand also ends the automatic cycling until Play
    // is called again.
    Cycle.MapMode = QStringLiteral("Next");
    NextMap();
}

void TMapModel::Backward()
{
    Cycle.MapMode = QStringLiteral("Previous");
    PrevMap();
}

// Changes the current plan and its picture but leaves rows_ and the icons as they were; ShowFinger
// and QVRefreshAlarm call UpdateFloorPlan afterwards to bring them in line. When the tag isn't
// found the mode is left alone, though the plan list may have been read again.
bool TMapModel::ShowRelatedMap(const QString &planTag)
{
    const QString wanted = planTag.trimmed();
    // A plan added since the list was read is found after one more read.
    bool known = false;
    for (const TMapPlan &p : plans_) known = known || p.Tag == wanted;
    if (!known && !wanted.isEmpty()) LoadPlans();
    for (int i = 0; i < plans_.size(); ++i) {
        if (plans_[i].Tag != wanted) continue;
        Cycle.MapMode = QStringLiteral("Pause");
        current_ = i;
        LoadPlanPicture();
        notify();
        return true;
    }
    return false;
}

void TMapModel::Timer1SKick()
{
    try {
        switch (Cycle.Tick(IniCfg.MapSetting.MaxMapPause)) {
        case TMapCycle::Action::NextMap: NextMap(); break;
        case TMapCycle::Action::Flash: FlashAlarms(); break;
        case TMapCycle::Action::None: break;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.Timer1SKick> mapmode=") + Cycle.MapMode + QStringLiteral(" : ") + ExceptionText(e));
    }
}

bool TMapModel::QVRefreshAlarm(const QString &pointTag, const QString &code)
{
    try {
        TQuery q(db_.Query1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select * from flrdet where point_tag=:t and state='ALARM'"), {{QStringLiteral("t"), pointTag}}, true)) {
            const QString plan = trimmedField(q, QStringLiteral("Tag_Name"));
            // Marked before the icons are rebuilt, so that the next blink step, which reads this
            // list in liveOf, already finds the alarm.
            if (trimmedField(q, QStringLiteral("Point_Type")) == QLatin1String("Sensor") && IORunList) IORunList->SetInputAlarm(pointTag, IOAlarm);
            q.Close();
            // Skipped when the plan is already up, so an alarm there doesn't pause the cycling. If
            // the plan can't be found, the one shown is rebuilt instead.
            if (plan != CurrentPlanTag()) ShowRelatedMap(plan);
            UpdateFloorPlan();
            return IniCfg.CommSetting.BuzzerOnAlarm;
        }
        // Reached only when the point has no ALARM row. These codes rebuild the plan shown without
        // switching to another, and the result stays false, so no sound is asked for.
        if (code == QLatin1String("X") || code == QLatin1String("Y") ||
            (IniCfg.Options.SkipAlarmACK && (code == QLatin1String("B") || code == QLatin1String("C"))))
            UpdateFloorPlan();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.QVRefreshAlarm>") + ExceptionText(e));
    }
    return false;
}
