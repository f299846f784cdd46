#include "base/base_file.h"

#include "base/file_read.h"
#include "base/posix_write.h"
#include "base/save_backup.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>
#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

constexpr int HeaderSize = TBaseHeader::Size;
constexpr int RecordHead = 5; // tag and L
constexpr int HelpFieldSize = 64;
constexpr std::uint8_t TagQuestion = 1;
constexpr std::uint8_t TagAnswer = 2;

Status readError() {
    return Status::failure(Status::Code::ReadError, QStringLiteral("Stream read error"));
}

// A help field fills the first 64 of its 65 bytes; the file keeps at most 63 characters.
void getHelpField(const char *p, ShortString<64> &s) {
    std::memcpy(s.raw.data(), p, HelpFieldSize);
    if (s.raw[0] > HelpFieldSize - 1)
        s.raw[0] = HelpFieldSize - 1;
}

void putHelpField(QByteArray &out, const ShortString<64> &s) {
    out.append(static_cast<char>(std::min<int>(s.raw[0], HelpFieldSize - 1)));
    out.append(reinterpret_cast<const char *>(s.raw.data() + 1), HelpFieldSize - 1);
}

// Appends a record whose text the holder writes straight into out (or that is given as
// bytes), then patches L.
Status putText(QByteArray &out, qsizetype lengthAt, const RichText &holder,
               const QByteArray *bytes) {
    const qsizetype start = out.size();
    if (bytes && !bytes->isNull())
        out.append(*bytes);
    else if (!holder.save(&out))
        return Status::failure(Status::Code::TextNotSaved, QStringLiteral("Failed to Save Stream"));
    const qsizetype length = out.size() - start;
    if (length > std::numeric_limits<std::int32_t>::max())
        return Status::failure(Status::Code::TextNotSaved, QStringLiteral("Failed to Save Stream"));
    qToLittleEndian(static_cast<std::int32_t>(length), out.data() + lengthAt);
    return {};
}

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
    const FileRead old = ReadRegularFile(name, MaxBaseFileBytes);
    if (!old.ok())
        return WriteResult::WriteFailed;
    if (MakeSaveBackup(name, old.bytes).isEmpty())
        return WriteResult::WriteFailed;
    const WriteResult result = overwrite(path, image);
    if (result == WriteResult::Written)
        DiscardSaveBackup(name);
    else
        (void)RestoreSaveBackup(name);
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
    // cut short, and RemoveStaleTemporaries may take it away.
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

// The bytes of image from pos on, length of them, sharing image's buffer instead of copying
// them: a base's texts are most of its file, and copying them doubled the memory and the
// time of reading a large base. The buffer then lives as long as the last text taken from
// it. An image that does not own its bytes (QByteArray::fromRawData) is copied from, as its
// bytes may go before the texts do.
QByteArray textOf(const QByteArray &image, qsizetype pos, qsizetype length) {
    if (length == 0)
        return QByteArray(image.constData() + pos, 0);
    QByteArray::DataPointer shared = const_cast<QByteArray &>(image).data_ptr();
    if (!shared.d_ptr())
        return QByteArray(image.constData() + pos, length);
    shared.ptr += pos;
    shared.size = length;
    return QByteArray(std::move(shared));
}

// Answers of every question, counted ahead so that each question's list is allocated once.
// Follows LoadBaseFromBytes' reading of the records and stops where it would fail.
std::vector<int> countAnswers(const char *data, qsizetype size) {
    std::vector<int> counts;
    qsizetype pos = HeaderSize;
    while (size - pos >= RecordHead) {
        const auto tag = static_cast<std::uint8_t>(data[pos]);
        const std::int32_t length = qFromLittleEndian<std::int32_t>(data + pos + 1);
        pos += RecordHead;
        if (tag != TagQuestion && tag != TagAnswer)
            continue;
        const qsizetype fixed = tag == TagQuestion ? 1 : 2 * HelpFieldSize;
        if (length < 0 || size - pos < fixed || size - pos - fixed < length)
            break;
        pos += fixed + length;
        if (tag == TagQuestion)
            counts.push_back(0);
        else if (!counts.empty())
            ++counts.back();
    }
    return counts;
}

} // namespace

