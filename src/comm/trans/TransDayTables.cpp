#include "comm/trans/TransDayTables.h"

#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTextStream>
#include <QUuid>
#include <QVariant>
#include <QVariantList>

#include <vector>

namespace {
QString quotedTable(const QString &name) { return QLatin1Char('"') + QString(name).remove(QLatin1Char('"')) + QLatin1Char('"'); }

struct IndexDef {
    const char *suffix;
    const char *columns;
    bool unique;
};
// The row key and the two look-up indexes of a day table.
constexpr IndexDef kIndexes[] = {
    {"_PX", "\"SeqNo\", \"Time\", \"Card No\"", true},
    {"_date_key", "\"Date\"", false},
    {"_dname_key", "\"Device Name\" COLLATE NOCASE", false},
};
// Today's table also answers today's statistics from indexes alone: its distinct cards in
// card order and its entries and exits as ranges of one code. A dated table never needs
// them, and they go when it gets its date.
constexpr IndexDef kCurrentIndexes[] = {
    {"_card_key", "\"Card No\"", false},
    {"_code_key", "\"Trans Code\"", false},
};

// The indexes a table of this name carries.
std::vector<IndexDef> indexesOf(const QString &name)
{
    std::vector<IndexDef> all(std::begin(kIndexes), std::end(kIndexes));
    if (name.compare(TTransDayTables::CurrentName(), Qt::CaseInsensitive) == 0) all.insert(all.end(), std::begin(kCurrentIndexes), std::end(kCurrentIndexes));
    return all;
}
}

TTransDayTables::TTransDayTables(StationDb &db) : db_(db) {}

QString TTransDayTables::DatedName(const QDate &day) { return QStringLiteral("TR") + FormatDateTime(QStringLiteral("yymmdd"), day); }

QString TTransDayTables::TableFor(const QDate &day, const QDate &today) { return day == today ? CurrentName() : DatedName(day); }

void TTransDayTables::exec(const QString &sql)
{
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(sql);
    q.ExecSQL();
}

template <typename F>
void TTransDayTables::inTransaction(F &&body)
{
    QSqlDatabase h = db_.Database1.Handle();
    const bool began = h.isValid() && h.transaction();
    try {
        body();
    } catch (...) {
        if (began) h.rollback();
        throw;
    }
    if (began && !h.commit()) {
        const QString why = DbErrorText(h.lastError(), DbKind::Local);
        h.rollback();
        throw EDatabaseError(why);
    }
}

bool TTransDayTables::TableExists(const QString &name)
{
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select name from sqlite_master where type='table' and name = :n collate nocase"));
    q.SetParam(QStringLiteral("n"), name);
    q.Open();
    return !q.IsEmpty();
}

bool TTransDayTables::IndexesComplete(const QString &name)
{
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select name from sqlite_master where type='index' and tbl_name = :t collate nocase"));
    q.SetParam(QStringLiteral("t"), name);
    q.Open();
    int found = 0;
    const std::vector<IndexDef> wanted = indexesOf(name);
    for (const IndexDef &ix : wanted) {
        const QString want = name + QLatin1String(ix.suffix);
        for (q.First(); !q.Eof(); q.Next())
            if (q.FieldByName(QStringLiteral("name")).AsString().compare(want, Qt::CaseInsensitive) == 0) {
                ++found;
                break;
            }
    }
    return found == int(wanted.size());
}

QStringList TTransDayTables::timeKeysOf(const QString &name)
{
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select il.name as n from pragma_index_list(:t) il where il.partial = 0 and (select group_concat(lower(c.name), '|') "
                            "from (select name from pragma_index_info(il.name) order by seqno) c) = 'date|time'"));
    q.SetParam(QStringLiteral("t"), name);
    q.Open();
    QStringList keys;
    for (q.First(); !q.Eof(); q.Next()) keys << q.FieldByName(QStringLiteral("n")).AsString();
    return keys;
}

bool TTransDayTables::HasTimeKey(const QString &name) { return !timeKeysOf(name).isEmpty(); }

void TTransDayTables::AddTimeKey(const QString &name)
{
    if (HasTimeKey(name)) return;
    // The key keeps the name it was made with when its table is renamed: a table made later
    // under the old name gets a name of its own.
    QString key = name + QStringLiteral("_time_key");
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select name from sqlite_master where type='index' and name = :n collate nocase"));
    q.SetParam(QStringLiteral("n"), key);
    q.Open();
    if (!q.IsEmpty()) key += QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128).left(12);
    q.Close();
    exec(QStringLiteral("create index %1 on %2 (\"Date\", \"Time\")").arg(quotedTable(key), quotedTable(name)));
}

void TTransDayTables::DropTimeKey(const QString &name)
{
    for (const QString &key : timeKeysOf(name)) exec(QStringLiteral("drop index if exists ") + quotedTable(key));
}

