#include "base/file_read.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

FileRead failed(FileRead::Error error, const QString &text = {}) {
    FileRead read;
    read.error = error;
    read.errorText = text;
    return read;
}

FileRead::Error errorOfOpen(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FileRead::NotFound;
    case EISDIR:
    case ENXIO: // a FIFO without a writer, a socket
        return FileRead::NotRegular;
    default:
        return FileRead::CannotOpen;
    }
}

#ifdef Q_OS_UNIX
// Reads size bytes from the start of fd into data with a few threads side by side, each its
// own part (pread leaves the file offset alone). Most of the time of reading a large file into
// fresh memory goes into the kernel's giving out and clearing each page of it, which threads
// do side by side: 88 MB took 75 ms in one thread, 30 ms in four. True when every part was
// read whole; false, with *error set when a read failed, when one came short (the file shrank)
// or failed.
bool readInParts(int fd, char *data, qsizetype size, int *error) {
    constexpr qsizetype PartLimit = 16 * 1024 * 1024;
    const int parts = int(std::clamp<qsizetype>(
        std::min<qsizetype>(size / PartLimit + 1, std::thread::hardware_concurrency()), 1, 4));
    std::vector<int> errors(std::size_t(parts), 0);
    std::vector<char> whole(std::size_t(parts), 0);
    const auto readPart = [&](int part) {
        qsizetype at = size * part / parts;
        const qsizetype end = size * (part + 1) / parts;
        while (at < end) {
            const ssize_t n = ::pread(fd, data + at, size_t(end - at), off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                errors[std::size_t(part)] = errno;
                return;
            }
            if (n == 0)
                return;
            at += n;
        }
        whole[std::size_t(part)] = 1;
    };
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(parts - 1));
    for (int part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(readPart, part);
        } catch (const std::system_error &) {
            readPart(part); // no thread to be had: this one reads that part as well
        }
    }
    readPart(0);
    for (std::thread &thread : threads)
        thread.join();
    for (int part = 0; part < parts; ++part) {
        if (errors[std::size_t(part)] != 0) {
            *error = errors[std::size_t(part)];
            return false;
        }
    }
    return std::all_of(whole.begin(), whole.end(), [](char ok) { return ok != 0; });
}
#endif

} // namespace

