#pragma once
// The rows the access report viewer shows, read a page at a time so that a report of a
// million transactions opens as fast as its first page; and the two listings the viewer
// previews: the transaction listing of the rows and the traffic flow report of Traffic.

#include "platform/BandReport.h"
#include "reports/access/AccessReport.h"

#include <QHash>

#include <functional>

class TAccessRows {
public:
    // `tieBreak` is a column that makes the order total (the pages must not overlap).
    TAccessRows(StationDb &db, TBoundStatement statement, QString tieBreak);

    // Counts the rows and reads the first page; false with the error text on failure.
    bool Open(QString *error = nullptr);
    bool Active() const { return open_; }
    int Count() const { return count_; }
    // The row at index (0-based), read with its page when not read yet.
    TAccessViewRow Row(int index);
    // Every row in the report's order, read by one query as it goes (never a page at a
    // time): `each` answers false to stop. False when the rows could not be read.
    bool ForEach(const std::function<bool(const TAccessViewRow &)> &each) const;
    // Every row at once (small reports).
    QList<TAccessViewRow> All();
    const TBoundStatement &Statement() const { return statement_; }
    const QString &TieBreak() const { return tieBreak_; }
    StationDb &Database() const { return db_; }

    static constexpr int PageRows = 500;

private:
    bool readPage(int page);
    StationDb &db_;
    TBoundStatement statement_;
    QString tieBreak_;
    QStringList names_;
    QHash<int, QList<QStringList>> pages_;
    int count_ = 0;
    bool open_ = false;
};

struct TAccessListingOptions {
    bool Server = false;
    QString Remark;       // "From ... To ..." or empty
    QString CompanyName;
    bool Restricted = false;
};

// The transaction listing of the rows, and of the report's rows read as the layout goes.
TBandReport AccessTransactionListing(const QList<TAccessViewRow> &rows, const TAccessListingOptions &o);
TBandReport AccessTransactionListing(const TAccessRows &rows, const TAccessListingOptions &o);
// The traffic flow report of the rows of Traffic (tag_name, count1, count2, count3).
TBandReport TrafficFlowListing(const QList<QStringList> &traffic, const QString &remark);
// The Traffic rows in tag order.
QList<QStringList> ReadTraffic(StationDb &db);
