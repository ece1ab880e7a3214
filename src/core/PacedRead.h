#pragma once
// A long listing's rows read from the station's database at the long work's pace: one by
// one from a forward-only statement, so the station's events run between rows at the pace's
// moments and a cancel seen there ends the read.

#include "core/StationDb.h"

#include <QStringList>
#include <functional>

struct TLongWork;

// Runs the statement on the station's tables and gives `row` each row's values (a field's
// text, NULL as an empty text) after `columns` got the column names once; `work` is told the
// count of rows read so far. False once the person cancelled (the rows given until then are
// the caller's to throw away). Throws EDatabaseError when the statement fails.
bool ReadRowsAtPace(StationDb &db, const TBoundStatement &statement, TLongWork &work, const std::function<void(const QStringList &names)> &columns,
                    const std::function<void(const QStringList &values)> &row);
