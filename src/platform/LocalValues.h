#pragma once
// Values between the station and the local engine's own interface, as the driver layer
// gives and takes them: one routine each way for every reader of a local statement.

#include <QSqlError>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// Binds a value to a statement's mark (1-based) as the driver layer binds it. Text and bytes
// are read from the value itself, which must outlive the statement's run.
int BindLocalValue(sqlite3_stmt *statement, int index, const QVariant &value);

// A column's value of the statement's row as the driver layer gives it: integers as 64-bit
// numbers, reals as doubles, blobs as bytes, NULL as a null text, anything else as text.
QVariant LocalColumnValue(sqlite3_stmt *statement, int column);

// A step's failure (its code `rc`) as the driver layer gives it; the statement is reset.
QSqlError LocalStepError(sqlite3 *handle, sqlite3_stmt *statement, int rc);
