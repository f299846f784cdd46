// Writes a question base of N questions for scripts/bench-startup:
//   make_large_base N FILE.otb

#include "bench/large_base.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s N FILE.otb\n", argv[0]);
        return 2;
    }
    // The RTF reader needs the fonts of a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    orvant::bench::writeLargeBase(QString::fromLocal8Bit(argv[2]), std::atoi(argv[1]));
    return 0;
}
