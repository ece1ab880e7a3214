#pragma once
// The frame every printed listing shares: A4 portrait, bands half an inch from the left;
// a page header with the product label, the title in its rectangle at the top centre, the
// restricted-use line at the top right, the remark line, "Printed:" with the date and
// time, the column captions between two rules; one detail band per record; a page footer
// with "Page:" and the page number. Positions are design pixels (96 per inch).

#include "platform/BandReport.h"

#include <QList>
#include <QString>

// The display name of the running edition: the networked and the default edition show
// their name, the classic edition "KamuWIN".
QString EditionTitle();

inline const QString RestrictedLine = QStringLiteral("NARO TELVI INTERNAL USE ONLY <<RESTRICTED>>");

// How far the title moves left for the restricted-use line, by listing family.
enum class TListingFamily { Configuration = 63, Reader = 101, Points = 60 };

struct TListingColumn {
    QString Name;       // the caption's element name; the field's is Name + "Field"
    QString Caption;
    QString Field;      // the data column
    double Left = 0;
    double Width = 80;
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
};

struct TListingFrame {
    QString Title;
    QString Remark;
    QList<TListingColumn> Columns;
    TListingFamily Family = TListingFamily::Configuration;
    double DetailHeight = 17;
};

// The page width the bands fill.
double ListingWidth();

// A report laid out in the frame, with captions localised and the restricted-use line
// applied from the settings (RestrictedHeader).
TBandReport MakeListing(const TListingFrame &frame);

// Puts a listing made by MakeListing on other paper (a landscape or a Letter page): the
// rules run to the wider right margin, the items at the right follow it and the title, its
// rectangle and the remark stay centred. The band width on that paper is returned.
double SetListingPaper(TBandReport &report, QSizeF paper);

// Shows or clears the restricted-use line: widened to 273 pixels and moved left by the
// family's amount, the title and its rectangle moved with it.
void ApplyRestrictedHeader(TBandReport &report, bool on, TListingFamily family);
