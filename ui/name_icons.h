#pragma once

#include <QAbstractFileIconProvider>

namespace orvant {

// Icons and type names of a file dialog from the file's name only. Qt's own provider reads
// a file whose name does not settle its type (a journal's -wal and -shm files): opening and
// closing it drops the SQLite locks this process holds on it, which are the process's, not
// the handle's. Owned by the caller; one serves every dialog.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(const QFileInfo &info) const override;
    QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
    QString type(const QFileInfo &info) const override;
};

// The provider the programs' file dialogs use.
NameOnlyIconProvider *nameOnlyIconProvider();

} // namespace orvant
