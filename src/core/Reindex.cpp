#include "core/Reindex.h"

#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {
QString quotedIndexName(const QString &name) { return QLatin1Char('"') + QString(name).remove(QLatin1Char('"')) + QLatin1Char('"'); }
}

QString ReindexTableName(const QString &fileName)
{
    QString name = QFileInfo(QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName().toUpper();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    return name;
}

bool TReindex::catalogueExists()
{
    for (const QString &t : db_.Database1.Handle().tables())
        if (t.compare(QLatin1String("IMTable"), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QStringList TReindex::CatalogueTables()
{
    QStringList names;
    TQuery q(db_.Query1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select distinct(TableName) from IMtable"), true))
        for (q.First(); !q.Eof(); q.Next()) names << q.Fields(0).AsString().trimmed();
    return names;
}

QStringList TReindex::RebuildAll()
{
    QStringList messages;
    for (const QString &name : CatalogueTables()) {
        const QString m = RebuildTable(name);
        if (!m.isEmpty()) messages << m;
    }
    return messages;
}

QString TReindex::RebuildTable(const QString &fileName)
{
    const QString name = ReindexTableName(fileName);
    if (!catalogueExists()) return DataFolder() + QStringLiteral("IMTable.db") + QStringLiteral(" not found.");
    auto progress = [this](const QString &text) {
        if (hooks_.Progress) hooks_.Progress(text);
    };
    auto pump = [this] {
        if (hooks_.ProcessMessages) hooks_.ProcessMessages();
    };
    try {
        TQuery cat(db_.Query1.DatabaseName);
        cat.SetSQL(QStringLiteral("select * from IMTable where upper(TableName) = :n order by Index_Tag"));
        cat.SetParam(QStringLiteral("n"), name);
        cat.Open();
        if (cat.IsEmpty()) return IntlMode ? GetIText(877) : name + QStringLiteral(" Not Defined.");
        if (!QRegularExpression(QStringLiteral("^[A-Z0-9_$]+$")).match(name).hasMatch())
            throw std::runtime_error(("Invalid table name " + name).toStdString());

        TQuery q(db_.Query1.DatabaseName);
        q.SetSQL(QStringLiteral("select count(*) from ") + quotedIndexName(name));
        q.Open(); // a table that does not exist fails here
        progress(InIntern(48, QStringLiteral("Reindex")) + QLatin1Char(' ') + name + QStringLiteral(" ..."));
        if (hooks_.RecordCount) hooks_.RecordCount(q.Fields(0).AsInteger());
        pump();

        // The old indexes are dropped and the new ones made in one transaction: a rebuild
        // that fails part-way leaves the table with the indexes it had. Window messages wait
        // until it is over, so nothing else runs statements inside it.
        TDbTransaction tx(db_);
        // The table's own indexes (not those the engine keeps for its constraints) go first.
        TQuery idx(db_.Query1.DatabaseName);
        idx.SetSQL(QStringLiteral("select name from sqlite_master where type = 'index' and sql is not null and upper(tbl_name) = :n"));
        idx.SetParam(QStringLiteral("n"), name);
        idx.Open();
        for (idx.First(); !idx.Eof(); idx.Next()) {
            q.SetSQL(QStringLiteral("drop index if exists ") + quotedIndexName(idx.Fields(0).AsString()));
            q.ExecSQL();
        }
        // Primary rows first: the primary index is made before the secondary ones.
        QList<int> order;
        for (int pass = 0; pass < 2; ++pass)
            for (cat.First(); !cat.Eof(); cat.Next())
                if (cat.FieldByName(QStringLiteral("Primary")).AsBoolean() == (pass == 0)) order << cat.RecNo() - 1;
        for (const int row : order) {
            cat.First();
            for (int i = 0; i < row; ++i) cat.Next();
            const bool primary = cat.FieldByName(QStringLiteral("Primary")).AsBoolean();
            const QString tag = cat.FieldByName(QStringLiteral("Index_Tag")).AsString().trimmed();
            QStringList cols;
            for (const QString &f : cat.FieldByName(QStringLiteral("IndexFields")).AsString().split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts))
                cols << quotedIndexName(f.trimmed()) + (primary ? QString() : QStringLiteral(" collate nocase"));
            if (cols.isEmpty()) throw std::runtime_error(("No index fields for " + name + " " + tag).toStdString());
            const QString indexName = name + QLatin1Char('_') + (tag.isEmpty() ? QStringLiteral("PRIMARY") : tag);
            q.SetSQL(QStringLiteral("create ") + (primary ? QStringLiteral("unique ") : QString()) + QStringLiteral("index ") +
                     quotedIndexName(indexName) + QStringLiteral(" on ") + quotedIndexName(name) + QStringLiteral(" (") + cols.join(QLatin1Char(',')) +
                     QLatin1Char(')'));
            q.ExecSQL();
            progress(InIntern(48, QStringLiteral("Reindex")) + QLatin1Char(' ') + name + QStringLiteral(" : ") + tag);
        }
        tx.Commit();
        pump();
        progress(name + QLatin1Char(' ') + InIntern(708, QStringLiteral("Reindexed.")));
        return {};
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Reidx>") + name + QStringLiteral(": ") + ExceptionText(e));
        return ExceptionText(e);
    }
}
