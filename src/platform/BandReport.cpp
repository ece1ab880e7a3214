#include "platform/BandReport.h"

#include "platform/Compat.h"
#include "platform/DurableFile.h"
#include "platform/Query.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSqlQuery>
#include <QSqlRecord>

namespace bandreport {

// The legacy form's bands, in design pixels.
constexpr double LegacyTitleBand = 83;
constexpr double LegacyCaptionBand = 27;
constexpr double LegacyDetail = 19;
constexpr double LegacyFooter = 29;
constexpr double PointsToPixels = ReportDesignDpi / 72.0;

std::shared_ptr<const QHash<QString, int>> columnIndex(const QStringList &columns)
{
    auto index = std::make_shared<QHash<QString, int>>();
    for (int i = 0; i < columns.size(); ++i) {
        const QString key = columns[i].trimmed().toLower();
        if (!index->contains(key)) index->insert(key, i);
    }
    return index;
}

QString csvCell(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

} // namespace bandreport

QFont ReportFont(const QString &family, double points, bool bold, bool italic)
{
    QFont f(family);
    f.setPixelSize(qMax(1, qRound(points * ReportDesignDpi / 72.0)));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

TReportElement MakeReportElement(TReportElementKind kind, const QString &name, const QRectF &rect, const QString &text,
                                 const QFont &font, Qt::Alignment align)
{
    TReportElement e;
    e.Kind = kind;
    e.Name = name;
    e.Rect = rect;
    e.Text = text;
    e.Font = font;
    e.Align = align;
    return e;
}

QString TReportRecord::Value(const QString &column) const
{
    if (!index_) return {};
    const auto it = index_->constFind(column.trimmed().toLower());
    return it == index_->constEnd() ? QString() : values_.value(*it);
}

bool TReportRecord::Has(const QString &column) const { return index_ && index_->contains(column.trimmed().toLower()); }

bool TReportRows::Next(QStringList &values)
{
    if (pos_ >= rows_.size()) return false;
    values = rows_[pos_++];
    return true;
}

QStringList TReportQueryData::Columns() const { return q_.FieldNames(); }
void TReportQueryData::Rewind()
{
    q_.First();
    started_ = false;
}
bool TReportQueryData::Next(QStringList &values)
{
    if (started_) q_.Next();
    started_ = true;
    if (q_.Eof()) return false;
    values.clear();
    for (int i = 0; i < q_.FieldCount(); ++i) values << q_.Fields(i).AsString();
    return true;
}

QStringList TReportSqlData::Columns() const
{
    QStringList names;
    const QSqlRecord r = q_.record();
    for (int i = 0; i < r.count(); ++i) names << r.fieldName(i);
    return names;
}
void TReportSqlData::Rewind() { started_ = false; }
bool TReportSqlData::Next(QStringList &values)
{
    const bool ok = started_ ? q_.next() : q_.first();
    started_ = true;
    if (!ok) return false;
    const int n = q_.record().count();
    values.clear();
    values.reserve(n);
    for (int i = 0; i < n; ++i) values << q_.value(i).toString();
    return true;
}

const TLaidItem *TLaidPage::Find(const QString &name) const
{
    for (const TLaidItem &i : Items)
        if (i.Name == name) return &i;
    return nullptr;
}

QStringList TLaidPage::Texts() const
{
    QStringList out;
    for (const TLaidItem &i : Items)
        if (!i.Text.isEmpty()) out << i.Text;
    return out;
}

TReportElement *TBandReport::Find(const QString &name)
{
    for (TReportBand &b : Bands)
        for (TReportElement &e : b.Elements)
            if (e.Name == name) return &e;
    return nullptr;
}

TReportBand *TBandReport::FindBand(const QString &name)
{
    for (TReportBand &b : Bands)
        if (b.Name == name) return &b;
    return nullptr;
}

QList<TReportBand> TBandReport::legacyBands() const
{
    using namespace bandreport;
    const double width = PageSize.width() - Margins.left() - Margins.right();
    QFont base = FontFamily.isEmpty() ? QFont() : QFont(FontFamily);
    base.setPixelSize(11);
    QFont bold = base;
    bold.setBold(true);
    QFont title = bold;
    title.setPixelSize(17);

    TReportBand head{TReportBandKind::PageHeader, QStringLiteral("PageHeader"), LegacyTitleBand + LegacyCaptionBand, {}};
    auto add = [](TReportBand &b, TReportElementKind kind, const QString &name, const QRectF &r, const QString &text,
                  const QFont &font, Qt::Alignment align) {
        b.Elements << MakeReportElement(kind, name, r, text, font, align);
        return &b.Elements.last();
    };
    add(head, TReportElementKind::Label, QStringLiteral("QRLabel3"), QRectF(0, 0, width / 2, 19), ProductLabel, bold, Qt::AlignLeft | Qt::AlignVCenter);
    if (!Logo.isNull()) {
        const QSize size = Logo.size().scaled(120, 48, Qt::KeepAspectRatio);
        add(head, TReportElementKind::Image, QStringLiteral("QRImage1"), QRectF(width - size.width(), 0, size.width(), size.height()), {}, bold, {})->Picture = Logo;
    }
    if (!Header.isEmpty())
        add(head, TReportElementKind::Label, QStringLiteral("Naro_Hdr"), QRectF(-HeaderShift, 19, width, 16), Header, bold, Qt::AlignCenter);
    add(head, TReportElementKind::Label, QStringLiteral("RepTitle"), QRectF(-HeaderShift + width / 4, 37, width / 2, 29), Title, title, Qt::AlignCenter);
    add(head, TReportElementKind::Frame, QStringLiteral("QRShape4"), QRectF(-HeaderShift + width / 4, 37, width / 2, 29), {}, title, {});
    TReportElement *printed = add(head, TReportElementKind::System, QStringLiteral("PrintedAt"), QRectF(0, 69, width, 13),
                                  PrintedLabel + QLatin1Char(' '), base, Qt::AlignRight | Qt::AlignVCenter);
    printed->System = TReportSystemText::PrintedAt;
    double x = 0;
    for (int c = 0; c < Columns.size(); ++c) {
        const double w = Columns[c].Width * PointsToPixels;
        add(head, TReportElementKind::Label, QStringLiteral("Caption%1").arg(c), QRectF(x + 2, LegacyTitleBand, w - 4, LegacyCaptionBand),
            Columns[c].Title, bold, Qt::AlignHCenter | Qt::AlignVCenter);
        x += w;
    }
    add(head, TReportElementKind::Rule, QStringLiteral("CaptionRule"), QRectF(0, LegacyTitleBand + LegacyCaptionBand - 3, x, 0), {}, base, {});

    TReportBand detail{TReportBandKind::Detail, QStringLiteral("Detail"), LegacyDetail, {}};
    x = 0;
    for (int c = 0; c < Columns.size(); ++c) {
        const double w = Columns[c].Width * PointsToPixels;
        TReportElement *e = add(detail, TReportElementKind::Field, QStringLiteral("Field%1").arg(c), QRectF(x + 2, 0, w - 4, LegacyDetail), {},
                                base, Columns[c].Align | Qt::AlignVCenter);
        e->Field = QStringLiteral("c%1").arg(c);
        x += w;
    }

    TReportBand foot{TReportBandKind::PageFooter, QStringLiteral("PageFooter"), LegacyFooter, {}};
    add(foot, TReportElementKind::Rule, QStringLiteral("FooterRule"), QRectF(0, 5, width, 0), {}, base, {});
    add(foot, TReportElementKind::System, QStringLiteral("PageNo"), QRectF(0, 8, width, LegacyFooter - 8), PageLabel + QLatin1Char(' '), base,
        Qt::AlignRight | Qt::AlignVCenter)
        ->System = TReportSystemText::PageOfPages;
    return {head, detail, foot};
}

TLaidReport TBandReport::Layout() const
{
    TLaidReport out;
    out.PageSize = PageSize;
    QList<TReportBand> bands = Bands;
    std::shared_ptr<TReportData> data = Data;
    if (bands.isEmpty()) {
        bands = legacyBands();
        QStringList names;
        for (int c = 0; c < Columns.size(); ++c) names << QStringLiteral("c%1").arg(c);
        data = std::make_shared<TReportRows>(names, Rows);
    }
    if (!data) return out;

    QList<const TReportBand *> headers, details, footers;
    double footerHeight = 0;
    for (const TReportBand &b : bands) {
        if (b.Kind == TReportBandKind::PageHeader) headers << &b;
        else if (b.Kind == TReportBandKind::Detail) details << &b;
        else {
            footers << &b;
            footerHeight += b.Height;
        }
    }
    const QDateTime at = PrintedAt.isValid() ? PrintedAt : QDateTime::currentDateTime();
    const QString atText = FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), at);
    const double left = Margins.left();
    const double bottom = PageSize.height() - Margins.bottom();
    double y = 0;
    bool pageOpen = false;
    QList<int> pageOfPagesItems; // page index * 65536 + item index, resolved at the end

