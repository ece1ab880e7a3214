// The actions behind the edit forms and links: search, store and delete.
#include "net/web/WebTables.h"
#include "core/AttendanceUpkeep.h"
#include "core/Conversions.h"

#include "core/TypedServices.h"
#include "net/web/WebPages.h"
#include "net/web/WebServer.h"
#include "net/web/WebText.h"

#include "access/AccessLevels.h"
#include "access/CardSteps.h"
#include "access/FloorLevels.h"
#include "access/FloorZones.h"
#include "access/SlotCompiler.h"
#include "access/TimeModel.h"
#include "cards/CardHolder.h"
#include "comm/commands/CommandReport.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "platform/QueryFields.h"

#include <stdexcept>

namespace webtableactions_detail {
// Reads the bytes as Latin-1, so the literals passed to it must not hold characters beyond that
// set.
QString AS(const char *text) { return QString::fromLatin1(text); }
QString noData() { return InIntern(581, QStringLiteral("No Data")); }
// A field longer than any column holds is refused rather than cut.
bool tooLong(const QStringList &values)
{
    // The limit itself is allowed: a value of exactly WebMaxFieldChars characters passes and one
    // more is refused.
    for (const QString &v : values)
        if (v.size() > WebMaxFieldChars) return true;
    return false;
}

// The first value that holds a line break or another control character, else a null text:
// a name, tag or text of the tables is one line on every face (lists, files, the link).
QString withControl(const QStringList &values)
{
    // Callers test the result with isNull, not isEmpty, because the null text is the answer for
    // "nothing found". The offending value itself is handed back so that the refusal page can show
    // it.
    for (const QString &v : values)
        if (!IsOneLineText(v)) return v;
    return QString();
}
// The page that refuses such a value.
QString controlRefusal(const QString &value) { return NotOneLineMessage(WebHtmlEscape(value)); }
} // namespace webtableactions_detail

using webtableactions_detail::AS;
using webtableactions_detail::noData;

namespace webtableactions_detail {
// Runs one statement on the query; throws when it fails, so the caller's transaction rolls back.
void mustRun(StationDb &db, TQuery &q, const QString &sql, const QVariantMap &params)
{
    // The query is pointed at the database of the station's own Query1 on each call, so a query
    // made elsewhere, such as server_.Query1, works on the same tables as the caller's
    // transaction.
    q.DatabaseName = db.Query1.DatabaseName;
    q.SetSQL(sql);
    q.SetParams(params);
    q.ExecSQL();
}
// Opens a select and tells whether it gave a row. The result stays open on purpose: callers read
// the fields of the first row, walk the rows or ask RecordCount right after it. They have to take
// what they need before closing the query or running the next statement on it.
bool found(StationDb &db, TQuery &q, const QString &sql, const QVariantMap &params)
{
    q.DatabaseName = db.Query1.DatabaseName;
    q.SetSQL(sql);
    q.SetParams(params);
    q.Open();
    return !q.IsEmpty();
}
void logSendError(const QString &text) { DText(999, QStringLiteral("<W.Send> ") + text); }

// The stored holder's columns that decide what the controllers hold of the card.
struct HolderAccess {
    // All five are kept as the trimmed text of the stored fields. Two of these can be compared
    // only when both were read back from the cards table, since a date typed in the form may be
    // written differently from the stored one.
    QString Card, Level, Floor, Start, Expiry;
    // Compares all five columns. A change of name, department or position leaves two records
    // equal, so it causes no card send.
    bool operator==(const HolderAccess &) const = default;
};
} // namespace webtableactions_detail

// ---- sends ----

QString TWebTables::afterSend(bool sent, const QString &what, const QString &page, bool retried)
{
    // By the time this runs the change is already committed, so a failed send changes only the
    // page that is shown and never undoes the row. With sent true the list page passes through
    // untouched; otherwise a message naming the item takes its place.
    if (sent) return page;
    webtableactions_detail::logSendError(what + QStringLiteral(" not sent to every controller"));
    // A card send that failed waits in the card queue, which sends it again by itself.
    if (retried)
        return message(WebHtmlEscape(what) + AS(" is stored, but it did not reach every controller yet: the station sends it again until it does."));
    return message(WebHtmlEscape(what) + AS(" is stored, but it did not reach every controller: send it again."));
}

// With install true the cards are sent to the controllers, with false they are removed from them.
// The result is false when some controller was not reached, which afterSend turns into the page's
// message.
bool TWebTables::sendCards(const QStringList &cards, bool install)
{
    // The browser is answered: failures are logged and told on the page, not shown in boxes
    // nobody at the station answers.
    return CallDeleteSendCards(install, cards, QString(), TCommandReport::Peer);
}

// The kind of change arrives as a plain int and is turned back into CardChange here, so callers
// must cast it from that same enum. Call it only after the row is committed, as the controllers
// should not get a change that may still be rolled back.
bool TWebTables::sendLevelPair(const QString &level, const QString &reader, int change)
{
    TAccessLevels levels(server_.Db(), sql());
    levels.Commands = Commands;
    // The browser is answered: failures are logged and told on the page, not shown in boxes
    // nobody at the station answers.
    levels.Report = TCommandReport::Peer;
    return levels.SendPairChange(level, reader, static_cast<TAccessLevels::CardChange>(change));
}

