#include "platform/LocalInsert.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

TLocalInsert::TLocalInsert(const QSqlDatabase &db, const QString &sql)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    const char *type = handle.isValid() ? handle.typeName() : nullptr;
    if (!type || qstrcmp(type, "sqlite3*") != 0) {
        error_ = QSqlError(QStringLiteral("Not a local database connection"), QString(), QSqlError::ConnectionError);
        return;
    }
    db_ = *static_cast<sqlite3 *const *>(handle.constData());
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(static_cast<sqlite3 *>(db_), text.constData(), int(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail(rc);
        return;
    }
    stmt_ = stmt;
}

TLocalInsert::~TLocalInsert()
{
    if (stmt_) sqlite3_finalize(stmt_);
}

void TLocalInsert::Text(int i, const QString &value)
{
    if (!stmt_) return;
    if (value.isNull()) sqlite3_bind_null(stmt_, i + 1);
    else sqlite3_bind_text16(stmt_, i + 1, value.utf16(), int(value.size() * 2), SQLITE_TRANSIENT);
}

void TLocalInsert::Real(int i, double value)
{
    if (stmt_) sqlite3_bind_double(stmt_, i + 1, value);
}

void TLocalInsert::Integer(int i, qint64 value)
{
    if (stmt_) sqlite3_bind_int64(stmt_, i + 1, value);
}

void TLocalInsert::Null(int i)
{
    if (stmt_) sqlite3_bind_null(stmt_, i + 1);
}

bool TLocalInsert::Run()
{
    if (!stmt_) return false;
    const int rc = sqlite3_step(stmt_);
    // The engine's message is taken before the statement is made ready for the next row.
    if (rc != SQLITE_DONE) fail(rc);
    sqlite3_reset(stmt_);
    return rc == SQLITE_DONE;
}

void TLocalInsert::fail(int code)
{
    const char *message = db_ ? sqlite3_errmsg(static_cast<sqlite3 *>(db_)) : sqlite3_errstr(code);
    error_ = QSqlError(QStringLiteral("Unable to fetch row"), QString::fromUtf8(message ? message : sqlite3_errstr(code)), QSqlError::StatementError,
                       QString::number(code & 0xff));
}
