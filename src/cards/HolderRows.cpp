#include "cards/HolderRows.h"

#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"

#include <exception>

namespace {
const QLatin1String kOrderBy(" order by ");
}

bool THolderRows::Open(const QString &sql, const QVariantMap &params, const QString &key)
{
    Close();
    try {
        const int at = sql.lastIndexOf(kOrderBy, -1, Qt::CaseInsensitive);
        const QString base = at < 0 ? sql : sql.left(at);
        const QString order = at < 0 ? QString() : sql.mid(at + kOrderBy.size()).trimmed();
        // The order the operator chose, then the unique key, so that batches read at
        // different times line up.
        QString fullOrder = order;
        if (order.compare(key, Qt::CaseInsensitive) != 0)
            fullOrder = order.isEmpty() ? key : order + QStringLiteral(", ") + key;
        batchSql_ = base + kOrderBy + fullOrder + QStringLiteral(" limit :batchlimit offset :batchoffset");
        params_ = params;
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select count(*) from (") + base + QStringLiteral(") holders"), params_, true)) return false;
        total_ = q.Fields(0).AsInteger();
        active_ = true;
        exhausted_ = false;
        nextBatch_ = FirstBatch;
        FetchMore();
        return active_;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.List> : ") + ExceptionText(e));
        Close();
        return false;
    }
}

void THolderRows::Close()
{
    active_ = false;
    exhausted_ = true;
    rows_.clear();
    names_.clear();
    total_ = 0;
}

int THolderRows::FetchMore()
{
    if (!CanFetchMore()) return 0;
    try {
        TQuery q(db_.Database1.DatabaseName);
        QVariantMap p = params_;
        p.insert(QStringLiteral("batchlimit"), nextBatch_);
        p.insert(QStringLiteral("batchoffset"), Fetched());
        db_.RunSQL(q, batchSql_, p, true);
        if (!q.Active()) {
            // The statement failed (logged): what was read stays, nothing more is read.
            exhausted_ = true;
            if (rows_.isEmpty()) active_ = false;
            total_ = Fetched();
            return 0;
        }
        if (names_.isEmpty()) names_ = q.FieldNames();
        const int before = Fetched();
        for (q.First(); !q.Eof(); q.Next()) {
            QVector<QVariant> row(q.FieldCount());
            for (int i = 0; i < row.size(); ++i) row[i] = q.Fields(i).Value;
            rows_.append(std::move(row));
        }
        const int added = Fetched() - before;
        // A short batch is the end of the list, whatever the count said when it opened.
        if (added < nextBatch_) exhausted_ = true;
        if (exhausted_ || Fetched() > total_) total_ = Fetched();
        nextBatch_ = qMin(nextBatch_ * 2, LargestBatch);
        return added;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.List> : ") + ExceptionText(e));
        exhausted_ = true;
        total_ = Fetched();
        return 0;
    }
}

bool THolderRows::Reach(int row)
{
    while (row >= Fetched() && CanFetchMore())
        if (FetchMore() == 0) break;
    return row >= 0 && row < Fetched();
}

int THolderRows::fieldIndex(const QString &name) const
{
    for (int i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QVariant THolderRows::Value(int row, const QString &field) const
{
    const int i = fieldIndex(field);
    if (i < 0 || row < 0 || row >= Fetched()) return {};
    return rows_[row].value(i);
}
