/*
 * Builds the printed listings of readers, timers, zones, access levels, system users and holidays.
 * A builder fills a TListingFrame, has MakeListing lay it out, adjusts the resulting elements by
 * name and attaches rows that ListingRows has copied out of the database. A key range is applied
 * in one of two ways: bound into the SQL for the server kind of database, or tested per record at
 * print time through TListingRange::Contains. ConfigKindListing and HolidayListing only gather
 * columns, titles and rows; both end in TzoListing, which works with nine column slots.
 */
#include "reports/listings/ConfigListings.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/PacedRead.h"
#include "platform/Query.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

namespace configlistings {

// The right edge the columns are fitted to, in the same units as the element positions.
constexpr double PrintableWidth = 698;

bool serverKind() { return DBType == QLatin1String("S"); }

QString trimEnd(const QString &s)
{
    // Only trailing blanks go; a leading blank is part of the value and still counts when keys are
    // compared.
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    return s.left(n);
}

// The reader table's columns a listing may be ordered by.
const char *const ReaderOrder[] = {"tag_name", "description", "logical_point", "controller_type", "location",
                                   "inarea", "outarea", "floor_plan", "pin_offset"};

// A column name can't be bound as a parameter, so the text put into the statement is taken from
// ReaderOrder and not from the caller. Case is ignored: "LOCATION" sorts by location, while an
// empty or unknown name falls back to tag_name.
QString readerStatement(const QString &orderColumn)
{
    QString column = QStringLiteral("tag_name");
    for (const char *allowed : ReaderOrder)
        if (orderColumn.compare(QLatin1String(allowed), Qt::CaseInsensitive) == 0) column = QLatin1String(allowed);
    return QStringLiteral("select * from rdrmain order by ") + column;
}

// The value of a column under its local name or, on the server, the same name with
// underscores for blanks.
QString eitherName(const TReportRecord &rec, const QString &localName)
{
    // The local name wins when the record has it; otherwise "Pin Mode" is looked up as "Pin_Mode".
    if (rec.Has(localName)) return rec.Value(localName);
    QString underscored = localName;
    underscored.replace(QLatin1Char(' '), QLatin1Char('_'));
    return rec.Value(underscored);
}

TReportElement label(const QString &name, double left, double top, double width, const QString &text, bool bold = true)
{
    return MakeReportElement(TReportElementKind::Label, name, QRectF(left, top, width, 17), text,
                             ReportFont(IntlMode && LangIDs.LanguageID == 4 ? QStringLiteral("MS Sans Serif") : QStringLiteral("Arial"), 10, bold));
}

// A field that is computed from the record instead of bound to a column, so that eitherName can
// resolve the column under both kinds of database. The column name is captured by value because
// the function runs at print time.
TReportElement value(const QString &name, double left, double top, double width, const QString &column)
{
    TReportElement e = label(name, left, top, width, QString(), false);
    e.Kind = TReportElementKind::Computed;
    e.Compute = [column](const TReportRecord &rec) { return eitherName(rec, column); };
    return e;
}

void setFieldFont(TBandReport &r, double points)
{
    // Changes the size and keeps the font family each element already has, which label may have
    // chosen by language.
    if (TReportBand *detail = r.FindBand(QStringLiteral("Detail")))
        for (TReportElement &e : detail->Elements) e.Font = ReportFont(e.Font.family(), points);
}

// Rows read whole and filtered on the key: a range without a key still prints the frame.
void filterOnKey(TBandReport &r, const TListingRange &range, const QString &keyColumn)
{
    // The range and the key column are captured by value: the filter is called while printing,
    // long after the builder's arguments are gone.
    r.PrintFilter = [range, keyColumn](const TReportRecord &rec) { return range.Contains(eitherName(rec, keyColumn)); };
    r.FrameWhenNothingPrinted = true;
}

// One kind of listing that needs no code of its own. Key is the column for both the range and the
// sort order.
struct TKindRow {
    int Kind;
    int TitleNo;
    const char *Title;
    const char *LocalTable;
    const char *ServerTable;
    const char *Key;
    // caption text number, caption, field, left; a field of null keeps the design column
    struct Col {
        int TextNo;
        const char *Caption;
        const char *Field;
        double Left;
    } Cols[9];
};

// Kinds 4 and 7 are absent because ConfigKindListing builds them from the design columns. Slots of
// Cols left out here are zero, and the null Field of the first of them ends the column list, so no
// gap may be left between columns.
const TKindRow KindRows[] = {
    {3, 431, "Timers Listing", "timers", "timers", "tag_name",
     {{164, "Tag Name", "Tag_Name", 73}, {432, "Timer1 Start", "StartTimer1", 238}, {433, "Timer1 End", "EndTimer1", 367},
      {434, "Timer2 Start", "StartTimer2", 507}, {435, "Timer2 End", "EndTimer2", 624}}},
    {5, 445, "System Users Listing", "sysopr", "sysopr", "userID",
     {{12, "User ID", "UserID", 66}, {75, "Name", "Name", 216}, {390, "Priority Level", "Priority_Lvl", 429}}},
    {6, 437, "Access Levels Listing", "acclvl", "acclvl", "acc_tag",
     {{164, "Tag Name", "Acc_Tag", 87}, {60, "Reader Name", "Reader_Tag", 252}, {25, "Access Time Zone", "Acc_tz", 457}}},
    {8, 438, "Floor Access Listing", "facclvl", "facclvl", "facc_tag",
     {{164, "Tag Name", "FAcc_Tag", 87}, {60, "Reader Name", "Reader_Tag", 252}, {27, "Access Floor Zone", "Flr_zone", 457}}},
};

// The design places of the nine columns: caption left, field left.
const double DesignLeft[9][2] = {{12, 15}, {121, 120}, {202, 202}, {277, 279}, {358, 359}, {443, 445}, {525, 525}, {596, 597}, {678, 678}};
// The captions, fields, text numbers and places are parallel tables: index 0 is the tag name, 1 to
// 7 the days from Sunday, 8 the holiday. A change to one needs the same change in the others.
const char *const DesignCaption[9] = {"Tag Name", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Holiday"};
const char *const DesignField[9] = {"Tag_Name", "Sunday_Timer", "Monday_Timer", "Tuesday_Timer", "Wednesday_Timer",
                                     "Thursday_Timer", "Friday_Timer", "Saturday_Timer", "Holiday_Timer"};
const int DesignTextNo[9] = {164, 215, 216, 217, 218, 219, 220, 221, 36};

// The range statement of the SQL database, the range bound.
TBoundStatement rangeStatement(const QString &table, const QString &key, const TListingRange &range)
{
    TBoundStatement s;
    // The table and key names are put in as text and come from the fixed names in this code; the
    // ends of the range are bound as rfrom and rto.
    s.Sql = QStringLiteral("select * from %1 where  %2 >=:rfrom and %2 <=:rto order by %2").arg(table, key);
    if (table == QLatin1String("sysopr"))
        s.Sql = QStringLiteral("select * from sysopr  where userID >=:rfrom and userID <=:rto order by UserID ");
    s.Params.insert(QStringLiteral("rfrom"), range.From);
    s.Params.insert(QStringLiteral("rto"), range.To);
    return s;
}

} // namespace configlistings

// Both ends are included. The comparison is by UTF-8 bytes, so it depends on case and not on
// locale: in the range "A" to "C" the key "B2" is inside, "b" is outside, and "C1" is outside too
// because it sorts after "C". With EveryRow in From, To is not looked at.
bool TListingRange::Contains(const QString &key) const
{
    if (From == EveryRow) return true;
    const QByteArray k = key.toUtf8();
    return From.toUtf8() <= k && k <= To.toUtf8();
}

// Runs from a blank to character 127 followed by a blank, so a key that begins with a printable
// ASCII character falls inside. An empty key sorts before the blank and falls outside.
TListingRange TListingRange::Printable() { return {QStringLiteral(" "), QString(QChar(127)) + QLatin1Char(' ')}; }

// Copies the whole result as text, so the rows don't depend on the query once this returns. With a
// TLongWork the opening goes through OpenAtPace, and a null pointer comes back when that returns
// false; a caller that passes one must check for it. Without it the query is simply opened.
std::shared_ptr<TReportRows> ListingRows(StationDb &db, const TBoundStatement &statement, TLongWork *work)
{
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(statement.Sql);
    q.SetParams(statement.Params);
    if (!work) q.Open();
    else if (!OpenAtPace(q, *work)) return nullptr;
    QList<QStringList> rows;
    rows.reserve(q.RecordCount());
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList values;
        values.reserve(q.FieldCount());
        for (int i = 0; i < q.FieldCount(); ++i) values << configlistings::trimEnd(q.Fields(i).AsString());
        rows << values;
    }
    // Names and values are both in the column order of the query, which is how a value is matched
    // to its name.
    return std::make_shared<TReportRows>(q.FieldNames(), rows);
}

