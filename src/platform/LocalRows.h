#pragma once
// A statement of a local database read row by row through the engine's own interface, each
// value taken as the text the query layer's field gives for it (TField::AsString), in UTF-8.
// Plain texts and whole numbers, what most rows hold, come from the engine as they are: no
// value object, no text of the station's and no conversion is made for each of them.

#include <QByteArray>
#include <QByteArrayView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

class TLocalRows {
public:
    // Prepares `sql` on the open local connection `db`, on the thread that uses it; Ready
    // answers false, and Error says why, when it could not.
    TLocalRows(const QSqlDatabase &db, const QString &sql);
    ~TLocalRows();
    TLocalRows(const TLocalRows &) = delete;
    TLocalRows &operator=(const TLocalRows &) = delete;

    bool Ready() const { return stmt_ != nullptr; }
    // The statement's column names as the query layer gives them (without quotes).
    QStringList Columns() const;
    int ColumnCount() const;
    // Steps to the next row; false after the last one or when the step failed (Error then
    // says why).
    bool Next();
    // The current row's value of a column: a null view for a NULL, else its text in UTF-8
    // (an empty text is not null). It lasts until the next call or step.
    QByteArrayView Text(int column);
    // The engine's refusal as the query layer gives one; no error while there was none.
    QSqlError Error() const { return error_; }

private:
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    QSqlError error_;
    char digits_[24];
    QByteArray made_; // a value's text made through the query layer's field
};
