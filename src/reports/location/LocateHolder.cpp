/*
 * Finds a card holder and works out where they were last seen. Find goes from the cards row to the
 * description of the last transaction code, and then to the rdrmain row of the last reader, which
 * gives the area, floor plan and position. The result is filled in step by step, so a return on
 * the way still carries what was found up to there. Choices offers the values that Find can look
 * up by the same column.
 */
#include "reports/location/LocateHolder.h"

#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/GuardedPath.h"
#include "platform/QueryFields.h"

#include <QFileInfo>

namespace locateholder {

namespace {
// The result is joined into SQL text by Choices and Find, so it must remain one of these fixed
// column names.
const char *locateColumn(TLocateBy by)
{
    switch (by) {
    case TLocateBy::Card: return "card_number";
    case TLocateBy::Name: return "name";
    case TLocateBy::Staff: break;
    }
    return "staff_number";
}

// A column that the local tables spell with a blank and the server with an underscore.
QString eitherField(const TQuery &q, const char *local, const char *server)
{
    if (q.HasField(QLatin1String(local))) return q.FieldByName(QLatin1String(local)).AsString().trimmed();
    return query_fields::trimmedField(q, QLatin1String(server));
}

QString codeDescription(StationDb &db, const QString &code)
{
    // The code column has two possible spellings, so the table is read row by row and compared
    // here instead of naming the column in a condition. An empty or unknown code gives an empty
    // description.
    if (code.isEmpty()) return {};
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select * from trcode"));
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        if (eitherField(q, "trans code", "trans_code") == code) return query_fields::trimmedField(q, QStringLiteral("description"));
    return {};
}
} // namespace

QStringList Choices(StationDb &db, TLocateBy by)
{
    QStringList out;
    try {
        const QString column = QLatin1String(locateColumn(by));
        TQuery q(db.Database1.DatabaseName);
        // Each card gives one entry, so a name held by two cards is offered twice.
        q.SetSQL(QStringLiteral("select ") + column + QStringLiteral(" from cards order by ") + column);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LocCard>") + ExceptionText(e));
    }
    return out;
}

TLocatedHolder Find(StationDb &db, TLocateBy by, const QString &value, const QString &photoFolder)
{
    TLocatedHolder h;
    // Preset for the return without a holder. Later steps replace it with "Not Found" when only
    // the reader is missing, or with the area.
    h.AreaText = QStringLiteral(" Not Found !");
    try {
        const QString column = QLatin1String(locateColumn(by));
        TQuery card(db.Database1.DatabaseName);
        card.SetSQL(QStringLiteral("select * from cards where ") + column + QStringLiteral("=:v order by ") + column);
        card.SetParam(QStringLiteral("v"), query_fields::text(value.trimmed()));
        card.Open();
        if (card.IsEmpty()) return h;
        h.Found = true;
        h.Staff = query_fields::trimmedField(card, QStringLiteral("staff_number"));
        h.Card = query_fields::trimmedField(card, QStringLiteral("card_number"));
        h.Name = query_fields::trimmedField(card, QStringLiteral("name"));
        // Looking up by name shows the staff number beside it, and the other two look-ups show the
        // name.
        h.Other = by == TLocateBy::Name ? h.Staff : h.Name;
        const QString photo = GuardedJoin(photoFolder, query_fields::trimmedField(card, QStringLiteral("spare1")));
        // The path is passed on only if it leads to an existing file, so a missing file or a
        // folder leaves PhotoPath empty.
        if (!photo.isEmpty() && QFileInfo(photo).isFile()) h.PhotoPath = photo;
        const QString reader = eitherField(card, "last location", "last_location");
        const QString code = eitherField(card, "last transaction", "last_transaction");
        // Filled in before the reader is looked up, so the transaction is still shown when that
        // reader no longer exists.
        h.TransText = codeDescription(db, code);
        h.TransShown = true;
        TQuery rdr(db.Database1.DatabaseName);
        rdr.SetSQL(QStringLiteral("select * from rdrmain where tag_name=:t"));
        rdr.SetParam(QStringLiteral("t"), query_fields::text(reader));
        rdr.Open();
        // A holder without a last reader is treated like one whose reader is gone, whatever the
        // query for the blank tag returns.
        if (reader.isEmpty() || rdr.IsEmpty()) {
            h.AreaText = QStringLiteral("Not Found");
            return h;
        }
        // Code "0" puts the holder in the reader's inarea. Every other code, an empty one
        // included, gives its outarea.
        h.AreaText = query_fields::trimmedField(rdr, code == QLatin1String("0") ? QStringLiteral("inarea") : QStringLiteral("outarea"));
        h.Plan = query_fields::trimmedField(rdr, QStringLiteral("floor_plan"));
        h.X = query_fields::trimmedField(rdr, QStringLiteral("fp_x"));
        h.Y = query_fields::trimmedField(rdr, QStringLiteral("fp_y"));
        // Set only once the reader's row has been read, so a reader that is gone leaves no mark on
        // the floor plan.
        h.LocatedTag = reader;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LocCard>") + ExceptionText(e));
    }
    return h;
}

} // namespace locateholder
