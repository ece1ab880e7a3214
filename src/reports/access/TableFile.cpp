#include "reports/access/TableFile.h"

#include "platform/DurableFile.h"
#include "platform/PrivateFile.h"

#include "core/LongWork.h"
#include "core/StationDb.h"
#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <functional>

namespace tablefile {

// Each attachment has a name of its own: while a paced copy lets the station's events run,
// another copy may start.
QString attachName()
{
    static int next = 0;
    return QStringLiteral("tablefile") + QString::number(++next);
}


void run(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql)) {
        const QString m = DbErrorText(q.lastError(), DbKind::Local);
        q.finish();
        throw EDatabaseError(m);
    }
}

// The file attached for the life of the object.
class TAttached {
public:
    TAttached(StationDb &db, const QString &path) : Name(attachName()), db_(db)
    {
        // Statements kept prepared on the connection would hold the schema.
        db_.Database1.ForgetStatements();
        QSqlQuery q(db_.Database1.Handle());
        q.prepare(QStringLiteral("attach database :p as ") + Name);
        q.bindValue(QStringLiteral(":p"), path);
        if (!q.exec()) throw EDatabaseError(q.lastError().text());
        attached_ = true;
    }
    ~TAttached()
    {
        if (!attached_) return;
        QSqlQuery q(db_.Database1.Handle());
        q.exec(QStringLiteral("detach database ") + Name);
    }
    const QString Name;
    TAttached(const TAttached &) = delete;
    TAttached &operator=(const TAttached &) = delete;

private:
    StationDb &db_;
    bool attached_ = false;
};

// Runs `sql` in a transaction of its own.
void runInTransaction(QSqlDatabase &h, QSqlQuery &q, const QString &sql)
{
    if (!h.transaction()) throw EDatabaseError(DbErrorText(h.lastError(), DbKind::Local));
    try {
        run(q, sql);
        if (!h.commit()) throw EDatabaseError(DbErrorText(h.lastError(), DbKind::Local));
    } catch (...) {
        h.rollback();
        throw;
    }
}

// Copies the rows of `source` by `insertHead` + " from " + source + a condition: in one
// transaction without `work`; with it, in slices of the source's rows in their rowid order,
// each in a transaction of its own, the work's step between two. False once the work was
// cancelled (the slices copied stay: the caller throws the copy away).
bool copyRows(QSqlDatabase &h, QSqlQuery &q, const QString &insertHead, const QString &source, TLongWork *work)
{
    // A table without rowids (a file from elsewhere) is copied in one.
    bool sliced = work != nullptr;
    if (sliced) {
        sliced = q.exec(QStringLiteral("select rowid from ") + source + QStringLiteral(" limit 1"));
        q.finish();
    }
    if (!sliced) {
        runInTransaction(h, q, insertHead + QStringLiteral(" from ") + source);
        return true;
    }
    qint64 done = 0;
    return ForEachRowidSlice(h, source, RowsASlice, [&](const QString &condition, qint64 count) {
        runInTransaction(h, q, insertHead + QStringLiteral(" from ") + source + QStringLiteral(" where ") + condition + QStringLiteral(" order by rowid"));
        done += count;
        return work->Step(done);
    });
}

} // namespace tablefile

bool ForEachRowidSlice(QSqlDatabase h, const QString &table, int rows, const std::function<bool(const QString &, qint64)> &slice)
{
    QSqlQuery q(h);
    QString after; // the condition past the previous stretch
    for (;;) {
        // Where this stretch ends: its last rowid, found through the rowid order alone.
        tablefile::run(q, QStringLiteral("select max(r), count(*) from (select rowid as r from ") + table + (after.isEmpty() ? QString() : QStringLiteral(" where ") + after)
                              + QStringLiteral(" order by rowid limit ") + QString::number(rows) + QLatin1Char(')'));
        const bool any = q.next() && !q.value(0).isNull();
        const qint64 end = any ? q.value(0).toLongLong() : 0, count = any ? q.value(1).toLongLong() : 0;
        q.finish();
        if (!any) return true;
        const QString upTo = QStringLiteral("rowid <= ") + QString::number(end);
        if (!slice(after.isEmpty() ? upTo : after + QStringLiteral(" and ") + upTo, count)) return false;
        after = QStringLiteral("rowid > ") + QString::number(end);
    }
}

