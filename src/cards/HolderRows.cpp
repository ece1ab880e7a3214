#include "cards/HolderRows.h"

#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"
#include "platform/SqlDialect.h"

#include <iterator>

#include <exception>

namespace {
const QLatin1String kOrderBy(" order by ");

// A column of the list's statement as its result names it ("c.staff_number" is "staff_number");
// empty for anything but a plain column.
QString resultColumn(const QString &column)
{
    const QString plain = column.mid(column.lastIndexOf(QLatin1Char('.')) + 1).trimmed();
    for (const QChar ch : plain)
        if (!ch.isLetterOrNumber() && ch != QLatin1Char('_')) return {};
    return plain;
}
} // namespace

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
        base_ = base;
        keyColumn_ = resultColumn(key);
        orderColumn_ = order.isEmpty() ? QString() : resultColumn(order);
        // An order that is not one plain column is walked, not counted.
        order_ = keyColumn_.isEmpty() || (!order.isEmpty() && orderColumn_.isEmpty())
                     ? QString()
                     : (orderColumn_.isEmpty() || orderColumn_.compare(keyColumn_, Qt::CaseInsensitive) == 0
                            ? QStringLiteral("h.") + keyColumn_
                            : QStringLiteral("h.") + orderColumn_ + QStringLiteral(", h.") + keyColumn_);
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
    far_.clear();
    names_.clear();
    total_ = 0;
}

int THolderRows::FetchMore()
{
    if (!CanFetchMore()) return 0;
    if (far_.isEmpty()) return fetchPrefix();
    const int added = fetchWindow(Extent(), nextBatch_);
    nextBatch_ = qMin(nextBatch_ * 2, LargestBatch);
    return added;
}

int THolderRows::fetchWindow(int offset, int limit)
{
    if (!active_) return 0;
    try {
        TQuery q(db_.Database1.DatabaseName);
        QVariantMap p = params_;
        p.insert(QStringLiteral("batchlimit"), limit);
        p.insert(QStringLiteral("batchoffset"), offset);
        db_.RunSQL(q, batchSql_, p, true);
        if (!q.Active()) return 0; // logged; what was read stays
        if (names_.isEmpty()) names_ = q.FieldNames();
        int added = 0;
        for (q.First(); !q.Eof(); q.Next(), ++added) {
            QVector<QVariant> row(q.FieldCount());
            for (int i = 0; i < row.size(); ++i) row[i] = q.Fields(i).Value;
            if (offset + added >= Fetched()) far_.insert(offset + added, std::move(row));
        }
        if (added < limit) {
            // The list ends within this batch, whatever the count said when it opened.
            exhausted_ = true;
            total_ = qMax(Fetched(), offset + added);
            while (!far_.isEmpty() && far_.lastKey() >= total_) far_.erase(std::prev(far_.end()));
        } else if (Extent() > total_) {
            total_ = Extent();
        }
        return added;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.List> : ") + ExceptionText(e));
        return 0;
    }
}

int THolderRows::fetchPrefix()
{
    if (!active_ || (exhausted_ && Fetched() >= total_)) return 0;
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
        // Rows read around a holder found further down are now among those from the top.
        while (!far_.isEmpty() && far_.firstKey() < Fetched()) far_.erase(far_.begin());
        // A short batch is the end of the list, whatever the count said when it opened.
        if (added < nextBatch_) {
            exhausted_ = true;
            far_.clear();
            total_ = Fetched();
        } else if (Extent() > total_) {
            total_ = Extent();
        }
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
    if (row < 0 || held(row)) return row >= 0;
    // Near the rows read from the top: the batches down to it, as the grid scrolls.
    if (row < Fetched() + LargestBatch)
        while (!held(row) && active_ && !(exhausted_ && Fetched() >= total_))
            if (fetchPrefix() == 0) break;
    // Far below them: the batch around it alone.
    if (!held(row) && active_ && (!exhausted_ || row < total_)) fetchWindow(row - row % FirstBatch, FirstBatch);
    return held(row);
}

int THolderRows::Locate(const QString &condition, const QVariantMap &params, const QString &column,
                        const std::function<bool(const QVariant &)> &accept)
{
    if (!active_) return -1;
    if (order_.isEmpty()) return -2;
    try {
        QVariantMap p = params_;
        for (auto it = params.begin(); it != params.end(); ++it) p.insert(it.key(), it.value());
        const QString from = QStringLiteral("select * from (") + base_ + QStringLiteral(") h");
        // The holders the condition names, in the list's order, until one is accepted.
        QVariant key, orderValue;
        bool found = false;
        constexpr int kBatch = 200;
        for (int offset = 0; !found; offset += kBatch) {
            TQuery q(db_.Database1.DatabaseName);
            p.insert(QStringLiteral("locatelimit"), kBatch);
            p.insert(QStringLiteral("locateoffset"), offset);
            if (!db_.RunSQL(q, from + QStringLiteral(" where (") + condition + QStringLiteral(")") + kOrderBy + order_ +
                                   QStringLiteral(" limit :locatelimit offset :locateoffset"),
                            p, true))
                return -1;
            int n = 0;
            for (q.First(); !q.Eof() && !found; q.Next(), ++n)
                if (!accept || accept(q.FieldByName(column).Value)) {
                    found = true;
                    key = q.FieldByName(keyColumn_).Value;
                    if (!orderColumn_.isEmpty()) orderValue = q.FieldByName(orderColumn_).Value;
                }
            if (!found && n < kBatch) return -1;
        }
        // Its place: the rows before it in the list's order (the database's own comparison,
        // which its order follows; a local database puts empty values first, the server last).
        const bool server = db_.Kind() == DbKind::Server;
        const QString k = QStringLiteral("h.") + keyColumn_;
        QString before = k + QStringLiteral(" < :locatekey");
        p.insert(QStringLiteral("locatekey"), key);
        if (!orderColumn_.isEmpty() && orderColumn_.compare(keyColumn_, Qt::CaseInsensitive) != 0) {
            const QString c = QStringLiteral("h.") + orderColumn_;
            if (orderValue.isNull()) {
                before = server ? QStringLiteral("(%1 is not null or (%1 is null and %2))").arg(c, before)
                                : QStringLiteral("(%1 is null and %2)").arg(c, before);
            } else {
                p.insert(QStringLiteral("locateorder"), orderValue);
                before = QStringLiteral("(%1 < :locateorder or (%1 = :locateorder and %2)").arg(c, before) +
                         (server ? QStringLiteral(")") : QStringLiteral(" or %1 is null)").arg(c));
            }
        }
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select count(*) from (") + base_ + QStringLiteral(") h where ") + before, p, true))
            return -1;
        const int row = q.Fields(0).AsInteger();
        // The row read there must be the holder found; if the order's comparison and the
        // count disagree, the caller walks the list instead.
        if (!Reach(row) || Value(row, keyColumn_).toString().trimmed() != key.toString().trimmed()) return -2;
        return row;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.List> : ") + ExceptionText(e));
        return -2;
    }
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
    if (i < 0 || !held(row)) return {};
    return row < Fetched() ? rows_[row].value(i) : far_.value(row).value(i);
}
