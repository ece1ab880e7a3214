#pragma once
// Runs the benchmarks the command line chooses, reported on the console as usual. A benchmark
// that meets an error (state.SkipWithError) makes the program end with status 1, so that a
// run that measured nothing is not taken for a measurement; one left out because its kind of
// database is not configured (SkipWithoutServer) is only reported.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// The start of the message of a benchmark left out, not failed.
inline constexpr const char *BenchLeftOutMark = "left out: ";

class TErrorCountingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.error_occurred && r.error_message.rfind(BenchLeftOutMark, 0) != 0) ++Failed;
        benchmark::ConsoleReporter::ReportRuns(runs);
    }
    int Failed = 0;
};

// After benchmark::Initialize; 0 when no benchmark met an error, else 1.
inline int RunBenchmarksFailingOnError()
{
    TErrorCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.Failed == 0 ? 0 : 1;
}

// The amount a benchmark works on: full, or small when STATION_BENCH_SMALL is set to
// anything but 0 (the quick run that checks every benchmark still measures what it says).
inline bool BenchSmall()
{
    const char *v = std::getenv("STATION_BENCH_SMALL");
    return v && *v && std::strcmp(v, "0") != 0;
}
template <typename T> inline T BenchSize(T full, T small) { return BenchSmall() ? small : full; }
