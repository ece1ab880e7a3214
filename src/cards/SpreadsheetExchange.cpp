/*
 * Moves the card holders between the cards table and one workbook: the export streams the table
 * into it, the import checks the sheet, backs the table up and then makes the table equal to the
 * sheet. ExportOn and ImportOn do the long work on a named connection and hand back a
 * TSheetOutcome, so they can run in a worker through RunOnOwnConnection. FinishExport and
 * FinishImport follow on the window's thread with the log, the audit trail and the shared state.
 * An export has to come first: it sets ExcelOpen, which ConfirmImport asks for, and Lists, which
 * the import checks against.
 */
#include "cards/SpreadsheetExchange.h"

#include "cards/CardHolder.h"
#include "cards/CardReportFilter.h"
#include "core/Conversions.h"
#include "core/AuditTrail.h"
#include "core/Logger.h"
#include "core/TextScramblers.h"
#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Query.h"
#include "platform/Workbook.h"

#include <QDate>
#include <QFile>
#include <QThread>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <memory>

namespace {

// The sheet's columns are addressed by position, 0 to 9, in VerifyExcelData and ImportRows; a
// change here has to be made there and in CardSheetStyle as well.
constexpr int kColumnCount = 10;

// A row may hold fewer cells than the sheet has columns; a missing one reads as empty, so the
// checks report it as blank instead of indexing past the end.
QString cell(const QStringList &row, int column)
{
    return column < row.size() ? row[column] : QString();
}

// The first row with a blank staff number ends the data, and rows below it are neither checked nor
// imported. Verification, the progress total and the import share this test, so they agree on
// where the sheet stops.
bool endOfSheet(const QStringList &row)
{
    return cell(row, 0).trimmed().isEmpty();
}

// The table name goes into the SQL text as it stands; the callers pass fixed names. Tags are
// trimmed because VerifyExcelData looks up trimmed cells by exact match.
QStringList tagNames(const QString &connection, const QString &table)
{
    TQuery q(connection);
    q.SetSQL(QStringLiteral("select tag_name from ") + table + QStringLiteral(" order by tag_name"));
    q.Open();
    QStringList out;
    for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
    return out;
}

} // namespace

TSheetStyle CardSheetStyle()
{
    // Headers and widths pair up by position. The header texts are also what VerifyExcelData
    // expects in row 1, so a changed text makes workbooks exported earlier fail the import.
    TSheetStyle s;
    s.headers = {"Staff Number", "Card Number", "PIN",          "Name",       "Start Date",
                 "Expiry Date",  "Door Access", "Floor Access", "Department", "Position"};
    s.widths = {15, 15, 7, 20, 10, 10, 15, 15, 15, 15};
    s.headerFont = 16777215;
    s.headerFill = 32768;
    return s;
}

TSheetLimits CardSheetLimits()
{
    TSheetLimits l;
    l.maxColumns = kColumnCount;
    return l;
}