// Brings a stored time to hours and minutes, trying plain times first and then ISO date-times,
// whose date is dropped. "08:30:00" and "8:30" both become "08:30", and so does
// "2024-01-05T08:30:00".
QString ListingTime(const QString &stored)
{
    const QString s = stored.trimmed();
    for (const char *f : {"hh:mm:ss", "hh:mm", "h:mm", "hh:mm:ss.zzz"}) {
        const QTime t = QTime::fromString(s, QLatin1String(f));
        if (t.isValid()) return t.toString(QStringLiteral("hh:mm"));
    }
    QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid()) dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (dt.isValid()) return dt.time().toString(QStringLiteral("hh:mm"));
    // Text that no format fits, an empty one included, is printed as it was stored, blanks and
    // all.
    return stored;
}

QString ListingYmdDate(const QString &stored)
{
    static const QRegularExpression ymd(QStringLiteral("^\\d{8}$"));
    // Only eight digits and nothing else are taken for a date: "20240315" becomes "15/03/2024".
    // The digits are rearranged without a calendar check, and other text passes through unchanged.
    if (!ymd.match(stored).hasMatch()) return stored;
    return stored.mid(6, 2) + QLatin1Char('/') + stored.mid(4, 2) + QLatin1Char('/') + stored.left(4);
}

