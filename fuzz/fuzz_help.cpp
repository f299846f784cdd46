// libFuzzer target for the help viewer's pages: the first byte picks HTML, Markdown or plain
// text, the rest is the page. Small pages are also laid out, as the viewer does.

#include "ui/help_document.h"

#include <QAbstractTextDocumentLayout>
#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // Fonts and pictures want a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    static const orvant::HelpFormat formats[] = {
        orvant::HelpFormat::Html, orvant::HelpFormat::Markdown, orvant::HelpFormat::PlainText};
    const orvant::HelpFormat format = formats[data[0] % 3];
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    // No folder: pictures can only come from data: URLs, and no file is read.
    orvant::HelpDocument page({});
    page.setPage(text, format);
    if (page.pictureBytes() > orvant::maxHelpPagePictureBytes)
        __builtin_trap();
    if (size <= 4096) {
        page.setPageSize(QSizeF(400, 600));
        (void)page.documentLayout()->documentSize();
        (void)page.pageCount();
    }
    return 0;
}
