// Moodle XML out: <quiz> with one <question type="..."> per question, in the layout Moodle's own
// export has.

#include "exchange/exchange_text.h"
#include "exchange/format_reports.h"
#include "exchange/readers_writers.h"

#include <QBuffer>
#include <QTextDocument>
#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;
using orvant::Status;

namespace orvant::exchange {

namespace {

// text without the characters XML 1.0 cannot hold in any form (most control characters,
// U+FFFE, U+FFFF, halves of surrogate pairs), adding how many there were to *removed.
QString xmlText(const QString &text, int *removed) {
    // Both uses pass a single UTF-16 unit, because whole surrogate pairs are stepped over first.
    // The last range is therefore never reached from here; it completes the rule for whole code
    // points.
    const auto allowed = [](char32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
               (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    };
    // This first pass only looks. A text with nothing to remove is returned as it is, without
    // building a second string, and *removed stays untouched.
    const auto valid = [&] {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            // A high half followed by a low half is one character above U+FFFF, which XML permits,
            // so both units are passed over. A high half at the very end fails the size test and
            // is caught below as a lone surrogate.
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            if (c.isSurrogate() || !allowed(c.unicode()))
                return false;
        }
        return true;
    };
    if (valid())
        return text;
    QString out;
    out.reserve(text.size());
    // For example "a", U+0001, "b" comes out as "ab" and adds 1 to *removed. The count is added
    // to, not set, so one counter can serve several texts of a question.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c.isSurrogate() || !allowed(c.unicode())) {
            ++*removed;
        } else {
            out += c;
        }
    }
    return out;
}

// Writes a text element's format, text and pictures; *plain gets the text's plain text.
void writeText(QXmlStreamWriter &xml, const orvant::RichText &text, int *lostPictures, int *removed,
               QString *plain = nullptr) {
    const ExportText read(text);
    // Filled before the format is chosen, so the caller gets it from both branches.
    if (plain)
        *plain = read.plainText();
    // The caller has just opened the element and closes it afterwards. The format attribute has to
    // come first in both branches, since the stream writer takes attributes only before any
    // content.
    if (!read.isFormatted()) {
        xml.writeAttribute("format"_L1, "plain_text"_L1);
        xml.writeTextElement("text"_L1, xmlText(plain ? *plain : read.plainText(), removed));
        return;
    }
    QList<std::pair<QString, QByteArray>> files;
    // The pictures are handed over while the HTML is being built, so they are collected here and
    // written once the text element is closed.
    const QString html = read.html(
        [&](int index, const QByteArray &png) {
            // The link in the HTML and the name attribute of the file element must agree: index 2
            // gives image2.png in both.
            const QString name = u"image%1.png"_s.arg(index);
            files.append({name, png});
            return u"@@PLUGINFILE@@/"_s + name;
        },
        lostPictures);
    xml.writeAttribute("format"_L1, "html"_L1);
    xml.writeTextElement("text"_L1, xmlText(html, removed));
    for (const auto &[name, png] : files) {
        xml.writeStartElement("file"_L1);
        xml.writeAttribute("name"_L1, name);
        xml.writeAttribute("path"_L1, "/"_L1);
        xml.writeAttribute("encoding"_L1, "base64"_L1);
        xml.writeCharacters(QString::fromLatin1(png.toBase64()));
        xml.writeEndElement();
    }
}

void writeEmptyFeedback(QXmlStreamWriter &xml, QLatin1StringView element) {
    xml.writeStartElement(element);
    xml.writeAttribute("format"_L1, "html"_L1);
    xml.writeTextElement("text"_L1, QString());
    xml.writeEndElement();
}

} // namespace

