/*
 * Moves pictures between the encoded bytes kept in text formats and the image resources of a
 * QTextDocument. A stored picture is sorted by kind, checked by the size in its header, decoded,
 * and wrapped so that its pixels count in shownBytes until the last copy goes. showPictures drives
 * that path for a whole document, while storedPictureSize stops after the header and leaves the
 * budget alone. Pictures without stored bytes live only in their resource, and copyPictures
 * carries those from one document to another.
 */
#include "rtf/rtf_document.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QtEndian>

#include <atomic>
#include <cstring>

namespace orvant::rtf {

QImage resourceImage(const QTextDocument &document, const QString &name) {
    // A name without a resource gives an invalid QVariant, which ends in the default branch as a
    // null image.
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(name));
    switch (resource.userType()) {
    case QMetaType::QImage:
        return resource.value<QImage>();
    case QMetaType::QPixmap:
        return resource.value<QPixmap>().toImage();
    case QMetaType::QByteArray:
        return QImage::fromData(resource.toByteArray());
    default:
        return {};
    }
}

// The name is the 9-character prefix and 64 hex digits of SHA-256, 73 characters in all.
QString pictureName(QByteArrayView content) {
    return QString::fromLatin1(PictureNamePrefix) +
           QString::fromLatin1(
               QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

QString pictureName(const QImage &image) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The shape goes in first because pixel bytes alone are ambiguous: a 2x8 and a 4x4 image can
    // hold the same bytes. The format is part of it, so the same picture in another pixel format
    // gets another name.
    const QByteArray shape = QByteArray::number(image.width()) + 'x' +
                             QByteArray::number(image.height()) + ':' +
                             QByteArray::number(int(image.format())) + '\n';
    hash.addData(shape);
    // Only the bytes of each row that hold pixels: the padding behind them is not set.
    const qsizetype used = (qsizetype(image.width()) * image.depth() + 7) / 8;
    // For a 1-bit image 10 pixels wide, used is (10 + 7) / 8 = 2, while QImage pads the row to 4
    // bytes. Hashing the other two could give equal pictures different names.
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(image.constScanLine(y)), used));
    // Indexed pixels mean nothing without their palette: equal indices with other colours are
    // another picture.
    for (const QRgb colour : image.colorTable())
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&colour), sizeof colour));
    return QString::fromLatin1(PictureNamePrefix) + QString::fromLatin1(hash.result().toHex());
}

