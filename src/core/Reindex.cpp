/*
 * Rebuilds table indexes in one of two ways. A local database with an IMTable catalogue has its
 * indexes dropped and created again from the catalogue's rows; otherwise the engine's own reindex
 * statement does the work. RebuildAll collects the table names and calls RebuildTable for each,
 * which picks the way itself. Throughout, an empty string means success and any other text is the
 * message for the operator. Progress, record counts and message processing go out through optional
 * hooks.
 */
#include "core/Reindex.h"

#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/Schema.h"
#include "core/StationDb.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Quotes inside the name are removed, so it cannot end the quoted identifier early: ab"c becomes
// "abc".
QString quotedIndexName(const QString &name) { return QLatin1Char('"') + QString(name).remove(QLatin1Char('"')) + QLatin1Char('"'); }
}

QString ReindexTableName(const QString &fileName)
{
    // Backslashes become slashes first, because QFileInfo does not split at them on every
    // platform. "C:\data\cards.db" gives "CARDS"; the cut is at the first dot, so "a.b.db" gives
    // "A".
    QString name = QFileInfo(QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName().toUpper();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    return name;
}

bool TReindex::catalogueExists()
{
    // The name is compared without regard to case, as databases may report it in different
    // spellings.
    for (const QString &t : db_.Database1.Handle().tables())
        if (t.compare(QLatin1String("IMTable"), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The catalogue's rows are written for the local store's index statements; the SQL server
// keeps its indexes in its own schema.
bool TReindex::byCatalogue() { return db_.Kind() != DbKind::Server && catalogueExists(); }

QStringList TReindex::CatalogueTables(QString *failure)
{
    QStringList names;
    try {
        TQuery q(db_.Query1.DatabaseName);
        q.SetSQL(QStringLiteral("select distinct(TableName) from IMtable"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) names << q.Fields(0).AsString().trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Reidx> catalogue: ") + ExceptionText(e));
        // An empty list can also mean an empty catalogue, so the failure text is what tells the
        // two apart for RebuildAll.
        if (failure) *failure = ExceptionText(e);
        return {};
    }
    return names;
}

// The table of that name (the catalogue's upper-case name) as the database spells it;
// empty when the database has none.
QString TReindex::presentTable(const QString &name)
{
    TQuery q(db_.Query1.DatabaseName);
    // Only the database's side is converted to upper case, so the caller must pass the name in
    // upper case already.
    q.SetSQL(db_.Kind() == DbKind::Server
                 ? QStringLiteral("select table_name from information_schema.tables where table_schema = current_schema() "
                                  "and table_type = 'BASE TABLE' and upper(table_name) = :n")
                 : QStringLiteral("select name from sqlite_master where type = 'table' and upper(name) = :n"));
    q.SetParam(QStringLiteral("n"), name);
    try {
        q.Open();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Reidx>") + name + QStringLiteral(": ") + ExceptionText(e));
        return {};
    }
    return q.Eof() ? QString() : q.Fields(0).AsString().trimmed();
}

QStringList TReindex::RebuildAll()
{
    QStringList messages, names;
    if (byCatalogue()) {
        QString failure;
        names = CatalogueTables(&failure);
        if (!failure.isEmpty()) return {failure};
    } else {
        const bool server = db_.Kind() == DbKind::Server;
        for (const SchemaTable &t : StationTables()) {
            const QString name = (server ? t.serverName : t.localName).toUpper();
            // A schema entry is skipped when it has no name in this edition, repeats an earlier
            // one or has no table in the database, so it produces no "Not Defined." message.
            if (!name.isEmpty() && !names.contains(name) && !presentTable(name).isEmpty()) names << name;
        }
    }
    if (names.isEmpty()) return {QStringLiteral("No table to reindex.")};
    int done = 0;
    for (const QString &name : names) {
        const QString m = RebuildTable(name);
        // A table that fails does not stop the others; it only adds its message and is left out of
        // the count.
        if (m.isEmpty()) ++done;
        else messages << m;
    }
    // With 10 names and one failure the English text reads "9 of 10 tables reindexed."
    if (hooks_.Progress) hooks_.Progress(QStringLiteral("%1 of %2 tables ").arg(done).arg(names.size()) + InIntern(708, QStringLiteral("Reindexed.")).toLower());
    return messages;
}

QString TReindex::rebuildByEngine(const QString &name)
{
    // The database's own spelling is needed because the name is quoted below, and a quoted name
    // can be case-sensitive on the server.
    const QString table = presentTable(name);
    if (table.isEmpty()) return IntlMode ? GetIText(877) : name + QStringLiteral(" Not Defined.");
    try {
        TQuery q(db_.Query1.DatabaseName);
        // The count feeds the RecordCount hook; if the table cannot be read, the exception comes
        // before any progress is shown.
        q.SetSQL(QStringLiteral("select count(*) from ") + quotedIndexName(table));
        q.Open();
        if (hooks_.Progress) hooks_.Progress(InIntern(48, QStringLiteral("Reindex")) + QLatin1Char(' ') + name + QStringLiteral(" ..."));
        if (hooks_.RecordCount) hooks_.RecordCount(q.Fields(0).AsInteger());
        if (hooks_.ProcessMessages) hooks_.ProcessMessages();
        // The server's statement needs the word "table", while SQLite takes the name directly.
        q.SetSQL(QStringLiteral("reindex ") + (db_.Kind() == DbKind::Server ? QStringLiteral("table ") : QString()) + quotedIndexName(table));
        q.ExecSQL();
        if (hooks_.Progress) hooks_.Progress(name + QLatin1Char(' ') + InIntern(708, QStringLiteral("Reindexed.")));
        return {};
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Reidx>") + name + QStringLiteral(": ") + ExceptionText(e));
        return name + QStringLiteral(": ") + ExceptionText(e);
    }
}

QString TReindex::RebuildTable(const QString &fileName)
{
    const QString name = ReindexTableName(fileName);
    if (!byCatalogue()) return rebuildByEngine(name);
    auto progress = [this](const QString &text) {
        if (hooks_.Progress) hooks_.Progress(text);
    };
    auto pump = [this] {
        if (hooks_.ProcessMessages) hooks_.ProcessMessages();
    };
    try {
        TQuery cat(db_.Query1.DatabaseName);
        // The catalogue rows stay open in cat through the whole rebuild, so the other statements
        // use q and idx.
        cat.SetSQL(QStringLiteral("select * from IMTable where upper(TableName) = :n order by Index_Tag"));
        cat.SetParam(QStringLiteral("n"), name);
        cat.Open();
        if (cat.IsEmpty()) return IntlMode ? GetIText(877) : name + QStringLiteral(" Not Defined.");
        // The name becomes part of the new index names as well as the statements, so only these
        // characters pass. Lower case is not listed because ReindexTableName has already converted
        // the name.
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
        // The first pass takes the primary rows and the second the rest, each in Index_Tag order.
        // RecNo counts from 1 and the list from 0: with three rows of which the second is primary,
        // order becomes 1, 0, 2.
        for (int pass = 0; pass < 2; ++pass)
            for (cat.First(); !cat.Eof(); cat.Next())
                if (cat.FieldByName(QStringLiteral("Primary")).AsBoolean() == (pass == 0)) order << cat.RecNo() - 1;
        for (const int row : order) {
            // Fields are read from the current row, so the cursor is walked from the start to the
            // stored offset.
            cat.First();
            for (int i = 0; i < row; ++i) cat.Next();
            const bool primary = cat.FieldByName(QStringLiteral("Primary")).AsBoolean();
            const QString tag = cat.FieldByName(QStringLiteral("Index_Tag")).AsString().trimmed();
            QStringList cols;
            // Fields may be separated by ";" or ",". For a secondary index "DEPT;NAME" becomes
            // "DEPT" collate nocase,"NAME" collate nocase, which makes it ignore ASCII case; a
            // primary index keeps the collation of its columns.
            for (const QString &f : cat.FieldByName(QStringLiteral("IndexFields")).AsString().split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts))
                cols << quotedIndexName(f.trimmed()) + (primary ? QString() : QStringLiteral(" collate nocase"));
            if (cols.isEmpty()) throw std::runtime_error(("No index fields for " + name + " " + tag).toStdString());
            // SQLite index names are unique across the whole database, so the table name in front
            // keeps equal tags of two tables apart. On CARDS an empty tag gives CARDS_PRIMARY and
            // the tag NAME gives CARDS_NAME.
            const QString indexName = name + QLatin1Char('_') + (tag.isEmpty() ? QStringLiteral("PRIMARY") : tag);
            q.SetSQL(QStringLiteral("create ") + (primary ? QStringLiteral("unique ") : QString()) + QStringLiteral("index ") +
                     quotedIndexName(indexName) + QStringLiteral(" on ") + quotedIndexName(name) + QStringLiteral(" (") + cols.join(QLatin1Char(',')) +
                     QLatin1Char(')'));
            q.ExecSQL();
            progress(InIntern(48, QStringLiteral("Reindex")) + QLatin1Char(' ') + name + QStringLiteral(" : ") + tag);
        }
        // The commit must precede pump, so that handlers run by waiting messages find the new
        // indexes in place and no transaction open.
        tx.Commit();
        pump();
        progress(name + QLatin1Char(' ') + InIntern(708, QStringLiteral("Reindexed.")));
        return {};
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Reidx>") + name + QStringLiteral(": ") + ExceptionText(e));
        return ExceptionText(e);
    }
}
