/*
 * Builds the holder listing's select from the range dialog's values, runs it and passes the
 * outcome to a preview or to a workbook. RunCardReport leads: it completes the set of windows,
 * asks for the filters, has the statement built, and either gives that statement to the plain
 * preview or reads the holders itself for the extended preview and the workbook. The writers and
 * the row readers share one column table and one cell formatter, so a cell reads the same on each
 * path. Exceptions end in SaveRepAsExcel as a message text and in RunCardReport as a false return.
 */
#include "cards/CardReportFilter.h"

#include "cards/CardHolder.h"
#include "cards/SpreadsheetExchange.h"
#include "core/AuditTrail.h"
#include "core/Logger.h"
#include "core/LongWork.h"
#include "core/PacedRead.h"
#include "core/ReportWindows.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Query.h"
#include "platform/Workbook.h"

#include <QSqlQuery>

// A choice outside 1 to 4 falls back to the staff number, so the null entry at index 0 is not
// read. Joined with CardsExt, staff_number exists in both tables and needs the c. prefix. Choice 2
// gives " order by  name", with two spaces.
QString CardReportOrderClause(int choice, bool cardUserFieldsOn)
{
    static const char *const columns[] = {nullptr, " card_number", " name", " user1", " user2"};
    if (choice >= 1 && choice <= 4) return QStringLiteral(" order by ") + QLatin1String(columns[choice]);
    return QStringLiteral(" order by ") + (cardUserFieldsOn ? QStringLiteral(" c.staff_number") : QStringLiteral(" staff_number"));
}

TBoundStatement BuildCardReportStatement(const TCardReportFilters &f, bool cardUserFieldsOn)
{
    TBoundStatement out;
    QStringList conds;
    auto range = [&](const QString &from, const QString &to, const QString &column, const QString &key) {
        // The lower value decides whether the range counts; an upper value alone adds no
        // condition.
        if (from.isEmpty()) return;
        // The key prefixes both parameter names in one shared map, so a new range needs a key of
        // its own; "r" is taken by the controller range.
        conds << QStringLiteral(" %1 >=:%2f and %1 <=:%2t").arg(column, key);
        out.Params.insert(key + QStringLiteral("f"), from);
        out.Params.insert(key + QStringLiteral("t"), to);
    };
    // Controllers are not a column of cards: the range selects readers, the readers select the
    // access levels that name them, and the holders are matched by level.
    if (!f.ctrlFrom.isEmpty()) {
        conds << QStringLiteral(" access_level in ( select acc_tag from acclvl where reader_tag in ( select tag_name from rdrmain "
                                "where tag_name >=:rf and tag_name <=:rt) )");
        out.Params.insert(QStringLiteral("rf"), f.ctrlFrom);
        out.Params.insert(QStringLiteral("rt"), f.ctrlTo);
    }
    range(f.staffFrom, f.staffTo, QStringLiteral("c.staff_number"), QStringLiteral("s"));
    range(f.cardFrom, f.cardTo, QStringLiteral("card_number"), QStringLiteral("c"));
    range(f.nameFrom, f.nameTo, QStringLiteral("name"), QStringLiteral("n"));
    range(f.deptFrom, f.deptTo, QStringLiteral("user1"), QStringLiteral("d"));
    range(f.posFrom, f.posTo, QStringLiteral("user2"), QStringLiteral("p"));
    range(f.levelFrom, f.levelTo, QStringLiteral("access_level"), QStringLiteral("l"));
    // A holder whose access_level is null drops out as well, because <> is not true for null in
    // SQL.
    if (f.excludeNA == QLatin1String("_NA")) conds << QStringLiteral(" access_level <>'No Acc'");
    if (cardUserFieldsOn) {
        // The join needs a where of its own, so the conditions follow with "and"; the plain
        // statement opens its where only when there are conditions. A holder without a CardsExt
        // row is not listed here.
        out.Sql = QStringLiteral("select * from cards c, CardsExt X where c.staff_number=X.staff_number ");
        if (!conds.isEmpty()) out.Sql += QStringLiteral(" and ") + conds.join(QStringLiteral(" and "));
    } else {
        out.Sql = QStringLiteral("select * from cards c ");
        if (!conds.isEmpty()) out.Sql += QStringLiteral(" where ") + conds.join(QStringLiteral(" and "));
    }
    // The dialog's order text is appended as it stands, so it has to be a whole clause with its
    // leading space.
    out.Sql += f.orderBy.isEmpty() ? CardReportOrderClause(0, cardUserFieldsOn) : f.orderBy;
    return out;
}

