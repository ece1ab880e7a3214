/*
 * Builds the sensor, output point and modem listings and reads the floor plan tags. Each listing
 * describes its columns by left edge, lets columnsFrom work out the widths, has MakeListing lay
 * out the frame and then adjusts single elements found by name before attaching the rows. Output
 * and modem listings are moved to Letter paper after the frame is made. Stored values are turned
 * into readable text by rewrite functions on the fields, so the rows themselves stay as read. The
 * listings let a failed statement throw to the caller, while FloorPlanTags logs it.
 */
#include "reports/listings/PointListings.h"

#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "platform/Clock.h"
#include "platform/Query.h"
#include "reports/listings/ConfigListings.h"
#include "reports/listings/ListingFrame.h"

namespace pointlistings {

// Keeps each field's family, so the language's font chosen by MakeListing survives and only the
// size changes. It needs the finished report, as it looks for the detail band there.
void setDetailFont(TBandReport &r, double points)
{
    if (TReportBand *detail = r.FindBand(QStringLiteral("Detail")))
        for (TReportElement &e : detail->Elements) e.Font = ReportFont(e.Font.family(), points);
}

// A column from its left edge to the next one's.
QList<TListingColumn> columnsFrom(const QList<TListingColumn> &cols, double right)
{
    // Columns must come in rising order of Left, or a width turns negative. In the sensor listing
    // the first runs from 15 to the next at 121, giving 121 - 15 - 3 = 103, where the 3 keeps
    // neighbouring texts apart. Any width passed in is overwritten.
    QList<TListingColumn> out = cols;
    for (int i = 0; i < out.size(); ++i) out[i].Width = (i + 1 < out.size() ? out[i + 1].Left : right) - out[i].Left - 3;
    // The last column may run into the right margin rather than lose its text.
    if (!out.isEmpty()) out.last().Width = qMax(out.last().Width, 110.0);
    return out;
}

} // namespace pointlistings

TBandReport SensorListing(StationDb &db)
{
    using namespace pointlistings;
    TListingFrame f;
    f.Title = InIntern(428, QStringLiteral("Sensors Listing"));
    f.Family = TListingFamily::Points;
    f.Columns = columnsFrom({{QStringLiteral("QRLabel4"), InIntern(164, QStringLiteral("Tag Name")), QStringLiteral("Tag_Name"), 15},
                             {QStringLiteral("QRLabel6"), InIntern(165, QStringLiteral("Description")), QStringLiteral("Description"), 121},
                             {QStringLiteral("QRLabel7"), InIntern(213, QStringLiteral("Floor Plan")), QStringLiteral("Floor_Plan"), 270},
                             {QStringLiteral("QRLabel8"), InIntern(226, QStringLiteral("Logical Point")), QStringLiteral("Logical_Point"), 390},
                             {QStringLiteral("QRLabel9"), InIntern(229, QStringLiteral("Device Attached")), QStringLiteral("AttachDevice"), 476},
                             {QStringLiteral("QRLabel10"), InIntern(230, QStringLiteral("Point#")), QStringLiteral("AttachDevicePointNo"), 592},
                             {QStringLiteral("QRLabel11"), InIntern(228, QStringLiteral("Operating Mode")), QStringLiteral("Operation_Mode"), 664}},
                            ListingWidth());
    TBandReport r = MakeListing(f);
    // MakeListing sets the detail fields at 9 points, so this has to follow it.
    setDetailFont(r, 10);
    // Only the default edition puts its own name on the sensor listing.
    if (NetEdition)
        if (TReportElement *product = r.Find(QStringLiteral("QRLabel3"))) product->Text = QStringLiteral("KamuWIN");
    // Outside international mode the stored text prints unchanged. Here "INHIBIT" is matched
    // exactly and "STATUS" in any case; any other value, an empty one included, gets text 892.
    if (IntlMode)
        if (TReportElement *mode = r.Find(QStringLiteral("QRLabel11Field")))
            mode->Rewrite = [](const TReportRecord &, const QString &t) {
                if (t == QLatin1String("INHIBIT")) return GetIText(894);
                if (t.toUpper() == QLatin1String("STATUS")) return GetIText(190);
                return GetIText(892);
            };
    r.Data = ListingRows(db, {QStringLiteral("select * from input order by tag_name"), {}});
    return r;
}

// Puts the time since arrival in front of the value. Arrival on 20240105 at 2230 and a present of
// 01:15 the next day are 165 minutes apart, which gives "02:45 (value)". Hours are not wrapped
// into days, so 1500 minutes print as "25:00". Without a readable arrival the value is returned
// alone.
QString AreaStayText(const QString &aDate, const QString &aTime, const QString &value, const QDateTime &now)
{
    const QDateTime arrival = YmdHmToDateTime(aDate.trimmed(), aTime.trimmed());
    if (!arrival.isValid()) return value;
    // The present goes through the same minute-wide format as the arrival. This drops its seconds,
    // so the difference is a whole number of minutes.
    const QDateTime present = YmdHmToDateTime(now.date().toString(QStringLiteral("yyyyMMdd")), now.time().toString(QStringLiteral("hhmm")));
    const qint64 minutes = arrival.secsTo(present) / 60;
    // The value is filled in last, so a percent sign followed by a digit inside it is not mistaken
    // for a placeholder.
    return QStringLiteral("%1:%2 (%3)")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(qAbs(minutes % 60), 2, 10, QLatin1Char('0'))
        .arg(value);
}

