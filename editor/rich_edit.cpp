#include "editor/rich_edit.h"

#include "base/file_read.h"

#include "base/rich_text.h"
#include "rtf/rtf_document.h"
#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"
#include "ui/form_fonts.h"

#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// The names under which other programs put RTF on the clipboard (X11, macOS, Windows).
const QStringList &rtfMimeTypes() {
    static const QStringList types{u"text/rtf"_s, u"application/rtf"_s, u"text/richtext"_s,
                                   u"application/x-qt-windows-mime;value=\"Rich Text Format\""_s};
    return types;
}

struct Picture {
    int position;
    int length;
    QTextImageFormat format;
};

// Every picture of document, collected first so that callers may change the document.
QList<Picture> pictures(const QTextDocument &document) {
    QList<Picture> result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                result.append({fragment.position(), fragment.length(),
                               fragment.charFormat().toImageFormat()});
        }
    }
    return result;
}

// The HTML of a selection names its pictures by resources other programs cannot reach; put
// the pictures themselves in.
QString withInlinePictures(QString html, const QTextDocument &document) {
    for (const QString &name : rtf::pictureNames(document)) {
        const QImage image = rtf::resourceImage(document, name);
        QByteArray png;
        QBuffer buffer(&png);
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            continue;
        html.replace(u"src=\""_s + name + u'"', u"src=\"data:image/png;base64,"_s +
                                                    QString::fromLatin1(png.toBase64()) + u'"');
    }
    return html;
}

QTextCharFormat withoutPicture(QTextCharFormat format) {
    for (int property :
         {int(QTextFormat::ObjectType), int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
          int(QTextFormat::ImageHeight), int(QTextFormat::ImageQuality),
          int(QTextFormat::ImageTitle), int(QTextFormat::ImageAltText), rtf::ImageDataProperty,
          rtf::ImageKindProperty, rtf::ImageMetafileModeProperty})
        format.clearProperty(property);
    return format;
}

} // namespace

RichEdit::RichEdit(QWidget *parent)
    : QTextEdit(parent) {
    // Set on the editor itself, so that neither the host's default font nor the window's
    // reaches the document's default font.
    setFont(defaultTextFont());
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    setTabChangesFocus(false);
    // Behind a picture the caret takes on the picture's format, and text typed there would
    // become pictures without an image (also after clear()). Type plain text instead.
    connect(this, &QTextEdit::currentCharFormatChanged, this,
            [this](const QTextCharFormat &format) {
                if (format.isImageFormat())
                    setCurrentCharFormat(withoutPicture(format));
            });
}

QFont RichEdit::defaultTextFont() {
    return orvant::msSansSerif();
}

void RichEdit::showText(const orvant::RichText &text) {
    // A text too long to lay out in time is shown cut, with a notice; the base keeps it whole.
    orvant::copyRichShown(text, *document());
    // CopyRich hands over the holder's default font, which is the host's for a text read
    // from a file; new text typed here keeps the fixed one.
    document()->setDefaultFont(defaultTextFont());
    document()->setModified(false);
}

void RichEdit::clear() {
    QTextEdit::clear();
    setCurrentCharFormat(QTextCharFormat());
    document()->setModified(false);
}

bool RichEdit::hasTypedText() const {
    return document()->isModified() && !document()->isEmpty();
}

void RichEdit::insertPicture(const QImage &image) {
    if (image.isNull())
        return;
    const QString name = rtf::pictureName(image);
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(image.width());
    format.setHeight(image.height());
    textCursor().insertImage(format);
}

