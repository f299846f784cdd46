// Our RTF reader and writer against Qt's own HTML import and export of the same content.
// The input is made here: about 2 MB of RTF as Windows rich-edit controls write it (cp1251,
// Cyrillic as \'hh, mixed character formats, a few PNG pictures, a table).
//
//   bench_rtf                      all four, with peak memory in the "maxrss_MB" counter
//   bench_rtf --benchmark_filter=Read

#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QStringEncoder>
#include <QTextDocument>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace orvant::bench {

namespace {

// Linux gives ru_maxrss in kilobytes, hence the division by 1024. It is the peak of the whole
// process and never falls, so a benchmark that runs after another reports at least the earlier
// one's figure. To compare memory, run each one in its own process with a filter.
double maxRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// ASCII passes through, with backslash and braces escaped because RTF would take them as syntax;
// each other byte becomes \'hh. "Ёжик" encodes to a8 e6 e8 ea and comes out as \'a8\'e6\'e8\'ea,
// four characters a byte, the worst case the reserve allows for.
QByteArray cp1251Hex(const QString &text) {
    QStringEncoder encoder("windows-1251");
    const QByteArray bytes = encoder.encode(text);
    QByteArray out;
    out.reserve(bytes.size() * 4);
    for (char c : bytes) {
        // Where plain char is signed, Cyrillic bytes are negative: without the cast they would
        // pass the ASCII test below and go out raw.
        const auto b = uchar(c);
        if (b < 0x80) {
            if (c == '\\' || c == '{' || c == '}')
                out += '\\';
            out += c;
        } else {
            out += "\\'";
            out += QByteArray::number(b, 16).rightJustified(2, '0');
        }
    }
    return out;
}

// The goal sizes are in twips, 15 to a pixel at 96 dpi: 160 pixels give 2400 and 120 give 1800.
// The seed shifts the red channel, so the pictures differ from one another.
QByteArray pngPicture(int seed) {
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 3 + seed * 40) & 255, (y * 5) & 255, (x ^ y) & 255));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QByteArray out = "{\\pict\\pngblip\\picw160\\pich120\\picwgoal2400\\pichgoal1800\r\n";
    const QByteArray hex = png.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128)
        out += hex.mid(i, 128) + "\r\n";
    out += '}';
    return out;
}

QByteArray makeDocument() {
    QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fnil\\fcharset204 "
        "Arial;}{\\f1\\fswiss\\fcharset204 Times New Roman;}{\\f2\\fnil\\fcharset0 "
        "Courier New;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;"
        "\\red0\\green0\\blue255;}\r\n{\\*\\generator Msftedit 5.41.21.2510;}"
        "\\viewkind4\\uc1\\pard\\lang1049\\f0\\fs20 ";
    const QStringList words = {u"Вопрос"_s,
                               u"ответ"_s,
                               u"правильный"_s,
                               u"текст"_s,
                               u"база"_s,
                               u"тест"_s,
                               QStringLiteral("question"),
                               QStringLiteral("answer"),
                               u"Ёжик"_s,
                               u"щука"_s,
                               QStringLiteral("formula"),
                               u"задание"_s};
    int n = 0;
    int picture = 0;
    // The size is tested only between paragraphs, so the text ends somewhat above the limit, by
    // what the last pass added.
    while (rtf.size() < 1'950'000) {
        // One paragraph: runs with their own formats, now and then a \uN and a \line.
        if (n % 7 == 0)
            rtf += "\\pard\\qj\\li360\\sa120 ";
        else if (n % 7 == 3)
            rtf += "\\pard\\qc\\sb60 ";
        for (int w = 0; w < 40; ++w) {
            // A step of 3 through twelve words gives each paragraph four of them in rotation:
            // paragraph 0 uses indexes 0, 3, 6 and 9, paragraph 1 uses 7, 10, 1 and 4.
            const QString &word = words[(n * 7 + w * 3) % words.size()];
            switch ((n + w) % 9) {
            case 0:
                rtf += "\\b " + cp1251Hex(word) + "\\b0 ";
                break;
            case 1:
                rtf += "\\i " + cp1251Hex(word) + "\\i0 ";
                break;
            case 2:
                rtf += "\\ul " + cp1251Hex(word) + "\\ulnone ";
                break;
            case 3:
                rtf += "\\cf1 " + cp1251Hex(word) + "\\cf0 ";
                break;
            case 4:
                rtf += "{\\f1\\fs28 " + cp1251Hex(word) + "}";
                break;
            case 5:
                rtf += "\\u1046\\'c6" + cp1251Hex(word);
                break;
            case 6:
                rtf += "{\\super 2}" + cp1251Hex(word);
                break;
            default:
                rtf += cp1251Hex(word);
                break;
            }
            // The space after a control word such as \b0 only ends that word, so the visible gap
            // between words has to be written separately.
            rtf += ' ';
        }
        if (n % 5 == 0)
            rtf += "\\line ";
        rtf += "\\par\r\n";
        ++n;
        if (n % 600 == 0 && picture < 4)
            rtf += pngPicture(picture++) + "\\par\r\n";
        if (n == 1500) {
            for (int row = 0; row < 200; ++row) {
                rtf += "\\trowd\\trgaph108\\cellx2000\\cellx4000\\cellx6000\\cellx8000\r\n";
                for (int col = 0; col < 4; ++col)
                    rtf += "\\pard\\intbl " + cp1251Hex(words[(row + col) % words.size()]) + ' ' +
                           QByteArray::number(row * 4 + col) + "\\cell ";
                rtf += "\\row\r\n";
            }
            // Ends the \intbl state. Paragraph 1500 has remainder 2 modulo 7 and writes no \pard
            // of its own, so without this it would carry on inside the table.
            rtf += "\\pard ";
        }
    }
    rtf += "}\r\n";
    return rtf;
}

