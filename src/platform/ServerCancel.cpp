#include "platform/ServerCancel.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

TServerCancel::TServerCancel(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver()) return;
    const QVariant handle = db.driver()->handle();
    // The driver's handle is the client library's connection; its type is named after the
    // library's structure or after its typedef, as the Qt version spells it.
    const char *type = handle.isValid() ? handle.typeName() : nullptr;
    if (!type || (qstrcmp(type, "PGconn*") != 0 && qstrcmp(type, "pg_conn*") != 0)) return;
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    if (connection) key_ = PQgetCancel(connection);
}

TServerCancel::~TServerCancel()
{
    if (key_) PQfreeCancel(static_cast<PGcancel *>(key_));
}

bool TServerCancel::Send() const
{
    if (!key_) return false;
    char error[256] = {};
    return PQcancel(static_cast<PGcancel *>(key_), error, int(sizeof error)) == 1;
}
