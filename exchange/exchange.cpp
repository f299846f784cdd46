/*
 * Moves questions between files and the base model, leaving the syntax of each format to its own
 * reader or writer. On import a file is read under a size limit, its format is chosen, and the
 * matching reader fills an Imported, which the caller can split by category or append to a
 * document. On export the bytes are built completely in memory before the file is touched. Results
 * are gathered in locals and handed over on success, so a failed import leaves an empty result and
 * a failed export leaves the caller's report as it was.
 */
#include "exchange/exchange.h"

#include "base/file_read.h"
#include "base/file_save.h"
#include "exchange/exchange_text.h"
#include "exchange/readers_writers.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using orvant::Status;

namespace orvant::exchange {

// Case does not matter, and "xml" is taken as well as "moodle".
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

// Only the last suffix counts, so "a.gift.txt" gives Aiken. For .txt that is a first guess, which
// chooseFormat checks against the content.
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

Format formatOfText(const QByteArray &bytes) {
    const QString text = QString::fromUtf8(bytes);
    // With the multiline option ^ matches at the start of every line, not just at the start of the
    // text.
    static const QRegularExpression answerLine(u"^\\s*ANSWER\\s*:"_s,
                                               QRegularExpression::MultilineOption |
                                                   QRegularExpression::CaseInsensitiveOption);
    qsizetype answers = 0;
    for (auto it = answerLine.globalMatch(text); it.hasNext(); it.next())
        ++answers;
    // Answer blocks: an unescaped '{' closed later by an unescaped '}', outside comments.
    qsizetype blocks = 0;
    // Declared outside the line loop because a block may span lines. Braces do not nest: "{a{b}"
    // counts as one block.
    bool open = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.trimmed().startsWith("//"_L1))
            continue;
        for (qsizetype i = 0; i < line.size(); ++i) {
            // Steps over the escaped character, so "\{" opens nothing and "\}" closes nothing.
            if (line[i] == u'\\')
                ++i;
            else if (line[i] == u'{')
                open = true;
            else if (line[i] == u'}' && open) {
                open = false;
                ++blocks;
            }
        }
    }
    // A tie goes to Aiken, including a text with neither blocks nor answer lines. Two blocks
    // against one answer line give GIFT.
    return blocks > answers ? Format::Gift : Format::Aiken;
}

std::optional<Format> chooseFormat(const QString &fileName, const QByteArray &bytes,
                                   std::optional<Format> given, QString *note) {
    // An explicit format wins without a look at the content, and no note is written.
    if (given)
        return given;
    const auto format = formatForFile(fileName);
    // An empty optional also differs from Aiken, so an unknown extension leaves here as nothing.
    if (format != Format::Aiken)
        return format;
    const Format byContent = formatOfText(bytes);
    if (note)
        *note = byContent == Format::Gift
                    ? u"файл .txt прочитан как GIFT: в нём есть блоки ответов «{…}»"_s
                    : u"файл .txt прочитан как Aiken: в нём нет блоков ответов GIFT «{…}»"_s;
    return byContent;
}

