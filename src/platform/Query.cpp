#include "platform/Query.h"

#include "platform/LocalValues.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <sqlite3.h>
#include <initializer_list>

QString TField::AsString() const
{
    if (IsNull()) return {};
    switch (Value.typeId()) {
    case QMetaType::Bool:
        return Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return QString::fromLatin1(Value.toByteArray());
    default:
        return Value.toString();
    }
}

int TField::AsInteger() const
{
    if (IsNull()) return 0;
    bool ok = false;
    const int v = Value.typeId() == QMetaType::QString ? Value.toString().trimmed().toInt(&ok) : Value.toInt(&ok);
    if (!ok) {
        const double d = Value.toDouble(&ok);
        if (ok && d == double(int(d))) return int(d);
        throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(Value.toString()));
    }
    return v;
}

double TField::AsFloat() const
{
    if (IsNull()) return 0.0;
    bool ok = false;
    const double v = Value.typeId() == QMetaType::QString ? Value.toString().trimmed().toDouble(&ok) : Value.toDouble(&ok);
    if (!ok) throw EDatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(Value.toString()));
    return v;
}

bool TField::AsBoolean() const
{
    if (IsNull()) return false;
    if (Value.typeId() == QMetaType::Bool) return Value.toBool();
    const QString s = Value.toString().trimmed().toUpper();
    return s == QLatin1String("Y") || s == QLatin1String("T") || s == QLatin1String("TRUE") || s == QLatin1String("YES")
        || (!s.isEmpty() && s != QLatin1String("0") && s.toLongLong() != 0);
}

QDateTime TField::AsDateTime() const
{
    if (IsNull()) return {};
    if (Value.typeId() == QMetaType::QDateTime) return Value.toDateTime();
    if (Value.typeId() == QMetaType::QDate) return QDateTime(Value.toDate(), QTime(0, 0));
    const QString s = Value.toString().trimmed();
    static const char *const formats[] = {"yyyyMMdd", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss",
                                          "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy"};
    for (const char *f : formats) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
        if (dt.isValid()) return dt;
    }
    throw EDatabaseError(QStringLiteral("'%1' is not a valid date and time").arg(s));
}

QByteArray TField::AsBytes() const { return IsNull() ? QByteArray() : Value.toByteArray(); }

TQuery::TQuery(const QString &databaseName) : DatabaseName(databaseName) {}

TDatabase &TQuery::Database() const
{
    TDatabase *db = TDatabase::Find(DatabaseName);
    if (!db) throw EDatabaseError(QStringLiteral("Unknown database: %1").arg(DatabaseName));
    return *db;
}

void TQuery::Close()
{
    names_.clear();
    rows_.clear();
    pos_ = 0;
    active_ = false;
}

void TQuery::Open() { run(true); }
void TQuery::ExecSQL() { run(false); }

namespace {
// Statements worth keeping prepared: those that read or change rows. Anything else (making,
// renaming or dropping tables) runs once as written and lets the connection's prepared
// statements go, since their plans may rest on what it changed.
bool startsWithVerb(const QString &sql, std::initializer_list<const char *> verbs)
{
    qsizetype i = 0;
    while (i < sql.size() && (sql[i].isSpace() || sql[i] == QLatin1Char('('))) ++i;
    for (const char *v : verbs) {
        const QLatin1String verb(v);
        if (sql.mid(i, verb.size()).compare(verb, Qt::CaseInsensitive) == 0 &&
            (i + verb.size() >= sql.size() || !sql[i + verb.size()].isLetterOrNumber()))
            return true;
    }
    return false;
}

bool isRowStatement(const QString &sql) { return startsWithVerb(sql, {"select", "insert", "update", "delete", "with"}); }
// Statements whose result has columns: only their prepared form suffers from a table
// changed under it.
bool hasResultColumns(const QString &sql) { return startsWithVerb(sql, {"select", "with"}); }
// Of those, the ones a change of a table can give other columns: those that take them by
// "*" (count(*) aside). A statement that lists its columns keeps them, and the engine
// prepares it again by itself when a table under it changed.
bool takesColumnsByStar(const QString &sql)
{
    if (!hasResultColumns(sql)) return false;
    for (qsizetype i = sql.indexOf(QLatin1Char('*')); i >= 0; i = sql.indexOf(QLatin1Char('*'), i + 1)) {
        const bool counted = i > 0 && sql[i - 1] == QLatin1Char('(') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char(')');
        if (!counted) return true;
    }
    return false;
}
} // namespace