void EmptyByStretches(QSqlDatabase h, const QString &name, TLongWork *work)
{
    QSqlQuery q(h);
    q.prepare(QStringLiteral("select 1 from main.sqlite_master where type = 'table' and name = ? collate nocase"));
    q.addBindValue(name);
    if (!q.exec()) throw EDatabaseError(q.lastError().text());
    const bool exists = q.next();
    q.finish();
    if (!exists) return;
    const QString table = QStringLiteral("main.") + QuotedTableName(name);
    qint64 gone = 0;
    ForEachRowidSlice(h, table, RowsASlice, [&](const QString &condition, qint64 count) {
        tablefile::runInTransaction(h, q, QStringLiteral("delete from ") + table + QStringLiteral(" where ") + condition);
        gone += count;
        if (work) work->Step(gone);
        return true;
    });
}

bool CopyFileWhole(const QString &from, const QString &to, QString &why, const std::function<bool(qint64)> &more)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        why = in.errorString();
        return false;
    }
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) {
        why = out.errorString();
        return false;
    }
    KeepOpenFilePrivate(out.handle(), to);
    TWholeWrites whole(out);
    constexpr qint64 block = 64 * 1024;
    while (!in.atEnd()) {
        const QByteArray bytes = in.read(block);
        if (bytes.isEmpty() && in.error() != QFileDevice::NoError) {
            why = in.errorString();
            out.cancelWriting();
            return false;
        }
        if (whole.write(bytes) != bytes.size()) {
            why = whole.errorString();
            out.cancelWriting();
            return false;
        }
        if (!more(bytes.size())) {
            why = QStringLiteral("Cancelled.");
            out.cancelWriting();
            return false;
        }
    }
    return CommitWhole(out, &why);
}

QString QuotedTableName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString TableFileWorkName(const QString &path)
{
    return path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".tmp");
}

void RemoveTableFileWork(const QString &work)
{
    for (const char *companion : {"", "-journal", "-wal", "-shm"}) QFile::remove(work + QLatin1String(companion));
}

bool WriteTableFileBy(StationDb &db, const QString &like, const QString &path, const QString &nameInFile, const std::function<bool(const QString &target)> &fill)
{
    const QString temp = TableFileWorkName(path);
    QFile::remove(temp);
    bool whole = true;
    try {
        // Made empty and private first: the engine writes the table and its journal with
        // the mode the file has.
        const PrivateFileResult made = KeepFilePrivate(temp, QString(), true);
        if (!made.ok) throw EDatabaseError(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + made.note);
        {
            tablefile::TAttached attached(db, temp);
            QSqlDatabase h = db.Database1.Handle();
            QSqlQuery q(h);
            const QString target = attached.Name + QLatin1Char('.') + QuotedTableName(nameInFile);
            // The work copy takes the file's name only once whole and synced, and goes on any
            // failure: its slices need no journal on the disk and no sync of their own, which
            // cost the time of a few writes of the whole file at a slice a day table.
            tablefile::run(q, QStringLiteral("pragma ") + attached.Name + QStringLiteral(".journal_mode = memory"));
            tablefile::run(q, QStringLiteral("pragma ") + attached.Name + QStringLiteral(".synchronous = off"));
            q.finish();
            // The table is made with the columns a copy of the whole table would get.
            tablefile::runInTransaction(h, q, QStringLiteral("create table ") + target + QStringLiteral(" as select * from main.") + QuotedTableName(like)
                                                  + QStringLiteral(" where 0"));
            q.finish();
            whole = fill(target);
        }
        // A cancelled copy leaves no file, not even its temporary.
        if (!whole) {
            RemoveTableFileWork(temp);
            return false;
        }
        QString why;
        if (!CommitWorkCopy(temp, path, &why)) throw EDatabaseError(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + why);
    } catch (...) {
        RemoveTableFileWork(temp);
        throw;
    }
    return true;
}

bool WriteTableFile(StationDb &db, const QString &table, const QString &path, const QString &nameInFile, TLongWork *work)
{
    return WriteTableFileBy(db, table, path, nameInFile, [&](const QString &target) {
        QSqlDatabase h = db.Database1.Handle();
        QSqlQuery q(h);
        // The rows go in by one plain INSERT ... SELECT *, which the engine carries out by
        // copying the stored records as they are rather than reading every value; paced, by
        // slices of the rows in their order.
        const bool whole = tablefile::copyRows(h, q, QStringLiteral("insert into ") + target + QStringLiteral(" select *"),
                                               QStringLiteral("main.") + QuotedTableName(table), work);
        q.finish();
        return whole && !(work && work->IsCancelled());
    });
}

