#pragma once
// The merge of the local day tables: the transactions of a date range, read from the table
// of each day of the range and of the eight days after it, optionally limited by six
// from/to filters, gathered in the work table "tran_bkp" and handed out as a table file, or
// read as they are by one ordered statement.

#include "core/StationDb.h"

#include "core/LongWork.h"

#include <QDate>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class TTableFileAside;


// The six filters in the merge's order: staff, controller, card, name, department,
// position. A filter is active when its from text is not empty.
enum class TMergeFilter { Staff = 0, Controller, Card, Name, Department, Position };
struct TMergeFilters {
    std::array<QString, 6> From, To;
};

// The SQL of the first `n` characters of a value: one that fits is taken as it stands and only a
// longer one is cut (a cut of every value makes a new text of each, much of the time a copy of
// many rows takes). Stored into a text column, or joined into a text, it gives what a cut gives.
QString FirstCharsSql(const QString &value, int n);

class TTransMerge {
public:
    explicit TTransMerge(StationDb &db);
    ~TTransMerge();
    TTransMerge(const TTransMerge &) = delete;
    TTransMerge &operator=(const TTransMerge &) = delete;

    // The target file; ".DB" is added to a name without an extension.
    QString SaveFn;
    // The merged count of the last run.
    int Merged = 0;

    // What the window shows: the merge's own status line and the main window's status line
    // (the main window's temporary status message unless set otherwise).
    std::function<void(const QString &)> BkStatus;
    std::function<void(const QString &)> MainStatus;
    // Restores the main window's line afterwards (given what MainStatus last had before);
    // unset, the temporary status message is put away.
    std::function<QString()> MainStatusText;
    // The long-work pace between the day tables: the rows copied so far, and a cancel.
    // A cancelled merge keeps nothing of its run and writes no file (Cancelled is set and
    // BkTrans answers -1).
    TLongWork Work;
    bool Cancelled = false;

    // Merges from..to into tran_bkp and writes it to SaveFn when rows were found (else
    // "No Data" is shown and no file is written). Answers the count. Throws EDatabaseError
    // when a day table cannot be indexed even after its indexes were rebuilt, or the file
    // cannot be written.
    int BkTrans(const QDate &from, const QDate &to, const TMergeFilters &filters = {});

    // When every day table holding rows of from..to that the merge takes has its time key and
    // the columns `needed` (those the caller reads there): writes SaveFn from those tables' rows as BkTrans writes it
    // from the rows it gathers (the same rows in the same order, the same status lines), on a
    // thread and a connection of its own while the station goes on (the rows may be read where
    // they are meanwhile). Started here: the tables are named in `tables` in the merge's order
    // (a row of an earlier one comes first among rows of the same date and time) and 0
    // answered at once (NotInPlace, and nothing started, otherwise; also when no table holds
    // such a row). FinishFile waits for it at Work's pace and answers the count, or -1
    // cancelled with no file, and throws EDatabaseError with the reason it failed (no file
    // either); StopFile gives it up, leaving no file (-1), unless the file had its name
    // already (its count then). A merge destroyed first stops it too.
    static constexpr int NotInPlace = -2;
    int StartFileFromTables(const QDate &from, const QDate &to, const QStringList &needed, QStringList &tables);
    int FinishFile();
    int StopFile();
    bool FileUnderway() const { return aside_ != nullptr; }
    // As BkTrans without filters, the rows written straight into SaveFn's table instead of
    // being gathered in the work table first: the same file, the same status lines, "No Data"
    // and no file when there is no row, a cancel leaving no file (-1).
    int BkTransToFile(const QDate &from, const QDate &to);

    static QString WorkTable() { return QStringLiteral("tran_bkp"); }

    // The rows the merge takes from..to, read from the day tables by one statement ordered
    // by date, time and sequence number, ties in the order the merge appends them; each row
    // with the values the work table would receive, under its column names. Shows
    // "Processing" for each table and repairs its indexes as the merge does. Empty Sql when
    // no day table of the range exists, or when the range has more tables than one
    // statement may read (BkTrans then gathers them). No day table is changed: one from
    // before the time key is sorted whole by the statement. Throws EDatabaseError as BkTrans
    // does.
    // Only the columns named in `only` are read (with the date, time and sequence number),
    // every one when it is empty: a sort of a whole day then carries no more than is read.
    TBoundStatement MergedRows(const QDate &from, const QDate &to, const TMergeFilters &filters = {}, const QStringList &only = {});
    // The bound values of MergedRows changed to take one day of its range: its rows come
    // sorted by a statement of their own, through each table's time key (a table without one
    // is sorted whole).
    static void LimitToDay(QVariantMap &params, const QDate &day);

private:
    // One day table the merge reads, in the merge's order: the select of the rows it takes
    // (without an order; only the columns asked for), their values as the work table receives them, plus "merge_table"
    // (its place) and "merge_row" (the row's id in it).
    struct Part {
        QString Table;
        QDate Day;
        QString Select;
        // The same rows read by their row ids alone, never through an index: a stretch of
        // them is then read without visiting the rest of the day.
        QString ByRowid;
        // Every row of the table carries one date: its stored order is then the merge's order
        // (date, then stored order), and a stretch of it needs no sort.
        bool OneDate = false;
    };
    // The tables of from..to and the eight days after it that exist, up to the first holding
    // a row dated after to: a later table's rows are never read. The bound values go into
    // params.
    QList<Part> parts(const QDate &from, const QDate &to, const TMergeFilters &filters, QVariantMap &params, const QStringList &only = {});
    // Copies a part's rows into `target` (cols: the quoted columns); `taken` counts them, the
    // long-work pace shows `before` + taken. False once the person cancelled.
    // The status lines once a day's rows were taken.
    void showPart(const QDate &day, int taken, int total);
    bool copyPart(const Part &p, const QVariantMap &params, const QString &target, const QString &cols, int before, int &taken);
    // The statement copyPart runs for one stretch of a part's rows (`condition`).
    static QString copySql(const Part &p, const QString &target, const QString &cols, const QString &condition);
    // The tables of `list` that hold rows the merge takes, when each has its time key and the
    // columns `needed`; none otherwise.
    QList<Part> keyedTables(const QList<Part> &list, const QVariantMap &params, const QStringList &needed);
    // The template's columns, quoted, as the merged file's table takes them.
    QString templateColumns() const;
    // The start of a run that writes SaveFn from one table, and its end once `total` rows of
    // `day` were written (status lines, the count answered).
    void beginRun(const QDate &from, const QDate &to, const QString &table);
    int endRun(const QDate &day, int total, const QString &remembered);
    // The file being written aside, the main window's line to give back, the day shown.
    std::unique_ptr<TTableFileAside> aside_;
    QString asideRemembered_;
    QDate asideDay_;
    // Removes the work tables an earlier station's keying of a day table left when it was
    // stopped before its end (its old rows, or its unfinished copy), their rows freed on a
    // connection of their own at the work's pace; the person's cancel does not stop it.
    void dropLeftWorkTables();
    // The main window's status line given back after a run, and a cancelled run's end.
    void restoreMainStatus(const QString &remembered);
    int cancelledRun(const QString &remembered);
    StationDb &db_;
};
