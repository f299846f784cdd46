#pragma once
// What the hostile-input suites and the cost benchmark share: the process's use of memory and
// processor time, and generators of RTF
// texts whose cost once grew with the square of their size.

#include <QByteArray>

#include <cstdio>

#include <sys/resource.h>

namespace orvant::testing::hostile {

// The sanitizer build runs unoptimised and instrumented: it takes a few times the memory and
// processor time of a normal build, so its bounds are wider by this factor. The faults these
// bounds catch cost ten times and more.
#ifdef ORVANT_SANITIZED
inline constexpr int BoundScale = 3;
#else
inline constexpr int BoundScale = 1;
#endif

struct Usage {
    double cpuSeconds;
    qint64 peakKiB; // peak resident size so far
};

inline Usage usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    qint64 peak = u.ru_maxrss;
    // The kernel's high-water mark, unlike ru_maxrss, can be reset (resetPeak).
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            long long kib = 0;
            if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) {
                peak = kib;
                break;
            }
        }
        std::fclose(status);
    }
    return {seconds(u.ru_utime) + seconds(u.ru_stime), peak};
}

// Makes the peak resident size the current one, so that what a suite's set-up took is not
// counted against a row.
inline void resetPeak() {
    if (FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// n fonts, each used once.
inline QByteArray fonts(int n) {
    QByteArray table, text;
    for (int i = 0; i < n; ++i) {
        table += "{\\f" + QByteArray::number(i) + " Font" + QByteArray::number(i) + ";}";
        text += "\\f" + QByteArray::number(i) + " x";
    }
    return "{\\rtf1{\\fonttbl" + table + "}" + text + "}";
}

// A table of n rows of two cells.
inline QByteArray rows(int n) {
    return "{\\rtf1" +
           QByteArray("\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row").repeated(n) +
           "}";
}

// n colours that differ in value only, so that Qt's format hash cannot tell them apart; one
// paragraph each.
inline QByteArray colors(int n) {
    QByteArray table, text;
    for (int i = 0; i < n; ++i) {
        table += "\\red" + QByteArray::number(i % 256) + "\\green" +
                 QByteArray::number(i / 256 % 256) + "\\blue" + QByteArray::number(i * 7 % 256) +
                 ";";
        text += "\\cf" + QByteArray::number(i + 1) + " y\\par ";
    }
    return "{\\rtf1{\\colortbl;" + table + "}" + text + "}";
}

} // namespace orvant::testing::hostile
