#pragma once
// A column's text by name, empty when the row set has no such column (older tables and the
// two database kinds do not all carry the same columns).
#include "platform/Query.h"

namespace query_fields {
inline QString field(const TQuery &q, const QString &name)
{
    return q.HasField(name) ? q.FieldByName(name).AsString() : QString();
}
// A text bound as a value: empty, never NULL (a NULL would not match '' in a look-up).
inline QString text(const QString &s) { return s.isNull() ? QStringLiteral("") : s; }
inline QString trimmedField(const TQuery &q, const QString &name) { return field(q, name).trimmed(); }
} // namespace query_fields
