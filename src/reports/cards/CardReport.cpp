/*
 * Selects card holders for a report and lays them out as a listing. SelectCardHolders reads the
 * holders on a separate connection, filters them by range and expiry, and returns them in print-by
 * order; on a server database the range and the order are part of the SQL, on a local one both are
 * done here. CardHolderListing turns such rows into report data, while CardHolderRowsAside makes
 * report data straight from a statement. Either kind goes to CardHolderListingOf, which builds the
 * columns and hooks in the texts that depend on the options. The print-by number ties the tables,
 * the range and the sort together, and the global settings decide which table and name columns are
 * read.
 */
#include "reports/cards/CardReport.h"

#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/LongWork.h"
#include "core/ReservedWords.h"
#include "platform/AsideReportRows.h"
#include "platform/AsideRows.h"
#include "platform/Database.h"
#include "platform/Query.h"
#include "reports/listings/ListingFrame.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace cardreport {

// A row's place here is its print-by number, so the order must match TCardPrintBy and RangeColumn
// below. The last text of each row goes into the server's "order by" as it stands. The two user
// rows have text number 0 because CardPrintByChoices shows the caller's labels for them.
const TCardPrintByRow PrintBy[] = {
    {84, "Reader", "rdrmain", "tag_name", "card_number"},
    {102, "Staff #", "cards", "staff_number", "staff_number"},
    {103, "Card #", "cards", "card_number", "card_number"},
    {75, "Name", "cards", "name", "name, card_number"},
    {26, "Door Accessibility", "accmain", "tag_name", "access_level, card_number"},
    {0, "User1", "User1", "tag_name", "user1, card_number"},
    {0, "User2", "User2", "tag_name", "user2, card_number"},
};

// The column of the card table that each print-by choice ranges over (none for Reader).
const char *const RangeColumn[] = {nullptr, "staff_number", "card_number", "name", "access_level", "user1", "user2"};

// The table with separate first and last names is used only on a local database; a server always
// reads "cards", whatever FirstLastNames says.
QString cardTable() { return FirstLastNames && DBType != QLatin1String("S") ? QStringLiteral("IntCards") : QStringLiteral("cards"); }

// The columns a report row is made of, read instead of every column of the holder: the table
// of first and last names has its two name columns besides.
QString reportColumns(const QString &table)
{
    // The separator must stay a comma and one space: SelectCardHolders splits this same text to
    // learn which column stands at which position.
    QString list = QStringLiteral("staff_number, card_number, name, pin, access_level, user1, user2, expiry_date");
    if (table.compare(QLatin1String("IntCards"), Qt::CaseInsensitive) == 0) list += QStringLiteral(", FirstName, LastName");
    return list;
}

// Brings an expiry value to yyyyMMdd whatever type the database gives. A date is formatted, a text
// such as "2024-03-05 00:00" is cut to ten characters and loses its dashes ("20240305"), and other
// text is returned trimmed. NULL gives an empty text, which the callers take as no date.
QString ymdOf(const TField &f)
{
    if (f.IsNull()) return {};
    const QVariant v = f.Value;
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime) return v.toDate().toString(QStringLiteral("yyyyMMdd"));
    QString t = v.toString().trimmed();
    if (t.size() >= 10 && t.at(4) == QLatin1Char('-')) t = t.left(10).remove(QLatin1Char('-'));
    return t;
}

// A field the query lacks reads as an empty text, not as an error.
QString text(const TQuery &q, const char *name)
{
    return q.HasField(QLatin1String(name)) ? q.FieldByName(QLatin1String(name)).AsString().trimmed() : QString();
}

// A row of the holders read aside: each value a text, null for a NULL.
struct BlockRow {
    // The block is only pointed at, so a BlockRow must be used up before the next TakeBlock fills
    // the same block again.
    const TAsideRows::Block *Rows;
    size_t At;
};
// A NULL comes back as a null text, so the callers need no separate case for it.
QVariant valueAt(const BlockRow &r, int column)
{
    return r.Rows->IsNull(r.At, size_t(column)) ? QVariant(QString()) : QVariant(r.Rows->Value(r.At, size_t(column)).toString());
}

