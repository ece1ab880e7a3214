/*
 * Gives a table a cursor with edit and insert modes on top of a query. Open selects the whole
 * table in key order into rows_, together with each row's address under the name __rid. Append and
 * Edit only switch the mode, SetFieldValue collects values in pending_, and Post turns these into
 * one insert or update, while Cancel drops them. Posting, deleting and refreshing run Open again,
 * which clears pending_, returns to browsing and needs the cursor to be placed anew.
 */
#include "platform/Table.h"

namespace {
const QString kRid = QStringLiteral("__rid");
// Quote marks inside the name are dropped, so it cannot end the identifier early.
QString quoted(const QString &name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QString()) + QLatin1Char('"'); }

// The secondary indexes of the card holder tables, by the names the editors use.
const char *const kSecondaryIndexes[][2] = {
    {"Card_Key", "card_number"}, {"Name_Key", "name"},   {"Acclvl_Key", "access_level"}, {"Floor_Access_Key", "floor_access"},
    {"User1_Key", "user1"},      {"User2_Key", "user2"}, {"User3_Key", "user3"},         {"User4_Key", "user4"},
};
}

QString TTable::SecondaryIndexField(const QString &indexName)
{
    for (const auto &ix : kSecondaryIndexes)
        if (indexName.trimmed().compare(QLatin1String(ix[0]), Qt::CaseInsensitive) == 0) return QLatin1String(ix[1]);
    return {};
}

void TTable::SetIndexName(const QString &name)
{
    // An unknown name throws and leaves the former index in place; a blank one means the table's
    // own key. Rows are sorted only by Open, so after a change the table must be reopened before
    // FindNearest can rely on their order.
    if (!name.trimmed().isEmpty() && SecondaryIndexField(name).isEmpty())
        throw EDatabaseError(QStringLiteral("Index does not exist. Index: ") + name);
    indexName_ = name.trimmed();
}

TDataSetState TTable::DataState() const
{
    if (!active_) return TDataSetState::Inactive;
    switch (state_) {
    case State::Insert: return TDataSetState::Insert;
    case State::Edit: return TDataSetState::Edit;
    default: return TDataSetState::Browse;
    }
}

void TTable::setState(State s)
{
    const TDataSetState before = DataState();
    state_ = s;
    // Compares the state as seen from outside, so a closed table, which is Inactive whatever
    // state_ holds, reports nothing.
    if (DataState() != before && OnStateChange) OnStateChange(DataState());
}

QStringList TTable::primaryKey() const
{
    // The table's key: its primary or first unique constraint, in column order; read once
    // per table name.
    if (keyFor_ == plainName() + QLatin1Char('@') + DatabaseName) return key_;
    QStringList cols;
    try {
        TQuery q(DatabaseName);
        if (rows_.Database().Kind() == DbKind::Server) {
            q.SetSQL(QStringLiteral(
                "select tc.constraint_name as k, kcu.column_name as c from information_schema.table_constraints tc "
                "join information_schema.key_column_usage kcu on kcu.constraint_name = tc.constraint_name "
                "and kcu.table_schema = tc.table_schema "
                "where tc.table_schema = current_schema() and tc.table_name = lower(:t) "
                "and tc.constraint_type in ('PRIMARY KEY', 'UNIQUE') "
                "order by tc.constraint_type, tc.constraint_name, kcu.ordinal_position"));
            q.SetParam(QStringLiteral("t"), plainName());
            q.Open();
            // Rows of several constraints can come back together. PRIMARY KEY sorts before UNIQUE,
            // so the first row names the primary key if there is one, and only the columns of that
            // constraint are kept.
            const QString first = q.IsEmpty() ? QString() : q.FieldByName(QStringLiteral("k")).AsString();
            for (q.First(); !q.Eof(); q.Next())
                if (q.FieldByName(QStringLiteral("k")).AsString() == first) cols << q.FieldByName(QStringLiteral("c")).AsString();
        } else {
            q.SetSQL(QStringLiteral("select name as n from pragma_index_list(:t) where \"unique\" = 1 and origin in ('pk', 'u') order by seq desc"));
            q.SetParam(QStringLiteral("t"), plainName());
            q.Open();
            // SQLite keeps no index for an INTEGER PRIMARY KEY, so a table with no other key
            // yields no columns here and is ordered by rowid alone.
            if (!q.IsEmpty()) {
                const QString ix = q.FieldByName(QStringLiteral("n")).AsString();
                q.SetSQL(QStringLiteral("select name as c from pragma_index_info(:i) order by seqno"));
                q.ClearParams();
                q.SetParam(QStringLiteral("i"), ix);
                q.Open();
                for (q.First(); !q.Eof(); q.Next()) cols << q.FieldByName(QStringLiteral("c")).AsString();
            }
        }
    } catch (const EDatabaseError &) {
        cols.clear(); // no key to be found: the row order
    }
    // An empty result is remembered as well, so a table without a key is not looked up each time.
    keyFor_ = plainName() + QLatin1Char('@') + DatabaseName;
    key_ = cols;
    return cols;
}

