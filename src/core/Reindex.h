#pragma once
// Rebuilding the indexes of the station's tables. A local database whose site keeps the
// catalogue IMTable (one row per index: TableName, Primary, IndexFields, Index_Tag) gets the
// catalogue's indexes: on the local store a table's indexes live in the station's database
// file, so a rebuild drops the table's indexes and makes each catalogue index afresh (the
// primary one unique, the others without regard to case), all in one transaction: a failed
// rebuild keeps the old indexes. Without a catalogue (a fresh installation ships none) and on
// the SQL server, the database engine rebuilds every index the table has from the station's
// own schema.

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;

// The catalogue's name for a table given as a file name: without folder, upper case, cut
// before the first ".".
QString ReindexTableName(const QString &fileName);

struct TReindexHooks {
    std::function<void(const QString &)> Progress;   // the progress box
    std::function<void(int)> RecordCount;            // the "Total Records:" box
    std::function<void()> ProcessMessages;
};

class TReindex {
public:
    explicit TReindex(StationDb &db, TReindexHooks hooks = {}) : db_(db), hooks_(std::move(hooks)) {}
    // Rebuilds one table. Answers the message to show: the table not defined (neither in the
    // catalogue nor in the database), or the engine's error; empty after a rebuild.
    QString RebuildTable(const QString &fileName);
    // Every distinct TableName of the catalogue, in the order the query gives them. A query
    // that fails answers nothing and its message in failure.
    QStringList CatalogueTables(QString *failure = nullptr);
    // Rebuilds every table of the catalogue, or without one every table of the station the
    // database has; answers the messages of those that failed (or why none was tried). The
    // progress box ends with how many were rebuilt.
    QStringList RebuildAll();

private:
    bool catalogueExists();
    bool byCatalogue();
    QString rebuildByEngine(const QString &name);
    QString presentTable(const QString &name);
    StationDb &db_;
    TReindexHooks hooks_;
};
