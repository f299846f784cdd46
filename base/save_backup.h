#pragma once

#include "rtf/status.h"

#include <QByteArray>
#include <QString>

namespace orvant {

// A base written in place (a file with hard links, a folder that takes no new files) would be
// torn by a save cut short. So its old bytes are first kept in a backup, complete and on
// disk: beside it (hidden, ".NAME.orvant-backup") or, when the folder takes no new files, in
// the user's cache folder (orvant2000/backups), and failing that in a private folder in
// /var/tmp. The backup goes once the base is written. A backup still there when the base is
// opened means the last save was cut short: the programs say so and offer the previous
// version.

// The backup of fileName, or empty when there is none.
QString findSaveBackup(const QString &fileName);
// Keeps the bytes of the file at path (the old base) in its backup; the backup's path, or
// empty when none could be made.
QString makeSaveBackup(const QString &path, const QByteArray &bytes);
// Removes the backup of fileName.
void discardSaveBackup(const QString &fileName);
// Writes the backup's bytes back into fileName (in place: the same file, every name of it)
// and removes the backup once they are on disk. "Cannot open file %s" when the backup cannot
// be read, "Stream write error" when it cannot be written back (the backup then stays).
Status restoreSaveBackup(const QString &fileName);

// Our own temporary files of a save of fileName that no save is writing any more (a save
// cut short leaves them behind, hidden, up to the size of a base): each save holds a lock on
// its file while it writes. Removes them; returns how many went.
int removeStaleTemporaries(const QString &fileName);

} // namespace orvant