// Sends whatever stands in floors.PendingCardChanges. When a row is stored, the same floors object
// that ran StorePair must be passed in; when one is deleted, the caller fills in the single change
// itself.
bool TWebTables::sendFloorPairs(TFloorLevels &floors)
{
    floors.Commands = Commands;
    // The browser is answered: failures are logged and told on the page, not shown in boxes
    // nobody at the station answers.
    floors.Report = TCommandReport::Peer;
    // One pair that fails does not stop the others: each is tried, and a single failure is enough
    // to make the result false.
    bool all = true;
    for (const TFloorLevels::TCardPair &pair : std::as_const(floors.PendingCardChanges))
        if (!floors.SendPairChange(pair.Level, pair.Reader, pair.Change)) all = false;
    // The list is emptied after failures too, so a second call with the same object sends nothing
    // twice.
    floors.PendingCardChanges.clear();
    return all;
}

// A floor-access row is stored as the station's floor-level editor stores it (the zone's
// number at the lift with it) and the lift gets its zones and the level's cards there.
QString TWebTables::updateFloorPair(const QStringList &values)
{
    using webtableactions_detail::found;
    using webtableactions_detail::mustRun;
    // The order is that of the form's columns: level, reader, zone. A missing entry reads as empty
    // text, and an empty reader or zone is refused just below. The level cannot be empty here,
    // because W_UpdateTable has already refused an empty first field.
    const QString level = values.value(0), reader = values.value(1), zone = values.value(2);
    StationDb &db = server_.Db();
    TQuery q(db.Query1.DatabaseName);
    // The emptiness tests come first, so the zone table is only asked when both a reader and a
    // zone were given.
    const bool known = !reader.isEmpty() && !zone.isEmpty() &&
                       found(db, q, QStringLiteral("select * from flrzone where tag_name=:z"), {{QStringLiteral("z"), zone}});
    q.Close();
    if (!known) return message(AS("Floor Zone ") + WebHtmlEscape(zone) + AS(" not found!!"));
    TFloorLevels floors(db, sql());
    {
        // The transaction gets a block of its own so that it is over before anything is sent:
        // talking to the lifts can take long, and they must only hear of rows that are really
        // stored.
        TDbTransaction transaction(db);
        // The level's head row in faccmain is made with its first pair; later pairs of the same
        // level find it and add none.
        if (!found(db, q, QStringLiteral("select * from faccmain where tag_name=:t"), {{QStringLiteral("t"), level}}))
            mustRun(db, q, QStringLiteral("insert into faccmain(tag_name) values(:t)"), {{QStringLiteral("t"), level}});
        q.Close();
        const bool stored = floors.StorePair(level, reader, zone);
        if (!transaction.TryCommit(QStringLiteral("<W.UPDTBL>")) || !stored) {
            floors.PendingCardChanges.clear();
            return GetAList(WebFirst, QString(), 7);
        }
    }
    DText(10, QStringLiteral("W.updt.iref=7"));
    // The send and the list page are arguments of one call, and C++ leaves open which is made
    // first. The list may therefore rely only on what is already committed, not on anything the
    // send does.
    return afterSend(sendFloorPairs(floors), level, GetAList(WebFirst, QString(), 7));
}

// A zone or timer edit reaches the controllers as the station's own editors send it.
// The browser's command is a job on the line already: the download runs in its call, its
// outcome told before it returns.
static bool sendTimeModel(TUserCommands *commands, StationDb &db, void (TTimeModel::*send)(const QString &, TTimeModelDone),
                          const QString &name)
{
    // Shared path of zones and timers: the pointer to member chooses which of the two downloads
    // runs. Compiler and model live only for this call, which is enough because the download ends
    // within it.
    TSlotCompiler compiler(db);
    compiler.ShowError = webtableactions_detail::logSendError;
    TTimeModel model(db, compiler);
    model.Commands = commands;
    model.Report = TCommandReport::Peer;
    model.Hooks.ShowError = webtableactions_detail::logSendError;
    // Starts as false, so a download that never reports an outcome counts as not reached. It turns
    // true only when no controller is listed as failed and the run was not stopped. The callback
    // holds it by reference and must not be called after this function returns.
    bool reached = false;
    (model.*send)(name, [&reached](const TTimeModelOutcome &out) { reached = out.Failed.isEmpty() && !out.Stopped; });
    return reached;
}

bool TWebTables::sendZone(const QString &zone) { return sendTimeModel(Commands, server_.Db(), &TTimeModel::SendTzoneIfNeeded, zone); }

bool TWebTables::sendTimer(const QString &timer) { return sendTimeModel(Commands, server_.Db(), &TTimeModel::SendTimerIfNeeded, timer); }

// ---- search ----

