// libFuzzer target for the RTF reader: any bytes, read into a fresh document (the opening
// check and the text-only pass must agree with it), and small inputs also laid out on a page as
// wide as the test program's panes.

#include "rtf/rtf_reader.h"

#include <QAbstractTextDocumentLayout>
#include <QByteArray>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // Pictures and fonts want a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument document;
    const orvant::Status status = orvant::rtf::read(bytes, &document);
    // Loading a base only checks its texts, and lists take their text from the text-only
    // pass: both must say what the reader says.
    const orvant::Status checked = orvant::rtf::check(bytes);
    if (checked.ok() != status.ok() || checked.message() != status.message())
        __builtin_trap();
    if (orvant::rtf::readRawText(bytes) != (status.ok() ? document.toRawText() : QString()))
        __builtin_trap();
    // Touch the result the way the programs do.
    if (status.ok()) {
        (void)document.toPlainText();
        // Layout costs much more than reading; past a few kilobytes the fuzzer would spend
        // its time there.
        if (size <= 4096) {
            document.setPageSize(QSizeF(580, 10000));
            (void)document.documentLayout()->documentSize();
        }
    } else if (!document.isEmpty())
        __builtin_trap(); // a failed read must leave the document empty
    return 0;
}