void TTransDayTables::DropIndexes(const QString &name)
{
    for (const IndexDef &ix : kIndexes) exec(QStringLiteral("drop index if exists ") + quotedTable(name + QLatin1String(ix.suffix)));
    for (const IndexDef &ix : kCurrentIndexes) exec(QStringLiteral("drop index if exists ") + quotedTable(name + QLatin1String(ix.suffix)));
}

void TTransDayTables::AddIndexes(const QString &name)
{
    for (const IndexDef &ix : indexesOf(name))
        exec(QStringLiteral("create %1index if not exists %2 on %3 (%4)")
                 .arg(ix.unique ? QStringLiteral("unique ") : QString(), quotedTable(name + QLatin1String(ix.suffix)), quotedTable(name),
                      QLatin1String(ix.columns)));
    AddTimeKey(name);
}

void TTransDayTables::RebuildIndexes(const QString &name)
{
    inTransaction([&] {
        DropIndexes(name);
        AddIndexes(name);
    });
}

QStringList TTransDayTables::columnsOf(const QString &name)
{
    QStringList cols;
    for (const TLocalColumn &c : LocalTableColumns(db_, name)) cols << quotedTable(c.Name) + QLatin1Char(' ') + c.Type;
    return cols;
}

int TTransDayTables::countRows(const QString &name)
{
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select count(*) as n from ") + quotedTable(name));
    q.Open();
    return q.FieldByName(QStringLiteral("n")).AsInteger();
}

void TTransDayTables::CreateFromTemplate(const QString &name)
{
    QStringList cols = columnsOf(TemplateName());
    if (cols.isEmpty()) {
        // A data folder without the template gets it back from the station's table list.
        for (const SchemaTable &t : StationTables())
            if (t.localName == TemplateName()) exec(CreateTableStatement(t, false));
        cols = columnsOf(TemplateName());
        if (cols.isEmpty()) throw EDatabaseError(QStringLiteral("Invalid object name '%1'.").arg(TemplateName()));
    }
    inTransaction([&] {
        exec(QStringLiteral("drop table if exists ") + quotedTable(name));
        exec(QStringLiteral("create table ") + quotedTable(name) + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')'));
        AddIndexes(name);
    });
}

void TTransDayTables::RenameTable(const QString &from, const QString &to, bool withLookUps)
{
    inTransaction([&] {
        const bool indexed = withLookUps && IndexesComplete(from);
        DropIndexes(from);
        exec(QStringLiteral("alter table ") + quotedTable(from) + QStringLiteral(" rename to ") + quotedTable(to));
        if (indexed) AddIndexes(to);
    });
}

bool TTransDayTables::EnsureDayTable(const QString &name)
{
    try {
        if (TableExists(name)) return true;
        DText(20, QStringLiteral("Copy from ") + TemplateName() + QStringLiteral(" to ") + name);
        CreateFromTemplate(name);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DayTable>") + ExceptionText(e));
        return false;
    }
}

void TTransDayTables::MakeTranFile()
{
    if (NetEdition) return;
    try {
        const QDate today = Date();
        const QString d = DatedName(today);
        if (TableExists(CurrentName())) {
            // The table of a run that did not end normally.
            TryErrLog(QStringLiteral("Trans.db found, recreate indexes."));
            if (TableExists(d)) TryErrLog(QStringLiteral("But, ") + DataFolder() + d + QStringLiteral(".db found too ?"));
            // A run that ended before midnight left its day's rows: they go to their own
            // day's table before anything of today is stored, so no row is filed under the
            // wrong day. A table left empty by that is made afresh as today's below.
            const FiledRows filed = fileRowsByDate(today, today);
            if (TableExists(CurrentName())) {
                if (filed.moved == 0 || filed.left > 0) {
                    RebuildIndexes(CurrentName());
                    return;
                }
                dropCurrentTable();
            }
        }
        takeBackOrCreate(today);
    } catch (const std::exception &e) {
        const QString m = ExceptionText(e);
        TryErrLog(QStringLiteral("<MakeTranFile>:") + m);
        if (m.toUpper().contains(QLatin1String("TABLE IS BUSY"))) GetNewTranTablenCopy(CurrentName());
    }
}

void TTransDayTables::takeBackOrCreate(const QDate &today)
{
    const QString d = DatedName(today);
    if (TableExists(d)) {
        // Today's table, dated by a shutdown earlier today (or by a clock set back to a day
        // already closed): its look-up indexes are made under today's name.
        RenameTable(d, CurrentName(), false);
        RebuildIndexes(CurrentName());
        return;
    }
    CreateFromTemplate(CurrentName());
    // Yesterday's table keeps only its rows and its time key.
    const QString y = DatedName(today.addDays(-1));
    if (TableExists(y)) DropIndexes(y);
}

