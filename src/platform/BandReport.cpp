#include "platform/BandReport.h"

#include "platform/Compat.h"
#include "platform/DurableFile.h"
#include "platform/Query.h"
#include "platform/ReportPdf.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRawFont>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextLayout>
#include <QTextOption>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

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
    // Names are mostly asked for as the index holds them: no lower-case copy then.
    auto it = index_->constFind(column);
    if (it == index_->constEnd()) it = index_->constFind(column.trimmed().toLower());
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

namespace bandreport {

// Lays out a report's pages from its data cursor, one page per call, remembering where the
// cursor stands so the next page reads on from there.
class Engine {
public:
    explicit Engine(const TBandReport &r) : r_(r), bands_(r.Bands), data_(r.Data)
    {
        if (bands_.isEmpty()) {
            bands_ = r.legacyBands();
            QStringList names;
            for (int c = 0; c < r.Columns.size(); ++c) names << QStringLiteral("c%1").arg(c);
            data_ = std::make_shared<TReportRows>(names, r.Rows);
        }
        for (const TReportBand &b : bands_) {
            Plan plan{&b, {}};
            for (const TReportElement &e : b.Elements)
                if (e.Visible) plan.Elements << Placing{&e, -1};
            if (b.Kind == TReportBandKind::PageHeader) {
                headers_ << plan;
                headerHeight_ += b.Height;
            } else if (b.Kind == TReportBandKind::Detail) {
                details_ << plan;
                detailHeight_ += b.Height;
            } else {
                footers_ << plan;
                footerHeight_ += b.Height;
            }
        }
        const QDateTime at = r.PrintedAt.isValid() ? r.PrintedAt : QDateTime::currentDateTime();
        atText_ = FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), at);
        limit_ = r.PageSize.height() - r.Margins.bottom() - footerHeight_;
        if (detailHeight_ > 0)
            for (double y = r.Margins.top() + headerHeight_ + detailHeight_; y + detailHeight_ <= limit_; y += detailHeight_) ++perPage_;
    }

    bool valid() const { return data_ != nullptr; }
    qint64 read() const { return read_; }

    void rewind()
    {
        data_->Rewind();
        index_ = columnIndex(data_->Columns());
        // Each data field's column is found once for the cursor's columns, not per record.
        for (QList<Plan> *plans : {&headers_, &details_, &footers_})
            for (Plan &plan : *plans)
                for (Placing &p : plan.Elements) {
                    if (p.Element->Kind != TReportElementKind::Field) continue;
                    auto it = index_->constFind(p.Element->Field);
                    if (it == index_->constEnd()) it = index_->constFind(p.Element->Field.trimmed().toLower());
                    p.Column = it == index_->constEnd() ? -1 : *it;
                }
        pos_ = 0;
        pending_ = false;
        started_ = true;
    }

    // The cursor stands so that the next record read is the one of that number (from 0).
    void seek(qint64 ordinal)
    {
        const qint64 nextOrdinal = pending_ ? pos_ - 1 : pos_;
        if (!started_ || ordinal < nextOrdinal) rewind();
        if (pending_ && ordinal != pos_ - 1) pending_ = false;
        if (pos_ < ordinal) pos_ += data_->SkipAhead(ordinal - pos_);
    }

    // The cursor is moved to the record of that number, and the records of a page from there
    // are asked for; true when they are at hand.
    bool ready(qint64 ordinal)
    {
        seek(ordinal);
        return data_->Ready(perPage_ + (pending_ ? 0 : 1));
    }
    void await(int ms) { data_->Await(ms); }

    // Where the pages begin (the number of the first record read for each), found a stretch
    // at a time: the search reads on from where its last stretch ended, wherever a page laid
    // out meanwhile left the cursor, for about `ms` milliseconds (no limit when negative).
    // True once every page is found.
    struct Count {
        bool begun = false, done = false, open = false, anyRead = false;
        double y = 0;
        qint64 next = 0; // the next record the search reads
    };
    // Whether the page search's next stretch can read on without waiting.
    bool countReady(const Count &c) const { return c.done || !c.begun || pending_ || data_->Ready(1); }
    bool countStarts(QList<qint64> &starts, Count &c, int ms)
    {
        if (c.done) return true;
        if (!c.begun) {
            c.begun = true;
            const qint64 count = r_.PrintFilter ? -1 : data_->Count();
            if (count >= 0 && detailHeight_ > 0) {
                // Every record prints: the same number fits every page.
                for (qint64 first = 0; first < count; first += perPage_) starts << first;
                c.done = true;
                return true;
            }
            rewind();
        } else {
            seek(c.next);
        }
        QElapsedTimer clock;
        clock.start();
        QStringList values;
        for (int n = 1;; ++n) {
            const qint64 ordinal = pending_ ? pos_ - 1 : pos_;
            // A stretch with a limit never waits for records still to come: it goes on
            // from here once they have.
            if (ms >= 0 && !pending_ && !data_->Ready(1)) {
                c.next = pos_;
                return false;
            }
            if (!next(values)) break;
            c.anyRead = true;
            if (!r_.PrintFilter || r_.PrintFilter(TReportRecord(index_, values))) {
                if (!c.open || c.y + detailHeight_ > limit_) {
                    starts << ordinal;
                    c.y = r_.Margins.top() + headerHeight_;
                    c.open = true;
                }
                c.y += detailHeight_;
            }
            if (ms >= 0 && n % 64 == 0 && clock.elapsed() >= ms) {
                c.next = pos_;
                return false;
            }
        }
        if (starts.isEmpty() && r_.FrameWhenNothingPrinted && c.anyRead) starts << 0;
        c.done = true;
        started_ = false;
        return true;
    }

    // Lays out the next page from the cursor: the records that fit between its header and
    // footer. False when no record is left to print. pageNo counts from 1; total 0 is not
    // yet known (the items of "page of pages" are then listed in pageOfPages).
    bool page(TLaidPage &out, int pageNo, int total, QList<QStringList> *lines, QList<int> *pageOfPages)
    {
        QStringList values;
        TReportRecord last;
        bool open = false, anyRead = false;
        double y = 0;
        // The page's items are written over the ones it already holds (the page laid into it
        // before): a long report walked page by page neither makes nor destroys an item for
        // every field it prints.
        qsizetype used = 0;
        auto place = [&](const Plan &plan, const TReportRecord &record, QStringList *line) {
            const TReportBand &band = *plan.Band;
            for (const Placing &p : plan.Elements) {
                const TReportElement &e = *p.Element;
                QString text;
                switch (e.Kind) {
                case TReportElementKind::Label: text = e.Text; break;
                case TReportElementKind::Field: text = p.Column >= 0 ? record.Values().value(p.Column) : QString(); break;
                case TReportElementKind::Computed: text = e.Compute ? e.Compute(record) : QString(); break;
                case TReportElementKind::System:
                    if (e.System == TReportSystemText::PrintedAt) text = e.Text + atText_;
                    else {
                        text = e.Text + QString::number(pageNo);
                        if (e.System == TReportSystemText::PageOfPages) {
                            if (total > 0) text += QStringLiteral(" / ") + QString::number(total);
                            else if (pageOfPages) *pageOfPages << int(used);
                        }
                    }
                    break;
                default: break;
                }
                if (e.Rewrite && (e.Kind == TReportElementKind::Field || e.Kind == TReportElementKind::Computed)) text = e.Rewrite(record, text);
                if (line && (e.Kind == TReportElementKind::Field || e.Kind == TReportElementKind::Computed || e.Kind == TReportElementKind::Label))
                    line->append(text);
                const QRectF rect = e.Rect.translated(r_.Margins.left(), y);
                const bool image = e.Kind == TReportElementKind::Image;
                if (used == out.Items.size()) {
                    out.Items.emplaceBack(TLaidItem{e.Kind, e.Name, band.Name, rect, std::move(text), e.Font, e.Align, image ? e.Picture : QImage()});
                } else {
                    TLaidItem &item = out.Items[used];
                    item.Kind = e.Kind;
                    if (!item.Name.isSharedWith(e.Name)) item.Name = e.Name;
                    if (!item.Band.isSharedWith(band.Name)) item.Band = band.Name;
                    item.Rect = rect;
                    item.Text = std::move(text);
                    if (!item.Font.isCopyOf(e.Font) || item.Font.resolveMask() != e.Font.resolveMask()) item.Font = e.Font;
                    item.Align = e.Align;
                    if (image) item.Picture = e.Picture;
                    else if (!item.Picture.isNull()) item.Picture = QImage();
                }
                ++used;
            }
            y += band.Height;
        };
        auto openPage = [&](const TReportRecord &record) {
            y = r_.Margins.top();
            for (const Plan &b : headers_) place(b, record, nullptr);
            open = true;
        };
        auto closePage = [&](const TReportRecord &record) {
            y = limit_;
            for (const Plan &b : footers_) place(b, record, nullptr);
        };
        while (next(values)) {
            anyRead = true;
            const TReportRecord record(index_, values);
            if (r_.PrintFilter && !r_.PrintFilter(record)) continue;
            if (!open) openPage(record);
            else if (y + detailHeight_ > limit_) {
                // The record opens the next page: it is read again from here.
                pendingValues_ = values;
                pending_ = true;
                break;
            }
            QStringList line;
            for (const Plan &b : details_) place(b, record, lines ? &line : nullptr);
            if (lines) *lines << line;
            ++printed_;
            last = record;
        }
        if (!open && r_.FrameWhenNothingPrinted && pageNo == 1 && anyRead) openPage(last);
        if (open) closePage(last);
        // What the page held beyond its own items goes; the room stays for the next page.
        out.Items.resize(used);
        return open;
    }

    int printed() const { return printed_; }

