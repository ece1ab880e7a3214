/*
 * Reads and writes the card preferences in cardpref (sort order, automatic download and the user
 * field captions) and turns a chosen sort into an index name. LoadCardPrefs fills a TCardPrefs
 * that both editors start from; each editor changes its own copy and stores it through writePrefs,
 * raising SettingChanged once the row is stored. The column names and the form of the automatic
 * download flag depend on the kind of database. CaptionsChanged compares the preferences before
 * and after an edit, and its result tells ClearChangedUserFields which holder data to wipe.
 */
#include "cards/CardPrefs.h"

#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/QueryFields.h"

namespace {

// An empty text is stored as an empty text, never as a missing value.
using query_fields::text;

bool serverKind(StationDb &db) { return db.Kind() == DbKind::Server; }
// The local tables have a space in these two column names, so the name carries its own double
// quotes and can be joined into a statement as it is.
QString sortColumn(StationDb &db) { return serverKind(db) ? QStringLiteral("sort_order") : QStringLiteral("\"Sort Order\""); }
QString autoColumn(StationDb &db) { return serverKind(db) ? QStringLiteral("auto_download") : QStringLiteral("\"Auto Download\""); }

// The server keeps the flag as the letter Y or N, the local tables as a boolean; the value bound
// has to match the column autoColumn names.
QVariant autoValue(StationDb &db, bool on)
{
    return serverKind(db) ? QVariant(on ? QStringLiteral("Y") : QStringLiteral("N")) : QVariant(on);
}

// Writes the row, or makes it on a database that has none.
bool writePrefs(StationDb &db, const QString &assignments, const QVariantMap &params, const QString &columns, const QString &values)
{
    // The same params serve both statements, so assignments and values must use the same
    // placeholders. The update has no where clause: cardpref is treated as a table of one row.
    TQuery q(db.Database1.DatabaseName);
    if (db.RunSQL(q, QStringLiteral("select * from cardpref"), true))
        return db.RunSQL(q, QStringLiteral("update cardpref set ") + assignments, params, false);
    return db.RunSQL(q, QStringLiteral("insert into cardpref (") + columns + QStringLiteral(") values (") + values + QLatin1Char(')'),
                     params, false);
}

} // namespace

bool LoadCardPrefs(StationDb &db, TCardPrefs &p)
{
    TQuery q(db.Database1.DatabaseName);
    // Cleared before the query, so a failed read leaves the defaults and nothing of the caller's
    // earlier values.
    p = TCardPrefs{};
    // The aliases s and a hide the differing column names, so the reads below are the same for
    // both kinds of database.
    if (!db.RunSQL(q, QStringLiteral("select ") + sortColumn(db) + QStringLiteral(" as s, ") + autoColumn(db) +
                          QStringLiteral(" as a, user1, user2, user3, user4 from cardpref"),
                   true))
        return false;
    p.SortOrder = q.FieldByName(QStringLiteral("s")).AsString().trimmed();
    // A flag that was never set (null) reads as off.
    p.AutoDownload = !q.FieldByName(QStringLiteral("a")).IsNull() && q.FieldByName(QStringLiteral("a")).AsBoolean();
    p.User1 = q.FieldByName(QStringLiteral("user1")).AsString().trimmed();
    p.User2 = q.FieldByName(QStringLiteral("user2")).AsString().trimmed();
    p.User3 = q.FieldByName(QStringLiteral("user3")).AsString().trimmed();
    p.User4 = q.FieldByName(QStringLiteral("user4")).AsString().trimmed();
    return true;
}

TCardPrefEditor::TCardPrefEditor(StationDb &db) : db_(db) { LoadCardPrefs(db_, Prefs); }

QStringList TCardPrefEditor::SortItems() const
{
    QStringList items{InIntern(102, QStringLiteral("Staff #")),           InIntern(103, QStringLiteral("Card #")),
                      InIntern(75, QStringLiteral("Name")),               InIntern(26, QStringLiteral("Door Access Level")),
                      InIntern(28, QStringLiteral("Floor Access Level")), InIntern(72, QStringLiteral("Department")),
                      InIntern(73, QStringLiteral("Position"))};
    // An empty caption adds no entry, so positions after the seven fixed ones are not constant:
    // without a User3 caption, User4 stands at index 7 instead of 8.
    if (!Prefs.User3.isEmpty()) items << Prefs.User3;
    if (!Prefs.User4.isEmpty()) items << Prefs.User4;
    return items;
}