namespace {
// The sheet's ten columns, in the sheet's order; the start and expiry dates are the 5th and 6th.
const char *const kCardSheetColumns[] = {"staff_number", "card_number", "pin",          "name",  "starting_date",
                                         "expiry_date",  "access_level", "floor_access", "user1", "user2"};
// Has to equal the number of names in kCardSheetColumns, as the loops index that table up to it.
constexpr int kCardSheetWidth = 10;

// The column counts from 0, so 4 and 5 are the two dates. Other values pass through a TField to
// get the text a query's field would give.
QString cardSheetCell(int column, const QVariant &value)
{
    if (column == 4 || column == 5) return StoredYmd(value);
    TField f;
    f.Value = value;
    return f.AsString().trimmed();
}
} // namespace

QStringList CardSheetColumns()
{
    QStringList out;
    for (const char *c : kCardSheetColumns) out << QLatin1String(c);
    return out;
}

// Reads by position, not by name: value(0) must be staff_number and so on, which holds only for a
// select built from CardSheetColumns(). The list is cleared first so that a caller can reuse it
// for each row.
void CardSheetRow(const QSqlQuery &q, QStringList &cells)
{
    cells.clear();
    for (int c = 0; c < kCardSheetWidth; ++c) cells << cardSheetCell(c, q.value(c));
}

// Looks the fields up by name, so a "select *" in whatever column order will do.
QVector<QStringList> CardSheetRows(TQuery &q, TLongWork *work)
{
    QVector<QStringList> rows;
    rows.reserve(q.RecordCount());
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList r;
        for (int c = 0; c < kCardSheetWidth; ++c) r << cardSheetCell(c, q.FieldByName(QLatin1String(kCardSheetColumns[c])).Value);
        rows.append(r);
        // The rows taken so far are dropped on a cancel, so the caller cannot tell a cancelled
        // read from an empty query by the result alone.
        if (work && !work->Step(rows.size())) return {};
    }
    return rows;
}

QString CardWorkbookCancelledText() { return QStringLiteral("Workbook cancelled; no file was written."); }

// The returned text is the only sign of the outcome: RunCardReport tells success by its "Done !"
// ending and a cancel by comparing with CardWorkbookCancelledText(), so the wordings must change
// together.
QString SaveRepAsExcel(StationDb &db, TQuery &q, const QString &fileName, TLongWork *work)
{
    try {
        if (q.IsEmpty()) return QStringLiteral("No Data !");
        // The rows go from the report's query into the workbook's work copy one by one (no
        // second copy of them in memory), at the long work's pace; the packing runs aside.
        TWorkbookStream book(fileName, CardSheetStyle());
        QString error;
        if (!book.Begin(&error)) return QStringLiteral("<CrdExcel>") + error;
        const int total = q.RecordCount();
        QStringList cells;
        int written = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            cells.clear();
            for (int c = 0; c < kCardSheetWidth; ++c) cells << cardSheetCell(c, q.FieldByName(QLatin1String(kCardSheetColumns[c])).Value);
            if (!book.Add(cells, &error)) return QStringLiteral("<CrdExcel>") + error;
            ++written;
            if (work && !work->Step(written, total)) return CardWorkbookCancelledText();
        }
        // The packing and the progress callback both use this control, and finish holds saved and
        // error by reference; all three must outlive the run aside.
        TSheetWriteControl control;
        bool saved = false;
        const auto finish = [&] { saved = book.Finish(&error, &control); };
        // A large workbook takes seconds to pack: aside, the station going on.
        if (work)
            RunAside(finish, [&] {
                // Stop is only a request to the packing, so the outcome is still decided by saved
                // further down.
                if (!work->Report(written, total)) control.Stop = true;
            });
        else
            finish();
        // A stop that came once the file was in place is too late: the workbook is written.
        if (!saved && control.Stop) return CardWorkbookCancelledText();
        if (!saved) return QStringLiteral("<CrdExcel>") + error;
        // Reached only after a successful Finish, with the number of rows really added.
        WriteToAuditTrail(db, QStringLiteral("Exp.To Excel"), QString::number(written) + QStringLiteral(" Cards."));
        return QStringLiteral("Save as Excel to ") + fileName + QStringLiteral(", Done !");
    } catch (const std::exception &e) {
        return QStringLiteral("<CrdExcel>") + QString::fromUtf8(e.what());
    }
}

