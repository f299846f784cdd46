// One exchange reader on arbitrary bytes (the format is ORVANT_FUZZ_FORMAT, set by the build
// for each target): never crashes; a refused file gives nothing back; what it read is
// written again and must read again.

#include "exchange/exchange.h"

#include <QGuiApplication>

#include <cstdlib>

namespace {
constexpr orvant::exchange::Format Fuzzed = orvant::exchange::Format::ORVANT_FUZZ_FORMAT;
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
    orvant::exchange::Imported imported;
    if (!orvant::exchange::readQuestions(Fuzzed, bytes, &imported)) {
        if (!imported.questions.empty() || !imported.report.isEmpty())
            std::abort(); // a refused file gave something back
        return 0;
    }
    if (imported.questions.empty())
        return 0;
    orvant::BaseDocument document;
    orvant::exchange::setImportedHeader(document.Header, imported);
    orvant::exchange::appendImported(document, std::move(imported));
    QByteArray written;
    QStringList report;
    if (!orvant::exchange::writeQuestions(Fuzzed, document, &written, &report))
        std::abort();
    orvant::exchange::Imported again;
    if (!orvant::exchange::readQuestions(Fuzzed, written, &again))
        std::abort(); // what we write we must read
    return 0;
}
