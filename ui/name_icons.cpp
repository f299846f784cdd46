/*
 * Finds a MIME type from the extension and turns it into the themed icon or description a file
 * dialog shows; folders are recognised by asking the file system.
 */
#include "ui/name_icons.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace orvant {

namespace {

QMimeType typeByName(const QFileInfo &info) {
    static const QMimeDatabase db;
    if (info.isDir())
        return db.mimeTypeForName(QStringLiteral("inode/directory"));
    // MatchExtension is what keeps the file closed; an unknown extension still gives the valid
    // default type, application/octet-stream.
    return db.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

} // namespace

QIcon NameOnlyIconProvider::icon(const QFileInfo &info) const {
    if (info.isDir())
        return QAbstractFileIconProvider::icon(Folder);
    const QMimeType mime = typeByName(info);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    return icon.isNull() ? QAbstractFileIconProvider::icon(File) : icon;
}

QString NameOnlyIconProvider::type(const QFileInfo &info) const {
    return typeByName(info).comment();
}

NameOnlyIconProvider *nameOnlyIconProvider() {
    static NameOnlyIconProvider provider;
    return &provider;
}

} // namespace orvant
