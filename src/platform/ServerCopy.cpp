/*
 * Moves rows into and out of the server by its COPY protocol, straight on the libpq connection
 * that an open QSqlDatabase holds. TServerCopyIn goes through Begin, Put as often as needed, then
 * End; TServerCopyOut goes through Begin, then reads until a call gives false. In both, open_ is
 * true only while a copy is running, and ending one reads the results until PQgetResult gives
 * null, because libpq takes no new command before that. The two free functions work on single
 * fields of the text form and touch no connection.
 */
#include "platform/ServerCopy.h"

#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

#include <libpq-fe.h>

namespace {

// The variant holds a pointer to the connection, so its data is a pointer to that pointer. The
// type name is compared first because the cast checks nothing. The driver keeps ownership, so
// nothing here closes the connection.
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

// A quote inside the name is doubled: a"b becomes "a""b".
QString quotedCopyName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

// Copies the stretches between special bytes whole and puts a two-character escape for each
// special byte: a, tab, b becomes a\tb. An empty value that is not null adds nothing, which keeps
// it apart from the missing value.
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

QString UnescapedCopyField(QStringView field)
{
    QString out;
    out.reserve(field.size());
    const auto digit = [](QChar c, int base) {
        // The 99 is over either base, so a character that is no digit gives -1, as does 8 in base
        // 8.
        const int v = c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - u'0'
                      : c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f') ? c.toLower().unicode() - u'a' + 10
                                                                                          : 99;
        return v < base ? v : -1;
    };
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 >= field.size()) {
            out += c;
            continue;
        }
        const QChar e = field.at(++i);
        switch (e.unicode()) {
        case u't': out += QLatin1Char('\t'); break;
        case u'n': out += QLatin1Char('\n'); break;
        case u'r': out += QLatin1Char('\r'); break;
        case u'b': out += QLatin1Char('\b'); break;
        case u'f': out += QLatin1Char('\f'); break;
        case u'v': out += QLatin1Char('\v'); break;
        default: {
            // A character code: up to three octal digits, or x and up to two hexadecimal ones.
            const bool hex = e == QLatin1Char('x') && i + 1 < field.size() && digit(field.at(i + 1), 16) >= 0;
            const int base = hex ? 16 : 8, most = hex ? 2 : 3;
            qsizetype k = hex ? i + 1 : i;
            int code = 0, taken = 0;
            // For \x41, k starts after the x and code becomes 4 * 16 + 1 = 65, an A; for \101 it
            // starts at the first digit and 64 + 0 + 1 gives the same.
            for (; taken < most && k < field.size() && digit(field.at(k), base) >= 0; ++taken, ++k) code = code * base + digit(field.at(k), base);
            if (taken == 0) {
                out += e; // any other character stands for itself
                break;
            }
            // Three octal digits can pass one byte: \777 is 511 and is cut to 255.
            out += QChar(char16_t(code & 0xFF));
            // k stands after the last digit; the loop's own ++i makes up for the one taken off.
            i = k - 1;
            break;
        }
        }
    }
    return out;
}

TServerCopyIn::TServerCopyIn(const QSqlDatabase &db) : conn_(serverConnectionOf(db)) {}

TServerCopyIn::~TServerCopyIn()
{
    // A copy not ended by End is made to fail, so its rows are not kept.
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
    // Column names are quoted here; the table goes in as given, so the caller passes it as SQL
    // expects it.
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
    // Cleared before the outcome is known, so the destructor does not end the same copy twice.
    open_ = false;
    if (PQputCopyEnd(c, nullptr) != 1) {
        error_ = serverErrorOf(c);
        drain(nullptr);
        return -1;
    }
    qint64 rows = 0;
    // PQputCopyEnd only sends the end. Whether the rows were taken is known from the results read
    // here.
    return drain(&rows) ? rows : -1;
}

void TServerCopyIn::abandon(const char *why)
{
    auto *c = static_cast<PGconn *>(conn_);
    open_ = false;
    // A message in place of null makes the server fail the copy, with that text in its error.
    PQputCopyEnd(c, why);
    const QString first = error_;
    drain(nullptr);
    if (!first.isEmpty()) error_ = first;
}

// Reads results until there are none. One failed result makes the whole copy count as failed, and
// an error already noted is kept, since the first one tells the cause.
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
        // The bytes are copied, so libpq's buffer can be freed at once.
        line = QByteArray(data, n);
        PQfreemem(data);
        return true;
    }
    // -1 is the regular end and -2 a failure. After -1 the server can still report an error, which
    // finish picks up.
    if (n == -2) error_ = serverErrorOf(c);
    finish();
    return false;
}

bool TServerCopyOut::NextRows(QByteArray &lines, qsizetype bytes) { return take(lines, bytes, false); }

bool TServerCopyOut::NextRowsAtHand(QByteArray &lines, qsizetype bytes) { return take(lines, bytes, true); }

// The limit is checked before a row is read, so rows are never cut: with a limit of 100 and rows
// of 40 bytes, three are taken. What the caller left in the buffer counts too, and one already at
// the limit gives false with no row read.
bool TServerCopyOut::take(QByteArray &lines, qsizetype bytes, bool atHand)
{
    if (!open_) return false;
    auto *c = static_cast<PGconn *>(conn_);
    bool came = false, looked = false;
    while (lines.size() < bytes) {
        char *data = nullptr;
        // The last argument 1 makes the call return 0 instead of waiting. The first row is waited
        // for in either mode.
        const int n = PQgetCopyData(c, &data, atHand && came ? 1 : 0);
        if (n == 0) {
            // Nothing more at hand: what the connection has received meanwhile is read once
            // without a wait, then the rows taken are given.
            if (looked || PQconsumeInput(c) != 1) break;
            looked = true;
            continue;
        }
        if (n < 0) {
            if (n == -2) error_ = serverErrorOf(c);
            finish();
            // Rows taken before the end or a failure are still given with true; the next call
            // finds open_ false and gives false.
            break;
        }
        lines.append(data, n);
        PQfreemem(data);
        came = true;
        // A row that came earns another look at the connection before giving up.
        looked = false;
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
