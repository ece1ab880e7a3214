#pragma once
// A listing's rows read by its statement on a connection and a thread of their own each time
// the listing is laid out: a statement that sorts a large table first never holds the
// station's thread, the preview shows its first page once that page's rows have come and
// counts the pages as the others come, and only the reading's queue of rows is held, never
// the whole listing.

#include "platform/BandReport.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class TAsideRows;

class TAsideReportRows : public TReportData {
public:
    // The rows of `sql` with its bound `params` on the database `like` is open on, given as
    // `columns` (the statement's columns by name, any letter case, in this order), each value
    // without the blanks at its end; `count` their number where it is known (-1: not known).
    TAsideReportRows(const QSqlDatabase &like, QString sql, QVariantMap params, QStringList columns, qint64 count = -1);
    ~TAsideReportRows() override;
    QStringList Columns() const override { return columns_; }
    qint64 Count() const override { return count_; }
    // Starts the reading again from the first row.
    void Rewind() override;
    bool Next(QStringList &values) override;
    bool Skip() override;
    qint64 SkipAhead(qint64 n) override;
    bool Ready(qint64 n) const override;
    void Await(int ms) override;
    // Why the last reading failed; empty when it did not.
    QString Error() const { return error_; }

private:
    // The reading under way, begun at the first look at the rows; null once it ended.
    TAsideRows *reading();
    bool ended();
    QSqlDatabase like_;
    QString sql_;
    QVariantMap params_;
    QStringList columns_;
    qint64 count_ = -1;
    std::unique_ptr<TAsideRows> reader_;
    bool begun_ = false;
    QString error_;
};
