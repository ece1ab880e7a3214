/*
 * Lays out the frame that the printed listings share. MakeListing builds page header, detail band
 * and page footer on A4 positions, turning each column into a caption and a data field, and
 * finishes by calling ApplyRestrictedHeader. SetListingPaper may then refit the result to other
 * paper. Both of these find elements by name and skip missing ones, so the names given in
 * MakeListing are a contract with them and with callers that adjust fields. ApplyRestrictedHeader
 * sets absolute A4 positions while SetListingPaper moves things relative to where they stand, so
 * the restricted line has to be settled before the paper is changed.
 */
#include "reports/listings/ListingFrame.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/SystemInfo.h"

#include <QImage>

namespace listingframe {

// The title ends at 224 + 260 = 484, ten pixels before the restricted line at 494.
// ApplyRestrictedHeader moves both by the same amount, which keeps that gap.
constexpr double TitleLeft = 224, TitleTop = 8, TitleWidth = 260, TitleHeight = 26;
constexpr double RestrictedLeft = 494, RestrictedWidth = 210, RestrictedWidened = 273;
constexpr double HeaderHeight = 118, CaptionTop = 94, FooterHeight = 24;

TReportElement label(const QString &name, const QRectF &r, const QString &text, const QFont &font, Qt::Alignment align)
{
    return MakeReportElement(TReportElementKind::Label, name, r, text, font, align);
}

TReportElement shape(TReportElementKind kind, const QString &name, const QRectF &r) { return MakeReportElement(kind, name, r); }

// The text stays empty here because System decides what is printed in its place.
TReportElement systemText(const QString &name, const QRectF &r, TReportSystemText which, const QFont &font)
{
    TReportElement e = MakeReportElement(TReportElementKind::System, name, r, QString(), font);
    e.System = which;
    return e;
}

} // namespace listingframe

QString EditionTitle()
{
    // With either edition flag set the edition's own name is used, and an empty name falls back to
    // the fixed one, so the label is never blank.
    if (!NetEdition && !StdEdition) return QStringLiteral("KamuWIN");
    return EditionName.isEmpty() ? QStringLiteral("KamuWIN") : EditionName;
}

double ListingWidth() { return ReportA4Width - 48 - 38; }

