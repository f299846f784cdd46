#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// The one way the kit reads a whole file: only a regular file (a link is followed to what it
// names), never more than a limit for its kind, and without ever waiting on a FIFO or reading
// a device for ever.

namespace orvant {

// The limits, by what a file is read as.
inline constexpr qint64 MaxBaseFileBytes = 256 * 1024 * 1024;   // a question base
inline constexpr qint64 MaxImportFileBytes = 64 * 1024 * 1024;  // GIFT, Aiken, Moodle XML
inline constexpr qint64 MaxJsonFileBytes = 256 * 1024 * 1024;   // otbtool build
inline constexpr qint64 MaxRtfFileBytes = 64 * 1024 * 1024;     // otbtool rtf
inline constexpr qint64 MaxHelpFileBytes = 32 * 1024 * 1024;    // a help page
inline constexpr qint64 MaxPictureFileBytes = 16 * 1024 * 1024; // a picture, a help resource

struct FileRead {
    enum Error {
        None,
        NotFound,   // no such file, or a folder on its path is missing
        NotRegular, // a folder, a device, a FIFO, a socket
        TooLarge,   // more bytes than the limit (also when it grew while read)
        CannotOpen, // no right to read it, and the like; errorText says why
        ReadFailed, // the reading itself failed (an I/O error); errorText says why
    };
    Error error = None;
    // The system's reason in Russian ("нет доступа"); empty when none applies.
    QString errorText;
    QByteArray bytes;
    bool ok() const { return error == None; }
};

// Reads all of fileName when it is a regular file of at most maxBytes bytes. On failure the
// bytes are empty and error says why; nothing blocks: a FIFO is refused without being waited
// on, a device without a byte being read.
FileRead readRegularFile(const QString &fileName, qint64 maxBytes);

// One Russian phrase, lower-case, without a full stop, for the failure of read: "файл не
// найден", "это не обычный файл (папка, устройство или канал)", "файл больше 64 МиБ", "нет
// доступа"… Empty on success.
QString readFailureText(const FileRead &read, qint64 maxBytes);

// The common system error numbers (errno) in Russian, lower-case ("нет доступа", "нет места на
// диске"); the system's own text for the rest.
QString systemErrorText(int error);

// The last error of file in Russian, as systemErrorText; the file's own text when it is none
// of the common ones.
QString fileErrorText(const QFileDevice &file);

} // namespace orvant
