#include "rtf_document.h"

#include <QImage>
#include <QPixmap>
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

} // namespace rtf