QString TTable::IndexField() const
{
    if (!indexName_.isEmpty()) return SecondaryIndexField(indexName_);
    const QStringList key = primaryKey();
    // Of a key with several columns only the first is given, so FindKey and FindNearest compare
    // that column alone.
    return key.isEmpty() ? QString() : key.first();
}

QString TTable::orderClause() const
{
    // Keys compare as plain texts on both kinds, the way FindNearest compares them.
    const bool server = rows_.Database().Kind() == DbKind::Server;
    QStringList fields = indexName_.isEmpty() ? primaryKey() : QStringList{SecondaryIndexField(indexName_)};
    QStringList terms;
    for (const QString &f : fields) terms << quoted(f) + (server ? QStringLiteral(" collate ucs_basic") : QString());
    // The row address comes last to settle the order of rows with equal keys, and is the only term
    // when no key was found.
    terms << (server ? QStringLiteral("ctid") : QStringLiteral("rowid"));
    return QStringLiteral(" order by ") + terms.join(QStringLiteral(", "));
}

bool TTable::FindKey(const QString &value)
{
    const QString field = IndexField();
    if (field.isEmpty() || !active_) return false;
    const int at = rows_.RecNo();
    for (rows_.First(); !rows_.Eof(); rows_.Next())
        if (rows_.FieldByName(field).AsString() == value) return true;
    SetRecNo(at);
    return false;
}

bool TTable::FindNearest(const QString &value)
{
    const QString field = IndexField();
    if (field.isEmpty() || !active_) return false;
    // The rows are in key order: the first key at or after the value.
    int lo = 1, hi = rows_.RecordCount() + 1;
    // hi starts one past the last row, which stands for "no such key". With keys A, C, E and the
    // value D, mid 2 is C, so lo becomes 3; mid 3 is E, so hi becomes 3. The cursor ends on E and
    // the result is false, as only an equal key gives true.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        SetRecNo(mid);
        if (rows_.FieldByName(field).AsString().compare(value) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo > rows_.RecordCount()) {
        rows_.Last();
        return false;
    }
    SetRecNo(lo);
    return rows_.FieldByName(field).AsString() == value;
}

void TTable::SetRecNo(int recNo)
{
    rows_.First();
    // Record numbers start at 1, so row 3 takes two steps; 1 or less gives the first row.
    for (int k = 1; k < recNo && !rows_.Eof(); ++k) rows_.Next();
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
    rows_.SetSQL(rows_.SQLText() + orderClause());
    rows_.Open();
    // Reached only if the query opened; when it throws, the mode and the pending values stay as
    // they were. setState is not used because active_ changes too, and DataState depends on both.
    const TDataSetState before = DataState();
    active_ = true;
    state_ = State::Browse;
    pending_.clear();
    if (DataState() != before && OnStateChange) OnStateChange(DataState());
}

void TTable::Close()
{
    rows_.Close();
    const TDataSetState before = DataState();
    active_ = false;
    state_ = State::Browse;
    pending_.clear();
    if (DataState() != before && OnStateChange) OnStateChange(DataState());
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
    // Pending values come first, so a caller reads back what it has just set. In insert mode a
    // field not yet set is empty, rather than taken from the row under the cursor.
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
    pending_.clear();
    setState(State::Insert);
}

void TTable::Edit()
{
    if (!active_ || rows_.Eof()) throw EDatabaseError(QStringLiteral("Cannot edit: no current record"));
    if (state_ != State::Browse) return; // already editing: the pending values stay
    pending_.clear();
    setState(State::Edit);
}

void TTable::Cancel()
{
    pending_.clear();
    setState(State::Browse);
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
        // Columns a and b give the marks :p0 and :p1. Numbered names work even where a column name
        // holds a space, which would end a parameter name.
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
            // PostgreSQL stores an updated row as a new tuple with another ctid, so the address is
            // read back from the statement; reopenAt would not find the row by the old one.
            if (!q.IsEmpty()) rid = q.FieldByName(kRid).Value;
        }
    }
    // Reached only when the statement went through: an exception leaves the mode and the pending
    // values, so they can be corrected and posted again.
    pending_.clear();
    setState(State::Browse);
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
    // The cursor takes the place of the deleted row: after deleting row 3 of 5 it stands on the
    // former row 4. After deleting row 5 the walk runs past the end, and Last brings it to the new
    // last row.
    for (int k = 1; k < at && !rows_.Eof(); ++k) rows_.Next();
    if (rows_.Eof() && !rows_.IsEmpty()) rows_.Last();
}

bool TTable::Locate(const QString &field, const QVariant &value, bool caseInsensitive)
{
    // Both sides are compared as text, and the first match wins. A miss moves the cursor to the
    // first row, where FindKey goes back to the row it came from.
    const QString want = value.toString();
    for (rows_.First(); !rows_.Eof(); rows_.Next()) {
        const QString have = rows_.FieldByName(field).AsString();
        if (have.compare(want, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0) return true;
    }
    rows_.First();
    return false;
}