// The two modes treat unclear values differently. In IntlMode everything except TRUE, 1 and Y gets
// the text for no, even an empty value. Otherwise only 1, 0, TRUE and FALSE are translated, so "Y"
// or an empty value prints as stored.
QString ListingYesNo(const QString &stored)
{
    const QString v = stored.trimmed().toUpper();
    const bool yes = v == QLatin1String("TRUE") || v == QLatin1String("1") || v == QLatin1String("Y");
    if (IntlMode) return GetIText(yes ? 878 : 879);
    if (v == QLatin1String("1") || v == QLatin1String("TRUE")) return QStringLiteral("True");
    if (v == QLatin1String("0") || v == QLatin1String("FALSE")) return QStringLiteral("False");
    return stored;
}

// The statement carries only the order, not the range: the whole reader table is read and the
// range decides at print time which readers appear.
TBandReport ReaderSummaryListing(StationDb &db, const TListingRange &range, const QString &remark, const QString &orderColumn)
{
    TListingFrame f;
    f.Title = InIntern(425, QStringLiteral("Readers Listing (Summary)"));
    f.Remark = remark;
    f.Family = TListingFamily::Reader;
    f.Columns = {
        {QStringLiteral("QRLabel4"), InIntern(164, QStringLiteral("Tag Name")), QStringLiteral("Tag_Name"), 16, 128},
        {QStringLiteral("QRLabel6"), InIntern(165, QStringLiteral("Description")), QStringLiteral("Description"), 147, 171},
        // The short codes leave the location room to the end of the rules for a text such as
        // "LAB, 2ND FLOOR".
        {QStringLiteral("QRLabel7"), InIntern(226, QStringLiteral("Logical Point")), QStringLiteral("Logical_Point"), 321, 80},
        {QStringLiteral("QRLabel8"), InIntern(227, QStringLiteral("Controller Type")), QStringLiteral("Controller_Type"), 404, 100},
        {QStringLiteral("QRLabel9"), InIntern(213, QStringLiteral("Floor Plan")), QStringLiteral("Floor_Plan"), 507, 100},
        {QStringLiteral("QRLabel10"), InIntern(189, QStringLiteral("Location")), QStringLiteral("Location"), 610, ListingWidth() - 610},
    };
    TBandReport r = MakeListing(f);
    configlistings::setFieldFont(r, 10);
    configlistings::filterOnKey(r, range, QStringLiteral("Tag_Name"));
    r.Data = ListingRows(db, {configlistings::readerStatement(orderColumn), {}});
    return r;
}