QString TWebTables::W_SearchTable(int table)
{
    using webtableactions_detail::found;
    try {
        const TWebTableDef *def = WebTableDef(table);
        // An unknown table number or a request without a search field gives a null page rather
        // than a message.
        if (!def || server_.Params().Count <= 1) return QString();
        StationDb &db = server_.Db();
        TQuery &q = server_.Query1;
        QString wanted = field(QStringLiteral("SRH")).trimmed();
        QVariant bound = wanted;
        if (table == 6) {
            // A holiday is searched by its date as the pages show it (or as stored).
            QString ymd = wanted;
            // ValidateDateText works on a copy because it may rewrite its argument. When the check
            // fails, wanted keeps the text as typed and is looked up in that form.
            if (ValidateDateText(ymd)) wanted = ymd;
            bound = HolderDateValue(wanted, sql());
        }
        // Only names from the table's definition are put into the SQL text. What the browser typed
        // goes in as the bound :k, and it should stay so when columns are added.
        const QString key = QLatin1String(def->Key);
        // In a paired table one key can have many rows. Sorting by reader as well makes the row
        // found the first of them, in the same order in which searchPage counts the rows before
        // it.
        const QString order = def->Paired ? key + AS(", reader_tag") : key;
        if (!found(db, q, AS("select * from ") + QLatin1String(def->Table) + AS(" where ") + key + AS("=:k order by ") + order,
                   {{QStringLiteral("k"), bound}}))
            return message(InIntern(581, QStringLiteral("Search Item Not Found.")));
        // The argument is the link form of the key that GetAList expects for a page position,
        // while k and r below are the plain values for the SQL count. A holiday's date is brought
        // to its stored year-month-day text in both.
        QString argument = def->Paired ? WebPairedArgument(query_fields::trimmedField(q, key), query_fields::trimmedField(q, QStringLiteral("reader_tag")))
                                       : WebLinkArgument(table == 6 ? StoredYmd(q.FieldByName(key).Value) : query_fields::trimmedField(q, key));
        const QString k = table == 6 ? StoredYmd(q.FieldByName(key).Value) : query_fields::trimmedField(q, key);
        const QString r = def->Paired ? query_fields::trimmedField(q, QStringLiteral("reader_tag")) : QString();
        // searchPage runs its count on this same server_.Query1, so key, reader and argument have
        // to be copied out before this point.
        q.Close();
        return searchPage(table, k, r, argument);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WSearch>") + ExceptionText(e));
        return QString();
    }
}

QString TWebTables::W_SearchCard()
{
    using webtableactions_detail::found;
    try {
        if (server_.Params().Count <= 2) return QString();
        const QString opt = field(QStringLiteral("OPT")).trimmed().toUpper();
        // The column comes from three fixed names, never from the request itself: C looks in
        // card_number, N in name, and any other or missing option in staff_number.
        const QString column = opt == QLatin1String("C") ? QStringLiteral("card_number") : opt == QLatin1String("N") ? QStringLiteral("name")
                                                                                                               : QStringLiteral("staff_number");
        TQuery &q = server_.Query1;
        // Several holders can share a name. The one with the lowest staff number is then shown, as
        // the rows are sorted by it.
        if (!found(server_.Db(), q, AS("select * from cards where ") + column + AS("=:v order by staff_number"),
                   {{QStringLiteral("v"), field(QStringLiteral("SRH")).trimmed()}}))
            return message(InIntern(581, QStringLiteral("Search Item Not Found.")));
        const QString staff = query_fields::trimmedField(q, QStringLiteral("staff_number"));
        q.Close();
        // Whatever was searched for, the page is placed by staff number, since that is the key
        // searchPage uses for the card holders.
        return searchPage(-1, staff, QString(), WebLinkArgument(staff));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<W.SrhCard>") + ExceptionText(e));
        return QString();
    }
}

QString TWebTables::W_SearchCtrl()
{
    using webtableactions_detail::found;
    try {
        if (server_.Params().Count <= 1) return QString();
        TQuery &q = server_.Query1;
        if (!found(server_.Db(), q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), field(QStringLiteral("SRH")).trimmed()}}))
            return message(InIntern(581, QStringLiteral("Search Item Not Found.")));
        const QString tag = query_fields::trimmedField(q, QStringLiteral("tag_name"));
        q.Close();
        // The controllers' list has the number 0 and no reader part, so the tag serves both as key
        // and, in link form, as argument.
        return searchPage(0, tag, QString(), WebLinkArgument(tag));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<W.SrhCtrl>") + ExceptionText(e));
        return QString();
    }
}

// The list page that shows a found record: the first page when fewer than a page of rows
// come before it, else the page that ends with it. list: 1-8 a setup table, 0 the controllers,
// -1 the card holders.
QString TWebTables::searchPage(int list, const QString &key, const QString &reader, const QString &argument)
{
    const TWebTableDef *def = list > 0 ? WebTableDef(list) : nullptr;
    const QString table = def ? QLatin1String(def->Table) : list == 0 ? QStringLiteral("rdrmain") : QStringLiteral("cards");
    const QString column = def ? QLatin1String(def->Key) : list == 0 ? QStringLiteral("tag_name") : QStringLiteral("staff_number");
    const bool paired = def && def->Paired;
    // Counts the rows that sort before the wanted one. In a paired table the reader decides among
    // equal keys: with the rows A/1, A/2, B/1 and B/2, looking for B/2 gives A/1 and A/2 by key
    // and B/1 by reader, so three. The condition has to match the sort order of the list pages.
    QString where = column + AS(" < :k");
    if (paired) where = AS("(") + column + AS(" < :k or (") + column + AS(" = :k and reader_tag < :r))");
    TQuery &q = server_.Query1;
    q.DatabaseName = server_.Db().Query1.DatabaseName;
    int before = 0;
    // A holiday's key arrives as year-month-day text and is turned back into the value the date
    // column is compared with; other keys are bound as text.
    const QVariantMap params{{QStringLiteral("k"), list == 6 ? HolderDateValue(key, sql()) : QVariant(key)}, {QStringLiteral("r"), reader}};
    // When the count cannot be run, before stays 0 and the first page is shown instead of an
    // error.
    if (server_.Db().RunSQL(q, AS("select count(*) from ") + table + AS(" where ") + where, params, true)) before = q.Fields(0).AsInteger();
    q.Close();
    // With a page of 20 rows, for example, 19 rows before the wanted one make it the last row of
    // the first page. With 20 before it, it would fall on the second page, so a page ending with
    // it is asked for.
    const int mode = before < WebPageSize ? WebFirst : WebEndingAt;
    // The first page needs no position, so its argument is left empty. Setup tables take the link
    // argument, while the two lists below take the plain key.
    if (list > 0) return GetAList(mode, mode == WebFirst ? QString() : argument, list);
    if (list == 0) return GetRdrList(mode, mode == WebFirst ? QString() : key);
    return GetCardList(mode, mode == WebFirst ? QString() : key);
}