bool TCardPrefEditor::Save()
{
    // Outside an edit there is nothing to store, and that counts as success. After a failed write
    // Editing stays set, so the edit is still open and can be saved again.
    if (!Editing) return true;
    const QVariantMap p{{QStringLiteral("s"), text(Prefs.SortOrder)}, {QStringLiteral("a"), autoValue(db_, Prefs.AutoDownload)},
                        {QStringLiteral("u3"), text(Prefs.User3)}, {QStringLiteral("u4"), text(Prefs.User4)}};
    if (!writePrefs(db_, sortColumn(db_) + QStringLiteral("=:s, ") + autoColumn(db_) + QStringLiteral("=:a, user3=:u3, user4=:u4"), p,
                    sortColumn(db_) + QStringLiteral(", ") + autoColumn(db_) + QStringLiteral(", user3, user4"),
                    QStringLiteral(":s, :a, :u3, :u4")))
        return false;
    Editing = false;
    SettingChanged = true;
    return true;
}

void TCardPrefEditor::Cancel()
{
    // Drops the edits by reading the stored row again; no copy from before the edit is kept.
    LoadCardPrefs(db_, Prefs);
    Editing = false;
}

TSqlCardPrefEditor::TSqlCardPrefEditor(StationDb &db) : db_(db)
{
    Items = {QStringLiteral("Staff_number"), QStringLiteral("Card_number"), QStringLiteral("Name"), QStringLiteral("Access_Level"),
             QStringLiteral("Floor_Access")};
    // itemValues_ runs parallel to Items, and both must grow together. The five fixed entries are
    // saved under their own text.
    itemValues_ = Items;
    TCardPrefs p;
    LoadCardPrefs(db_, p);
    user1_ = p.User1;
    user2_ = p.User2;
    const QString upper = p.SortOrder.toUpper();
    SortText = upper == QLatin1String("USER1")   ? QStringLiteral("Department")
               : upper == QLatin1String("USER2") ? QStringLiteral("Position")
               : upper == QLatin1String("USER3") ? p.User3
               : upper == QLatin1String("USER4") ? p.User4
                                                 : p.SortOrder;
    AutoDownload = p.AutoDownload;
    // Each entry remembers what it saves as, so an entry missing before it cannot shift
    // the meaning of those after it.
    if (!p.User1.isEmpty()) {
        Items << p.User1;
        itemValues_ << QStringLiteral("User1");
    }
    if (!p.User2.isEmpty()) {
        Items << p.User2;
        itemValues_ << QStringLiteral("User2");
    }
    // With the user fields on, four captions come from the database settings and none joins Items;
    // otherwise the two captions of the row are used and the filled ones are listed too.
    if (CardUserFieldsOn) {
        for (int i = 1; i <= 4; ++i)
            Captions << db_.DbIniText(UserFieldKey(i - 1));
    } else {
        Captions << p.User3 << p.User4;
        for (const QString &c : {p.User3, p.User4})
            if (!c.isEmpty()) {
                Items << c;
                itemValues_ << QString(); // found by its text at save
            }
    }
    // This is -1 when the text is not among Items; SortValue then goes by the text alone.
    SortIndex = int(Items.indexOf(SortText));
}

// Turns the selection into the value stored. With no User1 caption and User2 named "Grade",
// "Grade" stands at index 5 and itemValues_[5] still gives "User2". Entries with no value of their
// own are matched by text against the first two captions, ignoring case; with equal captions User3
// wins.
QString TSqlCardPrefEditor::SortValue() const
{
    if (SortIndex >= 0 && SortIndex < 5) return SortText;
    if (SortIndex >= 5 && SortIndex < itemValues_.size() && !itemValues_[SortIndex].isEmpty()) return itemValues_[SortIndex];
    if (Captions.size() > 0 && SortText.compare(Captions[0], Qt::CaseInsensitive) == 0) return QStringLiteral("User3");
    if (Captions.size() > 1 && SortText.compare(Captions[1], Qt::CaseInsensitive) == 0) return QStringLiteral("User4");
    return QString();
}

