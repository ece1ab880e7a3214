#pragma once
// The range choice of the configuration listings: the kind (1 reader summary, 2 complete
// reader listing, 3 timers, 4 time zones, 5 system users, 6 access levels, 7 floor zones,
// 8 floor access levels) fixes the table and its key; the operator picks the first and the
// last key, or all of them, and the listing of that range is built in the listing frame.
// Every value is bound; the table and the order column come from fixed lists.

#include "core/StationDb.h"
#include "platform/BandReport.h"
#include "reports/listings/ListingFrame.h"

#include <QString>
#include <QStringList>
#include <functional>

struct TListingKind {
    int Kind;
    int TextNo;
    const char *Caption;
    const char *Table;
    const char *Key;
};

// The kind's row, or null for an unknown kind.
const TListingKind *ListingKind(int kind);

class TListingSelection {
public:
    // rdrSql: the reader window's statement ("select * from rdrmain order by <column>"),
    // whose order column is kept when it is one of the reader table's columns.
    TListingSelection(StationDb &db, int kind, const QString &rdrSql = {});

    // Reads the keys for the two pickers; both ends start at the first key. False when
    // the kind is unknown or the table could not be read.
    bool Load();
    QStringList Keys;
    QString From, To;
    bool All = false;

    // "All" ticked: the first and the last key; cleared: the ends stay.
    void SetAll(bool on);

    // The remark line under the title.
    QString Remark() const;
    // The caption of the dialog for the kind.
    QString Caption() const;

    // View/Print: checks the keys (local tables), then builds the listing of the range.
    // False with the message to show (empty when the failure was only logged).
    bool Build(TBandReport &report, QString &message);

    // The statement of the listing's rows: the reader table in the grid's order, or the
    // SQL database's statement of a configuration kind with the range bound.
    TBoundStatement RowsStatement() const;
    QString OrderColumn() const;

    int Kind() const { return kind_; }

private:
    bool keyExists(const QString &key) const;
    StationDb &db_;
    int kind_;
    QString rdrSql_;
};

