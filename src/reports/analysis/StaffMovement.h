#pragma once
// Staff movement analysis: where and when one card holder passed the doors in one week.
// Each day becomes a chart of 24 hours by up to six doors, a circle where the holder came in
// (code "0"), a square where they went out (code "9"), joined in time order by a line; the
// week is the days' charts one below the other. The detail list and the staff picker's
// search live here too. Charts are painted on QImage; geometry is in picture pixels.

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class StationDb;

struct TPassage {
    QString Door, Date, Time, Code;
};

namespace movement {
inline constexpr int Slots = 720;        // two-minute slots of a day
inline constexpr int MaxDoors = 6;
inline constexpr int ChartWidth = 920;
inline constexpr int GridLeft = 100;
inline constexpr int GridRight = 820;
inline constexpr int HourWidth = 30;
inline constexpr int RowHeight = 20;
inline constexpr int TopMargin = 10;
inline constexpr int NoDataHeight = 30;
inline constexpr int WeekWidth = 940;
inline constexpr int WeekHeight = 900;

enum Mark : quint8 { NoMark = 0, InMark = 1, OutMark = 2 };

// Slot of an "hhmm..." time: hour x 30 + minute div 2; -1 when the time cannot be read.
int SlotOf(const QString &time);
// The grid height of n doors, (n + 1) x 20, and the chart height, grid + 35.
inline int GridHeight(int doors) { return (doors + 1) * RowHeight; }
inline int ChartHeight(int doors) { return GridHeight(doors) + 35; }
inline int SlotX(int slot) { return GridLeft + slot; }
// Door k's (1..n) row line.
inline int DoorY(int doors, int k) { return TopMargin + GridHeight(doors) - RowHeight * k; }
} // namespace movement

// One day's marks: doors numbered from 1 in the order their names first occur; a seventh
// door and rows whose time cannot be read are left out.
struct TDayMarks {
    QStringList Doors;
    std::array<std::array<quint8, movement::MaxDoors>, movement::Slots> Marks{};
    void Add(const TPassage &p);
    quint8 At(int slot, int door) const { return Marks[size_t(slot)][size_t(door - 1)]; }
};
TDayMarks DayMarksOf(const QList<TPassage> &passages);

// The day chart of a date (the "No Data" strip when there are no passages).
QImage PaintDayChart(const QDate &date, const QList<TPassage> &passages, const QColor &face);

struct TWeekPicture {
    QImage Image;
    // The lower edge of each drawn day (1..7 at index 0..6); 0 for a day not drawn.
    std::array<int, 7> DayBottom{};
    int Days = 0;
};
// The week from weekStart, never past now: one chart per day from (10, 10) down.
TWeekPicture PaintWeek(const QDateTime &weekStart, const QDateTime &now, const std::function<QList<TPassage>(const QDate &)> &dayRows,
                       const QColor &face);
// The day (1..7) under a vertical position of the picture; 0 below the last day drawn.
int DayAt(const TWeekPicture &w, int y);
// "Next Week": seven days on, never later than six days before now.
QDateTime NextWeekStart(const QDateTime &weekStart, const QDateTime &now);

namespace movement {
// The passages of a card on a date, in time order. Empty on failure (logged).
QList<TPassage> ReadDay(StationDb &db, const QString &card, const QDate &date);
// The detail list: day 0 the whole week from weekStart, 1..7 that day of the week.
QList<TPassage> ReadDetail(StationDb &db, const QString &card, const QDate &weekStart, int day);
// The passages of one date among a week's (ReadDetail of day 0), in their order: those
// ReadDay gives for that date.
QList<TPassage> DayOfWeek(const QList<TPassage> &week, const QDate &date);
// A detail cell: "date" yyyymmdd as dd/mm/yyyy, "time" as hh:mm, "trans_code" "0" In and
// any other Out (empty stays empty); other columns as stored without surrounding blanks.
QString DetailCell(const QString &column, const QString &value);
// In rows are darker green than out rows.
QColor DetailRowColour(const QString &code);
} // namespace movement

// The staff picker's rows and search.
struct TStaffPick {
    QString Name, Staff, Card;
};
namespace movement {
// "Select * from Cards order by name", limited to the operator's departments unless the
// list is "_ALL_" or empty.
QList<TStaffPick> ReadStaffList(StationDb &db, const QString &departmentList);
// The first row whose name (0), staff number (1) or card number (2) begins with the text
// (without surrounding blanks, any letter case); -1 when none.
int FindStaff(const QList<TStaffPick> &rows, int by, const QString &text);
// The first card holder of the cards table, for the analysis opened from the menu.
TStaffPick FirstHolder(StationDb &db);
} // namespace movement
