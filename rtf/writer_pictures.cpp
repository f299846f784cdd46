/*
 * Turns one inline picture into a \pict group at the end of m_body. The bytes come either from the
 * format itself, when it carries them in a kind listed here, or from the document's image resource
 * encoded as PNG. The sizes are settled next, then the control words are written, then the bytes
 * as hex. The writer's other parts share m_body and m_failed with this code, and m_pictureCache
 * keeps encoded PNGs between calls.
 */
#include "rtf/writer_core.h"

#include <QBuffer>
#include <QImage>
#include <QTextFormat>

namespace orvant::rtf::writer {

// Both failure exits come before the first append to m_body, so a failed picture leaves no
// half-open group there. They set m_failed, which also ends writeTable's row loop.
void Writer::writeImage(const QTextImageFormat &format) {
    const QByteArray original = format.property(ImageDataProperty).toByteArray();
    const QString kind = format.property(ImageKindProperty).toString();
    const auto is = [&](const char *k) { return kind == QLatin1String(k); };
    // Pictures read from RTF go back as they came, drawn or not, so nothing is lost.
    const bool keep =
        format.hasProperty(ImageDataProperty) &&
        (is(ImageKindPng) || is(ImageKindJpeg) || is(ImageKindWmf) || is(ImageKindEmf) ||
         is(ImageKindPmMetafile) || is(ImageKindMacPict) || is(ImageKindDib) || is(ImageKindWbmp));
    // Their picw and pich are extents, not pixels.
    const bool metafile =
        is(ImageKindWmf) || is(ImageKindEmf) || is(ImageKindPmMetafile) || is(ImageKindMacPict);

    QSize pixels;
    if (keep && !metafile)
        pixels = storedPictureSize(format);
    QImage image;
    if (!keep) {
        // Loaded even when the PNG is already cached, because the pixel size is taken from it.
        image = resourceImage(m_document, format.name());
        pixels = image.size();
    }

    const QByteArray *bytes = &original;
    QByteArray encoded;
    if (!keep) {
        const QString key = format.name();
        // Keyed by resource name alone, so a picture shown many times, even at different sizes, is
        // encoded once. Failures are not cached.
        auto cached = m_pictureCache.constFind(key);
        if (cached == m_pictureCache.constEnd()) {
            if (image.isNull()) {
                m_failed = true;
                return;
            }
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG") || encoded.isEmpty()) {
                m_failed = true;
                return;
            }
            cached = m_pictureCache.insert(key, encoded);
        }
        // Points into the hash, so nothing may be inserted into m_pictureCache before the bytes
        // are written out below.
        bytes = &*cached;
    }

    // Qt keeps the aspect ratio when only one side is given.
    qreal width = format.hasProperty(QTextFormat::ImageWidth) ? format.width() : 0;
    qreal height = format.hasProperty(QTextFormat::ImageHeight) ? format.height() : 0;
    if (width <= 0 && height <= 0) {
        width = pixels.width();
        height = pixels.height();
    } else if (width <= 0 && pixels.height() > 0) {
        // A 200x100 picture given only a height of 50 gets the width 50 * 200 / 100 = 100.
        width = height * pixels.width() / pixels.height();
    } else if (height <= 0 && pixels.width() > 0) {
        height = width * pixels.height() / pixels.width();
    }
    // A picture whose own size is not known gives its shown one.
    if (pixels.isEmpty() || metafile)
        pixels = QSize(qRound(width), qRound(height));

    m_body += "{\\pict";
    if (!keep || is(ImageKindPng))
        m_body += "\\pngblip";
    else if (is(ImageKindJpeg))
        m_body += "\\jpegblip";
    else if (is(ImageKindEmf))
        m_body += "\\emfblip";
    else if (is(ImageKindMacPict))
        m_body += "\\macpict";
    else if (is(ImageKindDib))
        m_body += "\\dibitmap0";
    else if (is(ImageKindWbmp))
        m_body += "\\wbitmap0";
    else
        appendNumber(m_body, is(ImageKindPmMetafile) ? "\\pmmetafile" : "\\wmetafile",
                     format.hasProperty(ImageMetafileModeProperty)
                         ? format.intProperty(ImageMetafileModeProperty)
                         : 8);
    if (keep && is(ImageKindWbmp)) {
        // The rows are only read right with the shape they came with.
        appendNumber(m_body, "\\picw", format.intProperty(ImageBitmapWidthProperty));
        appendNumber(m_body, "\\pich", format.intProperty(ImageBitmapHeightProperty));
        appendNumber(m_body, "\\wbmbitspixel", format.intProperty(ImageBitsPixelProperty));
        appendNumber(m_body, "\\wbmwidthbytes", format.intProperty(ImageRowBytesProperty));
    } else if (keep && metafile && !is(ImageKindMacPict)) {
        // metafile extents are in hundredths of a millimetre
        appendNumber(m_body, "\\picw", rtfInt(width * 2540 / 96));
        // At 96 pixels to the inch, 48 pixels become 1270.
        appendNumber(m_body, "\\pich", rtfInt(height * 2540 / 96));
    } else {
        appendNumber(m_body, "\\picw", pixels.width());
        appendNumber(m_body, "\\pich", pixels.height());
    }
    if (width > 0 && height > 0) {
        appendNumber(m_body, "\\picwgoal", twips(width));
        appendNumber(m_body, "\\pichgoal", twips(height));
    }
    // The line break ends the last control word; without it, leading hex digits would be read as
    // part of its number.
    m_body += "\r\n";

    const qsizetype start = m_body.size();
    const qsizetype lines = (bytes->size() + 63) / 64;
    // Must match exactly what the loop writes: two digits a byte and a line break per 64 bytes or
    // part of them. 130 bytes make 3 lines, so 260 + 6 = 266 characters. The pointer is taken
    // after resizing, which may move the buffer.
    m_body.resize(start + bytes->size() * 2 + lines * 2);
    char *p = m_body.data() + start;
    const auto *src = reinterpret_cast<const unsigned char *>(bytes->constData());
    for (qsizetype i = 0; i < bytes->size(); ++i) {
        *p++ = HexDigits[src[i] >> 4];
        *p++ = HexDigits[src[i] & 15];
        if (i % 64 == 63 || i == bytes->size() - 1) {
            *p++ = '\r';
            *p++ = '\n';
        }
    }
    m_body += '}';
}

} // namespace orvant::rtf::writer