// The columns of the card table a report row is made of, found once by name for every row
// of the query: a look-up by name for each value of each row took most of the time a report
// of every holder took beyond its read. A column the table lacks is -1.
class HolderColumns {
public:
    // The positions found here are used directly as column numbers in a block, so the names must
    // be given in the order of the select list. Case is ignored.
    explicit HolderColumns(const QStringList &names)
    {
        const auto at = [&names](const char *name) {
            for (qsizetype i = 0; i < names.size(); ++i)
                if (names[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return int(i);
            return -1;
        };
        staff_ = at("staff_number");
        card_ = at("card_number");
        name_ = at("name");
        first_ = at("FirstName");
        last_ = at("LastName");
        pin_ = at("pin");
        access_ = at("access_level");
        user1_ = at("user1");
        user2_ = at("user2");
        expiry_ = at("expiry_date");
        // Indexed by print-by number. Reader has no column of its own and stays -1, which reads as
        // an empty text.
        for (int i = 0; i < 7; ++i) range_[size_t(i)] = RangeColumn[i] ? at(RangeColumn[i]) : -1;
    }
    // The row type needs only a valueAt overload. The calls to text here reach the private member
    // below, which hides the namespace function of the same name.
    template <typename Rows> TCardHolderRow Row(const Rows &q) const
    {
        TCardHolderRow r;
        r.Staff = text(q, staff_);
        r.Card = text(q, card_);
        // Without a FirstName column the single name column is used, even when FirstLastNames is
        // on.
        r.Name = FirstLastNames && first_ >= 0 ? text(q, first_) + QLatin1Char(' ') + text(q, last_) : text(q, name_);
        r.Pin = text(q, pin_);
        r.Access = text(q, access_);
        r.User1 = text(q, user1_);
        r.User2 = text(q, user2_);
        if (expiry_ >= 0) {
            // Wrapped in a field so that ymdOf sees the value's own type; the text path would lose
            // whether it was a date.
            TField expiry;
            expiry.Value = valueAt(q, expiry_);
            r.Expiry = ymdOf(expiry);
        }
        return r;
    }
    // The field a local range compares: the first name in first/last-name mode.
    template <typename Rows> QString RangeValue(const Rows &q, int printBy) const
    {
        if (printBy == int(TCardPrintBy::Name) && FirstLastNames && first_ >= 0) return text(q, first_);
        return printBy >= 0 && printBy < 7 ? text(q, range_[size_t(printBy)]) : QString();
    }
    template <typename Rows> QString AccessLevel(const Rows &q) const { return text(q, access_); }

private:
    template <typename Rows> static QString text(const Rows &q, int column)
    {
        if (column < 0) return {};
        QVariant v = valueAt(q, column);
        // Most values are texts, taken as they are; the others as a field gives them.
        if (v.typeId() == QMetaType::QString) return std::move(*static_cast<QString *>(v.data())).trimmed();
        TField f;
        f.Value = std::move(v);
        return f.AsString().trimmed();
    }
    int staff_, card_, name_, first_, last_, pin_, access_, user1_, user2_, expiry_;
    std::array<int, 7> range_{};
};

// Expired: an expiry date is set and is not later than today.
bool expired(const TCardHolderRow &r, const QDate &today)
{
    // Both sides are yyyyMMdd, so comparing texts compares dates: "20240305" counts as expired on
    // 5 March 2024 but not on 4 March. A holder with no expiry date never counts as expired.
    return !r.Expiry.isEmpty() && r.Expiry <= today.toString(QStringLiteral("yyyyMMdd"));
}

// The zero character between the two parts sorts below every other, so a shorter first part comes
// first: "Ann" with card 9 stands before "Anna" with card 1. Without it the card number would run
// into the name. Reader has no case of its own and sorts by card number.
QString sortKey(const TCardHolderRow &r, int printBy)
{
    switch (TCardPrintBy(printBy)) {
    case TCardPrintBy::Staff: return r.Staff;
    case TCardPrintBy::Name: return r.Name + QChar(0) + r.Card;
    case TCardPrintBy::Access: return r.Access + QChar(0) + r.Card;
    case TCardPrintBy::User1: return r.User1 + QChar(0) + r.Card;
    case TCardPrintBy::User2: return r.User2 + QChar(0) + r.Card;
    default: return r.Card;
    }
}

// The local rows in the order of their keys, equal keys in the order of their rows in the
// table (`places`, each row's rowid). Each row's key is built once, not at every comparison;
// rows read in that order already (by staff number, through the table's key) are only looked
// over.
void sortHolderRows(QList<TCardHolderRow> &rows, std::vector<qint64> places, int printBy)
{
    // Without their places the rows are taken as read.
    if (places.size() != size_t(rows.size())) {
        // Numbering the rows 0, 1, 2 and so on makes the tie-break below keep the order in which
        // they were read.
        places.resize(size_t(rows.size()));
        std::iota(places.begin(), places.end(), qint64(0));
    }
    std::vector<QString> keys;
    keys.reserve(size_t(rows.size()));
    for (const TCardHolderRow &r : rows) keys.push_back(sortKey(r, printBy));
    // Comparing the places when keys are equal gives a full order, so the plain std::sort below
    // has a fixed result although it is not a stable sort.
    const auto before = [&keys, &places](size_t a, size_t b) {
        const int c = QString::compare(keys[a], keys[b], Qt::CaseSensitive);
        return c < 0 || (c == 0 && places[a] < places[b]);
    };
    bool inOrder = true;
    for (size_t i = 1; i < keys.size() && inOrder; ++i) inOrder = before(i - 1, i);
    if (inOrder) return;
    // Row numbers are sorted instead of the rows, because keys and places are looked up by the
    // original position and must not shift during the sort.
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), before);
    QList<TCardHolderRow> sorted;
    sorted.reserve(rows.size());
    // Each number occurs once in the order, so no row is moved from twice.
    for (const size_t i : order) sorted.append(std::move(rows[qsizetype(i)]));
    rows = std::move(sorted);
}

