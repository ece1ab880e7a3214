/*
 * Turns the choices of a card filter into the two filter structures that other windows read, and
 * builds the landscape card holder listing. TCardRepFilter::Load fills the look-ups and seeds the
 * range ends; once the ticks and ends are set, Filters or ReaderFilter copies them out.
 * ExtCardListing lays out a frame through MakeListing, then finds elements by name and hangs
 * rewrites on them that run when a record is printed. Database errors are logged here and not
 * passed on, so a listing may come out with side values missing.
 */
#include "reports/listings/CardFilterListing.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReservedWords.h"
#include "platform/Query.h"
#include "reports/listings/ConfigListings.h"
#include "reports/listings/ListingFrame.h"

#include <QHash>

namespace cardfilterlisting {

// The position in this table is shared: Choices, On, From and To are indexed by it, and so are the
// pointer tables in Filters and ReaderFilter. A row moved here must move there too. Load reads
// just the first column of each LookUp.
const TCardFilterRowDef Rows[CardFilterRows] = {
    {"CT_CB", 84, "Controller", "select tag_name from rdrmain order by tag_name"},
    {"SF_CB", 71, "Staff Number", "select staff_number from cards order by staff_number"},
    {"CD_CB", 70, "Card number", "select card_number from cards order by card_number"},
    {"NM_CB", 75, "Staff Name", "select name from cards order by name"},
    {"DP_CB", 72, "Department", "select distinct(user1) from cards order by user1"},
    {"PS_CB", 73, "Job Title", "select distinct(user2)  from cards order by user2"},
    {"AC_CB", 26, "Door Accessibility", "select distinct(access_level)  from cards order by access_level"},
};

// staff_number -> value of a side table, read once for a listing.
QHash<QString, QString> sideValues(StationDb &db, const char *sql, const char *column)
{
    // Keyed by the trimmed staff number. If a number occurs twice the later row wins, and after an
    // error the pairs read so far are still returned.
    QHash<QString, QString> out;
    try {
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(QLatin1String(sql));
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            out.insert(q.FieldByName(QStringLiteral("staff_number")).AsString().trimmed(), q.FieldByName(QLatin1String(column)).AsString().trimmed());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CExtRep> ") + ExceptionText(e));
    }
    return out;
}

} // namespace cardfilterlisting

// The row is clamped, not refused: -1 gives Controller and 9 gives Door Accessibility.
const TCardFilterRowDef &CardFilterRow(int row) { return cardfilterlisting::Rows[qBound(0, row, CardFilterRows - 1)]; }

QStringList CardFilterOrderItems()
{
    // The position in this list is the number kept as Order, so items can't be reordered without
    // changing what a number sorts by.
    return {QStringLiteral("Staff Number"), QStringLiteral("Card Number"), QStringLiteral("Staff Name"), QStringLiteral("Department"),
            QStringLiteral("Job Title")};
}

// Clears the confirmation, the Excel choice, the order and the look-ups. The ticks and
// ExcludeNoAccess stay as the caller left them.
void TCardRepFilter::Load(StationDb &db)
{
    Ok = Excel = false;
    Order = 0;
    for (QStringList &c : Choices) c.clear();
    if (!NetEdition) return;
    try {
        for (int i = 0; i < CardFilterRows; ++i) {
            TQuery q(db.Database1.DatabaseName);
            q.SetSQL(QLatin1String(cardfilterlisting::Rows[i].LookUp));
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) Choices[i] << q.Fields(0).AsString().trimmed();
            // Both ends start on the first choice, so a row that is ticked and left alone covers
            // that single value. value(0) gives an empty string when the table has no rows.
            From[i] = To[i] = Choices[i].value(0);
        }
    } catch (const std::exception &e) {
        // One try covers the seven look-ups: after an error the remaining rows keep empty choices.
        DText(999, QStringLiteral("<SCardRepFil> ") + ExceptionText(e));
    }
}

TCardReportFilters TCardRepFilter::Filters(bool cardUserFieldsOn) const
{
    TCardReportFilters f;
    // Pairs of targets in the row order of the table above, so one loop can copy the ends by
    // index.
    QString *ends[CardFilterRows][2] = {{&f.ctrlFrom, &f.ctrlTo}, {&f.staffFrom, &f.staffTo}, {&f.cardFrom, &f.cardTo},
                                        {&f.nameFrom, &f.nameTo}, {&f.deptFrom, &f.deptTo},   {&f.posFrom, &f.posTo},
                                        {&f.levelFrom, &f.levelTo}};
    for (int i = 0; i < CardFilterRows; ++i) {
        // An unticked row leaves both of its ends at their defaults, whatever From and To hold.
        if (!On[i]) continue;
        *ends[i][0] = From[i];
        *ends[i][1] = To[i];
    }
    f.orderBy = CardReportOrderClause(Order, cardUserFieldsOn);
    if (ExcludeNoAccess) f.excludeNA = QStringLiteral("_NA");
    if (Excel) f.saveExcel = QStringLiteral("Y");
    f.ok = Ok;
    return f;
}

// Unlike Filters, this copies the ends of unticked rows too and passes the tick along in each
// range, so the reader of the result has to look at the tick.
TCardReportFilter TCardRepFilter::ReaderFilter() const
{
    TCardReportFilter f;
    TFilterRange *ranges[CardFilterRows] = {&f.Reader, &f.Staff, &f.Card, &f.Name, &f.User1, &f.User2, &f.Access};
    for (int i = 0; i < CardFilterRows; ++i) *ranges[i] = {On[i], From[i], To[i]};
    f.Sort = Order;
    f.Confirmed = Ok;
    return f;
}

