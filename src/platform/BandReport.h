#pragma once
// A banded report over Qt's printing. The report is a model: bands (a page header printed
// on every page, fixed-height detail bands, one per printed record, a page footer at the
// foot of every page) holding elements placed in design pixels (96 per inch): labels,
// data fields found by column name, computed fields, images, rules and frames. A layout
// pass reads the data cursor and places every band onto pages; the result can be looked
// at (texts, positions, page breaks) without a display and is drawn by one renderer onto
// the preview's printer, a real printer or a PDF. An empty data set lays out no page.
//
// The older column-and-row form (Title, Columns, Rows) still works: a report with no bands
// of its own is turned into a title band, column captions and one detail line per row.

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageRanges>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QFontMetrics;
class QGlyphRun;
class QPrinter;
class QPainter;
class TBandReport;
class TReportPager;
namespace bandreport {
class Engine;
}
class QPagedPaintDevice;
class QSqlQuery;
class TQuery;

inline constexpr double ReportDesignDpi = 96;
// A4 portrait in design pixels.
inline constexpr double ReportA4Width = 210.0 / 25.4 * ReportDesignDpi;
inline constexpr double ReportA4Height = 297.0 / 25.4 * ReportDesignDpi;

// A font given in points as a report's designer names it, sized in design pixels so that
// it keeps its size on every device the report is drawn on.
QFont ReportFont(const QString &family, double points, bool bold = false, bool italic = false);

struct TReportColumn {
    QString Title;
    double Width = 60;   // points
    Qt::Alignment Align = Qt::AlignLeft;
};

// One record of the data cursor; values by column name (any letter case). A column the
// data does not have reads as an empty text.
class TReportRecord {
public:
    TReportRecord() = default;
    TReportRecord(std::shared_ptr<const QHash<QString, int>> index, QStringList values)
        : index_(std::move(index)), values_(std::move(values)) {}
    QString Value(const QString &column) const;
    bool Has(const QString &column) const;
    const QStringList &Values() const { return values_; }

private:
    std::shared_ptr<const QHash<QString, int>> index_;
    QStringList values_;
};

// The data a report walks: a cursor over records. Rewind is called before every layout.
class TReportData {
public:
    virtual ~TReportData() = default;
    virtual QStringList Columns() const = 0;
    virtual void Rewind() = 0;
    // The next record's values in column order; false at the end.
    virtual bool Next(QStringList &values) = 0;
    // The number of records when it is known without reading them; -1 when it is not.
    virtual qint64 Count() const { return -1; }
    // Steps over the next record without reading its values; false at the end.
    virtual bool Skip()
    {
        QStringList values;
        return Next(values);
    }
    // Steps over the next n records; the number stepped over (fewer at the end). A cursor
    // read aside steps over them as they come and answers n.
    virtual qint64 SkipAhead(qint64 n)
    {
        qint64 done = 0;
        while (done < n && Skip()) ++done;
        return done;
    }
    // Whether the next n records (or the end) are at hand, so that reading them does not
    // wait for the database. A cursor read on the station's own thread always is; one read
    // aside is once its rows have come.
    virtual bool Ready(qint64 n) const
    {
        Q_UNUSED(n);
        return true;
    }
    // Waits up to ms while no record is at hand (a cursor read aside).
    virtual void Await(int ms) { Q_UNUSED(ms); }
};

// Rows held in memory.
class TReportRows : public TReportData {
public:
    TReportRows(QStringList columns, QList<QStringList> rows) : columns_(std::move(columns)), rows_(std::move(rows)) {}
    QStringList Columns() const override { return columns_; }
    void Rewind() override { pos_ = 0; }
    bool Next(QStringList &values) override;
    qint64 Count() const override { return rows_.size(); }

private:
    QStringList columns_;
    QList<QStringList> rows_;
    qsizetype pos_ = 0;
};

// The rows of an open query component (dates and times as its fields give them).
class TReportQueryData : public TReportData {
public:
    explicit TReportQueryData(TQuery &q) : q_(q) {}
    QStringList Columns() const override;
    void Rewind() override;
    bool Next(QStringList &values) override;

private:
    TQuery &q_;
    bool started_ = false;
};