// Reads a two-column query into a map of trimmed texts. When a key occurs more than once its first
// row wins. A database error is left to the caller to catch.
QHash<QString, QString> lookupMap(StationDb &db, const QString &sql, const char *key, const char *value)
{
    QHash<QString, QString> map;
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(sql);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        const QString k = text(q, key);
        if (!map.contains(k)) map.insert(k, text(q, value));
    }
    return map;
}

} // namespace cardreport

const TCardPrintByRow *CardPrintByRow(int index)
{
    // The upper limit goes with the seven rows of PrintBy and must grow with them.
    if (index < 0 || index > 6) return nullptr;
    return &cardreport::PrintBy[index];
}

// The number in each pair is the print-by number, not the place in the list: with a blank first
// label and "Site" as the second, the last item is 6, "Site", and 5 is missing. Callers must
// therefore keep the number and not use the list position.
QList<std::pair<int, QString>> CardPrintByChoices(const QString &user1Label, const QString &user2Label)
{
    QList<std::pair<int, QString>> items;
    for (int i = 0; i < 5; ++i) items.append({i, InIntern(cardreport::PrintBy[i].TextNo, QLatin1String(cardreport::PrintBy[i].Text))});
    if (!user1Label.trimmed().isEmpty()) items.append({5, user1Label.trimmed()});
    if (!user2Label.trimmed().isEmpty()) items.append({6, user2Label.trimmed()});
    return items;
}

QString CardReportTitle(const TCardSelection &s)
{
    // With neither bound set the title reads, for example, "Full Database ( By Name )".
    const QString range = s.Start.isEmpty() && s.End.isEmpty() ? QStringLiteral("Full Database ") : s.Start + QStringLiteral(" to ") + s.End;
    return range + QStringLiteral("( By ") + s.PrintByText + QStringLiteral(" )");
}

// Collects each access level that opens at least one reader in the range, once and sorted. Both
// bounds are included and readers compare as texts. Errors go up to the caller.
QStringList AccessibleLevels(StationDb &db, const QString &firstReader, const QString &lastReader)
{
    QStringList levels;
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select acc_tag, reader_tag from acclvl"));
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        const QString reader = cardreport::text(q, "reader_tag");
        const QString level = cardreport::text(q, "acc_tag");
        if (reader >= firstReader && reader <= lastReader && !levels.contains(level)) levels << level;
    }
    std::sort(levels.begin(), levels.end());
    return levels;
}

