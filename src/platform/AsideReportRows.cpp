/*
 * Feeds a report from a background reader that each rewind replaces. Next and the skips draw on
 * the same reader, so they move one shared position; at its end or failure the error is kept and
 * the reader dropped.
 */
#include "platform/AsideReportRows.h"

#include "platform/AsideRows.h"

TAsideReportRows::TAsideReportRows(const QSqlDatabase &like, QString sql, QVariantMap params, QStringList columns, qint64 count)
    : like_(like), sql_(std::move(sql)), params_(std::move(params)), columns_(std::move(columns)), count_(count)
{
}

TAsideReportRows::~TAsideReportRows() = default;

void TAsideReportRows::Rewind()
{
    // Destroying the old reader stops its statement and joins its thread before another starts.
    reader_.reset();
    error_.clear();
    TAsideRows::Shape shape;
    shape.Columns = columns_;
    reader_ = std::make_unique<TAsideRows>(like_, QList<TAsideRows::Statement>{{sql_, params_}}, shape);
    begun_ = true;
}

TAsideRows *TAsideReportRows::reading()
{
    // Rows asked for before any Rewind come from the first row; once they have ended they
    // stay ended until the next Rewind.
    if (!begun_) Rewind();
    return reader_.get();
}

bool TAsideReportRows::ended()
{
    // The error is copied first because it goes with the reader; begun_ stays true, so reading()
    // then gives null.
    if (reader_) error_ = reader_->Error();
    reader_.reset();
    return false;
}

bool TAsideReportRows::Next(QStringList &values)
{
    TAsideRows *r = reading();
    if (!r || !r->Next(values)) return ended();
    for (QString &v : values) {
        // "ab  " has size 4 and is cut to 2; leading blanks stay.
        qsizetype n = v.size();
        while (n > 0 && v.at(n - 1).isSpace()) --n;
        if (n < v.size()) v.truncate(n);
    }
    return true;
}

bool TAsideReportRows::Skip()
{
    QStringList values;
    TAsideRows *r = reading();
    return r && r->Next(values) ? true : ended();
}

qint64 TAsideReportRows::SkipAhead(qint64 n)
{
    TAsideRows *r = reading();
    if (!r) return 0;
    // The reading thread steps over those not yet come.
    r->Skip(n);
    return n;
}

bool TAsideReportRows::Ready(qint64 n) const { return !begun_ || !reader_ || reader_->Ready(n); }

void TAsideReportRows::Await(int ms)
{
    if (reader_) reader_->Await(ms);
}
