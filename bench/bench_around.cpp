// Everything around a base, each beside what it is compared with, all in one run: every case
// is a child process of its own, timed from start to exit by the wall clock and measured for
// its own peak resident memory (wait4), so a large case never masks the memory of a small one.
//
//   GIFT import (otbtool import)          vs  LoadBase of the same questions, gift-pegjs
//   Moodle XML import (otbtool import)    vs  xmllint --noout of the file
//   export to GIFT / Moodle XML           vs  LoadBase
//   otbtool build, otbtool dump           vs  cat of the file
//
// The start of a process counts on both sides; "startup" (otbtool --version, and this
// program loading nothing) is the part of every figure that is no work. The inputs are made
// once into build/bench/around-data/N/ and kept for later runs (delete the folder to make them
// anew). The counters: peakMiB (the child's peak), xFile (the peak over the size of the file
// the row is about: the base, or the input of an import).
//
//   build/bench/bench_around [--benchmark_filter=...]
//   build/bench/bench_around --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// (the runs of all cases mixed, so that each meets the machine's load alike; take medians)
//   ORVANT_BENCH_BEFORE=/path/to/old/otbtool build/bench/bench_around
// also runs every otbtool case with the other otbtool ("..._before"), each right after ours.
// gift-pegjs runs when tests/node/node_modules holds it (scripts/setup installs it).

#include "base/base_file.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace orvant::bench {

namespace {

const QString Otbtool = QStringLiteral(ORVANT_OTBTOOL);
// ORVANT_BENCH_BEFORE names another otbtool (an older build) measured beside this one.
const QString Before = qEnvironmentVariable("ORVANT_BENCH_BEFORE");
const QString NodeReader = QStringLiteral(ORVANT_SOURCE_DIR "/tests/node/read_gift.js");
QString selfPath;

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the child: far less shaken by the load
    double peakMiB = 0;
};

// Runs program with args, stdin from /dev/null, stdout into outFile (or /dev/null), stderr
// dropped; waits for it and takes its own rusage.
ChildRun runChild(const QString &program, const QStringList &args, const QString &outFile = {}) {
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : args)
        storage.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const QByteArray out = outFile.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(outFile);

    ChildRun run;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.peakMiB = double(usage.ru_maxrss) / 1024;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // otbtool's 3 means "not everything carried over", which a GIFT of pictures can be.
    run.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
    return run;
}

QString pictureFile() {
    static const QString path = [] {
        const QString p =
            QDir(QStringLiteral(ORVANT_BINARY_DIR "/bench/around-data")).filePath(u"picture.png"_s);
        if (!QFile::exists(p)) {
            QDir().mkpath(QFileInfo(p).path());
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter(&image).fillRect(8, 8, 30, 20, Qt::blue);
            image.save(p, "PNG");
        }
        return p;
    }();
    return path;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// GIFT's escapes, so that a strict reader (gift-pegjs) reads the file too.
QString giftEscaped(const QString &text) {
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (c == u':' || c == u'=' || c == u'~' || c == u'#' || c == u'{' || c == u'}')
            out += u'\\';
        out += c;
    }
    return out;
}

// The inputs for n questions: rich HTML with a picture in every tenth question, four answers.
struct Inputs {
    QString gift, moodle, base, json;
};

