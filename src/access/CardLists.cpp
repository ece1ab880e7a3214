/*
 * Collects the cards that belong on a reader and looks single cards up in the duplicate register.
 * The card list takes three queries, one after another on the same query object: the reader's
 * levels, its ten zone slots, then the holders of those levels. They are joined in memory through
 * a map from level to slot. The duplicate lookup reads a table or a file, depending on the
 * edition, and leaves the entry it found in the global DupEntryText. A std::exception is logged
 * here and ends as a shorter list or the answer false.
 */
#include "access/CardLists.h"

#include "access/TurboFrames.h"
#include "comm/commands/CommandGlobals.h"
#include "core/CardDates.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/Paths.h"
#include "platform/Query.h"

#include <QFile>
#include <QMap>
#include "platform/QueryFields.h"

namespace {
using query_fields::field;
} // namespace

// The cards are appended to list, which is not cleared first. After a failure part way it keeps
// the cards added up to then.
void GetAffectedCardList(StationDb &db, QStringList &list, const QString &readerTag)
{
    try {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select * from acclvl where reader_tag=:r"), {{QStringLiteral("r"), readerTag}}, true)) return;
        QList<std::pair<QString, QString>> levels; // level tag, zone tag
        for (q.First(); !q.Eof(); q.Next())
            levels.append({field(q, QStringLiteral("acc_tag")).trimmed(), field(q, QStringLiteral("acc_Tz")).trimmed()});
        QStringList slots;
        if (db.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:r"), {{QStringLiteral("r"), readerTag}}, true))
            for (int i = 0; i < 10; ++i) slots << field(q, QStringLiteral("Acc_Tz%1").arg(i));
        QMap<QString, QString> slotOf; // first entry of a level wins
        QVariantMap params;
        QStringList marks;
        for (const auto &[level, zone] : levels) {
            // Levels match whatever their case: the key is upper-cased here and again when a
            // card's access_level is looked up.
            const QString key = level.toUpper();
            const int slot = TurboSlotOf(zone, slots);
            if (slot > 0 && !slotOf.contains(key)) slotOf.insert(key, Format(QStringLiteral("%2.2d"), slot));
            // Each level becomes a bound parameter, so its tag reaches the database as a value and
            // not as SQL text. Three levels give in (:l0,:l1,:l2).
            const QString name = QStringLiteral("l%1").arg(params.size());
            params.insert(name, level);
            marks << QLatin1Char(':') + name;
        }
        // Without levels the query below would read in (), so the list is left as it is.
        if (levels.isEmpty()) return;
        if (!db.RunSQL(q, QStringLiteral("select * from cards where access_level in (") + marks.join(QLatin1Char(',')) +
                              QStringLiteral(") order by card_number"),
                       params, true))
            return;
        const QDate today = Date();
        const auto date = [&q](const char *name) {
            return q.HasField(QLatin1String(name)) ? CardDateOf(q.FieldByName(QLatin1String(name))) : QDate();
        };
        for (q.First(); !q.Eof(); q.Next()) {
            const QString level = field(q, QStringLiteral("access_level")).trimmed();
            if (level == QLatin1String("No Acc")) continue;
            // The list replaces what the reader holds: a card outside its dates stays off it.
            if (!CardValidOn(date("starting_date"), date("expiry_date"), today)) continue;
            const QString card = field(q, QStringLiteral("card_number")).trimmed();
            const auto slot = slotOf.constFind(level.toUpper());
            if (slot == slotOf.constEnd()) {
                DText(10, QStringLiteral("AffectedCards: ") + card + QStringLiteral(" left out, zone of ") + level +
                              QStringLiteral(" is in no slot of ") + readerTag);
                continue;
            }
            // The parts are joined without a separator: card 001234 in slot 3 with PIN 5678
            // becomes 001234035678.
            list.append(card + *slot + field(q, QStringLiteral("pin")));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetAffCardList>") + ExceptionText(e));
    }
}

// DupEntryText is written only on a hit. After the answer false it still holds what an earlier
// call left there.
bool IsDupCard(StationDb &db, const QString &card)
{
    try {
        if (NetEdition) {
            TQuery q(db.Database1.DatabaseName);
            if (!db.RunSQL(q, QStringLiteral("select * from MDupCard where card_number=:c and RefNo='*'"), {{QStringLiteral("c"), card}}, true))
                return false;
            DupEntryText = field(q, QStringLiteral("FullID")) + field(q, QStringLiteral("card_number")) +
                           field(q, QStringLiteral("Reserved")) + field(q, QStringLiteral("ANo"));
            return true;
        }
        QFile file(ExeDir + QStringLiteral("_MDupC_.Lst"));
        if (!file.exists()) {
            DText(10, QStringLiteral("IsDupCard: no _MDupC_.Lst, ") + card + QStringLiteral(" is not a duplicate"));
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        file.readLine(); // header
        while (!file.atEnd()) {
            QByteArray line = file.readLine();
            while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
            // The card number sits at offsets 8 to 13: in ABCDEFGH001234XXXXXX the compared part
            // is 001234. The match is exact, so leading zeros count.
            if (line.mid(8, 6) == card.toLatin1()) {
                DupEntryText = QString::fromUtf8(line);
                return true;
            }
        }
        return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<IsDupCard>") + ExceptionText(e));
        return false;
    }
}

bool NewInstallAllCard(const QString &readerTag, const QString &address)
{
    DText(10, QStringLiteral("NewInstallAllCard: nothing sent to ") + readerTag + QLatin1Char(' ') + address);
    return false;
}