bool IsValidDatePair(const QString &start, const QString &expiry)
{
    auto valid = [](const QString &t) {
        // The size and digit tests come first, so the three slices are plain numbers. Example:
        // "20240229" passes, "20230229" fails because QDate knows no such day. Each date is judged
        // alone.
        return t.size() == 8 && IsAllDigits(t) && QDate(t.left(4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt()).isValid();
    };
    return valid(start) && valid(expiry);
}

QString EncodeBackupLine(const QString &line)
{
    try {
        return HexScramble(line);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<EnCBak>:") + QString::fromUtf8(e.what()));
        return {};
    }
}

QString TCardExcelExchange::WorkbookPath()
{
    // Export and import share this one path, so an import reads back the workbook the operator
    // edited after the export.
    return ExeDir + QStringLiteral("QVCard1.xlsm");
}

bool TCardExcelExchange::InitCardExcel(const QVector<QStringList> &rows, QString &message)
{
    QString error;
    // The workbook keeps the two worksheets the operator knows; the second stays empty.
    if (!TWorkbookWriter::Save(WorkbookPath(), CardSheetStyle(), rows, &error, 2)) {
        message = QStringLiteral("Failed to locate Microsoft Excel !") + error;
        return false;
    }
    // Set only after a successful save, since ConfirmImport takes it as the sign that there is a
    // workbook to import.
    ExcelOpen = true;
    if (OpenInSpreadsheet) OpenInSpreadsheet(WorkbookPath());
    return true;
}

// Runs without writing to the object, as it may be in a worker. An empty table, a cancel and a
// failure all return with changed false, which keeps FinishExport from opening or auditing
// anything.
TSheetOutcome TCardExcelExchange::ExportOn(const QString &connection, TSheetRun &run) const
{
    TSheetOutcome out;
    try {
        TDatabase *database = TDatabase::Find(connection);
        if (!database) throw EDatabaseError(QStringLiteral("Unknown database: ") + connection);
        {
            TQuery count(connection);
            count.SetSQL(QStringLiteral("select count(*) from cards"));
            count.Open();
            run.total = count.Fields(0).AsInteger();
        }
        if (run.total == 0) {
            out.message = QStringLiteral("No Data !");
            return out;
        }
        // The holders go into the workbook as they are read: a large site's never gather in
        // memory, and the count moves and a cancel is heard at every holder.
        QSqlQuery q(database->Handle());
        // Has to be set before exec; it tells the driver that rows are read once in order and need
        // not be kept.
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("select ") + CardSheetColumns().join(QStringLiteral(", ")) + QStringLiteral(" from cards order by user1,name")))
            throw EDatabaseError(q.lastError().text());
        // The workbook keeps the two worksheets the operator knows; the second stays empty.
        TWorkbookStream book(WorkbookPath(), CardSheetStyle(), 2);
        QString error;
        const auto unwritten = [&out](const QString &why) {
            out.message = QStringLiteral("The workbook was not written: ") + why;
            out.failed = true;
            return out;
        };
        if (!book.Begin(&error)) return unwritten(error);
        QStringList cells;
        int written = 0;
        while (q.next()) {
            CardSheetRow(q, cells);
            if (!book.Add(cells, &error)) return unwritten(error);
            run.done = ++written;
            if (run.Step) run.Step();
            if (run.cancel) {
                out.cancelled = true;
                out.message = QStringLiteral("To Excel cancelled, the workbook was not written.");
                return out;
            }
        }
        // next() also answers false on a read error. Without this test a workbook cut short would
        // be finished as complete, and importing it would delete the holders it lacks.
        if (q.lastError().isValid()) throw EDatabaseError(q.lastError().text());
        if (!book.Finish(&error)) return unwritten(error);
        out.changed = true;
        out.holders = written;
        // Read along with the export so that the import checks against the levels and lists of
        // that moment.
        out.lists.doorLevels = tagNames(connection, QStringLiteral("accmain"));
        out.lists.floorLevels = tagNames(connection, QStringLiteral("faccmain"));
        out.lists.departments = tagNames(connection, QStringLiteral("user1"));
        out.lists.positions = tagNames(connection, QStringLiteral("user2"));
    } catch (const std::exception &e) {
        // Logged by the window's thread (FinishExport): the log is not shared with workers.
        out.message = QString::fromUtf8(e.what());
        out.failed = true;
    }
    return out;
}

bool TCardExcelExchange::FinishExport(const TSheetOutcome &outcome, QString &message)
{
    // The message is passed on in each case, so "No Data !" and a cancel reach the caller although
    // only a failure is logged.
    message = outcome.message;
    if (outcome.failed) DText(999, QStringLiteral("<ToExcel>") + outcome.message);
    if (!outcome.changed) return false;
    ExcelOpen = true;
    Lists = outcome.lists;
    WriteToAuditTrail(db_, QStringLiteral("To Excel"), QString::number(outcome.holders) + QStringLiteral(" Records."));
    if (OpenInSpreadsheet) OpenInSpreadsheet(WorkbookPath());
    return true;
}

bool TCardExcelExchange::TransferCardToExcel(QString &message)
{
    // Nobody sets Step or cancel on this run, so the export goes through in one call on the
    // caller's thread and the station's own connection.
    TSheetRun run;
    return FinishExport(ExportOn(db_.Database1.DatabaseName, run), message);
}

