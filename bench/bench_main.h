#pragma once

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace orvant::bench {

// The main of our benchmark programs: fonts and images want a GUI application (windows a
// QApplication, as App), and the offscreen platform needs no display. before runs once the
// application exists.
template <typename App = QGuiApplication>
int runBenchmarks(int argc, char **argv, void (*before)() = nullptr) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    if (before)
        before();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace orvant::bench