void TTransDayTables::dropCurrentTable()
{
    inTransaction([&] {
        DropIndexes(CurrentName());
        DropTimeKey(CurrentName());
        exec(QStringLiteral("drop table ") + quotedTable(CurrentName()));
    });
}

TTransDayTables::FiledRows TTransDayTables::fileRowsByDate(const QDate &keep, const QDate &undated)
{
    // Every value of "Date" in the table, grouped by the day it names.
    QMap<QDate, QVariantList> days;
    {
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select distinct \"Date\" as d from ") + quotedTable(CurrentName()));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const QVariant value = q.FieldByName(QStringLiteral("d")).Value;
            QDate day = value.isNull() ? QDate() : QDate::fromString(value.toString().left(10), QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid()) day = undated;
            days[day] << value;
        }
    }
    FiledRows filed;
    if (days.isEmpty()) return filed;
    // The common case, a table of one day only whose dated table does not exist yet: the
    // table itself takes that day's name, with its time key.
    if (days.size() == 1 && days.firstKey() != keep && days.firstKey().isValid() && !TableExists(DatedName(days.firstKey()))) {
        const int n = countRows(CurrentName());
        RenameTable(CurrentName(), DatedName(days.firstKey()), false);
        filed.moved = n;
        return filed;
    }
    QStringList names;
    for (const QString &c : LocalColumnNames(db_, CurrentName())) names << quotedTable(c);
    const QString cols = names.join(QLatin1Char(','));
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        if (it.key() == keep || !it.key().isValid()) continue;
        const QString target = DatedName(it.key());
        if (!TableExists(target)) CreateFromTemplate(target);
        int moved = 0;
        inTransaction([&] {
            for (const QVariant &value : it.value()) {
                TQuery q(db_.Database1.DatabaseName);
                q.SetSQL(QStringLiteral("insert into ") + quotedTable(target) + QStringLiteral(" (") + cols + QStringLiteral(") select ") + cols
                         + QStringLiteral(" from ") + quotedTable(CurrentName()) + QStringLiteral(" where \"Date\" is :d"));
                q.SetParam(QStringLiteral("d"), value);
                q.ExecSQL();
                moved += q.RowsAffected();
                q.SetSQL(QStringLiteral("delete from ") + quotedTable(CurrentName()) + QStringLiteral(" where \"Date\" is :d"));
                q.SetParam(QStringLiteral("d"), value);
                q.ExecSQL();
            }
        });
        TryErrLog(QStringLiteral("Trans rows of ") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), it.key()) + QStringLiteral(" moved to ") + target
                  + QStringLiteral(": ") + QString::number(moved));
        filed.moved += moved;
    }
    filed.left = countRows(CurrentName());
    return filed;
}

void TTransDayTables::DateTransFile(const QDate &day)
{
    try {
        if (!TableExists(CurrentName())) return;
        // Each row goes to its own day's table (merged into it when it exists); a row
        // without a date goes with day. A table left without rows names no day.
        const FiledRows filed = fileRowsByDate(QDate(), day);
        if (TableExists(CurrentName()) && filed.left == 0) dropCurrentTable();
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("DateTransFile:") + ExceptionText(e));
    }
}

void TTransDayTables::SwitchTrans(const QDate &heldDay)
{
    if (NetEdition) return;
    const QDate today = Date();
    try {
        if (TableExists(CurrentName())) {
            // "Trans" may hold more than one day when the clock was set back or jumped, or
            // the machine slept over days: each row goes to its own day's table, today's
            // stay. A row without a date belongs to the day the table held.
            const FiledRows filed = fileRowsByDate(today, heldDay.isValid() ? heldDay : today.addDays(-1));
            if (TableExists(CurrentName())) {
                if (filed.left == 0) {
                    dropCurrentTable();
                } else {
                    // Today's rows stayed: a table of today dated earlier joins them.
                    mergeIntoCurrent(DatedName(today));
                    return;
                }
            }
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("DateTransFile:") + ExceptionText(e));
        // "Trans" stays as it is, with every row it held.
        if (TableExists(CurrentName())) return;
    }
    MakeTranFile();
}

void TTransDayTables::mergeIntoCurrent(const QString &dated)
{
    if (!TableExists(dated)) return;
    QStringList names;
    for (const QString &c : LocalColumnNames(db_, dated)) names << quotedTable(c);
    const QString cols = names.join(QLatin1Char(','));
    inTransaction([&] {
        exec(QStringLiteral("insert into ") + quotedTable(CurrentName()) + QStringLiteral(" (") + cols + QStringLiteral(") select ") + cols
             + QStringLiteral(" from ") + quotedTable(dated));
        DropIndexes(dated);
        DropTimeKey(dated);
        exec(QStringLiteral("drop table ") + quotedTable(dated));
    });
}

