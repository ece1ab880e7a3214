#pragma once
// The card holder list of the SQL editor, read lazily: opening counts the rows and reads
// only the first few; more are read in growing batches as the grid scrolls or a row further
// down is asked for. Every batch is a statement of its own, so no cursor stays open between
// batches, and rows keep one order (ties broken by the staff number).

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

class StationDb;

class THolderRows {
public:
    explicit THolderRows(StationDb &db) : db_(db) {}

    // The list of `sql` (with its `params`); `key` is the unique column that breaks ties of
    // the statement's order. False when the count or the first batch failed (logged).
    bool Open(const QString &sql, const QVariantMap &params, const QString &key);
    void Close();
    bool Active() const { return active_; }

    // The rows the list holds; exact once every row was read.
    int Total() const { return total_; }
    int Fetched() const { return int(rows_.size()); }
    bool CanFetchMore() const { return active_ && !exhausted_; }
    // Reads the next batch; the number of rows it added.
    int FetchMore();
    // Reads batches until `row` is held; false when the list has no such row.
    bool Reach(int row);

    bool HasField(const QString &name) const { return fieldIndex(name) >= 0; }
    // The value of a held row; invalid for a row not read yet or an unknown field.
    QVariant Value(int row, const QString &field) const;

    // The batch statement for rows `offset` on (for tests of the order).
    QString BatchSQL() const { return batchSql_; }
    static constexpr int FirstBatch = 200;
    static constexpr int LargestBatch = 8192;

private:
    int fieldIndex(const QString &name) const;

    StationDb &db_;
    QString batchSql_;
    QVariantMap params_;
    QStringList names_;
    QVector<QVector<QVariant>> rows_;
    int total_ = 0;
    int nextBatch_ = FirstBatch;
    bool active_ = false, exhausted_ = true;
};