const QVariant &TQuery::param(const QString &name) const
{
    // The statement's names are in lower case; a caller's are nearly always spelt the same.
    const auto exact = params_.constFind(name);
    if (exact != params_.cend()) return exact.value();
    for (auto it = params_.cbegin(); it != params_.cend(); ++it)
        if (it.key().size() == name.size() && it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

void TQuery::bindAll(QSqlQuery &q, const QStringList &names) const
{
    // A text value goes to the engine as text, also when it looks like a number.
    for (int i = 0; i < names.size(); ++i) q.bindValue(i, param(names[i]));
}

namespace {
// Leaves a statement ready for its next run, whatever way this one ends: no read of it
// outlives the call, and it keeps no pointer into this run's values.
struct NativeRun {
    sqlite3_stmt *st;
    ~NativeRun()
    {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};
} // namespace

bool TQuery::runNative(TDatabase::Statement &st, sqlite3 *handle, bool wantRows, QSqlError &error)
{
    if (!st.native) {
        sqlite3_stmt *made = nullptr;
        const void *tail = nullptr;
        const QString &text = st.sql.text;
        const int rc = sqlite3_prepare16_v2(handle, text.utf16(), int((text.size() + 1) * sizeof(QChar)), &made, &tail);
        if (rc != SQLITE_OK || !made) {
            sqlite3_finalize(made);
            error = LocalEngineError(handle, "Unable to execute statement", QSqlError::StatementError, rc != SQLITE_OK ? rc : SQLITE_MISUSE);
            return false;
        }
        st.native.reset(made);
        if (tail && !QStringView(static_cast<const QChar *>(tail)).trimmed().isEmpty()) {
            st.native.reset();
            error = LocalEngineError(handle, "Unable to execute multiple statements at a time", QSqlError::StatementError, SQLITE_MISUSE);
            return false;
        }
        st.prepared = true;
    }
    sqlite3_stmt *s = st.native.get();
    const NativeRun run{s};
    const QStringList &names = st.sql.paramNames;
    if (sqlite3_bind_parameter_count(s) != names.size()) {
        error = QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError);
        return false;
    }
    for (int i = 0; i < names.size(); ++i) {
        const int rc = BindLocalValue(s, i + 1, param(names[i]));
        if (rc != SQLITE_OK) {
            error = LocalEngineError(handle, "Unable to bind parameters", QSqlError::StatementError, rc);
            return false;
        }
    }
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = LocalStepError(handle, s, rc);
        return false;
    }
    rowsAffected_ = sqlite3_changes(handle);
    const int columns = sqlite3_column_count(s);
    if (!wantRows || columns <= 0) return true;
    for (int i = 0; i < columns; ++i)
        names_ << QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_name16(s, i))).remove(QLatin1Char('"'));
    for (; rc == SQLITE_ROW; rc = sqlite3_step(s)) {
        QVector<QVariant> row(columns);
        for (int i = 0; i < columns; ++i) row[i] = LocalColumnValue(s, i);
        rows_.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        const QSqlError e = LocalStepError(handle, s, rc);
        Close();
        throw EDatabaseError(DbErrorText(e, DbKind::Local, sql_), e.nativeErrorCode());
    }
    return true;
}

TDatabase &TQuery::connected() const
{
    TDatabase &db = Database();
    if (!db.Connected() || db.LinkLost())
        throw EDatabaseError(db.Kind() == DbKind::Server ? QStringLiteral("READ FAILURE: the database %1 is not connected").arg(DatabaseName)
                                                         : QStringLiteral("The database %1 is not connected").arg(DatabaseName));
    return db;
}

