/*
 * Keeps one family's card records in table ZKList and copies a list file aside before it is
 * replaced. Every statement filters on family_, so the rows of other families stay out of reach.
 * Update, Get, RemoveCurrent and Current work on rows with Z_Ver '0'; Rotate turns these into '1',
 * after which Get finds nothing for a card until Update inserts it afresh. The writing methods log
 * an exception under the caller's tag and return false, while Get and Current let it pass to the
 * caller. BackupTemplateList works on files alone.
 */
#include "devices/fpterm/ZKListRows.h"

#include "core/DbTransaction.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/DurableFile.h"
#include "platform/QueryFields.h"

#include <QDir>
#include <QFile>

bool TZKListRows::Update(const QString &card, const QString &data, const QString &tag)
{
    try {
        TQuery q(db_.Query1.DatabaseName);
        const QVariantMap key{{QStringLiteral("c"), card}, {QStringLiteral("f"), family_}};
        QVariantMap p = key;
        p.insert(QStringLiteral("d"), data);
        TDbTransaction tx(db_);
        // The lookup picks the statement: a card that has only a '1' row counts as not found and
        // gets a new '0' row beside it. It runs inside the transaction, together with the write
        // that depends on it.
        const bool found = db_.RunSQL(q, QStringLiteral("select * from ZKList where Z_Card=:c and Z_Ver='0' and Z_Family=:f"), key, true);
        const bool ok = found ? db_.RunSQL(q, QStringLiteral("update ZKList set Z_Data=:d where Z_Card=:c and Z_Ver='0' and Z_Family=:f"), p, false)
                              : db_.RunSQL(q, QStringLiteral("insert into ZKList(Z_Card,Z_Data,Z_Ver,Z_Family) values(:c,:d,'0',:f)"), p, false);
        return ok && tx.TryCommit(tag);
    } catch (const std::exception &e) {
        DText(999, tag + QString::fromUtf8(e.what()));
        return false;
    }
}

// An empty result can also mean a row whose Z_Data is blank, so it does not prove that the card
// has no row.
QString TZKListRows::Get(const QString &card)
{
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from ZKList where Z_Card=:c and Z_Ver='0' and Z_Family=:f"),
                    {{QStringLiteral("c"), card}, {QStringLiteral("f"), family_}}, true))
        return QString();
    return query_fields::trimmedField(q, QStringLiteral("Z_Data"));
}

bool TZKListRows::Rotate(const QString &tag)
{
    try {
        TQuery q(db_.Query1.DatabaseName);
        const QVariantMap f{{QStringLiteral("f"), family_}};
        if (db_.RunSQL(q, QStringLiteral("select * from ZKList where Z_Family=:f order by Z_Card"), f, true)) {
            for (; !q.Eof(); q.Next())
                DText(999, query_fields::trimmedField(q, QStringLiteral("Z_Card")) + QLatin1Char(',') +
                               query_fields::trimmedField(q, QStringLiteral("Z_Data")) + QLatin1Char(',') +
                               query_fields::trimmedField(q, QStringLiteral("Z_Ver")));
        }
        TDbTransaction tx(db_);
        // The delete must come first. A card with rows '0' and '1' loses its '1', then its '0'
        // becomes '1'; in the other order the delete would find no '0' rows and two '1' rows would
        // remain. A card with only a '1' row keeps it.
        const bool ok =
            db_.RunSQL(q, QStringLiteral("delete from ZKList where Z_Ver='1' and Z_Family=:f and Z_Card in "
                                         "(select Z_Card from ZKList where Z_Ver='0' and Z_Family=:f)"), f, false) &&
            db_.RunSQL(q, QStringLiteral("update ZKList set Z_Ver='1' where Z_Ver='0' and Z_Family=:f"), f, false);
        return ok && tx.TryCommit(tag);
    } catch (const std::exception &e) {
        DText(999, tag + QString::fromUtf8(e.what()));
        return false;
    }
}

// The card's '1' row stays, so the previous version outlives the removal.
bool TZKListRows::RemoveCurrent(const QString &card, const QString &tag)
{
    try {
        TQuery q(db_.Query1.DatabaseName);
        return db_.RunSQL(q, QStringLiteral("delete from ZKList where Z_Card=:c and Z_Ver='0' and Z_Family=:f"),
                          {{QStringLiteral("c"), card}, {QStringLiteral("f"), family_}}, false);
    } catch (const std::exception &e) {
        DText(999, tag + QString::fromUtf8(e.what()));
        return false;
    }
}

QMap<QString, QString> TZKListRows::Current()
{
    QMap<QString, QString> out;
    TQuery q(db_.Query1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select * from ZKList where Z_Ver='0' and Z_Family=:f order by Z_Card"),
                   {{QStringLiteral("f"), family_}}, true))
        for (; !q.Eof(); q.Next())
            out.insert(query_fields::trimmedField(q, QStringLiteral("Z_Card")), query_fields::trimmedField(q, QStringLiteral("Z_Data")));
    return out;
}

bool BackupTemplateList(const QString &file, const QString &folder, const QDateTime &now)
{
    if (!QFile::exists(file)) return true;
    // The folder name is joined as it stands, so it must end with a slash.
    const QString bak = folder + QStringLiteral("bak/");
    if (!QDir().mkpath(bak)) return false;
    QFile src(file);
    if (!src.open(QIODevice::ReadOnly)) return false;
    QString why;
    // With 24-hour time, 5 March 2024 14:07:09 gives the name 240305140709; two backups within one
    // second share a name.
    if (!ReplaceDurably(bak + now.toString(QStringLiteral("yyMMddhhmmss")), src.readAll(), &why)) {
        DText(999, QStringLiteral("<BakList> ") + why);
        return false;
    }
    return true;
}
