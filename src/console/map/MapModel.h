#pragma once
// The floor-plan map without its window: the plans (table flrplan) and their pictures, the
// twenty icon slots of the plan shown (its first twenty flrdet rows), the cycling of plans
// on the one-second kick, the jump to a named plan and the blink of the icons. The map
// window is a view over it; other views (the web pages) can read plans and rows through it.

#include "console/map/MapIcons.h"

#include <QImage>
#include <QList>
#include <QString>
#include <array>
#include <functional>

class StationDb;

struct TMapPlan {
    QString Tag, Filename;
};

struct TMapPointRow {
    QString PlanTag, PointTag, PointType, State;
    int X = 0, Y = 0;
};

// The icon of one slot.
struct TMapIcon : TIconShown {
    QString PointTag, PointType;
    QPoint LabelPos;
    // The slot's picture changed since the view last drew it.
    bool Dirty = false;
};

// Plan cycling on the one-second kick.
class TMapCycle {
public:
    enum class Action { None, NextMap, Flash };
    QString MapMode = QStringLiteral("Pause"); // "Play", "Pause", "Next", "Previous"
    int MapSecondCounter = 0;
    bool MapReady = true;
    // One kick: on the counter's zero tick the plan advances in Play, on the others the
    // icons blink; then the counter moves on modulo maxPause (when above 0).
    Action Tick(int maxPause);
};

// What the map reads from the rest of the station; each may be left empty.
struct TMapSources {
    std::function<QString(const QString &device)> ControllerType;                     // the scan list
    std::function<QString(const QString &kind, const QString &device, int point)> PointStatusCode;
    // The I/O module link: on, and a point's live code from it.
    std::function<bool()> ModuleLinkOn;
    std::function<QString(const QString &kind, const QString &tag)> ModuleStatus;
    // Writes a plan's stored picture to its file (kind "M").
    std::function<bool(const QString &kind, const QString &key, const QString &file)> SaveBlobToFile;
};

class TMapModel {
public:
    static constexpr int IconSlots = 20;
    static constexpr int MaxPlans = 10000;

    explicit TMapModel(StationDb &db);

    TMapSources Sources;
    TMapCycle Cycle;
    TMapLook Look;

    // Reads the plan list again (FlrPlanQuery); the plan shown stays when it is still there.
    void LoadPlans();
    const QList<TMapPlan> &Plans() const { return plans_; }
    int CurrentPlanNo() const { return current_ + 1; }
    QString CurrentPlanTag() const;
    // The caption under the map: "Map Tag : " + the plan tag.
    QString Caption() const;

    // The picture of the plan shown: its file under [Server] MapPath (written from ImgMap
    // first with the SQL database and [Map Setting] MapFromDB). A missing or undecodable
    // picture gives an empty picture and a log line.
    QString PlanPictureFile() const;
    QImage LoadPlanPicture();
    // Reloads the picture and re-creates the icons from the plan's rows.
    void UpdateFloorPlan();
    // Re-creates the icons from the rows already read.
    void Chg_Icon_Now();
    void NextMap();
    void PrevMap();
    // Shows the named plan and pauses cycling; false when there is no such plan.
    bool ShowRelatedMap(const QString &planTag);
    // The four cycling buttons.
    void Play() { Cycle.MapMode = QStringLiteral("Play"); }
    void Pause() { Cycle.MapMode = QStringLiteral("Pause"); }
    void Forward();
    void Backward();

    // The refresh after the comm engine changed a point's state: a point in alarm on some
    // plan marks a sensor in alarm in the point state list, brings its plan up (pausing the
    // cycling) and re-creates the icons; a device going down or up (and, with
    // [Options] SkipAlarmACK, codes "B" and "C") re-creates them. True when the point is in
    // alarm and [Comm Setting] BuzzerOnAlarm asks for the alarm sound.
    bool QVRefreshAlarm(const QString &pointTag, const QString &code);

    // One second: advance or blink. The view redraws what changed.
    void Timer1SKick();
    // One blink step of every icon.
    void FlashAlarms();

    const std::array<TMapIcon, IconSlots> &Icons() const { return icons_; }
    std::array<TMapIcon, IconSlots> &Icons() { return icons_; }
    const QList<TMapPointRow> &Rows() const { return rows_; }
    QImage Picture() const { return picture_; }
    bool PictureChanged() const { return pictureChanged_; }
    void PictureDrawn() { pictureChanged_ = false; }

    // The point being located; its icon shows HereImage. "***" while nothing is located.
    QString LocatedPointTag = QStringLiteral("***");
    int LocatedIconIndex = -1;
    bool Locating() const { return LocatedPointTag != QLatin1String("***"); }
    // Locating a point: its plan comes up and cycling pauses until HideFinger gives the saved
    // mode back. Busy while another locate is rebuilding the icons; PlanMissing when the
    // point's plan row is gone (the caller tells the operator).
    enum class Locate { Busy, Located, NotOnPlan, PlanMissing };
    Locate ShowFinger(const QString &pointTag);
    void HideFinger();
    QString SavedMapMode = QStringLiteral("Pause");

    // Called after the plan shown or its icons changed.
    std::function<void()> Changed;

    // The flrdet rows of a plan, at most the first IconSlots of them, in the query's order.
    static QList<TMapPointRow> ReadPlanRows(StationDb &db, const QString &planTag);

private:
    void resetIcons();
    void activate(const TMapPointRow &row, int slot);
    void flashIcon(int slot);
    TIconLive liveOf(const TMapIcon &icon) const;
    QString liveCode(const QString &kind, const QString &tag, bool sensorOrOutput) const;
    bool moduleDown(const QString &table, const QString &tag);
    void notify();

    StationDb &db_;
    QList<TMapPlan> plans_;
    int current_ = 0;
    QList<TMapPointRow> rows_;
    std::array<TMapIcon, IconSlots> icons_{};
    QImage picture_;
    bool pictureChanged_ = false;
};

// A picture file read with its size capped: empty for a missing, empty, truncated or
// undecodable file (the caller logs it).
QImage ReadPictureFile(const QString &file, QString *why = nullptr);