namespace {

// Raised by accounted and lowered by release. It is atomic because the last copy of an image may
// go in any thread.
std::atomic<qint64> shownBytes{0};

// A little-endian field of a picture header; 0 past the end of the data.
template <typename T> T littleEndianAt(const QByteArray &d, qsizetype at) {
    if (at < 0 || at + qsizetype(sizeof(T)) > d.size())
        return 0;
    return qFromLittleEndian<T>(d.constData() + at);
}

// \dibitmap data is a BMP file without its 14-byte file header; null when the header is
// broken.
QByteArray bmpFile(const QByteArray &data) {
    const quint32 headerSize = littleEndianAt<quint32>(data, 0);
    // 12 is the size of the old core header, the shortest there is. The upper bound also keeps the
    // sums below small enough for 32 bits.
    if (headerSize < 12 || headerSize > 1024 || headerSize > quint32(data.size()))
        return {};
    const bool core = headerSize == 12;
    // The core header has 16-bit width and height, so its bit count stands at byte 10; in the
    // longer headers it stands at byte 14.
    const int bits = core ? littleEndianAt<quint16>(data, 10) : littleEndianAt<quint16>(data, 14);
    quint32 colours = core ? 0 : littleEndianAt<quint32>(data, 32);
    // A colour count of 0 means a full palette, so 4 bits a pixel give 16 entries. Deeper pictures
    // without a count have none.
    if (colours == 0 && bits <= 8)
        colours = 1u << bits;
    colours = qMin<quint32>(colours, 256);
    // Pixels start after the file header, the info header and the palette. With a 40-byte header
    // and 8 bits that is 14 + 40 + 256 * 4 = 1078; core palettes take 3 bytes an entry instead of
    // 4.
    quint32 offset = 14 + headerSize + colours * (core ? 3 : 4);
    if (!core && headerSize == 40 && littleEndianAt<quint32>(data, 16) == 3)
        offset += 12; // BI_BITFIELDS masks
    // offset counts from the start of the finished file, which is 14 bytes longer than data.
    if (offset > quint32(data.size()) + 14)
        return {};
    QByteArray file("BM");
    const quint32 total = quint32(data.size()) + 14;
    // File size, a reserved zero and the pixel offset, written byte by byte so that the host's
    // byte order does not matter. With "BM" they make up the 14 bytes.
    for (quint32 v : {total, 0u, offset}) {
        for (int i = 0; i < 4; ++i)
            file.append(char(v >> (8 * i)));
    }
    file.append(data);
    return file;
}

// format also stays null for kinds with no decoder here, such as metafiles, and callers take that
// together with the kind as "cannot be drawn".
struct Stored {
    QString kind;
    QByteArray bytes;
    const char *format = nullptr; // for QImageReader; null for \wbitmap
};

Stored stored(const QTextImageFormat &format) {
    Stored s{format.property(ImageKindProperty).toString(),
             format.property(ImageDataProperty).toByteArray()};
    if (s.kind == QLatin1String(ImageKindPng)) {
        s.format = "png";
    } else if (s.kind == QLatin1String(ImageKindJpeg)) {
        s.format = "jpeg";
    } else if (s.kind == QLatin1String(ImageKindDib)) {
        s.format = "bmp";
        // A broken header leaves bytes empty while format stays "bmp", so callers have to test
        // both.
        s.bytes = bmpFile(s.bytes);
    }
    return s;
}

// Format_Invalid is the one sign of failure; the other fields count only when format is valid.
struct Bitmap {
    int width = 0, height = 0, bits = 0, rowBytes = 0;
    QImage::Format format = QImage::Format_Invalid;
};

// The shape of \wbitmap rows; an invalid format when the bytes cannot hold it.
Bitmap bitmap(const QTextImageFormat &format, qsizetype size) {
    Bitmap b{format.intProperty(ImageBitmapWidthProperty),
             format.intProperty(ImageBitmapHeightProperty),
             format.intProperty(ImageBitsPixelProperty), format.intProperty(ImageRowBytesProperty)};
    if (b.width <= 0 || b.height <= 0 || b.rowBytes <= 0)
        return {};
    // Both products are taken in 64 bits, since the factors come straight from the text. A row
    // must hold its pixels: 10 pixels of 24 bits are 240 bits and need a rowBytes of at least 30.
    if (qint64(b.rowBytes) * b.height > size || qint64(b.width) * b.bits > qint64(b.rowBytes) * 8)
        return {};
    // Only depths whose rows can be copied unchanged into a QImage format are taken.
    switch (b.bits) {
    case 1:
        b.format = QImage::Format_Mono;
        break;
    case 8:
        b.format = QImage::Format_Grayscale8;
        break;
    case 24:
        b.format = QImage::Format_BGR888;
        break;
    case 32:
        b.format = QImage::Format_RGB32;
        break;
    default:
        return {};
    }
    return b;
}

// The cleanup function QImage calls with owner. The size has to be read before the delete, and it
// equals what accounted added because nothing changes owner in between.
void release(void *info) {
    auto *owner = static_cast<QImage *>(info);
    shownBytes -= owner->sizeInBytes();
    delete owner;
}

// An image that shares decoded's pixels and gives its bytes back to the budget when its
// last copy goes.
QImage accounted(const QImage &decoded) {
    // The copy on the heap keeps the pixels alive, as a QImage built on foreign memory does not
    // own it.
    auto *owner = new QImage(decoded);
    shownBytes += owner->sizeInBytes();
    QImage image(owner->constBits(), owner->width(), owner->height(), owner->bytesPerLine(),
                 owner->format(), release, owner);
    // The QImage constructor for existing memory takes neither palette nor resolution, so both are
    // set afterwards.
    image.setColorTable(owner->colorTable());
    image.setDotsPerMeterX(owner->dotsPerMeterX());
    image.setDotsPerMeterY(owner->dotsPerMeterY());
    return image;
}

// The pixel limit is tested before the multiplication by four. A picture of the full 25,000,000
// pixels takes 100,000,000 of the 268,435,456 bytes, so two of them fit at once and a third does
// not.
bool fits(QSize size) {
    const qint64 pixels = qint64(size.width()) * size.height();
    // Four bytes a pixel is what the decoders give at most for these kinds.
    return size.isValid() && !size.isEmpty() && pixels <= MaxDecodedPixels &&
           pixels * 4 <= MaxShownPictureBytes - shownBytes;
}

// Stands in for every picture that cannot be drawn; the format gives the size it is shown at.
QImage placeholder() {
    // Drawn once and then shared. It does not go through accounted, so placeholders use none of
    // the budget.
    static const QImage image = [] {
        const int w = 32;
        const int h = 32;
        QImage made(w, h, QImage::Format_RGB32);
        made.fill(qRgb(240, 240, 240));
        for (int x = 0; x < w; ++x) {
            made.setPixel(x, 0, qRgb(160, 160, 160));
            made.setPixel(x, h - 1, qRgb(160, 160, 160));
        }
        for (int y = 0; y < h; ++y) {
            made.setPixel(0, y, qRgb(160, 160, 160));
            made.setPixel(w - 1, y, qRgb(160, 160, 160));
        }
        return made;
    }();
    return image;
}

} // namespace

