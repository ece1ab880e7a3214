#include "platform/ServerCancel.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

TServerCancel::TServerCancel(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver()) return;
    const QVariant handle = db.driver()->handle();
    // The driver's handle is the client library's connection; its type is named after the
    // library's structure or after its typedef, as the Qt version spells it.
    const char *type = handle.isValid() ? handle.typeName() : nullptr;
    if (!type) return;
    if (qstrcmp(type, "sqlite3*") == 0) {
        local_ = *static_cast<sqlite3 *const *>(handle.constData());
        return;
    }
    if (qstrcmp(type, "PGconn*") != 0 && qstrcmp(type, "pg_conn*") != 0) return;
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    if (connection) key_ = PQgetCancel(connection);
}

TServerCancel::~TServerCancel()
{
    if (key_) PQfreeCancel(static_cast<PGcancel *>(key_));
}

bool TServerCancel::Send() const
{
    if (local_) {
        sqlite3_interrupt(static_cast<sqlite3 *>(local_));
        return true;
    }
    if (!key_) return false;
    char error[256] = {};
    return PQcancel(static_cast<PGcancel *>(key_), error, int(sizeof error)) == 1;
}
