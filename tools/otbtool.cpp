// otbtool: the command-line companion of the question-base programs; no widgets. A
// QGuiApplication on the offscreen platform gives QTextDocument its fonts headless.

#include "base/base_check.h"
#include "base/base_file.h"
#include "base/base_model.h"
#include "base/file_read.h"
#include "base/rich_text.h"
#include "exchange/exchange.h"
#include "exchange/exchange_text.h"
#include "rtf/rtf_document.h"
#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"
#include "tools/otbtool_journal.h"
#include "tools/otbtool_output.h"
#include "tools/otbtool_station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace orvant::tools {

using orvant::Status;

namespace {

// Printed by main for --help, ahead of the journal, station and publish texts. The figures in it
// (128 and 63 characters, 100000 questions, 256 answers, scale 5 with pass 3, the exit codes) are
// plain words, not built from the constants the code checks against, so a changed limit, key or
// option has to be changed here too. As a raw string it ends at the first closing bracket followed
// directly by a double quote; the text must not contain that pair.
const char kUsage[] = R"(Использование:
  otbtool rtf text|html|rtf ФАЙЛ.rtf
      Читает RTF-файл и выводит его простой текст (UTF-8), HTML документа Qt
      или RTF, записанный заново.
  otbtool dump ФАЙЛ.otb [--rtf]
      Выводит базу вопросов в виде JSON (схема ниже); тексты — простым текстом,
      с --rtf также байты RTF, как они хранятся в файле: "rtf" (если все байты
      7-битные) или "rtfBase64".
  otbtool build ВХОД.json ВЫХОД.otb
      Собирает базу вопросов из JSON той же схемы.
  otbtool import ВХОД ВЫХОД.otb [--format gift|aiken|moodle] [--scale N --pass N]
                 [--category ИМЯ]
  otbtool import ВХОД --split ПАПКА [--format …] [--scale N --pass N]
      Переносит вопросы из GIFT (.gift), Aiken или Moodle XML (.xml) в новую
      базу: шкала N (по умолчанию 5), проходная оценка N (3), все вопросы,
      без ограничений времени. Формат — по расширению, если не задан; файл
      .txt — по содержимому: GIFT, если в нём есть блоки ответов «{…}», иначе
      Aiken (строки «ANSWER: X»). Из файла с несколькими категориями
      --category ИМЯ берёт вопросы только этой категории, а --split ПАПКА
      записывает по базе на категорию: ПАПКА/ИМЯ.otb (пути записанных баз —
      в stdout).
  otbtool export ВХОД.otb ВЫХОД [--format gift|aiken|moodle]
      Записывает вопросы базы в GIFT, Aiken или Moodle XML.
      Всё, что не удалось перенести, перечисляется в stderr; код выхода
      импорта и экспорта: 0 — перенесено всё, 3 — есть замечания, 1 — ошибка
      (файл тогда не записывается).
  otbtool check ФАЙЛ.otb
      Перечисляет ошибки и предупреждения: всё, что помешает тестированию
      по этой базе. Код выхода: 0 — ошибок нет, 1 — есть ошибки или базу
      не удалось прочитать.

Схема JSON:
  {
    "header": {
      "BaseName": "...", "Description": "...", "CreatorName": "...",
      "Version": "...", "HelpFileName": "...",      (не длиннее 128 символов)
      "BallSys": 5, "ValidBall": 3, "TimeAllSec": 0, "TimeAllMin": 10,
      "TimeOne": 0, "UsedQuestsNum": 10, "Shuffle": 1
    },
    "questions": [
      { "text": "...", "RightAnswer": 0,            (номер ответа с нуля)
        "answers": [
          { "text": "...", "HelpSection": "...", "HelpDescription": "..." }
        ] }
    ]
  }
  Недостающие поля заголовка равны нулю. Текст вопроса или ответа задаётся
  одним из ключей: "text" (простой текст), "html", "markdown", "rtf" (исходный
  RTF; не-ASCII символы — в Windows-1251) или "rtfBase64". RTF попадает в файл
  как есть; если рядом с ним задан и другой ключ (так выводит dump --rtf),
  берётся RTF. Картинки в html и markdown берутся только из папки JSON-файла и её
  подпапок, из обычных файлов в пределах 16 МиБ; таблицы стилей не загружаются.
  Поля справки ответа хранятся в файле не длиннее 63 символов. Вопросы без
  ответов в файл не попадают; вопросов не больше 100000, ответов у вопроса не
  больше 256.

otbtool --help выводит эту справку, otbtool --version — версию.

Коды выхода: 0 — успех, 1 — ошибка, 2 — неверный вызов, 3 — перенесено не всё.
)";

