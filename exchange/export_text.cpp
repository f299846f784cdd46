// What an export reads of a text: whether it is formatted, its plain text, its clean HTML and
// its pictures as PNG, from the text's paragraphs where they do without a document.

#include "exchange/exchange_text.h"

#include "rtf/rtf_document.h"
#include "rtf/rtf_reader.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace orvant::exchange {

namespace {

// Whether a run of text in format f is formatted; smallest and largest are the point sizes
// seen so far in the text: one set apart from the rest is formatting too.
bool formattedRun(const QTextCharFormat &f, qreal &smallest, qreal &largest) {
    // A run that names no size gives 0 here and stays out of the range.
    if (const qreal size = f.fontPointSize(); size > 0) {
        // Zero in smallest means no size has been seen yet, so the first one is taken as it is.
        smallest = smallest > 0 ? std::min(smallest, size) : size;
        largest = std::max(largest, size);
        // The tenth of slack lets near sizes pass as one: 12 and 13 pt stay plain (13 against
        // 13.2), while 10 and 12 pt count as formatting (12 against 11).
        if (largest > smallest * 1.1)
            return true;
    }
    if (f.isImageFormat() || f.fontWeight() > QFont::Normal || f.fontItalic() ||
        f.fontUnderline() || f.fontStrikeOut() || f.isAnchor() ||
        f.verticalAlignment() == QTextCharFormat::AlignSuperScript ||
        f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        return true;
    // Black set explicitly looks the same as no colour at all, so it does not count; the next test
    // treats a white background likewise.
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush &&
        f.foreground().color() != Qt::black)
        return true;
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush &&
        f.background().color() != Qt::white)
        return true;
    return false;
}

// Left alignment and the vertical flags are outside the mask, so a paragraph that has only those
// stays plain.
bool alignedApart(const QTextBlockFormat &format) {
    return format.alignment() & (Qt::AlignHCenter | Qt::AlignRight | Qt::AlignJustify);
}

// A picture's bytes when it is kept as PNG that can be read: they go out as they are.
QByteArray storedPng(const QTextImageFormat &format) {
    // An empty result tells the callers to make the PNG from the decoded image instead.
    if (format.stringProperty(rtf::ImageKindProperty) != QLatin1StringView(rtf::ImageKindPng))
        return {};
    const QByteArray bytes = format.property(rtf::ImageDataProperty).toByteArray();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Naming the format makes the reader accept PNG data alone, so bytes whose stored kind is
    // wrong are turned down. Asking for the size reads the header without decoding the pixels.
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    // The width is widened before multiplying: 70000 by 70000 is 4.9 billion, which would overflow
    // a 32-bit int and could slip under the limit.
    if (!reader.canRead() || !size.isValid() || size.isEmpty() ||
        qint64(size.width()) * size.height() > MaxPicturePixels)
        return {};
    return bytes;
}

// A null image gives an empty array, which both forms of picturesAsPng still list under the
// picture's name.
QByteArray encodedPng(const QImage &image) {
    QByteArray png;
    if (!image.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    return png;
}

} // namespace

bool isFormatted(const QTextDocument &document) {
    // Tables are frames in Qt, so a document with a table is formatted whatever its text looks
    // like.
    if (!document.rootFrame()->childFrames().isEmpty())
        return true;
    qreal smallest = 0, largest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.textList() || alignedApart(block.blockFormat()))
            return true;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (formattedRun(it.fragment().charFormat(), smallest, largest))
                return true;
    }
    return false;
}

bool isFormatted(const QList<rtf::TextParagraph> &paragraphs) {
    // The range of sizes runs over the whole text, so one paragraph in 10 pt and another in 14 pt
    // make it formatted though each is uniform.
    qreal smallest = 0, largest = 0;
    for (const rtf::TextParagraph &p : paragraphs) {
        if (alignedApart(p.format))
            return true;
        for (const rtf::TextRun &run : p.runs)
            if (formattedRun(run.format, smallest, largest))
                return true;
    }
    return false;
}

// The text is read just for this answer. A caller that also wants its plain text or HTML should
// keep one ExportText and ask that, as readPiece in gift.cpp does.
bool isFormatted(const orvant::RichText &text) {
    return ExportText(text).isFormatted();
}

