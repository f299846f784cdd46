#include "base/base_file.h"

#include "base/file_read.h"
#include "base/file_save.h"
#include "base/save_backup.h"

#include <QtEndian>

#include <cstring>
#include <limits>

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

// The answer records that follow a question's record at pos, counted ahead so that its list
// is allocated once. Follows loadBaseFromBytes' reading of the records and stops where it
// would fail. Counted question by question, not in a pass of its own over the whole image:
// the records it reads are read again at once, while they are still in the cache.
int answersAhead(const char *data, qsizetype size, qsizetype pos) {
    int count = 0;
    while (size - pos >= RecordHead) {
        const auto tag = static_cast<std::uint8_t>(data[pos]);
        if (tag == TagQuestion)
            break;
        const std::int32_t length = qFromLittleEndian<std::int32_t>(data + pos + 1);
        pos += RecordHead;
        if (tag != TagAnswer)
            continue;
        if (length < 0 || size - pos < 2 * HelpFieldSize || size - pos - 2 * HelpFieldSize < length)
            break;
        pos += 2 * HelpFieldSize + length;
        ++count;
    }
    return count;
}

} // namespace

Status loadBaseFromBytes(const QByteArray &image, BaseDocument &document,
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
            quest.Answers.reserve(std::size_t(answersAhead(data, size, pos)));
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

Status loadBaseFromBytes(const QByteArray &image, BaseDocument &document) {
    return loadBaseFromBytes(image, document, nullptr);
}

Status LoadBase(const QString &fileName, BaseDocument &document) {
    const auto cannotOpen = [&] {
        return Status::failure(Status::Code::CannotOpen,
                               QStringLiteral("Cannot open file %1").arg(fileName));
    };
    // Only regular files: a link to a device would be read for ever, a FIFO would block.
    const FileRead read = readRegularFile(fileName, MaxBaseFileSize);
    if (read.error == FileRead::ReadFailed)
        return readError();
    if (!read.ok())
        return cannotOpen();
    removeStaleTemporaries(fileName);
    return loadBaseFromBytes(read.bytes, document);
}

namespace {

// Appends the records of quest to out; on failure out may hold part of them.
Status putQuestion(QByteArray &out, const TDataBase &quest, const StoredTexts *texts) {
    if (quest.Answers.empty())
        return {}; // a question without answers has no record
    const qsizetype questAt = out.size();
    out.append(static_cast<char>(TagQuestion));
    out.append(4, '\0');
    out.append(static_cast<char>(quest.RightAnswer));
    if (Status status = putText(out, questAt + 1, quest.Quest, texts ? &texts->quest : nullptr);
        !status)
        return status;
    for (std::size_t a = 0; a < quest.Answers.size(); ++a) {
        const TAnswer &answer = quest.Answers[a];
        const QByteArray *bytes = texts && a < texts->answers.size() ? &texts->answers[a] : nullptr;
        const qsizetype answerAt = out.size();
        out.append(static_cast<char>(TagAnswer));
        out.append(4, '\0');
        putHelpField(out, answer.HelpSection);
        putHelpField(out, answer.HelpDescription);
        if (Status status = putText(out, answerAt + 1, answer.Answer, bytes); !status)
            return status;
    }
    return {};
}

// Writes a whole image to fileName as SaveBase does.
Status saveImage(const QString &fileName, const QByteArray &image) {
    const auto cannotCreate = [&] {
        return Status::failure(Status::Code::CannotCreate,
                               QStringLiteral("Cannot create file %1").arg(fileName));
    };
    const Status writeError =
        Status::failure(Status::Code::WriteError, QStringLiteral("Stream write error"));
    removeStaleTemporaries(fileName);
    const Status saved = saveFile(fileName, image, SaveMode::KeepIdentity);
    if (saved)
        return {};
    return saved.code() == Status::Code::CannotCreate ? cannotCreate() : writeError;
}

} // namespace

Status saveBaseToBytes(const BaseDocument &document, QByteArray *image,
                       const std::vector<StoredTexts> &stored) {
    QByteArray out = document.Header.toBytes();
    for (std::size_t q = 0; q < document.Base.size(); ++q)
        if (Status status =
                putQuestion(out, document.Base[q], q < stored.size() ? &stored[q] : nullptr);
            !status)
            return status;
    *image = std::move(out);
    return {};
}

BaseImage::BaseImage(const TBaseHeader &header)
    : m_image(header.toBytes()) {}

Status BaseImage::add(const TDataBase &quest, const StoredTexts *stored) {
    const qsizetype before = m_image.size();
    const Status status = putQuestion(m_image, quest, stored);
    if (!status)
        m_image.truncate(before);
    return status;
}

Status BaseImage::save(const QString &fileName) const {
    return saveImage(fileName, m_image);
}

Status saveBaseToBytes(const BaseDocument &document, QByteArray *image) {
    return saveBaseToBytes(document, image, {});
}

Status SaveBase(const QString &fileName, const BaseDocument &document) {
    return SaveBase(fileName, document, {});
}

Status SaveBase(const QString &fileName, const BaseDocument &document,
                const std::vector<StoredTexts> &stored) {
    QByteArray image;
    if (Status status = saveBaseToBytes(document, &image, stored); !status)
        return status;
    return saveImage(fileName, image);
}

QString failureExplanation(const Status &status) {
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

QString failureReport(const Status &status) {
    const QString explanation = failureExplanation(status);
    if (explanation.isEmpty())
        return status.message();
    return status.message() + QLatin1Char('\n') + explanation;
}

} // namespace orvant
