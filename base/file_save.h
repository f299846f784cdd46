#pragma once

#include "rtf/status.h"

#include <QByteArray>
#include <QString>

// The one way the kit writes a file: never over the old one until the new one is complete and
// on disk, so a save that fails keeps the previous file.

namespace orvant {

enum class SaveMode {
    // A new file beside the old one, renamed over it once written and synced (QSaveFile):
    // exports, result tables, saved results. The new file has the mode a new file gets.
    Replace,
    // A question base, which teachers share: as Replace, but the new file takes the old one's
    // owner and group (as far as the user may set them) and mode, a file with several names
    // (hard links) is written in place with its old bytes kept in a backup until the new ones
    // are on disk, and so is a writable file in a folder that takes no new files; the folder
    // is synced so that the new name survives a power cut. A symbolic link stays one.
    KeepIdentity,
};

// Writes bytes to fileName as mode says. Fails with CannotCreate (the file, or the one beside
// it, cannot be made there; in KeepIdentity also an existing file the user may not write or
// that is no regular file) or WriteError (the write stopped: a full disk, a size limit); the
// message is the reason, for the caller's own sentence. The old file is then as it was.
Status saveFile(const QString &fileName, const QByteArray &bytes, SaveMode mode);

} // namespace orvant