void RichEdit::keyPressEvent(QKeyEvent *event) {
    // Tab is typed into the text; Ctrl+Tab and Ctrl+Shift+Tab leave the editor.
    if (event->modifiers().testFlag(Qt::ControlModifier) &&
        (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        const bool back =
            event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        QWidget::focusNextPrevChild(!back);
        return;
    }
    if (event->matches(QKeySequence::Bold)) {
        toggleCharFormat(QTextFormat::FontWeight);
        return;
    }
    if (event->matches(QKeySequence::Italic)) {
        toggleCharFormat(QTextFormat::FontItalic);
        return;
    }
    if (event->matches(QKeySequence::Underline)) {
        toggleCharFormat(QTextFormat::TextUnderlineStyle);
        return;
    }
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_Y) {
        redo(); // the redo key of Windows editors, beside the platform's own
        return;
    }
    if (event->modifiers() == Qt::ControlModifier) {
        const Qt::Alignment alignment = event->key() == Qt::Key_L   ? Qt::AlignLeft
                                        : event->key() == Qt::Key_E ? Qt::AlignHCenter
                                        : event->key() == Qt::Key_R ? Qt::AlignRight
                                                                    : Qt::Alignment();
        if (alignment) {
            setAlignment(alignment | Qt::AlignAbsolute);
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void RichEdit::toggleCharFormat(QTextFormat::Property property) {
    const QTextCharFormat current = currentCharFormat();
    QTextCharFormat change;
    switch (property) {
    case QTextFormat::FontWeight:
        change.setFontWeight(current.fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
        break;
    case QTextFormat::FontItalic:
        change.setFontItalic(!current.fontItalic());
        break;
    default:
        change.setFontUnderline(!current.fontUnderline());
        break;
    }
    mergeCurrentCharFormat(change);
}

bool RichEdit::canInsertFromMimeData(const QMimeData *source) const {
    if (source->hasImage())
        return true;
    for (const QString &type : rtfMimeTypes())
        if (source->hasFormat(type))
            return true;
    return QTextEdit::canInsertFromMimeData(source);
}

void RichEdit::insertFromMimeData(const QMimeData *source) {
    // RTF first: it carries the formatting and the pictures of word processors and of our own
    // editors alike. A bare picture next, then picture files, then what QTextEdit reads itself
    // (HTML, plain text).
    for (const QString &type : rtfMimeTypes()) {
        if (source->hasFormat(type) && insertRtf(source->data(type)))
            return;
    }
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            insertPicture(image);
            ensureCursorVisible();
            return;
        }
    }
    if (source->hasUrls()) {
        QList<QImage> images;
        for (const QUrl &url : source->urls()) {
            // Through the guarded reader: a dropped FIFO or device must not hang the editor.
            const orvant::FileRead read =
                url.isLocalFile()
                    ? orvant::readRegularFile(url.toLocalFile(), orvant::MaxPictureFileBytes)
                    : orvant::FileRead{orvant::FileRead::NotFound, {}, {}};
            const QImage image = read.ok() ? QImage::fromData(read.bytes) : QImage();
            if (image.isNull()) {
                images.clear();
                break;
            }
            images.append(image);
        }
        if (!images.isEmpty()) {
            for (const QImage &image : images)
                insertPicture(image);
            ensureCursorVisible();
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
    settlePictures();
}

void RichEdit::settlePictures() {
    // Pictures inserted from HTML refer to files or to the web. Keep a copy of each in the
    // document, so that the text can always be saved, under a name of its content, as every
    // other picture has; drop those that cannot be drawn.
    QTextDocument *doc = document();
    QList<Picture> found = pictures(*doc);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const QString name = it->format.name();
        if (name.startsWith(QLatin1String(rtf::PictureNamePrefix)))
            continue;
        const QImage image = rtf::resourceImage(*doc, name);
        if (!image.isNull()) {
            QTextImageFormat format = it->format;
            format.setName(rtf::pictureName(image));
            doc->addResource(QTextDocument::ImageResource, QUrl(format.name()), image);
            cursor.setPosition(it->position);
            cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        } else if (it->format.property(rtf::ImageDataProperty).toByteArray().isEmpty()) {
            cursor.setPosition(it->position);
            cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    cursor.endEditBlock();
}

bool RichEdit::insertRtf(const QByteArray &rtf) {
    QTextDocument pasted;
    if (!rtf::read(rtf, &pasted) || pasted.isEmpty())
        return false;
    // The reader names pictures by their content, so they never replace other pictures of
    // the document.
    rtf::copyPictures(pasted, *document());
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertFragment(QTextDocumentFragment(&pasted));
    cursor.endEditBlock();
    rtf::showPictures(*document());
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

QMimeData *RichEdit::createMimeDataFromSelection() const {
    // QTextEdit's mime data offers only the formats it makes itself, and anything added to it
    // stays hidden from the clipboard; so its formats are copied into plain mime data beside
    // the RTF, which alone carries the pictures to our editors and to word processors.
    const std::unique_ptr<QMimeData> own(QTextEdit::createMimeDataFromSelection());
    auto *data = new QMimeData;
    QTextDocument selection;
    rtf::copyPictures(*document(), selection);
    QTextCursor(&selection).insertFragment(textCursor().selection());
    rtf::showPictures(selection);
    for (const QString &type : own->formats()) {
        if (type == u"text/html"_s)
            data->setHtml(withInlinePictures(own->html(), selection));
        else
            data->setData(type, own->data(type));
    }
    QByteArray rtf;
    if (rtf::write(selection, &rtf)) {
        data->setData(u"text/rtf"_s, rtf);
        data->setData(u"application/rtf"_s, rtf);
    }
    return data;
}

} // namespace orvant::editor
