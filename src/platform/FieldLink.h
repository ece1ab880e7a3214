#pragma once
// What the data-aware controls show: a data source holds the current record (the row a
// query stands on, or values set directly) and tells its links when the record changes; a
// field link gives its control the text of one field. Nothing is ever written back.
// Window-free: tested without a display.

#include <QMap>
#include <QString>
#include <QVariantMap>
#include <functional>

class TQuery;
class TFieldLink;

class TDataSource {
public:
    TDataSource() = default;
    TDataSource(const TDataSource &) = delete;
    TDataSource &operator=(const TDataSource &) = delete;
    ~TDataSource();

    // The current record becomes the query's current row (none past its end).
    void SetRecordFromQuery(const TQuery &query);
    void SetRecord(const QVariantMap &record);
    void Clear();
    // The field's value as text; empty for a field the record does not have.
    QString FieldText(const QString &field) const;

private:
    friend class TFieldLink;
    void changed();
    QVariantMap record_; // field names in lower case
    QList<TFieldLink *> links_;
};

class TFieldLink {
public:
    // show is told the field's text at every change of the record or of the binding.
    explicit TFieldLink(std::function<void(const QString &)> show) : show_(std::move(show)) {}
    TFieldLink(const TFieldLink &) = delete;
    TFieldLink &operator=(const TFieldLink &) = delete;
    ~TFieldLink();

    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const { return source_; }
    void SetDataField(const QString &field);
    QString DataField() const { return field_; }
    // The bound field's text; empty when nothing is bound.
    QString Text() const;

private:
    friend class TDataSource;
    void refresh();
    std::function<void(const QString &)> show_;
    TDataSource *source_ = nullptr;
    QString field_;
};
