#include "reports/access/TableFile.h"

#include "platform/DurableFile.h"
#include "platform/PrivateFile.h"

#include "core/DbTransaction.h"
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

#include <atomic>
#include <chrono>
#include <functional>

namespace tablefile {

// Each attachment has a name of its own: while a paced copy lets the station's events run,
// another copy may start, and a copy aside runs on a thread of its own.
QString attachName()
{
    static std::atomic<int> next{0};
    return QStringLiteral("tablefile") + QString::number(++next);
}


void run(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql)) {
        const QString m = WithLocalWriteReason(DbErrorText(q.lastError(), DbKind::Local), q.driver());
        q.finish();
        throw EDatabaseError(m);
    }
}

// The file attached for the life of the object.
class TAttached {
public:
    TAttached(TDatabase &db, const QString &path) : Name(attachName()), db_(db)
    {
        // Statements kept prepared on the connection would hold the schema.
        db_.ForgetStatements();
        QSqlQuery q(db_.Handle());
        q.prepare(QStringLiteral("attach database :p as ") + Name);
        q.bindValue(QStringLiteral(":p"), path);
        if (!q.exec()) throw EDatabaseError(q.lastError().text());
        attached_ = true;
    }
    ~TAttached()
    {
        if (!attached_) return;
        QSqlQuery q(db_.Handle());
        q.exec(QStringLiteral("detach database ") + Name);
    }
    const QString Name;
    TAttached(const TAttached &) = delete;
    TAttached &operator=(const TAttached &) = delete;

private:
    TDatabase &db_;
    bool attached_ = false;
};