Status LoadBaseFromBytes(const QByteArray &image, BaseDocument &document,
                         std::vector<StoredTexts> *stored) {
    // Parsed aside and swapped in only when the whole image was read, so a broken file never
    // leaves a half-replaced base behind.
    if (image.size() < HeaderSize)
        return readError();
    const char *const data = image.constData();
    const qsizetype size = image.size();

    BaseDocument parsed;
    parsed.Header = TBaseHeader::fromBytes(data);
    std::vector<StoredTexts> texts;
    const std::vector<int> answerCounts = countAnswers(data, size);
    parsed.Base.reserve(answerCounts.size());
    if (stored)
        texts.reserve(answerCounts.size());

    qsizetype pos = HeaderSize;
    while (pos < size) {
        if (size - pos < RecordHead)
            return readError();
        const auto tag = static_cast<std::uint8_t>(data[pos]);
        const std::int32_t length = qFromLittleEndian<std::int32_t>(data + pos + 1);
        pos += RecordHead;
        if (tag != TagQuestion && tag != TagAnswer)
            continue; // nothing more belongs to an unknown record

        const qsizetype fixed = tag == TagQuestion ? 1 : 2 * HelpFieldSize;
        // Checked against what remains before anything is allocated.
        if (length < 0 || size - pos < fixed || size - pos - fixed < length)
            return readError();
        const char *const record = data + pos;
        const QByteArray text = textOf(image, pos + fixed, length);
        pos += fixed + length;

        if (tag == TagQuestion) {
            TDataBase &quest = parsed.Base.emplace_back();
            if (parsed.Base.size() <= answerCounts.size())
                quest.Answers.reserve(std::size_t(answerCounts[parsed.Base.size() - 1]));
            quest.RightAnswer = static_cast<std::uint8_t>(record[0]);
            if (Status status = quest.Quest.load(text); !status)
                return status.at(u"вопрос %1"_s.arg(parsed.Base.size()));
            if (stored)
                texts.push_back({text, {}});
        } else {
            // An answer before any question belongs to nothing and is dropped.
            if (parsed.Base.empty())
                continue;
            TAnswer &answer = parsed.Base.back().Answers.emplace_back();
            getHelpField(record, answer.HelpSection);
            getHelpField(record + HelpFieldSize, answer.HelpDescription);
            if (Status status = answer.Answer.load(text); !status)
                return status.at(u"вопрос %1, ответ %2"_s.arg(parsed.Base.size())
                                     .arg(parsed.Base.back().Answers.size()));
            if (stored)
                texts.back().answers.push_back(text);
        }
    }

    document.Header = parsed.Header;
    document.Base.swap(parsed.Base);
    if (stored)
        stored->swap(texts);
    return {};
}

Status LoadBaseFromBytes(const QByteArray &image, BaseDocument &document) {
    return LoadBaseFromBytes(image, document, nullptr);
}

Status LoadBase(const QString &fileName, BaseDocument &document) {
    const auto cannotOpen = [&] {
        return Status::failure(Status::Code::CannotOpen,
                               QStringLiteral("Cannot open file %1").arg(fileName));
    };
    // Only regular files: a link to a device would be read for ever, a FIFO would block.
    const FileRead read = ReadRegularFile(fileName, MaxBaseFileSize);
    if (read.error == FileRead::ReadFailed)
        return readError();
    if (!read.ok())
        return cannotOpen();
    RemoveStaleTemporaries(fileName);
    return LoadBaseFromBytes(read.bytes, document);
}