QString systemErrorText(int error) {
    switch (error) {
    case ENOENT:
        return u"нет такого файла или папки"_s;
    case ENOTDIR:
        return u"часть пути — не папка"_s;
    case EACCES:
    case EPERM:
        return u"нет доступа"_s;
    case EISDIR:
        return u"это папка"_s;
    case EROFS:
        return u"файловая система только для чтения"_s;
    case ENOSPC:
        return u"нет места на диске"_s;
    case EDQUOT:
        return u"исчерпана дисковая квота"_s;
    case EIO:
        return u"ошибка ввода-вывода"_s;
    case ENAMETOOLONG:
        return u"слишком длинное имя файла"_s;
    case ELOOP:
        return u"слишком много символических ссылок"_s;
    case EMFILE:
    case ENFILE:
        return u"открыто слишком много файлов"_s;
    case ENOMEM:
        return u"недостаточно памяти"_s;
    case EBUSY:
    case ETXTBSY:
        return u"файл занят"_s;
    case EEXIST:
        return u"файл уже существует"_s;
    case EFBIG:
        return u"файл слишком велик"_s;
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString fileErrorText(const QFileDevice &file) {
    // Qt words the error by the system's text of errno; the number itself is gone by now.
    const QString text = file.errorString();
    for (const int error :
         {ENOENT, ENOTDIR, EACCES, EPERM, EISDIR, EROFS, ENOSPC, EDQUOT, EIO, ENAMETOOLONG, ELOOP,
          EMFILE, ENFILE, ENOMEM, EBUSY, ETXTBSY, EEXIST, EFBIG}) {
        if (text == QString::fromLocal8Bit(std::strerror(error)))
            return systemErrorText(error);
    }
    switch (file.error()) {
    case QFileDevice::NoError:
        return {};
    case QFileDevice::ResourceError:
        return u"нет места на диске или не хватает ресурсов системы"_s;
    case QFileDevice::PermissionsError:
        return u"нет доступа"_s;
    default:
        return text;
    }
}

#ifdef Q_OS_UNIX

FileRead readRegularFile(const QString &fileName, qint64 maxBytes) {
    if (fileName.isEmpty())
        return failed(FileRead::NotFound, systemErrorText(ENOENT));
    const QByteArray path = QFile::encodeName(fileName);
    // Non-blocking, so that opening a FIFO does not wait for a writer; fstat then tells what
    // was opened, with no gap between looking and opening.
    int fd;
    do
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return failed(errorOfOpen(error), systemErrorText(error));
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        return failed(FileRead::CannotOpen, systemErrorText(error));
    }
    if (!S_ISREG(st.st_mode))
        return failed(FileRead::NotRegular);
    if (st.st_size > maxBytes)
        return failed(FileRead::TooLarge);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    FileRead read;
    // Bounded even if the file grows while it is read.
    read.bytes.resize(qsizetype(std::min<qint64>(st.st_size, maxBytes)) + 1);
    qsizetype have = 0;
    // A large file is read in parts side by side up to the size it had, then on from there as
    // any other, so that a file that grew meanwhile is still caught. A part that came short is
    // read again from the start.
    if (const qsizetype known = read.bytes.size() - 1; known >= 8 * 1024 * 1024) {
        int error = 0;
        if (readInParts(fd, read.bytes.data(), known, &error) &&
            ::lseek(fd, off_t(known), SEEK_SET) == off_t(known))
            have = known;
        else if (error != 0)
            return failed(FileRead::ReadFailed, systemErrorText(error));
        else if (::lseek(fd, 0, SEEK_SET) != 0)
            return failed(FileRead::ReadFailed, systemErrorText(errno));
    }
    for (;;) {
        if (have == read.bytes.size()) {
            if (have > maxBytes)
                return failed(FileRead::TooLarge);
            read.bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, qint64(have) * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, read.bytes.data() + have, size_t(read.bytes.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            return failed(FileRead::ReadFailed, systemErrorText(error));
        }
        if (n == 0)
            break;
        have += n;
    }
    if (have > maxBytes)
        return failed(FileRead::TooLarge);
    read.bytes.resize(have);
    return read;
}

#else

FileRead readRegularFile(const QString &fileName, qint64 maxBytes) {
    const QFileInfo info(fileName);
    if (!info.exists())
        return failed(FileRead::NotFound, systemErrorText(ENOENT));
    if (!info.isFile())
        return failed(FileRead::NotRegular);
    if (info.size() > maxBytes)
        return failed(FileRead::TooLarge);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return failed(FileRead::CannotOpen, fileErrorText(file));
    FileRead read;
    // By the size it has, not the limit: read(limit) would reserve the whole limit at once.
    read.bytes = file.read(std::min(info.size(), maxBytes) + 1);
    // A file that grew since it was looked at is read on, up to one byte past the limit.
    while (read.bytes.size() <= maxBytes && file.error() == QFileDevice::NoError) {
        const QByteArray more =
            file.read(std::min<qint64>(maxBytes + 1 - read.bytes.size(), 1 << 20));
        if (more.isEmpty())
            break;
        read.bytes += more;
    }
    if (file.error() != QFileDevice::NoError)
        return failed(FileRead::ReadFailed, fileErrorText(file));
    if (read.bytes.size() > maxBytes)
        return failed(FileRead::TooLarge);
    return read;
}

#endif

QString readFailureText(const FileRead &read, qint64 maxBytes) {
    switch (read.error) {
    case FileRead::None:
        return {};
    case FileRead::NotFound:
        return u"файл не найден"_s;
    case FileRead::NotRegular:
        return u"это не обычный файл (папка, устройство или канал)"_s;
    case FileRead::TooLarge:
        return maxBytes >= 1024 * 1024 ? u"файл больше %1 МиБ"_s.arg(maxBytes / (1024 * 1024))
                                       : u"файл больше %1 байт"_s.arg(maxBytes);
    case FileRead::CannotOpen:
        return u"не удалось открыть файл: %1"_s.arg(read.errorText);
    case FileRead::ReadFailed:
        return u"не удалось прочитать файл: %1"_s.arg(read.errorText);
    }
    return {};
}

} // namespace orvant
