/*
 * Steps a prepared SQLite statement and hands out each column as UTF-8 text. Next moves to a row
 * and Text reads from it, so Text needs a Next that answered true. Integers are written into
 * digits_ and ASCII texts are viewed in the engine's memory; other values go through TField and
 * rest in made_, which is why a view is short-lived.
 */
#include "platform/LocalRows.h"

#include "platform/Database.h"
#include "platform/LocalValues.h"
#include "platform/Query.h"

#include <sqlite3.h>

#include <charconv>
#include <cstring>

namespace {
// True when every byte is below 128: such UTF-8 text reads the same through any conversion.
bool plainAscii(const unsigned char *p, qsizetype n)
{
    unsigned char any = 0;
    // One OR over all bytes keeps any high bit, so a single test at the end is enough.
    for (qsizetype i = 0; i < n; ++i) any |= p[i];
    return any < 0x80;
}

// The view of a value that is not NULL: an empty one is not null either.
QByteArrayView notNull(const char *data, qsizetype size)
{
    // Gives an empty text an address that is not null, which is what tells it from a NULL.
    static const char none[1] = {0};
    return size > 0 ? QByteArrayView(data, size) : QByteArrayView(none, 0);
}
} // namespace

TLocalRows::TLocalRows(const QSqlDatabase &db, const QString &sql)
{
    db_ = LocalNativeHandle(db);
    if (!db_) {
        error_ = QSqlError(QStringLiteral("Not a local database connection"), QString(), QSqlError::ConnectionError);
        return;
    }
    sqlite3_stmt *made = nullptr;
    // The length is in bytes and counts the closing zero: 8 characters give 18.
    const int rc = sqlite3_prepare16_v2(db_, sql.utf16(), int((sql.size() + 1) * sizeof(QChar)), &made, nullptr);
    if (rc != SQLITE_OK || !made) {
        sqlite3_finalize(made);
        // An empty statement or a mere comment prepares without error but yields no statement; it
        // is reported as misuse.
        error_ = LocalEngineError(db_, "Unable to execute statement", QSqlError::StatementError, rc != SQLITE_OK ? rc : SQLITE_MISUSE);
        return;
    }
    stmt_ = made;
}

TLocalRows::~TLocalRows()
{
    if (stmt_) sqlite3_finalize(stmt_);
}

int TLocalRows::ColumnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

QStringList TLocalRows::Columns() const
{
    QStringList names;
    for (int i = 0; i < ColumnCount(); ++i)
        names << QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_name16(stmt_, i))).remove(QLatin1Char('"'));
    return names;
}

bool TLocalRows::Next()
{
    // LocalStepError has reset the statement, so stepping again after a failure would start over
    // from the first row.
    if (!stmt_ || error_.isValid()) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) error_ = LocalStepError(db_, stmt_, rc);
    return false;
}

QByteArrayView TLocalRows::Text(int column)
{
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER: {
        // The longest 64-bit integer takes 20 characters with its sign, which fits digits_; no
        // closing zero is written.
        const auto end = std::to_chars(digits_, digits_ + sizeof digits_, static_cast<long long>(sqlite3_column_int64(stmt_, column))).ptr;
        return QByteArrayView(digits_, end - digits_);
    }
    case SQLITE_TEXT: {
        const unsigned char *text = sqlite3_column_text(stmt_, column);
        // Asked after the text call, so that the size is that of the UTF-8 form.
        const qsizetype size = sqlite3_column_bytes(stmt_, column);
        if (text && plainAscii(text, size)) return notNull(reinterpret_cast<const char *>(text), size);
        break;
    }
    default:
        break;
    }
    // Fractions, bytes and texts beyond ASCII: made as the query layer's field makes them.
    TField field;
    field.Value = LocalColumnValue(stmt_, column);
    if (field.IsNull()) return {};
    // The view points into this member, so the next value made this way overwrites it.
    made_ = field.AsString().toUtf8();
    return notNull(made_.constData(), made_.size());
}
