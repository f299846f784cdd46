#pragma once
// Plain POSIX writing for the saves that must sync and keep file identities (in-place saves and
// their backups); Qt's file classes cannot fsync a folder or keep hard links.
#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace orvant::posix {

// Retries what a signal interrupts.
template <typename Call> auto retry(Call call) {
    decltype(call()) result;
    do
        result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

// Writes all of bytes; false on the first failed write.
inline bool writeAll(int fd, const QByteArray &bytes) {
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = retry([&] { return ::write(fd, p, size_t(left)); });
        if (written <= 0)
            return false;
        p += written;
        left -= written;
    }
    return true;
}

} // namespace orvant::posix