QString TCardExcelExchange::VerifyExcelData(const QVector<QStringList> &rows, const TExcelLists &lists)
{
    // The import makes the card table equal to the sheet: a sheet that is not the card sheet,
    // or holds no holder at all, would delete every holder.
    const QStringList headers = CardSheetStyle().headers;
    bool headed = !rows.isEmpty();
    for (int c = 0; headed && c < headers.size(); ++c) headed = cell(rows[0], c).trimmed().compare(headers[c], Qt::CaseInsensitive) == 0;
    if (!headed) return QStringLiteral("Error at Excel: Row 1 - The header row of the card sheet is missing.");
    if (rows.size() < 2 || endOfSheet(rows[1])) return QStringLiteral("Error at Excel: Row 2 - The sheet holds no card holders.");
    // Index 0 is the header, so i + 1 in the message is the row number the operator sees. The
    // first bad row ends the check, and within a row the first matching reason wins.
    for (int i = 1; i < rows.size() && !endOfSheet(rows[i]); ++i) {
        const QStringList &r = rows[i];
        auto v = [&](int c) { return cell(r, c).trimmed(); };
        QString reason;
        bool blank = false, quote = false;
        QString twoLines;
        for (int c = 0; c < kColumnCount; ++c) {
            blank = blank || v(c).isEmpty();
            // Looks at the raw cell, while the other tests use the trimmed one.
            quote = quote || cell(r, c).contains(u'\'');
            if (twoLines.isNull() && !IsOneLineText(v(c))) twoLines = v(c);
        }
        if (blank)
            reason = QStringLiteral("Fields must not be BLANK.");
        else if (quote)
            reason = QStringLiteral("Illegal character (single quote) found.");
        else if (!twoLines.isNull())
            reason = NotOneLineMessage(twoLines);
        else if (v(0).size() > 12)
            reason = QStringLiteral("Staff number can be up to 12 characters only.");
        else if (v(1).size() > 6 || !IsAllDigits(v(1)))
            reason = QStringLiteral("Card number must be 6 digits.");
        else if (v(2).size() > 4 || !IsAllDigits(v(2)))
            reason = QStringLiteral("PIN number must be 4 digits.");
        else if (v(3).size() > 50)
            reason = QStringLiteral("Staff name can be up to 50 characters only.");
        else if (!IsValidDatePair(v(4), v(5)))
            reason = QStringLiteral("Please specify date in yyyymmdd format.");
        else if (!lists.doorLevels.contains(v(6)))
            reason = QStringLiteral("Invalid Access Level, check the list from QuiVas screen.");
        else if (!lists.floorLevels.contains(v(7)))
            reason = QStringLiteral("Invalid Floor Access, check the list from QuiVas screen.");
        else if (!lists.departments.contains(v(8)))
            reason = QStringLiteral("Invalid Department, check the list from QuiVas screen.");
        else if (!lists.positions.contains(v(9)))
            reason = QStringLiteral("Invalid Position, check the list from QuiVas screen.");
        if (!reason.isEmpty()) return QStringLiteral("Error at Excel: Row ") + QString::number(i + 1) + QStringLiteral(" - ") + reason;
    }
    return {};
}

QString TCardExcelExchange::DumpOutOldCardDB(const QString &connection)
{
    TQuery q(connection);
    q.SetSQL(QStringLiteral("select * from cards"));
    q.Open();
    // An empty table needs no backup; the empty path tells ImportOn that there is no file to
    // remove after a cancel.
    if (q.IsEmpty()) return {};
    QByteArray content;
    for (const QStringList &values : CardSheetRows(q)) content += EncodeBackupLine(values.join(u',')).toUtf8() + "\r\n";
    const QString path = ExeDir + QStringLiteral("WC") + Now().toString(QStringLiteral("yyMMddhhmmss")) + QStringLiteral(".bak");
    QString error;
    // Thrown rather than returned, so that ImportOn never reaches ImportRows without the backup on
    // disk.
    if (!ReplaceDurably(path, content, &error)) throw std::runtime_error(error.toStdString());
    return path;
}

void TCardExcelExchange::ImportRows(const QVector<QStringList> &rows, int &deleted) const
{
    ImportRows(db_.Database1.DatabaseName, rows, deleted, nullptr);
}