// Returns the selected holders in report order. A cancel gives an empty list with "Cancelled." in
// error; a database failure is logged and its text put in error. An empty list alone may simply
// mean that nobody matched, so callers must look at error to tell these apart.
QList<TCardHolderRow> SelectCardHolders(StationDb &db, const TCardSelection &s, const TCardSelectionProgress &progress,
                                        QString *error)
{
    using namespace cardreport;
    QList<TCardHolderRow> rows;
    // An unknown print-by number falls back to 0, Reader, so the table look-ups below stay within
    // bounds.
    const int printBy = CardPrintByRow(s.PrintBy) ? s.PrintBy : 0;
    // One filled bound is enough to make it a range.
    const bool ranged = !(s.Start.isEmpty() && s.End.isEmpty());
    const bool server = DBType == QLatin1String("S");
    int read = 0;
    try {
        if (progress.Status) progress.Status(InIntern(280, QStringLiteral("Performing Selection")) + QStringLiteral(".."));
        // The counts at the long-work pace; a cancel ends the read (the rows so far are
        // not shown).
        TLongWork work;
        // The first count is the rows read, the second those taken so far; the list is captured by
        // reference so that its size is current at each call.
        if (progress.Counts) work.Progress = [&progress, &rows](qint64 done, qint64) { progress.Counts(int(done), int(rows.size())); };
        work.Cancelled = progress.Stopped;
        QStringList levels;
        // The local rows' places in their table (their rowids): equal keys keep that order.
        std::vector<qint64> places;
        // Takes the current row when it is in the selection; false once the read is cancelled.
        const auto takeRow = [&](const auto &q, const HolderColumns &columns, int place) {
            // Every row read is counted, taken or not, since the pace and the cancel check depend
            // on work done and not on matches.
            ++read;
            bool take = true;
            // A server has already applied the range in its SQL, so only local rows are tested
            // here.
            if (!server && ranged) {
                if (printBy == int(TCardPrintBy::Reader)) take = levels.contains(columns.AccessLevel(q));
                else {
                    const QString v = columns.RangeValue(q, printBy);
                    // Both bounds are included and compared as texts: with "100" to "200", staff
                    // number "1500" is taken because it sorts between them.
                    take = !(v < s.Start || v > s.End);
                }
            }
            if (take) {
                TCardHolderRow r = columns.Row(q);
                if (!s.ExpiredOnly || expired(r, s.Today)) {
                    rows << std::move(r);
                    // Added only together with its row, so places and rows stay the same length,
                    // which sortHolderRows relies on.
                    if (place >= 0) places.push_back(valueAt(q, place).toLongLong());
                }
            }
            return work.Step(read);
        };
        QString sql;
        QVariantMap params;
        if (server) {
            sql = QStringLiteral("select ") + reportColumns(QStringLiteral("cards")) + QStringLiteral(" from cards");
            if (ranged) {
                // Reader must be handled apart because its entry in RangeColumn is null. The
                // bounds are passed as parameters; only the fixed column name is put into the SQL
                // text.
                if (printBy == int(TCardPrintBy::Reader))
                    sql += QStringLiteral(" where access_level in (select acc_tag from acclvl where reader_tag >= :rfrom and reader_tag <= :rto)");
                else
                    sql += QStringLiteral(" where %1 >= :rfrom and %1 <= :rto").arg(QLatin1String(RangeColumn[printBy]));
                params.insert(QStringLiteral("rfrom"), s.Start);
                params.insert(QStringLiteral("rto"), s.End);
            }
            sql += QStringLiteral(" order by ") + QLatin1String(PrintBy[printBy].SortSql);
        } else {
            // Needed before the first row arrives, since takeRow looks up each holder's access
            // level in this list.
            if (ranged && printBy == int(TCardPrintBy::Reader)) levels = AccessibleLevels(db, s.Start, s.End);
            // By staff number the table's key gives the rows in the report's order, most
            // often exactly; the others are read as they stand and sorted.
            sql = QStringLiteral("select rowid as holder_place, ") + reportColumns(cardTable()) + QStringLiteral(" from ") + cardTable() +
                  (printBy == int(TCardPrintBy::Staff) ? QStringLiteral(" order by staff_number") : QString());
        }
        // Read on a thread and a connection of their own: the station goes on while the
        // database reads (a server's sort, its sending of rows) and this thread makes each row
        // of those at hand, none of them kept twice.
        TAsideRows::Shape shape;
        // These names must match the select list one for one. In the local case the rowid comes
        // first, so it is prepended here and read as column 0 below.
        shape.Columns = reportColumns(server ? QStringLiteral("cards") : cardTable()).split(QStringLiteral(", "));
        if (!server) shape.Columns.prepend(QStringLiteral("holder_place"));
        const HolderColumns columns(shape.Columns);
        TAsideRows reader(db.Database1.Handle(), QList<TAsideRows::Statement>{{sql, params}}, shape);
        bool whole = true;
        TAsideRows::Block block;
        for (;;) {
            const TAsideRows::Got got = reader.TakeBlock(block, 50);
            if (got == TAsideRows::Got::End) break;
            if (got == TAsideRows::Got::NotYet) {
                // No rows are at hand yet. Wait also watches for a cancel and then answers false,
                // so the person can stop the run while the database is still busy with its first
                // row.
                if (!(whole = work.Wait())) break;
                continue;
            }
            // The last argument is the column of the row's place: none for a server, whose order
            // is already final, and 0 for a local table.
            for (size_t k = 0; whole && k < block.Rows(); ++k) whole = takeRow(BlockRow{&block, k}, columns, server ? -1 : 0);
            if (!whole) break;
        }
        // The loop ends on End without asking why, so a failed read is noticed only here; throwing
        // sends it through the same handler as the other errors.
        if (whole && !reader.Error().isEmpty()) throw EDatabaseError(reader.Error());
        if (!whole) {
            rows.clear();
            if (error) *error = QStringLiteral("Cancelled.");
            return rows;
        }
        work.Report(read);
        // Server rows already come in the order of SortSql; local ones get theirs here.
        if (!server) sortHolderRows(rows, std::move(places), printBy);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<AddCRep>") + ExceptionText(e));
        if (error) *error = ExceptionText(e);
    }
    return rows;
}

