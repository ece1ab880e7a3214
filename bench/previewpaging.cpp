// The on-screen preview of the "Card Holders Listing" of 100,000 holders paged through as the
// operator pages it: the first pages shown one after the other by Next page, each drawn on the
// screen, then the same pages again from the last back to the first. Against the same pages
// laid out by the report's own pager alone, undrawn. Reports the time a page took in the
// preview, the ratio of the whole to the bare layout, the longest a page held the station
// (nothing else runs while a page is laid out and drawn) and the peak memory.

#include "BenchSupport.h"
#include "WidgetsBenchMain.h"

#include "platform/BandReport.h"
#include "platform/forms/ReportPreview.h"
#include "reports/cards/CardReport.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include <algorithm>

namespace {

const int kPreviewHolders = BenchSize(100000, 2000);
const int kPagedThrough = BenchSize(200, 20);

QList<TCardHolderRow> previewHolders()
{
    QList<TCardHolderRow> rows;
    rows.reserve(kPreviewHolders);
    for (int i = 0; i < kPreviewHolders; ++i)
        rows << TCardHolderRow{QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')),
                               QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')),
                               QStringLiteral("Holder number %1").arg(i),
                               QStringLiteral("1234"),
                               QStringLiteral("Level %1").arg(i % 12),
                               QStringLiteral("Department %1").arg(i % 40),
                               QStringLiteral("Position %1").arg(i % 25),
                               QStringLiteral("20301231")};
    return rows;
}

QAction *previewAction(TReportPreviewForm &preview, const char *text)
{
    for (QAction *a : preview.findChildren<QAction *>())
        if (QString(a->text()).remove(QLatin1Char('&')) == QLatin1String(text)) return a;
    return nullptr;
}

void BM_PreviewPaging(benchmark::State &state)
{
    BenchStationDb base(false);
    const TBandReport report = CardHolderListing(*base.db, previewHolders(), TCardListingOptions{});
    double previewMs = 0, bareMs = 0, longestPage = 0;
    int shown = 0;
    for (auto _ : state) {
        {
            // The bare layout: the same pages found and laid out, forwards then backwards.
            QElapsedTimer t;
            t.start();
            TReportPager pager(report);
            TLaidPage page;
            for (int n = 0; n < kPagedThrough; ++n) pager.Page(n, page);
            for (int n = kPagedThrough - 1; n >= 0; --n) pager.Page(n, page);
            bareMs = double(t.nsecsElapsed()) / 1e6;
        }
        TReportPreviewForm preview(report);
        preview.resize(900, 700);
        preview.show();
        QCoreApplication::processEvents();
        QAction *next = previewAction(preview, "Next page"), *previous = previewAction(preview, "Previous page");
        QWidget *view = preview.findChild<QScrollArea *>()->widget();
        if (!next || !previous || !view) {
            state.SkipWithError("the preview has no page view or paging buttons");
            return;
        }
        preview.StopCounting();
        QElapsedTimer t, page;
        t.start();
        const auto turn = [&](QAction *a) {
            page.start();
            a->trigger();
            view->repaint();
            longestPage = std::max(longestPage, double(page.nsecsElapsed()) / 1e6);
            ++shown;
        };
        for (int n = 1; n < kPagedThrough; ++n) turn(next);
        for (int n = 1; n < kPagedThrough; ++n) turn(previous);
        previewMs = double(t.nsecsElapsed()) / 1e6;
        if (preview.CurrentPage() != 0) state.SkipWithError("the preview did not come back to its first page");
    }
    state.counters["preview_ms"] = previewMs;
    state.counters["page_ms"] = shown > 0 ? previewMs / shown : 0;
    state.counters["bare_layout_ms"] = bareMs;
    state.counters["ratio"] = bareMs > 0 ? previewMs / bareMs : 0;
    state.counters["standstill_ms"] = longestPage;
    state.counters["peak_MB"] = PeakMegabytes();
}

} // namespace

BENCHMARK(BM_PreviewPaging)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv); }
