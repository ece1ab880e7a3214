#pragma once
// The transaction export without its window: the codes the text and spreadsheet exports
// take, the selection of the transactions on either database kind, the line layouts of the
// text and attendance files, and the writers of every export kind. A writer streams the
// selected rows into a work copy beside the target and renames it over the target only when
// every row was written, so a failure leaves no partial file and reports no count.

#include "platform/AsideRows.h"
#include "reports/access/TransMerge.h"

#include <QDate>
#include <QIODevice>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

class StationDb;

// The codes a TransSelect text selects for the text and spreadsheet exports: the code of
// each position that is "1" ("0".."9", "A".."Q", "Y", "X", "h"), then "mnop" when position
// 1 is on and "qrst" when position 10 is on.
QString ExportSelectedCodes(const QString &transSelect);

// The fields of a transaction row, in the order of the transaction tables.
enum class TExportField { SeqNo = 0, Time, CardNo, Date, DeviceName, Location, Name, StaffNo, User1, User2, User3, User4, TransCode, TransText, Type };
inline constexpr int ExportFieldCount = 15;

struct TExportRow {
    std::array<QString, ExportFieldCount> F;
    QDate Day;
    QTime At;
    const QString &operator[](TExportField f) const { return F[size_t(f)]; }
    QChar Code() const { return F[size_t(TExportField::TransCode)].isEmpty() ? QChar() : F[size_t(TExportField::TransCode)].at(0); }
};

// A row of the "Pin Code Entry" pseudo holder is never exported, whatever the kind.
bool IsPinEntryRow(const TExportRow &row);

// What the dialog selected: the date range, the time window of each day (both minutes
// included) and the six filters of the merge (a filter is on when its from text is set).
struct TExportSelection {
    QDate From, To;
    QTime FromTime{0, 0}, ToTime{23, 59};
    TMergeFilters Filters;
    // The operator's departments and controllers: a row of another is not exported, whatever
    // the ranges above take in. Unlimited when the flag is off.
    bool LimitDepartments = false, LimitControllers = false;
    QStringList Departments, Controllers;
};

// Thrown from a selection's reading when the person cancelled while it waited for the
// server's rows; the writers stop and leave no file.
struct EExportStopped : std::runtime_error {
    EExportStopped() : std::runtime_error("Cancelled") {}
};


// The rows of a selection, read one at a time in date, time and sequence order.
class TExportSource {
public:
    TExportSource(StationDb &db, TExportSelection selection);
    ~TExportSource();
    TExportSource(const TExportSource &) = delete;
    TExportSource &operator=(const TExportSource &) = delete;

    // The merge's status line (local tables).
    std::function<void(const QString &)> MergeStatus;
    // While the next rows are awaited (the server's, or a local sort), a few times a second:
    // the window lets the station's events run; once Cancelled answers true (asked also with
    // each batch of rows) the reading throws EExportStopped.
    std::function<void()> Waiting;
    std::function<bool()> Cancelled;

    // Runs the selection: the statement on the server's transaction table, or the merge of
    // the local day tables, read by one statement a day (gathered in AcReport.db of the data
    // folder only for a range of more tables than one statement reads). False when there is
    // nothing to export ("No Data" shown when the range holds no rows at all); throws on a
    // database failure. The rows are read on a connection of their own, the local ones as
    // they were when the reading began: what the station stores meanwhile is not in them.
    bool Open();
    // Reads only these fields of the rows (the others come empty), set before Open; every
    // field unless set.
    void ReadOnly(std::initializer_list<TExportField> fields);
    // The next row inside the range and the time window; false at the end.
    bool Next(TExportRow &row);
    // Back to the first row (the selection is read again).
    void Rewind();
    const TExportSelection &Selection() const { return sel_; }
    bool Server() const { return server_; }

private:
    bool readRow(TExportRow &row);
    // The next row's fields as stored; false at the end.
    bool nextRaw(std::array<QString, ExportFieldCount> &fields);
    // Starts the reading of the selection on its own thread and connection.
    void runQuery();
    void startReader(const QList<TAsideRows::Statement> &statements, const char *const *columns);
    void startServer();
    StationDb &db_;
    TExportSelection sel_;
    bool server_ = false;
    TExportRow first_;
    bool havePending_ = false, consumed_ = false, done_ = false;
    // The local day tables' rows as one statement; empty when they were gathered in the
    // merge's work table.
    TBoundStatement local_;
    bool readAny_ = false;
    // The rows read on a thread and connection of their own, taken here a batch at a time.
    std::unique_ptr<TAsideRows> reader_;
    std::array<bool, ExportFieldCount> wanted_ = [] {
        std::array<bool, ExportFieldCount> all{};
        all.fill(true);
        return all;
    }();
    // The rows taken, read a row after the other.
    TAsideRows::Block batch_;
    size_t batchAt_ = 0;
};

