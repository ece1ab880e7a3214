#pragma once
// A small banded listing report over Qt's printing: a title band with the product label
// and logo, a page header with the print date and time and the column titles, one detail
// band per row, and a page footer with the page number. It prints to any QPrinter (the
// preview's, a real printer's) and exports a PDF. Listing reports of the station fill one
// of these from their query.

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QPrinter;
class QPainter;

struct TReportColumn {
    QString Title;
    double Width = 60;   // points
    Qt::Alignment Align = Qt::AlignLeft;
};

class TBandReport {
public:
    QString Title;                 // the listing's title, centred in the title band
    QString ProductLabel;          // top left of the title band
    QImage Logo;                   // top right of the title band (none when null)
    QString Header;                // restricted-use header above the title (empty: none)
    double HeaderShift = 0;        // points the header and title move to the left
    QString PrintedLabel = QStringLiteral("Printed:");
    QString PageLabel = QStringLiteral("Page:");
    QString FontFamily;            // empty: the application's font
    QDateTime PrintedAt;           // null: the time of printing
    QList<TReportColumn> Columns;
    QList<QStringList> Rows;

    // Lays the report out on the printer's pages; answers the number of pages.
    int Print(QPrinter &printer) const;
    // Writes the report as a PDF (A4 portrait). False with error when it could not.
    bool ExportPdf(const QString &fileName, QString &error) const;
    // Rows a page holds for the given printable height in points.
    int RowsPerPage(double pageHeight) const;

private:
    void paintPage(QPainter &p, double width, double height, int page, int pages, int firstRow, int rowCount) const;
};
