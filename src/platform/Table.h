#pragma once
// The table component: a table opened by name, walked row by row, with rows appended,
// edited and posted one at a time, and Locate. A name may carry the older engine's file
// extension ("trans.db"); it is dropped.
//
// The rows come in the order of the table's index: its key when IndexName is empty, or one
// of the card holder tables' secondary indexes by name. FindKey and FindNearest search on
// the index's field.

#include "platform/Query.h"

#include <functional>

enum class TDataSetState { Inactive, Browse, Edit, Insert };

class TTable {
public:
    explicit TTable(const QString &databaseName = {});

    QString DatabaseName;
    QString TableName;

    void Open();   // throws EDatabaseError
    void Close();
    bool Active() const { return active_; }
    void Refresh();

    void First() { rows_.First(); }
    void Next() { rows_.Next(); }
    void Prior() { rows_.Prior(); }
    void Last() { rows_.Last(); }
    bool Eof() const { return rows_.Eof(); }
    int RecordCount() const { return rows_.RecordCount(); }
    bool IsEmpty() const { return rows_.IsEmpty(); }
    QStringList FieldNames() const;

    // Values of the current row, or of the row being appended or edited.
    TField FieldByName(const QString &name) const;
    void SetFieldValue(const QString &name, const QVariant &value);

    void Append();
    void Edit();
    void Post();   // throws EDatabaseError; the table stays on the posted row
    void Cancel();
    void Delete(); // throws EDatabaseError
    bool Locate(const QString &field, const QVariant &value, bool caseInsensitive = false);

    bool Editing() const { return state_ != State::Browse; }
    TDataSetState DataState() const;
    // Called after every change of the browse/edit/insert state (and on open and close).
    std::function<void(TDataSetState)> OnStateChange;

    // The ordering; takes effect when the table is next opened or refreshed. Secondary
    // index names are matched without regard to letter case; an unknown name throws
    // EDatabaseError.
    QString IndexName() const { return indexName_; }
    void SetIndexName(const QString &name);
    // The field the current ordering is on ("" for the row order of a table without a key).
    QString IndexField() const;
    // The field of a secondary index name, empty when there is no such index.
    static QString SecondaryIndexField(const QString &indexName);

    // Exact search on the index field: true and positioned on the first match, else the
    // position stays.
    bool FindKey(const QString &value);
    // Positions on the first row whose index field is at or after value (in the index's
    // order), or on the last row when every key is smaller. True on an exact match.
    bool FindNearest(const QString &value);
    // 1-based position of the current row; MoveBy-style positioning to a row number.
    int RecNo() const { return rows_.RecNo(); }
    void SetRecNo(int recNo);

private:
    enum class State { Browse, Insert, Edit };
    void setState(State s);
    QStringList primaryKey() const;
    QString orderClause() const;
    QString plainName() const;
    void reopenAt(const QVariant &rid);
    QString ridSelect() const;

    TQuery rows_;
    State state_ = State::Browse;
    bool active_ = false;
    QVariantMap pending_;
    QString indexName_;
    mutable QString keyFor_;
    mutable QStringList key_;
};
