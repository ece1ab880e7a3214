#pragma once
// A listing of texts made for the PDF tests, and what they compare: the same laid pages drawn
// by Qt's writer, each item by the painter's own text drawing, and the words of two files.

#include "platform/BandReport.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

struct TListingColumn {
    double Left = 0, Width = 0;
    Qt::Alignment Align;
    QFont Font;
};

// Each text three times over (the later ones drawn from what the first one left), each shown
// in every column, 17 px a line on pages of 700 x 600 px: a bold centred "Scripts" heads every
// page and "Page: n / m" ends it.
TBandReport TextColumnsListing(const QStringList &texts, const QList<TListingColumn> &columns);
// The laid pages drawn a page at a time by Qt's writer, at 300 dpi, each item by the painter
// on its own (nothing kept between items); false when the writer failed.
bool DrawnByQtsWriter(const TBandReport &report, const TLaidReport &laid, const QString &file);
// Every word of `file` is the word of `reference` in the same place, on the same page, within
// 0.02 pt of its place and width (and height, where asked), as pdftotext -bbox reads them.
void ExpectWordsAlike(const QString &file, const QString &reference, bool heightsToo);
