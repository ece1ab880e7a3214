/*
 * Pushes field texts of a current record to the callbacks bound to them. Replacing the record
 * refreshes the links attached to the source, and a link refreshes itself when its source or field
 * changes. Both sides hold plain pointers, so whichever is destroyed first detaches itself from
 * the other.
 */
#include "platform/FieldLink.h"

#include "platform/Query.h"

TDataSource::~TDataSource()
{
    // The callbacks are not called here, so what they last showed stays.
    for (TFieldLink *l : std::as_const(links_)) l->source_ = nullptr;
}

void TDataSource::SetRecordFromQuery(const TQuery &query)
{
    QVariantMap record;
    if (query.Active() && !query.Eof())
        for (const QString &name : query.FieldNames()) record.insert(name.toLower(), query.FieldByName(name).Value);
    // Still empty for an inactive query or one past its end, which blanks the links.
    record_ = record;
    changed();
}

void TDataSource::SetRecord(const QVariantMap &record)
{
    record_.clear();
    for (auto it = record.cbegin(); it != record.cend(); ++it) record_.insert(it.key().toLower(), it.value());
    changed();
}

void TDataSource::Clear()
{
    record_.clear();
    changed();
}

QString TDataSource::FieldText(const QString &field) const
{
    const QVariant v = record_.value(field.toLower());
    if (!v.isValid() || v.isNull()) return {};
    return TField{field, v}.AsString();
}

void TDataSource::changed()
{
    for (TFieldLink *l : std::as_const(links_)) l->refresh();
}

// While still attached, this calls show_ once more with an empty text, so what it captures must
// outlive the link.
TFieldLink::~TFieldLink() { SetDataSource(nullptr); }

void TFieldLink::SetDataSource(TDataSource *source)
{
    if (source_ == source) return;
    if (source_) source_->links_.removeAll(this);
    source_ = source;
    if (source_) source_->links_ << this;
    refresh();
}

void TFieldLink::SetDataField(const QString &field)
{
    field_ = field;
    refresh();
}

QString TFieldLink::Text() const { return source_ && !field_.isEmpty() ? source_->FieldText(field_) : QString(); }

void TFieldLink::refresh()
{
    if (show_) show_(Text());
}
