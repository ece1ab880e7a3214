#pragma once
// Card holders out to a workbook and back: the operator edits the sheet in a desktop
// spreadsheet program between "To Excel" and "From Excel". The import checks the whole
// sheet first, keeps a backup of the card table, and then makes the table equal to the
// sheet in one transaction.

#include "comm/trans/TransRecord.h" // IsAllDigits
#include "core/StationDb.h"
#include "platform/Workbook.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <stdexcept>
#include <functional>

// The pick lists the sheet check takes its values from, as the last export filled them.
struct TExcelLists {
    QStringList doorLevels, floorLevels, departments, positions;
};

// Header texts, widths and colours of the card sheet.
TSheetStyle CardSheetStyle();
// What "From Excel" reads of a workbook: the ten columns of the card sheet, within the
// workbook layer's size bounds.
TSheetLimits CardSheetLimits();
// True when both texts are "yyyymmdd" dates of the calendar.
bool IsValidDatePair(const QString &start, const QString &expiry);
// The backup line scrambler: keyless and reversible with HexUnscramble.
QString EncodeBackupLine(const QString &line);

// Thrown inside a sheet run the operator cancelled.
struct ESheetCancelled : std::runtime_error {
    ESheetCancelled() : std::runtime_error("cancelled") {}
};

// A long sheet run shared between the worker that does it and the window that shows it:
// rows done out of total, and the operator's Cancel. Step (tests) is called after each row
// on the worker's thread.
struct TSheetRun {
    std::atomic<int> done{0}, total{0};
    std::atomic<bool> cancel{false};
    std::function<void()> Step;
};

// What a "From Excel" or "To Excel" run gives back to the window's thread.
struct TSheetOutcome {
    QString message;       // to show; empty after an export that went through
    bool changed = false;  // the card table (import) or the workbook (export) was written
    bool cancelled = false;
    bool failed = false;   // an error stopped the run (logged by the Finish step)
    int deleted = 0;       // import: holders missing from the sheet
    int holders = 0;       // import: holders now; export: rows written
    TExcelLists lists;     // export: the pick lists as they are now
};

// Runs work on a thread of its own with a connection of its own to the station's database
// (the GUI thread's connection stays with the GUI thread), named by the text work is given.
// done is called on context's thread once the work has finished, with the reason when the
// connection could not be opened or the work threw (empty otherwise).
void RunOnOwnConnection(StationDb &db, QObject *context, std::function<void(const QString &connection)> work,
                        std::function<void(const QString &failure)> done);

class TCardExcelExchange {
public:
    explicit TCardExcelExchange(StationDb &db) : db_(db) {}

    TExcelLists Lists;
    bool ExcelOpen = false; // a workbook was written by this editor

    // Hands the written workbook to the desktop's spreadsheet program (set by the window).
    std::function<void(const QString &path)> OpenInSpreadsheet;

    // ExeDir + "QVCard1.xlsm".
    static QString WorkbookPath();
    // Writes the workbook; false with its message when it cannot be written.
    bool InitCardExcel(const QVector<QStringList> &rows, QString &message);
    // The export's work, on the named connection in any thread: the workbook and the pick
    // lists, nothing else (no audit row, no desktop program). Cancel leaves the old workbook.
    TSheetOutcome ExportOn(const QString &connection, TSheetRun &run) const;
    // The window's thread after ExportOn: audit row, lists and the spreadsheet program.
    bool FinishExport(const TSheetOutcome &outcome, QString &message);
    // The import's work, on the named connection in any thread: read, check, back up and
    // replace the card table in one transaction. Cancel changes nothing and keeps no backup.
    TSheetOutcome ImportOn(const QString &connection, TSheetRun &run) const;
    // The window's thread after ImportOn: the audit row; the message to show.
    QString FinishImport(const TSheetOutcome &outcome);
    // The question before an import; true to go on.
    bool ConfirmImport() const;
    // "To Excel": every holder into the first sheet, then the four pick lists refilled.
    // The message to show ("No Data !", a failure), empty after success.
    bool TransferCardToExcel(QString &message);
    // The sheet check: empty when the sheet may be imported, else
    // "Error at Excel: Row n - " and the first failing reason. rows[0] is sheet row 1.
    static QString VerifyExcelData(const QVector<QStringList> &rows, const TExcelLists &lists);
    // The backup of the card table; the file written, empty when the table had no rows.
    // Throws EDatabaseError or std::runtime_error when it cannot be written.
    QString DumpOutOldCardDB() const { return DumpOutOldCardDB(db_.Database1.DatabaseName); }
    static QString DumpOutOldCardDB(const QString &connection);
    // Makes the card table equal to the sheet in one transaction (all rows or none).
    // deleted: holders that were missing from the sheet. Throws on failure, and with
    // ESheetCancelled when the run is cancelled (everything is then rolled back).
    void ImportRows(const QVector<QStringList> &rows, int &deleted) const;
    static void ImportRows(const QString &connection, const QVector<QStringList> &rows, int &deleted, TSheetRun *run);
    // "From Excel" after the question: read, check, back up, import. The message to show.
    QString FromExcel();
    // The button: asks first; nothing happens without a prior export.
    void FromExcelBtnClick();

private:
    StationDb &db_;
};
