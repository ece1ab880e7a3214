/*
 * Turns an operator's choice of first and last key into a finished listing. Load reads the sorted
 * keys and sets both ends to the first one; SetAll or the caller then changes From and To, and
 * Build checks them and hands the range to the listing function for the kind. The Kinds table
 * drives all of this, supplying the table, key column and caption. Database failures in Load and
 * Build are logged and returned as false, so exceptions do not reach the window.
 */
#include "reports/listings/ListingSelection.h"

#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "platform/Query.h"
#include "reports/listings/ConfigListings.h"

#include <QRegularExpression>
#include <stdexcept>
#include <string>

namespace listingselection {

// Table and Key are pasted into SQL text, since identifiers cannot be bound, so they must remain
// literals from this table. Kind 5 is keyed by UserID, the others by Tag_Name.
const TListingKind Kinds[] = {
    {1, 575, "Reader Summary Report", "rdrmain", "Tag_Name"},
    {2, 574, "Complete Reader Report", "rdrmain", "Tag_Name"},
    {3, 577, "System Timer Report", "timers", "Tag_Name"},
    {4, 430, "System Time Zone Report", "tzones", "Tag_Name"},
    {5, 880, "System User Report", "sysopr", "UserID"},
    {6, 706, "Door Accessibility Report", "accmain", "Tag_Name"},
    {7, 439, "Floor Zone Report", "flrzone", "Tag_Name"},
    {8, 438, "Floor Accessibility Report", "faccmain", "Tag_Name"},
};

// The reader grid's sortable columns: the only order columns a reader statement may give.
const char *const ReaderOrderColumns[] = {"tag_name", "description", "logical_point", "controller_type", "location",
                                          "inarea", "outarea", "floor_plan", "pin_offset"};

// A key is looked up by its first 30 characters, as the key field holds no more.
constexpr int KeyLength = 30;

} // namespace listingselection

// The result points into the static table, so callers neither own nor free it.
const TListingKind *ListingKind(int kind)
{
    for (const TListingKind &k : listingselection::Kinds)
        if (k.Kind == kind) return &k;
    return nullptr;
}

// Only a reference to the database is kept, so it must outlive the selection.
TListingSelection::TListingSelection(StationDb &db, int kind, const QString &rdrSql) : db_(db), kind_(kind), rdrSql_(rdrSql) {}

QString TListingSelection::Caption() const
{
    const TListingKind *k = ListingKind(kind_);
    return k ? InIntern(k->TextNo, QLatin1String(k->Caption)) : InIntern(5, QStringLiteral("Report"));
}

bool TListingSelection::Load()
{
    // Cleared before anything can fail, so a failed load does not leave the previous keys. From
    // and To are not touched until the read succeeds.
    Keys.clear();
    const TListingKind *k = ListingKind(kind_);
    if (!k) return false;
    try {
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select %1 from %2 order by %1").arg(QLatin1String(k->Key), QLatin1String(k->Table)));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) Keys << q.Fields(0).AsString().trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SelRep.Show> ") + ExceptionText(e));
        return false;
    }
    // value(0) gives an empty text for a table without rows, where first() would be invalid.
    From = To = Keys.value(0);
    return true;
}

// Relies on the key order produced by Load: the first and last entries span the table. Without
// keys only the flag changes.
void TListingSelection::SetAll(bool on)
{
    All = on;
    if (!on || Keys.isEmpty()) return;
    From = Keys.first();
    To = Keys.last();
}

QString TListingSelection::Remark() const
{
    if (IntlMode) return GetIText(91) + QLatin1Char(' ') + From + QLatin1Char(' ') + GetIText(78) + QLatin1Char(' ') + To;
    return QStringLiteral("From ") + From + QStringLiteral(" To ") + To;
}

QString TListingSelection::OrderColumn() const
{
    const TListingKind *k = ListingKind(kind_);
    if (!k) return {};
    if (kind_ <= 2 && !rdrSql_.isEmpty()) {
        // The pattern accepts one bare column at the very end of the statement. "order by
        // Location" gives "location", while "order by location desc" or a list of columns does not
        // match and falls back to the key. Only a name found in the fixed list is returned,
        // because RowsStatement appends it to the SQL unbound.
        static const QRegularExpression order(QStringLiteral("order\\s+by\\s+([A-Za-z_]+)\\s*$"), QRegularExpression::CaseInsensitiveOption);
        const QString column = order.match(rdrSql_.trimmed()).captured(1).toLower();
        for (const char *allowed : listingselection::ReaderOrderColumns)
            if (column == QLatin1String(allowed)) return column;
    }
    return QLatin1String(k->Key);
}

TBoundStatement TListingSelection::RowsStatement() const
{
    // The reader kinds read the whole table here; their range is applied later, on the rows.
    if (kind_ <= 2) return {QStringLiteral("select * from rdrmain order by ") + OrderColumn(), {}};
    return ConfigKindStatement(kind_, {From, To});
}

// Has no catch of its own: a failing query throws through to Build, which logs it.
bool TListingSelection::keyExists(const QString &key) const
{
    const TListingKind *k = ListingKind(kind_);
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select %1 from %2 where %1 = :key").arg(QLatin1String(k->Key), QLatin1String(k->Table)));
    q.SetParam(QStringLiteral("key"), key.left(listingselection::KeyLength));
    q.Open();
    return !q.IsEmpty();
}

// The report is assigned only when a listing was built, so after false it still holds what the
// caller passed in.
bool TListingSelection::Build(TBandReport &report, QString &message)
{
    message.clear();
    try {
        // Thrown inside the try so that an unknown kind ends like any other failure: logged, false
        // and an empty message.
        if (!ListingKind(kind_)) throw std::runtime_error("unknown listing kind " + std::to_string(kind_));
        if (DBType != QLatin1String("S")) {
            // Local tables: both keys must be records of the table.
            const QString ends[] = {From, To};
            // From is checked first, so when both keys are missing the message names From alone.
            for (int i = 0; i < 2; ++i) {
                if (keyExists(ends[i])) continue;
                message = IntlMode ? GetIText(211) + QStringLiteral(" : ") + ends[i] + QStringLiteral(" !")
                                   : ends[i] + (i == 0 ? QStringLiteral(" not found !") : QStringLiteral(" not found!"));
                DText(999, QStringLiteral("<SelRep.Print> ") + message);
                return false;
            }
        }
        const TListingRange range{From, To};
        if (kind_ == 1) report = ReaderSummaryListing(db_, range, Remark(), OrderColumn());
        else if (kind_ == 2) report = ReaderCompleteListing(db_, range, Remark(), OrderColumn());
        else report = ConfigKindListing(db_, kind_, range, Remark());
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SelRep.Print> ") + ExceptionText(e));
        return false;
    }
}