// The settings the layouts read, taken from the loaded settings by FromSettings.
struct TExportOptions {
    QString Codes;                       // ExportSelectedCodes of TransSelect
    QString ExportDateFormat = QStringLiteral("mmdd");
    QString ASCDateFormat, ASCTimeFormat;
    int ASCNameSize = 0;
    bool DorarazTrans = false, CommaDelimited = false, KamuLan3Format = false;
    bool DatWithDoorNumber = true;
    bool AccessLevelField = false;
    QString TranExportXDate, TranExportXQ;
    bool Debug = false;
    // The unit number of a device (the scan list); 0 for an unknown one.
    std::function<int(const QString &)> UnitOf;
    // The count so far, at most about ten times a second while the rows are written.
    std::function<void(int)> Progress;
    // Asked with each progress: true once the person has cancelled; the writer then stops
    // and leaves no file.
    std::function<bool()> Cancelled;

    static TExportOptions FromSettings();
};

// One line of the text file for a row (without its line end); server: the row comes from
// the server's table (its own date, time and name rules).
QString TransExportAscLine(const TExportRow &row, const TExportOptions &o, bool server);
// The same line appended to out.
void AppendTransExportAscLine(QString &out, const TExportRow &row, const TExportOptions &o, bool server);
// The two-character door of a device: its unit number with at least two digits, cut to two.
QString GetDoorNumber(const QString &device, const std::function<int(const QString &)> &unitOf);
// One line of the attendance file; empty for a row that file does not take.
QString AttendanceDatLine(const TExportRow &row, const TExportOptions &o);

// The outcome of a writer: the records written, or a failure with its reason (then no file
// is left at the target and the count is not reported).
struct TExportResult {
    bool Ok = false;
    bool Cancelled = false; // stopped by the person (Error says so)
    int Count = 0;
    QString Error;
};

// The line writers on a device (lines ended by CR LF); -1 when a write failed,
// ExportCancelled when the person cancelled.
inline constexpr int ExportCancelled = -2;
int WriteTransText(TExportSource &src, const TExportOptions &o, QIODevice &out);
int WriteAttendanceDat(TExportSource &src, const TExportOptions &o, QIODevice &out);
int WriteCustomDat(TExportSource &src, const TExportOptions &o, QIODevice &out);

// The export kinds behind the dialog's choice.
TExportResult ExportText(TExportSource &src, const TExportOptions &o, const QString &path);
TExportResult ExportDAT(TExportSource &src, const TExportOptions &o, const QString &path);
TExportResult ExportCustomDAT(TExportSource &src, const TExportOptions &o, const QString &path);
TExportResult ExportExcel(TExportSource &src, const TExportOptions &o, const QString &path);
TExportResult ExportDBF(TExportSource &src, const TExportOptions &o, const QString &path);
TExportResult ExportDB(TExportSource &src, const TExportOptions &o, const QString &path);

// The spreadsheet's headings, column widths and cell texts of a row.
QStringList ExportSheetHeadings(const TExportOptions &o);
QVector<double> ExportSheetWidths();
QStringList ExportSheetCells(const TExportRow &row, const TExportOptions &o, bool server);
