/*
 * Finds, makes, restores and removes backups by file name alone: no state is kept between calls,
 * so each function resolves the base's path and works out the same candidate names again, beside
 * the base first, then in the other folders. A backup is written under a temporary name and
 * renamed when complete, so a regular file under the final name is taken as a whole backup.
 * Restoring overwrites the base and discards the backup only after the base is synced. On
 * platforms other than Unix the same functions keep no backups.
 */
#include "base/save_backup.h"

#include "base/file_read.h"
#include "base/posix_write.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace orvant {

#ifdef Q_OS_UNIX

namespace {

using posix::retry;
using posix::writeAll;

// Puts a rename or removal in the folder on disk, which syncing the file alone does not ensure.
// Best effort: a failure is not reported.
void syncFolder(const QString &folder) {
    const int fd = retry([&] {
        return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The file a link leads to, or the name itself when there is no file yet.
QString targetOf(const QString &fileName) {
    const QFileInfo info(fileName);
    // canonicalFilePath() is empty for a file that does not exist, hence the fallback. Resolving
    // links first makes a base opened through a symbolic link and directly share one backup name.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

QString besideName(const QString &target) {
    const QFileInfo info(target);
    return info.absolutePath() + u"/."_s + info.fileName() + u".orvant-backup"_s;
}

// A folder of our own that others cannot write into: made 0700 if missing; refused when it
// is a link, another user's, or open to others.
bool privateFolder(const QString &folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat looks at the entry itself, so a link fails S_ISDIR. The mask 022 tests write
    // permission for group and others: mode 0755 passes, 0775 leaves 020 and is refused.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

// The folders a backup that cannot go beside the base goes to, in order.
QStringList elsewhereFolders() {
    QStringList folders;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        folders << cache + u"/orvant2000/backups"_s;
    folders << u"/var/tmp/orvant2000-backups-%1"_s.arg(::geteuid());
    return folders;
}

// The hash of the whole path keeps bases with the same file name in different folders apart; its
// first 32 hex digits are 128 bits. The target must already be resolved, or the name will not be
// found again.
QString elsewhereName(const QString &folder, const QString &target) {
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(target), QCryptographicHash::Sha256).toHex();
    return folder + u'/' + QString::fromLatin1(hash.left(32)) + u"-"_s +
           QFileInfo(target).fileName();
}

// Writes bytes to a new file at name, complete and synced before it takes the name.
bool writeNew(const QString &name, const QByteArray &bytes) {
    // The temporary lies in the folder of the final name, so the rename stays within one file
    // system and replaces an older backup in one step.
    QByteArray temporary = QFile::encodeName(name) + ".XXXXXX";
    const int fd = retry([&] { return ::mkostemp(temporary.data(), O_CLOEXEC); });
    if (fd < 0)
        return false;
    (void)::flock(fd, LOCK_EX); // a save at work: see removeStaleTemporaries
    (void)::fchmod(fd, 0600);
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even when writing
    // failed; its own failure also prevents the rename.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(name).constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    syncFolder(QFileInfo(name).absolutePath());
    return true;
}

bool isRegularFile(const QString &name) {
    struct stat st {};
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

int removeUnlocked(const QString &folder, const QRegularExpression &pattern) {
    int removed = 0;
    // QDir::Hidden is needed because the temporaries beside a base begin with a dot.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (!pattern.match(entry).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(folder + u'/' + entry);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int fd =
            retry([&] { return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
        if (fd < 0)
            continue;
        // A save still writing holds the lock; one cut short holds nothing any more.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace

QString findSaveBackup(const QString &fileName) {
    const QString target = targetOf(fileName);
    if (const QString beside = besideName(target); isRegularFile(beside))
        return beside;
    for (const QString &folder : elsewhereFolders()) {
        if (const QString name = elsewhereName(folder, target); isRegularFile(name))
            return name;
    }
    return {};
}

QString makeSaveBackup(const QString &path, const QByteArray &bytes) {
    const QString target = targetOf(path);
    if (const QString beside = besideName(target); writeNew(beside, bytes))
        return beside;
    for (const QString &folder : elsewhereFolders()) {
        // mkpath makes only the parents; privateFolder makes the last folder itself, so that it
        // gets mode 0700.
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()) || !privateFolder(folder))
            continue;
        if (const QString name = elsewhereName(folder, target); writeNew(name, bytes))
            return name;
    }
    return {};
}

void discardSaveBackup(const QString &fileName) {
    // Backups may lie in several places, and findSaveBackup gives one at a time, so the search
    // repeats until none is left. A failed unlink must end the loop, or the same name would be
    // found forever.
    for (QString backup = findSaveBackup(fileName); !backup.isEmpty();
         backup = findSaveBackup(fileName)) {
        if (::unlink(QFile::encodeName(backup).constData()) != 0)
            return;
        syncFolder(QFileInfo(backup).absolutePath());
    }
}

Status restoreSaveBackup(const QString &fileName) {
    const QString backup = findSaveBackup(fileName);
    const FileRead read = backup.isEmpty() ? FileRead{} : readRegularFile(backup, MaxBaseFileBytes);
    if (backup.isEmpty() || !read.ok())
        return Status::failure(
            Status::Code::CannotOpen,
            QStringLiteral("Cannot open file %1").arg(backup.isEmpty() ? fileName : backup));
    const QByteArray path = QFile::encodeName(targetOf(fileName));
    const int fd = retry([&] { return ::open(path.constData(), O_WRONLY | O_CLOEXEC); });
    // The file is opened without truncation and cut to length after writing: a backup of 100 bytes
    // over a torn base of 140 leaves 40 old bytes for ftruncate to drop.
    bool ok = fd >= 0 && writeAll(fd, read.bytes) &&
              ::ftruncate(fd, off_t(read.bytes.size())) == 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok)
        return Status::failure(Status::Code::WriteError, QStringLiteral("Stream write error"));
    discardSaveBackup(fileName);
    return {};
}

int removeStaleTemporaries(const QString &fileName) {
    const QString target = targetOf(fileName);
    const QFileInfo info(target);
    const QString name = QRegularExpression::escape(info.fileName());
    // For test.otb this matches .test.otb.Ab12Cd and .test.otb.orvant-backup.Ab12Cd, but not the
    // finished .test.otb.orvant-backup, which lacks the six-character ending. Escaping makes dots
    // in the name literal.
    int removed = removeUnlocked(
        info.absolutePath(),
        QRegularExpression(u"^\\."_s + name + u"(\\.orvant-backup)?\\.[A-Za-z0-9]{6}$"_s));
    for (const QString &folder : elsewhereFolders()) {
        const QString base =
            QRegularExpression::escape(QFileInfo(elsewhereName(folder, target)).fileName());
        removed +=
            removeUnlocked(folder, QRegularExpression(u"^"_s + base + u"\\.[A-Za-z0-9]{6}$"_s));
    }
    return removed;
}

#else

QString findSaveBackup(const QString &) {
    return {};
}
QString makeSaveBackup(const QString &, const QByteArray &) {
    return {};
}
void discardSaveBackup(const QString &) {}
// Since findSaveBackup finds nothing here, restoring reports the same error as a missing backup
// does on Unix.
Status restoreSaveBackup(const QString &fileName) {
    return Status::failure(Status::Code::CannotOpen,
                           QStringLiteral("Cannot open file %1").arg(fileName));
}
int removeStaleTemporaries(const QString &) {
    return 0;
}

#endif

} // namespace orvant
