#pragma once
// The entry of a benchmark program that makes windows: a widgets application on the
// offscreen platform unless a display is named. atEnd runs after the benchmarks, while the
// application still exists.

#include "BenchRun.h"

#include <QApplication>
#include <benchmark/benchmark.h>

inline int RunWidgetsBenchmarks(int argc, char **argv, void (*atEnd)() = nullptr)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = RunBenchmarksFailingOnError();
    benchmark::Shutdown();
    if (atEnd) atEnd();
    return status;
}