// The rows of an active Qt query; the query must be able to go back to its first row
// (not forward-only) when the report is laid out more than once.
class TReportSqlData : public TReportData {
public:
    explicit TReportSqlData(QSqlQuery &q) : q_(q) {}
    QStringList Columns() const override;
    void Rewind() override;
    bool Next(QStringList &values) override;

private:
    QSqlQuery &q_;
    bool started_ = false;
};

enum class TReportElementKind { Label, Field, Computed, Image, Rule, Frame, System };
enum class TReportSystemText { PrintedAt, PageNumber, PageOfPages };

struct TReportElement {
    TReportElementKind Kind = TReportElementKind::Label;
    QString Name;                  // the designer's name, for finding and moving it
    QRectF Rect;                   // design pixels, relative to the band's top left
    QString Text;                  // label text; prefix of a system text
    QString Field;                 // column of a data field
    TReportSystemText System = TReportSystemText::PageNumber;
    QFont Font = ReportFont(QStringLiteral("Arial"), 10);
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
    QImage Picture;
    bool Visible = true;
    // Computed fields: the text from the whole record.
    std::function<QString(const TReportRecord &)> Compute;
    // Per-field rewrite of the text about to print (fields and computed fields).
    std::function<QString(const TReportRecord &, const QString &text)> Rewrite;
};

