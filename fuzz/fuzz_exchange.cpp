// One exchange reader on arbitrary bytes (the format is ORVANT_FUZZ_FORMAT, set by the build
// for each target): never crashes; a refused file gives nothing back; what it read is
// written again and must read again.

#include "exchange/exchange.h"

#include <QGuiApplication>

#include <cstdlib>

namespace {
constexpr exchange::Format Fuzzed = exchange::Format::ORVANT_FUZZ_FORMAT;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    exchange::Imported imported;
    if (!exchange::readQuestions(Fuzzed, bytes, &imported)) {
        if (!imported.questions.empty() || !imported.report.isEmpty())
            std::abort(); // a refused file gave something back
        return 0;
    }
    if (imported.questions.empty())
        return 0;
    orvant::BaseDocument document;
    exchange::setImportedHeader(document.Header, imported);
    exchange::appendImported(document, std::move(imported));
    QByteArray written;
    QStringList report;
    if (!exchange::writeQuestions(Fuzzed, document, &written, &report))
        std::abort();
    exchange::Imported again;
    if (!exchange::readQuestions(Fuzzed, written, &again))
        std::abort(); // what we write we must read
    return 0;
}
