#include "base/file_save.h"

#include "base/file_read.h"
#include "base/posix_write.h"
#include "base/save_backup.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

#ifdef Q_OS_UNIX

// Saving on POSIX systems. A base is written to a new file beside the old one, which takes
// the old one's owner, group and mode (set-group-ID included) and is renamed over it only
// once every byte is on disk; the folder is then synced so that the new name survives a
// power cut. A file with several names (hard links) is written in place instead, or the
// other names would keep the old content; so is a file in a folder that takes no new files.

enum class WriteResult { Written, CannotCreate, WriteFailed };

using posix::retry;
using posix::writeAll;

void syncFolder(const QByteArray &path) {
    const int fd =
        retry([&] { return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Overwrites the file at path with image. The space is taken before the first byte is
// overwritten, so a full disk or a size limit leaves the old content as it was.
WriteResult overwrite(const QByteArray &path, const QByteArray &image) {
    const int fd = retry([&] { return ::open(path.constData(), O_WRONLY | O_CLOEXEC); });
    if (fd < 0)
        return WriteResult::CannotCreate;
    struct stat before {};
    bool ok = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    if (ok && image.size() > before.st_size) {
        const int error = ::posix_fallocate(fd, 0, off_t(image.size()));
        // Not every file system can reserve space; the write below then finds out.
        ok = error == 0 || error == EOPNOTSUPP || error == EINVAL;
        if (!ok)
            (void)::ftruncate(fd, before.st_size);
    }
    ok = ok && writeAll(fd, image) && ::ftruncate(fd, off_t(image.size())) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok ? WriteResult::Written : WriteResult::WriteFailed;
}

// overwrite, with the old bytes kept in a backup (save_backup.h) until the new ones are on
// disk: a save cut short in the middle would leave a torn file. A write that fails puts the
// old bytes back. Without a backup the file is not touched.
WriteResult writeInPlace(const QByteArray &path, const QByteArray &image) {
    const QString name = QFile::decodeName(path);
    const FileRead old = readRegularFile(name, MaxBaseFileBytes);
    if (!old.ok())
        return WriteResult::WriteFailed;
    if (makeSaveBackup(name, old.bytes).isEmpty())
        return WriteResult::WriteFailed;
    const WriteResult result = overwrite(path, image);
    if (result == WriteResult::Written)
        discardSaveBackup(name);
    else
        (void)restoreSaveBackup(name);
    return result;
}

// Gives the new file the owner, group and mode of the old one as far as the user may: only
// root can give a file away, and the group only to a group the user belongs to.
void takeOver(int fd, const struct stat &old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), old.st_gid);
    // After the owner: a change of owner clears the set-ID bits.
    (void)::fchmod(fd, old.st_mode & 07777);
}

WriteResult writeFile(const QString &fileName, const QByteArray &image) {
    // A symbolic link stays one: what it points to is saved.
    const QFileInfo info(fileName);
    const QString target = info.exists() ? info.canonicalFilePath() : fileName;
    const QByteArray path = QFile::encodeName(target);
    struct stat old {};
    const bool exists = ::stat(path.constData(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || ::access(path.constData(), W_OK) != 0))
        return WriteResult::CannotCreate;
    if (exists && old.st_nlink > 1)
        return writeInPlace(path, image);

    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    QByteArray temporary = folder + '/' + '.' + QFile::encodeName(QFileInfo(target).fileName());
    temporary += ".XXXXXX";
    const int fd = retry([&] { return ::mkostemp(temporary.data(), O_CLOEXEC); });
    if (fd < 0)
        return exists ? writeInPlace(path, image) : WriteResult::CannotCreate;
    // Held while the file is written: a temporary file no one holds is left over from a save
    // cut short, and removeStaleTemporaries may take it away.
    (void)::flock(fd, LOCK_EX);
    if (exists) {
        takeOver(fd, old);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd, 0666 & ~mask);
    }
    bool ok = writeAll(fd, image) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), path.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        return WriteResult::WriteFailed;
    }
    syncFolder(folder);
    return WriteResult::Written;
}

#endif

// QSaveFile writes a new file beside the old one and renames it over the old one only after
// every byte is on disk. Unbuffered, so that a short write shows in write()'s result instead
// of being lost in the flush on commit. directWrite: in a folder that takes no new files, a
// writable file is written in place, without that protection.
Status saveThroughQt(const QString &fileName, const QByteArray &bytes, bool directWrite) {
    QSaveFile file(fileName);
    file.setDirectWriteFallback(directWrite);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Status::failure(Status::Code::CannotCreate, fileErrorText(file));
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString why = fileErrorText(file);
        file.cancelWriting();
        return Status::failure(Status::Code::WriteError, why);
    }
    return {};
}

} // namespace

Status saveFile(const QString &fileName, const QByteArray &bytes, SaveMode mode) {
#ifdef Q_OS_UNIX
    if (mode == SaveMode::KeepIdentity) {
        errno = 0;
        const WriteResult result = writeFile(fileName, bytes);
        const QString why = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                       : u"файл не удалось записать"_s;
        switch (result) {
        case WriteResult::Written:
            return {};
        case WriteResult::CannotCreate:
            return Status::failure(Status::Code::CannotCreate, why);
        case WriteResult::WriteFailed:
            break;
        }
        return Status::failure(Status::Code::WriteError, why);
    }
#endif
    return saveThroughQt(fileName, bytes, mode == SaveMode::KeepIdentity);
}

} // namespace orvant