TCardReportViews &StationCardReportViews()
{
    static TCardReportViews views;
    return views;
}

bool RunCardReport(StationDb &db, const TCardReportViews &own, bool cardUserFieldsOn, QString *message)
{
    // A copy, so filling the gaps from the station's windows changes neither the caller's set nor
    // the shared one.
    TCardReportViews views = own;
    const TCardReportViews &station = StationCardReportViews();
    if (!views.GetCardReportFilters) views.GetCardReportFilters = station.GetCardReportFilters;
    if (!views.ViewCardReport) views.ViewCardReport = station.ViewCardReport;
    if (!views.ViewExtCardReport) views.ViewExtCardReport = station.ViewExtCardReport;
    if (!views.AskSaveFile) views.AskSaveFile = station.AskSaveFile;
    if (!views.WithProgress) views.WithProgress = station.WithProgress;
    if (!views.GetCardReportFilters) {
        if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenCardReportByUserFields(QString(), QString());
        return true;
    }
    TCardReportFilters f;
    if (!views.GetCardReportFilters(f) || !f.ok) return true;
    try {
        // Built inside the try, as are the reading and the views, so an exception from one of them
        // is logged and answers false, while a dialog left without a choice answers true.
        const TBoundStatement st = BuildCardReportStatement(f, cardUserFieldsOn);
        // The listing reads the holders as its pages are drawn.
        if (f.saveExcel != QLatin1String("Y") && !cardUserFieldsOn) {
            // The plain preview gets the statement instead of rows, so no query is opened here for
            // it.
            if (views.ViewCardReport) views.ViewCardReport(st, f.levelFrom, f.levelTo);
            return true;
        }
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(st.Sql);
        q.SetParams(st.Params);
        // Goes false when OpenAtPace did not read to the end; the half-read query must then reach
        // neither the preview nor the workbook.
        bool whole = true;
        const auto read = [&q, &whole](TLongWork &work) { whole = OpenAtPace(q, work); };
        if (views.WithProgress) {
            views.WithProgress(read);
        } else {
            TLongWork plain;
            read(plain);
        }
        if (!whole) return true;
        if (f.saveExcel != QLatin1String("Y")) {
            if (views.ViewExtCardReport) views.ViewExtCardReport(q);
            return true;
        }
        // Without a save dialog the name stays empty, and nothing is written or shown.
        const QString file = views.AskSaveFile ? views.AskSaveFile(ExeDir + QStringLiteral("CardRep1.xls")) : QString();
        if (!file.isEmpty()) {
            QString text;
            if (views.WithProgress) views.WithProgress([&](TLongWork &work) { text = SaveRepAsExcel(db, q, file, &work); });
            else text = SaveRepAsExcel(db, q, file);
            if (message) *message = text;
            const bool plain = text.endsWith(QLatin1String("Done !")) || text == CardWorkbookCancelledText();
            MsgBox::Inform(QString(), text, plain ? MsgBox::Information : MsgBox::Warning);
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.Rep>") + QString::fromUtf8(e.what()));
        return false;
    }
}