private:
    bool next(QStringList &values)
    {
        if (pending_) {
            values = pendingValues_;
            pending_ = false;
            return true;
        }
        if (!data_->Next(values)) return false;
        ++pos_;
        ++read_;
        return true;
    }

    // A band's visible elements in order, each data field with its column in the cursor's
    // records (-1: the data has no such column).
    struct Placing {
        const TReportElement *Element;
        int Column;
    };
    struct Plan {
        const TReportBand *Band;
        QList<Placing> Elements;
    };

    const TBandReport &r_;
    QList<TReportBand> bands_;
    std::shared_ptr<TReportData> data_;
    QList<Plan> headers_, details_, footers_;
    double headerHeight_ = 0, detailHeight_ = 0, footerHeight_ = 0, limit_ = 0;
    qint64 perPage_ = 1;   // the records a page holds at most when every record prints
    QString atText_;
    std::shared_ptr<const QHash<QString, int>> index_;
    qint64 pos_ = 0;   // records taken from the cursor since its rewind
    qint64 read_ = 0;
    int printed_ = 0;
    bool started_ = false;
    bool pending_ = false;
    QStringList pendingValues_;
};

} // namespace bandreport

namespace {
// A paced work shows itself about ten times a second.
constexpr int kPaceMs = 100;
} // namespace