Status SaveBaseToBytes(const BaseDocument &document, QByteArray *image,
                       const std::vector<StoredTexts> &stored) {
    QByteArray out = document.Header.toBytes();
    for (std::size_t q = 0; q < document.Base.size(); ++q) {
        const TDataBase &quest = document.Base[q];
        if (quest.Answers.empty())
            continue; // a question without answers has no record
        const StoredTexts *texts = q < stored.size() ? &stored[q] : nullptr;
        const qsizetype questAt = out.size();
        out.append(static_cast<char>(TagQuestion));
        out.append(4, '\0');
        out.append(static_cast<char>(quest.RightAnswer));
        if (Status status = putText(out, questAt + 1, quest.Quest, texts ? &texts->quest : nullptr);
            !status)
            return status;
        for (std::size_t a = 0; a < quest.Answers.size(); ++a) {
            const TAnswer &answer = quest.Answers[a];
            const QByteArray *bytes =
                texts && a < texts->answers.size() ? &texts->answers[a] : nullptr;
            const qsizetype answerAt = out.size();
            out.append(static_cast<char>(TagAnswer));
            out.append(4, '\0');
            putHelpField(out, answer.HelpSection);
            putHelpField(out, answer.HelpDescription);
            if (Status status = putText(out, answerAt + 1, answer.Answer, bytes); !status)
                return status;
        }
    }
    *image = std::move(out);
    return {};
}

Status SaveBaseToBytes(const BaseDocument &document, QByteArray *image) {
    return SaveBaseToBytes(document, image, {});
}

Status SaveBase(const QString &fileName, const BaseDocument &document) {
    return SaveBase(fileName, document, {});
}

Status SaveBase(const QString &fileName, const BaseDocument &document,
                const std::vector<StoredTexts> &stored) {
    QByteArray image;
    if (Status status = SaveBaseToBytes(document, &image, stored); !status)
        return status;
    const auto cannotCreate = [&] {
        return Status::failure(Status::Code::CannotCreate,
                               QStringLiteral("Cannot create file %1").arg(fileName));
    };
    const Status writeError =
        Status::failure(Status::Code::WriteError, QStringLiteral("Stream write error"));
#ifdef Q_OS_UNIX
    RemoveStaleTemporaries(fileName);
    switch (writeFile(fileName, image)) {
    case WriteResult::Written:
        return {};
    case WriteResult::CannotCreate:
        return cannotCreate();
    case WriteResult::WriteFailed:
        return writeError;
    }
    return writeError;
#else
    // QSaveFile writes a new file beside the old one and renames it over the old one only
    // after every byte is on disk, so a failed save keeps the previous base.
    // Unbuffered, so that a short write shows in write()'s result instead of being lost in
    // the flush on commit. In a folder that takes no new files the file itself may still be
    // writable: it is then written in place, without that protection.
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return cannotCreate();
    if (file.write(image) != image.size() || !file.commit()) {
        file.cancelWriting();
        return writeError;
    }
    return {};
#endif
}

QString FailureExplanation(const Status &status) {
    switch (status.code()) {
    case Status::Code::CannotOpen:
        return QStringLiteral("Файл не удалось открыть: его нет по этому пути, это не обычный "
                              "файл (папка, устройство), он слишком велик для базы вопросов "
                              "или к нему нет доступа на чтение.");
    case Status::Code::ReadError:
        return QStringLiteral("Файл повреждён или обрезан, либо это не база вопросов "
                              "ORVANT 2000; открытая база не изменилась.");
    case Status::Code::BadText:
        if (!status.place().isEmpty())
            return QStringLiteral("Текст в файле повреждён (%1), поэтому базу нельзя открыть; "
                                  "открытая база не изменилась.")
                .arg(status.place());
        return QStringLiteral("Текст одного из вопросов или ответов в файле повреждён, поэтому "
                              "базу нельзя открыть; открытая база не изменилась.");
    case Status::Code::TextNotSaved:
        return QStringLiteral("Текст одного из вопросов или ответов не удалось подготовить к "
                              "записи; файл на диске не изменён.");
    case Status::Code::CannotCreate:
        return QStringLiteral("Файл нельзя создать: такой папки нет или в неё нельзя "
                              "записывать; сохраните базу в другое место.");
    case Status::Code::WriteError:
        return QStringLiteral("Запись на диск прервалась (например, диск заполнен); прежний "
                              "файл остался как был, база в программе не потеряна.");
    default:
        return {};
    }
}

QString FailureReport(const Status &status) {
    const QString explanation = FailureExplanation(status);
    if (explanation.isEmpty())
        return status.message();
    return status.message() + QLatin1Char('\n') + explanation;
}

} // namespace orvant