const Inputs &inputs(int n) {
    static std::map<int, Inputs> made;
    if (auto it = made.find(n); it != made.end())
        return it->second;
    const QDir dir(QStringLiteral(ORVANT_BINARY_DIR "/bench/around-data/%1").arg(n));
    QDir().mkpath(dir.path());
    Inputs in{dir.filePath(u"questions.gift"_s), dir.filePath(u"questions.xml"_s),
              dir.filePath(u"questions.otb"_s), dir.filePath(u"questions.json"_s)};
    if (!QFile::exists(in.gift) || !QFile::exists(in.json)) {
        QFile png(pictureFile());
        png.open(QIODevice::ReadOnly);
        const QString data =
            u"data:image/png;base64,"_s + QString::fromLatin1(png.readAll().toBase64());
        QString gift;
        QString json = u"{\"header\":{\"BaseName\":\"Тест\",\"BallSys\":5,\"ValidBall\":3,"
                       u"\"UsedQuestsNum\":%1},\"questions\":[\n"_s.arg(n);
        for (int q = 0; q < n; ++q) {
            const QString text =
                u"<p>Вопрос %1: что <b>верно</b> о <i>законах</i> Ньютона?%2</p>"_s.arg(q);
            gift += u"::Тема %1::[html]"_s.arg(q) +
                    giftEscaped(
                        text.arg(q % 10 == 0 ? u"<img src=\""_s + data + u"\">"_s : QString())) +
                    u" {\n"_s;
            json += u"%1{\"html\":\"%2\",\"RightAnswer\":%3,\"answers\":["_s
                        .arg(q ? u","_s : QString(),
                             text.arg(q % 10 == 0 ? u"<img src='picture.png'>"_s : QString()))
                        .arg(q % 4);
            for (int a = 0; a < 4; ++a) {
                const QString answer = u"Ответ %1 на вопрос %2"_s.arg(a).arg(q);
                gift += (a == q % 4 ? u"\t="_s : u"\t~"_s) + answer + u"\n"_s;
                json += u"%1{\"text\":\"%2\",\"HelpSection\":\"тема_%3\"}"_s.arg(
                    a ? u","_s : QString(), answer, QString::number(a));
            }
            gift += u"}\n\n"_s;
            json += u"]}\n"_s;
        }
        json += u"]}\n"_s;
        QFile::copy(pictureFile(), dir.filePath(u"picture.png"_s));
        if (!writeFile(in.gift, gift.toUtf8()) || !writeFile(in.json, json.toUtf8()))
            qFatal("cannot write the benchmark's inputs");
    }
    if (!QFile::exists(in.base) && !runChild(Otbtool, {u"import"_s, in.gift, in.base}).ok)
        qFatal("the benchmark's GIFT does not import");
    if (!QFile::exists(in.moodle) &&
        !runChild(Otbtool, {u"export"_s, in.base, in.moodle, u"--format"_s, u"moodle"_s}).ok)
        qFatal("the benchmark's base does not export");
    return made.emplace(n, in).first->second;
}

double fileMiB(const QString &path) {
    return double(QFileInfo(path).size()) / (1024 * 1024);
}

// One case: runs the child as often as the benchmark asks, timing each run.
void measure(benchmark::State &state, const QString &program, const QStringList &args,
             const QString &aboutFile, const QString &outFile = {}) {
    double peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        const ChildRun run = runChild(program, args, outFile);
        if (!run.ok) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakMiB);
        cpu += run.cpuSeconds;
    }
    state.counters["peakMiB"] = peak;
    state.counters["cpuMs"] = 1000 * cpu / double(state.iterations());
    if (!aboutFile.isEmpty()) {
        state.counters["fileMiB"] = fileMiB(aboutFile);
        state.counters["xFile"] = peak / fileMiB(aboutFile);
    }
}

QString scratch(const QString &name) {
    return QDir(QStringLiteral(ORVANT_BINARY_DIR "/bench/around-data")).filePath(name);
}

void startupOtbtool(benchmark::State &state, const QString &tool) {
    measure(state, tool, {u"--version"_s}, {});
}
void startupLoader(benchmark::State &state, const QString &) {
    measure(state, selfPath, {u"--load"_s, u"/nonexistent"_s}, {});
}

void loadBase(benchmark::State &state, const QString &) {
    const Inputs &in = inputs(int(state.range(0)));
    measure(state, selfPath, {u"--load"_s, in.base}, in.base);
}

// The peak of an import over the base it writes.
void overOutput(benchmark::State &state, const QString &out) {
    state.counters["outMiB"] = fileMiB(out);
    state.counters["xOut"] = state.counters["peakMiB"] / fileMiB(out);
}

void importGift(benchmark::State &state, const QString &tool) {
    const Inputs &in = inputs(int(state.range(0)));
    const QString out = scratch(u"imported.otb"_s);
    measure(state, tool, {u"import"_s, in.gift, out}, in.gift);
    overOutput(state, out);
}

void giftPegjs(benchmark::State &state, const QString &) {
    const Inputs &in = inputs(int(state.range(0)));
    if (!QFile::exists(QStringLiteral(ORVANT_SOURCE_DIR "/tests/node/node_modules/gift-pegjs"))) {
        state.SkipWithError("gift-pegjs is not installed (scripts/setup)");
        return;
    }
    measure(state, u"/usr/bin/env"_s, {u"node"_s, NodeReader, in.gift}, in.gift);
}