    auto place = [&](const TReportBand &band, const TReportRecord &record, QStringList *line) {
        TLaidPage &page = out.Pages.last();
        for (const TReportElement &e : band.Elements) {
            if (!e.Visible) continue;
            TLaidItem item;
            item.Kind = e.Kind;
            item.Name = e.Name;
            item.Band = band.Name;
            item.Rect = e.Rect.translated(left, y);
            item.Font = e.Font;
            item.Align = e.Align;
            switch (e.Kind) {
            case TReportElementKind::Label: item.Text = e.Text; break;
            case TReportElementKind::Field: item.Text = record.Value(e.Field); break;
            case TReportElementKind::Computed: item.Text = e.Compute ? e.Compute(record) : QString(); break;
            case TReportElementKind::Image: item.Picture = e.Picture; break;
            case TReportElementKind::System:
                if (e.System == TReportSystemText::PrintedAt) item.Text = e.Text + atText;
                else if (e.System == TReportSystemText::PageNumber) item.Text = e.Text + QString::number(out.Pages.size());
                else {
                    item.Text = e.Text + QString::number(out.Pages.size());
                    pageOfPagesItems << int((out.Pages.size() - 1) * 65536 + page.Items.size());
                }
                break;
            default: break;
            }
            if (e.Rewrite && (e.Kind == TReportElementKind::Field || e.Kind == TReportElementKind::Computed))
                item.Text = e.Rewrite(record, item.Text);
            if (line && (e.Kind == TReportElementKind::Field || e.Kind == TReportElementKind::Computed || e.Kind == TReportElementKind::Label))
                line->append(item.Text);
            page.Items << item;
        }
        y += band.Height;
    };
    auto closePage = [&](const TReportRecord &record) {
        y = bottom - footerHeight;
        for (const TReportBand *b : footers) place(*b, record, nullptr);
        pageOpen = false;
    };
    auto openPage = [&](const TReportRecord &record) {
        out.Pages << TLaidPage{};
        y = Margins.top();
        for (const TReportBand *b : headers) place(*b, record, nullptr);
        pageOpen = true;
    };

