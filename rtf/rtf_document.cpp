#include "rtf_document.h"

#include <QCryptographicHash>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

namespace rtf {

QImage resourceImage(const QTextDocument &document, const QString &name) {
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

QString pictureName(QByteArrayView content) {
    return QString::fromLatin1(PictureNamePrefix) +
           QString::fromLatin1(
               QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

QString pictureName(const QImage &image) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray shape = QByteArray::number(image.width()) + 'x' +
                             QByteArray::number(image.height()) + ':' +
                             QByteArray::number(int(image.format())) + '\n';
    hash.addData(shape);
    // Only the bytes of each row that hold pixels: the padding behind them is not set.
    const qsizetype used = (qsizetype(image.width()) * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(image.constScanLine(y)), used));
    for (const QRgb colour : image.colorTable())
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&colour), sizeof colour));
    return QString::fromLatin1(PictureNamePrefix) + QString::fromLatin1(hash.result().toHex());
}

QStringList pictureNames(const QTextDocument &document) {
    QStringList names;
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
    for (const QString &name : pictureNames(source)) {
        const QUrl url(name);
        const QVariant image = source.resource(QTextDocument::ImageResource, url);
        if (image.isValid())
            target.addResource(QTextDocument::ImageResource, url, image);
    }
}

} // namespace rtf