bool TQuery::openForward(const std::function<bool(QSqlQuery &q, DbKind kind)> &read, bool streamed)
{
    Close();
    rowsAffected_ = 0;
    TDatabase &db = connected();
    const DbKind kind = db.Kind();
    QSqlQuery q(db.Handle());
    q.setForwardOnly(true);
    bool ok;
    if (streamed && kind == DbKind::Server) {
        // A plain statement, its values written in by the driver's own quoting: the server
        // sends its rows as its plan makes them, where the driver would take a prepared
        // statement's whole result before its first row. Every mark must have its value, as
        // for a prepared one.
        for (const QString &name : TranslateSql(sql_, kind).paramNames) param(name);
        ok = q.exec(TranslateSql(WithValuesWritten(db.Handle(), sql_, params_), kind).text);
    } else {
        const TranslatedSql t = TranslateSql(sql_, kind);
        ok = q.prepare(t.text);
        if (ok) {
            bindAll(q, t.paramNames);
            ok = q.exec();
        }
    }
    if (!ok) {
        const QString msg = WithLocalWriteReason(DbErrorText(q.lastError(), kind, sql_), q.driver());
        if (msg.contains(QLatin1String("READ FAILURE"))) db.MarkLinkLost();
        throw EDatabaseError(msg, q.lastError().nativeErrorCode());
    }
    bool whole = true;
    try {
        whole = read(q, kind);
    } catch (...) {
        q.finish();
        throw;
    }
    q.finish();
    return whole;
}

bool TQuery::OpenPaced(const std::function<bool(qint64 rows)> &step)
{
    if (!openForward([&](QSqlQuery &q, DbKind kind) { return readRows(q, kind, step); })) {
        Close();
        return false;
    }
    active_ = true;
    return true;
}

bool TQuery::ReadEach(const std::function<bool(const QSqlQuery &row, qint64 rows)> &each)
{
    return openForward([&](QSqlQuery &q, DbKind kind) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) names_ << rec.fieldName(i);
        qint64 n = 0;
        while (q.next())
            if (!each(q, ++n)) return false;
        throwReadError(q, kind);
        return true;
    }, true);
}

void TQuery::run(bool wantRows)
{
    Close();
    rowsAffected_ = 0;
    TDatabase &db = connected();
    const DbKind kind = db.Kind();
    auto failure = [&](const QSqlError &e) {
        const QString msg = WithLocalWriteReason(DbErrorText(e, kind, sql_), db.Handle().driver());
        if (msg.contains(QLatin1String("READ FAILURE"))) db.MarkLinkLost();
        return EDatabaseError(msg, e.nativeErrorCode());
    };
    // A statement kept from an earlier run knows what it is; a new text is looked at once.
    const auto cache = [&](bool byStar) -> TDatabase::Statement & {
        TDatabase::Statement &st = db.CachedStatement(sql_);
        st.columnsByStar = byStar;
        return st;
    };
    if (planEachRun_ && kind == DbKind::Server) {
        // A plain statement, its values written in by the driver's own quoting, is planned by
        // the server for those values. Every mark must have its value, as for a prepared one.
        for (const QString &name : TranslateSql(sql_, kind).paramNames) param(name);
        const TranslatedSql t = TranslateSql(WithValuesWritten(db.Handle(), sql_, params_), kind);
        QSqlQuery q(db.Handle());
        q.setForwardOnly(true);
        if (!q.exec(t.text)) throw failure(q.lastError());
        takeResult(q, kind, wantRows);
        q.finish();
        active_ = wantRows;
        return;
    }
    TDatabase::Statement *kept = db.FindStatement(sql_);
    if (kept && kind == DbKind::Local && kept->columnsByStar && db.LocalSchemaChanged()) kept = nullptr;
    if (!kept && isRowStatement(sql_)) {
        const bool byStar = takesColumnsByStar(sql_);
        if (kind == DbKind::Local && byStar) db.LocalSchemaChanged();
        // "select ... into" becomes a statement that makes a table: the engine's text decides.
        kept = &cache(byStar);
        if (!isRowStatement(kept->sql.text)) kept = nullptr;
    }
    if (!kept) {
        db.ForgetStatements();
        const TranslatedSql t = TranslateSql(sql_, kind);
        QSqlQuery q(db.Handle());
        q.setForwardOnly(true);
        bool ok;
        if (t.paramNames.isEmpty()) {
            ok = q.exec(t.text);
        } else {
            ok = q.prepare(t.text);
            if (ok) {
                bindAll(q, t.paramNames);
                ok = q.exec();
            }
        }
        if (!ok) throw failure(q.lastError());
        rowsAffected_ = q.numRowsAffected();
        if (wantRows && q.isSelect()) readRows(q, kind);
        q.finish();
        active_ = wantRows;
        return;
    }

    // One prepare per statement text and connection; a plan the engine no longer accepts
    // (a table changed under it) is prepared afresh once.
    const bool byStar = kept->columnsByStar;
    for (int attempt = 0;; ++attempt) {
        TDatabase::Statement &st = attempt == 0 ? *kept : cache(byStar);
        const bool reused = st.prepared;
        bool ok;
        QSqlError e;
        if (kind == DbKind::Local) {
            ok = runNative(st, db.NativeHandle(), wantRows, e);
        } else {
            QSqlQuery &q = *st.query;
            ok = st.prepared || q.prepare(st.sql.text);
            if (ok) {
                st.prepared = true;
                bindAll(q, st.sql.paramNames);
                ok = q.exec();
            }
            if (ok) takeResult(q, kind, wantRows);
            else e = q.lastError();
            q.finish();
        }
        if (!ok) {
            db.ForgetStatement(sql_);
            if (reused && attempt == 0 && db.Connected() && !IsLostLinkError(e)) continue;
            throw failure(e);
        }
        active_ = wantRows;
        return;
    }
}

