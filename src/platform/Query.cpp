#include "platform/Query.h"

#include <QSqlQuery>
#include <QSqlRecord>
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
    for (qsizetype i = sql.indexOf(QLatin1Char('*')); i >= 0; i = sql.indexOf(QLatin1Char('*'), i + 1)) {
        const bool counted = i > 0 && sql[i - 1] == QLatin1Char('(') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char(')');
        if (!counted) return true;
    }
    return false;
}
} // namespace

void TQuery::bindAll(QSqlQuery &q, const QStringList &names) const
{
    for (int i = 0; i < names.size(); ++i) {
        bool found = false;
        for (auto it = params_.cbegin(); it != params_.cend(); ++it) {
            if (it.key().compare(names[i], Qt::CaseInsensitive) == 0) {
                // A text value goes to the engine as text, also when it looks like a number.
                q.bindValue(i, it.value());
                found = true;
                break;
            }
        }
        if (!found) throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(names[i]));
    }
}

void TQuery::run(bool wantRows)
{
    Close();
    rowsAffected_ = 0;
    TDatabase &db = Database();
    const DbKind kind = db.Kind();
    if (!db.Connected() || db.LinkLost())
        throw EDatabaseError(kind == DbKind::Server ? QStringLiteral("READ FAILURE: the database %1 is not connected").arg(DatabaseName)
                                                    : QStringLiteral("The database %1 is not connected").arg(DatabaseName));
    auto failure = [&](const QSqlError &e) {
        const QString msg = DbErrorText(e, kind, sql_);
        if (msg.contains(QLatin1String("READ FAILURE"))) db.MarkLinkLost();
        return EDatabaseError(msg, e.nativeErrorCode());
    };

    // "select ... into" becomes a statement that makes a table: the engine's text decides.
    const bool rowStatement = isRowStatement(sql_);
    if (rowStatement && kind == DbKind::Local && hasResultColumns(sql_) && takesColumnsByStar(sql_)) db.LocalSchemaChanged();
    const bool cached = rowStatement && isRowStatement(db.CachedStatement(sql_).sql.text);
    if (!cached) {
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
    for (int attempt = 0;; ++attempt) {
        TDatabase::Statement &st = db.CachedStatement(sql_);
        QSqlQuery &q = *st.query;
        const bool reused = st.prepared;
        bool ok = st.prepared || q.prepare(st.sql.text);
        if (ok) {
            st.prepared = true;
            bindAll(q, st.sql.paramNames);
            ok = q.exec();
        }
        if (!ok) {
            const QSqlError e = q.lastError();
            q.finish();
            db.ForgetStatement(sql_);
            if (reused && attempt == 0 && db.Connected() && !IsLostLinkError(e)) continue;
            throw failure(e);
        }
        rowsAffected_ = q.numRowsAffected();
        if (wantRows && q.isSelect()) {
            try {
                readRows(q, kind);
            } catch (...) {
                q.finish();
                throw;
            }
        }
        q.finish();
        active_ = wantRows;
        return;
    }
}

void TQuery::readRows(QSqlQuery &q, DbKind kind)
{
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) names_ << rec.fieldName(i);
    while (q.next()) {
        QVector<QVariant> row(rec.count());
        for (int i = 0; i < rec.count(); ++i) row[i] = q.value(i);
        rows_.push_back(std::move(row));
    }
    if (q.lastError().isValid()) {
        const QString msg = DbErrorText(q.lastError(), kind, sql_);
        const QString code = q.lastError().nativeErrorCode();
        Close();
        throw EDatabaseError(msg, code);
    }
}

int TQuery::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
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
