#pragma once
// The local tables' half of the access report: the report table TRVIEW filled from the
// transaction table in use (today's "Trans", a past day's table or a table file taken in),
// the history tables opened and closed in place of "Trans", and the decision to merge the
// day tables of a wider range into AcReport.db.

#include "reports/access/AccessReport.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct TLongWork;

class StationDb;
class TTransMerge;

// What the report table fill shows and asks while it runs.
struct TAccessFillProgress {
    std::function<void(const QString &)> Status;
    std::function<void(int processed, int selected)> Counts;
    std::function<bool()> Stopped; // the Cancel of the progress window
};

enum class THistoryOutcome { Opened, Cancelled, Today, Wildcard, NotFound, Failed };

class TAccessReportTables {
public:
    TAccessReportTables(StationDb &db, const QDate &today);
    ~TAccessReportTables();
    TAccessReportTables(const TAccessReportTables &) = delete;
    TAccessReportTables &operator=(const TAccessReportTables &) = delete;

    // The range the table in use holds. On "Trans" it is the station's day, read again at
    // each View: after midnight "Trans" holds the new day's rows, whatever day the window
    // was made on.
    QDate CoveredFrom, CoveredTo;
    QString HistoryFolder, HistoryTable, TodayTableName;
    bool HistoryOpen = false, MergedHistory = false;
    // The last message shown to the operator (also given to MsgBox).
    QString LastMessage;

    // The transaction table the selection reads.
    QString SourceTable() const { return source_; }
    static QString ReportTable() { return QStringLiteral("TRVIEW"); }
    // The name under which a table file from elsewhere is read.
    static QString ImportName() { return QStringLiteral("ARepHistory"); }
    static QString MergeTarget() { return QStringLiteral("AcReport.db"); }

    // Resets TRVIEW from its template (TRVX_TPL with the extended layout, else TRV_TPL),
    // or empties it when there is none. False (shown and logged) on failure. The report
    // before goes on a connection of its own, the station's events running meanwhile through
    // progress.
    bool DeleteTransReport(const TAccessFillProgress &progress = {});
    // Fills TRVIEW with the rows of the window; answers the rows selected, -1 on failure.
    // When the merge left its file being written while the rows are read where they are, the
    // fill ends by waiting for that file at its pace: a cancel gives the file up (no file,
    // and the range is merged again by the next View), and a file that cannot be written
    // throws EDatabaseError with the reason, the range not taken as merged.
    int AddTransReport(const TAccessCriteria &c, const TAccessFillProgress &progress = {});

    // Opens the history table `path` names (a past day's table of the data folder, or a
    // table file). An empty path is a cancelled choice. Polling is switched off first. With
    // `work`, a table file is read at its pace; a cancel there keeps nothing of it (Cancelled).
    THistoryOutcome OpenHistory(const QString &path, TLongWork *work = nullptr);
    // Back to today's table; polling as it was. With `work`, the rows of a table file taken
    // in go on a connection of their own at its pace before the table goes.
    void CloseHistory(TLongWork *work = nullptr);
    // Merges the day tables when the range is not covered yet; true when the merged table
    // was opened. The range's rows are read in the day tables holding them, and their file
    // is written meanwhile on a thread of its own, waited for at the end of AddTransReport
    // (given up by CloseHistory, or by the next merge, when no fill came).
    // The merge shows its count and can be cancelled through progress (then nothing is
    // covered and false is answered).
    bool MergeFilesIfNeeded(const QDate &from, const QDate &to, const TAccessFillProgress &progress = {});

private:
    bool useTable(const QString &table);
    // On "Trans": once the station's day is another than the one the covered range and
    // today's table name were taken on, they are the new day's.
    void followDay();
    void coverToday();
    QDate coveredDay_; // the station's day when the covered range was set
    // Waits for the merged file being written aside, or gives it up when the fill did not end
    // whole (`wanted` false); false when there is no file then (the range is no longer taken
    // as merged). Throws EDatabaseError as AddTransReport says.
    bool awaitMergedFile(const TAccessFillProgress &progress, bool wanted, int selected);
    std::unique_ptr<TTransMerge> mergedFile_;
    // The merged range's rows read in the day tables holding them (places_, in the merge's
    // order): the fill takes them as the merge would have given them (dated within the range,
    // texts cut as it cuts them, rows of one date and time in the order of their tables).
    bool inPlace_ = false;
    QStringList places_;
    QDate placesDay_; // the station's day when they were named
    QDate placeFrom_, placeTo_;
    StationDb &db_;
    QString source_;
    bool imported_ = false;
};
