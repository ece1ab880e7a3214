/*
 * Keeps up to Capacity card records in memory, filled from the card table either whole or one card
 * at a time. The first count_ entries are the valid ones: BuildCardList moves that count and
 * IndexOf searches only below it. FirstLastNames switches the table and the name columns together.
 */
#include "access/CardCache.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"

namespace {
using query_fields::field;

CardRec recordOf(const TQuery &q)
{
    CardRec r;
    r.card_number = field(q, "card_number");
    r.staff_number = field(q, "staff_number");
    r.name = FirstLastNames ? field(q, "FirstName") + QLatin1Char(' ') + field(q, "LastName") : field(q, "name");
    r.user1 = field(q, "user1");
    r.user2 = field(q, "user2");
    r.spare1 = field(q, "spare1");
    return r;
}

QString cardTable() { return FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("cards"); }
} // namespace

int TCardCache::IndexOf(const QString &card) const
{
    for (int i = 0; i < count_; ++i)
        if (cache_[size_t(i)].card_number == card) return i;
    return -1;
}

void TCardCache::BuildCardList(const QString &selector)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (selector == QLatin1String("_ALL_")) {
            // Cleared before the query, so a failed read leaves an empty list. Cards beyond
            // Capacity, in card number order, are left out.
            count_ = 0;
            if (!db_.RunSQL(q, QStringLiteral("select * from ") + cardTable() + QStringLiteral(" order by card_number"), true)) return;
            for (q.First(); !q.Eof() && count_ < Capacity; q.Next()) cache_[size_t(count_++)] = recordOf(q);
            return;
        }
        // A card that is not (or no longer) a card holder gets no entry of its own.
        if (!db_.RunSQL(q, QStringLiteral("select * from ") + cardTable() + QStringLiteral(" where card_number=:c"),
                        {{QStringLiteral("c"), selector}}, true))
            return;
        // A known card is refreshed in place and a new one goes to the end, so the list need not
        // stay sorted by number. A full list still takes refreshes but no new card.
        int at = IndexOf(selector);
        if (at < 0) {
            if (count_ >= Capacity) return;
            at = count_++;
        }
        cache_[size_t(at)] = recordOf(q);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<BuildCardList>") + ExceptionText(e));
    }
}