    data->Rewind();
    const auto index = bandreport::columnIndex(data->Columns());
    QStringList values;
    TReportRecord last;
    double detailHeight = 0;
    for (const TReportBand *b : details) detailHeight += b->Height;
    while (data->Next(values)) {
        ++out.RecordsRead;
        const TReportRecord record(index, values);
        if (PrintFilter && !PrintFilter(record)) continue;
        if (!pageOpen) openPage(record);
        else if (y + detailHeight > bottom - footerHeight) {
            closePage(last);
            openPage(record);
        }
        QStringList line;
        for (const TReportBand *b : details) place(*b, record, &line);
        out.Lines << line;
        ++out.RecordsPrinted;
        last = record;
    }
    if (pageOpen) closePage(last);
    else if (FrameWhenNothingPrinted && out.RecordsRead > 0) {
        openPage(last);
        closePage(last);
    }
    const QString total = QStringLiteral(" / ") + QString::number(out.Pages.size());
    for (int key : pageOfPagesItems) out.Pages[key / 65536].Items[key % 65536].Text += total;
    return out;
}

void TBandReport::RenderPage(QPainter &p, const TLaidPage &page)
{
    for (const TLaidItem &i : page.Items) {
        switch (i.Kind) {
        case TReportElementKind::Rule:
            p.drawLine(i.Rect.topLeft(), QPointF(i.Rect.right(), i.Rect.top()));
            break;
        case TReportElementKind::Frame: p.drawRect(i.Rect); break;
        case TReportElementKind::Image:
            if (!i.Picture.isNull()) p.drawImage(i.Rect, i.Picture);
            break;
        default:
            if (i.Text.isEmpty()) break;
            p.setFont(i.Font);
            p.drawText(i.Rect, int(i.Align) | Qt::TextSingleLine,
                       p.fontMetrics().elidedText(i.Text, Qt::ElideRight, qMax(1, int(i.Rect.width()))));
        }
    }
}

