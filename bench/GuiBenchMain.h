#pragma once
// The entry of a benchmark program that paints: the painter takes its optimised paths once
// the GUI application is set up, as in the station; without a display it runs on the
// offscreen platform.

#include <QGuiApplication>
#include "BenchRun.h"

#include <benchmark/benchmark.h>

#define STATION_GUI_BENCH_MAIN()                                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        QGuiApplication app(argc, argv);                                                           \
        benchmark::Initialize(&argc, argv);                                                        \
        const int status = RunBenchmarksFailingOnError();                                          \
        benchmark::Shutdown();                                                                     \
        return status;                                                                             \
    }