void TTransDayTables::GetNewTranTablenCopy(const QString &tableName)
{
    try {
        QString source = tableName.trimmed();
        if (source.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) source.chop(3);
        const QString work = QStringLiteral("tr_tmp");
        QStringList sources{source};
        if (source.compare(CurrentName(), Qt::CaseInsensitive) != 0 && TableExists(CurrentName())) sources << CurrentName();
        int expected = 0;
        for (const QString &s : sources) expected += countRows(s);
        int copied = 0;
        inTransaction([&] {
            // A fresh table beside the old one; the old one goes only once every row is in it.
            QStringList cols = columnsOf(TemplateName());
            if (cols.isEmpty()) throw EDatabaseError(QStringLiteral("Invalid object name '%1'.").arg(TemplateName()));
            exec(QStringLiteral("drop table if exists ") + quotedTable(work));
            exec(QStringLiteral("create table ") + quotedTable(work) + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')'));
            QStringList names;
            for (const QString &c : cols) names << c.section(QLatin1Char(' '), 0, -2);
            for (const QString &s : sources)
                exec(QStringLiteral("insert into ") + quotedTable(work) + QStringLiteral(" select ") + names.join(QLatin1Char(',')) + QStringLiteral(" from ")
                     + quotedTable(s));
            copied = countRows(work);
            if (copied != expected)
                throw EDatabaseError(QStringLiteral("%1 of %2 rows copied, %3 kept").arg(copied).arg(expected).arg(source));
            for (const QString &s : sources) {
                DropIndexes(s);
                exec(QStringLiteral("drop table ") + quotedTable(s));
            }
            exec(QStringLiteral("alter table ") + quotedTable(work) + QStringLiteral(" rename to ") + quotedTable(CurrentName()));
            AddIndexes(CurrentName());
        });
        if (copied > 0) TryErrLog(QStringLiteral("Recreate trans table with %1 appended.").arg(copied));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetNewTranTablenCopy>") + ExceptionText(e));
    }
}

bool TTransDayTables::probe(const QString &name)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from ") + quotedTable(name) + QStringLiteral(" limit 1"));
        q.Open();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TTransDayTables::PrepareTransTable()
{
    MakeTranFile();
    if (probe(CurrentName())) return;
    try {
        RebuildIndexes(CurrentName());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PrepareTrans>") + ExceptionText(e));
    }
    DateTransFile(Date());
    MakeTranFile();
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select * from ") + quotedTable(CurrentName()) + QStringLiteral(" limit 1"));
    q.Open(); // throws: the caller sets the table aside
}

QString TTransDayTables::SetAsideTransTable(const QString &yymmdd)
{
    for (int i = 0; i < 16; ++i) {
        const QString name = QStringLiteral("X") + yymmdd + QString::number(i, 16).toUpper();
        try {
            if (TableExists(name)) continue;
            if (!TableExists(CurrentName())) return {};
            RenameTable(CurrentName(), name);
            return name;
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<SetAsideTrans>") + ExceptionText(e));
        }
    }
    return {};
}

void TTransDayTables::MirrorFiles(const std::function<void(const QString &)> &showStatus)
{
    try {
        QFile list(ExeDir + QStringLiteral("mirror.lst"));
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) return;
        const QString mirrorDir = ExeDir + QStringLiteral("mirror/");
        QDir().mkpath(mirrorDir);
        QTextStream in(&list);
        while (!in.atEnd()) {
            const QString n = in.readLine().trimmed();
            if (n.isEmpty()) continue;
            try {
                const QString source = DataFolder() + n;
                const QString target = mirrorDir + n;
                if (!QFileInfo::exists(source)) continue;
                const bool had = QFileInfo::exists(target);
                if (had && QFileInfo(target).lastModified() >= QFileInfo(source).lastModified()) continue;
                const QString text = IntlMode ? GetIText(481) + QLatin1Char(' ') + n + QStringLiteral(" ...")
                                              : QStringLiteral("Mirroring ") + n + QStringLiteral(" ...");
                if (showStatus) showStatus(text + QString(20, QLatin1Char(' ')));
                // The copy goes to a work name first, so a failed copy leaves the older mirror intact.
                const QString work = target + QStringLiteral(".part");
                QFile::remove(work);
                const bool ok = QFile::copy(source, work) && (!had || QFile::remove(target)) && QFile::rename(work, target);
                if (!ok) {
                    QFile::remove(work);
                    TryErrLog((had ? QStringLiteral("(Add) Mirror Failed : ") : QStringLiteral("(Upd) Mirror Failed : ")) + n);
                }
            } catch (const std::exception &) {
                TryErrLog(QStringLiteral("MirrorFiles: ") + n + QStringLiteral(" In Use"));
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MirrorFiles>") + ExceptionText(e));
    }
}