TBandReport MakeListing(const TListingFrame &frame)
{
    using namespace listingframe;
    // The font family is switched for this one language in international mode. All text made
    // through the lambda below follows it; the product label calls ReportFont directly and keeps
    // its own face.
    const bool sansSerif = IntlMode && LangIDs.LanguageID == 4;
    auto font = [sansSerif](const char *family, double points, bool bold = false, bool italic = false) {
        return ReportFont(sansSerif ? QStringLiteral("MS Sans Serif") : QString::fromLatin1(family), points, bold, italic);
    };
    const double width = ListingWidth();
    TBandReport r;
    r.Title = frame.Title;
    r.Margins = QMarginsF(48, 38, 38, 38);

    TReportBand head{TReportBandKind::PageHeader, QStringLiteral("PageHeader"), HeaderHeight, {}};
    // The station's logo at the top left, kept in proportion within its 40 pixel square.
    TReportElement logo = shape(TReportElementKind::Image, QStringLiteral("QRImage1"), QRectF(0, 0, 40, 40));
    // A picture of 200 by 100 gives an element of 40 by 20. When the file cannot be read as an
    // image, the element keeps its 40 by 40 place without a picture.
    if (const QString file = StationLogoFile(); !file.isEmpty()) {
        logo.Picture = QImage(file);
        if (!logo.Picture.isNull()) logo.Rect.setSize(QSizeF(logo.Picture.size().scaled(40, 40, Qt::KeepAspectRatio)));
    }
    head.Elements << logo;
    head.Elements << label(QStringLiteral("QRLabel3"), QRectF(44, 6, 170, 26), EditionTitle(),
                           ReportFont(QStringLiteral("Times New Roman"), 16, false, true), Qt::AlignLeft | Qt::AlignVCenter);
    head.Elements << shape(TReportElementKind::Frame, QStringLiteral("QRShape4"), QRectF(TitleLeft, TitleTop, TitleWidth, TitleHeight));
    head.Elements << label(QStringLiteral("RepTitle"), QRectF(TitleLeft, TitleTop, TitleWidth, TitleHeight), frame.Title,
                           font("Arial", 10, true), Qt::AlignCenter);
    // Created empty on every listing, because ApplyRestrictedHeader does nothing at all unless it
    // finds this element.
    head.Elements << label(QStringLiteral("Naro_Hdr"), QRectF(RestrictedLeft, 0, RestrictedWidth, 16), QString(),
                           font("Arial", 8, true), Qt::AlignRight | Qt::AlignVCenter);
    // Runs from 164 to 544, so its centre is 354, the same as that of the unshifted title (224 +
    // 130).
    head.Elements << label(QStringLiteral("RemarkStr"), QRectF(TitleLeft - 60, TitleTop + TitleHeight + 6, TitleWidth + 120, 18),
                           frame.Remark, font("Courier New", 10), Qt::AlignCenter);
    head.Elements << label(QStringLiteral("PrintedLabel"), QRectF(width - 210, 62, 60, 16), InIntern(76, QStringLiteral("Printed:")),
                           font("Arial", 10, false, true), Qt::AlignLeft | Qt::AlignVCenter);
    head.Elements << systemText(QStringLiteral("PrintedAt"), QRectF(width - 148, 62, 148, 16), TReportSystemText::PrintedAt, font("Arial", 10));
    // The rules lie at 90 and 114 with the captions between them from 94 to 112, all inside the
    // header height of 118.
    head.Elements << shape(TReportElementKind::Rule, QStringLiteral("QRShape1"), QRectF(0, CaptionTop - 4, width, 0));
    TReportBand detail{TReportBandKind::Detail, QStringLiteral("Detail"), frame.DetailHeight, {}};
    for (const TListingColumn &c : frame.Columns) {
        head.Elements << label(c.Name, QRectF(c.Left, CaptionTop, c.Width, 18), c.Caption, font("Arial", 10, true), c.Align);
        // The field takes its caption's name plus "Field", the name by which callers find it to
        // attach a rewrite, and shares the caption's left edge, width and alignment so that the
        // two line up.
        TReportElement f = MakeReportElement(TReportElementKind::Field, c.Name + QStringLiteral("Field"),
                                             QRectF(c.Left, 0, c.Width, frame.DetailHeight), QString(), font("Arial", 9), c.Align);
        f.Field = c.Field;
        detail.Elements << f;
    }
    head.Elements << shape(TReportElementKind::Rule, QStringLiteral("QRShape2"), QRectF(0, CaptionTop + 20, width, 0));

    TReportBand foot{TReportBandKind::PageFooter, QStringLiteral("PageFooter"), FooterHeight, {}};
    foot.Elements << label(QStringLiteral("PageLabel"), QRectF(width - 110, 4, 50, 16), InIntern(77, QStringLiteral("Page:")),
                           font("Arial", 10, false, true), Qt::AlignLeft | Qt::AlignVCenter);
    foot.Elements << systemText(QStringLiteral("PageNumber"), QRectF(width - 58, 4, 58, 16), TReportSystemText::PageNumber, font("Arial", 10));

    // The bands are copied into the report, so later changes must go through the report and not
    // through head, detail or foot. The restricted header searches the report and therefore comes
    // after this.
    r.Bands = {head, detail, foot};
    ApplyRestrictedHeader(r, IniCfg.Naro.Header, frame.Family);
    return r;
}

// The shift is measured from the A4 width and applied to the current positions, so this suits a
// report fresh from MakeListing, once. On paper 100 pixels wider the right-hand items move by 100,
// the title, its rectangle and the remark by 50, and the columns stay where they are.
double SetListingPaper(TBandReport &report, QSizeF paper)
{
    report.PageSize = paper;
    const double width = paper.width() - report.Margins.left() - report.Margins.right();
    const double shift = width - ListingWidth();
    for (const char *name : {"PrintedLabel", "PrintedAt", "PageLabel", "PageNumber", "Naro_Hdr", "QRShape1", "QRShape2"}) {
        if (TReportElement *e = report.Find(QLatin1String(name))) {
            if (e->Kind == TReportElementKind::Rule) e->Rect.setWidth(width);
            else e->Rect.translate(shift, 0);
        }
    }
    for (const char *name : {"RepTitle", "QRShape4", "RemarkStr"})
        if (TReportElement *e = report.Find(QLatin1String(name))) e->Rect.translate(shift / 2, 0);
    return width;
}

void ApplyRestrictedHeader(TBandReport &report, bool on, TListingFamily family)
{
    using namespace listingframe;
    TReportElement *hdr = report.Find(QStringLiteral("Naro_Hdr"));
    TReportElement *title = report.Find(QStringLiteral("RepTitle"));
    TReportElement *frame = report.Find(QStringLiteral("QRShape4"));
    if (!hdr || !title || !frame) return;
    // The enum's value is itself the distance in pixels. For Configuration the title starts at 224
    // - 63 = 161 and the line at 494 - 63 = 431, ending at 431 + 273 = 704, the same right edge as
    // the unwidened one (494 + 210). Switching off restores the design positions, so repeated
    // calls do not add up.
    const double shift = on ? double(int(family)) : 0;
    hdr->Text = on ? RestrictedLine : QString();
    hdr->Rect = on ? QRectF(RestrictedLeft - shift, 0, RestrictedWidened, 16) : QRectF(RestrictedLeft, 0, RestrictedWidth, 16);
    title->Rect.moveLeft(TitleLeft - shift);
    frame->Rect.moveLeft(TitleLeft - shift);
}