// Prints a reader as a form instead of a table line. The frame gets no columns, only a detail band
// 800 high, and the captions and values are then placed in it by hand. Range and order work as in
// the summary listing.
TBandReport ReaderCompleteListing(StationDb &db, const TListingRange &range, const QString &remark, const QString &orderColumn)
{
    using namespace configlistings;
    TListingFrame f;
    f.Title = InIntern(426, QStringLiteral("Readers Listing"));
    f.Remark = remark;
    f.Family = TListingFamily::Reader;
    f.DetailHeight = 800;
    TBandReport r = MakeListing(f);
    TReportBand *detail = r.FindBand(QStringLiteral("Detail"));
    // A reference to the band's own list, so what the helpers below append lands in the report
    // directly. It relies on MakeListing having made a band named Detail.
    QList<TReportElement> &e = detail->Elements;

    // One caption and value pair. Columns written with blanks, such as "Anti PB", are found under
    // either spelling by eitherName; YesNo sends the value through ListingYesNo.
    struct Line {
        int TextNo;
        const char *Caption;
        const char *Column;
        double Top;
        bool YesNo;
    };
    const Line leftBlock[] = {{164, "Tag Name", "Tag_Name", 8, false},
                              {165, "Description", "Description", 28, false},
                              {227, "Controller Type", "Controller_Type", 48, false},
                              {226, "Logical Point", "Logical_Point", 68, false},
                              {291, "PIN mode", "Pin Mode", 100, true},
                              {298, "PIN Offset", "Pin_Offset", 120, false},
                              {255, "PIN Length", "Pin_Length", 140, false},
                              {300, "Auto PIN TZ", "Auto_Pin_TZ", 160, false}};
    const Line rightBlock[] = {{189, "Location", "Location", 8, false},
                               {299, "Auto Lock Release TZ", "Auto_LR_TZ", 28, false},
                               {287, "Permanent Lock Release", "Permanent Lock Release", 48, true},
                               {290, "Inhibit Access", "Inhibit Access", 68, true},
                               {292, "Anti PB", "Anti PB", 100, false},
                               {302, "Anti PB Reset Time", "Anti_PB_Reset_Time", 120, false},
                               {301, "Anti PB Delay (min)", "Anti_PB_Delay", 140, false}};
    auto addBlock = [&e](const auto &lines, double captionLeft, double valueLeft, double valueWidth) {
        for (const Line &l : lines) {
            const QString column = QLatin1String(l.Column);
            // The caption stops 4 short of its value: in the left block that is 200 - 66 - 4 = 130
            // wide.
            e << label(QStringLiteral("C_") + column, captionLeft, l.Top, valueLeft - captionLeft - 4, InIntern(l.TextNo, QLatin1String(l.Caption)));
            TReportElement v = value(QStringLiteral("V_") + column, valueLeft, l.Top, valueWidth, column);
            if (l.YesNo) v.Rewrite = [](const TReportRecord &, const QString &t) { return ListingYesNo(t); };
            e << v;
        }
    };
    addBlock(leftBlock, 66, 200, 186);
    addBlock(rightBlock, 390, 570, PrintableWidth - 570);

    // A section heading: a frame and, one unit lower, a centred caption of the same width.
    auto box = [&e](const QString &name, double top, const QString &caption) {
        e << MakeReportElement(TReportElementKind::Frame, name + QStringLiteral("Box"), QRectF(250, top, 200, 20));
        TReportElement c = label(name, 250, top + 1, 200, caption);
        c.Align = Qt::AlignCenter;
        e << c;
    };
    box(QStringLiteral("C_Timers"), 195, InIntern(24, QStringLiteral("Timers")));
    for (int k = 1; k <= 24; ++k) {
        const double x = 66 + ((k - 1) / 8) * 210, y = 225 + ((k - 1) % 8) * 18;
        e << label(QStringLiteral("N_Timer%1").arg(k), x, y, 28, QStringLiteral("%1.").arg(k), false);
        e << value(QStringLiteral("V_Timer%1").arg(k), x + 30, y, 170, QStringLiteral("Timer%1").arg(k - 1));
    }
    box(QStringLiteral("C_TimeZones"), 385, InIntern(25, QStringLiteral("Time Zones")));
    for (int k = 1; k <= 10; ++k) {
        // Two columns of five: number 6 goes to x 376, y 415 and shows Acc_TZ5.
        const double x = 66 + ((k - 1) / 5) * 310, y = 415 + ((k - 1) % 5) * 18;
        e << label(QStringLiteral("N_TZ%1").arg(k), x, y, 28, QStringLiteral("%1.").arg(k), false);
        e << value(QStringLiteral("V_TZ%1").arg(k), x + 30, y, 270, QStringLiteral("Acc_TZ%1").arg(k - 1));
    }
    box(QStringLiteral("C_PinEntries"), 525, InIntern(254, QStringLiteral("PIN Mode Entry Settings")));
    // The two heading pairs use the same 310 step as the columns of entries below, so each sits
    // over its five lines.
    for (int pair = 0; pair < 2; ++pair) {
        const double x = 66 + pair * 310;
        e << label(QStringLiteral("C_PinCode%1").arg(pair + 1), x + 30, 555, 100, InIntern(256, QStringLiteral("PIN Code")));
        e << label(QStringLiteral("C_PinTZ%1").arg(pair + 1), x + 130, 555, 170, InIntern(25, QStringLiteral("Activation Time Zone")));
    }
    for (int k = 1; k <= 10; ++k) {
        const double x = 66 + ((k - 1) / 5) * 310, y = 575 + ((k - 1) % 5) * 18;
        e << label(QStringLiteral("N_Pin%1").arg(k), x, y, 28, QStringLiteral("%1.").arg(k), false);
        e << value(QStringLiteral("V_Pin%1").arg(k), x + 30, y, 96, QStringLiteral("Pin_Entry%1").arg(k - 1));
        e << value(QStringLiteral("V_PinTZ%1").arg(k), x + 130, y, 170, QStringLiteral("Pin_EntryTZ%1").arg(k - 1));
    }
    filterOnKey(r, range, QStringLiteral("Tag_Name"));
    r.Data = ListingRows(db, {readerStatement(orderColumn), {}});
    return r;
}