void importMoodle(benchmark::State &state, const QString &tool) {
    const Inputs &in = inputs(int(state.range(0)));
    const QString out = scratch(u"imported.otb"_s);
    measure(state, tool, {u"import"_s, in.moodle, out}, in.moodle);
    overOutput(state, out);
}

void xmllint(benchmark::State &state, const QString &) {
    const Inputs &in = inputs(int(state.range(0)));
    measure(state, u"/usr/bin/xmllint"_s, {u"--noout"_s, in.moodle}, in.moodle);
}

void exportGift(benchmark::State &state, const QString &tool) {
    const Inputs &in = inputs(int(state.range(0)));
    measure(state, tool, {u"export"_s, in.base, scratch(u"exported.gift"_s)}, in.base);
}

void exportMoodle(benchmark::State &state, const QString &tool) {
    const Inputs &in = inputs(int(state.range(0)));
    measure(state, tool, {u"export"_s, in.base, scratch(u"exported.xml"_s)}, in.base);
}

void build(benchmark::State &state, const QString &tool) {
    const Inputs &in = inputs(int(state.range(0)));
    const QString out = scratch(u"built.otb"_s);
    measure(state, tool, {u"build"_s, in.json, out}, {});
    state.counters["outMiB"] = fileMiB(out);
    state.counters["xFile"] = state.counters["peakMiB"] / fileMiB(out);
}

void dump(benchmark::State &state, const QString &tool) {
    const Inputs &in = inputs(int(state.range(0)));
    measure(state, tool, {u"dump"_s, in.base}, in.base);
}

void cat(benchmark::State &state, const QString &) {
    const Inputs &in = inputs(int(state.range(0)));
    measure(state, u"/bin/cat"_s, {in.base}, in.base);
}

// The child that only loads a base (every holder as LoadBase leaves it).
int loadOnly(const QString &fileName) {
    orvant::BaseDocument document;
    if (fileName == "/nonexistent"_L1)
        return 0;
    return orvant::LoadBase(fileName, document) ? 0 : 1;
}

} // namespace

namespace {

using Case = void (*)(benchmark::State &, const QString &tool);

// Registers a case for each size (none: one without); a case of otbtool also with the other
// otbtool when one is given, right after it.
void around(const char *name, Case run, std::vector<int> sizes, int iterations,
            bool otbtool = true) {
    if (sizes.empty())
        sizes.push_back(0);
    for (const int size : sizes) {
        std::vector<std::pair<std::string, QString>> tools{{name, Otbtool}};
        if (otbtool && !Before.isEmpty())
            tools.push_back({std::string(name) + "_before", Before});
        for (const auto &[label, tool] : tools) {
            auto *b = benchmark::RegisterBenchmark(
                label.c_str(), [run, tool = tool](benchmark::State &state) { run(state, tool); });
            // The largest size once: a run of it takes tens of seconds.
            b->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(size >= 50000 ? 1 : iterations);
            if (size > 0)
                b->Arg(size);
        }
    }
}

void registerAll() {
    around("startupOtbtool", startupOtbtool, {}, 5);
    around("startupLoader", startupLoader, {}, 5, false);
    const std::vector<int> sizes{1000, 5000, 10000, 50000};
    around("loadBase", loadBase, sizes, 3, false);
    around("importGift", importGift, sizes, 3);
    around("giftPegjs", giftPegjs, sizes, 3, false);
    around("importMoodle", importMoodle, sizes, 3);
    around("xmllint", xmllint, sizes, 3, false);
    around("exportGift", exportGift, sizes, 3);
    around("exportMoodle", exportMoodle, sizes, 3);
    around("build", build, {1000, 10000, 50000}, 1);
    around("dump", dump, {1000, 10000, 50000}, 3);
    around("cat", cat, {1000, 10000, 50000}, 3, false);
}

} // namespace

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
        // As otbtool does: a core of Qt with fonts, and nothing else.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return loadOnly(QString::fromLocal8Bit(argv[2]));
    }
    selfPath = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    registerAll();
    return runBenchmarks(argc, argv);
}
