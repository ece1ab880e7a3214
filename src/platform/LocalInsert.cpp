/*
 * Appends rows through one prepared statement on the SQLite handle taken from a Qt connection, and
 * commits on that same handle. The constructor prepares the statement and makes one text buffer
 * per mark; the caller then binds a row's values and calls Run, again and again. When preparing
 * failed the statement stays null, the binding calls do nothing and Run answers false.
 */
#include "platform/LocalInsert.h"

#include "platform/Database.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>

TLocalInsert::TLocalInsert(const QSqlDatabase &db, const QString &sql)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    const char *type = handle.isValid() ? handle.typeName() : nullptr;
    // The variant holds a pointer to the handle under this type name; the cast below is valid only
    // for that type.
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
    // Sized once for all rows, so each buffer keeps its place and can be filled again.
    texts_.resize(size_t(std::max(0, sqlite3_bind_parameter_count(stmt))));
}

TLocalInsert::~TLocalInsert()
{
    if (stmt_) sqlite3_finalize(stmt_);
}

void TLocalInsert::Text(int i, const QString &value)
{
    if (!stmt_) return;
    // The engine counts marks from 1, the callers from 0.
    if (value.isNull()) sqlite3_bind_null(stmt_, i + 1);
    else Text(i, QStringView(value));
}

void TLocalInsert::Text(int i, QStringView value)
{
    if (!stmt_) return;
    // Plain ASCII, most values, is handed over in the engine's own encoding from a buffer of
    // the mark's that lives until the row is appended: the engine then neither copies nor
    // converts it.
    if (i >= 0 && size_t(i) < texts_.size()) {
        QByteArray &b = texts_[size_t(i)];
        b.resize(value.size());
        char *out = b.data();
        bool ascii = true;
        for (const QChar c : value) {
            const char16_t u = c.unicode();
            // Copying and checking share one pass; after a character from 0x80 up the narrowed
            // bytes are useless and the UTF-16 call below binds the value instead.
            ascii = ascii && u < 0x80;
            *out++ = char(u);
        }
        if (ascii) {
            // SQLITE_STATIC makes the engine keep the pointer, so the buffer must not change until
            // the mark is bound again or the statement is finalized.
            sqlite3_bind_text(stmt_, i + 1, b.constData(), int(b.size()), SQLITE_STATIC);
            return;
        }
    }
    // The view may end before Run, so the engine takes its own copy. The size is in bytes, two for
    // each UTF-16 unit.
    sqlite3_bind_text16(stmt_, i + 1, value.utf16(), int(value.size() * 2), SQLITE_TRANSIENT);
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
    // A reset keeps the bindings: a mark not bound again carries its last value into the next row.
    sqlite3_reset(stmt_);
    return rc == SQLITE_DONE;
}

void TLocalInsert::fail(int code)
{
    if (db_) {
        // The low byte is the primary result code: 2067, a broken unique constraint, becomes 19,
        // the general constraint code.
        error_ = LocalEngineError(static_cast<sqlite3 *>(db_), "Unable to fetch row", QSqlError::StatementError, code & 0xff);
        return;
    }
    error_ = QSqlError(QStringLiteral("Unable to fetch row"), QString::fromUtf8(sqlite3_errstr(code)), QSqlError::StatementError, QString::number(code & 0xff));
}

bool CommitLocal(const QSqlDatabase &db, QSqlError *error)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    const char *type = handle.isValid() ? handle.typeName() : nullptr;
    if (!type || qstrcmp(type, "sqlite3*") != 0) {
        if (error) *error = QSqlError(QStringLiteral("Not a local database connection"), QString(), QSqlError::ConnectionError);
        return false;
    }
    sqlite3 *h = *static_cast<sqlite3 *const *>(handle.constData());
    // The statement goes straight to the engine, not through the driver's own commit call.
    const int rc = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    if (error) *error = LocalEngineError(h, "Unable to commit transaction", QSqlError::TransactionError, rc & 0xff);
    return false;
}
