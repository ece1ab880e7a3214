#include "platform/Table.h"

namespace {
const QString kRid = QStringLiteral("__rid");
QString quoted(const QString &name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QString()) + QLatin1Char('"'); }
}

TTable::TTable(const QString &databaseName) : DatabaseName(databaseName) {}

QString TTable::plainName() const
{
    QString n = TableName.trimmed();
    if (n.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) n.chop(3);
    return n;
}

QString TTable::ridSelect() const
{
    // The row's own address: rowid locally, the tuple address on the server.
    return rows_.Database().Kind() == DbKind::Server ? QStringLiteral("ctid::text as ") + kRid : QStringLiteral("rowid as ") + kRid;
}

void TTable::Open()
{
    rows_.DatabaseName = DatabaseName;
    rows_.SetSQL(QStringLiteral("select ") + ridSelect() + QStringLiteral(", * from ") + quoted(plainName()));
    rows_.ClearParams();
    rows_.Open();
    active_ = true;
    state_ = State::Browse;
    pending_.clear();
}

void TTable::Close()
{
    rows_.Close();
    active_ = false;
    state_ = State::Browse;
    pending_.clear();
}

void TTable::Refresh()
{
    const QVariant rid = rows_.Eof() ? QVariant() : rows_.FieldByName(kRid).Value;
    reopenAt(rid);
}

void TTable::reopenAt(const QVariant &rid)
{
    Open();
    if (!rid.isValid()) return;
    for (rows_.First(); !rows_.Eof(); rows_.Next())
        if (rows_.FieldByName(kRid).Value.toString() == rid.toString()) return;
    rows_.First();
}

QStringList TTable::FieldNames() const
{
    QStringList n = rows_.FieldNames();
    n.removeAll(kRid);
    return n;
}

TField TTable::FieldByName(const QString &name) const
{
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            TField f;
            f.FieldName = it.key();
            f.Value = it.value();
            return f;
        }
    if (state_ == State::Insert) {
        if (!rows_.HasField(name)) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
        TField f;
        f.FieldName = name;
        return f;
    }
    return rows_.FieldByName(name);
}

void TTable::SetFieldValue(const QString &name, const QVariant &value)
{
    if (state_ == State::Browse) throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (!rows_.HasField(name)) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    pending_.insert(name, value);
}

void TTable::Append()
{
    if (!active_) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    state_ = State::Insert;
    pending_.clear();
}

void TTable::Edit()
{
    if (!active_ || rows_.Eof()) throw EDatabaseError(QStringLiteral("Cannot edit: no current record"));
    state_ = State::Edit;
    pending_.clear();
}

void TTable::Cancel()
{
    state_ = State::Browse;
    pending_.clear();
}

void TTable::Post()
{
    if (state_ == State::Browse) return;
    const bool server = rows_.Database().Kind() == DbKind::Server;
    TQuery q(DatabaseName);
    QVariantMap params;
    QStringList names, marks;
    int i = 0;
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it, ++i) {
        const QString p = QStringLiteral("p%1").arg(i);
        params.insert(p, it.value());
        names << quoted(it.key());
        marks << QLatin1Char(':') + p;
    }
    QVariant rid;
    if (state_ == State::Insert) {
        QString sql = names.isEmpty() ? QStringLiteral("insert into ") + quoted(plainName()) + QStringLiteral(" default values")
                                      : QStringLiteral("insert into ") + quoted(plainName()) + QStringLiteral(" (") + names.join(QLatin1Char(','))
                                            + QStringLiteral(") values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        sql += server ? QStringLiteral(" returning ctid::text as ") + kRid : QStringLiteral(" returning rowid as ") + kRid;
        q.SetSQL(sql);
        q.SetParams(params);
        q.Open();
        rid = q.FieldByName(kRid).Value;
    } else {
        rid = rows_.FieldByName(kRid).Value;
        if (!names.isEmpty()) {
            QStringList sets;
            for (int k = 0; k < names.size(); ++k) sets << names[k] + QLatin1Char('=') + marks[k];
            params.insert(QStringLiteral("rid"), rid);
            q.SetSQL(QStringLiteral("update ") + quoted(plainName()) + QStringLiteral(" set ") + sets.join(QLatin1Char(','))
                     + (server ? QStringLiteral(" where ctid = cast(:rid as tid) returning ctid::text as ") : QStringLiteral(" where rowid = :rid returning rowid as ")) + kRid);
            q.SetParams(params);
            q.Open();
            if (!q.IsEmpty()) rid = q.FieldByName(kRid).Value;
        }
    }
    state_ = State::Browse;
    pending_.clear();
    reopenAt(rid);
}

void TTable::Delete()
{
    if (!active_ || rows_.Eof()) throw EDatabaseError(QStringLiteral("Cannot delete: no current record"));
    const bool server = rows_.Database().Kind() == DbKind::Server;
    const int at = rows_.RecNo();
    TQuery q(DatabaseName);
    q.SetSQL(QStringLiteral("delete from ") + quoted(plainName()) + (server ? QStringLiteral(" where ctid = cast(:rid as tid)") : QStringLiteral(" where rowid = :rid")));
    q.SetParam(QStringLiteral("rid"), rows_.FieldByName(kRid).Value);
    q.ExecSQL();
    Open();
    for (int k = 1; k < at && !rows_.Eof(); ++k) rows_.Next();
    if (rows_.Eof() && !rows_.IsEmpty()) rows_.Last();
}

bool TTable::Locate(const QString &field, const QVariant &value, bool caseInsensitive)
{
    const QString want = value.toString();
    for (rows_.First(); !rows_.Eof(); rows_.Next()) {
        const QString have = rows_.FieldByName(field).AsString();
        if (have.compare(want, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0) return true;
    }
    rows_.First();
    return false;
}
