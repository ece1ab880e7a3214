#include "reports/access/AccessReportTables.h"

#include "core/Conversions.h"
#include "core/Schema.h"
#include "comm/trans/TransDayTables.h"
#include "core/DbTransaction.h"
#include "core/LongWork.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/GuardedPath.h"
#include "platform/MessageBox.h"
#include "reports/access/TableFile.h"
#include "reports/access/TransMerge.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QFileInfo>

namespace accesstables {

// The columns a history table must have for the selection.
const QStringList HistoryColumns{QStringLiteral("SeqNo"),     QStringLiteral("Date"),     QStringLiteral("Time"),
                                 QStringLiteral("Device Name"), QStringLiteral("Card No"),  QStringLiteral("Name"),
                                 QStringLiteral("Staff No"),  QStringLiteral("user1"),    QStringLiteral("user2"),
                                 QStringLiteral("Trans Code")};

// The range columns of the transaction table in the ranges' order.
const char *const RangeFields[AccessRangeCount] = {"Device Name", "Staff No", "Card No", "Name", "user1", "user2"};

QString columnDefinitions(StationDb &db, const QString &table)
{
    QStringList cols;
    for (const TLocalColumn &c : LocalTableColumns(db, table)) cols << QuotedTableName(c.Name) + QLatin1Char(' ') + c.Type;
    return cols.join(QStringLiteral(", "));
}

void execSql(StationDb &db, const QString &sql)
{
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(sql);
    q.ExecSQL();
}

// The report is read in its order from its first row (the viewer's pages, the preview, the
// print): an index over that order gives the rows as they stand instead of after a sort of
// every row. It is made while the table is empty and kept as the rows go in, slice by slice;
// one over another order goes. A column the table lacks leaves the report without it.
const QString OrderIndex = QStringLiteral("trview_order");

void keepOrderIndex(StationDb &db, const QString &table, const QStringList &columns)
{
    const QString &name = OrderIndex;
    const QStringList have = LocalColumnNames(db, table);
    QStringList quoted;
    for (const QString &c : columns) {
        if (!have.contains(c, Qt::CaseInsensitive)) return;
        quoted << QuotedTableName(c);
    }
    const QString sql = QStringLiteral("CREATE INDEX ") + name + QStringLiteral(" ON ") + QuotedTableName(table) + QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
    TQuery made(db.Database1.DatabaseName);
    made.SetSQL(QStringLiteral("select sql from sqlite_master where type = 'index' and name = :n"));
    made.SetParam(QStringLiteral("n"), name);
    made.Open();
    const bool same = !made.IsEmpty() && made.Fields(0).AsString() == sql;
    made.Close();
    if (same) return;
    TDbTransaction tx(db);
    execSql(db, QStringLiteral("drop index if exists ") + name);
    if (!quoted.isEmpty()) execSql(db, sql);
    tx.Commit();
}

bool sameFolder(const QString &a, const QString &b)
{
    return QDir::cleanPath(QDir(a).absolutePath()).toUpper() == QDir::cleanPath(QDir(b).absolutePath()).toUpper();
}

} // namespace accesstables

TAccessReportTables::TAccessReportTables(StationDb &db, const QDate &today)
    : CoveredFrom(today), CoveredTo(today), TodayTableName(TTransDayTables::DatedName(today)), coveredDay_(today), db_(db),
      source_(TTransDayTables::CurrentName())
{
}

void TAccessReportTables::coverToday()
{
    const QDate today = Date();
    CoveredFrom = CoveredTo = coveredDay_ = today;
    TodayTableName = TTransDayTables::DatedName(today);
}

void TAccessReportTables::followDay()
{
    if (Date() == coveredDay_) return;
    // A merged or chosen table keeps the range it holds (a merged range read in its day
    // tables is looked at by the merge decision itself).
    TodayTableName = TTransDayTables::DatedName(Date());
    if (!HistoryOpen && !mergedFile_) coverToday();
}

TAccessReportTables::~TAccessReportTables()
{
    try {
        if (HistoryOpen) CloseHistory();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ARepSel.Close> ") + ExceptionText(e));
    }
}