void TQuery::takeResult(QSqlQuery &q, DbKind kind, bool wantRows)
{
    rowsAffected_ = q.numRowsAffected();
    if (!wantRows || !q.isSelect()) return;
    try {
        readRows(q, kind);
    } catch (...) {
        q.finish();
        throw;
    }
}

bool TQuery::readRows(QSqlQuery &q, DbKind kind, const std::function<bool(qint64 rows)> &step)
{
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) names_ << rec.fieldName(i);
    while (q.next()) {
        QVector<QVariant> row(rec.count());
        for (int i = 0; i < rec.count(); ++i) row[i] = q.value(i);
        rows_.push_back(std::move(row));
        if (step && !step(rows_.size())) return false;
    }
    throwReadError(q, kind);
    return true;
}

void TQuery::throwReadError(const QSqlQuery &q, DbKind kind)
{
    if (!q.lastError().isValid()) return;
    const QString msg = DbErrorText(q.lastError(), kind, sql_);
    const QString code = q.lastError().nativeErrorCode();
    Close();
    throw EDatabaseError(msg, code);
}

int TQuery::indexOf(const QString &name) const
{
    // Names of another length differ whatever their case: only the rest are compared.
    for (qsizetype i = 0; i < names_.size(); ++i)
        if (names_[i].size() == name.size() && names_[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

TField TQuery::FieldByName(const QString &name) const
{
    const int i = indexOf(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    TField f;
    f.FieldName = names_[i];
    if (pos_ < rows_.size()) f.Value = rows_[pos_][i];
    return f;
}

TField TQuery::Fields(int index) const
{
    if (index < 0 || index >= names_.size()) throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
    TField f;
    f.FieldName = names_[index];
    if (pos_ < rows_.size()) f.Value = rows_[pos_][index];
    return f;
}

QString WithValuesWritten(const QSqlDatabase &db, const QString &sql, const QVariantMap &params)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    QChar quote; // within a quoted text or name: its quote
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            out += c;
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        // A mark is ':' and a name, not a cast ("::text").
        const bool mark = c == QLatin1Char(':') && i + 1 < n && (sql.at(i + 1).isLetter() || sql.at(i + 1) == QLatin1Char('_')) &&
                          (i == 0 || sql.at(i - 1) != QLatin1Char(':'));
        if (!mark) {
            out += c;
            continue;
        }
        qsizetype end = i + 1;
        while (end < n && (sql.at(end).isLetterOrNumber() || sql.at(end) == QLatin1Char('_'))) ++end;
        const QString name = sql.mid(i + 1, end - i - 1);
        auto it = params.constFind(name);
        if (it == params.constEnd()) it = params.constFind(QLatin1Char(':') + name);
        // A value named in another letter case, as a statement's marks are matched.
        for (auto any = params.constBegin(); it == params.constEnd() && any != params.constEnd(); ++any)
            if (QStringView(any.key()).sliced(any.key().startsWith(QLatin1Char(':')) ? 1 : 0).compare(name, Qt::CaseInsensitive) == 0) it = any;
        if (it == params.constEnd()) {
            // Not one of the values: the statement keeps it (and the server says so).
            out += sql.mid(i, end - i);
        } else {
            QSqlField field(QString(), it->metaType());
            if (!it->isNull()) field.setValue(*it);
            out += db.driver()->formatValue(field);
        }
        i = end - 1;
    }
    return out;
}
