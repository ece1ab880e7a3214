#pragma once
// Runs the benchmarks the command line chooses, reported on the console as usual. A benchmark
// that meets an error (state.SkipWithError) makes the program end with status 1, so that a
// run that measured nothing is not taken for a measurement; one left out because its kind of
// database is not configured (SkipWithoutServer) is only reported.

#include <benchmark/benchmark.h>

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
