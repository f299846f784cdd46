// Opening a large base, step by step, at 1,000, 10,000 and 50,000 questions (the bases of
// bench/large_base.h, five answers each): reading the file alone (the floor, as `cat` would),
// LoadBase, the damaged-text check the editor makes after opening, and the entry texts of
// the first screen of the list. Where the editor's opening spends its time before its first
// paint; for the whole editor under X see scripts/bench-startup.

#include "base/base_check.h"
#include "base/base_file.h"
#include "base/file_read.h"
#include "bench/large_base.h"

#include <QTemporaryDir>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <map>

using namespace Qt::StringLiterals;

namespace orvant::bench {

namespace {

QTemporaryDir &baseDir() {
    static QTemporaryDir dir;
    return dir;
}

const QString &baseFile(int questions) {
    static std::map<int, QString> files;
    QString &file = files[questions];
    if (file.isEmpty()) {
        file = baseDir().filePath(u"base%1.otb"_s.arg(questions));
        writeLargeBase(file, questions);
    }
    return file;
}

void BM_ReadFile(benchmark::State &state) {
    const QString &file = baseFile(int(state.range(0)));
    for (auto _ : state) {
        const orvant::FileRead read = orvant::readRegularFile(file, orvant::MaxBaseFileSize);
        if (!read.ok())
            state.SkipWithError("cannot read");
        benchmark::DoNotOptimize(read.bytes.constData());
    }
}

// A new document each round, freed outside the timing, as the editor opens into a new one.
void BM_LoadBase(benchmark::State &state) {
    const QString &file = baseFile(int(state.range(0)));
    for (auto _ : state) {
        auto document = std::make_unique<orvant::BaseDocument>();
        if (!orvant::LoadBase(file, *document))
            state.SkipWithError("cannot load");
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
}

void BM_DamagedTexts(benchmark::State &state) {
    orvant::BaseDocument document;
    if (!orvant::LoadBase(baseFile(int(state.range(0))), document))
        state.SkipWithError("cannot load");
    for (auto _ : state)
        benchmark::DoNotOptimize(orvant::damagedTexts(document).size());
}

// Freeing an open base (opening another one, or leaving the program).
void BM_FreeBase(benchmark::State &state) {
    const QString &file = baseFile(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<orvant::BaseDocument>();
        if (!orvant::LoadBase(file, *document))
            state.SkipWithError("cannot load");
        state.ResumeTiming();
        document.reset();
    }
}

} // namespace

BENCHMARK(BM_ReadFile)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBase)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DamagedTexts)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeBase)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    return runBenchmarks(argc, argv, [] {
        for (int questions : {1000, 10000, 50000})
            baseFile(questions);
    });
}
