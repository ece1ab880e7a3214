#pragma once
// The card holder listing: the statement built from the range dialog's values (every
// value bound, never pasted), the listing's views and the listing written to a workbook.

#include "core/StationDb.h"
#include "platform/Query.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QVariantMap>
#include <functional>

struct TLongWork;
class QSqlQuery;

struct TCardReportFilters {
    QString ctrlFrom, ctrlTo, staffFrom, staffTo, cardFrom, cardTo, nameFrom, nameTo;
    QString deptFrom, deptTo, posFrom, posTo, levelFrom, levelTo;
    QString orderBy;   // " order by  staff_number" and the like
    QString excludeNA; // "_NA": leave out holders with door access "No Acc"
    QString saveExcel; // "Y": write a workbook instead of the preview
    bool ok = false;
};

// " order by " and the column of the order choice (0 staff number ... 4 position).
QString CardReportOrderClause(int choice, bool cardUserFieldsOn);

TBoundStatement BuildCardReportStatement(const TCardReportFilters &f, bool cardUserFieldsOn);

// The listing's windows; each is set by the window side and does nothing until then.
struct TCardReportViews {
    std::function<bool(TCardReportFilters &)> GetCardReportFilters;
    // The listing of the holders of the statement, which it reads itself.
    std::function<void(const TBoundStatement &holders, const QString &levelFrom, const QString &levelTo)> ViewCardReport;
    std::function<void(TQuery &)> ViewExtCardReport;
    std::function<QString(const QString &proposed)> AskSaveFile; // empty: cancelled
    // Runs the holders' read under a progress window: the count shows, the station's events
    // run at the long work's pace and its Cancel is seen there. Without it the read runs
    // without a window.
    std::function<void(const std::function<void(TLongWork &)> &read)> WithProgress;
};

// The station's listing windows, set by the reports side: a view the editor does not set
// itself is taken from here. Without any filter dialog the Report button opens the card
// holder report selection instead.
TCardReportViews &StationCardReportViews();

// The rows of a query as the card sheet shows them, columns A to J. With `work`, taken at
// its pace; none once the person cancelled.
QVector<QStringList> CardSheetRows(TQuery &q, TLongWork *work = nullptr);
// The card sheet's columns by name, columns A to J, for a statement that reads them in order.
QStringList CardSheetColumns();
// The current row of a statement reading CardSheetColumns() as the card sheet shows it.
void CardSheetRow(const QSqlQuery &q, QStringList &cells);

// What the card holder report says when its workbook was cancelled.
QString CardWorkbookCancelledText();

// Writes the query's rows into a workbook; the message to show. With `work`, the rows are
// taken at its pace and the file is written on a thread aside while the station runs; a
// cancel leaves whatever was under the name as it was (CardWorkbookCancelledText). The
// audit trail is told only of a workbook written.
QString SaveRepAsExcel(StationDb &db, TQuery &q, const QString &fileName, TLongWork *work = nullptr);

// The Report button: filters, statement, the holders read at the long work's pace, then the
// preview or the workbook; a cancelled read shows and writes nothing. False when the
// statement failed (the button then stays disabled).
bool RunCardReport(StationDb &db, const TCardReportViews &views, bool cardUserFieldsOn, QString *message = nullptr);