bool TAccessReportTables::DeleteTransReport(const TAccessFillProgress &progress)
{
    try {
        TTransDayTables tables(db_);
        // The report before goes in one step on a connection of its own while the station's
        // events run (the person's cancel is asked at the fill's start): the index over its
        // order and its table are dropped and the table made again empty; without a template
        // its rows go. Its rows are copies of the transactions, made again at every fill.
        QStringList change{QStringLiteral("drop index if exists ") + accesstables::OrderIndex};
        const QString tpl = IniCfg.AccessReport.ExtendedTRView ? QStringLiteral("TRVX_TPL") : QStringLiteral("TRV_TPL");
        if (tables.TableExists(tpl)) {
            change << QStringLiteral("drop table if exists ") + QuotedTableName(ReportTable())
                   << QStringLiteral("create table ") + QuotedTableName(ReportTable()) + QStringLiteral(" (") + accesstables::columnDefinitions(db_, tpl) + QLatin1Char(')');
        } else {
            change << QStringLiteral("delete from ") + QuotedTableName(ReportTable());
        }
        TLongWork work;
        if (progress.Counts) work.Progress = [&progress](qint64, qint64) { progress.Counts(0, 0); };
        work.Report(0);
        ChangeThrowAwayTablesAside(db_, change, &work);
        // The station's own connection reads the table as it is now.
        db_.Database1.ForgetStatements();
        return true;
    } catch (const std::exception &e) {
        const QString m = ExceptionText(e);
        LastMessage = InIntern(611, QStringLiteral("Empty Table Exception")) + QStringLiteral(" : TRVIEW - ") + m;
        MsgBox::Inform(QString(), LastMessage, MsgBox::Error);
        err_log(QStringLiteral("Empty Table Exception : TRVIEW - ") + m);
        return false;
    }
}