// ---- store ----

QString TWebTables::W_UpdateTable(int table)
{
    using webtableactions_detail::found;
    using webtableactions_detail::mustRun;
    try {
        const TWebTableDef *def = WebTableDef(table);
        if (!def || server_.Params().Count < 2) return message(noData());
        const QString hidden = field(QStringLiteral("HIDTAG")).trimmed();
        QStringList values;
        // The form numbers its fields from 1 and the definition its columns from 0: FLD1 becomes
        // values[0], the key, and FLD3 becomes values[2]. A field that is not in the form must not
        // shift the others, so each column gets an entry.
        for (int i = 1; i <= def->Columns.size(); ++i) values << field(QStringLiteral("FLD%1").arg(i)).trimmed();
        // The first value is the key and may not be empty; the others may. HIDTAG is measured
        // separately because it is not one of the columns.
        if (values.first().isEmpty() || webtableactions_detail::tooLong(values) || hidden.size() > WebMaxFieldChars) return message(noData());
        if (const QString bad = webtableactions_detail::withControl(values); !bad.isNull())
            return message(webtableactions_detail::controlRefusal(bad));
        // Two lists run side by side from here: values holds the text for names, lookups and
        // messages, and bound holds what goes into the columns. The time and date steps below
        // change bound where the stored form differs from the typed one.
        QList<QVariant> bound;
        for (const QString &v : values) bound << v;
        if (table == 3) {
            // The local tables keep times "hh:mm", the server "hhmm".
            for (int i = 1; i <= 4; ++i) {
                // The check may rewrite its argument, so a copy is tested and the refusal can
                // still show the time as it was typed.
                QString t = values.at(i);
                if (!ValidateTimeText(t)) return message(AS("Invalid Time ! [") + WebHtmlEscape(values.at(i)) + AS("]"));
                // A checked time of 0830 is bound as 0830 for the server and as 08:30 for the
                // local tables. The value typed in the form stays as it is in values.
                bound[i] = sql() ? t : t.left(2) + QLatin1Char(':') + t.mid(2, 2);
            }
        }
        if (table == 6) {
            QString ymd = values.first();
            if (!ValidateDateText(ymd)) return message(AS("Invalid Date !"));
            // The checked date replaces the typed one in values too, because the first value later
            // names the row.
            values[0] = ymd;
            bound[0] = HolderDateValue(ymd, sql());
        }
        // Floor rows leave here, after the shared checks of length and control characters, since
        // they are stored through TFloorLevels and not by the plain update or insert below.
        if (table == 7) return updateFloorPair(values);
        StationDb &db = server_.Db();
        TQuery q(db.Query1.DatabaseName);
        const QString name = QLatin1String(def->Table), key = QLatin1String(def->Key);
        QVariantMap where{{QStringLiteral("k"), bound.first()}};
        QString whereText = AS(" where ") + key + AS("=:k");
        // A level has one row for each reader, so the level alone would hit all its rows. The
        // reader joins the condition, and the same text later serves both the lookup and the
        // update.
        if (def->Paired) {
            whereText += AS(" and reader_tag=:r");
            where.insert(QStringLiteral("r"), values.at(1));
        } else if ((table == 4 || table == 5) && !StdEdition) {
            // A department or position is found by the name it had, so a new name renames it.
            where[QStringLiteral("k")] = hidden;
        }
        // These four outlive the transaction block: they are filled while the old row can still be
        // read, and decide after the commit what is sent.
        QString oldZone;
        QString freshZone;
        bool wasThere = false, readerThere = false;
        {
            TDbTransaction transaction(db);
            // The lookup runs inside the transaction, next to the update or insert that it chooses
            // between.
            const bool there = found(db, q, AS("select * from ") + name + whereText, where);
            wasThere = there;
            // The zone the row had must be read now, because the update overwrites it. Later it
            // tells which slot to release and whether the zone changed at all.
            if (there && table == 1) oldZone = query_fields::trimmedField(q, QStringLiteral("acc_tz"));
            q.Close();
            if (there) {
                // Starts from the lookup's parameters because the update ends with the same
                // condition and needs :k, and :r for a paired table, bound again.
                QVariantMap params = where;
                QString set;
                if (table == 4 || table == 5) {
                    // These tables change only the name. The old one stays bound as :k and the new
                    // one goes in as :v0: with HIDTAG "Sales" and FLD1 "Marketing", the row Sales
                    // becomes Marketing. When no row has the old name, the insert below adds the
                    // new one.
                    set = AS("tag_name=:v0");
                    params.insert(QStringLiteral("v0"), values.first());
                } else {
                    // Key columns are left out: two in a paired table, otherwise one. Placeholders
                    // carry the column's index, so the third column of a paired table is bound as
                    // :v2. A table that comes this way needs at least one column besides its key,
                    // or the set part would be empty.
                    for (int i = def->Paired ? 2 : 1; i < def->Columns.size(); ++i) {
                        if (!set.isEmpty()) set += QLatin1Char(',');
                        set += QLatin1String(def->Columns.at(i).Field) + AS("=:v%1").arg(i);
                        params.insert(AS("v%1").arg(i), bound.at(i));
                    }
                }
                mustRun(db, q, AS("update ") + name + AS(" set ") + set + whereText, params);
            } else {
                QString columns, marks;
                QVariantMap params;
                // A new row gets all columns, keys included. Names and placeholders are built in
                // the same loop so that their order always agrees.
                for (int i = 0; i < def->Columns.size(); ++i) {
                    columns += (i ? AS(",") : QString()) + QLatin1String(def->Columns.at(i).Field);
                    marks += (i ? AS(",") : QString()) + AS(":v%1").arg(i);
                    params.insert(AS("v%1").arg(i), bound.at(i));
                }
                mustRun(db, q, AS("insert into ") + name + AS("(") + columns + AS(") values(") + marks + AS(")"), params);
            }
            // A level needs a head row besides its pairs; it is added in the same transaction,
            // when the level's first pair is stored.
            if (table == 1 || table == 7) {
                const QString head = table == 1 ? QStringLiteral("accmain") : QStringLiteral("faccmain");
                if (!found(db, q, AS("select * from ") + head + AS(" where tag_name=:t"), {{QStringLiteral("t"), values.first()}}))
                    mustRun(db, q, AS("insert into ") + head + AS("(tag_name) values(:t)"), {{QStringLiteral("t"), values.first()}});
                q.Close();
            }
            if (table == 1) {
                freshZone = values.at(2);
                // Slots are kept for readers that exist. For an unknown reader the row is still
                // stored, but no slot is taken and nothing is sent.
                readerThere = found(db, q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), values.at(1)}});
                q.Close();
                if (readerThere) {
                    // The reader's zone slots follow the level's zone.
                    TSlotCompiler compiler(db);
                    compiler.ShowError = [](const QString &text) { DText(999, QStringLiteral("<W.UPDTBL>") + text); };
                    // The old zone is released before the new one is added, so the slot it held
                    // can already be free when the new zone looks for one.
                    if (!oldZone.isEmpty()) compiler.DelTz(values.at(1), oldZone, values.first());
                    // Both the station's own word and the English "No Acc" mean no zone, and such
                    // a row needs no slot. When a real zone is refused, the return below leaves
                    // the block without a commit, so the stored row and the released slot are
                    // undone together.
                    const bool noAccess = freshZone == NoAccWord() || freshZone == QLatin1String("No Acc");
                    // A zone that found no slot stores nothing: the row would give the level's
                    // cards a zone the reader does not hold.
                    if (!noAccess && compiler.AddTz(values.at(1), freshZone, values.first()) != 2)
                        return message(WebHtmlEscape(values.first() + QStringLiteral(" - ") + values.at(1)) + AS(" is not stored: ") +
                                       WebHtmlEscape(compiler.LastRefusal));
                }
            }
            // Without a commit nothing was stored, so no controller is told and the list shows the
            // rows as they are.
            if (!transaction.TryCommit(QStringLiteral("<W.UPDTBL>"))) return GetAList(WebFirst, QString(), table);
        }
        DText(10, QStringLiteral("W.updt.iref=") + QString::number(table));
        // Stored: the controllers get what the station's own editors send for the change.
        bool sent = true;
        // Saving a row again with the zone it already had sends nothing, as the cards at that
        // reader are not affected.
        if (table == 1 && readerThere && !(wasThere && oldZone == freshZone)) {
            using Change = TAccessLevels::CardChange;
            const bool noAccess = freshZone == NoAccWord() || freshZone == QLatin1String("No Acc");
            // A row that was not there before is Added. For one that was, a move from zone A to
            // zone B is Replaced and a move from A to No Acc is Lost.
            const Change change = !wasThere ? Change::Added : noAccess ? Change::Lost : Change::Replaced;
            sent = sendLevelPair(values.first(), values.at(1), static_cast<int>(change));
        } else if (table == 2) {
            sent = sendZone(values.first());
        } else if (table == 3) {
            sent = sendTimer(values.first());
        } else if (table == 8 && wasThere) {
            // Changed floors reach the lifts that hold the zone, as from the station's editor.
            TFloorZones zones(db, sql());
            zones.Commands = Commands;
            // The browser is answered: failures are logged and told on the page, not shown
            // in boxes nobody at the station answers.
            zones.Report = TCommandReport::Peer;
            // SendToLifts hands back what went wrong, so an empty result means success. A new zone
            // is not sent here, because no lift holds it yet.
            sent = zones.SendToLifts(values.first()).isEmpty();
        }
        // For tables with nothing to download, such as departments and holidays, sent is still
        // true and the plain list is shown.
        return afterSend(sent, values.first(), GetAList(WebFirst, QString(), table));
    } catch (const std::exception &e) {
        // A failed statement throws out of the transaction block, so its changes are rolled back
        // before this is reached. The page then shows the list without the change.
        DText(999, QStringLiteral("<W.UPDTBL>") + ExceptionText(e));
        return GetAList(WebFirst, QString(), table);
    }
}

