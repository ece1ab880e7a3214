#pragma once
// The card holder list of the SQL editor, read lazily: opening counts the rows and reads
// only the first few; more are read in growing batches as the grid scrolls or a row further
// down is asked for. Every batch is a statement of its own, so no cursor stays open between
// batches, and rows keep one order (ties broken by the staff number). A row far below those
// read (a holder found by a look-up) is read with the batch around it, without the rows
// before it; a look-up finds its holder through the table's indexes and counts the rows
// before it.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>
#include <QMap>
#include <functional>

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
    // The rows read from the top without a gap.
    int Fetched() const { return int(rows_.size()); }
    // One past the last row read (rows read around a holder found further down count).
    int Extent() const { return far_.isEmpty() ? Fetched() : qMax(Fetched(), far_.lastKey() + 1); }
    bool CanFetchMore() const { return active_ && !(exhausted_ && Extent() >= total_); }
    // Reads the next batch after the last row read; the number of rows it added.
    int FetchMore();
    // Reads what is needed to hold `row`: the batches down to it when it is near the rows
    // read, else the batch around it; false when the list has no such row.
    bool Reach(int row);
    // The first row of the list, in its order, for which `condition` (on the list's columns,
    // named as in a select of them, with `params`) holds and `accept` agrees; -1 when none.
    // The rows are looked for through the statement, so an indexed condition reads only the
    // holders it names.
    // -2 when the list's order is not one a statement can count by (the caller walks the rows).
    int Locate(const QString &condition, const QVariantMap &params, const QString &column = {},
               const std::function<bool(const QVariant &)> &accept = {});

    bool HasField(const QString &name) const { return fieldIndex(name) >= 0; }
    // The value of a held row; invalid for a row not read yet or an unknown field.
    QVariant Value(int row, const QString &field) const;

    // The batch statement for rows `offset` on (for tests of the order).
    QString BatchSQL() const { return batchSql_; }
    static constexpr int FirstBatch = 200;
    static constexpr int LargestBatch = 8192;

private:
    int fieldIndex(const QString &name) const;
    bool held(int row) const { return (row >= 0 && row < Fetched()) || far_.contains(row); }
    // Reads `limit` rows from `offset` on into the rows held; the number read.
    int fetchWindow(int offset, int limit);
    // Reads the next batch below the rows read from the top; the number read.
    int fetchPrefix();

    StationDb &db_;
    QString batchSql_;
    QVariantMap params_;
    QStringList names_;
    QVector<QVector<QVariant>> rows_;
    // Rows read below the gap after rows_, by their place in the list.
    QMap<int, QVector<QVariant>> far_;
    // The list's statement without its order, and its order with the key after it, each
    // column named as the statement's result names it.
    QString base_, order_, orderColumn_, keyColumn_;
    int total_ = 0;
    int nextBatch_ = FirstBatch;
    bool active_ = false, exhausted_ = true;
};