TLaidReport TBandReport::Layout() const { return layout(true); }

TLaidReport TBandReport::layout(bool keepPages) const
{
    TLaidReport out;
    out.PageSize = PageSize;
    bandreport::Engine engine(*this);
    if (!engine.valid()) return out;
    engine.rewind();
    QList<QPair<int, int>> pageOfPages;
    int pages = 0;
    for (;;) {
        TLaidPage page;
        QList<int> items;
        if (!engine.page(page, pages + 1, 0, &out.Lines, &items)) break;
        if (keepPages) {
            for (int i : items) pageOfPages << qMakePair(pages, i);
            out.Pages << page;
        }
        ++pages;
    }
    const QString total = QStringLiteral(" / ") + QString::number(pages);
    for (const auto &[page, item] : pageOfPages) out.Pages[page].Items[item].Text += total;
    out.RecordsRead = int(engine.read());
    out.RecordsPrinted = engine.printed();
    return out;
}

struct TReportPager::Counting : bandreport::Engine::Count {};

TReportPager::TReportPager(const TBandReport &report)
    : engine_(std::make_unique<bandreport::Engine>(report)), count_(std::make_unique<Counting>()), size_(report.PageSize)
{
}

TReportPager::~TReportPager() = default;

bool TReportPager::CountSome(int ms)
{
    if (!paged_) paged_ = !engine_->valid() || engine_->countStarts(starts_, *count_, ms);
    return paged_;
}

int TReportPager::PageCount()
{
    CountSome(-1);
    return int(starts_.size());
}

TLaidPage TReportPager::Page(int n)
{
    TLaidPage page;
    Page(n, page);
    return page;
}

bool TReportPager::Ready(int n)
{
    if (!engine_->valid()) return true;
    if (n >= starts_.size() && !paged_) {
        if (!engine_->countReady(*count_)) return false;
        CountSome(PageSearchMs);
        if (n >= starts_.size() && !paged_) return false;
    }
    if (n < 0 || n >= starts_.size()) return true;
    return engine_->ready(starts_[n]);
}

void TReportPager::Await(int ms)
{
    if (engine_->valid()) engine_->await(ms);
}

void TReportPager::Page(int n, TLaidPage &into)
{
    // A page beyond those found so far is searched for; its total is given once known.
    while (n >= starts_.size() && !CountSome(PageSearchMs)) Await(PageSearchMs);
    if (n < 0 || n >= starts_.size()) {
        into.Items.clear();
        return;
    }
    engine_->seek(starts_[n]);
    engine_->page(into, n + 1, paged_ ? int(starts_.size()) : 0, nullptr, nullptr);
}

// A text laid out once as the painter's drawText lays out a single line: on one line as wide
// as it needs, from the top of its box, in the direction of the painter.
struct TReportTextCache::Line {
    QTextLayout Layout;
    QTextLine Text;
    qreal Natural = 0;   // the drawn width, without trailing blanks
    qreal Advance = 0;   // the line's advance, as the painter places a line by its alignment
    qreal Height = 0;
    bool HasRuns = false;
    QList<QGlyphRun> Runs;   // its glyphs, once asked for
    bool Composed = false;   // put together from its characters: glyphs only, no laid line
    bool RunComposed = false;   // Runs is the one run a text put together was given
    quint64 Kept = 0;        // the number it is kept under; 0 for a text not kept
};

