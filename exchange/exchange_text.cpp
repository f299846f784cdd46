#include "exchange/exchange_text.h"

#include "base/file_read.h"
#include "rtf/rtf_document.h"
#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QUrl>

using namespace Qt::StringLiterals;
using orvant::Status;

namespace orvant::exchange {

namespace {

// How deeply the elements of html nest and how many there are, found without parsing it.
// Elements whose end tag HTML lets one leave out do not count for the depth, so a page of
// unclosed paragraphs is not taken for a deep one. Counting stops once either limit is passed.
struct HtmlShape {
    int depth = 0;
    qsizetype elements = 0;
};

HtmlShape htmlShape(QStringView html) {
    static const QSet<QString> open{u"br"_s,     u"img"_s,  u"hr"_s,   u"meta"_s, u"input"_s,
                                    u"col"_s,    u"area"_s, u"base"_s, u"link"_s, u"param"_s,
                                    u"source"_s, u"wbr"_s,  u"p"_s,    u"li"_s,   u"td"_s,
                                    u"th"_s,     u"tr"_s,   u"dt"_s,   u"dd"_s,   u"option"_s};
    HtmlShape shape;
    int depth = 0;
    const qsizetype n = html.size();
    QString name;
    for (qsizetype i = 0; i < n; ++i) {
        if (html[i] != u'<' || i + 1 >= n)
            continue;
        const bool closing = html[i + 1] == u'/';
        qsizetype j = i + (closing ? 2 : 1);
        const qsizetype start = j;
        while (j < n && (html[j].isLetterOrNumber()))
            ++j;
        if (j == start || !html[start].isLetter())
            continue;
        const qsizetype end = html.indexOf(u'>', j);
        if (end < 0)
            break;
        if (!closing && ++shape.elements > MaxHtmlElements)
            break;
        name = html.mid(start, j - start).toString().toLower();
        i = end;
        if (open.contains(name))
            continue;
        if (closing)
            depth = std::max(0, depth - 1);
        else if (html[end - 1] != u'/')
            shape.depth = std::max(shape.depth, ++depth);
        if (shape.depth > MaxHtmlDepth)
            break;
    }
    return shape;
}

// A '<' that starts no tag and a '&' that starts no character reference are text to a
// browser (and so in Moodle); Qt's reader would drop them, so they become entities first.
QString literalMarks(const QString &html) {
    static const QRegularExpression entity(
        u"&(?:#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z][a-zA-Z0-9]*);"_s);
    QString out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html[i];
        const QChar next = i + 1 < html.size() ? html[i + 1] : QChar();
        if (c == u'<' && !(next.isLetter() && next.unicode() < 128) && next != u'/' &&
            next != u'!' && next != u'?')
            out += "&lt;"_L1;
        else if (c == u'&' && !entity
                                   .match(html, i, QRegularExpression::NormalMatch,
                                          QRegularExpression::AnchorAtOffsetMatchOption)
                                   .hasMatch())
            out += "&amp;"_L1;
        else
            out += c;
    }
    return out;
}

// A document for text from outside: it never loads anything by itself. Qt's default would
// read any local file a style sheet link, an @import or a picture names (a FIFO blocks for
// ever, /dev/zero takes gigabytes); the only pictures a text gets are the ones its file
// carries, which fillText adds by hand.
class SealedDocument : public QTextDocument {
public:
    SealedDocument() {
        setUndoRedoEnabled(false);
        setResourceProvider([](const QUrl &) { return QVariant(); });
    }

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// A picture as the base keeps it: encoded bytes of a kind RTF holds, never decoded pixels.
struct Picture {
    QByteArray bytes;
    const char *kind = rtf::ImageKindPng;
    QSize size;
};

QString tooLarge(QSize size) {
    return u"картинка %1×%2 точек слишком велика"_s.arg(size.width()).arg(size.height());
}

// Takes encoded picture bytes within the limits; an empty message means success. The size
// the header declares is checked first; PNG and JPEG are kept as they came, without decoding
// them; any other format is decoded once to be stored as PNG.
QString readPicture(const QByteArray &bytes, Picture *picture) {
    if (bytes.size() > MaxPictureBytes)
        return u"картинка больше %1 МиБ"_s.arg(MaxPictureBytes / (1024 * 1024));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(int(MaxPicturePixels * 4 / (1024 * 1024)) + 1);
    const QByteArray format = reader.format();
    const QSize size = reader.size();
    if (format.isEmpty() || !size.isValid() || size.isEmpty())
        return u"картинку не удалось прочитать"_s;
    if (qint64(size.width()) * size.height() > MaxPicturePixels)
        return tooLarge(size);
    picture->size = size;
    if (format == "png") {
        picture->bytes = bytes;
        picture->kind = rtf::ImageKindPng;
        return {};
    }
    if (format == "jpeg" || format == "jpg") {
        picture->bytes = bytes;
        picture->kind = rtf::ImageKindJpeg;
        return {};
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return u"картинку не удалось прочитать"_s;
    if (qint64(image.width()) * image.height() > MaxPicturePixels)
        return tooLarge(image.size());
    QBuffer out(&picture->bytes);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG"))
        return u"картинку не удалось прочитать"_s;
    picture->kind = rtf::ImageKindPng;
    picture->size = image.size();
    return {};
}

std::optional<QByteArray> dataUrl(const QString &source) {
    // data:[type][;base64],payload
    const qsizetype comma = source.indexOf(u',');
    if (!source.startsWith("data:"_L1, Qt::CaseInsensitive) || comma < 0)
        return std::nullopt;
    const QStringView head = QStringView(source).mid(5, comma - 5);
    const QStringView payload = QStringView(source).mid(comma + 1);
    if (payload.size() / 4 * 3 > MaxPictureBytes)
        return QByteArray(MaxPictureBytes + 1, '\0'); // refused as too large by readPicture
    if (head.endsWith(";base64"_L1, Qt::CaseInsensitive))
        return QByteArray::fromBase64(payload.toLatin1());
    return QByteArray::fromPercentEncoding(payload.toLatin1());
}

// A picture of folder or below named by a relative path or a file: URL: a regular file
// (symbolic links resolved) within the picture limits. Fails with the reason.
Status folderPicture(const QString &folder, const QString &name, QByteArray *bytes) {
    const auto refuse = [&](const QString &path, const QString &why) {
        return Status::failure(u"не удалось загрузить картинку %1: %2"_s.arg(path, why));
    };
    const QUrl url(name);
    if (!url.scheme().isEmpty() && !url.isLocalFile())
        return refuse(name, u"берутся только файлы из папки JSON-файла"_s);
    const QString path = url.isLocalFile()
                             ? url.toLocalFile()
                             : QDir(folder).filePath(QUrl::fromPercentEncoding(name.toUtf8()));
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return refuse(path, u"файла нет"_s);
    if (root.isEmpty() || !real.startsWith(root + u'/'))
        return refuse(path, u"он вне папки %1, а берутся только файлы из неё"_s.arg(folder));
    // The guarded reader: a regular file only, never waiting on a FIFO, within the limit.
    const orvant::FileRead read = orvant::readRegularFile(real, MaxPictureBytes);
    if (!read.ok())
        return refuse(path, orvant::readFailureText(read, MaxPictureBytes));
    *bytes = read.bytes;
    return {};
}

// Gives the pictures named from the picture, or removes them when picture is null.
void setPicture(QTextDocument &document, const QString &from, const Picture *picture) {
    QList<std::pair<int, int>> places;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && format.toImageFormat().name() == from)
                places.append({fragment.position(), fragment.length()});
        }
    }
    const QString name = picture ? rtf::pictureName(picture->bytes) : QString();
    // From the end, so the positions still to come stay valid.
    for (auto place = places.crbegin(); place != places.crend(); ++place) {
        QTextCursor cursor(&document);
        cursor.setPosition(place->first);
        cursor.setPosition(place->first + place->second, QTextCursor::KeepAnchor);
        if (!picture) {
            cursor.removeSelectedText();
            continue;
        }
        QTextImageFormat format = cursor.charFormat().toImageFormat();
        format.setName(name);
        format.setProperty(rtf::ImageDataProperty, picture->bytes);
        format.setProperty(rtf::ImageKindProperty, QString::fromLatin1(picture->kind));
        if (format.width() <= 0 && format.height() <= 0) {
            format.setWidth(picture->size.width());
            format.setHeight(picture->size.height());
        }
        cursor.setCharFormat(format);
    }
}

