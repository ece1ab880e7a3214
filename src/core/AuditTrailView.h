#pragma once
// The audit trail viewer without its window: one month of rows, narrowed to one operator
// or not, sorted by a chosen column, and the texts its grid and listing show.
// Server kind: table audit_trail; local kind: one table per month, "AUD" + yymm.

#include <QList>
#include <QString>
#include <QStringList>

class StationDb;
class TBandReport;
struct TLongWork;

struct TAuditRow {
    QString ADate, ATime, ACode, ADesc, AUser;
};

// The Sorted By list and the column each entry sorts by.
QStringList AuditSortNames(); // "Date,Time", "Event", "Description", "UserID"
QString AuditSortColumn(int sortIndex);
constexpr int AuditFirstYear = 2007, AuditLastYear = 2050;
// "yyyy/mm/dd" (year first) or "dd/mm/yyyy" of a "yyyymmdd" text; other texts unchanged.
QString AuditDateText(const QString &adate, bool yearFirst);
// "hh:mm:ss" of a "hhmmss" text; other texts unchanged.
QString AuditTimeText(const QString &atime);
// The month table of the local kind for a year and month: "AUD" + yy + mm.
QString AuditMonthTable(int year, int month);

class TAuditTrailView {
public:
    explicit TAuditTrailView(StationDb &db) : db_(db) {}
    // "ALL", then every userID of sysopr in userID order.
    QStringList UserIDs();
    // Reads the month; user "ALL" means every operator. False with the message to show
    // ("No Record Found for : m/yyyy") when the local month table does not exist; the rows
    // are left as they were then. With `work` the rows are read at the long work's pace (its
    // count: the rows read), and a cancel seen there answers false with no message, the rows
    // left as they were.
    bool Refresh(int year, int month, const QString &user, int sortIndex, QString &message, TLongWork *work = nullptr);
    QList<TAuditRow> Rows;

    // The printed listing of the rows ("Audit Trail Listing").
    void FillReport(TBandReport &report, bool yearFirst) const;

private:
    StationDb &db_;
};