// Sends results to standard output, while messages go through err(), so that output can be piped
// without notes mixed in. The length is passed explicitly: a zero byte does not end the output, as
// it would with fputs.
void writeOut(const QByteArray &bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Checks that args are exactly the wanted files: -1 when they are, else the exit code after
// the message. what: the files wanted, for the message ("файл базы").
int wrongFiles(const QString &command, const QStringList &args, qsizetype wanted,
               const QString &what) {
    // Options a command knows are taken out of args before this call, so whatever still starts
    // with a dash is unknown. This runs before the count: "dump --foo" has the right number of
    // words, and would otherwise go on to open a file called --foo. A lone "-" passes as a file
    // name.
    for (const QString &a : args) {
        if (a.startsWith(u'-') && a.size() > 1)
            return usageError(u"%1: неизвестный параметр «%2»"_s.arg(command, a));
    }
    if (args.size() < wanted)
        return usageError(u"%1: не хватает аргумента: %2"_s.arg(command, what));
    // Names the first word too many: with wanted = 1 and the words a.otb b.otb, args[1] is b.otb.
    if (args.size() > wanted)
        return usageError(u"%1: лишний аргумент «%2»"_s.arg(command, args[wanted]));
    // Exit codes are zero or more, so callers test the result with "code >= 0" and return it as it
    // is.
    return -1;
}

// Whole files only through the guarded reader: a link to /dev/zero or a FIFO fails at once.
bool readFile(const QString &fileName, qint64 maxBytes, QByteArray *bytes) {
    // maxBytes is the caller's limit for its kind of file (RTF, base or JSON). The same number
    // goes to readFailureText, so the message can speak of the limit that was applied.
    orvant::FileRead read = orvant::readRegularFile(fileName, maxBytes);
    if (!read.ok()) {
        err(u"%1: %2"_s.arg(fileName, orvant::readFailureText(read, maxBytes)));
        return false;
    }
    *bytes = std::move(read.bytes);
    return true;
}

// A base that could not be read: the routine's message, what it means, where.
void baseFailure(const QString &fileName, const Status &status) {
    // The explanation is added after a dash only when failureExplanation has one for this status;
    // otherwise the line ends with the status's own message.
    QString text = u"%1: не удалось прочитать базу: %2"_s.arg(fileName, status.message());
    if (const QString explanation = orvant::failureExplanation(status); !explanation.isEmpty())
        text += u" — "_s + explanation;
    err(text);
}

// ---- rtf -----------------------------------------------------------------------------------

int runRtf(const QStringList &args) {
    // The mode is checked before the file words are counted, so args[0] must exist first.
    // wrongFiles then gets args without the mode and expects exactly one file, which is args[1] in
    // the full list.
    if (args.isEmpty())
        return usageError(u"rtf: не хватает аргумента: text, html или rtf и файл"_s);
    const QString &mode = args[0];
    if (mode != "text"_L1 && mode != "html"_L1 && mode != "rtf"_L1)
        return usageError(
            u"rtf: неизвестный вид вывода «%1»: ожидается text, html или rtf"_s.arg(mode));
    if (const int code = wrongFiles(u"rtf"_s, args.mid(1), 1, u"RTF-файл"_s); code >= 0)
        return code;
    QByteArray bytes;
    if (!readFile(args[1], orvant::MaxRtfFileBytes, &bytes))
        return ExitFailure;
    QTextDocument document;
    // All three modes start from the same QTextDocument. Even "rtf" is a reading followed by a
    // fresh writing, so its output is what the reader kept of the file and not a copy of its
    // bytes.
    if (Status status = rtf::read(bytes, &document); !status) {
        err(u"%1: %2"_s.arg(args[1], status.message()));
        return ExitFailure;
    }
    if (mode == "text"_L1) {
        QString text = document.toPlainText();
        // Ends the output with a line break, so a shell prompt does not land on the last line. A
        // text that already ends with one gets no second; an empty document gives a single line
        // break.
        if (!text.endsWith(u'\n'))
            text += u'\n';
        writeOut(text.toUtf8());
    } else if (mode == "html"_L1) {
        writeOut(document.toHtml().toUtf8());
    } else {
        QByteArray out;
        // Written to memory first, so a document the writer refuses leaves standard output empty,
        // with only the message and the failure code.
        if (Status status = rtf::write(document, &out); !status) {
            err(u"%1: %2"_s.arg(args[1], status.message()));
            return ExitFailure;
        }
        writeOut(out);
    }
    return ExitOk;
}

// ---- header fields by name ----------------------------------------------------------------

struct StringField {
    // The JSON key of the field. runDump writes it and buildHeader looks it up through the same
    // tables, so the two commands cannot disagree on a name, and a field added to a table is both
    // dumped and built.
    QLatin1StringView name;
    // A pointer to a member, applied as h.*f.member to whichever header is at hand. Its type fixes
    // the capacity at 128, so a header string of another capacity cannot go into this table.
    orvant::ShortString<128> orvant::TBaseHeader::*member;
};
// The numeric counterpart of StringField, for 32-bit fields. buildHeader relies on that width when
// it checks a JSON number against the limits of int32 before narrowing it.
struct IntField {
    QLatin1StringView name;
    std::int32_t orvant::TBaseHeader::*member;
};

using H = orvant::TBaseHeader;
const StringField kStringFields[] = {
    {"BaseName"_L1, &H::BaseName},         {"Description"_L1, &H::Description},
    {"CreatorName"_L1, &H::CreatorName},   {"Version"_L1, &H::Version},
    {"HelpFileName"_L1, &H::HelpFileName},
};
const IntField kIntFields[] = {
    {"BallSys"_L1, &H::BallSys},       {"ValidBall"_L1, &H::ValidBall},
    {"TimeAllSec"_L1, &H::TimeAllSec}, {"TimeAllMin"_L1, &H::TimeAllMin},
    {"TimeOne"_L1, &H::TimeOne},       {"UsedQuestsNum"_L1, &H::UsedQuestsNum},
};
// Kept out of kIntFields because the header stores it in a single byte, which a pointer to an
// int32 member cannot address. Both runDump and buildHeader therefore treat it on its own, with
// the range 0 to 255.
constexpr auto kShuffle = "Shuffle"_L1;

// ---- dump ----------------------------------------------------------------------------------

void addRtf(QJsonObject &object, const QByteArray &bytes) {
    // The choice of key keeps the bytes exact. build encodes an "rtf" string in Windows-1251,
    // which leaves bytes below 0x80 unchanged, while higher ones read here as Latin-1 could come
    // back different; those go out as Base64. The cast is needed where char is signed: 0xE0 would
    // be negative and pass as below 0x80. Empty bytes count as 7-bit and give an empty "rtf".
    const bool sevenBit = std::all_of(bytes.begin(), bytes.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (sevenBit)
        object.insert("rtf"_L1, QString::fromLatin1(bytes));
    else
        object.insert("rtfBase64"_L1, QString::fromLatin1(bytes.toBase64()));
}

// args is a copy, since --rtf is cut out of it. The option may stand before or after the file
// name, and given twice it counts once.
int runDump(QStringList args) {
    const bool withRtf = args.removeAll(u"--rtf"_s) > 0;
    if (const int code = wrongFiles(u"dump"_s, args, 1, u"файл базы"_s); code >= 0)
        return code;
    orvant::BaseDocument document;
    // Filled only with --rtf, one entry per question in the order of document.Base, its answers in
    // the order of the question's. The loop below indexes both lists with the same q and a.
    std::vector<orvant::StoredTexts> stored;
    {
        // The block ends the life of the file image before any JSON is made, so the largest buffer
        // is gone by the time the output starts.
        QByteArray image;
        if (!readFile(args[0], orvant::MaxBaseFileBytes, &image))
            return ExitFailure;
        // The holders share their bytes with stored; the image goes once they are read.
        if (Status status = orvant::loadBaseFromBytes(image, document, withRtf ? &stored : nullptr);
            !status) {
            baseFailure(args[0], status);
            return ExitFailure;
        }
    }

    const H &h = document.Header;
    QJsonObject header;
    // The order of insertion does not show in the output: QJsonObject keeps its keys sorted, so
    // "header" also comes before "questions" in the root.
    for (const StringField &f : kStringFields)
        header.insert(f.name, (h.*f.member).toString());
    for (const IntField &f : kIntFields)
        header.insert(f.name, h.*f.member);
    header.insert(kShuffle, int(h.Shuffle));

    // Written as QJsonDocument would write the whole tree, but a question at a time, each
    // released once written: the dump never holds more than the base and one question's JSON.
    QJsonObject root;
    // A frame with an empty "questions" array is turned into text once and cut in two around that
    // array. The part before it is written now, the questions are streamed in between, and the
    // rest closes the document. Brackets, indentation and header thus come from QJsonDocument
    // itself.
    root.insert("header"_L1, header);
    root.insert("questions"_L1, QJsonArray());
    const QByteArray whole = QJsonDocument(root).toJson(QJsonDocument::Indented);
    const QByteArray emptyQuestions = "\"questions\": [\n    ]";
    // A header text cannot be mistaken for this marker: double quotes inside a JSON string are
    // written with a backslash before them. The marker must match exactly how Qt lays out an empty
    // array at this depth, with a line break and four spaces before the closing bracket.
    const qsizetype cut = whole.lastIndexOf(emptyQuestions);
    Q_ASSERT(cut >= 0);
    writeOut(whole.left(cut) + "\"questions\": [\n");
    for (size_t q = 0; q < document.Base.size(); ++q) {
        // Moves the question out and puts an empty one in its place, so its texts die at the end
        // of this turn and not with the whole document. The vector keeps its length, on which the
        // loop and the comma test below depend.
        orvant::TDataBase quest = std::move(document.Base[q]);
        document.Base[q] = {};
        orvant::StoredTexts texts = withRtf ? std::move(stored[q]) : orvant::StoredTexts{};
        QJsonObject question;
        question.insert("text"_L1, quest.Quest.plainText());
        if (withRtf)
            addRtf(question, texts.quest);
        question.insert("RightAnswer"_L1, int(quest.RightAnswer));
        QJsonArray answers;
        for (size_t a = 0; a < quest.Answers.size(); ++a) {
            const orvant::TAnswer &ans = quest.Answers[a];
            QJsonObject answer;
            answer.insert("text"_L1, ans.Answer.plainText());
            if (withRtf)
                addRtf(answer, texts.answers[a]);
            answer.insert("HelpSection"_L1, ans.HelpSection.toString());
            answer.insert("HelpDescription"_L1, ans.HelpDescription.toString());
            answers.append(answer);
        }
        question.insert("answers"_L1, answers);
        // Indented two levels deeper, as an element of "questions"; strings hold no raw line
        // breaks, so every '\n' ends a line.
        const QByteArray json = QJsonDocument(question).toJson(QJsonDocument::Indented);
        QByteArray element;
        // Room for the text, eight spaces for each of its lines and two spare bytes for the comma
        // and a last line break, so the appends below do not reallocate.
        element.reserve(json.size() + json.count('\n') * 8 + 2);
        qsizetype start = 0;
        while (start < json.size()) {
            const qsizetype end = json.indexOf('\n', start);
            const qsizetype stop = end < 0 ? json.size() : end;
            element += "        ";
            element.append(json.constData() + start, stop - start);
            // True on the last line of a question that has another after it. toJson ends with a
            // line break, so for a text of 100 bytes the last one is at stop = 99 and stop + 1
            // reaches the size. The comma thus follows the closing brace, and the last question
            // gets none, as JSON demands.
            if (stop + 1 >= json.size() && q + 1 < document.Base.size())
                element += ',';
            element += '\n';
            start = stop + 1;
        }
        writeOut(element);
    }
    // The last 5 characters of the marker are the four spaces and the closing bracket. Starting
    // there writes the end of the array and then everything that followed it. With no questions
    // the output is the frame unchanged.
    writeOut(whole.mid(cut + emptyQuestions.size() - 5));
    return ExitOk;
}

// ---- build ---------------------------------------------------------------------------------

// A failure of build: the place in the JSON, then what is wrong there.
Status failAt(const QString &where, const QString &what) {
    // Callers lengthen where as they go down, so a message carries its full path, such as "вопрос
    // 3: ответ 2: HelpSection: …". An empty where leaves out the prefix and its colon.
    return Status::failure(where.isEmpty() ? what : where + u": "_s + what);
}

// A NUL ends a text for most programs and the journal takes none: refused, as nothing
// should carry one into a base.
Status noNul(const QString &text, const QString &where) {
    if (text.contains(QChar(0)))
        return failAt(where, u"текст содержит нулевой символ (NUL)"_s);
    return {};
}

Status integer(const QJsonValue &value, const QString &where, qint64 min, qint64 max, qint64 *out) {
    // true and false are taken as 1 and 0, which suits a flag such as Shuffle. This path skips the
    // range check; the ranges passed in this file all include 0 and 1.
    if (value.isBool()) {
        *out = value.toBool() ? 1 : 0;
        return {};
    }
    const double d = value.toDouble();
    if (!value.isDouble() || d != double(qint64(d)) || d < double(min) || d > double(max))
        return failAt(where, u"ожидается целое число от %1 до %2"_s.arg(min).arg(max));
    *out = qint64(d);
    return {};
}

// Stores a JSON string in a fixed-size field. A missing or null value becomes an empty string,
// while a number, array or object is an error. Characters outside Windows-1251 and excess length
// only bring a warning, and the build goes on. kept is the length the file holds, given by the
// caller: 128 for header strings, 63 for the help fields of an answer.
template <int Capacity>
Status setShort(orvant::ShortString<Capacity> &target, const QJsonValue &value,
                const QString &where, int kept) {
    if (!value.isString() && !value.isUndefined() && !value.isNull())
        return failAt(where, u"ожидается строка"_s);
    const QString text = value.toString();
    if (Status status = noNul(text, where); !status)
        return status;
    if (!orvant::fits1251(text))
        err(u"предупреждение: %1: символы вне Windows-1251 заменены на «?»"_s.arg(where));
    if (text.size() > kept)
        err(u"предупреждение: %1: длиннее %2 символов, остаток отброшен"_s.arg(
            where, QString::number(kept)));
    target.setString(text);
    return {};
}

// Fills holder from the text of object. *rtf gets the RTF bytes when the text was given as
// RTF, which go into the file as they are, so that the output of dump --rtf builds back into
// the same file; a null array otherwise.
Status fillText(orvant::RichText &holder, const QJsonObject &object, const QDir &dir,
                const QString &where, QByteArray *rtf) {
    // Two groups, because one key from each may stand together (dump --rtf writes "text" beside
    // "rtf" or "rtfBase64"), while two keys of the same group contradict each other: "text" with
    // "html" fails.
    static const QLatin1StringView kinds[] = {"text"_L1, "html"_L1, "markdown"_L1};
    static const QLatin1StringView rtfKinds[] = {"rtf"_L1, "rtfBase64"_L1};
    Status twice;
    const auto given = [&](const auto &names) {
        QLatin1StringView found;
        for (QLatin1StringView k : names) {
            if (!object.contains(k))
                continue;
            // twice starts as a success and is shared by both calls of given. Testing it first
            // keeps the earliest conflict, so a second one does not replace the message.
            if (!found.isEmpty() && twice)
                twice = failAt(where, u"текст задан дважды («%1» и «%2»)"_s.arg(found, k));
            found = k;
        }
        return found;
    };
    *rtf = QByteArray();
    const QLatin1StringView plainKind = given(kinds);
    const QLatin1StringView rtfKind = given(rtfKinds);
    // Tested after both groups have been looked through, and before any key is used, so holder is
    // still untouched when a text was given twice.
    if (!twice)
        return twice;
    // Beside the stored RTF, as dump --rtf gives it, a text only shows what the RTF holds.
    const QLatin1StringView kind = rtfKind.isEmpty() ? plainKind : rtfKind;
    if (kind.isEmpty())
        return {}; // an empty text
    const QJsonValue value = object.value(kind);
    if (!value.isString())
        return failAt(where, u"«%1» должен быть строкой"_s.arg(kind));
    const QString source = value.toString();
    if (Status status = noNul(source, where); !status)
        return status;

    // Taken literally: tags or markup characters in "text" remain ordinary characters. *rtf stays
    // null here and for html and markdown, which tells the image that there are no given bytes to
    // store.
    if (kind == "text"_L1) {
        exchange::setPlainText(holder, source);
        return {};
    }
    if (kind == "html"_L1 || kind == "markdown"_L1) {
        // As imports do, within their limits: nothing loaded but pictures of the JSON's
        // folder and below.
        const auto format =
            kind == "html"_L1 ? exchange::TextFormat::Html : exchange::TextFormat::Markdown;
        if (Status status =
                exchange::fillText(holder, source, format, {}, {}, nullptr, dir.absolutePath());
            !status)
            return failAt(where, status.message());
        return {};
    }
    QByteArray bytes;
    if (kind == "rtf"_L1) {
        // The JSON string holds Unicode, while RTF is a sequence of bytes. A 7-bit source comes
        // out byte for byte the same, which is the form dump uses this key for.
        bytes = orvant::encode1251(source);
    } else {
        // With this flag a stray character makes the whole decoding fail. Without it Qt would skip
        // the character and go on, and a damaged RTF would reach the base with no message.
        auto decoded = QByteArray::fromBase64Encoding(source.toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return failAt(where, u"«rtfBase64» — не Base64"_s);
        bytes = *decoded;
    }
    // The bytes go through the holder even though they are stored as given, so RTF it refuses
    // stops the build at the place named by where, before anything is saved.
    if (Status status = holder.load(bytes); !status)
        return failAt(where, status.message());
    // "text" beside the RTF is compared, not used: equal texts pass silently, so the output of
    // dump --rtf builds without a warning, and an edit made only to "text" is reported as having
    // no effect. An html or markdown text is not compared and is always reported as passed over.
    if (plainKind == "text"_L1 && object.value(plainKind).toString() != holder.plainText())
        err(u"предупреждение: %1: «text» расходится с текстом «%2»; взят «%2»"_s.arg(where,
                                                                                     rtfKind));
    else if (!plainKind.isEmpty() && plainKind != "text"_L1)
        err(u"предупреждение: %1: «%2» пропущен, взят «%3»"_s.arg(where, plainKind, rtfKind));
    // Never null, so that even an empty RTF is written as given.
    *rtf = bytes.isNull() ? QByteArray("") : bytes;
    return {};
}

// Unlike arrayAt, it takes a missing or null value as an error: an entry in the list of questions
// or answers has to be an object. buildHeader handles an absent header before it calls this.
Status objectAt(const QJsonValue &value, const QString &where, QJsonObject *out) {
    if (!value.isObject())
        return failAt(where, u"ожидается объект"_s);
    *out = value.toObject();
    return {};
}

// A missing or null array counts as empty, so a file may leave out "questions" or "answers". *out
// is cleared first and stays empty on failure too.
Status arrayAt(const QJsonValue &value, const QString &where, QJsonArray *out) {
    *out = QJsonArray();
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        return failAt(where, u"ожидается массив"_s);
    *out = value.toArray();
    return {};
}

// Copies the JSON header into h. A wrong type or range is an error, while an unknown key is only
// reported and skipped, so that a misspelt name does not vanish without a word. With no header at
// all, h keeps the values it was constructed with.
Status buildHeader(H &h, const QJsonValue &value) {
    if (value.isUndefined() || value.isNull())
        return {};
    QJsonObject header;
    if (Status status = objectAt(value, u"header"_s, &header); !status)
        return status;
    // Collects the keys as they are handled, so the check for unknown ones at the end follows the
    // tables by itself when a field is added to them.
    QStringList known;
    for (const StringField &f : kStringFields) {
        known << f.name;
        if (Status status =
                setShort(h.*f.member, header.value(f.name), u"header.%1"_s.arg(f.name), 128);
            !status)
            return status;
    }
    for (const IntField &f : kIntFields) {
        known << f.name;
        // An absent number leaves the field alone. The string fields above differ: they go through
        // setShort even when absent and are set to an empty string.
        if (!header.contains(f.name))
            continue;
        qint64 v = 0;
        if (Status status = integer(header.value(f.name), u"header.%1"_s.arg(f.name),
                                    std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max(), &v);
            !status)
            return status;
        h.*f.member = std::int32_t(v);
    }
    known << kShuffle;
    if (header.contains(kShuffle)) {
        qint64 v = 0;
        if (Status status = integer(header.value(kShuffle), u"header.Shuffle"_s, 0, 255, &v);
            !status)
            return status;
        h.Shuffle = std::uint8_t(v);
    }
    // Runs last, when known holds the names from both tables and Shuffle.
    for (const QString &key : header.keys()) {
        if (!known.contains(key))
            err(u"предупреждение: header.%1: неизвестное поле пропущено"_s.arg(key));
    }
    return {};
}

// Fills one answer and hands its RTF bytes, if it was given as RTF, to the caller through rtf. An
// error in either help field fails the whole answer, and with it the build.
Status buildAnswer(orvant::TAnswer &ans, QByteArray *rtf, const QJsonValue &value, const QDir &dir,
                   const QString &where) {
    QJsonObject answer;
    if (Status status = objectAt(value, where, &answer); !status)
        return status;
    if (Status status = fillText(ans.Answer, answer, dir, where, rtf); !status)
        return status;
    if (Status status = setShort(ans.HelpSection, answer.value("HelpSection"_L1),
                                 where + u": HelpSection"_s, 63);
        !status)
        return status;
    return setShort(ans.HelpDescription, answer.value("HelpDescription"_L1),
                    where + u": HelpDescription"_s, 63);
}

// Fills quest and, beside it, texts with the RTF bytes as given. texts.answers must keep the same
// length and order as quest.Answers, because the two are later passed together to BaseImage::add.
Status buildQuestion(orvant::TDataBase &quest, orvant::StoredTexts &texts, const QJsonValue &value,
                     const QDir &dir, const QString &where) {
    QJsonObject question;
    if (Status status = objectAt(value, where, &question); !status)
        return status;
    if (Status status = fillText(quest.Quest, question, dir, where, &texts.quest); !status)
        return status;
    if (question.contains("RightAnswer"_L1)) {
        qint64 right = 0;
        if (Status status = integer(question.value("RightAnswer"_L1), where + u": RightAnswer"_s, 0,
                                    255, &right);
            !status)
            return status;
        quest.RightAnswer = std::uint8_t(right);
    }
    QJsonArray answers;
    if (Status status = arrayAt(question.value("answers"_L1), where + u": answers"_s, &answers);
        !status)
        return status;
    // A warning and no failure: the question still goes on to BaseImage::add, and the rest of the
    // base is built. Its number in the message counts from 1 in the JSON, so it can be found
    // there.
    if (answers.isEmpty())
        err(u"предупреждение: %1: нет ответов, в файл не попадёт"_s.arg(where));
    // Checked before the loop, so an oversized list costs no parsing of its texts. The message
    // gives both the limit and the number found.
    if (answers.size() > orvant::MaxAnswers)
        return failAt(where,
                      u"больше %1 ответов (их %2)"_s.arg(orvant::MaxAnswers).arg(answers.size()));
    for (qsizetype a = 0; a < answers.size(); ++a) {
        QByteArray rtf;
        // The answer is created in place and filled through the reference. That reference is used
        // only within this call, since the next emplace_back may move the elements.
        if (Status status = buildAnswer(quest.Answers.emplace_back(), &rtf, answers[a], dir,
                                        where + u": ответ %1"_s.arg(a + 1));
            !status)
            return status;
        // Added for every answer, also when rtf is null. Skipping the null ones would shift the
        // entries: with RTF only in the second answer, its bytes would stand at index 0 and belong
        // to the first.
        texts.answers.push_back(rtf);
    }
    return {};
}

// Builds the base of root into *image question by question: a question is freed once its
// records are in the image, so a large base is never held twice.
Status build(const QJsonObject &root, const QDir &dir, std::optional<orvant::BaseImage> *image) {
    // The header has to be complete before the image is made from it, so it is built first. A
    // failure further down may leave *image with part of the questions; runBuild then returns
    // without saving it.
    orvant::TBaseHeader header;
    if (Status status = buildHeader(header, root.value("header"_L1)); !status)
        return status;
    image->emplace(header);
    QJsonArray questions;
    if (Status status = arrayAt(root.value("questions"_L1), u"questions"_s, &questions); !status)
        return status;
    // Counted before anything is built, as imports count.
    if (questions.size() > exchange::MaxQuestions)
        return failAt(
            u"questions"_s,
            u"больше %1 вопросов (их %2)"_s.arg(exchange::MaxQuestions).arg(questions.size()));
    for (qsizetype q = 0; q < questions.size(); ++q) {
        orvant::TDataBase quest;
        orvant::StoredTexts stored;
        if (Status status =
                buildQuestion(quest, stored, questions[q], dir, u"вопрос %1"_s.arg(q + 1));
            !status)
            return status;
        // The code is passed on with the new message, because runBuild tells a text that could not
        // be saved from other failures by that code.
        if (Status status = (*image)->add(quest, &stored); !status)
            return Status::failure(status.code(), orvant::failureReport(status));
    }
    return {};
}

int runBuild(const QStringList &args) {
    if (const int code = wrongFiles(u"build"_s, args, 2, u"ВХОД.json и ВЫХОД.otb"_s); code >= 0)
        return code;
    std::optional<orvant::BaseImage> image;
    {
        // The file's bytes go once parsed and the parsed tree once the image is built; the
        // questions go into the image one by one: no two of the four forms of a large base are
        // held at once for long.
        QJsonObject root;
        {
            // Sits in an inner block so that the bytes of the file and the QJsonDocument are
            // released before build starts; root alone carries the data on.
            QByteArray json;
            if (!readFile(args[0], orvant::MaxJsonFileBytes, &json))
                return ExitFailure;
            QJsonParseError parseError;
            const QJsonDocument input = QJsonDocument::fromJson(json, &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                err(u"%1: неверный JSON (позиция %2): %3"_s.arg(
                    args[0], QString::number(parseError.offset), parseError.errorString()));
                return ExitFailure;
            }
            // Valid JSON may also have an array at the top, which holds no "header" or "questions"
            // to look up, so it is refused with a message of its own.
            if (!input.isObject()) {
                err(u"%1: ожидается объект JSON"_s.arg(args[0]));
                return ExitFailure;
            }
            root = input.object();
        }
        // Pictures are looked for from the folder of the JSON file, wherever the command was
        // started: for data/in.json run from elsewhere, that is data.
        if (Status status = build(root, QFileInfo(args[0]).absoluteDir(), &image); !status) {
            if (status.code() == Status::Code::TextNotSaved) {
                // The text here is already a full report made in build, possibly of several lines.
                // They are joined with dashes so that one failure takes one line on standard
                // error, and no file name is put before it.
                err(QString(status.message()).replace(u'\n', u" — "_s));
                return ExitFailure;
            }
            err(u"%1: %2"_s.arg(args[0], status.message()));
            return ExitFailure;
        }
    }
    // The first time the output path is used. Every error in the JSON returns before this, so a
    // failed build leaves an existing file at that path as it was.
    if (Status status = image->save(args[1]); !status) {
        err(orvant::failureReport(status).replace(u'\n', u" — "_s));
        return ExitFailure;
    }
    return ExitOk;
}

// ---- check ---------------------------------------------------------------------------------

int runCheck(const QStringList &args) {
    if (const int code = wrongFiles(u"check"_s, args, 1, u"файл базы"_s); code >= 0)
        return code;
    orvant::BaseDocument document;
    if (Status status = orvant::LoadBase(args[0], document); !status) {
        baseFailure(args[0], status);
        return ExitFailure;
    }
    QStringList errors, warnings;
    // Sorts the problems into two lists, each in the order checkBase gives them, so the report
    // shows errors first. Any kind other than Error counts as a warning.
    for (const orvant::BaseProblem &problem : orvant::checkBase(document))
        (problem.kind == orvant::BaseProblem::Error ? errors : warnings) << problem.text;
    const auto count = qsizetype(document.Base.size());

    QString report;
    for (const QString &e : std::as_const(errors))
        report += u"Ошибка: "_s + e + u'\n';
    for (const QString &w : std::as_const(warnings))
        report += u"Предупреждение: "_s + w + u'\n';
    if (errors.isEmpty() && warnings.isEmpty())
        report += u"Замечаний нет: вопросов %1.\n"_s.arg(count);
    else
        report += u"Ошибок: %1, предупреждений: %2.\n"_s.arg(errors.size()).arg(warnings.size());
    // The findings are the result of this command, so they go to standard output. Only a base that
    // could not be read is reported on standard error.
    writeOut(report.toUtf8());
    // Warnings alone still give success: two warnings and no error end with 0, a single error with
    // 1. The exit code does not tell a faulty base from an unreadable one.
    return errors.isEmpty() ? ExitOk : ExitFailure;
}

// ---- import and export --------------------------------------------------------------------

// Takes "--name value" out of args; false (with the message) when the option has no value.
bool takeOption(QStringList &args, const QString &name, QString *value) {
    // Takes the first occurrence only. If the option is given again, the second stays in args, and
    // wrongFiles then refuses it as an unknown parameter.
    const qsizetype at = args.indexOf(name);
    // An absent option is no error: *value keeps what the caller put there. runImport and
    // runExport start with empty strings and read an empty one as "not given".
    if (at < 0)
        return true;
    if (at + 1 >= args.size()) {
        usageError(u"после %1 нужно значение"_s.arg(name));
        return false;
    }
    *value = args[at + 1];
    args.remove(at, 2);
    return true;
}

// A name given by the user wins over the extension. An empty result means the message has already
// been printed, so the caller only returns a failure code.
std::optional<exchange::Format> chooseFormat(const QString &given, const QString &fileName) {
    if (!given.isEmpty()) {
        const auto format = exchange::formatByName(given);
        if (!format)
            err(u"неизвестный формат «%1»: ожидается gift, aiken или moodle"_s.arg(given));
        return format;
    }
    const auto format = exchange::formatForFile(fileName);
    if (!format)
        err(u"%1: формат не следует из расширения (.gift, .txt, .xml); задайте --format"_s.arg(
            fileName));
    return format;
}

// Prints what could not be carried over and turns it into the exit code. Two notes give two lines,
// then a line with the count 2, and ExitReported; an empty report prints nothing and gives ExitOk.
// Anything added to the report therefore changes the exit code.
int finishReport(const QStringList &report) {
    for (const QString &line : report)
        err(line);
    if (!report.isEmpty())
        err(u"замечаний: %1"_s.arg(report.size()));
    return report.isEmpty() ? ExitOk : ExitReported;
}

// Writes one base per category of imported into folder, named after the category; prints
// the path of each base written. Returns the exit code.
int importSplit(exchange::Imported &&imported, const QString &input, const QString &folder,
                int scale, int pass, QStringList report) {
    if (!QDir().mkpath(folder)) {
        err(u"не удалось создать папку %1"_s.arg(folder));
        return ExitFailure;
    }
    std::vector<exchange::Imported> parts = exchange::splitByCategory(std::move(imported));
    QSet<QString> used;
    int written = 0;
    for (exchange::Imported &part : parts) {
        // A category without usable questions gets a note in place of an empty base. The note also
        // makes the run end with ExitReported, even if the other categories went over whole.
        if (part.questions.empty()) {
            report << u"категория «%1»: вопросов нет — база не записана"_s.arg(part.category);
            continue;
        }
        // Questions outside any category take the name of the input file without its last
        // extension: quiz.v2.gift gives quiz.v2.
        QString stem = exchange::categoryFileName(
            part.category.isEmpty() ? QFileInfo(input).completeBaseName() : part.category);
        QString name = stem;
        // Different categories can lead to the same file name, and some file systems ignore case,
        // so names are compared in lower case. For the stems Algebra, algebra and Algebra the
        // files are Algebra, algebra (2) and Algebra (3). Without this a later base would take the
        // place of an earlier one.
        for (int n = 2; used.contains(name.toLower()); ++n)
            name = u"%1 (%2)"_s.arg(stem).arg(n);
        used.insert(name.toLower());
        const QString path = QDir(folder).filePath(name + u".otb"_s);
        orvant::BaseDocument document;
        // Has to come before appendImported, which takes part by move.
        exchange::setImportedHeader(document.Header, part, scale, pass);
        exchange::appendImported(document, std::move(part));
        if (Status status = orvant::SaveBase(path, document); !status) {
            err(orvant::failureReport(status));
            return ExitFailure;
        }
        // Printed after the save, so a script reading standard output gets paths of bases that
        // were written, one to a line.
        writeOut((QDir::toNativeSeparators(path) + u'\n').toUtf8());
        ++written;
    }
    if (written == 0) {
        err(u"%1: ни один вопрос не удалось перенести; база не записана"_s.arg(input));
        return ExitFailure;
    }
    return finishReport(report);
}

// Options are taken out first, then the remaining words are counted as files, then the values are
// checked, and only then is the input read. A mistake in the call is thus found before any file is
// touched.
int runImport(QStringList args) {
    QString formatName, scaleText, passText, category, split;
    if (!takeOption(args, u"--format"_s, &formatName) ||
        !takeOption(args, u"--scale"_s, &scaleText) || !takeOption(args, u"--pass"_s, &passText) ||
        !takeOption(args, u"--category"_s, &category) || !takeOption(args, u"--split"_s, &split))
        return ExitUsage;
    // With --split the output is a folder named by the option, so one file word is left; otherwise
    // there must be two, input and output.
    if (const int code = wrongFiles(u"import"_s, args, split.isEmpty() ? 2 : 1,
                                    split.isEmpty() ? u"ВХОД и ВЫХОД.otb"_s : u"ВХОД"_s);
        code >= 0)
        return code;
    if (!split.isEmpty() && !category.isEmpty())
        return usageError(u"import: --category и --split не задаются вместе"_s);
    bool ok = true;
    // toInt refuses the whole word if any of it is not a number, so "5x" fails. When the option is
    // absent, ok keeps its initial true and the default goes through the same range check.
    const int scale = scaleText.isEmpty() ? exchange::ImportBallSys : scaleText.toInt(&ok);
    if (!ok || scale < 2 || scale > 10)
        return usageError(u"--scale %1: ожидается целое число от 2 до 10"_s.arg(scaleText));
    // Depends on scale, so it comes after the check of scale. The default is lowered to fit: with
    // the usual pass of 3, --scale 2 gives a pass of 2 in place of an error about an option the
    // user never typed.
    const int pass =
        passText.isEmpty() ? std::min(exchange::ImportValidBall, scale) : passText.toInt(&ok);
    if (!ok || pass < 1 || pass > scale)
        return usageError(
            u"--pass %1: ожидается целое число от 1 до %2"_s.arg(passText, QString::number(scale)));
    // Given, or by the extension (a .txt then by its content).
    const auto format = chooseFormat(formatName, args[0]);
    if (!format)
        return ExitFailure;
    exchange::Imported imported;
    // A format taken from the extension is not passed on: the reader gets nullopt and settles it
    // itself, which lets a .txt be judged by its content. chooseFormat was still needed, to refuse
    // an unknown extension or name.
    if (Status status = exchange::readQuestionsFile(
            args[0], formatName.isEmpty() ? std::nullopt : format, &imported);
        !status) {
        err(u"%1: %2"_s.arg(args[0], status.message()));
        return ExitFailure;
    }
    // The notes are printed here because finishReport is not reached on this path, and they tell
    // why no question came through.
    if (imported.questions.empty()) {
        for (const QString &line : std::as_const(imported.report))
            err(line);
        err(u"%1: ни один вопрос не удалось перенести; база не записана"_s.arg(args[0]));
        return ExitFailure;
    }
    // Copied before imported is moved from below. It holds the notes for the whole file, also when
    // only one category is then written.
    QStringList report = imported.report;
    if (!split.isEmpty())
        return importSplit(std::move(imported), args[0], split, scale, pass, report);
    if (!category.isEmpty()) {
        // The name is accepted as typed or in the form categoryName gives it, since the categories
        // of the file are compared in their own form.
        const QString wanted = exchange::categoryName(category);
        // Copied now, because splitByCategory takes imported by move, and the names are still
        // needed for the message when the category is not found.
        const QStringList categories = imported.categories;
        std::vector<exchange::Imported> parts = exchange::splitByCategory(std::move(imported));
        const auto found = std::find_if(parts.begin(), parts.end(), [&](const auto &part) {
            return !part.category.isEmpty() &&
                   (part.category == category || part.category == wanted);
        });
        if (found == parts.end()) {
            QStringList names;
            for (const QString &name : categories)
                names << u"«"_s + name + u"»"_s;
            err(names.isEmpty() ? u"%1: в файле нет категорий"_s.arg(args[0])
                                : u"%1: в файле нет категории «%2»; есть: %3"_s.arg(
                                      args[0], category, names.join(u", "_s)));
            return ExitFailure;
        }
        if (found->questions.empty()) {
            err(u"%1: в категории «%2» нет вопросов, которые удалось перенести; база не "
                u"записана"_s.arg(args[0], found->category));
            return ExitFailure;
        }
        imported = std::move(*found);
    } else if (const QString note = exchange::categoriesNote(imported); !note.isEmpty()) {
        // Tells the user that categories in the file were merged into one base. As part of the
        // report it also turns the exit code into ExitReported.
        report << note;
    }
    orvant::BaseDocument document;
    exchange::setImportedHeader(document.Header, imported, scale, pass);
    exchange::appendImported(document, std::move(imported));
    if (Status status = orvant::SaveBase(args[1], document); !status) {
        err(orvant::failureReport(status).replace(u'\n', u" — "_s));
        return ExitFailure;
    }
    return finishReport(report);
}

int runExport(QStringList args) {
    QString formatName;
    if (!takeOption(args, u"--format"_s, &formatName))
        return ExitUsage;
    if (const int code = wrongFiles(u"export"_s, args, 2, u"ВХОД.otb и ВЫХОД"_s); code >= 0)
        return code;
    // The format follows the output name, not the input: for base.otb and out.xml it is judged by
    // .xml. This comes before the base is loaded, so an unknown format fails at once.
    const auto format = chooseFormat(formatName, args[1]);
    if (!format)
        return ExitFailure;
    orvant::BaseDocument document;
    if (Status status = orvant::LoadBase(args[0], document); !status) {
        baseFailure(args[0], status);
        return ExitFailure;
    }
    QStringList report;
    if (Status status = exchange::writeQuestionsFile(*format, document, args[1], &report);
        !status) {
        err(status.message());
        return ExitFailure;
    }
    return finishReport(report);
}

// Qt's own chatter (missing XDG_RUNTIME_DIR, font notes) would mix with our messages on
// standard error; only its critical messages get through.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
    // Warnings, debug and info messages are dropped. Letting a fatal message through matters most:
    // Qt ends the program after it, and without the text there would be no sign of why.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        err(message);
}

} // namespace

} // namespace orvant::tools

