#include "reports/access/TableFile.h"

#include "platform/PrivateFile.h"

#include "core/StationDb.h"
#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cstdio>

namespace tablefile {

const QString AttachName = QStringLiteral("tablefile");

void run(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql)) {
        const QString m = q.lastError().text();
        q.finish();
        throw EDatabaseError(m);
    }
}

// The file attached for the life of the object.
class TAttached {
public:
    TAttached(StationDb &db, const QString &path) : db_(db)
    {
        // Statements kept prepared on the connection would hold the schema.
        db_.Database1.ForgetStatements();
        QSqlQuery q(db_.Database1.Handle());
        q.prepare(QStringLiteral("attach database :p as ") + AttachName);
        q.bindValue(QStringLiteral(":p"), path);
        if (!q.exec()) throw EDatabaseError(q.lastError().text());
        attached_ = true;
    }
    ~TAttached()
    {
        if (!attached_) return;
        QSqlQuery q(db_.Database1.Handle());
        q.exec(QStringLiteral("detach database ") + AttachName);
    }
    TAttached(const TAttached &) = delete;
    TAttached &operator=(const TAttached &) = delete;

private:
    StationDb &db_;
    bool attached_ = false;
};

QString tempBeside(const QString &path)
{
    return path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".tmp");
}

} // namespace tablefile

QString QuotedTableName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

void WriteTableFile(StationDb &db, const QString &table, const QString &path, const QString &nameInFile)
{
    const QString temp = tablefile::tempBeside(path);
    QFile::remove(temp);
    try {
        // Made empty and private first: the engine writes the table and its journal with
        // the mode the file has.
        const PrivateFileResult made = KeepFilePrivate(temp, QString(), true);
        if (!made.ok) throw EDatabaseError(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + made.note);
        {
            tablefile::TAttached attached(db, temp);
            QSqlDatabase h = db.Database1.Handle();
            QSqlQuery q(h);
            const QString target = tablefile::AttachName + QLatin1Char('.') + QuotedTableName(nameInFile);
            const QString source = QStringLiteral("main.") + QuotedTableName(table);
            // The table is made with the columns a copy of the whole table would get, and the
            // rows then go in by one plain INSERT ... SELECT *, which the engine carries out by
            // copying the stored records as they are rather than reading every value.
            if (!h.transaction()) throw EDatabaseError(h.lastError().text());
            try {
                tablefile::run(q, QStringLiteral("create table ") + target + QStringLiteral(" as select * from ") + source + QStringLiteral(" where 0"));
                tablefile::run(q, QStringLiteral("insert into ") + target + QStringLiteral(" select * from ") + source);
                if (!h.commit()) throw EDatabaseError(h.lastError().text());
            } catch (...) {
                h.rollback();
                throw;
            }
        }
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0)
            throw EDatabaseError(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path));
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

void ImportTableFile(StationDb &db, const QString &path, const QString &asName, const QStringList &columns, qint64 maxBytes)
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
    const QString copy = tablefile::tempBeside(QDir(db.Database1.LocalFile()).absolutePath() + QStringLiteral(".import"));
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) throw EDatabaseError(QStringLiteral("Cannot read the file."));
    KeepFilePrivate(copy, QString(), false);
    try {
        {
            tablefile::TAttached attached(db, copy);
            QSqlQuery q(db.Database1.Handle());
            tablefile::run(q, QStringLiteral("select name from ") + tablefile::AttachName
                                  + QStringLiteral(".sqlite_master where type='table' and name not like 'sqlite\\_%' escape '\\'"));
            QStringList tables;
            while (q.next()) tables << q.value(0).toString();
            q.finish();
            if (tables.size() != 1) throw EDatabaseError(QStringLiteral("Not a single-table file."));
            tablefile::run(q, QStringLiteral("pragma ") + tablefile::AttachName + QStringLiteral(".table_info(") + QuotedTableName(tables.first())
                                  + QLatin1Char(')'));
            QStringList have;
            while (q.next()) have << q.value(1).toString().toLower();
            q.finish();
            QStringList picked;
            for (const QString &c : columns) {
                if (!have.contains(c.toLower())) throw EDatabaseError(QStringLiteral("Column missing: ") + c);
                picked << QuotedTableName(c);
            }
            QSqlDatabase h = db.Database1.Handle();
            if (!h.transaction()) throw EDatabaseError(h.lastError().text());
            try {
                tablefile::run(q, QStringLiteral("drop table if exists main.") + QuotedTableName(asName));
                tablefile::run(q, QStringLiteral("create table main.") + QuotedTableName(asName) + QStringLiteral(" as select ") + picked.join(QLatin1Char(','))
                                      + QStringLiteral(" from ") + tablefile::AttachName + QLatin1Char('.') + QuotedTableName(tables.first()));
                if (!h.commit()) throw EDatabaseError(h.lastError().text());
            } catch (...) {
                h.rollback();
                throw;
            }
        }
        QFile::remove(copy);
    } catch (const EDatabaseError &) {
        QFile::remove(copy);
        throw;
    } catch (const std::exception &e) {
        QFile::remove(copy);
        throw EDatabaseError(QString::fromLocal8Bit(e.what()));
    }
}