int TBandReport::renderAll(QPagedPaintDevice &device, QPainter &p, const TLaidReport &laid, double resolution) const
{
    const double scale = resolution / ReportDesignDpi;
    for (int n = 0; n < laid.Pages.size(); ++n) {
        if (n > 0 && !device.newPage()) return 0;
        p.save();
        p.scale(scale, scale);
        RenderPage(p, laid.Pages[n]);
        p.restore();
    }
    return int(laid.Pages.size());
}

QPageLayout TBandReport::PageLayout() const
{
    // A size of a standard paper in either orientation is that paper; any other is a
    // paper of its own.
    const QSizeF mm(PageSize.width() / ReportDesignDpi * 25.4, PageSize.height() / ReportDesignDpi * 25.4);
    const bool landscape = mm.width() > mm.height();
    const QPageSize paper(landscape ? mm.transposed() : mm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(paper, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

int TBandReport::Print(QPrinter &printer, QString *error) const
{
    const TLaidReport laid = Layout();
    // The report's own paper and orientation, whatever the printer was set to before.
    printer.setPageLayout(PageLayout());
    if (laid.Pages.isEmpty()) {
        if (error) *error = QStringLiteral("Nothing to print");
        return 0;
    }
    // Positions are from the paper's edge, so the printer draws on the whole sheet.
    printer.setFullPage(true);
    QPainter p;
    if (!p.begin(&printer)) {
        if (error) *error = QStringLiteral("The printer could not be started");
        return 0;
    }
    const int pages = renderAll(printer, p, laid, printer.resolution());
    if (p.end() && pages > 0) return pages;
    if (error) *error = QStringLiteral("The printer failed");
    return 0;
}

bool TBandReport::ExportPdf(const QString &fileName, QString &error) const
{
    const TLaidReport laid = Layout();
    if (laid.Pages.isEmpty()) {
        error = QStringLiteral("Nothing to print");
        return false;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setTitle(Title);
        writer.setPageLayout(PageLayout());
        QPainter p;
        if (!p.begin(&writer) || renderAll(writer, p, laid, writer.resolution()) == 0 || !p.end()) {
            error = QStringLiteral("Cannot write ") + fileName;
            return false;
        }
    }
    if (!ReplaceDurably(fileName, buffer.data(), &error)) {
        error = QStringLiteral("Cannot write ") + fileName + (error.isEmpty() ? QString() : QStringLiteral(" : ") + error);
        return false;
    }
    return true;
}

QString TBandReport::Export(ExportKind kind) const
{
    const TLaidReport laid = Layout();
    QString out;
    if (kind == ExportKind::Html) {
        out = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>") + Title.toHtmlEscaped() +
              QStringLiteral("</title></head><body>\n<table>\n");
        for (const QStringList &line : laid.Lines) {
            out += QStringLiteral("<tr>");
            for (const QString &cell : line) out += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
            out += QStringLiteral("</tr>\n");
        }
        return out + QStringLiteral("</table>\n</body></html>\n");
    }
    if (kind == ExportKind::Csv) {
        for (const QStringList &line : laid.Lines) {
            QStringList cells;
            for (const QString &cell : line) cells << bandreport::csvCell(cell);
            out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
        return out;
    }
    // Plain text: each column as wide as its widest entry.
    QList<int> widths;
    for (const QStringList &line : laid.Lines)
        for (int c = 0; c < line.size(); ++c) {
            if (widths.size() <= c) widths << 0;
            widths[c] = qMax(widths[c], int(line[c].size()));
        }
    for (const QStringList &line : laid.Lines) {
        QString text;
        for (int c = 0; c < line.size(); ++c) text += (c + 1 < line.size() ? line[c].leftJustified(widths[c] + 2) : line[c]);
        out += text + QLatin1Char('\n');
    }
    return out;
}

bool TBandReport::ExportFile(ExportKind kind, const QString &fileName, QString &error) const
{
    if (!ReplaceDurably(fileName, Export(kind).toUtf8(), &error)) {
        error = QStringLiteral("Cannot write ") + fileName + (error.isEmpty() ? QString() : QStringLiteral(" : ") + error);
        return false;
    }
    return true;
}