// Built on first use and then shared. The benchmarks call it before their timed loops, so
// generating the text is not measured.
const QByteArray &document() {
    static const QByteArray rtf = makeDocument();
    return rtf;
}

// The HTML comes from the document our reader makes, so Qt's import is given the same content, as
// far as toHtml expresses it.
const QString &documentHtml() {
    static const QString html = [] {
        QTextDocument doc;
        rtf::read(document(), &doc);
        return doc.toHtml();
    }();
    return html;
}

void BM_RtfRead(benchmark::State &state) {
    const QByteArray &rtf = document();
    int characters = 0;
    for (auto _ : state) {
        QTextDocument doc;
        const orvant::Status status = rtf::read(rtf, &doc);
        if (!status.ok())
            state.SkipWithError("read failed");
        characters = doc.characterCount();
        benchmark::DoNotOptimize(characters);
    }
    state.counters["characters"] = characters;
    state.SetBytesProcessed(state.iterations() * rtf.size());
    state.counters["input_MB"] = double(rtf.size()) / 1e6;
    state.counters["maxrss_MB"] = maxRssMb();
}

void BM_QtSetHtml(benchmark::State &state) {
    const QString &html = documentHtml();
    int characters = 0;
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(html);
        characters = doc.characterCount();
        benchmark::DoNotOptimize(characters);
    }
    state.counters["characters"] = characters;
    // QString holds two bytes per UTF-16 unit, so this is the size in memory, not that of a UTF-8
    // file.
    state.counters["input_MB"] = double(html.size() * 2) / 1e6;
    state.counters["maxrss_MB"] = maxRssMb();
}

// The document is read once outside the loop; only writing into a fresh array is timed. The peak
// memory still includes that read.
void BM_RtfWrite(benchmark::State &state) {
    QTextDocument doc;
    rtf::read(document(), &doc);
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray out;
        if (!rtf::write(doc, &out).ok())
            state.SkipWithError("write failed");
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["output_MB"] = double(size) / 1e6;
    state.counters["maxrss_MB"] = maxRssMb();
}

void BM_QtToHtml(benchmark::State &state) {
    QTextDocument doc;
    rtf::read(document(), &doc);
    qsizetype size = 0;
    for (auto _ : state) {
        const QString html = doc.toHtml();
        size = html.size();
        benchmark::DoNotOptimize(html.constData());
    }
    state.counters["output_MB"] = double(size * 2) / 1e6;
    state.counters["maxrss_MB"] = maxRssMb();
}

} // namespace

BENCHMARK(BM_RtfRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtSetHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtToHtml)->Unit(benchmark::kMillisecond);

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    return runBenchmarks(argc, argv);
}
