#pragma once
// Rebuilding the indexes of the local tables from the catalogue IMTable: one row per index
// (TableName, Primary, IndexFields, Index_Tag). On the local store a table's indexes live
// in the station's database file, so a rebuild drops the table's indexes and makes each
// catalogue index afresh (the primary one unique, the others without regard to case), all
// in one transaction: a failed rebuild keeps the old indexes.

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
    // Rebuilds one table. Answers the message to show: the catalogue missing, the table
    // not defined in it, or the engine's error; empty after a rebuild.
    QString RebuildTable(const QString &fileName);
    // Every distinct TableName of the catalogue, in the order the query gives them.
    QStringList CatalogueTables();
    // Rebuilds every catalogue table; answers the messages of those that failed.
    QStringList RebuildAll();

private:
    bool catalogueExists();
    StationDb &db_;
    TReindexHooks hooks_;
};
