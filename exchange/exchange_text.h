#pragma once

// What the three formats share: texts to and from holders, titles, names in reports.

#include "base/base_model.h"
#include "exchange/exchange_limits.h"
#include "rtf/rtf_reader.h"
#include "rtf/status.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <memory>

class QTextDocument;

namespace orvant::exchange {

// Moodle is Moodle's own default format: HTML allowed and every line break kept (GIFT without
// a marker or with [moodle], Moodle XML's moodle_auto_format).
enum class TextFormat { Plain, Html, Markdown, Moodle };

// Pictures a text refers to by name (Moodle's @@PLUGINFILE@@/name), as their encoded bytes.
using PictureFiles = QHash<QString, QByteArray>;

// Fills holder from source read in format, as stored bytes (the holder builds its document
// when it is looked at). HTML may show pictures from files (by the names src gives after
// prefix), from data: URLs and, when folder is given, from regular files in folder and below;
// it never loads anything else (no style sheets, no other files). Pictures are kept as their
// encoded bytes. Fails with a sentence (no line number) when the HTML is nested too deeply or
// too large, a picture is too large or cannot be read, or a picture of folder cannot be taken.
// Pictures the file only links to (a web address, a file it does not carry) are left out and
// counted in *dropped, so the caller can report them.
orvant::Status fillText(orvant::RichText &holder, const QString &source, TextFormat format,
                        const PictureFiles &files = {}, const QString &prefix = QString(),
                        int *dropped = nullptr, const QString &folder = QString());
// fillText that with direct false reads all HTML with Qt's reader, as fillText reads what
// readSimpleHtml does not take (for checks that both give the same).
orvant::Status fillText(orvant::RichText &holder, const QString &source, TextFormat format,
                        const PictureFiles &files, const QString &prefix, int *dropped,
                        const QString &folder, bool direct);
// The HTML most question texts are (paragraphs without attributes, <b> <strong> <i> <em> <u>
// <s> <sub> <sup>, <br>, <img> with src, alt, width and height, the character references of
// markup and numbers) read into the paragraphs and runs that QTextDocument::setHtml would give
// it; false for anything else, which Qt's reader then reads.
bool readSimpleHtml(QStringView html, QList<rtf::TextParagraph> *paragraphs);
// Fills holder with plain text, as stored bytes.
void setPlainText(orvant::RichText &holder, const QString &text);
// Whether html is within MaxHtmlDepth and MaxHtmlElements, found without parsing it.
orvant::Status checkHtml(QStringView html);
// The plain text of html, parsed without loading anything; for HTML that checkHtml refuses,
// the text between its tags (for naming it in a report).
QString htmlPlainText(const QString &html);
// Markdown as HTML, parsed without loading anything; markdown that checkHtml refuses as it is.
QString markdownHtml(const QString &markdown);

// True when the text holds something beyond plain characters in its font: emphasis, colours,
// scripts, links, lists, tables, pictures, alignment.
bool isFormatted(const QTextDocument &document);
bool isFormatted(const QList<rtf::TextParagraph> &paragraphs);
// The same of a holder, read for the look and freed (the holder stays as lazy as it was).
bool isFormatted(const orvant::RichText &text);

// One text of a base read once for an export, and freed with this reader. A holder read from
// a file is read without a document when its RTF has no tables or lists (rtf::readParagraphs),
// plain text without any; otherwise through a document: the holder's own when it has one, else
// one of its own (orvant::ReadDocument). Either way the results are the same.
class ExportText {
public:
    explicit ExportText(const orvant::RichText &text);
    ~ExportText();
    ExportText(const ExportText &) = delete;
    ExportText &operator=(const ExportText &) = delete;

    bool isFormatted() const { return m_formatted; }
    // As RichText::plainText.
    QString plainText() const;
    // The text as HTML for another program: the body's content only, each picture's src
    // replaced by pictureSource(index, png bytes). Pictures that cannot be encoded are left
    // out and counted in *lostPictures.
    template <typename F> QString html(F pictureSource, int *lostPictures) const;

private:
    QString cleanHtml() const;
    QList<std::pair<QString, QByteArray>> picturesAsPng() const;