// The starting set for the zone listings. The caller may replace captions and fields and keep the
// places, as the floor zone listing does.
QList<TTzoColumn> TzoDesignColumns()
{
    using namespace configlistings;
    QList<TTzoColumn> cols;
    for (int i = 0; i < 9; ++i) {
        const QString caption = IntlMode ? GetIText(DesignTextNo[i]) : QLatin1String(DesignCaption[i]);
        cols << TTzoColumn{caption, QLatin1String(DesignField[i]), DesignLeft[i][0], DesignLeft[i][1]};
    }
    return cols;
}

// Lays out up to nine columns; extra ones are dropped and missing ones filled with empty slots, so
// the element names Flabel1 to Flabel9 can be counted on. The first column must be the key when
// rows are filtered here.
TBandReport TzoListing(const TTzoListing &l, std::shared_ptr<TReportData> rows)
{
    using namespace configlistings;
    TListingFrame f;
    f.Title = l.Title;
    f.Remark = l.Remark;
    f.Family = TListingFamily::Configuration;
    f.DetailHeight = 20;
    // Place the used columns; the others are moved beyond the printable width.
    QList<TTzoColumn> cols = l.Columns.mid(0, 9);
    while (cols.size() < 9) cols << TTzoColumn{};
    for (int i = 0; i < 9; ++i) {
        TTzoColumn &c = cols[i];
        if (c.Field.isEmpty()) c.CaptionLeft = c.FieldLeft = TzoOffPage;
        // A column reaches to 2 short of the next used one that starts further right. For lefts of
        // 66, 216 and 429 the widths are 148, 211 and, up to the printable edge, 267. A column
        // with a neighbour gets at least 40, the last one at least 90.
        double next = PrintableWidth;
        for (int j = i + 1; j < 9; ++j)
            if (!cols[j].Field.isEmpty() && cols[j].FieldLeft > c.FieldLeft) {
                next = cols[j].FieldLeft;
                break;
            }
        // The last column may run into the right margin rather than lose its text.
        const double width = c.FieldLeft >= TzoOffPage ? 80 : qMax(next >= PrintableWidth ? 90.0 : 40.0, next - c.FieldLeft - 2);
        f.Columns << TListingColumn{QStringLiteral("Flabel%1").arg(i + 1), c.Field.isEmpty() ? QString() : c.Caption, c.Field,
                                    c.FieldLeft, width};
    }
    TBandReport r = MakeListing(f);
    ApplyRestrictedHeader(r, l.Restricted, TListingFamily::Configuration);
    for (int i = 0; i < 9; ++i) {
        TReportElement *caption = r.Find(QStringLiteral("Flabel%1").arg(i + 1));
        // The field must be looked up before it is renamed to Field1 to Field9 below, since this
        // name no longer exists afterwards.
        TReportElement *field = r.Find(QStringLiteral("Flabel%1Field").arg(i + 1));
        if (!caption || !field) continue;
        // The frame takes a single left edge per column, the field's, so a caption with its own
        // place is moved here.
        caption->Rect.moveLeft(cols[i].CaptionLeft);
        field->Name = QStringLiteral("Field%1").arg(i + 1);
        // Columns 1 to 4 are the start and end times of the two timers; column 0 is the tag name.
        if (l.LocalTimers && i >= 1 && i <= 4) field->Rewrite = [](const TReportRecord &, const QString &t) { return ListingTime(t); };
        if (l.FieldFormat == QLatin1String("DT") && i == 1)
            field->Rewrite = [](const TReportRecord &, const QString &t) { return ListingYmdDate(t); };
    }
    // Left out when the statement already holds the range or when the range is EveryRow.
    if (l.FilterRows && l.Range.From != TListingRange::EveryRow) filterOnKey(r, l.Range, cols[0].Field);
    r.Data = std::move(rows);
    return r;
}

