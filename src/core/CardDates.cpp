/*
 * Reads stored card dates and compares them by whole days; a null date passes either check, so a
 * card with neither date is valid on each day.
 */
#include "core/CardDates.h"

#include "platform/Query.h"

#include <exception>

QDate CardDateOf(const TField &field)
{
    try {
        if (field.IsNull() || field.AsString().trimmed().isEmpty()) return {};
        return field.AsDateTime().date();
    } catch (const std::exception &) {
        // A failed conversion ends as a null date, which CardExpiredOn takes as never expiring.
        return {};
    }
}

bool CardExpiredOn(const QDate &expiry, const QDate &day) { return expiry.isValid() && expiry <= day; }

bool CardNotStartedOn(const QDate &start, const QDate &day) { return start.isValid() && start > day; }

bool CardValidOn(const QDate &start, const QDate &expiry, const QDate &day)
{
    return !CardNotStartedOn(start, day) && !CardExpiredOn(expiry, day);
}