// The caller supplies the rows, which lets one layout serve two kinds of content. In mode "A" the
// columns keep their captions and field names, but the first is read as a date, the second as a
// time and the Point# column as the value to which a stay is added. Those rows must also carry
// a_date and a_time, though neither is a column of its own.
TBandReport OutputListing(std::shared_ptr<TReportData> rows, const TOutputListingOptions &o)
{
    using namespace pointlistings;
    TListingFrame f;
    f.Title = InIntern(252, QStringLiteral("Output Points Listing"));
    f.Family = TListingFamily::Points;
    f.Columns = columnsFrom({{QStringLiteral("F1"), InIntern(164, QStringLiteral("Tag Name")), QStringLiteral("Tag_Name"), 15},
                             {QStringLiteral("F2"), InIntern(165, QStringLiteral("Description")), QStringLiteral("Description"), 118},
                             {QStringLiteral("F3"), InIntern(213, QStringLiteral("Floor Plan")), QStringLiteral("Floor_Plan"), 250},
                             {QStringLiteral("F4"), InIntern(226, QStringLiteral("Logical Point")), QStringLiteral("Logical_Point"), 365},
                             {QStringLiteral("F5"), InIntern(229, QStringLiteral("Device Attached")), QStringLiteral("AttachDevice"), 449},
                             {QStringLiteral("F7"), InIntern(230, QStringLiteral("Point#")), QStringLiteral("AttachDevicePointNo"), 566},
                             {QStringLiteral("F6"), InIntern(234, QStringLiteral("Auto Act. T.Zone")), QStringLiteral("Auto_Activation_TZ"), 643}},
                            ReportLetterWidth - 48 - 38);
    TBandReport r = MakeListing(f);
    // Moves the frame items only. The columns already fit because columnsFrom was given the Letter
    // width less the same 48 and 38 pixel margins.
    SetListingPaper(r, QSizeF(ReportLetterWidth, ReportLetterHeight));
    if (o.ListMode == QLatin1String("A")) {
        if (TReportElement *f1 = r.Find(QStringLiteral("F1Field")))
            f1->Rewrite = [](const TReportRecord &, const QString &t) { return ListingYmdDate(t); };
        // "0805" and "080512" both print as "08:05"; anything shorter than four characters is left
        // as stored.
        if (TReportElement *f2 = r.Find(QStringLiteral("F2Field")))
            f2->Rewrite = [](const TReportRecord &, const QString &t) {
                return t.size() >= 4 ? t.left(2) + QLatin1Char(':') + t.mid(2, 2) : t;
            };
        if (TReportElement *f7 = r.Find(QStringLiteral("F7Field"))) {
            // Copied because the rewrite is stored in the report and outlives the options
            // reference. With a valid time every row is measured against the same moment;
            // otherwise the clock is read at each call.
            const QDateTime now = o.Now;
            f7->Rewrite = [now](const TReportRecord &rec, const QString &t) {
                return AreaStayText(rec.Value(QStringLiteral("a_date")), rec.Value(QStringLiteral("a_time")), t, now.isValid() ? now : Now());
            };
        }
    }
    r.Data = std::move(rows);
    return r;
}

// Reads the whole output table in tag order and leaves the options at their defaults.
TBandReport OutputListing(StationDb &db)
{
    return OutputListing(ListingRows(db, {QStringLiteral("select * from output order by tag_name"), {}}));
}

TBandReport ModemListing(StationDb &db)
{
    using namespace pointlistings;
    TListingFrame f;
    f.Title = InIntern(423, QStringLiteral("Modem Setup Listing"));
    f.Family = TListingFamily::Configuration;
    f.Columns = columnsFrom({{QStringLiteral("QRLabel4"), InIntern(164, QStringLiteral("Tag Name")), QStringLiteral("Tag_name"), 20},
                             {QStringLiteral("QRLabel6"), InIntern(165, QStringLiteral("Description")), QStringLiteral("Desc"), 143},
                             {QStringLiteral("QRLabel7"), InIntern(239, QStringLiteral("Tel. No")), QStringLiteral("Tel_no"), 357},
                             {QStringLiteral("QRLabel8"), InIntern(242, QStringLiteral("Auto Dial")), QStringLiteral("Auto"), 519},
                             {QStringLiteral("QRLabel9"), InIntern(424, QStringLiteral("Dial Interval")), QStringLiteral("Auto_Interval"), 634}},
                            ReportLetterWidth - 48 - 38);
    TBandReport r = MakeListing(f);
    // MakeListing has already moved the title for the restricted line, if that is on. The paper
    // shift is added to that position, so both offsets hold.
    SetListingPaper(r, QSizeF(ReportLetterWidth, ReportLetterHeight));
    r.Data = ListingRows(db, {QStringLiteral("select * from modmain order by tag_name"), {}});
    return r;
}

// A failure is only logged, and tags read before it are still returned. An empty list can
// therefore mean an empty table or a failed read.
QStringList FloorPlanTags(StationDb &db)
{
    QStringList tags;
    try {
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from flrplan order by tag_name"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) tags << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FPList> ") + ExceptionText(e));
    }
    return tags;
}
