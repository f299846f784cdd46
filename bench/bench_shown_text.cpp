// What it costs to put a long text on screen, whole and as the windows show it: a question
// of n short lines copied into a shown pane and laid out (CopyRich against copyRichShown,
// whose limits MaxShownTextLines and MaxShownTextChars come from these figures), and a help
// page of n short lines read and laid out by a bare QTextDocument and by HelpDocument.
// BM_Viewer*: how long the help viewer does not answer while it opens a long page and lays it
// out (the longest time between two turns of its event loop, "longest_stall_ms"), beside a
// bare QTextBrowser given the same text; "laid_out_ms" is when the layout last grew.
// BM_Viewer*/load:0 is the load as the viewer made it before (the page built and handed to
// the browser in one turn of the event loop), load:1 the viewer building the page at once,
// load:2 the viewer as it is, the page built off the GUI thread.
//
//   bench_shown_text --benchmark_filter='Viewer.*(Lines|Line|CellsOf)/'

//
//   bench_shown_text
//   bench_shown_text --benchmark_filter=Question

#include "base/rich_text.h"
#include "ui/help_document.h"
#include "ui/help_page_load.h"
#include "ui/help_window.h"
#include "ui/readable_colours.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>

#include <functional>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

namespace orvant::bench {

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

// One paragraph of n characters in words of five.
void longLine(benchmark::State &state, bool bounded) {
    const qsizetype n = state.range(0);
    orvant::RichText text;
    text.document()->setPlainText(QStringLiteral("слово ").repeated(n / 6));
    for (auto _ : state) {
        QTextEdit pane;
        pane.resize(600, 300);
        if (bounded)
            orvant::copyRichShown(text, *pane.document());
        else
            orvant::CopyRich(text, *pane.document());
        benchmark::DoNotOptimize(pane.document()->documentLayout()->documentSize());
    }
}
void BM_QuestionLineWhole(benchmark::State &state) {
    longLine(state, false);
}
void BM_QuestionLineShown(benchmark::State &state) {
    longLine(state, true);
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

// Opens a page by open() inside the event loop, then turns the loop until the page is loaded
// and its layout (the browser's scroll range) has not grown for 500 ms, noting the longest
// turn.
void stall(
    benchmark::State &state, QTextBrowser *browser, const std::function<void()> &open,
    const std::function<bool()> &loading = [] { return false; }) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    qint64 grew = 0;
    int range = -1;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
        if (const int r = browser->verticalScrollBar()->maximum(); r != range) {
            range = r;
            grew = now;
        }
    });
    tick.start();
    QTimer::singleShot(0, open);
    while (clock.elapsed() - grew < 500 || loading()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (clock.elapsed() > 120000) {
            state.SkipWithError("the layout did not end within 120 s");
            break;
        }
    }
    state.counters["longest_stall_ms"] = double(longest);
    state.counters["laid_out_ms"] = double(grew);
}

QString pageFile(const char *suffix, const QByteArray &bytes) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.") + QLatin1String(suffix));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

// 3 MB of short lines, the page the viewer once took 16 s and 870 MB over.
QByteArray shortLines() {
    return lines(190000).toUtf8();
}

// The viewer as it is: the page built off the GUI thread (background), or at once.
void viewer(benchmark::State &state, const char *suffix, const QByteArray &bytes,
            bool background = true) {
    const QString path = pageFile(suffix, bytes);
    for (auto _ : state) {
        HelpViewerWindow window;
        window.resize(640, 520);
        if (!background)
            window.setBackgroundLoadFrom(-1);
        window.show();
        QCoreApplication::processEvents();
        stall(
            state, window.browser(),
            [&] {
                window.openFile(path, {}, QStringLiteral("page"));
                window.present();
            },
            [&] { return window.isLoading(); });
    }
    state.counters["page_MB"] = double(bytes.size()) / 1e6;
}

// The load as the viewer made it before pages were built off the GUI thread: the same calls,
// one after another in the event loop's turn, on a browser of the viewer's size.
void viewerBefore(benchmark::State &state, const char *suffix, const QByteArray &bytes) {
    const QString path = pageFile(suffix, bytes);
    for (auto _ : state) {
        QTextBrowser browser;
        browser.resize(640, 480);
        browser.show();
        QCoreApplication::processEvents();
        stall(state, &browser, [&] {
            const HelpText text = readHelpFile(path);
            auto *document = new HelpDocument(QFileInfo(path).absolutePath(), &browser);
            document->setDefaultFont(browser.font());
            document->setPage(text.text, text.format);
            if (text.format == HelpFormat::Markdown)
                orvant::addHeadingAnchors(document);
            orvant::adaptDocumentColours(document, browser.palette());
            browser.setDocument(document);
        });
    }
    state.counters["page_MB"] = double(bytes.size()) / 1e6;
}

