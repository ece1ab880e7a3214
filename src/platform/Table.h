#pragma once
// The table component: a table opened by name, walked row by row, with rows appended,
// edited and posted one at a time, and Locate. A name may carry the older engine's file
// extension ("trans.db"); it is dropped.

#include "platform/Query.h"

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

private:
    enum class State { Browse, Insert, Edit };
    QString plainName() const;
    void reopenAt(const QVariant &rid);
    QString ridSelect() const;

    TQuery rows_;
    State state_ = State::Browse;
    bool active_ = false;
    QVariantMap pending_;
};