QSize storedPictureSize(const QTextImageFormat &format) {
    // No limit applies here: a picture too large to decode still reports its size.
    const Stored s = stored(format);
    if (s.kind == QLatin1String(ImageKindWbmp)) {
        const Bitmap b = bitmap(format, s.bytes.size());
        return b.format == QImage::Format_Invalid ? QSize() : QSize(b.width, b.height);
    }
    if (!s.format || s.bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(s.bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer, s.format).size();
    return size.isValid() ? size : QSize();
}

QImage decodePicture(const QTextImageFormat &format) {
    const Stored s = stored(format);
    if (s.kind == QLatin1String(ImageKindWbmp)) {
        const Bitmap b = bitmap(format, s.bytes.size());
        // The budget is tested before the image is allocated.
        if (b.format == QImage::Format_Invalid || !fits(QSize(b.width, b.height)))
            return {};
        QImage image(b.width, b.height, b.format);
        if (image.isNull())
            return {};
        // A 0 bit is black and a 1 bit white.
        if (b.bits == 1)
            image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // The two row lengths differ: QImage pads to 4 bytes, the stored rows to whatever rowBytes
        // says. The smaller one stays inside both buffers and still covers the pixels, since
        // bitmap has checked that rowBytes holds the width.
        const qsizetype copy = qMin<qsizetype>(image.bytesPerLine(), b.rowBytes);
        for (int y = 0; y < b.height; ++y)
            std::memcpy(image.scanLine(y), s.bytes.constData() + qsizetype(y) * b.rowBytes,
                        size_t(copy));
        return accounted(image);
    }
    if (!s.format || s.bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(s.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, s.format);
    // A size the reader cannot tell is invalid, and fits refuses it, so such data is not decoded.
    if (!fits(reader.size()))
        return {};
    const QImage image = reader.read();
    // The first test rested on the header; only now are the real format and row length known.
    if (image.isNull() || image.sizeInBytes() > MaxShownPictureBytes - shownBytes)
        return {};
    return accounted(image);
}

qint64 shownPictureBytes() {
    return shownBytes;
}

void showPictures(QTextDocument &document) {
    // Names come from content, so the first fragment with a name serves every later one.
    QSet<QString> done;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat() || !format.hasProperty(ImageDataProperty))
                continue;
            const QTextImageFormat image = format.toImageFormat();
            const QString name = image.name();
            if (done.contains(name))
                continue;
            done.insert(name);
            const QUrl url(name);
            // An existing resource is kept, placeholder or not, so calling this again on the same
            // document decodes only pictures that are new.
            if (document.resource(QTextDocument::ImageResource, url).isValid())
                continue;
            const QImage decoded = decodePicture(image);
            document.addResource(QTextDocument::ImageResource, url,
                                 decoded.isNull() ? placeholder() : decoded);
        }
    }
}

QStringList pictureNames(const QTextDocument &document) {
    QStringList names;
    // The set makes the test for repeats fast; the list alone keeps the order.
    QSet<QString> seen;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            if (!name.isEmpty() && !seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
    }
    return names;
}

void copyPictures(const QTextDocument &source, QTextDocument &target) {
    if (&source == &target)
        return;
    QSet<QString> seen;
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat() || format.hasProperty(ImageDataProperty))
                continue;
            const QString name = format.toImageFormat().name();
            if (name.isEmpty() || seen.contains(name))
                continue;
            // Marked even when the source has no image for it, so that a missing resource is
            // looked up once.
            seen.insert(name);
            const QUrl url(name);
            // The QVariant is passed on as it is, so target gets the resource in the form source
            // held it.
            const QVariant image = source.resource(QTextDocument::ImageResource, url);
            if (image.isValid())
                target.addResource(QTextDocument::ImageResource, url, image);
        }
    }
}

} // namespace orvant::rtf
