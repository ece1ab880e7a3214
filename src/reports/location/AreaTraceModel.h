#pragma once
// People location by area: the head count of every area (rdr_area), the people now in the
// area being viewed (areaTRC) with the time they have been there, the search for a person,
// taking a person out of the areas, and the refresh every ten seconds on the station
// clock. The window over it only shows what this holds.

#include "platform/BandReport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

class StationDb;

struct TAreaHeadCount {
    QString Tag;
    int Count = 0;
};

struct TAreaPerson {
    QString Reader, Date, Time, Card, Code, Name, Staff, Department, Area;
};

enum class TAreaSearchBy { Name = 0, Card = 1, Staff = 2 };

// "%2.2d:%2.2d" of whole minutes as hours and minutes: 75 -> "01:15", 7500 -> "125:00".
QString HoursMinutesText(qint64 minutes);

class TAreaTraceModel {
public:
    static constexpr int RefreshSeconds = 10;

    explicit TAreaTraceModel(StationDb &db);

    // The grid's rows below its heading; Total their sum.
    QList<TAreaHeadCount> Areas;
    int Total = 0;
    // The selected row of the area grid (1 = the first area; 0 is the heading).
    int SelectedRow = 1;
    QString CurrentArea;
    // The people of the current area by arrival, and the row the search put them on (-1: none).
    QList<TAreaPerson> People;
    int PersonRow = -1;
    // The refresh on the clock; Print and Remove turn it off while they work.
    bool AutoRefresh = true;

    // Counts every area and reads the people of the selected row's area. False (logged)
    // when the areas could not be read; the grids then keep what they showed.
    bool Refresh();
    // A click on the area grid: the row becomes the selected one and the view is refreshed.
    bool SelectRow(int row);
    // The ten-second refresh: runs when auto-refresh is on and ten seconds of the station
    // clock have passed since the last refresh. True when it refreshed.
    bool Tick();
    // "Area Trace: Viewing [" + area + "]" (localised).
    QString Caption() const;
    // The duration cell of a person at the moment given (cut to the minute); empty when the
    // arrival cannot be read.
    static QString Duration(const TAreaPerson &p, const QDateTime &now);

    // The person whose name or staff number (any letter case) or card number (exactly as
    // stored) is the value: their area becomes the current one and they are selected.
    // False: "Not Found !" is to be shown and the view stays.
    bool Search(TAreaSearchBy by, const QString &value);
    // The values the search box offers for a choice, in order.
    QStringList SearchValues(TAreaSearchBy by);
    // Takes every row of the person's staff number out of the areas (one transaction), then
    // writes the audit row "AreaTrace" and refreshes. False when nothing was deleted.
    bool Remove(const TAreaPerson &p);

    // The printout: the current area ("Area Trace: " + area), or all areas ("Area Trace: ALL").
    TBandReport Listing(bool all, const QDateTime &now = {});

private:
    bool readPeople(const QString &area);
    QList<TAreaPerson> readAreaRows(const QString &where, const QVariantMap &params, const QString &order);

    StationDb &db_;
    QDateTime lastRefresh_;
    QString searchValue_, searchArea_;
    TAreaSearchBy searchBy_ = TAreaSearchBy::Name;
};
