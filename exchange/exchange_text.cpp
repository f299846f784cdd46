#include "exchange_text.h"

#include "exchange.h"
#include "rtf_document.h"

#include <QBuffer>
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

namespace exchange {

namespace {

// How deeply the elements of html nest. Elements whose end tag HTML lets one leave out do
// not count, so a page of unclosed paragraphs is not taken for a deep one.
int htmlDepth(const QString &html) {
    static const QSet<QString> open{u"br"_s,     u"img"_s,  u"hr"_s,   u"meta"_s, u"input"_s,
                                    u"col"_s,    u"area"_s, u"base"_s, u"link"_s, u"param"_s,
                                    u"source"_s, u"wbr"_s,  u"p"_s,    u"li"_s,   u"td"_s,
                                    u"th"_s,     u"tr"_s,   u"dt"_s,   u"dd"_s,   u"option"_s};
    int depth = 0, deepest = 0;
    const qsizetype n = html.size();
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
        const QString name = html.mid(start, j - start).toLower();
        if (open.contains(name))
            continue;
        const qsizetype end = html.indexOf(u'>', j);
        if (end < 0)
            break;
        if (closing)
            depth = std::max(0, depth - 1);
        else if (html[end - 1] != u'/')
            deepest = std::max(deepest, ++depth);
        i = end;
    }
    return deepest;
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

struct Picture {
    QString name;
    QImage image;
};

// Reads encoded picture bytes within the limits; an empty message means success.
QString readPicture(const QByteArray &bytes, Picture *picture) {
    if (bytes.size() > MaxPictureBytes)
        return u"картинка больше %1 МиБ"_s.arg(MaxPictureBytes / (1024 * 1024));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPicturePixels)
        return u"картинка %1×%2 точек слишком велика"_s.arg(size.width()).arg(size.height());
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return u"картинку не удалось прочитать"_s;
    if (qint64(image.width()) * image.height() > MaxPicturePixels)
        return u"картинка %1×%2 точек слишком велика"_s.arg(image.width()).arg(image.height());
    picture->image = image;
    picture->name = rtf::pictureName(bytes);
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

// Gives the pictures named from the name to, or removes them when to is empty.
void renamePicture(QTextDocument &document, const QString &from, const QString &to,
                   const QImage &image) {
    QList<std::pair<int, int>> places;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && format.toImageFormat().name() == from)
                places.append({fragment.position(), fragment.length()});
        }
    }
    // From the end, so the positions still to come stay valid.
    for (auto place = places.crbegin(); place != places.crend(); ++place) {
        QTextCursor cursor(&document);
        cursor.setPosition(place->first);
        cursor.setPosition(place->first + place->second, QTextCursor::KeepAnchor);
        if (to.isEmpty()) {
            cursor.removeSelectedText();
            continue;
        }
        QTextImageFormat picture = cursor.charFormat().toImageFormat();
        picture.setName(to);
        if (picture.width() <= 0 && picture.height() <= 0) {
            picture.setWidth(image.width());
            picture.setHeight(image.height());
        }
        cursor.setCharFormat(picture);
    }
}

} // namespace

Status fillText(orvant::RichText &holder, const QString &source, TextFormat format,
                const PictureFiles &files, const QString &prefix, int *dropped) {
    if (format == TextFormat::Moodle && !source.contains(u'<') && !source.contains(u'&'))
        format = TextFormat::Plain; // no markup: the same text, without parsing HTML
    if (format == TextFormat::Plain) {
        holder.document()->setPlainText(source);
        return {};
    }
    if (htmlDepth(source) > MaxHtmlDepth)
        return Status::failure(u"элементы HTML вложены глубже %1 уровней"_s.arg(MaxHtmlDepth));
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    if (format == TextFormat::Html) {
        document.setHtml(literalMarks(source));
    } else if (format == TextFormat::Moodle) {
        // As Moodle shows it: white space between tags goes, every other line break stays.
        static const QRegularExpression between(u">\\s+<"_s);
        QString html = source;
        html.replace(between, u"><"_s);
        html.replace("\r\n"_L1, "\n"_L1);
        html.replace(u'\n', "<br>"_L1);
        document.setHtml(literalMarks(html));
    } else {
        // Markdown as Moodle shows it: _x_ is emphasis (italic), not underline (md4c's
        // MD_FLAG_UNDERLINE, which Qt's GitHub dialect switches on).
        constexpr int Underline = 0x4000;
        document.setMarkdown(source, QTextDocument::MarkdownFeatures(
                                         QTextDocument::MarkdownDialectGitHub & ~Underline));
    }
    for (const QString &name : rtf::pictureNames(document)) {
        std::optional<QByteArray> bytes;
        if (!prefix.isEmpty() && name.startsWith(prefix)) {
            const QString file = QUrl::fromPercentEncoding(name.mid(prefix.size()).toUtf8());
            if (auto found = files.constFind(file); found != files.cend())
                bytes = *found;
        } else {
            bytes = dataUrl(name);
        }
        if (!bytes) {
            // A picture the file does not carry (a link to a server) cannot be shown here.
            renamePicture(document, name, QString(), QImage());
            if (dropped)
                ++*dropped;
            continue;
        }
        Picture picture;
        if (const QString error = readPicture(*bytes, &picture); !error.isEmpty())
            return Status::failure(error);
        document.addResource(QTextDocument::ImageResource, QUrl(picture.name), picture.image);
        renamePicture(document, name, picture.name, picture.image);
    }
    orvant::CopyRich(document, holder);
    return {};
}