QString TWebTables::W_UpdateCard()
{
    using webtableactions_detail::found;
    using webtableactions_detail::mustRun;
    try {
        if (server_.Params().Count < 3) return message(noData());
        const QString staff = field(QStringLiteral("STF")).trimmed(), rawCard = field(QStringLiteral("CRD")).trimmed();
        const QString name = field(QStringLiteral("NAM")).trimmed(), dept = field(QStringLiteral("DPT")).trimmed(),
                      pos = field(QStringLiteral("POS")).trimmed(), acc = field(QStringLiteral("ACC")).trimmed(),
                      fac = field(QStringLiteral("FAC")).trimmed();
        // Not const like the fields above, because the date check may rewrite them into the form
        // that HolderDateValue takes.
        QString start = field(QStringLiteral("SDT")).trimmed(), expiry = field(QStringLiteral("EDT")).trimmed();
        // A staff number is 1 to 12 characters without blanks.
        if (staff.isEmpty() || staff.size() > 12 || staff.contains(QLatin1Char(' ')) ||
            webtableactions_detail::tooLong({name, dept, pos, acc, fac, rawCard, start, expiry}))
            return message(noData());
        // The dates and the card number are left out here because each gets a stricter check of
        // its own just below.
        if (const QString bad = webtableactions_detail::withControl({staff, name, dept, pos, acc, fac}); !bad.isNull())
            return message(webtableactions_detail::controlRefusal(bad));
        if (!ValidateDateText(start) || !ValidateDateText(expiry)) return message(InIntern(850, QStringLiteral("Invalid date !")));
        QString card;
        // The typed number is turned into the form the tables hold. From here on card is used for
        // storing, comparing and sending, while rawCard serves only the message.
        if (!WebCardNumber(rawCard, card)) return message(AS("Invalid Card Number : [") + WebHtmlEscape(rawCard) + AS("]"));
        StationDb &db = server_.Db();
        TQuery q(db.Query1.DatabaseName);
        // One map serves both statements below, as the update and the insert each use all nine
        // placeholders. A column added to one has to be added to the other and here.
        const QVariantMap params{{QStringLiteral("s"), staff},
                                 {QStringLiteral("c"), card},
                                 {QStringLiteral("n"), name},
                                 {QStringLiteral("d"), dept},
                                 {QStringLiteral("p"), pos},
                                 {QStringLiteral("a"), acc},
                                 {QStringLiteral("f"), fac},
                                 {QStringLiteral("b"), HolderDateValue(start, sql())},
                                 {QStringLiteral("e"), HolderDateValue(expiry, sql())}};
        bool added = false;
        // Holds the old access columns until the sends after the commit. An empty Card in it means
        // that there is no stored card to replace.
        webtableactions_detail::HolderAccess before;
        {
            TDbTransaction transaction(db);
            const bool there = found(db, q, QStringLiteral("select * from cards where staff_number=:s"), {{QStringLiteral("s"), staff}});
            if (there)
                before = {query_fields::trimmedField(q, QStringLiteral("card_number")), query_fields::trimmedField(q, QStringLiteral("access_level")),
                          query_fields::trimmedField(q, QStringLiteral("floor_access")), query_fields::trimmedField(q, QStringLiteral("starting_date")),
                          query_fields::trimmedField(q, QStringLiteral("expiry_date"))};
            q.Close();
            if (there) {
                // The pin is not among the columns, so editing a holder keeps the pin that is
                // stored; only a new holder gets the starting one from the insert.
                mustRun(db, q, QStringLiteral("update cards set card_number=:c,name=:n,user1=:d,user2=:p,floor_access=:f,starting_date=:b,"
                                              "expiry_date=:e,access_level=:a where staff_number=:s"),
                        params);
            } else {
                mustRun(db, q, QStringLiteral("insert into cards(staff_number,card_number,name,user1,user2,access_level,floor_access,"
                                              "starting_date,expiry_date,pin) values(:s,:c,:n,:d,:p,:a,:f,:b,:e,'0000')"),
                        params);
                added = true;
            }
            webtableactions_detail::HolderAccess after = before;
            // The row is read back instead of being compared with the form, so that both sides are
            // in the form the database gives. Otherwise a date that is merely written differently
            // would look like a change and cause a send.
            if (!added && found(db, q, QStringLiteral("select * from cards where staff_number=:s"), {{QStringLiteral("s"), staff}}))
                after = {query_fields::trimmedField(q, QStringLiteral("card_number")), query_fields::trimmedField(q, QStringLiteral("access_level")),
                         query_fields::trimmedField(q, QStringLiteral("floor_access")), query_fields::trimmedField(q, QStringLiteral("starting_date")),
                         query_fields::trimmedField(q, QStringLiteral("expiry_date"))};
            q.Close();
            if (!transaction.TryCommit(QStringLiteral("<W.UPDCARD>"))) return GetCardList(WebFirst, QString());
            // When nothing that matters to the controllers changed, for example only the name,
            // before is emptied, and its empty Card makes the step below skip the send.
            if (!added && after == before) before = {};
        }
        // The attendance program that takes its card holders from the station hears of a new one.
        if (IAttendanceUpkeep *upkeep = added && (db.Sulcrin_Link || db.PZPSQL_Link) ? Service<IAttendanceUpkeep>() : nullptr)
            upkeep->UpdateSulcrin(db.PZPSQL_Link, staff);
        // A stored holder whose card, levels or dates changed may have lost access: the
        // controllers drop what they held of the old card and get the card as it is now.
        bool sent = true;
        if (!before.Card.isEmpty()) {
            // The old number is removed only when the card itself changed; with the same number,
            // installing it again is enough.
            if (before.Card != card) sent = sendCards({before.Card}, false);
            // The send stands before "&& sent" so that it always runs: the other way round, a
            // failed removal of the old card would keep the new one from being sent at all.
            sent = sendCards({card}, true) && sent;
        }
        // The last argument marks this as a card send, which the card queue repeats, so the page
        // does not ask the user to send it again.
        return afterSend(sent, staff, GetCardList(WebFirst, QString()), true);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<W.UPDCARD>") + ExceptionText(e));
        return GetCardList(WebFirst, QString());
    }
}

