// loadBaseFromBytes on arbitrary bytes: never crashes, and a failed load leaves the open base
// exactly as it was. A base that loads is saved again and, once holders read back what they
// write, must load again.

#include "base/base_file.h"
#include "tests/base/base_fixture.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdlib>

namespace {
bool holdersRoundTrip = false;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QGuiApplication app(*argc, *argv);
    holdersRoundTrip = orvant::testing::fixture::holdersRoundTrip();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray image =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    orvant::BaseDocument document;
    orvant::testing::fixture::fillOpenBase(document);
    const QByteArray before = orvant::testing::fixture::snapshot(document);
    if (!orvant::loadBaseFromBytes(image, document)) {
        if (orvant::testing::fixture::snapshot(document) != before)
            std::abort(); // a failed load changed the open base
        return 0;
    }
    // Texts were only checked at load time: each one must now read, and give the text the
    // holder reports without a document.
    for (const orvant::TDataBase &quest : document.Base) {
        const auto agrees = [](const orvant::RichText &holder) {
            const QString plain = holder.plainText();
            const QTextDocument *read = std::as_const(holder).document();
            orvant::RichText built;
            if (read)
                orvant::CopyRich(*read, built);
            return read && built.plainText() == plain;
        };
        if (!agrees(quest.Quest))
            std::abort();
        for (const orvant::TAnswer &answer : quest.Answers)
            if (!agrees(answer.Answer))
                std::abort();
    }
    QByteArray saved;
    if (!orvant::saveBaseToBytes(document, &saved))
        return 0;
    if (saved.left(orvant::TBaseHeader::Size) != document.Header.toBytes())
        std::abort();
    orvant::BaseDocument again;
    if (holdersRoundTrip && !orvant::loadBaseFromBytes(saved, again))
        std::abort(); // what we write we must read
    return 0;
}
