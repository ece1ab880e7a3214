#pragma once
// Card holders out to a workbook and back: the operator edits the sheet in a desktop
// spreadsheet program between "To Excel" and "From Excel". The import checks the whole
// sheet first, keeps a backup of the card table, and then makes the table equal to the
// sheet in one transaction.

#include "comm/trans/TransRecord.h" // IsAllDigits
#include "core/StationDb.h"
#include "platform/Workbook.h"

#include <QString>
#include <QStringList>
#include <QVector>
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
    // "To Excel": every holder into the first sheet, then the four pick lists refilled.
    // The message to show ("No Data !", a failure), empty after success.
    bool TransferCardToExcel(QString &message);
    // The sheet check: empty when the sheet may be imported, else
    // "Error at Excel: Row n - " and the first failing reason. rows[0] is sheet row 1.
    static QString VerifyExcelData(const QVector<QStringList> &rows, const TExcelLists &lists);
    // The backup of the card table; the file written, empty when the table had no rows.
    // Throws EDatabaseError or std::runtime_error when it cannot be written.
    QString DumpOutOldCardDB();
    // Makes the card table equal to the sheet in one transaction (all rows or none).
    // deleted: holders that were missing from the sheet. Throws on failure.
    void ImportRows(const QVector<QStringList> &rows, int &deleted);
    // "From Excel" after the question: read, check, back up, import. The message to show.
    QString FromExcel();
    // The button: asks first; nothing happens without a prior export.
    void FromExcelBtnClick();

private:
    StationDb &db_;
};