QString TWebTables::W_UpdateCtrl()
{
    using webtableactions_detail::found;
    using webtableactions_detail::mustRun;
    try {
        if (server_.Params().Count < 3) return message(noData());
        const QString tag = field(QStringLiteral("CTR")).trimmed(), alr = field(QStringLiteral("ALR")).trimmed(),
                      pin = field(QStringLiteral("PIN")).trimmed();
        if (webtableactions_detail::tooLong({tag, alr, pin})) return message(noData());
        if (const QString bad = webtableactions_detail::withControl({tag, alr, pin}); !bad.isNull())
            return message(webtableactions_detail::controlRefusal(bad));
        StationDb &db = server_.Db();
        TQuery q(db.Query1.DatabaseName);
        TDbTransaction transaction(db);
        // Only a controller that exists is changed. An unknown tag adds no row, and the page is
        // the list as it stands.
        if (found(db, q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}})) {
            // Closed before the update runs on the same query object.
            q.Close();
            mustRun(db, q, QStringLiteral("update rdrmain set auto_lr_tz=:a, auto_pin_tz=:p where tag_name=:t"),
                    {{QStringLiteral("t"), tag}, {QStringLiteral("a"), alr}, {QStringLiteral("p"), pin}});
        }
        transaction.TryCommit(QStringLiteral("<W.UPDCTRL>"));
        // The list is read after the commit was tried, so it shows what the table really holds.
        return GetRdrList(WebFirst, QString());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<W.UPDCTRL>") + ExceptionText(e));
        return GetRdrList(WebFirst, QString());
    }
}

