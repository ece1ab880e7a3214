#pragma once
// The printed listings of the configuration tables, each a report in the listing frame:
// the reader summary (one line per reader) and the complete reader listing (one page per
// reader), and the generic listing of up to nine columns that prints the timers, time
// zones, system users, access levels, floor zones, floor access levels and, configured by
// the holiday windows, the holidays and holiday sets.
//
// Range rule: with local tables the whole table is read in key order and a row prints when
// its key lies within the range (texts compared byte by byte), so a range without a key
// prints the page frame alone; with the SQL database the range is a bound condition and
// a range without a key prints no page. The reader listings compare the range on the rows
// with either database kind, as the reader statement may be ordered by another column.

#include "core/StationDb.h"
#include "platform/BandReport.h"
#include "reports/listings/ListingFrame.h"

#include <QString>
#include <QStringList>
#include <memory>

struct TLongWork;

struct TListingRange {
    QString From, To;
    // The holiday windows' marker: every row prints.
    static inline const QString EveryRow = QStringLiteral("__Date");
    bool Contains(const QString &key) const;
    // From the blank to character 127 and a blank: every tag that starts with a printable
    // character (the map's point list).
    static TListingRange Printable();
};

// The rows of a statement in memory, values as the database gives them without trailing
// blanks; NULL reads as an empty text. With `work` the rows are read one by one at the long
// work's pace (its count: the rows read so far), and a cancel seen there gives null with
// nothing kept. Throws when the statement fails.
std::shared_ptr<TReportRows> ListingRows(StationDb &db, const TBoundStatement &statement, TLongWork *work = nullptr);

// "hh:mm" of a stored time ("08:05", "08:05:00", a date and time); as stored otherwise.
QString ListingTime(const QString &stored);
// "dd/mm/yyyy" of a stored "yyyymmdd"; as stored when it is not eight digits.
QString ListingYmdDate(const QString &stored);
// A yes/no value: with the international option text 878 for yes and 879 otherwise;
// without it "True"/"False" for a logical value (1/0, true/false in any case), any other
// text as stored.
QString ListingYesNo(const QString &stored);

// ---- reader listings ----
// orderColumn: a column of the reader table (the reader grid's sort); tag_name when empty.
TBandReport ReaderSummaryListing(StationDb &db, const TListingRange &range, const QString &remark, const QString &orderColumn = {});
TBandReport ReaderCompleteListing(StationDb &db, const TListingRange &range, const QString &remark, const QString &orderColumn = {});

// ---- the generic nine-column listing ----
struct TTzoColumn {
    QString Caption;
    QString Field;          // empty: the column is taken off the page
    double CaptionLeft = 0;
    double FieldLeft = 0;
};

inline constexpr double TzoOffPage = 1200;  // beyond the printable width

struct TTzoListing {
    QString Title;
    QList<TTzoColumn> Columns;   // up to nine, in order; missing ones are off the page
    TListingRange Range;
    QString FieldFormat;         // "DT": column 2 prints a "yyyymmdd" date as dd/mm/yyyy
    bool LocalTimers = false;    // local timer table: columns 2 to 5 print "hh:mm"
    bool FilterRows = true;      // compare column 1 with the range on each row
    bool Restricted = false;     // the restricted-use line
    QString Remark;
};

// The design columns of the form: "Tag Name", "Sunday" ... "Holiday" at their places.
QList<TTzoColumn> TzoDesignColumns();
// The listing laid out on rows already read.
TBandReport TzoListing(const TTzoListing &l, std::shared_ptr<TReportData> rows);
// The SQL database's statement of a configuration kind's rows, the range bound.
TBoundStatement ConfigKindStatement(int kind, const TListingRange &range);
// The listing of a configuration kind (3 timers ... 8 floor access levels) and a range.
TBandReport ConfigKindListing(StationDb &db, int kind, const TListingRange &range, const QString &remark);

// The holiday windows' listing: settings as they send them -
// holiday dates: title, date caption, description caption, table or statement, "Y"/"N";
// holiday sets: title, set caption, date caption, description caption, statement.
// Every row prints; the sets' second column prints as a date.
TBandReport HolidayListing(StationDb &db, const QStringList &settings);
