#include "reports/access/TransMerge.h"

#include "core/Schema.h"
#include "comm/trans/TransDayTables.h"
#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "reports/access/TableFile.h"
#include "platform/Database.h"
#include "platform/Query.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace transmerge {

// The columns the filters compare, in the filters' order.
const char *const FilterColumns[6] = {"staff no", "device name", "card no", "name", "user1", "user2"};

// The most day tables one statement reads (the engine allows 500 selects in one).
constexpr int MaxStatementTables = 400;

bool isStamp(const QString &column)
{
    for (const char *stamp : {"Date", "Time", "SeqNo"})
        if (column.compare(QLatin1String(stamp), Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace transmerge

QString FirstCharsSql(const QString &value, int n)
{
    return QStringLiteral("case when length(%1) > %2 then substr(%1, 1, %2) else %1 end").arg(value).arg(n);
}

// The main window's status line shows the days found and gets its text back afterwards.
TTransMerge::TTransMerge(StationDb &db) : MainStatus([](const QString &text) { ShowStatusMessage(text); }), db_(db) {}

TTransMerge::~TTransMerge() = default;

QList<TTransMerge::Part> TTransMerge::parts(const QDate &from, const QDate &to, const TMergeFilters &filters, QVariantMap &params, const QStringList &only)
{
    TTransDayTables tables(db_);
    QStringList workCols = LocalColumnNames(db_, TTransDayTables::TemplateName());
    if (workCols.isEmpty()) {
        // A data folder without the template gets it back as the work table is made.
        tables.CreateFromTemplate(WorkTable());
        workCols = LocalColumnNames(db_, WorkTable());
    }
    const QString toKey = to.toString(QStringLiteral("yyyy-MM-dd"));
    params.insert(QStringLiteral("mfrom"), from.toString(QStringLiteral("yyyy-MM-dd")));
    params.insert(QStringLiteral("mto"), toKey);
    params.insert(QStringLiteral("mlo"), from.toString(QStringLiteral("yyyy-MM-dd")));
    params.insert(QStringLiteral("mhi"), to.addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
    for (size_t i = 0; i < 6; ++i)
        if (!filters.From[i].isEmpty()) {
            params.insert(QStringLiteral("mf%1a").arg(i), filters.From[i]);
            params.insert(QStringLiteral("mf%1b").arg(i), filters.To[i]);
        }
    const QDate today = Date();
    const qint64 days = from.daysTo(to) + 1;
    QList<Part> out;
    for (qint64 offset = 0; offset <= days + 7; ++offset) {
        const QDate day = from.addDays(offset);
        const QString name = TTransDayTables::TableFor(day, today);
        if (!tables.TableExists(name)) {
            if (DebugOn) DText(0, DataFolder() + name + QStringLiteral(".DB not exists"));
            continue;
        }
        // No index is built over a day's rows here, which would hold the station for as long
        // as it takes: the rows are read by stretches of their row ids, or in time order
        // through the table's time key.
        if (BkStatus) BkStatus(InIntern(283, QStringLiteral("Processing")) + QLatin1Char(' ') + name + QStringLiteral(".db ..."));
        const QStringList have = LocalColumnNames(db_, name);
        const auto has = [&have](const QString &c) { return have.contains(c, Qt::CaseInsensitive); };
        // Every value as the work table receives it: the stamps as they are, any other text
        // cut to 60 characters, a column the table lacks empty.
        // The ordered select takes only the columns asked for, and the stamps it is ordered by.
        // The rows copied into a table leave a fitting value as it stands (the table's text
        // column stores the same text as a cut); the rows read as they are keep the plain cut,
        // which gives every value as a text.
        QStringList values, picked;
        for (const QString &c : workCols) {
            const QString col = QuotedTableName(c);
            const QString as = QStringLiteral(" as ") + col;
            if (!has(c) || transmerge::isStamp(c)) {
                values << (has(c) ? col : QStringLiteral("null")) + as;
                if (only.isEmpty() || transmerge::isStamp(c) || only.contains(c, Qt::CaseInsensitive)) picked << values.last();
                continue;
            }
            values << FirstCharsSql(col, 60) + as;
            if (only.isEmpty() || only.contains(c, Qt::CaseInsensitive)) picked << QStringLiteral("substr(%1, 1, 60)").arg(col) + as;
        }
        // The day of a row is the first ten characters of its date; an active filter keeps
        // the values from its from text to its to text, compared as exact texts.
        // The same days as stored texts bound the read through the table's date index.
        const QString dated = QStringLiteral("\"Date\" >= :mlo and \"Date\" < :mhi and ") + FirstCharsSql(QStringLiteral("\"Date\""), 10)
                              + QStringLiteral(" between :mfrom and :mto");
        QStringList filtered;
        for (size_t i = 0; i < 6; ++i) {
            if (filters.From[i].isEmpty()) continue;
            const QString col = QLatin1String(transmerge::FilterColumns[i]);
            if (!has(col)) {
                filtered << QStringLiteral("0"); // an empty value is below any from text
                continue;
            }
            filtered << QStringLiteral("substr(%1, 1, 60) >= :mf%2a and substr(%1, 1, 60) <= :mf%2b").arg(QuotedTableName(col)).arg(i);
        }
        const QString where = QStringList(QStringList{dated} + filtered).join(QStringLiteral(" and "));
        const auto head = [&](const QStringList &columns) {
            return QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(", %1 as merge_table, rowid as merge_row from ").arg(out.size())
                   + QuotedTableName(name);
        };
        // Its first and last dates, each found through the date index. One date throughout
        // leaves its stored order as the merge's; one date within the range on every row takes
        // every row, without the test of each row's date.
        TQuery last(db_.Database1.DatabaseName);
        last.SetSQL(QStringLiteral("select d, lo is d as one, ") + QString(dated).replace(QStringLiteral("\"Date\""), QStringLiteral("d"))
                    + QStringLiteral(" as inside, exists (select 1 from %1 where \"Date\" is null) as unset from (select (select max(\"Date\") from %1) as d, "
                                     "(select min(\"Date\") from %1) as lo)")
                          .arg(QuotedTableName(name)));
        for (const char *bound : {"mlo", "mhi", "mfrom", "mto"}) last.SetParam(QLatin1String(bound), params.value(QLatin1String(bound)));
        last.Open();
        const QString latest = last.IsEmpty() ? QString() : last.FieldByName(QStringLiteral("d")).AsString().left(10);
        const bool oneDate = !last.IsEmpty() && last.FieldByName(QStringLiteral("one")).AsInteger() == 1;
        const bool allInside = oneDate && last.FieldByName(QStringLiteral("inside")).AsInteger() == 1 && last.FieldByName(QStringLiteral("unset")).AsInteger() == 0;
        last.Close();
        const QString everyRow = filtered.isEmpty() ? QStringLiteral("1") : filtered.join(QStringLiteral(" and "));
        out << Part{name, day, head(picked) + QStringLiteral(" where ") + where,
                    head(values) + QStringLiteral(" not indexed where ") + (allInside ? everyRow : where), oneDate};
        // The rows are read in date order and the first dated after the range ends the
        // reading: a table holding one is the last read.
        if (latest > toKey) {
            if (DebugOn) DText(0, name + QStringLiteral(".DB: no more d1=") + latest + QStringLiteral(" enddt=") + toKey);
            break;
        }
    }
    return out;
}

void TTransMerge::dropLeftWorkTables()
{
    QSqlDatabase h = db_.Database1.Handle();
    TTransDayTables tables(db_);
    for (const char *left : {"tr_keyed_old", "tr_keyed_tmp"}) {
        const QString name = QLatin1String(left);
        if (!tables.TableExists(name)) continue;
        // Its rows go first, aside: freeing every page of a table holding a day's rows takes
        // a moment.
        EmptyThrowAwayTable(db_, name, &Work);
        TDbTransaction tx(db_);
        QSqlQuery q(h);
        if (!q.exec(QStringLiteral("drop table if exists ") + QuotedTableName(name))) throw EDatabaseError(q.lastError().text());
        q.finish();
        tx.Commit();
    }
}

TBoundStatement TTransMerge::MergedRows(const QDate &from, const QDate &to, const TMergeFilters &filters, const QStringList &only)
{
    TBoundStatement s;
    Cancelled = false;
    try {
        dropLeftWorkTables();
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("Work tables left: ") + ExceptionText(e));
    }
    const QList<Part> list = parts(from, to, filters, s.Params, only);
    if (list.isEmpty() || list.size() > transmerge::MaxStatementTables) return s;
    QStringList selects;
    for (const Part &p : list) selects << p.Select;
    s.Sql = selects.join(QStringLiteral(" union all ")) + QStringLiteral(" order by \"Date\", \"Time\", \"SeqNo\", merge_table, merge_row");
    return s;
}

void TTransMerge::LimitToDay(QVariantMap &params, const QDate &day)
{
    const QString key = day.toString(QStringLiteral("yyyy-MM-dd"));
    params.insert(QStringLiteral("mfrom"), key);
    params.insert(QStringLiteral("mto"), key);
    params.insert(QStringLiteral("mlo"), key);
    params.insert(QStringLiteral("mhi"), day.addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
}

int TTransMerge::BkTrans(const QDate &from, const QDate &to, const TMergeFilters &filters)
{
    const QString remembered = MainStatusText ? MainStatusText() : QString();
    if (QFileInfo(SaveFn).suffix().isEmpty()) SaveFn += QStringLiteral(".DB");
    DText(0, QStringLiteral("startdt=") + FormatDateTime(QStringLiteral("yyyymmdd"), from) + QStringLiteral("  enddt=")
                 + FormatDateTime(QStringLiteral("yyyymmdd"), to));
    Merged = 0;
    Cancelled = false;
    TTransDayTables tables(db_);
    // The work table carries the template's columns and no key: rows of several days may
    // share one. The rows of the previous run go first, aside.
    EmptyThrowAwayTable(db_, WorkTable(), &Work);
    tables.CreateFromTemplate(WorkTable());
    tables.DropIndexes(WorkTable());
    tables.DropTimeKey(WorkTable());
    QStringList quotedCols;
    for (const QString &c : LocalColumnNames(db_, WorkTable())) quotedCols << QuotedTableName(c);
    const QString cols = quotedCols.join(QLatin1Char(','));
    int total = 0;
    {
        QVariantMap params;
        // Each day's rows go in by stretches of the table's rows, each by one statement of its
        // own transaction, in date order within the stretch: rows of one date keep the table's
        // order, all that the readers of the work table rely on (they order by date and time).
        // Between two, the window's events run (never inside a transaction, which a record
        // saved meanwhile would join), also within a day of many rows. Their commits leave
        // the checkpoints of the log to a thread aside.
        const TCheckpointsAside checkpoints(db_);
        for (const Part &p : parts(from, to, filters, params)) {
            int taken = 0;
            const bool whole = copyPart(p, params, QuotedTableName(WorkTable()), cols, total, taken);
            total += taken;
            if (taken > 0) {
                showPart(p.Day, taken, total);
            }
            if (DebugOn)
                DText(0, FormatDateTime(QStringLiteral("dd/mm/yy"), p.Day) + QLatin1Char('=') + QString::number(taken) + QStringLiteral(" Ttl=")
                             + QString::number(total));
            if (!whole || !Work.Step(total)) {
                // The work table is made afresh by the next run; no file is written.
                Cancelled = true;
                break;
            }
        }
    }
    const auto cancelled = [&] { return cancelledRun(remembered); };
    if (Cancelled) return cancelled();
    if (total == 0) {
        MsgBox::Inform(QString(), InIntern(581, QStringLiteral("No Data")));
    } else {
        DText(0, QStringLiteral("Copy bkp to ") + SaveFn);
        // The file is written at the same pace; a cancel then leaves no file under its name.
        if (!WriteTableFile(db_, WorkTable(), SaveFn, QFileInfo(SaveFn).completeBaseName(), &Work)) return cancelled();
    }
    Merged = total;
    if (BkStatus) BkStatus(QString::number(total) + QLatin1Char(' ') + InIntern(737, QStringLiteral("Records Copied.")));
    restoreMainStatus(remembered);
    return total;
}

void TTransMerge::restoreMainStatus(const QString &remembered)
{
    if (MainStatusText) {
        if (MainStatus) MainStatus(remembered);
    } else {
        RestoreStatusMessage();
    }
}

int TTransMerge::cancelledRun(const QString &remembered)
{
    Cancelled = true;
    if (BkStatus) BkStatus(QStringLiteral("Cancelled; no file was written."));
    restoreMainStatus(remembered);
    return -1;
}

QList<TTransMerge::Part> TTransMerge::keyedTables(const QList<Part> &list, const QVariantMap &params, const QStringList &needed)
{
    QList<Part> holding;
    TTransDayTables tables(db_);
    for (const Part &p : list) {
        // Whether the table holds a row the merge takes, found through its date index.
        TQuery any(db_.Database1.DatabaseName);
        any.SetSQL(QStringLiteral("select 1 as one from (") + p.Select + QStringLiteral(") limit 1"));
        any.SetParams(params);
        any.Open();
        if (any.IsEmpty()) continue;
        if (!tables.HasTimeKey(p.Table)) return {};
        const QStringList have = LocalColumnNames(db_, p.Table);
        for (const QString &c : needed)
            if (!have.contains(c, Qt::CaseInsensitive)) return {};
        holding << p;
    }
    return holding;
}

QString TTransMerge::templateColumns() const
{
    QStringList quotedCols;
    for (const QString &c : LocalColumnNames(db_, TTransDayTables::TemplateName())) quotedCols << QuotedTableName(c);
    return quotedCols.join(QLatin1Char(','));
}

void TTransMerge::beginRun(const QDate &from, const QDate &to, const QString &table)
{
    if (QFileInfo(SaveFn).suffix().isEmpty()) SaveFn += QStringLiteral(".DB");
    DText(0, QStringLiteral("startdt=") + FormatDateTime(QStringLiteral("yyyymmdd"), from) + QStringLiteral("  enddt=")
                 + FormatDateTime(QStringLiteral("yyyymmdd"), to) + QStringLiteral(" from ") + table);
    Merged = 0;
}

int TTransMerge::endRun(const QDate &day, int total, const QString &remembered)
{
    showPart(day, total, total);
    Merged = total;
    if (BkStatus) BkStatus(QString::number(total) + QLatin1Char(' ') + InIntern(737, QStringLiteral("Records Copied.")));
    restoreMainStatus(remembered);
    return total;
}

int TTransMerge::StartFileFromTables(const QDate &from, const QDate &to, const QStringList &needed, QStringList &tables)
{
    tables.clear();
    Cancelled = false;
    aside_.reset();
    QVariantMap params;
    const QList<Part> holding = keyedTables(parts(from, to, {}, params), params, needed);
    if (holding.isEmpty()) return NotInPlace;
    asideRemembered_ = MainStatusText ? MainStatusText() : QString();
    QStringList names;
    for (const Part &p : holding) names << p.Table;
    beginRun(from, to, names.join(QLatin1Char(',')));
    asideDay_ = holding.last().Day;
    // The file's rows go in as BkTrans puts them into its work table: a table after the
    // other, each by stretches of its rows, each by one statement of its own transaction, in
    // date order within the stretch. They run on the thread's connection, and touch only the
    // file, the data file being read.
    const QString cols = templateColumns();
    aside_ = std::make_unique<TTableFileAside>(db_, TTransDayTables::TemplateName(), SaveFn, QFileInfo(SaveFn).completeBaseName(),
                                               [holding, params, cols](const QString &connection, const QString &target, const std::function<bool(qint64)> &step) {
        TDatabase *on = TDatabase::Find(connection);
        if (!on) throw EDatabaseError(QStringLiteral("No connection for the merged file"));
        QSqlDatabase h = on->Handle();
        qint64 taken = 0;
        for (const Part &part : holding) {
            const bool whole = ForEachRowidSlice(h, QuotedTableName(part.Table), RowsASlice, [&](const QString &condition, qint64) {
                if (!h.transaction()) throw EDatabaseError(DbErrorText(h.lastError(), DbKind::Local));
                TQuery ins(connection);
                try {
                    ins.SetSQL(copySql(part, target, cols, condition));
                    ins.SetParams(params);
                    ins.ExecSQL();
                    if (!h.commit()) throw EDatabaseError(DbErrorText(h.lastError(), DbKind::Local));
                } catch (...) {
                    h.rollback();
                    throw;
                }
                taken += ins.RowsAffected();
                return step(taken);
            });
            if (!whole) return false;
        }
        return true;
    });
    tables = names;
    return 0;
}

int TTransMerge::FinishFile()
{
    if (!aside_) return 0;
    const std::unique_ptr<TTableFileAside> aside = std::move(aside_);
    bool whole = false;
    try {
        whole = aside->Finish(&Work);
    } catch (...) {
        Cancelled = true;
        restoreMainStatus(asideRemembered_);
        throw;
    }
    if (!whole) return cancelledRun(asideRemembered_);
    return endRun(asideDay_, int(aside->Rows()), asideRemembered_);
}

int TTransMerge::StopFile()
{
    if (!aside_) return 0;
    const std::unique_ptr<TTableFileAside> aside = std::move(aside_);
    if (!aside->Stop()) return cancelledRun(asideRemembered_);
    return endRun(asideDay_, int(aside->Rows()), asideRemembered_);
}

void TTransMerge::showPart(const QDate &day, int taken, int total)
{
    if (BkStatus) BkStatus(QString::number(total) + QStringLiteral(" Records Copied."));
    if (MainStatus)
        MainStatus(QStringLiteral("Found: ") + FormatDateTime(QStringLiteral("dd/mm/yy"), day) + QLatin1Char('=') + QString::number(taken) + QStringLiteral(" Total=")
                   + QString::number(total) + QStringLiteral("       "));
}

QString TTransMerge::copySql(const Part &p, const QString &target, const QString &cols, const QString &condition)
{
    return QStringLiteral("insert into ") + target + QStringLiteral(" (") + cols + QStringLiteral(") select ") + cols + QStringLiteral(" from (") + p.ByRowid
           + QStringLiteral(" and ") + condition + QStringLiteral(") order by ") + (p.OneDate ? QStringLiteral("merge_row") : QStringLiteral("\"Date\", merge_row"));
}

bool TTransMerge::copyPart(const Part &p, const QVariantMap &params, const QString &target, const QString &cols, int before, int &taken)
{
    // By stretches of the table's rows, each by one statement of its own transaction, in date
    // order within the stretch: rows of one date keep the table's order, all that the readers
    // rely on (they order by date and time); a table of one date is in that order as stored.
    // Between two, the window's events run (never inside a transaction, which a record saved
    // meanwhile would join), also within a day of many rows.
    // The rows go into a work table or a file's table, which the merge writes again: their
    // commits do not wait for the disk.
    return ForEachRowidSlice(db_.Database1.Handle(), QuotedTableName(p.Table), RowsASlice, [&](const QString &condition, qint64) {
        {
            const TUnsyncedCommit unsynced(db_.Database1.NativeHandle(), QStringLiteral("<BkTrans>"));
            TDbTransaction tx(db_);
            TQuery ins(db_.Database1.DatabaseName);
            ins.SetSQL(copySql(p, target, cols, condition));
            ins.SetParams(params);
            ins.ExecSQL();
            tx.Commit();
            taken += ins.RowsAffected();
        }
        return Work.Step(before + taken);
    });
}

int TTransMerge::BkTransToFile(const QDate &from, const QDate &to)
{
    const QString remembered = MainStatusText ? MainStatusText() : QString();
    if (QFileInfo(SaveFn).suffix().isEmpty()) SaveFn += QStringLiteral(".DB");
    DText(0, QStringLiteral("startdt=") + FormatDateTime(QStringLiteral("yyyymmdd"), from) + QStringLiteral("  enddt=")
                 + FormatDateTime(QStringLiteral("yyyymmdd"), to));
    Merged = 0;
    Cancelled = false;
    QVariantMap params;
    const QList<Part> list = parts(from, to, {}, params);
    const QString like = TTransDayTables::TemplateName();
    QStringList quotedCols;
    for (const QString &c : LocalColumnNames(db_, like)) quotedCols << QuotedTableName(c);
    const QString cols = quotedCols.join(QLatin1Char(','));
    int total = 0;
    bool stopped = false;
    // The day tables' rows go straight into the file's table, a day after the other, as BkTrans
    // gathers them in its work table: the same rows in the same order, read once.
    const bool written = WriteTableFileBy(db_, like, SaveFn, QFileInfo(SaveFn).completeBaseName(), [&](const QString &target) {
        for (const Part &p : list) {
            int taken = 0;
            const bool whole = copyPart(p, params, target, cols, total, taken);
            total += taken;
            if (taken > 0) {
                showPart(p.Day, taken, total);
            }
            if (!whole || !Work.Step(total)) {
                stopped = true;
                return false;
            }
        }
        // No row: no file.
        return total > 0;
    }, &Work);
    if (stopped) return cancelledRun(remembered);
    if (!written) {
        MsgBox::Inform(QString(), InIntern(581, QStringLiteral("No Data")));
        restoreMainStatus(remembered);
        return 0;
    }
    Merged = total;
    if (BkStatus) BkStatus(QString::number(total) + QLatin1Char(' ') + InIntern(737, QStringLiteral("Records Copied.")));
    restoreMainStatus(remembered);
    return total;
}