Status readQuestions(Format format, const QByteArray &bytes, Imported *result) {
    *result = Imported();
    if (bytes.size() > MaxFileSize)
        return Status::failure(
            u"Файл больше %1 МиБ — такой не импортируется."_s.arg(MaxFileSize / (1024 * 1024)));
    // The reader fills a local, so questions read before a failure never reach *result.
    Imported read;
    Status status;
    // XML goes to its reader as raw bytes; the two text formats are decoded from UTF-8 first, and
    // a decoding error skips the reader.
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

namespace {

// Through the guarded reader: a FIFO or a device fails at once, a file over the limit unread.
Status readFileBytes(const QString &fileName, QByteArray *bytes) {
    // Only None passes the switch to the move below; the other cases return their own message and
    // leave *bytes alone.
    orvant::FileRead read = orvant::readRegularFile(fileName, MaxFileSize);
    switch (read.error) {
    case orvant::FileRead::None:
        break;
    case orvant::FileRead::NotFound:
        return Status::failure(u"Файл %1 не найден."_s.arg(fileName));
    case orvant::FileRead::NotRegular:
        return Status::failure(u"%1 — не обычный файл."_s.arg(fileName));
    case orvant::FileRead::TooLarge:
        // Both values go into one arg call, which replaces them in a single pass, so a "%2" inside
        // the file name is not taken for a placeholder.
        return Status::failure(u"Файл %1 больше %2 МиБ — такой не импортируется."_s.arg(
            fileName, QString::number(MaxFileSize / (1024 * 1024))));
    case orvant::FileRead::CannotOpen:
        return Status::failure(u"Не удалось открыть файл %1: %2."_s.arg(fileName, read.errorText));
    case orvant::FileRead::ReadFailed:
        return Status::failure(
            u"Не удалось прочитать файл %1: %2."_s.arg(fileName, read.errorText));
    }
    *bytes = std::move(read.bytes);
    return {};
}

} // namespace

Status readQuestionsFile(Format format, const QString &fileName, Imported *result) {
    *result = Imported();
    QByteArray bytes;
    if (Status status = readFileBytes(fileName, &bytes); !status)
        return status;
    return readQuestions(format, bytes, result);
}

Status readQuestionsFile(const QString &fileName, std::optional<Format> given, Imported *result,
                         Format *used) {
    *result = Imported();
    // Read before the format is chosen, because a .txt can be told apart only by its content.
    QByteArray bytes;
    if (Status status = readFileBytes(fileName, &bytes); !status)
        return status;
    QString note;
    const auto format = chooseFormat(fileName, bytes, given, &note);
    if (!format)
        return Status::failure(
            u"Формат файла %1 не следует из расширения (.gift, .txt, .xml)."_s.arg(fileName));
    // Set before parsing, so the caller learns the format even when reading then fails.
    if (used)
        *used = *format;
    Status status = readQuestions(*format, bytes, result);
    // Added after readQuestions, which resets *result, and only on success, so that a failed
    // result stays empty.
    if (status && !note.isEmpty())
        result->report.prepend(note);
    return status;
}

QString categoriesNote(const Imported &imported) {
    if (imported.categories.size() < 2)
        return {};
    // A non-negative entry of questionCategory is an index into categories and must be below its
    // size; a negative one means no category. Categories A and B with entries -1, 0, 0, 1 give one
    // question outside, two in A and one in B.
    QList<int> counts(imported.categories.size(), 0);
    int outside = 0;
    for (const int c : imported.questionCategory)
        c >= 0 ? ++counts[c] : ++outside;
    QStringList parts;
    for (qsizetype i = 0; i < imported.categories.size(); ++i)
        parts << u"«%1» (%2)"_s.arg(imported.categories[i]).arg(counts[i]);
    if (outside > 0)
        parts.prepend(u"без категории (%1)"_s.arg(outside));
    return u"в файле категорий: %1 — %2; все вопросы перенесены в одну базу"_s
        .arg(imported.categories.size())
        .arg(parts.join(u", "_s));
}

std::vector<Imported> splitByCategory(Imported &&imported) {
    // Part 0 is for questions without a category, and category i goes to part i + 1.
    std::vector<Imported> parts(size_t(imported.categories.size()) + 1);
    for (qsizetype i = 0; i < imported.categories.size(); ++i) {
        parts[size_t(i) + 1].category = imported.categories[i];
        parts[size_t(i) + 1].categories = {imported.categories[i]};
    }
    for (size_t q = 0; q < imported.questions.size(); ++q) {
        // A question with no entry in questionCategory counts as having no category.
        const int c = q < imported.questionCategory.size() ? imported.questionCategory[q] : -1;
        // Requires c to be from -1 up to the last category index; -1 lands in part 0.
        Imported &part = parts[size_t(c + 1)];
        part.questions.push_back(std::move(imported.questions[q]));
        // Indexes are renumbered: a part lists just its own category, so its questions point at 0.
        part.questionCategory.push_back(c < 0 ? -1 : 0);
    }
    imported.questions.clear();
    imported.questionCategory.clear();
    // Only the part without a category is dropped when empty; a named category without questions
    // keeps its empty part.
    if (parts.front().questions.empty())
        parts.erase(parts.begin());
    return parts;
}

// Replaces the whole header, so earlier settings are lost. The number of asked questions comes
// from imported, so call this before appendImported, which empties that list.
void setImportedHeader(orvant::TBaseHeader &header, const Imported &imported, int ballSys,
                       int validBall) {
    header = orvant::TBaseHeader();
    header.BaseName.setString(imported.category);
    header.Description.setString(imported.description);
    header.BallSys = ballSys;
    header.ValidBall = validBall;
    header.UsedQuestsNum = int(imported.questions.size());
}

// Fills in only an empty name or description, so with several imports into one document the first
// to supply each one wins. The header's number of asked questions is not touched.
void appendImported(orvant::BaseDocument &document, Imported &&imported) {
    if (document.Header.BaseName.length() == 0 && !imported.category.isEmpty())
        document.Header.BaseName.setString(imported.category);
    if (document.Header.Description.length() == 0 && !imported.description.isEmpty())
        document.Header.Description.setString(imported.description);
    for (orvant::TDataBase &quest : imported.questions)
        document.Base.push_back(std::move(quest));
    imported.questions.clear();
}

Status writeQuestions(Format format, const orvant::BaseDocument &document, QByteArray *out,
                      QStringList *report) {
    // The writer works on locals, so a failure changes neither *out nor *report. On success *out
    // is replaced while *report is added to.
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
    // The report grows only after the save succeeds. On failure the status code is passed on, and
    // it also picks the verb of the message, "create" or "write".
    if (const Status saved = orvant::saveFile(fileName, bytes, orvant::SaveMode::Replace); !saved)
        return Status::failure(
            saved.code(),
            u"Не удалось %1 файл %2: %3."_s.arg(
                saved.code() == Status::Code::CannotCreate ? u"создать"_s : u"записать"_s, fileName,
                saved.message()));
    *report << lines;
    return {};
}

// Groups lines by the text after the place. The list keeps kinds in order of first appearance,
// while the hash finds a kind's position in it without a search.
QStringList summarizeReport(const QStringList &report) {
    struct Kind {
        QString what;
        QStringList places;
    };
    QList<Kind> kinds;
    QHash<QString, qsizetype> index;
    for (const QString &line : report) {
        // The first "»: " divides place from note: +1 keeps the closing quote with the place, +3
        // skips the whole separator. "вопрос 2 «Лес»: текст" gives the place "вопрос 2 «Лес»" and
        // the note "текст".
        const qsizetype split = line.indexOf(u"»: "_s);
        const QString what = split < 0 ? line : line.mid(split + 3);
        const QString place = split < 0 ? QString() : line.left(split + 1);
        auto found = index.constFind(what);
        if (found == index.cend()) {
            // The size before the append is the index the new kind is about to get, so the insert
            // must come first.
            found = index.insert(what, kinds.size());
            kinds.append({what, {}});
        }
        if (!place.isEmpty())
            kinds[*found].places << place;
    }
    QStringList out;
    for (const Kind &kind : std::as_const(kinds)) {
        // A kind without places is printed bare, one with a single place gets its original line
        // back, and more places are counted and listed.
        if (kind.places.isEmpty())
            out << kind.what;
        else if (kind.places.size() == 1)
            out << kind.places.first() + u": "_s + kind.what;
        else
            out << u"%1 — вопросов: %2 (%3)"_s.arg(kind.what)
                       .arg(kind.places.size())
                       .arg(kind.places.join(u"; "_s));
    }
    return out;
}

QString categoryFileName(const QString &category) {
    QString name;
    for (const QChar c : category) {
        // Format characters are invisible, such as the marks that reverse text direction, and
        // would make a name look different from what it is.
        const bool bad = c.unicode() < 0x20 || c.unicode() == 0x7f ||
                         QStringView(u"/\\:*?\"<>|").contains(c) ||
                         c.category() == QChar::Other_Format;
        name += bad ? QChar(u'_') : c;
    }
    // Dots and spaces are stripped in any mixture, so ".." becomes empty and gets the fallback
    // name at the end.
    while (!name.isEmpty() && (name.front() == u'.' || name.front().isSpace()))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace()))
        name.chop(1);
    if (name.size() > 100) {
        // The limit counts UTF-16 units. If the hundredth is the first half of a surrogate pair,
        // the cut moves back to 99 rather than leave half a character.
        name.truncate(name[99].isHighSurrogate() ? 99 : 100);
        // The cut may fall just after a space, which would then end the name.
        name = name.trimmed();
    }
    return name.isEmpty() ? u"категория"_s : name;
}

} // namespace orvant::exchange