// The text without its tags, for a name in a report when the HTML is too costly to parse.
QString strippedText(QStringView html) {
    QString text;
    bool inTag = false;
    for (const QChar c : html.left(64 * 1024)) {
        if (c == u'<')
            inTag = true;
        else if (c == u'>')
            inTag = false;
        else if (!inTag)
            text += c;
    }
    return text;
}

// Puts document into holder as its stored bytes, so that a holder costs what its RTF does
// and builds a document only when it is looked at.
Status storeText(QTextDocument &document, orvant::RichText &holder) {
    QByteArray bytes;
    if (Status status = rtf::write(document, &bytes); !status)
        return Status::failure(u"текст не удалось сохранить в RTF"_s);
    return holder.load(bytes);
}

} // namespace

Status checkHtml(QStringView html) {
    const HtmlShape shape = htmlShape(html);
    if (shape.depth > MaxHtmlDepth)
        return Status::failure(u"элементы HTML вложены глубже %1 уровней"_s.arg(MaxHtmlDepth));
    if (shape.elements > MaxHtmlElements)
        return Status::failure(u"в тексте больше %1 элементов HTML"_s.arg(MaxHtmlElements));
    return {};
}

QString htmlPlainText(const QString &html) {
    if (!checkHtml(html))
        return strippedText(html);
    if (QList<rtf::TextParagraph> paragraphs; readSimpleHtml(html, &paragraphs)) {
        // As QTextDocument::toPlainText() gives it.
        QString text;
        for (const rtf::TextParagraph &p : std::as_const(paragraphs)) {
            if (&p != &paragraphs.first())
                text += u'\n';
            for (const rtf::TextRun &run : p.runs)
                text += run.text;
        }
        text.replace(QChar::LineSeparator, u'\n');
        text.replace(QChar::Nbsp, u' ');
        return text;
    }
    SealedDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QString markdownHtml(const QString &markdown) {
    if (!checkHtml(markdown))
        return markdown;
    SealedDocument document;
    document.setMarkdown(markdown);
    return document.toHtml();
}

void setPlainText(orvant::RichText &holder, const QString &text) {
    // Text of Windows-1251 is kept as it is; anything else as RTF, which holds any character.
    const bool asIs = orvant::fits1251(text) && !text.contains(u'\r') && !text.contains(QChar(0)) &&
                      !text.contains(QChar(0xFDD0)) && !text.contains(QChar(0xFDD1));
    if (asIs) {
        const QByteArray bytes = orvant::encode1251(text);
        if (!rtf::looksLikeRtf(bytes) && holder.load(bytes))
            return;
    }
    SealedDocument document;
    document.setPlainText(text);
    if (!storeText(document, holder))
        holder.document()->setPlainText(text);
}

namespace {

// The bytes of the picture src names: from the file's own pictures (names after prefix), a
// data: URL or folder; nullopt for a picture the file only links to. Fails when a picture of
// folder cannot be taken.
Status pictureBytes(const QString &name, const PictureFiles &files, const QString &prefix,
                    const QString &folder, std::optional<QByteArray> *bytes) {
    if (!prefix.isEmpty() && name.startsWith(prefix)) {
        const QString file = QUrl::fromPercentEncoding(name.mid(prefix.size()).toUtf8());
        if (auto found = files.constFind(file); found != files.cend())
            *bytes = *found;
    } else if (name.startsWith("data:"_L1, Qt::CaseInsensitive)) {
        *bytes = dataUrl(name);
    } else if (!folder.isEmpty()) {
        QByteArray read;
        if (Status status = folderPicture(folder, name, &read); !status)
            return status;
        *bytes = read;
    }
    return {};
}

Status pictureFailure(const QString &folder, const QString &name, const QString &error) {
    return Status::failure(
        folder.isEmpty() ? error : u"не удалось загрузить картинку %1: %2"_s.arg(name, error));
}

// fillText of HTML that readSimpleHtml takes: its pictures put in as setPicture puts them into
// a document, then the paragraphs written as RTF without one.
Status fillSimple(orvant::RichText &holder, QList<rtf::TextParagraph> &paragraphs,
                  const PictureFiles &files, const QString &prefix, int *dropped,
                  const QString &folder) {
    QHash<QString, std::optional<Picture>> pictures;
    for (rtf::TextParagraph &p : paragraphs) {
        for (qsizetype r = 0; r < p.runs.size(); ++r) {
            if (!p.runs[r].format.isImageFormat())
                continue;
            QTextImageFormat format = p.runs[r].format.toImageFormat();
            const QString name = format.name();
            auto known = pictures.constFind(name);
            if (known == pictures.cend()) {
                std::optional<QByteArray> bytes;
                if (Status status = pictureBytes(name, files, prefix, folder, &bytes); !status)
                    return status;
                std::optional<Picture> picture;
                if (bytes) {
                    picture.emplace();
                    if (const QString error = readPicture(*bytes, &*picture); !error.isEmpty())
                        return pictureFailure(folder, name, error);
                } else if (dropped) {
                    ++*dropped;
                }
                known = pictures.insert(name, picture);
            }
            if (!*known) {
                // As a document removes it: the text on both sides becomes one run again.
                p.runs.removeAt(r);
                if (r > 0 && r < p.runs.size() && !p.runs[r].format.isImageFormat() &&
                    !p.runs[r - 1].format.isImageFormat() &&
                    p.runs[r].format == p.runs[r - 1].format) {
                    p.runs[r - 1].text += p.runs[r].text;
                    p.runs.removeAt(r);
                }
                --r;
                continue;
            }
            const Picture &picture = **known;
            format.setName(rtf::pictureName(picture.bytes));
            format.setProperty(rtf::ImageDataProperty, picture.bytes);
            format.setProperty(rtf::ImageKindProperty, QString::fromLatin1(picture.kind));
            if (format.width() <= 0 && format.height() <= 0) {
                format.setWidth(picture.size.width());
                format.setHeight(picture.size.height());
            }
            p.runs[r].format = format;
        }
    }
    // What a text from outside is written in: the default font of a document of its own.
    static thread_local const SealedDocument defaults;
    QByteArray bytes;
    if (Status status = rtf::write(paragraphs, defaults, &bytes); !status)
        return Status::failure(u"текст не удалось сохранить в RTF"_s);
    return holder.load(bytes);
}

} // namespace

Status fillText(orvant::RichText &holder, const QString &source, TextFormat format,
                const PictureFiles &files, const QString &prefix, int *dropped,
                const QString &folder) {
    return fillText(holder, source, format, files, prefix, dropped, folder, true);
}

Status fillText(orvant::RichText &holder, const QString &source, TextFormat format,
                const PictureFiles &files, const QString &prefix, int *dropped,
                const QString &folder, bool direct) {
    if (format == TextFormat::Moodle && !source.contains(u'<') && !source.contains(u'&'))
        format = TextFormat::Plain; // no markup: the same text, without parsing HTML
    if (format == TextFormat::Plain) {
        setPlainText(holder, source);
        return {};
    }
    // What Qt parses is checked, before it parses it.
    QString html;
    if (format == TextFormat::Html) {
        html = literalMarks(source);
    } else if (format == TextFormat::Moodle) {
        // As Moodle shows it: white space between tags goes, every other line break stays.
        static const QRegularExpression between(u">\\s+<"_s);
        html = source;
        html.replace(between, u"><"_s);
        html.replace("\r\n"_L1, "\n"_L1);
        html.replace(u'\n', "<br>"_L1);
        html = literalMarks(html);
    }
    if (Status status = checkHtml(format == TextFormat::Markdown ? source : html); !status)
        return status;
    if (QList<rtf::TextParagraph> paragraphs;
        direct && format != TextFormat::Markdown && readSimpleHtml(html, &paragraphs))
        return fillSimple(holder, paragraphs, files, prefix, dropped, folder);
    SealedDocument document;
    if (format == TextFormat::Markdown) {
        // Markdown as Moodle shows it: _x_ is emphasis (italic), not underline (md4c's
        // MD_FLAG_UNDERLINE, which Qt's GitHub dialect switches on).
        constexpr int Underline = 0x4000;
        document.setMarkdown(source, QTextDocument::MarkdownFeatures(
                                         QTextDocument::MarkdownDialectGitHub & ~Underline));
    } else {
        document.setHtml(html);
    }
    for (const QString &name : rtf::pictureNames(document)) {
        std::optional<QByteArray> bytes;
        if (Status status = pictureBytes(name, files, prefix, folder, &bytes); !status)
            return status;
        if (!bytes) {
            // A picture the file does not carry (a link to a server) cannot be shown here.
            setPicture(document, name, nullptr);
            if (dropped)
                ++*dropped;
            continue;
        }
        Picture picture;
        if (const QString error = readPicture(*bytes, &picture); !error.isEmpty())
            return pictureFailure(folder, name, error);
        setPicture(document, name, &picture);
    }
    return storeText(document, holder);
}

QString bodyHtml(const QTextDocument &document) {
    const QString html = document.toHtml();
    const qsizetype body = html.indexOf("<body"_L1);
    const qsizetype start = body < 0 ? -1 : html.indexOf(u'>', body);
    const qsizetype end = html.lastIndexOf("</body>"_L1);
    if (start < 0 || end < start)
        return html;
    return html.mid(start + 1, end - start - 1).trimmed();
}

QString cutTitle(const QString &title) {
    QString text = title.simplified();
    if (text.size() > 63) {
        qsizetype n = 63;
        if (text[n - 1].isHighSurrogate())
            --n;
        text.truncate(n);
    }
    return text;
}

QString questionName(const QString &title, const QString &text) {
    if (!title.trimmed().isEmpty())
        return u"«"_s + title.trimmed() + u"»"_s;
    // Only the beginning makes the name: a text may be megabytes, which as a list of words
    // would take gigabytes.
    const QStringView trimmed = QStringView(text).trimmed();
    const QString head = trimmed.left(400).toString().simplified();
    const QStringList words = head.split(u' ', Qt::SkipEmptyParts);
    QString name = words.mid(0, 6).join(u' ');
    if (name.size() > 40)
        name = name.left(40);
    if (words.size() > 6 || name.size() < head.size() || trimmed.size() > 400)
        name += u'…';
    return name.isEmpty() ? u"(без текста)"_s : u"«"_s + name + u"»"_s;
}

QString trueText() {
    return u"Верно"_s;
}

QString falseText() {
    return u"Неверно"_s;
}

bool isTrueFalse(const orvant::TDataBase &quest) {
    return quest.Answers.size() == 2 && quest.Answers[0].Answer.plainText() == trueText() &&
           quest.Answers[1].Answer.plainText() == falseText() &&
           !isFormatted(quest.Answers[0].Answer) && !isFormatted(quest.Answers[1].Answer);
}

Status decodeUtf8(const QByteArray &bytes, QString *text) {
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    const auto lineOf = [&](qsizetype offset) { return view.first(offset).count('\n') + 1; };
    if (const qsizetype zero = view.indexOf('\0'); zero >= 0)
        return Status::failure(
            u"Строка %1: нулевой байт — это не текстовый файл."_s.arg(lineOf(zero)));
    // One mark is dropped above; the decoder would drop a second one, which is text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    *text = decoder(view);
    if (!decoder.hasError())
        return {};
    // Find the first line that does not decode.
    qsizetype start = 0;
    while (start <= view.size()) {
        qsizetype end = view.indexOf('\n', start);
        if (end < 0)
            end = view.size();
        QStringDecoder line(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)QString(line(view.sliced(start, end - start)));
        if (line.hasError())
            break;
        start = end + 1;
    }
    text->clear();
    return Status::failure(
        u"Строка %1: текст не в кодировке UTF-8; сохраните файл в UTF-8."_s.arg(lineOf(start)));
}

QByteArray utf8File(const QString &text) {
    QByteArray bytes = text.toUtf8();
    if (text.startsWith(QChar(0xFEFF)))
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

qsizetype utf8Size(QStringView text) {
    qsizetype size = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        size += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    }
    return size;
}

QString leftOut(size_t first, size_t last) {
    const QString which = first == last ? u"вопрос %1 не записан"_s.arg(first)
                                        : u"вопросы %1–%2 не записаны"_s.arg(first).arg(last);
    return which + u": файл вышел бы больше %1 МиБ, а такой не прочитать обратно"_s.arg(
                       MaxFileSize / (1024 * 1024));
}

QString categoryName(const QString &path) {
    QString rest = path.trimmed();
    static const QRegularExpression context(u"^\\$[a-z]+\\$/"_s);
    rest.remove(context);
    // A '/' inside a name is written '//'.
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == u'/' && i + 1 < rest.size() && rest[i + 1] == u'/') {
            part += u'/';
            ++i;
        } else if (rest[i] == u'/') {
            parts << part.trimmed();
            part.clear();
        } else {
            part += rest[i];
        }
    }
    parts << part.trimmed();
    parts.removeAll(QString());
    if (parts.size() > 1 && parts.first() == "top"_L1)
        parts.removeFirst();
    return parts.isEmpty() ? QString() : parts.last();
}

QString categoryPath(const QString &name) {
    QString escaped = name;
    escaped.replace(u'/', "//"_L1);
    return u"$course$/top/"_s + escaped;
}

void addReport(QStringList *report, const QString &line) {
    if (report->size() < MaxReportLines)
        report->append(line);
    else if (report->size() == MaxReportLines)
        report->append(u"и другие замечания — дальше они не перечисляются"_s);
}

QString reportLine(int line, const QString &name, const QString &what) {
    if (line > 0)
        return u"строка %1, %2: %3"_s.arg(line).arg(name, what);
    return u"%1: %2"_s.arg(name, what);
}

QString droppedPictures(int count) {
    return u"картинки по ссылкам, которых нет в файле, не переносятся (%1)"_s.arg(count);
}

} // namespace orvant::exchange