// The server statement for a kind, range included. An unknown kind gives an empty statement, so
// the caller has to know its kinds.
TBoundStatement ConfigKindStatement(int kind, const TListingRange &range)
{
    using namespace configlistings;
    if (kind == 4) return rangeStatement(QStringLiteral("tzones"), QStringLiteral("tag_name"), range);
    if (kind == 7) return rangeStatement(QStringLiteral("flrzone"), QStringLiteral("tag_name"), range);
    for (const TKindRow &k : KindRows)
        if (k.Kind == kind) return rangeStatement(QLatin1String(k.ServerTable), QLatin1String(k.Key), range);
    return {};
}

// Chooses the columns, tables and key for the kind, reads the rows and leaves the layout to
// TzoListing. Where the range is applied depends on the database: in the statement on the server,
// on the printed records otherwise.
TBandReport ConfigKindListing(StationDb &db, int kind, const TListingRange &range, const QString &remark)
{
    using namespace configlistings;
    TTzoListing l;
    l.Range = range;
    l.Remark = remark;
    l.Restricted = IniCfg.Naro.Header;
    QString localTable, serverTable, key;
    if (kind == 4 || kind == 7) {
        l.Columns = TzoDesignColumns();
        if (kind == 4) {
            l.Title = InIntern(436, QStringLiteral("Time Zones Listing"));
            localTable = serverTable = QStringLiteral("tzones");
        } else {
            l.Title = InIntern(439, QStringLiteral("Floor Zone Listing"));
            localTable = serverTable = QStringLiteral("flrzone");
            const int texts[9] = {164, 440, 441, 442, 441, 443, 441, 444, 441};
            const char *const captions[9] = {"Tag Name", "(1)From Flr#", "To Flr#", "(2)From Flr#", "To Flr#",
                                             "(3)From Flr#", "To Flr#", "(4)From Flr#", "To Flr#"};
            for (int i = 0; i < 9; ++i) {
                l.Columns[i].Caption = InIntern(texts[i], QLatin1String(captions[i]));
                // Builds the pairs From1, To1 up to From4, To4: odd slots are From, even ones To,
                // and (i + 1) / 2 gives the pair, so slots 7 and 8 become From4 and To4.
                l.Columns[i].Field = i == 0 ? QStringLiteral("Tag_Name") : QStringLiteral("%1%2").arg(i % 2 ? "From" : "To").arg((i + 1) / 2);
            }
        }
        key = QStringLiteral("tag_name");
    } else {
        const TKindRow *row = nullptr;
        for (const TKindRow &k : KindRows)
            if (k.Kind == kind) row = &k;
        // An unknown kind gives an empty report before the database is touched.
        if (!row) return {};
        l.Title = InIntern(row->TitleNo, QLatin1String(row->Title));
        for (const TKindRow::Col &c : row->Cols) {
            if (!c.Field) break;
            l.Columns << TTzoColumn{InIntern(c.TextNo, QLatin1String(c.Caption)), QLatin1String(c.Field), c.Left, c.Left};
        }
        localTable = QLatin1String(row->LocalTable);
        serverTable = QLatin1String(row->ServerTable);
        // Changes the local table only; the server branch keeps reading sysopr.
        if (kind == 5 && FirstLastNames) localTable = QStringLiteral("IntSysOp");
        key = QLatin1String(row->Key);
        // Local timer values need ListingTime to print as hours and minutes; server values are
        // printed as they come.
        l.LocalTimers = kind == 3 && !serverKind();
    }
    std::shared_ptr<TReportRows> rows;
    if (serverKind()) {
        // The statement holds the range.
        l.FilterRows = false;
        rows = ListingRows(db, ConfigKindStatement(kind, range));
    } else {
        // No range here: the table is read whole and TzoListing filters it on the key column.
        rows = ListingRows(db, {QStringLiteral("select * from %1 order by %2").arg(localTable, key), {}});
    }
    return TzoListing(l, rows);
}

