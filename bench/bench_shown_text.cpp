// What it costs to put a long text on screen, whole and as the windows show it: a question
// of n short lines copied into a shown pane and laid out (CopyRich against copyRichShown,
// whose limits MaxShownTextLines and MaxShownTextChars come from these figures), and a help
// page of n short lines read and laid out by a bare QTextDocument and by HelpDocument.
//
//   bench_shown_text
//   bench_shown_text --benchmark_filter=Question

#include "base/rich_text.h"
#include "ui/help_document.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextEdit>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

namespace {

QString lines(int n) {
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("строка %1\n").arg(i);
    return text;
}

void question(benchmark::State &state, bool bounded) {
    const int n = int(state.range(0));
    orvant::RichText text;
    text.document()->setPlainText(lines(n));
    for (auto _ : state) {
        QTextEdit pane;
        pane.resize(600, 300);
        if (bounded)
            orvant::copyRichShown(text, *pane.document());
        else
            orvant::CopyRich(text, *pane.document());
        benchmark::DoNotOptimize(pane.document()->documentLayout()->documentSize());
    }
    state.SetComplexityN(n);
}

void BM_QuestionWhole(benchmark::State &state) {
    question(state, false);
}
void BM_QuestionShown(benchmark::State &state) {
    question(state, true);
}

void helpPage(benchmark::State &state, HelpFormat format, bool bounded) {
    const QString page = lines(int(state.range(0)));
    for (auto _ : state) {
        QTextDocument bare;
        HelpDocument help({});
        QTextDocument &document = bounded ? help : bare;
        if (bounded)
            help.setPage(page, format);
        else if (format == HelpFormat::Markdown)
            bare.setMarkdown(page);
        else
            bare.setPlainText(page);
        document.setPageSize(QSizeF(600, 1e7));
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    }
    state.SetComplexityN(state.range(0));
}

void BM_HelpTextBare(benchmark::State &state) {
    helpPage(state, HelpFormat::PlainText, false);
}
void BM_HelpTextBounded(benchmark::State &state) {
    helpPage(state, HelpFormat::PlainText, true);
}
void BM_HelpMarkdownBare(benchmark::State &state) {
    helpPage(state, HelpFormat::Markdown, false);
}
void BM_HelpMarkdownBounded(benchmark::State &state) {
    helpPage(state, HelpFormat::Markdown, true);
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int n = 2500; n <= 40000; n *= 2)
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

} // namespace

BENCHMARK(BM_QuestionWhole)->Apply(sizes);
BENCHMARK(BM_QuestionShown)->Apply(sizes);
BENCHMARK(BM_HelpTextBare)->Apply(sizes);
BENCHMARK(BM_HelpTextBounded)->Apply(sizes);
BENCHMARK(BM_HelpMarkdownBare)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_HelpMarkdownBounded)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char **argv) {
    return runBenchmarks<QApplication>(argc, argv);
}