// Sets up Qt without a display, answers --help and --version, and passes the remaining words to
// the function of the command, whose return value is the exit code.
int main(int argc, char **argv) {
    using namespace orvant::tools;
    // A platform already chosen in the environment is respected. It has to be set before
    // QGuiApplication is constructed, which loads the platform plugin; on a machine with no
    // display the default one would fail there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the application object, so that what Qt says while starting up is filtered
    // too.
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);

    // Taken from Qt and not from argv, so the words are already decoded to Unicode, which Russian
    // file and category names need. mid(1) drops the program's own name.
    QStringList args = QCoreApplication::arguments().mid(1);
    // Recognised only as the sole word. In "dump --help" the option goes to runDump, which refuses
    // it as an unknown parameter.
    if (args.size() == 1 && (args[0] == "--help"_L1 || args[0] == "-h"_L1)) {
        std::fputs(kUsage, stdout);
        std::fputs("\nЖурнал результатов:\n", stdout);
        std::fputs(kJournalUsage, stdout);
        std::fputs("\nКомпьютер класса:\n", stdout);
        std::fputs(kStationUsage, stdout);
        std::fputs("\nТесты, опубликованные в общем журнале:\n", stdout);
        std::fputs(kPublishUsage, stdout);
        return ExitOk;
    }
    if (args.size() == 1 && args[0] == "--version"_L1) {
        std::fputs("otbtool (ORvanT 2000) " ORVANT_VERSION "\n", stdout);
        return ExitOk;
    }
    if (args.isEmpty())
        return usageError(
            u"нужна команда: rtf, dump, build, check, import, export, journal или station"_s);
    // Removes the command, so each function sees its own words from index 0 and wrongFiles can
    // count them directly.
    const QString command = args.takeFirst();
    if (command == "rtf"_L1)
        return runRtf(args);
    if (command == "dump"_L1)
        return runDump(args);
    if (command == "build"_L1)
        return runBuild(args);
    if (command == "check"_L1)
        return runCheck(args);
    if (command == "import"_L1)
        return runImport(args);
    if (command == "export"_L1)
        return runExport(args);
    if (command == "journal"_L1)
        return runJournal(args);
    if (command == "station"_L1)
        return runStation(args);
    return usageError(u"неизвестная команда «%1»"_s.arg(command));
}
