#pragma once
// Today's statistics, the camera snapshots, the notices and one holder's recent activity,
// without their windows.

#include <QRect>
#include <QString>
#include <QStringList>

class StationDb;

// The four counts of the transaction table; a count whose statement failed is -1 (its
// label keeps what it showed).
struct TTodayCounts {
    int Cards = -1; // distinct card numbers; the events without a card have none
    int Trans = -1;
    int Entry = -1; // code "0"
    int Exit = -1;  // code "9"
};
// The one statement of the four counts on the kind's own transaction table and columns.
QString TodayCountStatement(bool serverKind);
TTodayCounts CountToday(StationDb &db);

// A snapshot's name "[" device "]_" yymmddhhnnss "_" six-digit card "_" code (without
// ".jpg"): the two text lines the window shows. Ok false for a name that does not follow
// that layout (no "]", or too short).
struct TSnapShotName {
    bool Ok = false;
    QString Device;  // "[ Door1 ]"
    QString Details; // "dd/mm  hh:nn  card  code"
};
TSnapShotName ParseSnapShotName(const QString &name);
// The longest name that is still looked at (longer names are refused unread).
constexpr int MaxSnapShotName = 255;

// The names, less ".jpg", of the pictures in folder, in the order the folder gives them;
// empty when the folder is missing.
QStringList SnapShotNames(const QString &folder);

// Where the statistics pop-up of size goes for a press at (global) press: its right edge at
// the press (10 when that leaves no room on the left), its middle at the press's height; then
// moved inside bounds (the main window) as far as it fits there.
QRect StatsPopUpPlace(const QPoint &press, const QSize &size, const QRect &bounds);

// The notifications: lines that begin with the six-digit card number of their holder.
class TNoticeList {
public:
    void AddNotice(const QString &text);
    // Empties every line; the rows stay (the grid keeps its size).
    void ClearNotice();
    int NoticeCount() const { return count_; }
    int RowCount() const { return int(rows_.size()); }
    QString Row(int row) const { return rows_.value(row); }
    // The card number the holder window opens on for a double click of a row; empty when
    // there are no notices or the row holds none.
    QString CardOfRow(int row) const;

private:
    QStringList rows_;
    int count_ = 0;
};

// One holder's latest transactions: statement and values.
QString RecentActivitySql(bool serverKind);
// The caption of the recent-activity window.
QString RecentActivityCaption(const QString &card);
// A recent-activity cell as shown: "yyyymmdd" dates as "dd/mm/yyyy", "hhmm.." times as
// "hh:mm", codes by their description; blank values stay blank.
enum class TRecentColumn { Device, Date, Time, Code };
QString RecentCellText(TRecentColumn column, const QString &value);
// Refused and door-fault codes are drawn red, the others green.
bool RecentCodeIsAlarm(const QString &code);