bool isFormatted(const QTextDocument &document) {
    if (!document.rootFrame()->childFrames().isEmpty())
        return true;
    qreal smallest = 0, largest = 0; // point sizes: one set apart is formatting too
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            return true;
        if (block.blockFormat().alignment() &
            (Qt::AlignHCenter | Qt::AlignRight | Qt::AlignJustify))
            return true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (const qreal size = f.fontPointSize(); size > 0) {
                smallest = smallest > 0 ? std::min(smallest, size) : size;
                largest = std::max(largest, size);
                if (largest > smallest * 1.1)
                    return true;
            }
            if (f.isImageFormat() || f.fontWeight() > QFont::Normal || f.fontItalic() ||
                f.fontUnderline() || f.fontStrikeOut() || f.isAnchor() ||
                f.verticalAlignment() == QTextCharFormat::AlignSuperScript ||
                f.verticalAlignment() == QTextCharFormat::AlignSubScript)
                return true;
            if (f.hasProperty(QTextFormat::ForegroundBrush) &&
                f.foreground().style() != Qt::NoBrush && f.foreground().color() != Qt::black)
                return true;
            if (f.hasProperty(QTextFormat::BackgroundBrush) &&
                f.background().style() != Qt::NoBrush && f.background().color() != Qt::white)
                return true;
        }
    }
    return false;
}

// A picture's image: its resource, or for a picture that keeps only its stored bytes (a
// holder read from a base) those bytes decoded.
QImage pictureImage(const QTextDocument &document, const QString &name) {
    QImage image = rtf::resourceImage(document, name);
    if (!image.isNull())
        return image;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() && format.toImageFormat().name() == name)
                return rtf::decodePicture(format.toImageFormat());
        }
    }
    return image;
}

QList<std::pair<QString, QByteArray>> picturesAsPng(const QTextDocument &document) {
    QList<std::pair<QString, QByteArray>> result;
    for (const QString &name : rtf::pictureNames(document)) {
        const QImage image = pictureImage(document, name);
        QByteArray png;
        if (!image.isNull()) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        result.append({name, png});
    }
    return result;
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
    const QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
    QString name = words.mid(0, 6).join(u' ');
    if (name.size() > 40)
        name = name.left(40);
    if (words.size() > 6 || name.size() < text.simplified().size())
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
    return quest.Answers.size() == 2 && !isFormatted(*quest.Answers[0].Answer.document()) &&
           !isFormatted(*quest.Answers[1].Answer.document()) &&
           quest.Answers[0].Answer.plainText() == trueText() &&
           quest.Answers[1].Answer.plainText() == falseText();
}

Status decodeUtf8(const QByteArray &bytes, QString *text) {
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    const auto lineOf = [&](qsizetype offset) { return view.first(offset).count('\n') + 1; };
    if (const qsizetype zero = view.indexOf('\0'); zero >= 0)
        return Status::failure(
            u"Строка %1: нулевой байт — это не текстовый файл."_s.arg(lineOf(zero)));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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

QString reportLine(int line, const QString &name, const QString &what) {
    if (line > 0)
        return u"строка %1, %2: %3"_s.arg(line).arg(name, what);
    return u"%1: %2"_s.arg(name, what);
}

QString droppedPictures(int count) {
    return u"картинки по ссылкам, которых нет в файле, не переносятся (%1)"_s.arg(count);
}

} // namespace exchange
