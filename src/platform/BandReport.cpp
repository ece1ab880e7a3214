#include "platform/BandReport.h"

#include "platform/Compat.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

namespace {
constexpr double kTitleBand = 62;   // product label, logo, header, title
constexpr double kColumnHeader = 20;
constexpr double kDetail = 14;
constexpr double kFooter = 22;
constexpr double kPointsPerInch = 72;
}

int TBandReport::RowsPerPage(double pageHeight) const
{
    const int n = int((pageHeight - kTitleBand - kColumnHeader - kFooter) / kDetail);
    return n < 1 ? 1 : n;
}

void TBandReport::paintPage(QPainter &p, double width, double height, int page, int pages, int firstRow, int rowCount) const
{
    // The painter works in points, so sizes are given in its units, not the printer's.
    QFont base = FontFamily.isEmpty() ? QFont() : QFont(FontFamily);
    base.setPixelSize(8);
    QFont bold = base;
    bold.setBold(true);
    QFont title = bold;
    title.setPixelSize(13);

    // Title band.
    p.setFont(bold);
    p.drawText(QRectF(0, 0, width / 2, 14), Qt::AlignLeft | Qt::AlignVCenter, ProductLabel);
    if (!Logo.isNull()) {
        const QImage logo = Logo.scaled(int(90 * 4), int(36 * 4), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QSizeF size(logo.width() / 4.0, logo.height() / 4.0);
        p.drawImage(QRectF(width - size.width(), 0, size.width(), size.height()), logo);
    }
    if (!Header.isEmpty()) {
        p.setFont(bold);
        p.drawText(QRectF(-HeaderShift, 14, width, 12), Qt::AlignHCenter | Qt::AlignVCenter, Header);
    }
    p.setFont(title);
    const QRectF titleRect(-HeaderShift + width / 4, 28, width / 2, 22);
    p.drawText(titleRect, Qt::AlignCenter, Title);
    p.drawRect(titleRect);
    p.setFont(base);
    const QDateTime at = PrintedAt.isValid() ? PrintedAt : QDateTime::currentDateTime();
    p.drawText(QRectF(0, 52, width, 10), Qt::AlignRight | Qt::AlignVCenter,
               PrintedLabel + QLatin1Char(' ') + FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), at));

    // Column titles.
    double y = kTitleBand;
    p.setFont(bold);
    double x = 0;
    for (const TReportColumn &c : Columns) {
        p.drawText(QRectF(x + 2, y, c.Width - 4, kColumnHeader), Qt::AlignHCenter | Qt::AlignVCenter, c.Title);
        x += c.Width;
    }
    p.drawLine(QPointF(0, y + kColumnHeader - 2), QPointF(x, y + kColumnHeader - 2));
    y += kColumnHeader;

    // Detail bands.
    p.setFont(base);
    for (int r = firstRow; r < firstRow + rowCount && r < Rows.size(); ++r) {
        x = 0;
        for (int c = 0; c < Columns.size(); ++c) {
            const QString text = Rows[r].value(c);
            p.drawText(QRectF(x + 2, y, Columns[c].Width - 4, kDetail), Columns[c].Align | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(text, Qt::ElideRight, int(Columns[c].Width - 4)));
            x += Columns[c].Width;
        }
        y += kDetail;
    }

    // Page footer.
    p.drawLine(QPointF(0, height - kFooter + 4), QPointF(width, height - kFooter + 4));
    p.drawText(QRectF(0, height - kFooter + 6, width, kFooter - 6), Qt::AlignRight | Qt::AlignVCenter,
               PageLabel + QLatin1Char(' ') + QString::number(page) + QStringLiteral(" / ") + QString::number(pages));
}

int TBandReport::Print(QPrinter &printer) const
{
    QPainter p;
    if (!p.begin(&printer)) return 0;
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    const double scale = printer.resolution() / kPointsPerInch;
    const double width = area.width() / scale, height = area.height() / scale;
    const int perPage = RowsPerPage(height);
    const int pages = Rows.isEmpty() ? 1 : int((Rows.size() + perPage - 1) / perPage);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1) printer.newPage();
        p.save();
        p.scale(scale, scale);
        paintPage(p, width, height, page, pages, (page - 1) * perPage, perPage);
        p.restore();
    }
    p.end();
    return pages;
}

bool TBandReport::ExportPdf(const QString &fileName, QString &error) const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    printer.setDocName(Title);
    if (Print(printer) == 0) {
        error = QStringLiteral("Cannot write ") + fileName;
        return false;
    }
    return true;
}
