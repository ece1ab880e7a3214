#pragma once
// A printed listing measured against its bare query: each iteration reads the rows bare
// (untimed against the listing), then builds the listing and writes it as a PDF at the pace
// the preview prints to a file with (the station's events run about ten times a second).
// Reports the listing's and the bare read's mean time and their ratio, the longest the event
// loop stood still while the PDF was written, the peak memory of the process during the
// listing and how far it rose above what the process held when the listing began.

#include "BenchSupport.h"

#include "platform/BandReport.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>

// build makes the listing; the pages of the last one built are returned.
inline int ListingToPdf(benchmark::State &state, const QString &pdf, const std::function<double()> &bareMicros,
                        const std::function<TBandReport()> &build)
{
    double bare = 0;
    qint64 loop = 0;
    int pages = 0;
    double stood = 0, peak = 0, growth = 0;
    const TReportPace pace = [](int, int) {
        QCoreApplication::processEvents();
        return true;
    };
    for (auto _ : state) {
        state.PauseTiming();
        bare += bareMicros();
        ResetPeakMemory();
        const double held = StatusMegabytes("VmRSS");
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const TBandReport report = build();
        QString error;
        TLongestPause pause;
        int written = 0;
        if (!report.ExportPdf(pdf, error, pace, nullptr, {}, &written)) state.SkipWithError(error.toStdString().c_str());
        stood = std::max(stood, pause.Ms());
        const double top = StatusMegabytes("VmHWM");
        peak = std::max(peak, top);
        growth = std::max(growth, top - held);
        loop += t.nsecsElapsed();
        pages = written;
    }
    const double n = double(std::max<qint64>(state.iterations(), 1));
    state.counters["pages"] = pages;
    state.counters["bare_read_ms"] = bare / 1000.0 / n;
    state.counters["listing_ms"] = double(loop) / 1e6 / n;
    state.counters["pdf_stand_still_ms"] = stood;
    state.counters["peak_MB"] = peak;
    state.counters["peak_growth_MB"] = growth;
    state.counters["ratio_to_bare"] = bare > 0 ? (double(loop) / 1000.0 / n) / (bare / n) : 0;
    return pages;
}
