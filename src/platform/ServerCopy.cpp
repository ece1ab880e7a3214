#include "platform/ServerCopy.h"

#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

#include <libpq-fe.h>

namespace {

PGconn *serverConnectionOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    const char *type = handle.isValid() ? handle.typeName() : nullptr;
    if (!type || (qstrcmp(type, "PGconn*") != 0 && qstrcmp(type, "pg_conn*") != 0)) return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

QString serverErrorOf(PGconn *c)
{
    return QString::fromUtf8(PQerrorMessage(c)).trimmed();
}

QString quotedCopyName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

void AppendCopyField(QByteArray &line, const char *data, qsizetype size)
{
    if (!data) {
        line += "\\N";
        return;
    }
    const char *end = data + size;
    const char *run = data;
    for (const char *p = data; p < end; ++p) {
        const char c = *p;
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
        line.append(run, p - run);
        line += '\\';
        line += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
        run = p + 1;
    }
    line.append(run, end - run);
}

TServerCopyIn::TServerCopyIn(const QSqlDatabase &db) : conn_(serverConnectionOf(db)) {}

TServerCopyIn::~TServerCopyIn()
{
    if (open_) abandon("abandoned");
}

bool TServerCopyIn::Begin(const QString &table, const QStringList &columns)
{
    error_.clear();
    auto *c = static_cast<PGconn *>(conn_);
    if (!c) {
        error_ = QStringLiteral("No server connection to copy into.");
        return false;
    }
    QStringList names;
    for (const QString &col : columns) names << quotedCopyName(col);
    const QByteArray sql = (QStringLiteral("copy ") + table + QStringLiteral(" (") + names.join(QLatin1Char(',')) + QStringLiteral(") from stdin")).toUtf8();
    PGresult *r = PQexec(c, sql.constData());
    const bool started = r && PQresultStatus(r) == PGRES_COPY_IN;
    if (!started) error_ = serverErrorOf(c);
    PQclear(r);
    if (!started) {
        // A refused start leaves nothing to read; an unexpected answer is read to its end.
        drain(nullptr);
        return false;
    }
    open_ = true;
    return true;
}

bool TServerCopyIn::Put(const QByteArray &lines)
{
    auto *c = static_cast<PGconn *>(conn_);
    if (!open_) return false;
    if (lines.isEmpty()) return true;
    if (PQputCopyData(c, lines.constData(), int(lines.size())) == 1) return true;
    error_ = serverErrorOf(c);
    abandon("not sent");
    return false;
}

qint64 TServerCopyIn::End()
{
    auto *c = static_cast<PGconn *>(conn_);
    if (!open_) return -1;
    open_ = false;
    if (PQputCopyEnd(c, nullptr) != 1) {
        error_ = serverErrorOf(c);
        drain(nullptr);
        return -1;
    }
    qint64 rows = 0;
    return drain(&rows) ? rows : -1;
}

void TServerCopyIn::abandon(const char *why)
{
    auto *c = static_cast<PGconn *>(conn_);
    open_ = false;
    PQputCopyEnd(c, why);
    const QString first = error_;
    drain(nullptr);
    if (!first.isEmpty()) error_ = first;
}

bool TServerCopyIn::drain(qint64 *rows)
{
    auto *c = static_cast<PGconn *>(conn_);
    bool ok = true;
    while (PGresult *r = PQgetResult(c)) {
        if (PQresultStatus(r) == PGRES_COMMAND_OK) {
            if (rows) *rows = QByteArray(PQcmdTuples(r)).toLongLong();
        } else {
            if (ok && error_.isEmpty()) error_ = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            ok = false;
        }
        PQclear(r);
    }
    return ok;
}

TServerCopyOut::TServerCopyOut(const QSqlDatabase &db) : conn_(serverConnectionOf(db)) {}

TServerCopyOut::~TServerCopyOut()
{
    if (!open_) return;
    // Rows not taken are read to their end: the connection is left as it was found.
    QByteArray rest;
    while (Next(rest)) {
    }
}

bool TServerCopyOut::Begin(const QString &select)
{
    error_.clear();
    auto *c = static_cast<PGconn *>(conn_);
    if (!c) {
        error_ = QStringLiteral("No server connection to copy from.");
        return false;
    }
    PGresult *r = PQexec(c, (QStringLiteral("copy (") + select + QStringLiteral(") to stdout")).toUtf8().constData());
    const bool started = r && PQresultStatus(r) == PGRES_COPY_OUT;
    if (!started) error_ = serverErrorOf(c);
    PQclear(r);
    if (!started) {
        while (PGresult *more = PQgetResult(c)) PQclear(more);
        return false;
    }
    open_ = true;
    return true;
}

bool TServerCopyOut::Next(QByteArray &line)
{
    if (!open_) return false;
    auto *c = static_cast<PGconn *>(conn_);
    char *data = nullptr;
    const int n = PQgetCopyData(c, &data, 0);
    if (n > 0) {
        line = QByteArray(data, n);
        PQfreemem(data);
        return true;
    }
    if (n == -2) error_ = serverErrorOf(c);
    finish();
    return false;
}

bool TServerCopyOut::NextRows(QByteArray &lines, qsizetype bytes)
{
    if (!open_) return false;
    auto *c = static_cast<PGconn *>(conn_);
    bool came = false;
    while (lines.size() < bytes) {
        char *data = nullptr;
        const int n = PQgetCopyData(c, &data, 0);
        if (n <= 0) {
            if (n == -2) error_ = serverErrorOf(c);
            finish();
            break;
        }
        lines.append(data, n);
        PQfreemem(data);
        came = true;
    }
    return came;
}

void TServerCopyOut::finish()
{
    auto *c = static_cast<PGconn *>(conn_);
    open_ = false;
    while (PGresult *r = PQgetResult(c)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && error_.isEmpty()) error_ = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
    }
}