// The parts a text of one font is put together from: each character's glyph as it is laid
// out alone, and the step from one character to the next as a pair of them is laid out. A
// text whose characters take one glyph each from the font's own face, with no pair of them
// joined or moved but for their spacing, then stands as the whole text would be laid out.
struct TReportTextCache::Glyphs {
    // Latin letters, figures, signs and spaces (no soft hyphen): one script, left to right.
    static constexpr int Codes = 256;
    static bool Composable(char16_t c) { return (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c < Codes && c != 0xad); }
    enum State : quint8 { Unknown, Usable, Unusable };
    std::array<State, Codes> States{};
    std::array<quint32, Codes> Glyph{};
    std::array<qreal, Codes> Advance{}, Tail{};   // the line's advance alone; its natural width past it
    std::vector<qreal> Steps;                     // by pair; NaN not yet laid out, infinite unusable
    QRawFont Raw;
    bool HasRaw = false;
    qreal Left = 0, Top = 0, Height = 0;
    Line Work;
};

struct TReportTextCache::Known {
    QFont Font;
    QHash<QString, std::shared_ptr<Line>> Lines;
    QHash<QString, int> Widths;
    // The texts seen once (by their hash), and the line the last of them was laid out in: a
    // text that differs on every row (a number, a name) is laid out and let go.
    QSet<size_t> Seen;
    Line Once;
    std::unique_ptr<QFontMetrics> Metrics;   // for a drawing without a painter
    std::unique_ptr<Glyphs> Parts;           // for texts put together
};

TReportTextCache::TReportTextCache() = default;

TReportTextCache::~TReportTextCache() { qDeleteAll(fonts_); }

TReportTextCache::Known &TReportTextCache::known(const QFont &font)
{
    // The font of the text before first, then the same font's copies: comparing fonts
    // setting by setting is slower.
    if (lastFont_ >= 0 && fonts_[lastFont_]->Font.isCopyOf(font)) return *fonts_[lastFont_];
    for (qsizetype n = 0; n < fonts_.size(); ++n)
        if (fonts_[n]->Font.isCopyOf(font)) {
            lastFont_ = n;
            return *fonts_[n];
        }
    for (Known *k : fonts_)
        if (k->Font == font) return *k;
    fonts_.append(new Known);
    fonts_.last()->Font = font;
    return *fonts_.last();
}

int TReportTextCache::Width(QPainter &p, const QFont &font, const QString &text) { return width(known(font), p.fontMetrics(), text); }

int TReportTextCache::width(Known &k, const QFontMetrics &metrics, const QString &text)
{
    const auto it = k.Widths.constFind(text);
    if (it != k.Widths.constEnd()) return *it;
    const int wide = metrics.horizontalAdvance(text);
    if (k.Widths.size() < Room) k.Widths.insert(text, wide);
    return wide;
}