// ---- delete ----

QString TWebTables::W_DelTable(const QString &argument)
{
    using webtableactions_detail::found;
    using webtableactions_detail::mustRun;
    QString rawKey;
    // The link carries the table number and the key in one text. The number comes back as the
    // result and the rest in rawKey, still encoded, because how it is decoded depends on whether
    // the table is paired.
    const int table = SplitTableKey(argument, rawKey);
    const TWebTableDef *def = WebTableDef(table);
    if (!def) return message(noData());
    try {
        QString key, reader;
        if (def->Paired) WebSplitPairedArgument(rawKey, key, reader);
        else key = WebArgumentText(rawKey);
        StationDb &db = server_.Db();
        TQuery q(db.Query1.DatabaseName);
        const QString name = QLatin1String(def->Table), column = QLatin1String(def->Key);
        // Holidays are found by their date value, as in the search, and other tables by the plain
        // text of the key.
        QVariantMap params{{QStringLiteral("k"), table == 6 ? HolderDateValue(key, sql()) : QVariant(key)}};
        QString where = column + AS("=:k");
        if (def->Paired) {
            where += AS(" and reader_tag=:r");
            params.insert(QStringLiteral("r"), reader);
        }
        TDbTransaction transaction(db);
        if (def->Paired) {
            // The last row of a level that a card holder uses stays.
            const QString holderColumn = table == 1 ? QStringLiteral("access_level") : QStringLiteral("floor_access");
            // Looks for a holder who has this level in the column that belongs to the table:
            // access_level for table 1, floor_access for the other paired one.
            const bool used = found(db, q, AS("select * from cards where ") + holderColumn + AS("=:k"), {{QStringLiteral("k"), key}});
            // RecordCount is asked while the level's rows are still open. A level with rows at two
            // readers may lose one even while in use; with a single row left, the delete is
            // refused as long as a holder has it.
            const bool last = !found(db, q, AS("select * from ") + name + AS(" where ") + column + AS("=:k"), {{QStringLiteral("k"), key}}) ||
                              q.RecordCount() <= 1;
            q.Close();
            // This return, like the one for zones and timers below, comes before any write, so
            // leaving the transaction without a commit loses nothing.
            if (used && last) return message(WebHtmlEscape(key) + (table == 1 ? AS(" is in use.") : AS(" is use.")));
        } else if (table == 2 || table == 3) {
            // Starts out with the question for a zone, which is used by access-level rows. For a
            // timer both texts are replaced: there, any weekday or the holiday entry of a zone
            // counts as use.
            QString sqlText = AS("select * from acclvl where acc_tz=:k");
            QString owner = QStringLiteral("acc_tag");
            if (table == 3) {
                sqlText = AS("select * from tzones where sunday_timer=:k or monday_timer=:k or tuesday_timer=:k or wednesday_timer=:k or "
                             "thursday_timer=:k or friday_timer=:k or saturday_timer=:k or holiday_timer=:k");
                owner = QStringLiteral("tag_name");
            }
            if (found(db, q, sqlText, {{QStringLiteral("k"), key}})) {
                // Only the first user found is named; once that one is changed, another try may
                // name the next. It must be read before the query is closed.
                const QString user = query_fields::trimmedField(q, owner);
                q.Close();
                return message(WebHtmlEscape(key) + AS(" is used by ") + WebHtmlEscape(user));
            }
        }
        QString freedZone;
        bool readerThere = false;
        if (table == 1 || table == 7) {
            // The zone is read before the row goes, since afterwards nothing tells which slot or
            // lift number to give back. It stays empty when there is no such row, and the steps
            // that depend on it are then skipped.
            if (found(db, q, AS("select * from ") + name + AS(" where ") + where, params))
                freedZone = query_fields::trimmedField(q, table == 1 ? QStringLiteral("acc_tz") : QStringLiteral("flr_zone"));
            readerThere = found(db, q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), reader}});
            q.Close();
        }
        TFloorLevels floors(db, sql());
        // LocalFZ_Del takes the place of the plain delete here. Its false result is thrown as an
        // error so that the transaction is rolled back and the failure logged, like that of a
        // failed statement.
        if (table == 7 && sql() && LocalFZOn && !freedZone.isEmpty()) {
            // The zone's number at the lift is given back as the floor-level editor gives it.
            if (!floors.LocalFZ_Del(key, reader, freedZone)) throw std::runtime_error("floor-access row not deleted");
        } else {
            mustRun(db, q, AS("delete from ") + name + AS(" where ") + where, params);
        }
        // The slot is released inside the same transaction as the delete, so the row and the
        // reader's slots change together or not at all.
        if (table == 1 && readerThere && !freedZone.isEmpty()) {
            // The reader's zone slots follow the level, as when the row is changed.
            TSlotCompiler compiler(db);
            compiler.ShowError = [](const QString &text) { DText(999, QStringLiteral("<W.DelTbl>") + text); };
            compiler.DelTz(reader, freedZone, key);
        }
        if (!transaction.TryCommit(QStringLiteral("<W.DelTbl>"))) return GetAList(WebFirst, QString(), table);
        bool sent = true;
        // The level no longer opens this reader, so its cards are sent as Lost, after the commit
        // as with a stored row.
        if (table == 1 && readerThere)
            sent = sendLevelPair(key, reader, static_cast<int>(TAccessLevels::CardChange::Lost));
        if (table == 7 && readerThere && !freedZone.isEmpty()) {
            // The lift's freed number goes out empty and the level's cards there lose the floors.
            floors.PendingCardChanges = {{key, reader, TFloorLevels::CardChange::Lost}};
            sent = sendFloorPairs(floors);
        }
        return afterSend(sent, key, GetAList(WebFirst, QString(), table));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<W.DelTbl>") + ExceptionText(e));
        return GetAList(WebFirst, QString(), table);
    }
}