// An element of the given kind; text is a label's text or a system text's prefix.
TReportElement MakeReportElement(TReportElementKind kind, const QString &name, const QRectF &rect, const QString &text = {},
                                 const QFont &font = ReportFont(QStringLiteral("Arial"), 10),
                                 Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

enum class TReportBandKind { PageHeader, Detail, PageFooter };

struct TReportBand {
    TReportBandKind Kind = TReportBandKind::Detail;
    QString Name;
    double Height = 18;
    QList<TReportElement> Elements;
};

// One placed element of a laid-out page, in page design pixels.
struct TLaidItem {
    TReportElementKind Kind = TReportElementKind::Label;
    QString Name;
    QString Band;
    QRectF Rect;
    QString Text;
    QFont Font;
    Qt::Alignment Align = Qt::AlignLeft;
    QImage Picture;
};

struct TLaidPage {
    QList<TLaidItem> Items;
    // The first item of that name on the page, or null.
    const TLaidItem *Find(const QString &name) const;
    QStringList Texts() const;
};

struct TLaidReport {
    QSizeF PageSize;
    QList<TLaidPage> Pages;
    QList<QStringList> Lines;   // the texts of each printed detail band, left to right
    int RecordsRead = 0;
    int RecordsPrinted = 0;
};

// Asked about ten times a second while a long report is printed or written: the pages
// drawn so far and the pages in all (both 0 while the pages are still being counted). False
// stops the work.
using TReportPace = std::function<bool(int done, int pages)>;

// The texts drawn with one painter, each font's texts measured and shaped once while a
// report is drawn: a text printed on every page or in many rows (a caption, a department) is
// neither measured nor shaped again for every page, and a text seen once is shaped once for
// both its width and its drawing. Holds a bounded number of texts per font.
class TReportTextCache {
public:
    TReportTextCache();
    ~TReportTextCache();
    TReportTextCache(const TReportTextCache &) = delete;
    TReportTextCache &operator=(const TReportTextCache &) = delete;

    // The width of text in font (the painter's font now), as the painter's metrics give it.
    int Width(QPainter &p, const QFont &font, const QString &text);
    // Draws text in font (the painter's font now) as the painter's drawText(rect, align |
    // Qt::TextSingleLine) draws it, when it is a single line narrower than its box by a whole
    // pixel that the painter would draw unclipped; false (nothing drawn) otherwise.
    bool DrawFitting(QPainter &p, const QFont &font, const QRectF &rect, Qt::Alignment align, const QString &text);
    // The glyphs DrawFitting would draw for text in a left-to-right painter, with the point
    // their positions are from; null where DrawFitting would leave the text to the painter.
    // A text of Latin letters, figures and signs is put together from its characters and the
    // pairs they form, each laid out once, rather than laid out whole (see SetComposing).
    // With `kept`: the number the cache keeps this text in this font under, the same with the
    // same glyphs for as long as it keeps it and never another text's; 0 for a text laid out
    // for this call only.
    const QList<QGlyphRun> *FittingRuns(const QFont &font, const QRectF &rect, Qt::Alignment align, const QString &text, QPointF *origin,
                                        quint64 *kept = nullptr);
    // Off: every text of FittingRuns is laid out whole. The glyphs and places are the same.
    void SetComposing(bool on) { composing_ = on; }

private:
    struct Line;
    struct Known;
    struct Glyphs;
    Known &known(const QFont &font);
    const Line *line(Known &k, const QFont &font, Qt::LayoutDirection direction, const QString &text, bool runsOnly = false);
    bool layOut(Line &made, const QFont &font, Qt::LayoutDirection direction, const QString &text);
    bool compose(Known &k, const QString &text, Line &made);
    bool learn(Known &k, char16_t c);
    double step(Known &k, char16_t a, char16_t b);
    int width(Known &k, const QFontMetrics &metrics, const QString &text);
    const Line *fitting(Known &k, const QFontMetrics &metrics, Qt::LayoutDirection direction, const QRectF &r, Qt::Alignment align,
                        const QString &text, QPointF *origin, bool runsOnly = false);
    static constexpr qsizetype Room = 1024;
    QList<Known *> fonts_;
    qsizetype lastFont_ = -1;   // the font found last
    quint64 lastKept_ = 0;      // the number the last text kept was given
    bool composing_ = true;
};

class TBandReport {
public:
    QString Title;                 // the listing's title (also the document name)
    QString ProductLabel;          // legacy form: top left of the title band
    QImage Logo;                   // legacy form: top right of the title band (none when null)
    QString Header;                // legacy form: restricted-use header (empty: none)
    double HeaderShift = 0;        // legacy form: pixels the header and title move to the left
    QString PrintedLabel = QStringLiteral("Printed:");
    QString PageLabel = QStringLiteral("Page:");
    QString FontFamily;            // legacy form: empty is the application's font
    QDateTime PrintedAt;           // null: the time of the layout
    QList<TReportColumn> Columns;  // legacy form
    QList<QStringList> Rows;       // legacy form

    // The banded form.
    QList<TReportBand> Bands;
    std::shared_ptr<TReportData> Data;
    QSizeF PageSize{ReportA4Width, ReportA4Height};
    QMarginsF Margins{48, 38, 38, 38};   // bands start half an inch from the left
    // Records for which this answers false are read but not printed.
    std::function<bool(const TReportRecord &)> PrintFilter;
    // A listing that reads a whole table and prints a range of it: when records were read
    // but none printed, one page with the page header and footer is laid out.
    bool FrameWhenNothingPrinted = false;

    // The element of that name in any band, or null.
    TReportElement *Find(const QString &name);
    TReportBand *FindBand(const QString &name);

    // The paper the report is laid out for: its size and orientation, no margins (positions
    // are from the paper's edge).
    QPageLayout PageLayout() const;

    // Places every band on pages. No record (or none printed) gives no page.
    TLaidReport Layout() const;
    // Draws one laid-out page with the painter in design pixels; with `texts`, the texts'
    // widths and shapes are taken from and kept in it (the same painter for every page).
    static void RenderPage(QPainter &p, const TLaidPage &page, TReportTextCache *texts = nullptr);

    // Lays the report out and draws it on the printer; the number of pages printed (0 when
    // the printer could not be started or there was nothing to print; error says which).
    // With `pace`, the work is paced and may be stopped: -1 then, the print job aborted.
    // With `pager`, its pages (and those it has found already) are the ones printed. With
    // `pages` (numbered from 1), only the report's pages within them are printed, in order,
    // each with its own page number; none of them in the report prints nothing.
    int Print(QPrinter &printer, QString *error = nullptr, const TReportPace &pace = {}, TReportPager *pager = nullptr,
              const QPageRanges &pages = {}) const;
    // Writes the report as a PDF on the report's own paper. The file is replaced only when the whole
    // PDF was made; false with error when nothing was printed or it could not be written, or
    // when `pace` stopped it (no file is left then either). With `pager`, its pages (and those
    // it has found already) are the ones written; `pages` and `written` as Print's.
    bool ExportPdf(const QString &fileName, QString &error, const TReportPace &pace = {}, TReportPager *pager = nullptr,
                   const QPageRanges &pages = {}, int *written = nullptr) const;

    // The printed detail lines as text: fixed columns, comma-separated values with quotes,
    // or an HTML table.
    enum class ExportKind { Text, Csv, Html };
    QString Export(ExportKind kind) const;
    bool ExportFile(ExportKind kind, const QString &fileName, QString &error) const;

private:
    friend class bandreport::Engine;
    QList<TReportBand> legacyBands() const;
    TLaidReport layout(bool keepPages) const;
    // Every page of the report found; false when `pace` stopped the count.
    static bool countAll(TReportPager &pager, const TReportPace &pace);
    // The pages (from 0) of a report of `count` pages within the ranges chosen (numbered from
    // 1; none: every page), in order.
    static QList<int> pagesDrawn(int count, const QPageRanges &chosen);
    // The pages `drawn` drawn in turn; how many, 0 when the device refused a page, -1 when
    // `pace` stopped the work.
    static int renderAll(QPagedPaintDevice &device, QPainter &p, double resolution, TReportPager &pager, const TReportPace &pace,
                         const QList<int> &drawn);
    // Each page of `drawn` read and given to `draw` (with its place among them; it may take
    // the page) at the pace; as renderAll answers, 0 when `draw` refused a page.
    static int renderEach(TReportPager &pager, const TReportPace &pace, const QList<int> &drawn, const std::function<bool(int, TLaidPage &)> &draw);
    static QString noPageText(int count);
};

// The pages a print dialog's choice on `printer` asks for, numbered from 1: every page (an
// empty range), the page shown (`shownPage`, from 1), or the ranges given.
QPageRanges ChosenPages(const QPrinter &printer, int shownPage);

// The pages of a report laid out one at a time as they are asked for, so that a report of a
// million records is paged through, printed or written without holding more than one page.
// Page breaks are found first (without reading a record when their number is known and
// every record prints); a page is then laid out from its first record, reading on from
// where the last page asked for ended, or from the start when going back.
class TReportPager {
public:
    explicit TReportPager(const TBandReport &report);
    ~TReportPager();
    TReportPager(const TReportPager &) = delete;
    TReportPager &operator=(const TReportPager &) = delete;

    // Every page, found now where they are not yet.
    int PageCount();
    // The pages found a stretch at a time, for a window that shows the first page at once
    // and finds the rest while it stays responsive: searches on for about `ms` milliseconds
    // (no limit when negative). True once every page is found.
    bool CountSome(int ms);
    bool Counted() const { return paged_; }
    int PagesFound() const { return int(starts_.size()); }
    // Whether page n can be laid out now without waiting for the data: a step toward it that
    // never waits (the search for its start, the cursor's move to it) is taken, and the
    // page's records are asked for. A window that must stay live asks this before Page and,
    // while it answers false, asks again later.
    bool Ready(int n);
    // Waits up to ms while the data has no record at hand.
    void Await(int ms);
    // Page n (from 0) with its page numbers; an empty page when n is out of range. A page
    // beyond those found is searched for; until every page is found, the pages carry no
    // total ("Page 3", not "Page 3 / 40").
    TLaidPage Page(int n);
    // The same into a page of the caller's, whose room is used again: a long report walked
    // page by page neither grows nor gives back its memory for every page.
    void Page(int n, TLaidPage &into);
    QSizeF PageSize() const { return size_; }

private:
    static constexpr int PageSearchMs = 50;
    struct Counting;
    std::unique_ptr<bandreport::Engine> engine_;
    std::unique_ptr<Counting> count_;
    QSizeF size_;
    QList<qint64> starts_;   // the first record (read, printed or not) of every page found
    bool paged_ = false;     // every page is found
};
