// Importing 5,000 questions from GIFT and from Moodle XML (with a picture in every tenth
// question), against loading the same questions from a base file.

#include "base/base_file.h"
#include "exchange/exchange.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace orvant::bench {

namespace {

constexpr int Questions = 5000;

// The same questions in three formats. The GIFT text is the source, and the other two are written
// from what was read out of it.
struct Files {
    QByteArray gift;
    QByteArray moodle;
    QByteArray base;
};

const Files &files() {
    static const Files built = [] {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The temporary painter is destroyed at the end of this statement, which finishes the
        // painting before the image is saved.
        QPainter(&image).fillRect(8, 8, 30, 20, Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const QString data = u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64());

        QString gift;
        for (int q = 0; q < Questions; ++q) {
            // The first arg puts q into both %1 places, the second fills %2 with the picture or
            // with nothing. Questions 0, 10, 20 and so on get the picture, 500 in all.
            gift += u"::Тема %1::[html]<p>Вопрос %1: что <b>верно</b> о <i>законах</i> "
                    u"Ньютона?%2</p> {\n"_s.arg(q)
                        .arg(q % 10 == 0 ? u"<img src=\""_s + data + u"\">"_s : QString());
            // One answer in four is marked right with "=", and its place rotates: for question 6
            // it is answer 2, as 6 % 4 = 2.
            for (int a = 0; a < 4; ++a)
                gift +=
                    (a == q % 4 ? u"\t="_s : u"\t~"_s) + u"Ответ %1 на вопрос %2\n"_s.arg(a).arg(q);
            gift += u"}\n\n"_s;
        }
        Files f;
        f.gift = gift.toUtf8();
        exchange::Imported imported;
        if (!exchange::readQuestions(exchange::Format::Gift, f.gift, &imported))
            qFatal("the benchmark's GIFT does not read");
        orvant::BaseDocument document;
        // The header has to be set first, because the next line moves the imported questions away.
        exchange::setImportedHeader(document.Header, imported);
        exchange::appendImported(document, std::move(imported));
        QStringList report;
        exchange::writeQuestions(exchange::Format::MoodleXml, document, &f.moodle, &report);
        orvant::saveBaseToBytes(document, &f.base);
        return f;
    }();
    return built;
}

void importGift(benchmark::State &state) {
    const Files &f = files();
    for (auto _ : state) {
        // A new result in each pass, so questions do not pile up, and destroying them is timed as
        // well.
        exchange::Imported imported;
        benchmark::DoNotOptimize(
            exchange::readQuestions(exchange::Format::Gift, f.gift, &imported));
    }
    // The size of one input, not a rate: 5,242,880 bytes would show as 5.
    state.counters["MiB"] = double(f.gift.size()) / (1024 * 1024);
}

void importMoodleXml(benchmark::State &state) {
    const Files &f = files();
    for (auto _ : state) {
        exchange::Imported imported;
        benchmark::DoNotOptimize(
            exchange::readQuestions(exchange::Format::MoodleXml, f.moodle, &imported));
    }
    state.counters["MiB"] = double(f.moodle.size()) / (1024 * 1024);
}

void loadBase(benchmark::State &state) {
    const Files &f = files();
    for (auto _ : state) {
        // Starts from an empty document in each pass, as the two imports do.
        orvant::BaseDocument document;
        benchmark::DoNotOptimize(orvant::loadBaseFromBytes(f.base, document));
    }
    state.counters["MiB"] = double(f.base.size()) / (1024 * 1024);
}

} // namespace

// Three fixed passes instead of a count chosen by the library.
BENCHMARK(importGift)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(importMoodleXml)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(loadBase)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    // The inputs are built when the first benchmark to run calls files(), ahead of its timed loop.
    return runBenchmarks(argc, argv);
}
