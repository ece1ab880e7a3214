#include "platform/Query.h"

#include <QSqlQuery>
#include <QSqlRecord>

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

void TQuery::run(bool wantRows)
{
    Close();
    rowsAffected_ = 0;
    TDatabase &db = Database();
    const DbKind kind = db.Kind();
    if (!db.Connected() || db.LinkLost())
        throw EDatabaseError(kind == DbKind::Server ? QStringLiteral("READ FAILURE: the database %1 is not connected").arg(DatabaseName)
                                                    : QStringLiteral("The database %1 is not connected").arg(DatabaseName));
    const TranslatedSql t = TranslateSql(sql_, kind);
    QSqlQuery q(db.Handle());
    q.setForwardOnly(true);
    bool ok;
    if (t.paramNames.isEmpty()) {
        ok = q.exec(t.text);
    } else {
        ok = q.prepare(t.text);
        if (ok) {
            for (const QString &name : t.paramNames) {
                bool found = false;
                for (auto it = params_.cbegin(); it != params_.cend(); ++it) {
                    if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
                        // A text value goes to the engine as text, also when it looks like a number.
                        q.addBindValue(it.value());
                        found = true;
                        break;
                    }
                }
                if (!found) throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
            }
            ok = q.exec();
        }
    }
    if (!ok) {
        const QSqlError e = q.lastError();
        const QString msg = DbErrorText(e, kind, sql_);
        if (msg.contains(QLatin1String("READ FAILURE"))) db.MarkLinkLost();
        throw EDatabaseError(msg, e.nativeErrorCode());
    }
    rowsAffected_ = q.numRowsAffected();
    if (wantRows && q.isSelect()) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) names_ << rec.fieldName(i);
        while (q.next()) {
            QVector<QVariant> row(rec.count());
            for (int i = 0; i < rec.count(); ++i) row[i] = q.value(i);
            rows_.push_back(std::move(row));
        }
        if (q.lastError().isValid()) {
            const QString msg = DbErrorText(q.lastError(), kind, sql_);
            Close();
            throw EDatabaseError(msg, q.lastError().nativeErrorCode());
        }
    }
    q.finish();
    active_ = wantRows;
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