const TReportTextCache::Line *TReportTextCache::line(Known &k, const QFont &font, Qt::LayoutDirection direction, const QString &text, bool runsOnly)
{
    // A line put together serves only where its glyphs are asked for.
    if (const auto it = k.Lines.constFind(text); it != k.Lines.constEnd() && (runsOnly || !(*it)->Composed)) return it->get();
    // Only a plain line is laid out here: a text the painter would turn (line ends, tabs,
    // variants) or decorate is left to the painter.
    for (const QChar c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QChar(0x9c) || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return nullptr;
    if (font.underline() || font.overline() || font.strikeOut()) return nullptr;
    // A text is kept from its second sight on.
    const size_t hash = qHash(text);
    const bool keep = k.Seen.contains(hash);
    if (!keep) {
        if (k.Seen.size() >= 4 * Room) k.Seen.clear();
        k.Seen.insert(hash);
    }
    std::shared_ptr<Line> kept = keep ? std::make_shared<Line>() : nullptr;
    Line &made = keep ? *kept : k.Once;
    made.HasRuns = false;
    // A run put together before is given the next text's glyphs rather than made again.
    if (!made.RunComposed) made.Runs.clear();
    made.Composed = false;
    made.Kept = keep ? ++lastKept_ : 0;
    if (!(runsOnly && composing_ && direction == Qt::LeftToRight && compose(k, text, made)) && !layOut(made, font, direction, text)) return nullptr;
    if (!keep) return &made;
    // Room is made again when it is full: the texts seen since are those kept.
    if (k.Lines.size() >= Room) k.Lines.clear();
    return k.Lines.insert(text, std::move(kept))->get();
}

bool TReportTextCache::layOut(Line &made, const QFont &font, Qt::LayoutDirection direction, const QString &text)
{
    made.Layout.setText(text);
    made.Layout.setFont(font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    made.Layout.setTextOption(option);
    made.Layout.setCacheEnabled(true);
    made.Layout.beginLayout();
    made.Text = made.Layout.createLine();
    if (!made.Text.isValid()) {
        made.Layout.endLayout();
        return false;
    }
    made.Text.setLineWidth(0x01000000);
    made.Text.setPosition(QPointF(0, 0));
    const bool whole = made.Text.textLength() == text.size() && !made.Layout.createLine().isValid();
    made.Layout.endLayout();
    if (!whole) return false;
    made.Natural = made.Text.naturalTextWidth();
    made.Advance = made.Text.horizontalAdvance();
    made.Height = made.Text.ascent() + made.Text.descent();
    return true;
}

bool TReportTextCache::learn(Known &k, char16_t c)
{
    Glyphs &g = *k.Parts;
    if (g.States[c] != Glyphs::Unknown) return g.States[c] == Glyphs::Usable;
    g.States[c] = Glyphs::Unusable;
    if (!layOut(g.Work, k.Font, Qt::LeftToRight, QString(QChar(c)))) return false;
    const QList<QGlyphRun> runs = g.Work.Text.glyphRuns();
    if (runs.size() != 1 || runs[0].flags() != QGlyphRun::GlyphRunFlags() || runs[0].glyphIndexes().size() != 1 || runs[0].positions().size() != 1)
        return false;
    const QPointF at = runs[0].positions().first();
    // Every character from the same face, on the same line.
    if (!g.HasRaw) {
        g.Raw = runs[0].rawFont();
        g.Left = at.x();
        g.Top = at.y();
        g.Height = g.Work.Height;
        g.HasRaw = g.Raw.isValid();
        if (!g.HasRaw) return false;
    } else if (runs[0].rawFont() != g.Raw || at.x() != g.Left || at.y() != g.Top || g.Work.Height != g.Height) {
        return false;
    }
    g.Glyph[c] = runs[0].glyphIndexes().first();
    g.Advance[c] = g.Work.Advance;
    g.Tail[c] = g.Work.Natural - g.Work.Advance;
    g.States[c] = Glyphs::Usable;
    return true;
}

double TReportTextCache::step(Known &k, char16_t a, char16_t b)
{
    Glyphs &g = *k.Parts;
    if (g.Steps.empty()) g.Steps.assign(size_t(Glyphs::Codes) * Glyphs::Codes, std::numeric_limits<qreal>::quiet_NaN());
    qreal &s = g.Steps[size_t(a) * Glyphs::Codes + b];
    if (!std::isnan(s)) return s;
    s = std::numeric_limits<qreal>::infinity();
    // The pair laid out: the glyphs each takes alone, side by side on the line.
    if (!layOut(g.Work, k.Font, Qt::LeftToRight, QString(QChar(a)) + QChar(b))) return s;
    const QList<QGlyphRun> runs = g.Work.Text.glyphRuns();
    if (runs.size() != 1 || runs[0].flags() != QGlyphRun::GlyphRunFlags() || runs[0].rawFont() != g.Raw || g.Work.Height != g.Height) return s;
    const QList<quint32> glyphs = runs[0].glyphIndexes();
    const QList<QPointF> at = runs[0].positions();
    if (glyphs.size() != 2 || at.size() != 2 || glyphs[0] != g.Glyph[a] || glyphs[1] != g.Glyph[b] || at[0] != QPointF(g.Left, g.Top) ||
        at[1].y() != g.Top)
        return s;
    s = at[1].x() - at[0].x();
    return s;
}

bool TReportTextCache::compose(Known &k, const QString &text, Line &made)
{
    const qsizetype n = text.size();
    if (n == 0) return false;
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < n; ++i)
        if (!Glyphs::Composable(chars[i])) return false;
    if (!k.Parts) k.Parts = std::make_unique<Glyphs>();
    Glyphs &g = *k.Parts;
    for (qsizetype i = 0; i < n; ++i)
        if (g.States[chars[i]] != Glyphs::Usable && !learn(k, chars[i])) return false;
    QList<quint32> glyphs(n);
    QList<QPointF> positions(n);
    quint32 *glyph = glyphs.data();
    QPointF *position = positions.data();
    qreal x = g.Left;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = chars[i];
        glyph[i] = g.Glyph[c];
        position[i] = QPointF(x, g.Top);
        if (i + 1 == n) break;
        // The pair's step as laid out before, or laid out now.
        qreal s = g.Steps.empty() ? std::numeric_limits<qreal>::quiet_NaN() : g.Steps[size_t(c) * Glyphs::Codes + chars[i + 1]];
        if (std::isnan(s)) s = step(k, c, chars[i + 1]);
        if (!std::isfinite(s)) return false;
        x += s;
    }
    const char16_t last = chars[n - 1];
    made.Advance = x - g.Left + g.Advance[last];
    made.Natural = made.Advance + g.Tail[last];
    made.Height = g.Height;
    if (made.RunComposed && made.Runs.size() == 1) {
        // The font's face is the same: the glyphs and places are the text's.
        QGlyphRun &run = made.Runs.first();
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
    } else {
        QGlyphRun run;
        run.setRawFont(g.Raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        made.Runs = {run};
    }
    made.RunComposed = true;
    made.HasRuns = true;
    made.Composed = true;
    return true;
}

const TReportTextCache::Line *TReportTextCache::fitting(Known &k, const QFontMetrics &metrics, Qt::LayoutDirection direction, const QRectF &r,
                                                        Qt::Alignment align, const QString &text, QPointF *origin, bool runsOnly)
{
    // A right-to-left painter mirrors the alignment, and a right-aligned line of a right-to-left
    // paragraph is placed by its trailing blanks: both are left to the painter.
    if (text.isEmpty() || direction == Qt::RightToLeft || (align & Qt::AlignJustify)) return nullptr;
    if ((align & Qt::AlignRight) && text.back().isSpace()) return nullptr;
    const Line *l = line(k, k.Font, direction, text, runsOnly);
    if (!l) return nullptr;
    // The width the decision to cut is taken on is the metrics' (they count trailing blanks);
    // the line's own width gives it unless the text is near the edge of its box or ends in a blank.
    const int wide = (text.back().isSpace() || qAbs(l->Natural - r.width()) < 2) ? width(k, metrics, text) : qRound(l->Natural);
    if (wide >= int(r.width())) return nullptr;
    // Placed in its box by its alignment; a text the box does not hold is left to the painter,
    // which clips it.
    const qreal yoff = (align & Qt::AlignBottom) ? r.height() - l->Height : (align & Qt::AlignVCenter) ? (r.height() - l->Height) / 2 : 0;
    const qreal boundsX = (align & Qt::AlignRight) ? r.width() - l->Natural : (align & Qt::AlignHCenter) ? (r.width() - l->Natural) / 2 : 0;
    if (!r.contains(QRectF(r.x() + boundsX, r.y() + yoff, l->Natural, l->Height))) return nullptr;
    const qreal xoff = (align & Qt::AlignRight) ? r.width() - l->Advance : (align & Qt::AlignHCenter) ? (r.width() - l->Advance) / 2 : 0;
    *origin = QPointF(r.x() + xoff, r.y() + yoff);
    return l;
}

bool TReportTextCache::DrawFitting(QPainter &p, const QFont &font, const QRectF &r, Qt::Alignment align, const QString &text)
{
    QPointF at;
    const Line *l = fitting(known(font), p.fontMetrics(), p.layoutDirection(), r, align, text, &at);
    if (!l) return false;
    l->Text.draw(&p, at);
    return true;
}

const QList<QGlyphRun> *TReportTextCache::FittingRuns(const QFont &font, const QRectF &r, Qt::Alignment align, const QString &text, QPointF *origin,
                                                      quint64 *kept)
{
    Known &k = known(font);
    if (!k.Metrics) k.Metrics = std::make_unique<QFontMetrics>(k.Font);
    Line *l = const_cast<Line *>(fitting(k, *k.Metrics, Qt::LeftToRight, r, align, text, origin, true));
    if (!l) return nullptr;
    if (kept) *kept = l->Kept;
    if (!l->HasRuns) {
        l->Runs = l->Text.glyphRuns();
        l->RunComposed = false;
        l->HasRuns = true;
    }
    return &l->Runs;
}

void TBandReport::RenderPage(QPainter &p, const TLaidPage &page, TReportTextCache *texts)
{
    const QFont *set = nullptr;
    for (const TLaidItem &i : page.Items) {
        switch (i.Kind) {
        case TReportElementKind::Rule:
            p.drawLine(i.Rect.topLeft(), QPointF(i.Rect.right(), i.Rect.top()));
            break;
        case TReportElementKind::Frame: p.drawRect(i.Rect); break;
        case TReportElementKind::Image:
            if (!i.Picture.isNull()) p.drawImage(i.Rect, i.Picture);
            break;
        default: {
            if (i.Text.isEmpty()) break;
            // The painter's font is set again only when it changes.
            if (!set || !(set->isCopyOf(i.Font) || *set == i.Font)) {
                p.setFont(i.Font);
                set = &i.Font;
            }
            if (texts && texts->DrawFitting(p, i.Font, i.Rect, i.Align, i.Text)) break;
            // A text a little wider than its box is set smaller rather than cut; only what
            // would not fit even then loses its end.
            const double room = i.Rect.width();
            const int wide = texts ? texts->Width(p, i.Font, i.Text) : p.fontMetrics().horizontalAdvance(i.Text);
            // A text narrower than its box by a whole pixel is drawn as it is: its end is not
            // looked for. (The width measured is rounded; a text separating variants by
            // U+009C is cut to the one that fits.)
            if (wide < int(room) && !i.Text.contains(QChar(0x9c))) {
                p.drawText(i.Rect, int(i.Align) | Qt::TextSingleLine, i.Text);
                break;
            }
            if (wide > room && room > 0) {
                QFont smaller = i.Font;
                const double factor = qMax(0.6, room / wide);
                if (smaller.pixelSize() > 0) smaller.setPixelSize(qMax(1, int(smaller.pixelSize() * factor)));
                else smaller.setPointSizeF(smaller.pointSizeF() * factor);
                p.setFont(smaller);
                set = nullptr;
            }
            p.drawText(i.Rect, int(i.Align) | Qt::TextSingleLine, p.fontMetrics().elidedText(i.Text, Qt::ElideRight, qMax(1, int(room))));
        }
        }
    }
}

namespace bandreport {

// Answers whether the pace asks to stop, asking it about every kPaceMs.
class PacedStop {
public:
    explicit PacedStop(const TReportPace &pace) : pace_(pace) { clock_.start(); }
    bool operator()(int done, int pages)
    {
        if (!pace_ || clock_.elapsed() < kPaceMs) return false;
        clock_.restart();
        return !pace_(done, pages);
    }

private:
    const TReportPace &pace_;
    QElapsedTimer clock_;
};

} // namespace bandreport

bool TBandReport::countAll(TReportPager &pager, const TReportPace &pace)
{
    // A stretch at a time when the work is paced; records still to come are waited for at
    // the pace too.
    bandreport::PacedStop stopped(pace);
    while (!pager.CountSome(pace ? kPaceMs : -1)) {
        if (stopped(0, 0)) return false;
        pager.Await(kPaceMs / 4);
    }
    return true;
}

QList<int> TBandReport::pagesDrawn(int count, const QPageRanges &chosen)
{
    QList<int> drawn;
    if (chosen.isEmpty()) {
        drawn.reserve(count);
        for (int n = 0; n < count; ++n) drawn << n;
        return drawn;
    }
    for (const QPageRanges::Range &r : chosen.toRangeList())
        for (int n = qMax(1, r.from); n <= qMin(count, r.to); ++n) drawn << n - 1;
    return drawn;
}

int TBandReport::renderEach(TReportPager &pager, const TReportPace &pace, const QList<int> &drawn, const std::function<bool(int, TLaidPage &)> &draw)
{
    bandreport::PacedStop stopped(pace);
    // One page at a time: a long report is drawn without holding its pages.
    const int pages = int(drawn.size());
    TLaidPage page;
    for (int i = 0; i < pages; ++i) {
        const int n = drawn[i];
        while (pace && !pager.Ready(n)) {
            if (stopped(i, pages)) return -1;
            pager.Await(kPaceMs / 4);
        }
        pager.Page(n, page);
        if (!draw(i, page)) return 0;
        if (stopped(i + 1, pages)) return -1;
    }
    return pages;
}

int TBandReport::renderAll(QPagedPaintDevice &device, QPainter &p, double resolution, TReportPager &pager, const TReportPace &pace,
                           const QList<int> &drawn)
{
    const double scale = resolution / ReportDesignDpi;
    TReportTextCache texts;
    return renderEach(pager, pace, drawn, [&](int i, TLaidPage &page) {
        if (i > 0 && !device.newPage()) return false;
        p.save();
        p.scale(scale, scale);
        RenderPage(p, page, &texts);
        p.restore();
        return true;
    });
}

QString TBandReport::noPageText(int count)
{
    return QStringLiteral("None of the pages chosen is in the report: it has %1 page%2.").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QPageRanges ChosenPages(const QPrinter &printer, int shownPage)
{
    QPageRanges pages;
    switch (printer.printRange()) {
    case QPrinter::CurrentPage:
        if (shownPage >= 1) pages.addPage(shownPage);
        break;
    case QPrinter::PageRange:
        pages = printer.pageRanges();
        // A range with no end given runs to the report's last page.
        if (pages.isEmpty() && printer.fromPage() >= 1)
            pages.addRange(printer.fromPage(), printer.toPage() >= printer.fromPage() ? printer.toPage() : std::numeric_limits<int>::max());
        break;
    default:
        break;
    }
    return pages;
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

int TBandReport::Print(QPrinter &printer, QString *error, const TReportPace &pace, TReportPager *given, const QPageRanges &chosen) const
{
    // The report's own paper and orientation, whatever the printer was set to before.
    printer.setPageLayout(PageLayout());
    std::unique_ptr<TReportPager> own;
    if (!given) own = std::make_unique<TReportPager>(*this);
    TReportPager &pager = given ? *given : *own;
    // Whether there is a page at all: the first is found at once.
    while (pager.PagesFound() == 0 && !pager.CountSome(kPaceMs)) pager.Await(kPaceMs);
    if (pager.PagesFound() == 0) {
        if (error) *error = QStringLiteral("Nothing to print");
        return 0;
    }
    // Every page is counted before the printer starts: the pages are printed with their
    // total, and a choice of pages none of which the report has starts no job.
    if (!countAll(pager, pace)) {
        if (error) *error = QStringLiteral("Printing stopped");
        return -1;
    }
    const QList<int> drawn = pagesDrawn(pager.PageCount(), chosen);
    if (drawn.isEmpty()) {
        if (error) *error = noPageText(pager.PageCount());
        return 0;
    }
    // Positions are from the paper's edge, so the printer draws on the whole sheet.
    printer.setFullPage(true);
    QPainter p;
    if (!p.begin(&printer)) {
        if (error) *error = QStringLiteral("The printer could not be started");
        return 0;
    }
    const int pages = renderAll(printer, p, printer.resolution(), pager, pace, drawn);
    if (pages < 0) {
        printer.abort();
        p.end();
        if (error) *error = QStringLiteral("Printing stopped");
        return -1;
    }
    if (p.end() && pages > 0) return pages;
    if (error) *error = QStringLiteral("The printer failed");
    return 0;
}

bool TBandReport::ExportPdf(const QString &fileName, QString &error, const TReportPace &pace, TReportPager *given, const QPageRanges &chosen,
                            int *written) const
{
    std::unique_ptr<TReportPager> own;
    if (!given) own = std::make_unique<TReportPager>(*this);
    TReportPager &pager = given ? *given : *own;
    while (pager.PagesFound() == 0 && !pager.CountSome(kPaceMs)) pager.Await(kPaceMs);
    if (pager.PagesFound() == 0) {
        error = QStringLiteral("Nothing to print");
        return false;
    }
    // Every page is counted first (the pages carry their total); a choice of pages none of
    // which the report has writes nothing.
    if (!countAll(pager, pace)) {
        error = QStringLiteral("Cannot write ") + fileName + QStringLiteral(" : stopped");
        return false;
    }
    const QList<int> drawn = pagesDrawn(pager.PageCount(), chosen);
    if (drawn.isEmpty()) {
        error = noPageText(pager.PageCount());
        return false;
    }
    // Written page by page into the work copy, so a long report never sits in memory whole.
    int drawnPages = 0;
    const auto write = [&](const QString &work, QString *why) {
        QFile file(work);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *why = file.errorString();
            return false;
        }
        // How a writer ended: the pages it wrote (-1 when stopped) and whether it closed the file.
        const auto finished = [&](TWholeWrites &whole, int pages, bool ended) {
            if (pages < 0) {
                *why = QStringLiteral("stopped");
                return false;
            }
            if (whole.Failed()) {
                *why = whole.errorString();
                return false;
            }
            if (ended && pages > 0 && file.flush() && file.error() == QFileDevice::NoError) {
                drawnPages = pages;
                return true;
            }
            *why = FileFailureText(file, 0);
            return false;
        };
        // Our own writer first; a report with what only the painter draws alike is written
        // again from its start by Qt's writer.
        {
            TWholeWrites whole(file);
            // Drawn on threads aside when the report has more than a page: the drawing is the
            // work of a long report, and the station's thread mostly waits for it (it lays the
            // pages out and writes them), so every core draws.
            TReportPdfWriter own(whole, Title, PageLayout(), drawn.size() > 1 ? std::clamp(QThread::idealThreadCount(), 1, 6) : 0);
            TReportPdfWriter::Drawn state = TReportPdfWriter::Drawn::Written;
            const int pages = renderEach(pager, pace, drawn, [&](int, TLaidPage &page) {
                const qsizetype items = page.Items.size();
                state = own.Page(std::move(page));
                // The page went to the writer: the next is laid out into room of its size
                // made at once, not grown item by item.
                page.Items.reserve(items);
                return state == TReportPdfWriter::Drawn::Written;
            });
            if (pages > 0) state = own.End();
            if (state != TReportPdfWriter::Drawn::Refused || pages < 0) return finished(whole, pages, state == TReportPdfWriter::Drawn::Written);
        }
        if (!file.resize(0) || !file.seek(0)) {
            *why = FileFailureText(file, 0);
            return false;
        }
        // The PDF writer does not look at what its writes answer: a disk that fills up is
        // seen here, with its reason.
        TWholeWrites whole(file);
        QPdfWriter writer(&whole);
        writer.setResolution(300);
        writer.setTitle(Title);
        writer.setPageLayout(PageLayout());
        QPainter p;
        if (!p.begin(&writer)) {
            *why = FileFailureText(file, 0);
            return false;
        }
        const int pages = renderAll(writer, p, writer.resolution(), pager, pace, drawn);
        const bool ended = p.end();
        return finished(whole, pages, ended);
    };
    if (!ReplaceDurablyBy(fileName, write, &error)) {
        error = QStringLiteral("Cannot write ") + fileName + (error.isEmpty() ? QString() : QStringLiteral(" : ") + error);
        return false;
    }
    if (written) *written = drawnPages;
    return true;
}

QString TBandReport::Export(ExportKind kind) const
{
    const TLaidReport laid = layout(false);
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
