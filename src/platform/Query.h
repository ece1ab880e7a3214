#pragma once
// The query component: a statement text, bound parameters by name, and the rows of its
// result, read with First/Next/Eof and FieldByName. A query is bound to a connection by
// the connection's name, so re-binding it is a change of DatabaseName.
//
// The rows of a result are read completely when the query opens, so no engine cursor or
// read lock outlives the call; RecordCount is exact on both kinds.

#include "platform/Database.h"

#include <QDateTime>
#include <QVariant>
#include <QVariantMap>
#include <QVector>
#include <functional>

class QSqlQuery;

class TField {
public:
    QString FieldName;
    QVariant Value;

    bool IsNull() const { return !Value.isValid() || Value.isNull(); }
    QString AsString() const;
    // Throws EDatabaseError when the value is not a whole number.
    int AsInteger() const;
    double AsFloat() const;
    // Booleans of the local kind, and "Y"/"T"/"1"/"TRUE" texts.
    bool AsBoolean() const;
    // Dates and times, or texts "yyyymmdd", "yyyy-mm-dd[ hh:nn[:ss]]", "dd/mm/yyyy".
    QDateTime AsDateTime() const;
    QByteArray AsBytes() const;
};

// The statement with each of its marks (":name") outside quotes replaced by its value as the
// driver of `db` writes a value into a statement; a mark without a value stays.
QString WithValuesWritten(const QSqlDatabase &db, const QString &sql, const QVariantMap &params);

class TQuery {
public:
    explicit TQuery(const QString &databaseName = {});

    QString DatabaseName;

    void SetSQL(const QString &text) { sql_ = text; }
    QString SQLText() const { return sql_; }
    void ClearSQL() { sql_.clear(); }

    void SetParam(const QString &name, const QVariant &value) { params_.insert(name, value); }
    void SetParams(const QVariantMap &params) { params_ = params; }
    void ClearParams() { params_.clear(); }
    const QVariantMap &Params() const { return params_; }
    // The server plans the statement for its values at every run instead of keeping one plan
    // for any values, which for a read whose best way depends on its values (a range of
    // dates) may take the slow way once the server has run it a few times.
    void SetPlanEachRun(bool each) { planEachRun_ = each; }

    void Open();      // throws EDatabaseError
    // Opens a long read at a pace: the rows come one by one from a forward-only statement of
    // the connection and `step` is told the count after each; when it answers false the read
    // stops, the query is closed (no rows) and false is answered. Throws EDatabaseError.
    bool OpenPaced(const std::function<bool(qint64 rows)> &step);
    // Reads a result row by row without keeping it: `each` is handed the forward-only
    // statement on each row (its values read there) and the count of rows so far; when it
    // answers false the read stops and false is answered. The query holds no rows after it,
    // only the result's field names. On the server the rows are taken as the server sends
    // them, so no other statement may use the connection until the read has ended: `each`
    // must not let the station's events run. Throws EDatabaseError.
    bool ReadEach(const std::function<bool(const QSqlQuery &row, qint64 rows)> &each);
    void ExecSQL();   // throws EDatabaseError
    void Close();
    bool Active() const { return active_; }

    void First() { pos_ = 0; }
    void Next() { if (pos_ < rows_.size()) ++pos_; }
    void Prior() { if (pos_ > 0) --pos_; }
    void Last() { pos_ = rows_.isEmpty() ? 0 : rows_.size() - 1; }
    bool Eof() const { return pos_ >= rows_.size(); }
    bool IsEmpty() const { return rows_.isEmpty(); }
    int RecordCount() const { return int(rows_.size()); }
    int RecNo() const { return int(pos_) + 1; }
    int RowsAffected() const { return rowsAffected_; }

    int FieldCount() const { return int(names_.size()); }
    QStringList FieldNames() const { return names_; }
    // The field of the current row; throws EDatabaseError for an unknown name or no row.
    TField FieldByName(const QString &name) const;
    TField Fields(int index) const;
    bool HasField(const QString &name) const { return indexOf(name) >= 0; }

    // The connection the query is bound to; throws EDatabaseError when there is none.
    TDatabase &Database() const;

private:
    void run(bool wantRows);
    // The value of a statement's parameter; throws EDatabaseError when none has its name.
    const QVariant &param(const QString &name) const;
    void bindAll(QSqlQuery &q, const QStringList &names) const;
    // Runs a kept statement on the local engine; false with the engine's error when it
    // cannot be prepared or its first step fails (the caller may prepare it afresh).
    bool runNative(TDatabase::Statement &st, sqlite3 *handle, bool wantRows, QSqlError &error);
    // The connection, checked to be there; throws EDatabaseError when it is not.
    TDatabase &connected() const;
    // The count of rows a run of a server statement changed, and its rows when they are wanted.
    void takeResult(QSqlQuery &q, DbKind kind, bool wantRows);
    // False when `step` stopped the read.
    bool readRows(QSqlQuery &q, DbKind kind, const std::function<bool(qint64 rows)> &step = {});
    // Runs the statement forward-only and hands it to `read`; false when `read` stopped.
    // `streamed`: on the server the rows come as the server makes them rather than after
    // the whole result.
    bool openForward(const std::function<bool(QSqlQuery &q, DbKind kind)> &read, bool streamed = false);
    // Throws the error the statement met while its rows were read, if any.
    void throwReadError(const QSqlQuery &q, DbKind kind);
    int indexOf(const QString &name) const;

    QString sql_;
    QVariantMap params_;
    QStringList names_;
    QVector<QVector<QVariant>> rows_;
    qsizetype pos_ = 0;
    bool active_ = false;
    bool planEachRun_ = false;
    int rowsAffected_ = 0;
};
