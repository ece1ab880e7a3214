#pragma once
// A long listing's rows read from the database at the long work's pace: one by one from a
// forward-only statement, so the station's events run between rows at the pace's moments
// and a cancel seen there ends the read.

#include <QString>
#include <QtGlobal>

#include <optional>

class QSqlDatabase;
class TQuery;
struct TLongWork;
struct TBoundStatement;

// Opens the query (its statement and values set) at the long work's pace, `work` told the
// count of rows read so far. False once the person cancelled: the query is then closed and
// holds no rows. Throws EDatabaseError when the statement fails.
bool OpenAtPace(TQuery &q, TLongWork &work);

// The number of rows of `rows` (a statement of any order), counted on a thread and a
// connection of their own on the database `like` is open on, so that the station goes on
// while the database counts; with `work`, waited for at its pace. Nothing once the person
// cancelled (with `work`) or when the count failed (`error` then says why).
std::optional<qint64> CountAside(const QSqlDatabase &like, const TBoundStatement &rows, TLongWork *work, QString *error = nullptr);
