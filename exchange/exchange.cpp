#include "exchange.h"

#include "exchange_text.h"
#include "formats.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;
using orvant::Status;

namespace exchange {

std::optional<Format> formatByName(const QString &name) {
    const QString n = name.toLower();
    if (n == "gift"_L1)
        return Format::Gift;
    if (n == "aiken"_L1)
        return Format::Aiken;
    if (n == "moodle"_L1 || n == "xml"_L1)
        return Format::MoodleXml;
    return std::nullopt;
}

std::optional<Format> formatForFile(const QString &fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == "gift"_L1)
        return Format::Gift;
    if (suffix == "txt"_L1)
        return Format::Aiken;
    if (suffix == "xml"_L1)
        return Format::MoodleXml;
    return std::nullopt;
}

QString formatTitle(Format format) {
    switch (format) {
    case Format::Gift:
        return u"GIFT"_s;
    case Format::Aiken:
        return u"Aiken"_s;
    case Format::MoodleXml:
        return u"Moodle XML"_s;
    }
    return {};
}

Status readQuestions(Format format, const QByteArray &bytes, Imported *result) {
    *result = Imported();
    if (bytes.size() > MaxFileSize)
        return Status::failure(
            u"Файл больше %1 МиБ — такой не импортируется."_s.arg(MaxFileSize / (1024 * 1024)));
    Imported read;
    Status status;
    if (format == Format::MoodleXml) {
        status = readMoodleXml(bytes, &read);
    } else {
        QString text;
        status = decodeUtf8(bytes, &text);
        if (status)
            status = format == Format::Gift ? readGift(text, &read) : readAiken(text, &read);
    }
    if (status)
        *result = std::move(read);
    return status;
}

Status readQuestionsFile(Format format, const QString &fileName, Imported *result) {
    *result = Imported();
    const QFileInfo info(fileName);
    if (!info.exists())
        return Status::failure(u"Файл %1 не найден."_s.arg(fileName));
    if (!info.isFile())
        return Status::failure(u"%1 — не обычный файл."_s.arg(fileName));
    if (info.size() > MaxFileSize)
        return Status::failure(u"Файл %1 больше %2 МиБ — такой не импортируется."_s.arg(
            fileName, QString::number(MaxFileSize / (1024 * 1024))));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(
            u"Не удалось открыть файл %1: %2."_s.arg(fileName, file.errorString()));
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return Status::failure(
            u"Не удалось прочитать файл %1: %2."_s.arg(fileName, file.errorString()));
    return readQuestions(format, bytes, result);
}

void setImportedHeader(orvant::TBaseHeader &header, const Imported &imported, int ballSys,
                       int validBall) {
    header = orvant::TBaseHeader();
    header.BaseName.setString(imported.category);
    header.BallSys = ballSys;
    header.ValidBall = validBall;
    header.UsedQuestsNum = int(imported.questions.size());
}

void appendImported(orvant::BaseDocument &document, Imported &&imported) {
    if (document.Header.BaseName.length() == 0 && !imported.category.isEmpty())
        document.Header.BaseName.setString(imported.category);
    for (orvant::TDataBase &quest : imported.questions)
        document.Base.push_back(std::move(quest));
    imported.questions.clear();
}

Status writeQuestions(Format format, const orvant::BaseDocument &document, QByteArray *out,
                      QStringList *report) {
    QByteArray bytes;
    QStringList lines;
    Status status;
    switch (format) {
    case Format::Gift:
        status = writeGift(document, &bytes, &lines);
        break;
    case Format::Aiken:
        status = writeAiken(document, &bytes, &lines);
        break;
    case Format::MoodleXml:
        status = writeMoodleXml(document, &bytes, &lines);
        break;
    }
    if (status) {
        *out = bytes;
        *report << lines;
    }
    return status;
}

Status writeQuestionsFile(Format format, const orvant::BaseDocument &document,
                          const QString &fileName, QStringList *report) {
    QByteArray bytes;
    QStringList lines;
    if (Status status = writeQuestions(format, document, &bytes, &lines); !status)
        return status;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure(
            u"Не удалось создать файл %1: %2."_s.arg(fileName, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Status::failure(
            u"Не удалось записать файл %1: %2."_s.arg(fileName, file.errorString()));
    *report << lines;
    return {};
}

void reportHelpTopics(const orvant::TDataBase &quest, const QString &name, QStringList *report) {
    const QString first =
        quest.Answers.empty() ? QString() : quest.Answers[0].HelpDescription.toString();
    const bool lost =
        std::any_of(quest.Answers.begin(), quest.Answers.end(), [&](const orvant::TAnswer &a) {
            return a.HelpSection.length() > 0 ||
                   (a.HelpDescription.length() > 0 && a.HelpDescription.toString() != first);
        });
    if (lost)
        report->append(name + u": темы справки ответов не переносятся"_s);
}

QString unwritable(const orvant::TDataBase &quest) {
    if (quest.Answers.empty())
        return u"у вопроса нет ответов — не записан"_s;
    if (quest.RightAnswer >= quest.Answers.size())
        return u"у вопроса нет правильного ответа — не записан"_s;
    return {};
}

} // namespace exchange