// The settings go by position: the title, up to three captions, then a fifth entry whose content
// picks the form of the listing. Entries that are missing read as empty strings.
TBandReport HolidayListing(StationDb &db, const QStringList &settings)
{
    TTzoListing l;
    l.Title = settings.value(0);
    // Turns off the key filter, so every holiday read is printed.
    l.Range.From = TListingRange::EveryRow;
    l.Restricted = IniCfg.Naro.Header;
    QString source;
    // The fifth entry only selects this form by how it begins; its text is not run, and the fixed
    // statement below is used.
    if (settings.size() >= 5 && settings.value(4).startsWith(QLatin1String("select"), Qt::CaseInsensitive)) {
        // Holiday sets: the set, its date (stored yyyymmdd) and the description.
        l.Columns = {{settings.value(1), QStringLiteral("Tag_Name"), 12, 15},
                     {settings.value(2), QStringLiteral("H_Date"), 202, 202},
                     {settings.value(3), QStringLiteral("H_Desc"), 358, 359}};
        // Makes TzoListing print the second column through ListingYmdDate, so the date has to stay
        // in that slot.
        l.FieldFormat = QStringLiteral("DT");
        source = QStringLiteral("select * from hsdet order by tag_name,h_date");
    } else {
        l.Columns = {{settings.value(1), QStringLiteral("Date"), 12, 15}, {settings.value(2), QStringLiteral("Description"), 202, 202}};
        // In this form the fifth entry decides on the restricted header and replaces the station
        // setting taken above; anything but "Y" turns it off.
        l.Restricted = settings.value(4) == QLatin1String("Y");
        source = QStringLiteral("select * from holdate order by date");
    }
    return TzoListing(l, ListingRows(db, {source, {}}));
}