QString TWebTables::W_DelCard(const QString &staff)
{
    using webtableactions_detail::found;
    // Every card of the holder is known before the rows go: the second card is found through
    // the holder, and once the holder is gone nothing leads to it any more.
    QStringList cards;
    // Each key holds staff number, card and the spare1 column as read from the row; DeleteHolders
    // works from this list, so it is filled before the store is made.
    QList<THolderKey> holders;
    try {
        StationDb &db = server_.Db();
        TQuery q(db.Query1.DatabaseName);
        const QVariantMap byStaff{{QStringLiteral("s"), staff}};
        // The cards are collected from two places: card_number of the holder's own row here, and
        // cp_card from cardext by the next query.
        if (found(db, q, QStringLiteral("select card_number, spare1 from cards where staff_number=:s"), byStaff))
            for (q.First(); !q.Eof(); q.Next()) {
                cards << query_fields::trimmedField(q, QStringLiteral("card_number"));
                holders << THolderKey{staff, cards.last(), query_fields::trimmedField(q, QStringLiteral("spare1"))};
            }
        if (found(db, q, QStringLiteral("select cp_card from cardext where staff_number=:s"), byStaff))
            for (q.First(); !q.Eof(); q.Next()) cards << query_fields::trimmedField(q, QStringLiteral("cp_card"));
        q.Close();
        // The holder's rows go in one transaction; the cards are sent only once that is committed.
        TCardHolderStore store(db);
        // On failure the method ends here, before any send, so the controllers keep the cards of a
        // holder who is still stored.
        if (!store.DeleteHolders(holders, true)) {
            DText(999, QStringLiteral("<W.DelCard>") + store.LastError);
            return message(WebHtmlEscape(staff) + AS(" is not deleted: ") + WebHtmlEscape(store.LastError));
        }
    } catch (const std::exception &e) {
        // Covers the reading and the deleting only. The send stands outside this try, so trouble
        // there cannot be reported as a holder who was not deleted.
        DText(999, QStringLiteral("<W.DelCard>") + ExceptionText(e));
        return message(WebHtmlEscape(staff) + AS(" is not deleted: ") + WebHtmlEscape(ExceptionText(e)));
    }
    // The holder is gone: no controller may keep opening for any of its cards.
    cards.removeAll(QString());
    // A number that stands both in the holder's row and in cardext is sent once.
    cards.removeDuplicates();
    return afterSend(sendCards(cards, false), staff, GetCardList(WebFirst, QString()), true);
}