// Streams the questions in base order. *out is assigned only at the two returns, both of which are
// successes; whatever had to be dropped is told in *report.
Status writeMoodleXml(const orvant::BaseDocument &document, QByteArray *out, QStringList *report) {
    // How the file ends after its last question, as the writer ends it.
    static const QByteArray Tail = "\n</quiz>\n";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    // With this on, the end tag of quiz gets a line of its own, which Tail imitates by hand.
    // Change the formatting and Tail together.
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement("quiz"_L1);
    reportHeader(Format::MoodleXml, document.Header, report);
    const QString baseName = document.Header.BaseName.toString();
    const QString description = document.Header.Description.toString().trimmed();
    if (!baseName.isEmpty() || !description.isEmpty()) {
        // The base's name and description as the category's, which Moodle reads.
        xml.writeStartElement("question"_L1);
        xml.writeAttribute("type"_L1, "category"_L1);
        xml.writeStartElement("category"_L1);
        int removed = 0;
        xml.writeTextElement(
            "text"_L1,
            xmlText(categoryPath(baseName.isEmpty() ? u"Вопросы"_s : baseName), &removed));
        xml.writeEndElement();
        xml.writeStartElement("info"_L1);
        xml.writeAttribute("format"_L1, "html"_L1);
        // Escaped twice on purpose: htmlEscaped makes the plain description into HTML, and the
        // stream writer then escapes that HTML for XML.
        xml.writeTextElement(
            "text"_L1, description.isEmpty()
                           ? QString()
                           : u"<p>"_s + xmlText(htmlEscaped(description), &removed) + u"</p>"_s);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    for (size_t q = 0; q < document.Base.size(); ++q) {
        const orvant::TDataBase &quest = document.Base[q];
        // Numbers count from 1 over the whole base, so a skipped question does not shift the
        // numbers of those after it.
        const auto nameOf = [&](const QString &plain) {
            return u"вопрос %1 %2"_s.arg(q + 1).arg(questionName(QString(), plain));
        };
        // Tested before anything of the question is written, so skipping it leaves no half-open
        // element behind.
        if (const QString why = unwritable(quest); !why.isEmpty()) {
            report->append(nameOf(quest.Quest.plainText()) + u": "_s + why);
            continue;
        }
        // Needs at least one answer. The title is kept with the first answer; when it is empty, a
        // name is made from the question's text.
        QString title = quest.Answers[0].HelpDescription.toString();
        if (title.isEmpty()) {
            title = questionName(QString(), quest.Quest.plainText());
            title = title.mid(1, title.size() - 2); // without the quotes
        }
        const bool trueFalse = isTrueFalse(quest);
        int lostPictures = 0, removed = 0;
        // Where the file is cut back to if this question turns out not to fit.
        const qint64 before = buffer.pos();
        xml.writeStartElement("question"_L1);
        xml.writeAttribute("type"_L1, trueFalse ? "truefalse"_L1 : "multichoice"_L1);
        xml.writeStartElement("name"_L1);
        xml.writeTextElement("text"_L1, xmlText(title, &removed));
        xml.writeEndElement();
        xml.writeStartElement("questiontext"_L1);
        QString plain;
        writeText(xml, quest.Quest, &lostPictures, &removed, &plain);
        // Uses the plain text writeText has just handed back, so the question is not read a second
        // time for its name.
        const QString name = nameOf(plain);
        xml.writeEndElement();
        writeEmptyFeedback(xml, "generalfeedback"_L1);
        xml.writeTextElement("defaultgrade"_L1, u"1"_s);
        xml.writeTextElement("penalty"_L1, trueFalse ? u"1"_s : u"0.3333333"_s);
        xml.writeTextElement("hidden"_L1, u"0"_s);
        if (trueFalse) {
            // The words are fixed and the answers' own texts are not written, so answer 0 stands
            // for true and answer 1 for false. RightAnswer 1 gives "false" the 100.
            for (int a = 0; a < 2; ++a) {
                xml.writeStartElement("answer"_L1);
                xml.writeAttribute("fraction"_L1, a == quest.RightAnswer ? "100"_L1 : "0"_L1);
                xml.writeAttribute("format"_L1, "moodle_auto_format"_L1);
                xml.writeTextElement("text"_L1, a == 0 ? u"true"_s : u"false"_s);
                writeEmptyFeedback(xml, "feedback"_L1);
                xml.writeEndElement();
            }
        } else {
            xml.writeTextElement("single"_L1, u"true"_s);
            xml.writeTextElement("shuffleanswers"_L1, u"false"_s);
            xml.writeTextElement("answernumbering"_L1, u"123"_s);
            for (size_t a = 0; a < quest.Answers.size(); ++a) {
                xml.writeStartElement("answer"_L1);
                xml.writeAttribute("fraction"_L1, a == quest.RightAnswer ? "100"_L1 : "0"_L1);
                writeText(xml, quest.Answers[a].Answer, &lostPictures, &removed);
                writeEmptyFeedback(xml, "feedback"_L1);
                xml.writeEndElement();
            }
        }
        xml.writeEndElement();
        // Tail is 9 bytes, so a question ending at MaxFileSize - 9 still fits and one byte more
        // does not. The test comes after the question is written because its size is not known
        // earlier.
        if (buffer.pos() + qint64(Tail.size()) > MaxFileSize) {
            // The writer is not used again: the file ends here, as it would have.
            buffer.close();
            // If the very first element is cut, the text ends inside the start tag of quiz, as the
            // writer adds the closing bracket only when something follows. After an earlier
            // question or the category it already ends with one.
            bytes.truncate(before);
            if (!bytes.endsWith('>'))
                bytes += '>'; // <quiz still waiting for its end
            bytes += Tail;
            report->append(leftOut(q + 1, document.Base.size()));
            *out = bytes;
            // A shortened file is still a success; the report line says where it stopped.
            return {};
        }
        // Reported only now, once the question is known to stay in the file.
        if (removed > 0)
            report->append(name + u": символы, которых не бывает в XML (управляющие, U+FFFE, "
                                  u"U+FFFF), не записаны (%1)"_s.arg(removed));
        if (lostPictures > 0)
            report->append(name +
                           u": картинки, которые нельзя сохранить в PNG, не записаны (%1)"_s.arg(
                               lostPictures));
        reportHelpTopics(quest, name, report);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    *out = bytes;
    return {};
}

} // namespace orvant::exchange