bool ImportTableFile(StationDb &db, const QString &path, const QString &asName, const QStringList &columns, qint64 maxBytes, TLongWork *work,
                     const std::function<void(const QString &)> &madeEmpty, TTableFileSource source, const QString &schema)
{
    const QFileInfo info(path);
    if (!info.isFile()) throw EDatabaseError(QStringLiteral("Not Found."));
    if (info.size() > maxBytes) throw EDatabaseError(QStringLiteral("File too large."));
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw EDatabaseError(QStringLiteral("Cannot read the file."));
        if (f.read(16) != QByteArray("SQLite format 3", 16)) throw EDatabaseError(QStringLiteral("Not a table file."));
    }
    // The engine may write to a file it reads (a left-over journal), so it reads a copy.
    const bool own = source == TTableFileSource::OwnCopy;
    const QString copy = own ? path : TableFileWorkName(QDir(db.Database1.LocalFile()).absolutePath() + QStringLiteral(".import"));
    const auto removeCopy = [&] {
        if (!own) QFile::remove(copy);
    };
    removeCopy();
    // A large file is copied on a thread aside, the station running meanwhile; the rows
    // taken so far are none yet.
    bool copied = own;
    QString why;
    if (!own) {
        const auto copyFile = [&] { copied = CopyFileWhole(path, copy, why, [](qint64) { return true; }); };
        if (work) RunAside(copyFile, [work] { work->Report(0); });
        else copyFile();
    }
    if (!copied) throw EDatabaseError(QStringLiteral("Cannot read the file: ") + why);
    bool whole = true;
    try {
        {
            tablefile::TAttached attached(db, copy);
            QSqlDatabase h = db.Database1.Handle();
            QSqlQuery q(h);
            tablefile::run(q, QStringLiteral("select name from ") + attached.Name
                                  + QStringLiteral(".sqlite_master where type='table' and name not like 'sqlite\\_%' escape '\\'"));
            QStringList tables;
            while (q.next()) tables << q.value(0).toString();
            q.finish();
            if (tables.size() != 1) throw EDatabaseError(QStringLiteral("Not a single-table file."));
            tablefile::run(q, QStringLiteral("pragma ") + attached.Name + QStringLiteral(".table_info(") + QuotedTableName(tables.first()) + QLatin1Char(')'));
            QStringList have;
            while (q.next()) have << q.value(1).toString().toLower();
            q.finish();
            QStringList picked;
            for (const QString &c : columns) {
                if (!have.contains(c.toLower())) throw EDatabaseError(QStringLiteral("Column missing: ") + c);
                picked << QuotedTableName(c);
            }
            const QString target = schema + QLatin1Char('.') + QuotedTableName(asName);
            const QString source = attached.Name + QLatin1Char('.') + QuotedTableName(tables.first());
            const QString select = QStringLiteral("select ") + picked.join(QLatin1Char(','));
            if (!work) {
                // The old table goes only when the new one is whole.
                if (!h.transaction()) throw EDatabaseError(h.lastError().text());
                try {
                    tablefile::run(q, QStringLiteral("drop table if exists ") + target);
                    tablefile::run(q, QStringLiteral("create table ") + target + QStringLiteral(" as ") + select + QStringLiteral(" from ") + source);
                    q.finish();
                    if (madeEmpty) madeEmpty(asName);
                    if (!h.commit()) throw EDatabaseError(h.lastError().text());
                } catch (...) {
                    h.rollback();
                    throw;
                }
            } else {
                const auto dropTarget = [&] {
                    q.finish();
                    try {
                        tablefile::runInTransaction(h, q, QStringLiteral("drop table if exists ") + target);
                    } catch (const std::exception &) {
                        // The caller makes the table afresh before its next read.
                    }
                };
                tablefile::runInTransaction(h, q, QStringLiteral("drop table if exists ") + target);
                tablefile::runInTransaction(h, q, QStringLiteral("create table ") + target + QStringLiteral(" as ") + select + QStringLiteral(" from ") + source
                                                      + QStringLiteral(" where 0"));
                try {
                    q.finish();
                    if (madeEmpty) madeEmpty(asName);
                    whole = tablefile::copyRows(h, q, QStringLiteral("insert into ") + target + QLatin1Char(' ') + select, source, work)
                            && !work->IsCancelled();
                } catch (...) {
                    dropTarget();
                    throw;
                }
                // Nothing of a cancelled read is kept.
                if (!whole) dropTarget();
            }
        }
        removeCopy();
    } catch (const EDatabaseError &) {
        removeCopy();
        throw;
    } catch (const std::exception &e) {
        removeCopy();
        throw EDatabaseError(QString::fromLocal8Bit(e.what()));
    }
    return whole;
}