    const orvant::RichText &m_text;
    std::unique_ptr<orvant::ReadDocument> m_document;
    QList<rtf::TextParagraph> m_paragraphs;
    bool m_formatted = false;
};

// Pictures of a document in order with their PNG bytes (empty bytes when undrawable); a
// picture kept as PNG gives its own bytes.
QList<std::pair<QString, QByteArray>> picturesAsPng(const QTextDocument &document);
QList<std::pair<QString, QByteArray>> picturesAsPng(const QList<rtf::TextParagraph> &paragraphs);
QString bodyHtml(const QTextDocument &document);
// The text as clean HTML: paragraphs, lists, tables, emphasis, colours, links and pictures (src
// their names), without the fonts, sizes and margins of the editor.
QString cleanHtml(const QTextDocument &document);
QString cleanHtml(const QList<rtf::TextParagraph> &paragraphs);
// Characters that HTML would read as markup as entities; line breaks as <br>.
QString htmlEscaped(QStringView text);

// The question's title as help description: at most 63 characters, never half a character.
QString cutTitle(const QString &title);
// How a report names a question: its title in «», or its first words.
QString questionName(const QString &title, const QString &text);
// The true/false answers.
QString trueText();
QString falseText();
// A question that is exactly the two plain answers "Верно" and "Неверно", in that order, as
// a true/false question comes in: written back as one.
bool isTrueFalse(const orvant::TDataBase &quest);

// Decodes UTF-8 with or without a byte-order mark; fails naming the first line that is not
// UTF-8 text.
orvant::Status decodeUtf8(const QByteArray &bytes, QString *text);

// text as the bytes of a UTF-8 file. A text that begins with U+FEFF gets a byte-order mark
// before it, so that reading the file (which drops one mark) gives the text back.
QByteArray utf8File(const QString &text);

// The bytes text takes in UTF-8, counted without encoding it.
qsizetype utf8Size(QStringView text);
// The report's words for the questions first to last (counted from 1) that an export leaves
// out because the file would be larger than MaxFileSize and could not be read back.
QString leftOut(size_t first, size_t last);

// Calls take(line, number) with every line of text (split at '\n', numbered from 1) until it
// fails. The lines are found by Qt's search: a file of millions of lines costs little more
// than its size, also in an unoptimised build.
template <typename F> orvant::Status forEachLine(const QString &text, F take) {
    qsizetype start = 0;
    int number = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (orvant::Status status = take(QStringView(text).sliced(start, end - start), ++number);
            !status)
            return status;
        start = end + 1;
    }
    return {};
}

// Category paths ($course$/top/Name, '//' for a slash in a name) to a base name and back.
QString categoryName(const QString &path);
QString categoryPath(const QString &name);

// Appends line to a reader's report, up to MaxReportLines; then one line that says the rest is
// not listed, and nothing more.
void addReport(QStringList *report, const QString &line);
// Whether addReport would take no more lines (so they need not be made).
inline bool reportFull(const QStringList &report) {
    return report.size() > MaxReportLines;
}
// One report line: "строка N, «name»: what" (line 0 leaves the place out).
QString reportLine(int line, const QString &name, const QString &what);
// The report's words for pictures a file only links to and a question therefore loses.
QString droppedPictures(int count);

template <typename F> QString ExportText::html(F pictureSource, int *lostPictures) const {
    QString html = cleanHtml();
    int index = 0;
    for (const auto &[name, png] : picturesAsPng()) {
        const QString from = QStringLiteral("src=\"") + name.toHtmlEscaped() + QLatin1Char('"');
        if (png.isEmpty()) {
            ++*lostPictures;
            html.replace(from, QStringLiteral("src=\"\""));
            continue;
        }
        html.replace(from, QStringLiteral("src=\"") + pictureSource(++index, png).toHtmlEscaped() +
                               QLatin1Char('"'));
    }
    if (*lostPictures > 0)
        html.remove(QRegularExpression(QStringLiteral("<img[^>]*src=\"\"[^>]*>")));
    return html;
}

} // namespace orvant::exchange