// Runs `sql` in a transaction of its own.
void runInTransaction(QSqlDatabase &h, QSqlQuery &q, const QString &sql)
{
    if (!h.transaction()) throw EDatabaseError(DbErrorText(h.lastError(), DbKind::Local));
    try {
        run(q, sql);
        if (!h.commit()) throw EDatabaseError(WithLocalWriteReason(DbErrorText(h.lastError(), DbKind::Local), h.driver()));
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

// The statement that makes `target` empty with the columns a copy of the whole of the
// station's table `like` would get.
QString makeTableLike(const QString &target, const QString &like)
{
    return QStringLiteral("create table ") + target + QStringLiteral(" as select * from main.") + QuotedTableName(like) + QStringLiteral(" where 0");
}

// Writes the table file `file` (`shown` names it in a message): made empty and private
// first, as the engine writes the table and its journal with the mode the file has, then
// attached while `write` puts its table in (the table's name in the file given). Its writes
// need no journal on the disk and no sync of their own: a file written in part is thrown
// away, and a whole one is synced before it takes its name. False from `write` (a cancel)
// is answered; the file is left for the caller to remove.
bool writeInto(TDatabase &db, const QString &file, const QString &shown, const QString &nameInFile,
               const std::function<bool(QSqlDatabase &h, QSqlQuery &q, const QString &target)> &write)
{
    const PrivateFileResult made = KeepFilePrivate(file, QString(), true);
    if (!made.ok) throw EDatabaseError(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(shown) + QStringLiteral(": ") + made.note);
    TAttached attached(db, file);
    QSqlDatabase h = db.Handle();
    QSqlQuery q(h);
    run(q, QStringLiteral("pragma ") + attached.Name + QStringLiteral(".journal_mode = memory"));
    run(q, QStringLiteral("pragma ") + attached.Name + QStringLiteral(".synchronous = off"));
    q.finish();
    return write(h, q, attached.Name + QLatin1Char('.') + QuotedTableName(nameInFile));
}

// Whether the rows of `source` fit one slice: a table whose rowids span fewer than a slice
// of rows (each end found through the rowid order alone), or one without rowids, which is
// copied in one as well.
bool withinOneSlice(QSqlQuery &q, const QString &source)
{
    const bool spanned = q.exec(QStringLiteral("select (select min(rowid) from ") + source + QStringLiteral("), (select max(rowid) from ") + source + QLatin1Char(')'))
                         && q.next();
    const bool one = !spanned || q.value(0).isNull() || q.value(1).toLongLong() - q.value(0).toLongLong() < RowsASlice;
    q.finish();
    return one;
}

// Writes the whole of the station's table `table` into the file `file` as `nameInFile`,
// made empty with its columns and then filled; false once the work was cancelled. The rows
// of a table of one slice go in by one plain INSERT ... SELECT * without a condition, which
// the engine carries out by copying the stored records as they are rather than reading
// every value (a condition or an order takes that away); a larger table goes by slices at
// work's pace.
bool writeWholeTable(StationDb &db, const QString &table, const QString &file, const QString &shown, const QString &nameInFile, TLongWork *work)
{
    const QString source = QStringLiteral("main.") + QuotedTableName(table);
    return writeInto(db.Database1, file, shown, nameInFile, [&](QSqlDatabase &h, QSqlQuery &q, const QString &target) {
        const bool one = withinOneSlice(q, source);
        // Each statement its own transaction: the file is thrown away when one fails.
        run(q, makeTableLike(target, table));
        q.finish();
        const QString insert = QStringLiteral("insert into ") + target + QStringLiteral(" select *");
        if (one) {
            run(q, insert + QStringLiteral(" from ") + source);
            q.finish();
            return !(work && work->IsCancelled());
        }
        const bool whole = copyRows(h, q, insert, source, work);
        q.finish();
        return whole && !(work && work->IsCancelled());
    });
}

// Writes a table file through a work copy beside `path` that takes its name once whole and
// synced; a cancelled or failed write leaves no file, not even its work copy.
bool writeThroughWorkCopy(const QString &path, const std::function<bool(const QString &temp)> &write, TLongWork *work)
{
    const QString temp = TableFileWorkName(path);
    QFile::remove(temp);
    try {
        if (!write(temp)) {
            RemoveTableFileWork(temp);
            return false;
        }
        // The sync of a file of a million rows holds its caller for a good part of a second on
        // a disk: with the work given, it is waited for at the work's pace.
        QString why;
        bool committed = false;
        const auto commit = [&] { committed = CommitWorkCopy(temp, path, &why); };
        if (work) RunAside(commit, [work] { work->Wait(); });
        else commit();
        if (!committed) throw EDatabaseError(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + why);
    } catch (...) {
        RemoveTableFileWork(temp);
        throw;
    }
    return true;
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

void ChangeThrowAwayTablesAside(StationDb &db, const QStringList &statements, TLongWork *work)
{
    // What the thread needs of the station's connection is taken here, on the station's thread.
    const QString alias = db.Database1.AliasName;
    const QStringList params = db.Database1.Params;
    const auto change = [&alias, &params, &statements] {
        static std::atomic<int> serial{0};
        TDatabase own(QStringLiteral("throwaway_aside%1").arg(++serial));
        own.AliasName = alias;
        own.Params = params;
        own.Open();
        QSqlDatabase h = own.Handle();
        QSqlQuery q(h);
        tablefile::run(q, QStringLiteral("pragma synchronous = normal"));
        tablefile::run(q, QStringLiteral("pragma secure_delete = fast"));
        q.finish();
        if (!h.transaction()) throw EDatabaseError(DbErrorText(h.lastError(), DbKind::Local));
        try {
            for (const QString &sql : statements) {
                tablefile::run(q, sql);
                q.finish();
            }
            if (!h.commit()) throw EDatabaseError(DbErrorText(h.lastError(), DbKind::Local));
        } catch (...) {
            q.finish();
            h.rollback();
            throw;
        }
    };
    RunAside(change, [work] {
        if (work) work->Wait();
    });
}

void EmptyThrowAwayTable(StationDb &db, const QString &name, TLongWork *work)
{
    QSqlQuery q(db.Database1.Handle());
    q.prepare(QStringLiteral("select 1 from main.sqlite_master where type = 'table' and name = ? collate nocase"));
    q.addBindValue(name);
    if (!q.exec()) throw EDatabaseError(q.lastError().text());
    const bool exists = q.next();
    q.finish();
    if (!exists) return;
    // A delete of every row without a condition frees the table's pages as they stand rather
    // than taking its rows out one by one.
    ChangeThrowAwayTablesAside(db, {QStringLiteral("delete from main.") + QuotedTableName(name)}, work);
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

bool WriteTableFileBy(StationDb &db, const QString &like, const QString &path, const QString &nameInFile, const std::function<bool(const QString &target)> &fill,
                      TLongWork *work)
{
    return tablefile::writeThroughWorkCopy(path, [&](const QString &temp) {
        return tablefile::writeInto(db.Database1, temp, path, nameInFile, [&](QSqlDatabase &h, QSqlQuery &q, const QString &target) {
            tablefile::runInTransaction(h, q, tablefile::makeTableLike(target, like));
            q.finish();
            return fill(target);
        });
    }, work);
}

TTableFileAside::TTableFileAside(StationDb &db, const QString &like, const QString &path, const QString &nameInFile, Fill fill) : path_(path)
{
    // What the thread needs of the station's connection is taken here, on the station's thread.
    const QString alias = db.Database1.AliasName;
    const QStringList params = db.Database1.Params;
    thread_ = std::thread([this, alias, params, like, nameInFile, fill = std::move(fill)] {
        static std::atomic<int> serial{0};
        bool whole = false;
        std::exception_ptr failure;
        try {
            TDatabase own(QStringLiteral("tablefile_aside%1").arg(++serial));
            own.AliasName = alias;
            own.Params = params;
            own.Open();
            const auto step = [this](qint64 rows) {
                rows_ = rows;
                return !stop_;
            };
            // The work copy is synced and takes its name here too, off the station's thread.
            whole = tablefile::writeThroughWorkCopy(path_, [&](const QString &temp) {
                return tablefile::writeInto(own, temp, path_, nameInFile, [&](QSqlDatabase &h, QSqlQuery &q, const QString &target) {
                    tablefile::runInTransaction(h, q, tablefile::makeTableLike(target, like));
                    q.finish();
                    return fill(own.DatabaseName, target, step) && !stop_;
                });
            }, nullptr);
        } catch (const EDatabaseError &) {
            failure = std::current_exception();
        } catch (const std::exception &e) {
            failure = std::make_exception_ptr(EDatabaseError(QString::fromLocal8Bit(e.what())));
        }
        const std::lock_guard<std::mutex> held(m_);
        whole_ = whole;
        failure_ = failure;
        done_ = true;
        ended_.notify_all();
    });
}

TTableFileAside::~TTableFileAside() { Stop(); }

bool TTableFileAside::Stop()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    const std::lock_guard<std::mutex> held(m_);
    return done_ && whole_ && !failure_;
}

bool TTableFileAside::Finish(TLongWork *work)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> held(m_);
            if (ended_.wait_for(held, std::chrono::milliseconds(10), [this] { return done_; })) break;
        }
        if (work && !work->Step(rows_)) stop_ = true;
    }
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    // A cancel that came once every row was written and the file was being synced is too
    // late: the file is whole under its name.
    return whole_;
}

bool WriteTableFile(StationDb &db, const QString &table, const QString &path, const QString &nameInFile, TLongWork *work)
{
    return tablefile::writeThroughWorkCopy(path, [&](const QString &temp) { return tablefile::writeWholeTable(db, table, temp, path, nameInFile, work); }, work);
}

bool WriteTableWorkFile(StationDb &db, const QString &table, const QString &file, const QString &nameInFile, TLongWork *work)
{
    try {
        if (tablefile::writeWholeTable(db, table, file, file, nameInFile, work)) return true;
    } catch (...) {
        RemoveTableFileWork(file);
        throw;
    }
    RemoveTableFileWork(file);
    return false;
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
            tablefile::TAttached attached(db.Database1, copy);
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