bool TSqlCardPrefEditor::Save()
{
    DText(0, QStringLiteral("idx=") + QString::number(SortIndex));
    const QString sort = SortValue();
    QVariantMap p{{QStringLiteral("s"), text(sort)}, {QStringLiteral("a"), AutoDownload ? QStringLiteral("Y") : QStringLiteral("N")}};
    bool ok = false;
    // Here the captions go back to the settings they were read from, and the row's user3 and user4
    // columns stay untouched.
    if (CardUserFieldsOn) {
        for (int i = 0; i < 4 && i < Captions.size(); ++i)
            db_.SetDbIni(UserFieldKey(i), text(Captions[i]));
        ok = writePrefs(db_, QStringLiteral("sort_order=:s, auto_download=:a"), p, QStringLiteral("sort_order, auto_download"),
                        QStringLiteral(":s, :a"));
    } else {
        // value() gives an empty text when the list is shorter, so a missing caption is stored as
        // empty.
        p.insert(QStringLiteral("u3"), text(Captions.value(0)));
        p.insert(QStringLiteral("u4"), text(Captions.value(1)));
        ok = writePrefs(db_, QStringLiteral("user3=:u3, user4=:u4, sort_order=:s, auto_download=:a"), p,
                        QStringLiteral("user3, user4, sort_order, auto_download"), QStringLiteral(":u3, :u4, :s, :a"));
    }
    if (ok) SettingChanged = true;
    return ok;
}

QString GetSortIndexName(const QString &sortOrder, const TCardPrefs &prefs)
{
    const QString s = sortOrder.trimmed();
    const std::pair<int, const char *> fixed[] = {{102, "Staff #"}, {103, "Card #"}, {75, "Name"}, {26, "Door Access Level"},
                                                  {28, "Floor Access Level"}};
    const char *const indexes[] = {"", "Card_Key", "Name_Key", "Acclvl_Key", "Floor_Access_Key"};
    for (int i = 0; i < 5; ++i)
        if (s == (IntlMode ? GetIText(fixed[i].first) : QLatin1String(fixed[i].second))) return QLatin1String(indexes[i]);
    // An empty sort order must stop here, or it would match the first caption that is empty. In
    // international mode only the five fixed texts are looked up.
    if (IntlMode || s.isEmpty()) return {};
    const QString captions[] = {prefs.User1, prefs.User2, prefs.User3, prefs.User4};
    // The caption's position gives the index: a sort equal to the third caption returns
    // "User3_Key". Case matters in this comparison.
    for (int i = 0; i < 4; ++i)
        if (s == captions[i]) return QStringLiteral("User%1_Key").arg(i + 1);
    return {};
}

// Goes by the column name in any case, not by a caption: "user2" gives "User2_Key". A column not
// listed here gives an empty name.
QString TitleClickIndexName(const QString &fieldName)
{
    const QString f = fieldName.toUpper();
    if (f == QLatin1String("CARD_NUMBER")) return QStringLiteral("Card_Key");
    if (f == QLatin1String("NAME")) return QStringLiteral("Name_Key");
    if (f == QLatin1String("ACCESS_LEVEL")) return QStringLiteral("Acclvl_Key");
    if (f == QLatin1String("FLOOR_ACCESS")) return QStringLiteral("Floor_access_Key");
    for (int i = 1; i <= 4; ++i)
        if (f == QStringLiteral("USER%1").arg(i)) return QStringLiteral("User%1_Key").arg(i);
    return {};
}

TCaptionClearing CaptionsChanged(const TCardPrefs &before, const TCardPrefs &after)
{
    // The comparison is exact, so changing only the case of a caption, "Shift" to "shift", also
    // marks its field for clearing.
    return {before.User3 != after.User3, before.User4 != after.User4};
}

bool ClearChangedUserFields(StationDb &db, const QString &cardTable, const TCaptionClearing &c)
{
    TQuery q(db.Database1.DatabaseName);
    // Only these two names can enter the statement: anything other than IntCards, in any case,
    // means cards.
    const QString table = cardTable.compare(QLatin1String("IntCards"), Qt::CaseInsensitive) == 0 ? QStringLiteral("IntCards")
                                                                                                  : QStringLiteral("cards");
    bool ok = true;
    // Empties the whole user3 table. &= does not short-circuit, so the update below still runs
    // when this delete fails, and the result is true only if both succeeded.
    if (c.User3) ok &= db.RunSQL(q, QStringLiteral("delete from user3"), false);
    QStringList sets;
    if (c.User3) sets << QStringLiteral("user3=''");
    if (c.User4) sets << QStringLiteral("user4=''");
    // Both fields go in one statement that covers every row of the table; with neither changed
    // nothing is run and the result is true.
    if (!sets.isEmpty()) ok &= db.RunSQL(q, QStringLiteral("update ") + table + QStringLiteral(" set ") + sets.join(QStringLiteral(", ")), false);
    return ok;
}