// Turns "20240305" into "05/03/2024". Only the first eight characters count, and anything that is
// not a valid date prints as nothing.
QString CardReportDate(const QString &ymd)
{
    const QDate d = QDate::fromString(ymd.trimmed().left(8), QStringLiteral("yyyyMMdd"));
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

TCardListingOptions TCardListingOptions::FromSettings(bool expiredOnly)
{
    TCardListingOptions o;
    o.ExpiredOnly = expiredOnly;
    o.HidePin = PinHidden;
    o.SecondCard = SecondCardOn;
    o.InactiveDays = CardInactiveDays;
    o.TenDigits = TenDigitCard;
    // An empty setting leaves the default of the options in place.
    if (!RSNoAcc.isEmpty()) o.NoAcc = RSNoAcc;
    return o;
}

// The column names the listing binds to. CardHolderListing fills its rows by position, so a change
// of order here must be made there too.
QStringList CardListingColumns()
{
    return {QStringLiteral("staff_number"), QStringLiteral("card_number"), QStringLiteral("name"), QStringLiteral("pin"),
            QStringLiteral("access_level"), QStringLiteral("user1"), QStringLiteral("user2"), QStringLiteral("expiry_date")};
}

TBandReport CardHolderListing(StationDb &db, const QList<TCardHolderRow> &rows, const TCardListingOptions &o)
{
    QList<QStringList> data;
    data.reserve(rows.size());
    for (const TCardHolderRow &h : rows) data << QStringList{h.Staff, h.Card, h.Name, h.Pin, h.Access, h.User1, h.User2, h.Expiry};
    return CardHolderListingOf(db, std::make_shared<TReportRows>(CardListingColumns(), data), o);
}

// Report data drawn from a statement instead of a ready list; the result is meant for
// CardHolderListingOf, and the count is given by the caller.
std::shared_ptr<TReportData> CardHolderRowsAside(StationDb &db, const TBoundStatement &holders, qint64 count)
{
    return std::make_shared<TAsideReportRows>(db.Database1.Handle(), holders.Sql, holders.Params, CardListingColumns(), count);
}

TBandReport CardHolderListingOf(StationDb &db, std::shared_ptr<TReportData> rows, const TCardListingOptions &o)
{
    using namespace cardreport;
    TListingFrame frame;
    frame.Title = InIntern(429, QStringLiteral("Card Holders Listing"));
    QString department = InIntern(72, QStringLiteral("Department"));
    if (o.SecondCard) department = QStringLiteral("Card2   ") + department;
    QString position = InIntern(73, QStringLiteral("Position"));
    // The later test wins, so the expired-only heading replaces the last-active one. The rewrites
    // of this column further down follow the same precedence.
    if (o.InactiveDays > 0) position = QStringLiteral("Last Active Date");
    if (o.ExpiredOnly) position = QStringLiteral("Position/Expiry Date");
    // The first text names the heading, and the value beneath it is found later under that name
    // plus "Field", as in "T_PINField". After a rename the look-ups would find nothing and the
    // rewrites would be skipped without an error.
    frame.Columns = {
        {QStringLiteral("T_Staff"), InIntern(71, QStringLiteral("Staff #")), QStringLiteral("staff_number"), 0, 90},
        {QStringLiteral("T_Card"), InIntern(70, QStringLiteral("Card #")), QStringLiteral("card_number"), 95, 75},
        {QStringLiteral("T_Name"), InIntern(75, QStringLiteral("Name")), QStringLiteral("name"), 175, 165},
        {QStringLiteral("T_PIN"), o.HidePin ? QString() : InIntern(129, QStringLiteral("PIN #")), QStringLiteral("pin"), 345, 40},
        {QStringLiteral("T_Acc"), InIntern(26, QStringLiteral("Access Level")), QStringLiteral("access_level"), 390, 95},
        {QStringLiteral("T_Depart"), department, QStringLiteral("user1"), 490, 110},
        {QStringLiteral("T_Pos"), position, QStringLiteral("user2"), 605, 103},
    };
    if (o.TenDigits) {
        // Ten-digit cards need more room: the card column moves from 95 to 90 and the name column
        // from 175 to 185, which widens the space between their left edges from 80 to 95.
        frame.Columns[0].Left = 5;
        frame.Columns[1].Left -= 5;
        frame.Columns[2].Left += 10;
    }
    TBandReport r = MakeListing(frame);
    if (TReportBand *head = r.FindBand(QStringLiteral("PageHeader")))
        head->Elements << MakeReportElement(TReportElementKind::Label, QStringLiteral("CompNameLabel"), QRectF(0, 62, 400, 16), o.CompanyName,
                                            ReportFont(QStringLiteral("Arial"), 10, true));
    if (o.HidePin)
        if (TReportElement *pin = r.Find(QStringLiteral("T_PINField"))) pin->Rewrite = [](const TReportRecord &, const QString &) { return QString(); };

    if (o.SecondCard) {
        // Shared with the rewrite, which runs after this function has returned and keeps the map
        // alive. If the query fails the map stays empty and the listing still prints, without
        // second cards.
        auto cards = std::make_shared<QHash<QString, QString>>();
        try {
            *cards = lookupMap(db, QStringLiteral("select staff_number, cp_card from CardExt"), "staff_number", "cp_card");
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<CardsRep.Card2> ") + ExceptionText(e));
        }
        if (TReportElement *dept = r.Find(QStringLiteral("T_DepartField")))
            dept->Rewrite = [cards](const TReportRecord &rec, const QString &t) {
                const auto it = cards->constFind(rec.Value(QStringLiteral("staff_number")));
                // A holder with second card "555" and department "Accounts" shows "555  Accounts",
                // the department cut to 15 characters to leave room. Without a second card the
                // department is printed in full.
                return it == cards->constEnd() ? t : *it + QStringLiteral("  ") + t.left(15);
            };
    }
    if (TReportElement *pos = r.Find(QStringLiteral("T_PosField"))) {
        if (o.ExpiredOnly) {
            pos->Rewrite = [](const TReportRecord &rec, const QString &t) {
                return t + QStringLiteral("   ") + CardReportDate(rec.Value(QStringLiteral("expiry_date")));
            };
        } else if (o.InactiveDays > 0) {
            auto active = std::make_shared<QHash<QString, QString>>();
            try {
                *active = lookupMap(db, QStringLiteral("select staff_number, last_active_date from CDActive"), "staff_number", "last_active_date");
            } catch (const std::exception &e) {
                DText(999, QStringLiteral("<CardsRep.Active> ") + ExceptionText(e));
            }
            // Copied because the options are only a reference and may be gone when the rewrite
            // runs.
            const QString noAcc = o.NoAcc;
            pos->Rewrite = [active, noAcc](const TReportRecord &rec, const QString &t) {
                // Only holders whose access level is the no-access one show their last active
                // date; the others, and those with no entry in the map, keep their position text.
                if (rec.Value(QStringLiteral("access_level")) != noAcc) return t;
                const auto it = active->constFind(rec.Value(QStringLiteral("staff_number")));
                return it == active->constEnd() ? t : CardReportDate(*it);
            };
        }
    }
    r.Data = std::move(rows);
    return r;
}