int TAccessReportTables::AddTransReport(const TAccessCriteria &c, const TAccessFillProgress &progress)
{
    const QString letters = SelectedTransCodes(c.TransSelect);
    DText(20, QStringLiteral("Tran.Filter=") + letters);
    if (progress.Status) progress.Status(IntlMode ? InIntern(280, QStringLiteral("Performing Selection")) + QStringLiteral(" ...") : QStringLiteral("Performing Selection.."));
    if (progress.Stopped && progress.Stopped()) {
        awaitMergedFile(progress, false, 0);
        return 0;
    }
    // The rows go in by slices (a day of the window, or a stretch of the table), each in a
    // transaction of its own; between two the window shows the count and lets the station's
    // events run, never inside a transaction that a record saved meanwhile would join.
    TLongWork work;
    if (progress.Counts) work.Progress = [&progress](qint64 done, qint64) { progress.Counts(int(done), int(done)); };
    work.Cancelled = progress.Stopped;
    int selected = 0;
    try {
        // The codes that stay, each with the text the report shows for it; joining them
        // selects the rows by code. An empty code never stays.
        QString codes;
        for (const QChar code : letters + (IniCfg.Options.OV9000Support ? QStringLiteral("mnopqrstuvR") : QString()))
            if (!codes.contains(code)) codes += code;
        TQuery ins(db_.Database1.DatabaseName);
        {
            TDbTransaction tx(db_);
            accesstables::execSql(db_, QStringLiteral("create temp table if not exists report_codes (code text primary key, text text)"));
            accesstables::execSql(db_, QStringLiteral("delete from temp.report_codes"));
            for (const QChar code : codes) {
                ins.SetSQL(QStringLiteral("insert into temp.report_codes (code, text) values (:c, :t)"));
                ins.SetParams({{QStringLiteral("c"), QString(code)}, {QStringLiteral("t"), GetTranStr(code)}});
                ins.ExecSQL();
            }
            tx.Commit();
        }
        try {
            accesstables::keepOrderIndex(db_, ReportTable(), ReportSortColumns(c.SortKeys, IniCfg.AccessReport.ExtendedTRView));
        } catch (const std::exception &e) {
            // The report is whole without it; its rows are then sorted as they are read.
            DText(999, QStringLiteral("<ARepSel.AddTRep> order index: ") + ExceptionText(e));
        }
        TQuery probe(db_.Database1.DatabaseName);
        probe.SetSQL(QStringLiteral("select name from pragma_table_info('TRVIEW') where name = 'SeqNo' collate nocase"));
        probe.Open();
        const bool withSeq = IniCfg.AccessReport.ExtendedTRView && !probe.IsEmpty();
        QVariantMap p;
        QString where = QStringLiteral(" where 1=1");
        // A text of a row read in its day table, as the merge would have given it.
        const auto text = [this](const QString &column) {
            const QString col = QStringLiteral("s.") + QuotedTableName(column);
            return inPlace_ ? FirstCharsSql(col, 60) : col;
        };
        if (inPlace_) {
            // Only the rows the merge takes: those dated within its range. These are plain
            // tests (the unary plus keeps the time key from being used for them): each
            // stretch is read through the key between its own two ends.
            where += QStringLiteral(" and +s.\"Date\" >= :plo and +s.\"Date\" < :phi and ") + FirstCharsSql(QStringLiteral("s.\"Date\""), 10)
                     + QStringLiteral(" between :pfrom and :pto");
            p.insert(QStringLiteral("plo"), placeFrom_.toString(QStringLiteral("yyyy-MM-dd")));
            p.insert(QStringLiteral("phi"), placeTo_.addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
            p.insert(QStringLiteral("pfrom"), placeFrom_.toString(QStringLiteral("yyyy-MM-dd")));
            p.insert(QStringLiteral("pto"), placeTo_.toString(QStringLiteral("yyyy-MM-dd")));
        }
        if (!c.IgnoreDateTime) {
            // The window runs from the first day's from time to the last day's to time.
            where += QStringLiteral(" and ") + FirstCharsSql(QStringLiteral("s.\"Date\""), 10) + QStringLiteral(" || ' ' || ")
                     + FirstCharsSql(QStringLiteral("s.\"Time\""), 8) + QStringLiteral(" between :k1 and :k2");
            p.insert(QStringLiteral("k1"), c.From.toString(QStringLiteral("yyyy-MM-dd ")) + WindowStartTime(c.Time1).toString(QStringLiteral("HH:mm:ss")));
            p.insert(QStringLiteral("k2"), c.To.toString(QStringLiteral("yyyy-MM-dd ")) + WindowEndTime(c.Time2).toString(QStringLiteral("HH:mm:ss")));
        }
        for (int i = 0; i < AccessRangeCount; ++i) {
            TAccessRange r = c.Ranges[size_t(i)];
            if (i == int(TAccessRangeKind::Reader) && !c.ReaderPreset.isEmpty()) r.Low = r.High = c.ReaderPreset;
            // Values compare by their characters' codes; an empty box sets no bound.
            const QString col = QStringLiteral("coalesce(") + text(QLatin1String(accesstables::RangeFields[i])) + QStringLiteral(", '')");
            if (!r.Low.isEmpty()) {
                where += QStringLiteral(" and ") + col + QStringLiteral(" >= :lo%1").arg(i);
                p.insert(QStringLiteral("lo%1").arg(i), r.Low.left(25));
            }
            if (!r.High.isEmpty()) {
                where += QStringLiteral(" and ") + col + QStringLiteral(" <= :hi%1").arg(i);
                p.insert(QStringLiteral("hi%1").arg(i), r.High.left(25));
            }
        }
        // The report's columns and the values of a row of `s` for them.
        const QString columns = QStringLiteral("\"Date\", \"Time\", \"Device Name\", \"Card No\", \"Name\", \"Staff No\", \"User1\", \"User2\", \"Trans Text\"")
                                + (withSeq ? QStringLiteral(", \"SeqNo\"") : QString());
        QStringList values{FirstCharsSql(QStringLiteral("s.\"Date\""), 10), FirstCharsSql(QStringLiteral("s.\"Time\""), 8),
                           text(QStringLiteral("Device Name")),           text(QStringLiteral("Card No")),
                           text(QStringLiteral("Name")),                  text(QStringLiteral("Staff No")),
                           text(QStringLiteral("user1")),                 text(QStringLiteral("user2")),
                           QStringLiteral("k.text")};
        if (withSeq) values << QStringLiteral("s.\"SeqNo\"");
        // The selection's rows of one table, before a stretch's own bounds.
        const auto rowsOf = [&](const QString &table, const QString &picked) {
            return QStringLiteral("select ") + picked + QStringLiteral(" from ") + QuotedTableName(table) + QStringLiteral(" s join temp.report_codes k on k.code = trim(")
                   + text(QStringLiteral("Trans Code")) + QLatin1Char(')') + where;
        };
        const auto head = [&](const QString &table) {
            return QStringLiteral("insert into TRVIEW (") + columns + QStringLiteral(") ") + rowsOf(table, values.join(QStringLiteral(", ")));
        };
        // The slices, in the order of the report table's rows: by the days of the window
        // (their dates bound the read through the date index; together they take exactly
        // the dates from the first day to the last), or by stretches of the table's rows.
        // A slice is the bounds of the rows of `table`, or a whole statement of its own.
        struct SliceBound {
            QString clause;
            QVariantMap params;
            QString table = {};
            QString statement = {};
        };
        QList<SliceBound> slices;
        const QString order = c.IgnoreDateTime ? QStringLiteral(" order by s.rowid") : QStringLiteral(" order by s.\"Date\", s.\"Time\", s.rowid");
        TQuery n(db_.Database1.DatabaseName);
        bool failed = false, stopped = false;
        // One slice in a transaction of its own, then the work's step; false once the fill
        // has to end (a failed commit, or the person's cancel).
        const auto put = [&](const SliceBound &slice) {
            QVariantMap params = p;
            for (auto it = slice.params.cbegin(); it != slice.params.cend(); ++it) params.insert(it.key(), it.value());
            {
                // The report's rows are made again at every fill: their commits do not wait
                // for the disk.
                const TUnsyncedCommit unsynced(db_.Database1.NativeHandle(), QStringLiteral("<ARepSel.AddTRep>"));
                TDbTransaction tx(db_);
                ins.SetSQL(slice.statement.isEmpty() ? head(slice.table.isEmpty() ? source_ : slice.table) + slice.clause + order : slice.statement);
                ins.SetParams(params);
                ins.ExecSQL();
                n.SetSQL(QStringLiteral("select changes() as n"));
                n.Open();
                selected += n.Fields(0).AsInteger();
                n.Close();
                if (!tx.TryCommit(QStringLiteral("<ARepSel.AddTRep>"))) {
                    failed = true;
                    return false;
                }
            }
            stopped = !work.Step(selected);
            return !stopped;
        };
        // The fill's slices commit without a checkpoint of their own: the log is copied into
        // the data file on a thread aside meanwhile.
        const TCheckpointsAside checkpoints(db_);
        // The tables read: the merge's day tables read where they are, in its order, or the
        // one table in use.
        const QStringList readFrom = inPlace_ ? places_ : QStringList{source_};
        // A table with its time key gives its rows in date, time and row order without a
        // sort: each day goes in by stretches of that order, found through the key alone.
        const bool keyed = !c.IgnoreDateTime && (inPlace_ || TTransDayTables(db_).HasTimeKey(source_));
        if (keyed) {
            // The keys are read and bound back as the values they are stored as.
            QSqlQuery end(db_.Database1.Handle());
            end.setForwardOnly(true);
            const auto bind = [&end](const QVariantMap &params) {
                for (auto it = params.cbegin(); it != params.cend(); ++it) end.bindValue(QLatin1Char(':') + it.key(), it.value());
            };
            // Each stretch goes in as soon as its end is found: finding every end first took
            // seconds of a large day with the station standing still.
            bool go = true;
            for (QDate d = c.From; go && d <= c.To; d = d.addDays(1)) {
                const bool last = d == c.To;
                // A row without a time is outside every window. The engine walks the key
                // between one bound a side: where the stretch's own key bounds a side, the
                // day's date bound there stays a plain test (the unary plus keeps the key
                // from being used for it), or each stretch would walk the key over the whole
                // day, seconds of a large day with the station standing still.
                const auto dayClause = [last](bool keyFrom, bool keyTo) {
                    return QStringLiteral(" and s.\"Time\" is not null and ") + (keyFrom ? QStringLiteral("+") : QString())
                           + QStringLiteral("s.\"Date\" >= :d1 and ") + (keyTo ? QStringLiteral("+") : QString()) + QStringLiteral("s.\"Date\" ")
                           + (last ? QStringLiteral("<=") : QStringLiteral("<")) + QStringLiteral(" :d2");
                };
                const QVariantMap dayParams{{QStringLiteral("d1"), d.toString(QStringLiteral("yyyy-MM-dd"))},
                                            {QStringLiteral("d2"), (last ? d : d.addDays(1)).toString(QStringLiteral("yyyy-MM-dd"))}};
                // The tables holding rows of the day, in the merge's order: most days lie in
                // their own table alone, a few late rows of a day in the next one.
                QStringList day;
                for (const QString &table : readFrom) {
                    if (readFrom.size() == 1) {
                        day << table;
                        break;
                    }
                    end.prepare(QStringLiteral("select 1 from ") + QuotedTableName(table) + QStringLiteral(" s where 1=1") + dayClause(false, false)
                                + QStringLiteral(" limit 1"));
                    bind(dayParams);
                    if (!end.exec()) throw EDatabaseError(end.lastError().text());
                    if (end.next()) day << table;
                    end.finish();
                }
                if (day.isEmpty()) continue;
                // The rows come in the order of the key (date, time, the table's place among
                // the day's, row): a stretch runs from past the previous one's end to its own
                // end, each bound a key. A table before the bound's own takes its rows of the
                // bound's date and time on the bound's side, one after it leaves them.
                const auto key = [](const QString &prefix, bool withRow) {
                    return QStringLiteral(" (:") + prefix + QStringLiteral("1, :") + prefix + QStringLiteral("2")
                           + (withRow ? QStringLiteral(", :") + prefix + QStringLiteral("3)") : QStringLiteral(")"));
                };
                const auto past = [&key](int table, int boundTable, const QString &prefix) {
                    if (boundTable < 0) return QString();
                    if (table == boundTable) return QStringLiteral(" and (s.\"Date\", s.\"Time\", s.rowid) >") + key(prefix, true);
                    return QStringLiteral(" and (s.\"Date\", s.\"Time\") ") + (table < boundTable ? QStringLiteral(">") : QStringLiteral(">=")) + key(prefix, false);
                };
                const auto upTo = [&key](int table, int boundTable, const QString &prefix) {
                    if (table == boundTable) return QStringLiteral(" and (s.\"Date\", s.\"Time\", s.rowid) <=") + key(prefix, true);
                    return QStringLiteral(" and (s.\"Date\", s.\"Time\") ") + (table < boundTable ? QStringLiteral("<=") : QStringLiteral("<")) + key(prefix, false);
                };
                // The rows of the day from past `from` (its table -1: the day's first) up to `to`
                // (its table -1: the day's last).
                const auto stretch = [&](int from, int to, const QVariantMap &bounds) {
                    SliceBound b{QString(), dayParams};
                    for (auto it = bounds.cbegin(); it != bounds.cend(); ++it) b.params.insert(it.key(), it.value());
                    const auto clause = [&](int table) {
                        return dayClause(from >= 0, to >= 0) + past(table, from, QStringLiteral("n")) + (to >= 0 ? upTo(table, to, QStringLiteral("e")) : QString());
                    };
                    if (day.size() == 1) {
                        b.table = day.first();
                        b.clause = clause(0);
                        return b;
                    }
                    // Several tables: their rows merged in the key's order.
                    QStringList arms;
                    QStringList picked;
                    for (int v = 0; v < values.size(); ++v) picked << values[v] + QStringLiteral(" as v%1").arg(v);
                    for (int t = 0; t < day.size(); ++t)
                        arms << rowsOf(day[t], picked.join(QStringLiteral(", ")) + QStringLiteral(", s.\"Date\" as kd, s.\"Time\" as kt, %1 as kn, s.rowid as kr").arg(t))
                                    + clause(t);
                    QStringList out;
                    for (int v = 0; v < values.size(); ++v) out << QStringLiteral("v%1").arg(v);
                    b.statement = QStringLiteral("insert into TRVIEW (") + columns + QStringLiteral(") select ") + out.join(QStringLiteral(", "))
                                  + QStringLiteral(" from (") + arms.join(QStringLiteral(" union all ")) + QStringLiteral(") order by kd, kt, kn, kr");
                    return b;
                };
                int from = -1;
                QVariantMap fromKey;
                for (;;) {
                    // The end of the next stretch: its last key.
                    QStringList arms;
                    for (int t = 0; t < day.size(); ++t)
                        arms << QStringLiteral("select s.\"Date\", s.\"Time\", %1, s.rowid from ").arg(t) + QuotedTableName(day[t]) + QStringLiteral(" s where 1=1")
                                    + dayClause(from >= 0, false) + past(t, from, QStringLiteral("n"));
                    // One table's key needs no sort: its table's place is the same throughout.
                    end.prepare(arms.join(QStringLiteral(" union all ")) + (day.size() == 1 ? QStringLiteral(" order by 1, 2, 4") : QStringLiteral(" order by 1, 2, 3, 4"))
                                + QStringLiteral(" limit 1 offset ") + QString::number(RowsASlice - 1));
                    bind(dayParams);
                    bind(fromKey);
                    if (!end.exec()) throw EDatabaseError(end.lastError().text());
                    if (!end.next()) {
                        end.finish();
                        go = put(stretch(from, -1, fromKey));
                        break;
                    }
                    const QVariant ed = end.value(0), et = end.value(1), er = end.value(3);
                    const int eTable = end.value(2).toInt();
                    end.finish();
                    QVariantMap bounds = fromKey;
                    bounds.insert(QStringLiteral("e1"), ed);
                    bounds.insert(QStringLiteral("e2"), et);
                    bounds.insert(QStringLiteral("e3"), er);
                    if (!(go = put(stretch(from, eTable, bounds)))) break;
                    from = eTable;
                    fromKey = {{QStringLiteral("n1"), ed}, {QStringLiteral("n2"), et}, {QStringLiteral("n3"), er}};
                }
            }
        } else if (!c.IgnoreDateTime) {
            TQuery dayCount(db_.Database1.DatabaseName);
            for (QDate d = c.From; d <= c.To; d = d.addDays(1)) {
                const bool last = d == c.To;
                const QString dayClause =
                    QStringLiteral(" and s.\"Date\" >= :d1 and s.\"Date\" ") + (last ? QStringLiteral("<=") : QStringLiteral("<")) + QStringLiteral(" :d2");
                const QVariantMap dayParams{{QStringLiteral("d1"), d.toString(QStringLiteral("yyyy-MM-dd"))},
                                            {QStringLiteral("d2"), (last ? d : d.addDays(1)).toString(QStringLiteral("yyyy-MM-dd"))}};
                // A day of many rows goes in by stretches of the table's rows, each in date
                // and time order, so that it too shows its progress, lets the station run and
                // cancels; the report orders its rows by its own keys.
                dayCount.SetSQL(QStringLiteral("select count(*) as n, min(s.rowid) as lo, max(s.rowid) as hi from ") + QuotedTableName(source_)
                                + QStringLiteral(" s where 1=1") + dayClause);
                dayCount.SetParams(dayParams);
                dayCount.Open();
                const qint64 rows = dayCount.Fields(0).AsString().toLongLong(), lo = dayCount.Fields(1).AsString().toLongLong(),
                             hi = dayCount.Fields(2).AsString().toLongLong();
                dayCount.Close();
                if (rows <= RowsASlice) {
                    slices << SliceBound{dayClause, dayParams};
                    continue;
                }
                for (qint64 r = lo; r <= hi; r += RowsASlice) {
                    SliceBound b{dayClause + QStringLiteral(" and s.rowid >= :r1 and s.rowid < :r2"), dayParams};
                    b.params.insert(QStringLiteral("r1"), r);
                    b.params.insert(QStringLiteral("r2"), r + RowsASlice);
                    slices << b;
                }
            }
        } else {
            for (const QString &table : readFrom) {
                TQuery span(db_.Database1.DatabaseName);
                span.SetSQL(QStringLiteral("select min(rowid) as lo, max(rowid) as hi from ") + QuotedTableName(table));
                span.Open();
                const qint64 lo = span.Fields(0).AsString().toLongLong(), hi = span.Fields(1).AsString().toLongLong();
                for (qint64 r = lo; !span.Fields(0).IsNull() && r <= hi; r += RowsASlice)
                    slices << SliceBound{QStringLiteral(" and s.rowid >= :r1 and s.rowid < :r2"),
                                         {{QStringLiteral("r1"), r}, {QStringLiteral("r2"), r + RowsASlice}}, table};
            }
        }
        for (const SliceBound &slice : std::as_const(slices))
            if (!put(slice)) break;
        if (failed) {
            awaitMergedFile(progress, false, selected);
            return -1;
        }
        if (stopped) {
            awaitMergedFile(progress, false, selected);
            return selected;
        }
        work.Report(selected);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ARepSel.AddTRep>") + ExceptionText(e));
    }
    awaitMergedFile(progress, true, selected);
    return selected;
}

bool TAccessReportTables::awaitMergedFile(const TAccessFillProgress &progress, bool wanted, int selected)
{
    if (!mergedFile_) return true;
    const std::unique_ptr<TTransMerge> merge = std::move(mergedFile_);
    int written = -1;
    if (wanted) {
        // The selected count stays as the fill left it; the file's rows show as processed.
        merge->Work.Progress = [&progress, selected](qint64 done, qint64) {
            if (progress.Counts) progress.Counts(int(done), selected);
        };
        merge->Work.Cancelled = progress.Stopped;
        try {
            written = merge->FinishFile();
        } catch (const std::exception &e) {
            // The range is merged again by the next View.
            CloseHistory();
            LastMessage = ExceptionText(e);
            err_log(QStringLiteral("<ARepSel.Merge> ") + LastMessage);
            throw;
        }
    } else {
        // A file that had its name already stays, with the range it covers.
        written = merge->StopFile();
    }
    if (written >= 0) return true;
    // No file: the next View merges the range again.
    CloseHistory();
    return false;
}

bool TAccessReportTables::useTable(const QString &table)
{
    // No index is built over the table's rows here, which would hold the station for as long
    // as it takes: a table file's copy has its time key from before its rows went in, and a
    // table without one is read by stretches of its row ids.
    source_ = table;
    return true;
}

THistoryOutcome TAccessReportTables::OpenHistory(const QString &chosen, TLongWork *work)
{
    if (DebugOn) DText(0, QStringLiteral("HistoryButtonClick: start "));
    QString path = chosen;
    if (MergedHistory) {
        path = QDir(DataFolder()).filePath(MergeTarget());
        if (DebugOn) DText(0, QStringLiteral("Open History file : sc_rest_fn=") + path);
    }
    if (path.trimmed().isEmpty()) return THistoryOutcome::Cancelled;
    followDay();
    const QFileInfo fi(path);
    HistoryTable = fi.fileName().section(QLatin1Char('.'), 0, 0).left(15);
    HistoryFolder = fi.absolutePath();
    if (!MergedHistory && HistoryTable == TodayTableName) return THistoryOutcome::Today;
    if (HistoryTable.mid(4, 1) == QLatin1String("*")) return THistoryOutcome::Wildcard;
    // A name picked from outside joins its folder only through the guard.
    const QString file = GuardedJoin(HistoryFolder, fi.fileName());
    TTransDayTables tables(db_);
    const bool inDataFolder = accesstables::sameFolder(HistoryFolder, DataFolder());
    const bool isFile = !file.isEmpty() && QFileInfo(file).isFile();
    const bool isDayTable = !isFile && inDataFolder && !HistoryTable.isEmpty() && HistoryTable.compare(ImportName(), Qt::CaseInsensitive) != 0
                            && tables.TableExists(HistoryTable);
    if (!isFile && !isDayTable) {
        LastMessage = QDir::toNativeSeparators(HistoryFolder + QLatin1Char('/') + HistoryTable) + QStringLiteral(".db ") + InIntern(211, QStringLiteral("Not Found."));
        MsgBox::Inform(QString(), LastMessage, MsgBox::Warning);
        return THistoryOutcome::NotFound;
    }
    if (HistoryOpen) CloseHistory(work);
    if (isFile) {
        try {
            const auto timeKey = [this](const QString &table) { TTransDayTables(db_).AddTimeKey(table); };
            if (!ImportTableFile(db_, file, ImportName(), accesstables::HistoryColumns, MaxTableFileBytes, work, timeKey))
                return THistoryOutcome::Cancelled;
        } catch (const std::exception &e) {
            LastMessage = QDir::toNativeSeparators(file) + QStringLiteral(" : ") + ExceptionText(e);
            err_log(QStringLiteral("<ARepSel.History> ") + LastMessage);
            MsgBox::Inform(QString(), LastMessage, MsgBox::Error);
            return THistoryOutcome::Failed;
        }
        imported_ = true;
        useTable(ImportName());
    } else {
        useTable(HistoryTable);
    }
    HistoryOpen = true;
    if (DebugOn) DText(0, QStringLiteral("Open History file : indexing - sc_rest_fn=") + HistoryTable);
    return THistoryOutcome::Opened;
}

void TAccessReportTables::CloseHistory(TLongWork *work)
{
    if (DebugOn) DText(0, QStringLiteral("Restoring to trans.db "));
    // A merged file still being written is given up: nothing of it is left.
    if (mergedFile_) {
        const std::unique_ptr<TTransMerge> merge = std::move(mergedFile_);
        merge->StopFile();
    }
    coverToday();
    source_ = TTransDayTables::CurrentName();
    inPlace_ = false;
    places_.clear();
    if (imported_) {
        try {
            if (work) EmptyThrowAwayTable(db_, ImportName(), work);
            accesstables::execSql(db_, QStringLiteral("drop table if exists ") + QuotedTableName(ImportName()));
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<ARepSel.History> ") + ExceptionText(e));
        }
        imported_ = false;
    }
    HistoryOpen = false;
}

bool TAccessReportTables::MergeFilesIfNeeded(const QDate &from, const QDate &to, const TAccessFillProgress &progress)
{
    followDay();
    // Day tables read where they are were named on the day of the merge: after midnight
    // "Trans" is another day's table, and the range is merged again.
    if (from >= CoveredFrom && to <= CoveredTo && !(inPlace_ && placesDay_ != Date())) return false;
    if (DebugOn)
        DText(0, QStringLiteral(" MergeFiles : sd_sdate,sd_edate,sd_old_sdate,sd_old_edate=")
                     + QStringList{FormatDateTime(QStringLiteral("yyyymmdd"), from), FormatDateTime(QStringLiteral("yyyymmdd"), to),
                                   FormatDateTime(QStringLiteral("yyyymmdd"), CoveredFrom), FormatDateTime(QStringLiteral("yyyymmdd"), CoveredTo)}
                           .join(QStringLiteral(" - ")));
    auto owned = std::make_unique<TTransMerge>(db_);
    TTransMerge &merge = *owned;
    merge.SaveFn = QDir(DataFolder()).filePath(MergeTarget());
    if (progress.Counts) merge.Work.Progress = [&progress](qint64 done, qint64) { progress.Counts(int(done), 0); };
    merge.Work.Cancelled = progress.Stopped;
    // Closing a history table puts the covered range back to today, so it is closed first
    // (a merged file of an earlier View still being written goes with it).
    if (HistoryOpen || mergedFile_) CloseHistory(&merge.Work);
    CoveredFrom = from;
    CoveredTo = to;
    coveredDay_ = Date();
    // The range's rows are read where they are, in their day tables, while their file is
    // written on a thread of its own; they are gathered first only when a table lacks its
    // time key or a column the report reads.
    QStringList places;
    int merged = TTransMerge::NotInPlace;
    try {
        merged = merge.StartFileFromTables(from, to, accesstables::HistoryColumns, places);
        if (merged == TTransMerge::NotInPlace) merged = merge.BkTrans(from, to);
    } catch (...) {
        // Nothing was merged: the next View merges the range again.
        coverToday();
        throw;
    }
    if (merge.Cancelled) {
        coverToday();
        return false;
    }
    if (!places.isEmpty()) {
        HistoryTable = QFileInfo(MergeTarget()).completeBaseName();
        HistoryFolder = QDir(DataFolder()).absolutePath();
        useTable(places.first());
        places_ = places;
        placesDay_ = Date();
        inPlace_ = true;
        placeFrom_ = from;
        placeTo_ = to;
        HistoryOpen = true;
        // The fill's progress takes over the file's pace when it waits for it.
        merge.Work.Progress = nullptr;
        merge.Work.Cancelled = nullptr;
        mergedFile_ = std::move(owned);
        return true;
    }
    if (merged == 0) return false;
    MergedHistory = true;
    const THistoryOutcome opened = OpenHistory(QString(), &merge.Work);
    MergedHistory = false;
    if (opened == THistoryOutcome::Cancelled) coverToday();
    return opened == THistoryOutcome::Opened;
}
