#pragma once
// Many rows appended to a table of a local database through the engine's own prepared
// statement, each value bound as the text or number it is. The query layer wraps every value
// it binds and looks at it again for every row, which for a copy of a million rows into a
// file of their own cost several times the engine's own work.

#include <QSqlDatabase>
#include <QSqlError>
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

struct sqlite3_stmt;

class TLocalInsert {
public:
    // Prepares `sql` (its values as positional "?" marks) on the open local connection `db`;
    // Ready answers false, and Error says why, when it could not.
    TLocalInsert(const QSqlDatabase &db, const QString &sql);
    ~TLocalInsert();
    TLocalInsert(const TLocalInsert &) = delete;
    TLocalInsert &operator=(const TLocalInsert &) = delete;

    bool Ready() const { return stmt_ != nullptr; }
    // The value of mark i (from 0) for the next row; a null text is a null, an empty one a
    // text, as the query layer binds them.
    void Text(int i, const QString &value);
    // A text, never a null.
    void Text(int i, QStringView value);
    void Integer(int i, qint64 value);
    void Real(int i, double value);
    void Null(int i);
    // Appends the row bound; false, with Error, when the engine refused it.
    bool Run();
    // The engine's refusal as the query layer gives one (its message and its code).
    QSqlError Error() const { return error_; }

private:
    void fail(int code);
    void *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    QSqlError error_;
    // A buffer for each mark's text, kept until its row is appended.
    std::vector<QByteArray> texts_;
};

// Ends the open transaction of the local connection `db` with its writes kept; false, with the
// engine's refusal and the system's reason for a refused write, when it could not.
bool CommitLocal(const QSqlDatabase &db, QSqlError *error);
