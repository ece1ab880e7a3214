/*
 * Gathers what a read-only card holder view shows into one structure. Captions and the user3 list
 * are loaded first and do not depend on the holder, so they are present even when nobody is found.
 * The holder's row is then copied out field by field, and its photo name, last location and
 * transaction code lead to the photo path, the area and the transaction text. One query object
 * serves all these steps in turn, so values must be copied before the next statement runs.
 */
#include "cards/CardDetail.h"

#include "platform/GuardedPath.h"

#include "cards/CardHolder.h"
#include "cards/CardPrefs.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Paths.h"
#include "platform/Query.h"

#include <QDate>
#include <QFile>

namespace {
// A stored value that does not give a valid yyyyMMdd date is shown as an empty text; 20240305
// becomes 05/03/2024.
QString shownDate(const QVariant &stored)
{
    const QDate d = QDate::fromString(StoredYmd(stored), QStringLiteral("yyyyMMdd"));
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}
} // namespace

TCardDetail LoadCardDetail(StationDb &db, const QString &card, QChar kind)
{
    TCardDetail d;
    const bool sqlView = kind == QLatin1Char('S');
    // Two separate choices: the kind passed in selects the view's rules, while the connected
    // database decides how some columns are spelled.
    const bool server = db.Kind() == DbKind::Server;
    try {
        TQuery q(db.Database1.DatabaseName);
        TCardPrefs prefs;
        LoadCardPrefs(db, prefs);
        // In international mode the translated caption replaces the configured one only if that
        // one is not empty, because an empty caption has to stay empty to hide the field.
        d.Caption[0] = sqlView ? QStringLiteral("Department") : (IntlMode && !prefs.User1.trimmed().isEmpty() ? GetIText(72) : prefs.User1.trimmed());
        d.Caption[1] = sqlView ? QStringLiteral("Position") : (IntlMode && !prefs.User2.trimmed().isEmpty() ? GetIText(73) : prefs.User2.trimmed());
        if (sqlView && IntlMode) {
            d.Caption[0] = GetIText(72);
            d.Caption[1] = GetIText(73);
        }
        d.Caption[2] = prefs.User3.trimmed();
        d.Caption[3] = prefs.User4.trimmed();
        if (db.RunSQL(q, QStringLiteral("select tag_name from user3 order by tag_name"), true))
            for (q.First(); !q.Eof(); q.Next()) d.User3List << q.Fields(0).AsString().trimmed();

        // An empty card number on the SQL view shows the first holder; a card number that is
        // not there shows nobody rather than somebody else.
        bool found = false;
        if (card.trimmed().isEmpty())
            found = sqlView && db.RunSQL(q, QStringLiteral("select * from cards order by staff_number"), true);
        else
            found = db.RunSQL(q, QStringLiteral("select * from cards where card_number=:c order by staff_number"),
                              {{QStringLiteral("c"), card.trimmed()}}, true);
        if (!found) return d;
        q.First();
        // Reads the current row of q, so it may be used only until q runs its next statement.
        auto text = [&q](const QString &field) { return q.FieldByName(field).AsString().trimmed(); };
        d.Found = true;
        d.Staff = text(QStringLiteral("staff_number"));
        d.Card = text(QStringLiteral("card_number"));
        d.Name = text(QStringLiteral("name"));
        d.Start = shownDate(q.FieldByName(QStringLiteral("starting_date")).Value);
        d.Expiry = shownDate(q.FieldByName(QStringLiteral("expiry_date")).Value);
        d.DoorLevel = text(QStringLiteral("access_level"));
        d.FloorLevel = text(QStringLiteral("floor_access"));
        d.Department = text(QStringLiteral("user1"));
        d.Position = text(QStringLiteral("user2"));
        d.User3 = text(QStringLiteral("user3"));
        d.User4 = text(QStringLiteral("user4"));
        const QString photo = text(QStringLiteral("spare1"));
        // Location and code are fetched now because the look-ups below reuse q and replace this
        // row.
        const QString location = text(server ? QStringLiteral("last_location") : QStringLiteral("last location"));
        const QString code = text(QStringLiteral("last_transaction"));

        const QString folder = HolderPhotoFolder();
        // The name comes from the record: it may only name a file inside the photo folder.
        const QString photoFile = GuardedJoin(folder, photo);
        if (!photoFile.isEmpty() && QFile::exists(photoFile)) d.PhotoFile = photoFile;

        // On the SQL view an empty location leaves the area empty. On the local view it is looked
        // up all the same and can end as Not Found.
        if (!location.isEmpty() || !sqlView) {
            if (db.RunSQL(q, QStringLiteral("select InArea, OutArea from rdrmain where Location=:l"), {{QStringLiteral("l"), location}}, true))
                d.Area = q.FieldByName(code == QLatin1String("0") ? QStringLiteral("InArea") : QStringLiteral("OutArea")).AsString().trimmed();
            else
                d.Area = InIntern(211, QStringLiteral("Not Found"));
        }
        const QString codeColumn = server ? QStringLiteral("trans_code") : QStringLiteral("\"trans code\"");
        if (!code.isEmpty() &&
            db.RunSQL(q, QStringLiteral("select description from trcode where ") + codeColumn + QStringLiteral("=:c"), {{QStringLiteral("c"), code}}, true))
            d.Transaction = q.FieldByName(QStringLiteral("description")).AsString().trimmed();
    } catch (const std::exception &e) {
        // The exception goes no further than the log, and the caller receives the fields filled so
        // far.
        DText(999, QStringLiteral("<CardDetail> : ") + ExceptionText(e));
    }
    return d;
}
