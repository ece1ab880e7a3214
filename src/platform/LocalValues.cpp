/*
 * Carries values between QVariant and SQLite statements and turns a failed step into a QSqlError.
 * BindLocalValue picks the engine type from the variant's type, LocalColumnValue picks the
 * variant's type from what the current row holds, and LocalStepError also resets the statement.
 */
#include "platform/LocalValues.h"

#include "platform/Database.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <sqlite3.h>

namespace {
// A parameter the driver layer sends as NULL: no value, a null text or bytes, a date or
// time that is not valid.
bool isNullLocalParameter(const QVariant &v)
{
    // The checks after this one look at the held object itself, for instance a QDateTime that is
    // present but not valid.
    if (v.isNull()) return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(v.constData())->isNull();
    case QMetaType::QDateTime:
        return !static_cast<const QDateTime *>(v.constData())->isValid();
    case QMetaType::QDate:
        return !static_cast<const QDate *>(v.constData())->isValid();
    case QMetaType::QTime:
        return !static_cast<const QTime *>(v.constData())->isValid();
    default:
        return false;
    }
}
} // namespace

int BindLocalValue(sqlite3_stmt *st, int index, const QVariant &v)
{
    // The index goes to the engine as it is, so marks count from 1 here.
    if (isNullLocalParameter(v)) return sqlite3_bind_null(st, index);
    const auto text = [st, index](const QString &s) {
        // The text is a temporary of this call, so the engine must copy it.
        return sqlite3_bind_text16(st, index, s.utf16(), int(s.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    };
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray *b = static_cast<const QByteArray *>(v.constData());
        // Bytes, like the QString case below, are bound without a copy: the variant's data must
        // stay alive and unchanged until the statement has run and the mark is bound anew.
        return sqlite3_bind_blob(st, index, b->constData(), int(b->size()), SQLITE_STATIC);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(st, index, v.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(st, index, v.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong:
        // Unsigned values need the 64-bit call: 4294967295 does not fit an int.
        return sqlite3_bind_int64(st, index, v.toLongLong());
    case QMetaType::QDateTime:
        return text(v.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return text(v.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    case QMetaType::QString: {
        const QString *s = static_cast<const QString *>(v.constData());
        return sqlite3_bind_text16(st, index, s->utf16(), int(s->size() * sizeof(QChar)), SQLITE_STATIC);
    }
    default:
        // Types without a case of their own, QDate among them, are stored as the text QVariant
        // gives for them.
        return text(v.toString());
    }
}

QVariant LocalColumnValue(sqlite3_stmt *st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_BLOB: {
        const char *data = static_cast<const char *>(sqlite3_column_blob(st, i));
        // A copy is made because the engine's memory lasts only until the next step or reset.
        return QByteArray(data, sqlite3_column_bytes(st, i));
    }
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, i);
    case SQLITE_NULL:
        // A null that still has the text type, so the caller gets a typed variant rather than an
        // invalid one.
        return QVariant(QMetaType::fromType<QString>());
    default: {
        const QChar *data = static_cast<const QChar *>(sqlite3_column_text16(st, i));
        // The engine counts bytes, QString units of two: 10 bytes are 5 characters.
        return QString(data, sqlite3_column_bytes16(st, i) / int(sizeof(QChar)));
    }
    }
}

QSqlError LocalStepError(sqlite3 *handle, sqlite3_stmt *st, int rc)
{
    // An error is read after the reset, which gives its own code.
    if (rc == SQLITE_ERROR) {
        // The code the reset returns replaces the general SQLITE_ERROR.
        rc = sqlite3_reset(st);
        return LocalEngineError(handle, "Unable to fetch row", QSqlError::ConnectionError, rc);
    }
    // For other codes the message is read first, while the connection still holds that of the
    // failed step.
    QSqlError e = LocalEngineError(handle, "Unable to fetch row", QSqlError::ConnectionError, rc);
    sqlite3_reset(st);
    return e;
}