// Makes the table equal to the sheet in one transaction; any exception rolls it back and goes on
// to the caller. Example: the table holds A, B, C and the sheet B, C, C, D. B is updated once, C
// twice, D is inserted, A is deleted, and deleted ends as 1.
void TCardExcelExchange::ImportRows(const QString &connection, const QVector<QStringList> &rows, int &deleted, TSheetRun *run)
{
    deleted = 0;
    TDatabase *database = TDatabase::Find(connection);
    if (!database) throw EDatabaseError(QStringLiteral("Unknown database: ") + connection);
    const bool sqlKind = database->Kind() == DbKind::Server;
    QSet<QString> existing;
    {
        TQuery q(connection);
        q.SetSQL(QStringLiteral("select staff_number from cards"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) existing.insert(q.Fields(0).AsString().trimmed());
    }
    QSqlDatabase h = database->Handle();
    if (!h.isValid() || !h.transaction()) throw EDatabaseError(QStringLiteral("The card table cannot be changed in one transaction."));
    // Counts one holder done, then looks for a cancel. Throwing from here lands in the rollback
    // below, so a cancel late in the run still leaves the table as it was.
    const auto step = [run] {
        if (!run) return;
        ++run->done;
        if (run->Step) run->Step();
        if (run->cancel) throw ESheetCancelled();
    };
    try {
        TQuery ins(connection), upd(connection), del(connection);
        ins.SetSQL(QStringLiteral("insert into cards(staff_number,card_number,pin,name,starting_date,expiry_date,access_level,"
                                  "floor_access,user1,user2) values(:a,:b,:c,:d,:e,:f,:g,:h,:i,:j)"));
        upd.SetSQL(QStringLiteral("update cards set card_number=:b,pin=:c,name=:d,starting_date=:e,expiry_date=:f,"
                                  "access_level=:g,floor_access=:h,user1=:i,user2=:j where staff_number=:a"));
        QSet<QString> inSheet;
        for (int i = 1; i < rows.size() && !endOfSheet(rows[i]); ++i) {
            const QStringList &r = rows[i];
            auto v = [&](int c) { return cell(r, c).trimmed(); };
            const QString staff = v(0);
            // Numbers are stored at fixed width: card "123" becomes "000123" and PIN "7" becomes
            // "0007".
            QVariantMap p{{"a", staff},
                          {"b", QStringLiteral("%1").arg(v(1).toInt(), 6, 10, QChar('0'))},
                          {"c", QStringLiteral("%1").arg(v(2).toInt(), 4, 10, QChar('0'))},
                          {"d", v(3)},
                          {"e", HolderDateValue(v(4), sqlKind)},
                          {"f", HolderDateValue(v(5), sqlKind)},
                          {"g", v(6)},
                          {"h", v(7)},
                          {"i", v(8)},
                          {"j", v(9)}};
            // A staff number repeated in the sheet is updated the second time, not inserted again,
            // so its last row wins.
            TQuery &q = existing.contains(staff) || inSheet.contains(staff) ? upd : ins;
            q.SetParams(p);
            q.ExecSQL();
            inSheet.insert(staff);
            step();
        }
        del.SetSQL(QStringLiteral("delete from cards where staff_number=:a"));
        QStringList gone(existing.begin(), existing.end());
        // A QSet has no fixed order; sorting makes the deletions run in the same order each time.
        std::sort(gone.begin(), gone.end());
        for (const QString &staff : std::as_const(gone))
            if (!inSheet.contains(staff)) {
                del.SetParams({{"a", staff}});
                del.ExecSQL();
                ++deleted;
                step();
            }
    } catch (...) {
        h.rollback();
        throw;
    }
    if (!h.commit()) {
        // The reason is read before the rollback, which may replace the last error.
        const QString why = h.lastError().text();
        h.rollback();
        throw EDatabaseError(why);
    }
}

// The order protects the table: read, check, count, back up, and only then change. An unreadable
// or refused sheet returns with its message and without failed, so FinishImport does not log it.
TSheetOutcome TCardExcelExchange::ImportOn(const QString &connection, TSheetRun &run) const
{
    TSheetOutcome out;
    QString backup;
    try {
        QVector<QStringList> rows;
        QString error;
        if (!TWorkbookReader::ReadFirstSheet(WorkbookPath(), rows, &error, CardSheetLimits())) {
            out.message = error;
            return out;
        }
        const QString check = VerifyExcelData(rows, Lists);
        if (!check.isEmpty()) {
            out.message = check;
            return out;
        }
        // Starts at 1 for the header. With three holders in the sheet and five in the table the
        // total is 3 + 5 = 8; the run may end below it, as only holders absent from the sheet are
        // deleted.
        int dataRows = 1;
        while (dataRows < rows.size() && !endOfSheet(rows[dataRows])) ++dataRows;
        {
            TQuery q(connection);
            q.SetSQL(QStringLiteral("select count(*) from cards"));
            q.Open();
            // Every sheet row, and at most every holder of the table for the deletions.
            run.total = dataRows - 1 + q.Fields(0).AsInteger();
        }
        if (run.cancel) throw ESheetCancelled();
        backup = DumpOutOldCardDB(connection);
        ImportRows(connection, rows, out.deleted, &run);
        // Set as soon as the import is committed: should the count below fail, FinishImport still
        // writes the audit entry.
        out.changed = true;
        TQuery q(connection);
        q.SetSQL(QStringLiteral("select count(*) from cards"));
        q.Open();
        out.holders = q.Fields(0).AsInteger();
        out.message = QString::number(out.holders) + QStringLiteral(" Cards Processed !");
    } catch (const ESheetCancelled &) {
        // Nothing changed, so no backup of it is kept either.
        if (!backup.isEmpty()) QFile::remove(backup);
        out.cancelled = true;
        out.message = QStringLiteral("From Excel cancelled, the card holders were not changed.");
    } catch (const std::exception &e) {
        // The backup is kept here, unlike after a cancel.
        out.message = QString::fromUtf8(e.what());
        out.failed = true;
    }
    return out;
}

QString TCardExcelExchange::FinishImport(const TSheetOutcome &outcome)
{
    if (outcome.failed) DText(999, QStringLiteral("<FromExcel>") + outcome.message);
    // The audit counts deleted and remaining holders together: 1 deleted and 3 left give "4
    // Records.", while the message to the operator names the 3.
    if (outcome.changed)
        WriteToAuditTrail(db_, QStringLiteral("From Excel"), QString::number(outcome.deleted + outcome.holders) + QStringLiteral(" Records."));
    return outcome.message;
}

QString TCardExcelExchange::FromExcel()
{
    TSheetRun run;
    return FinishImport(ImportOn(db_.Database1.DatabaseName, run));
}

bool TCardExcelExchange::ConfirmImport() const
{
    // A yes counts only when a workbook was written before, as ExcelOpen shows.
    return MsgBox::AskYesNo(QString(), QStringLiteral("Cards database will be overwritten by Data from Excel Sheet, Confirm ?")) &&
           ExcelOpen;
}

void RunOnOwnConnection(StationDb &db, QObject *context, std::function<void(const QString &connection)> work,
                        std::function<void(const QString &failure)> done)
{
    // Qt connections are known by name and belong to the thread that made them, so each worker
    // gets a name of its own. Alias and parameters are copied here so that the worker does not
    // touch db.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("SheetWorker%1").arg(++serial);
    const QString alias = db.Database1.AliasName;
    const QStringList params = db.Database1.Params;
    // Read by the caller's thread only after the worker has finished.
    auto failure = std::make_shared<QString>();
    QThread *thread = QThread::create([name, alias, params, work, failure] {
        // Created inside the thread, which is then the one that opens, uses and closes it.
        TDatabase own(name);
        own.AliasName = alias;
        own.Params = params;
        try {
            own.Open();
            work(name);
        } catch (const std::exception &e) {
            *failure = QString::fromUtf8(e.what());
        }
        own.Close();
    });
    // With context as receiver, done runs in the thread of context, where windows and the log may
    // be used. An empty failure means that neither opening nor work threw; errors that ExportOn or
    // ImportOn caught are in their outcome instead.
    QObject::connect(thread, &QThread::finished, context, [thread, done, failure] {
        thread->deleteLater();
        if (!failure->isEmpty()) DText(999, QStringLiteral("<SheetWorker>") + *failure);
        if (done) done(*failure);
    });
    thread->start();
}

void TCardExcelExchange::FromExcelBtnClick()
{
    if (!ConfirmImport()) return;
    MsgBox::Inform(QString(), FromExcel());
}
