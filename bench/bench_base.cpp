// LoadBase and SaveBase of a synthetic base of 1,000 questions with 5 formatted answers each,
// against reading the same RTF texts into documents one by one. Also reports the heap a
// loaded base holds, per question, and against the file size for 10,000 questions after
// loading and after saving.

#include "base/base_file.h"
#include "rtf/rtf_reader.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace orvant::bench {

namespace {

constexpr int Questions = 1000;
constexpr int AnswersPerQuestion = 5;

// The text depends on the seed alone, so equal seeds give equal documents. It mixes four character
// formats with Cyrillic and Latin text, so that reading its RTF has to deal with format changes
// and not just one plain run.
void formattedText(QTextDocument *document, int seed) {
    QTextCursor cursor(document);
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italicRed;
    italicRed.setFontItalic(true);
    italicRed.setForeground(QColor(200, 0, 0));
    QTextCharFormat big;
    big.setFontPointSize(14);
    big.setFontUnderline(true);
    cursor.insertText(u"Вопрос %1: какое из утверждений о "_s.arg(seed), plain);
    cursor.insertText(u"законах Ньютона"_s, bold);
    cursor.insertText(u" верно для "_s, plain);
    cursor.insertText(u"инерциальных систем отсчёта"_s, italicRed);
    cursor.insertText(u"? Formula: F = m·a, "_s, plain);
    cursor.insertText(u"единицы СИ"_s, big);
    // Seeds divisible by 3, 0 included, get a second, centred paragraph. Seed 6 ends with "№ 42",
    // while seed 7 stays a single paragraph.
    if (seed % 3 == 0) {
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        cursor.insertBlock(centred);
        cursor.insertText(u"Второй абзац с пояснением, № %1."_s.arg(seed * 7), plain);
    }
}

// Both members come from one document, so the benchmarks with the file format and those without it
// work on the same texts.
struct Synthetic {
    QByteArray image;
    std::vector<QByteArray> texts; // every text's RTF, in file order
};

// Built on the first call and kept until the program ends. The benchmarks call it before their
// loops, so the building is not timed.
const Synthetic &synthetic() {
    static const Synthetic data = [] {
        Synthetic s;
        BaseDocument document;
        document.Header.BaseName.setString(u"Синтетическая база"_s);
        document.Header.BallSys = 5;
        document.Header.UsedQuestsNum = Questions;
        for (int q = 0; q < Questions; ++q) {
            // The reference is used only within this pass, before the next emplace_back on Base
            // could move the elements.
            TDataBase &quest = document.Base.emplace_back();
            formattedText(quest.Quest.document(), q);
            for (int a = 0; a < AnswersPerQuestion; ++a) {
                TAnswer &answer = quest.Answers.emplace_back();
                // Question 12, answer 3 gets seed 123, which is divisible by 3 and so brings a
                // second paragraph. With fewer than ten answers per question no two answers share
                // a seed.
                formattedText(answer.Answer.document(), q * 10 + a);
                answer.HelpSection.setString(u"раздел_%1"_s.arg(a));
            }
        }
        // Everything here is measured on this image, so a failed save ends the program.
        if (!saveBaseToBytes(document, &s.image))
            std::abort();
        // A question is followed by its answers, which makes six entries per question: question 2
        // is at index 12 and its answer 3 at index 16.
        for (const TDataBase &quest : document.Base) {
            s.texts.emplace_back();
            quest.Quest.save(&s.texts.back());
            for (const TAnswer &answer : quest.Answers) {
                s.texts.emplace_back();
                answer.Answer.save(&s.texts.back());
            }
        }
        return s;
    }();
    return data;
}

// The static directory lasts until the program ends and is then removed. Each call returns the
// same path, so the load and save benchmarks use one file.
QString tempFile() {
    static QTemporaryDir dir;
    return dir.filePath(u"bench.otb"_s);
}

// Marks the run as failed but returns normally, so the caller's current pass still runs to its
// end.
void requireLoad(benchmark::State &state, const Status &status) {
    if (!status)
        state.SkipWithError(status.message().toUtf8().constData());
}

// Each iteration replaces the previous base, as opening a second base does.
void BM_LoadBaseFromBytes(benchmark::State &state) {
    const Synthetic &s = synthetic();
    BaseDocument document;
    for (auto _ : state) {
        requireLoad(state, loadBaseFromBytes(s.image, document));
        // Makes the loaded questions count as used, so the compiler cannot drop the work.
        benchmark::DoNotOptimize(document.Base.data());
    }
    state.SetBytesProcessed(state.iterations() * s.image.size());
}

void BM_LoadBaseFile(benchmark::State &state) {
    const Synthetic &s = synthetic();
    QFile file(tempFile());
    // A short write counts as a failure too, since a truncated base would not be the one measured.
    if (!file.open(QIODevice::WriteOnly) || file.write(s.image) != s.image.size())
        std::abort();
    // Closing flushes QFile's buffer; before that LoadBase could find an incomplete file.
    file.close();
    BaseDocument document;
    for (auto _ : state)
        requireLoad(state, LoadBase(tempFile(), document));
    state.SetBytesProcessed(state.iterations() * s.image.size());
}

// The reference: the same 6,000 texts read into 6,000 documents, kept until the next round
// replaces them.
void BM_ReadTextsReference(benchmark::State &state) {
    const Synthetic &s = synthetic();
    std::vector<std::unique_ptr<QTextDocument>> kept;
    for (auto _ : state) {
        std::vector<std::unique_ptr<QTextDocument>> documents;
        // Room for all the pointers is taken at once, so the vector does not grow while the texts
        // are read.
        documents.reserve(s.texts.size());
        for (const QByteArray &text : s.texts) {
            auto &document = documents.emplace_back(std::make_unique<QTextDocument>());
            if (!rtf::read(text, document.get()))
                state.SkipWithError("rtf::read failed");
        }
        // After the swap the previous round's documents are in the local vector and are destroyed
        // at the end of this pass, inside the timed part. Two full sets exist for that moment.
        kept.swap(documents);
    }
    // Counts the bytes of the base image, not of the RTF texts, so that the rate compares directly
    // with the load benchmarks.
    state.SetBytesProcessed(state.iterations() * s.image.size());
}

// The same texts into holders, without the file format: what the holder itself costs.
void BM_ReadTextsIntoHolders(benchmark::State &state) {
    const Synthetic &s = synthetic();
    std::vector<RichText> kept;
    for (auto _ : state) {
        std::vector<RichText> holders;
        // The holders are stored by value, so without this a growing vector would move them and
        // add that cost to the result.
        holders.reserve(s.texts.size());
        for (const QByteArray &text : s.texts) {
            if (!holders.emplace_back().load(text))
                state.SkipWithError("RichText::load failed");
        }
        kept.swap(holders);
    }
    state.SetBytesProcessed(state.iterations() * s.image.size());
}

// An empty Base means not loaded yet. The save benchmarks share this document and fetch it before
// their loops, so they save a base that came from bytes and do not time its loading.
BaseDocument &loadedBase() {
    static BaseDocument document;
    if (document.Base.empty())
        loadBaseFromBytes(synthetic().image, document);
    return document;
}

void BM_SaveBaseToBytes(benchmark::State &state) {
    const BaseDocument &document = loadedBase();
    for (auto _ : state) {
        // A new array in each pass, so allocating the output is part of the measured time.
        QByteArray image;
        saveBaseToBytes(document, &image);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(state.iterations() * synthetic().image.size());
}

void BM_SaveBaseFile(benchmark::State &state) {
    const BaseDocument &document = loadedBase();
    for (auto _ : state) {
        if (Status status = SaveBase(tempFile(), document); !status)
            state.SkipWithError(status.message().toUtf8().constData());
    }
    state.SetBytesProcessed(state.iterations() * synthetic().image.size());
}

// glibc counts blocks inside its arenas in uordblks and large blocks mapped on their own in
// hblkhd; without the second, big buffers would be missed.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The synthetic base repeated times over (10,000 questions for 10): the heap it holds
// against its file size after LoadBase, after SaveBase, and after every plain text was asked
// for once (as the editor's list does).
void reportLargeBase(int times) {
    const QByteArray &one = synthetic().image;
    // The header is taken once and the bytes after it are appended times over. The header's
    // UsedQuestsNum therefore stays 1,000 while the image holds 10,000 questions for 10.
    QByteArray image = one.left(TBaseHeader::Size);
    for (int i = 0; i < times; ++i)
        image += QByteArrayView(one).sliced(TBaseHeader::Size);
    malloc_trim(0);
    // Read after the image is built and before the document is created, so the image is left out
    // and the BaseDocument object itself is counted.
    const size_t before = heapInUse();
    auto document = std::make_unique<BaseDocument>();
    if (!loadBaseFromBytes(image, *document))
        return;
    // Reads the heap anew at each call against the same baseline: 2.00 means that twice the file's
    // bytes are held.
    const auto ratio = [&] {
        malloc_trim(0);
        return double(heapInUse() - before) / double(image.size());
    };
    std::printf("memory: %d questions, file %lld bytes: %.2f x the file after LoadBase\n",
                Questions * times, static_cast<long long>(image.size()), ratio());
    QByteArray saved;
    saveBaseToBytes(*document, &saved);
    // Frees the saved image first, so that the next ratio shows just what the base still holds.
    saved = QByteArray();
    std::printf("memory: %.2f x the file after saveBaseToBytes\n", ratio());
    for (const TDataBase &quest : document->Base)
        benchmark::DoNotOptimize(quest.Quest.plainText().size());
    std::printf("memory: %.2f x the file with every question's plain text kept\n", ratio());
}

// Heap held by a loaded base: mallinfo2 before and after, the image itself not counted.
void reportMemory() {
    // Must come before the baseline: the first call builds the image and the 6,000 texts, which
    // would otherwise count as held by the base.
    const Synthetic &s = synthetic();
    malloc_trim(0);
    const size_t before = heapInUse();
    {
        auto document = std::make_unique<BaseDocument>();
        if (!loadBaseFromBytes(s.image, *document)) {
            std::printf("memory: the synthetic base does not load\n");
            return;
        }
        const size_t held = heapInUse() - before;
        // Whole-number division over 1,000 questions and 1,000 × (5 + 1) = 6,000 texts: 12,000,000
        // bytes would print as 12,000 per question and 2,000 per text.
        std::printf("memory: base of %d questions x %d answers, image %lld bytes: heap held "
                    "%zu bytes, %zu bytes per question, %zu per text\n",
                    Questions, AnswersPerQuestion, static_cast<long long>(s.image.size()), held,
                    held / Questions, held / (Questions * (AnswersPerQuestion + 1)));

        QByteArray saved;
        saveBaseToBytes(*document, &saved);
        saved = QByteArray();
        malloc_trim(0);
        std::printf("memory: after saveBaseToBytes the base holds %zu bytes, %.2f x the file\n",
                    heapInUse() - before, double(heapInUse() - before) / double(s.image.size()));

        // A new baseline, since the loaded base is still alive; the difference covers the bare
        // documents and the vector of pointers to them.
        const size_t docsBefore = heapInUse();
        std::vector<std::unique_ptr<QTextDocument>> documents;
        for (const QByteArray &text : s.texts) {
            documents.emplace_back(std::make_unique<QTextDocument>());
            rtf::read(text, documents.back().get());
        }
        const size_t docsHeld = heapInUse() - docsBefore;
        std::printf("memory: the same texts in bare QTextDocuments: %zu bytes per question\n",
                    docsHeld / Questions);

        const size_t emptyBefore = heapInUse();
        std::vector<std::unique_ptr<QTextDocument>> empty;
        // The count must match the divisor in the printf below.
        for (int i = 0; i < 1000; ++i)
            empty.emplace_back(std::make_unique<QTextDocument>());
        std::printf("memory: one empty QTextDocument: %zu bytes\n",
                    (heapInUse() - emptyBefore) / 1000);
    }
    // The block above has ended, so its base and documents are freed before the large base takes
    // its own baseline.
    reportLargeBase(10);
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_LoadBaseFromBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBaseFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextsReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextsIntoHolders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseToBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseFile)->Unit(benchmark::kMillisecond);

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    return runBenchmarks(argc, argv, reportMemory);
}
