// Texts whose cost once grew with the square of their size: many fonts, table rows, list
// items and colours that Qt's format hash cannot tell apart. Each is read and laid out on a
// page as wide as the test program's answer pane at four sizes; the "BigO" line of each
// family says how the time grows.
//
//   bench_rtf_cost
//   bench_rtf_cost --benchmark_filter=Rows

#include "rtf/rtf_reader.h"
#include "tests/support/hostile_inputs.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

namespace orvant::bench {

using namespace orvant::testing; // the fixtures of the suites

namespace {

QByteArray listItems(int n) {
    return "{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0{\\leveltext"
           "\\'02\\'00.;}{\\levelnumbers\\'01;}}\\listid1}}{\\*\\listoverridetable{\\listoverride"
           "\\listid1\\ls1}}" +
           QByteArray("\\pard\\ls1\\ilvl0 item\\par").repeated(n) + "}";
}

void readAndLayOut(benchmark::State &state, QByteArray (*make)(int)) {
    const int n = int(state.range(0));
    const QByteArray rtf = make(n);
    for (auto _ : state) {
        QTextDocument document;
        if (!rtf::read(rtf, &document).ok())
            state.SkipWithError("read failed");
        document.setPageSize(QSizeF(580, 1e6));
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    }
    state.SetComplexityN(n);
    state.counters["input_KB"] = double(rtf.size()) / 1e3;
}

void BM_Fonts(benchmark::State &state) {
    readAndLayOut(state, hostile::fonts);
}
void BM_Rows(benchmark::State &state) {
    readAndLayOut(state, hostile::rows);
}
void BM_ListItems(benchmark::State &state) {
    readAndLayOut(state, listItems);
}
void BM_Colors(benchmark::State &state) {
    readAndLayOut(state, hostile::colors);
}

} // namespace

// Four sizes, each twice the one before.
template <int First> void sizes(benchmark::internal::Benchmark *b) {
    for (int n = First; n <= 8 * First; n *= 2)
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(BM_Fonts)->Apply(sizes<5000>);
BENCHMARK(BM_Rows)->Apply(sizes<2500>);
BENCHMARK(BM_ListItems)->Apply(sizes<2500>);
BENCHMARK(BM_Colors)->Apply(sizes<6250>);

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    return runBenchmarks(argc, argv);
}