TExtCardListingOptions TExtCardListingOptions::FromStation(StationDb &db)
{
    TExtCardListingOptions o;
    o.HidePin = PinHidden;
    o.SecondCard = SecondCardOn;
    o.InactiveDays = CardInactiveDays;
    o.TenDigits = TenDigitCard;
    // An empty setting keeps the default "No Acc", which the listing compares access levels with.
    if (!RSNoAcc.isEmpty()) o.NoAcc = RSNoAcc;
    try {
        o.CompanyName = db.GetCompanyName();
        for (int n = 0; n < 4; ++n)
            o.UserLabels[n] = db.DbIniText(UserFieldKey(n)).trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CExtRep> ") + ExceptionText(e));
    }
    return o;
}

// The columns are listed from left to right because each width is taken from the left edge of the
// next one. Rewrites need the elements MakeListing creates, so they are attached after it.
TBandReport ExtCardListing(StationDb &db, std::shared_ptr<TReportData> rows, const TExtCardListingOptions &o)
{
    using namespace cardfilterlisting;
    TListingFrame frame;
    frame.Title = InIntern(429, QStringLiteral("Card Holders Listing"));
    frame.DetailHeight = 20;
    QString department = InIntern(72, QStringLiteral("Department"));
    if (o.SecondCard) department = QStringLiteral("Card2   ") + department;
    struct Col {
        const char *Name;
        QString Caption;
        const char *Field;
        double Left;
    };
    QList<Col> cols = {{"QRDBText4", InIntern(71, QStringLiteral("Staff #")), "Staff_number", 12},
                       {"QRDBText1", InIntern(70, QStringLiteral("Card #")), "Card_number", 87},
                       {"QRDBText2", InIntern(75, QStringLiteral("Name")), "Name", 147},
                       {"QRDBText5", o.HidePin ? QString() : InIntern(129, QStringLiteral("PIN #")), "Pin", 294},
                       {"QRDBText3", InIntern(26, QStringLiteral("Access Level")), "Access_Level", 347},
                       {"QRDBText6", department, "User1", 441},
                       {"QRDBText8", InIntern(73, QStringLiteral("Position")), "User2", 556},
                       {"QRF_U1", o.UserLabels[0], "UF1", 652},
                       {"QRF_U2", o.UserLabels[1], "UF2", 740},
                       {"QRF_U3", o.UserLabels[2], "UF3", 828},
                       {"QRF_U4", o.UserLabels[3], "UF4", 916}};
    if (o.TenDigits) {
        // Makes room for longer card numbers: the card column moves from 87 to 82 and the name
        // from 147 to 157, so the card width grows from 57 to 72.
        cols[0].Left = 5;
        cols[1].Left -= 5;
        cols[2].Left += 10;
    }
    // The page lies on its side, so the A4 height serves as its width.
    const double width = ReportA4Height - 48 - 38;
    for (int i = 0; i < cols.size(); ++i) {
        const double next = i + 1 < cols.size() ? cols[i + 1].Left : width;
        frame.Columns << TListingColumn{QLatin1String(cols[i].Name), cols[i].Caption, QLatin1String(cols[i].Field), cols[i].Left,
                                        qMax(30.0, next - cols[i].Left - 3)};
    }
    TBandReport r = MakeListing(frame);
    SetListingPaper(r, QSizeF(ReportA4Height, ReportA4Width));
    if (TReportBand *head = r.FindBand(QStringLiteral("PageHeader")))
        head->Elements << MakeReportElement(TReportElementKind::Label, QStringLiteral("CompNameLabel"), QRectF(0, 40, width, 22), o.CompanyName,
                                            ReportFont(QStringLiteral("Times New Roman"), 14, true), Qt::AlignCenter);
    // The column keeps its place with an empty caption and empty text, so its neighbours don't
    // shift.
    if (o.HidePin)
        if (TReportElement *pin = r.Find(QStringLiteral("QRDBText5Field"))) pin->Rewrite = [](const TReportRecord &, const QString &) { return QString(); };
    if (o.SecondCard) {
        // The rewrite runs after this function has returned; the shared pointer keeps the table
        // alive for it.
        auto cards = std::make_shared<QHash<QString, QString>>(sideValues(db, "select staff_number, cp_card from CardExt", "cp_card"));
        if (TReportElement *dept = r.Find(QStringLiteral("QRDBText6Field")))
            dept->Rewrite = [cards](const TReportRecord &rec, const QString &t) {
                const auto it = cards->constFind(rec.Value(QStringLiteral("staff_number")).trimmed());
                // The department is cut to 15 characters to leave room for the second card: "1234"
                // and "Human Resources Dept" print as "1234  Human Resources". Holders without a
                // second card row keep the full text.
                return it == cards->constEnd() ? t : *it + QStringLiteral("  ") + t.left(15);
            };
    }
    // The number of days only switches this on; it is not compared with the dates.
    if (o.InactiveDays > 0) {
        auto active = std::make_shared<QHash<QString, QString>>(
            sideValues(db, "select staff_number, last_active_date from cdactive", "last_active_date"));
        // Copied because the rewrite may outlive the options, which are held by reference.
        const QString noAcc = o.NoAcc;
        if (TReportElement *pos = r.Find(QStringLiteral("QRDBText8Field")))
            pos->Rewrite = [active, noAcc](const TReportRecord &rec, const QString &t) {
                // Only holders on the no access level show their last active date in place of the
                // position.
                if (rec.Value(QStringLiteral("access_level")).trimmed() != noAcc) return t;
                const auto it = active->constFind(rec.Value(QStringLiteral("staff_number")).trimmed());
                return it == active->constEnd() ? t : ListingYmdDate(*it);
            };
    }
    r.Data = std::move(rows);
    return r;
}