// Settles once which source the other methods use: stored plain text leaves both m_document and
// m_paragraphs empty, RTF that readParagraphs can take fills m_paragraphs, and the rest is read
// into m_document.
ExportText::ExportText(const orvant::RichText &text)
    : m_text(text) {
    if (!text.hasDocument()) {
        const QByteArray &bytes = text.storedBytes();
        // Plain text holds nothing beyond its characters.
        if (!rtf::looksLikeRtf(bytes))
            return;
        if (rtf::readParagraphs(bytes, &m_paragraphs)) {
            // The namespace is spelled out because the member isFormatted() would otherwise hide
            // the free functions; the same goes for cleanHtml and picturesAsPng below.
            m_formatted = exchange::isFormatted(m_paragraphs);
            return;
        }
        // Drops whatever a failed read left behind, so that paragraphs are present only after a
        // full read.
        m_paragraphs.clear();
    }
    m_document = std::make_unique<orvant::ReadDocument>(text);
    m_formatted = exchange::isFormatted(**m_document);
}

ExportText::~ExportText() = default;

QString ExportText::plainText() const {
    if (m_document || m_paragraphs.isEmpty())
        return m_text.plainText();
    QString raw;
    for (const rtf::TextParagraph &p : m_paragraphs) {
        // Compares addresses, not contents, so the separator goes before every paragraph but the
        // first, even when two have equal text.
        if (&p != &m_paragraphs.first())
            raw += QChar::ParagraphSeparator;
        for (const rtf::TextRun &run : p.runs)
            raw += run.text;
    }
    return orvant::plainOfRawText(raw);
}

// Stored plain text has neither source, so its characters do not come through here; check
// isFormatted() first and use plainText() for such a text.
QString ExportText::cleanHtml() const {
    if (m_document)
        return exchange::cleanHtml(**m_document);
    return exchange::cleanHtml(m_paragraphs);
}

QList<std::pair<QString, QByteArray>> ExportText::picturesAsPng() const {
    if (m_document)
        return exchange::picturesAsPng(**m_document);
    return exchange::picturesAsPng(m_paragraphs);
}

// A picture's image: its resource, or for a picture that keeps only its stored bytes (a
// holder read from a base) those bytes decoded.
QImage pictureImage(const QTextDocument &document, const QString &name) {
    QImage image = rtf::resourceImage(document, name);
    if (!image.isNull())
        return image;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // The first picture of that name settles the result, even if its bytes do not decode;
            // the image is then null.
            if (format.isImageFormat() && format.toImageFormat().name() == name)
                return rtf::decodePicture(format.toImageFormat());
        }
    }
    return image;
}

QList<std::pair<QString, QByteArray>> picturesAsPng(const QTextDocument &document) {
    // The first picture of each name, as pictureNames orders them.
    QHash<QString, QTextImageFormat> first;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // The check keeps the earliest format, since QHash::insert would replace it with a
            // later one of the same name.
            if (format.isImageFormat() && !first.contains(format.toImageFormat().name()))
                first.insert(format.toImageFormat().name(), format.toImageFormat());
        }
    }
    QList<std::pair<QString, QByteArray>> result;
    for (const QString &name : rtf::pictureNames(document)) {
        QByteArray png = storedPng(first.value(name));
        if (png.isEmpty())
            png = encodedPng(pictureImage(document, name));
        // Added even when no PNG could be made, so the list keeps one entry for each name in the
        // order of pictureNames; callers must expect empty bytes.
        result.append({name, png});
    }
    return result;
}

QList<std::pair<QString, QByteArray>> picturesAsPng(const QList<rtf::TextParagraph> &paragraphs) {
    QList<std::pair<QString, QByteArray>> result;
    QSet<QString> seen;
    for (const rtf::TextParagraph &p : paragraphs) {
        for (const rtf::TextRun &run : p.runs) {
            if (!run.format.isImageFormat())
                continue;
            const QTextImageFormat image = run.format.toImageFormat();
            const QString name = image.name();
            // A picture used twice is listed once, from its first run, and one without a name is
            // left out because nothing could refer to it.
            if (name.isEmpty() || seen.contains(name))
                continue;
            seen.insert(name);
            QByteArray png = storedPng(image);
            // There is no document here to hold image resources, so the stored bytes are the only
            // source.
            if (png.isEmpty())
                png = encodedPng(rtf::decodePicture(image));
            result.append({name, png});
        }
    }
    return result;
}

} // namespace orvant::exchange