// range(1): 0 the load as it was before, 1 the viewer building the page at once, 2 the
// viewer as it is (the page built in the background).
void viewerRow(benchmark::State &state, const char *suffix, const QByteArray &bytes) {
    if (state.range(1) == 0)
        viewerBefore(state, suffix, bytes);
    else
        viewer(state, suffix, bytes, state.range(1) == 2);
}

void BM_ViewerLinesBare(benchmark::State &state) {
    const QString text = QString::fromUtf8(shortLines());
    for (auto _ : state) {
        QTextBrowser browser;
        browser.resize(640, 520);
        browser.show();
        QCoreApplication::processEvents();
        stall(state, &browser, [&] { browser.setPlainText(text); });
    }
}
void BM_ViewerLines(benchmark::State &state) {
    viewer(state, "txt", shortLines());
}
void BM_ViewerLinesHtml(benchmark::State &state) {
    viewer(state, "html", shortLines().replace('\n', "<br>\n"));
}
void BM_ViewerCells(benchmark::State &state) {
    QByteArray cells = "<table>";
    for (int i = 0; i < 400; ++i)
        cells += "<tr>" + QByteArray("<td>ячейка</td>").repeated(50) + "</tr>";
    viewer(state, "html", cells + "</table>");
}

// Rows of range(0) lines, characters or cells; range(1) the load (viewerRow), side by side.
QByteArray lineText(qsizetype chars) {
    return QByteArray("слово ").repeated(chars / 6);
}
void BM_ViewerTextLines(benchmark::State &state) {
    viewerRow(state, "txt", lines(int(state.range(0))).toUtf8());
}
void BM_ViewerHtmlLines(benchmark::State &state) {
    viewerRow(state, "html", lines(int(state.range(0))).toUtf8().replace('\n', "<br>\n"));
}
void BM_ViewerMarkdownLines(benchmark::State &state) {
    viewerRow(state, "md", lines(int(state.range(0))).toUtf8());
}
void BM_ViewerTextLine(benchmark::State &state) {
    viewerRow(state, "txt", lineText(state.range(0)));
}
void BM_ViewerHtmlLine(benchmark::State &state) {
    viewerRow(state, "html", "<p>" + lineText(state.range(0)) + "</p>");
}
void BM_ViewerCellsOf(benchmark::State &state) {
    QByteArray cells = "<table>";
    for (int i = 0; i < state.range(0) / 50; ++i)
        cells += "<tr>" + QByteArray("<td>ячейка</td>").repeated(50) + "</tr>";
    viewerRow(state, "html", cells + "</table>");
}

void lineCounts(benchmark::internal::Benchmark *b) {
    b->ArgNames({"lines", "load"});
    for (int n : {80000, 160000, 320000}) {
        for (int load : {0, 1, 2})
            b->Args({n, load});
    }
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

void lineLengths(benchmark::internal::Benchmark *b) {
    b->ArgNames({"chars", "load"});
    for (int n : {250000, 1000000, 4000000}) {
        for (int load : {0, 1, 2})
            b->Args({n, load});
    }
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

void cellCounts(benchmark::internal::Benchmark *b) {
    b->ArgNames({"cells", "load"});
    for (int n : {5000, 15000}) {
        for (int load : {0, 1, 2})
            b->Args({n, load});
    }
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int n = 2500; n <= 40000; n *= 2)
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

} // namespace

BENCHMARK(BM_QuestionWhole)->Apply(sizes)->Arg(80000)->Arg(160000)->Arg(320000);
BENCHMARK(BM_QuestionShown)->Apply(sizes)->Arg(80000)->Arg(160000)->Arg(320000);
BENCHMARK(BM_QuestionLineWhole)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_QuestionLineShown)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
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

BENCHMARK(BM_ViewerLinesBare)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ViewerLines)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ViewerLinesHtml)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ViewerCells)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ViewerTextLines)->Apply(lineCounts);
BENCHMARK(BM_ViewerHtmlLines)->Apply(lineCounts);
BENCHMARK(BM_ViewerMarkdownLines)->Apply(lineCounts);
BENCHMARK(BM_ViewerTextLine)->Apply(lineLengths);
BENCHMARK(BM_ViewerHtmlLine)->Apply(lineLengths);
BENCHMARK(BM_ViewerCellsOf)->Apply(cellCounts);

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    return runBenchmarks<QApplication>(argc, argv);
}
